// F3 and F4 on fixture files: quiet windows found, the keys that end a scan,
// the stretches and their one-sample skew, the end and the start of the
// file, windows above 100 samples, lowest_sample and the width put back.
//
// Noise is samples alternating 100 (even index) and 120 (odd): a window of
// 50 steps has activity 1000. The carrier is a level of 110.
#include "ident/quiet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ident_fixture.h"

namespace ident_test {
namespace {

std::vector<uint8_t> noise(size_t n) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = (i % 2) ? 120 : 100;
  return s;
}

void carrier(std::vector<uint8_t>& s, size_t from, size_t to, uint8_t level = 110) {
  for (size_t i = from; i < to && i < s.size(); ++i) s[i] = level;
}

class Quiet : public IdentTest {
 protected:
  void SetUp() override {
    IdentTest::SetUp();
    p->cfg.S.SAMPLE_SIZE = 50;
    p->cfg.S.LOW_VALUE = 500;
    pc->screen.setgraphmode(pc::VGAHI);
  }
  void bottom(const std::vector<uint8_t>& s, int32_t pos) {
    write("BOT.RAW", s);
    open("", "BOT.RAW");
    rigtrak::SET_BOTTOM_POS(*p, pos);
  }
};

TEST(WindowActivity, SumsStepsAcrossNPlusOneSamples) {
  std::vector<uint8_t> alt = noise(51);
  EXPECT_EQ(ident::window_activity(alt.data(), 50), 1000);
  std::vector<uint8_t> steady(51, 77);
  EXPECT_EQ(ident::window_activity(steady.data(), 50), 0);
  // Summed in 16 bits: 300 steps of 255 wrap.
  std::vector<uint8_t> wild(301);
  for (size_t i = 0; i < wild.size(); ++i) wild[i] = (i % 2) ? 255 : 0;
  EXPECT_EQ(ident::window_activity(wild.data(), 300), (300 * 255) % 65536);
}

TEST_F(Quiet, NextAlreadyQuietReturnsThePosition) {
  std::vector<uint8_t> s = noise(20000);
  carrier(s, 5000, 5200);
  bottom(s, 5000);
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 5000);
  EXPECT_EQ(p->ident.lowest_sample, 1000);  // the quiet window returns before it is counted
  EXPECT_EQ(p->ch.width, 600);
}

TEST_F(Quiet, NextFindsTheFirstQuietWindow) {
  std::vector<uint8_t> s = noise(20000);
  carrier(s, 500, 600);
  bottom(s, 0);
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 500);
  // The window 450..500 shares sample 500 (110 after 120): 49 x 20 + 10.
  EXPECT_EQ(p->ident.lowest_sample, 990);
  EXPECT_EQ(keys.polls, 10);  // a look at the keyboard after every window not quiet
}

TEST_F(Quiet, LaterStretchesReadOneSampleOn) {
  // After the first stretch (1000 samples) the next is read from 1001 while
  // the position counts on from 1000: the window "at 1550" is 1551..1601.
  std::vector<uint8_t> s = noise(20000);
  carrier(s, 1551, 1700);
  bottom(s, 0);
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 1550);
  EXPECT_EQ(p->ident.lowest_sample, 990);
  EXPECT_EQ(p->ch.width, 600);
  EXPECT_EQ(pc->screen.texts().back().text, "Searching Please Wait.");
}

TEST_F(Quiet, NextWindowsAbove100SamplesStayInsideWhatWasRead) {
  // Windows of 700: the second window of the first stretch reads 700..1400,
  // past the 1300 of a window read; the next stretch starts at 1401.
  p->cfg.S.SAMPLE_SIZE = 700;
  std::vector<uint8_t> s = noise(20000);
  carrier(s, 2101, 2900);
  bottom(s, 0);
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 2100);
  EXPECT_EQ(keys.polls, 3);
}

TEST_F(Quiet, NextRunsToTheEndOfTheFile) {
  // No carrier: the last stretch (4600..5800) is read as the file's last
  // window, whose padding past the end is the zero level: quiet at 5750.
  bottom(noise(5000), 0);
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 5750);
  // The window at 5700 holds the last 50 samples and the first 127: 980 + 7.
  EXPECT_EQ(p->ident.lowest_sample, 987);
  EXPECT_EQ(p->ch.width, 600);
}

// A key during the scan, then the answer; the third window is the first to
// see the key. Window 2 (50..100) is the quietest: steps of 18, 900.
struct AnswerCase {
  const char* name;
  bool forward;
  char answer;
  int32_t result;
};

const AnswerCase kAnswers[] = {
    {"next_N_the_window_scanned", true, 'N', 100},
    {"next_n_lower_case", true, 'n', 100},
    {"next_Y_the_quietest", true, 'Y', 50},
    // F4 from 2000: windows 1000, 950, ... ; the third read is 900..950.
    {"last_N", false, 'N', 850},
    {"last_Y_the_quietest", false, 'y', 900},
};

class QuietAnswer : public Quiet, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(QuietAnswer, EndsTheScan) {
  const AnswerCase& c = GetParam();
  std::vector<uint8_t> s = noise(20000);
  if (c.forward) {
    for (int i = 51; i < 100; i += 2) s[i] = 118;
  } else {
    for (int i = 951; i < 1000; i += 2) s[i] = 118;  // window 950..999: 27 + 49 x 18
  }
  bottom(s, c.forward ? 0 : 2000);
  keys.at_poll = {{3, ch('k')}};
  keys.answers = {ch(c.answer)};
  const int32_t got = c.forward ? ident::FIND_NEXT_QUIET(*p) : ident::FIND_LAST_QUIET(*p);
  EXPECT_EQ(got, c.result);
  EXPECT_EQ(p->ch.width, 600);
  EXPECT_FALSE(pc->keyboard.queued());  // the key and the answer were both taken
  bool asked = false;
  for (const auto& t : pc->screen.texts())
    if (t.text.find("Do you want the last hit (y/n):") == 0) asked = true;
  EXPECT_TRUE(asked);
}

INSTANTIATE_TEST_SUITE_P(Answers, QuietAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Quiet, OtherAnswerGoesOnEvenPastAQuietWindow) {
  std::vector<uint8_t> s = noise(20000);
  carrier(s, 300, 400);
  bottom(s, 0);
  // F3: a key at the first window, answered 'x'; quiet at 300 returns before
  // the keyboard is looked at.
  keys.at_poll = {{1, ch('k')}};
  keys.answers = {ch('x')};
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 300);
  // F4 from 1400 over a carrier at 350..399: windows 400 (1007), 350
  // (quiet, counted; the key at poll 2 answered 'x': on), 300, 250 ('N').
  std::vector<uint8_t> s2 = noise(20000);
  carrier(s2, 350, 400, 127);
  bottom(s2, 1400);
  keys.polls = 0;
  keys.at_poll = {{2, ch('k')}, {4, ch('k')}};
  keys.answers = {ch('x'), ch('N')};
  EXPECT_EQ(ident::FIND_LAST_QUIET(*p), 200);
  EXPECT_EQ(p->ident.lowest_sample, 0);
}

TEST_F(Quiet, LastReturnsTheWindowBeforeTheQuietOne) {
  std::vector<uint8_t> s = noise(20000);
  carrier(s, 3000, 3050, 127);  // from 127 the first step is 0 too
  bottom(s, 5000);
  EXPECT_EQ(ident::FIND_LAST_QUIET(*p), 2950);
  EXPECT_EQ(p->ident.lowest_sample, 0);  // F4 counts the quiet window
}

TEST_F(Quiet, LastReadsFarBackThroughBlocks) {
  std::vector<uint8_t> s = noise(300000);
  carrier(s, 1000, 1050);
  bottom(s, 290000);
  EXPECT_EQ(ident::FIND_LAST_QUIET(*p), 950);
  // Each noise window starts from 127: 27 + 49 x 20 = 1007, never below
  // 1000; the carrier window 17.
  EXPECT_EQ(p->ident.lowest_sample, 17);
}

TEST_F(Quiet, LastBeforePosition1000ShowsError100) {
  bottom(noise(20000), 999);
  keys.answers = {ch(' ')};
  EXPECT_EQ(ident::FIND_LAST_QUIET(*p), 0);
  const std::string text = screen_text();
  EXPECT_NE(text.find("Could not seek in bottom line: error lseek find last"), std::string::npos)
      << text;
  EXPECT_NE(text.find("The DOS error reported is: Invalid argument"), std::string::npos);
}

TEST_F(Quiet, LastRunningIntoTheStartShowsError100) {
  bottom(noise(20000), 1120);  // windows 120, 70, 20, then -30
  keys.answers = {ch(' ')};
  EXPECT_EQ(ident::FIND_LAST_QUIET(*p), 0);
  EXPECT_NE(screen_text().find("error lseek find last"), std::string::npos);
  EXPECT_EQ(keys.polls, 2);
}

TEST_F(Quiet, WithoutABottomFileBothGiveZero) {
  p->ident.lowest_sample = 77;
  EXPECT_EQ(ident::FIND_NEXT_QUIET(*p), 0);
  EXPECT_EQ(ident::FIND_LAST_QUIET(*p), 0);
  EXPECT_EQ(p->ident.lowest_sample, 77);
}

}  // namespace
}  // namespace ident_test
