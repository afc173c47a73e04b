#pragma once
// What the file picker keeps between commands, and the table one listing
// fills.
#include <cstdint>

namespace ident {

struct dir_entry {
  char name[14] = {};  // as the directory gives it, at most 12 characters and NUL
  int16_t column = 0;  // where the name stands on the page, filled as it is drawn
  int16_t row = 0;
};

// Names a listing holds; the table has two more entries for the empty names
// written after the last one. A folder with more matching names lists the
// first ones in name order and says how many were left out.
inline constexpr int kDirTableSize = 2275;
inline constexpr int kDirListMax = kDirTableSize - 2;

struct PickerState {
  char last_pattern[80] = {};  // the last text accepted in the name entry
  int16_t relist_flag = 0;     // non-zero: the next picker call lists last_pattern at once
  dir_entry dir[kDirTableSize] = {};
  int dir_count = 0;      // names in dir
  long dir_left_out = 0;  // matching names the table could not hold
};

}  // namespace ident
