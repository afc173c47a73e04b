#include "logbook/keys.h"

#include "logbook/clips.h"
#include "logbook/history.h"
#include "viewer/channels.h"
#include "viewer/program.h"

namespace logbook {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;
using rigtrak::Screen;

// ---- history and clips ----
Redraw history_edit(Program& p) {
  HISTORY_EDIT(p, p.ch.bottom.name);
  rigtrak::OPEN_CHANNELS(p);
  return Redraw::All;
}

// The key that ends the display is left waiting: the main loop carries it
// out as the next command.
Redraw history_show(Program& p) {
  HISTORY_SHOW(p);
  while (!p.pc.kbhit()) {
    if (!p.pc.clock().is_virtual()) p.pc.delay_ms(20);
  }
  return Redraw::All;
}

Redraw export_range(Program& p) {
  EXPORT_RANGE(p);
  return Redraw::All;
}

Redraw export_two_ranges(Program& p) {
  EXPORT_TWO_RANGES(p);
  return Redraw::All;
}

const rigtrak::KeyRow kRows[] = {
    // ---- history and clips ----
    {'I', 0, history_edit, Screen::Leaves, "I", "edit the bottom recording's ten lines of notes"},
    {'W', 0, history_show, Screen::Stays, "W",
     "show the bottom recording's first and last window and notes"},
    {0, pc::scan::F10, export_range, Screen::Leaves, "F10",
     "copy a range of the bottom recording to a new file"},
    {0, pc::scan::F11, export_two_ranges, Screen::Leaves, "F11",
     "copy the key-up and key-down ranges of the bottom recording to a new file"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace logbook
