#include "sound/keys.h"

#include "sound/record.h"
#include "viewer/program.h"

namespace sound {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;

// Recording needs the card; without one (no machine) R does nothing.
Redraw record(Program& p) {
  if (!p.sound) return rigtrak::kRedrawNothing;
  p.ch.trans_no = 0;
  RECORD_COMMAND(p);
  return p.record.end_program ? rigtrak::kEndProgram : rigtrak::kRedrawAll;
}

constexpr rigtrak::Screen kLeaves = rigtrak::Screen::Leaves;

const rigtrak::KeyRow kRows[] = {
    {'R', 0, record, kLeaves, "R", "record the receiver: only the transmissions, each logged"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace sound
