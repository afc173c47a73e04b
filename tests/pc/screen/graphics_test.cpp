// Graphics primitives, texts(), console output over graphics and the
// library's start-up and memory hooks. Pixel results are checked directly;
// the dump format is covered in dump_test.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/screen/screen.h"

namespace {

struct Pixel {
  int x, y;
};

// Scans row by row, so the result is ordered by y and then x. Pixels drawn in colour 0 can't be
// told from the background and are left out.
std::vector<Pixel> set_pixels(const pc::Screen& s) {
  std::vector<Pixel> out;
  for (int y = 0; y < pc::kGfxHeight; ++y)
    for (int x = 0; x < pc::kGfxWidth; ++x)
      if (s.getpixel(x, y) != 0) out.push_back({x, y});
  return out;
}

class Graphics : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test draws on a screen that is
  // still in text mode.
  void SetUp() override { ASSERT_EQ(s.initgraph(), pc::grOk); }
  pc::Screen s;
};

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
};

// Takes its parameter from TestWithParam instead of deriving from Graphics, so each case makes its
// own Screen and starts graphics itself.
class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, DrawsBothEndpointsAsOneConnectedRun) {
  const LineCase& c = GetParam();
  pc::Screen s;
  s.initgraph();
  s.setcolor(pc::LIGHTGREEN);
  s.line(c.x1, c.y1, c.x2, c.y2);
  EXPECT_EQ(s.getpixel(c.x1, c.y1), pc::LIGHTGREEN);
  EXPECT_EQ(s.getpixel(c.x2, c.y2), pc::LIGHTGREEN);
  // A line has one pixel for each step along its longer axis, plus the first one. Shallow runs 37
  // across and 7 down, so it must set 38 pixels; Point has no steps and sets 1.
  const int major = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
  std::vector<Pixel> px = set_pixels(s);
  ASSERT_EQ(int(px.size()), major + 1);
  // One pixel per step of the major axis, each within one of the ideal line.
  for (const Pixel& p : px) {
    // The longer axis is the one walked, and ties go to x. Half a pixel of tolerance means the
    // other coordinate must be the nearest whole one: Shallow at x = 4 has the ideal y 4 + 7/37,
    // about 4.19, so only y = 4 passes.
    if (std::abs(c.x2 - c.x1) >= std::abs(c.y2 - c.y1)) {
      // Point is the one case that gets here with x1 equal to x2, and the divisor 1 keeps it from
      // dividing by zero. The other branch needs no such guard, because its y distance is greater
      // than its x distance and so can't be zero.
      double ideal = c.y1 + double(p.x - c.x1) * (c.y2 - c.y1) / (c.x2 - c.x1 ? c.x2 - c.x1 : 1);
      EXPECT_LE(std::abs(p.y - ideal), 0.5) << p.x << "," << p.y;
    } else {
      double ideal = c.x1 + double(p.y - c.y1) * (c.x2 - c.x1) / (c.y2 - c.y1);
      EXPECT_LE(std::abs(p.x - ideal), 0.5) << p.x << "," << p.y;
    }
  }
}

// The cases cover each direction of travel, both choices of longer axis and the screen corners.
// The lambda turns the name into the test's suffix, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(LineCase{"Point", 5, 5, 5, 5}, LineCase{"Horizontal", 10, 3, 2, 3},
                      LineCase{"Vertical", 7, 50, 7, 9}, LineCase{"Diagonal", 0, 0, 9, 9},
                      LineCase{"Shallow", 3, 4, 40, 11}, LineCase{"Steep", 100, 300, 101, 200},
                      LineCase{"Reversed", 639, 479, 600, 470},
                      LineCase{"Corners", 0, 479, 639, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Graphics, LinesAreClippedToTheScreen) {
  s.line(-100, 240, 700, 240);
  s.line(320, -5000, 320, 5000);
  int row = 0, col = 0;
  for (int x = 0; x < pc::kGfxWidth; ++x) row += s.getpixel(x, 240) != 0;
  for (int y = 0; y < pc::kGfxHeight; ++y) col += s.getpixel(320, y) != 0;
  EXPECT_EQ(row, 640);
  EXPECT_EQ(col, 480);

  s.cleardevice();
  // Eleven pixels remain, (0,0) to (10,10). Clipping must keep the slope, so every one of them has
  // x equal to y.
  s.line(-10, -10, 10, 10);
  std::vector<Pixel> px = set_pixels(s);
  ASSERT_EQ(px.size(), 11u);
  for (const Pixel& p : px) EXPECT_EQ(p.x, p.y);

  // Far-off end points: one pixel in every row, nothing hangs.
  s.cleardevice();
  // The line moves one column over 200,000 rows, so each visible row has its pixel in column 100
  // or 101, never in both and never in neither.
  s.line(100, -100000, 101, 100000);
  for (int y = 0; y < pc::kGfxHeight; ++y) {
    EXPECT_EQ((s.getpixel(100, y) != 0) + (s.getpixel(101, y) != 0), 1) << y;
  }
  s.cleardevice();
  // Both lines lie wholly outside, one just above the first row and one below the last, although
  // their x ranges cross the whole screen.
  s.line(-50, -1, 700, -1);
  s.line(-50, 600, 700, 900);
  EXPECT_TRUE(set_pixels(s).empty());

  // End points at the limits of int neither overflow nor hang.
  s.line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(s.getpixel(0, 0), pc::WHITE);
  EXPECT_EQ(s.getpixel(479, 479), pc::WHITE);
  // Nothing is compared after these calls; they pass by returning.
  s.line(INT_MAX, 0, INT_MIN, 1);
  s.outtextxy(INT_MAX, INT_MAX, "x");
  s.outtextxy(INT_MIN, 0, "far left");
}

TEST_F(Graphics, BarFillsInclusiveCornersAndClips) {
  s.setfillstyle(pc::SOLID_FILL, pc::CYAN);
  // Both corners belong to the bar: columns 10 to 12 by rows 20 to 22 are 9 pixels, and the next
  // column and row stay black.
  s.bar(10, 20, 12, 22);
  std::vector<Pixel> px = set_pixels(s);
  EXPECT_EQ(px.size(), 9u);
  EXPECT_EQ(s.getpixel(10, 20), pc::CYAN);
  EXPECT_EQ(s.getpixel(12, 22), pc::CYAN);
  EXPECT_EQ(s.getpixel(13, 22), 0);
  EXPECT_EQ(s.getpixel(12, 23), 0);

  // An empty fill paints index 0 and takes no notice of the cyan it is given. It does not leave
  // the pixel as it was.
  s.setfillstyle(pc::EMPTY_FILL, pc::CYAN);
  s.bar(11, 21, 11, 21);
  EXPECT_EQ(s.getpixel(11, 21), 0);

  s.cleardevice();
  s.setfillstyle(pc::SOLID_FILL, pc::WHITE);
  s.bar(-5, -5, 2, 2);
  s.bar(630, 470, 900, 900);
  // The first bar keeps columns and rows 0 to 2, which is 9 pixels. The second keeps columns 630
  // to 639 and rows 470 to 479, which is 100.
  EXPECT_EQ(set_pixels(s).size(), 9u + 100u);
}

TEST_F(Graphics, TextDrawsGlyphBitsOnlyInTheCurrentColour) {
  s.setfillstyle(pc::SOLID_FILL, pc::BLUE);
  s.bar(0, 0, 100, 100);
  s.setcolor(pc::YELLOW);
  s.outtextxy(20, 30, "AB");
  for (int ch = 0; ch < 2; ++ch) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Bit 7 of a font row is its leftmost pixel, hence 0x80 >> x. Where the bit is clear the
        // blue bar must show through, since outtextxy paints no background.
        bool on = pc::kFont8x8[uint8_t("AB"[ch])][y] & (0x80 >> x);
        EXPECT_EQ(s.getpixel(20 + ch * 8 + x, 30 + y), on ? pc::YELLOW : pc::BLUE);
      }
    }
  }
  // Clipped at the edge without wrapping round.
  s.outtextxy(636, 476, "\xDB");
  EXPECT_EQ(s.getpixel(639, 479), pc::YELLOW);
  EXPECT_EQ(s.getpixel(0, 0), pc::BLUE);
}

// A text is listed until something is painted over any part of its box, 8 pixels per character
// wide and 8 high. One shared pixel removes the whole entry, and the remaining entries keep their
// drawing order.
TEST_F(Graphics, TextsTrackWhatIsStillOnScreen) {
  s.setcolor(pc::WHITE);
  s.outtextxy(10, 10, "AB");  // box 10..25 x 10..17
  s.outtextxy(100, 10, "far");
  s.setcolor(pc::YELLOW);
  s.outtextxy(200, 200, "kept");
  ASSERT_EQ(s.texts().size(), 3u);
  EXPECT_EQ(s.texts()[2].colour, pc::YELLOW);
  EXPECT_EQ(s.texts()[2].text, "kept");

  s.setfillstyle(pc::SOLID_FILL, pc::BLACK);
  // Starts one column right of the box, and the next bar one row below it, which pins both edges
  // exactly.
  s.bar(26, 10, 30, 17);  // touches nothing of "AB"
  s.bar(10, 18, 25, 20);
  EXPECT_EQ(s.texts().size(), 3u);
  s.bar(25, 17, 25, 17);  // its last pixel corner
  ASSERT_EQ(s.texts().size(), 2u);
  EXPECT_EQ(s.texts()[0].text, "far");

  // The box of "x" is 110..117 by 15..22 and overlaps "far" at 100..123 by 10..17. One entry goes
  // and one comes, so the count stays at 2.
  s.outtextxy(110, 15, "x");  // another text over it
  ASSERT_EQ(s.texts().size(), 2u);
  EXPECT_EQ(s.texts()[0].text, "kept");
  EXPECT_EQ(s.texts()[1].text, "x");

  // Row 200 runs through the top of "kept", which stays listed all the same.
  s.line(0, 200, 639, 200);  // lines do not count
  EXPECT_EQ(s.texts().size(), 2u);
  s.cleardevice();
  EXPECT_TRUE(s.texts().empty());
}

TEST_F(Graphics, ConsoleOutputDrawsCellsAndRecordsRuns) {
  s.setfillstyle(pc::SOLID_FILL, pc::RED);
  s.bar(0, 0, 639, 479);
  s.outtextxy(20, 20, "under");
  s.textcolor(pc::YELLOW);
  s.textbackground(pc::BLUE);
  // Console cells are 8 by 16 pixels and counted from 1, so column 3 of row 2 has its corner at x
  // = 2 * 8 = 16 and y = 1 * 16 = 16. Unlike outtextxy, cputs also paints the background of the
  // cell.
  s.gotoxy(3, 2);
  s.cputs("A\r\nbc");
  const uint8_t* glyph = pc::kFont8x16['A'];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(s.getpixel(16 + x, 16 + y), (glyph[y] & (0x80 >> x)) ? pc::YELLOW : pc::BLUE);
  EXPECT_EQ(s.getpixel(24, 16), pc::RED);  // the next cell is untouched
  std::vector<pc::DrawnText> t = s.texts();
  // The line break splits the output into two runs, each recorded at its own first cell: "A" at
  // (16,16) and "bc" at column 1 of row 3, which is (0,32).
  ASSERT_EQ(t.size(), 2u);  // "under" is covered by the "A" cell
  EXPECT_EQ(t[0].x, 16);
  EXPECT_EQ(t[0].y, 16);
  EXPECT_EQ(t[0].colour, pc::YELLOW);
  EXPECT_EQ(t[0].text, "A");
  EXPECT_EQ(t[1].x, 0);
  EXPECT_EQ(t[1].y, 32);
  EXPECT_EQ(t[1].text, "bc");
  EXPECT_EQ(s.cells()[0].ch, ' ');  // the text cells are not touched

  // Blanks cover what was there and are not listed themselves.
  s.gotoxy(1, 3);
  // Three blank cells cover x 0 to 23 of row 3, enough to remove "bc", so just "A" is left.
  s.cputs("   ");
  ASSERT_EQ(s.texts().size(), 1u);
}

// The console uses 25 rows of 16 pixels, y 0 to 399. A newline on row 25 moves the "Z" from y =
// 384 to 368 together with its entry in texts(), clears the freed row, and leaves the 80 pixel
// rows below alone.
TEST_F(Graphics, ConsoleScrollMovesPixelRowsUp) {
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLACK);
  s.gotoxy(1, 25);
  s.cputs("Z");
  s.putpixel(5, 450, pc::GREEN);  // below the console rows: stays
  s.puts_plain("\n");
  EXPECT_EQ(s.wherey(), 25);
  const uint8_t* glyph = pc::kFont8x16['Z'];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(s.getpixel(x, 368 + y), (glyph[y] & (0x80 >> x)) ? pc::WHITE : 0);
  for (int y = 384; y < 400; ++y) EXPECT_EQ(s.getpixel(0, y), 0);
  EXPECT_EQ(s.getpixel(5, 450), pc::GREEN);
  ASSERT_EQ(s.texts().size(), 1u);
  EXPECT_EQ(s.texts()[0].y, 368);
}

TEST(GraphicsStart, FailsWhenTheFrontendCannotShowGraphics) {
  pc::Screen s;
  int gets = 0;
  s.set_memory_hooks(
      [&](unsigned) -> void* {
        ++gets;
        return nullptr;
      },
      [](void*, unsigned) {});
  // The reason given here becomes the message for grNotDetected, so the user sees why there is no
  // window.
  s.set_graphics_unavailable("cannot open a window: no display");
  EXPECT_EQ(s.initgraph(pc::VGAHI), pc::grNotDetected);
  EXPECT_EQ(s.graphresult(), pc::grNotDetected);
  // Reading graphresult resets it, so the second call reports grOk. A caller that needs the code
  // twice must store it.
  EXPECT_EQ(s.graphresult(), pc::grOk);
  EXPECT_EQ(s.grapherrormsg(pc::grNotDetected), "cannot open a window: no display");
  EXPECT_EQ(s.mode(), pc::Mode::Text);
  // The refusal comes before memory is asked for, so there is nothing to give back.
  EXPECT_EQ(gets, 0);
  EXPECT_FALSE(s.grapherrormsg(pc::grNoLoadMem).empty());
  EXPECT_NE(s.grapherrormsg(pc::grFileNotFound), s.grapherrormsg(pc::grNoLoadMem));
}

TEST(GraphicsStart, TakesAndReturnsItsBufferThroughTheHooks) {
  pc::Screen s;
  static char block[4096];
  std::vector<unsigned> got, freed;
  void* freed_ptr = nullptr;
  s.set_memory_hooks(
      [&](unsigned n) -> void* {
        got.push_back(n);
        return block;
      },
      [&](void* p, unsigned n) {
        freed_ptr = p;
        freed.push_back(n);
      });
  ASSERT_EQ(s.initgraph(pc::VGAHI), pc::grOk);
  EXPECT_EQ(s.mode(), pc::Mode::Graphics);
  // One request, and closegraph must return the same pointer with the same size, because the free
  // hook is told how much to release.
  EXPECT_EQ(got, std::vector<unsigned>{4096});
  EXPECT_TRUE(freed.empty());
  s.closegraph();
  EXPECT_EQ(s.mode(), pc::Mode::Text);
  EXPECT_EQ(freed, std::vector<unsigned>{4096});
  EXPECT_EQ(freed_ptr, block);
}

TEST(GraphicsStart, NoMemoryFromTheHookFails) {
  pc::Screen s;
  int frees = 0;
  s.set_memory_hooks([](unsigned) -> void* { return nullptr; }, [&](void*, unsigned) { ++frees; });
  EXPECT_EQ(s.initgraph(), pc::grNoLoadMem);
  EXPECT_EQ(s.mode(), pc::Mode::Text);
  // Graphics never started, so closing must not pass the free hook a buffer that was never
  // obtained.
  s.closegraph();
  EXPECT_EQ(frees, 0);
}

TEST(Present, ConvertsIndicesToRgba) {
  pc::Screen s;
  // Sized for the 480 rows of graphics mode, so the same buffer also holds the 400 rows of text
  // mode.
  std::vector<uint32_t> out(size_t(pc::kGfxWidth) * pc::kGfxHeight);
  s.textbackground(pc::BLUE);
  s.textcolor(pc::WHITE);
  s.clrscr();
  s.cputs("\xDB");
  EXPECT_EQ(pc::frame_height(s), 400);
  // The last argument asks for the cursor to be drawn. After one character it stands in cell 2, as
  // an underline on pixel row 15, the last of the cell's 16.
  pc::to_rgba(s, out.data(), true);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);                     // full block in white
  // Each value is packed as red, green, blue and alpha from the top byte down, with alpha always
  // FF. Blue is therefore 0000AA followed by FF.
  EXPECT_EQ(out[8], 0x0000AAFFu);                     // blank cell in blue
  EXPECT_EQ(out[size_t(15) * 640 + 8], 0xFFFFFFFFu);  // cursor underline in cell 2
  s.initgraph();
  s.putpixel(639, 479, pc::RED);
  EXPECT_EQ(pc::frame_height(s), 480);
  pc::to_rgba(s, out.data());
  EXPECT_EQ(out.back(), 0xAA0000FFu);
  EXPECT_EQ(out[0], 0x000000FFu);
}

}  // namespace
