#pragma once
// Clip export: pieces of the bottom recording copied into a new sample file,
// one range of any length (F10) or a key-up and a key-down range back to
// back (F11). The copy goes through dma_area, idle while no sound runs.
#include <cstdint>

namespace rigtrak {
struct Program;
}

namespace logbook {

inline constexpr long kClipChunkBytes = 10000;      // pieces of the single-range copy
inline constexpr int32_t kClipDefaultWidth = 1200;  // each range of the two-range copy

// Key F10: asks a start and an end address and the output name, then copies.
void EXPORT_RANGE(rigtrak::Program& p);
// Key F11: asks two ranges and the output name, then copies both.
void EXPORT_TWO_RANGES(rigtrak::Program& p);

}  // namespace logbook
