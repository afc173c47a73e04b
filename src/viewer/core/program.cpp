/*
 * Prints and keeps the start-up report, hands out and takes back DOS blocks, and supplies the
 * cleanup a fatal error runs. A block is known by its segment, with 0 for none, and the graphics
 * hooks free theirs through the same call as the window buffer.
 */
#include "viewer/core/program.h"

#include <cstdarg>
#include <cstdio>

namespace rigtrak {

void START_REPORT(Program& p, const char* fmt, ...) {
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  p.pc.screen.puts_plain(line);
  if (p.main.keep_report) p.main.report_before_graphics += line;
}

void MAKE_SOUND_STATE(Program& p) {
  // The old state goes first: assigning over it would build the new one while the old still lived.
  p.sound.reset();
  if (p.hw) p.sound = std::make_unique<sound::SoundState>(p.pc.screen, *p.hw);
}

uint16_t ALLOC_BLOCK(Program& p, uint32_t size) {
  // The address is reported either way: 0000:0000 in the start-up report
  // tells which block DOS could not give.
  const uint16_t segment = p.pc.memory.allocate_bytes(size).value_or(0);
  START_REPORT(p, "Memory Seg: %04X:%04X\n\r", unsigned(segment), 0u);
  return segment;
}

void FREE_BLOCK(Program& p, uint16_t segment) {
  if (segment != 0) p.pc.memory.free(segment);
}

void* _graphgetmem(Program& p, unsigned size) {
  START_REPORT(p, "_graphgetmem called to allocate %d bytes.\n", int(size));
  const uint16_t segment = ALLOC_BLOCK(p, size);
  if (segment == 0) return nullptr;
  return p.pc.memory.at(pc::ConventionalMemory::linear(segment, 0));
}

void _graphfreemem(Program& p, void* block, unsigned size) {
  START_REPORT(p, "_graphfreemem called to free %d bytes.\n", int(size));
  if (!block) return;
  // The distance from linear address 0, divided by 16, gives the segment back: a block at 0x20000
  // yields 0x2000.
  const auto offset = static_cast<const uint8_t*>(block) - p.pc.memory.at(0);
  FREE_BLOCK(p, static_cast<uint16_t>(offset >> 4));
}

void RELEASE_MEMORY(Program& p) {
  if (p.main.window_buf_segment != 0) FREE_BLOCK(p, p.main.window_buf_segment);
  // With the segment cleared, a second call frees nothing.
  p.main.window_buf_segment = 0;
  p.ch.window_buf = nullptr;
}

dialogs::FatalContext fatal_context(Program& p) {
  dialogs::FatalContext ctx;
  ctx.ver = VER;
  ctx.dat = DAT;
  // The callbacks refer to p, so the context must not outlive it.
  ctx.close_channels = [&p] { CLOSE_CHANNELS(p); };
  ctx.release_memory = [&p] { RELEASE_MEMORY(p); };
  return ctx;
}

void FATAL_ERROR(Program& p, int code, const char* text, int sys_errno) {
  dialogs::FATAL_ERROR(p.pc, fatal_context(p), code, text, sys_errno);
}

// bottom_offset stays as it is, so an overlay survives the reset.
void VIEW_RESET(Program& p) {
  p.disp.view_mode = 1;
  p.disp.filter_view = 0;
}

}  // namespace rigtrak
