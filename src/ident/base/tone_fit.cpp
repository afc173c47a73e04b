#include "ident/base/tone_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ident/base/fades.h"
#include "ident/base/least_squares.h"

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
Fit fit_at(const double* x, int from, int to, double hz, const double* g) {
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
double refine(const double* x, int from, int to, double hz, double step, const double* g,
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
// the Hann-windowed, mean-free stretch), the samples that `g` gives no
// weight (none: every sample counts) left at the mean.
double strongest(const double* x, int from, int to, const double* g = nullptr) {
  const int len = to - from;
  std::vector<double> wx(static_cast<size_t>(len));
  double mean = 0, count = 0;
  for (int i = from; i < to; ++i)
    if (!g || g[i] > 0) mean += x[i], ++count;
  mean /= std::max(count, 1.0);
  for (int i = 0; i < len; ++i)
    wx[size_t(i)] = (!g || g[from + i] > 0 ? x[from + i] - mean : 0) *
                    (0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / len));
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
// before the lock-up has rung down and none in a fading carrier's bursts;
// returns where the lock-up has rung down. A block's power is judged clear
// of its bursts, as far as the band's low-pass spreads them, where enough
// of it is. The floor is the median block of the clip's second half, which
// lies within the carrier of a library file and of a query alike.
int weigh(const double* x, int n, int clip, double hz, const Fit& f, const FadeBursts& bursts,
          double* g) {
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
    double sum = 0, all = 0;
    int clear = 0;
    for (int i = from; i < to; ++i) {
      const double p = e[size_t(i)] * e[size_t(i)];
      all += p;
      if (bursts.clear(i - 2 * kSmooth, i + 1)) sum += p, ++clear;
    }
    power[size_t(b)] = clear >= kBlock / 5 ? sum / clear : all / (to - from);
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
    g[i] = i < from || bursts.in(i) ? 0 : kSmoothGain / std::max(power[size_t(i / kBlock)], floor);
  return from;
}

// The samples are whole steps. Where the receiver's noise is well below a
// step (a strong carrier), it no longer dithers the rounding, and least
// squares takes the rounding's pattern for part of the tone: its level then
// moves by a few hundredths of a step with where the DC level and the
// tone's peaks fall between steps. So the fit is made again by maximum
// likelihood (the sine fit of quantised samples, as in testing converters),
// from the least-squares fit: in a block that least squares left quiet,
// each sample is the rounding of dc + p cos + q sin plus Gaussian noise of
// the sigma least squares left there; in any other block (noise, voice, a
// ring) the rounding is dithered and a sample counts as least squares
// weighed it. The likelihood is concave in (dc, p, q), so Newton's steps
// from least squares find its peak in a few. Returns the level's standard
// error from the fit's information, or 0 where no block is quiet and least
// squares stands.
constexpr double kDithered = 0.3;     // steps of noise, rms: the rounding is dithered
constexpr double kLeastSigma = 0.05;  // steps: the likelihood stays smooth on exact steps
constexpr int kRoundedPasses = 6;
constexpr double kInside = 8;  // sigmas from either edge of a sample's step

// F = log(Phi(b) - Phi(a)) for a < b, with its first and second
// derivatives by a and by b, kept finite far into either tail.
struct Interval {
  double f, fa, fb, faa, fab, fbb;
};

Interval log_interval(double a, double b) {
  constexpr double kRoot2 = 1.41421356237309504880, kRootPi2 = 2.50662827463100050242;
  double p;
  if (a > 0)
    p = 0.5 * (std::erfc(a / kRoot2) - std::erfc(b / kRoot2));
  else if (b < 0)
    p = 0.5 * (std::erfc(-b / kRoot2) - std::erfc(-a / kRoot2));
  else
    p = 1 - 0.5 * std::erfc(-a / kRoot2) - 0.5 * std::erfc(b / kRoot2);
  Interval r;
  if (p > 1e-200) {
    const double pa = std::exp(-0.5 * a * a) / kRootPi2, pb = std::exp(-0.5 * b * b) / kRootPi2;
    r.f = std::log(p);
    r.fa = -pa / p, r.fb = pb / p;
    r.faa = a * pa / p - r.fa * r.fa;
    r.fbb = -b * pb / p - r.fb * r.fb;
    r.fab = -r.fa * r.fb;
    return r;
  }
  // Far in a tail the interval is all but its nearer edge: the Gaussian's own slope there.
  const double edge = a > 0 ? a : b;
  r.f = -0.5 * edge * edge - std::log(std::abs(edge) * kRootPi2);
  r.fa = a > 0 ? -a : 0, r.fb = a > 0 ? 0 : -b;
  r.faa = a > 0 ? -1 : 0, r.fbb = a > 0 ? 0 : -1, r.fab = 0;
  return r;
}

// Solves m x = v for a symmetric positive definite 3 x 3 by Gauss-Jordan;
// false where a pivot is not positive.
bool solve(const double (*m)[3], double* v) {
  double a[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
    a[r][3] = v[r];
  }
  for (int c = 0; c < 3; ++c) {
    if (!(a[c][c] > 1e-12)) return false;
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int j = c; j < 4; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int r = 0; r < 3; ++r) v[r] = a[r][3] / a[r][r];
  return true;
}

double refit_rounded(const double* x, int from, int to, double hz, const double* g, Fit* fit) {
  if (to - from < kMinSamples) return 0;
  // The tone's phasor, rotated sample by sample as the fits above do: most
  // clips have no quiet block, and this pass is all they cost.
  const double w = 2 * kPi * hz / kRate, cw = std::cos(w), sw = std::sin(w);
  double c = std::cos(w * from), s = std::sin(w * from);
  std::vector<double> cs(size_t(to - from)), sn(size_t(to - from));
  std::vector<char> quiet(size_t(to - from), 0);
  // The other samples count as least squares weighed them: their normal
  // equations, once.
  double ls[3][3] = {}, ls_x[3] = {}, ls_xx = 0;
  double quiet_power = 0;  // over the quiet blocks, less the rounding's
  int quiet_n = 0;
  for (int b = from; b < to; b += kBlock) {
    const int end = std::min(to, b + kBlock);
    double power = 0;
    bool weighed = true;
    for (int i = b; i < end; ++i) {
      const size_t k = size_t(i - from);
      cs[k] = c, sn[k] = s;
      const double c2 = c * cw - s * sw;
      s = s * cw + c * sw;
      c = c2;
      const double e = x[i] - fit->dc - fit->p * cs[k] - fit->q * sn[k];
      power += e * e / (end - b);
      weighed = weighed && g[i] > 0;
    }
    // What least squares left holds the rounding's 1/12 too.
    if (weighed && end - b >= kBlock / 2 && power - 1.0 / 12 < kDithered * kDithered) {
      for (int i = b; i < end; ++i) quiet[size_t(i - from)] = 1;
      quiet_power += std::max(0.0, power - 1.0 / 12) * (end - b), quiet_n += end - b;
      continue;
    }
    for (int i = b; i < end; ++i) {
      const size_t k = size_t(i - from);
      const double v[3] = {1, cs[k], sn[k]};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) ls[r][c] += g[i] * v[r] * v[c];
        ls_x[r] += g[i] * v[r] * x[i];
      }
      ls_xx += g[i] * x[i] * x[i];
    }
  }
  if (quiet_n < kMinSamples / 2) return 0;
  const double sigma = std::max(kLeastSigma, std::sqrt(quiet_power / quiet_n));
  // The log-likelihood of (dc, p, q), its gradient and its information
  // (less its Hessian).
  auto evaluate = [&](const double* t, double* grad, double(*info)[3]) {
    for (int r = 0; r < 3; ++r) {
      grad[r] = ls_x[r];
      for (int c = 0; c < 3; ++c) info[r][c] = ls[r][c], grad[r] -= ls[r][c] * t[c];
    }
    double total = -0.5 * ls_xx;
    for (int r = 0; r < 3; ++r) total += t[r] * ls_x[r] - 0.5 * t[r] * (ls_x[r] - grad[r]);
    for (int i = from; i < to; ++i) {
      const size_t k = size_t(i - from);
      if (!quiet[k]) continue;
      const double v[3] = {1, cs[k], sn[k]};
      const double m = t[0] + t[1] * v[1] + t[2] * v[2];
      const double a = (x[i] - 0.5 - m) / sigma, b = (x[i] + 0.5 - m) / sigma;
      // Well inside its step a sample says nothing more: its likelihood is
      // 1 to within e^-32 and moves nothing.
      if (a < -kInside && b > kInside) continue;
      const Interval f = log_interval(a, b);
      total += f.f;
      const double lm = -(f.fa + f.fb) / sigma;
      const double lmm = (f.faa + 2 * f.fab + f.fbb) / (sigma * sigma);
      for (int r = 0; r < 3; ++r) {
        grad[r] += lm * v[r];
        for (int c = 0; c < 3; ++c) info[r][c] -= lmm * v[r] * v[c];
      }
    }
    return total;
  };
  double th[3] = {fit->dc, fit->p, fit->q}, grad[3], info[3][3];
  double best = evaluate(th, grad, info);
  for (int pass = 0; pass < kRoundedPasses; ++pass) {
    double d[3] = {grad[0], grad[1], grad[2]};
    if (!solve(info, d)) return 0;  // the samples say nothing of a parameter
    // Newton's decrement: what the step would gain, in nats; below a
    // thousandth the fit moves by far less than its error.
    if (0.5 * (grad[0] * d[0] + grad[1] * d[1] + grad[2] * d[2]) < 1e-3) break;
    bool rose = false;
    for (double step = 1; step >= 1.0 / 64 && !rose; step /= 2) {
      double t[3], g2[3], i2[3][3];
      for (int r = 0; r < 3; ++r) t[r] = th[r] + step * d[r];
      const double l = evaluate(t, g2, i2);
      if (l < best) continue;
      std::copy(t, t + 3, th);
      std::copy(g2, g2 + 3, grad);
      for (int r = 0; r < 3; ++r) std::copy(i2[r], i2[r] + 3, info[r]);
      best = l, rose = true;
    }
    if (!rose) break;
  }
  // The level's variance from the information.
  const double level = std::hypot(th[1], th[2]);
  if (level <= 0) return 0;
  const double dl[3] = {0, th[1] / level, th[2] / level};
  double v[3] = {dl[0], dl[1], dl[2]};
  if (!solve(info, v)) return 0;
  const double var = dl[0] * v[0] + dl[1] * v[1] + dl[2] * v[2];
  if (!(var > 0)) return 0;
  fit->dc = th[0], fit->p = th[1], fit->q = th[2];
  return std::sqrt(var);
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

// The hum (kMainsHz's lines) fitted with a tone, and the DC level.
struct Mains {
  double dc = 0;
  double p[kMainsLines] = {}, q[kMainsLines] = {};
};

// A mains line within this of the tone is left to the tone: over a clip's
// tenth of a second the two are one.
constexpr double kMainsNear = 4;
// A line is hum where its fit stands this far out of its error: a
// chi-square of two degrees of freedom, some 5 sigma.
constexpr double kMainsChi2 = 25;
// A tone found within this of a mains harmonic, no stronger than the
// fundamental found as hum, is that harmonic.
constexpr double kMainsHarmonic = 0.5;
constexpr double kLowestTone = 66;  // no CTCSS tone lies below 67.0 Hz

// Weighted least squares of the DC level, the tone at `hz` (0: none) and
// the mains lines of `use`, over [from, to) weighed by g: the lines'
// coefficients in `out`, and in chi2[k] how far line k stands out of its
// error (a chi-square of two degrees of freedom). The error is the inverse
// of the normal equations scaled by what the fit leaves, per weighed
// sample: the weights are judged from what an earlier fit left, and where
// that held the hum they take it for noise over the whole band. False
// where the samples cannot part the lines.
bool fit_lines(const double* x, int from, int to, double hz, const double* g, const bool* use,
               Mains* out, double* chi2, double* left_out = nullptr) {
  *out = Mains{};
  // The columns: 1, then cos and sin of the tone and of each line used.
  double col_hz[1 + kMainsLines];
  int line_of[1 + kMainsLines], lines = 0;
  if (hz > 0) col_hz[lines] = hz, line_of[lines++] = -1;
  for (int k = 0; k < kMainsLines; ++k) {
    chi2[k] = 0;
    if (use[k]) col_hz[lines] = kMainsHz[k], line_of[lines++] = k;
  }
  const int m = 1 + 2 * lines;
  std::vector<double> a(size_t(m) * size_t(m), 0), b(size_t(m), 0);
  double c[1 + kMainsLines], sn[1 + kMainsLines], cw[1 + kMainsLines], sw[1 + kMainsLines];
  for (int l = 0; l < lines; ++l) {
    const double w = 2 * kPi * col_hz[l] / kRate;
    cw[l] = std::cos(w), sw[l] = std::sin(w), c[l] = std::cos(w * from), sn[l] = std::sin(w * from);
  }
  double v[1 + 2 * (1 + kMainsLines)];
  double gxx = 0;
  int weighed = 0;
  for (int i = from; i < to; ++i) {
    v[0] = 1;
    for (int l = 0; l < lines; ++l) {
      v[1 + 2 * l] = c[l], v[2 + 2 * l] = sn[l];
      const double c2 = c[l] * cw[l] - sn[l] * sw[l];
      sn[l] = sn[l] * cw[l] + c[l] * sw[l];
      c[l] = c2;
    }
    if (g[i] <= 0) continue;
    ++weighed;
    gxx += g[i] * x[i] * x[i];
    for (int r = 0; r < m; ++r) {
      const double gv = g[i] * v[r];
      for (int k = r; k < m; ++k) a[size_t(r * m + k)] += gv * v[k];
      b[size_t(r)] += gv * x[i];
    }
  }
  if (weighed <= m) return false;
  for (int r = 1; r < m; ++r)
    for (int k = 0; k < r; ++k) a[size_t(r * m + k)] = a[size_t(k * m + r)];
  if (!invert(a, m)) return false;
  std::vector<double> t(size_t(m), 0);
  for (int r = 0; r < m; ++r)
    for (int k = 0; k < m; ++k) t[size_t(r)] += a[size_t(r * m + k)] * b[size_t(k)];
  out->dc = t[0];
  // What the fit leaves, weighed: sum g x^2 less t . b.
  double left = gxx;
  for (int r = 0; r < m; ++r) left -= t[size_t(r)] * b[size_t(r)];
  const double scale = std::max(left, 0.0) / (weighed - m);
  if (left_out) *left_out = std::max(left, 0.0);
  for (int l = 0; l < lines; ++l) {
    if (line_of[l] < 0) continue;
    // The line's two coefficients against their 2 x 2 covariance.
    const size_t i = size_t(1 + 2 * l), j = i + 1;
    const double cii = a[i * size_t(m) + i], cjj = a[j * size_t(m) + j], cij = a[i * size_t(m) + j],
                 det = cii * cjj - cij * cij;
    const double p = t[i], q = t[j];
    out->p[line_of[l]] = p, out->q[line_of[l]] = q;
    chi2[line_of[l]] =
        det > 0 && scale > 0 ? (cjj * p * p - 2 * cij * p * q + cii * q * q) / (det * scale) : 0;
  }
  return true;
}

// Which mains may be found: either, or one (0: 50 Hz, 1: 60 Hz), or none.
constexpr int kEitherMains = -1, kNoMains = -2;

// The hum with the tone at `hz` (0: none), of the mains `allowed`: one
// mains, 50 or 60 Hz, whichever fundamental stands out more, alone with the
// tone (fitted together, the two are 10 Hz apart over a tenth of a second
// and each hides the other); then that mains' harmonics with it, those not
// within kMainsNear of the tone, each kept where it stands out. No hum: the
// DC level alone.
Mains fit_mains(const double* x, int from, int to, double hz, const double* g, int allowed) {
  Mains fit;
  double chi2[kMainsLines];
  bool use[kMainsLines] = {};
  int mains = -1;
  double best = kMainsChi2;
  for (int k = 0; k < 2; ++k) {
    if (allowed != kEitherMains && allowed != k) continue;
    use[0] = k == 0, use[1] = k == 1;
    if (fit_lines(x, from, to, hz, g, use, &fit, chi2) && chi2[k] > best) best = chi2[k], mains = k;
  }
  for (int k = 0; k < kMainsLines; ++k)
    use[k] = mains >= 0 && k % 2 == mains && (hz <= 0 || std::abs(kMainsHz[k] - hz) > kMainsNear);
  if (mains >= 0 && fit_lines(x, from, to, hz, g, use, &fit, chi2))
    for (int k = 2; k < kMainsLines; ++k) use[k] = use[k] && chi2[k] > kMainsChi2;
  if (!fit_lines(x, from, to, hz, g, use, &fit, chi2)) return Mains{};
  return fit;
}

// The tone under hum of `mains` (0, 1) over [from, to), within kHumPull of
// `near` (the tone found before): the frequency of the 2 Hz grid that,
// fitted with the mains' fundamental and third harmonic, leaves the least.
// A search of the tone alone takes part of a fundamental a few Hz away for
// the tone, and pulls it by less than this.
constexpr double kHumPull = 16;

double search_under_hum(const double* x, int from, int to, int mains, double near,
                        double* least = nullptr) {
  const std::vector<double> ones(static_cast<size_t>(to), 1.0);
  double best_hz = near, best = -1;
  const double lo = std::max(60.0, 2 * std::floor((near - kHumPull) / 2)),
               hi = std::min(260.0, near + kHumPull);
  for (double hz = lo; hz <= hi; hz += 2) {
    bool use[kMainsLines] = {};
    for (int k = mains; k < kMainsLines; k += 4) use[k] = std::abs(kMainsHz[k] - hz) > kMainsNear;
    Mains fit;
    double chi2[kMainsLines], left = 0;
    if (!fit_lines(x, from, to, hz, ones.data(), use, &fit, chi2, &left)) continue;
    if (best < 0 || left < best) best = left, best_hz = hz;
  }
  if (least) *least = best;
  return best_hz;
}

// Rounds of finding the tone and the hum in turn, at most.
constexpr int kHumRounds = 3;

// The mains whose fundamental was found: 0 (50 Hz), 1 (60 Hz), -1: none.
int mains_of(const Mains& h) {
  for (int k = 0; k < 2; ++k)
    if (h.p[k] != 0 || h.q[k] != 0) return k;
  return -1;
}

bool has_hum(const Mains& h) {
  for (int k = 0; k < kMainsLines; ++k)
    if (h.p[k] != 0 || h.q[k] != 0) return true;
  return false;
}

// x less the hum over [0, n).
void take_out(const double* x, int n, const Mains& h, double* y) {
  std::copy(x, x + n, y);
  subtract_hum(h.p, h.q, n, y);
}

// Whether a tone at `hz` of `level` is a harmonic of mains hum found.
bool mains_harmonic(double hz, double level, const Mains& h) {
  for (int k = 0; k < 2; ++k) {  // the fundamentals
    const double fundamental = std::hypot(h.p[k], h.q[k]);
    if (fundamental <= 0 || level > fundamental) continue;
    const double nearest = std::round(hz / kMainsHz[k]) * kMainsHz[k];
    if (nearest > kMainsHz[k] && std::abs(hz - nearest) <= kMainsHarmonic) return true;
  }
  return false;
}

ToneMeasure measure(const uint8_t* raw, int n, int end_guard, int mains, bool* heard) {
  ToneMeasure out;
  if (heard) *heard = false;
  n = std::min(n, kToneReadSamples);
  // The level check must fit before the guard: a short key-down clip (a
  // file of a clip and a little more) is not measured.
  if (n < kMinSamples || std::min(n, kToneClipSamples) < end_guard + kEndCheck) return out;
  const int clip = std::min(n, kToneClipSamples);
  // The samples less the hum found so far: whole steps less a known level,
  // so the rounded fit below holds for them as for the steps.
  std::vector<double> x(raw, raw + n), y = x;
  const FadeBursts bursts(raw, n);
  // Found over the clip's second half, where a lock-up has rung down on
  // nearly every radio, then weighed over all that was read.
  Fit f;
  // Where a fading carrier's noise bursts through, the search looks past it.
  std::vector<double> clear;
  if (bursts.any()) {
    clear.assign(size_t(n), 1);
    for (int i = 0; i < n; ++i)
      if (bursts.in(i)) clear[size_t(i)] = 0;
  }
  const double* unburst = clear.empty() ? nullptr : clear.data();
  auto search = [&] {
    return refine(y.data(), clip / 2, clip, strongest(y.data(), clip / 2, clip, unburst), 1,
                  unburst, &f);
  };
  double hz = search();
  std::vector<double> g(static_cast<size_t>(n));
  int from = clip / 2;
  Mains hum;
  // Hum leaks into the search's wide bins and pulls the tone found off by
  // more than the refining below reaches, and a tone found off lends its
  // error to the mains line beside it: the two are found in turn until the
  // mains and the tone hold.
  int chosen = mains;
  for (int round = 0; round < kHumRounds; ++round) {
    from = weigh(y.data(), n, clip, hz, f, bursts, g.data());
    const Mains found = fit_mains(x.data(), from, n, hz, g.data(), chosen);
    const bool same_mains = mains_of(found) == mains_of(hum);
    hum = found;
    take_out(x.data(), n, hum, y.data());
    if (!has_hum(hum)) break;
    double grid_hz;
    if (chosen == kEitherMains) {
      // Which mains, by what each leaves fitted with the tone under it.
      double left[2], at[2];
      for (int k = 0; k < 2; ++k)
        at[k] = search_under_hum(x.data(), clip / 2, clip, k, hz, &left[k]);
      chosen = left[1] < left[0] ? 1 : 0;
      grid_hz = at[chosen];
      hum = fit_mains(x.data(), from, n, grid_hz, g.data(), chosen);
      take_out(x.data(), n, hum, y.data());
    } else {
      grid_hz = search_under_hum(x.data(), clip / 2, clip, chosen, hz);
    }
    const double again = refine(y.data(), clip / 2, clip, grid_hz, 1, unburst, &f);
    const bool held = same_mains && std::abs(again - hz) < 0.2;
    hz = again;
    if (held) break;
  }
  for (int pass = 0; pass < 2; ++pass) {
    from = weigh(y.data(), n, clip, hz, f, bursts, g.data());
    if (has_hum(hum)) {
      hum = fit_mains(x.data(), from, n, hz, g.data(), chosen);
      take_out(x.data(), n, hum, y.data());
    }
    hz = refine(y.data(), from, n, hz, pass == 0 ? 0.5 : 0.05, g.data(), &f);
  }
  double sw = 0, swi = 0;
  for (int i = from; i < n; ++i) sw += g[size_t(i)], swi += g[size_t(i)] * i;
  const double mean = sw > 0 ? swi / sw : 0;
  double swii = 0;
  for (int i = from; i < n; ++i) swii += g[size_t(i)] * (i - mean) * (i - mean);
  const double rounded_se = refit_rounded(y.data(), from, n, hz, g.data(), &f);
  const double level = std::hypot(f.p, f.q);
  out.dc = f.dc;
  out.from = from;
  std::copy(hum.p, hum.p + kMainsLines, out.mains_p);
  std::copy(hum.q, hum.q + kMainsLines, out.mains_q);
  if (sw <= 0 || swii <= 0 || level <= 0) return out;
  out.level_se = rounded_se > 0 ? rounded_se : std::sqrt(2 / sw);
  out.hz_se = std::sqrt(2 / (level * level * swii)) * kRate / (2 * kPi);
  // A tone stands well above its error and holds its level to the clip's
  // end, where a ring in the tone band has died down (read clear of a
  // fading carrier's bursts where most of that stretch is).
  const int end_from = clip - end_guard - kEndCheck, end_to = clip - end_guard;
  const bool end_clear = !unburst || std::count(clear.begin() + end_from, clear.begin() + end_to,
                                                1.0) >= kEndCheck / 2;
  const Fit end = fit_at(y.data(), end_from, end_to, hz, end_clear ? unburst : nullptr);
  if (level > 0.8 && level > 8 * out.level_se && std::hypot(end.p, end.q) > 0.5 * level &&
      hz >= kLowestTone && !mains_harmonic(hz, level, hum)) {
    out.hz = hz;
    out.level = level;
    out.p = f.p;
    out.q = f.q;
    if (heard) *heard = has_hum(fit_mains(x.data(), from, n, hz, g.data(), kEitherMains));
    return out;
  }
  // No tone: the line taken for one is noise, a ring or hum, and the hum
  // is fitted again without it.
  if (heard) *heard = has_hum(fit_mains(x.data(), from, n, 0, g.data(), kEitherMains));
  hum = fit_mains(x.data(), from, n, 0, g.data(), mains);
  std::copy(hum.p, hum.p + kMainsLines, out.mains_p);
  std::copy(hum.q, hum.q + kMainsLines, out.mains_q);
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

bool heard_hum(const ToneMeasure& t) {
  for (int k = 0; k < kMainsLines; ++k)
    if (t.mains_p[k] != 0 || t.mains_q[k] != 0) return true;
  return false;
}

bool take_out_hum(const ToneMeasure& t, const uint8_t* x, int n, uint8_t* out) {
  if (n <= 0 || !heard_hum(t)) return false;
  // Every library file with hum is cleaned so for every query: no
  // allocation after the first.
  thread_local std::vector<double> v;
  v.assign(x, x + n);
  subtract_hum(t.mains_p, t.mains_q, n, v.data());
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(std::lround(std::clamp(v[size_t(i)], 0.0, 255.0)));
  return true;
}

bool bridge_bursts(const ToneMeasure& t, const FadeBursts& bursts, uint8_t* x, int n) {
  if (n <= 0 || bursts.clear(0, n)) return false;
  thread_local std::vector<double> model;
  model.assign(size_t(n), 0);
  if (t.hz > 0) {
    const double w = 2 * kPi * t.hz / kRate;
    for (int i = 0; i < n; ++i) model[size_t(i)] = t.p * std::cos(w * i) + t.q * std::sin(w * i);
  }
  // The tone less the hum, negated to the tone and the hum.
  for (double& v : model) v = -v;
  subtract_hum(t.mains_p, t.mains_q, n, model.data());
  for (double& v : model) v = -v;
  auto left = [&](int i) { return x[i] - model[size_t(i)]; };
  for (int a = 0; a < n;) {
    if (!bursts.in(a)) {
      ++a;
      continue;
    }
    int b = a;
    while (b < n && bursts.in(b)) ++b;
    const double ra = a > 0 ? left(a - 1) : b < n ? left(b) : 0;
    const double rb = b < n ? left(b) : ra;
    for (int i = a; i < b; ++i) {
      const double v = ra + (rb - ra) * (i - a + 1) / (b - a + 1) + model[size_t(i)];
      x[i] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    a = b;
  }
  return true;
}

ToneMeasure measure_tone(const uint8_t* x, int n, bool hum, bool* heard) {
  return measure(x, n, 0, hum ? kEitherMains : kNoMains, hum ? nullptr : heard);
}

ToneMeasure measure_key_down_tone(const uint8_t* x, int n, const ToneMeasure* key_up) {
  int mains = kEitherMains;
  if (key_up) {
    mains = kNoMains;
    for (int k = 0; k < 2; ++k)
      if (key_up->mains_p[k] != 0 || key_up->mains_q[k] != 0) mains = k;
  }
  return measure(x, std::min(n, kToneClipSamples), kKeyDownChirpGuard, mains, nullptr);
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
