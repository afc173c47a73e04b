// rgsetup: picks a frontend and runs the setup program on it.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "pc/frontend/frontend.h"
#include "pc/frontend/pc.h"
#include "setup/setup.h"

namespace {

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

void shutdown(pc::Pc& pc, pc::Frontend& frontend) {
  frontend.present();
  frontend.shutdown();
  pc.set_frontend(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail a write with EFBIG, so that the program
  // reports it as a write error, instead of ending it with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  pc::Options options;
  std::string error = pc::parse_options(argc, argv, &options);
  if (!error.empty()) {
    std::fprintf(stderr, "rgsetup: %s\nTry 'rgsetup --help' for more information.\n",
                 error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(pc::options_help(pc::HelpScope::Display).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("RGSETUP %3i.%3i\n", rgsetup::VER, rgsetup::DAT);
    return 0;
  }

  pc::DisplayKind default_display =
      isatty(0) && isatty(1) ? pc::DisplayKind::Terminal : pc::DisplayKind::Window;
  pc::Pc pc;
  std::unique_ptr<pc::Frontend> frontend = pc::make_frontend(options, default_display, pc, &error);
  if (!frontend) {
    std::fprintf(stderr, "rgsetup: cannot start the display: %s\n", error.c_str());
    return 2;
  }

  rgsetup::Program program(pc);
  program.args = options.args;
  int status = 0;
  try {
    status = rgsetup::MAIN(program);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const std::exception& e) {
    shutdown(pc, *frontend);
    std::fprintf(stderr, "rgsetup: %s\n", e.what());
    return 1;
  }
  bool shown = frontend->kind() != pc::DisplayKind::Headless;
  shutdown(pc, *frontend);
  // The last words ("File SAVED at ...") stay readable in the terminal.
  if (shown) std::fputs(pc::last_text_screen(pc.screen).c_str(), stdout);
  return status;
}
