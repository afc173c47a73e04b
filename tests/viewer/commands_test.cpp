// Command keys: every key of the table through KEY_DISPATCH with its result
// code and the whole observable state after it, the prompts behind Esc, F7
// and F8, the texts over the graphics screen and the go-find walk.
#include "viewer/commands.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "trace_fixture.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"
#include "viewer/startup.h"

namespace trace_test {
namespace {

using namespace rigtrak;

// Everything a command key may change, with the values the table starts from.
struct State {
  // Positions, transaction number and file names repeat what KeyTable::SetUp puts into the
  // program; the rest are the values a fresh fixture program holds. A change in SetUp has to be
  // made here too, or every case that leaves that field alone fails.
  int32_t top = 40000;
  int32_t bottom = 50000;
  int16_t width = 600;
  uint8_t view_mode = 1;
  uint8_t filter_view = 0;
  // 200 draws the two traces apart, 0 lays the bottom trace over the top one.
  int16_t bottom_offset = 200;
  int16_t trans_no = 3;
  int32_t start_mark = 0;
  int32_t end_mark = 0;
  int16_t go_find_index = 0;
  const char* top_name = "TOP.RAW";
  const char* bottom_name = "BOTTOM.RAW";
};

// GoogleTest finds this by argument lookup and uses it when a comparison fails. The uint8_t fields
// go through int because a stream would print them as characters.
void PrintTo(const State& s, std::ostream* os) {
  *os << "top " << s.top << " bottom " << s.bottom << " width " << s.width << " view "
      << int(s.view_mode) << " filter " << int(s.filter_view) << " offset " << s.bottom_offset
      << " trans " << s.trans_no << " marks " << s.start_mark << "/" << s.end_mark << " go "
      << s.go_find_index << " names " << s.top_name << "/" << s.bottom_name;
}

// The names are compared by content: an expected name is a literal and an observed one points into
// the program, so the pointers differ even when the text matches.
bool operator==(const State& a, const State& b) {
  return a.top == b.top && a.bottom == b.bottom && a.width == b.width &&
         a.view_mode == b.view_mode && a.filter_view == b.filter_view &&
         a.bottom_offset == b.bottom_offset && a.trans_no == b.trans_no &&
         a.start_mark == b.start_mark && a.end_mark == b.end_mark &&
         a.go_find_index == b.go_find_index && strcmp(a.top_name, b.top_name) == 0 &&
         strcmp(a.bottom_name, b.bottom_name) == 0;
}

// The names are borrowed, not copied. The result is good only while the program lives, and a later
// change of a channel's name shows through it, so compare it before the next key.
State observe(const Program& p) {
  State s;
  s.top = p.ch.top.position;
  s.bottom = p.ch.bottom.position;
  s.width = p.ch.width;
  s.view_mode = p.disp.view_mode;
  s.filter_view = p.disp.filter_view;
  s.bottom_offset = p.disp.bottom_offset;
  s.trans_no = p.ch.trans_no;
  s.start_mark = p.ch.start_mark;
  s.end_mark = p.ch.end_mark;
  s.go_find_index = p.go.go_find_index;
  s.top_name = p.ch.top.name;
  s.bottom_name = p.ch.bottom.name;
  return s;
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. The result is what KEY_DISPATCH returns; nothing is redrawn in
// these tests, so positions stay as the command left them.
struct KeyCase {
  const char* name;
  uint8_t key;
  uint8_t scan;
  Redraw result;
  State after;
};

// With a width of 600 the last window starts at 100000 - 600 + 50 = 99450, which is where a
// position past the end or below zero lands when it is clamped.
constexpr long kLen = 100000;  // both fixture files

// Each row names only the fields its key changes; the others keep State's defaults, so an
// unexpected side effect fails the case as well. A second is 10000 samples: the period key gives
// 50000 + 10000 = 60000, and the minute keys move by 600000, which leaves 50000 - 600000 = -550000
// standing below zero. Window moves follow the width, 50000 + 600 = 50600.
const KeyCase kKeyCases[] = {
    // Bottom moves (no clamping until the next read).
    {"plus", '+', 0, kRedrawBottom, {.bottom = 50050}},
    {"minus", '-', 0, kRedrawBottom, {.bottom = 49950}},
    {"quote", '\'', 0, kRedrawBottom, {.bottom = 50010}},
    {"semicolon", ';', 0, kRedrawBottom, {.bottom = 49990}},
    {"bracket_close", ']', 0, kRedrawBottom, {.bottom = 50001}},
    {"bracket_open", '[', 0, kRedrawBottom, {.bottom = 49999}},
    {"period_second_on", '.', 0, kRedrawBottom, {.bottom = 60000}},
    {"comma_second_back", ',', 0, kRedrawBottom, {.bottom = 40000}},
    {"six_minute_on", '6', 0, kRedrawBottom, {.bottom = 650000}},
    {"four_minute_back", '4', 0, kRedrawBottom, {.bottom = -550000}},
    {"three_window_on", '3', 0, kRedrawBottom, {.bottom = 50600}},
    {"one_window_back", '1', 0, kRedrawBottom, {.bottom = 49400}},
    // Top moves.
    {"nine_top_window_on", '9', 0, kRedrawTop, {.top = 40600}},
    {"seven_top_window_back", '7', 0, kRedrawTop, {.top = 39400}},
    // Views and width.
    {"A_four_strip", 'A', 0, kRedrawAll, {.view_mode = 2}},
    {"Q_four_strip", 'Q', 0, kRedrawAll, {.view_mode = 2}},
    {"Z_filtered", 'Z', 0, kRedrawAll, {.filter_view = 1}},
    {"D_width", 'D', 0, kRedrawAll, {.width = 1200}},
    {"X_swap",
     'X',
     0,
     kRedrawAll,
     {.top = 50000, .bottom = 40000, .top_name = "BOTTOM.RAW", .bottom_name = "TOP.RAW"}},
    {"S_mark_start", 'S', 0, kRedrawNothing, {.start_mark = 50000}},
    {"T_mark_end", 'T', 0, kRedrawNothing, {.end_mark = 50600}},
    {"M_memory", 'M', 0, kRedrawNothing, {}},
    {"space", ' ', 0, kRedrawAll, {}},
    {"esc_ends", 27, 0, kEndProgram, {}},
    // Extended keys.
    {"alt_T_end_mark_0", 0, 20, kRedrawAll, {.bottom = kLen - 600 + 50}},
    {"alt_S_start_mark_0", 0, 31, kRedrawAll, {.bottom = 0}},
    {"home", 0, 71, kRedrawAll, {.bottom = 0, .trans_no = 0}},
    {"F12_overlay", 0, 134, kRedrawAll, {.bottom_offset = 0}},
    {"alt_kp_minus_at_start", 0, 74, kRedrawNothing, {}},
    {"alt_kp_plus_empty_list", 0, 78, kRedrawNothing, {}},
    // Characters outside the table, and commands not there yet.
    {"lower_a_not_upper_cased", 'a', 0, kRedrawNothing, {}},
    {"N_unbound", 'N', 0, kRedrawNothing, {}},
    {"tab_without_log", 9, 0, kRedrawAll, {}},
    {"R_without_card", 'R', 0, kRedrawNothing, {}},
    {"digit_0_unbound", '0', 0, kRedrawNothing, {}},
    {"digit_2_unbound", '2', 0, kRedrawNothing, {}},
    {"digit_5_unbound", '5', 0, kRedrawNothing, {}},
    {"digit_8_unbound", '8', 0, kRedrawNothing, {}},
    {"char_126", 126, 0, kRedrawNothing, {}},
    {"nothing", 0, 0, kRedrawNothing, {}},
    {"shift_tab_without_log", 0, 15, kRedrawAll, {}},
    {"up", 0, 72, kRedrawNothing, {}},
    {"pgup", 0, 73, kRedrawNothing, {}},
    {"left", 0, 75, kRedrawNothing, {}},
    {"right", 0, 77, kRedrawNothing, {}},
    {"end_without_log", 0, 79, kRedrawAll, {.bottom = kLen - 600 + 5, .trans_no = 0}},
    {"down", 0, 80, kRedrawNothing, {}},
    {"pgdn", 0, 81, kRedrawNothing, {}},
};

class KeyTable : public TraceTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  // The base SetUp comes first because the lines after it already use the program. The two
  // positions differ so that a command acting on the wrong trace, or a swap that does nothing, is
  // noticed; the transaction number is not 0 so that Home and End can be seen to reset it.
  void SetUp() override {
    TraceTest::SetUp();
    write("TOP.RAW", sawtooth(kLen));
    write("BOTTOM.RAW", sawtooth(kLen));
    open("TOP.RAW", "BOTTOM.RAW");
    p->ch.top.position = 40000;
    p->ch.bottom.position = 50000;
    p->ch.trans_no = 3;
  }
};

TEST_P(KeyTable, ResultAndState) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(KEY_DISPATCH(*p, c.key, c.scan), c.result);
  EXPECT_EQ(observe(*p), c.after);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The main loop upper-cases the character: a lower-case letter typed into
// MAIN_LOOP leaves the state its capital does in the table. The loop runs
// until the typed keys are used up.
class LowerCaseKey : public KeyTable {
 protected:
  // Ends MAIN_LOOP by exception, since the loop would otherwise go on asking for keys. A poll lets
  // the loop run while a key is queued and throws once the queue is empty; a wait throws at once.
  struct TypedOnly : pc::KeySource {
    void poll(pc::Keyboard& keyboard) override {
      if (!keyboard.queued()) throw pc::ProgramExit{0};
    }
    void wait(pc::Keyboard&) override { throw pc::ProgramExit{0}; }
  };
  // The loop keeps the Redraw result to itself, so callers can check only the state it leaves
  // behind.
  void run_main_loop(uint8_t typed) {
    pc->keyboard.set_source(&source);
    pc->keyboard.push(pc::Key{typed, 0});
    try {
      MAIN_LOOP(*p);
    } catch (const pc::ProgramExit&) {
    }
    // The source is a member of this class and is destroyed before the base fixture's members, so
    // the keyboard must let go of it here.
    pc->keyboard.set_source(nullptr);
  }
  TypedOnly source;
};

// Picks the rows by character, so the unbound N and the R without a card come along and must leave
// the state alone in lower case too. Extended keys have character 0 and drop out, as does the row
// for 'a' itself.
std::vector<KeyCase> letter_cases() {
  std::vector<KeyCase> out;
  for (const KeyCase& c : kKeyCases)
    if (c.key >= 'A' && c.key <= 'Z') out.push_back(c);
  return out;
}

TEST_P(LowerCaseKey, ActsAsCapital) {
  const KeyCase& c = GetParam();
  // Moves the letter to the same place in the lower-case range, 'D' (68) to 'd' (100).
  run_main_loop(static_cast<uint8_t>(c.key - 'A' + 'a'));
  EXPECT_EQ(observe(*p), c.after);
}

INSTANTIATE_TEST_SUITE_P(Letters, LowerCaseKey, ::testing::ValuesIn(letter_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on a parameterized fixture: it shares SetUp, but has no parameter, so GetParam()
// must not be called in it. The sequence shows that the filter flag and the view mode are
// independent: A toggles 1, 2, 1 while the filter stays on until the second Z.
TEST_F(KeyTable, AThenAReturnsToTheNormalView) {
  EXPECT_EQ(KEY_DISPATCH(*p, 'Z', 0), kRedrawAll);
  EXPECT_EQ(KEY_DISPATCH(*p, 'A', 0), kRedrawAll);
  EXPECT_EQ(p->disp.view_mode, 2);
  EXPECT_EQ(p->disp.filter_view, 1);
  EXPECT_EQ(KEY_DISPATCH(*p, 'A', 0), kRedrawAll);
  EXPECT_EQ(p->disp.view_mode, 1);
  EXPECT_EQ(p->disp.filter_view, 1);
  EXPECT_EQ(KEY_DISPATCH(*p, 'Z', 0), kRedrawAll);
  EXPECT_EQ(p->disp.filter_view, 0);
  EXPECT_EQ(KEY_DISPATCH(*p, 'D', 0), kRedrawAll);
  EXPECT_EQ(KEY_DISPATCH(*p, 'D', 0), kRedrawAll);
  EXPECT_EQ(p->ch.width, 600);
}

// The moves take the bottom to 50000 + 600000 + 10000 = 660000, far past the end of the file. With
// no read in between nothing clamps it, so only the stored mark can bring back 50000.
TEST_F(KeyTable, SThenAwayThenAltSReturns) {
  EXPECT_EQ(KEY_DISPATCH(*p, 'S', 0), kRedrawNothing);
  KEY_DISPATCH(*p, '6', 0);
  KEY_DISPATCH(*p, '.', 0);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 31), kRedrawAll);
  EXPECT_EQ(p->ch.bottom.position, 50000);
}

struct SafeEscCase {
  const char* name;
  pc::Key answer;
  Redraw result;
};

const SafeEscCase kSafeEsc[] = {
    {"y", {'y', 21}, kEndProgram},
    {"Y", {'Y', 21}, kEndProgram},
    {"n", {'n', 49}, kRedrawAll},
    {"enter", pc::key::Enter, kRedrawAll},
};

// Built on TraceTest directly: the prompt needs no open files.
class SafeEsc : public TraceTest, public ::testing::WithParamInterface<SafeEscCase> {};

TEST_P(SafeEsc, AsksFirst) {
  // With this switch off, Esc ends the program without a prompt, as the esc_ends row expects.
  p->cfg.S.SAFE_ESC = 1;
  // The prompt reads its answer inside KEY_DISPATCH, so the answer has to be queued beforehand.
  pc->keyboard.push(GetParam().answer);
  EXPECT_EQ(KEY_DISPATCH(*p, 27, 0), GetParam().result);
  // The prompt must use up its answer; a key left over would reach the main loop as a command.
  EXPECT_FALSE(pc->keyboard.queued());
}

INSTANTIATE_TEST_SUITE_P(Answers, SafeEsc, ::testing::ValuesIn(kSafeEsc),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends scan code 0 and no closing Enter, so the caller chooses how the entry ends. The parameter
// hides the namespace of the same name only for plain use; before :: the compiler still finds the
// namespace.
void type(pc::Pc& pc, const char* text) {
  for (const char* c = text; *c; ++c) pc.keyboard.push(pc::Key{static_cast<uint8_t>(*c), 0});
}

// The four-strip view and the filter are switched on first so that their reset by the prompt can
// be seen. 1234 can follow the pre-filled zero, but before a minus sign the zero must be deleted.
TEST_F(KeyTable, F7AndF8AskForAPositionAndClampIt) {
  p->disp.view_mode = 2;
  p->disp.filter_view = 1;
  type(*pc, "1234");
  pc->keyboard.push(pc::key::Enter);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 65), kRedrawAll);
  EXPECT_EQ(p->ch.top.position, 1234);
  EXPECT_EQ(p->disp.view_mode, 1);
  EXPECT_EQ(p->disp.filter_view, 0);

  // -5 on the bottom lands on its last window (the field starts as "0").
  pc->keyboard.push(pc::key::Backspace);
  type(*pc, "-5");
  pc->keyboard.push(pc::key::Enter);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 66), kRedrawAll);
  EXPECT_EQ(p->ch.bottom.position, kLen - 600 + 50);

  // Up arrow keeps the position.
  pc->keyboard.push(pc::key::extended(pc::scan::Up));
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 65), kRedrawAll);
  EXPECT_EQ(p->ch.top.position, 1234);
  // Esc reads the pre-filled 0.
  pc->keyboard.push(pc::key::Esc);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 65), kRedrawAll);
  EXPECT_EQ(p->ch.top.position, 0);
}

// Position and whole string must match exactly, padding included; the colour is ignored.
bool has_text(const pc::Screen& s, int x, int y, const std::string& text) {
  for (const auto& t : s.texts())
    if (t.x == x && t.y == y && t.text == text) return true;
  return false;
}

TEST_F(KeyTable, TextsOverTheGraphicsScreen) {
  KEY_DISPATCH(*p, 'S', 0);
  EXPECT_TRUE(has_text(pc->screen, 0, 32, "SAD POS SAVED."));
  KEY_DISPATCH(*p, 'T', 0);
  EXPECT_TRUE(has_text(pc->screen, 0, 32, "TAD POS SAVED."));
  KEY_DISPATCH(*p, 'M', 0);
  // Twelve characters of text plus at most 20 digits and the NUL make 33, so 40 is enough.
  char want[40];
  snprintf(want, sizeof want, "Memory left %10lu",
           static_cast<unsigned long>(pc->memory.free_bytes()));
  EXPECT_TRUE(has_text(pc->screen, 0, 224, want));
  // The swap message goes to the text cursor. Rows are 16 pixels high and count from 1, so column
  // 1, row 5 is x 0, y (5 - 1) * 16 = 64.
  pc->screen.gotoxy(1, 5);
  KEY_DISPATCH(*p, 'X', 0);
  EXPECT_TRUE(has_text(pc->screen, 0, 64, "xchange files"));
}

// W draws the history over a cleared graphics screen; the redraw after it
// must bring back the whole trace screen, status lines and panel included,
// also from the views whose redraw draws only the traces.
TEST_F(KeyTable, WBringsBackTheWholeTraceScreen) {
  struct ViewCase {
    const char* name;
    uint8_t view_mode, filter_view;
    int16_t bottom_offset;
  };
  // All cases run on one program, so each sets all three fields rather than relying on the case
  // before.
  for (const ViewCase& v :
       {ViewCase{"four_strip", 2, 0, 200}, ViewCase{"four_strip_filtered", 2, 1, 200},
        ViewCase{"overlay_filtered", 1, 1, 0}, ViewCase{"normal", 1, 0, 200}}) {
    p->disp.view_mode = v.view_mode;
    p->disp.filter_view = v.filter_view;
    p->disp.bottom_offset = v.bottom_offset;
    REDRAW(*p, kRedrawAll);
    pc->keyboard.push(pc::Key{']', 0});  // ends the display and stays for the main loop
    REDRAW(*p, KEY_DISPATCH(*p, 'W', 0));
    EXPECT_TRUE(pc->keyboard.queued()) << v.name;
    bool status = false, panel = false, history = false;
    for (const auto& t : pc->screen.texts()) {
      status |= t.y == 1 && t.text.find("POS1:") != std::string::npos;
      panel |= t.y == 460 && t.text == "Trans#   Time    Date";
      // rfind with start 0 can match only at the beginning, so this tests for a prefix.
      history |= t.text.rfind("File Name:", 0) == 0;
    }
    EXPECT_TRUE(status && panel) << v.name;
    EXPECT_FALSE(history) << v.name;
    // The key that ended the history is still queued and would otherwise be carried into the next
    // case.
    pc->keyboard.clear();
  }
}

// go_find_index is the entry Next will show, so the hit on screen is index - 1. Next shows
// entries[index] and adds one, stopping when the index equals the count. Previous shows
// entries[index - 2] and takes one off: from 2 it shows entry 0 and leaves 1, where it stops.
TEST_F(KeyTable, GoFindWalk) {
  write("HIT0.G01", sawtooth(5000));
  write("HIT1.G01", sawtooth(6000));
  strcpy(p->go.entries[0].name, "HIT0.G01");
  strcpy(p->go.entries[1].name, "HIT1.G01");
  p->go.go_find_count = 2;
  p->go.go_find_index = 0;
  p->disp.view_mode = 2;

  EXPECT_EQ(KEY_DISPATCH(*p, 0, 78), kRedrawAll);
  EXPECT_STREQ(p->ch.top.name, "HIT0.G01");
  EXPECT_EQ(p->ch.top.position, 0);
  EXPECT_EQ(p->go.go_find_index, 1);
  EXPECT_EQ(p->disp.view_mode, 1);
  // The two hit files differ in length, so this proves which one was opened; -1 stands in for a
  // length that cannot be had and never matches.
  EXPECT_EQ(p->ch.top.file.length().value_or(-1), 5000);
  EXPECT_STREQ(p->ch.bottom.name, "BOTTOM.RAW");
  EXPECT_TRUE(p->ch.bottom.file.is_open());

  EXPECT_EQ(KEY_DISPATCH(*p, 0, 78), kRedrawAll);
  EXPECT_STREQ(p->ch.top.name, "HIT1.G01");
  EXPECT_EQ(p->go.go_find_index, 2);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 78), kRedrawNothing);  // at the end
  EXPECT_EQ(p->go.go_find_index, 2);

  // Previous goes back to the hit shown before, the best one here.
  p->ch.top.position = 777;
  // The position was moved to 777 first, so the 0 below proves that a hit opens at its start.
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 74), kRedrawAll);
  EXPECT_EQ(p->go.go_find_index, 1);
  EXPECT_STREQ(p->ch.top.name, "HIT0.G01");
  EXPECT_EQ(p->ch.top.position, 0);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 74), kRedrawNothing);  // the first hit is shown
  EXPECT_EQ(p->go.go_find_index, 1);
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 78), kRedrawAll);  // and Next goes on from there
  EXPECT_STREQ(p->ch.top.name, "HIT1.G01");
  EXPECT_EQ(p->go.go_find_index, 2);
}

// A copy that looks for the end of the string would run on into the fields behind the name. The
// copy has to stop at the source field's size and still leave room for the NUL in the channel's
// name.
TEST_F(KeyTable, GoFindNameFillingItsWholeFieldStaysInside) {
  memset(p->go.entries[0].name, 'Q', sizeof p->go.entries[0].name);  // no NUL
  p->go.go_find_count = 1;
  EXPECT_EQ(KEY_DISPATCH(*p, 0, 78), kRedrawAll);
  // As much of it as the trace's name holds.
  EXPECT_EQ(std::string(p->ch.top.name), std::string(sizeof p->ch.top.name - 1, 'Q'));
  // No file has this name, yet the key still counts as a step and asks for a full redraw.
  EXPECT_FALSE(p->ch.top.file.is_open());
}

}  // namespace
}  // namespace trace_test

namespace trace_test {
namespace {

// Every key is bound once across the viewer's and the subsystems' rows, each
// row has a handler and a name for the help text, and plain keys are stored
// upper-cased, as the main loop hands them over.
TEST(KeyTableRows, EachKeyBoundOnceWithAHandlerAndAName) {
  std::set<std::pair<int, int>> seen;
  for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE()) {
    // A plain key is identified by its character alone, so two rows with the same character clash
    // even if their scan codes differ. Only rows with character 0 are told apart by scan: 'S' is
    // (83, 0) and Alt-S is (0, 31).
    const auto id = std::make_pair(int(row.key), row.key ? 0 : int(row.scan));
    EXPECT_TRUE(seen.insert(id).second) << "bound twice: " << row.name;
    EXPECT_NE(row.run, nullptr) << row.name;
    EXPECT_STRNE(row.name, "") << int(row.key) << "/" << int(row.scan);
    // Character 0 with scan 0 means no key at all and must not run a command.
    EXPECT_FALSE(row.key == 0 && row.scan == 0) << row.name;
    // The main loop could never reach such a row, because it upper-cases the character before the
    // lookup.
    EXPECT_FALSE(row.key >= 'a' && row.key <= 'z') << row.name;
  }
}

}  // namespace
}  // namespace trace_test
