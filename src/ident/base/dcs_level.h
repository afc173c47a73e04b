#pragma once
// The level of a DCS code over a key-up clip, for radios without a CTCSS
// tone, and two keyings compared by their signalling and that level.
//
// Why: a DCS code is sent as NRZ at 134.4 bit/s, low-pass filtered, at the
// unit's deviation, which is set when it is aligned and stays, as a CTCSS
// tone's does; heard through one receiver at one gain, two keyings give the
// same level within what the measurement can tell, and units differ by a
// few percent. A radio does not change its signalling between keyings.
//
// The method: the bit timing is the phase of the 134.4 bit/s grid at which
// the low-passed clip steps most (the code's transitions lie on it, a
// tone's zero crossings do not); the bits follow from the steps at each
// boundary (a step: a transition, its sign the new bit), so that a receiver
// that is AC coupled, whose level droops along a run of equal bits, is read
// as well as a DC-coupled one. The level is half the mean step of the
// transitions from where the lock-up has rung down (the first transition,
// after the last disturbed one in the clip's first half, whose step agrees
// with the median's within a tenth, or half a step for a weak code), each
// read by longer lines either side (2 ms to 5.5 ms after the boundary, 1.2
// ms to 5.5 ms before it): a step passes the receiver's coupling whole, and
// the lines follow what drifts slowly under the code (the coupling's droop,
// a loop still ringing below the bit rate, a tail of its settling), which a
// fit of the bits over the whole clip takes for part of the code. A step
// far from the others' median is left out, and no boundary is read where a
// fading carrier's noise bursts through (fades.h): one burst's squared step
// outweighed the code's in the search for the timing. Mains hum bends the
// lines either side of a boundary and moves each read by the hum's phase
// there; a clip cannot part the mains' lines from the code's comb, so the
// hum is fitted to the reads themselves and taken out of the clip, and the
// code read again (dcs_level.cpp). Its standard error comes from
// the steps' scatter pooled with what the bits that hold step under the
// same lines (the noise as the lines see it, whatever its spectrum), at
// least the rounding's, widened as Student's t for few transitions.
//
// The code word: the code is one 23-bit word sent over and over from a free
// starting point, so two keyings of a radio read stretches of one cycle of
// 23 bits. What is kept of a clip is each boundary's transition or hold (the
// same whatever the receiver's polarity), with the log-odds that it is a
// transition, from the lock-up's end on; a boundary whose step is neither
// near none nor near the code's, or whose sign breaks the alternation of
// the transitions around it, is not read. A key-down clip's word is read
// short of its unkey chirp and of the turn-off code (transitions at every
// boundary) that ends it; its level over the turn-off code too, which is
// sent at the code's deviation. A library file's two clips are laid on one cycle where one
// offset between them stands out.
#include <cstdint>

#include "ident/base/tone_fit.h"

namespace ident {

inline constexpr int kDcsWordBits = 23;
// The log-odds of a transition are kept in 1/16 nat (an int8 holds two
// reads of the surest kind), so that the fit cache holds them exactly.
inline constexpr double kDcsLogOddsUnit = 1.0 / 16;

struct DcsMeasure {
  double level = 0;  // the code's amplitude before the receiver's coupling, in steps; 0: none
  double level_se = 0;
  int from = 0;  // the first sample weighed
  // Where boundary 0 lies, in bit periods from the key-up clip's start
  // (0..1); word[k] is the boundary k bit periods later, modulo 23.
  double bit0 = 0;
  // The log-odds that the code steps at each boundary of its cycle, in
  // kDcsLogOddsUnit: > 0 a transition, < 0 a hold, 0 not read.
  int8_t word[kDcsWordBits] = {};
  // The hum found in the clip and taken out before the code was read, as
  // ToneMeasure keeps it (not kept in the fit cache: the tone's is).
  double mains_p[kMainsLines] = {}, mains_q[kMainsLines] = {};
};

// Measures the code over at most kToneClipSamples of `n` samples from a
// key-up mark, at 10,000 samples a second.
DcsMeasure measure_dcs(const uint8_t* x, int n);
// The same where hum hid the bit timing: found on `timing`, the clip less
// the hum that a tone's fit found there, the code's own hum then fitted to
// the clip's reads.
DcsMeasure measure_dcs(const uint8_t* x, int n, const double* timing);
// The same over a library file's key-down clip (its last kToneClipSamples):
// its word read short of the unkey chirp and the turn-off code.
DcsMeasure measure_key_down_dcs(const uint8_t* x, int n);
// Lays the key-down clip's word onto the key-up clip's cycle at the offset
// that stands out (a posterior of 0.95 among the 23); where none does, the
// key-up clip's word stays as it was. The level is not touched.
void join_dcs_words(DcsMeasure* up, const DcsMeasure& down);
// How many boundaries of a cycle were read.
int dcs_bits_read(const DcsMeasure& m);

// How much likelier two keyings are of one radio than of two, in nats, by
// their signalling: a code on both sides, by its level as tone_level_llr
// weighs a tone's (the same physics, the same constants); a code on one
// side and a tone on the other, strong but bounded evidence of two radios
// (only a misread tells one radio so, kMisread); a code on one side and
// nothing on the other, weaker (a weak keying's code is missed more often
// than a code is taken for a tone). A tone on both sides, or nothing, says
// nothing here: tone_fit's ratios weigh it.
double dcs_llr(const ToneMeasure& tone_a, const DcsMeasure& a, const ToneMeasure& tone_b,
               const DcsMeasure& b);

// How much likelier two keyings with a code on both sides are of one radio
// than of two, in nats, by their code words: the likelihood that both read
// one cycle, averaged over the 23 shifts between them, against two words
// unrelated, where each boundary read on both agrees by luck half the time.
// A radio of the channel on the same code (kShared, as for a tone) makes
// agreeing say less than disagreeing, and a misread keying (kOutlier)
// bounds what disagreeing costs. 0 unless both have a code and bits.
double dcs_word_llr(const ToneMeasure& tone_a, const DcsMeasure& a, const ToneMeasure& tone_b,
                    const DcsMeasure& b);

}  // namespace ident
