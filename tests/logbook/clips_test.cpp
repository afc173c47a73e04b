// Clip export: F10 and F11 against a 200,000-sample recording whose bytes
// never repeat, so each output is compared with the slices it must hold. The
// disk-full case is in tests/e2e/forms_e2e.cpp (it needs a file size limit
// on the whole process).
#include "logbook/clips.h"

#include "forms_fixture.h"
#include "viewer/commands.h"

namespace forms_test {
namespace {

constexpr long kLen = 200000;

class Clips : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    src = samples(kLen);
    write_bytes(dir / "BOT.RAW", src);
    open_bottom("BOT.RAW");
  }
  // Replaces a pre-filled answer (an address or the name).
  void answer(const std::string& text) {
    press({kDel});
    type(text);
    press({kEnter});
  }
  void f10() { logbook::EXPORT_RANGE(*p); }
  void f11() { logbook::EXPORT_TWO_RANGES(*p); }
  std::string out(const std::string& name = "CLIP") const { return read_bytes(dir / name); }
  bool has(const std::string& text) const { return screen_text().find(text) != std::string::npos; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string src;
};

TEST_F(Clips, F11DefaultsAfterSAndTGiveKeyUpAndKeyDown) {
  p->ch.bottom.position = 50000;
  rigtrak::MARK_START(*p);
  p->ch.bottom.position = 59400;
  rigtrak::MARK_END(*p);  // 60,000: after the window
  press({kEnter, kEnter, kEnter, kEnter});
  answer("CLIP");
  f11();
  EXPECT_EQ(out(), src.substr(50000, 1200) + src.substr(60000 - 1200, 1200));
  EXPECT_EQ(row(1).substr(0, 25), "Enter Starting Address1: ");
  EXPECT_EQ(row(1).substr(34, 5), "50000");
  EXPECT_EQ(row(3).substr(34, 5), "51200");
  EXPECT_EQ(row(5).substr(34, 5), "58800");
  EXPECT_EQ(row(7).substr(34, 5), "60000");
  EXPECT_EQ(row(12).substr(0, 25), "SAVING PLEASE WAIT.......");
  EXPECT_FALSE(keys_left());
}

TEST_F(Clips, F10LongRangeGoesInChunksWithTheMessage) {
  answer("100000");
  answer("135000");
  answer("CLIP");
  f10();
  EXPECT_EQ(out(), src.substr(100000, 35000));
  EXPECT_TRUE(has("         Saving Long File: 35000")) << screen_text();
  EXPECT_FALSE(keys_left());
}

TEST_F(Clips, F10ShortRange) {
  answer("5000");
  answer("6000");
  answer("CLIP");
  f10();
  EXPECT_EQ(out(), src.substr(5000, 1000));
  EXPECT_FALSE(has("Saving Long File"));
  EXPECT_EQ(row(5).substr(0, 17), "Enter file name: ");
}

TEST_F(Clips, ReplaceQuestionNAsksAgainAndYReplaces) {
  write_bytes(dir / "CLIP", "old");
  answer("5000");
  answer("6000");
  answer("CLIP");
  type("n");
  answer("CLIP2");
  f10();
  EXPECT_EQ(out(), "old");
  EXPECT_EQ(out("CLIP2"), src.substr(5000, 1000));

  answer("5000");
  answer("6000");
  answer("CLIP");
  type("Y");
  f10();
  EXPECT_EQ(row(7).substr(9, 33), "Do you want to replace it? (Y/N):");
  EXPECT_EQ(out(), src.substr(5000, 1000));
  EXPECT_FALSE(keys_left());
}

TEST_F(Clips, F11ReplaceQuestionClearsThePromptRows) {
  write_bytes(dir / "CLIP", "old");
  p->ch.start_mark = 1000;
  p->ch.end_mark = 9000;
  press({kEnter, kEnter, kEnter, kEnter});
  answer("CLIP");
  type("y");
  f11();
  EXPECT_EQ(row(11).substr(9, 33), "Do you want to replace it? (Y/N):");
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(row(2), std::string(80, ' '));
  EXPECT_EQ(out(), src.substr(1000, 1200) + src.substr(7800, 1200));
}

// Each way out before the copy writes nothing and takes exactly its keys.
struct EndCase {
  const char* name;
  bool two_ranges;
  std::vector<std::string> answers;  // replaced answers, "" = accept as it is
  pc::Key last;                      // the key that ends it, or 0 for none
};

const EndCase kEndCases[] = {
    {"F10_esc_at_start", false, {}, kEsc},
    {"F10_zero_start", false, {"0"}, {}},
    {"F10_text_reads_zero", false, {"abc"}, {}},
    {"F10_esc_at_end", false, {"5000"}, kEsc},
    {"F10_zero_end", false, {"5000", "0"}, {}},
    {"F10_esc_at_name", false, {"5000", "6000"}, kEsc},
    {"F10_name_starting_with_0", false, {"5000", "6000", "0CLIP"}, {}},
    {"F10_esc_at_replace", false, {"5000", "6000", "OLD"}, kEsc},
    {"F11_esc_at_start1", true, {}, kEsc},
    {"F11_zero_end1", true, {"5000", "0"}, {}},
    {"F11_esc_at_start2", true, {"5000", ""}, kEsc},
    {"F11_zero_end2", true, {"5000", "", "9000", "0"}, {}},
    {"F11_esc_at_name", true, {"5000", "", "9000", ""}, kEsc},
    {"F11_esc_at_replace", true, {"5000", "", "9000", "", "OLD"}, kEsc},
};

class ClipEnds : public Clips, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ClipEnds, WritesNothing) {
  const EndCase& c = GetParam();
  write_bytes(dir / "OLD", "old");
  for (const std::string& a : c.answers) {
    if (a.empty())
      press({kEnter});
    else
      answer(a);
  }
  if (c.last.ch || c.last.scan) press({c.last});
  if (c.two_ranges)
    f11();
  else
    f10();
  EXPECT_EQ(files(), (std::vector<std::string>{"BOT.RAW", "OLD"}));
  EXPECT_EQ(out("OLD"), "old");
  EXPECT_FALSE(keys_left());
}

INSTANTIATE_TEST_SUITE_P(Ways, ClipEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An address the program cannot reach (a recording past 2 GiB) is refused
// with a message, not cut down to 2,147,483,647, and nothing is created.
TEST_F(Clips, AnAddressPast32BitsIsRefused) {
  for (const bool two_ranges : {false, true}) {
    answer("5000");
    if (two_ranges) press({kEnter});
    answer("2147483648");
    press({kEnter});  // the message's key
    two_ranges ? f11() : f10();
    EXPECT_TRUE(has("An address above 2147483647 cannot be reached.")) << screen_text();
    EXPECT_EQ(files(), (std::vector<std::string>{"BOT.RAW"}));
    EXPECT_FALSE(keys_left());
  }
}

TEST_F(Clips, AnEndAtOrBeforeItsStartIsRefused) {
  answer("6000");
  answer("6000");
  press({kEnter});  // the message's key
  f10();
  EXPECT_TRUE(has("The ending address must be after the starting address.")) << screen_text();
  answer("5000");
  press({kEnter});
  answer("9000");
  answer("8000");
  press({kEnter});
  f11();
  EXPECT_EQ(row(8).substr(0, 54), "The ending address must be after the starting address.");
  EXPECT_EQ(files(), (std::vector<std::string>{"BOT.RAW"}));
  EXPECT_FALSE(keys_left());
}

// Past the end of the recording only the bytes read reach the clip, and
// error page 1200 says that the counts differ.
struct PastEndCase {
  const char* name;
  bool two_ranges;
  std::vector<std::string> answers;
  long from, count;  // what the clip holds after the first range
};

const PastEndCase kPastEnd[] = {
    {"F10_short", false, {"199500", "200500"}, 199500, 500},
    {"F10_long", false, {"185000", "215000"}, 185000, 15000},
    {"F11_second_range", true, {"1000", "", "199000", "201000"}, 199000, 1000},
};

class ClipPastEnd : public Clips, public ::testing::WithParamInterface<PastEndCase> {};

TEST_P(ClipPastEnd, KeepsTheBytesReadAndShows1200) {
  const PastEndCase& c = GetParam();
  for (const std::string& a : c.answers) {
    if (a.empty())
      press({kEnter});
    else
      answer(a);
  }
  answer("CLIP");
  press({kEnter});  // the error page's key
  if (c.two_ranges)
    f11();
  else
    f10();
  const std::string first = c.two_ranges ? src.substr(1000, 1200) : "";
  EXPECT_EQ(out(), first + src.substr(size_t(c.from), size_t(c.count)));
  EXPECT_TRUE(has("The number of bytes written does not match the number")) << screen_text();
  EXPECT_TRUE(has("The DOS error reported is: No data available")) << screen_text();
  EXPECT_FALSE(keys_left());
}

INSTANTIATE_TEST_SUITE_P(Ranges, ClipPastEnd, ::testing::ValuesIn(kPastEnd),
                         [](const auto& info) { return std::string(info.param.name); });

// A range longer than the transfer buffer goes through it in pieces; nothing
// around the buffer is touched.
TEST_F(Clips, LongF11RangeStaysInsideTheTransferBuffer) {
  uint8_t* area = pc->memory.dma_area();
  constexpr uint32_t kSize = pc::ConventionalMemory::kDmaAreaSize;
  memset(area - 64, 0xA5, 64);
  memset(area + kSize, 0x5A, 64);
  answer("1000");
  answer("101000");
  answer("150000");
  answer("160000");
  answer("CLIP");
  f11();
  EXPECT_EQ(out(), src.substr(1000, 100000) + src.substr(150000, 10000));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(area[-1 - i], 0xA5) << i;
    EXPECT_EQ(area[kSize + i], 0x5A) << i;
  }
}

TEST_F(Clips, CreateFailureShowsPage1000) {
  answer("5000");
  answer("6000");
  answer("nodir/CLIP");
  press({kEnter});
  f10();
  EXPECT_EQ(row(3).substr(0, 30), "In saving the file: nodir/CLIP");
  EXPECT_EQ(row(5).substr(0, 29), "I could not create this file.");
  EXPECT_FALSE(keys_left());
}

// The recording being read is never the output: replacing it would empty it
// before the copy.
TEST_F(Clips, TheBottomRecordingIsNotAnOutput) {
  answer("5000");
  answer("6000");
  answer("BOT.RAW");
  press({kEsc});
  f10();
  EXPECT_TRUE(has("That is the bottom recording; choose another name.")) << screen_text();
  EXPECT_EQ(read_bytes(dir / "BOT.RAW"), src);
  EXPECT_FALSE(keys_left());
}

TEST_F(Clips, KeysF10AndF11LeaveTheGraphicsScreen) {
  p->disp.view_mode = 2;
  press({kEsc});
  EXPECT_EQ(rigtrak::KEY_DISPATCH(*p, 0, pc::scan::F10), rigtrak::kRedrawAll);
  EXPECT_EQ(p->disp.view_mode, 1);
  p->disp.filter_view = 1;
  press({kEsc});
  EXPECT_EQ(rigtrak::KEY_DISPATCH(*p, 0, pc::scan::F11), rigtrak::kRedrawAll);
  EXPECT_EQ(p->disp.filter_view, 0);
  EXPECT_FALSE(keys_left());
}

}  // namespace
}  // namespace forms_test

namespace forms_test {
namespace {

TEST_F(FormsTest, ClipsWithoutABottomRecordingAskNothing) {
  press({kEnter, kEnter});
  logbook::EXPORT_RANGE(*p);
  logbook::EXPORT_TWO_RANGES(*p);
  EXPECT_EQ(row(1).substr(0, 55), "There is no recording in the bottom trace to copy from.");
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_FALSE(keys_left());
}

}  // namespace
}  // namespace forms_test
