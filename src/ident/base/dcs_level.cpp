#include "ident/base/dcs_level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "ident/base/fades.h"
#include "ident/base/least_squares.h"

namespace ident {

namespace {

constexpr double kRate = 10000;
constexpr double kBit = kRate / 134.4;  // samples per bit
constexpr int kMinSamples = 400;
constexpr int kEarliest = 20;  // the carrier's rise is never read
// Each side of a boundary is read by a straight line over these samples
// from it (clear of the radio's low-pass, which takes some 1 ms either
// side, and within the next bit's first half), extrapolated to the boundary:
// a transition steps by twice the level whatever droop an AC coupling puts
// on either side, and a bit that holds does not step.
constexpr int kNear = 12, kFar = 36;
// The level is read from each transition by longer lines, out to here
// from it, which average more of the noise and stay clear of the next
// boundary (the radio's low-pass cannot reach back before it). The line
// after it starts later, where the radio's low-pass has settled as far as
// the line before starts after the boundary before (its overshoot read
// would make the level some 5 % more).
constexpr int kLevelNear = 20, kLevelFar = 55;
// The timing is judged from here on, where most lock-ups have rung down.
constexpr int kTimingFrom = 300;
// At the code's bit timing the steps stand this far above those half a bit
// off; noise and a tone come near 1. Half a bit off, a line still reaches
// into the radio's low-passed transition, and the receiver's noise adds to
// both: at 10 dB one code clip in seventeen stood between 3 and 4.
constexpr double kTimingContrast = 3;
// A transition whose step lies further than this from the median of those
// past kTimingFrom is read as disturbed (the lock-up still ringing, a click).
// A read is never nearer than half a step: a weak code heard clean, with
// nothing to dither the steps, sits between two of them for a whole bit.
constexpr double kKept = 0.1, kKeptRounding = 0.5;
constexpr double kStepNoise = 1.0 / 12;  // a step's rounding: no read is more precise

// The line a + b (i - at) fitted over [from, to), at i = at.
template <typename T>
double line_at(const T* x, int from, int to, double at) {
  double n = 0, st = 0, sx = 0, stt = 0, stx = 0;
  for (int i = from; i < to; ++i) {
    const double t = i - at;
    n += 1, st += t, sx += x[i], stt += t * t, stx += t * x[i];
  }
  const double d = n * stt - st * st;
  return d != 0 ? (sx * stt - st * stx) / d : sx / n;
}

// The middle value of `v` (the upper one of an even count).
double median_of(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The variance of line_at over [from, to) at `at` for unit noise per sample.
double line_variance(int from, int to, double at) {
  const double n = to - from, mean = (from + to - 1) / 2.0 - at;
  return 1 / n + mean * mean / (n * (n * n - 1) / 12);
}

struct Level {
  double level = 0, se = 0;
};

// The code's level as the mean half-step of the transitions at `bounds`
// from `from` on: a step passes an AC coupling whole, and lines either side
// follow whatever drifts slowly (the coupling's droop, a loop still ringing
// below the bit rate, a tail of its settling), which a fit of the bits over
// the whole clip takes for part of the code. A half-step further from the
// median than three of their spreads (or than half a step) is disturbed
// (a click, a misread boundary) and left out. Its error comes from the
// transitions' scatter pooled with the bits that hold, read alike: what
// they step is the noise alone as these lines see it, whatever its
// spectrum (a discriminator's rises with frequency, so that lines average
// it better than white noise of its power), never less than the rounding's.
// A code has few transitions in a clip: the error is widened as Student's t
// is for their degrees of freedom.
template <typename T>
Level level_from_steps(const T* x, int n, const FadeBursts& bursts,
                       const std::vector<double>& bounds, const std::vector<double>& jumps,
                       double threshold, int from) {
  std::vector<double> half, hold;
  for (size_t k = 0; k < bounds.size(); ++k) {
    const double b = bounds[k];
    const int c = static_cast<int>(std::lround(b));
    if (b - kFar < from || c - kLevelFar < kEarliest || c + kLevelFar > n ||
        !bursts.clear(c - kLevelFar, c + kLevelFar))
      continue;
    const double h =
        (line_at(x, c + kLevelNear, c + kLevelFar, b) - line_at(x, c - kLevelFar, c - kNear, b)) /
        2;
    (std::abs(jumps[k]) > threshold ? half : hold).push_back(std::abs(h));
  }
  if (half.size() < 3) return Level{};
  const double median = median_of(half);
  std::vector<double> dev(half.size());
  for (size_t k = 0; k < half.size(); ++k) dev[k] = std::abs(half[k] - median);
  const double tol = std::max(3 * 1.4826 * median_of(dev), kKeptRounding);
  double sum = 0, sum2 = 0, count = 0;
  for (size_t k = 0; k < half.size(); ++k)
    if (dev[k] <= tol) sum += half[k], sum2 += half[k] * half[k], ++count;
  if (count < 3) return Level{};
  Level l;
  l.level = sum / count;
  double noise = std::max(0.0, sum2 - count * l.level * l.level), dof = count - 1;
  for (double h : hold)
    if (h <= tol) noise += h * h, ++dof;
  const double rounding =
      kStepNoise *
      (line_variance(kLevelNear, kLevelFar, 0) + line_variance(-kLevelFar, -kNear, 0)) / 4;
  const double few = std::max(dof, 3.0) / (std::max(dof, 3.0) - 2);
  l.se = std::sqrt(std::max(few * noise / dof, rounding) / count);
  return l;
}

// The word. A boundary is misread now and then whatever the noise (a click,
// a ring left over, a grid a little off): one misread must cost a bounded
// amount, so no read is surer than this.
constexpr double kBitFloor = 0.02;
// A step further than this share of the code's from both none and the
// code's step (or than three times the steps' noise) is not read.
constexpr double kClean = 0.25;

int8_t quantized(double log_odds) {
  return static_cast<int8_t>(std::clamp<long>(std::lround(log_odds / kDcsLogOddsUnit), -127, 127));
}

// The transitions and holds at `bounds` (steps `jumps`, the code's step
// `step`) whose reads end before `end`, into out->word. The noise of a step
// is judged from how far the steps lie from none or the code's past `from`,
// where the level found the lock-up rung down; a step is read from the
// first after the last disturbed one in the clip's first half (a hold is
// read as soon as a transition, so the level's own start, judged from the
// transitions' size to 10 %, is later than the bits need).
void read_word(const std::vector<double>& bounds, const std::vector<double>& jumps, double phase,
               int from, int n, int end, bool key_down, double step, DcsMeasure* out) {
  std::vector<size_t> at;
  std::vector<double> dev;
  for (size_t k = 0; k < bounds.size(); ++k)
    if (bounds[k] + kFar <= end) {
      at.push_back(k);
      const double j = std::abs(jumps[k]);
      if (bounds[k] - kFar >= from) dev.push_back(std::min(j, std::abs(j - step)));
    }
  if (dev.empty() || step <= 0) return;
  const double sigma = std::max(1.4826 * median_of(std::move(dev)), 1e-3 * step);
  const double tol = std::max(3 * sigma, kClean * step);
  const double most = std::log((1 - kBitFloor) / kBitFloor);
  std::vector<double> odds(at.size());
  size_t first = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    const double j = std::abs(jumps[at[i]]);
    if (std::abs(j - step) > tol && j > tol) {  // neither: disturbed
      if (bounds[at[i]] < n / 2) first = i + 1;
      continue;
    }
    // Gaussian steps about none and about the code's: the log-odds.
    odds[i] = std::clamp(step * (j - step / 2) / (sigma * sigma), -most, most);
  }
  for (size_t i = 0; i < first; ++i) odds[i] = 0;
  // Transitions alternate in sign: two of one sign with nothing unread
  // between say that one of them, or a hold between, is misread.
  long last = -1;
  for (size_t i = 0; i < at.size(); ++i) {
    if (odds[i] <= 0) continue;
    if (last >= 0 && (jumps[at[i]] > 0) == (jumps[at[size_t(last)]] > 0)) {
      bool unread = false;
      for (size_t k = size_t(last) + 1; k < i; ++k) unread |= odds[k] == 0;
      if (!unread) {
        for (size_t k = size_t(last); k <= i; ++k) odds[k] = 0;
        last = -1;
        continue;
      }
    }
    last = long(i);
  }
  // A key-down clip ends in the turn-off code, a transition at every
  // boundary: the transitions that run to its end are not the word, nor the
  // hold before them (where the word may have met the turn-off).
  if (key_down)
    for (size_t i = at.size(); i-- > 0;) {
      const bool hold = odds[i] < 0;
      odds[i] = 0;
      if (hold) break;
    }
  for (size_t i = 0; i < at.size(); ++i) {
    const long k = std::lround((bounds[at[i]] - phase) / kBit);
    if (odds[i] != 0 && k >= 0 && k < kDcsWordBits) out->word[k] = quantized(odds[i]);
  }
  out->bit0 = phase / kBit;
}

// Mains hum from a ground loop bends the lines either side of a boundary
// (a line extrapolated over 2..5 ms reads a 50 Hz line's curvature, and
// its harmonics' more, as part of the step): at 1 step of hum a transition
// read 0.4 step off and a hold as a step. A DCS code's comb of lines lies
// beside the mains' over a clip, so the hum is found from the reads
// themselves: each read of the code's steps (both lines' lengths, the code's
// step alike at every transition, none at a hold) plus the hum's lines as
// the same lines read them, by least squares, one mains at a time with its
// fundamental and third harmonic (a rectifier's pulses; a second harmonic
// too left a dozen boundaries too few reads for what it fitted). Hum is
// there where that fit stands this far above the code alone (a chi-square
// of its four degrees of freedom, the error judged from what the fit
// leaves, the two reads of a boundary counted as one): without hum the
// largest of 2,588 fits was 12.9, under a step of hum nine in ten stood
// above 23.
constexpr double kHumChi2 = 18;
constexpr int kHumLines[] = {0, 2};  // the fundamental and the third harmonic
constexpr int kHumUnknowns = 2 + 2 * 2;

struct Reads {
  std::vector<std::array<double, kHumUnknowns>> rows;  // regressors
  std::vector<double> y;
};

// The residual sum of squares of the fit of `r` over its first m columns
// (rows in `use`; -1 where singular), the fitted coefficients, and the
// variance of the level's step (column 1) for reads of unit variance.
double fit_reads(const Reads& r, const std::vector<char>& use, int m, double* coef,
                 double* level_variance = nullptr) {
  std::vector<double> a(size_t(m) * size_t(m), 0);
  double b[kHumUnknowns] = {};
  for (size_t i = 0; i < r.y.size(); ++i) {
    if (!use[i]) continue;
    for (int j = 0; j < m; ++j) {
      for (int k = 0; k < m; ++k)
        a[size_t(j * m + k)] += r.rows[i][size_t(j)] * r.rows[i][size_t(k)];
      b[j] += r.rows[i][size_t(j)] * r.y[i];
    }
  }
  if (!invert(a, m)) return -1;
  for (int j = 0; j < m; ++j) {
    coef[j] = 0;
    for (int k = 0; k < m; ++k) coef[j] += a[size_t(j * m + k)] * b[k];
  }
  if (level_variance) *level_variance = a[size_t(m + 1)];
  double rss = 0;
  for (size_t i = 0; i < r.y.size(); ++i) {
    if (!use[i]) continue;
    double e = r.y[i];
    for (int j = 0; j < m; ++j) e -= coef[j] * r.rows[i][size_t(j)];
    rss += e * e;
  }
  return rss;
}

// The hum that the reads at `bounds` (from `from` on) show, as ToneMeasure
// keeps it (tone_fit.h); false where none stands out.
template <typename T>
bool hum_in_reads(const T* x, int n, const FadeBursts& bursts, const std::vector<double>& bounds,
                  const std::vector<double>& jumps, double threshold, int from, double* mains_p,
                  double* mains_q, double* widen) {
  std::vector<size_t> at;
  for (size_t k = 0; k < bounds.size(); ++k) {
    const int c = static_cast<int>(std::lround(bounds[k]));
    if (bounds[k] - kFar >= from && c - kLevelFar >= kEarliest && c + kLevelFar <= n &&
        bursts.clear(c - kLevelFar, c + kLevelFar))
      at.push_back(k);
  }
  if (at.size() < 8) return false;
  constexpr double kPi = 3.14159265358979323846;
  double best_chi2 = kHumChi2, best[kHumUnknowns] = {};
  int best_mains = -1;
  std::vector<double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
  // The code's reads, its step at a transition and none at a hold, for
  // each boundary the bits' lines and the level's.
  Reads r;
  for (size_t k : at) {
    const double b = bounds[k];
    const int i = static_cast<int>(std::lround(b));
    const double sign = std::abs(jumps[k]) > threshold ? (jumps[k] > 0 ? 1 : -1) : 0;
    r.y.push_back(line_at(x, i + kNear, i + kFar, b) - line_at(x, i - kFar, i - kNear, b));
    r.rows.push_back({sign, 0});
    r.y.push_back(line_at(x, i + kLevelNear, i + kLevelFar, b) -
                  line_at(x, i - kLevelFar, i - kNear, b));
    r.rows.push_back({0, sign});
  }
  for (int mains = 0; mains < 2; ++mains) {
    for (int h = 0; h < 2; ++h) {
      const double w = 2 * kPi * kMainsHz[mains + 2 * kHumLines[h]] / kRate;
      // By a rotating phasor, set again every 256 samples.
      const double cw = std::cos(w), sw = std::sin(w);
      for (int i = 0; i < n; ++i) {
        if (i % 256 == 0) c[size_t(i)] = std::cos(w * i), s[size_t(i)] = std::sin(w * i);
        if (i + 1 < n && (i + 1) % 256 != 0) {
          c[size_t(i) + 1] = c[size_t(i)] * cw - s[size_t(i)] * sw;
          s[size_t(i) + 1] = s[size_t(i)] * cw + c[size_t(i)] * sw;
        }
      }
      size_t row = 0;
      for (size_t k : at) {
        const double b = bounds[k];
        const int i = static_cast<int>(std::lround(b));
        for (int geometry = 0; geometry < 2; ++geometry, ++row) {
          const int near = geometry ? kLevelNear : kNear, far = geometry ? kLevelFar : kFar;
          r.rows[row][size_t(2 + 2 * h)] =
              line_at(c.data(), i + near, i + far, b) - line_at(c.data(), i - far, i - kNear, b);
          r.rows[row][size_t(3 + 2 * h)] =
              line_at(s.data(), i + near, i + far, b) - line_at(s.data(), i - far, i - kNear, b);
        }
      }
    }
    // A read that the fit leaves far out (a click, a boundary misread as a
    // hold) is left out, and the fit made again.
    std::vector<char> use(r.y.size(), 1);
    double coef[kHumUnknowns];
    double rss1 = fit_reads(r, use, kHumUnknowns, coef);
    if (rss1 < 0) continue;
    std::vector<double> dev;
    for (size_t i = 0; i < r.y.size(); ++i) {
      double e = r.y[i];
      for (int j = 0; j < kHumUnknowns; ++j) e -= coef[j] * r.rows[i][size_t(j)];
      dev.push_back(std::abs(e));
    }
    const double tol = 4 * 1.4826 * median_of(dev);
    int used = 0;
    for (size_t i = 0; i < r.y.size(); ++i) used += use[i] = dev[i] <= tol;
    if (used < 2 * kHumUnknowns) continue;
    double with_hum = 0, without = 0;
    rss1 = fit_reads(r, use, kHumUnknowns, coef, &with_hum);
    double base[2];
    const double rss0 = fit_reads(r, use, 2, base, &without);
    if (rss1 <= 0 || rss0 < 0) continue;
    // Two reads per boundary, of overlapping samples: counted as one.
    const double dof = used / 2.0 - kHumUnknowns;
    if (dof < 2) continue;
    const double chi2 = (rss0 - rss1) / (rss1 / 2 / dof) / 2;
    if (chi2 > best_chi2) {
      best_chi2 = chi2, best_mains = mains;
      // The level's error as the hum's fit widens it, and for the reads'
      // scatter that the hum's lines took up.
      const double reads = used / 2.0;
      *widen = std::sqrt(std::max(1.0, without > 0 ? with_hum / without : 1) * (reads - 1) /
                         std::max(1.0, reads - 1 - (kHumUnknowns - 2)));
      std::copy(coef, coef + kHumUnknowns, best);
    }
  }
  if (best_mains < 0) return false;
  for (int k = 0; k < kMainsLines; ++k) mains_p[k] = mains_q[k] = 0;
  for (int l = 0; l < 2; ++l) {
    mains_p[best_mains + 2 * kHumLines[l]] = best[2 + 2 * l];
    mains_q[best_mains + 2 * kHumLines[l]] = best[3 + 2 * l];
  }
  return true;
}

// `hum`: how many more times hum is looked for (what one fit leaves of it
// may stand out again); `timing_at`: the bit timing found before, for where
// none stands out here. With `raw`, x is that clip less the hum a tone's fit
// found (which may have taken a line of the code's comb for hum): x gives
// the timing (standing out `contrast` times) and the transitions, and the
// hum is fitted to raw's reads and taken out of raw.
template <typename T>
DcsMeasure measure(const T* x, int n, bool key_down, int hum = 3, double timing_at = -1,
                   const uint8_t* raw = nullptr, double contrast = kTimingContrast) {
  DcsMeasure out;
  n = std::min(n, kToneClipSamples);
  if (n < kMinSamples) return out;
  // A boundary is not read where a fading carrier's noise bursts through.
  const FadeBursts bursts(x, n);
  auto readable = [&](double b) {
    const int c = static_cast<int>(std::lround(b));
    return b - kFar >= kEarliest && b + kFar < n && bursts.clear(c - kFar, c + kFar + 1);
  };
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
  if (best <= 0 || best < contrast * off) phase = timing_at;
  if (phase < 0) return out;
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
  // the bit rate alternates at every boundary. So does the turn-off code
  // that ends a keying, sent as the code is at its deviation: a key-down
  // clip (read only where its key-up clip found a code) may be all of it,
  // and gives the level all the same.
  if (transitions < 3 || (holds < 1 && !key_down)) return out;
  const double median = median_of(std::move(late));
  // The lock-up has rung down from the first transition that agrees with
  // the median after the last one in the clip's first half that does not.
  int kept = 0;
  for (size_t k = 0; k < bounds.size(); ++k) {
    if (std::abs(jumps[k]) <= threshold) continue;
    const double h = std::abs(jumps[k]) / 2;
    if (std::abs(h - median) > std::max(kKept * median, kKeptRounding)) {
      if (bounds[k] < n / 2) kept = 0;
      continue;
    }
    if (kept == 0) out.from = static_cast<int>(bounds[k]) - kFar;
    ++kept;
  }
  if (kept < 3) return out;
  double mains_p[kMainsLines], mains_q[kMainsLines];
  double widen = 1;
  if (raw &&
      !hum_in_reads(raw, n, bursts, bounds, jumps, threshold, out.from, mains_p, mains_q, &widen))
    return out;
  if (raw || (hum > 0 && hum_in_reads(x, n, bursts, bounds, jumps, threshold, out.from, mains_p,
                                      mains_q, &widen))) {
    std::vector<double> quiet(n);
    for (int i = 0; i < n; ++i) quiet[size_t(i)] = raw ? raw[i] : x[i];
    subtract_hum(mains_p, mains_q, n, quiet.data());
    DcsMeasure again = measure(quiet.data(), n, key_down, hum - 1, phase);
    again.level_se *= widen;
    for (int k = 0; k < kMainsLines; ++k)
      again.mains_p[k] += mains_p[k], again.mains_q[k] += mains_q[k];
    return again;
  }
  const Level f = level_from_steps(x, n, bursts, bounds, jumps, threshold, out.from);
  if (f.level > 0.8 && f.level > 8 * f.se) {
    out.level = f.level;
    out.level_se = f.se;
    read_word(bounds, jumps, phase, out.from, n, key_down ? n - kKeyDownChirpGuard : n, key_down,
              2 * median, &out);
  }
  return out;
}

}  // namespace

DcsMeasure measure_dcs(const uint8_t* x, int n) { return measure(x, n, false); }

DcsMeasure measure_dcs(const uint8_t* x, int n, const double* timing) {
  // The clip less a tone's fit's hum may hold a tone that the fit missed,
  // and a tone beating with what the fit left of the hum can step on the
  // code's grid: there the timing must stand out twice as far.
  return measure(timing, n, false, 3, -1, x, 2 * kTimingContrast);
}

DcsMeasure measure_key_down_dcs(const uint8_t* x, int n) { return measure(x, n, true); }

namespace {

constexpr double kMisread = 0.05;  // a code taken for a tone (or a tone missed and a code read)
constexpr double kMissed = 0.2;    // a weak keying's code not found
constexpr double kOtherSignalling = 0.5;  // another radio of the channel signals otherwise
// As for a tone (tone_fit.h); a shared code includes codes one a shift of
// the other.
constexpr double kShared = kSharedSignalling;
constexpr double kOutlier = kMisreadKeying;
// The key-down clip's offset on the key-up clip's cycle: taken where its
// posterior among the 23 (uniform before) is at least this.
constexpr double kJoinPosterior = 0.95;

// The probabilities of a transition at each boundary of a cycle.
void transition_odds(const DcsMeasure& m, double* p) {
  for (int k = 0; k < kDcsWordBits; ++k) p[k] = 1 / (1 + std::exp(-m.word[k] * kDcsLogOddsUnit));
}

// How much likelier the reads are of one word, with b's boundary j on a's
// (j + shift) mod 23, than of two unrelated ones: per boundary read on
// both, 2 P(they agree).
double one_word_ratio(const double* pa, const double* pb, int shift) {
  double r = 1;
  for (int j = 0; j < kDcsWordBits; ++j) {
    const double a = pa[(j + shift) % kDcsWordBits], b = pb[j];
    r *= 2 * (a * b + (1 - a) * (1 - b));
  }
  return r;
}

}  // namespace

int dcs_bits_read(const DcsMeasure& m) {
  int n = 0;
  for (int8_t w : m.word) n += w != 0;
  return n;
}

void join_dcs_words(DcsMeasure* up, const DcsMeasure& down) {
  if (dcs_bits_read(*up) == 0 || dcs_bits_read(down) == 0) return;
  double pa[kDcsWordBits], pb[kDcsWordBits], r[kDcsWordBits], sum = 0;
  transition_odds(*up, pa);
  transition_odds(down, pb);
  int best = 0;
  for (int s = 0; s < kDcsWordBits; ++s) {
    sum += r[s] = one_word_ratio(pa, pb, s);
    if (r[s] > r[best]) best = s;
  }
  if (r[best] < kJoinPosterior * sum) return;
  for (int j = 0; j < kDcsWordBits; ++j) {
    int8_t& w = up->word[(j + best) % kDcsWordBits];
    w = static_cast<int8_t>(std::clamp(w + down.word[j], -127, 127));
  }
}

double dcs_word_llr(const ToneMeasure& tone_a, const DcsMeasure& a, const ToneMeasure& tone_b,
                    const DcsMeasure& b) {
  if (tone_a.hz > 0 || tone_b.hz > 0 || a.level <= 0 || b.level <= 0) return 0;
  if (dcs_bits_read(a) == 0 || dcs_bits_read(b) == 0) return 0;
  double pa[kDcsWordBits], pb[kDcsWordBits], lr = 0;
  transition_odds(a, pa);
  transition_odds(b, pb);
  // The shift between the keyings is free: every one alike likely.
  for (int s = 0; s < kDcsWordBits; ++s) lr += one_word_ratio(pa, pb, s) / kDcsWordBits;
  return std::log(((1 - kOutlier) * lr + kOutlier) / (kShared * lr + (1 - kShared)));
}

double dcs_llr(const ToneMeasure& tone_a, const DcsMeasure& a, const ToneMeasure& tone_b,
               const DcsMeasure& b) {
  const bool code_a = tone_a.hz <= 0 && a.level > 0, code_b = tone_b.hz <= 0 && b.level > 0;
  if (code_a && code_b) return deviation_level_llr(a.level, a.level_se, b.level, b.level_se);
  if (code_a == code_b) return 0;
  const bool tone_other = code_a ? tone_b.hz > 0 : tone_a.hz > 0;
  return std::log((tone_other ? kMisread : kMissed) / kOtherSignalling);
}

}  // namespace ident
