/*
 * Turns a window of 8-bit samples into a smoothed spectrum and a coarse energy envelope, then
 * rates two such results from 0 to 28000 by how well they correlate. Window extraction and scoring
 * both read one shared parameter set, so spectra to be compared should be made under the same
 * settings. A window too short or a band too narrow gives a spectrum of no bins, which scores 0.
 */
#include "ident/spectral.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace ident {

namespace {

constexpr int kFftSize = 1024;
constexpr double kRate = 10000;  // samples a second
constexpr double kPi = 3.14159265358979323846;
constexpr double kFloor = 0.75;  // the correlation that scores 0

using cplx = std::complex<float>;

// In place, radix 2, kFftSize points.
void fft(cplx* a) {
  // Built once, for the largest stage; smaller stages stride through it. At len 8 the step is 128,
  // so entries 0, 128, 256 and 384 are used.
  static const std::vector<cplx> twiddle = [] {
    std::vector<cplx> t(kFftSize / 2);
    for (int k = 0; k < kFftSize / 2; ++k)
      t[k] = std::polar(1.0f, static_cast<float>(-2 * kPi * k / kFftSize));
    return t;
  }();
  for (int i = 1, j = 0; i < kFftSize; ++i) {
    int bit = kFftSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // j is i with its ten bits reversed: 1 pairs with 512. Swapping only when i < j keeps the
    // second visit from undoing the first.
    if (i < j) std::swap(a[i], a[j]);
  }
  for (int len = 2; len <= kFftSize; len <<= 1) {
    const int step = kFftSize / len;
    for (int i = 0; i < kFftSize; i += len)
      for (int k = 0; k < len / 2; ++k) {
        const cplx u = a[i + k], v = a[i + k + len / 2] * twiddle[k * step];
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

}  // namespace

// Handed out by reference: a change here affects every later spectrum and score.
SpectralParams& spectral_params() {
  static SpectralParams params;
  return params;
}

void window_spectrum(const uint8_t* samples, int n, WindowKind kind, Spectrum* out) {
  const SpectralParams& sp = spectral_params();
  out->bins = 0;
  // At most 600 samples fit well inside the 1024-point array; the rest stays zero as padding.
  n = std::clamp(n, 0, 600);
  int first = 0, last = n;
  if (kind == WindowKind::KeyUp)
    first = std::min(sp.skip_lead, n);
  else
    last = std::max(0, n - sp.skip_tail);
  const int len = last - first;
  if (len < 64) return;
  double mean = 0;
  for (int i = first; i < last; ++i) mean += samples[i];
  mean /= len;
  cplx a[kFftSize] = {};
  for (int i = 0; i < len; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / len);
    a[i] = cplx(static_cast<float>((samples[first + i] - mean) * hann), 0.0f);
  }
  fft(a);
  const bool up = kind == WindowKind::KeyUp;
  // Converts Hz to bins of about 9.77 Hz, rounding down: 300 Hz gives bin 30. Bin 0 is left out
  // and bin 512 is the highest usable one.
  const int lo = std::max(1, static_cast<int>((up ? sp.low_hz : sp.eot_low_hz) * kFftSize / kRate));
  const int hi = std::min(kFftSize / 2,
                          static_cast<int>((up ? sp.high_hz : sp.eot_high_hz) * kFftSize / kRate));
  if (hi - lo < 4) return;
  float logs[kFftSize / 2 + 1];
  // The floor keeps quantisation-level bins from dominating the log.
  for (int k = lo; k <= hi; ++k)
    logs[k] = sp.power > 0 ? std::pow(std::abs(a[k]), static_cast<float>(sp.power))
                           : std::log(1.0f + std::abs(a[k]));
  // The averaging width is always odd: smooth_bins of 4 or 5 both give two neighbours on each
  // side. At the band's edges fewer bins exist, hence the division by `count`.
  const int half = std::max(0, sp.smooth_bins / 2);
  int m = 0;
  for (int k = lo; k <= hi && m < kSpectrumBins; ++k) {
    float sum = 0;
    int count = 0;
    for (int j = std::max(lo, k - half); j <= std::min(hi, k + half); ++j, ++count) sum += logs[j];
    out->value[m++] = sum / static_cast<float>(count);
  }
  out->bins = m;
  // The envelope, over the samples used, level-free through the log.
  out->frames = std::min(kEnvelopeFrames, len / 20);
  for (int f = 0; f < out->frames; ++f) {
    double e = 0;
    for (int i = first + 20 * f; i < first + 20 * f + 20; ++i)
      e += (samples[i] - mean) * (samples[i] - mean);
    // Each frame covers 20 samples, 2 ms. The log turns a gain into a nearly constant offset,
    // which the correlation removes with the mean.
    out->envelope[f] = static_cast<float>(std::log(1.0 + e / 20));
  }
}

namespace {

// Pearson correlation of n values; 0 when either is flat.
double correlation(const float* a, const float* b, int n) {
  double ma = 0, mb = 0;
  for (int i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (int i = 0; i < n; ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace

int32_t spectral_score(const Spectrum& a, const Spectrum& b) {
  const int n = std::min(a.bins, b.bins);
  if (n < 4) return 0;
  double r = correlation(a.value, b.value, n);
  const SpectralParams& sp = spectral_params();
  const int frames = std::min(a.frames, b.frames);
  // Guarantees enough overlap at the largest shift: with a lag of 3, at least 11 frames are needed
  // and 8 still overlap.
  if (sp.envelope_weight > 0 && frames > 2 * sp.envelope_lag + 4) {
    // The best of the small shifts: a mark's offset moves the envelope.
    double best = -1;
    // A positive lag skips the first frames of `a`, a negative one those of `b`.
    for (int lag = -sp.envelope_lag; lag <= sp.envelope_lag; ++lag) {
      const int len = frames - std::abs(lag);
      const float* pa = a.envelope + std::max(0, lag);
      const float* pb = b.envelope + std::max(0, -lag);
      best = std::max(best, correlation(pa, pb, len));
    }
    r = (1 - sp.envelope_weight) * r + sp.envelope_weight * best;
  }
  // Spectra of any two keyed radios correlate well above 0; the scale starts
  // at a correlation of 0.75, so that COMPARE parts the alike from the rest.
  const double above = (r - kFloor) / (1 - kFloor);
  // A correlation of 0.875 lies halfway up the scale and gives 14000; the cap absorbs rounding
  // above 1.
  return above <= 0 ? 0 : static_cast<int32_t>(std::lround(28000 * std::min(1.0, above)));
}

// Names match exactly, case included; an unknown one leaves *out untouched.
bool scorer_from_name(std::string_view name, Scorer* out) {
  if (name == "specified") {
    *out = Scorer::Specified;
    return true;
  }
  if (name == "spectral") {
    *out = Scorer::Spectral;
    return true;
  }
  return false;
}

const char* scorer_name(Scorer s) { return s == Scorer::Spectral ? "spectral" : "specified"; }

const char* scorer_names() { return "specified, spectral"; }

}  // namespace ident
