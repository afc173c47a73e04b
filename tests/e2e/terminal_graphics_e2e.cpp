// RIGTRAK's graphics screen in a terminal, inside tmux (which shows no
// pixels, so the screen comes as braille cells with the texts as
// characters): the start screen against a golden capture at 160x50 and 80x25,
// a move, a text screen and back, Esc and a signal with the terminal put back
// each time, half blocks on request. Started without a display in the
// environment, so RIGTRAK's default frontend rule is tried as well. Skips
// without tmux. Last, a terminal that speaks sixel (a pseudo-terminal this
// test answers for) gets the frame of the headless dump.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "config_record.h"
#include "e2e/e2e_util.h"
#include "e2e/tmux.h"
#include "term_canvas.h"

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
    server_.emplace(dir_, "rgtk-gfx-" + std::to_string(getpid()), e2e::TmuxServer::Charset::Utf8);
    e2e::write_file(dir_ / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW"));
    e2e::write_file(dir_ / "TOP.RAW", tone(30000, 150, 90));
    e2e::write_file(dir_ / "BOT.RAW", tone(30000, 400, 60));
  }
  void TearDown() override { server_.reset(); }

  std::string tmux(const std::string& args) { return server_->run(args); }

  // Starts RIGTRAK with no display named (unless `env` names one) in a
  // cols x rows pane; when it ends the shell records its status and the
  // terminal's modes.
  void start(int cols, int rows, const std::string& options = "", const std::string& env = "") {
    const std::string d = dir_.string();
    const std::string inner = "cd " + d + "; echo $$ > " + d +
                              "/pid.txt; exec env -u DISPLAY -u WAYLAND_DISPLAY -u RGTK "
                              "RGSET=1 " +
                              env + " " + std::string(RG_RIGTRAK_BIN) + " " + options;
    e2e::write_file(dir_ / "run.sh", "sh -c '" + inner + "'; echo $? > " + d +
                                         "/status.txt; stty -a > " + d + "/stty.txt\n");
    tmux("new-session -d -s gfx -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " \"sh " + d + "/run.sh\"");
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
  // clock is masked, since it shows the real time of day.
  std::string start_screen(int cols) {
    std::string p;
    for (int i = 0; i < 300; ++i) {
      p = pane();
      const std::string first = p.substr(0, p.find('\n'));
      const size_t at = clock_at(first);
      if (p.find("Total") != std::string::npos && at != std::string::npos) {
        // At the right of the line, where it is drawn: "%3i:%02i:%02i" at
        // x 550 of 640 puts the hour's first digit one 8-pixel glyph further
        // right for each digit the hour lacks of three (566 before ten
        // o'clock, 558 from then on).
        const int hour_digits = int(first.size() - at) - 6;
        const double x = 550 + 8 * (3 - hour_digits);
        EXPECT_NEAR(double(at), x * cols / 640, 2) << first;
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
  std::optional<e2e::TmuxServer> server_;
};

void expect_start_screen_texts_only(const std::string& p) {
  for (const char* text : {"POS1:", "FILE NAME: TOP.RAW", "Time: 00:00:00",
                           "POS2:", "FILE NAME: BOT.RAW", "VER: 261.304", "Trans#", "Time", "Date",
                           "Compare", "SOT Score", "Total", "00:00", "00/00"})
    EXPECT_NE(p.find(text), std::string::npos) << text << " missing:\n" << p;
}

// Both traces, the grid and every status text, read back from the terminal.
void expect_start_screen_texts(const std::string& p) {
  expect_start_screen_texts_only(p);
  EXPECT_NE(p.find("[clock]"), std::string::npos) << p;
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

// Where users start it: over SSH or in a reattached tmux with a DISPLAY that
// no longer answers, and with standard output sent to a file. Both get the
// terminal with its graphics, not a fatal page or a refusal; a window asked
// for by name still ends on the graphics driver's page.
TEST_F(TerminalGraphics, StaleDisplayAndRedirectedOutputUseTheTerminal) {
  struct Case {
    const char* what;
    const char* options;
    const char* env;
    const char* shows;
    const char* keys;  // that end it
    const char* status;
  };
  // SDL's X11 driver keeps D-Bus memory to the end (a sanitizer build's leak).
  const char* stale = "DISPLAY=:1999 SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0";
  const Case cases[] = {
      {"stale DISPLAY", "", stale, "FILE NAME: BOT.RAW", "Escape", "0\n"},
      {"stdout to a file", "> out.txt", "", "FILE NAME: BOT.RAW", "Escape", "0\n"},
      {"--display window", "--display window", stale, "could not find EGAVGA.BGI", "x x", "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::fs::remove(dir_ / "status.txt");
    e2e::fs::remove(dir_ / "stty.txt");
    start(100, 30, c.options, c.env);
    std::string p = wait_for_text(c.shows);
    if (std::string(c.status) == "0\n") {
      EXPECT_EQ(p.find("fatal error"), std::string::npos) << p;
    }
    tmux(std::string("send-keys -t gfx ") + c.keys);
    expect_terminal_restored();
    EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), c.status);
    tmux("kill-server");
  }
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

// R on a live input: the recording's text screen replaces the traces, Esc
// brings the traces back with the new file as the bottom trace.
TEST_F(TerminalGraphics, RecordingTextScreenAndBack) {
  e2e::write_file(dir_ / "RIGTRAK.CFG",
                  test_record::Record().top_file("TOP.RAW").bottom_file("BOT.RAW").bytes());
  start(100, 30, "--audio-in carrier");
  wait_for_text("Total");
  tmux("send-keys -t gfx r");
  std::string p = wait_for_text("ESC to save and exit recording.");
  EXPECT_NE(p.find("File name: FOX.RAW"), std::string::npos) << p;
  EXPECT_EQ(p.find("SOT Score"), std::string::npos) << "graphics left on the text screen:\n" << p;
  tmux("send-keys -t gfx Escape");
  p = wait_for_text("FILE NAME: FOX.RAW");
  EXPECT_NE(p.find("LOG+"), std::string::npos) << p;
  EXPECT_EQ(p.find("ESC to save"), std::string::npos) << p;
  tmux("send-keys -t gfx Escape");
  expect_terminal_restored();
  EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), "0\n");
  EXPECT_TRUE(e2e::fs::exists(dir_ / "FOX.LOG"));
}

// --record unattended in a terminal: SIGTERM ends the recording as Esc does,
// RIGTRAK ends with status 0 and the terminal is as it was.
TEST_F(TerminalGraphics, RecordOptionEndsOnSigtermWithTheTerminalRestored) {
  e2e::write_file(dir_ / "RIGTRAK.CFG",
                  test_record::Record().top_file("TOP.RAW").bottom_file("BOT.RAW").bytes());
  start(100, 30, "--audio-in carrier --record");
  wait_for_text("ESC to save and exit recording.");
  const pid_t pid = std::stoi(e2e::read_file(dir_ / "pid.txt"));
  ASSERT_GT(pid, 1);
  kill(pid, SIGTERM);
  expect_terminal_restored();
  EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), "0\n");
  const std::string log = e2e::read_file(dir_ / "FOX.LOG");
  EXPECT_EQ(log.size() % 24, 0u);
  EXPECT_GE(log.size(), 48u) << "the opening and the closing entry";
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

// TERM=dumb: no escape sequences at all (tmux would carry them out, so the
// alternate screen stays off), the status texts as plain lines, and a key
// brings a new copy of them.
TEST_F(TerminalGraphics, DumbTerminalGetsThePlainTexts) {
  start(100, 30, "", "TERM=dumb");
  std::string p = wait_for_text("FILE NAME: BOT.RAW");
  EXPECT_EQ(tmux("display -p -t gfx '#{alternate_on}'"), "0\n");
  for (const char* text : {"POS1:", "FILE NAME: TOP.RAW", "Trans#", "SOT Score", "Total"})
    EXPECT_NE(p.find(text), std::string::npos) << text << " missing:\n" << p;
  EXPECT_EQ(p.find("\xe2"), std::string::npos) << "braille or blocks:\n" << p;
  tmux("send-keys -t gfx 3");
  p = wait_for_text("600 FILE NAME: BOT.RAW");
  tmux("send-keys -t gfx Escape");
  expect_terminal_restored();
  EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), "0\n");
}

// A locale without UTF-8: the traces as coloured blanks, every character
// ASCII, the texts whole.
TEST_F(TerminalGraphics, NoUtf8GetsColourCellsAndAscii) {
  start(100, 30, "", "LC_ALL= LC_CTYPE= LANG=C");
  const std::string p = wait_for_text("Total");
  expect_start_screen_texts_only(p);
  for (unsigned char c : p) ASSERT_LT(c, 0x80) << "not ASCII:\n" << p;
  // Background colours paint the traces: cyan-ish or other SGR 4x/10x.
  const std::string coloured = tmux("capture-pane -p -e -t gfx");
  EXPECT_NE(coloured.find("\x1b[4"), std::string::npos) << coloured;
  tmux("send-keys -t gfx Escape");
  expect_terminal_restored();
}

// Smaller than 80x25: the size it needs, in words that fit; made larger, the
// screen comes whole.
TEST_F(TerminalGraphics, ASmallTerminalSaysTheSizeItNeeds) {
  start(40, 12);
  std::string p = wait_for_text("This terminal is 40x12;");
  std::replace(p.begin(), p.end(), '\n', ' ');
  EXPECT_NE(p.find("the screen needs 80x25. Make the terminal larger"), std::string::npos) << p;
  EXPECT_EQ(p.find("POS1:"), std::string::npos) << p;
  tmux("resize-window -t gfx -x 100 -y 30");
  p = wait_for_text("Total");
  expect_start_screen_texts_only(p);
  EXPECT_EQ(p.find("This terminal is"), std::string::npos) << p;
  tmux("send-keys -t gfx Escape");
  expect_terminal_restored();
}

std::vector<uint8_t> read_png_rgb(const path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// RIGTRAK on a pseudo-terminal of 100x40 cells of 10x20 pixels that answers
// the graphics query as a sixel terminal does: its first image, decoded,
// is the headless dump of the same start screen, at scale 1.
TEST(TerminalSixel, StartScreenEqualsTheHeadlessPng) {
  const path dir = e2e::scratch("term_gfx_sixel");
  e2e::write_file(dir / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW"));
  e2e::write_file(dir / "TOP.RAW", tone(30000, 150, 90));
  e2e::write_file(dir / "BOT.RAW", tone(30000, 400, 60));
  const std::map<std::string, std::string> env = {{"RGTK", ""}, {"RGSET", "1"}};
  e2e::Run headless = e2e::run(RG_RIGTRAK_BIN, dir, "<dump start><Esc>", {}, env);
  ASSERT_EQ(headless.status, 0) << headless.err;
  const std::vector<uint8_t> png = read_png_rgb(dir / "dumps" / "start.png");
  ASSERT_EQ(png.size(), size_t(640 * 480 * 3));

  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 40;
  ws.ws_col = 100;
  ws.ws_xpixel = 1000;
  ws.ws_ypixel = 800;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    if (!freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(126);
    close(master);
    close(slave);
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("RGTK");
    setenv("RGSET", "1", 1);
    alarm(30);
    execl(RG_RIGTRAK_BIN, RG_RIGTRAK_BIN, "--display", "terminal", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string out;
  bool answered = false, sent_esc = false;
  size_t image_end = std::string::npos;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program has gone and the terminal with it
    out.append(buf, size_t(n));
    if (!answered && out.find("\x1b[c") != std::string::npos) {
      EXPECT_EQ(write(master, "\x1b[?62;4;22c", 11), 11);
      answered = true;
    }
    if (image_end == std::string::npos) {
      const size_t begin = out.find("\x1bP");
      if (begin != std::string::npos) image_end = out.find("\x1b\\", begin);
    }
    if (image_end != std::string::npos && !sent_esc) {
      EXPECT_EQ(write(master, "\x1b", 1), 1);
      sent_esc = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(answered) << "no graphics query";
  ASSERT_NE(image_end, std::string::npos) << "no sixel image";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::read_file(dir / "stderr.txt");
  // The alternate screen is left at the end.
  EXPECT_NE(out.find("\x1b[?1049l", image_end), std::string::npos);

  TermCanvas canvas(1000, 800, 10, 20);
  canvas.apply(out.substr(0, image_end + 2));
  auto to_percent = [](int v) { return (v * 100 + 127) / 255; };
  size_t differ = 0, unpainted = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int reg = canvas.px[size_t(y) * 1000 + x];
      if (reg < 0) {
        ++unpainted;
        continue;
      }
      const auto& rgb = canvas.percent[reg];
      for (int k = 0; k < 3; ++k)
        differ += rgb[size_t(k)] != to_percent(png[(size_t(y) * 640 + x) * 3 + size_t(k)]);
    }
  EXPECT_EQ(unpainted, 0u);
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(canvas.px[size_t(480) * 1000 + 10], -1);  // scale 1: nothing below the frame
}

}  // namespace

#endif  // RG_RIGTRAK_BIN
