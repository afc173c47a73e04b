#pragma once
// What a transmission's carrier says about its radio apart from the key-up
// and key-down: the CTCSS tone and the carrier's offset, measured over the
// whole carrier, so that voice on it does not hide the tone.
//
// The tone: a CTCSS encoder sends one steady sine in 67..254 Hz, below the
// voice band, for the whole transmission. Over seconds it is a single line
// of the spectrum, while voice, noise and a DCS code (a 134.4 bit/s word
// repeated every 23 bits, a comb of lines 5.84 Hz apart) spread their power
// over many. So the carrier, less its first 150 ms (the lock-up rings in and
// near the band on some radios) and its last 250 ms (a reverse burst or a
// turn-off code), at most a minute of it, is low-passed, brought down to
// 1,250 samples a second and its spectrum averaged over blocks of 1.6 s
// (Hann, half overlapped): the standard tones lie 2.3 Hz apart or more, and
// a block of 1.6 s parts two lines 2.3 Hz apart by 31 dB. The strongest line
// in the band is the tone when it stands 12 dB above every other line of the
// band (the strongest line of a DCS code word's comb stands 8.4 dB above
// the next at most, voice and noise fluctuate by less); its frequency is then refined by a
// least-squares fit of a sine over the stretch measured. Anything else (no tone, DCS, a tone lost
// in noise) is no tone.
//
// The offset: the mean level of the same stretch (all of it) less the zero
// level 127, in sample steps. On a DC-coupled receiver it is the
// transmitter's frequency error times the receiver's Hz per step; an
// AC-coupled one takes it out (0).
#include <cstdint>

namespace ident {

struct CarrierAudio {
  bool measured = false;    // false: too short a carrier to measure
  double tone_hz = 0;       // 0: no tone stands out
  double tone_steps = 0;    // its amplitude, in sample steps
  double tone_over_db = 0;  // how far its line stands above the band's next one
  double offset_steps = 0;  // mean level less 127
};

// Measures `n` samples at 10,000 a second, the carrier from key-up to
// key-down.
CarrierAudio measure_carrier_audio(const uint8_t* samples, long n);

}  // namespace ident
