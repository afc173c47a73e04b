/*
 * Turns a keystroke on the trace screen into an action and tells the caller how much to redraw.
 * KEY_DISPATCH picks the character or the scan code, searches the joined table for the first
 * matching row and hands it to run_row, which runs the row's handler. The viewer's handlers change
 * the positions, marks, view settings or open files held in Program and return a Redraw value;
 * they draw no trace themselves.
 */
#include "viewer/commands.h"

#include <cstring>
#include <string>

#include "dialogs/base/dialogs.h"
#include "dialogs/keys.h"
#include "ident/keys.h"
#include "logbook/keys.h"
#include "pc/base/bytes.h"
#include "sound/keys.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"
#include "viewer/core/program.h"

namespace rigtrak {

namespace {

// Console text at a text cell over the graphics screen.
void say_at(Program& p, int col, int row, const char* text) {
  p.pc.screen.gotoxy(col, row);
  p.pc.screen.cputs(text);
}

// Loads go-find entry `index` into the top trace at position 0.
void load_go_find_entry(Program& p, int index) {
  const ident::go_find_entry& e = p.go.entries[index];
  const std::string name = pc::bytes::field_text(e.name);
  CLOSE_CHANNELS(p);
  // The name must be in place before OPEN_CHANNELS, which opens whatever names the two channels
  // hold. The bottom file is reopened too, but keeps its name.
  SET_TOP_NAME(p, name.c_str());
  OPEN_CHANNELS(p);
  // A successful open leaves the channel's position alone, so without this the new file would
  // start where the previous one was being viewed.
  SET_TOP_POS(p, 0);
}

// The entry shown is always the one before go_find_index (Next loads entry
// index, then counts on), so Previous counts back and loads the entry before
// that: Next then Previous returns to the hit shown before, and the best hit
// can be reached again. Loading entry index itself would reload the hit on
// screen and never reach entry 0 again.
Redraw go_find_previous(Program& p) {
  // At 0 nothing has been loaded yet and at 1 entry 0 is showing, so there is nothing earlier.
  // After three Nexts the index is 3 with entry 2 showing; Previous makes it 2 and loads entry 1.
  if (p.go.go_find_index <= 1) return kRedrawNothing;
  // Keeps the entry loaded, index - 2, at kGoFindMax - 1 or lower.
  if (p.go.go_find_index > ident::kGoFindMax + 1) return kRedrawNothing;
  --p.go.go_find_index;
  load_go_find_entry(p, p.go.go_find_index - 1);
  return kRedrawAll;
}

Redraw go_find_next(Program& p) {
  if (p.go.go_find_index >= p.go.go_find_count) return kRedrawNothing;
  // Bounds the subscript by itself, whatever go_find_count holds.
  if (p.go.go_find_index < 0 || p.go.go_find_index >= ident::kGoFindMax) return kRedrawNothing;
  load_go_find_entry(p, p.go.go_find_index);
  ++p.go.go_find_index;
  return kRedrawAll;
}

// The step is a template argument, so every distance gets its own function with the same signature
// as the other handlers and can stand directly in a table row.
template <int32_t delta>
Redraw move_bottom(Program& p) {
  MOVE_BOTTOM(p, delta);
  return kRedrawBottom;
}

// One window, with the width in force now; sign +1 or -1.
template <int sign>
Redraw move_bottom_window(Program& p) {
  MOVE_BOTTOM(p, sign * p.ch.width);
  return kRedrawBottom;
}

template <int sign>
Redraw move_top_window(Program& p) {
  MOVE_TOP(p, sign * p.ch.width);
  return kRedrawTop;
}

Redraw esc(Program& p) {
  if (p.cfg.S.SAFE_ESC == 0) return kEndProgram;
  return dialogs::CONFIRM_EXIT(p.pc) ? kEndProgram : kRedrawAll;
}

// Any mode other than 2 goes to 2, and 2 goes back to 1, so a different earlier mode is not
// remembered.
Redraw toggle_four_strip(Program& p) {
  p.disp.view_mode = p.disp.view_mode == 2 ? 1 : 2;
  return kRedrawAll;
}

Redraw four_strip(Program& p) {
  p.disp.view_mode = 2;
  return kRedrawAll;
}

Redraw toggle_filter(Program& p) {
  p.disp.filter_view = p.disp.filter_view == 0 ? 1 : 0;
  return kRedrawAll;
}

Redraw toggle_width(Program& p) {
  TOGGLE_WIDTH(p);
  return kRedrawAll;
}

// Names and positions change places and both files are reopened, which also derives the .HST and
// .LOG names from the new bottom file. The marks are not exchanged.
Redraw swap(Program& p) {
  SWAP_CHANNELS(p);
  p.pc.screen.cputs("xchange files");
  return kRedrawAll;
}

// Asks for no redraw, so the message just written is not painted over by one.
Redraw mark_start(Program& p) {
  MARK_START(p);
  say_at(p, 1, 3, "SAD POS SAVED.");
  return kRedrawNothing;
}

Redraw mark_end(Program& p) {
  MARK_END(p);
  say_at(p, 1, 3, "TAD POS SAVED.");
  return kRedrawNothing;
}

Redraw memory_left(Program& p) {
  p.pc.screen.gotoxy(1, 15);
  p.pc.screen.cprintf("Memory left %10lu", static_cast<unsigned long>(p.pc.memory.free_bytes()));
  return kRedrawNothing;
}

Redraw nothing_but_redraw(Program&) { return kRedrawAll; }

// Puts the end of the window on the mark. With the bottom at 5000 and width 600, T stores 5600;
// after a change to width 1200 this goes to 4400, so the window still ends at 5600.
Redraw to_end_mark(Program& p) {  // with the width in force now
  SET_BOTTOM_POS(p, add_saturating(p.ch.end_mark, -p.ch.width));
  return kRedrawAll;
}

// The mark may come from another recording, for instance after a swap; one beyond the current
// file's end lands on the last window.
Redraw to_start_mark(Program& p) {
  SET_BOTTOM_POS(p, p.ch.start_mark);
  return kRedrawAll;
}

Redraw ask_top(Program& p) {
  SET_TOP_POS(p, dialogs::ASK_TOP_POS(p.pc, GET_TOP_POS(p)));
  return kRedrawAll;
}

// Unlike the top, a negative answer lands on the last window, because the bottom's limit is
// compared unsigned: -1 counts as 4294967295.
Redraw ask_bottom(Program& p) {
  SET_BOTTOM_POS(p, dialogs::ASK_BOTTOM_POS(p.pc, GET_BOTTOM_POS(p)));
  return kRedrawAll;
}

Redraw home(Program& p) {
  SET_BOTTOM_POS(p, 0);
  p.ch.trans_no = 0;
  return kRedrawAll;
}

Redraw overlay(Program& p) {
  TOGGLE_OVERLAY(p);
  return kRedrawAll;
}

constexpr Screen kStays = Screen::Stays;
constexpr Screen kLeaves = Screen::Leaves;
// A Ctrl-letter arrives as the low five bits of the letter: 'S' is 0x53 and gives 19, 'T' is 0x54
// and gives 20.
constexpr uint8_t kCtrlS = 'S' & 0x1F, kCtrlT = 'T' & 0x1F;

// Each row sets either the character or the scan code and leaves the other 0. Characters are
// compared exactly, with no folding of case.
const KeyRow kViewerRows[] = {
    {27, 0, esc, kStays, "Esc", "end RIGTRAK (asks first when SAFE_ESC is set)"},
    {'+', 0, move_bottom<50>, kStays, "+", "bottom trace 50 samples on"},
    {'-', 0, move_bottom<-50>, kStays, "-", "bottom trace 50 samples back"},
    {'\'', 0, move_bottom<10>, kStays, "'", "bottom trace 10 samples on"},
    {';', 0, move_bottom<-10>, kStays, ";", "bottom trace 10 samples back"},
    {']', 0, move_bottom<1>, kStays, "]", "bottom trace one sample on"},
    {'[', 0, move_bottom<-1>, kStays, "[", "bottom trace one sample back"},
    {'.', 0, move_bottom<10000>, kStays, ".", "bottom trace one second on"},
    {',', 0, move_bottom<-10000>, kStays, ",", "bottom trace one second back"},
    {'6', 0, move_bottom<600000>, kStays, "6", "bottom trace one minute on"},
    {'4', 0, move_bottom<-600000>, kStays, "4", "bottom trace one minute back"},
    {'3', 0, move_bottom_window<1>, kStays, "3", "bottom trace one window on"},
    {'1', 0, move_bottom_window<-1>, kStays, "1", "bottom trace one window back"},
    {'9', 0, move_top_window<1>, kStays, "9", "top trace one window on"},
    {'7', 0, move_top_window<-1>, kStays, "7", "top trace one window back"},
    {'A', 0, toggle_four_strip, kStays, "A", "four-strip key-up/key-down view on or off"},
    {'Q', 0, four_strip, kStays, "Q", "four-strip key-up/key-down view"},
    {'Z', 0, toggle_filter, kStays, "Z", "filtered (moving average) view on or off"},
    {'D', 0, toggle_width, kStays, "D", "window width 600 or 1200 samples"},
    {'X', 0, swap, kStays, "X", "swap the top and bottom recordings"},
    {'S', 0, mark_start, kStays, "S", "mark the key-up (start) at the bottom position"},
    {'T', 0, mark_end, kStays, "T", "mark the key-down (end) after the bottom window"},
    {'M', 0, memory_left, kStays, "M", "show the free memory"},
    {' ', 0, nothing_but_redraw, kStays, "Space", "redraw the screen"},
    {0, 20, to_end_mark, kStays, "Alt-T", "bottom trace to the end mark"},
    {0, 31, to_start_mark, kStays, "Alt-S", "bottom trace to the start mark"},
    // Second bindings, for terminals that cannot send a key: a plain
    // character or a Ctrl-letter, which every terminal sends.
    {kCtrlT, 0, to_end_mark, kStays, "Ctrl-T", "bottom trace to the end mark (as Alt-T)"},
    {kCtrlS, 0, to_start_mark, kStays, "Ctrl-S", "bottom trace to the start mark (as Alt-S)"},
    {0, pc::scan::F7, ask_top, kLeaves, "F7", "type a top position"},
    {0, pc::scan::F8, ask_bottom, kLeaves, "F8", "type a bottom position"},
    {0, pc::scan::Home, home, kStays, "Home", "bottom trace to the start of its file"},
    {0, pc::scan::AltKpMinus, go_find_previous, kLeaves, "Alt-Keypad-",
     "previous library-search hit into the top trace"},
    {0, pc::scan::AltKpPlus, go_find_next, kLeaves, "Alt-Keypad+",
     "next library-search hit into the top trace"},
    {'<', 0, go_find_previous, kLeaves, "<",
     "previous library-search hit into the top trace (as Alt-Keypad-)"},
    {'>', 0, go_find_next, kLeaves, ">",
     "next library-search hit into the top trace (as Alt-Keypad+)"},
    {0, pc::scan::F12, overlay, kStays, "F12", "overlay both traces in one area or not"},
};

// Carries out one row and applies what it declares.
Redraw run_row(Program& p, const KeyRow& row) {
  const Redraw result = row.run(p);
  // An action that changed nothing needs no reset, and one that ends the program must pass its
  // result through unchanged. Any other result of a kLeaves row becomes a full redraw.
  if (row.screen == Screen::Leaves && result != kRedrawNothing && result != kEndProgram) {
    VIEW_RESET(p);
    return kRedrawAll;
  }
  return result;
}

}  // namespace

std::span<const KeyRow> viewer_key_rows() { return kViewerRows; }

// Joined once, on the first call, and then shared. Since the search stops at the first match, an
// earlier group's row hides a later one with the same key.
const std::vector<KeyRow>& KEY_TABLE() {
  static const std::vector<KeyRow> table = [] {
    std::vector<KeyRow> t;
    for (auto rows : {viewer_key_rows(), logbook::key_rows(), ident::key_rows(), sound::key_rows(),
                      dialogs::key_rows()})
      t.insert(t.end(), rows.begin(), rows.end());
    return t;
  }();
  return table;
}

// A nonzero character wins and its scan code is ignored. This keeps Ctrl-T (character 20) apart
// from Alt-T (character 0, scan code 20).
Redraw KEY_DISPATCH(Program& p, uint8_t key, uint8_t scan) {
  if (key != 0) return PLAIN_KEY(p, key);
  if (scan != 0) return EXTENDED_KEY(p, scan);
  return kRedrawNothing;
}

// The key must not be 0, since that would match the first extended row; KEY_DISPATCH ensures this.
Redraw PLAIN_KEY(Program& p, uint8_t key) {
  for (const KeyRow& row : KEY_TABLE())
    if (row.key == key) return run_row(p, row);
  return kRedrawNothing;
}

// The test for key 0 keeps character rows out of a scan code search. A code without a row does
// nothing.
Redraw EXTENDED_KEY(Program& p, uint8_t scan) {
  for (const KeyRow& row : KEY_TABLE())
    if (row.key == 0 && row.scan == scan) return run_row(p, row);
  return kRedrawNothing;
}

}  // namespace rigtrak
