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

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_scratch_root("forms-scratch");
    fs::remove_all(dir);
    fs::create_directories(dir);
    old_cwd = fs::current_path();
    fs::current_path(dir);
    pc = std::make_unique<pc::Pc>();
    p = std::make_unique<rigtrak::Program>(*pc);
    window.assign(2048, 0);
    p->ch.window_buf = window.data();
    p->cfg.S.GRIDCOLOR = 1;
    p->cfg.S.TOP_LINE = 10;
    p->cfg.S.BOTTOM_LINE = 14;
    p->cfg.S.FILTER = 10;
    pc->screen.setgraphmode(pc::VGAHI);
  }
  void TearDown() override {
    rigtrak::CLOSE_CHANNELS(*p);
    p.reset();
    pc.reset();
    fs::current_path(old_cwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Names the bottom channel (and an empty top) and opens it.
  void open_bottom(const std::string& name) {
    rigtrak::SET_TOP_NAME(*p, "");
    rigtrak::SET_BOTTOM_NAME(*p, name.c_str());
    rigtrak::OPEN_CHANNELS(*p);
  }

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

  fs::path dir;
  fs::path old_cwd;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<rigtrak::Program> p;
  std::vector<uint8_t> window;
};

}  // namespace forms_test
