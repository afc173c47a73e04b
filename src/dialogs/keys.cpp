#include "dialogs/keys.h"

#include "dialogs/outside.h"
#include "dialogs/settings.h"
#include "viewer/core/program.h"

namespace dialogs {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;

// ---- settings editor ----
Redraw settings_editor(Program& p) {
  SETTINGS_EDITOR(p);
  return Redraw::All;
}

// ---- outside programs ----
Redraw help_viewer(Program& p) {
  HELP_VIEWER(p);
  return Redraw::All;
}

Redraw dos_shell(Program& p) {
  DOS_SHELL(p);
  return Redraw::All;
}

// A refused Alt-R (edit-only configuration) shows nothing and redraws nothing.
Redraw recorder_child(Program& p) { return RECORDER_CHILD(p) == 0 ? Redraw::Nothing : Redraw::All; }

constexpr auto kLeaves = rigtrak::Screen::Leaves;

const rigtrak::KeyRow kRows[] = {
    // ---- settings editor ----
    {0, pc::scan::F2, settings_editor, kLeaves, "F2",
     "change the detection and comparison settings, and save them"},
    // ---- outside programs ----
    {0, pc::scan::F1, help_viewer, kLeaves, "F1", "help: this list of keys, options and files"},
    {0, pc::scan::F9, dos_shell, kLeaves, "F9", "command shell; type exit to come back"},
    {0, 19, recorder_child, kLeaves, "Alt-R",
     "run the recorder program of the configuration into a new bottom file"},
    // A second binding for terminals that cannot send Alt-R.
    {'R' & 0x1F, 0, recorder_child, kLeaves, "Ctrl-R",
     "run the recorder program into a new bottom file (as Alt-R)"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace dialogs
