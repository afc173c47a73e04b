#pragma once
// RIGTRAK's start-up, main loop and shutdown, the memory blocks taken at
// start-up and the graphics library's memory hooks.
#include <cerrno>
#include <cstdint>

#include "dialogs/dialogs.h"
#include "viewer/program.h"

namespace rigtrak {

// A DOS block of `size` bytes (whole paragraphs); prints its address and
// returns its segment, 0 when DOS has no room.
uint16_t ALLOC_BLOCK(Program& p, uint32_t size);
void FREE_BLOCK(Program& p, uint16_t segment);

// The graphics library's hooks: print what they do and take or return a DOS
// block. `block` is the address _graphgetmem gave out.
void* _graphgetmem(Program& p, unsigned size);
void _graphfreemem(Program& p, void* block, unsigned size);

// What FATAL_ERROR tidies for this program: both sample files and the
// start-up blocks.
dialogs::FatalContext fatal_context(Program& p);
[[noreturn]] void FATAL_ERROR(Program& p, int code, const char* text, int sys_errno = errno);

// Start-up steps: graphics, the window buffer and the memory report.
void LOAD_GRAPHICS(Program& p);
// The settings summary and the prompts for the two file names.
void FIRST_SCREEN(Program& p);
void RELEASE_MEMORY(Program& p);
void EXIT_SCREEN(Program& p);

// Everything before the main loop, the loop itself, and what follows it.
void STARTUP(Program& p);
void MAIN_LOOP(Program& p);
void SHUTDOWN(Program& p);

}  // namespace rigtrak
