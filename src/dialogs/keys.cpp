#include "dialogs/keys.h"

#include "dialogs/settings.h"
#include "viewer/program.h"

namespace dialogs {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;
using rigtrak::Screen;

// ---- settings editor ----
Redraw settings_editor(Program& p) {
  SETTINGS_EDITOR(p);
  return Redraw::All;
}

const rigtrak::KeyRow kRows[] = {
    // ---- settings editor ----
    {0, pc::scan::F2, settings_editor, Screen::Leaves, "F2",
     "change the detection and comparison settings, and save them"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace dialogs
