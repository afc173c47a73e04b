#pragma once
// A fresh Program on a bare Pc in a scratch folder that is the current
// directory (the library is the current directory), with keys that arrive
// at chosen polls of kbhit, as a user pressing a key during a scan.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "program_fixture.h"
#include "test_scratch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace ident_test {

namespace fs = std::filesystem;

// Keys for a scan: `at_poll` keys appear when kbhit has polled that often
// (they are then "waiting"); `answers` are taken by blocking reads. A read
// with nothing left fails the test instead of hanging.
class PlannedKeys : public pc::KeySource {
 public:
  std::deque<std::pair<long, pc::Key>> at_poll;
  std::deque<pc::Key> answers;
  long polls = 0;
  long waits = 0;

  void poll(pc::Keyboard& kb) override {
    ++polls;
    while (!at_poll.empty() && at_poll.front().first <= polls) {
      kb.push(at_poll.front().second);
      at_poll.pop_front();
    }
  }
  void wait(pc::Keyboard& kb) override {
    ++waits;
    if (answers.empty()) throw std::runtime_error("the program waits for a key; none planned");
    kb.push(answers.front());
    answers.pop_front();
  }
};

inline pc::Key ch(char c) { return pc::Key{static_cast<uint8_t>(c), 0}; }

inline void write_samples(const fs::path& path, const std::vector<uint8_t>& s) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
}

inline std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class IdentTest : public ProgramTest {
 protected:
  IdentTest() : ProgramTest("ident-scratch", 0xEE) {}
  void SetUp() override {
    ProgramTest::SetUp();
    pc->keyboard.set_source(&keys);
  }

  void write(const std::string& name, const std::vector<uint8_t>& s) const {
    write_samples(dir / name, s);
  }
  // The text screen as 25 lines.
  std::string screen_text() const {
    std::string out;
    const pc::Cell* cells = pc->screen.cells();
    for (int r = 0; r < 25; ++r) {
      std::string line;
      for (int c = 0; c < 80; ++c) line += static_cast<char>(cells[r * 80 + c].ch);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  }

  PlannedKeys keys;
};

}  // namespace ident_test
