/*
 * Models the interrupt controller pair, the DMA controller and the sound card as port-driven state
 * machines. Port writes set up registers, and the card's DSP collects command bytes until it can
 * start, pause or stop a stream through its host. The stream's samples travel through the DMA
 * transfer, which follows the channel's own address, count and mask. A finished block leads to a
 * card interrupt, and the card raises no further one until the program reads its status port. The
 * card description text is parsed and printed here too.
 */
#include "pc/hw/devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace pc::hw {

// ==================================================================== 8259

PicPair::PicPair() {
  // As the BIOS leaves them: timer, keyboard and cascade open on the master;
  // mouse, coprocessor and disk on the slave.
  master.imr = 0xB8;
  slave.imr = 0x8F;
}

// The request is latched even while the line is masked and is delivered once the mask opens.
// Raising a line again before it is acknowledged adds nothing, because one bit holds it.
void PicPair::raise(int line) {
  if (line < 0 || line > 15) return;
  if (line < 8) {
    master.irr |= uint8_t(1u << line);
  } else {
    slave.irr |= uint8_t(1u << (line - 8));
  }
}

// Highest-priority requested, unmasked line not blocked by one in service.
int PicPair::deliverable(const Chip& c, uint8_t extra_irr) {
  uint8_t req = uint8_t((c.irr | extra_irr) & ~c.imr);
  for (int line = 0; line < 8; ++line) {
    if (c.isr & (1u << line)) return -1;  // this and all lower priorities wait
    if (req & (1u << line)) return line;
  }
  return -1;
}

bool PicPair::pending() const {
  if (spurious_) return true;
  return deliverable(master, slave_int() ? 0x04 : 0) >= 0;
}

int PicPair::acknowledge() {
  if (spurious_) {
    spurious_ = false;
    // Vector 0x0F is delivered whatever the masks say, and with no isr bit set there is nothing
    // for an EOI to clear.
    return 0x08 + 7;  // nothing goes in service
  }
  bool cascade = slave_int();
  int line = deliverable(master, cascade ? 0x04 : 0);
  if (line < 0) return -1;
  master.isr |= uint8_t(1u << line);
  if (line == 2 && cascade) {
    int s = deliverable(slave, 0);
    slave.isr |= uint8_t(1u << s);
    slave.irr &= uint8_t(~(1u << s));
    return 0x70 + s;
  }
  master.irr &= uint8_t(~(1u << line));
  return 0x08 + line;
}

void PicPair::eoi(Chip& c, uint8_t value) {
  if ((value & 0xE0) == 0x20) {  // non-specific: the highest priority in service
    for (int line = 0; line < 8; ++line) {
      if (c.isr & (1u << line)) {
        c.isr &= uint8_t(~(1u << line));
        return;
      }
    }
  } else if ((value & 0xE0) == 0x60) {  // specific
    c.isr &= uint8_t(~(1u << (value & 7)));
  }
}

uint8_t PicPair::read(uint16_t port) {
  // Bit 7 tells 0xA0/0xA1 from 0x20/0x21, and bit 0 tells the mask port from the command port.
  Chip& c = (port & 0x80) ? slave : master;
  if (port & 1) return c.imr;
  return c.read_isr ? c.isr : c.irr;
}

void PicPair::write(uint16_t port, uint8_t value) {
  Chip& c = (port & 0x80) ? slave : master;
  if (port & 1) {
    if (c.init_step > 0) {  // ICW2..ICW4: the vector bases stay the PC's own
      --c.init_step;
      // ICW4 comes only if ICW1 had bit 0 set. After 0x11 three writes to this port are swallowed,
      // after 0x10 only two; the next one is a mask again.
      if (c.init_step == 1 && !c.icw4) c.init_step = 0;
      return;
    }
    c.imr = value;
    return;
  }
  if (value & 0x10) {  // ICW1
    c.imr = 0;
    c.isr = c.irr = 0;
    c.read_isr = false;
    c.icw4 = value & 1;
    c.init_step = 3;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    // 0x0B selects the in-service register for later reads and 0x0A the request register. Without
    // bit 1 the earlier choice stands.
    if (value & 0x02) c.read_isr = value & 0x01;
    return;
  }
  eoi(c, value);  // OCW2
}

// ==================================================================== 8237

namespace {
// The page ports do not follow channel order, hence the table. Returns -1 for a port that is no
// page register.
int page_channel(uint16_t port) {
  switch (port) {
    case 0x87:
      return 0;
    case 0x83:
      return 1;
    case 0x81:
      return 2;
    case 0x82:
      return 3;
  }
  return -1;
}
}  // namespace

bool Dma8237::claims(uint16_t port) const { return port <= 0x0F || page_channel(port) >= 0; }

uint8_t Dma8237::read(uint16_t port) {
  int pc = page_channel(port);
  if (pc >= 0) return ch[pc].page;
  if (port < 8) {
    Channel& c = ch[port >> 1];
    uint16_t v = (port & 1) ? c.count : c.address;
    uint8_t b = flip_flop_ ? uint8_t(v >> 8) : uint8_t(v);
    // One flip-flop serves all channels and both reads and writes, so a single odd access swaps
    // low and high bytes for everyone until port 0x0C resets it.
    flip_flop_ = !flip_flop_;
    return b;
  }
  if (port == 0x08) {
    uint8_t s = status_;
    status_ &= 0xF0;  // terminal-count bits clear on read
    return s;
  }
  return 0xFF;
}

void Dma8237::write(uint16_t port, uint8_t value) {
  int pc = page_channel(port);
  if (pc >= 0) {
    ch[pc].page = value;
    return;
  }
  if (port < 8) {
    Channel& c = ch[port >> 1];
    uint16_t& base = (port & 1) ? c.base_count : c.base_address;
    uint16_t& cur = (port & 1) ? c.count : c.address;
    if (flip_flop_) {
      base = uint16_t((base & 0x00FF) | (value << 8));
    } else {
      base = uint16_t((base & 0xFF00) | value);
    }
    // Each half written reloads the current register from the base, so progress of a running
    // transfer is lost. The value is complete only after the second byte.
    cur = base;
    flip_flop_ = !flip_flop_;
    return;
  }
  switch (port) {
    case 0x0A:
      // Bits 0-1 pick the channel and bit 2 masks it: 0x05 closes channel 1, 0x01 opens it.
      ch[value & 3].masked = value & 0x04;
      break;
    case 0x0B:
      ch[value & 3].mode = value;
      break;
    case 0x0C:
      flip_flop_ = false;
      break;
    case 0x0D:  // master clear
      flip_flop_ = false;
      status_ = 0;
      for (auto& c : ch) c.masked = true;
      break;
    case 0x0E:
      for (auto& c : ch) c.masked = false;
      break;
    case 0x0F:
      for (int i = 0; i < 4; ++i) ch[i].masked = value & (1u << i);
      break;
    default:
      break;  // command, request: no effect on this model
  }
}

size_t Dma8237::transfer(int channel, Direction dir, uint8_t* data, size_t n) {
  if (channel < 0 || channel > 3) return 0;
  Channel& c = ch[channel];
  if (c.masked) return 0;
  // Mode 0x59 is channel 1, type 2 (out of memory), with auto-initialise from bit 4.
  int type = (c.mode >> 2) & 3;  // 1 write (into memory), 2 read (out of memory)
  if ((dir == Direction::IntoMemory && type != 1) || (dir == Direction::OutOfMemory && type != 2))
    return 0;
  bool decrement = c.mode & 0x20;
  bool autoinit = c.mode & 0x10;
  size_t done = 0;
  while (done < n && !c.masked) {
    // The count register holds one less than the bytes left: 0x07FF means 2048. The sum is made in
    // size_t so that 0xFFFF gives 65536 and not 0.
    size_t left_in_cycle = size_t(c.count) + 1;
    size_t step = std::min(n - done, left_in_cycle);
    uint32_t page_base = uint32_t(c.page) << 16;
    if (!decrement) {
      // From address 0xFF00 at most 0x100 bytes are copied at once; the address then becomes 0 in
      // the same page and the loop goes on.
      step = std::min(step, size_t(0x10000 - c.address));  // the address wraps inside the page
      uint8_t* mem = memory_.at(page_base | c.address);
      if (dir == Direction::IntoMemory) {
        std::memcpy(mem, data + done, step);
      } else {
        std::memcpy(data + done, mem, step);
      }
      c.address = uint16_t(c.address + step);
    } else {
      for (size_t i = 0; i < step; ++i) {
        uint8_t* mem = memory_.at(page_base | c.address);
        if (dir == Direction::IntoMemory) {
          *mem = data[done + i];
        } else {
          data[done + i] = *mem;
        }
        c.address = uint16_t(c.address - 1);
      }
    }
    done += step;
    if (step == left_in_cycle) {  // terminal count
      status_ |= uint8_t(1u << channel);
      c.terminal = true;
      // With auto-initialise the loop continues from the base values, so one call can span several
      // cycles. Otherwise the mask ends the loop and the caller may get fewer than n bytes.
      if (autoinit) {
        c.address = c.base_address;
        c.count = c.base_count;
      } else {
        c.count = 0xFFFF;
        c.masked = true;
      }
    } else {
      c.count = uint16_t(c.count - step);
    }
  }
  return done;
}

// ==================================================================== card

Result<CardSettings> parse_card(const std::string& text) {
  CardSettings c;
  std::string t = text;
  for (auto& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  if (t == "NONE") {
    c.present = false;
    return c;
  }
  size_t i = 0;
  auto fail = [&](const std::string& why) { return Error{"--card \"" + text + "\": " + why}; };
  while (i < t.size()) {
    char key = t[i++];
    if (key == ' ' || key == '\t') continue;
    size_t end = t.find_first_of(" \t", i);
    if (end == std::string::npos) end = t.size();
    std::string num = t.substr(i, end - i);
    i = end;
    // The value must touch its key: "A 220" fails here.
    if (num.empty()) return fail(std::string("key ") + key + " has no value");
    char* stop = nullptr;
    if (key == 'A') {
      unsigned long v = std::strtoul(num.c_str(), &stop, 16);
      if (*stop || v < 0x200 || v > 0x2F0 || (v & 0xF))
        return fail("port must be 200..2F0 in steps of 10");
      c.base = uint16_t(v);
    } else if (key == 'V') {
      unsigned major = 0, minor = 0;
      char extra = 0;
      // The third conversion only catches trailing characters, so exactly 2 matches are wanted.
      // "4.05" gives 0x0405; "4.051" leaves a 1 over and is refused.
      if (std::sscanf(num.c_str(), "%u.%2u%c", &major, &minor, &extra) != 2 || major < 1 ||
          major > 4) {
        return fail("DSP version must look like 2.01, 3.02 or 4.05");
      }
      c.version = uint16_t(major << 8 | minor);
    } else if (key == 'I' || key == 'D' || key == 'H' || key == 'T') {
      long v = std::strtol(num.c_str(), &stop, 10);
      if (*stop) return fail(std::string("key ") + key + " needs a decimal number");
      if (key == 'I') {
        if (v < 2 || v > 15) return fail("IRQ must be 2..15");
        c.irq = int(v);
      } else if (key == 'D') {
        if (v < 0 || v > 3) return fail("8-bit DMA channel must be 0..3");
        c.dma8 = int(v);
      } else if (key == 'H') {
        // Kept only for the BLASTER the PC describes its card in, which must
        // read back as this card.
        if (v < 0 || v > 7) return fail("16-bit DMA channel must be 0..7");
        c.dma16 = int(v);
      } else {
        if (v < 1 || v > 9) return fail("card type must be 1..9");
        c.type = int(v);
      }
    } else {
      return fail(std::string("unknown key ") + key);
    }
  }
  return c;
}

// The version is not part of this text, so parsing the result again gives the default version.
std::string blaster_for(const CardSettings& card) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "A%X I%d D%d H%d T%d", card.base, card.irq, card.dma8, card.dma16,
                card.type);
  return buf;
}

void SoundCard::reset_dsp() {
  // Taken before mode is overwritten, so the host is told to stop only if a transfer existed.
  // Rates, block length and mixer registers survive the reset.
  bool was = mode != Mode::Idle;
  mode = Mode::Idle;
  paused = false;
  auto_init = false;
  speaker_on = false;
  block_pos = 0;
  args_needed_ = 0;
  nargs_ = 0;
  irq8_pending_ = irq16_pending_ = false;
  out_.clear();
  if (was) host_.card_stream_stop();
}

uint8_t SoundCard::read(uint16_t port) {
  switch (port - cfg_.base) {
    case 0x04:
      return mixer_index_;
    case 0x05:
      if (mixer_index_ == 0x82) {
        if (cfg_.version < 0x0400) return 0xFF;
        return uint8_t((irq8_pending_ ? 1 : 0) | (irq16_pending_ ? 2 : 0));
      }
      return mixer[mixer_index_];
    case 0x0A:
      // An empty queue repeats the last byte read.
      if (!out_.empty()) {
        last_read_ = out_.front();
        out_.pop_front();
      }
      return last_read_;
    case 0x0C:
      return 0x7F;  // never busy
    case 0x0E:
      // Reading this port acknowledges the 8-bit interrupt; until then block_complete() raises no
      // new one. Bit 7 of the result says whether a DSP byte is waiting.
      irq8_pending_ = false;
      return uint8_t(out_.empty() ? 0x7F : 0xFF);
    case 0x0F:
      irq16_pending_ = false;
      return 0xFF;
  }
  return 0xFF;
}

void SoundCard::write(uint16_t port, uint8_t value) {
  switch (port - cfg_.base) {
    case 0x04:
      mixer_index_ = value;
      return;
    case 0x05:
      // Any value written to register 0 clears the whole mixer. Register 0x82 is computed from the
      // pending flags, so writes to it are dropped.
      if (mixer_index_ == 0x00) {
        mixer.fill(0);
      } else if (mixer_index_ != 0x82) {
        mixer[mixer_index_] = value;
      }
      return;
    case 0x06:
      if (value & 1) {
        reset_high_ = true;
        // Reset takes a 1 and then a 0. The DSP ignores commands in between, and the falling edge
        // queues 0xAA as the sign that it is ready.
        reset_dsp();
      } else if (reset_high_) {
        reset_high_ = false;
        out_.clear();
        out_.push_back(0xAA);
      }
      return;
    case 0x0C:
      if (!reset_high_) command(value);
      return;
  }
}

void SoundCard::command(uint8_t byte) {
  if (args_needed_ > 0) {
    // Bytes are arguments until the count is met, whatever their value. 0x14, 0xFF, 0x07 runs
    // once, on the third byte, with a length of 0x07FF + 1 = 2048. No command needs more than the
    // three slots of args_.
    args_[size_t(nargs_++)] = byte;
    if (nargs_ == args_needed_) {
      args_needed_ = 0;
      run(cmd_);
    }
    return;
  }
  cmd_ = byte;
  nargs_ = 0;
  bool sb16 = cfg_.version >= 0x0400;
  int need = 0;
  if (byte == 0x40 || byte == 0xE0) {
    need = 1;
  } else if (byte == 0x48 || byte == 0x14 || byte == 0x24) {
    need = 2;
  } else if (sb16 && (byte == 0x41 || byte == 0x42)) {
    need = 2;
  } else if (sb16 && byte >= 0xB0 && byte <= 0xCF) {
    need = 3;
  }
  if (need == 0) {
    run(byte);
  } else {
    args_needed_ = need;
  }
}

void SoundCard::start(Mode m, bool autoinit, uint32_t length, int rate) {
  bool was = mode != Mode::Idle;
  mode = m;
  auto_init = autoinit;
  block_samples = length;
  block_pos = 0;
  blocks_done = 0;
  paused = false;
  rate_hz = rate;
  // A stream still running is stopped first, so the host can take the new direction and rate.
  if (was) host_.card_stream_stop();
  host_.card_stream_start(m == Mode::Input ? CardHost::Stream::Input : CardHost::Stream::Output,
                          rate);
}

void SoundCard::run(uint8_t cmd) {
  // Lengths arrive low byte first and hold one less than the samples wanted.
  auto arg16 = [&](int lo) { return uint32_t(args_[size_t(lo)] | (args_[size_t(lo + 1)] << 8)); };
  const bool sb16 = cfg_.version >= 0x0400;
  // Before DSP 4.00 these are no commands: they take no arguments (see
  // command()) and must not act on stale ones.
  if (!sb16 && (cmd == 0x41 || cmd == 0x42 || (cmd >= 0xB0 && cmd <= 0xCF))) return;
  switch (cmd) {
    case 0xE1:
      out_.push_back(uint8_t(cfg_.version >> 8));
      out_.push_back(uint8_t(cfg_.version & 0xFF));
      return;
    case 0xE0:
      out_.push_back(uint8_t(~args_[0]));
      return;
    case 0x40:
      time_constant_ = args_[0];
      return;
    case 0x41:
    case 0x42:
      // The DSP holds the rate within what it can sample (5,000 to 45,000
      // per second); a rate of 0 would stop the clock of the model.
      sb16_rate_ = std::clamp(int(args_[0] << 8 | args_[1]), kMinRateHz, kMaxRateHz);
      return;
    case 0x48:
      // Used by the auto-initialise commands 0x1C and 0x2C, which carry no length themselves.
      block_samples = arg16(0) + 1;
      return;
    case 0x14:
      start(Mode::Output, false, arg16(0) + 1, tc_rate());
      return;
    case 0x24:
      start(Mode::Input, false, arg16(0) + 1, tc_rate());
      return;
    case 0x1C:
      start(Mode::Output, true, block_samples, tc_rate());
      return;
    case 0x2C:
      start(Mode::Input, true, block_samples, tc_rate());
      return;
    case 0xD0:
      // Pausing stops the host's stream but keeps mode and block position, so 0xD4 can resume at
      // the same rate.
      if (mode != Mode::Idle && !paused) {
        paused = true;
        host_.card_stream_stop();
      }
      return;
    case 0xD4:
      if (mode != Mode::Idle && paused) {
        paused = false;
        host_.card_stream_start(
            mode == Mode::Input ? CardHost::Stream::Input : CardHost::Stream::Output, rate_hz);
      }
      return;
    case 0xD1:
      speaker_on = true;
      return;
    case 0xD3:
      speaker_on = false;
      return;
    case 0xD8:
      out_.push_back(speaker_on ? 0xFF : 0x00);
      return;
    case 0xDA:
      auto_init = false;
      return;
    case 0xF2:
      block_complete();
      return;  // interrupt request, used to find the line
  }
  if (cmd >= 0xC0 && cmd <= 0xCF) {  // SB16 8-bit: bit 3 input, bit 2 auto-initialise
    // The first argument is not used; the length is in the second and third. 0xC6 is
    // auto-initialised output, 0xCE auto-initialised input.
    start((cmd & 0x08) ? Mode::Input : Mode::Output, cmd & 0x04, arg16(1) + 1, sb16_rate_);
  }
  // Everything else (the 16-bit commands included) is accepted and ignored.
}

void SoundCard::block_complete() {
  if (!irq8_pending_) {
    irq8_pending_ = true;
    host_.card_irq(cfg_.irq);
  }
}

}  // namespace pc::hw
