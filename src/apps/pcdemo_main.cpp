// pcdemo: shows what the stand-in PC can do on each display. A coloured text
// screen with the cursor, a graphics screen with lines, bars and texts, and
// every key pressed reported with its char and scan code (also into KEYLOG
// when one is named, one line "char scan name" per key).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/frontend/run.h"
#include "pc/pc.h"

namespace {

// Runs a key loop on one screen that switches between a text page and a graphics page and echoes
// the keys pressed. main fills the hooks, and pc::run_main takes control. The first hook opens the
// optional key log, and the second builds a Demo on the PC it is given and runs it until Esc. A
// key is counted and logged before it is acted on. The mode is asked of the screen each time and
// not remembered in Demo, so drawing and key handling follow what the screen reports.
constexpr const char* kColourNames[16] = {"black",    "blue",         "green",      "cyan",
                                          "red",      "magenta",      "brown",      "lightgray",
                                          "darkgray", "lightblue",    "lightgreen", "lightcyan",
                                          "lightred", "lightmagenta", "yellow",     "white"};

class Demo {
 public:
  Demo(pc::Pc& pc, FILE* log) : pc_(pc), s_(pc.screen), log_(log) {}

  void run() {
    text_screen();
    for (;;) {
      pc::Key k = pc_.read_key();
      // Reporting comes before the Esc test, so Esc itself is logged and counted: A followed by
      // Esc ends with "after 2 keys".
      report(k);
      if (k == pc::key::Esc) break;
      bool to_graphics = k.ch == 'g' || k.ch == 'G';
      bool to_text = k.ch == 't' || k.ch == 'T';
      if (to_graphics && s_.mode() == pc::Mode::Text) {
        graphics_screen();
      } else if (to_text && s_.mode() == pc::Mode::Graphics) {
        s_.restorecrtmode();
        text_screen();
      } else {
        // G on the graphics screen and T on the text screen also land here and are shown like
        // other keys.
        show_key(k);
      }
    }
    // The closing lines use text calls, so the graphics mode has to be left first.
    if (s_.mode() == pc::Mode::Graphics) s_.restorecrtmode();
    s_.textcolor(pc::LIGHTGRAY);
    s_.textbackground(pc::BLACK);
    s_.clrscr();
    s_.cprintf("pcdemo ended after %d keys.\r\n", keys_);
  }

 private:
  void report(pc::Key k) {
    ++keys_;
    if (log_) {
      std::fprintf(log_, "%d %d %s\n", k.ch, k.scan, pc::key_name(k).c_str());
      // Flushed per key, so the log holds the keys so far even if the program is stopped.
      std::fflush(log_);
    }
  }

  void text_screen() {
    s_.textmode();
    s_.textbackground(pc::BLUE);
    s_.textcolor(pc::WHITE);
    s_.clrscr();
    s_.gotoxy(1, 1);
    s_.cputs(" pcdemo - the stand-in PC's text screen");
    for (int c = 0; c < 16; ++c) {
      // Two columns of eight rows: colour 10 goes to column 2 + 40 = 42 and row 3 + 2 = 5.
      s_.gotoxy(2 + (c / 8) * 40, 3 + c % 8);
      s_.textbackground(pc::BLACK);
      s_.textcolor(c);
      s_.cprintf(" %2d %-12s ", c, kColourNames[c]);
      s_.textbackground(c);
      s_.cputs("        ");
    }
    s_.textbackground(pc::BLUE);
    s_.textcolor(pc::YELLOW);
    s_.gotoxy(2, 12);
    s_.cputs("G: graphics screen   T: back to text   Esc: end   any other key is shown");
    s_.textcolor(pc::WHITE);
    prompt();
  }

  void prompt() {
    s_.gotoxy(2, 14);
    s_.cputs("Press a key: ");
  }

  void graphics_screen() {
    if (s_.initgraph(pc::VGAHI) != pc::grOk) {
      s_.textcolor(pc::LIGHTRED);
      s_.gotoxy(2, 20);
      s_.cprintf("Graphics cannot start: %s", s_.grapherrormsg(s_.graphresult()).c_str());
      // White is set back because show_key prints on the text screen without choosing a colour.
      s_.textcolor(pc::WHITE);
      prompt();
      return;
    }
    s_.cleardevice();
    s_.setcolor(pc::WHITE);
    s_.line(0, 0, s_.getmaxx(), 0);
    s_.line(s_.getmaxx(), 0, s_.getmaxx(), s_.getmaxy());
    s_.line(s_.getmaxx(), s_.getmaxy(), 0, s_.getmaxy());
    s_.line(0, s_.getmaxy(), 0, 0);
    for (int i = 0; i < 16; ++i) {
      s_.setfillstyle(pc::SOLID_FILL, i);
      // Bars are 30 wide and start 37 apart, so the last one runs from 575 to 605 and stays inside
      // the 640 columns.
      s_.bar(20 + i * 37, 40, 50 + i * 37, 140);
      s_.setcolor(i == 0 ? pc::DARKGRAY : i);
      s_.line(320, 300, 20 + i * 40, 180);
      s_.line(320, 300, 20 + i * 40, 420);
    }
    s_.setcolor(pc::YELLOW);
    s_.outtextxy(20, 16, "pcdemo - 640x480 in 16 colours");
    s_.setcolor(pc::LIGHTCYAN);
    s_.outtextxy(20, 150, "bars in the 16 colours, lines below");
    s_.setcolor(pc::LIGHTGREEN);
    s_.outtextxy(20, 440, "T: back to text   Esc: end   other keys are shown here");
  }

  void show_key(pc::Key k) {
    char text[80];
    std::snprintf(text, sizeof text, "key: char %3d scan %3d  %s", k.ch, k.scan,
                  pc::key_name(k).c_str());
    if (s_.mode() == pc::Mode::Graphics) {
      s_.setfillstyle(pc::SOLID_FILL, pc::BLACK);
      // Paints over the previous key's text before the new one is drawn in the same place.
      s_.bar(20, 456, 600, 464);
      s_.setcolor(pc::WHITE);
      s_.outtextxy(20, 456, text);
      return;
    }
    s_.gotoxy(2, 16);
    // Padding to 60 columns wipes what a longer line left from the key before.
    s_.cprintf("%-60s", text);
    prompt();
  }

  pc::Pc& pc_;
  pc::Screen& s_;
  FILE* log_;
  int keys_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  pc::ProgramInfo info;
  info.name = "pcdemo";
  info.usage =
      "Usage: pcdemo [OPTIONS] [KEYLOG]\n"
      "Shows the stand-in PC's text and graphics screens and reports every key.\n"
      "G shows the graphics screen, T the text screen, Esc ends. With KEYLOG, each key\n"
      "is also written there as \"char scan name\".\n\n";
  info.help_scope = pc::HelpScope::DisplayAndSound;
  info.version = "pcdemo 1.0";
  FILE* log = nullptr;
  pc::MainHooks hooks;
  hooks.before_frontend = [&](const pc::Options& options, pc::Pc&) -> std::string {
    // Without a KEYLOG argument log stays null, and report then only counts.
    if (options.args.empty()) return "";
    log = std::fopen(options.args[0].c_str(), "w");
    if (!log) return "cannot write " + options.args[0] + ": " + std::strerror(errno);
    return "";
  };
  hooks.run = [&](const pc::Options&, pc::Pc& pc, pc::Frontend&) -> pc::Result<int> {
    Demo(pc, log).run();
    return 0;
  };
  const int status = pc::run_main(argc, argv, info, hooks);
  // Closed only after run_main returns, because Demo writes to it during the run.
  if (log) std::fclose(log);
  return status;
}
