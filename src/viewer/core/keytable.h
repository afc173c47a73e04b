#pragma once
// The shape of the key table. Each subsystem exports the rows of the keys it
// owns; the dispatcher (viewer/commands) joins them into one table and
// applies what a row declares, so the view reset and full redraw after a text
// screen happen in one place.
#include <cstdint>
#include <span>

namespace rigtrak {

struct Program;

// What the main loop redraws after a command.
enum class Redraw : uint8_t {
  Nothing = 0,
  All = 1,
  Bottom = 2,  // the bottom position changed
  Top = 3,     // the top position changed
  EndProgram = 0x7F,
};
inline constexpr Redraw kRedrawNothing = Redraw::Nothing;
inline constexpr Redraw kRedrawAll = Redraw::All;
inline constexpr Redraw kRedrawBottom = Redraw::Bottom;
inline constexpr Redraw kRedrawTop = Redraw::Top;
inline constexpr Redraw kEndProgram = Redraw::EndProgram;

// Whether a command may leave the graphics screen. For a row that does, the
// dispatcher resets the view (normal raw view) and asks for a full redraw
// whenever the handler did not answer Redraw::Nothing (a refused command):
// only a full redraw in that view enters graphics mode again.
enum class Screen : uint8_t { Stays, Leaves };

using KeyHandler = Redraw (*)(Program& p);

struct KeyRow {
  uint8_t key = 0;   // the character after upper-casing, or 0 for an extended key
  uint8_t scan = 0;  // the scan code of an extended key (key 0)
  KeyHandler run = nullptr;
  Screen screen = Screen::Stays;
  const char* name = "";  // the key as the help text names it ("Tab", "Alt-F5")
  const char* what = "";  // one line for the help text
};

// The view reset: normal view, raw traces.
void VIEW_RESET(Program& p);

}  // namespace rigtrak
