#pragma once
// Little-endian fields and fixed-width text fields of records on disk. Every
// record (configuration, log entry, history image) is encoded and decoded
// through these at fixed offsets; no host struct is ever written as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace pc::bytes {

inline void put_le16(uint8_t* b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline uint16_t get_le16(const uint8_t* b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline void put_le32(uint8_t* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t get_le32(const uint8_t* b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// The text of a fixed field: up to its NUL, or the whole field without one.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Sets a fixed field to `text`, cut to N - 1 characters, the rest zero.
template <size_t N>
void set_field(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text) std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace pc::bytes
