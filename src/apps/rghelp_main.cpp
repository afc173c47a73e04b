// rghelp: the help viewer that RIGTRAK's F1 starts. Pages the help text of
// every key, the command line and the files RIGTRAK writes.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "help/help_text.h"
#include "help/pager.h"
#include "pc/frontend/frontend.h"
#include "pc/frontend/pc.h"

int main(int argc, char** argv) {
  pc::Options options;
  std::string error = pc::parse_options(argc, argv, &options);
  if (!error.empty()) {
    std::fprintf(stderr, "rghelp: %s\nTry 'rghelp --help' for more information.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(
        "Usage: rghelp [OPTIONS]\n"
        "\n"
        "Shows RIGTRAK's help: every key of the trace screen, the command line and\n"
        "the files RIGTRAK writes. PgUp, PgDn, the arrows, Home and End move; Esc\n"
        "ends. RIGTRAK starts it for F1; its text is docs/help.txt of the sources.\n"
        "Runs in the terminal it was started from when that is a terminal, otherwise\n"
        "in a window. Exit status: 0, or 2 when the options are wrong or the display\n"
        "cannot start.\n"
        "\n",
        stdout);
    std::fputs(pc::options_help(pc::HelpScope::Display).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("RGHELP 1.0");
    return 0;
  }

  const pc::DisplayKind default_display =
      isatty(0) && isatty(1) ? pc::DisplayKind::Terminal : pc::DisplayKind::Window;
  pc::Pc pc;
  std::unique_ptr<pc::Frontend> frontend = pc::make_frontend(options, default_display, pc, &error);
  if (!frontend) {
    std::fprintf(stderr, "rghelp: cannot start the display: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  try {
    help::PAGER(pc, "RIGTRAK help", help::SPLIT_LINES(help::HELP_TEXT()));
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  frontend->present();
  frontend->shutdown();
  pc.set_frontend(nullptr);
  return status;
}
