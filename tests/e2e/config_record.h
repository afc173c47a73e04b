#pragma once
// A RIGTRAK configuration record laid out by its offsets, for end-to-end
// tests that need more fields than the file names.
#include <cstring>
#include <string>

namespace e2e {

struct ConfigFields {
  std::string top = {}, bottom = {};
  std::string x_file = "FOX", ext = ".RAW";
  std::string rec = {}, parm = {};
  int name = 2;
  int edit_only = 0;
};

inline std::string config_record(const ConfigFields& f) {
  std::string r(796, '\0');
  const char* header = "CONFIG FILE RIGTRAK VER 200.";
  memcpy(&r[0], header, strlen(header));
  auto put16 = [&](size_t at, int v) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put = [&](size_t at, const std::string& s) { memcpy(&r[at], s.data(), s.size()); };
  put16(40, 1);   // GRIDCOLOR
  put16(42, 10);  // TOP_LINE
  put16(44, 14);  // BOTTOM_LINE
  put(128, f.x_file);
  put(168, f.ext);
  put(178, f.top);
  put(218, f.bottom);
  put(258, f.rec);
  put16(298, f.name);
  put(300, f.parm);
  r[788] = static_cast<char>(f.edit_only);
  r[794] = 10;  // FILTER
  return r;
}

}  // namespace e2e
