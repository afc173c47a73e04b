#include "ident/base/dcs_level.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ident {

namespace {

constexpr double kRate = 10000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBit = kRate / 134.4;  // samples per bit
constexpr int kMinSamples = 400;
constexpr int kEarliest = 20;  // the carrier's rise is never read
// Each side of a boundary is read by a straight line over these samples
// from it (clear of the radio's low-pass, which takes some 1 ms either
// side, and within the next bit's first half), extrapolated to the boundary:
// a transition steps by twice the level whatever droop an AC coupling puts
// on either side, and a bit that holds does not step.
constexpr int kNear = 12, kFar = 36;
// Behind an AC coupling the level read depends on the bits around by some
// 2 % (the radio's low-pass is not the model's step): what the fit's own
// error cannot show, so it is added to it.
constexpr double kCouplingError = 0.02;
constexpr double kCoupledRss = 0.7;
// The timing is judged from here on, where most lock-ups have rung down.
constexpr int kTimingFrom = 300;
// At the code's bit timing the steps stand this far above those half a bit
// off; noise and a tone come near 1.
constexpr double kTimingContrast = 4;
// A transition whose step lies further than this from the median of those
// past kTimingFrom is read as disturbed (the lock-up still ringing, a click).
constexpr double kKept = 0.1;
constexpr double kStepNoise = 1.0 / 12;  // a step's rounding: no fit is more precise
constexpr double kMaxCornerHz = 50;      // the receiver's AC coupling, searched up to here

// The line a + b (i - at) fitted over [from, to), at i = at.
double line_at(const uint8_t* x, int from, int to, double at) {
  double n = 0, st = 0, sx = 0, stt = 0, stx = 0;
  for (int i = from; i < to; ++i) {
    const double t = i - at;
    n += 1, st += t, sx += x[i], stt += t * t, stx += t * x[i];
  }
  const double d = n * stt - st * st;
  return d != 0 ? (sx * stt - st * stx) / d : sx / n;
}

// Where sample i lies within its bit, 0..kBit.
double bit_offset(int i, double phase) {
  const double off = std::fmod(i - phase, kBit);
  return off < 0 ? off + kBit : off;
}

struct LevelFit {
  double level = 0, se = 0, rss = 1e300;
};

// Least squares x = dc + a * y + b * z over the samples where `use` is set,
// where y is the bits `s` through a first-order high-pass of `corner_hz`
// (0: none, and no z) and z its free state at key-up (a^i).
LevelFit fit_level(const uint8_t* x, int n, const std::vector<double>& s,
                   const std::vector<char>& use, double corner_hz) {
  const double a = std::exp(-2 * kPi * corner_hz / kRate);
  const int k = corner_hz > 0 ? 3 : 2;
  double m[3][3] = {}, r[3] = {}, xx = 0, y = s[0], z = 1, count = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      y = corner_hz > 0 ? a * (y + s[size_t(i)] - s[size_t(i) - 1]) : s[size_t(i)];
      z *= a;
    }
    if (!use[size_t(i)]) continue;
    const double v[3] = {1, y, z}, xi = x[i];
    for (int p = 0; p < k; ++p) {
      for (int q = 0; q < k; ++q) m[p][q] += v[p] * v[q];
      r[p] += v[p] * xi;
    }
    xx += xi * xi;
    ++count;
  }
  // The inverse by Gauss-Jordan: the coefficients and their covariance.
  double inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int c = 0; c < k; ++c) {
    if (std::abs(m[c][c]) < 1e-9) return LevelFit{};
    const double d = m[c][c];
    for (int j = 0; j < k; ++j) m[c][j] /= d, inv[c][j] /= d;
    for (int row = 0; row < k; ++row) {
      if (row == c) continue;
      const double f = m[row][c];
      for (int j = 0; j < k; ++j) m[row][j] -= f * m[c][j], inv[row][j] -= f * inv[c][j];
    }
  }
  double beta[3] = {};
  for (int p = 0; p < k; ++p)
    for (int q = 0; q < k; ++q) beta[p] += inv[p][q] * r[q];
  LevelFit f;
  f.rss = xx;
  for (int p = 0; p < k; ++p) f.rss -= beta[p] * r[p];
  f.rss = std::max(f.rss, 0.0);
  f.level = std::abs(beta[1]);
  const double noise = std::max(kStepNoise, f.rss / std::max(1.0, count - k));
  f.se = std::sqrt(std::max(0.0, inv[1][1] * noise));
  return f;
}

}  // namespace

DcsMeasure measure_dcs(const uint8_t* x, int n) {
  DcsMeasure out;
  n = std::min(n, kToneClipSamples);
  if (n < kMinSamples) return out;
  auto readable = [&](double b) { return b - kFar >= kEarliest && b + kFar < n; };
  auto step_at = [&](double b) {
    const int c = static_cast<int>(std::lround(b));
    return line_at(x, c + kNear, c + kFar, b) - line_at(x, c - kFar, c - kNear, b);
  };
  // The bit timing: the phase of the grid at which the clip steps most.
  auto steps = [&](double phase) {
    double e = 0;
    for (double b = phase; b < n; b += kBit)
      if (b - kFar >= kTimingFrom && readable(b)) e += step_at(b) * step_at(b);
    return e;
  };
  double phase = 0, best = -1;
  for (double p = 0; p < kBit; p += 0.5) {
    const double e = steps(p);
    if (e > best) best = e, phase = p;
  }
  const double off = steps(std::fmod(phase + kBit / 2, kBit));
  if (best <= 0 || best < kTimingContrast * off) return out;
  // The transitions: steps more than half of the strong ones'.
  std::vector<double> bounds, jumps;
  for (double b = phase; b < n; b += kBit)
    if (readable(b)) bounds.push_back(b), jumps.push_back(step_at(b));
  std::vector<double> strong;
  for (size_t k = 0; k < bounds.size(); ++k)
    if (bounds[k] - kFar >= kTimingFrom) strong.push_back(std::abs(jumps[k]));
  if (strong.size() < 4) return out;
  std::sort(strong.begin(), strong.end());
  const double threshold = 0.5 * strong[strong.size() * 9 / 10];
  int transitions = 0, holds = 0;
  std::vector<double> late;
  for (size_t k = 0; k < bounds.size(); ++k) {
    if (bounds[k] - kFar < kTimingFrom) continue;
    const bool t = std::abs(jumps[k]) > threshold;
    (t ? transitions : holds) += 1;
    if (t) late.push_back(std::abs(jumps[k]) / 2);
  }
  // A code has runs of equal bits and steps between them; a tone of half
  // the bit rate alternates at every boundary.
  if (transitions < 3 || holds < 1) return out;
  std::nth_element(late.begin(), late.begin() + long(late.size() / 2), late.end());
  const double median = late[late.size() / 2];
  // The lock-up has rung down from the first transition that agrees with
  // the median after the last one in the clip's first half that does not.
  int kept = 0;
  for (size_t k = 0; k < bounds.size(); ++k) {
    if (std::abs(jumps[k]) <= threshold) continue;
    const double h = std::abs(jumps[k]) / 2;
    if (std::abs(h - median) > kKept * median) {
      if (bounds[k] < n / 2) kept = 0;
      continue;
    }
    if (kept == 0) out.from = static_cast<int>(bounds[k]) - kFar;
    ++kept;
  }
  if (kept < 3) return out;
  // The level: the bits through the receiver's coupling fitted over the
  // settled middle half of each bit from there on, the corner of least
  // residual among none and 2.5..50 Hz.
  std::vector<double> bits(static_cast<size_t>(n));
  std::vector<char> use(static_cast<size_t>(n));
  double level_now = 0;
  size_t next = 0;
  for (int i = 0; i < n; ++i) {
    while (next < bounds.size() && bounds[next] <= i) {
      if (std::abs(jumps[next]) > threshold) level_now = jumps[next] > 0 ? 1 : -1;
      ++next;
    }
    bits[size_t(i)] = level_now;
    const double o = bit_offset(i, phase);
    use[size_t(i)] = i >= out.from && o >= kBit / 4 && o < 3 * kBit / 4;
  }
  // Before the first transition read, the bits are its other side.
  for (size_t k = 0; k < bounds.size(); ++k)
    if (std::abs(jumps[k]) > threshold) {
      for (int i = 0; i < n && bits[size_t(i)] == 0; ++i) bits[size_t(i)] = jumps[k] > 0 ? -1 : 1;
      break;
    }
  LevelFit f = fit_level(x, n, bits, use, 0), coupled;
  for (double hz = 2.5; hz <= kMaxCornerHz; hz += 2.5) {
    const LevelFit g = fit_level(x, n, bits, use, hz);
    if (g.rss < coupled.rss) coupled = g;
  }
  // A coupling is read only where it explains much of what DC coupling
  // leaves: the two more terms always explain some noise.
  if (coupled.rss < kCoupledRss * f.rss) {
    f = coupled;
    f.se = std::hypot(f.se, kCouplingError * f.level);
  }
  if (f.level > 0.8 && f.level > 8 * f.se) {
    out.level = f.level;
    out.level_se = f.se;
  }
  return out;
}

namespace {

constexpr double kMisread = 0.05;  // a code taken for a tone (or a tone missed and a code read)
constexpr double kMissed = 0.2;    // a weak keying's code not found
constexpr double kOtherSignalling = 0.5;  // another radio of the channel signals otherwise

}  // namespace

double dcs_llr(const ToneMeasure& tone_a, const DcsMeasure& a, const ToneMeasure& tone_b,
               const DcsMeasure& b) {
  const bool code_a = tone_a.hz <= 0 && a.level > 0, code_b = tone_b.hz <= 0 && b.level > 0;
  if (code_a && code_b) return deviation_level_llr(a.level, a.level_se, b.level, b.level_se);
  if (code_a == code_b) return 0;
  const bool tone_other = code_a ? tone_b.hz > 0 : tone_a.hz > 0;
  return std::log((tone_other ? kMisread : kMissed) / kOtherSignalling);
}

}  // namespace ident
