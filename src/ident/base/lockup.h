#pragma once
// The optional scorer's key-up measures: the synthesiser's lock-up as a
// waveform, and the CTCSS tone, both taken so that a receiver's gain, its
// DC coupling and where the mark falls do not count.
//
// What it assumes: a radio locks the same way at every key-up (its loop's
// parts and the frequency error it starts from change by a few percent), so
// the discriminator's waveform after key-up, with the tone and the DC level
// taken out, is nearly the same from keying to keying, while radios of
// other designs, or units of one design whose parts differ by a few
// percent, part from it within a few cycles of its ringing. The tone, when
// there is one, is a synthesised frequency at a deviation set when the unit
// was aligned: two keyings of one radio give the same frequency and level,
// and radios on other tones are other radios. The level is in steps, so the
// library and the query must come through one receiver at one gain. Nothing
// is assumed of the tone's phase (encoders that run free) or of its
// presence.
//
// The method: a matched filter (normalised cross-correlation, the best of
// a range of lags for the marks' offsets) of the tone-free waveforms from
// the carrier's rise on, over the window and over its first samples,
// fused with the specified score of the same windows and the tone's
// frequency and level by a conditional logit whose weights were fitted
// offline on one family of rg_synth (bench_ident --tune) and are kept here
// as data.
#include <cstdint>

#include "ident/base/tone_fit.h"

namespace ident {

inline constexpr int kLockupSamples = 360;  // of the window kept, from its start

// What the slow part of the measuring finds, enough to make the rest again
// from the window: the tone (0: none), the fit's DC level and phase, and
// the mains hum found (tone_fit.h).
struct KeyUpFit {
  double tone_hz = 0;
  double dc = 127, p = 0, q = 0;  // window = dc + p cos + q sin + hum + the rest
  double mains_p[kMainsLines] = {}, mains_q[kMainsLines] = {};
};

struct KeyUpMeasures {
  bool valid = false;  // false: too few samples to measure
  KeyUpFit fit;
  // The tone in 60..260 Hz fitted after the lock-up; 0: no tone found.
  double tone_hz = 0;
  double tone_level = 0;  // its amplitude, in steps
  // The DC level (the carrier's offset, on a DC-coupled receiver) over the
  // tone's amplitude: both scale with the receiver's gain alike.
  double offset = 0;
  // The window less its tone, hum and DC level, from the window's start.
  float residual[kLockupSamples] = {};
  int samples = 0;
  // The first sample on the carrier (carrier_from): what an early mark
  // leaves of the open squelch's noise before it is not the radio's.
  int carrier = 0;
};

// Where the carrier has risen in `n` raw samples from a key-up mark: the
// start of the first run of samples within the marks' reach whose steps
// follow from the two before as those of the carrier's audio later in the
// window do (a loop's ringing, however loud and fast, does so too); the
// open squelch's noise does not. 0 when the window starts on the carrier
// (a late mark) or no such run is found.
int carrier_from(const uint8_t* window, int n);

// Measures `n` raw samples (up to 600) from a key-up mark.
void measure_key_up(const uint8_t* window, int n, KeyUpMeasures* out);
// The same from a fit made before (a cache of fits keeps only those).
void key_up_from_fit(const uint8_t* window, int n, const KeyUpFit& fit, KeyUpMeasures* out);
// The fit that the tone measured over the whole key-up clip gives (its
// sample 0 is the window's): weighed from where the lock-up has rung down
// and over twice the window, it leaves less of a mis-fitted tone in the
// lock-up than a fit over the window's end. A tone that was not measured
// (too few samples) gives the DC level only, at the zero level.
KeyUpFit key_up_fit(const ToneMeasure& tone);

// The best normalised correlation of the two waveforms over the lags the
// marks' offsets allow: -1..1, 0 when either is not valid. The whole form
// matches the query's samples 10..330; the early one its first 120 on the
// carrier, where the lock-up's ringing stands above the noise. Neither
// matches a sample of either waveform before its carrier.
double lockup_correlation(const KeyUpMeasures& a, const KeyUpMeasures& b);
double early_lockup_correlation(const KeyUpMeasures& a, const KeyUpMeasures& b);

// +1..-1: how well the offsets over the tone agree when both have a tone
// (1 alike, falling with the difference), 0 otherwise.
double offset_agreement(const KeyUpMeasures& a, const KeyUpMeasures& b);

// What the fused score weighs of one library file against the query.
struct KeyUpEvidence {
  int32_t specified = 0;            // SCORE_MATCH at the best of the marks' offsets
  int32_t specified_as_marked = 0;  // SCORE_MATCH of the windows as the marks put them
  double correlation = 0;           // lockup_correlation
  double early = 0;                 // early_lockup_correlation
  double tone = 0;                  // tone_frequency_llr (tone_fit.h), over the key-up clip
  double offset = 0;                // offset_agreement
  double level = 0;                 // tone_level_llr, over the key-up clip
  // dcs_llr (dcs_level.h): a DCS code's level where no tone was found, and
  // signalling that differs. Weighed by the tone level's weight: a code's
  // deviation is set at alignment and read at the receiver's gain as a
  // tone's is, and its ratio has the same form and constants (the tuning
  // family sends no DCS, so its weight could not be fitted there).
  double dcs = 0;
  // dcs_word_llr: a DCS code's word where both have one, weighed by the tone
  // frequency's weight, as the code's level is by the tone level's (a pair
  // has either a tone or a code, and the code is the identity the tone's
  // frequency is).
  double code = 0;
};

// The weights of a conditional logit (each query's candidates compete in a
// softmax of the weighted sum; the specified scores in units of 28,000),
// and where the sum is laid on SCORE_MATCH's scale.
struct FusionWeights {
  double specified, specified_as_marked, correlation, early, tone, offset, level;
  double at_compare;  // the sum that scores COMPARE's default, 6,000
  double points;      // score points per unit of the sum
};
// Fitted by bench_ident --tune on the handheld family, 20 dB, jitter 20,
// seed 1, to the likelihood of the query's radio among every file plus that
// among the files of radios of its design (where only the unit tells them
// apart); the offset is not weighed (its DC level is the recording path's as
// much as the radio's, see bench_ident's kWeighOffset). at_compare lists what the specified rule
// lists at its COMPARE when nothing else is known (a specified score of 6,000, the other measures
// 0); `bench_ident --tune` also prints the COMPARE that leaves 1 % of the tuning family's queries
// at 10 dB with nothing of their own radio above it.
inline constexpr FusionWeights kFittedFusionWeights{5.968, 6.509, 7.017, 9.157, 5.091,
                                                    0.000, 3.881, 2.674, 495.0};

// The weighted sum (a log-odds: one unit more makes a file e times likelier
// to be the query's radio among the candidates) less at_compare.
double fused_key_up_sum(const KeyUpEvidence& e, const FusionWeights& w = kFittedFusionWeights);
// That sum on SCORE_MATCH's scale, 0..28,000: 6,000 at the COMPARE point,
// linear from 2,000 to 26,000 and bent beyond, so that no two sums are cut
// to one score at either end.
int32_t fused_key_up_score(const KeyUpEvidence& e, const FusionWeights& w = kFittedFusionWeights);

}  // namespace ident
