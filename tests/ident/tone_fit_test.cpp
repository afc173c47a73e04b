// The tone measured as precisely as a key-up clip allows: a key-up drawn
// as a receiver gives it (a tone at a unit's level over a DC level, a
// lock-up that rings in the tone band, Gaussian noise, rounding to steps).
// Two keyings of one radio must agree at the fit's precision, two units a
// few percent apart must not, and the errors the fit gives must be the
// ones its samples show.
#include "ident/base/tone_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ident/base/compare.h"
#include "ident/base/fades.h"
#include "ident/base/library.h"
#include "ident/base/lockup.h"

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct KeyUp {
  double tone_hz = 123.0, level = 12;           // steps
  double ring_hz = 140, ring = 25, decay = 80;  // samples: a ring over some 30 ms
  double noise = 1.0;                           // steps, rms
  double phase = 0;
  double dc = 3;  // steps over the zero level
  int n = 1200;
  // Mains hum from a ground loop: its peak in steps at hum_hz, a third of it
  // at the third harmonic.
  double hum = 0, hum_hz = 50, hum_phase = 0.4;
  // A carrier fading near the receiver's threshold: from each of these
  // samples on, for 40 samples, noise of `burst` steps rms and, in its
  // middle, a click (a spike of 40 steps over two samples, alternate signs).
  std::vector<int> fades = {};
  double burst = 8;
};

double hum_at(const KeyUp& k, int i) {
  const double w = 2 * kPi * k.hum_hz * i / 10000 + k.hum_phase;
  return k.hum * (std::sin(w) + std::sin(3 * w + 1.1) / 3);
}

std::vector<uint8_t> draw(const KeyUp& k, uint32_t seed) {
  std::vector<uint8_t> w(static_cast<size_t>(k.n));
  uint32_t s = seed * 2654435761u + 1;
  auto uniform = [&] {
    s = s * 1664525u + 1013904223u;
    return ((s >> 8) + 0.5) / 16777216.0;
  };
  for (int i = 0; i < k.n; ++i) {
    const double gn = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform());
    const double x = k.dc + k.level * std::sin(2 * kPi * k.tone_hz * i / 10000 + k.phase) +
                     k.ring * std::exp(-i / k.decay) * std::cos(2 * kPi * k.ring_hz * i / 10000) +
                     k.noise * gn + hum_at(k, i);
    double x_faded = x;
    for (size_t f = 0; f < k.fades.size(); ++f) {
      const int at = i - k.fades[f];
      if (at < 0 || at >= 40) continue;
      x_faded += k.burst * gn;
      if (at == 20 || at == 21) x_faded += f % 2 ? -40 : 40;
    }
    w[size_t(i)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 127 + x_faded))));
  }
  return w;
}

ident::ToneMeasure measured(const std::vector<uint8_t>& w) {
  return ident::measure_tone(w.data(), static_cast<int>(w.size()));
}

TEST(ToneFit, AToneUnderARingInItsBandIsFittedAfterTheRingDown) {
  const KeyUp k;
  const ident::ToneMeasure m = measured(draw(k, 1));
  ASSERT_GT(m.hz, 0);
  EXPECT_NEAR(m.hz, 123.0, 0.05);
  EXPECT_NEAR(m.level, 12, 0.12);  // 1 %
  // Judged from the residual: past the ring (at 30 ms it is still 0.6
  // steps), well before the fixed half of the clip.
  EXPECT_GE(m.from, 200);
  EXPECT_LE(m.from, 500);
  // The error the fit gives: some sqrt(2 / 900) of a step's noise.
  EXPECT_GT(m.level_se, 0.02);
  EXPECT_LT(m.level_se, 0.1);
  // A longer read from a recording (what follows the key-up) is more
  // precise, and the ring-down is judged the same way.
  KeyUp longer = k;
  longer.n = ident::kToneReadSamples;
  const ident::ToneMeasure l = measured(draw(longer, 1));
  EXPECT_NEAR(l.level, 12, 0.06);
  EXPECT_LT(l.level_se, 0.6 * m.level_se);
  EXPECT_LT(l.hz_se, 0.2 * m.hz_se);
}

TEST(ToneFit, TheErrorsItGivesAreTheSpreadOfItsFits) {
  // Over many keyings, the levels and frequencies spread as their errors say
  // (within what 40 keyings tell of a spread).
  for (const double noise : {0.7, 3.0}) {
    KeyUp k;
    k.noise = noise;
    double sum = 0, sum2 = 0, se = 0, hz = 0, hz2 = 0, hz_se = 0;
    constexpr int kKeyings = 40;
    for (int s = 0; s < kKeyings; ++s) {
      k.phase = 0.37 * s;
      const ident::ToneMeasure m = measured(draw(k, 100 + uint32_t(s)));
      ASSERT_GT(m.hz, 0) << noise;
      sum += m.level, sum2 += m.level * m.level, se += m.level_se;
      hz += m.hz, hz2 += m.hz * m.hz, hz_se += m.hz_se;
    }
    const double sd = std::sqrt(sum2 / kKeyings - (sum / kKeyings) * (sum / kKeyings));
    const double hz_sd = std::sqrt(hz2 / kKeyings - (hz / kKeyings) * (hz / kKeyings));
    EXPECT_GT(sd, 0.6 * se / kKeyings) << noise;
    EXPECT_LT(sd, 1.6 * se / kKeyings) << noise;
    EXPECT_GT(hz_sd, 0.6 * hz_se / kKeyings) << noise;
    EXPECT_LT(hz_sd, 1.6 * hz_se / kKeyings) << noise;
  }
}

// A weak tone on a strong carrier, as a fading mobile's is between its
// fades: keying `s` of one radio.
KeyUp weak_tone_keying(int s) {
  KeyUp k;
  k.level = 2.5;
  k.noise = 0.5;
  k.ring = 6;
  k.phase = 0.41 * s;
  return k;
}

// A mobile's fades bring bursts of noise and clicks through the tone for a
// few milliseconds, which least squares would weigh as much as the rest of
// their block. Left out, the level spreads little more than without them,
// and its error says so.
TEST(ToneFit, BurstsOfAFadingCarrierAreLeftOut) {
  double clean2 = 0, faded2 = 0, se2 = 0;
  int found = 0;
  constexpr int kKeyings = 30;
  for (int s = 0; s < kKeyings; ++s) {
    KeyUp k = weak_tone_keying(s);
    const ident::ToneMeasure clean = measured(draw(k, 300 + uint32_t(s)));
    ASSERT_GT(clean.hz, 0) << s;
    clean2 += (clean.level - 2.5) * (clean.level - 2.5);
    k.fades = {400 + 13 * s, 760 + 7 * s};
    const ident::ToneMeasure faded = measured(draw(k, 300 + uint32_t(s)));
    if (faded.hz <= 0) continue;
    ++found;
    EXPECT_NEAR(faded.hz, 123.0, 0.5) << s;
    faded2 += (faded.level - 2.5) * (faded.level - 2.5);
    se2 += faded.level_se * faded.level_se;
  }
  const double clean_rms = std::sqrt(clean2 / kKeyings), faded_rms = std::sqrt(faded2 / found),
               se_rms = std::sqrt(se2 / found);
  std::printf(
      "bursts: tone found in %d of %d, level off by %.3f rms (%.3f without the bursts), its "
      "error says %.3f\n",
      found, kKeyings, faded_rms, clean_rms, se_rms);
  EXPECT_GE(found, kKeyings - 1);
  EXPECT_LT(faded_rms, 1.5 * clean_rms);
  EXPECT_LT(faded_rms, 1.6 * se_rms);
}

// What a fading carrier's bursts leave in the waveform itself: the lock-up
// is matched sample by sample, and so is the specified score, so a burst
// reads as a difference between two keyings of one radio. Bridged with
// the tone, the two match as if the carrier had not faded.
TEST(ToneFit, BridgedBurstsLeaveTheWaveformAsWithoutThem) {
  auto prepared = [](const KeyUp& k, uint32_t seed, bool bridge, ident::KeyUpMeasures* m,
                     uint8_t* cleaned) {
    std::vector<uint8_t> w = draw(k, seed);
    const ident::ToneMeasure t = measured(w);
    if (bridge) ident::bridge_bursts(t, ident::FadeBursts(w.data(), k.n), w.data(), k.n);
    ident::key_up_from_fit(w.data(), ident::kSignatureSamples, ident::key_up_fit(t), m);
    ident::REMOVE_NOISE(w.data(), cleaned, ident::kSignatureSamples);
  };
  struct Sums {
    double correlation = 0, score = 0;
  } clean, faded, bridged;
  constexpr int kKeyings = 10;
  for (int s = 0; s < kKeyings; ++s) {
    KeyUp k = weak_tone_keying(s);
    ident::KeyUpMeasures a, b;
    uint8_t ca[ident::kSignatureSamples], cb[ident::kSignatureSamples];
    prepared(k, 500 + uint32_t(s), false, &a, ca);
    auto add = [&](Sums& to) {
      to.correlation += ident::lockup_correlation(a, b) / kKeyings;
      to.score += ident::SCORE_MATCH(ca, cb, ident::kScorePositions) / double(kKeyings);
    };
    prepared(k, 600 + uint32_t(s), false, &b, cb);
    add(clean);
    // A clean carrier has no burst to bridge.
    std::vector<uint8_t> w = draw(k, 600 + uint32_t(s)), same = w;
    EXPECT_FALSE(
        ident::bridge_bursts(measured(w), ident::FadeBursts(w.data(), k.n), w.data(), k.n));
    EXPECT_EQ(w, same);
    k.fades = {150 + 5 * s, 380 + 9 * s};
    prepared(k, 600 + uint32_t(s), false, &b, cb);
    add(faded);
    prepared(k, 600 + uint32_t(s), true, &b, cb);
    add(bridged);
  }
  std::printf(
      "bridged bursts: lock-up correlation %.3f (%.3f unbridged, %.3f without bursts), "
      "specified score %.0f (%.0f, %.0f)\n",
      bridged.correlation, faded.correlation, clean.correlation, bridged.score, faded.score,
      clean.score);
  EXPECT_LT(faded.correlation, clean.correlation - 0.1);
  EXPECT_GT(bridged.correlation, clean.correlation - 0.03);
  EXPECT_LT(faded.score, clean.score - 1000);
  EXPECT_GT(bridged.score, clean.score - 300);
}

// A strong carrier leaves too little noise to dither the samples' steps: a
// tone of two steps is then read from where it crosses them, and its level
// must not move with where the DC level and the peaks fall between steps.
TEST(ToneFit, AStrongCarriersLevelHoldsWhereNoNoiseDithersTheSteps) {
  for (const double noise : {0.0, 0.1}) {
    KeyUp k;
    k.level = 2.3;
    k.ring = 2;
    k.noise = noise;
    double sum = 0, sum2 = 0, se = 0;
    constexpr int kKeyings = 24;
    for (int s = 0; s < kKeyings; ++s) {
      k.phase = 0.61 * s;
      k.dc = 3 + 0.043 * s;  // the carrier's offset, from keying to keying
      const ident::ToneMeasure m = measured(draw(k, 200 + uint32_t(s)));
      ASSERT_GT(m.hz, 0) << noise;
      sum += m.level, sum2 += m.level * m.level, se += m.level_se;
    }
    const double mean = sum / kKeyings, sd = std::sqrt(sum2 / kKeyings - mean * mean);
    EXPECT_NEAR(mean, 2.3, 0.023) << noise;  // 1 %: what a keying may move
    EXPECT_LT(sd, 0.015) << noise;           // least squares alone: 0.05 and more
    // And the errors it gives say so.
    EXPECT_GT(sd, 0.4 * se / kKeyings) << noise;
    EXPECT_LT(sd, 2.5 * se / kKeyings) << noise;
  }
}

TEST(ToneFit, TwoKeyingsOfARadioAgreeTwoUnitsThreePercentApartDoNot) {
  KeyUp radio;
  radio.noise = 0.5;  // a strong carrier: the fits are good to some 0.3 %
  KeyUp other = radio;
  other.level = radio.level * 1.03;
  KeyUp again = radio;
  again.phase = 2.1;  // an encoder that runs free
  again.ring_hz = 150;
  // The query read from a recording, the library's clips.
  KeyUp query = radio;
  query.n = ident::kToneReadSamples;
  const ident::ToneMeasure a = measured(draw(query, 1));
  const ident::ToneMeasure b = measured(draw(again, 2));
  const ident::ToneMeasure c = measured(draw(other, 3));
  const double same = ident::tone_level_llr(a, b), differs = ident::tone_level_llr(a, c);
  EXPECT_GT(same, 1.5);
  EXPECT_LT(differs, 0);
  EXPECT_GT(ident::tone_frequency_llr(a, b), 1);
  // The next standard tone is another radio, whatever the level says.
  KeyUp next = radio;
  next.tone_hz = 127.3;
  EXPECT_LT(ident::tone_frequency_llr(a, measured(draw(next, 4))), -3);
  // In deep noise the fit is coarse and a few percent say little either
  // way; one bad fit costs a bounded amount.
  KeyUp noisy = radio, noisy_other = other;
  noisy.noise = noisy_other.noise = 12;
  const double coarse =
      ident::tone_level_llr(measured(draw(noisy, 5)), measured(draw(noisy_other, 6)));
  EXPECT_GT(coarse, -1);
  EXPECT_LT(coarse, 1.5);
  KeyUp louder = radio;
  louder.level = 2 * radio.level;
  EXPECT_GT(ident::tone_level_llr(a, measured(draw(louder, 7))), -4.5);
}

TEST(ToneFit, NoToneSaysNothing) {
  KeyUp silent;
  silent.level = 0;
  const ident::ToneMeasure none = measured(draw(silent, 1));
  EXPECT_EQ(none.hz, 0);
  // A ring in the tone band that dies is not a tone.
  silent.ring = 40;
  silent.decay = 250;
  EXPECT_EQ(measured(draw(silent, 2)).hz, 0);
  const ident::ToneMeasure a = measured(draw(KeyUp{}, 3));
  EXPECT_EQ(ident::tone_level_llr(a, none), 0);
  EXPECT_EQ(ident::tone_frequency_llr(none, a), 0);
  // Too short a read is not measured.
  const std::vector<uint8_t> w = draw(KeyUp{}, 4);
  EXPECT_EQ(ident::measure_tone(w.data(), 300).hz, 0);
}

// Hum of a ground loop, louder than the units' levels differ (and here
// near the tone's own), lies under the tone and in the lock-up: fitted
// with the tone, it leaves the level as without it, and the lock-up free
// of it; with no tone, neither the fundamental nor a harmonic is taken for
// one.
TEST(ToneFit, MainsHumIsFittedWithTheToneAndTakenOutOfTheLockUp) {
  struct Case {
    double tone_hz, hum_hz;
  };
  for (const Case c : {Case{71.9, 50}, Case{71.9, 60}, Case{123.0, 60}, Case{203.5, 50},
                       Case{0, 50}, Case{0, 60}}) {
    KeyUp k;
    k.tone_hz = c.tone_hz;
    k.level = c.tone_hz > 0 ? 2.5 : 0;
    k.noise = 0.4;
    k.ring = 10;
    k.decay = 40;
    k.hum_hz = c.hum_hz;
    double level_error = 0, lockup_error = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      k.hum = 0;
      const ident::ToneMeasure clean = measured(draw(k, seed));
      k.hum = 2;
      k.hum_phase = 0.7 * seed;
      const std::vector<uint8_t> w = draw(k, seed);
      const ident::ToneMeasure m = measured(w);
      SCOPED_TRACE(testing::Message()
                   << c.tone_hz << " Hz under " << c.hum_hz << " Hz hum, seed " << seed);
      const int mains = c.hum_hz == 50 ? 0 : 1;
      EXPECT_NEAR(std::hypot(m.mains_p[mains], m.mains_q[mains]), 2, 0.1);
      EXPECT_EQ(std::hypot(m.mains_p[1 - mains], m.mains_q[1 - mains]), 0);
      if (c.tone_hz == 0) {
        EXPECT_EQ(m.hz, 0);
      } else {
        ASSERT_GT(m.hz, 0);
        EXPECT_NEAR(m.hz, c.tone_hz, 0.3);
        level_error = std::max(level_error, std::abs(m.level - clean.level));
      }
      // The lock-up after its ring: the noise and the rounding alone.
      ident::KeyUpMeasures lock;
      ident::key_up_from_fit(w.data(), ident::kSignatureSamples, ident::key_up_fit(m), &lock);
      double e = 0;
      for (int i = 200; i < lock.samples; ++i) e += lock.residual[i] * lock.residual[i];
      lockup_error = std::max(lockup_error, std::sqrt(e / (lock.samples - 200)));
    }
    SCOPED_TRACE(testing::Message() << c.tone_hz << " Hz under " << c.hum_hz << " Hz hum");
    // Fitted without the hum, the tone was lost or found off in 14 of these
    // 24 clips, and its level moved by up to 8 %; the hum's lines fitted with
    // it cost some of the precision (the clean clips' error is some 0.02).
    EXPECT_LT(level_error, 0.06);
    EXPECT_LT(lockup_error, 0.7);
  }
}

// The optional scorer measures a library file's whole key-up clip: a file
// whose clip changed past its first window is measured again (its measures
// are kept by a hash of all it read), and the query's longer read is used.
TEST(ToneFit, TheScorerMeasuresTheWholeClipAndAChangedClipAgain) {
  KeyUp radio;
  radio.noise = 0.5;
  KeyUp query = radio;
  query.n = ident::kToneReadSamples;
  const std::vector<uint8_t> q = draw(query, 1);
  ident::CompareBuffers b;
  ident::load_reference(b, q.data(), ident::kSignatureSamples, q.data(), 0);
  EXPECT_EQ(b.ref_key_up_count, ident::kSignatureSamples);
  ident::set_reference_key_up(b, q.data(), long(q.size()));
  std::vector<uint8_t> file = draw(radio, 2);
  const double own = ident::key_up_features(b, file.data(), long(file.size())).level;
  KeyUp other = radio;
  other.level *= 1.03;
  const std::vector<uint8_t> louder = draw(other, 2);
  std::copy(louder.begin() + 640, louder.end(), file.begin() + 640);
  const double changed = ident::key_up_features(b, file.data(), long(file.size())).level;
  EXPECT_GT(own, 1.5);
  EXPECT_LT(changed, own - 1);
  // The read for the tone: a library clip's key-up part, a recording's
  // next half second, never past the end.
  EXPECT_EQ(ident::key_up_read_samples(2400, 0), 1200);
  EXPECT_EQ(ident::key_up_read_samples(2400, 100), 1100);
  EXPECT_EQ(ident::key_up_read_samples(2400, 1500), 900);
  EXPECT_EQ(ident::key_up_read_samples(100000, 1000), ident::kToneReadSamples);
  EXPECT_EQ(ident::key_up_read_samples(100000, 99000), 1000);
  EXPECT_EQ(ident::key_up_read_samples(100000, 100000), 0);
}

// The lock-up the matched filters see is the window less the tone fitted
// over the clip: under a ring in the tone band that still lasts where the
// window's second half begins, the tone comes out whole and the ring stays.
TEST(ToneFit, TheLockUpIsLeftFreeOfTheToneUnderALastingRing) {
  KeyUp k;
  k.ring = 30;
  k.decay = 150;  // still 8 steps at sample 200
  k.noise = 0.5;
  double fitted = 0, own = 0;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    k.phase = 0.9 * seed;
    const std::vector<uint8_t> w = draw(k, seed);
    ident::KeyUpMeasures m, old;
    ident::key_up_from_fit(w.data(), ident::kSignatureSamples,
                           ident::key_up_fit(ident::measure_tone(w.data(), k.n)), &m);
    ident::measure_key_up(w.data(), ident::kSignatureSamples, &old);
    ASSERT_TRUE(m.valid);
    // What is left beside the ring (the DC level is taken out with the tone).
    auto error = [&](const ident::KeyUpMeasures& x) {
      double e = 0;
      for (int i = 0; i < x.samples; ++i) {
        const double ring =
            k.ring * std::exp(-i / k.decay) * std::cos(2 * kPi * k.ring_hz * i / 1e4);
        e += std::pow(x.residual[i] - ring, 2);
      }
      return std::sqrt(e / x.samples);
    };
    fitted += error(m) / 5, own += error(old) / 5;
  }
  EXPECT_LT(fitted, 0.8);  // the noise and the rounding: some 0.6 steps
  EXPECT_GT(own, 2 * fitted);
}

}  // namespace
}  // namespace ident_test
