/*
 * Brings the program up, runs its keyboard loop and takes it down again. RUN calls STARTUP,
 * MAIN_LOOP and SHUTDOWN in that order, and all of them work on the one Program passed by
 * reference. Start-up has to enter graphics and load the configuration before it opens the
 * channels. From then on a redraw code links the steps: each key's command returns one, and the
 * next pass of the loop draws it or, for the end code, stops.
 */
#include "viewer/startup.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "pc/base/bytes.h"
#include "pc/dos/dos.h"
#include "viewer/commands.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"
#include "viewer/core/keytable.h"

namespace rigtrak {

namespace {

constexpr uint32_t kWindowBufBytes = 2048;

// Record fields as strings: the record does not promise a NUL inside a field.
using pc::bytes::field_text;

}  // namespace

// The two memory hooks keep a reference to p, so the Program must outlive any use the screen makes
// of them. They are installed before initgraph so that they are in place when the driver loads.
void LOAD_GRAPHICS(Program& p) {
  pc::Screen& s = p.pc.screen;
  s.clrscr();
  p.main.card_setup = pc::dos::get_env("RGSET") ? 0 : 1;
  p.main.keep_report = true;
  p.main.report_before_graphics.clear();
  START_REPORT(p, "loading graphic driver......\n\r");
  s.set_memory_hooks([&p](unsigned size) { return _graphgetmem(p, size); },
                     [&p](void* block, unsigned size) { _graphfreemem(p, block, size); });
  const int result = s.initgraph(pc::VGAHI);
  p.main.keep_report = false;
  if (result == pc::grOk) s.puts_plain(p.main.report_before_graphics);
  // A fatal error leaves through ProgramExit, so the lines below run only once graphics mode is
  // on.
  if (result != pc::grOk) FATAL_ERROR(p, 600, s.grapherrormsg(result).c_str(), 0);

  s.printf("Graphic driver loaded\n\r");
  s.printf("Buffer    : ");
  p.main.window_buf_segment = ALLOC_BLOCK(p, kWindowBufBytes);
  s.printf("RGSET      = %i", int(p.main.card_setup));
  // Segment 0 means the allocation failed. This test must stay ahead of the next line, which would
  // otherwise turn segment 0 into a usable-looking pointer to the start of memory.
  if (p.main.window_buf_segment == 0) FATAL_ERROR(p, 500, "Not enought Ram for Buffer", ENOMEM);
  p.ch.window_buf = p.pc.memory.at(pc::ConventionalMemory::linear(p.main.window_buf_segment, 0));

  s.printf("After get buff");
  s.printf("\n\rHeap memory free is: %iK\n", int(p.pc.memory.free_bytes() / 1024));
  s.printf("\n\rThis infomation maybe needed for debugging.\n\r");
  s.printf("Press any key to continue.....");
  if (p.main.startup_pause == 1) {
    // An extended key arrives as 0 followed by a scan code. The second read takes that code away,
    // so MAIN_LOOP does not later mistake it for a command.
    if (p.pc.getch() == 0) p.pc.getch();
  }
}

// The prompts start from the configured names and pass the edited text to SET_TOP_NAME and
// SET_BOTTOM_NAME. The record in p.cfg is read through a const reference and keeps its own names.
void FIRST_SCREEN(Program& p) {
  pc::Screen& s = p.pc.screen;
  const config::setup1& S = p.cfg.S;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLUE);
  s.clrscr();
  const std::string blank_line = std::string(66, ' ') + "\n\r";
  s.cputs(blank_line);
  s.cprintf("         Welcome To RIGTRAK version %3i.%3i                       \n\r", VER, DAT);
  s.cputs(blank_line);
  s.cprintf("         This program digitally records samples of received radio \n\r");
  s.cprintf("         transmissions.  This program requires a sound card W/ADC \n\r");
  s.cprintf("         and access to the radios discriminator output. The program \n\r");
  s.cprintf("         will automatically find the key-up and key-down pattern  \n\r");
  s.cprintf("         of the transmitter.  Enjoy, and good listening!          \n\r");
  s.cprintf("         Graph %4i Mode %6s Maxy %4i\n\r", s.getgraphmode(), s.getdrivername().c_str(),
            s.getmaxy());
  if (S.SAFE_ESC != 0)
    s.cprintf("         Safe Esc is on....   \n\r");
  else
    s.cprintf("         Safe Esc is off....   \n\r");
  s.cprintf("         Color are Top Line: %2i, Bottom Line %2i, Grid Color %2i    \n\r", S.TOP_LINE,
            S.BOTTOM_LINE, S.GRIDCOLOR);
  s.cprintf("         Child Recorder: %-20s \n\r", field_text(p.cfg.rec_args[0]).c_str());
  s.cprintf("         Base file name for recording: %-6s   EXT: %-4s \r\n",
            field_text(S.X_FILE).c_str(), field_text(S.EXT).c_str());
  s.cprintf("         Recorder NAME:  %2i   \n\r", S.NAME);
  s.cprintf("         Parameter    :  %-s %-s %-s %-s %-s %-s \n\r",
            field_text(p.cfg.rec_args[1]).c_str(), field_text(p.cfg.rec_args[2]).c_str(),
            field_text(p.cfg.rec_args[3]).c_str(), field_text(p.cfg.rec_args[4]).c_str(),
            field_text(p.cfg.rec_args[5]).c_str(), field_text(p.cfg.rec_args[6]).c_str());

  s.textcolor(pc::YELLOW);
  s.textbackground(pc::BLUE);
  // One buffer serves both prompts. The second snprintf ends the bottom name with its own NUL, so
  // a longer top name typed before does not show through.
  char buffer[80] = {};
  s.cprintf("\n\n\rEnter Top file   : ");
  std::snprintf(buffer, sizeof buffer, "%s", field_text(S.TOP_FILE).c_str());
  dialogs::EDIT_LINE(p.pc, 21, 18, 40, buffer);
  SET_TOP_NAME(p, buffer);
  s.cprintf("\n\n\rEnter bottom file: ");
  std::snprintf(buffer, sizeof buffer, "%s", field_text(S.BOTTOM_FILE).c_str());
  dialogs::EDIT_LINE(p.pc, 21, 20, 40, buffer);
  SET_BOTTOM_NAME(p, buffer);
}

void EXIT_SCREEN(Program& p) {
  pc::Screen& s = p.pc.screen;
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLUE);
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.clrscr();
  s.cprintf("\n\r");
  s.cprintf("     Written by RGT-26 to help identify FM transmitters.\n\r");
  s.cprintf("     Made for radio listeners who want to know which rig keyed up.\n\r");
  s.cprintf("     Thanks to everyone who shares recordings for the library.\n\r");
  s.cprintf("\n\r");
  s.cprintf(" Version: %3i.%3i\n\r", VER, DAT);
}

void STARTUP(Program& p) {
  p.main.quit = 0;
  p.main.redraw_code = Redraw::Nothing;
  // The first positional argument names the configuration file; the mere presence of a second one
  // turns on the pause in LOAD_GRAPHICS.
  p.main.startup_pause = p.args.size() >= 2 ? 1 : 0;
  std::memset(p.main.clock_text, 0, sizeof p.main.clock_text);
  std::memset(p.cfg.rec_args, 0, sizeof p.cfg.rec_args);

  MAKE_SOUND_STATE(p);
  LOAD_GRAPHICS(p);

  const pc::Status loaded =
      config::LOAD_CONFIG(p.cfg, p.args.empty() ? nullptr : p.args[0].c_str());
  if (!loaded) {
    const pc::Error& e = loaded.error();
    FATAL_ERROR(p, e.code, e.message.c_str(), e.sys_errno);
  }

  // The configured names are set before the first screen because that screen may be skipped; when
  // it does run, its answers replace them.
  SET_TOP_NAME(p, field_text(p.cfg.S.TOP_FILE).c_str());
  SET_BOTTOM_NAME(p, field_text(p.cfg.S.BOTTOM_FILE).c_str());
  // Unattended (--record), nobody answers the first screen's file prompts.
  if (p.cfg.S.PRINT == 1 && !p.record.unattended) FIRST_SCREEN(p);

  p.main.redraw_code = kRedrawAll;
  OPEN_CHANNELS(p);

  const int64_t now = p.pc.clock().seconds();
  // Idle time counts from here. Left at zero, the difference to the present clock could start the
  // screen saver on the first pass.
  p.main.last_key_time = now;
  p.main.last_clock_time = now;
  p.disp.view_mode = 1;
  p.disp.filter_view = 0;
  p.disp.bottom_offset = 200;
}

void MAIN_LOOP(Program& p) {
  pc::Screen& s = p.pc.screen;
  MainLoopState& m = p.main;
  // Read once, so a setting changed while the loop runs does not affect the saver until MAIN_LOOP
  // is entered again.
  const int16_t screen_saver = p.cfg.S.SCREEN_SAVER;
  while (m.quit == 0) {
    if (m.redraw_code != Redraw::Nothing) REDRAW(p, m.redraw_code);

    // Whole seconds, so "more than one" means the clock is drawn at most
    // every two seconds and the loop does not rewrite it on every pass.
    const int64_t now = p.pc.clock().seconds();
    if (now - m.last_clock_time > 1) {
      s.setfillstyle(pc::SOLID_FILL, pc::BLACK);
      // Graphics text is drawn over what is there, so the old digits are wiped with a black bar
      // first.
      s.bar(550, 1, 625, 10);
      const pc::TimeOfDay t = p.pc.clock().time_of_day();
      std::snprintf(m.clock_text, sizeof m.clock_text, "%3i:%02i:%02i", t.hour, t.minute, t.second);
      s.outtextxy(550, 1, m.clock_text);
      m.last_clock_time = now;
    }
    // With a setting of 60, a key 60 seconds old leaves the screen on and one 61 seconds old
    // blanks it. Zero or a negative setting turns the saver off.
    const bool blank = screen_saver > 0 && now - m.last_key_time > screen_saver;
    // Cleared after the redraw above has used it, so a pass without a key does not draw the same
    // thing again.
    m.redraw_code = Redraw::Nothing;

    if (blank) {
      s.textcolor(pc::BLACK);
      s.textbackground(pc::BLACK);
      s.restorecrtmode();
      s.clrscr();
      while (!p.pc.kbhit()) {
        if (!p.pc.clock().is_virtual()) p.pc.delay_ms(20);
      }
      // The waiting key is carried out below like any other; the screen
      // stays empty until a command draws it.
      s.setgraphmode(s.getgraphmode());
      s.textcolor(pc::WHITE);
      s.textbackground(pc::BLUE);
    }

    if (p.pc.kbhit()) {
      uint8_t key = static_cast<uint8_t>(p.pc.getch());
      uint8_t scan = 0;
      if (key == 0) scan = static_cast<uint8_t>(p.pc.getch());
      key = static_cast<uint8_t>(std::toupper(key));
      m.redraw_code = KEY_DISPATCH(p, key, scan);
      // The loop condition is tested before REDRAW is reached, so the end code is not handed to
      // REDRAW as something to draw.
      if (m.redraw_code == kEndProgram) m.quit = 0xFF;
      // The clock is read again instead of reusing now, so the time a long command took does not
      // count as idle time.
      m.last_key_time = p.pc.clock().seconds();
    } else if (!p.pc.clock().is_virtual()) {
      // A real clock only: a short nap keeps the idle loop off the CPU while
      // the clock and the screen saver still run.
      p.pc.delay_ms(10);
    }
  }
}

void SHUTDOWN(Program& p) {
  CLOSE_CHANNELS(p);
  RELEASE_MEMORY(p);
  EXIT_SCREEN(p);
}

int RUN(Program& p) {
  STARTUP(p);
  if (p.record.record_at_start) {
    // --record: the record key, pressed for the user.
    p.main.redraw_code = KEY_DISPATCH(p, 'R', 0);
    // MAIN_LOOP checks for the end code only after keys it reads itself, so quit is set here too.
    // The loop body is then skipped, but SHUTDOWN still runs.
    if (p.main.redraw_code == kEndProgram) p.main.quit = 0xFF;
  }
  MAIN_LOOP(p);
  SHUTDOWN(p);
  return p.record.exit_status;
}

}  // namespace rigtrak
