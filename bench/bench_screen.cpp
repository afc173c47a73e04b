// Draws a full trace screen (two 600-sample traces with grids, status texts
// and panel, about 1,300 line calls) many times and prints the mean time per
// frame to draw it and to present it as RGBA, the way a window shows it.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/screen/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// A carrier-like signal: a tone with a little noise round the zero level 127.
std::vector<uint8_t> make_samples(int n, double freq, unsigned seed) {
  // The generator wraps modulo 2^32, so a given seed repeats the same trace on every run. Bits 16
  // to 23 supply the noise because the low bits of such a generator have short periods. Seed 1
  // first becomes 0x41C67EA6, whose byte 0xC6 (198) gives noise 0.276; with sin(0) = 0 the first
  // sample is 127 + 8.3, rounded to 135.
  std::vector<uint8_t> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    double noise = double((seed >> 16) & 0xFF) / 255.0 - 0.5;
    double v = 127 + 90 * std::sin(i * freq) + 30 * noise;
    s[size_t(i)] = uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
  }
  return s;
}

// The axis lies at base + 127, where draw_trace puts a sample of 127, so both must get the same
// base. With base 22 that is y = 149.
void draw_grid(pc::Screen& s, int base) {
  s.setcolor(pc::DARKGRAY);
  s.line(1, base + 127, 620, base + 127);
  for (int x = 0; x < 620; x += 10) s.line(x, base + 112, x, base + 142);
  for (int x = 100; x < 620; x += 100) s.line(x, base + 87, x, base + 167);
}

// Needs at least 600 samples, as the loop reads up to index 599; it draws 599 joined segments.
// Larger samples land lower on the screen, since y grows downwards.
void draw_trace(pc::Screen& s, const std::vector<uint8_t>& samples, int base, int colour) {
  s.setcolor(colour);
  for (int i = 0; i + 1 < 600; ++i)
    s.line(i, base + samples[size_t(i)], i + 1, base + samples[size_t(i) + 1]);
}

void draw_frame(pc::Screen& s, const std::vector<uint8_t>& top,
                const std::vector<uint8_t>& bottom) {
  s.cleardevice();
  s.setcolor(pc::WHITE);
  s.outtextxy(1, 1, "                POS1:        1234567 FILE NAME: TOP.G01             ");
  s.outtextxy(1, 15, "Time: 00:02:03  POS2:        1234567 FILE NAME: BOTTOM.001       VER: 3.7 ");
  s.setfillstyle(pc::SOLID_FILL, pc::BLACK);
  s.bar(0, 50, 640, 230);
  draw_grid(s, 22);
  draw_trace(s, top, 22, pc::LIGHTGREEN);
  // Must follow the top trace: its samples can reach 232, which is y = 254 with base 22, and this
  // bar clears what spilled below 230 before the bottom trace is drawn.
  s.bar(0, 230, 640, 455);
  draw_grid(s, 222);
  draw_trace(s, bottom, 222, pc::LIGHTCYAN);
  s.setcolor(pc::WHITE);
  s.outtextxy(10, 460, "Trans#   Time    Date");
  s.outtextxy(400, 460, "Compare  SOT Score   Total");
  s.outtextxy(27, 470, " 3     12:34   05/06");
  s.outtextxy(400, 470, "    1       812       10");
  s.setcolor(pc::YELLOW);
  s.outtextxy(240, 470, "HST+");
  s.outtextxy(320, 470, "LOG+");
  // Filled with the black set by setfillstyle above, not the current yellow, which applies to
  // lines and text. It clears the clock's place before the time is written.
  s.bar(550, 1, 625, 10);
  s.setcolor(pc::WHITE);
  s.outtextxy(550, 1, " 12:34:56");
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument ends in the usage message, as
  // zero and negative counts do.
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: bench_screen [FRAMES]\n");
    return 2;
  }
  pc::Screen screen;
  if (screen.initgraph() != pc::grOk) {
    std::fprintf(stderr, "bench_screen: graphics did not start\n");
    return 1;
  }
  const std::vector<uint8_t> top = make_samples(600, 0.21, 1), bottom = make_samples(600, 0.05, 2);
  std::vector<uint32_t> rgba(size_t(pc::kGfxWidth) * pc::kGfxHeight);

  // Drawn before t0, so first-use costs stay out of the mean.
  draw_frame(screen, top, bottom);  // warm-up
  auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) draw_frame(screen, top, bottom);
  auto t1 = Clock::now();
  uint32_t sink = 0;
  // Each pass converts the same finished screen, the last one drawn. Adding a different pixel each
  // time and printing the sum gives the conversion a used result, so its work cannot be dropped as
  // unneeded.
  for (int i = 0; i < frames; ++i) {
    pc::to_rgba(screen, rgba.data());
    sink += rgba[size_t(i) % rgba.size()];
  }
  auto t2 = Clock::now();

  // Both loops run `frames` times, so one divisor serves all three figures: 500 ms over 2000
  // frames is 0.25 ms.
  auto per_frame_ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / frames;
  };
  std::printf("bench_screen: %d frames, %zu texts on screen\n", frames, screen.texts().size());
  std::printf("draw    %.4f ms/frame\n", per_frame_ms(t1 - t0));
  std::printf("present %.4f ms/frame (indexed to RGBA)\n", per_frame_ms(t2 - t1));
  std::printf("total   %.4f ms/frame  (checksum %08x)\n", per_frame_ms(t2 - t0), unsigned(sink));
  return 0;
}
