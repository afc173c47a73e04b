// Trace channels: clamping of each channel, window reads near the end,
// names, swap, marks, width and the time of the bottom position.
#include "viewer/core/channels.h"

#include <cstring>

#include "logbook/base/log_record.h"
#include "trace_fixture.h"
#include "viewer/commands.h"

namespace trace_test {
namespace {

using namespace rigtrak;

enum class Op { Set, Move };

struct ClampCase {
  const char* name;
  int channel;
  long file_samples;
  int16_t width;
  Op op;
  int32_t value;          // requested position, or delta from 0 for Move
  int32_t start = 0;      // position before a Move
  int32_t after_op;       // stored position before any read
  int32_t after_read;     // position after READ_WINDOW
  long first_sample;      // sample expected at window[0]
  int samples_in_window;  // the rest of the window is the zero level
};

const ClampCase kClampCases[] = {
    {.name = "bottom_99300_kept",
     .channel = kBottomChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Set,
     .value = 99300,
     .after_op = 99300,
     .after_read = 99300,
     .first_sample = 99300,
     .samples_in_window = 600},
    {.name = "bottom_99301_snaps_to_last_window",
     .channel = kBottomChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Set,
     .value = 99301,
     .after_op = 99301,
     .after_read = 99450,
     .first_sample = 99450,
     .samples_in_window = 550},
    {.name = "bottom_minus5_lands_at_end",
     .channel = kBottomChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Set,
     .value = -5,
     .after_op = 99450,
     .after_read = 99450,
     .first_sample = 99450,
     .samples_in_window = 550},
    {.name = "top_minus5_reads_at_0",
     .channel = kTopChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Set,
     .value = -5,
     .after_op = -5,
     .after_read = 0,
     .first_sample = 0,
     .samples_in_window = 600},
    {.name = "top_5000000_width600",
     .channel = kTopChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Set,
     .value = 5000000,
     .after_op = 99450,
     .after_read = 99450,
     .first_sample = 99450,
     .samples_in_window = 550},
    {.name = "top_5000000_width1200",
     .channel = kTopChannel,
     .file_samples = 100000,
     .width = 1200,
     .op = Op::Set,
     .value = 5000000,
     .after_op = 98850,
     .after_read = 98850,
     .first_sample = 98850,
     .samples_in_window = 1150},
    {.name = "bottom_5000000_width1200",
     .channel = kBottomChannel,
     .file_samples = 100000,
     .width = 1200,
     .op = Op::Set,
     .value = 5000000,
     .after_op = 98850,
     .after_read = 98850,
     .first_sample = 98850,
     .samples_in_window = 1150},
    {.name = "bottom_a_minute_past_the_end",
     .channel = kBottomChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Move,
     .value = 600000,
     .start = 99300,
     .after_op = 699300,
     .after_read = 99450,
     .first_sample = 99450,
     .samples_in_window = 550},
    // A file shorter than its last window is that window from 0, also after
    // a move: the position never shows as negative.
    {.name = "bottom_file_shorter_than_width",
     .channel = kBottomChannel,
     .file_samples = 300,
     .width = 600,
     .op = Op::Set,
     .value = 0,
     .after_op = 0,
     .after_read = 0,
     .first_sample = 0,
     .samples_in_window = 300},
    {.name = "bottom_short_file_moved_a_window_on",
     .channel = kBottomChannel,
     .file_samples = 300,
     .width = 600,
     .op = Op::Move,
     .value = 600,
     .after_op = 600,
     .after_read = 0,
     .first_sample = 0,
     .samples_in_window = 300},
    {.name = "top_short_file_set_beyond_its_end",
     .channel = kTopChannel,
     .file_samples = 300,
     .width = 1200,
     .op = Op::Set,
     .value = 5000,
     .after_op = 0,
     .after_read = 0,
     .first_sample = 0,
     .samples_in_window = 300},
    {.name = "top_window_needs_100_more",
     .channel = kTopChannel,
     .file_samples = 100000,
     .width = 600,
     .op = Op::Set,
     .value = 99301,
     .after_op = 99301,
     .after_read = 99450,
     .first_sample = 99450,
     .samples_in_window = 550},
};

class ClampTest : public TraceTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, PositionAndWindow) {
  const ClampCase& c = GetParam();
  write("F.RAW", sawtooth(c.file_samples));
  if (c.channel == kTopChannel)
    open("F.RAW", "");
  else
    open("", "F.RAW");
  p->ch.width = c.width;
  Channel& ch = c.channel == kTopChannel ? p->ch.top : p->ch.bottom;
  if (c.op == Op::Set) {
    if (c.channel == kTopChannel)
      SET_TOP_POS(*p, c.value);
    else
      SET_BOTTOM_POS(*p, c.value);
  } else {
    ch.position = c.start;
    if (c.channel == kTopChannel)
      MOVE_TOP(*p, c.value);
    else
      MOVE_BOTTOM(*p, c.value);
  }
  EXPECT_EQ(ch.position, c.after_op);
  const uint8_t* w = READ_WINDOW(*p, c.channel);
  EXPECT_EQ(w, window.data());
  EXPECT_EQ(ch.position, c.after_read);
  for (int i = 0; i < c.width + 100; ++i) {
    uint8_t want = i < c.samples_in_window ? saw(c.first_sample + i) : 127;
    // Past the window proper the extra samples feed the average: they are
    // real samples while the file has them.
    if (i >= c.width && c.first_sample + i < c.file_samples) want = saw(c.first_sample + i);
    if (w[i] != want) {
      ADD_FAILURE() << "window[" << i << "] = " << int(w[i]) << ", want " << int(want);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClampTest, ::testing::ValuesIn(kClampCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceTest, ChannelWithoutFileReadsAsZero) {
  open("NONE.RAW", "MISSING.RAW");
  EXPECT_FALSE(p->ch.top.file.is_open());
  EXPECT_FALSE(p->ch.bottom.file.is_open());
  SET_TOP_POS(*p, 1234);
  SET_BOTTOM_POS(*p, 1234);
  EXPECT_EQ(GET_TOP_POS(*p), 0);
  EXPECT_EQ(GET_BOTTOM_POS(*p), 0);
  // Nor do the move keys move it, so no time is shown for a missing file.
  for (char key : {'6', '6', '3', '9'}) KEY_DISPATCH(*p, key, 0);
  KEY_DISPATCH(*p, 0, 73);  // PgUp: nothing
  EXPECT_EQ(GET_TOP_POS(*p), 0);
  EXPECT_EQ(GET_BOTTOM_POS(*p), 0);
  EXPECT_EQ(BOTTOM_TIME(*p, 1), 0);
  EXPECT_EQ(BOTTOM_TIME(*p, 0), 0);
}

TEST_F(TraceTest, SwapIntoAChannelWithoutFileLeavesItAtZero) {
  write("F.RAW", sawtooth(100000));
  open("F.RAW", "MISSING.RAW");
  SET_TOP_POS(*p, 5000);
  SWAP_CHANNELS(*p);
  EXPECT_TRUE(p->ch.bottom.file.is_open());
  EXPECT_EQ(GET_BOTTOM_POS(*p), 5000);
  EXPECT_EQ(GET_TOP_POS(*p), 0);
}

// A sparse file of 3 GiB: positions stay 32-bit, the file counts as
// INT32_MAX samples long, and every clamp and read stays in that range.
TEST_F(TraceTest, FileOfThreeGibibytesIsInt32MaxSamplesLong) {
  const long long kBytes = 3LL << 30;
  { std::ofstream out(dir / "BIG.RAW", std::ios::binary); }
  fs::resize_file(dir / "BIG.RAW", static_cast<uintmax_t>(kBytes));
  open("BIG.RAW", "BIG.RAW");
  const int32_t last = INT32_MAX - 550;

  SET_TOP_POS(*p, 1000);  // F7 to 1000
  EXPECT_EQ(GET_TOP_POS(*p), 1000);
  READ_WINDOW(*p, kTopChannel);
  EXPECT_EQ(GET_TOP_POS(*p), 1000);

  SET_BOTTOM_POS(*p, -5);  // beyond the end as an unsigned number
  EXPECT_EQ(GET_BOTTOM_POS(*p), last);
  SET_TOP_POS(*p, -5);
  READ_WINDOW(*p, kTopChannel);
  EXPECT_EQ(GET_TOP_POS(*p), 0);

  SET_BOTTOM_POS(*p, INT32_MAX);
  READ_WINDOW(*p, kBottomChannel);
  EXPECT_EQ(GET_BOTTOM_POS(*p), last);

  // A minute on from the last window stops at the end, it does not wrap.
  KEY_DISPATCH(*p, '6', 0);
  EXPECT_EQ(GET_BOTTOM_POS(*p), INT32_MAX);
  READ_WINDOW(*p, kBottomChannel);
  EXPECT_EQ(GET_BOTTOM_POS(*p), last);
  EXPECT_EQ(BOTTOM_TIME(*p, 2), 59);

  p->ch.bottom.position = 2000000000;
  KEY_DISPATCH(*p, '6', 0);
  READ_WINDOW(*p, kBottomChannel);
  EXPECT_EQ(GET_BOTTOM_POS(*p), 2000600000);
}

TEST_F(TraceTest, BottomTimeOf37234567) {
  p->ch.bottom.position = 37234567;
  EXPECT_EQ(BOTTOM_TIME(*p, 2), 1);
  EXPECT_EQ(BOTTOM_TIME(*p, 1), 2);
  EXPECT_EQ(BOTTOM_TIME(*p, 0), 3);
}

TEST_F(TraceTest, AltTAfterTAndDUsesTheWidthOfTheJump) {
  write("F.RAW", sawtooth(100000));
  open("", "F.RAW");
  SET_BOTTOM_POS(*p, 20000);
  EXPECT_EQ(KEY_DISPATCH(*p, 'T', 0), kRedrawNothing);
  EXPECT_EQ(p->ch.end_mark, 20600);
  EXPECT_EQ(KEY_DISPATCH(*p, 'D', 0), kRedrawAll);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 20), kRedrawAll);
  EXPECT_EQ(GET_BOTTOM_POS(*p), 19400);
}

// In the four-strip view moves are not read back into the file, so a held
// key can run the position to the end of its range; moves and marks stop
// there instead of overflowing or wrapping round.
TEST_F(TraceTest, MovesAndMarksStopAtTheEndsOfTheRange) {
  write("F.RAW", sawtooth(100000));
  open("", "F.RAW");
  p->disp.view_mode = 2;
  p->ch.bottom.position = INT32_MAX - 100;
  EXPECT_EQ(KEY_DISPATCH(*p, 'T', 0), kRedrawNothing);
  EXPECT_EQ(p->ch.end_mark, INT32_MAX);
  KEY_DISPATCH(*p, '6', 0);
  EXPECT_EQ(GET_BOTTOM_POS(*p), INT32_MAX);
  p->ch.bottom.position = INT32_MIN + 10;
  KEY_DISPATCH(*p, '4', 0);
  EXPECT_EQ(GET_BOTTOM_POS(*p), INT32_MIN);
  p->ch.end_mark = INT32_MIN + 10;
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 20), kRedrawAll);
  EXPECT_EQ(GET_BOTTOM_POS(*p), 99450);  // beyond the end as an unsigned number
}

TEST_F(TraceTest, DerivedNamesFollowTheBottomFileAndSwap) {
  fs::create_directories(dir / "data");
  write("data/REC001.G01", sawtooth(1000));
  write("TOP.RAW", sawtooth(2000));
  open("TOP.RAW", "data/REC001.G01");
  EXPECT_STREQ(p->ch.hst_name, "data/REC001.HST");
  EXPECT_STREQ(p->ch.log_name, "data/REC001.LOG");
  char s[80];
  BOTTOM_SHORT_NAME(*p, s);
  EXPECT_STREQ(s, "REC001.G01");
  EXPECT_EQ(HST_EXISTS(*p), 0);
  EXPECT_EQ(logbook::LOG_EXISTS(p->ch.log_name), 0);
  write("data/REC001.HST", {1});
  write("data/REC001.LOG", {1});
  EXPECT_EQ(HST_EXISTS(*p), 1);
  EXPECT_EQ(p->ch.hst_exists, 1);
  EXPECT_EQ(logbook::LOG_EXISTS(p->ch.log_name), 1);

  p->ch.top.position = 111;
  p->ch.bottom.position = 222;
  p->ch.start_mark = 5;
  p->ch.end_mark = 605;
  p->ch.trans_no = 4;
  SWAP_CHANNELS(*p);
  EXPECT_STREQ(p->ch.top.name, "data/REC001.G01");
  EXPECT_STREQ(p->ch.bottom.name, "TOP.RAW");
  EXPECT_EQ(p->ch.top.position, 222);
  EXPECT_EQ(p->ch.bottom.position, 111);
  EXPECT_STREQ(p->ch.hst_name, "TOP.HST");
  EXPECT_STREQ(p->ch.log_name, "TOP.LOG");
  EXPECT_EQ(p->ch.start_mark, 5);
  EXPECT_EQ(p->ch.end_mark, 605);
  EXPECT_EQ(p->ch.trans_no, 4);
  EXPECT_TRUE(p->ch.top.file.is_open());
  EXPECT_TRUE(p->ch.bottom.file.is_open());
  EXPECT_EQ(p->ch.bottom.file.length().value_or(-1), 2000);
  TOP_SHORT_NAME(*p, s);
  EXPECT_STREQ(s, "REC001.G01");
}

TEST_F(TraceTest, LongNamesAreCutTo79Characters) {
  std::string name(120, 'N');
  SET_TOP_NAME(*p, name.c_str());
  SET_BOTTOM_NAME(*p, name.c_str());
  EXPECT_EQ(strlen(p->ch.top.name), 79u);
  EXPECT_EQ(strlen(p->ch.bottom.name), 79u);
  OPEN_CHANNELS(*p);
  EXPECT_LT(strlen(p->ch.hst_name), 80u);
}

TEST_F(TraceTest, ReopeningClosesTheOldFiles) {
  write("A.RAW", sawtooth(1000));
  write("B.RAW", sawtooth(1000));
  open("A.RAW", "B.RAW");
  pc::dos::Handle top = p->ch.top.file.handle(), bottom = p->ch.bottom.file.handle();
  OPEN_CHANNELS(*p);
  // Handles are reused when the old ones were closed first.
  EXPECT_EQ(std::min(p->ch.top.file.handle(), p->ch.bottom.file.handle()), std::min(top, bottom));
  CLOSE_CHANNELS(*p);
  EXPECT_FALSE(p->ch.top.file.is_open());
  EXPECT_FALSE(p->ch.bottom.file.is_open());
}

}  // namespace
}  // namespace trace_test
