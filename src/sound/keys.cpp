#include "sound/keys.h"

#include "sound/playback.h"
#include "sound/record.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace sound {

namespace {

using rigtrak::Program;
using rigtrak::Redraw;

// ---- recording ----
// Recording needs the card; without one (no machine) R does nothing.
Redraw record(Program& p) {
  if (!p.sound) return rigtrak::kRedrawNothing;
  p.ch.trans_no = 0;
  RECORD_COMMAND(p);
  return p.record.end_program ? rigtrak::kEndProgram : rigtrak::kRedrawAll;
}

// ---- playback ----
Redraw play(Program& p) {
  rigtrak::SET_BOTTOM_POS(p, PLAY_FILE(p, p.ch.bottom.name, rigtrak::GET_BOTTOM_POS(p)));
  // Playing stays on the graphics screen, but a sound card error page leaves
  // it, and only a full redraw of the normal view brings graphics back.
  if (p.pc.screen.mode() != pc::Mode::Graphics) rigtrak::VIEW_RESET(p);
  return rigtrak::kRedrawAll;
}

constexpr rigtrak::Screen kLeaves = rigtrak::Screen::Leaves;

const rigtrak::KeyRow kRows[] = {
    // ---- recording ----
    {'R', 0, record, kLeaves, "R", "record the receiver: only the transmissions, each logged"},
    // ---- playback ----
    {'P', 0, play, rigtrak::Screen::Stays, "P", "play the bottom recording from its position"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace sound
