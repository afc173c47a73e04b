#pragma once
// Frontends present the Pc's screen and deliver its keys:
//   window   - SDL2 window scaled by a whole factor, keys from SDL events;
//   terminal - text mode on the controlling terminal, ANSI colours, raw keys;
//              graphics as sixel or kitty images, else braille or half-block
//              cells with the texts as characters; restored on every way
//              out, signals included;
//   headless - no display, keys from a key script, dumps into a folder,
//              virtual clock; exit status 3 when the script is used up while
//              the program waits for a key.
#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/keys/keys.h"
#include "pc/pc.h"

namespace pc {

// The Frontend interface is in pc/pc.h: the Pc presents through it.

// Builds the frontend the options ask for and attaches it to `pc` (keyboard
// source, clock, graphics availability). `default_display` applies when
// neither --display nor RGTK_DISPLAY chose one. An error with its message
// when it cannot be built (unreadable key script, bad script, dump folder
// that cannot be written, a window that cannot open with no terminal to fall
// back to).
Result<std::unique_ptr<Frontend>> make_frontend(const Options& options, DisplayKind default_display,
                                                Pc& pc);

// RIGTRAK's default display: the window when the environment names a display
// (DISPLAY or WAYLAND_DISPLAY), else the terminal when standard input is one
// (standard output may go to a file: the screen goes to the terminal), else
// the window, whose failure then says why in one line. A window that cannot
// open (a stale DISPLAY over SSH or in a reattached tmux) falls back to the
// terminal with graphics; only an explicit --display window keeps to it.
DisplayKind display_from_environment();

// The default of the text-mode programs: the terminal they were started from
// when standard input is one, else the window.
DisplayKind terminal_else_window();

// At the end of a window or terminal run: the last text screen's lines
// (blanks at line ends and empty lines at the end dropped) for the real
// standard output.
std::string last_text_screen(const Screen& screen);

// The frame a window shows: 640x480 pixels 0xAARRGGBB. Graphics mode from the
// pixels; text mode (640x400, 8x16 glyphs) letterboxed with 40 black lines
// above and below, the cursor drawn as an underline when `cursor_on`.
void render_frame(const Screen& screen, bool cursor_on, uint32_t* frame);

}  // namespace pc
