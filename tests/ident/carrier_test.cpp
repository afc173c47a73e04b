// Finding the carrier in a transmission as the recorder keeps it: a block
// that starts in open-squelch noise, the carrier, and a block that ends in
// noise. The noise here is what receivers give: band-limited by a filter of
// their own and at a level their gain sets, with the carrier's residual
// noise, tone, lock-up ring and voice drawn on top. Each case must put both
// marks within a few frames of the truth; noise alone has no carrier.
#include "ident/base/carrier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Case {
  const char* name;
  double noise_level;   // open-squelch noise, standard deviation in steps
  double noise_cut_hz;  // the receiver's audio low-pass (two poles)
  double residual;      // the carrier's own noise over the open-squelch noise
  double tone;          // CTCSS amplitude, steps; 0: none
  double ring;          // lock-up ring amplitude, steps
  double ring_hz;
  double voice;  // voice from 30 samples after key-up, steps; 0: none
  long key_up;   // in the first block
  long length;   // carrier samples
};

// A two-pole low-pass, run twice (four poles), on white noise.
class Lowpass {
 public:
  explicit Lowpass(double cut_hz) : a_(std::exp(-2 * kPi * cut_hz / 10000)) {}
  double operator()(double x) {
    s1_ = a_ * s1_ + (1 - a_) * x;
    s2_ = a_ * s2_ + (1 - a_) * s1_;
    s3_ = a_ * s3_ + (1 - a_) * s2_;
    s4_ = a_ * s4_ + (1 - a_) * s3_;
    return s4_;
  }
  // Gain on white noise, so that a level is a level after the filter.
  static double white_gain(double cut_hz) {
    Lowpass f(cut_hz);
    std::mt19937 g(1);
    std::normal_distribution<double> n;
    double e = 0;
    for (int i = 0; i < 20000; ++i) {
      const double y = f(n(g));
      if (i >= 1000) e += y * y;
    }
    return std::sqrt(e / 19000);
  }

 private:
  double a_, s1_ = 0, s2_ = 0, s3_ = 0, s4_ = 0;
};

std::vector<uint8_t> transmission(const Case& c, uint32_t seed) {
  const long n = 3 * 10240;
  std::mt19937 g(seed);
  std::normal_distribution<double> gauss;
  Lowpass noise_filter(c.noise_cut_hz), voice_filter(600);
  const double noise_gain = Lowpass::white_gain(c.noise_cut_hz);
  const double voice_gain = Lowpass::white_gain(600);
  std::vector<uint8_t> s(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const double noise = noise_filter(gauss(g)) / noise_gain * c.noise_level;
    const double voice_raw = voice_filter(gauss(g)) / voice_gain;
    const long t = i - c.key_up;
    double x;
    if (t < 0 || t >= c.length) {
      x = noise;
    } else {
      x = 3 + c.residual * noise + c.tone * std::sin(2 * kPi * 100 * t / 10000.0) +
          c.ring * std::exp(-t / 120.0) * std::cos(2 * kPi * c.ring_hz * t / 10000.0);
      if (c.voice > 0 && t > 30 && t < c.length - 400)
        x += c.voice * voice_raw * (0.6 + 0.4 * std::sin(2 * kPi * 4 * t / 10000.0));
    }
    s[size_t(i)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 127 + x))));
  }
  return s;
}

class FindCarrier : public ::testing::TestWithParam<Case> {};

TEST_P(FindCarrier, BothMarksNearTheTruth) {
  const Case& c = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<uint8_t> s = transmission(c, seed);
    const ident::CarrierSpan span = ident::find_carrier(s.data(), long(s.size()));
    EXPECT_NEAR(span.key_up, c.key_up, 12);
    EXPECT_NEAR(span.key_down, c.key_up + c.length, 12);
  }
}

// White, nearly full-scale noise and receivers far from it: filtered to
// 2.5 kHz and at a fifth of the level, without a tone, with a loud ring in
// the audio band, with voice right after key-up, and at 10 dB (the carrier's
// noise a third of the open squelch's).
const Case kCases[] = {
    {"white_loud", 70, 4900, 0.03, 4, 20, 900, 0, 3000, 15000},
    {"bandlimited_quiet", 14, 2500, 0.1, 3, 10, 700, 0, 5000, 12000},
    {"no_tone", 20, 3000, 0.1, 0, 8, 500, 0, 777, 18000},
    {"loud_ring", 25, 3000, 0.1, 3, 60, 1500, 0, 2000, 15000},
    {"low_ring_in_tone_band", 25, 3000, 0.1, 3, 30, 60, 0, 2000, 15000},
    {"voice_after_key_up", 25, 3000, 0.1, 3, 10, 800, 12, 4000, 16000},
    {"ten_db", 25, 3000, 0.33, 3, 10, 800, 8, 6000, 14000},
    {"key_up_early_in_block", 25, 3000, 0.1, 3, 10, 800, 0, 200, 15000},
};

INSTANTIATE_TEST_SUITE_P(Receivers, FindCarrier, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindCarrierNone, NoiseAloneOrTooShortHasNoCarrier) {
  Case noise_only{"noise", 25, 3000, 1.0, 0, 0, 100, 0, 0, 0};
  const std::vector<uint8_t> s = transmission(noise_only, 4);
  EXPECT_EQ(ident::find_carrier(s.data(), long(s.size())).key_up, -1);
  EXPECT_EQ(ident::find_carrier(s.data(), 100).key_up, -1);
  EXPECT_EQ(ident::find_carrier(s.data(), 0).key_up, -1);
}

}  // namespace
}  // namespace ident_test
