#include "sound/keys.h"

#include "sound/playback.h"
#include "viewer/channels.h"
#include "viewer/program.h"

namespace sound {

namespace {

// ---- playback
rigtrak::Redraw play(rigtrak::Program& p) {
  rigtrak::SET_BOTTOM_POS(p, PLAY_FILE(p, p.ch.bottom.name, rigtrak::GET_BOTTOM_POS(p)));
  // Playing stays on the graphics screen, but a sound card error page leaves
  // it, and only a full redraw of the normal view brings graphics back.
  if (p.pc.screen.mode() != pc::Mode::Graphics) rigtrak::VIEW_RESET(p);
  return rigtrak::kRedrawAll;
}

const rigtrak::KeyRow kRows[] = {
    {'P', 0, play, rigtrak::Screen::Stays, "P", "play the bottom recording from its position"},
};

}  // namespace

std::span<const rigtrak::KeyRow> key_rows() { return kRows; }

}  // namespace sound
