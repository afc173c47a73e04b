#pragma once
// A fresh Program on a headless Pc in a scratch folder of its own, with keys
// queued in advance. The Pc's own key source ends the program (status 3) if
// a command asks for more keys than the case gave, so no case can hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "program_fixture.h"
#include "test_scratch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace forms_test {

namespace fs = std::filesystem;

inline const pc::Key kEnter = pc::key::Enter, kEsc = pc::key::Esc, kBS = pc::key::Backspace;
inline const pc::Key kUp = pc::key::extended(pc::scan::Up),
                     kDown = pc::key::extended(pc::scan::Down),
                     kDel = pc::key::extended(pc::scan::Del),
                     kF10 = pc::key::extended(pc::scan::F10);

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sample i of the test recordings: never repeats within 150,000 samples, so
// a copy from the wrong place shows.
inline char sample(long i) { return static_cast<char>((i * 7 + i / 150) % 251); }
inline std::string samples(long n) {
  std::string s(size_t(n), '\0');
  for (long i = 0; i < n; ++i) s[size_t(i)] = sample(i);
  return s;
}

class FormsTest : public ProgramTest {
 protected:
  FormsTest() : ProgramTest("forms-scratch") {}
  void SetUp() override {
    ProgramTest::SetUp();
    trace_screen_settings();
  }

  // Names the bottom channel (and an empty top) and opens it.
  void open_bottom(const std::string& name) { open("", name); }

  void type(const std::string& chars) {
    for (char c : chars)
      pc->keyboard.push(pc::Key{static_cast<uint8_t>(c), pc::scan::of_char(uint8_t(c))});
  }
  void press(std::initializer_list<pc::Key> keys) {
    for (pc::Key k : keys) pc->keyboard.push(k);
  }
  bool keys_left() const { return pc->keyboard.queued(); }

  // A text row (1-based) of the text screen.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < pc::kTextCols; ++c)
      s += char(pc->screen.cells()[(r - 1) * pc::kTextCols + c].ch);
    return s;
  }
  std::string screen_text() const {
    std::string all;
    for (int r = 1; r <= pc::kTextRows; ++r) all += row(r) + "\n";
    return all;
  }
  int attr(int col, int r) const {
    return pc->screen.cells()[(r - 1) * pc::kTextCols + col - 1].attr;
  }
  bool drawn(int x, int y, const std::string& text) const {
    for (const pc::DrawnText& t : pc->screen.texts())
      if (t.x == x && t.y == y && t.text == text) return true;
    return false;
  }
};

}  // namespace forms_test
