// The scoring primitives on buffers, with values worked out by hand, and the
// C command on two fixture files.
#include "ident/base/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ident/search.h"
#include "ident_fixture.h"

namespace ident_test {
namespace {

using ident::REMOVE_NOISE;
using ident::SCORE_MATCH;

// ---- points of one position ----
// With dB = 0 and dA = g > 0 both slopes are >= 0 (10 sign points) and the
// gap is g; the expected gap points are the range table of the scoring rule.
struct GapCase {
  int g;
  int gap_points;
};
const GapCase kGapCases[] = {
    {1, 40},     {2, 30},     {3, 20},     {4, 10},    {9, 10},    {10, 5},    {14, 5},
    {15, 0},     {20, 0},     {21, -10},   {30, -10},  {31, -20},  {40, -20},  {41, -30},
    {50, -30},   {51, -40},   {60, -40},   {61, -50},  {70, -50},  {71, -60},  {80, -60},
    {81, -70},   {90, -70},   {91, -80},   {100, -80}, {101, -85}, {150, -85}, {151, -135},
    {200, -135}, {201, -185}, {255, -185},
};

TEST(PositionPoints, GapTable) {
  for (const GapCase& c : kGapCases) {
    EXPECT_EQ(ident::position_points(c.g, 0), 10 + c.gap_points) << "G " << c.g;
    EXPECT_EQ(ident::position_points(0, -c.g), 10 + c.gap_points) << "G " << c.g << " negative";
  }
  EXPECT_EQ(ident::position_points(0, 0), 70);       // both flat: both sign points
  EXPECT_EQ(ident::position_points(7, 7), 60);       // same sign, no gap
  EXPECT_EQ(ident::position_points(-3, 3), 0 + 10);  // opposite signs, gap 6
  EXPECT_EQ(ident::position_points(255, -255), -185);
  EXPECT_EQ(ident::position_points(-100, 100), -135);
}

// ---- SCORE_MATCH ----
// A level of 127 that steps by `height` at index `at`: slopes of 50-sample
// sums are `height` at positions at-50..at-1 and 0 elsewhere.
std::vector<uint8_t> step(int at, int height = 10) {
  std::vector<uint8_t> b(ident::kCompareBufferSamples, 127);
  for (int i = at; i < 1200; ++i) b[i] = static_cast<uint8_t>(127 + height);
  return b;
}

std::vector<uint8_t> flat() { return std::vector<uint8_t>(ident::kCompareBufferSamples, 127); }

// Blocks of 50 high and 50 low: slopes of -100 and +100; `inverted` swaps
// high and low, so that every slope is the opposite.
std::vector<uint8_t> square(bool inverted) {
  std::vector<uint8_t> b(ident::kCompareBufferSamples, 127);
  for (int i = 0; i < 1200; ++i) {
    bool high = (i % 100) < 50;
    if (inverted) high = !high;
    b[i] = high ? 177 : 77;
  }
  return b;
}

struct ScoreCase {
  const char* name;
  std::function<std::vector<uint8_t>()> first, second;
  int32_t score;
};

// Worked out position by position:
// - flat/flat: 400 x 70.
// - identical steps at 200: 50 slope positions at 60, 350 at 70 = 27,500
//   (the delayed alignment: 40 x 60 + 20 x 15 + 340 x 70 = 26,500).
// - second delayed by 10 (step at 210): the delayed alignment is identical,
//   27,500; the plain one 26,500.
// - first delayed by 10 against the second: plain 26,500; delayed: 30 x 60 +
//   40 x 15 + 330 x 70 = 25,500; so 26,500.
// - delay of 5: 45 x 60 + 10 x 15 + 345 x 70 = 27,000 either way.
// - opposite squares: plain every position -135; delayed, per 50: 40 x -135
//   + 10 x 60; both negative, so 0.
// - a step of 5 against flat: 50 positions at 20 (sign 10, gap 5 earns 10).
const ScoreCase kScoreCases[] = {
    {"flat_flat", flat, flat, 28000},
    {"identical_steps", [] { return step(200); }, [] { return step(200); }, 27500},
    {"second_delayed_10", [] { return step(200); }, [] { return step(210); }, 27500},
    {"first_delayed_10", [] { return step(210); }, [] { return step(200); }, 26500},
    {"delay_5", [] { return step(200); }, [] { return step(205); }, 27000},
    {"opposite_squares", [] { return square(false); }, [] { return square(true); }, 0},
    {"small_step_vs_flat", flat, [] { return step(200, 5); }, 25500},
};

class ScoreMatch : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreMatch, Value) {
  const ScoreCase& c = GetParam();
  std::vector<uint8_t> a = c.first(), b = c.second();
  EXPECT_EQ(SCORE_MATCH(a.data(), b.data(), ident::kScorePositions), c.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScoreMatch, ::testing::ValuesIn(kScoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreMatchBounds, IdenticalWindowsLieBetween24000And28000) {
  // Any identical pair: 60 at a sloped position, 70 at a flat one.
  std::vector<uint8_t> a(ident::kCompareBufferSamples, 127);
  uint32_t r = 99;
  for (int i = 0; i < 1200; ++i) {
    r = r * 1103515245u + 12345u;
    a[i] = static_cast<uint8_t>(r >> 24);
  }
  int sloped = 0;
  for (int i = 0; i < 400; ++i) sloped += a[i + 50] != a[i];
  const int32_t s = SCORE_MATCH(a.data(), a.data(), 400);
  EXPECT_EQ(s, sloped * 60 + (400 - sloped) * 70);
  EXPECT_GE(s, 24000);
  EXPECT_LE(s, 28000);
}

// The rule written out from its range table, position by position, to check
// the fast scorer on many windows of every kind.
int32_t table_points(int dA, int dB) {
  int pts = (dA >= 0 && dB >= 0 ? 10 : 0) + (dA <= 0 && dB <= 0 ? 10 : 0);
  const int g = std::abs(dA - dB);
  const int upto[] = {0, 1, 2, 3, 9, 14, 20, 30, 40, 50, 60, 70, 80, 90, 100, 150, 200};
  const int value[] = {50, 40, 30, 20, 10, 5, 0, -10, -20, -30, -40, -50, -60, -70, -80, -85, -135};
  for (size_t k = 0; k < std::size(upto); ++k)
    if (g <= upto[k]) return pts + value[k];
  return pts - 185;
}

int32_t table_score(const uint8_t* a, const uint8_t* b, int positions) {
  int32_t best = 0;
  for (int offset : {0, 10}) {
    int32_t sum = 0;
    for (int i = 0; i < positions; ++i)
      sum += table_points(a[i + 50] - a[i], b[i + offset + 50] - b[i + offset]);
    best = std::max(best, std::max(sum, 0));
  }
  return best;
}

TEST(ScoreMatchBounds, AgreesWithTheRangeTableOnManyWindows) {
  uint32_t r = 2024;
  auto next = [&r] { return r = r * 1103515245u + 12345u, r >> 16; };
  std::vector<uint8_t> a(ident::kCompareBufferSamples), b(ident::kCompareBufferSamples);
  for (int round = 0; round < 300; ++round) {
    const int spread = 1 + round % 60;  // from smooth walks to wild noise
    int la = 127, lb = 127;
    for (int i = 0; i < 1200; ++i) {
      la = std::clamp(la + int(next() % (2 * spread + 1)) - spread, 0, 255);
      lb = round % 3 == 0 ? la : std::clamp(lb + int(next() % (2 * spread + 1)) - spread, 0, 255);
      a[i] = static_cast<uint8_t>(la);
      b[i] = static_cast<uint8_t>(lb);
    }
    for (int positions : {400, 1, 17, 0, 1000})
      ASSERT_EQ(SCORE_MATCH(a.data(), b.data(), static_cast<int16_t>(positions)),
                table_score(a.data(), b.data(), positions))
          << "round " << round << " positions " << positions;
    // With a threshold: exact above it, never above it otherwise.
    const int32_t exact = table_score(a.data(), b.data(), 400);
    for (int32_t threshold : {0, 1000, 13000, 20500, exact - 1, exact, 27999}) {
      const int32_t above = ident::SCORE_MATCH_ABOVE(a.data(), b.data(), 400, threshold);
      if (exact > threshold)
        ASSERT_EQ(above, exact) << "round " << round << " threshold " << threshold;
      else
        ASSERT_LE(above, threshold) << "round " << round << " threshold " << threshold;
    }
  }
}

// ---- REMOVE_NOISE ----
struct NoiseCase {
  const char* name;
  std::vector<uint8_t> input;  // the window and the sample after it
  int16_t length;
  std::vector<uint8_t> output;  // of a buffer that held 9s before
};

const NoiseCase kNoiseCases[] = {
    // Steps of exactly 5 up to and including the sample after the window.
    {"steps_of_5", {100, 105, 110, 115, 120, 125}, 5, {105, 110, 115, 120, 125, 9}},
    // Steps of 6: nothing kept, the output as it was.
    {"steps_of_6", {100, 106, 112, 118, 124, 130}, 5, {9, 9, 9, 9, 9, 9}},
    // The sample after the window is the last candidate, and can be noise.
    {"after_window_noise", {100, 101, 102, 200}, 3, {101, 102, 9, 9}},
    {"after_window_kept", {100, 101, 102, 104}, 3, {101, 102, 104, 9}},
    // Against the input's predecessor, not the last sample kept.
    {"predecessor_is_input", {100, 110, 111, 112}, 3, {111, 112, 9, 9}},
    // A spike drops itself and the sample after it.
    {"spike", {50, 50, 90, 50, 50}, 4, {50, 50, 9, 9, 9}},
    {"length_0", {100, 100}, 0, {9, 9}},
    {"length_negative", {100, 100}, -3, {9, 9}},
};

class RemoveNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(RemoveNoise, Output) {
  const NoiseCase& c = GetParam();
  std::vector<uint8_t> out(c.output.size(), 9);
  REMOVE_NOISE(c.input.data(), out.data(), c.length);
  EXPECT_EQ(out, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveNoise, ::testing::ValuesIn(kNoiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveNoiseWindow, Length600ExaminesSample600) {
  std::vector<uint8_t> in(ident::kCompareBufferSamples, 127), out(ident::kCompareBufferSamples, 9);
  REMOVE_NOISE(in.data(), out.data(), 600);
  EXPECT_EQ(out[599], 127);  // sample 600 kept
  EXPECT_EQ(out[600], 9);
  in[600] = 200;
  std::fill(out.begin(), out.end(), 9);
  REMOVE_NOISE(in.data(), out.data(), 600);
  EXPECT_EQ(out[598], 127);
  EXPECT_EQ(out[599], 9);  // sample 600 was noise
}

// ---- C ----
// Files read from their second sample: top steps 127 -> 137 at buffer index
// 200; the bottom too, with a spike of 200 at index 300.
//   raw: the spike's slopes (+63 at 250, -63 at 300) earn -40 each in place
//   of 70: 27,500 - 220 = 27,280 (the delayed alignment 26,500 - 220).
//   cleaned: both lose the step's first sample (step at 199); the bottom also
//   loses the spike and the sample after it, which only moves its tail
//   beyond the 460 samples scored: 27,500.
std::vector<uint8_t> c_file(bool spike) {
  std::vector<uint8_t> f(1300, 127);
  f[0] = 50;  // never read
  for (size_t j = 201; j < f.size(); ++j) f[j] = 137;
  if (spike) f[301] = 200;
  return f;
}

std::vector<uint8_t> levels(std::initializer_list<std::pair<int, uint8_t>> runs) {
  std::vector<uint8_t> out;
  for (auto [n, v] : runs) out.insert(out.end(), n, v);
  return out;
}

TEST_F(IdentTest, CompareTopBottomScoresAndSavesCleanedWindows) {
  write("TOP.RAW", c_file(false));
  write("BOT.RAW", c_file(true));
  open("TOP.RAW", "BOT.RAW");
  pc->screen.setgraphmode(pc::VGAHI);
  keys.answers = {ch('q')};
  EXPECT_EQ(ident::COMPARE_TOP_BOTTOM(*p).ch, 'q');
  EXPECT_EQ(pc->screen.mode(), pc::Mode::Text);
  const std::string text = screen_text();
  EXPECT_NE(text.find("The Best one with out noise remove is: 27280\n"), std::string::npos) << text;
  EXPECT_NE(text.find("The Best one is: 27500\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Saved comp1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Saved comp2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("On Line press any key..."), std::string::npos) << text;
  EXPECT_EQ(pc->screen.cells()[0].attr, 0x1F);  // white on blue
  EXPECT_EQ(read_all(dir / "comp1"), levels({{199, 127}, {999, 137}, {2, 127}}));
  EXPECT_EQ(read_all(dir / "comp2"), levels({{199, 127}, {997, 137}, {4, 127}}));
  // Samples past 1199 of the buffers are never written.
  EXPECT_EQ(p->ident.buffers.candidate[1200], 0);
  EXPECT_EQ(p->ident.buffers.ref_eot[2047], 0);
}

TEST_F(IdentTest, CompareWithoutFilesScoresFlatWindows) {
  keys.answers = {ch(' ')};
  ident::COMPARE_TOP_BOTTOM(*p);
  const std::string text = screen_text();
  EXPECT_NE(text.find("The Best one with out noise remove is: 28000\n"), std::string::npos);
  // 1199 samples kept (the sample after the window is 0): still flat.
  EXPECT_NE(text.find("The Best one is: 28000\n"), std::string::npos) << text;
  EXPECT_EQ(read_all(dir / "comp1"), std::vector<uint8_t>(1200, 127));
}

TEST_F(IdentTest, CompareReportsAFileItCannotSave) {
  fs::create_directory(dir / "comp1");  // a folder in the way
  write("comp2", std::vector<uint8_t>(5, 1));
  keys.answers = {ch(' ')};
  ident::COMPARE_TOP_BOTTOM(*p);
  const std::string text = screen_text();
  EXPECT_EQ(text.find("Saved comp1"), std::string::npos) << text;
  EXPECT_NE(text.find("Could not save comp1: Is a directory"), std::string::npos) << text;
  EXPECT_NE(text.find("Saved comp2"), std::string::npos) << text;
  EXPECT_EQ(read_all(dir / "comp2").size(), 1200u);
}

}  // namespace
}  // namespace ident_test
