#pragma once
// The controlling terminal's modes, and the signal handlers that give it back
// on every way out. The saved modes sit in one process-wide record that
// async-signal-safe code can reach: a normal shutdown, exit() (atexit), the
// fatal signals (restore, then die of the same signal), crashes (restore,
// then the previous handler) and job control (SIGTSTP gives the terminal back
// before stopping, the return takes it again and asks for a redraw).
#include <cstddef>

namespace pc::detail {

// What the terminal is sent on the way in and out. Ask: the alternate screen
// and the keyboard modes that tell every command key apart (the kitty
// keyboard protocol, xterm's modifyOtherKeys and Meta as ESC, the keypad in
// application mode). Plain: the alternate screen only (the Linux console,
// whose keypad in application mode sends what others send for F1-F4).
// None: nothing at all (TERM=dumb).
enum class KeyModes { Ask, Plain, None };

// Raw mode, and the alternate screen and key modes as `modes` says, on
// in_fd/out_fd, with the handlers in place. One holder at a time.
void terminal_open(int in_fd, int out_fd, KeyModes modes);
// Gives the terminal back and puts the handlers back as they were.
void terminal_close();
bool terminal_held();
// Raw mode and the alternate screen are on (off while stopped or suspended).
bool terminal_active();
// Gives the terminal back for a child program, and takes it again.
void terminal_suspend();
void terminal_resume();
// True once after the screen must be drawn whole again (resize, continue).
bool terminal_take_redraw();
// Kitty images may be on the screen: they are deleted on the way out.
void terminal_set_kitty_images(bool on);
bool terminal_kitty_images();
int terminal_in_fd();
int terminal_out_fd();

// Writes everything, retrying after signals; async-signal-safe.
void write_all(int fd, const char* data, size_t size);

}  // namespace pc::detail
