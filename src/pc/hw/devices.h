#pragma once
// The device models on the port bus: the 8259 pair, the 8237 (channels 0-3),
// the sound card (DSP and mixer) and the game port. They hold plain state and
// are driven by Machine, which serialises every access under its lock; none
// of them knows about threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/dos/memory.h"

namespace pc::hw {

// ------------------------------------------------------------------ 8259 pair
// Master at 0x20/0x21 (vectors 0x08 + line), slave at 0xA0/0xA1 (vectors
// 0x70 + line - 8) cascaded on master line 2. Edge-triggered, fully nested:
// a line waits while it or a line of higher priority is in service.
class PicPair {
 public:
  struct Chip {
    uint8_t imr = 0xFF, irr = 0, isr = 0;
    bool read_isr = false;  // OCW3 choice for reads of the command port
    int init_step = 0;      // ICW2..ICW4 still expected after an ICW1
    bool icw4 = false;
  };

  PicPair();
  void raise(int line);
  void raise_spurious() { spurious_ = true; }
  // The vector to deliver now, marking the line in service; -1 when none.
  int acknowledge();
  bool pending() const;

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  Chip master, slave;

 private:
  static int deliverable(const Chip& c, uint8_t extra_irr);
  static void eoi(Chip& c, uint8_t value);
  bool slave_int() const { return deliverable(slave, 0) >= 0; }
  bool spurious_ = false;
};

// ------------------------------------------------------------------ 8237
// Channels 0-3: address and count through the flip-flop, single mask, mode,
// page registers; transfers address conventional memory at page << 16 |
// address, within the page, and reload on auto-initialise.
class Dma8237 {
 public:
  struct Channel {
    uint16_t base_address = 0, address = 0, base_count = 0, count = 0;
    uint8_t mode = 0, page = 0;
    bool masked = true;
    bool terminal = false;
  };
  enum class Direction { IntoMemory, OutOfMemory };

  explicit Dma8237(ConventionalMemory& memory) : memory_(memory) {}
  bool claims(uint16_t port) const;
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);
  // Moves up to n bytes for a device; 0 when the channel is masked or
  // programmed for the other direction.
  size_t transfer(int channel, Direction dir, uint8_t* data, size_t n);

  std::array<Channel, 4> ch{};

 private:
  ConventionalMemory& memory_;
  bool flip_flop_ = false;
  uint8_t status_ = 0;
};

// ------------------------------------------------------------------ sound card
struct CardSettings {
  bool present = true;
  uint16_t base = 0x220;
  int irq = 5, dma8 = 1, dma16 = 5, type = 6;
  uint16_t version = 0x0405;  // major << 8 | minor
};
// "A220 I5 D1 H5 T6 V4.05"; keys may come in any order and case; missing keys
// keep the default. "none": no card at the port.
Result<CardSettings> parse_card(const std::string& text);
std::string blaster_for(const CardSettings& card);  // "A220 I5 D1 H5 T6"

// What the card asks of the machine around it.
class CardHost {
 public:
  virtual ~CardHost() = default;
  virtual void card_irq(int line) = 0;
  enum class Stream { Input, Output };
  // A DMA stream starts at a rate, or stops (paused, halted or reset).
  virtual void card_stream_start(Stream s, int rate_hz) = 0;
  virtual void card_stream_stop() = 0;
};

class SoundCard {
 public:
  enum class Mode { Idle, Input, Output };

  SoundCard(const CardSettings& settings, CardHost& host) : cfg_(settings), host_(host) {}
  bool claims(uint16_t port) const { return port >= cfg_.base && port < cfg_.base + 16; }
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);
  const CardSettings& settings() const { return cfg_; }

  // DMA engine state, driven by Machine's hardware thread.
  Mode mode = Mode::Idle;
  bool paused = false;
  bool auto_init = false;
  bool speaker_on = false;
  uint32_t block_samples = 0x800;
  uint32_t block_pos = 0;
  int64_t blocks_done = 0;
  int rate_hz = 10000;
  bool running() const { return mode != Mode::Idle && !paused; }
  // A block is complete: raise the interrupt (the line stays up until the
  // status port acknowledges it, so an unacknowledged card raises no edge).
  void block_complete();
  std::array<uint8_t, 256> mixer{};

 private:
  void reset_dsp();
  void command(uint8_t byte);
  void run(uint8_t cmd);
  void start(Mode m, bool autoinit, uint32_t length, int rate);
  int tc_rate() const { return 1000000 / (256 - time_constant_); }

  CardSettings cfg_;
  CardHost& host_;
  std::deque<uint8_t> out_;
  uint8_t last_read_ = 0xFF;
  bool reset_high_ = false;
  uint8_t mixer_index_ = 0;
  uint8_t cmd_ = 0;
  int args_needed_ = 0;
  std::array<uint8_t, 3> args_{};
  int nargs_ = 0;
  uint8_t time_constant_ = 156;
  int sb16_rate_ = 10000;
  static constexpr int kMinRateHz = 5000, kMaxRateHz = 45000;
  bool irq8_pending_ = false, irq16_pending_ = false;
};

// ------------------------------------------------------------------ game port
// The joystick switch byte: buttons in bits 4-7, 0 while pressed.
class SquelchSource {
 public:
  virtual ~SquelchSource() = default;
  virtual uint8_t switches() = 0;  // called often: must be cheap
  virtual std::string describe() const = 0;
};

// --squelch: none | test[:HEX] | serial:DEVICE[,LINE=set|clear|off]... |
// cm108[:/dev/hidrawN] | joystick[:N]
//   serial: CTS, DSR, RI, DCD give bits 4, 5, 6, 7; by default a line reads
//   pressed while it is set; LINE=clear inverts it, LINE=off ignores it.
//   cm108: the four HID buttons of a CM108-type USB sound card (volume up,
//   volume down, playback mute, record mute) give bits 4-7.
//   joystick: SDL joystick N (default 0), buttons 0-3 give bits 4-7.
// Opening happens here, so a missing device is reported at start-up.
Result<std::unique_ptr<SquelchSource>> make_squelch(const std::string& spec);

// A source the test sets directly.
class TestSquelch final : public SquelchSource {
 public:
  explicit TestSquelch(uint8_t value = 0xF0) : value_(value) {}
  uint8_t switches() override { return value_.load(std::memory_order_relaxed); }
  void set(uint8_t value) { value_.store(value, std::memory_order_relaxed); }
  std::string describe() const override { return "test"; }

 private:
  std::atomic<uint8_t> value_;
};

}  // namespace pc::hw
