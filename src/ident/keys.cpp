#include "ident/keys.h"

#include "ident/most_wanted.h"
#include "ident/picker.h"
#include "ident/quiet.h"
#include "ident/search.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace ident {

namespace {

using rigtrak::kRedrawAll;
using rigtrak::Program;
using rigtrak::Redraw;

// ---- scoring, library search and quiet-carrier search ----
Redraw compare_top_bottom(rigtrak::Program& p) {
  COMPARE_TOP_BOTTOM(p);
  return kRedrawAll;
}

// The report stays until a key comes; that key is left to be the next
// command.
Redraw search_library(rigtrak::Program& p) {
  SEARCH_LIBRARY(p);
  while (!p.pc.kbhit())
    if (!p.pc.clock().is_virtual()) p.pc.delay_ms(20);
  p.go.go_find_index = 0;
  return kRedrawAll;
}

Redraw search_library_by_eot(rigtrak::Program& p) {
  SEARCH_LIBRARY_BY_EOT(p);
  return kRedrawAll;
}

Redraw find_next_quiet(rigtrak::Program& p) {
  rigtrak::SET_BOTTOM_POS(p, FIND_NEXT_QUIET(p));
  return kRedrawAll;
}

Redraw find_last_quiet(rigtrak::Program& p) {
  rigtrak::SET_BOTTOM_POS(p, FIND_LAST_QUIET(p));
  return kRedrawAll;
}

// ---- most-wanted list ----
Redraw most_wanted(Program& p) {
  MOST_WANTED_EDITOR(p);
  rigtrak::SET_TOP_POS(p, 0);
  return Redraw::All;
}

// ---- file picker and ranked view ----
Redraw reload_top(Program& p) {
  RELOAD_TOP(p);
  rigtrak::OPEN_CHANNELS(p);
  rigtrak::SET_TOP_POS(p, 0);
  return Redraw::All;
}

Redraw reload_bottom(Program& p) {
  RELOAD_BOTTOM(p);
  rigtrak::OPEN_CHANNELS(p);
  rigtrak::SET_BOTTOM_POS(p, 0);
  p.ch.trans_no = 0;
  return Redraw::All;
}

Redraw open_top_from_list(Program& p) {
  OPEN_TOP_FROM_LIST(p);
  return Redraw::All;
}

constexpr auto kLeaves = rigtrak::Screen::Leaves;
constexpr uint8_t kAltG = 34;  // the G key's scan code
constexpr uint8_t kCtrlG = 'G' & 0x1F;

const rigtrak::KeyRow kRows[] = {
    // ---- scoring, library search and quiet-carrier search ----
    {'C', 0, compare_top_bottom, kLeaves, "C",
     "score the top recording's start against the bottom's"},
    {'G', 0, search_library, kLeaves, "G", "search the library for the bottom trace's key-up"},
    {0, kAltG, search_library_by_eot, kLeaves, "Alt-G",
     "search the library again from the bottom file's start, ranked by key-down"},
    {0, pc::scan::F3, find_next_quiet, kLeaves, "F3", "bottom trace to the next quiet carrier"},
    {0, pc::scan::F4, find_last_quiet, kLeaves, "F4",
     "bottom trace to the last quiet carrier before it"},
    // ---- most-wanted list ----
    {0, pc::scan::AltF2, most_wanted, kLeaves, "Alt-F2",
     "edit the list of ten most-wanted transmitters"},
    // ---- file picker and ranked view ----
    {0, pc::scan::F5, reload_top, kLeaves, "F5", "choose the top file by name or from a listing"},
    {0, pc::scan::F6, reload_bottom, kLeaves, "F6",
     "choose the bottom file by name or from a listing"},
    {0, pc::scan::AltF5, open_top_from_list, kLeaves, "Alt-F5",
     "choose the top file from the ranked library-search list"},
    // Second bindings, for terminals that cannot send Alt with a key (the
    // Linux console keeps Alt-F2 and Alt-F5 to switch consoles).
    {kCtrlG, 0, search_library_by_eot, kLeaves, "Ctrl-G",
     "search the library again, ranked by key-down (as Alt-G)"},
    {'*', 0, most_wanted, kLeaves, "*",
     "edit the list of ten most-wanted transmitters (as Alt-F2)"},
    {'O', 0, open_top_from_list, kLeaves, "O",
     "choose the top file from the ranked library-search list (as Alt-F5)"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace ident
