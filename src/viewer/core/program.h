#pragma once
// RIGTRAK as one object: every subsystem's state in its own plain struct,
// owned here and passed by reference, so that each test starts fresh.
//
// The state structs are declared in their subsystems' folders, in targets
// below this core (logbook_state, ident_state, sound_card), so that the core
// can own them while the subsystems' code sits above it.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "dialogs/base/dialogs.h"
#include "ident/base/go_find.h"
#include "ident/base/ident_state.h"
#include "ident/base/picker_state.h"
#include "logbook/base/log_state.h"
#include "pc/hw/machine.h"
#include "pc/pc.h"
#include "sound/base/blaster.h"
#include "sound/base/record_state.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"
#include "viewer/core/keytable.h"

namespace rigtrak {

inline constexpr int16_t VER = 261;
inline constexpr int16_t DAT = 304;

struct MainLoopState {
  Redraw redraw_code = Redraw::Nothing;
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
  ident::IdentState ident;
  ident::PickerState picker;
  MainLoopState main;
  pc::hw::Machine* hw = nullptr;  // the sound card's machine; none in unit tests
  // The sound card layer's state, built at start-up when there is a machine
  // (see MAKE_SOUND_STATE); null without hardware. Only one lives at a time,
  // because the interrupt handlers find it through one registry.
  std::unique_ptr<sound::SoundState> sound;
  sound::RecordState record;
};

// Start-up, main loop and shutdown. Returns the exit status (0); fatal errors
// end through ProgramExit with status 1.
int RUN(Program& p);

// Builds p.sound for p.hw (nothing without a machine).
void MAKE_SOUND_STATE(Program& p);

// The start-up report's plain output; kept while graphics is being started,
// since entering graphics clears the screen.
void START_REPORT(Program& p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A DOS block of `size` bytes (whole paragraphs); prints its address and
// returns its segment, 0 when DOS has no room.
uint16_t ALLOC_BLOCK(Program& p, uint32_t size);
void FREE_BLOCK(Program& p, uint16_t segment);

// The graphics library's hooks: print what they do and take or return a DOS
// block. `block` is the address _graphgetmem gave out.
void* _graphgetmem(Program& p, unsigned size);
void _graphfreemem(Program& p, void* block, unsigned size);
void RELEASE_MEMORY(Program& p);

// What FATAL_ERROR tidies for this program: both sample files and the
// start-up blocks.
dialogs::FatalContext fatal_context(Program& p);
// `sys_errno` is the error number the failed call left (0 when none): taken
// where the call failed, never read here.
[[noreturn]] void FATAL_ERROR(Program& p, int code, const char* text, int sys_errno);

}  // namespace rigtrak
