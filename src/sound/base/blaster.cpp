/*
 * Drives a Sound Blaster through its ports, the DMA controller and the interrupt controllers.
 * Settings come from an environment variable; from then on the interrupt handlers report finished
 * halves through atomics in SoundState, and the foreground waits on those with time limits.
 * Because a handler takes no arguments, it finds its SoundState in a registry, one entry for
 * capture and one for playback, so one state at a time can be bound per side. The flow gates given
 * to the machine compare the card's finished blocks with the same counters and hold the card back
 * when the program lags. Install must precede the transfer, and remove must use the same config.
 */
#include "sound/base/blaster.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace sound {

namespace {

using pc::hw::Vector;

// Every wait of this layer runs on the PC's clock, so that on a virtual clock
// a dead card is found in virtual milliseconds (see Machine::wait_ms).
int64_t now_ms(SoundState& s) { return s.hw.clock().monotonic_ms(); }

// What a handler needs, copied at installation: the handler runs on the
// hardware thread and must not read records the foreground may refill.
struct CaptureBinding {
  // Null means unbound, and the handler then returns at once. The install functions store it after
  // the other fields, so a handler that sees a state also sees the ports and line that belong to
  // it.
  std::atomic<SoundState*> state{nullptr};
  std::atomic<uint16_t> irq{0};
  std::atomic<uint16_t> status_port{0};
};
struct PlayBinding {
  std::atomic<SoundState*> state{nullptr};
  std::atomic<uint16_t> irq{0};
  std::atomic<uint16_t> base{0};
  std::atomic<Vector> old_vector{nullptr};
};
CaptureBinding g_capture;
PlayBinding g_play;

// Polls bit 7 of a status port until it reads `want`; bounded.
bool wait_bit7(SoundState& s, uint16_t port, bool want) {
  // The first 64 reads run without a clock check or a sleep, so a card that is ready costs no
  // delay. After that it sleeps 1 ms between reads. The port is read before the time is tested, so
  // a bit that changes during the last sleep still counts as success.
  const int64_t start = now_ms(s);
  for (int polls = 0;; ++polls) {
    bool set = s.hw.inb(port) & 0x80;
    if (set == want) return true;
    if (polls >= 64) {
      if (now_ms(s) - start > kDspWaitMs) return false;
      s.hw.wait_ms(1);
    }
  }
}

void send_eoi(SoundState& s, uint16_t irq) {
  if (irq >= 8) s.hw.outb(0xA0, 0x20);
  s.hw.outb(0x20, 0x20);
}

// Code 0 falls to the default and prints nothing, so PARSE_BLASTER can call this without testing
// its result.
void print_blaster_error(SoundState& s, int code, const char* name) {
  switch (code) {
    case 1:
      s.screen.printf("Error in %s port address.\n", name);
      break;
    case 2:
      s.screen.printf("Error in %s IRQ number.\n", name);
      break;
    case 3:
      s.screen.printf("Error in %s 8-bit DMA channel.\n", name);
      break;
    case 4:
      s.screen.printf("Error in %s 16-bit DMA channel.\n", name);
      break;
    case 5:
      s.screen.printf("Error in %s MIDI address.\n", name);
      break;
    case 6:
      s.screen.printf("Error in %s card type number.\n", name);
      break;
    case 7:
      s.screen.printf("Error:  %s environment variable not set.\n", name);
      break;
    default:
      break;
  }
}

// A number from value[*i] up to the next space or the end, in 16 bits.
bool read_number(const char* value, size_t len, size_t* i, unsigned base, uint16_t* out) {
  // Digits build up from the left: "220" in base 16 gives 0x2, 0x22, 0x220. A letter that is no
  // digit fails the number, so settings must be parted by spaces. No digits at all give 0, and
  // larger values wrap at 65536. On failure *out keeps its old value.
  uint16_t v = 0;
  while (*i < len && value[*i] != ' ') {
    int c = std::toupper(static_cast<unsigned char>(value[*i]));
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = unsigned(c - 'A' + 10);
    } else {
      return false;
    }
    if (d >= base) return false;
    v = uint16_t(v * base + d);
    ++*i;
  }
  *out = v;
  return true;
}

// -1 for a character that is no hex digit, the terminating NUL included.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 8237 counts addresses in 16 bits, so the bits above them go into a separate page register.
// Rows of the table are indexed by channel, 0 to 3.
struct DmaRow {
  uint16_t address, count, page;
};
constexpr DmaRow kCaptureDma[4] = {
    {0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0x04, 0x05, 0x81}, {0x06, 0x07, 0x82}};
constexpr uint16_t kMaskPort = 0x0A, kModePort = 0x0B, kFlipFlopPort = 0x0C;

}  // namespace

SoundState::~SoundState() {
  SoundState* self = this;
  if (g_capture.state.compare_exchange_strong(self, nullptr)) hw.clear_flow();
  // A failed exchange overwrites `self` with the pointer it found, so it must be set again before
  // the second comparison. The comparison leaves a binding alone that belongs to another
  // SoundState.
  self = this;
  if (g_play.state.compare_exchange_strong(self, nullptr)) hw.clear_flow();
  // REMOVE_CAPTURE_IRQ leaves interrupts on, so a handler that had already
  // loaded this state may still be running: cli waits for it to return.
  const bool flag = hw.interrupt_flag();
  hw.disable();
  if (flag) hw.enable();
}

// =================================================================== capture side

int PARSE_BLASTER(SoundState& s, const char* name, SbConfig& config) {
  // Parsing stops at the first bad setting and returns its code, 1 to 7, or 0 when all is well.
  // Settings absent from the text keep the values config already had.
  int code = 0;
  const char* value = std::getenv(name);
  if (!value) {
    code = 7;
  } else {
    size_t len = std::strlen(value);
    size_t i = 0;
    while (i < len && code == 0) {
      int key = std::toupper(static_cast<unsigned char>(value[i++]));
      // The H and P numbers are checked for form and then dropped; the capture side uses neither.
      uint16_t ignored = 0;
      switch (key) {
        case 'A':
          if (!read_number(value, len, &i, 16, &config.base_port)) code = 1;
          break;
        case 'I':
          if (!read_number(value, len, &i, 10, &config.irq)) code = 2;
          break;
        case 'D':
          if (!read_number(value, len, &i, 10, &config.dma8)) code = 3;
          break;
        case 'H':
          if (!read_number(value, len, &i, 10, &ignored)) code = 4;
          break;
        case 'P':
          if (!read_number(value, len, &i, 16, &ignored)) code = 5;
          break;
        case 'T':
          if (!read_number(value, len, &i, 10, &config.card_type)) code = 6;
          break;
        // Spaces and unknown letters are passed over one character at a time, and so are the
        // digits after an unknown letter.
        default:
          break;
      }
    }
  }
  print_blaster_error(s, code, name);
  // The ports are derived even after an error, from whatever base is in config. With base 0x220
  // the write port is 0x22C and the status port 0x22E.
  const uint16_t b = config.base_port;
  config.mixer_addr_port = uint16_t(b + 0x04);
  config.mixer_data_port = uint16_t(b + 0x05);
  config.reset_port = uint16_t(b + 0x06);
  config.write_port = uint16_t(b + 0x0C);
  config.status_port = uint16_t(b + 0x0E);
  config.read_port = uint16_t(b + 0x0A);
  return code;
}

// Bit 7 of the write port is set while the DSP is busy. On a timeout the byte is not sent, and
// capture_timeout stays set until the next START_CAPTURE, so CHECK_CAPTURE reports NoCard.
bool DSP_WRITE(SoundState& s, const SbConfig& config, uint8_t byte) {
  if (!wait_bit7(s, config.write_port, false)) {
    s.capture_timeout = true;
    return false;
  }
  s.hw.outb(config.write_port, byte);
  return true;
}

// A DMA transfer cannot cross a 64K boundary, so the window moves up by its own length when the
// first one would. At linear 0x1C000 only 0x4000 bytes remain of the 0x5000 needed; window 1
// starts at 0x21000, giving page 2, offset 0x1000.
CaptureWindow CHOOSE_CAPTURE_WINDOW(SoundState& s) {
  uint32_t linear = s.hw.memory().dma_area_linear() & 0xFFFFF;
  uint32_t room = 0x10000 - (linear & 0xFFFF);
  if (room >= kWindowBytes) {
    s.capture_window = 0;
  } else {
    s.capture_window = 1;
    linear += kWindowBytes;
  }
  return CaptureWindow{uint16_t(linear >> 16), uint16_t(linear & 0xFFFF)};
}

bool START_CAPTURE(SoundState& s, const SbConfig& config, uint16_t page, uint16_t offset) {
  if (config.dma8 > 3) return false;  // no 8237 port row for it
  const uint8_t ch = uint8_t(config.dma8);
  const DmaRow& row = kCaptureDma[ch];
  // The counters start again before the card does, so that the flow gate and CHECK_CAPTURE measure
  // this capture alone.
  s.capture_irqs.store(0);
  s.capture_progress_ms = now_ms(s);
  s.capture_progress_irqs = 0;
  s.capture_timeout = false;
  // The channel stays masked while its registers change, so no transfer can run with half an
  // address. It is opened again once the count is complete.
  s.hw.outb(kMaskPort, uint8_t(0x04 | ch));
  // Address and count take two writes through one 8-bit port. Clearing the flip-flop makes the
  // next write the low byte.
  s.hw.outb(kFlipFlopPort, 0x00);
  // Single transfers from card to memory, addresses rising, with auto-initialize: the channel
  // starts over at the window's beginning when the count runs out.
  s.hw.outb(kModePort, uint8_t(0x54 | ch));
  s.hw.outb(row.address, uint8_t(offset & 0xFF));
  s.hw.outb(row.address, uint8_t(offset >> 8));
  s.hw.outb(row.page, uint8_t(page & 0xFF));
  // The 8237 is given the length less one: 0x4FFF is 20479, for the 20480 bytes of both halves.
  s.hw.outb(row.count, 0xFF);
  s.hw.outb(row.count, 0x4F);
  s.hw.outb(kMaskPort, ch);
  // Time constant 0x9C is 156, so the rate is 1000000 / (256 - 156) = 10000 samples a second.
  // Block size 0x27FF is 10240 - 1, one half, so the card interrupts twice per DMA window. 0x2C
  // then starts auto-initialized 8-bit input and must come last.
  static constexpr uint8_t kCommands[] = {0x40, 0x9C, 0x48, 0xFF, 0x27, 0x2C};
  for (uint8_t b : kCommands) {
    if (!DSP_WRITE(s, config, b)) return false;
  }
  return s.hw.card_status().stream_error.empty();
}

bool INSTALL_CAPTURE_IRQ(SoundState& s, SbConfig& config, Vector handler) {
  if (config.irq > 15) return false;
  config.vector = uint16_t(config.irq < 8 ? config.irq + 0x08 : config.irq + 0x68);
  config.irq_mask = uint16_t(1u << config.irq);
  config.old_vector = s.hw.get_vector(uint8_t(config.vector));

  // Registry, flow gate and vector are all in place before the line is unmasked; an interrupt
  // arriving earlier would find no binding or the old handler.
  g_capture.irq.store(config.irq);
  g_capture.status_port.store(config.status_port);
  g_capture.state.store(&s);
  // The card must never run more than one half ahead of the halves taken.
  SoundState* sp = &s;
  pc::hw::Flow flow;
  flow.may_start_block = [sp](int64_t blocks_done) {
    // Halves counted less halves still waiting are the halves taken. With 3 blocks done, 3 counted
    // and 1 waiting, 2 are taken and the card may go on; with 2 waiting it must hold.
    int64_t taken = sp->capture_irqs.load() - sp->filled_halves.load();
    return blocks_done - taken <= 1;
  };
  flow.backlog = [sp] { return int(sp->filled_halves.load() > 0 ? sp->filled_halves.load() : 0); };
  s.hw.set_flow(std::move(flow));

  s.hw.set_vector(uint8_t(config.vector), handler);
  uint8_t master = s.hw.inb(0x21);
  // A cleared mask bit opens a line. The low byte of irq_mask belongs to the first controller and
  // the high byte to the second, so one of the two writes changes nothing.
  s.hw.outb(0x21, uint8_t(master & ~(config.irq_mask & 0xFF)));
  uint8_t slave = s.hw.inb(0xA1);
  s.hw.outb(0xA1, uint8_t(slave & ~(config.irq_mask >> 8)));
  return true;
}

// The line is masked before the old vector returns, so the card cannot interrupt into the previous
// handler. Needs the vector, mask and old_vector that INSTALL_CAPTURE_IRQ left in config.
void REMOVE_CAPTURE_IRQ(SoundState& s, SbConfig& config) {
  uint8_t master = s.hw.inb(0x21);
  s.hw.outb(0x21, uint8_t(master | (config.irq_mask & 0xFF)));
  uint8_t slave = s.hw.inb(0xA1);
  s.hw.outb(0xA1, uint8_t(slave | (config.irq_mask >> 8)));
  s.hw.set_vector(uint8_t(config.vector), config.old_vector);
  SoundState* self = &s;
  if (g_capture.state.compare_exchange_strong(self, nullptr)) s.hw.clear_flow();
}

void CAPTURE_IRQ_HANDLER() {
  SoundState* s = g_capture.state.load();
  if (!s) return;
  const uint16_t irq = g_capture.irq.load();
  if (irq == 7) {
    s->hw.outb(0x20, 0x0B);
    if (!(s->hw.inb(0x20) & 0x80)) return;  // spurious: no acknowledge, no end of interrupt
  }
  // The value does not matter: reading the status port acknowledges the card's 8-bit interrupt.
  s->hw.inb(g_capture.status_port.load());
  // filled_halves goes up first. Between the two steps the gate then sees one half too few as
  // taken and holds the card; the other order would let it run ahead for a moment.
  s->filled_halves.fetch_add(1);
  s->capture_irqs.fetch_add(1);
  send_eoi(*s, irq);
}

// =================================================================== playback side

bool PROBE_CARD(SoundState& s, SbPlayConfig& config) {
  // Prints nothing, unlike PARSE_BLASTER. A port, a line and at least one DMA channel (D or H)
  // must be named before the card is touched: "A220 I5 D1" is enough. Config may be partly filled
  // even when the result is false.
  const char* value = std::getenv("BLASTER");
  if (!value) return false;
  const size_t len = std::strlen(value);
  bool seen_a = false, seen_i = false, seen_dma = false;
  size_t i = 0;
  while (i < len) {
    int key = std::toupper(static_cast<unsigned char>(value[i++]));
    if (key == 'A') {
      // Exactly three hex digits; anything else counts as no port at all.
      if (i + 3 <= len) {
        int d0 = hex_digit(value[i]), d1 = hex_digit(value[i + 1]), d2 = hex_digit(value[i + 2]);
        if (d0 >= 0 && d1 >= 0 && d2 >= 0) {
          config.base_port = uint16_t(d0 << 8 | d1 << 4 | d2);
          seen_a = true;
          i += 3;
        }
      }
    } else if (key == 'D' || key == 'H' || key == 'I') {
      uint16_t n = 0;
      if (i < len) {
        char c1 = value[i++];
        if (std::isdigit(static_cast<unsigned char>(c1))) {
          n = uint16_t(c1 - '0');
          if (i < len && std::isdigit(static_cast<unsigned char>(value[i])))
            n = uint16_t(n * 10 + (value[i++] - '0'));
        }
      }
      if (key == 'D') {
        config.dma8 = n;
        seen_dma = true;
      } else if (key == 'H') {
        config.dma16 = n;
        seen_dma = true;
      } else {
        config.irq = n;
        seen_i = true;
      }
    }
  }
  if (!seen_a || !seen_i || !seen_dma) return false;
  DSP_RESET(s, config.base_port);
  if (!DSP_WRITE(s, config.base_port, 0xE1)) return false;
  uint8_t major = DSP_READ(s, config.base_port);
  uint8_t minor = DSP_READ(s, config.base_port);
  // The flag gathers a timeout from the reset, the write or either read. The bytes alone cannot
  // show one, since 0xFF is also what DSP_READ returns on a timeout.
  if (s.play_timeout) return false;
  // Major in the high byte, minor in the low: version 4.5 becomes 0x0405.
  config.dsp_version = uint16_t(major << 8 | minor);
  return true;
}

// Raising and then dropping the reset line restarts the DSP, which answers 0xAA when ready. It
// also clears play_timeout and the count of waits, so it belongs before a playback and not within
// one.
bool DSP_RESET(SoundState& s, uint16_t base) {
  s.play_timeout = false;
  s.play_waits.store(0);
  s.hw.outb(uint16_t(base + 0x06), 0x01);
  s.hw.clock().delay_ms(10);
  s.hw.outb(uint16_t(base + 0x06), 0x00);
  if (!wait_bit7(s, uint16_t(base + 0x0E), true)) {
    s.play_timeout = true;
    return false;
  }
  return s.hw.inb(uint16_t(base + 0x0A)) == 0xAA;
}

bool DSP_WRITE(SoundState& s, uint16_t base, uint8_t byte) {
  if (!wait_bit7(s, uint16_t(base + 0x0C), false)) {
    s.play_timeout = true;
    return false;
  }
  s.hw.outb(uint16_t(base + 0x0C), byte);
  return true;
}

uint8_t DSP_READ(SoundState& s, uint16_t base) {
  if (!wait_bit7(s, uint16_t(base + 0x0E), true)) {
    s.play_timeout = true;
    return 0xFF;
  }
  return s.hw.inb(uint16_t(base + 0x0A));
}

bool SETUP_MIXER(SoundState& s) {
  // The probe must come first because it supplies the base port the register writes use.
  if (!PROBE_CARD(s, s.sb_play_config)) return false;
  static constexpr uint8_t kMixer[16][2] = {
      {0x02, 0xFF}, {0x22, 0xFF}, {0x38, 0x00}, {0x39, 0x00}, {0x43, 0x01}, {0x04, 0xFF},
      {0x0A, 0x07}, {0x0C, 0x01}, {0x32, 0xF8}, {0x33, 0xF8}, {0x3A, 0xF8}, {0x3C, 0x00},
      {0x3D, 0x01}, {0x3E, 0x01}, {0x3F, 0xC0}, {0x40, 0xC0},
  };
  const uint16_t base = s.sb_play_config.base_port;
  for (const auto& w : kMixer) {
    // The mixer has one index port and one data port, so the register number must go out before
    // its value.
    s.hw.outb(uint16_t(base + 0x04), w[0]);
    s.hw.outb(uint16_t(base + 0x05), w[1]);
  }
  return true;
}

bool INSTALL_PLAY_IRQ(SoundState& s, SbPlayConfig& config) {
  if (config.irq > 15) return false;
  // Interrupts stay off until masks, registry and vector agree; the line is already unmasked
  // further down while the old vector is still in place.
  s.hw.disable();
  s.saved_master_mask = s.hw.inb(0x21);
  uint8_t new_master;
  if (config.irq >= 8) {
    s.play_vector = uint16_t(config.irq + 0x68);
    s.saved_slave_mask = s.hw.inb(0xA1);
    s.hw.outb(0xA1, uint8_t(s.saved_slave_mask & ~(1u << (config.irq - 8))));
    new_master = uint8_t(s.saved_master_mask & ~0x04u);
  } else {
    s.play_vector = uint16_t(config.irq + 0x08);
    new_master = uint8_t(s.saved_master_mask & ~(1u << config.irq));
  }
  s.hw.outb(0x21, new_master);
  s.play_old_vector = s.hw.get_vector(uint8_t(s.play_vector));

  g_play.irq.store(config.irq);
  g_play.base.store(config.base_port);
  g_play.old_vector.store(s.play_old_vector);
  g_play.state.store(&s);
  s.play_waits.store(0);
  SoundState* sp = &s;
  pc::hw::Flow flow;
  // The first block needs one successful WAIT_DONE_HALF, and with 2 blocks done a third is needed
  // before the next starts.
  flow.may_start_block = [sp](int64_t blocks_done) { return sp->play_waits.load() > blocks_done; };
  flow.backlog = [sp] { return sp->play_running.load() ? 1 : 0; };
  s.hw.set_flow(std::move(flow));

  s.hw.set_vector(uint8_t(s.play_vector), &PLAY_IRQ_HANDLER);
  s.hw.enable();
  return true;
}

// Puts back the whole masks saved at installation, not just this line's bit, so it must follow a
// successful INSTALL_PLAY_IRQ with the same line, and mask changes made in between are lost.
void REMOVE_PLAY_IRQ(SoundState& s, SbPlayConfig& config) {
  s.hw.disable();
  s.hw.outb(0x21, s.saved_master_mask);
  if (config.irq >= 8) s.hw.outb(0xA1, s.saved_slave_mask);
  s.hw.set_vector(uint8_t(s.play_vector), s.play_old_vector);
  s.hw.enable();
  s.play_running.store(false);
  SoundState* self = &s;
  if (g_play.state.compare_exchange_strong(self, nullptr)) s.hw.clear_flow();
}

void PLAY_IRQ_HANDLER() {
  SoundState* s = g_play.state.load();
  if (!s) return;
  const uint16_t base = g_play.base.load();
  const uint16_t irq = g_play.irq.load();
  // A class 4 DSP tells its interrupt sources apart in mixer register 0x82: bit 0 for 8-bit DMA,
  // acknowledged at base + 0x0E, and bit 1 for 16-bit, at base + 0x0F. Other classes have the
  // first port alone.
  if (s->dsp_class.load() == 4) {
    s->hw.outb(uint16_t(base + 0x04), 0x82);
    uint8_t status = s->hw.inb(uint16_t(base + 0x05));
    if (status & 0x01) {
      s->hw.inb(uint16_t(base + 0x0E));
    } else if (status & 0x02) {
      s->hw.inb(uint16_t(base + 0x0F));
    } else {
      // Not the card's: hand it to whoever had the line before.
      Vector old = g_play.old_vector.load();
      if (old && old != &PLAY_IRQ_HANDLER) old();  // installed twice: no endless chain
      return;
    }
  } else {
    s->hw.inb(uint16_t(base + 0x0E));
  }
  s->done_half.fetch_xor(1);
  send_eoi(*s, irq);
}

// =================================================================== bounded waits

CardFault CHECK_CAPTURE(SoundState& s) {
  if (s.capture_timeout) return CardFault::NoCard;
  pc::hw::CardStatus st = s.hw.card_status();
  if (!st.present) return CardFault::NoCard;
  if (!st.stream_error.empty()) return CardFault::InputFailed;
  const int64_t irqs = s.capture_irqs.load();
  // One block of lag is normal, as the card may finish a block just before the handler counts it.
  // 5 blocks done against 3 counted means interrupts are being lost.
  if (st.blocks_done - irqs >= 2) return CardFault::NoInterrupts;
  const int64_t now = now_ms(s);
  // Waiting halves count as progress because the gate may be holding the card until they are
  // taken, and a used-up input has nothing more to send. Either would otherwise run into the
  // timeout.
  if (irqs != s.capture_progress_irqs || s.filled_halves.load() > 0 || st.input_ended) {
    s.capture_progress_irqs = irqs;
    s.capture_progress_ms = now;
    return CardFault::None;
  }
  if (now - s.capture_progress_ms > kNoHalfTimeoutMs) return CardFault::NoInterrupts;
  return CardFault::None;
}

namespace {
// A fast input (gated: the card fills the next half as soon as one is taken)
// answers within microseconds, so the wait spins for its first 2 ms and then
// sleeps 5 ms at a time. A card paced by a clock or a device needs a second
// per half: the wait sleeps to its timeout in one piece, as waking more often
// would cost more than the capture itself. A virtual clock stands still while
// the card is idle, so every poll there is a 5 ms step.
int64_t pause_ms(SoundState& s, int64_t started_ms, int64_t timeout_ms) {
  const int64_t waited = now_ms(s) - started_ms;
  if (s.hw.clock().is_virtual()) return 5;
  // The sleep is capped by kLivePollMs and by the time left: with 980 of 1000 ms gone it is 20 ms.
  // The floor of 1 keeps it from reaching zero or below.
  if (s.hw.input_pacing() != pc::audio::Pacing::Fast)
    return std::max<int64_t>(1, std::min<int64_t>(timeout_ms - waited, kLivePollMs));
  return waited < 2 ? 0 : 5;
}
}  // namespace

bool WAIT_FOR_HALF(SoundState& s, int timeout_ms, CardFault* fault) {
  const int64_t start = now_ms(s);
  for (;;) {
    if (s.filled_halves.load() > 0) {
      if (fault) *fault = CardFault::None;
      return true;
    }
    const int64_t now = now_ms(s);
    // The first 2 ms skip the health check to keep the spin short. A timeout of 0 makes one look,
    // one check and returns.
    if (now - start >= 2 || now - start >= timeout_ms) {
      CardFault f = CHECK_CAPTURE(s);
      // A dead card ends the wait early. When time merely runs out, the result is false with the
      // fault None, so callers must look at the fault to tell slow from dead.
      if (f != CardFault::None || now - start >= timeout_ms) {
        if (fault) *fault = f;
        return false;
      }
    }
    s.hw.wait_ms(pause_ms(s, start, timeout_ms));
  }
}

bool WAIT_DONE_HALF(SoundState& s, int16_t next_half, AfterHalf after) {
  const int64_t start = now_ms(s);
  for (;;) {
    if (s.done_half.load() != next_half) {
      // Lets a gated card begin the next block; after the last one it stays
      // idle until the reset, so nothing plays beyond the end.
      if (after == AfterHalf::PlayOn) s.play_waits.fetch_add(1);
      return true;
    }
    // Tested after the look at done_half, so a flip during the last sleep is still found.
    if (now_ms(s) - start > kDoneHalfTimeoutMs) return false;
    // No spin first: a half plays for 500 ms, and spinning at the start of
    // every wait cost more than the rest of live playback.
    s.hw.wait_ms(5);
  }
}

std::string card_fault_text(SoundState& s, CardFault fault) {
  switch (fault) {
    case CardFault::None:
      return "";
    case CardFault::NoCard:
      return "The sound card does not answer at its port.";
    case CardFault::NoInterrupts:
      return "The sound card's interrupt does not arrive: check IRQ and DMA in BLASTER.";
    case CardFault::InputFailed: {
      // The device's own text is fetched now, not when the fault was found, so it may be empty;
      // the general sentence then stands in.
      std::string e = s.hw.card_status().stream_error;
      return e.empty() ? "The sound card's audio device could not be opened." : e;
    }
  }
  return "";
}

}  // namespace sound
