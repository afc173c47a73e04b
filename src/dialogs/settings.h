#pragma once
// The settings editor (F2): the five detection and comparison settings of
// the configuration record, changed while RIGTRAK runs, and the question
// whether to save the whole record.
#include <cstdint>

namespace rigtrak {
struct Program;
}

namespace dialogs {

// Reads a typed value as the editor does: leading blanks and a sign, digits
// up to the first other character (0 without digits), reduced to 16 bits.
int16_t settings_value(const char* text);

void SETTINGS_EDITOR(rigtrak::Program& p);

}  // namespace dialogs
