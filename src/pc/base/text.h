#pragma once
// Reading numbers typed into fields, as the C library's atol would but
// without its undefined overflow.
#include <cstdint>

namespace pc::text {

// Leading blanks and tabs and a sign, then digits up to the first other
// character; 0 without digits. Saturates at the 32-bit range.
inline int32_t leading_number(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t value = 0;
  while (*s >= '0' && *s <= '9') {
    value = value * 10 + (*s++ - '0');
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace pc::text
