// A library file's key-down clip measured as its key-up clip is, and the
// two joined: a clip pair drawn as a receiver gives it (a tone at a unit's
// level over a DC level, a lock-up ringing at key-up, a reverse burst's
// phase, voice over the key-down clip's start, an unkey chirp at its end,
// Gaussian noise, rounding to steps).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ident/base/library.h"
#include "ident/base/tone_fit.h"
#include "pc/dos/dos.h"

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kClip = ident::kToneClipSamples;

struct Keying {
  double tone_hz = 123.0, level = 12, noise = 1.0, phase = 0;
  double burst_deg = 180;  // the key-down clip's phase, from burst_at on
  int burst_at = 0;        // where the reverse burst begins in it
  double voice = 0;        // steps: a voiced syllable over its first 45 ms
  double chirp_hz = 0;     // steps of pull over its last 6 ms
  double down_level = 0;   // 0: the key-up clip's level
};

struct Noise {
  uint32_t s;
  double uniform() {
    s = s * 1664525u + 1013904223u;
    return ((s >> 8) + 0.5) / 16777216.0;
  }
  double gauss() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform()); }
};

uint8_t step(double x) { return uint8_t(std::lround(std::fmin(255, std::fmax(0, 127 + x)))); }

// The file: its key-up clip, then its key-down clip, a second later.
std::vector<uint8_t> draw(const Keying& k, uint32_t seed) {
  Noise r{seed * 2654435761u + 7};
  std::vector<uint8_t> w(2 * kClip);
  const double w0 = 2 * kPi * k.tone_hz / 10000;
  for (int i = 0; i < kClip; ++i)
    w[size_t(i)] =
        step(3 + k.level * std::sin(w0 * i + k.phase) +
             25 * std::exp(-i / 80.0) * std::cos(2 * kPi * 140 * i / 10000) + k.noise * r.gauss());
  const double level = k.down_level > 0 ? k.down_level : k.level;
  for (int i = 0; i < kClip; ++i) {
    const int t = 10000 + i;
    const double ph = k.phase + (i >= k.burst_at ? k.burst_deg * kPi / 180 : 0);
    double x = 3 + level * std::sin(w0 * t + ph) + k.noise * r.gauss();
    if (i < 450) {  // a voice: 140 Hz and its harmonics, fading out
      const double env = k.voice * (1 - i / 450.0);
      for (int h = 1; h <= 4; ++h) x += env / h * std::sin(2 * kPi * 140 * h * i / 10000 + h);
    }
    if (i >= kClip - 60) x += k.chirp_hz * std::pow((i - (kClip - 60)) / 60.0, 2);
    w[size_t(kClip + i)] = step(x);
  }
  return w;
}

struct Both {
  ident::ToneMeasure up, joined;
};

Both measured(const std::vector<uint8_t>& w) {
  Both m;
  ident::DcsMeasure d;
  ident::measure_signalling(w.data(), kClip, nullptr, 0, &m.up, &d);
  ident::measure_signalling(w.data(), kClip, w.data() + kClip, kClip, &m.joined, &d);
  return m;
}

// A reverse burst's tone (its phase shifted, from the clip's start or from
// a few ms in, as a mark off by 20 samples puts it) holds the level: joined,
// the level's error is some 1/sqrt(2) of the key-up clip's alone, and the
// levels spread as that error says.
TEST(KeyDownClip, AReverseBurstsToneHalvesTheLevelsVariance) {
  for (const int burst_at : {0, 40}) {
    Keying k;
    k.burst_at = burst_at;
    k.chirp_hz = 20;
    double ratio = 0, sum = 0, sum2 = 0, se = 0;
    constexpr int kKeyings = 40;
    for (int s = 0; s < kKeyings; ++s) {
      k.phase = 0.41 * s;
      const Both m = measured(draw(k, 10 + uint32_t(s)));
      ASSERT_GT(m.joined.hz, 0);
      ratio += m.joined.level_se / m.up.level_se / kKeyings;
      sum += m.joined.level, sum2 += m.joined.level * m.joined.level, se += m.joined.level_se;
      EXPECT_EQ(m.joined.dc, m.up.dc);  // the lock-up is still taken from the key-up's fit
      EXPECT_EQ(m.joined.from, m.up.from);
    }
    EXPECT_GT(ratio, 0.6) << burst_at;
    EXPECT_LT(ratio, 0.8) << burst_at;
    const double mean = sum / kKeyings, sd = std::sqrt(sum2 / kKeyings - mean * mean);
    EXPECT_NEAR(mean, 12, 0.03) << burst_at;
    EXPECT_LT(sd, 1.6 * se / kKeyings) << burst_at;
  }
}

// Voice over the key-down clip's start (its fundamental in the tone band)
// is weighed for what it leaves: the level stays the unit's. A key-down
// clip whose level differs (a misread) leaves the key-up clip's as it was.
TEST(KeyDownClip, VoiceOverItsStartDoesNotPullTheLevel) {
  Keying k;
  k.voice = 40;
  double pulled = 0, off = 0;
  for (uint32_t s = 0; s < 10; ++s) {
    k.phase = 0.7 * s;
    const Both m = measured(draw(k, 50 + s));
    ASSERT_GT(m.joined.hz, 0);
    pulled = std::max(pulled, std::abs(m.joined.level - 12) / m.joined.level_se);
    off = std::max(off, std::abs(m.joined.hz - 123) / m.joined.hz_se);
  }
  EXPECT_LT(pulled, 3.5);
  EXPECT_LT(off, 4);
  Keying other = k;
  other.voice = 0;
  other.down_level = 12 * 1.1;
  const Both m = measured(draw(other, 3));
  EXPECT_EQ(m.joined.level, m.up.level);
  EXPECT_EQ(m.joined.level_se, m.up.level_se);
}

// A key-down clip too short for its level check clear of the unkey chirp (a
// file of a clip and a little more) is not measured, and nothing before it
// is read: the clip alone in a buffer of its own size.
TEST(KeyDownClip, AShortKeyDownClipIsNotMeasured) {
  const std::vector<uint8_t> w = draw(Keying{}, 4);
  for (const int n : {400, 450, 499}) {
    const std::vector<uint8_t> down(w.end() - n, w.end());
    EXPECT_EQ(ident::measure_key_down_tone(down.data(), n).hz, 0) << n;
    ident::ToneMeasure joined;
    ident::DcsMeasure d;
    ident::measure_signalling(w.data(), kClip, down.data(), n, &joined, &d);
    EXPECT_EQ(joined.level_se, measured(w).up.level_se) << n;
  }
  EXPECT_GT(ident::measure_key_down_tone(w.data() + kClip, kClip).hz, 0);
}

// Through the scorer's file reads: a library file's key-down clip is read
// and weighed, a changed key-down clip is measured again (the fit cache is
// keyed by both clips), and the key-down score is the one the specified
// scorer gives from the same file, however long the file.
TEST(KeyDownClip, AChangedKeyDownClipIsMeasuredAgain) {
  EXPECT_EQ(ident::key_down_clip_start(2400), 1200);
  EXPECT_EQ(ident::key_down_clip_start(3000), 1800);
  EXPECT_EQ(ident::key_down_clip_start(1500), 1200);
  EXPECT_EQ(ident::key_down_clip_start(1200), -1);
  EXPECT_EQ(ident::key_down_clip_start(300), -1);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("key_down_clip_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& w) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(w.data(), 1, w.size(), f), w.size());
    std::fclose(f);
  };
  Keying k;
  k.noise = 0.4;
  write("Q.G01", draw(k, 1));
  auto q = pc::dos::File::open_read((dir / "Q.G01").string());
  ASSERT_TRUE(q);
  ident::CompareBuffers b;
  ident::load_reference(b, *q, 0);
  EXPECT_EQ(b.ref_key_down_count, kClip);
  Keying other = k;
  other.down_level = 12 * 1.012;  // within what the key-up clip alone tells
  std::vector<uint8_t> file = draw(k, 2);
  const std::vector<uint8_t> louder = draw(other, 2);
  for (const size_t extra : {size_t(0), size_t(500)}) {
    std::vector<uint8_t> own = file, changed = file;
    std::copy(louder.begin() + kClip, louder.end(), changed.begin() + kClip);
    // A longer file: its last clip is the key-down clip.
    own.insert(own.begin() + kClip, extra, 127);
    changed.insert(changed.begin() + kClip, extra, 127);
    write("A.G01", own);
    const auto a =
        ident::score_file(b, (dir / "A.G01").string(), INT32_MIN, ident::Scorer::Spectral);
    const auto as = ident::score_file(b, (dir / "A.G01").string(), INT32_MIN);
    write("A.G01", changed);
    const auto c =
        ident::score_file(b, (dir / "A.G01").string(), INT32_MIN, ident::Scorer::Spectral);
    EXPECT_GT(a.sot_score, c.sot_score + 100) << extra;
    EXPECT_EQ(a.eot_score, as.eot_score) << extra;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ident_test
