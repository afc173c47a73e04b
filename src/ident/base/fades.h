#pragma once
// Where a fading carrier's noise bursts through a clip.
//
// A mobile's carrier fades as it moves; near the receiver's threshold the
// discriminator's noise comes up by tens of dB for a few milliseconds, with
// clicks. A measure that reads the clip there reads whatever the burst
// does, and least squares weighs a burst's huge errors as much as the
// clip's other samples. A burst is where the clip's roughness (its second
// difference, over 2 ms) stands kBurst times its median over the clip and a
// step above it, widened by the span it is judged over: a tone, a DCS code
// and a loop ringing in or below the tone band are smooth. A fade comes and
// goes while the carrier stays: a rough stretch that runs into the clip's
// end is the open squelch after the carrier's fall, and none counts before
// the clip has been smooth for 10 ms (the open squelch before the carrier's
// rise, a loop's ring at a kHz or two as it dies), which every measure keeps
// clear of as it is. The fits leave the bursts out; the waveforms matched
// sample by sample have them bridged (bridge_bursts, tone_fit.h).
#include <cstdint>
#include <vector>

namespace ident {

class FadeBursts {
 public:
  FadeBursts(const uint8_t* x, int n);
  FadeBursts(const double* x, int n);
  // Whether [from, to) holds no burst (clamped to the clip).
  bool clear(int from, int to) const;
  bool in(int i) const { return !clear(i, i + 1); }
  bool any() const { return before_.back() > 0; }

 private:
  template <typename T>
  void find(const T* x, int n);
  std::vector<int> before_;  // burst samples before each sample
};

}  // namespace ident
