#include "sound/playback.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialogs/base/dialogs.h"
#include "viewer/core/program.h"

namespace sound {

namespace {

struct PlayDmaRow {
  uint16_t address, count, page;
};
// Channels 0, 1 and 3 only: the 8-bit channels a card plays through.
const PlayDmaRow* play_dma_row(uint16_t channel) {
  static constexpr PlayDmaRow kRows[4] = {
      {0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0, 0, 0}, {0x06, 0x07, 0x82}};
  if (channel > 3 || channel == 2) return nullptr;
  return &kRows[channel];
}

int16_t class_of(uint16_t dsp_version) {
  if (dsp_version >= 0x0400) return 4;
  if (dsp_version >= 0x0300) return 3;
  if (dsp_version >= 0x0201) return 2;
  if (dsp_version == 0x0200) return 1;
  return 0;
}

// Bytes read into `half`, the rest of it set to the zero level; a read that
// fails counts as the end of the file.
long read_half(SoundState& s, pc::dos::File& file, uint8_t* half) {
  pc::Result<long> got = file.read(half, kPlayHalfBytes);
  long n = got ? *got : 0;
  if (n < 0) n = 0;
  if (n < kPlayHalfBytes) std::memset(half + n, kZeroLevel, size_t(kPlayHalfBytes - n));
  s.hw.memory_written();
  return n;
}

uint16_t stopped(SoundState& s, uint16_t status) {
  DSP_RESET(s, s.sb_play_config.base_port);
  s.play_restart = true;
  return status;
}

// The end of the file: the last samples are in half `last` (padded). The card
// plays the other half (or, right after the start, is about to play `last`):
// let it finish that, then `last`; the half after `last` holds the zero level,
// so a card that runs on until the reset stays silent.
uint16_t play_out(SoundState& s, uint8_t* buffer, int16_t last) {
  const int16_t other = int16_t(last ^ 1);
  if (!WAIT_DONE_HALF(s, other, AfterHalf::PlayOn)) return stopped(s, kPlayCardFault);
  std::memset(buffer + other * kPlayHalfBytes, kZeroLevel, kPlayHalfBytes);
  s.hw.memory_written();
  if (!WAIT_DONE_HALF(s, last, AfterHalf::Stop)) return stopped(s, kPlayCardFault);
  return stopped(s, 0);
}

void wait_key(pc::Pc& pc) {
  if (pc.getch() == 0) pc.getch();
}

}  // namespace

DmaBuffer AllocateDMABuffer(pc::ConventionalMemory& memory, uint32_t size) {
  for (uint32_t window = 0; window < 2; ++window) {
    const uint32_t linear = (memory.dma_area_linear() + window * kWindowBytes) & 0xFFFFF;
    if (linear >> 16 == (linear + size - 1) >> 16) return DmaBuffer{linear, memory.at(linear)};
  }
  return DmaBuffer{};
}

bool PROGRAM_PLAY_DMA(SoundState& s, uint32_t linear, uint16_t length) {
  const PlayDmaRow* row = play_dma_row(s.sb_play_config.dma8);
  if (!row) return false;
  const uint8_t ch = uint8_t(s.sb_play_config.dma8);
  const uint16_t count = uint16_t(length - 1);
  s.hw.outb(0x0A, uint8_t(0x04 | ch));
  s.hw.outb(0x0C, 0x00);
  s.hw.outb(0x0B, uint8_t(0x58 | ch));
  s.hw.outb(row->count, uint8_t(count & 0xFF));
  s.hw.outb(row->count, uint8_t(count >> 8));
  s.hw.outb(row->page, uint8_t(linear >> 16));
  s.hw.outb(row->address, uint8_t(linear & 0xFF));
  s.hw.outb(row->address, uint8_t(linear >> 8));
  s.hw.outb(0x0A, ch);
  return true;
}

bool START_DSP_OUTPUT(SoundState& s, uint16_t block_length) {
  const uint16_t base = s.sb_play_config.base_port;
  const int16_t cls = class_of(s.sb_play_config.dsp_version);
  if (cls == 0) return false;
  s.dsp_class.store(cls);
  if (cls == 3) {
    s.hw.outb(uint16_t(base + 0x04), 0x0E);
    s.hw.outb(uint16_t(base + 0x05), 0x00);
  }
  const uint8_t lo = uint8_t((block_length - 1) & 0xFF), hi = uint8_t((block_length - 1) >> 8);
  s.play_running.store(true);
  if (cls == 4) {
    const uint8_t commands[] = {0x41, 0x27, 0x10, 0xC4, 0x00, lo, hi};
    for (uint8_t b : commands)
      if (!DSP_WRITE(s, base, b)) return false;
  } else {
    const uint8_t commands[] = {0xD1, 0x40, 0x9C, 0x48, lo, hi, 0x1C};
    for (uint8_t b : commands)
      if (!DSP_WRITE(s, base, b)) return false;
  }
  return true;
}

uint16_t PLAY_STEP(SoundState& s, uint32_t linear, pc::dos::File& file, uint8_t* buffer,
                   PlayMode mode) {
  if (mode == PlayMode::Stop) return stopped(s, 0);
  if (s.play_restart) {
    s.play_restart = false;
    s.play_next_half = 1;
    s.done_half.store(0);
    if (!PROGRAM_PLAY_DMA(s, linear, kPlayBytes)) return stopped(s, kPlayCardFault);
    const long n = read_half(s, file, buffer);
    if (n == 0) return stopped(s, 0);
    if (!START_DSP_OUTPUT(s, kPlayHalfBytes)) return stopped(s, kPlayCardFault);
    if (n < kPlayHalfBytes) return play_out(s, buffer, 0);
    return kPlayGoingOn;
  }
  const int16_t next = s.play_next_half;
  if (!WAIT_DONE_HALF(s, next)) return stopped(s, kPlayCardFault);
  uint8_t* half = buffer + next * kPlayHalfBytes;
  const long n = read_half(s, file, half);
  if (n == 0) {
    // Nothing left: the half the card plays now is the last one.
    if (!WAIT_DONE_HALF(s, int16_t(next ^ 1), AfterHalf::Stop)) return stopped(s, kPlayCardFault);
    return stopped(s, 0);
  }
  if (n < kPlayHalfBytes) return play_out(s, buffer, next);
  s.play_next_half = int16_t(next ^ 1);
  return kPlayGoingOn;
}

int32_t PLAY_FILE(rigtrak::Program& p, const char* name, int32_t start) {
  pc::Screen& screen = p.pc.screen;
  SoundState* sp = p.sound.get();
  if (!sp || !PROBE_CARD(*sp, sp->sb_play_config)) {
    dialogs::SHOW_ERROR(p.pc, 300, "Playing", ENODEV);
    return 0;
  }
  SoundState& s = *sp;
  SbPlayConfig& cfg = s.sb_play_config;
  // Output commands exist from DSP 2.00 on, and the playback side has 8237
  // ports for channels 0, 1 and 3 only: refuse before touching the transfer.
  if (cfg.dsp_version < 0x0200 || !play_dma_row(cfg.dma8) || cfg.irq > 15) {
    dialogs::SHOW_ERROR(p.pc, 300, "Playing", ENOTSUP);
    return 0;
  }

  pc::Result<pc::dos::File> opened = pc::dos::File::open_read(name);
  if (!opened) {
    screen.printf("Can Not open file:\n\r");
    screen.printf("Dos Error: %s\n", std::strerror(opened.error().sys_errno));
    screen.printf("\n\r");
    return 0;
  }
  pc::dos::File file = std::move(*opened);
  // A position before the start of the file (the bottom trace moved back
  // past it) plays from the start.
  const long from = start < 0 ? 0 : start;
  pc::Result<long> length = file.length();
  if (!length || !file.seek(from) || *length < kPlayBytes) {
    screen.printf("\n\rFAILS! Not long enough to play");
    wait_key(p.pc);
    return 0;
  }
  const DmaBuffer buffer = AllocateDMABuffer(p.pc.memory, kPlayBytes);
  if (buffer.linear == 0) {
    screen.printf("\n\rAllocateDMABuffer() FAILS!\n");
    wait_key(p.pc);
    return 0;
  }
  if (p.main.card_setup == 1) SETUP_MIXER(s);
  INSTALL_PLAY_IRQ(s, cfg);

  PlayMode mode = PlayMode::Start;
  DSP_RESET(s, cfg.base_port);
  s.play_restart = true;
  int32_t position = start;
  uint16_t status;
  do {
    status = PLAY_STEP(s, buffer.linear, file, buffer.bytes, mode);
    pc::Result<long> at = file.seek(0, SEEK_CUR);
    if (mode == PlayMode::Start && at) position = int32_t(*at);
    screen.gotoxy(1, 14);
    screen.cprintf("%6li", long(position));
    if (p.pc.kbhit()) {
      int key = p.pc.getch();
      if (key == 0) key = p.pc.getch();
      if (key == 13) {
        mode = PlayMode::Stop;
      } else if (key == 27 || key == 32) {
        mode = PlayMode::Stop;
        position = start;
      }
      if (at && *at >= *length) mode = PlayMode::Stop;
    }
  } while (status & kPlayGoingOn);

  REMOVE_PLAY_IRQ(s, cfg);
  file.reset();
  if (status & kPlayCardFault) {
    dialogs::SHOW_ERROR(p.pc, 300, "Playing", ETIME);
    return start;
  }
  return position;
}

}  // namespace sound
