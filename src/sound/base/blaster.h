#pragma once
// Sound Blaster access: the capture side (sb_config, PARSE_BLASTER,
// CHOOSE_CAPTURE_WINDOW, START_CAPTURE, the capture interrupt pair and
// handler) and the playback side (sb_play_config, PROBE_CARD, DSP_RESET,
// DSP_READ, SETUP_MIXER, the playback interrupt pair and handler).
//
// All state lives in one SoundState owned by the program object. The
// handlers are plain functions of no arguments in the vector table; they
// reach their SoundState through a registry bound by INSTALL_*_IRQ and
// unbound by REMOVE_*_IRQ. The registry also holds a copy of the ports and
// line the handler uses, so the foreground may re-read BLASTER while a late
// handler still runs. The handlers share only filled_halves and done_half
// (and dsp_class, written before the transfer starts) with the foreground.
//
// Every wait on a DSP status bit is bounded: kDspWaitMs of polling (at least
// 64 reads). A timeout means a missing or failed card: DSP_RESET returns
// false, DSP_WRITE returns false, DSP_READ returns 0xFF, and the side's
// timeout flag (capture_timeout or play_timeout) is set for the caller's
// sound card error.
#include <atomic>
#include <cstdint>
#include <string>

#include "pc/hw/machine.h"
#include "pc/screen/screen.h"

namespace sound {

constexpr int kDspWaitMs = 50;
constexpr uint16_t kHalfBytes = 10240;    // one capture half: 10,240 samples
constexpr uint16_t kWindowBytes = 20480;  // one capture window: two halves
constexpr int kNoHalfTimeoutMs = 3000;    // capture: no half for this long is a dead card
constexpr int kDoneHalfTimeoutMs = 2000;  // playback: a half lasts 0.5 s
// A wait for a half of a live (clock- or device-paced) card sleeps this long
// at most between looks: a half takes a second to fill.
constexpr int kLivePollMs = 50;

struct SbConfig {
  uint16_t base_port = 0;
  uint16_t mixer_addr_port = 0;
  uint16_t mixer_data_port = 0;
  uint16_t reset_port = 0;
  uint16_t write_port = 0;
  uint16_t status_port = 0;
  uint16_t read_port = 0;
  uint16_t irq = 0;
  uint16_t dma8 = 0;
  uint16_t card_type = 0;
  pc::hw::Vector old_vector = nullptr;
  uint16_t vector = 0;
  uint16_t irq_mask = 0;
};

struct SbPlayConfig {
  uint16_t base_port = 0;
  uint16_t dma8 = 0;
  uint16_t dma16 = 0;
  uint16_t dsp_version = 0;
  uint16_t irq = 0;
};

struct CaptureWindow {
  uint16_t page = 0;
  uint16_t offset = 0;
};

struct SoundState {
  SoundState(pc::Screen& screen, pc::hw::Machine& hw) : screen(screen), hw(hw) {}
  SoundState(const SoundState&) = delete;
  SoundState& operator=(const SoundState&) = delete;
  ~SoundState();  // unbinds the registry if a handler is still installed

  pc::Screen& screen;  // PARSE_BLASTER's messages (standard output)
  pc::hw::Machine& hw;

  SbConfig sb_config;
  SbPlayConfig sb_play_config;
  // Playback side, saved by INSTALL_PLAY_IRQ.
  uint8_t saved_master_mask = 0;
  uint8_t saved_slave_mask = 0;
  pc::hw::Vector play_old_vector = nullptr;
  uint16_t play_vector = 0;
  std::atomic<int16_t> dsp_class{0};  // set by START_DSP_OUTPUT, read by the handler
  // PLAY_STEP's state between calls: the restart flag and the next half to fill.
  bool play_restart = true;
  int16_t play_next_half = 0;
  // From START_DSP_OUTPUT until REMOVE_PLAY_IRQ a playback is under way:
  // audio is pending for a headless run, so a used-up script does not end
  // it, and "<wait audio>" holds the next key until the playback is over.
  std::atomic<bool> play_running{false};

  int16_t capture_window = 0;
  std::atomic<int16_t> filled_halves{0};
  std::atomic<int16_t> done_half{0};

  // A DSP wait timed out on that side: the card is missing or dead.
  bool capture_timeout = false;
  bool play_timeout = false;

  // Bookkeeping for the flow gate and the bounded waits (not in any record).
  std::atomic<int64_t> capture_irqs{0};  // halves counted by the handler since START_CAPTURE
  std::atomic<int64_t> play_waits{0};    // WAIT_DONE_HALF successes since the last DSP_RESET
  int64_t capture_progress_ms = 0;       // steady time of the last progress seen
  int64_t capture_progress_irqs = 0;
};

// ---- capture side
int PARSE_BLASTER(SoundState& s, const char* name, SbConfig& config);
bool DSP_WRITE(SoundState& s, const SbConfig& config, uint8_t byte);
CaptureWindow CHOOSE_CAPTURE_WINDOW(SoundState& s);
// False when the card did not take a command (timeout), the DMA channel has
// no port row (dma8 above 3), or the card's input could not be opened.
bool START_CAPTURE(SoundState& s, const SbConfig& config, uint16_t page, uint16_t offset);
// False (and nothing changed) for a line above 15.
bool INSTALL_CAPTURE_IRQ(SoundState& s, SbConfig& config, pc::hw::Vector handler);
void REMOVE_CAPTURE_IRQ(SoundState& s, SbConfig& config);
void CAPTURE_IRQ_HANDLER();

// ---- playback side
bool PROBE_CARD(SoundState& s, SbPlayConfig& config);
bool DSP_RESET(SoundState& s, uint16_t base);
bool DSP_WRITE(SoundState& s, uint16_t base, uint8_t byte);
uint8_t DSP_READ(SoundState& s, uint16_t base);
bool SETUP_MIXER(SoundState& s);  // false: probe failed, no mixer register written
bool INSTALL_PLAY_IRQ(SoundState& s, SbPlayConfig& config);
void REMOVE_PLAY_IRQ(SoundState& s, SbPlayConfig& config);
void PLAY_IRQ_HANDLER();

// ---- bounded waits and the card's health, for recording and playback

enum class CardFault {
  None,
  NoCard,        // a DSP wait timed out
  NoInterrupts,  // the card finishes blocks but no handler counts them, or no half ever comes
  InputFailed,   // the audio input (or output) could not be opened
};

// For the recording loop, once per pass: None while all is well (also when a
// file input is simply used up). Anything else is a sound card error.
CardFault CHECK_CAPTURE(SoundState& s);
// Waits at most timeout_ms (PC clock) for filled_halves > 0. True when a
// half is there; otherwise *fault (if given) says whether the card is dead.
bool WAIT_FOR_HALF(SoundState& s, int timeout_ms, CardFault* fault = nullptr);
// PLAY_STEP's wait: until done_half differs from next_half. False after
// kDoneHalfTimeoutMs of the PC clock without the flip: the card's interrupt
// never came. A gated card (virtual clock, fast sink) plays block n only
// after the n-th successful return of this wait since DSP_RESET, so that it
// never plays a half the program has not refilled yet and never flips
// done_half twice between two looks of the program. The wait for the last
// half of a file says Stop: the card then plays nothing after it.
enum class AfterHalf { PlayOn, Stop };
bool WAIT_DONE_HALF(SoundState& s, int16_t next_half, AfterHalf after = AfterHalf::PlayOn);
// A line for the user about the fault, e.g. the device's error text.
std::string card_fault_text(SoundState& s, CardFault fault);

}  // namespace sound
