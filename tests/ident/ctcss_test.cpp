// The tone and offset over a whole carrier, on carriers made the way
// rg_synth's receivers make them: a lock-up ringing at the start, a tone of
// a few steps, voice far louder than the tone, white noise, a reverse burst
// at the end, mains hum on some, all quantised to bytes. What it does not
// cover: real receivers' own filters (the bench and real audio do).
#include "ident/base/ctcss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

class Rng {  // xorshift32, the same everywhere
 public:
  explicit Rng(uint32_t seed) : s_(seed) {}
  double uniform() {
    s_ ^= s_ << 13, s_ ^= s_ >> 17, s_ ^= s_ << 5;
    return (s_ >> 8) / double(1u << 24);
  }
  double gauss() {
    const double u = std::max(1e-12, uniform()), v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
  }

 private:
  uint32_t s_;
};

enum class Code { Ctcss, Dcs, None };

struct Carrier {
  double seconds = 6;
  Code code = Code::Ctcss;
  double tone_hz = 100;
  double tone_steps = 3;   // amplitude
  double snr_db = 30;      // tone over white noise
  double voice_steps = 0;  // rms of the voice while it speaks
  double offset_steps = 0;
  uint32_t seed = 1;
  uint32_t dcs_word = 0x5A3C71u | 0x400001u;  // 23 bits, first sent first
  // A ground loop's hum: its peak in steps at the mains' hum_hz (off by
  // 0.03 Hz), a third of it at the third harmonic.
  double hum_steps = 0, hum_hz = 50;
};

// Samples at 10,000 a second from key-up to key-down.
std::vector<uint8_t> make(const Carrier& c) {
  Rng r(c.seed);
  const long n = long(c.seconds * 10000);
  const double noise = c.tone_steps / std::sqrt(2.0) * std::pow(10.0, -c.snr_db / 20);
  // Voice: noise through a 300 Hz high-pass of two poles and a 3 kHz
  // low-pass of one (a radio's own voice filter is steeper), in syllables
  // of a third of a second.
  double hp_x[2] = {}, hp_y[2] = {}, lp = 0;
  const double hp_a = std::exp(-2 * kPi * 300 / 1e4), lp_a = 1 - std::exp(-2 * kPi * 3000 / 1e4);
  const double voice_gain = c.voice_steps * 2.6;  // the filters take ~0.3 of the power
  // DCS: a 23-bit word at 134.4 bit/s, smoothed by a 250 Hz one-pole.
  double dcs = 0;
  const double dcs_a = 1 - std::exp(-2 * kPi * 250 / 1e4);
  const double phase0 = r.uniform() * 2 * kPi;
  std::vector<uint8_t> out(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const double t = i / 1e4, until = (n - i) / 1e4;
    double x = 127 + c.offset_steps + noise * r.gauss();
    const double mains = 2 * kPi * (c.hum_hz + 0.03) * t + 0.4;
    x += c.hum_steps * (std::sin(mains) + std::sin(3 * mains + 1.1) / 3);
    // The lock-up rings at 180 Hz, in the tone band, for its first 80 ms.
    x += 20 * std::exp(-t / 0.02) * std::cos(2 * kPi * 180 * t);
    if (c.code == Code::Ctcss) {
      const double burst = until < 0.15 ? kPi : 0;  // reverse burst
      x += c.tone_steps * std::sin(2 * kPi * c.tone_hz * t + phase0 + burst);
    } else if (c.code == Code::Dcs) {
      const long bit = long(t * 134.4) % 23;
      dcs += dcs_a * (((c.dcs_word >> bit) & 1 ? 1.0 : -1.0) - dcs);
      x += c.tone_steps * dcs;
    }
    if (c.voice_steps > 0) {
      double v = r.gauss();
      for (int k = 0; k < 2; ++k) {
        const double h = hp_a * (hp_y[k] + v - hp_x[k]);
        hp_x[k] = v, hp_y[k] = h, v = h;
      }
      lp += lp_a * (v - lp);
      const double syllable = std::max(0.0, std::sin(2 * kPi * 3.1 * t));
      if (t > 0.3 && until > 0.3) x += voice_gain * lp * syllable * 1.4;
    }
    out[size_t(i)] = uint8_t(std::lround(std::clamp(x, 0.0, 255.0)));
  }
  return out;
}

TEST(CarrierTone, IsFoundOverTheWholeCarrierOrIsNone) {
  struct Case {
    const char* what;
    Carrier carrier;
    double tone_hz;  // 0: none
  } cases[] = {
      {"tone alone", {.tone_hz = 100.0}, 100.0},
      // Voice ten times the tone's level, as a handheld's is.
      {"tone under voice", {.tone_hz = 123.0, .voice_steps = 25}, 123.0},
      {"tone at 10 dB", {.tone_hz = 131.8, .tone_steps = 2, .snr_db = 10}, 131.8},
      {"low end", {.tone_hz = 67.0, .voice_steps = 20}, 67.0},
      {"high end", {.tone_hz = 254.1, .voice_steps = 20}, 254.1},
      {"short", {.seconds = 1.2, .tone_hz = 88.5, .voice_steps = 10}, 88.5},
      {"held a minute and a half", {.seconds = 90, .tone_hz = 151.4, .voice_steps = 20}, 151.4},
      {"DCS", {.code = Code::Dcs, .voice_steps = 10}, 0},
      {"DCS, no voice", {.code = Code::Dcs, .tone_steps = 4}, 0},
      // Code 225 (data 010 010 101, then 100, then its Golay parity): of all
      // code words, one whose strongest line stands out most.
      {"DCS 225", {.code = Code::Dcs, .tone_steps = 4, .dcs_word = 0x44af5a}, 0},
      {"no tone, voice", {.code = Code::None, .voice_steps = 25}, 0},
      {"no tone, quiet", {.code = Code::None}, 0},
      // Hum's harmonics stand out over seconds as a tone does; a tone
      // beside one, or on one and stronger than the fundamental, is kept.
      {"no tone, hum", {.code = Code::None, .hum_steps = 2}, 0},
      {"no tone, 60 Hz hum",
       {.code = Code::None, .voice_steps = 10, .hum_steps = 2, .hum_hz = 60},
       0},
      {"tone beside a harmonic", {.tone_hz = 151.4, .voice_steps = 20, .hum_steps = 1}, 151.4},
      {"tone on a harmonic", {.tone_hz = 100.0, .hum_steps = 1}, 100.0},
      // Lines of hum near the tone's own level are no other line it must
      // stand above.
      {"tone under 60 Hz hum",
       {.tone_hz = 85.4, .voice_steps = 10, .hum_steps = 2.5, .hum_hz = 60},
       85.4},
      // A tone the noise buries: half a step under noise of 11 steps rms.
      {"buried", {.tone_hz = 100, .tone_steps = 0.5, .snr_db = -30}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> s = make(c.carrier);
    const ident::CarrierAudio a = ident::measure_carrier_audio(s.data(), long(s.size()));
    EXPECT_TRUE(a.measured);
    if (c.tone_hz == 0) {
      EXPECT_EQ(a.tone_hz, 0) << "line " << a.tone_over_db << " dB over the next";
    } else {
      EXPECT_NEAR(a.tone_hz, c.tone_hz, 0.15);
      EXPECT_NEAR(a.tone_steps, c.carrier.tone_steps, 0.25 * c.carrier.tone_steps);
    }
  }
}

// Two radios on neighbouring standard tones come out as two tones, each
// nearer its own; the closest pair of the list is 2.3 Hz apart.
TEST(CarrierTone, TellsNeighbouringStandardTonesApart) {
  const double pairs[][2] = {{67.0, 69.3}, {69.3, 71.9}, {156.7, 159.8}, {250.3, 254.1}};
  for (const auto& p : pairs) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(std::to_string(p[k]));
      const std::vector<uint8_t> s =
          make({.seconds = 3, .tone_hz = p[k], .voice_steps = 20, .seed = uint32_t(7 + k)});
      const ident::CarrierAudio a = ident::measure_carrier_audio(s.data(), long(s.size()));
      EXPECT_LT(std::abs(a.tone_hz - p[k]), std::abs(a.tone_hz - p[1 - k]) / 4) << a.tone_hz;
    }
  }
}

TEST(CarrierTone, OffsetIsTheMeanLevelOverTheZero) {
  for (double offset : {-2.5, 0.0, 0.4, 6.0}) {
    SCOPED_TRACE(offset);
    const std::vector<uint8_t> s = make({.voice_steps = 20, .offset_steps = offset});
    const ident::CarrierAudio a = ident::measure_carrier_audio(s.data(), long(s.size()));
    EXPECT_NEAR(a.offset_steps, offset, 0.1);
  }
}

TEST(CarrierTone, TooShortACarrierIsNotMeasured) {
  const std::vector<uint8_t> s = make({.seconds = 0.3});
  const ident::CarrierAudio a = ident::measure_carrier_audio(s.data(), long(s.size()));
  EXPECT_FALSE(a.measured);
  EXPECT_EQ(a.tone_hz, 0);
  EXPECT_EQ(ident::measure_carrier_audio(s.data(), 0).measured, false);
}

}  // namespace
}  // namespace ident_test
