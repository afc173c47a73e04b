#include "ident/base/spectral.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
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

// |sum of w[i] x[i] e^{-j 2 pi f i}| over n samples, f in Hz.
double tone_magnitude(const double* wx, int n, double hz) {
  const std::complex<double> step = std::polar(1.0, -2 * kPi * hz / kRate);
  std::complex<double> rot = 1, sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += wx[i] * rot;
    rot *= step;
  }
  return std::abs(sum);
}

// The CTCSS tone: the peak of the Hann-windowed segment's magnitude in the
// tone band, on a 1 Hz grid refined to a hundredth; then its amplitude and
// the DC level by least squares at that frequency (the ringing, far above
// the band, hardly enters either).
void measure_tone(const uint8_t* samples, int first, int last, Spectrum* out) {
  const int len = last - first;
  std::vector<double> wx(static_cast<size_t>(len));
  double mean = 0;
  for (int i = first; i < last; ++i) mean += samples[i];
  mean /= len;
  for (int i = 0; i < len; ++i)
    wx[i] = (samples[first + i] - mean) * (0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / len));
  double best_hz = 0, best = -1;
  for (double hz = 60; hz <= 260; hz += 1) {
    const double m = tone_magnitude(wx.data(), len, hz);
    if (m > best) best = m, best_hz = hz;
  }
  double lo = best_hz - 1, hi = best_hz + 1;
  while (hi - lo > 0.01) {  // the peak is unimodal within a bin of the grid's best
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (tone_magnitude(wx.data(), len, a) < tone_magnitude(wx.data(), len, b))
      lo = a;
    else
      hi = b;
  }
  out->tone_hz = (lo + hi) / 2;
  // x = c + p cos + q sin, normal equations.
  double m[3][4] = {};
  for (int i = 0; i < len; ++i) {
    const double ph = 2 * kPi * out->tone_hz * i / kRate;
    const double v[3] = {1, std::cos(ph), std::sin(ph)};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += v[r] * v[c];
      m[r][3] += v[r] * samples[first + i];
    }
  }
  for (int c = 0; c < 3; ++c)  // Gauss-Jordan; the matrix is well conditioned
    for (int r = 0; r < 3; ++r) {
      if (r == c || m[c][c] == 0) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  const double dc = m[0][3] / m[0][0], p = m[1][3] / m[1][1], q = m[2][3] / m[2][2];
  out->tone_level = std::hypot(p, q);
  out->offset = out->tone_level > 0.5 ? (dc - 127) / out->tone_level : 0;  // 127: the zero level
  // What the tone and the DC level leave early in the window is the transient.
  double e = 0;
  const int early = std::min(len, 80);
  for (int i = 0; i < early; ++i) {
    const double ph = 2 * kPi * out->tone_hz * i / kRate;
    const double d = samples[first + i] - dc - p * std::cos(ph) - q * std::sin(ph);
    e += d * d;
  }
  out->ring =
      out->tone_level > 0.5 ? 0.5 * std::log(1e-6 + e / early) - std::log(out->tone_level) : 0;
}

// The burst: the frame where a two-level fit of the envelope changes level,
// if the levels part by more than `min_step`; samples from there to the
// window's end (the frames' end), or -1.
double burst_start(const Spectrum& s, double min_step) {
  const int n = s.frames;
  if (n < 6) return -1;
  double best_cost = 1e300, best_step = 0;
  int best_split = -1;
  for (int split = 2; split <= n - 2; ++split) {
    double ma = 0, mb = 0;
    for (int i = 0; i < split; ++i) ma += s.envelope[i];
    for (int i = split; i < n; ++i) mb += s.envelope[i];
    ma /= split;
    mb /= n - split;
    double cost = 0;
    for (int i = 0; i < n; ++i) {
      const double d = s.envelope[i] - (i < split ? ma : mb);
      cost += d * d;
    }
    if (cost < best_cost) best_cost = cost, best_split = split, best_step = std::abs(mb - ma);
  }
  return best_step > min_step ? 20.0 * (n - best_split) : -1;
}

SpectralParams& spectral_params() {
  static SpectralParams params;
  return params;
}

void window_spectrum(const uint8_t* samples, int n, WindowKind kind, Spectrum* out) {
  const SpectralParams& sp = spectral_params();
  out->bins = 0;
  out->tone_hz = 0;
  out->tone_level = 0;
  out->offset = 0;
  out->ring = 0;
  out->burst = -1;
  out->ring_hz = 0;
  out->decay = 0;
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
  out->kind = kind;
  const int lo = std::max(1, static_cast<int>((up ? sp.low_hz : sp.eot_low_hz) * kFftSize / kRate));
  const int hi = std::min(kFftSize / 2,
                          static_cast<int>((up ? sp.high_hz : sp.eot_high_hz) * kFftSize / kRate));
  if (hi - lo < 4) return;
  float logs[kFftSize / 2 + 1];
  // The floor keeps quantisation-level bins from dominating the log.
  for (int k = lo; k <= hi; ++k)
    logs[k] = sp.power > 0 ? std::pow(std::abs(a[k]), static_cast<float>(sp.power))
                           : std::log(1.0f + std::abs(a[k]));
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
    out->envelope[f] = static_cast<float>(std::log(1.0 + e / 20));
  }
  if (sp.tone_sigma_hz > 0 || sp.offset_sigma > 0) {
    measure_tone(samples, first, last, out);
    // The key-down burst moves the DC level: the offset is read at key-up only.
    if (kind == WindowKind::KeyDown) out->tone_level = 0, out->offset = 0;
  }
  out->burst = kind == WindowKind::KeyDown ? burst_start(*out, 0.7) : -1;
  if (up) {
    // The transient's peak: above the tone band, between bins by a parabola.
    int peak = -1;
    for (int k = static_cast<int>(260.0 * kFftSize / kRate) + 1; k < kFftSize / 2 - 1; ++k)
      if (peak < 0 || std::abs(a[k]) > std::abs(a[peak])) peak = k;
    const double l = std::abs(a[peak - 1]), c = std::abs(a[peak]), r = std::abs(a[peak + 1]);
    const double d = l - 2 * c + r < 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0;
    out->ring_hz = (peak + d) * kRate / kFftSize;
    // Its decay: the envelope's slope while it stands well above the tone.
    if (out->tone_level > 0.5) {
      const double floor = std::log(1.0 + out->tone_level * out->tone_level / 2) + 1.0;
      int k = 0;
      while (k < out->frames && out->envelope[k] > floor) ++k;
      if (k >= 3) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int f = 0; f < k; ++f)
          sx += f, sy += out->envelope[f], sxx += double(f) * f, sxy += f * out->envelope[f];
        const double slope = (k * sxy - sx * sy) / (k * sxx - sx * sx);
        if (slope < 0) out->decay = std::log(-slope);
      }
    }
  }
}

uint64_t spectral_params_key() {
  const SpectralParams& p = spectral_params();
  const double v[] = {double(p.skip_lead),
                      double(p.skip_tail),
                      p.low_hz,
                      p.high_hz,
                      p.eot_low_hz,
                      p.eot_high_hz,
                      double(p.smooth_bins),
                      p.power,
                      p.envelope_weight,
                      double(p.envelope_lag),
                      p.tone_sigma_hz,
                      p.offset_sigma,
                      p.eot_tone_sigma_hz,
                      p.ring_sigma,
                      p.burst_sigma,
                      p.ring_hz_sigma,
                      p.decay_sigma,
                      double(p.heavy_tails),
                      p.sigma_scale,
                      p.shape_weight};
  uint64_t h = 1469598103934665603ull;
  for (double d : v) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
  }
  return h;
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
  if (sp.envelope_weight > 0 && frames > 2 * sp.envelope_lag + 4) {
    // The best of the small shifts: a mark's offset moves the envelope.
    double best = -1;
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
  double above = (r - kFloor) / (1 - kFloor);
  // Measured values of the radio weigh the shape's score down as they part.
  const auto near = [&sp](double d, double sigma) {
    const double z = d / (sigma * sp.sigma_scale);
    return sp.heavy_tails ? 1 / (1 + 0.5 * z * z) : std::exp(-0.5 * z * z);
  };
  const bool up = a.kind == WindowKind::KeyUp;
  if (up) above = (1 - sp.shape_weight) + sp.shape_weight * std::max(0.0, above);
  const double tone_sigma = up ? sp.tone_sigma_hz : sp.eot_tone_sigma_hz;
  if (tone_sigma > 0 && a.tone_hz > 0 && b.tone_hz > 0)
    above *= near(a.tone_hz - b.tone_hz, tone_sigma);
  if (sp.offset_sigma > 0 && a.tone_level > 0.5 && b.tone_level > 0.5)
    above *= near(a.offset - b.offset, sp.offset_sigma);
  if (up && sp.ring_sigma > 0 && a.tone_level > 0.5 && b.tone_level > 0.5)
    above *= near(a.ring - b.ring, sp.ring_sigma);
  if (up && sp.ring_hz_sigma > 0 && a.ring_hz > 0 && b.ring_hz > 0)
    above *= near(std::log(a.ring_hz / b.ring_hz), sp.ring_hz_sigma);
  if (up && sp.decay_sigma > 0 && a.decay != 0 && b.decay != 0)
    above *= near(a.decay - b.decay, sp.decay_sigma);
  if (!up && sp.burst_sigma > 0 && a.bins > 0 && b.bins > 0) {
    // A window without a change of level holds all of the burst or none.
    const double full = 20.0 * std::min(a.frames, b.frames);
    above *= near((a.burst < 0 ? full : a.burst) - (b.burst < 0 ? full : b.burst), sp.burst_sigma);
  }
  return above <= 0 ? 0 : static_cast<int32_t>(std::lround(28000 * std::min(1.0, above)));
}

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
