#pragma once
// The stand-in PC's hardware: port bus with a trace of every access, the
// interrupt vector table and flag, the 8259 pair, the 8237, the sound card
// and the game port. One hardware thread per Machine runs the card (samples
// through the 8237 at the programmed rate) and delivers interrupts: handlers
// run there, one at a time. The foreground and the handlers share nothing but
// ports (serialised here) and the program's atomic words.
//
// Pacing: with a real clock the card follows the clock (or the audio device);
// with a virtual clock, or a file input marked fast, the card runs as fast as
// the program takes blocks (the flow gate below) and moves the virtual clock
// by the time its samples stand for.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/audio/audio.h"
#include "pc/base/result.h"
#include "pc/clock/clock.h"
#include "pc/dos/memory.h"
#include "pc/hw/devices.h"

namespace pc {
class Pc;
struct Options;
}  // namespace pc

namespace pc::hw {

// An interrupt vector: a plain function of no arguments, or none. A handler
// has no argument to find its program by, so the sound card layer binds one
// registry to the one SoundState that has installed a handler: only one
// SoundState may be live at a time (the program object owns it; a test makes
// one per case and lets it go before the next).
using Vector = void (*)();

struct PortAccess {
  enum class Kind { In, Out };
  Kind kind;
  uint16_t port;
  uint8_t value;
  bool from_interrupt;  // made by a handler on the hardware thread
  bool operator==(const PortAccess&) const = default;
};
std::string format_access(const PortAccess& a);  // "out 0x22c 0x40", "in  0x22e 0xff (irq)"

// The port trace: every access, one line each, written as it happens (line
// buffered, so a crash loses none); closed with its owner.
class TraceFile {
 public:
  TraceFile() = default;
  // Creates or empties `path`.
  static Result<TraceFile> open(const std::string& path);
  explicit operator bool() const { return file_ != nullptr; }
  void write(const PortAccess& a);

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file_;
};

struct MachineConfig {
  CardSettings card;
  std::unique_ptr<audio::AudioSource> input;  // null: the card hears silence
  std::unique_ptr<audio::AudioSink> output;   // null: played samples vanish
  std::unique_ptr<SquelchSource> squelch;     // null: no buttons pressed
  TraceFile trace_file;                       // closed: no trace
};

// What the program's sound layer tells the card about itself, so that a fast
// or virtual-clock card never outruns it. Called on the hardware thread under
// the machine's lock: read atomics only.
struct Flow {
  // May the card begin block number blocks_done + 1?
  std::function<bool(int64_t blocks_done)> may_start_block;
  // Blocks the card has finished that the program has not taken yet
  // (capture), or 1 while a playback is under way: audio still to come.
  std::function<int()> backlog;
};

struct CardStatus {
  bool present = false;
  SoundCard::Mode mode = SoundCard::Mode::Idle;
  bool running = false;
  int64_t blocks_done = 0;   // since the last DMA start command
  bool dma_stalled = false;  // running, but the 8237 channel takes nothing
  bool input_ended = false;  // file input used up
  // The input or output could not be opened, or the input has delivered no
  // samples for kInputSilentMs while the card waited for them.
  std::string stream_error;
  int64_t overrun_samples = 0;  // device input dropped as too old (since the start)
};

// A live input that gives nothing for this long is reported as failed, well
// before the recorder would take the silence for a missing interrupt.
inline constexpr int64_t kInputSilentMs = 1500;

class Machine final : private CardHost {
 public:
  // `clock` and `memory` must outlive the machine.
  Machine(Clock& clock, ConventionalMemory& memory, MachineConfig config);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- the CPU's view ----
  // One CPU runs the foreground and the handlers: while a handler runs, every
  // call of the foreground below waits for it to return, so no foreground
  // instruction falls between a handler's dispatch and its return.
  uint8_t inb(uint16_t port);
  void outb(uint16_t port, uint8_t value);
  // The hardware vectors (0x08-0x0F, 0x70-0x77) start with the BIOS's
  // default handler, which ends the interrupt in service, so that an
  // interrupt handed on to "the previous vector" never stays in service.
  Vector get_vector(uint8_t number);
  void set_vector(uint8_t number, Vector handler);
  static Vector bios_default_vector();
  // cli: also waits for a handler that is running to return, as a single CPU
  // would never be inside one while the foreground runs.
  void disable();
  void enable();  // sti
  bool interrupt_flag();
  // BIOS int 15h AH=84h DX=0: AL, the switch byte. (Carry is not modelled.)
  uint8_t bios_read_switches();

  // ---- trace ----
  void set_tracing(bool on);  // in memory; off by default
  std::vector<PortAccess> trace();
  void clear_trace();

  // ---- for the sound layer ----
  // The program has written memory that the card is going to move (a
  // playback half): makes the writes visible to the hardware thread, which
  // moves samples under the machine's lock. A real bus needs no such step;
  // two threads sharing the bytes do.
  void memory_written();
  void set_flow(Flow flow);
  void clear_flow();
  CardStatus card_status();
  // Opens and checks the input before the card is started (see
  // AudioSource::prepare); ok when there is no input.
  Status prepare_input(const std::function<bool()>& stop);
  // The input is a file: finite, and it can be read again.
  bool input_finite();
  // How the input is paced (Clock when there is none).
  audio::Pacing input_pacing();
  bool has_card() const { return settings_.present; }
  const CardSettings& card_settings() const { return settings_; }
  // True while audio is still to come or finished blocks wait to be taken:
  // what the headless frontend needs for "<wait audio>".
  bool audio_pending();
  Clock& clock() { return clock_; }
  ConventionalMemory& memory() { return memory_; }
  // The CPU waits `ms` milliseconds of the PC clock (0: just lets the
  // hardware run). A real clock sleeps. A virtual clock is moved by the
  // card's samples while the card works, and by this wait only once the
  // hardware can do nothing more without the program: so a bounded wait on a
  // virtual clock ends in virtual milliseconds, yet never before the card has
  // had its turn, however slow its thread is.
  void wait_ms(int64_t ms);

  // ---- for tests of the model ----
  void raise_irq(int line);  // an edge on a line, as a device would make
  void raise_spurious();  // a request withdrawn before acknowledge: vector 0x0F, nothing in service
  // Waits until no interrupt can be delivered and no handler runs.
  bool settle(int timeout_ms = 2000);
  SquelchSource* squelch() { return squelch_.get(); }
  // Runs f under the machine lock (to look at device state).
  template <typename F>
  auto inspect(F f) {
    std::lock_guard<std::mutex> lock(mu_);
    return f(pic_, dma_, card_.get());
  }
  // Runs on the hardware thread after an interrupt is dispatched, before its
  // handler: lets a test hold a handler at its entry. Empty: none.
  void set_handler_entry_hook_for_tests(std::function<void()> hook);
  // Binds the Pc whose audio_pending this machine serves (cleared on destruction).
  void attach(Pc* pc);

 private:
  void card_irq(int line) override;
  void card_stream_start(Stream s, int rate_hz) override;
  void card_stream_stop() override;

  void run();
  bool deliver(std::unique_lock<std::mutex>& lk);
  bool step_card(std::unique_lock<std::mutex>& lk);
  bool read_input(std::unique_lock<std::mutex>& lk, size_t max, int wait_ms, size_t* got);
  bool pull_device_input(std::unique_lock<std::mutex>& lk);
  size_t samples_due(size_t want, bool live_input);
  int dma_in(std::unique_lock<std::mutex>& lk, size_t want, bool live_input);
  int dma_out(std::unique_lock<std::mutex>& lk, size_t want);
  void note_input(size_t got, bool ended);
  static constexpr int kDeviceWaitMs = 20;
  static constexpr int kIdleWaitMs = 50;
  bool gate_open_locked();
  bool gated_locked() const;
  bool wait_idle(int real_timeout_ms);
  void advance_clock(uint32_t samples);
  void record(PortAccess::Kind kind, uint16_t port, uint8_t value);
  bool on_hw_thread() const { return std::this_thread::get_id() == thread_id_; }
  // The machine lock for a foreground instruction: waits out a running handler.
  std::unique_lock<std::mutex> cpu_lock();

  Clock& clock_;
  ConventionalMemory& memory_;
  CardSettings settings_;
  std::unique_ptr<audio::AudioSource> input_;
  std::unique_ptr<audio::AudioSink> output_;
  std::unique_ptr<SquelchSource> squelch_;
  TraceFile trace_file_;

  std::mutex mu_;
  std::condition_variable cv_;       // wakes the hardware thread
  std::condition_variable idle_cv_;  // a handler returned, an iteration ended
  PicPair pic_;
  Dma8237 dma_;
  std::unique_ptr<SoundCard> card_;
  std::array<Vector, 256> vectors_{};
  bool if_ = true;
  bool handler_running_ = false;
  bool stop_ = false;
  uint64_t kicks_ = 0, kicks_seen_ = 0;
  uint64_t idle_seen_ = 0;  // kicks_seen_ of the last pass that found nothing to do
  bool tracing_ = false;
  std::vector<PortAccess> trace_;
  Flow flow_;
  std::function<void()> handler_entry_hook_;
  Pc* pc_ = nullptr;

  // Stream state, touched under mu_ except for the I/O itself.
  std::mutex io_mu_;  // the source and sink; taken without mu_ held, or after it
  bool stream_ok_ = false;
  std::string stream_error_;
  bool dma_stalled_ = false;
  bool input_ended_ = false;
  std::vector<uint8_t> pending_in_;
  int64_t stream_t0_ms_ = 0;
  int64_t stream_t0_real_ms_ = 0;   // the same start on the steady clock (device pacing)
  int64_t starving_since_ms_ = -1;  // steady ms since the input last gave nothing, or -1
  int64_t overrun_samples_ = 0;
  int64_t stream_samples_ = 0;
  int64_t clock_acc_ = 0;  // samples × 1000 not yet turned into virtual ms
  std::chrono::steady_clock::time_point last_progress_{};
  std::thread::id thread_id_;
  std::thread thread_;
};

// Builds the whole hardware from the option strings: --card (default
// "A220 I5 D1 H5 T6 V4.05", "none" for no card), --audio-in, --audio-out,
// --squelch, --port-trace FILE. Sets pc.audio_pending and, when the
// environment has no BLASTER, puts one describing the card there. Call it
// after the frontend is attached (the machine keeps pc.clock()).
// Defaults: headless runs hear "silence" and play into "none"; the others use
// the default SDL devices. An error with its message for a bad option.
Result<std::unique_ptr<Machine>> make_machine(const Options& options, Pc& pc);

}  // namespace pc::hw
