#include "logbook/keys.h"

#include "logbook/clips.h"
#include "logbook/history.h"
#include "logbook/log.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace logbook {

namespace {

using rigtrak::kRedrawAll;
using rigtrak::Program;
using rigtrak::Redraw;

// ---- transmission log ----
// The key handlers ignore the operations' results and redraw.
Redraw next_transmission(Program& p) {
  NEXT_TRANSMISSION(p);
  return kRedrawAll;
}
Redraw previous_transmission(Program& p) {
  PREVIOUS_TRANSMISSION(p);
  return kRedrawAll;
}
Redraw log_end(Program& p) {
  LOG_END(p);
  return kRedrawAll;
}
Redraw log_list(Program& p) {
  LOG_LIST(p);
  return kRedrawAll;
}
Redraw find_log_time(Program& p) {
  FIND_LOG_TIME(p);
  return kRedrawAll;
}

// ---- history and clips ----
Redraw history_edit(Program& p) {
  HISTORY_EDIT(p, p.ch.bottom.name);
  rigtrak::OPEN_CHANNELS(p);
  return Redraw::All;
}

// The key that ends the display is left waiting: the main loop carries it
// out as the next command. The display clears the graphics screen, which
// only a full redraw of the normal view draws whole again (the four-strip
// and the filtered overlay redraw the traces only), so its row leaves the
// screen like the text screens do.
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

constexpr rigtrak::Screen kStays = rigtrak::Screen::Stays;
constexpr rigtrak::Screen kLeaves = rigtrak::Screen::Leaves;

const rigtrak::KeyRow kRows[] = {
    // ---- transmission log ----
    {9, 0, next_transmission, kStays, "Tab", "bottom trace to the next transmission of its log"},
    {0, pc::scan::ShiftTab, previous_transmission, kStays, "Shift-Tab",
     "bottom trace to the previous transmission"},
    {0, pc::scan::End, log_end, kStays, "End", "bottom trace to the end of its file and log"},
    {0, pc::scan::CtrlTab, log_list, kLeaves, "Ctrl-Tab",
     "list the log and jump to a transmission"},
    {0, pc::scan::CtrlF8, find_log_time, kLeaves, "Ctrl-F8",
     "first transmission at or after a minute"},
    // Second bindings, for terminals that cannot send Shift-Tab (the Linux
    // console), Ctrl-Tab (most) or Ctrl-F8.
    {'B', 0, previous_transmission, kStays, "B",
     "bottom trace to the previous transmission (as Shift-Tab)"},
    {'L', 0, log_list, kLeaves, "L", "list the log and jump to a transmission (as Ctrl-Tab)"},
    {'J', 0, find_log_time, kLeaves, "J", "first transmission at or after a minute (as Ctrl-F8)"},
    // ---- history and clips ----
    {'I', 0, history_edit, kLeaves, "I", "edit the bottom recording's ten lines of notes"},
    {'W', 0, history_show, kLeaves, "W",
     "show the bottom recording's first and last window and notes"},
    {0, pc::scan::F10, export_range, kLeaves, "F10",
     "copy a range of the bottom recording to a new file"},
    {0, pc::scan::F11, export_two_ranges, kLeaves, "F11",
     "copy the key-up and key-down ranges of the bottom recording to a new file"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace logbook
