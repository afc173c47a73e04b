// Naming a log's records and reporting per radio, without a recording: the
// name a library file gives, the year a record's date lies in, what a
// rewrite of the log changes (only the named records' name fields), and how
// the report groups and prints what it has, and the level a log's votes
// agree on.
#include "ident/base/names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "logbook/base/log_record.h"
#include "pc/dos/dos.h"
#include "test_scratch.h"

namespace ident_test {
namespace {

TEST(RadioName, IsTheFileNameBeforeItsExtensionInFifteenBytes) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"TX001.G00", "TX001"},
      {"ALPHA", "ALPHA"},                                  // the "*." pass: no extension
      {"CAR.7.G01", "CAR.7"},                              // the last dot starts the extension
      {".hidden", ".hidden"},                              // a leading dot belongs to the name
      {"A_RADIO_NAMED_AT_LENGTH.G05", "A_RADIO_NAMED_A"},  // 15 bytes, room for the NUL
      {"ABCDEFGHIJKLMN\xc3\xa9.G00", "ABCDEFGHIJKLMN"},    // never half a character
      {"ABCDEFGHIJKLM\xc3\xa9.G00", "ABCDEFGHIJKLM\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ident::radio_name(c.file), c.name) << c.file;
}

logbook::log_entry at(int month, int day, int hour, int minute) {
  logbook::log_entry e;
  e.month = uint8_t(month), e.day = uint8_t(day), e.hour = uint8_t(hour),
  e.minute = uint8_t(minute);
  return e;
}

TEST(WithYears, CountsBackFromTheLastWrite) {
  struct Case {
    const char* what;
    std::vector<logbook::log_entry> records;
    ident::LocalTime last;
    std::vector<int> years;
  } cases[] = {
      {"one day", {at(6, 1, 10, 0), at(6, 1, 11, 0)}, {2026, 6, 1, 12, 0}, {2026, 2026}},
      {"over new year", {at(12, 31, 23, 50), at(1, 1, 0, 10)}, {2027, 1, 1, 0, 20}, {2026, 2027}},
      // The file was last written after new year; every record before it.
      {"ended before new year", {at(12, 30, 9, 0)}, {2027, 1, 2, 8, 0}, {2026}},
      // Summer time ending sets the clock back an hour: no year turns.
      {"clock set back",
       {at(10, 25, 2, 50), at(10, 25, 2, 10)},
       {2026, 10, 25, 3, 0},
       {2026, 2026}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ident::LocalTime> t = ident::with_years(c.records, c.last);
    ASSERT_EQ(t.size(), c.years.size());
    for (size_t k = 0; k < t.size(); ++k) EXPECT_EQ(t[k].year, c.years[k]) << k;
  }
  EXPECT_EQ(ident::iso8601({2026, 3, 4, 5, 6}), "2026-03-04T05:06");
}

// A log as the recorder writes it, then one record named "END" and one
// past it: only the transmissions before "END" are read and named.
TEST(WriteNames, ChangesOnlyTheNamesOfTheTransmissions) {
  const auto dir = test_scratch_root("names") / "write";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "FOX.LOG").string();
  std::vector<uint8_t> bytes;
  auto add = [&](uint32_t position, const char* name) {
    logbook::log_entry e = at(5, 6, 7, 8);
    e.position = position;
    std::memset(e.name, 'x', sizeof e.name);  // bytes after the NUL carry no meaning
    std::strcpy(e.name, name);
    uint8_t r[logbook::kLogEntrySize];
    logbook::encode_log_entry(e, r);
    bytes.insert(bytes.end(), r, r + sizeof r);
  };
  add(1, "NOT TESTED");
  add(20480, "NOT TESTED");
  add(40960, "NOT TESTED");
  add(0, "NOT TESTED");
  add(61440, "END");
  add(81920, "NOT TESTED");
  {
    auto f = pc::dos::File::create(path);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write(bytes.data(), bytes.size()).ok());
  }
  auto log = pc::dos::File::open_read(path);
  ASSERT_TRUE(log.ok());
  auto c = ident::read_log(*log, 30000);
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c->transmissions.size(), 2u);
  EXPECT_EQ(c->transmissions[1].start, 20480);
  EXPECT_EQ(c->transmissions[1].end, 30000);  // cut to the recording
  EXPECT_EQ(c->damaged, std::vector<long>{2});
  ASSERT_TRUE(ident::write_names(path, *c, {"TX001", ident::kUnknownRadio}).ok());
  auto again = pc::dos::File::open_read(path);
  ASSERT_TRUE(again.ok());
  std::vector<uint8_t> after(bytes.size() + 1);
  ASSERT_EQ(*again->read(after.data(), after.size()), long(bytes.size()));
  after.resize(bytes.size());
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* r = after.data() + k * logbook::kLogEntrySize;
    const uint8_t* was = bytes.data() + k * logbook::kLogEntrySize;
    EXPECT_EQ(std::memcmp(r, was, 8), 0);  // position, time and date
    const char* expected = k == 1 ? "TX001" : k == 2 ? "UNKNOWN" : nullptr;
    if (!expected) {
      EXPECT_EQ(std::memcmp(r, was, logbook::kLogEntrySize), 0);
      continue;
    }
    char name[16] = {};
    std::strcpy(name, expected);
    EXPECT_EQ(std::memcmp(r + 8, name, 16), 0);  // the rest of the field cleared
  }
}

ident::ReportRow row(long number, const char* file, double seconds, int32_t score, double tone_hz,
                     int minute) {
  ident::ReportRow r;
  r.number = number;
  r.logged = {2026, 12, 25, 5, minute};
  r.seconds = seconds;
  r.id.file = file;
  r.id.sot_score = score;
  r.id.audio.tone_hz = tone_hz;
  r.id.audio.tone_steps = 2;
  // Every row but the first has a carrier, 0.25 steps above the zero level
  // per transmission number.
  if (*file) r.id.span = {1000, 1000 + long(seconds * 1e4)};
  r.id.audio.offset_steps = *file ? 0.25 * double(number) : 0;
  return r;
}

TEST(Report, GroupsByRadioMostHeardFirstUnknownLast) {
  const std::vector<ident::ReportRow> rows = {
      row(1, "", 3.0, 0, 0, 1),                 // nothing passed
      row(2, "B.G00", 2.5, 9000, 131.8, 2),     //
      row(3, "A.G01", 1.25, 12000, 100.0, 3),   //
      row(4, "A.G02", 2.0, 15000, 100.1, 4),    //
      row(5, "A_COMMA,X", 1.0, 7000, 88.5, 5),  // a name that needs quoting
  };
  const std::vector<ident::RadioSummary> s = ident::summarize(rows);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].radio, "A");
  EXPECT_EQ(s[0].rows, (std::vector<size_t>{2, 3}));
  EXPECT_DOUBLE_EQ(s[0].air_seconds, 3.25);
  EXPECT_EQ(s[0].best_score, 15000);
  EXPECT_EQ(s[1].radio, "B");  // equal counts: first heard first
  EXPECT_EQ(s[3].radio, "UNKNOWN");

  EXPECT_DOUBLE_EQ(s[0].offset_steps, 0.875);  // the median of 0.75 and 1.0
  EXPECT_EQ(s[0].tone_hz, 100.0);              // 100.0 and 100.1 once each: the first
  EXPECT_FALSE(s[3].offset_known);
  EXPECT_EQ(s[3].tone_hz, 0);

  const std::string csv = ident::format_report(rows, ident::ReportFormat::Csv);
  EXPECT_NE(csv.find("\nA,2,2026-12-25T05:03,2026-12-25T05:04,3.25,15000,3,2026-12-25T05:03,"
                     "1.25,12000,0,100.0,0.750,\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\n\"A_COMMA,X\",1,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nUNKNOWN,1,2026-12-25T05:01,2026-12-25T05:01,3.00,0,1,"
                     "2026-12-25T05:01,3.00,0,0,,,\n"),
            std::string::npos)
      << csv;
  const std::string json = ident::format_report(rows, ident::ReportFormat::Json);
  EXPECT_NE(json.find("{\"transmissions\":5,\"hz_per_step\":null,"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"radio\":\"UNKNOWN\",\"transmissions\":1,"), std::string::npos);
  EXPECT_NE(json.find("\"file\":\"\",\"sot_score\":0,\"eot_score\":0,\"tone_hz\":null,"
                      "\"offset_steps\":null,\"offset_hz\":null}"),
            std::string::npos)
      << json;
  const std::string text = ident::format_report(rows, ident::ReportFormat::Text);
  EXPECT_NE(text.find("100.0 Hz  +0.88 steps\n"), std::string::npos) << text;
  EXPECT_NE(text.find("--hz-per-step gives them in Hz"), std::string::npos) << text;
}

// With the receiver's scale the offset is in Hz as well; a negative scale
// (an output that falls as the frequency rises) turns its sign.
TEST(Report, OffsetInHzWhereTheReceiversScaleIsKnown) {
  const std::vector<ident::ReportRow> rows = {row(2, "B.G00", 2.5, 9000, 131.8, 2)};
  const std::string csv =
      ident::format_report(rows, ident::ReportFormat::Csv, ident::ReceiverScale{200});
  EXPECT_NE(csv.find(",131.8,0.500,100.0\n"), std::string::npos) << csv;
  const std::string json =
      ident::format_report(rows, ident::ReportFormat::Json, ident::ReceiverScale{-156.25});
  EXPECT_NE(json.find("\"hz_per_step\":-156.25,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"offset_steps\":0.500,\"offset_hz\":-78.1}"), std::string::npos) << json;
  const std::string text =
      ident::format_report(rows, ident::ReportFormat::Text, ident::ReceiverScale{200});
  EXPECT_NE(text.find("131.8 Hz  +100 Hz\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("steps"), std::string::npos) << text;
}

// Votes as a log's transmissions cast them: those whose best file is their
// own radio agree on the path's level within the fits' precision, the rest
// lie anywhere over the library's levels.
TEST(PathLevel, IsWhereEnoughVotesOfEnoughRadiosAgree) {
  using Votes = std::vector<ident::LevelVote>;
  auto spread = [](int n) {  // 0.03 apart, no two within 0.02, each of a radio of its own
    Votes v;
    for (int k = 0; k < n; ++k) v.push_back({-0.3 + 0.03 * k, "S" + std::to_string(k)});
    return v;
  };
  // `n` votes about `at` from `radios` radios, by turns.
  auto with = [](Votes v, int n, double at, int radios = 5) {
    for (int k = 0; k < n; ++k)
      v.push_back({at + 0.004 * (k % 3 - 1), "R" + std::to_string(k % radios)});
    return v;
  };
  const struct {
    const char* what;
    Votes votes;
    double gain;
  } cases[] = {
      {"half agree 8 % low", with(spread(12), 12, std::log(0.92)), 0.92},
      {"a third agree 6 % high", with(spread(14), 7, std::log(1.06)), 1.06},
      {"three radios agree", with(spread(8), 6, std::log(0.9), 3), 0.9},
      {"none agree", spread(21), 1},
      {"too few of many agree", with(spread(20), 5, std::log(0.9)), 1},
      {"all agree, but only three", with({}, 3, std::log(0.9)), 1},
      {"many agree, of two radios", with(spread(4), 10, std::log(0.94), 2), 1},
      {"they agree within 2 %", with(spread(6), 10, std::log(0.985)), 1},
      {"no votes", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(ident::level_from_votes(c.votes).gain, c.gain, 0.003);
  }
  const ident::PathLevel p = ident::level_from_votes(with(spread(12), 12, std::log(0.92)));
  EXPECT_EQ(p.votes, 24);
  EXPECT_GE(p.agreeing, 12);
}

}  // namespace
}  // namespace ident_test
