#include "ident/keys.h"

#include "ident/quiet.h"
#include "ident/search.h"
#include "viewer/channels.h"
#include "viewer/program.h"

namespace ident {

namespace {

using rigtrak::kRedrawAll;
using rigtrak::Redraw;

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

constexpr rigtrak::Screen kLeaves = rigtrak::Screen::Leaves;
constexpr uint8_t kAltG = 34;  // the G key's scan code

const rigtrak::KeyRow kRows[] = {
    // Scoring, library search and quiet-carrier search.
    {'C', 0, compare_top_bottom, kLeaves, "C",
     "score the top recording's start against the bottom's"},
    {'G', 0, search_library, kLeaves, "G", "search the library for the bottom trace's key-up"},
    {0, kAltG, search_library_by_eot, kLeaves, "Alt-G",
     "search the library again from the bottom file's start, ranked by key-down"},
    {0, pc::scan::F3, find_next_quiet, kLeaves, "F3", "bottom trace to the next quiet carrier"},
    {0, pc::scan::F4, find_last_quiet, kLeaves, "F4",
     "bottom trace to the last quiet carrier before it"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace ident
