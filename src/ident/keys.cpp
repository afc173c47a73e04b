#include "ident/keys.h"

#include "ident/most_wanted.h"
#include "viewer/channels.h"
#include "viewer/program.h"

namespace ident {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;
using rigtrak::Screen;

// ---- most-wanted list ----
Redraw most_wanted(Program& p) {
  MOST_WANTED_EDITOR(p);
  rigtrak::SET_TOP_POS(p, 0);
  return Redraw::All;
}

const rigtrak::KeyRow kRows[] = {
    // ---- most-wanted list ----
    {0, pc::scan::AltF2, most_wanted, Screen::Leaves, "Alt-F2",
     "edit the list of ten most-wanted transmitters"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace ident
