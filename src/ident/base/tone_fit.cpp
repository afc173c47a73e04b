#include "ident/base/tone_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ident {

namespace {

constexpr double kRate = 10000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMinSamples = 400;
constexpr int kBlock = 100;    // the residual is judged by 10 ms blocks
constexpr int kEarliest = 20;  // the carrier's rise is never weighed
constexpr int kEndCheck = 200;
// The tone band's low-pass for the residual: two moving averages of 16
// (the first null at 625 Hz, above the highest tone; a lock-up's ring at
// 700 Hz comes through at 1 %), and what it passes of white noise.
constexpr int kSmooth = 16;
constexpr double kSmoothGain =
    (2.0 * kSmooth * kSmooth + 1) / (3.0 * double(kSmooth) * kSmooth * kSmooth);
constexpr double kStepNoise = 1.0 / 12;  // a step's rounding: no fit is more precise
// A block whose residual power in the band lies within this factor of the
// floor has rung down; two in a row (20 ms) start the fit.
constexpr double kRungDown = 4;

struct Fit {
  double dc = 0, p = 0, q = 0, rss = 0;
};

// Least squares x = dc + p cos(w i) + q sin(w i) over [from, to), each
// sample weighed by g[i] (none: 1).
Fit fit_at(const uint8_t* x, int from, int to, double hz, const double* g) {
  const double w = 2 * kPi * hz / kRate, cw = std::cos(w), sw = std::sin(w);
  double c = std::cos(w * from), s = std::sin(w * from);
  double m[3][4] = {}, xx = 0;
  for (int i = from; i < to; ++i) {
    const double gi = g ? g[i] : 1, v[3] = {1, c, s}, xi = x[i];
    for (int r = 0; r < 3; ++r) {
      for (int k = r; k < 3; ++k) m[r][k] += gi * v[r] * v[k];
      m[r][3] += gi * v[r] * xi;
    }
    xx += gi * xi * xi;
    const double c2 = c * cw - s * sw;
    s = s * cw + c * sw;
    c = c2;
  }
  for (int r = 1; r < 3; ++r)
    for (int k = 0; k < r; ++k) m[r][k] = m[k][r];
  const double rhs[3] = {m[0][3], m[1][3], m[2][3]};
  for (int k = 0; k < 3; ++k)  // Gauss-Jordan; well conditioned over 20 ms and more
    for (int r = 0; r < 3; ++r) {
      if (r == k || m[k][k] == 0) continue;
      const double f = m[r][k] / m[k][k];
      for (int j = 0; j < 4; ++j) m[r][j] -= f * m[k][j];
    }
  Fit t;
  if (m[0][0] != 0) t.dc = m[0][3] / m[0][0];
  if (m[1][1] != 0) t.p = m[1][3] / m[1][1];
  if (m[2][2] != 0) t.q = m[2][3] / m[2][2];
  t.rss = std::max(0.0, xx - t.dc * rhs[0] - t.p * rhs[1] - t.q * rhs[2]);
  return t;
}

// The frequency of least residual near `hz`, by halving steps from `step`
// down to 0.005 Hz, and its fit.
double refine(const uint8_t* x, int from, int to, double hz, double step, const double* g,
              Fit* fit) {
  Fit best = fit_at(x, from, to, hz, g);
  for (; step > 0.004; step /= 2) {
    const Fit lo = fit_at(x, from, to, hz - step, g), hi = fit_at(x, from, to, hz + step, g);
    if (lo.rss < best.rss && lo.rss <= hi.rss)
      best = lo, hz -= step;
    else if (hi.rss < best.rss)
      best = hi, hz += step;
  }
  *fit = best;
  return hz;
}

// The strongest of 60..260 Hz over [from, to) on a 2 Hz grid (Goertzel on
// the Hann-windowed, mean-free stretch).
double strongest(const uint8_t* x, int from, int to) {
  const int len = to - from;
  std::vector<double> wx(static_cast<size_t>(len));
  double mean = 0;
  for (int i = from; i < to; ++i) mean += x[i];
  mean /= len;
  for (int i = 0; i < len; ++i)
    wx[size_t(i)] = (x[from + i] - mean) * (0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / len));
  double best_hz = 60, best = -1;
  for (double hz = 60; hz <= 260; hz += 2) {
    const double c = 2 * std::cos(2 * kPi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (double v : wx) {
      const double s = v + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double m = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (m > best) best = m, best_hz = hz;
  }
  return best_hz;
}

// Weighs each sample by the inverse of the residual's power in the tone
// band over its block (as white noise of that density per sample), none
// before the lock-up has rung down; returns where that is. The floor is
// the median block of the clip's second half, which lies within the
// carrier of a library file and of a query alike.
int weigh(const uint8_t* x, int n, int clip, double hz, const Fit& f, double* g) {
  const double w = 2 * kPi * hz / kRate, cw = std::cos(w), sw = std::sin(w);
  double c = 1, s = 0;
  std::vector<double> e(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    e[size_t(i)] = x[i] - f.dc - f.p * c - f.q * s;
    const double c2 = c * cw - s * sw;
    s = s * cw + c * sw;
    c = c2;
  }
  for (int pass = 0; pass < 2; ++pass) {  // two running means, each of kSmooth
    double run = 0;
    std::vector<double> out(e.size());
    for (size_t i = 0; i < e.size(); ++i) {
      run += e[i] - (i >= kSmooth ? e[i - kSmooth] : 0);
      out[i] = run / kSmooth;
    }
    e.swap(out);
  }
  const int blocks = (n + kBlock - 1) / kBlock;
  std::vector<double> power(static_cast<size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    const int from = b * kBlock, to = std::min(n, from + kBlock);
    double sum = 0;
    for (int i = from; i < to; ++i) sum += e[size_t(i)] * e[size_t(i)];
    power[size_t(b)] = sum / (to - from);
  }
  std::vector<double> tail(power.begin() + (clip / 2) / kBlock, power.begin() + clip / kBlock);
  std::nth_element(tail.begin(), tail.begin() + tail.size() / 2, tail.end());
  const double floor = std::max(tail[tail.size() / 2], kStepNoise * kSmoothGain);
  int from = clip / 2;
  for (int b = 0; b + 1 < blocks && b * kBlock < clip / 2; ++b)
    if (power[size_t(b)] <= kRungDown * floor && power[size_t(b) + 1] <= kRungDown * floor) {
      from = std::max(kEarliest, b * kBlock);
      break;
    }
  for (int i = 0; i < n; ++i)
    g[i] = i < from ? 0 : kSmoothGain / std::max(power[size_t(i / kBlock)], floor);
  return from;
}

double gauss(double d, double s) {
  return std::exp(-0.5 * d * d / (s * s)) / (std::sqrt(2 * kPi) * s);
}

// What a keying may move, and what the population of radios spreads over.
constexpr double kLevelFloor = 0.01;  // a unit's deviation between keyings: supply, temperature
constexpr double kLevelSpread = 0.5;  // units are aligned within some ±25 %: the log's range
constexpr double kHzFloor = 0.05;     // two sound cards' clocks 100 ppm apart at 250 Hz, twice
constexpr double kHzBand = 200;       // tones lie in 60..260 Hz
constexpr double kShared = kSharedSignalling;
constexpr double kOutlier = kMisreadKeying;

ToneMeasure measure(const uint8_t* x, int n, int end_guard) {
  ToneMeasure out;
  n = std::min(n, kToneReadSamples);
  // The level check must fit before the guard: a short key-down clip (a
  // file of a clip and a little more) is not measured.
  if (n < kMinSamples || std::min(n, kToneClipSamples) < end_guard + kEndCheck) return out;
  const int clip = std::min(n, kToneClipSamples);
  // Found over the clip's second half, where a lock-up has rung down on
  // nearly every radio, then weighed over all that was read.
  Fit f;
  double hz = refine(x, clip / 2, clip, strongest(x, clip / 2, clip), 1, nullptr, &f);
  std::vector<double> g(static_cast<size_t>(n));
  int from = clip / 2;
  for (int pass = 0; pass < 2; ++pass) {
    from = weigh(x, n, clip, hz, f, g.data());
    hz = refine(x, from, n, hz, pass == 0 ? 0.5 : 0.05, g.data(), &f);
  }
  double sw = 0, swi = 0;
  for (int i = from; i < n; ++i) sw += g[size_t(i)], swi += g[size_t(i)] * i;
  const double mean = sw > 0 ? swi / sw : 0;
  double swii = 0;
  for (int i = from; i < n; ++i) swii += g[size_t(i)] * (i - mean) * (i - mean);
  const double level = std::hypot(f.p, f.q);
  out.dc = f.dc;
  out.from = from;
  if (sw <= 0 || swii <= 0 || level <= 0) return out;
  out.level_se = std::sqrt(2 / sw);
  out.hz_se = std::sqrt(2 / (level * level * swii)) * kRate / (2 * kPi);
  // A tone stands well above its error and holds its level to the clip's
  // end, where a ring in the tone band has died down.
  const Fit end = fit_at(x, clip - end_guard - kEndCheck, clip - end_guard, hz, nullptr);
  if (level > 0.8 && level > 8 * out.level_se && std::hypot(end.p, end.q) > 0.5 * level) {
    out.hz = hz;
    out.level = level;
    out.p = f.p;
    out.q = f.q;
  }
  return out;
}

// Whether two measures of one keying agree within their errors: a level
// that moved is a misread clip (voice over most of it, a turn-off code
// taken for a tone), not the unit.
constexpr double kAgree = 3;  // standard errors
// One tone on both clips: the closest tones of the standard list lie 2.3 Hz
// apart. The key-down clip's frequency is shakier than its error says (a
// phase step where the burst begins, a chirp bend it; its level holds), so
// a frequency within this but not within the errors keeps the key-up's.
constexpr double kSameTone = 1;

bool agree(double a, double a_se, double b, double b_se) {
  return std::abs(a - b) <= kAgree * std::sqrt(a_se * a_se + b_se * b_se);
}

// The inverse-variance mean of two measures and its error.
void join(double& a, double& a_se, double b, double b_se) {
  const double wa = 1 / (a_se * a_se), wb = 1 / (b_se * b_se);
  a = (wa * a + wb * b) / (wa + wb);
  a_se = 1 / std::sqrt(wa + wb);
}

}  // namespace

ToneMeasure measure_tone(const uint8_t* x, int n) { return measure(x, n, 0); }

ToneMeasure measure_key_down_tone(const uint8_t* x, int n) {
  return measure(x, std::min(n, kToneClipSamples), kKeyDownChirpGuard);
}

ToneMeasure join_key_down_tone(const ToneMeasure& up, const ToneMeasure& down) {
  ToneMeasure out = up;
  if (up.hz <= 0 || down.hz <= 0 || up.hz_se <= 0 || down.hz_se <= 0 || up.level_se <= 0 ||
      down.level_se <= 0)
    return out;
  const double ru = up.level_se / up.level, rd = down.level_se / down.level;
  if (std::abs(up.hz - down.hz) > kSameTone ||
      !agree(std::log(up.level), std::hypot(ru, kLevelFloor), std::log(down.level), rd))
    return out;
  if (agree(up.hz, up.hz_se, down.hz, down.hz_se)) join(out.hz, out.hz_se, down.hz, down.hz_se);
  join(out.level, out.level_se, down.level, down.level_se);
  return out;
}

bool levels_agree(double a, double a_se, double b, double b_se) {
  if (a <= 0 || b <= 0 || a_se <= 0 || b_se <= 0) return false;
  return agree(std::log(a), std::hypot(a_se / a, kLevelFloor), std::log(b), b_se / b);
}

void join_levels(double& a, double& a_se, double b, double b_se) { join(a, a_se, b, b_se); }

double tone_frequency_llr(const ToneMeasure& a, const ToneMeasure& b) {
  if (a.hz <= 0 || b.hz <= 0) return 0;
  const double s = std::sqrt(a.hz_se * a.hz_se + b.hz_se * b.hz_se + kHzFloor * kHzFloor);
  const double n = gauss(a.hz - b.hz, s);
  return std::log(((1 - kOutlier) * n + kOutlier / kHzBand) /
                  (kShared * n + (1 - kShared) / kHzBand));
}

double tone_level_llr(const ToneMeasure& a, const ToneMeasure& b) {
  if (a.hz <= 0 || b.hz <= 0) return 0;
  return deviation_level_llr(a.level, a.level_se, b.level, b.level_se);
}

double deviation_level_llr(double a, double a_se, double b, double b_se) {
  if (a <= 0 || b <= 0) return 0;
  const double ra = a_se / a, rb = b_se / b;
  const double s = std::sqrt(ra * ra + rb * rb + kLevelFloor * kLevelFloor);
  return std::log((1 - kOutlier) * kLevelSpread * gauss(std::log(a / b), s) + kOutlier);
}

}  // namespace ident
