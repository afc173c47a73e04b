// Prints the cost of one move of the bottom trace: KEY_DISPATCH of '+' and
// the partial REDRAW it asks for, and of the window read inside it. Goal:
// well under 1 ms per move, the read being one small read from the file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pc/pc.h"
#include "viewer/commands.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"
#include "viewer/core/program.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Mean time per pass in microseconds: the whole time since t0 is split over n passes, so n must
// not be zero.
double micros_since(Clock::time_point t0, int n) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

void write_file(const fs::path& path, long samples) {
  std::vector<char> s(samples);
  // A 64-sample ramp whose base steps up by one every 997 samples, over seven levels: sample 997
  // gives 127 + 37 - 32 + 1 = 133. Values stay within 95..164, so each fits one byte.
  for (long i = 0; i < samples; ++i) s[i] = static_cast<char>(127 + (i % 64) - 32 + (i / 997) % 7);
  std::ofstream(path, std::ios::binary).write(s.data(), samples);
}

}  // namespace

int main() {
  // The process id keeps runs at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("bench_viewer_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path top = dir / "TOP.RAW", bottom = dir / "BOTTOM.RAW";
  const long samples = 6000000;  // ten minutes
  write_file(top, samples);
  write_file(bottom, samples);

  pc::Pc pc;
  rigtrak::Program p(pc);
  // Must outlive the reads through p; the widest view reads 1200 + 100 bytes, which fits.
  std::vector<uint8_t> window(2048);
  p.ch.window_buf = window.data();
  p.cfg.S.GRIDCOLOR = 1;
  p.cfg.S.TOP_LINE = 10;
  p.cfg.S.BOTTOM_LINE = 14;
  p.cfg.S.FILTER = 10;
  pc.screen.initgraph(pc::VGAHI);
  rigtrak::SET_TOP_NAME(p, top.c_str());
  rigtrak::SET_BOTTOM_NAME(p, bottom.c_str());
  rigtrak::OPEN_CHANNELS(p);
  rigtrak::REDRAW(p, rigtrak::kRedrawAll);

  const int n = 5000;
  for (int view = 0; view < 3; ++view) {
    const char* label[] = {"raw, width 600", "raw, width 1200", "filtered, width 600"};
    p.ch.width = view == 1 ? 1200 : 600;
    p.disp.filter_view = view == 2 ? 1 : 0;
    // Drawn in full before the clock starts, so the new width or filter setting is not charged to
    // the moves.
    rigtrak::REDRAW(p, rigtrak::kRedrawAll);
    rigtrak::SET_BOTTOM_POS(p, 0);
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      // Even passes send '3' and odd ones '+', 2500 of each, so the figure averages both keys.
      rigtrak::Redraw code = rigtrak::KEY_DISPATCH(p, i % 2 ? '+' : '3', 0);
      rigtrak::REDRAW(p, code);
    }
    double move_us = micros_since(t0, n);
    t0 = Clock::now();
    // No key comes between these reads, so they time the read alone.
    for (int i = 0; i < n; ++i) rigtrak::READ_WINDOW(p, rigtrak::kBottomChannel);
    double read_us = micros_since(t0, n);
    std::printf(
        "bottom move (KEY_DISPATCH + REDRAW), %-20s %8.1f us; window read %6.1f us (%d bytes)\n",
        label[view], move_us, read_us, p.ch.width + 100);
  }
  rigtrak::CLOSE_CHANNELS(p);
  fs::remove_all(dir);
  return 0;
}
