#pragma once
// Where a logged transmission's carrier starts and ends, from its samples
// alone. The recorder keeps whole blocks: a transmission's part of the file
// starts with the block its key-up fell in (open-squelch noise, then the
// carrier) and ends with one block after the carrier (the carrier's end,
// then noise). So each transmission carries its own example of the
// receiver's open-squelch noise at its end, and the carrier is judged
// against that, not against a fixed level: a receiver's filters make its
// noise band-limited and its gain sets the level.
//
// The rule, on frames of 32 samples every 8:
// - roughness: the log of a frame's mean squared first difference;
// - noise: the median roughness of the last 1,024 samples;
// - quiet: the 10th percentile of the roughness before them (the carrier
//   with nothing on it);
// - a frame is carrier when its roughness lies below the point 60 % of the
//   way from quiet to noise (in log, so for any level), or when it is far
//   more predictable than noise (the two-tap prediction gain above the
//   noise's by 8 dB: a lock-up's ringing or a voice is a signal, however
//   loud);
// - the key-up is the first frame start from which 100 samples are carrier
//   (a click or two of noise near threshold is let through); the key-down
//   is the end of the last frame of the last such stretch.
// A transmission whose quiet lies within 6 dB of its noise has no carrier
// that can be told from the noise (or no noise to tell it from).
#include <cstdint>

namespace ident {

struct CarrierSpan {
  long key_up = -1;    // first sample of the carrier; -1: none found
  long key_down = -1;  // first sample after it
};

// The carrier inside `n` samples of one transmission's part of a recording.
CarrierSpan find_carrier(const uint8_t* samples, long n);

}  // namespace ident
