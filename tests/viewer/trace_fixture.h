#pragma once
// A fresh Program on a headless Pc, sample files in a scratch folder, and
// the golden-image comparison of the trace screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "viewer/core/program.h"

namespace trace_test {

namespace fs = std::filesystem;

// Sample i of the standard test file: a slow sawtooth that never repeats
// within a window, so that a window read at the wrong place shows.
inline uint8_t saw(long i) { return static_cast<uint8_t>(40 + (i * 7 + i / 1000) % 150); }

inline void write_samples(const fs::path& path, const std::vector<uint8_t>& s) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
}

inline std::vector<uint8_t> sawtooth(long n) {
  std::vector<uint8_t> s(n);
  for (long i = 0; i < n; ++i) s[i] = saw(i);
  return s;
}

// The fixture pair of the golden images: a keyed carrier with a decaying
// key-up tone on top, a noisier one with a different tone at the bottom.
inline std::vector<uint8_t> fixture_top() {
  std::vector<uint8_t> s(3000);
  uint32_t r = 12345;
  for (size_t i = 0; i < s.size(); ++i) {
    r = r * 1103515245u + 12345u;
    int noise = static_cast<int>((r >> 16) % 9) - 4;
    int tone = (i % 40) < 20 ? 30 : -30;
    if (i > 900) tone /= 3;
    s[i] = static_cast<uint8_t>(127 + tone + noise);
  }
  return s;
}

inline std::vector<uint8_t> fixture_bottom() {
  std::vector<uint8_t> s(2500);
  uint32_t r = 777;
  for (size_t i = 0; i < s.size(); ++i) {
    r = r * 1103515245u + 12345u;
    int noise = static_cast<int>((r >> 16) % 25) - 12;
    int tone = static_cast<int>(i % 64) - 32;
    if (i > 1800) tone = 0;
    s[i] = static_cast<uint8_t>(127 + tone + noise);
  }
  return s;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir = fs::path(RG_BINARY_DIR) / "viewer-scratch" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Files are named relative to the scratch folder, as a user in the data
    // folder names them; absolute scratch paths could pass 79 characters.
    old_cwd = fs::current_path();
    fs::current_path(dir);
    pc = std::make_unique<pc::Pc>();
    p = std::make_unique<rigtrak::Program>(*pc);
    window.assign(2048, 0xEE);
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
    fs::remove_all(dir);
  }

  std::string path(const std::string& name) const { return name; }
  void write(const std::string& name, const std::vector<uint8_t>& s) const {
    write_samples(dir / name, s);
  }

  // Names both channels (empty: no file) and opens them.
  void open(const std::string& top, const std::string& bottom) {
    rigtrak::SET_TOP_NAME(*p, top.empty() ? "" : path(top).c_str());
    rigtrak::SET_BOTTOM_NAME(*p, bottom.empty() ? "" : path(bottom).c_str());
    rigtrak::OPEN_CHANNELS(*p);
  }

  fs::path dir;
  fs::path old_cwd;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<rigtrak::Program> p;
  std::vector<uint8_t> window;
};

// Compares the graphics screen with golden/NAME.png. Without one it writes
// NAME-new.png and fails until a person looks and renames it; a mismatch
// writes NAME-actual.png beside it.
::testing::AssertionResult MatchesGolden(const pc::Screen& screen, const std::string& name);

}  // namespace trace_test
