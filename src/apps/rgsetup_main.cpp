// rgsetup: reads its options, picks a frontend and runs the setup program on it.
#include <cstdio>

#include "pc/frontend/frontend.h"
#include "pc/frontend/run.h"
#include "pc/pc.h"
#include "setup/setup.h"

namespace {

// Describes the setup program to pc::run_main, which does the rest: main fills a ProgramInfo with
// the texts and the default display, adds one run callback, and returns whatever status run_main
// gives. The callback is where the parsed options meet the setup code.
constexpr const char* kUsage =
    "Usage: rgsetup [OPTIONS] [CONFIG-FILE]\n"
    "\n"
    "Creates or edits the configuration file that RIGTRAK needs at start-up.\n"
    "The file is $RGTK immediately followed by CONFIG-FILE (default RIGTRAK.CFG);\n"
    "RGTK is a plain prefix, so end it with a separator. A missing file is created\n"
    "as 796 zero bytes; the form then shows the defaults, and only F10 writes them\n"
    "(after F1 the zero file stays, and RIGTRAK refuses it). Move through the form\n"
    "with Enter and Esc (Up and Down in text fields), change numbers with Up and\n"
    "Down, toggles with the space bar; F10 saves and ends, F1 ends without saving.\n"
    "Exit status: 0 after saving or aborting, 1 after a file error, 2 when the\n"
    "options are wrong or the display cannot start.\n"
    "\n"
    "Runs in the terminal it was started from when that is a terminal, otherwise\n"
    "in a window.\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
  char version[32];
  // With numbers of up to three digits the text is 15 characters, well inside the 32; snprintf
  // would cut a longer one.
  std::snprintf(version, sizeof version, "RGSETUP %3i.%3i", rgsetup::VER, rgsetup::DAT);
  pc::ProgramInfo info;
  info.name = "rgsetup";
  info.usage = kUsage;
  info.version = version;
  info.default_display = pc::terminal_else_window;
  pc::MainHooks hooks;
  // The Program lives for this one call, and args must be set before MAIN starts.
  hooks.run = [](const pc::Options& options, pc::Pc& pc, pc::Frontend&) -> pc::Result<int> {
    rgsetup::Program program(pc);
    program.args = options.args;
    return rgsetup::MAIN(program);
  };
  return pc::run_main(argc, argv, info, hooks);
}
