// The transmission log: the record on disk, stepping with Tab, Shift-Tab and
// End, the listing of Ctrl-Tab and the minute search of Ctrl-F8, on small
// fixture logs made here. Not covered: drawing the trace screen afterwards
// (the viewer's tests) and the recorder writing logs (tests/sound, e2e).
#include "logbook/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logbook/base/log_record.h"
#include "pc/base/bytes.h"
#include "test_scope.h"
#include "viewer/core/channels.h"
#include "viewer/trace_fixture.h"

namespace {

using logbook::log_entry;
using trace_test::TraceTest;

// Every record made here is dated 14 March, which is why the listing tests expect 03/14. In these
// logs position 0 makes a closing record, so the opening record is written with position 1.
log_entry entry(uint32_t position, int hour = 10, int minute = 0, const char* name = "NOT TESTED") {
  log_entry e;
  e.position = position;
  e.hour = uint8_t(hour);
  e.minute = uint8_t(minute);
  e.day = 14;
  e.month = 3;
  pc::bytes::set_field(e.name, name);
  return e;
}

// The records are joined without a header or separator, so record k starts at byte 24 * k. The
// index used in the tests is therefore also the record's place in the file.
std::string encode_all(const std::vector<log_entry>& entries) {
  std::string bytes;
  for (const log_entry& e : entries) {
    uint8_t b[logbook::kLogEntrySize];
    logbook::encode_log_entry(e, b);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return bytes;
}

// Each direction is checked against the same hand-written bytes rather than by a round trip, so a
// mistake made alike in the encoder and the decoder still shows. The position is stored low byte
// first, day comes before month, and the name fills bytes 8 to 23, padded with NULs.
TEST(LogRecord, BytesAtTheirOffsets) {
  log_entry e = entry(0x01020304, 23, 59, "NOT TESTED");
  e.day = 31;
  e.month = 12;
  uint8_t b[24];
  logbook::encode_log_entry(e, b);
  const uint8_t want[24] = {0x04, 0x03, 0x02, 0x01, 23,  59,  31, 12, 'N', 'O', 'T', ' ',
                            'T',  'E',  'S',  'T',  'E', 'D', 0,  0,  0,   0,   0,   0};
  EXPECT_EQ(0, std::memcmp(b, want, 24));
  const log_entry back = logbook::decode_log_entry(want);
  EXPECT_EQ(back.position, 0x01020304u);
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_EQ(back.day, 31);
  EXPECT_EQ(back.month, 12);
  EXPECT_STREQ(back.name, "NOT TESTED");
}

// Fixture with a 100,000-byte bottom recording. The trace starts at 5000, a position no log here
// uses, so a test can tell "did not move" from a jump. REC.LOG does not exist until a test writes
// it, after the recording is open, so the log functions have to find it when they are called.
class Log : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    write("REC.RAW", std::vector<uint8_t>(100000, 127));
    open("", "REC.RAW");
    p->ch.bottom.position = 5000;
  }
  void write_log(const std::vector<log_entry>& entries) {
    // The stream is a temporary: it truncates any earlier log, and it is flushed and closed at the
    // end of this statement, before the code under test opens the file.
    std::ofstream(dir / "REC.LOG", std::ios::binary) << encode_all(entries);
  }
  // Three transmissions: the opening, three ends, the closing record.
  void three() { write_log({entry(1), entry(20480), entry(51200), entry(71680), entry(0)}); }
  // The listing and the search read their keys inside the call, so a test must queue the whole
  // sequence first, including the key that ends it.
  void keys(std::initializer_list<pc::Key> ks) {
    for (pc::Key k : ks) pc->keyboard.push(k);
  }
  // Takes a screen row counted from 1 and cuts trailing blanks, so expected texts are written
  // without padding and an unused row compares as empty.
  std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(pc->screen.cells()[(r - 1) * 80 + c].ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  int32_t bottom() const { return p->ch.bottom.position; }
  // The number in the Trans# column of a listing row, -1 when none.
  int number_at(int screen_row) {
    std::string r = row(screen_row);
    // A blank row is empty after trimming and gives -1. Longer text without a number would give 0
    // from atoi, so this is meant for listing rows.
    if (r.size() < 8) return -1;
    return std::atoi(r.c_str() + 4);
  }
};

// trans_no is the index of the current record and starts at 0, the opening record. Each step reads
// the record after it: 1, 2 and 3 are found and return 1, while record 4 has position 0 and
// returns 0.
TEST_F(Log, TabStepsThroughThreeTransmissionsAndStopsAtTheClosingRecord) {
  three();
  const uint32_t want[] = {20480, 51200, 71680};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 1);
    EXPECT_EQ(bottom(), int32_t(want[k]));
    EXPECT_EQ(p->ch.trans_no, k + 1);
  }
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 0);
  EXPECT_EQ(bottom(), 71680) << "the closing record leaves the trace where it was";
  EXPECT_EQ(p->ch.trans_no, 3);
  EXPECT_EQ(p->log.current_entry.position, 0u) << "the record read stays in current_entry";
}

TEST_F(Log, ShiftTabBackToTheOpeningRecordThenToZero) {
  three();
  logbook::NEXT_TRANSMISSION(*p);
  EXPECT_EQ(logbook::PREVIOUS_TRANSMISSION(*p), 1);
  EXPECT_EQ(bottom(), 1);
  EXPECT_EQ(p->ch.trans_no, 0);
  // Already on record 0, a further step back has no record to go to: it returns 0 and puts the
  // trace at the very start, one byte before the opening record's position.
  EXPECT_EQ(logbook::PREVIOUS_TRANSMISSION(*p), 0);
  EXPECT_EQ(bottom(), 0);
}

TEST_F(Log, EndThenShiftTabLandsOnTheLastTransmission) {
  three();
  EXPECT_EQ(logbook::LOG_END(*p), 1);
  EXPECT_EQ(p->ch.trans_no, 4) << "the closing record's index";
  // This is 99405, worked out from the recording's length and not from a log position; the test
  // without a log expects the same value.
  EXPECT_EQ(bottom(), 100000 - 600 + 5);
  logbook::PREVIOUS_TRANSMISSION(*p);
  EXPECT_EQ(p->ch.trans_no, 3);
  EXPECT_EQ(bottom(), 71680);
}

TEST_F(Log, EndRecordEndsSteppingLikeTheClosingRecord) {
  // The END record has an ordinary position, so it is the name that stops the stepping. The record
  // at 61440 behind it is not reached, and LOG_END also settles on index 2 instead of the closing
  // record at 4.
  write_log({entry(1), entry(20480), entry(40960, 10, 0, "END"), entry(61440), entry(0)});
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 1);
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 0);
  EXPECT_EQ(p->ch.trans_no, 1);
  logbook::LOG_END(*p);
  EXPECT_EQ(p->ch.trans_no, 2);
}

TEST_F(Log, LogWithoutClosingRecordStopsAtItsEnd) {
  write_log({entry(1), entry(20480)});
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 1) << "the last whole record counts as present";
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 0);
  EXPECT_EQ(p->ch.trans_no, 1);
  EXPECT_EQ(bottom(), 20480);
}

TEST_F(Log, NoLog) {
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 0);
  EXPECT_EQ(bottom(), 5000);
  // A nonzero index shows that a step back without a log leaves both the index and the trace
  // alone, unlike a step back from the opening record, which moves the trace to 0. LOG_END still
  // goes to the end of the recording but resets the index to 0.
  p->ch.trans_no = 2;
  EXPECT_EQ(logbook::PREVIOUS_TRANSMISSION(*p), 0);
  EXPECT_EQ(p->ch.trans_no, 2);
  EXPECT_EQ(bottom(), 5000);
  EXPECT_EQ(logbook::LOG_END(*p), 1);
  EXPECT_EQ(p->ch.trans_no, 0);
  EXPECT_EQ(bottom(), 100000 - 600 + 5);
  EXPECT_EQ(logbook::LOG_EXISTS(p->ch.log_name), 0);
}

TEST_F(Log, NoLogForTheListing) {
  keys({{'x', 0}});
  EXPECT_EQ(logbook::LOG_LIST(*p), 0);
  EXPECT_EQ(row(1), "Loading File : REC.LOG");
  EXPECT_EQ(row(2), "File: -1 Can not open file: No such file or directory");
  EXPECT_FALSE(pc->keyboard.kbhit()) << "the key was waited for";
}

// After a power cut the log has no closing record (and may end in part of
// one): its whole records are listed, and the page says the end is missing.
// A file too short for even the opening record is still refused.
TEST_F(Log, ListingOfALogWithoutClosingRecord) {
  // Three whole records and 10 stray bytes make 82 bytes. Records 0 to 2 land on screen rows 4 to
  // 6, and the partial fourth must not produce a row 7.
  write_log({entry(1), entry(20480), entry(51200)});
  { std::ofstream(dir / "REC.LOG", std::ios::binary | std::ios::app) << std::string(10, 'x'); }
  keys({{0, pc::scan::End}, {27, 0}});
  EXPECT_EQ(logbook::LOG_LIST(*p), 1);
  EXPECT_EQ(number_at(5), 1);
  EXPECT_EQ(number_at(6), 2) << "the last whole record";
  EXPECT_EQ(number_at(7), -1);
  EXPECT_EQ(pc->screen.cells()[5 * 80 + 6].attr & 0x0F, pc::WHITE) << "End reaches it";
  EXPECT_EQ(row(25),
            "The log has no closing record (the recording was cut off): listed to its end.");

  // Ten bytes are fewer than the 24 of one record, so there is nothing to list and the call
  // returns 0 after a key.
  write("REC.LOG", std::vector<uint8_t>(10, 0));
  keys({{'x', 0}});
  EXPECT_EQ(logbook::LOG_LIST(*p), 0);
  EXPECT_EQ(row(3), "Can not read log file : The log ends without its closing record");
}

TEST_F(Log, MoreRecordsThanTheRecordNumberReaches) {
  std::vector<log_entry> v{entry(1)};
  // Transmissions run up to index 32999 with the closing record at 33000, so the log really
  // continues past 32767 and the stop seen below comes from the index limit, not from the log's
  // end.
  for (uint32_t k = 1; k < 33000; ++k) v.push_back(entry(k * 1000));
  v.push_back(entry(0));
  write_log(v);
  // The highest log position is 32,999,000, so the recording is made longer than that and opened
  // again in place of the fixture's 100,000 bytes.
  write("REC.RAW", std::vector<uint8_t>(40000000, 127));
  open("", "REC.RAW");
  // Starting one below the limit tests the last allowed step and the refused one without stepping
  // through the whole log.
  p->ch.trans_no = 32766;
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 1);
  EXPECT_EQ(p->ch.trans_no, 32767);
  EXPECT_EQ(logbook::NEXT_TRANSMISSION(*p), 0) << "the last record trans_no reaches";
  EXPECT_EQ(p->ch.trans_no, 32767);
  EXPECT_EQ(bottom(), 32767 * 1000);
  logbook::LOG_END(*p);
  EXPECT_EQ(p->ch.trans_no, 32767);
  keys({{0, pc::scan::End}, {27, 0}});
  EXPECT_EQ(logbook::LOG_LIST(*p), 1);
  // Pages start at multiples of 20: 32767 / 20 is 1638, and 1638 * 20 = 32760. Rows 4 to 11 then
  // hold 32760 to 32767 and row 12 is blank.
  EXPECT_EQ(number_at(4), 32760) << "End: the page of the last row listed";
  EXPECT_EQ(number_at(11), 32767);
  EXPECT_EQ(number_at(12), -1);
  EXPECT_EQ(pc->screen.cells()[10 * 80 + 6].attr & 0x0F, pc::WHITE) << "and it is selected";
}

// 45 transmissions of 1, 2, 3, ... seconds (10,000 bytes each).
class Listing : public Log {
 protected:
  void SetUp() override {
    Log::SetUp();
    std::vector<log_entry> v{entry(1)};
    uint32_t pos = 0;
    for (int k = 1; k <= 45; ++k) {
      // Transmission k lies k * 10000 bytes after the one before it, so from row 2 on the Seconds
      // column equals the row's own number. The last position is 1035 * 10000 = 10,350,000, well
      // inside the 20,000,000-byte recording.
      pos += uint32_t(k) * 10000;
      v.push_back(entry(pos, 11, k % 60));
    }
    v.push_back(entry(0));
    write_log(v);
    write("REC.RAW", std::vector<uint8_t>(20000000, 127));
    open("", "REC.RAW");
  }
  // The colour of a listing row's text.
  int colour_at(int screen_row) {
    // Column 6 holds the first digit of the transmission number, and the low four bits of the
    // attribute are the text colour.
    return pc->screen.cells()[(screen_row - 1) * 80 + 6].attr & 0x0F;
  }
  std::string seconds_at(int screen_row) {
    std::string r = row(screen_row);
    // Seconds is the last column, so the text after the last blank is its value. This relies on
    // row() having cut the trailing blanks.
    return r.substr(r.find_last_of(' ') + 1);
  }
};

TEST_F(Listing, FirstPageShowsTheOpeningRecordAsTransmissionZero) {
  keys({{27, 0}});
  EXPECT_EQ(logbook::LOG_LIST(*p), 1);
  EXPECT_EQ(row(1), "FILE: REC.LOG");
  EXPECT_EQ(row(2), "     Trans#  POS          Time     Date      Name             Seconds");
  EXPECT_EQ(row(3), std::string(75, '='));
  EXPECT_EQ(row(4), "      0      1            10:00    03/14    NOT TESTED          0");
  // Record n stands on screen row 4 + n % 20. Row 1 shows 0 seconds because the opening record is
  // at 1, not 0: 10000 - 1 = 9999 bytes is just short of a full second.
  EXPECT_EQ(row(5), "      1      10000        11:01    03/14    NOT TESTED          0");
  EXPECT_EQ(number_at(23), 19);
  EXPECT_EQ(number_at(24), -1) << "20 rows a page";
  EXPECT_EQ(colour_at(5), pc::WHITE) << "the selection starts on row 1";
  EXPECT_EQ(colour_at(6), pc::YELLOW);
  EXPECT_EQ(bottom(), 5000) << "Esc moves nothing";
}

TEST_F(Listing, EndPgUpUpAndEnter) {
  keys({{0, pc::scan::End}});
  keys({{27, 0}});
  logbook::LOG_LIST(*p);
  EXPECT_EQ(number_at(4), 40) << "End: the page of row 45";
  EXPECT_EQ(number_at(9), 45);
  EXPECT_EQ(number_at(10), -1) << "the closing record is never shown";
  EXPECT_EQ(colour_at(9), pc::WHITE);

  // PgUp moves the selection by a page of 20: from 45 to 25, which is the sixth row of the page
  // starting at 20.
  keys({{0, pc::scan::End}, {0, pc::scan::PgUp}, {27, 0}});
  logbook::LOG_LIST(*p);
  EXPECT_EQ(number_at(4), 20);
  EXPECT_EQ(colour_at(4 + 5), pc::WHITE) << "row 25 selected";

  // Each listing starts with row 1 selected again. Had the selection stayed on 25 from the call
  // before, these keys would end on 23 instead of 1.
  keys({{0, pc::scan::Up}, {0, pc::scan::Up}, {0, pc::scan::Down}, {0, pc::scan::Up}, {13, 0}});
  logbook::LOG_LIST(*p);
  EXPECT_EQ(colour_at(5), pc::WHITE) << "Up at row 1 stays on row 1";
  EXPECT_EQ(p->ch.trans_no, 1) << "Enter moves to the selected transmission";
  EXPECT_EQ(bottom(), 10000);
}

TEST_F(Listing, SecondsAcrossAPage) {
  keys({{0, pc::scan::PgDn}, {27, 0}});
  logbook::LOG_LIST(*p);
  EXPECT_EQ(number_at(4), 20);
  // Row 19 is on the previous page, so its position is needed even though it is not shown.
  // Counting from the start would give 1 + 2 + ... + 20 = 210.
  EXPECT_EQ(seconds_at(4), "20") << "the difference to row 19, not the time since the start";
  EXPECT_EQ(seconds_at(5), "21");
}

TEST_F(Listing, PgDnFromTheLastPageStaysOnTheLastRow) {
  // The selection goes 1, 21, 41 and would then be 61, so it is held at 45, the last transmission
  // before the closing record.
  keys({{0, pc::scan::PgDn}, {0, pc::scan::PgDn}, {0, pc::scan::PgDn}, {13, 0}});
  logbook::LOG_LIST(*p);
  EXPECT_EQ(p->ch.trans_no, 45);
}

// Transmissions at 10:52, 11:05 and 11:40.
class MinuteLog : public Log {
 protected:
  void SetUp() override {
    Log::SetUp();
    // The minutes run 52, 5, 40 across the change of hour. The search compares minutes alone, so
    // they need not rise along the log.
    write_log({entry(1, 10, 40), entry(20480, 10, 52), entry(40960, 11, 5), entry(61440, 11, 40),
               entry(0, 11, 41)});
  }
};
struct MinuteCase {
  const char* shows;  // the test name: what the case shows
  const char* typed;
  int want_trans;
};
class MinuteSearch : public MinuteLog, public ::testing::WithParamInterface<MinuteCase> {};

TEST_P(MinuteSearch, FindsTheFirstAtOrAfterTheMinute) {
  const auto [shows, typed, want_trans] = GetParam();
  for (const char* c = typed; *c; ++c) keys({{uint8_t(*c), 0}});
  keys({{13, 0}});
  EXPECT_EQ(logbook::FIND_LOG_TIME(*p), 1);
  EXPECT_EQ(row(1).rfind("Enter the time to find min only: ", 0), 0u);
  EXPECT_EQ(p->ch.trans_no, want_trans);
  // Among these cases 3 means that nothing was found, hence the unmoved 5000. A case that really
  // finds transmission 3 would need 61440 here instead.
  EXPECT_EQ(bottom(), want_trans == 3 ? 5000 : int32_t(want_trans) * 20480);
}

// The field starts as "0": typing appends to it ("030"). 0 acts like Tab;
// 55 finds none (52, 5 and 40 are all below it): the walk ends on the closing
// record, trans_no stays on the one before it and the trace does not move.
INSTANTIATE_TEST_SUITE_P(Answers, MinuteSearch,
                         ::testing::Values(MinuteCase{"zero_acts_like_tab", "", 1},
                                           MinuteCase{"typed_after_the_zero", "30", 1},
                                           MinuteCase{"none_at_or_after_it", "55", 3}),
                         [](const auto& info) { return std::string(info.param.shows); });

TEST_F(MinuteLog, WalksOnFromTheCurrentTransmission) {
  // The walk begins at the record after the current one, so 10:52, which would also satisfy 30, is
  // not considered.
  p->ch.trans_no = 1;
  keys({{'3', 0}, {'0', 0}, {13, 0}});
  logbook::FIND_LOG_TIME(*p);
  EXPECT_EQ(p->ch.trans_no, 3) << "11:05 is passed over, 11:40 found";
  EXPECT_EQ(bottom(), 61440);
}

TEST_F(Log, MinuteSearchStopsAtAnEndRecord) {
  write_log({entry(1), entry(20480, 10, 10), entry(40960, 10, 20, "END"), entry(61440, 10, 50),
             entry(0)});
  // Backspace removes the initial 0 before 45 is typed. Minute 50 would match, but it lies behind
  // the END record, so the trace must stay at 5000.
  keys({{'\b', 0}, {'4', 0}, {'5', 0}, {13, 0}});
  logbook::FIND_LOG_TIME(*p);
  EXPECT_EQ(p->ch.trans_no, 1) << "stopped on the END record, trans_no the one before";
  EXPECT_EQ(bottom(), 5000);
}

TEST_F(Log, MinuteSearchWithoutLog) {
  keys({{13, 0}});
  EXPECT_EQ(logbook::FIND_LOG_TIME(*p), 1);
  EXPECT_NE(row(1).find("COULD NOT OPEND FILE"), std::string::npos) << row(1);
  EXPECT_EQ(bottom(), 5000);
}

TEST_F(Log, WriteLogEntryStoresTheClockAndPrintsItsLine) {
  pc::Result<pc::dos::File> f = pc::dos::File::create("W.LOG");
  ASSERT_TRUE(f.ok());
  pc->screen.textmode();
  pc->screen.gotoxy(1, 5);
  EXPECT_TRUE(logbook::WRITE_LOG_ENTRY(*p, *f, 3, 123456, 20480));
  // The file is closed before it is read back through a separate stream. The relative name given
  // to create must resolve into dir for this to find it.
  f->reset();
  std::ifstream in(dir / "W.LOG", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 24u);
  const log_entry e = logbook::decode_log_entry(reinterpret_cast<const uint8_t*>(bytes.data()));
  const pc::TimeOfDay t = pc->clock().time_of_day();
  EXPECT_EQ(e.position, 123456u);
  EXPECT_EQ(e.hour, t.hour);
  EXPECT_EQ(e.minute, t.minute);
  EXPECT_STREQ(e.name, "NOT TESTED");
  char want[80];
  // Pos 12 is 123456 / 10000 cut to whole seconds. Length 10 agrees with (123456 - 20480) / 10000
  // = 10.3, cut the same way.
  std::snprintf(want, sizeof want, "Pos:    12    # of Trans:   3     Length:  10  Time: %02d:%02d",
                t.hour, t.minute);
  EXPECT_EQ(row(5), want);
}

// A record the disk takes only in part: the report names the system's error
// (not "Success"), and the part is cut off so that later records stay at
// multiples of 24 bytes.
TEST_F(Log, WriteLogEntryThatDoesNotFitReportsWhyAndKeepsWholeRecords) {
  pc::Result<pc::dos::File> f = pc::dos::File::create("W.LOG");
  ASSERT_TRUE(f.ok());
  pc->screen.textmode();
  ASSERT_TRUE(logbook::WRITE_LOG_ENTRY(*p, *f, 0, 1, 1));

  // The first record takes 24 of the 30 bytes. A write that fits in part gives a short count and
  // no error code; EFBIG comes once no further byte fits.
  ScopedFileSizeLimit limit(30);  // room for 6 bytes of the second record
  ASSERT_TRUE(limit.ok());
  const pc::Status written =
      logbook::WRITE_LOG_ENTRY(*p, *f, 1, 20480, 1, logbook::LogWriteErrors::ToCaller);
  // The limit must be gone before the record is written again, or that write would fail as well.
  limit.lift();

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().sys_errno, EFBIG);
  EXPECT_TRUE(logbook::WRITE_LOG_ENTRY(*p, *f, 1, 20480, 1));
  f->reset();
  // Two whole records are 48 bytes. If the 6-byte part had stayed, the repeated record would have
  // started at byte 30 and the file would be 54 bytes long.
  EXPECT_EQ(std::filesystem::file_size(dir / "W.LOG"), 48u);
}

}  // namespace
