#pragma once
// The stand-in PC as one object: screen, keyboard, clock, conventional memory
// and the frontend that presents them. Each program object holds a reference
// to one Pc; tests make a fresh one per case.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pc/clock/clock.h"
#include "pc/dos/memory.h"
#include "pc/keys/keys.h"
#include "pc/screen/screen.h"

namespace pc {

// Thrown by Pc::exit_program and caught by the program's main (or a test):
// powering the PC off unwinds the stack so that files, threads and the
// terminal are put back on every way out.
struct ProgramExit {
  int status = 0;
};

enum class DisplayKind { Window, Terminal, Headless };
// How the terminal shows graphics: as the terminal says it can, or forced.
enum class TermGraphics { Auto, Sixel, Kitty, Braille, Blocks };

// Options common to every program. They begin with "--" (and -h for --help)
// and may stand anywhere among the positional arguments, which keep their
// order; "--" ends the options.
struct Options {
  DisplayKind display = DisplayKind::Window;
  bool display_given = false;
  std::string keys_file;   // --keys FILE, RGTK_KEYS
  std::string keys_text;   // --keys-text SCRIPT (for tests and demos)
  std::string dump_dir;    // --dump-dir DIR, RGTK_DUMP
  std::string card;        // --card, RGTK_CARD
  std::string audio_in;    // --audio-in, RGTK_AUDIO_IN
  std::string audio_out;   // --audio-out, RGTK_AUDIO_OUT
  std::string squelch;     // --squelch
  std::string port_trace;  // --port-trace FILE
  // --term-graphics, RGTK_TERM_GRAPHICS
  TermGraphics term_graphics = TermGraphics::Auto;
  bool help = false;
  bool version = false;
  std::vector<std::string> args;  // positional arguments
  std::string program_name;       // argv[0] without its folder (window title, messages)
};

// An option of one program, read beside the common ones: a flag when `flag`
// is set, else an option with a value stored into `value`. The program checks
// the value itself.
struct ProgramOption {
  const char* name;  // "--name"
  bool* flag = nullptr;
  std::string* value = nullptr;
};

// Reads options from argv and the environment (the command line wins), and
// the program's own options among them. Returns an error message for an
// unknown option, a missing value or an unknown display name, empty when all
// is well.
std::string parse_options(int argc, char** argv, Options* out,
                          std::span<const ProgramOption> program_options = {});
// The option lines of --help shared by every program; the sound card's
// options only for a program that has one.
enum class HelpScope { Display, DisplayAndSound };
// `program_lines` are the program's own options, in the same layout, shown
// before --help.
std::string options_help(HelpScope scope = HelpScope::DisplayAndSound,
                         const std::string& program_lines = "");

// What presents the Pc's screen and delivers its keys (a window, the
// terminal, or none); made by pc/frontend.
class Frontend : public KeySource {
 public:
  ~Frontend() override = default;
  // Shows the screen if it changed since the last call.
  virtual void present() = 0;
  // Puts the display back (terminal modes, window closed). Safe to call twice.
  virtual void shutdown() = 0;
  virtual DisplayKind kind() const = 0;
  // Around a child program that uses the same terminal: suspend() gives the
  // terminal back as it was, resume() takes it again and redraws.
  virtual void suspend() {}
  virtual void resume() {}
  // A wait in milliseconds on `clock`; the window keeps its events flowing.
  virtual void delay_ms(Clock& clock, int64_t ms) { clock.delay_ms(ms); }
};

class Pc {
 public:
  Pc();  // headless-style defaults: virtual clock, no frontend
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Screen screen;
  Keyboard keyboard;
  ConventionalMemory memory;

  // The folder the running program was started from: a child program named
  // without a folder is looked for there first (rghelp beside rigtrak).
  std::string program_dir;

  Clock& clock() { return *clock_; }
  // Replaces the clock. Only before anything keeps a reference to the old one.
  void set_clock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }

  // conio/BIOS conveniences; they also let the frontend present the screen.
  bool kbhit();
  int getch();
  Key read_key();
  void delay_ms(int64_t ms);

  // Ends the program: throws ProgramExit{status}.
  [[noreturn]] void exit_program(int status);

  // The sound card's input, as the headless frontend must know it: true while
  // audio is still to come or filled halves wait to be taken. Set by whoever
  // builds the hardware; empty means no audio.
  std::function<bool()> audio_pending;

  // Non-zero while a fatal error page waits for its key: the status the
  // program ends with after it. A headless run whose keys are used up then
  // writes the page's text to standard error and ends with this status, not 3.
  int fatal_page_status = 0;

  // Asked when the user closes the window or the terminal hangs up: true
  // when the program takes it as a request to end and ends itself (a
  // recording ends as Esc does); empty or false powers the PC off.
  std::function<bool()> on_close;

  Frontend* frontend() { return frontend_; }
  // Attaches a frontend (also as the keyboard's source); nullptr goes back to
  // the built-in source, which gives the keys pushed into the keyboard and,
  // once they are used up and the program waits, ends it with status 3.
  void set_frontend(Frontend* frontend);

 private:
  std::unique_ptr<Clock> clock_;
  Frontend* frontend_ = nullptr;
  std::unique_ptr<KeySource> default_source_;
};

}  // namespace pc
