// rghelp: the help viewer that RIGTRAK's F1 starts. Pages the help text of
// every key, the command line and the files RIGTRAK writes.
#include "help/help_text.h"
#include "help/pager.h"
#include "pc/frontend/frontend.h"
#include "pc/frontend/run.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
  pc::ProgramInfo info;
  info.name = "rghelp";
  info.usage =
      "Usage: rghelp [OPTIONS]\n"
      "\n"
      "Shows RIGTRAK's help: every key of the trace screen, the command line and\n"
      "the files RIGTRAK writes. PgUp, PgDn, the arrows, Home and End move; Esc\n"
      "ends. RIGTRAK starts it for F1; its text is docs/help.txt of the sources.\n"
      "Runs in the terminal it was started from when that is a terminal, otherwise\n"
      "in a window. Exit status: 0, or 2 when the options are wrong or the display\n"
      "cannot start.\n"
      "\n";
  info.version = "RGHELP 1.0";
  info.default_display = pc::terminal_else_window;
  // The pager's last page is no message to keep.
  info.print_last_screen = false;
  pc::MainHooks hooks;
  hooks.run = [](const pc::Options&, pc::Pc& pc, pc::Frontend&) -> pc::Result<int> {
    help::PAGER(pc, "RIGTRAK help", help::SPLIT_LINES(help::HELP_TEXT()));
    return 0;
  };
  return pc::run_main(argc, argv, info, hooks);
}
