// The error pages, the line editor and the prompts, on a fresh Pc per case
// with queued keys. A key source that ends the program when the queue runs
// dry keeps every case from hanging and shows how many keys a page took.
// Not covered here: how the frontends present these screens.
#include "dialogs/base/dialogs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace {

using pc::Key;

// Every case follows one path: keys are queued on a fresh machine, a dialogs function is called
// directly, and its return value, the screen cells and the key queue are then inspected. The keys
// must be queued before the call, because the function runs to its end without returning to the
// test. If it asks for a key too many, the key source throws ProgramExit with this status, which
// differs from the 1 of a fatal page. Tables supply the cases of the line editor, the fatal page
// and the prompts, while single tests check layout, tidying up and the non-fatal page.
constexpr int kOutOfKeys = 3;

class QueueOnly : public pc::KeySource {
 public:
  void poll(pc::Keyboard&) override {}
  // Throwing unwinds straight out of the page under test. A test that does not catch it fails, so
  // a page that reads too many keys is reported instead of waiting for good.
  void wait(pc::Keyboard&) override { throw pc::ProgramExit{kOutOfKeys}; }
};

// The keyboard is handed the address of the source member, so both live in the same object; a
// copied Fixture would still refer to the source of the first one.
struct Fixture {
  pc::Pc pc;
  QueueOnly source;
  Fixture() { pc.keyboard.set_source(&source); }
  void type(const std::vector<Key>& keys) {
    for (Key k : keys) pc.keyboard.push(k);
  }
  void type(const std::string& chars) {
    for (char c : chars) pc.keyboard.push(Key{static_cast<uint8_t>(c), 0});
  }
  // Rows count from 1 as in gotoxy, but the cells are one flat array from 0, row after row: with
  // 80 columns, row 3 starts at cell 160. The result keeps its trailing blanks.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < pc::kTextCols; ++c)
      s += char(pc.screen.cells()[(r - 1) * pc::kTextCols + c].ch);
    return s;
  }
  // The column comes first, as in gotoxy, and both count from 1, so attr(1, 1) reads cell 0. The
  // value holds the foreground in the low four bits and the background above them.
  int attr(int col, int r) const {
    return pc.screen.cells()[(r - 1) * pc::kTextCols + col - 1].attr;
  }
  // The newline after each row keeps a search from matching across two rows, so a sentence that
  // the page breaks over two rows has to be looked for in two pieces.
  std::string text() const {
    std::string all;
    for (int r = 1; r <= pc::kTextRows; ++r) all += row(r) + "\n";
    return all;
  }
};

const Key kEnter = pc::key::Enter, kEsc = pc::key::Esc, kBS = pc::key::Backspace,
          kTab = pc::key::Tab;
// These keys carry no character and are told apart by their scan code alone.
const Key kUp = pc::key::extended(pc::scan::Up), kDown = pc::key::extended(pc::scan::Down),
          kDel = pc::key::extended(pc::scan::Del), kF10 = pc::key::extended(pc::scan::F10),
          kF1 = pc::key::extended(pc::scan::F1), kLeft = pc::key::extended(pc::scan::Left);

// Each key gets the real scan code of its character, so that an editor which looked at the scan
// code of an ordinary letter, or took a letter for a scan code, would be caught.
std::vector<Key> chars(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(Key{static_cast<uint8_t>(c), pc::scan::of_char(uint8_t(c))});
  return keys;
}
// Taking the left side by value leaves the caller's vector unchanged and lets a table row read as
// one sequence of keys.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- EDIT_LINE ----

struct EditCase {
  const char* name;
  // The width limits typing, not the initial text, which may already be longer.
  int width;
  const char* initial;
  std::vector<Key> keys;
  // In the table 0 stands for Up, 1 for Enter or Down, 2 for F10 and 4 for Esc. With 0 and 4 the
  // typed text is dropped and the buffer keeps its initial content.
  uint8_t result;
  const char* text;
};

class EditLine : public testing::TestWithParam<EditCase> {};

TEST_P(EditLine, EndsWithResultAndText) {
  const EditCase& c = GetParam();
  Fixture f;
  f.type(c.keys);
  // Larger than any width or initial text in the table, so that the texts longer than their field
  // fit whole.
  char buffer[100] = {};
  std::snprintf(buffer, sizeof buffer, "%s", c.initial);
  EXPECT_EQ(dialogs::EDIT_LINE(f.pc, 5, 3, c.width, buffer), c.result);
  EXPECT_STREQ(buffer, c.text);
  // A key left here would mean that the editor ended too early or read only half of an extended
  // key.
  EXPECT_FALSE(f.pc.keyboard.queued()) << "every key is taken, extended ones whole";
}

// A full field does not refuse a character but overwrites its last one: after ten digits the text
// is 1234567890, the next 1 makes it 1234567891 and the 2 makes it 1234567892. The same holds for
// a text that starts out too long: ABCDEFGH in a field of 5 stays eight characters long and only
// its H becomes Z, while two Backspaces cut it to the six of ABCDEF.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditLine,
    testing::Values(
        EditCase{"TwelveDigitsInTen", 10, "", chars("123456789012") + std::vector{kEnter}, 1,
                 "1234567892"},
        EditCase{"EscAfterTypingKeepsText", 10, "ABC", chars("xyz") + std::vector{kEsc}, 4, "ABC"},
        EditCase{"UpKeepsText", 10, "ABC", chars("x") + std::vector{kUp}, 0, "ABC"},
        EditCase{"DownReplaces", 10, "AB", chars("C") + std::vector{kDown}, 1, "ABC"},
        EditCase{"F10Replaces", 10, "A", chars("B") + std::vector{kF10}, 2, "AB"},
        EditCase{"DeleteClearsAll", 10, "ABCDEF",
                 std::vector{kDel} + chars("Z") + std::vector{kEnter}, 1, "Z"},
        EditCase{"BackspaceRemovesLast", 10, "ABC", std::vector{kBS, kEnter}, 1, "AB"},
        EditCase{"BackspaceOnEmptyStaysEmpty", 10, "", std::vector{kBS, kBS, kEnter}, 1, ""},
        EditCase{"OutsidePrintableIgnored", 10, "A",
                 std::vector{kTab, Key{127, 14}, Key{200, 0}, Key{1, 30}, kLeft, kF1, kEnter}, 1,
                 "A"},
        // Letters whose codes equal the Up, Down and F10 scan codes are text.
        EditCase{"LettersAreNotScanCodes", 10, "", chars("HPD") + std::vector{kEnter}, 1, "HPD"},
        EditCase{"BlankAndPunctuationTyped", 16, "", chars(" a~!") + std::vector{kEnter}, 1,
                 " a~!"},
        // A pre-filled text longer than the field stays whole on Enter; a
        // typed character then replaces its last one.
        EditCase{"LongInitialKeptOnEnter", 5, "-32768", std::vector{kEnter}, 1, "-32768"},
        EditCase{"LongInitialTypedReplacesLast", 5, "ABCDEFGH", chars("Z") + std::vector{kEnter}, 1,
                 "ABCDEFGZ"},
        EditCase{"LongInitialBackspace", 5, "ABCDEFGH", std::vector{kBS, kBS, kEnter}, 1,
                 "ABCDEF"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(EditLineScreen, ShowsFieldPaddedToWidthWithCursorAtEnd) {
  Fixture f;
  f.pc.screen.gotoxy(1, 3);
  // The row is filled first so that blanks written by the editor stand out. The field covers
  // columns 5 to 14: four characters of text, six blanks, then the untouched filling from column
  // 15.
  f.pc.screen.cputs(std::string(80, '#'));
  f.type(chars("xy"));
  f.type({kEnter});
  char buffer[11] = "AB";
  dialogs::EDIT_LINE(f.pc, 5, 3, 10, buffer);
  EXPECT_EQ(f.row(3).substr(0, 20), "####ABxy      ######");
  // Column 5 plus the four characters of ABxy gives 9, the place where the next character would
  // go.
  EXPECT_EQ(f.pc.screen.wherex(), 9);
  EXPECT_EQ(f.pc.screen.wherey(), 3);
}

// ---- FATAL_ERROR ----

struct FatalCase {
  const char* name;
  int code;
  const char* first_line;  // the line after the heading
};

class FatalPage : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalPage, ShowsTheCodesLinesAndEndsWithStatusOne) {
  const FatalCase& c = GetParam();
  Fixture f;
  f.type(chars("ab"));
  // Only the version numbers are set, which the header case shows as 261.304. The two tidying
  // callbacks stay at their defaults, so the page has to work without them.
  dialogs::FatalContext ctx;
  ctx.ver = 261;
  ctx.dat = 304;
  // Neither 1 nor the out-of-keys status, so a FATAL_ERROR that returned normally would fail the
  // check below.
  int status = -1;
  try {
    dialogs::FATAL_ERROR(f.pc, ctx, c.code, "C:\\RGTK\\", ENOENT);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(f.row(1).rfind("A fatal error has occurred.", 0), 0u) << f.text();
  EXPECT_NE(f.text().find(c.first_line), std::string::npos) << f.text();
  EXPECT_NE(f.text().find("Please correct this problem and run the program again."),
            std::string::npos);
  EXPECT_EQ(f.attr(1, 1), pc::YELLOW | pc::RED << 4);
}

// Code 999 has no text of its own and shows the fallback. Some entries are only a part of their
// line, which is enough because the whole screen is searched.
INSTANTIATE_TEST_SUITE_P(
    Codes, FatalPage,
    testing::Values(FatalCase{"Open", 100, "Could not open config file: C:\\RGTK\\ "},
                    FatalCase{"Seek", 200, "Could not seek in config file: C:\\RGTK\\ "},
                    FatalCase{"Read", 300, "Could not read in config file: C:\\RGTK\\"},
                    FatalCase{"Header", 400,
                              "This is not a current config file for RGTK version: 261.304"},
                    FatalCase{"Memory", 500, "find space for: C:\\RGTK\\"},
                    FatalCase{"Graphics", 600, "Error reported by the system is: C:\\RGTK\\"},
                    FatalCase{"Unknown", 999, "Unknown Error"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

TEST(FatalPage, OpenFailureNamesTheSystemErrorAndTheRemedy) {
  Fixture f;
  f.type(chars("ab"));
  try {
    // The exit is expected and ignored here; what counts is the screen it leaves behind.
    dialogs::FATAL_ERROR(f.pc, {}, 100, "cfg/", ENOENT);
  } catch (const pc::ProgramExit&) {
  }
  const std::string t = f.text();
  // The wording is taken from strerror at run time, since it depends on the C library.
  EXPECT_NE(t.find(std::string("The DOS error reported is: ") + std::strerror(ENOENT)),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Run RGSETUP cfg/ at the command prompt to"), std::string::npos);
  EXPECT_NE(t.find("correct this problem."), std::string::npos);
}

TEST(FatalPage, TidiesUpBetweenTheTwoKeys) {
  Fixture f;
  std::vector<std::string> order;
  dialogs::FatalContext ctx;
  ctx.close_channels = [&] { order.push_back("close"); };
  ctx.release_memory = [&] { order.push_back("release"); };

  f.type(chars("a"));  // one key only: the page must still be waiting
  int status = -1;
  try {
    // The first key lets the page go on to its tidying; the second wait finds the queue empty and
    // throws. Both callbacks must have run by then, channels before memory.
    dialogs::FATAL_ERROR(f.pc, ctx, 100, "x", ENOENT);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, kOutOfKeys) << "a fatal page needs two keys";
  EXPECT_EQ(order, (std::vector<std::string>{"close", "release"}));
  EXPECT_NE(f.text().find("Could not open config file: x"), std::string::npos)
      << "the page is still shown while it waits for the second key";
}

// ---- SHOW_ERROR ----

TEST(ShowError, UnknownCodePrintsTheGenericGroupAndReturnsAfterOneKey) {
  Fixture f;
  f.type(chars("k"));
  // 700 is none of the codes with a text of their own, so the number and the string are printed as
  // they were passed.
  dialogs::SHOW_ERROR(f.pc, 700, "something", EACCES);
  const std::string t = f.text();
  EXPECT_EQ(f.row(1).rfind("An error has occurred.  This error is not fatal.", 0), 0u) << t;
  EXPECT_NE(t.find(std::string("Dos ERROR: ") + std::strerror(EACCES)), std::string::npos) << t;
  EXPECT_NE(t.find("Error Number: 700 Error String: something"), std::string::npos);
  EXPECT_NE(t.find("You may continue running the program by pressing any key..."),
            std::string::npos);
  EXPECT_NE(t.find("If you see this message more than once the program will abort."),
            std::string::npos);
  EXPECT_FALSE(f.pc.keyboard.queued());
  EXPECT_EQ(f.pc.screen.mode(), pc::Mode::Text);
}

TEST(ShowError, KnownCodesShowTheirTextAndTheSystemError) {
  struct Case {
    int code;
    const char* line;
  } cases[] = {
      {100, "Could not seek in bottom line: error lseek find last "},
      {200, "Could not write in:  error lseek find last "},
      {300, "Sound Blaster error: error lseek find last"},
      {400, "This is a memory error: error lseek find last"},
      {600, "This program could not open the file: error lseek find last"},
      {1000, "In saving the file: error lseek find last"},
  };
  for (const Case& c : cases) {
    // A new machine for each code, so that text left by an earlier page cannot satisfy the search.
    Fixture f;
    f.type(chars("k"));
    dialogs::SHOW_ERROR(f.pc, c.code, "error lseek find last", ENOSPC);
    EXPECT_NE(f.text().find(c.line), std::string::npos) << c.code << "\n" << f.text();
    // The system error line is required for the other four codes only; for these two nothing is
    // checked about it.
    if (c.code != 400 && c.code != 600) {
      EXPECT_NE(f.text().find(std::string("The DOS error reported is: ") + std::strerror(ENOSPC)),
                std::string::npos)
          << c.code;
    }
  }
}

// ---- prompts ----

struct ConfirmCase {
  const char* name;
  Key key;
  bool yes;
};

class ConfirmExit : public testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmExit, OnlyYesEnds) {
  Fixture f;
  f.type({GetParam().key});
  EXPECT_EQ(dialogs::CONFIRM_EXIT(f.pc), GetParam().yes);
  // Index 9 is column 10, so the 40 characters compared are columns 10 to 49, including the blanks
  // around the question.
  EXPECT_EQ(f.row(11).substr(9, 40), "       Do You want to exit? (y/n) :     ");
  EXPECT_FALSE(f.pc.keyboard.queued());
}

// Both cases of the letter count as yes, and the other keys in the table as no. F1 also shows that
// an extended key is taken whole.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmExit,
    testing::Values(ConfirmCase{"LowerY", Key{'y', 21}, true},
                    ConfirmCase{"UpperY", Key{'Y', 21}, true},
                    ConfirmCase{"N", Key{'n', 49}, false}, ConfirmCase{"Esc", kEsc, false},
                    ConfirmCase{"Enter", kEnter, false}, ConfirmCase{"F1", kF1, false}),
    [](const testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

TEST(ClearPromptLines, BlanksRowsOneAndTwoAndHomesTheCursor) {
  Fixture f;
  // All three rows are filled beforehand, so the blanks found later come from the call and row 3
  // shows where it stops.
  for (int r = 1; r <= 3; ++r) {
    f.pc.screen.gotoxy(1, r);
    f.pc.screen.cputs(std::string(80, 'x'));
  }
  dialogs::CLEAR_PROMPT_LINES(f.pc);
  EXPECT_EQ(f.row(1), std::string(80, ' '));
  EXPECT_EQ(f.row(2), std::string(80, ' '));
  EXPECT_EQ(f.row(3).substr(1), std::string(79, 'x'));
  EXPECT_EQ(f.pc.screen.wherex(), 1);
  EXPECT_EQ(f.pc.screen.wherey(), 1);
}

struct PosCase {
  const char* name;
  std::vector<Key> keys;
  int32_t expected;
};

class AskPos : public testing::TestWithParam<PosCase> {};

TEST_P(AskPos, ReadsTheAnswer) {
  Fixture f;
  f.type(GetParam().keys);
  // 1234 is the current position, which only the Up case gets back; the other answers are read
  // from the edited text, which starts as 0.
  EXPECT_EQ(dialogs::ASK_TOP_POS(f.pc, 1234), GetParam().expected);
  EXPECT_EQ(f.row(1).substr(0, 39), "Please enter new top data position   : ");
}

// Typing without clearing appends to the prefilled 0: 42 gives 042, read as decimal 42 and not as
// octal 34. A minus sign therefore needs the 0 removed first. Reading skips leading blanks and
// stops at the first character that is no digit, so 17x9 gives 17, and 9999999999 is held at
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Answers, AskPos,
    testing::Values(
        PosCase{"EscGivesPrefilledZero", {kEsc}, 0},
        PosCase{"UpKeepsCurrent", chars("55") + std::vector{kUp}, 1234},
        PosCase{"Negative", std::vector{kBS} + chars("-5") + std::vector{kEnter}, -5},
        PosCase{"AppendedToZero", chars("42") + std::vector{kEnter}, 42},
        PosCase{"StopsAtLetters", std::vector{kDel} + chars(" 17x9") + std::vector{kF10}, 17},
        PosCase{"NoDigits", std::vector{kDel} + chars("abc") + std::vector{kEnter}, 0},
        PosCase{"Saturates", std::vector{kDel} + chars("9999999999") + std::vector{kEnter},
                INT32_MAX}),
    [](const testing::TestParamInfo<PosCase>& info) { return std::string(info.param.name); });

TEST(AskPos, BottomPromptHasItsOwnQuestion) {
  Fixture f;
  f.type({kEnter});
  // Enter accepts the prefilled 0, not the current position 7.
  EXPECT_EQ(dialogs::ASK_BOTTOM_POS(f.pc, 7), 0);
  EXPECT_EQ(f.row(1).substr(0, 39), "Please enter new bottom data position: ");
  EXPECT_EQ(f.attr(1, 1), pc::WHITE | pc::BLUE << 4);
}

}  // namespace
