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
// there is one, is a synthesised frequency: two keyings of one radio give
// the same value, and radios on other tones are other radios. Nothing is
// assumed of the tone's phase (encoders that run free) or of its presence.
//
// The method: a matched filter (normalised cross-correlation, the best of
// a range of lags for the marks' offsets) of the tone-free waveforms,
// fused with the specified score of the same windows and the tone's
// agreement by a logistic model whose weights were fitted offline on one
// family of rg_synth (bench_ident --tune) and are kept here as data.
#include <cstdint>

namespace ident {

inline constexpr int kLockupSamples = 360;  // of the window kept, from its start

// What the slow part of the measuring finds, enough to make the rest again
// from the window: the tone (0: none) and the fit's DC level and phase.
struct KeyUpFit {
  double tone_hz = 0;
  double dc = 127, p = 0, q = 0;  // window = dc + p cos + q sin + the rest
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
  // The window less its tone and DC level, from the window's start.
  float residual[kLockupSamples] = {};
  int samples = 0;
};

// Measures `n` raw samples (up to 600) from a key-up mark.
void measure_key_up(const uint8_t* window, int n, KeyUpMeasures* out);
// The same from a fit made before (a cache of fits keeps only those).
void key_up_from_fit(const uint8_t* window, int n, const KeyUpFit& fit, KeyUpMeasures* out);

// The best normalised correlation of the two waveforms over the lags the
// marks' offsets allow: -1..1, 0 when either is not valid.
double lockup_correlation(const KeyUpMeasures& a, const KeyUpMeasures& b);

// +1 both have a tone and it agrees, -1 both have one and it does not, 0
// otherwise.
int tone_agreement(const KeyUpMeasures& a, const KeyUpMeasures& b);

// +1..-1: how well the offsets over the tone agree when both have a tone
// (1 alike, falling with the difference), 0 otherwise.
double offset_agreement(const KeyUpMeasures& a, const KeyUpMeasures& b);

struct FusionWeights {
  double specified, specified_as_marked, correlation, tone, offset;
};
// Fitted by bench_ident --tune on the handheld family, 20 dB, jitter 20,
// seed 1: a conditional logit over each query's candidates.
inline constexpr FusionWeights kFittedFusionWeights{47.701, 35.329, 6.903, 2.767, 23.915};

// The fused key-up score on SCORE_MATCH's scale, 0..28,000, from the best
// specified score over the marks' offsets, the lock-up's correlation and the
// tone's and offset's agreement: their weighted sum in units of the
// specified score, -1..2 of them laid linearly onto 0..28,000 (so a
// specified score of 6,000 with nothing else known scores 11,333, and
// COMPARE's default lists windows the measures pull below it).
int32_t fused_key_up_score(int32_t specified_score, int32_t specified_as_marked, double correlation,
                           int tone, double offset, const FusionWeights& w = kFittedFusionWeights);

}  // namespace ident
