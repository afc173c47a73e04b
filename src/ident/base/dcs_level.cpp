#include "ident/base/dcs_level.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ident/base/fades.h"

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
double line_at(const uint8_t* x, int from, int to, double at) {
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
Level level_from_steps(const uint8_t* x, int n, const FadeBursts& bursts,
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

DcsMeasure measure(const uint8_t* x, int n, bool key_down) {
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
