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
#include "program_fixture.h"
#include "test_scratch.h"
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

class TraceTest : public ProgramTest {
 protected:
  TraceTest() : ProgramTest("viewer-scratch", 0xEE) {}
  void SetUp() override {
    ProgramTest::SetUp();
    trace_screen_settings();
  }

  std::string path(const std::string& name) const { return name; }
  void write(const std::string& name, const std::vector<uint8_t>& s) const {
    write_samples(dir / name, s);
  }
};

// Compares the graphics screen with golden/NAME.png. Without one it writes
// NAME-new.png and fails until a person looks and renames it; a mismatch
// writes NAME-actual.png beside it.
::testing::AssertionResult MatchesGolden(const pc::Screen& screen, const std::string& name);

}  // namespace trace_test
