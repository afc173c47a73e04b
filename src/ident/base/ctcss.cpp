#include "ident/base/ctcss.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "ident/base/tone_fit.h"

namespace ident {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRateHz = 10000;
constexpr int kDecimation = 8;  // to 1,250 a second: voice above 1 kHz cannot fold into the band
constexpr double kDecimatedHz = kRateHz / kDecimation;
constexpr double kBandLowHz = 60, kBandHighHz = 260;  // the standard tones and a margin
constexpr double kToneLowHz = 64, kToneHighHz = 258;
constexpr int kBlock = 2048;           // 1.64 s
constexpr int kMinBlock = 512;         // 0.41 s: shorter says nothing about a line
constexpr long kMostSamples = 600000;  // a minute
constexpr double kLineOverDb = 12;     // every DCS code word's comb stays 8.4 dB or less
// Mains hum (a ground loop): its harmonics lie in the band, and over seconds
// they stand out as a tone does. A line within this of a harmonic of 50 or
// 60 Hz (kMainsHz[0] and [1], the fundamentals the tone's fit knows) whose
// fundamental stands as strong in the spectrum is the hum's.
constexpr double kHarmonicHz = 0.5;
// A mains is heard where its fundamental's line stands this far over the
// spectrum 3 to 8 Hz below it (below the band, so no tone is there); its
// lines are then no other line of the band for a tone to stand above.
constexpr double kMainsOver = 16;  // 12 dB
constexpr double kMainsFloorFromHz = 8, kMainsFloorToHz = 3;
// A low-pass biquad (bilinear transform), for the 6-pole Butterworth before
// the decimation.
class LowPass {
 public:
  LowPass(double hz, double q) {
    const double w = 2 * kPi * hz / kRateHz, c = std::cos(w), a = std::sin(w) / (2 * q);
    const double a0 = 1 + a;
    b0_ = (1 - c) / 2 / a0, b1_ = (1 - c) / a0, b2_ = b0_, a1_ = -2 * c / a0, a2_ = (1 - a) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_, x1_ = x, y2_ = y1_, y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The correlation of `y` with a complex sine of `hz`: its squared length
// over the whole signal is the least-squares fit's power at that frequency.
std::complex<double> correlate(const std::vector<double>& y, double hz) {
  const std::complex<double> step = std::polar(1.0, -2 * kPi * hz / kDecimatedHz);
  std::complex<double> w = 1, sum = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    sum += y[i] * w;
    w *= step;
    if ((i & 1023) == 1023) w /= std::abs(w);  // keep the phasor on the circle
  }
  return sum;
}

}  // namespace

CarrierAudio measure_carrier_audio(const uint8_t* samples, long n) {
  CarrierAudio out;
  if (n <= 0) return out;
  // Both measures leave out the carrier's first 150 ms (the lock-up, whose
  // swing of kilohertz would move the mean) and its last 250 ms (a reverse
  // burst or turn-off code); the tone takes at most a minute, which says all
  // there is to say, so that a carrier held for an hour costs no more.
  const long lead = std::min<long>(1500, n / 8), tail = std::min<long>(2500, n / 6);
  const long from = lead, end = n - tail, to = std::min(end, from + kMostSamples);
  double sum = 0;
  for (long i = from; i < end; ++i) sum += samples[i];
  const double mean = sum / double(end - from);
  out.offset_steps = mean - 127;

  std::vector<double> y;
  y.reserve(size_t(std::max(0L, to - from) / kDecimation + 1));
  LowPass stages[] = {{300, 0.5176}, {300, 0.7071}, {300, 1.9319}};
  // The filters start on the carrier before `from`, so their own start has
  // died down by then.
  for (long i = std::max(0L, from - 400); i < to; ++i) {
    double x = samples[i] - mean;
    for (LowPass& s : stages) x = s(x);
    if (i >= from && (i - from) % kDecimation == 0) y.push_back(x);
  }
  const int block = int(std::min<size_t>(kBlock, y.size()));
  if (block < kMinBlock) return out;
  out.measured = true;

  // Averaged spectrum over the band, in bins of the zero-padded block.
  size_t fft_size = 1;
  while (fft_size < size_t(4 * kBlock)) fft_size <<= 1;
  const double bin_hz = kDecimatedHz / double(fft_size);
  const size_t lo = size_t(std::ceil(kBandLowHz / bin_hz)), hi = size_t(kBandHighHz / bin_hz);
  std::vector<double> window(static_cast<size_t>(block)), power(hi - lo + 1, 0.0);
  // The mains' fundamentals, below the band: the bins within kHarmonicHz of
  // each, and the floor below it.
  double mains_power[2] = {}, mains_floor[2] = {};
  for (int i = 0; i < block; ++i) window[size_t(i)] = 0.5 - 0.5 * std::cos(2 * kPi * i / block);
  std::vector<std::complex<double>> a(fft_size);
  const size_t hop = size_t(block / 2);
  for (size_t at = 0; at + size_t(block) <= y.size(); at += hop) {
    std::fill(a.begin(), a.end(), 0.0);
    for (int i = 0; i < block; ++i) a[size_t(i)] = y[at + size_t(i)] * window[size_t(i)];
    fft(a);
    for (size_t k = lo; k <= hi; ++k) power[k - lo] += std::norm(a[k]);
    for (int m = 0; m < 2; ++m) {
      double most = 0;
      for (size_t k = size_t(std::ceil((kMainsHz[m] - kHarmonicHz) / bin_hz));
           double(k) * bin_hz <= kMainsHz[m] + kHarmonicHz; ++k)
        most = std::max(most, std::norm(a[k]));
      mains_power[m] += most;
      double floor = 0;
      int bins = 0;
      for (size_t k = size_t(std::ceil((kMainsHz[m] - kMainsFloorFromHz) / bin_hz));
           double(k) * bin_hz <= kMainsHz[m] - kMainsFloorToHz; ++k)
        floor += std::norm(a[k]), ++bins;
      mains_floor[m] += bins > 0 ? floor / bins : 0;
    }
  }

  // The Hann window's main lobe spans two bins of the unpadded block either
  // side of a line; past it the nearest standard tone is 31 dB down.
  const double lobe_hz = 2 * kDecimatedHz / block;
  auto on_mains_line = [&](double hz) {
    for (int m = 0; m < 2; ++m) {
      if (!(mains_power[m] > kMainsOver * mains_floor[m])) continue;
      const double harmonic = std::max(1.0, std::round(hz / kMainsHz[m]));
      if (std::abs(hz - harmonic * kMainsHz[m]) <= 1.25 * lobe_hz) return true;
    }
    return false;
  };
  // The strongest line: off the fundamental of a mains heard (its harmonics
  // are judged below).
  size_t peak = 0;
  bool found = false;
  for (size_t k = 0; k < power.size(); ++k) {
    const double hz = double(k + lo) * bin_hz;
    if (hz < kToneLowHz || hz > kToneHighHz ||
        (hz < 2 * kMainsHz[0] - 1.25 * lobe_hz && on_mains_line(hz)))
      continue;
    if (!found || power[k] > power[peak]) peak = k, found = true;
  }
  if (!found || power[peak] <= 0) return out;
  const double peak_hz = double(peak + lo) * bin_hz;
  double next = 0;
  for (size_t k = 0; k < power.size(); ++k) {
    const double hz = double(k + lo) * bin_hz;
    if (std::abs(hz - peak_hz) > 1.25 * lobe_hz && !on_mains_line(hz))
      next = std::max(next, power[k]);
  }
  out.tone_over_db = next > 0 ? 10 * std::log10(power[peak] / next) : 99;
  if (out.tone_over_db < kLineOverDb) return out;
  for (int m = 0; m < 2; ++m) {
    const double harmonic = std::round(peak_hz / kMainsHz[m]);
    if (harmonic >= 2 && std::abs(peak_hz - harmonic * kMainsHz[m]) <= kHarmonicHz &&
        mains_power[m] >= power[peak])
      return out;
  }

  // The line's frequency: the least-squares fit's peak over the whole
  // carrier, on a grid a quarter of its resolution fine, then a parabola.
  const double span_s = double(y.size()) / kDecimatedHz;
  const double step_hz = 0.25 / span_s, reach_hz = std::min(0.6 * lobe_hz, 200 * step_hz);
  std::vector<double> grid;
  for (double f = peak_hz - reach_hz; f <= peak_hz + reach_hz; f += step_hz)
    grid.push_back(std::norm(correlate(y, f)));
  size_t g = 0;
  for (size_t i = 0; i < grid.size(); ++i)
    if (grid[i] > grid[g]) g = i;
  double best_hz = peak_hz - reach_hz + double(g) * step_hz;
  const double best = grid[g];
  if (g > 0 && g + 1 < grid.size()) {
    const double l = grid[g - 1], r = grid[g + 1], den = l - 2 * best + r;
    if (den < 0) best_hz += step_hz * 0.5 * (l - r) / den;
  }
  out.tone_hz = best_hz;
  // Less the low-pass's loss at the tone (a Butterworth's, 6 % at 254 Hz).
  const double loss = 1 / std::sqrt(1 + std::pow(best_hz / 300, 12));
  out.tone_steps = 2 * std::abs(correlate(y, best_hz)) / double(y.size()) / loss;
  return out;
}

}  // namespace ident
