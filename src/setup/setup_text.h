#pragma once
// Small text helpers shared by the form painter and the editors.
#include <cstring>
#include <string>
#include <string_view>

#include "pc/base/bytes.h"

namespace rgsetup {

// A fixed-width record field as text: up to its NUL, or all of it when the
// file left it without one.
using pc::bytes::field_text;

// Left-justified in `width` columns, never cut (the "%-Ns" of printf).
inline std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// A number right-justified in `width` columns ("%Ni") and cut to them, as the
// text fields are cut: a value from the file wider than its field (NAME
// -32768) must not run over the label beside it.
inline std::string number_text(int value, int width) {
  std::string out = std::to_string(value);
  if (out.size() < static_cast<size_t>(width))
    out.insert(0, static_cast<size_t>(width) - out.size(), ' ');
  out.resize(static_cast<size_t>(width));
  return out;
}

// Control characters from a file or the command line would move the console
// cursor; they are shown as '?' so that the form keeps its shape.
inline std::string screen_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return out;
}

}  // namespace rgsetup
