#include "ident/keys.h"

#include "ident/most_wanted.h"
#include "ident/picker.h"
#include "viewer/channels.h"
#include "viewer/program.h"

namespace ident {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;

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

const rigtrak::KeyRow kRows[] = {
    // ---- most-wanted list ----
    {0, pc::scan::AltF2, most_wanted, kLeaves, "Alt-F2",
     "edit the list of ten most-wanted transmitters"},
    // ---- file picker and ranked view ----
    {0, pc::scan::F5, reload_top, kLeaves, "F5", "choose the top file by name or from a listing"},
    {0, pc::scan::F6, reload_bottom, kLeaves, "F6",
     "choose the bottom file by name or from a listing"},
    {0, pc::scan::AltF5, open_top_from_list, kLeaves, "Alt-F5",
     "choose the top file from the ranked library-search list"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace ident
