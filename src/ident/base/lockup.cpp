#include "ident/base/lockup.h"

#include <algorithm>
#include <cmath>

#include "ident/base/prediction.h"

namespace ident {

namespace {

constexpr double kRate = 10000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kFitFrom = 200;  // the tone is fitted from here on: the lock-up is over
constexpr int kMinSamples = 400;
constexpr int kMaxLag = 40;           // two marks each up to 20 samples off
constexpr int kFrom = 10, kTo = 330;  // the query's samples that are matched
constexpr int kEarlyTo = 120;         // the early form's, from the carrier on
// The carrier's rise is looked for this far from the mark: marks up to 20
// samples early, a rise of up to 3 ms, a margin.
constexpr int kRiseReach = 80;
// The carrier's audio is what a loop's ringing, a tone and a slow settling
// make of it: over a few samples its steps follow from the two before, as a
// resonator's do, however loud and fast the ringing. The open squelch's
// noise does not. A run of this many steps that a resonator fitted to them
// predicts within this many times what one leaves of the carrier's steps
// later in the window (and within a few steps: a clean carrier leaves
// nearly nothing) is on the carrier.
constexpr int kSmoothRun = 8;
constexpr double kNoiseOverCarrier = 3;
constexpr double kSmoothSteps = 4;
constexpr int kCarrierRunEvery = 16;  // the carrier is measured on a run this often from kFitFrom

// The least-squares fit x = dc + p cos(w i) + q sin(w i) over [from, to).
struct ToneFit {
  double dc = 0, p = 0, q = 0;
};

ToneFit fit_tone(const uint8_t* x, int from, int to, double hz) {
  const double w = 2 * kPi * hz / kRate;
  double m[3][4] = {};
  for (int i = from; i < to; ++i) {
    const double v[3] = {1, std::cos(w * i), std::sin(w * i)};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += v[r] * v[c];
      m[r][3] += v[r] * x[i];
    }
  }
  for (int c = 0; c < 3; ++c)  // Gauss-Jordan; well conditioned over 40 ms and more
    for (int r = 0; r < 3; ++r) {
      if (r == c || m[c][c] == 0) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  ToneFit t;
  if (m[0][0] != 0) t.dc = m[0][3] / m[0][0];
  if (m[1][1] != 0) t.p = m[1][3] / m[1][1];
  if (m[2][2] != 0) t.q = m[2][3] / m[2][2];
  return t;
}

// The magnitude of the Hann-windowed, mean-free stretch at `hz`.
double magnitude_at(const double* wx, int n, double hz) {
  const double w = 2 * kPi * hz / kRate;
  // Goertzel.
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    const double s = wx[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

}  // namespace

int carrier_from(const uint8_t* window, int n) {
  n = std::min(n, 600);
  if (n < kMinSamples) return 0;
  // What two taps fitted to the run's steps leave of them, rms.
  auto unpredicted = [window](int from) {
    double y[kSmoothRun + 2];
    for (int k = 0; k < kSmoothRun + 2; ++k) y[k] = window[from + k + 1] - window[from + k];
    TwoTapSums s;
    for (int k = 2; k < kSmoothRun + 2; ++k) s.add(y[k], y[k - 1], y[k - 2]);
    return std::sqrt(std::max(0.0, two_tap_residual(s)) / kSmoothRun);
  };
  double carrier = 0;
  int runs = 0;
  for (int from = kFitFrom; from + kSmoothRun + 2 < n; from += kCarrierRunEvery)
    carrier += unpredicted(from), ++runs;
  const double smooth = std::max(kSmoothSteps, kNoiseOverCarrier * carrier / runs);
  for (int from = 0; from < kRiseReach; ++from)
    if (unpredicted(from) <= smooth) return from;
  return 0;
}

void measure_key_up(const uint8_t* window, int n, KeyUpMeasures* out) {
  *out = KeyUpMeasures{};
  n = std::clamp(n, 0, 600);
  if (n < kMinSamples) return;
  // The tone: the strongest of the tone band on a 2 Hz grid, refined by
  // halving steps; CTCSS tones lie 2.3 Hz and more apart.
  const int len = n - kFitFrom;
  double wx[600];
  double mean = 0;
  for (int i = kFitFrom; i < n; ++i) mean += window[i];
  mean /= len;
  for (int i = 0; i < len; ++i)
    wx[i] = (window[kFitFrom + i] - mean) * (0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / len));
  double best_hz = 60, best = -1;
  for (double hz = 60; hz <= 260; hz += 2) {
    const double m = magnitude_at(wx, len, hz);
    if (m > best) best = m, best_hz = hz;
  }
  for (double step = 1; step > 0.02; step /= 2) {
    const double lo = magnitude_at(wx, len, best_hz - step),
                 hi = magnitude_at(wx, len, best_hz + step);
    if (lo > best && lo >= hi)
      best = lo, best_hz -= step;
    else if (hi > best)
      best = hi, best_hz += step;
  }
  const ToneFit t = fit_tone(window, kFitFrom, n, best_hz);
  const double level = std::hypot(t.p, t.q);
  // A tone stands well above what the rest leaves in its band.
  double rest = 0;
  for (int i = kFitFrom; i < n; ++i) {
    const double w = 2 * kPi * best_hz / kRate * i;
    const double d = window[i] - t.dc - t.p * std::cos(w) - t.q * std::sin(w);
    rest += d * d;
  }
  rest = std::sqrt(rest / len);
  const bool tone = level > 0.8 && level > 0.5 * rest;
  KeyUpFit fit;
  fit.tone_hz = tone ? best_hz : 0;
  fit.dc = t.dc;
  fit.p = tone ? t.p : 0;
  fit.q = tone ? t.q : 0;
  key_up_from_fit(window, n, fit, out);
}

void key_up_from_fit(const uint8_t* window, int n, const KeyUpFit& fit, KeyUpMeasures* out) {
  *out = KeyUpMeasures{};
  n = std::clamp(n, 0, 600);
  if (n < kMinSamples) return;
  out->fit = fit;
  const double level = std::hypot(fit.p, fit.q);
  out->tone_hz = fit.tone_hz;
  out->tone_level = fit.tone_hz > 0 ? level : 0;
  out->offset = fit.tone_hz > 0 ? (fit.dc - 127) / level : 0;  // 127: the zero level
  const int kept = std::min(n, kLockupSamples);
  // The tone by a rotating phasor: c + js = e^{jwi}.
  const double w = 2 * kPi * fit.tone_hz / kRate;
  const double cw = std::cos(w), sw = std::sin(w);
  double c = 1, s = 0;
  for (int i = 0; i < kept; ++i) {
    out->residual[i] = static_cast<float>(window[i] - fit.dc - fit.p * c - fit.q * s);
    const double c2 = c * cw - s * sw;
    s = s * cw + c * sw;
    c = c2;
  }
  subtract_hum(fit.mains_p, fit.mains_q, kept, out->residual);
  out->samples = kept;
  out->carrier = carrier_from(window, n);
  out->valid = true;
}

KeyUpFit key_up_fit(const ToneMeasure& tone) {
  KeyUpFit fit;
  fit.tone_hz = tone.hz;
  if (tone.from > 0) fit.dc = tone.dc;
  fit.p = tone.hz > 0 ? tone.p : 0;
  fit.q = tone.hz > 0 ? tone.q : 0;
  std::copy(tone.mains_p, tone.mains_p + kMainsLines, fit.mains_p);
  std::copy(tone.mains_q, tone.mains_q + kMainsLines, fit.mains_q);
  return fit;
}

namespace {

double correlation_at(const KeyUpMeasures& a, const KeyUpMeasures& b, int lag, int first,
                      int last) {
  const int from = std::max({first, -lag, a.carrier, b.carrier - lag}),
            to = std::min({last, a.samples, b.samples - lag});
  if (to - from < 80) return -1;
  float ab = 0, aa = 0, bb = 0;
  for (int i = from; i < to; ++i) {
    const float x = a.residual[i], y = b.residual[i + lag];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(double(aa) * bb) : -1;
}

double best_correlation(const KeyUpMeasures& a, const KeyUpMeasures& b, int first, int last) {
  if (!a.valid || !b.valid) return 0;
  // Every second lag, then the lags beside the best: the waveforms change
  // slowly enough from lag to lag (the audio is filtered well below 5 kHz).
  double best = -1;
  int best_lag = 0;
  for (int lag = -kMaxLag; lag <= kMaxLag; lag += 2) {
    const double r = correlation_at(a, b, lag, first, last);
    if (r > best) best = r, best_lag = lag;
  }
  for (int lag : {best_lag - 1, best_lag + 1})
    if (lag >= -kMaxLag && lag <= kMaxLag)
      best = std::max(best, correlation_at(a, b, lag, first, last));
  return best < -1 ? 0 : best;
}

}  // namespace

double lockup_correlation(const KeyUpMeasures& a, const KeyUpMeasures& b) {
  return best_correlation(a, b, kFrom, kTo);
}

double early_lockup_correlation(const KeyUpMeasures& a, const KeyUpMeasures& b) {
  return best_correlation(a, b, a.carrier, a.carrier + kEarlyTo);
}

double offset_agreement(const KeyUpMeasures& a, const KeyUpMeasures& b) {
  if (a.tone_hz <= 0 || b.tone_hz <= 0) return 0;
  const double d = (a.offset - b.offset) / 0.3;
  return 2 * std::exp(-0.5 * d * d) - 1;
}

double fused_key_up_sum(const KeyUpEvidence& e, const FusionWeights& w) {
  return (w.specified * e.specified + w.specified_as_marked * e.specified_as_marked) / 28000.0 +
         w.correlation * e.correlation + w.early * e.early + w.tone * (e.tone + e.code) +
         w.offset * e.offset + w.level * (e.level + e.dcs) - w.at_compare;
}

int32_t fused_key_up_score(const KeyUpEvidence& e, const FusionWeights& w) {
  double score = 6000 + w.points * fused_key_up_sum(e, w);
  // Linear from 2,000 to 26,000, bent smoothly towards 0 and 28,000
  // beyond, so that strong matches are not cut to one score.
  constexpr double kBend = 2000;
  if (score > 28000 - kBend) score = 28000 - kBend * std::exp((28000 - kBend - score) / kBend);
  if (score < kBend) score = kBend * std::exp((score - kBend) / kBend);
  return static_cast<int32_t>(std::lround(score));
}

}  // namespace ident
