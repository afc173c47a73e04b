// Where a fading carrier's noise bursts through a clip: a burst inside the
// carrier is found, and only there; the open squelch before the carrier's
// rise or after its fall, a loop's fast ring as it dies, a tone and a code's
// steps are not bursts.
#include "ident/base/fades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Clip {
  int noise_until = 0;    // open squelch (40 steps rms) before the carrier
  int noise_from = 1200;  // and after it
  double ring = 0;        // a 1.5 kHz ring from the carrier's rise, dying over 150 samples
  int burst_at = -1;      // 40 samples of 8 steps rms and a click of 40 steps
};

std::vector<uint8_t> draw(const Clip& c, uint32_t seed) {
  std::vector<uint8_t> w(1200);
  uint32_t s = seed * 2654435761u + 3;
  auto gauss = [&] {
    s = s * 1664525u + 1013904223u;
    const double u = ((s >> 8) + 0.5) / 16777216.0;
    s = s * 1664525u + 1013904223u;
    const double v = ((s >> 8) + 0.5) / 16777216.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
  };
  for (int i = 0; i < 1200; ++i) {
    double x = 3 * std::sin(2 * kPi * 100 * i / 10000) + 0.5 * gauss();
    // A code's step every 74 samples, low-passed over a millisecond.
    x += 2 * std::tanh(std::sin(2 * kPi * 67.2 * i / 10000) * 8);
    const int r = i - c.noise_until;
    if (r >= 0) x += c.ring * std::exp(-r / 150.0) * std::cos(2 * kPi * 1500 * r / 10000);
    if (i < c.noise_until || i >= c.noise_from) x = 40 * gauss();
    if (c.burst_at >= 0 && i >= c.burst_at && i < c.burst_at + 40) {
      x += 8 * gauss();
      if (i == c.burst_at + 20 || i == c.burst_at + 21) x += 40;
    }
    w[size_t(i)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 128 + x))));
  }
  return w;
}

TEST(FadeBursts, AreFoundInsideTheCarrierOnly) {
  struct Case {
    const char* what;
    Clip clip;
    bool burst;
  };
  const Case cases[] = {
      {"a clean carrier", {}, false},
      {"open squelch before the carrier and after it", {30, 1170, 0, -1}, false},
      {"a loop's 1.5 kHz ring as it dies", {30, 1200, 25, -1}, false},
      {"a burst inside the carrier", {0, 1200, 0, 600}, true},
      {"a burst after the ring and the open squelch", {30, 1170, 25, 800}, true},
  };
  for (const Case& c : cases)
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      const std::vector<uint8_t> w = draw(c.clip, seed);
      const ident::FadeBursts b(w.data(), int(w.size()));
      EXPECT_EQ(b.any(), c.burst) << c.what << ", seed " << seed;
      if (!c.burst) continue;
      const int at = c.clip.burst_at;
      EXPECT_TRUE(b.in(at + 20)) << c.what;
      EXPECT_FALSE(b.clear(at, at + 40)) << c.what;
      // It reaches no further than the span it is judged over.
      EXPECT_TRUE(b.clear(0, at - 25)) << c.what;
      EXPECT_TRUE(b.clear(at + 65, 1200 - 40)) << c.what;
    }
}

}  // namespace
}  // namespace ident_test
