#pragma once
// The CTCSS tone of a key-up, measured as precisely as the samples allow,
// and two keyings compared at that precision.
//
// Why: a unit's CTCSS deviation is set when it is aligned and stays from
// keying to keying, and the tone is a synthesised frequency; heard through
// one receiver at one gain, two keyings of a radio give the same level
// within what the measurement can tell, while units differ by a few
// percent. So the level is worth as much as it is precise, and the fit must
// say how precise it was.
//
// The method: the tone is found over the clip's second half (a Goertzel
// search, refined by least squares), then fitted again by weighted least
// squares over every 10 ms block from where the lock-up has rung down: each
// block weighed by the inverse of what the fit leaves there in the tone's
// band (so a ring that lasts, a voice syllable, a click or a reverse
// burst's phase shift count for little), the blocks before the ring-down
// not at all, nor the samples where a fading carrier's noise bursts through
// (fades.h), which are left out of the search and of their block's residual
// too. The ring-down is judged per clip from that residual against
// its floor, not at a fixed sample. The standard errors follow from the
// weights (the residual's power in the tone band per sample) and the
// samples used: for the amplitude sqrt(2 / sum w), for the frequency the
// Cramer-Rao form sqrt(2 / (A^2 sum w (i - mean)^2)).
//
// Mains hum: a scanner wired to a desktop's sound card often has a ground
// loop, and its hum (the mains' 50 or 60 Hz, the harmonics that rectifiers
// draw) lies in and below the tone band at a level of its own in every clip.
// Left in, it moves a tone's level by more than units differ and stays in
// the lock-up. So the mains whose fundamental stands out of its error, 50
// or 60 Hz, is fitted with the tone, its second and third harmonics too
// where they stand out; the tone is found again under it, and the hum is
// taken out of the samples before the tone is weighed and fitted again,
// and out of the lock-up and the windows scored as specified. A
// harmonic within a few Hz of the tone cannot be told from it over a clip
// and is left to the tone (100.0 and 179.9 Hz are standard tones); no tone
// lies below 67 Hz, so a line found there is hum, not a tone.
//
// The comparison: a Gaussian log-likelihood ratio of the difference, one
// radio against another, with the fits' errors and a floor for what a
// keying may move, mixed with a small share of outliers so that one bad
// fit costs a bounded amount. No tone on either side says nothing (0).
#include <cmath>
#include <cstdint>

namespace ident {

class FadeBursts;

// A library file's key-up clip: 1,200 samples from its key-up mark.
inline constexpr int kToneClipSamples = 1200;
// The most of a query's carrier after its key-up that is read for the tone.
inline constexpr int kToneReadSamples = 5000;
// A key-down clip's last samples may hold an unkey chirp (a few ms and the
// radio's and receiver's filters after it): a tone or a code is read short
// of them.
inline constexpr int kKeyDownChirpGuard = 300;
// What signalling that agrees or differs says, for a tone and a DCS code
// alike: two radios of a channel on one tone (or code), and a keying
// misread, which bounds what one bad fit may cost.
inline constexpr double kSharedSignalling = 0.15;
inline constexpr double kMisreadKeying = 0.02;

// The mains lines fitted as hum: both mains' fundamentals, and the
// harmonics that a rectifier's pulses of current make most of.
inline constexpr int kMainsLines = 6;
inline constexpr double kMainsHz[kMainsLines] = {50, 60, 100, 120, 150, 180};

struct ToneMeasure {
  double hz = 0;     // 0: no tone
  double level = 0;  // amplitude, in sample steps
  double hz_se = 0, level_se = 0;
  double dc = 0, p = 0, q = 0;  // the fit: x = dc + p cos(w i) + q sin(w i) + hum
  int from = 0;                 // the first sample weighed: where the lock-up had rung down
  // The hum: mains_p[k] cos + mains_q[k] sin at kMainsHz[k], from sample 0;
  // 0 where line k did not stand out.
  double mains_p[kMainsLines] = {}, mains_q[kMainsLines] = {};
};

// Measures the tone over `n` samples (at most kToneReadSamples are used)
// from a key-up mark, at 10,000 samples a second.
// Without `hum`, none is looked for (a DCS code's comb of lines lies beside
// both mains' fundamentals, and over a clip they are hum to the fit), and
// `heard` says whether a look at the tone's fit found some: looking for it
// costs some four times as much as this look.
ToneMeasure measure_tone(const uint8_t* x, int n, bool hum = true, bool* heard = nullptr);

// The same over a library file's key-down clip (its last kToneClipSamples,
// before the key-down mark): voice may run into its start and an unkey
// chirp may end it, so a tone is checked for holding its level short of the
// last 30 ms. Its phase is its own (a reverse burst shifts it, an encoder
// may run free), so p, q and dc say nothing of the key-up's. Hum is looked
// for at the mains that `key_up` found only, and not at all where it found
// none: the two clips came down one path, and a reverse burst's phase step
// splatters the tone onto a mains line beside it.
ToneMeasure measure_key_down_tone(const uint8_t* x, int n, const ToneMeasure* key_up = nullptr);
// Whether `t` found hum.
bool heard_hum(const ToneMeasure& t);
// Takes the hum's lines (mains_p, mains_q as ToneMeasure holds them, from
// sample 0) out of y[0..n), at 10,000 samples a second.
template <typename T>
void subtract_hum(const double* mains_p, const double* mains_q, int n, T* y) {
  for (int k = 0; k < kMainsLines; ++k) {
    if (mains_p[k] == 0 && mains_q[k] == 0) continue;
    const double w = 2 * 3.14159265358979323846 * kMainsHz[k] / 10000;
    const double cw = std::cos(w), sw = std::sin(w);
    double c = 1, s = 0;
    for (int i = 0; i < n; ++i) {
      y[i] -= static_cast<T>(mains_p[k] * c + mains_q[k] * s);
      const double c2 = c * cw - s * sw;
      s = s * cw + c * sw;
      c = c2;
    }
  }
}
// `n` samples from the clip's sample 0 less the hum that `t` found, rounded
// to steps, into `out`; false (and `out` not written) where it found none.
bool take_out_hum(const ToneMeasure& t, const uint8_t* x, int n, uint8_t* out);
// Bridges each of a fading carrier's bursts (fades.h) in x[0..n), in
// place: what the tone and hum of `t` give there, plus a straight line
// between what the samples leave of them at the burst's edges. A burst's
// noise is no radio's, and a waveform matched sample by sample (the
// lock-up, the specified score) reads it as a difference between keyings.
// False (x untouched) where `bursts` holds none.
bool bridge_bursts(const ToneMeasure& t, const FadeBursts& bursts, uint8_t* x, int n);

// The key-up clip's tone joined with the key-down clip's where both found
// one tone (within 1 Hz: the standard list's tones lie 2.3 Hz apart and
// more) and their levels agree within three standard errors: the level by
// inverse variance, the frequency too where it agrees within its errors.
// Otherwise the key-up clip's alone: the other clip is misread (a turn-off
// code taken for a tone, voice over most of it), while the key-up clip is
// what every query has too. The fit (dc, p, q, from) stays the key-up
// clip's: the lock-up is taken from it.
ToneMeasure join_key_down_tone(const ToneMeasure& up, const ToneMeasure& down);
// The same test and join for any two levels of one keying (a DCS code's).
bool levels_agree(double a, double a_se, double b, double b_se);
void join_levels(double& a, double& a_se, double b, double b_se);

// How much likelier two measures are of one radio than of two, in nats:
// the frequency (tones are shared between radios, so agreeing says less
// than disagreeing) and the level (in steps: one receiver at one gain).
double tone_frequency_llr(const ToneMeasure& a, const ToneMeasure& b);
double tone_level_llr(const ToneMeasure& a, const ToneMeasure& b);
// The same for any two levels of a unit's deviation with their standard
// errors (a DCS code's, dcs_level.h): 0 when either is not above 0.
double deviation_level_llr(double a, double a_se, double b, double b_se);

}  // namespace ident
