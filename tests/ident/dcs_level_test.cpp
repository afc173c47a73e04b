// A DCS code's level over a key-up clip, on clips drawn as a receiver gives
// them: a 23-bit code word sent as NRZ at 134.4 bit/s from anywhere in the
// word (an encoder that runs free), through the radio's low-pass (250 Hz), a
// lock-up ring after key-up, the receiver DC or AC coupled, Gaussian noise,
// rounding to steps. The level must be the unit's (to what the radio's
// low-pass makes of a step) and not follow a loop still settling under the
// code; two keyings must agree within the read's error and a unit 3 %
// louder must not; a tone or noise is no code. The word must tell one
// code from another, whatever the starting point and polarity, and not be
// misled by the turn-off code.
#include "ident/base/dcs_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ident/base/library.h"
#include "ident/base/tone_fit.h"

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Clip {
  uint32_t code = 0x4A3C95;  // 23 bits
  double level = 10;         // steps
  double start_bit = 0;      // where in the word the clip starts
  double corner_hz = 0;      // the receiver's AC coupling; 0: DC coupled
  double ring = 20, ring_hz = 120, decay = 80;
  // A loop ringing below the bit rate (`slow` steps at `slow_hz`, decaying
  // over `slow_decay` samples) and a tail of its settling (`tail_ms`).
  double slow = 0, slow_hz = 40, slow_decay = 200, tail = 0, tail_ms = 10;
  double tone_hz = 0;     // a CTCSS tone instead of the code
  double noise = 1;       // steps rms: 20 dB below a level of 10
  double radio_hz = 250;  // the radio's low-pass ahead of the modulator
  int n = 1200;
  int turn_off_at = -1;  // from here on the turn-off code: the bits alternate
  // A carrier fading near the receiver's threshold: from each of these
  // samples on, for 40 samples, noise of `burst` steps rms and, in its
  // middle, a click (a spike of 40 steps over two samples, alternate signs).
  std::vector<int> fades = {};
  double burst = 8;
  // Mains hum from a ground loop at the card's input: its peak in steps at
  // hum_hz, a third of it at the third harmonic.
  double hum = 0, hum_hz = 50, hum_phase = 0;
};

// A second-order low-pass (Butterworth) at `hz`, 10 kHz.
struct LowPass {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  explicit LowPass(double hz) {
    const double w = 2 * kPi * hz / 10000, al = std::sin(w) / (2 * 0.7071), c = std::cos(w);
    const double a0 = 1 + al;
    b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - al) / a0;
  }
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

std::vector<uint8_t> draw(const Clip& c, uint32_t seed) {
  std::vector<uint8_t> w(static_cast<size_t>(c.n));
  uint32_t s = seed * 2654435761u + 7;
  auto uniform = [&] {
    s = s * 1664525u + 1013904223u;
    return ((s >> 8) + 0.5) / 16777216.0;
  };
  LowPass radio(c.radio_hz);
  const double a = std::exp(-2 * kPi * c.corner_hz / 10000);
  double hp = 0, last = 0;
  for (int i = 0; i < c.n; ++i) {
    double v;
    if (c.tone_hz > 0) {
      v = std::sin(2 * kPi * c.tone_hz * i / 10000 + c.start_bit);
    } else {
      const long bit = static_cast<long>(std::floor(i * 134.4 / 10000 + c.start_bit));
      const bool one =
          c.turn_off_at >= 0 && i >= c.turn_off_at ? bit % 2 : (c.code >> (bit % 23)) & 1;
      v = radio(one ? 1 : -1);
    }
    v = c.level * v + c.ring * std::exp(-i / c.decay) * std::cos(2 * kPi * c.ring_hz * i / 10000) +
        c.slow * std::exp(-i / c.slow_decay) * std::cos(2 * kPi * c.slow_hz * i / 10000) +
        c.tail * std::exp(-i / (10 * c.tail_ms));
    if (c.corner_hz > 0) {
      hp = a * (hp + v - last);
      last = v;
      v = hp;
    }
    const double gn = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform());
    for (size_t f = 0; f < c.fades.size(); ++f) {
      const int k = i - c.fades[f];
      if (k < 0 || k >= 40) continue;
      v += c.burst * gn;
      if (k == 20 || k == 21) v += f % 2 ? -40 : 40;
    }
    const double hw = 2 * kPi * c.hum_hz * i / 10000 + c.hum_phase;
    v += c.hum * (std::sin(hw) + std::sin(3 * hw + 1.1) / 3);
    w[size_t(i)] =
        static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 128 + v + c.noise * gn))));
  }
  return w;
}

ident::DcsMeasure measured(const Clip& c, uint32_t seed) {
  const std::vector<uint8_t> w = draw(c, seed);
  return ident::measure_dcs(w.data(), static_cast<int>(w.size()));
}

double word_llr(const ident::DcsMeasure& a, const ident::DcsMeasure& b) {
  return ident::dcs_word_llr(ident::ToneMeasure{}, a, ident::ToneMeasure{}, b);
}

constexpr uint32_t kOtherCode = 0x5B1A6D;  // 23 bits, no shift of Clip's code

TEST(DcsLevel, TheCodesLevelIsFoundAt20DbDcOrAcCoupled) {
  for (const double corner : {0.0, 15.0}) {
    std::vector<ident::DcsMeasure> keyings;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      Clip c;
      c.corner_hz = corner;
      c.start_bit = 5.3 * seed;
      const ident::DcsMeasure m = measured(c, seed);
      ASSERT_GT(m.level, 0) << corner << " " << seed;
      // A step through the radio's low-pass and the coupling reads a few
      // percent off the unit's level, alike on every keying.
      EXPECT_NEAR(m.level, 10, 0.6) << corner << " " << seed;
      EXPECT_LT(m.level_se, 0.4) << corner << " " << seed;
      EXPECT_GT(m.from, 0);
      keyings.push_back(m);
    }
    double mean = 0;
    for (const ident::DcsMeasure& m : keyings) mean += m.level / double(keyings.size());
    for (const ident::DcsMeasure& m : keyings)
      EXPECT_LT(std::abs(m.level - mean), 3 * m.level_se) << corner << " " << m.level;
  }
}

// A loop that rings below the bit rate, or settles with a slow tail, is
// still moving the carrier when the code's steps already agree: the level
// must follow the code, not what drifts under it.
TEST(DcsLevel, ALoopRingingBelowTheBitRateDoesNotMoveTheLevel) {
  for (const double corner : {0.0, 15.0}) {
    double sum = 0, sum2 = 0;
    int found = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      Clip c;
      c.corner_hz = corner;
      c.start_bit = 0.57 * seed;
      c.slow = 40 + 5 * (seed % 4), c.slow_hz = 30 + 5 * (seed % 5), c.slow_decay = 150;
      c.tail = 20 * ((seed % 2) ? 1 : -1), c.tail_ms = 5 + 5 * (seed % 5);
      const ident::DcsMeasure m = measured(c, seed);
      if (m.level == 0) continue;
      ++found, sum += m.level, sum2 += m.level * m.level;
      EXPECT_NEAR(m.level, 10, 0.8) << corner << " " << seed;
    }
    ASSERT_GE(found, 10) << corner;
    const double mean = sum / found;
    EXPECT_LT(std::sqrt(sum2 / found - mean * mean), 0.3) << corner;  // 3 %
  }
}

// A code of a few steps on a strong carrier: nothing dithers the steps, so
// a level between two of them reads up to half a step off for a whole bit,
// more than a tenth of so small a code. It must still be found, to a tenth.
TEST(DcsLevel, AWeakCodeHeardCleanIsFound) {
  for (const double radio_hz : {150.0, 200.0, 250.0}) {
    int found = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      Clip c;
      c.level = 3.3;
      c.noise = 0;
      c.corner_hz = 15;
      c.radio_hz = radio_hz;
      c.start_bit = 0.57 * seed;
      const ident::DcsMeasure m = measured(c, seed);
      if (m.level == 0) continue;
      ++found;
      EXPECT_NEAR(m.level, 3.3, 0.33) << radio_hz << " " << seed;
    }
    EXPECT_GE(found, 17) << radio_hz;
  }
}

// A weak code on a strong carrier behind an AC coupling, as a mobile's is:
// keying `seed` of one radio.
Clip weak_code(uint32_t seed) {
  Clip c;
  c.level = 3;
  c.noise = 0.4;
  c.corner_hz = 15;
  c.ring = 6;
  c.start_bit = 1.9 * seed;
  return c;
}

// A mobile's fades bring bursts of noise and clicks up through the code for
// a few milliseconds: a boundary read there steps by whatever the burst
// does, and a burst's squared step outweighs the code's in the search for
// the bit timing. The code must still be found at its level.
TEST(DcsLevel, BurstsOfAFadingCarrierDoNotMoveTheLevel) {
  int found = 0;
  double worst = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Clip c = weak_code(seed);
    c.fades = {int(430 + 7 * seed), int(805 - 5 * seed)};
    const ident::DcsMeasure m = measured(c, seed);
    if (m.level == 0) continue;
    ++found;
    worst = std::max(worst, std::abs(m.level - 3));
    EXPECT_NEAR(m.level, 3, std::max(0.3, 3 * m.level_se)) << seed;
  }
  EXPECT_GE(found, 9);  // a fade costs the boundaries it covers
  std::printf("bursts: a code found in %d of 12 clips, its level at most %.2f off\n", found, worst);
}

// Hum bends the lines either side of a boundary: at a step of 50 Hz hum a
// transition read some 0.4 step off, by the hum's phase there, and more for
// its third harmonic, while units lie a tenth of a step apart. A code's
// comb of lines lies beside the mains' over a clip, so the hum is fitted to
// the reads themselves and taken out. Here the hum is a third of the code:
// read as it stood, the level lay 0.32 step (rms) from the clean clip's.
TEST(DcsLevel, MainsHumIsTakenOutOfTheCodesSteps) {
  struct Case {
    double corner_hz, hum_hz;
  };
  double off2 = 0, se2 = 0;
  int cases = 0;
  for (const Case t : {Case{0, 50}, Case{15, 50}, Case{15, 60}}) {
    int heard = 0, found = 0;  // without hum, with it
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      Clip c = weak_code(seed);
      c.corner_hz = t.corner_hz;
      const ident::DcsMeasure clean = measured(c, seed);
      if (clean.level == 0) continue;
      ++heard;
      c.hum = 1;
      c.hum_hz = t.hum_hz;
      c.hum_phase = 0.53 * seed;
      const ident::DcsMeasure m = measured(c, seed);
      if (m.level == 0) continue;
      ++found, ++cases;
      off2 += (m.level - clean.level) * (m.level - clean.level);
      se2 += m.level_se * m.level_se;
    }
    EXPECT_GE(heard, 10) << t.hum_hz;
    EXPECT_GE(found, heard - 4) << t.hum_hz;  // a hum's harmonic can hide a code
  }
  const double off = std::sqrt(off2 / cases), se = std::sqrt(se2 / cases);
  std::printf("hum: a code's level %.3f off (rms) over %d clips, its error says %.3f\n", off, cases,
              se);
  EXPECT_LT(off, 0.27);
  EXPECT_LT(off, 1.5 * se);
}

// Strong hum (two thirds of the code here) can hide a code's bit timing
// from the clip as it stands. The timing is then looked for again less the
// hum the tone's fit found, and the code read from the clip with its own
// hum fit, at its level; a tone that the fit missed is not read as a code.
TEST(DcsLevel, ACodeThatHumHidesIsFoundLessTheTonesHum) {
  int hidden = 0, found = 0, false_codes = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    Clip c = weak_code(seed);
    c.hum = 2;
    c.hum_hz = seed % 2 ? 50 : 60;
    c.hum_phase = 0.53 * seed;
    const std::vector<uint8_t> w = draw(c, seed);
    if (ident::measure_dcs(w.data(), c.n).level > 0) continue;
    ++hidden;
    ident::ToneMeasure tone;
    ident::DcsMeasure dcs;
    ident::measure_signalling(w.data(), c.n, nullptr, 0, &tone, &dcs);
    if (dcs.level > 0) {
      ++found;
      EXPECT_NEAR(dcs.level, 3, std::max(0.3, 3 * dcs.level_se)) << seed;
      EXPECT_TRUE(ident::heard_hum(tone)) << seed;  // for the lock-up
    }
    // A tone too weak for the tone's fit under the same hum (it finds the
    // hum and no tone) is not read as a code.
    Clip t = c;
    t.tone_hz = 151.4;  // beside the third harmonic of 50 Hz
    t.level = 0.8;
    const std::vector<uint8_t> v = draw(t, seed);
    ident::measure_signalling(v.data(), t.n, nullptr, 0, &tone, &dcs);
    false_codes += dcs.level > 0;
  }
  std::printf("hum hides a code's timing in %d of 16 clips; found less the tone's hum in %d\n",
              hidden, found);
  EXPECT_GE(hidden, 8);
  EXPECT_GE(found, 2);  // read as the clip stands: none
  EXPECT_EQ(false_codes, 0);
}

TEST(DcsLevel, TwoKeyingsOfAUnitAgreeAUnitThreePercentLouderDoesNot) {
  Clip unit;
  unit.level = 12;
  unit.noise = 0.3;  // a strong carrier, DC coupled: the fits are good to some 0.5 %
  unit.decay = 40;   // a loop that locks within 10 ms
  Clip again = unit, louder = unit;
  again.start_bit = 11.6;  // another stretch of the word
  again.ring_hz = 135;
  louder.level = 12 * 1.03;
  louder.start_bit = 3.2;
  const ident::ToneMeasure no_tone;
  const ident::DcsMeasure a = measured(unit, 1), b = measured(again, 2), c = measured(louder, 3);
  EXPECT_GT(ident::dcs_llr(no_tone, a, no_tone, b), 1.5);
  EXPECT_LT(ident::dcs_llr(no_tone, a, no_tone, c), 0);
  // Behind an AC coupling the level is read less precisely, and says so:
  // the same unit still agrees.
  unit.corner_hz = again.corner_hz = 15;
  EXPECT_GT(ident::dcs_llr(no_tone, measured(unit, 1), no_tone, measured(again, 2)), 0.5);
}

TEST(DcsLevel, AToneOrNoiseIsNoCodeAndMixedSignallingCostsABoundedAmount) {
  for (const double hz : {67.0, 100.0, 136.5, 250.3}) {
    Clip tone;
    tone.tone_hz = hz;
    EXPECT_EQ(measured(tone, 1).level, 0) << hz;
  }
  Clip silent;
  silent.level = 0;
  for (uint32_t seed = 1; seed <= 5; ++seed) EXPECT_EQ(measured(silent, seed).level, 0) << seed;
  // A code on one side, a tone or nothing on the other: two radios, as far
  // as a misread allows.
  const ident::DcsMeasure code = measured(Clip{}, 1), none;
  ident::ToneMeasure tone, no_tone;
  tone.hz = 100, tone.level = 5;
  const double mixed = ident::dcs_llr(no_tone, code, tone, none);
  const double missing = ident::dcs_llr(no_tone, none, no_tone, code);
  EXPECT_LT(mixed, -2);
  EXPECT_GT(mixed, -4);
  EXPECT_LT(missing, 0);
  EXPECT_GT(missing, mixed);
  EXPECT_EQ(ident::dcs_llr(tone, none, tone, none), 0);
  EXPECT_EQ(ident::dcs_llr(no_tone, none, no_tone, none), 0);
  // Too short a read is not measured.
  const std::vector<uint8_t> w = draw(Clip{}, 4);
  EXPECT_EQ(ident::measure_dcs(w.data(), 300).level, 0);
}

// The scorer weighs a library file's code against the query's, and the fit
// cache keeps what it measured: the same evidence from a reloaded cache.
TEST(DcsLevel, TheScorerWeighsTheCodeAndTheCacheKeepsIt) {
  Clip unit;
  unit.level = 12;
  unit.noise = 0.3;
  unit.decay = 40;
  Clip again = unit, louder = unit;
  again.start_bit = 11.6;
  louder.level = 12 * 1.06;
  const std::vector<uint8_t> q = draw(unit, 1), own = draw(again, 2), other = draw(louder, 3);
  ident::CompareBuffers b;
  ident::load_reference(b, q.data(), ident::kSignatureSamples, q.data(), 0);
  ident::set_reference_key_up(b, q.data(), long(q.size()));
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("dcs_cache_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
        ".bin"))
          .string();
  std::filesystem::remove(path);
  ident::use_measure_cache(path);
  const ident::KeyUpFeatures same = ident::key_up_features(b, own.data(), long(own.size()));
  const ident::KeyUpFeatures differs = ident::key_up_features(b, other.data(), long(other.size()));
  EXPECT_GT(same.dcs, 1);
  EXPECT_LT(differs.dcs, 0);
  EXPECT_GT(same.code, 0.5);  // one code
  ASSERT_TRUE(ident::save_measure_cache());
  ident::use_measure_cache(path);  // the entries read back over those in memory
  EXPECT_DOUBLE_EQ(ident::key_up_features(b, own.data(), long(own.size())).dcs, same.dcs);
  EXPECT_DOUBLE_EQ(ident::key_up_features(b, other.data(), long(other.size())).dcs, differs.dcs);
  EXPECT_DOUBLE_EQ(ident::key_up_features(b, own.data(), long(own.size())).code, same.code);
  // Records whose words are all transitions: loaded they would change the
  // evidence. Under an older magic, or with a record's byte after its word
  // or its closing byte out of range, they are not loaded.
  std::string bytes;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, got);
    std::fclose(f);
  }
  constexpr size_t kRecord = 8 + 8 + 24 * 8 + 25, kWordAt = 8 + 8 + 24 * 8;
  ASSERT_EQ((bytes.size() - 8) % kRecord, 0u);
  for (size_t at = 8; at < bytes.size(); at += kRecord)
    for (size_t k = 0; k < 23; ++k) bytes[at + kWordAt + k] = 60;
  auto load = [&](const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    ident::use_measure_cache(path);
    return ident::key_up_features(b, own.data(), long(own.size())).code;
  };
  std::string older = bytes, damaged = bytes, closing = bytes;
  older[7] = 'B';
  for (size_t at = 8; at < bytes.size(); at += kRecord) {
    damaged[at + kWordAt + 23] = 1;
    closing[at + kRecord - 1] = 2;
  }
  EXPECT_DOUBLE_EQ(load(older), same.code);
  EXPECT_DOUBLE_EQ(load(damaged), same.code);
  EXPECT_DOUBLE_EQ(load(closing), same.code);
  EXPECT_NE(load(bytes), same.code);
  ident::use_measure_cache("");
  std::filesystem::remove(path);
}

// Two keyings of one code, from other points of the word, match whatever
// the receiver's coupling and polarity; another code, read over the same
// stretch, does not. Noise and a tone give no word.
TEST(DcsWord, KeyingsOfOneCodeMatchAnotherCodeDoesNot) {
  struct Case {
    double start_a, start_b, corner_hz;
    bool inverted, same;
  } const cases[] = {
      {0, 5.3, 0, false, true},     {3.6, 9.6, 15, false, true}, {20.6, 2.2, 0, true, true},
      {7.4, 1.0, 15, true, true},   {0, 0.4, 0, false, false},   {5.3, 5.9, 15, false, false},
      {12.2, 12.7, 0, true, false},
  };
  for (const Case& t : cases) {
    Clip a, b;
    a.start_bit = t.start_a, b.start_bit = t.start_b;
    a.corner_hz = b.corner_hz = t.corner_hz;
    if (!t.same) b.code = kOtherCode;
    if (t.inverted) b.code ^= 0x7FFFFF;
    const ident::DcsMeasure ma = measured(a, 1), mb = measured(b, 2);
    EXPECT_GE(ident::dcs_bits_read(ma), 12) << t.start_a;
    EXPECT_GE(ident::dcs_bits_read(mb), 12) << t.start_b;
    const double llr = word_llr(ma, mb);
    if (t.same) {
      EXPECT_GT(llr, 1) << t.start_a << " " << t.start_b;
    } else {
      EXPECT_LT(llr, -0.5) << t.start_a << " " << t.start_b;
    }
    // Bounded both ways: a shared code, a misread keying.
    EXPECT_LT(llr, std::log(0.98 / 0.15) + 1e-9);
    EXPECT_GT(llr, std::log(0.02 / 0.85) - 1e-9);
  }
  // No code, no word; a tone on either side says nothing here.
  Clip tone, silent;
  tone.tone_hz = 136.5;
  silent.level = 0;
  const ident::DcsMeasure code = measured(Clip{}, 3);
  for (const ident::DcsMeasure& none : {measured(tone, 1), measured(silent, 2)}) {
    EXPECT_EQ(ident::dcs_bits_read(none), 0);
    EXPECT_EQ(word_llr(code, none), 0);
  }
  ident::ToneMeasure heard;
  heard.hz = 100, heard.level = 5;
  EXPECT_EQ(ident::dcs_word_llr(heard, code, ident::ToneMeasure{}, code), 0);
  // A bit misread costs a bounded amount: the same code with one boundary
  // of the word turned still matches better than another code.
  ident::DcsMeasure misread = measured(Clip{}, 4);
  for (int8_t& w : misread.word)
    if (w != 0) {
      w = static_cast<int8_t>(-w);
      break;
    }
  EXPECT_GT(word_llr(code, misread), word_llr(code, measured(Clip{.code = kOtherCode}, 4)));
}

// A library file's key-down clip that ends in the turn-off code adds the
// word it read before it, and nothing of the alternation; one that is all
// turn-off adds no word, but its level.
TEST(DcsWord, TheKeyDownClipAddsTheWordNotTheTurnOff) {
  Clip up, down;
  up.start_bit = 2;
  down.start_bit = 1;
  down.ring = 0;
  down.turn_off_at = 900;
  const std::vector<uint8_t> u = draw(up, 1), d = draw(down, 2);
  const ident::DcsMeasure read = ident::measure_key_down_dcs(d.data(), int(d.size()));
  ASSERT_GT(ident::dcs_bits_read(read), 3);
  for (int k = 0; k < ident::kDcsWordBits; ++k)
    if (read.word[k] != 0) {
      EXPECT_LT((read.bit0 + k) * 10000 / 134.4, 900) << k;
    }
  ident::ToneMeasure tone;
  ident::DcsMeasure joined, alone;
  ident::measure_signalling(u.data(), int(u.size()), d.data(), int(d.size()), &tone, &joined);
  ident::measure_signalling(u.data(), int(u.size()), nullptr, 0, &tone, &alone);
  EXPECT_GT(ident::dcs_bits_read(joined), ident::dcs_bits_read(alone));
  // Another keying whose stretch of the word the key-up clip misses.
  Clip again;
  again.start_bit = 17;
  const ident::DcsMeasure other = measured(again, 3);
  EXPECT_GT(word_llr(joined, other), word_llr(alone, other));
  EXPECT_GT(word_llr(joined, other), 0.5);
  again.code = kOtherCode;
  EXPECT_LT(word_llr(joined, measured(again, 3)), -0.5);
  down.turn_off_at = 0;
  const std::vector<uint8_t> all = draw(down, 2);
  ident::measure_signalling(u.data(), int(u.size()), all.data(), int(all.size()), &tone, &joined);
  EXPECT_EQ(ident::dcs_bits_read(joined), ident::dcs_bits_read(alone));
  // The turn-off code is sent at the code's deviation: its steps join the
  // level, which a key-down clip of it alone gives too. A key-up clip of
  // it is a tone of half the bit rate, no code.
  EXPECT_LT(joined.level_se, 0.8 * alone.level_se);
  EXPECT_NEAR(joined.level, alone.level, 2 * alone.level_se);
  EXPECT_NEAR(ident::measure_key_down_dcs(all.data(), int(all.size())).level, 10, 0.6);
  EXPECT_EQ(ident::measure_dcs(all.data(), int(all.size())).level, 0);
}

}  // namespace
}  // namespace ident_test
