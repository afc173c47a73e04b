#pragma once
// The next free recording name: X_FILE plus EXT, else X_FILE, a three-digit
// number and EXT. Used by the recorder and by the recorder-child command.
#include <cstdint>

namespace rigtrak {
struct Program;
}

namespace sound {

inline constexpr int kLastFreeNumber = 999;

// Puts the first name that does not exist into p.ch.new_file_name, trying
// the plain name first and then the numbers from n on; remembers the
// continue number. False, with new_file_name unchanged, when every name up to
// number 999 exists: no recording may be overwritten.
bool NEXT_FREE_NAME(rigtrak::Program& p, int n);

// The text of the error page for that case.
const char* no_free_name_text();

}  // namespace sound
