#pragma once
// Identification's state besides the go-find list (go_find.h): what the
// searches, the picker and the most-wanted list keep between commands.
#include <cstdint>

namespace ident {

struct IdentState {
  int16_t lowest_sample = 0;  // the last quiet-carrier scan's lowest value
};

}  // namespace ident
