#include "logbook/keys.h"

#include "logbook/log.h"
#include "viewer/program.h"

namespace logbook {

namespace {

using rigtrak::kRedrawAll;
using rigtrak::Program;
using rigtrak::Redraw;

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

constexpr rigtrak::Screen kStays = rigtrak::Screen::Stays;
constexpr rigtrak::Screen kLeaves = rigtrak::Screen::Leaves;

const rigtrak::KeyRow kRows[] = {
    // The transmission log.
    {9, 0, next_transmission, kStays, "Tab", "bottom trace to the next transmission of its log"},
    {0, pc::scan::ShiftTab, previous_transmission, kStays, "Shift-Tab",
     "bottom trace to the previous transmission"},
    {0, pc::scan::End, log_end, kStays, "End", "bottom trace to the end of its file and log"},
    {0, pc::scan::CtrlTab, log_list, kLeaves, "Ctrl-Tab",
     "list the log and jump to a transmission"},
    {0, pc::scan::CtrlF8, find_log_time, kLeaves, "Ctrl-F8",
     "first transmission at or after a minute"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace logbook
