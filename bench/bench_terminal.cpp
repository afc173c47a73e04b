// Prints what the terminal frontend writes and the CPU time it takes to
// bring a 160x50 terminal up to date with the trace screen: after a
// one-window move of the bottom trace (goals: under 20 KB and under 2 ms) and
// for a full redraw, in braille and half-block cells; and the sixel bytes at
// a cell size of 10x20 pixels, at twice the frame's size and, as over a slow
// link, at its own. The program's own REDRAW is
// not counted: only the terminal's part (rendering the cells and the
// escape sequences for those that changed).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pc/frontend/term_graphics.h"
#include "pc/frontend/term_pixels.h"
#include "pc/pc.h"
#include "term_canvas.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"
#include "viewer/core/program.h"

namespace fs = std::filesystem;

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A tone with a slow wobble (what a recording looks like), or noise (every
// cell changes on a move).
void write_file(const fs::path& path, long samples, bool noise) {
  std::vector<char> s(static_cast<size_t>(samples));
  std::mt19937 rng(7);
  for (long i = 0; i < samples; ++i)
    s[size_t(i)] =
        noise ? char(27 + rng() % 200) : static_cast<char>(127 + (i % 64) - 32 + (i / 997) % 7);
  std::ofstream(path, std::ios::binary).write(s.data(), samples);
}

struct Figures {
  double bytes = 0, ms = 0;
};

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("bench_terminal_" + std::to_string(getpid()));
  fs::create_directories(dir);
  constexpr int kCols = 160, kRows = 50, kMoves = 400, kFull = 100;
  std::printf("terminal %dx%d; CPU time and bytes per update, the program's REDRAW not counted\n",
              kCols, kRows);
  for (bool noise : {false, true}) {
    const fs::path top = dir / "TOP.RAW", bottom = dir / "BOTTOM.RAW";
    write_file(top, 600000, noise);
    write_file(bottom, 600000, noise);
    pc::Pc pc;
    rigtrak::Program p(pc);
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

    for (auto style : {pc::detail::CellStyle::Braille, pc::detail::CellStyle::Blocks}) {
      pc::detail::CellRenderer cells(style);
      rigtrak::SET_BOTTOM_POS(p, 0);
      rigtrak::REDRAW(p, rigtrak::kRedrawAll);
      cells.render(pc.screen, kCols, kRows);
      cells.update(true);
      Figures move, full;
      for (int i = 0; i < kMoves; ++i) {
        rigtrak::MOVE_BOTTOM(p, i % 20 < 10 ? p.ch.width : -p.ch.width);
        rigtrak::REDRAW(p, rigtrak::kRedrawBottom);
        const double t0 = cpu_ms();
        cells.render(pc.screen, kCols, kRows);
        move.bytes += double(cells.update(false).size());
        move.ms += cpu_ms() - t0;
      }
      for (int i = 0; i < kFull; ++i) {
        rigtrak::REDRAW(p, rigtrak::kRedrawAll);
        cells.invalidate();
        const double t0 = cpu_ms();
        cells.render(pc.screen, kCols, kRows);
        full.bytes += double(cells.update(true).size());
        full.ms += cpu_ms() - t0;
      }
      std::printf(
          "%-7s %-7s one-window move %7.0f bytes %6.3f ms   full redraw %7.0f bytes %6.3f ms\n",
          noise ? "noise," : "tone,",
          style == pc::detail::CellStyle::Braille ? "braille" : "blocks", move.bytes / kMoves,
          move.ms / kMoves, full.bytes / kFull, full.ms / kFull);
    }

    // Sixel at 10x20-pixel cells: the frame shown twice its size on a local
    // terminal, at its own size over a slow link (goals there: a move under
    // 20 KB, a full redraw under 60 KB). Each is decoded back onto a canvas
    // and compared with the frame.
    for (int max_scale : {0, 1}) {
      pc::detail::PixelRenderer sixel(pc::detail::PixelProtocol::Sixel, max_scale);
      const int scale = max_scale == 1 ? 1 : 2;
      TermCanvas canvas(kCols * 10, kRows * 20, 10, 20);
      rigtrak::SET_BOTTOM_POS(p, 0);
      rigtrak::REDRAW(p, rigtrak::kRedrawAll);
      const double t0 = cpu_ms();
      const std::string first = sixel.update(pc.screen, kCols, kRows, 10, 20, true);
      const double full_ms = cpu_ms() - t0;
      canvas.apply(first);
      Figures move;
      for (int i = 0; i < kMoves / 10; ++i) {
        rigtrak::MOVE_BOTTOM(p, i % 2 ? -p.ch.width : p.ch.width);
        rigtrak::REDRAW(p, rigtrak::kRedrawBottom);
        const double t1 = cpu_ms();
        const std::string patch = sixel.update(pc.screen, kCols, kRows, 10, 20, false);
        move.ms += cpu_ms() - t1;
        move.bytes += double(patch.size());
        canvas.apply(patch);
      }
      size_t differ = 0;
      for (int y = 0; y < pc::kGfxHeight * scale; ++y)
        for (int x = 0; x < pc::kGfxWidth * scale; ++x)
          differ += canvas.px[size_t(y) * canvas.width + x] !=
                    pc.screen.pixels()[size_t(y / scale) * pc::kGfxWidth + x / scale];
      std::printf(
          "%-7s sixel x%d one-window move %7.0f bytes %6.3f ms   full redraw %7zu bytes %6.3f ms"
          "   %s\n",
          noise ? "noise," : "tone,", scale, move.bytes / (kMoves / 10), move.ms / (kMoves / 10),
          first.size(), full_ms,
          differ ? ("decoded frame DIFFERS in " + std::to_string(differ) + " pixels").c_str()
                 : "decoded frame equals the screen");
    }
    rigtrak::CLOSE_CHANNELS(p);
  }
  fs::remove_all(dir);
  return 0;
}
