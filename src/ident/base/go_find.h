#pragma once
// The go-find list left by the library search: ranked hits that the keypad
// keys load into the top trace and the score panel shows.
#include <cstdint>

namespace ident {

inline constexpr int kGoFindMax = 300;
// A hit's whole file name (a Linux name has up to 255 bytes): the list lives
// in memory only, and a name cut short names another file or none.
inline constexpr int kGoFindNameBytes = 256;

struct go_find_entry {
  int32_t sot_score = 0;
  int32_t eot_score = 0;
  char name[kGoFindNameBytes] = {};  // NUL-terminated
  int16_t column = 0;
  int16_t row = 0;
};

struct GoFindList {
  go_find_entry entries[kGoFindMax + 1] = {};  // 300 results and the end marker
  int16_t go_find_count = 0;
  int16_t go_find_index = 0;
};

}  // namespace ident

namespace ident {

// Orders of the list, best first (qsort style: b's score minus a's).
inline int COMPARE_SOT(const go_find_entry& a, const go_find_entry& b) {
  return b.sot_score > a.sot_score ? 1 : (b.sot_score < a.sot_score ? -1 : 0);
}
inline int COMPARE_EOT(const go_find_entry& a, const go_find_entry& b) {
  return b.eot_score > a.eot_score ? 1 : (b.eot_score < a.eot_score ? -1 : 0);
}

}  // namespace ident
