// The optional scorer's key-up measures on a key-up drawn as a receiver
// gives it: a radio's lock-up ring and its tone over the DC level of its
// offset, behind a gain, with the mark early or late. The measures must
// hold the radio through another mark, gain and tone phase, and part it
// from one with another tone or another loop.
#include "ident/base/lockup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ident/base/library.h"

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Radio {
  double tone_hz = 100, tone = 3;   // steps, at gain 1
  double offset = 1.5;              // the DC level of the carrier offset
  double ring_hz = 700, ring = 30;  // the lock-up
  double decay = 60;                // samples
};

// A window from a mark `lead` samples before the key-up (negative: after).
std::vector<uint8_t> key_up(const Radio& r, int lead, double gain, double phase, uint32_t seed) {
  std::vector<uint8_t> w(600);
  uint32_t s = seed;
  for (int i = 0; i < 600; ++i) {
    s = s * 1664525u + 1013904223u;
    const double t = i - lead;
    const double dither = ((s >> 8) % 100) / 100.0 - 0.5;
    const double x =
        t < 0
            ? ((s >> 8) % 60) - 30.0
            : gain * (r.offset + r.tone * std::sin(2 * kPi * r.tone_hz * t / 10000 + phase) +
                      r.ring * std::exp(-t / r.decay) * std::cos(2 * kPi * r.ring_hz * t / 10000)) +
                  dither;
    w[size_t(i)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 127 + x))));
  }
  return w;
}

ident::KeyUpMeasures measured(const std::vector<uint8_t>& w) {
  ident::KeyUpMeasures m;
  ident::measure_key_up(w.data(), static_cast<int>(w.size()), &m);
  return m;
}

TEST(KeyUpMeasures, TheToneAndOffsetAreTheRadiosWhateverTheGainAndPhase) {
  const Radio radio;
  const auto a = measured(key_up(radio, 0, 1, 0, 1));
  const auto b = measured(key_up(radio, 15, 1.7, 2.0, 2));
  EXPECT_NEAR(a.tone_hz, 100, 0.3);
  EXPECT_NEAR(b.tone_hz, 100, 0.3);
  EXPECT_NEAR(a.offset, 0.5, 0.15);
  EXPECT_NEAR(b.offset, a.offset, 0.1);
  EXPECT_GT(ident::offset_agreement(a, b), 0.5);
  Radio other_offset = radio;
  other_offset.offset = -1.5;
  EXPECT_LT(ident::offset_agreement(a, measured(key_up(other_offset, 0, 1, 0, 4))), 0);
  // No tone: neither agrees nor disagrees.
  Radio silent = radio;
  silent.tone = 0;
  const auto c = measured(key_up(silent, 0, 1, 0, 5));
  EXPECT_EQ(c.tone_hz, 0);
  EXPECT_EQ(ident::offset_agreement(a, c), 0);
}

TEST(KeyUpMeasures, TheLockUpMatchesThroughTheMarksOffsetNotAnotherLoop) {
  const Radio radio;
  const auto a = measured(key_up(radio, 0, 1, 0, 1));
  const double same = ident::lockup_correlation(a, measured(key_up(radio, 18, 0.6, 1.0, 2)));
  const double late = ident::lockup_correlation(a, measured(key_up(radio, -8, 1.2, 2.0, 3)));
  Radio other = radio;
  other.ring_hz = 760;  // a unit whose loop runs 9 % faster
  const double differs = ident::lockup_correlation(a, measured(key_up(other, 0, 1, 0, 4)));
  EXPECT_GT(same, 0.9);
  EXPECT_GT(late, 0.8);
  EXPECT_LT(differs, same - 0.2);
  ident::KeyUpMeasures empty;
  ident::measure_key_up(key_up(radio, 0, 1, 0, 1).data(), 100, &empty);
  EXPECT_FALSE(empty.valid);
  EXPECT_EQ(ident::lockup_correlation(a, empty), 0);
}

TEST(KeyUpMeasures, TheEarlyLockUpMatchesWhereTheRingStandsAboveTheNoise) {
  Radio radio;
  radio.decay = 15;  // over within the first few tens of samples
  const auto a = measured(key_up(radio, 0, 1, 0, 1));
  const double same = ident::early_lockup_correlation(a, measured(key_up(radio, 12, 0.7, 1, 2)));
  Radio other = radio;
  other.ring_hz = 900;
  const double differs = ident::early_lockup_correlation(a, measured(key_up(other, 0, 1, 0, 3)));
  EXPECT_GT(same, 0.8);
  EXPECT_LT(differs, same - 0.2);
}

TEST(KeyUpMeasures, TheOpenSquelchsNoiseBeforeTheCarrierIsNotMatched) {
  Radio radio;
  radio.decay = 15;
  for (const int lead : {0, 5, 12, 30, 45}) {
    const int found = ident::carrier_from(key_up(radio, lead, 1, 1, 2).data(), 600);
    EXPECT_GE(found, lead - 3) << lead;
    EXPECT_LE(found, lead + 2) << lead;
  }
  EXPECT_EQ(ident::carrier_from(key_up(radio, -10, 1, 1, 2).data(), 600), 0);
  // A loop ringing loud and fast from the first sample is the carrier.
  for (const double hz : {700.0, 1500.0, 2000.0})
    for (const double decay : {15.0, 60.0}) {
      Radio loud = radio;
      loud.ring_hz = hz, loud.ring = 60, loud.decay = decay;
      EXPECT_EQ(ident::carrier_from(key_up(loud, 0, 1, 0, 3).data(), 600), 0) << hz << " " << decay;
    }
  // Two keyings marked early both start on noise: what follows it still
  // matches, and parts from another loop.
  const auto early = measured(key_up(radio, 30, 1, 1, 2));
  const auto also_early = measured(key_up(radio, 25, 0.8, 2, 5));
  Radio other = radio;
  other.ring_hz = 900;
  const auto other_early = measured(key_up(other, 28, 1, 0, 6));
  const double same = ident::early_lockup_correlation(early, also_early);
  EXPECT_GT(same, 0.9);
  EXPECT_GT(ident::early_lockup_correlation(also_early, early), 0.9);
  EXPECT_GT(ident::lockup_correlation(early, also_early), 0.85);
  EXPECT_LT(ident::early_lockup_correlation(early, other_early), same - 0.15);
}

ident::KeyUpEvidence evidence(int32_t specified, double correlation, int tone, double agreement) {
  ident::KeyUpEvidence e;
  e.specified = e.specified_as_marked = specified;
  e.correlation = e.early = correlation;
  e.tone = tone;
  e.offset = e.level = tone != 0 ? agreement : 0;
  return e;
}

TEST(FusedKeyUpScore, OrdersByEveryMeasureAndStaysOnTheScale) {
  // About COMPARE's default: a fair waveform, a tone that agrees, and level
  // and offset that nearly do.
  const int32_t base = ident::fused_key_up_score(evidence(14000, 0.5, 1, 0.9));
  EXPECT_GT(base, 2000);
  EXPECT_LT(base, 26000);
  EXPECT_GT(ident::fused_key_up_score(evidence(16000, 0.5, 1, 0.9)), base);
  EXPECT_GT(ident::fused_key_up_score(evidence(14000, 0.6, 1, 0.9)), base);
  EXPECT_GT(ident::fused_key_up_score(evidence(14000, 0.5, 1, 0.95)), base);
  ident::KeyUpEvidence other_tone = evidence(14000, 0.5, 1, 0.9);
  other_tone.tone = -1;
  EXPECT_LT(ident::fused_key_up_score(other_tone), base);
  // Nothing alike and every measure against: not listed at COMPARE's
  // default; everything alike: listed, on the scale.
  EXPECT_LT(ident::fused_key_up_score(evidence(0, -1, -1, -1)), 6000);
  EXPECT_GT(ident::fused_key_up_score(evidence(28000, 1, 1, 1)), 6000);
  EXPECT_LE(ident::fused_key_up_score(evidence(28000, 1, 1, 1)), 28000);
  // Strong matches stay apart at the top.
  EXPECT_LT(ident::fused_key_up_score(evidence(26000, 0.9, 1, 1)),
            ident::fused_key_up_score(evidence(28000, 1, 1, 1)));
  // On the linear stretch the score is the sum less the COMPARE point.
  const ident::KeyUpEvidence e = evidence(14000, 0.5, 1, 0.9);
  EXPECT_NEAR(ident::fused_key_up_score(e),
              6000 + ident::kFittedFusionWeights.points * ident::fused_key_up_sum(e), 1);
}

// Where either window has no tone, the measures of the tone say nothing:
// the file is listed as the specified rule and the waveform list it.
TEST(FusedKeyUpScore, AFileWithoutAToneIsWeighedByTheWaveformAlone) {
  // The specified rule's COMPARE with nothing else known.
  EXPECT_NEAR(ident::fused_key_up_score(evidence(6000, 0, 0, 0)), 6000, 1);
  const ident::KeyUpEvidence strong = evidence(20000, 0.9, 0, 0);
  EXPECT_GT(ident::fused_key_up_score(strong), 6000);
  EXPECT_LT(ident::fused_key_up_score(evidence(4000, 0, 0, 0)), 6000);
  EXPECT_LT(ident::fused_key_up_score(evidence(7000, -0.3, 0, 0)), 6000);
  // With a tone on both sides, agreeing in everything but level and
  // offset, the same waveform is held back.
  EXPECT_LT(ident::fused_key_up_score(evidence(20000, 0.9, 1, -1)),
            ident::fused_key_up_score(evidence(20000, 0.9, 1, 1)));
}

// The zero level of a recording path is not the radio's: the recorder's
// conversion of 16-bit input and a file written at 8 bits differ by up to a
// step. A query a step off its library files still weighs its radio's file
// as it did (within a factor e of the odds) and over one whose tone is 30 %
// louder.
TEST(FusedKeyUpScore, TheRecordingPathsZeroLevelDoesNotCount) {
  const Radio radio;
  Radio louder = radio;
  louder.tone = 3.9;
  auto score = [](const std::vector<uint8_t>& query, const std::vector<uint8_t>& file) {
    ident::CompareBuffers b;
    ident::load_reference(b, query.data(), long(query.size()), query.data(), 0);
    return ident::fused_key_up_sum(ident::key_up_features(b, file.data(), long(file.size())));
  };
  const std::vector<uint8_t> own = key_up(radio, 0, 1, 0, 1);
  const std::vector<uint8_t> other = key_up(louder, 0, 1, 0, 2);
  std::vector<uint8_t> query = key_up(radio, 10, 1, 0, 3);
  const double as_heard = score(query, own);
  for (uint8_t& v : query) v = static_cast<uint8_t>(std::min(255, v + 1));
  const double shifted = score(query, own);
  EXPECT_NEAR(shifted, as_heard, 1);
  EXPECT_GT(shifted, score(query, other));
}

}  // namespace
}  // namespace ident_test
