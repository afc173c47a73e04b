#pragma once
// RIGTRAK as one object: every subsystem's state in its own plain struct,
// owned here and passed by reference, so that each test starts fresh.
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "ident/go_find.h"
#include "logbook/log_state.h"
#include "pc/frontend/pc.h"
#include "pc/hw/machine.h"
#include "viewer/channels.h"
#include "viewer/display.h"

namespace rigtrak {

inline constexpr int16_t VER = 261;
inline constexpr int16_t DAT = 304;

struct MainLoopState {
  uint8_t redraw_code = 0;
  uint8_t quit = 0;
  int64_t last_key_time = 0;    // clock seconds
  int64_t last_clock_time = 0;  // clock seconds
  char clock_text[16] = {};
  uint8_t startup_pause = 0;
  uint8_t card_setup = 1;
  uint16_t window_buf_segment = 0;  // DOS block behind window_buf
  // What start-up printed before graphics came on; entering graphics clears
  // the screen, so it is printed again there to keep the whole report.
  bool keep_report = false;
  std::string report_before_graphics;
};

struct Program {
  explicit Program(pc::Pc& pc_) : pc(pc_) {}
  pc::Pc& pc;
  std::vector<std::string> args;  // positional command-line arguments
  config::Config cfg;
  ChannelState ch;
  DisplayState disp;
  logbook::LogState log;
  ident::GoFindList go;
  MainLoopState main;
  pc::hw::Machine* hw = nullptr;  // the sound card's machine; none in unit tests
};

// Start-up, main loop and shutdown. Returns the exit status (0); fatal errors
// end through ProgramExit with status 1.
int RUN(Program& p);

}  // namespace rigtrak
