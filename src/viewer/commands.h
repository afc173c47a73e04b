#pragma once
// The command keys of the trace screen.
#include <cstdint>

namespace rigtrak {

struct Program;

// Result codes.
inline constexpr uint8_t kRedrawNothing = 0;
inline constexpr uint8_t kRedrawAll = 1;
inline constexpr uint8_t kRedrawBottom = 2;
inline constexpr uint8_t kRedrawTop = 3;
inline constexpr uint8_t kEndProgram = 0x7F;

uint8_t KEY_DISPATCH(Program& p, uint8_t key, uint8_t scan);
uint8_t PLAIN_KEY(Program& p, uint8_t key);
uint8_t EXTENDED_KEY(Program& p, uint8_t scan);

}  // namespace rigtrak
