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
// as well as a DC-coupled one. The level is then fitted by weighted least
// squares over the settled middle half of each bit, as the bits passed
// through a first-order high-pass (the corner of least residual among none
// and 5..40 Hz, with its state at key-up free) plus a DC level; each bit is
// weighed by the inverse of what the fit leaves there below ~300 Hz, the
// bits before the lock-up has rung down (judged per clip against the
// residual's floor) not at all. Its standard error follows from the
// weighted fit's normal matrix.
#include <cstdint>

#include "ident/base/tone_fit.h"

namespace ident {

struct DcsMeasure {
  double level = 0;  // the code's amplitude before the receiver's coupling, in steps; 0: none
  double level_se = 0;
  int from = 0;  // the first sample weighed
};

// Measures the code over at most kToneClipSamples of `n` samples from a
// key-up mark, at 10,000 samples a second.
DcsMeasure measure_dcs(const uint8_t* x, int n);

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

}  // namespace ident
