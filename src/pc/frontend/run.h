#pragma once
// The part every program's main shares: options, --help and --version, the
// frontend, the program run with its way out (ProgramExit, an exception),
// and the display put back before the last words are printed.
#include <functional>
#include <span>
#include <string>

#include "pc/base/result.h"
#include "pc/pc.h"

namespace pc {

struct ProgramInfo {
  const char* name = "";  // the program's file name: starts every message
  std::string usage;      // --help: the text before the option lines
  HelpScope help_scope = HelpScope::Display;
  std::string option_lines;  // --help: the program's own options, among the common ones
  std::string usage_end;     // --help: the text after the option lines
  std::string version;       // --version: the whole line
  std::span<const ProgramOption> options;
  // When neither --display nor RGTK_DISPLAY chose one.
  std::function<DisplayKind()> default_display;
  // After a window or terminal run, the last text screen goes to standard
  // output, so that the program's last words stay readable.
  bool print_last_screen = true;
};

struct MainHooks {
  // After the options are read, before the frontend is built: checks the
  // program's own option values (a message ends with status 2) and may set
  // the clock. May be empty.
  std::function<std::string(const Options&, Pc&)> before_frontend;
  // The program. Its status, or ProgramExit's; an error that keeps it from
  // starting (hardware that cannot be built) ends with status 2 and any
  // exception with status 1, each with one line on standard error once the
  // display is put back.
  std::function<Result<int>(const Options&, Pc&, Frontend&)> run;
  // After the display is put back: what the program prints last. May be empty.
  std::function<void()> after_display;
};

// Exit statuses: the program's, 2 for bad options or a display that cannot
// start, 0 after --help and --version.
int run_main(int argc, char** argv, const ProgramInfo& info, const MainHooks& hooks);

}  // namespace pc
