#pragma once
// RIGTRAK's start-up, main loop and shutdown.
#include "viewer/core/program.h"

namespace rigtrak {

// Start-up steps: graphics, the window buffer and the memory report.
void LOAD_GRAPHICS(Program& p);
// The settings summary and the prompts for the two file names.
void FIRST_SCREEN(Program& p);
void EXIT_SCREEN(Program& p);

// Everything before the main loop, the loop itself, and what follows it.
void STARTUP(Program& p);
void MAIN_LOOP(Program& p);
void SHUTDOWN(Program& p);

}  // namespace rigtrak
