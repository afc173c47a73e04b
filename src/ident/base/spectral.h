#pragma once
// The optional scorer (--scorer spectral): scores the raw key-up and
// key-down windows by what a radio keeps from keying to keying, instead of
// the slopes of cleaned ones.
//
// What it assumes about radios: the CTCSS tone is a synthesised frequency
// of the radio; the carrier's frequency offset shows as the discriminator's
// DC level, which a receiver's gain scales as it scales the tone; the key-up
// transient (the synthesiser locking) rings at its own frequency and decays
// at its own rate, a few percent apart between keyings; the key-down burst
// lasts as long as the radio makes it. Where the user puts the marks and the
// receiver's level do not belong to the radio, so every measure is blind to
// a shift of the window and to its level. Key-up: a Gaussian weight of each
// measure's difference. Key-down: the correlation of the magnitude spectra
// (square roots, so that the strongest peak does not decide alone) and of
// the level envelopes (at the best of a few frames' shift), weighed by the
// burst's length.
#include <cstdint>
#include <string_view>

#include "ident/base/ident_state.h"

namespace ident {

// The knobs, fixed by the benchmark's tuning run on seeds it does not report.
struct SpectralParams {
  int skip_lead = 40;            // SOT: samples after the mark left out (an early mark reads noise)
  int skip_tail = 40;            // EOT: samples before the mark left out
  double low_hz = 20;            // band scored in a key-up window
  double high_hz = 800;          //
  double eot_low_hz = 20;        // and in a key-down window, where the tone's burst is slow
  double eot_high_hz = 800;      //
  int smooth_bins = 1;           // moving average across bins (each 9.8 Hz at 10,000 a second)
  double power = 0.5;            // bins as |X| to this power; 0: log(1 + |X|)
  double envelope_weight = 0.2;  // share of the envelope's correlation in the score
  int envelope_lag = 3;          // frames the envelopes may be shifted against each other
  // The CTCSS tone: its frequency (found in 60..260 Hz, the tone band) is the
  // radio's own synthesised value, so two keyings differ only by how well a
  // window measures it; 0 leaves it out.
  double tone_sigma_hz = 0.3;
  // The carrier's frequency offset, seen as the discriminator's DC level
  // against the tone's amplitude (both scale with the receiver alike); 0
  // leaves it out.
  double offset_sigma = 0.2;
  // The key-down window's tone frequency, read through the burst; 0: not used.
  double eot_tone_sigma_hz = 0;
  // The key-up transient's level over the tone's, as a log, early in the
  // window (where the marks fall moves it, hence the width); 0: not used.
  double ring_sigma = 0.3;
  // Where the level of the key-down window changes (the burst's start), in
  // samples before the window's end; 0: not used.
  double burst_sigma = 60;
  // The key-up transient's own frequency (the spectrum's peak above the tone
  // band) and how fast it decays, both as logs, so in parts of their value; 0:
  // not used.
  double ring_hz_sigma = 0.03;
  double decay_sigma = 0.3;
  // How a measured value's distance weighs: 0 a Gaussian of the sigmas above,
  // 1 the heavier-tailed 1 / (1 + d^2 / 2 sigma^2), for the odd misreading.
  int heavy_tails = 0;
  double sigma_scale = 2;  // every sigma above times this
  // Key-up: the share of the score the spectrum's shape decides; the rest
  // stands on the measured values alone (a keying whose transient drifted
  // far moves its whole spectrum, not its tone or its decay).
  double shape_weight = 0;
};

// The parameters in use; only a tuning run changes them.
SpectralParams& spectral_params();

inline constexpr int kSpectrumBins = 512;

inline constexpr int kEnvelopeFrames = 30;

enum class WindowKind { KeyUp, KeyDown };

struct Spectrum {
  float value[kSpectrumBins] = {};
  int bins = 0;  // 0: nothing to compare (too few samples)
  // How the window's level runs: the log of each 20-sample frame's spread.
  float envelope[kEnvelopeFrames] = {};
  int frames = 0;
  double tone_hz = 0;     // the strongest frequency of the tone band; 0: none found
  double tone_level = 0;  // its amplitude, in samples' units
  double offset = 0;      // the DC level from the zero level 128, over tone_level
  double ring = 0;        // key-up: log of the early level over tone_level
  double burst = -1;      // key-down: samples from the level's change to the end; -1 none
  double ring_hz = 0;     // key-up: the peak above the tone band; 0 none
  double decay = 0;       // key-up: log of the envelope's fall per frame; 0 none
  WindowKind kind = WindowKind::KeyUp;
};

// What identifies the knobs' values, for caches of spectra.
uint64_t spectral_params_key();

// The compressed spectrum of `n` raw samples (n up to 600), the first or
// last samples after the mark left out.
void window_spectrum(const uint8_t* samples, int n, WindowKind kind, Spectrum* out);

// 0..28,000 like SCORE_MATCH, 0 when either spectrum is empty. Key-up:
// 28,000 x the product of the measures' weights. Key-down: 28,000 x
// (r - 0.75) / 0.25 from the correlation r of the spectra (0 at 0.75 or
// less), times the burst's weight.
int32_t spectral_score(const Spectrum& a, const Spectrum& b);

// "specified" and "spectral"; false for any other name.
bool scorer_from_name(std::string_view name, Scorer* out);
const char* scorer_name(Scorer s);
// The names, for messages and --help: "specified, spectral".
const char* scorer_names();

}  // namespace ident
