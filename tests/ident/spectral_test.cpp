// The spectral scorer's key-up score: what a radio keeps from keying to
// keying (its CTCSS tone, its carrier offset, its transient's frequency and
// decay) must hold it above COMPARE's default through an offset mark and a
// level change; a radio that differs in any one of them falls below.
#include "ident/base/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Radio {
  double tone_hz = 100, tone = 4;   // CTCSS tone and its amplitude, in samples' units
  double offset = 0.8;              // the carrier offset's DC level
  double ring_hz = 700, ring = 40;  // the key-up transient
  double decay = 150;               // in samples
};

// A key-up window: `lead` samples of open-squelch noise, then the radio
// through a receiver of `gain`.
std::vector<uint8_t> key_up(const Radio& r, int lead, double gain, uint32_t seed) {
  std::vector<uint8_t> w(600);
  uint32_t s = seed;
  const double phase = (seed % 7) * 0.9;
  for (int i = 0; i < 600; ++i) {
    s = s * 1664525u + 1013904223u;
    const double t = i - lead;
    const double x =
        t < 0
            ? ((s >> 8) % 150) - 75.0
            : gain * (r.offset + r.tone * std::sin(2 * kPi * r.tone_hz * t / 10000 + phase) +
                      r.ring * std::exp(-t / r.decay) * std::cos(2 * kPi * r.ring_hz * t / 10000)) +
                  ((s >> 8) % 100) / 100.0 - 0.5;  // dither
    w[size_t(i)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 128 + x))));
  }
  return w;
}

int32_t score(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  ident::Spectrum sa, sb;
  ident::window_spectrum(a.data(), 600, ident::WindowKind::KeyUp, &sa);
  ident::window_spectrum(b.data(), 600, ident::WindowKind::KeyUp, &sb);
  return ident::spectral_score(sa, sb);
}

TEST(SpectralKeyUp, HoldsTheRadioThroughMarksAndLevelNotAnother) {
  const Radio radio;
  const auto ref = key_up(radio, 0, 1, 1);
  EXPECT_EQ(score(ref, ref), 28000);
  EXPECT_GT(score(ref, key_up(radio, 15, 1, 2)), 6000) << "an early mark";
  EXPECT_GT(score(ref, key_up(radio, 0, 0.7, 3)), 6000) << "a lower level";
  struct Case {
    const char* what;
    Radio other;
  } cases[] = {
      {"another tone",
       [] {
         Radio r;
         r.tone_hz = 103.5;
         return r;
       }()},
      {"another offset",
       [] {
         Radio r;
         r.offset = -2.4;
         return r;
       }()},
      {"another transient",
       [] {
         Radio r;
         r.ring_hz = 800;
         return r;
       }()},
      {"a much slower decay",
       [] {
         Radio r;
         r.decay = 450;
         return r;
       }()},
  };
  for (const Case& c : cases) EXPECT_LT(score(ref, key_up(c.other, 0, 1, 4)), 6000) << c.what;
}

}  // namespace
}  // namespace ident_test
