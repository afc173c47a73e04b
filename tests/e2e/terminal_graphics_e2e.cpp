// RIGTRAK's graphics screen in a terminal, inside tmux (which shows no
// pixels, so the screen comes as braille cells with the texts as
// characters): the start screen against a golden capture at 160x50 and 80x25,
// a move, a text screen and back, Esc and a signal with the terminal put back
// each time, half blocks on request. Started without a display in the
// environment, so RIGTRAK's default frontend rule is tried as well. Skips
// without tmux.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "e2e/e2e_util.h"

#ifdef RG_RIGTRAK_BIN

namespace {

using e2e::fs::path;

// A configuration record by its offsets: the colours, both file names and the
// filter length; everything else 0 (no first screen, Esc without asking).
std::string config_record(const std::string& top, const std::string& bottom) {
  std::string r(796, '\0');
  const std::string header = "CONFIG FILE RIGTRAK VER 200.";
  r.replace(0, header.size(), header);
  r[40] = 1;   // GRIDCOLOR
  r[42] = 10;  // TOP_LINE
  r[44] = 14;  // BOTTOM_LINE
  r.replace(178, top.size(), top);
  r.replace(218, bottom.size(), bottom);
  r[794] = 10;  // FILTER
  return r;
}

// A tone that fades in: plain shapes both traces show at every size.
std::string tone(long n, double period, double amplitude) {
  std::string s(size_t(n), '\0');
  for (long i = 0; i < n; ++i) {
    const double fade = std::min(1.0, double(i % 1200) / 400 + 0.2);
    s[size_t(i)] = char(127 + std::lround(amplitude * fade * std::sin(2 * M_PI * i / period)));
  }
  return s;
}

bool on_path(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class TerminalGraphics : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    dir_ = e2e::scratch(std::string("term_gfx_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    socket_ = "rgtk-gfx-" + std::to_string(getpid());
    e2e::write_file(dir_ / "tmux.conf", "set -g remain-on-exit on\nset -sg escape-time 0\n");
    e2e::write_file(dir_ / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW"));
    e2e::write_file(dir_ / "TOP.RAW", tone(30000, 150, 90));
    e2e::write_file(dir_ / "BOT.RAW", tone(30000, 400, 60));
  }
  void TearDown() override {
    if (started_) tmux("kill-server");
  }

  std::string tmux(const std::string& args) {
    std::string cmd = "LANG=C.UTF-8 tmux -u -L " + socket_ + " -f '" +
                      (dir_ / "tmux.conf").string() + "' " + args;
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }

  // Starts RIGTRAK with no display named in a cols x rows pane; when it ends
  // the shell records its status and the terminal's modes.
  void start(int cols, int rows, const std::string& options = "") {
    const std::string d = dir_.string();
    const std::string inner = "cd " + d + "; echo $$ > " + d +
                              "/pid.txt; exec env -u DISPLAY -u WAYLAND_DISPLAY -u RGTK "
                              "RGSET=1 " +
                              std::string(RG_RIGTRAK_BIN) + " " + options;
    e2e::write_file(dir_ / "run.sh", "sh -c '" + inner + "'; echo $? > " + d +
                                         "/status.txt; stty -a > " + d + "/stty.txt\n");
    tmux("new-session -d -s gfx -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " \"sh " + d + "/run.sh\"");
    started_ = true;
  }

  std::string pane() { return tmux("capture-pane -p -t gfx"); }

  // Waits until the pane shows `text`; the pane as it then is.
  std::string wait_for_text(const std::string& text) {
    std::string p;
    for (int i = 0; i < 300; ++i) {
      p = pane();
      if (p.find(text) != std::string::npos) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the pane never showed \"" << text << "\":\n" << p;
    return p;
  }

  // Where the clock at the end of `line` begins ("H:MM:SS" or "HH:MM:SS"),
  // npos when there is none.
  static size_t clock_at(const std::string& line) {
    auto digit = [&](size_t i) { return i < line.size() && std::isdigit(uint8_t(line[i])); };
    const size_t n = line.size();
    if (n < 7 || !digit(n - 1) || !digit(n - 2) || line[n - 3] != ':' || !digit(n - 4) ||
        !digit(n - 5) || line[n - 6] != ':' || !digit(n - 7))
      return std::string::npos;
    return n >= 8 && digit(n - 8) ? n - 8 : n - 7;
  }

  // The start screen once the clock has come (it needs two seconds). The
  // clock is masked: before ten o'clock it starts one pixel column later.
  std::string start_screen(int cols) {
    std::string p;
    for (int i = 0; i < 300; ++i) {
      p = pane();
      const std::string first = p.substr(0, p.find('\n'));
      const size_t at = clock_at(first);
      if (p.find("Total") != std::string::npos && at != std::string::npos) {
        // At the right of the line, where it is drawn (x 550 of 640).
        EXPECT_NEAR(double(at), 558.0 * cols / 640, 2) << first;
        const size_t keep = first.find_last_not_of(' ', at - 1) + 1;
        return first.substr(0, keep) + "  [clock]" + p.substr(first.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no start screen with its clock:\n" << p;
    return p;
  }

  bool ended() {
    return e2e::fs::exists(dir_ / "stty.txt") && !e2e::read_file(dir_ / "stty.txt").empty();
  }

  void expect_terminal_restored() {
    for (int i = 0; i < 300 && !ended(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(ended());
    const std::string stty = e2e::read_file(dir_ / "stty.txt");
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_EQ(tmux("display -p -t gfx '#{alternate_on}'"), "0\n");
  }

  // Compares with tests/e2e/golden/NAME.txt. A missing golden is written and
  // fails (look at it, then commit it); a mismatch writes NAME-actual.txt.
  void expect_golden(const std::string& name, const std::string& capture) {
    const path golden = path(RG_SOURCE_DIR) / "tests" / "e2e" / "golden" / (name + ".txt");
    if (!e2e::fs::exists(golden)) {
      e2e::fs::create_directories(golden.parent_path());
      e2e::write_file(golden, capture);
      FAIL() << "no golden capture yet; wrote " << golden << ":\n" << capture;
    }
    const path actual = path(golden).replace_filename(name + "-actual.txt");
    if (e2e::read_file(golden) != capture) {
      e2e::write_file(actual, capture);
      FAIL() << "the capture differs from " << golden << "; see " << actual << ":\n" << capture;
    }
    e2e::fs::remove(actual);
  }

  path dir_;
  std::string socket_;
  bool started_ = false;
};

// Both traces, the grid and every status text, read back from the terminal.
void expect_start_screen_texts(const std::string& p) {
  for (const char* text : {"POS1:", "FILE NAME: TOP.RAW", "Time: 00:00:00",
                           "POS2:", "FILE NAME: BOT.RAW", "VER: 261.304", "Trans#", "Time", "Date",
                           "Compare", "SOT Score", "Total", "00:00", "00/00", "[clock]"})
    EXPECT_NE(p.find(text), std::string::npos) << text << " missing:\n" << p;
  // Braille cells (U+2801..U+28FF, E2 A0..A3 in UTF-8): the traces and the
  // grid.
  int braille = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i)
    braille += uint8_t(p[i]) == 0xE2 && (uint8_t(p[i + 1]) & 0xFC) == 0xA0;
  EXPECT_GT(braille, 500) << p;
}

TEST_F(TerminalGraphics, StartScreenAt160x50) {
  start(160, 50);
  const std::string p = start_screen(160);
  expect_start_screen_texts(p);
  expect_golden("terminal_160x50", p);
}

TEST_F(TerminalGraphics, StartScreenAt80x25) {
  start(80, 25);
  const std::string p = start_screen(80);
  expect_start_screen_texts(p);
  expect_golden("terminal_80x25", p);
}

TEST_F(TerminalGraphics, MoveTextScreenAndBackThenEsc) {
  start(160, 50);
  wait_for_text("Total");
  // One window on: the field changes, the rest of the status line stays.
  tmux("send-keys -t gfx 3");
  std::string p = wait_for_text("600 FILE NAME: BOT.RAW");
  EXPECT_NE(p.find("Time: 00:00:00"), std::string::npos) << p;
  EXPECT_NE(p.find("VER: 261.304"), std::string::npos) << p;
  // F8 leaves for the text screen's prompt; Enter with a new position comes
  // back to the graphics screen.
  tmux("send-keys -t gfx F8");
  p = wait_for_text("Please enter new bottom data position:");
  EXPECT_EQ(p.find("FILE NAME"), std::string::npos) << "graphics left on the text screen:\n" << p;
  tmux("send-keys -t gfx 12000 Enter");
  p = wait_for_text("12000 FILE NAME: BOT.RAW");
  EXPECT_NE(p.find("Time: 00:00:01"), std::string::npos) << p;
  EXPECT_EQ(p.find("Please enter"), std::string::npos) << p;
  tmux("send-keys -t gfx Escape");
  expect_terminal_restored();
  EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), "0\n");
}

TEST_F(TerminalGraphics, SignalRestoresTheTerminal) {
  start(100, 30);
  wait_for_text("Total");
  const pid_t pid = std::stoi(e2e::read_file(dir_ / "pid.txt"));
  ASSERT_GT(pid, 1);
  kill(pid, SIGTERM);
  expect_terminal_restored();
  EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), std::to_string(128 + SIGTERM) + "\n");
}

TEST_F(TerminalGraphics, AResizeRedrawsForTheNewSize) {
  start(80, 25);
  std::string p = wait_for_text("Total");
  EXPECT_NE(p.find(" Trans#   Time    Date"), std::string::npos) << p;
  tmux("resize-window -t gfx -x 160 -y 50");
  // At 160 columns the panel's words stand twice as far apart.
  p = wait_for_text("   Trans#            Time            Date");
  EXPECT_NE(p.find("FILE NAME: BOT.RAW"), std::string::npos) << p;
  tmux("send-keys -t gfx Escape");
  expect_terminal_restored();
}

TEST_F(TerminalGraphics, HalfBlocksOnRequest) {
  start(100, 30, "--term-graphics blocks");
  const std::string p = wait_for_text("Total");
  EXPECT_NE(p.find("FILE NAME: TOP.RAW"), std::string::npos) << p;
  EXPECT_NE(p.find("\u2580"), std::string::npos) << p;  // upper half block
  EXPECT_EQ(p.find("\xe2\xa0"), std::string::npos) << "braille in block mode:\n" << p;
}

}  // namespace

#endif  // RG_RIGTRAK_BIN
