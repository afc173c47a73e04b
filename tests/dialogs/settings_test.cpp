// The settings editor (F2): every entry rule as one table of cases through
// the form, the early ends, and the save question writing the whole 796-byte
// record, checked against the record's offsets laid out by hand.
#include "dialogs/settings.h"

#include "forms_fixture.h"
#include "pc/base/bytes.h"
#include "viewer/commands.h"

namespace forms_test {
namespace {

// Each test stores a set of these values in the configuration, queues all keys, runs the editor
// once and compares the configuration, the screen or the saved file. The defaults here are the
// starting point, so a case names only the fields it expects to change. The keys must be queued
// before the run, and a check for leftover keys shows that the editor ended where the case meant
// it to. The save tests go through all five fields and compare the file with a record built
// separately.
struct Values {
  int16_t sample_size = 50;
  int16_t low_value = 300;
  int32_t compare = 2000;
  uint8_t filter = 20;
  uint8_t sq = 50;
  bool operator==(const Values&) const = default;
};

// GoogleTest finds this through the namespace of Values and uses it in failure messages. The casts
// are needed because a uint8_t would be printed as a character.
void PrintTo(const Values& v, std::ostream* os) {
  *os << "SAMPLE_SIZE " << v.sample_size << " LOW_VALUE " << v.low_value << " COMPARE " << v.compare
      << " FILTER " << int(v.filter) << " SQ " << int(v.sq);
}

class Settings : public FormsTest {
 protected:
  void set(const Values& v) {
    p->cfg.S.SAMPLE_SIZE = v.sample_size;
    p->cfg.S.LOW_VALUE = v.low_value;
    p->cfg.S.COMPARE = v.compare;
    p->cfg.S.FILTER = v.filter;
    p->cfg.S.SQ = v.sq;
  }
  Values values() const {
    return {p->cfg.S.SAMPLE_SIZE, p->cfg.S.LOW_VALUE, p->cfg.S.COMPARE, p->cfg.S.FILTER,
            p->cfg.S.SQ};
  }
  // Del empties the prefilled field first; without it the text would be appended to the old value.
  void answer(const std::string& text) {
    press({kDel});
    type(text);
    press({kEnter});
  }
  void run() { dialogs::SETTINGS_EDITOR(*p); }
};

// The order is that of the form, because the number of a field is also the number of Enter keys
// needed to reach it.
enum Field { kSampleSize, kLowValue, kCompare, kFilter, kSq };

struct EntryCase {
  const char* name;
  Field field;
  const char* typed;
  Values after;  // from the defaults of Values
};

// SAMPLE_SIZE, LOW_VALUE and COMPARE keep their old value when the entry is too small; FILTER and
// SQ are replaced by a fixed one. FILTER is cut to a byte before it is judged: 256 becomes 0 and
// gives 10, 300 becomes 44 and stays, -5 becomes 251 and gives 30 as 101 does. COMPARE 40000 is
// read as -25536 and so counts as too small.
const EntryCase kEntries[] = {
    {"sample_size_5_kept", kSampleSize, "5", {}},
    {"sample_size_11_set", kSampleSize, "11", {.sample_size = 11}},
    {"low_value_100_kept", kLowValue, "100", {}},
    {"low_value_101_set", kLowValue, "101", {.low_value = 101}},
    {"compare_500_kept", kCompare, "500", {}},
    {"compare_501_set", kCompare, "501", {.compare = 501}},
    {"compare_40000_reads_negative_kept", kCompare, "40000", {}},
    {"filter_0_gives_10", kFilter, "0", {.filter = 10}},
    {"filter_101_gives_30", kFilter, "101", {.filter = 30}},
    {"filter_256_gives_10", kFilter, "256", {.filter = 10}},
    {"filter_300_gives_44", kFilter, "300", {.filter = 44}},
    {"filter_minus_5_gives_30", kFilter, "-5", {.filter = 30}},
    {"sq_9_gives_10", kSq, "9", {.sq = 10}},
    {"sq_101_gives_20", kSq, "101", {.sq = 20}},
    {"sq_10_stays", kSq, "10", {.sq = 10}},
    {"sq_100_stays", kSq, "100", {.sq = 100}},
};

class SettingsEntry : public Settings, public ::testing::WithParamInterface<EntryCase> {};

// The fields before are accepted as they stand, the field is typed, and the
// editor is left at once after it (Esc, or no at the save question).
TEST_P(SettingsEntry, AppliesTheFieldsRule) {
  const EntryCase& c = GetParam();
  set({});
  for (int f = 0; f < c.field; ++f) press({kEnter});
  answer(c.typed);
  // SQ is the last field, so the save question follows it at once; after the others Esc ends the
  // editor in the next field.
  if (c.field == kSq)
    type("n");
  else
    press({kEsc});
  run();
  // All five values are compared, so a change to a neighbouring field fails too.
  EXPECT_EQ(values(), c.after);
  EXPECT_FALSE(keys_left());
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsEntry, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsValue, ReadsAsSixteenBits) {
  // 40000 - 65536 = -25536; in the same way 65536 wraps to 0.
  EXPECT_EQ(dialogs::settings_value("40000"), -25536);
  EXPECT_EQ(dialogs::settings_value("  -5x"), -5);
  EXPECT_EQ(dialogs::settings_value("65536"), 0);
  EXPECT_EQ(dialogs::settings_value("abc"), 0);
  EXPECT_EQ(dialogs::settings_value("11   "), 11);
}

TEST_F(Settings, FormShowsTheValuesAndTheLowestSample) {
  set({});
  p->ident.lowest_sample = 123;
  // Esc in the first field is enough, since the whole form is drawn before the first key is read.
  press({kEsc});
  run();
  auto expect_row = [&](int r, const std::string& text) {
    EXPECT_EQ(row(r).substr(0, text.size()), text) << "row " << r;
  };
  expect_row(1, "Enter New Value for SAMPLE SIZE: 50  ");
  expect_row(3, "The Lowest Sample was          : 123 ");
  expect_row(4, "Enter New Value for LOW VALUE  : 300 ");
  expect_row(6, "Enter New Value for COMPARE    : 2000 ");
  expect_row(8, "Enter FILTER Value             : 20 ");
  expect_row(10, "Enter squelch setting          : 50 ");
  // The prompt takes 33 columns, so the value starts in column 34. The entry field is on red,
  // while the lowest sample is only shown and stays on blue.
  EXPECT_EQ(attr(34, 1), pc::WHITE | pc::RED << 4);
  EXPECT_EQ(attr(34, 3), pc::WHITE | pc::BLUE << 4);
  EXPECT_EQ(attr(1, 1), pc::WHITE | pc::BLUE << 4);
}

TEST_F(Settings, UntouchedFilterOfZeroBecomesTen) {
  set({.filter = 0});
  // Four Enters accept the fields up to FILTER, and Esc leaves at SQ. The rule for FILTER thus
  // applies to a value that was never edited.
  press({kEnter, kEnter, kEnter, kEnter, kEsc});
  run();
  EXPECT_EQ(values(), (Values{.filter = 10}));
}

TEST_F(Settings, EscOnCompareKeepsWhatWasAcceptedAndDoesNotAsk) {
  set({});
  // With a file to write to, its absence afterwards shows that nothing was saved.
  p->cfg.paths = {"", "RIGTRAK.CFG", "RIGTRAK.CFG"};
  answer("11");
  answer("101");
  press({kEsc});
  run();
  // Each field is stored as soon as it is accepted, so leaving early does not undo the two before.
  EXPECT_EQ(values(), (Values{.sample_size = 11, .low_value = 101}));
  EXPECT_FALSE(keys_left());
  EXPECT_FALSE(fs::exists(dir / "RIGTRAK.CFG"));
  EXPECT_EQ(screen_text().find("Save changes"), std::string::npos);
}

TEST_F(Settings, UpArrowAlsoEndsWithoutTheQuestion) {
  set({});
  press({kEnter, kEnter, kUp});
  run();
  EXPECT_FALSE(keys_left());
  EXPECT_EQ(screen_text().find("Save changes"), std::string::npos);
}

// The record as its offsets lay it out; fields not set here are 0.
std::string expected_record() {
  std::string r(796, '\0');
  // Replacing as many bytes as are written keeps the record at 796 bytes.
  auto put = [&](size_t at, const std::string& s) { r.replace(at, s.size(), s); };
  auto put16 = [&](size_t at, int v) {
    r[at] = char(v & 0xFF);
    r[at + 1] = char((v >> 8) & 0xFF);
  };
  put(0, "CONFIG FILE RIGTRAK VER 200.");
  put16(40, 1);                             // GRIDCOLOR
  put16(42, 10);                            // TOP_LINE
  put16(44, 14);                            // BOTTOM_LINE
  put(380, "FOX HUNTER");                   // MW 1
  put(380 + 9 * 40, "LAST OF THE TEN");     // MW 10
  put(380 + 4 * 40, std::string(39, 'q'));  // MW 5, full
  put16(782, 11);                           // SAMPLE_SIZE
  put16(784, 101);                          // LOW_VALUE
  r[790] = char(0xF5);                      // COMPARE 501 = 0x000001F5
  r[791] = 0x01;
  // The test answers FILTER with 300, and 300 - 256 = 44; its 101 for SQ becomes the 20 below.
  r[794] = 44;  // FILTER
  r[789] = 20;  // SQ
  return r;
}

class SettingsSave : public Settings, public ::testing::WithParamInterface<char> {};

TEST_P(SettingsSave, AnswerDecidesAndTheRecordIsByteExact) {
  const char key = GetParam();
  // Any other key, such as the x in the table, counts as no.
  const bool saves = key == 'y' || key == 'Y';
  set({});
  // The header in the file comes from this field, so it has to be filled before saving.
  std::memcpy(p->cfg.S.START, config::kHeader, std::strlen(config::kHeader));
  pc::bytes::set_field(p->cfg.S.MW[0], "FOX HUNTER");
  pc::bytes::set_field(p->cfg.S.MW[9], "LAST OF THE TEN");
  pc::bytes::set_field(p->cfg.S.MW[4], std::string(39, 'q').c_str());
  p->cfg.paths = {"", "RIGTRAK.CFG", "RIGTRAK.CFG"};
  answer("11");
  answer("101");
  answer("501");
  answer("300");
  answer("101");
  type(std::string(1, key));
  run();
  EXPECT_NE(row(12).find("Save changes to configuration file? (Y)es/(N)o: "), std::string::npos)
      << screen_text();
  EXPECT_FALSE(keys_left());
  // The comparison covers the whole file, so a wrong length or a stray byte anywhere fails it.
  if (saves)
    EXPECT_EQ(read_bytes(dir / "RIGTRAK.CFG"), expected_record());
  else
    EXPECT_FALSE(fs::exists(dir / "RIGTRAK.CFG"));
}

INSTANTIATE_TEST_SUITE_P(Answers, SettingsSave, ::testing::Values('y', 'Y', 'n', 'x'),
                         [](const auto& info) { return std::string(1, info.param); });

TEST_F(Settings, KeyF2LeavesTheGraphicsScreen) {
  p->disp.view_mode = 2;
  press({kEsc});
  // Character 0 with a scan code is how an extended key reaches the dispatcher; the queued Esc
  // then ends the editor it opens.
  EXPECT_EQ(rigtrak::KEY_DISPATCH(*p, 0, pc::scan::F2), rigtrak::kRedrawAll);
  EXPECT_EQ(p->disp.view_mode, 1);
}

}  // namespace
}  // namespace forms_test
