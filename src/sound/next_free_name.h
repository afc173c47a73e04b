#pragma once
// The name of the next recording: X_FILE and EXT, or X_FILE, three digits and
// EXT, whichever is the first that does not exist yet.
#include <cstdint>

namespace rigtrak {
struct Program;
}

namespace sound {

inline constexpr int kLastRecordingNumber = 999;

struct NextFreeName {
  bool found = false;       // false: every name up to 999 exists; nothing was written
  int continue_number = 0;  // where the next search starts counting
};

// Tries X_FILE + EXT first, then the numbered names from `n` upward, printing
// each numbered candidate it tries ("%s\n\r"). The first one that cannot be
// opened goes into new_file_name. When X_FILE + EXT and every number from `n`
// to 999 exist, new_file_name is left as it was and a line says so: an
// existing recording is never handed out to be written over.
NextFreeName NEXT_FREE_NAME(rigtrak::Program& p, int n);

}  // namespace sound
