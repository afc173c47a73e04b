// The setup program in-process: the editors on a bare Pc fed with key
// scripts, the command preview, and MAIN's closing messages and file errors
// (which end-to-end runs cannot see, since the headless run shows no screen
// at its end). Navigation between fields and the saved bytes are covered by
// the end-to-end tests.
#include "setup/setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>

#include "config/config.h"
#include "config_record.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "test_scope.h"
#include "test_scratch.h"

namespace {

namespace fs = std::filesystem;
using rgsetup::Program;

// Runs the editors without a window: a test queues its keys first, calls an editor, then reads the
// result from the state, the cells or the return code. Members are built in the order they are
// declared, so pc has to stay above p, which is constructed from it.
class SetupTest : public ::testing::Test {
 protected:
  pc::Pc pc;
  Program p{pc};

  // Queues the whole script before the editor runs, so a script has to contain the key that ends
  // the editor. A script that doesn't parse fails the test, but the ASSERT leaves just this helper
  // and the caller carries on.
  void keys(const std::string& script) {
    auto parsed = pc::parse_key_script(script);
    ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptItem>>(parsed)) << script;
    for (const auto& item : std::get<std::vector<pc::ScriptItem>>(parsed)) {
      pc.keyboard.push(item.key);
    }
  }
  // Row `row` (1-based) of the text screen, blanks at the end kept.
  std::string row(int r) const {
    std::string out;
    const pc::Cell* c = pc.screen.cells() + (r - 1) * pc::kTextCols;
    for (int i = 0; i < pc::kTextCols; ++i) out += static_cast<char>(c[i].ch);
    return out;
  }
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is an
  // empty string.
  std::string trimmed_row(int r) const {
    std::string s = row(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // Column and row count from 1, as in gotoxy. The upper four bits of the result are the
  // background, which is why tests shift it by 4.
  uint8_t attr(int col, int r) const {
    return pc.screen.cells()[(r - 1) * pc::kTextCols + (col - 1)].attr;
  }
};

// ---- GET_STRING ----

struct StringCase {
  const char* name;
  std::string before;
  // The length up to which typing adds characters. The text in `before` may already be longer.
  int max_len;
  const char* script;
  // 0 for Esc and Up, which bring the old text back; 1 for Enter and Down and 2 for F1 and F10,
  // which keep what was typed. SAVE is set by F10 alone.
  int code;
  std::string after;
  char save;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

const std::string kForty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
// The longest text a 40-byte field can hold with its terminator. It has to be defined before
// kStringCases, which copies it while it is being built.
const std::string kLong39 = repeat('L', 39);

// In a full field a typed character replaces the last one. Text already over the limit is not cut
// down to it: with 39 characters and a limit of 34, "Z" replaces the 39th and Backspace leaves 38.
const StringCase kStringCases[] = {
    {"EscKeepsOldText", "FOX", 34, "AB<BS>Q<Esc>", 0, "FOX", 0},
    {"UpKeepsOldText", "FOX", 34, "AB<Up>", 0, "FOX", 0},
    {"DownKeepsTyping", "FOX", 34, "AB<Down>", 1, "FOXAB", 0},
    {"EnterKeepsTyping", "FOX", 34, "<BS><BS>Z<Enter>", 1, "FZ", 0},
    {"BackspaceOnEmpty", "", 34, "<BS><BS>a<Enter>", 1, "a", 0},
    {"BlankIsText", "A", 34, " B<Enter>", 1, "A B", 0},
    {"OtherKeysIgnored", "FOX", 34, "<Left><Right><Home><End><Tab><Del><F2><Enter>", 1, "FOX", 0},
    {"F10CopiesAndSaves", "FOX", 34, "Y<F10>", 2, "FOXY", 1},
    {"F1CopiesWithoutSave", "FOX", 34, "Y<F1>", 2, "FOXY", 0},
    {"FullFieldReplacesLast", ".RAW", 4, "X<Enter>", 1, ".RAX", 0},
    {"LongTextTypingReplacesLast", kLong39, 34, "Z<Enter>", 1, repeat('L', 38) + "Z", 0},
    {"LongTextBackspaceDropsLast", kLong39, 34, "<BS><Enter>", 1, repeat('L', 38), 0},
};

// SetupTest already is a gtest Test, so the parameter comes from WithParamInterface. TestWithParam
// would bring in a second Test base.
class GetString : public SetupTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(GetString, EditsAsExpected) {
  const StringCase& c = GetParam();
  char field[40] = {};
  std::strcpy(field, c.before.c_str());
  keys(c.script);
  pc.screen.textbackground(pc::GREEN);
  int code = rgsetup::GET_STRING(p, 18, 5, c.max_len, field, sizeof field);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(std::string(field), c.after);
  EXPECT_EQ(p.st.SAVE, c.save);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetString, ::testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first 33 characters stay, and from the 34th on each new key overwrites the one before, so
// the last place ends up holding the final "d".
TEST_F(SetupTest, FortyCharactersTypedLeaveThirtyFourEndingWithTheLast) {
  char field[40] = {};
  keys(kForty + "<Enter>");
  rgsetup::GET_STRING(p, 18, 5, 34, field, sizeof field);
  EXPECT_EQ(std::string(field), kForty.substr(0, 33) + "d");
}

TEST_F(SetupTest, GetStringShowsExactlyItsWidthOnGreen) {
  char field[10] = ".RAW";
  // Everything is painted blue first, so a cell written outside the field would show up as green.
  pc.screen.textbackground(pc::BLUE);
  pc.screen.clrscr();
  pc.screen.textbackground(pc::GREEN);
  keys("<Enter>");
  // The shown width is the limit of 4 and not the 10 bytes of the array: columns 63 to 66 turn
  // green and column 67 stays blue.
  rgsetup::GET_STRING(p, 63, 5, 4, field, sizeof field);
  EXPECT_EQ(row(5).substr(62, 5), ".RAW ");
  EXPECT_EQ(attr(63, 5) >> 4, pc::GREEN);
  EXPECT_EQ(attr(66, 5) >> 4, pc::GREEN);
  EXPECT_EQ(attr(67, 5) >> 4, pc::BLUE);
}

TEST_F(SetupTest, GetStringTakesOnlyPlainAscii) {
  char field[40] = "AB";
  // These keys are pushed directly by code: one above ASCII, one control code and 127, just past
  // the last printable character. "~" is 126, the highest code accepted.
  pc.keyboard.push(pc::Key{130, 0});  // e-acute in CP437
  pc.keyboard.push(pc::Key{7, 0});
  pc.keyboard.push(pc::Key{127, 0});
  keys("~<Enter>");
  rgsetup::GET_STRING(p, 18, 5, 34, field, sizeof field);
  EXPECT_EQ(std::string(field), "AB~");
}

TEST_F(SetupTest, GetStringKeepsTheBytesAfterTheNewEnd) {
  char field[40] = "FOXTROT";
  keys("<BS><BS><BS><BS><Enter>");
  rgsetup::GET_STRING(p, 18, 5, 34, field, sizeof field);
  EXPECT_EQ(std::string(field), "FOX");
  // Four Backspaces move the terminator to index 3, over the first "T". The bytes from index 4 on
  // must survive, so the editor may not clear the rest of the field.
  EXPECT_EQ(std::string(field + 4), "ROT");
}

// ---- GET_NUMBER and the number fields ----

struct NumberCase {
  const char* name;
  int start;
  const char* script;
  int returned;
  // 1 when F1 or F10 ended the edit, which tells the caller to leave the whole form and not just
  // this field.
  int result_flag;
  char save;
};

// Down counts up and Up counts down, within 0 to 15: from 7, Down Down Up Down gives 8, 9, 8, 9.
// Esc returns -1, outside that range, however much was changed before. From a value out of range,
// Down goes to 0 and Up to 15.
const NumberCase kNumberCases[] = {
    {"UpAtZeroWraps", 0, "<Up><Enter>", 15, 0, 0},
    {"DownAtFifteenWraps", 15, "<Down><Enter>", 0, 0, 0},
    {"UpDownChange", 7, "<Down><Down><Up><Down><Enter>", 9, 0, 0},
    {"EscGivesMinusOne", 7, "<Down><Esc>", -1, 0, 0},
    {"F10EndsAndSaves", 3, "<Down><F10>", 4, 1, 1},
    {"F1EndsWithoutSave", 3, "<Down><F1>", 4, 1, 0},
    {"OtherKeysIgnored", 3, "a <BS><Tab><Left><Enter>", 3, 0, 0},
    // A value from the file outside 0 to 15 stays as it is until Up or Down.
    {"OutOfRangeKeptByOtherKeys", 200, "a<Tab><Left><Enter>", 200, 0, 0},
    {"OutOfRangeKeptByF10", -32768, "x<F10>", -32768, 1, 1},
    {"OutOfRangeDownWraps", 200, "x<Down><Enter>", 0, 0, 0},
    {"OutOfRangeUpWraps", -32768, "<Up><Enter>", 15, 0, 0},
};

class GetNumber : public SetupTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(GetNumber, EditsAsExpected) {
  const NumberCase& c = GetParam();
  p.st.RESULT = 1;  // every call starts it afresh
  keys(c.script);
  EXPECT_EQ(rgsetup::GET_NUMBER(p, 15, 3, c.start), c.returned);
  EXPECT_EQ(p.st.RESULT, c.result_flag);
  EXPECT_EQ(p.st.SAVE, c.save);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetNumber, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, NumberFieldShowsEachValueAtItsPlace) {
  keys("<Up>");
  // Cleared after the keys are queued, so the digits found below were drawn by GET_GRID itself. Up
  // wraps the number to 15, which fills columns 15 and 16.
  pc.screen.clrscr();
  pc.keyboard.push(pc::key::Enter);
  EXPECT_EQ(rgsetup::GET_GRID(p), rgsetup::kNextField);
  EXPECT_EQ(row(3).substr(14, 2), "15");
  EXPECT_EQ(p.st.S1.GRIDCOLOR, 15);
}

// Numbers wider than their field are cut to it, as texts are, so that the
// labels beside them stay whole: on the form and while a field is edited.
TEST_F(SetupTest, WideNumbersAreCutToTheirFields) {
  config::apply_defaults(p.st.S1);
  p.st.S1.GRIDCOLOR = -32768;
  p.st.S1.TOP_LINE = 1234;
  p.st.S1.BOTTOM_LINE = 100;
  p.st.S1.NAME = -32768;
  p.st.S1.SCREEN_SAVER = 32767;
  // The labels go down before the numbers, so a number wider than its field would overwrite them
  // and be caught.
  pc.screen.clrscr();
  // The labels next to the numbers, where the form draws them.
  for (auto [x, y, text] : {std::tuple{19, 3, "TopLine"}, std::tuple{33, 3, "BottomLine"},
                            std::tuple{21, 13, "PARM"}, std::tuple{55, 19, "Edit only:"}}) {
    pc.screen.gotoxy(x, y);
    pc.screen.cputs(text);
  }
  // Checked once after the form is drawn and again after an edit, as both have to cut alike. The
  // fields are two characters wide, so -32768 shows as "-3", except the screen saver with three,
  // where 32767 shows as "327".
  auto expect_whole = [&] {
    EXPECT_EQ(row(3).substr(14, 2), "-3");
    EXPECT_EQ(row(3).substr(18, 7), "TopLine");
    EXPECT_EQ(row(3).substr(26, 2), "12");
    EXPECT_EQ(row(3).substr(32, 10), "BottomLine");
    EXPECT_EQ(row(3).substr(43, 2), "10");
    EXPECT_EQ(row(13).substr(17, 2), "-3");
    EXPECT_EQ(row(13).substr(20, 4), "PARM");
    EXPECT_EQ(row(19).substr(49, 3), "327");
    EXPECT_EQ(row(19).substr(54, 10), "Edit only:");
  };
  rgsetup::PRINT_SCREEN(p);
  expect_whole();
  keys("x<Esc>");
  EXPECT_EQ(rgsetup::GET_NAME(p), rgsetup::kPrevField);
  expect_whole();
  // The cut is for display alone; the stored number stays whole.
  EXPECT_EQ(p.st.S1.NAME, -32768);
}

TEST_F(SetupTest, NumberFieldEscLeavesTheValue) {
  p.st.S1.NAME = 2;
  // Two Downs bring the number on screen to 4. After Esc the field must still hold 2, neither that
  // 4 nor the -1 GET_NUMBER gives for Esc.
  keys("<Down><Down><Esc>");
  EXPECT_EQ(rgsetup::GET_NAME(p), rgsetup::kPrevField);
  EXPECT_EQ(p.st.S1.NAME, 2);
}

// ---- toggles ----

struct ToggleCase {
  const char* name;
  int8_t start;
  const char* script;
  int code;
  // Flips take effect at once and Esc doesn't undo them: EscGoesBack returns 0 with the value
  // already changed. The text and number editors differ here, since they keep the old value.
  int8_t after;
  int result_flag;
  char save;
};

// A flip turns 0 into 1 and any other value into 0, so the 5 becomes 0. UpAndDownFlip makes three
// flips, 0 to 1 to 0 to 1.
const ToggleCase kToggleCases[] = {
    {"BlankFlips", 0, " <Enter>", 1, 1, 0, 0},
    {"UpAndDownFlip", 0, "<Up><Down><Up><Enter>", 1, 1, 0, 0},
    {"OtherValueBecomesZero", 5, " <Enter>", 1, 0, 0, 0},
    {"EscGoesBack", 0, " <Esc>", 0, 1, 0, 0},
    {"F10EndsAndSaves", 0, " <F10>", 2, 1, 1, 1},
    {"F1Ends", 1, " <F1>", 2, 0, 0, 0},
    {"OtherKeysIgnored", 0, "x<Tab><Enter>", 1, 0, 0, 0},
};

class Toggle : public SetupTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggle, FlipsAndEnds) {
  const ToggleCase& c = GetParam();
  p.st.S1.EDIT_ONLY = c.start;
  keys(c.script);
  EXPECT_EQ(rgsetup::GET_EDIT(p), c.code);
  EXPECT_EQ(p.st.S1.EDIT_ONLY, c.after);
  EXPECT_EQ(p.st.RESULT, c.result_flag);
  EXPECT_EQ(p.st.SAVE, c.save);
  // The cursor is left on the field, at column 67 of row 19, whichever key ended the edit.
  EXPECT_EQ(pc.screen.wherex(), 67);
  EXPECT_EQ(pc.screen.wherey(), 19);
}

INSTANTIATE_TEST_SUITE_P(Cases, Toggle, ::testing::ValuesIn(kToggleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, ToggleRedrawsAfterEveryKey) {
  keys(" <Enter>");
  // With an empty screen before the call, both the " ON" and the key help on row 25 must come from
  // GET_SAFE_ESC.
  pc.screen.clrscr();
  rgsetup::GET_SAFE_ESC(p);
  EXPECT_EQ(row(3).substr(62, 3), " ON");
  EXPECT_EQ(trimmed_row(25), "           Press F1 to abort...      F10 to save and exit...");
}

// ---- Screen Saver ----

struct ScrCase {
  const char* name;
  int16_t before;
  const char* script;
  int16_t after;
};

// The number is edited as text of at least three characters, padded with blanks on the left. Text
// without digits stores 0, but a negative number is refused and the old value stays. 12345 is
// edited at full length, so Enter alone doesn't shorten it to the three digits the form shows.
const ScrCase kScrCases[] = {
    {"AbcStoresZero", 300, "<BS><BS><BS>abc<Enter>", 0},
    {"NegativeKeepsOld", 300, "<BS><BS><BS>-5<Enter>", 300},
    {"NumberStored", 300, "<BS><BS><BS>42<Enter>", 42},
    {"LeadingBlanksSkipped", 0, "<BS>7<Enter>", 7},  // "  0" becomes "  7"
    {"EscKeepsOld", 300, "<BS>1<Esc>", 300},
    {"TypingIntoFullFieldReplacesLast", 300, "9<Enter>", 309},
    {"FiveDigitValueShownWhole", 12345, "<Enter>", 12345},
};

class GetScr : public SetupTest, public ::testing::WithParamInterface<ScrCase> {};

TEST_P(GetScr, ReadsTheText) {
  const ScrCase& c = GetParam();
  p.st.S1.SCREEN_SAVER = c.before;
  keys(c.script);
  rgsetup::GET_SCR(p);
  EXPECT_EQ(p.st.S1.SCREEN_SAVER, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetScr, ::testing::ValuesIn(kScrCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Leading blanks and one sign are taken, and reading stops at the first character that isn't a
// digit, so "4x2" gives 4. Too large a number stops at 32767, the most the 16-bit field holds.
// Negative results are returned as they are; refusing them is left to GET_SCR.
TEST(ScrValue, ConvertsLikeAtoi) {
  struct {
    const char* text;
    int value;
  } cases[] = {{"  12", 12}, {"+7", 7},  {"-5", -5}, {"abc", 0},
               {"", 0},      {"4x2", 4}, {" -", 0},  {"99999", 32767}};
  for (auto& c : cases) EXPECT_EQ(rgsetup::SCR_VALUE(c.text), c.value) << c.text;
}

// ---- the recorder command preview ----

struct PreviewCase {
  const char* name;
  const char* rec;
  const char* parm;
  // Which word of `parm`, counted from 1, gives way to the file name and extension.
  int16_t name_slot;
  std::string expected;
};

// Adds blanks up to n but never shortens, because the new size is at least the old one.
std::string pad(std::string s, size_t n) {
  s.resize(std::max(s.size(), n), ' ');
  return s;
}

// The line is the recorder name, two blanks and up to seven words with one blank between them.
// Blanks then fill it to 33 more than the length of the name: 40 for "REC.EXE", 34 for "R", 33 for
// none. The whole line stops at 50, so the 36-letter name gets 50 and not 69. Each word is cut to
// 39 characters, and slot 8 replaces nothing because the eighth word is dropped.
const PreviewCase kPreviewCases[] = {
    {"SecondWordReplaced", "REC.EXE", "-R -F X", 2, pad("REC.EXE  -R FOX.RAW X", 40)},
    {"SlotZeroReplacesNothing", "REC.EXE", "-R -F X", 0, pad("REC.EXE  -R -F X", 40)},
    {"SlotBeyondWordsReplacesNothing", "REC.EXE", "-R -F X", 4, pad("REC.EXE  -R -F X", 40)},
    {"SeventhWordCanBeReplaced", "R", "1 2 3 4 5 6 7 8", 7, pad("R  1 2 3 4 5 6 FOX.RAW", 34)},
    {"EighthWordDropped", "R", "1 2 3 4 5 6 7 8", 8, pad("R  1 2 3 4 5 6 7", 34)},
    {"BlanksCollapse", "", "  -A    -B ", 1, pad("  FOX.RAW -B", 33)},
    {"EmptyFields", "", "", 2, pad(" ", 33)},
    {"WordCutTo39", "", "123456789012345678901234567890123456789012345", 0,
     pad("  123456789012345678901234567890123456789", 33)},
    {"LineCutTo50", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "-A -B", 0,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789  -A -B       "},
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, BuildsTheCommandLine) {
  const PreviewCase& c = GetParam();
  // The braces zero the whole record, so every text a case doesn't fill is an empty string.
  config::setup1 s{};
  std::strcpy(s.REC, c.rec);
  std::strcpy(s.PARM, c.parm);
  std::strcpy(s.X_FILE, "FOX");
  std::strcpy(s.EXT, ".RAW");
  s.NAME = c.name_slot;
  EXPECT_EQ(rgsetup::REC_PREVIEW(s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Preview, ::testing::ValuesIn(kPreviewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The trailing blanks of the preview do this work: "R" is filled to 34 characters, which covers
// the 29 of the longer name drawn before it.
TEST_F(SetupTest, ShorterPreviewLeavesNothingBehind) {
  std::strcpy(p.st.S1.REC, "A-VERY-LONG-RECORDER-NAME.EXE");
  rgsetup::PRINT_SCREEN(p);
  std::strcpy(p.st.S1.REC, "R");
  rgsetup::PRINT_SCREEN(p);
  EXPECT_EQ(trimmed_row(15), std::string(17, ' ') + "R");
}

// Each control character is shown as "?" and takes one cell. A newline sent to the screen as it is
// would put "B" on row 8, which has to stay empty.
TEST_F(SetupTest, ControlCharactersFromTheFileDoNotMoveTheCursor) {
  std::strcpy(p.st.S1.TOP_FILE, "A\nB\rC");
  rgsetup::PRINT_SCREEN(p);
  EXPECT_EQ(row(7).substr(17, 5), "A?B?C");
  EXPECT_EQ(trimmed_row(8), "");
}

// ---- MAIN: closing messages and file errors ----

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs MAIN in a scratch folder of its own. SetUp changes the working folder and the environment
// of the whole process, so TearDown has to put both back or later tests would run with them.
class MainTest : public SetupTest {
 protected:
  fs::path dir;
  fs::path file;
  void SetUp() override {
    dir = fresh_test_scratch("setup-scratch");
    file = dir / "RIGTRAK.CFG";
    // Paths over 79 characters are refused, so the program runs in the folder.
    old_cwd = fs::current_path();
    fs::current_path(dir);
    rgtk.emplace("RGTK", nullptr);
  }
  void TearDown() override {
    rgtk.reset();
    fs::current_path(old_cwd);
  }
  fs::path old_cwd;
  // Held in an optional so that it starts in SetUp and ends in TearDown, rather than living as
  // long as the fixture object.
  std::optional<ScopedEnv> rgtk;
  // An exit through ProgramExit comes back as 100 plus its status. A test that expects 0 or 1 thus
  // also proves that MAIN returned normally.
  int run_main() {
    try {
      return rgsetup::MAIN(p);
    } catch (const pc::ProgramExit& e) {
      return 100 + e.status;
    }
  }
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns.
  void write_default_file() { std::ofstream(file, std::ios::binary) << test_record::fresh(); }
  std::string file_bytes() {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(MainTest, AbortSaysSoAndKeepsTheFile) {
  write_default_file();
  std::string before = file_bytes();
  // Down changes a number first, so there is an edit to throw away when F1 aborts.
  keys("<Down><F1>");
  EXPECT_EQ(run_main(), 0);
  EXPECT_EQ(trimmed_row(1), "File not saved");
  EXPECT_EQ(trimmed_row(2), "Operation aborted.");
  EXPECT_EQ(file_bytes(), before);
}

TEST_F(MainTest, SaveReportsSizeAndPath) {
  write_default_file();
  keys("<Down><F10>");
  EXPECT_EQ(run_main(), 0);
  EXPECT_EQ(trimmed_row(1), "size: 796");
  EXPECT_EQ(trimmed_row(2), "File SAVED at RIGTRAK.CFG");
  // The Down key raised the number kept in byte 40 to 2, which shows that the edit itself reached
  // the file.
  EXPECT_EQ(static_cast<uint8_t>(file_bytes()[40]), 2);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"RIGTRAK.CFG"}) << "no stray file";
}

// A full disk, as a file-size limit makes it: the write fails, the old file
// stays whole and nothing is left beside it.
TEST_F(MainTest, FullDiskKeepsTheOldFile) {
  write_default_file();
  std::string before = file_bytes();
  // The extra Enter answers the wait after the error message; the last check of the test makes
  // sure it was taken.
  keys("<Down><F10><Enter>");
  // The limit of 100 bytes is well below the 796 of a record, so the write can't finish.
  ScopedFileSizeLimit limit(100);
  ASSERT_TRUE(limit.ok());
  int status = run_main();
  // The limit applies to the whole process, so it is lifted before the checks, whose own output
  // may go to a file.
  limit.lift();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(trimmed_row(1), "File write error: " + pc::dos::error_text(EFBIG));
  EXPECT_EQ(trimmed_row(2), "size: -1 RIGTRAK.CFG");
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"RIGTRAK.CFG"}) << "no stray file";
  EXPECT_FALSE(pc.keyboard.queued());  // the key after the message was awaited
}

// There is no file to begin with, so MAIN starts by creating one. Its message takes row 1 and
// moves the error down to row 2, and the failed file has to be removed again.
TEST_F(MainTest, FullDiskWhileCreatingLeavesNoFile) {
  keys("<Enter>");
  ScopedFileSizeLimit limit(100);
  ASSERT_TRUE(limit.ok());
  int status = run_main();
  limit.lift();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(trimmed_row(1), "Creating new file.....");
  EXPECT_EQ(trimmed_row(2), "File write error: " + pc::dos::error_text(EFBIG));
  EXPECT_EQ(trimmed_row(3), "size: -1");
  EXPECT_TRUE(names_in(dir).empty()) << "neither the file nor a stray one";
}

TEST_F(MainTest, PathLongerThanRigtrakTakesIsRefused) {
  // Eighty characters, one more than the longest path accepted.
  p.args = {std::string(80, 'A')};
  keys("<Enter>");
  EXPECT_EQ(run_main(), 1);
  EXPECT_EQ(trimmed_row(1), "File open error: " + pc::dos::error_text(ENAMETOOLONG));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(MainTest, ADirectoryInTheFilesPlaceIsReportedAndLeftAlone) {
  fs::create_directory(file);
  keys("<Enter>");
  EXPECT_EQ(run_main(), 1);
  // Finding the prefix at position 0 means the row starts with it. The rest is the system's own
  // wording and is left open.
  EXPECT_EQ(trimmed_row(1).rfind("File open error: ", 0), 0u) << trimmed_row(1);
  EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
