// The graphics screen in a terminal: the texts kept and laid out as
// characters, the braille and half-block cells, the cells written when they
// change, the sixel and kitty images decoded back to pixels, and the replies
// to the graphics query. The terminal itself is driven in
// tests/e2e/terminal_graphics_e2e.cpp.
#include "pc/frontend/term_graphics.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <map>

#include "pc/frontend/term_pixels.h"
#include "pc/pc.h"
#include "term_canvas.h"
#include "test_scope.h"
#include "test_scratch.h"

namespace pc::detail {
namespace {

std::string text_of(const std::vector<GlyphAt>& glyphs) {
  std::string s;
  for (const GlyphAt& g : glyphs) s += char(g.ch);
  return s;
}

// The characters of a cols x rows grid of laid-out texts, one line per row,
// blanks at line ends dropped.
std::vector<std::string> grid_of(const std::vector<PlacedChar>& placed, int cols, int rows) {
  std::vector<std::string> lines(size_t(rows), std::string(size_t(cols), ' '));
  for (const PlacedChar& p : placed)
    lines[size_t(p.index / cols)][size_t(p.index % cols)] = char(p.cell.ch);
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

// ---- texts ----

TEST(TextLayer, KeepsTheCharactersLeftOfAPartlyRedrawnLine) {
  Screen s;
  s.initgraph();
  s.setcolor(WHITE);
  s.outtextxy(1, 15, "Time: 00:00:00  POS2:      0 FILE NAME: B.RAW");
  TextLayer layer;
  layer.update(s);
  // A move: the number's field is cleared and written again one pixel off;
  // the screen forgets the whole line, the pixels of the rest stay.
  s.setfillstyle(SOLID_FILL, BLACK);
  s.bar(178, 15, 225, 25);
  s.outtextxy(178, 15, "   600");
  ASSERT_EQ(s.texts().size(), 1u);
  layer.update(s);
  EXPECT_EQ(text_of(layer.glyphs()), "Time:00:00:00POS2:FILENAME:B.RAW600");
  // A black bar over a character's dots drops it.
  s.bar(1, 15, 8, 22);
  layer.update(s);
  EXPECT_EQ(text_of(layer.glyphs()), "ime:00:00:00POS2:FILENAME:B.RAW600");
  // Graphics mode entered again: nothing is left.
  s.setgraphmode(VGAHI);
  layer.update(s);
  EXPECT_TRUE(layer.glyphs().empty());
}

TEST(TextLayer, ConsoleOutputOverGraphicsIsSixteenHighWithItsBackground) {
  Screen s;
  s.initgraph();
  s.textcolor(YELLOW);
  s.textbackground(BLUE);
  s.gotoxy(3, 2);
  s.cputs("Ok");
  TextLayer layer;
  layer.update(s);
  ASSERT_EQ(layer.glyphs().size(), 2u);
  EXPECT_EQ(layer.glyphs()[0].height, 16);
  EXPECT_EQ(layer.glyphs()[0].x, 16);
  EXPECT_EQ(layer.glyphs()[0].y, 16);
  EXPECT_EQ(layer.glyphs()[0].fg, YELLOW);
  EXPECT_EQ(layer.glyphs()[0].bg, BLUE);
}

struct LayoutCase {
  const char* name;
  int cols, rows;
  std::vector<std::pair<std::pair<int, int>, std::string>> texts;  // (x, y) text
  std::map<int, std::string> expect;                               // row: line
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PlacesTextsReadably) {
  const LayoutCase& c = GetParam();
  Screen s;
  s.initgraph();
  s.setcolor(WHITE);
  for (const auto& [at, text] : c.texts) s.outtextxy(at.first, at.second, text);
  TextLayer layer;
  layer.update(s);
  std::vector<std::string> grid =
      grid_of(lay_out_texts(layer.glyphs(), c.cols, c.rows), c.cols, c.rows);
  for (int row = 0; row < c.rows; ++row) {
    const auto it = c.expect.find(row);
    EXPECT_EQ(grid[size_t(row)], it == c.expect.end() ? "" : it->second) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        // 8 pixels a column: every character where it is drawn; lines 14
        // pixels apart get rows of their own.
        LayoutCase{"status_lines_80x25",
                   80,
                   25,
                   {{{1, 1}, "POS1: 0"}, {{1, 15}, "Time: 00:00"}, {{550, 1}, "10:07"}},
                   {{0, "POS1: 0" + std::string(62, ' ') + "10:07"}, {1, "Time: 00:00"}}},
        // Two lines in the last row's place: the lower keeps it, the upper
        // moves up, their order stays.
        LayoutCase{"panel_at_the_bottom_80x25",
                   80,
                   25,
                   {{{10, 460}, "Trans#"}, {{27, 470}, "0"}},
                   {{23, " Trans#"}, {24, "   0"}}},
        // Twice the columns: phrases where they are drawn, letters together,
        // one blank kept inside a phrase, two blanks part phrases.
        LayoutCase{"phrases_160x50",
                   160,
                   50,
                   {{{1, 15}, "Time: 00:00  POS2: 600"}, {{400, 460}, "Compare"}},
                   {{1, "Time: 00:00" + std::string(15, ' ') + "POS2: 600"},
                    {48, std::string(100, ' ') + "Compare"}}},
        // Fewer columns than the text needs: cut at the edge.
        LayoutCase{"narrow_20x10",
                   20,
                   10,
                   {{{1, 1}, "FILE NAME: TOP.RAW  VER: 1"}},
                   {{0, "FILE NAME: TOP.RAW V"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- cells ----

TEST(CellRenderer, BrailleDotsAndTheirColour) {
  Screen s;
  s.initgraph();
  // 80x60 cells: a braille dot is 4x2 pixels.
  s.putpixel(4, 0, LIGHTGREEN);   // cell 0, right column, top row
  s.putpixel(0, 7, LIGHTGREEN);   // cell 0, left column, bottom row
  s.putpixel(8, 2, BLUE);         // cell 1, left column, second row
  s.putpixel(9, 3, LIGHTGREEN);   // the same dot
  s.putpixel(10, 2, LIGHTGREEN);  // and once more: green has more pixels
  CellRenderer r(CellStyle::Braille);
  r.render(s, 80, 60);
  EXPECT_EQ(r.cells()[0], (TermCell{char32_t(0x2800 + 0x08 + 0x40), LIGHTGREEN, BLACK}));
  EXPECT_EQ(r.cells()[1], (TermCell{char32_t(0x2800 + 0x02), LIGHTGREEN, BLACK}));
  EXPECT_EQ(r.cells()[2], TermCell{});
}

TEST(CellRenderer, HalfBlocksShowTwoColoursACell) {
  Screen s;
  s.initgraph();
  // 160x120 cells: a cell is 4x4 pixels, each half 4x2.
  s.setfillstyle(SOLID_FILL, RED);
  s.bar(0, 0, 3, 1);
  s.setfillstyle(SOLID_FILL, CYAN);
  s.bar(0, 2, 7, 3);
  CellRenderer r(CellStyle::Blocks);
  r.render(s, 160, 120);
  EXPECT_EQ(r.cells()[0], (TermCell{U'\u2580', RED, CYAN}));
  EXPECT_EQ(r.cells()[1], (TermCell{U'\u2584', CYAN, BLACK}));
  EXPECT_EQ(r.cells()[2], TermCell{});
}

// Without UTF-8: one lit pixel colours its whole cell as a blank, and the
// texts come in ASCII (CP437's box lines and letters as lookalikes).
TEST(CellRenderer, ColourCellsAndAsciiTexts) {
  Screen s;
  s.initgraph();
  // 80x60 cells of 8x8 pixels.
  s.putpixel(3, 5, LIGHTCYAN);
  s.setcolor(WHITE);
  s.outtextxy(0, 8, "\xc9\xcd\x82");  // a box corner, a double line, e acute
  CellRenderer r(CellStyle::Colour);
  r.render(s, 80, 60);
  EXPECT_EQ(r.cells()[0], (TermCell{U' ', BLACK, LIGHTCYAN}));
  EXPECT_EQ(r.cells()[1], TermCell{});
  EXPECT_EQ(r.cells()[80], (TermCell{U'+', WHITE, BLACK}));
  EXPECT_EQ(r.cells()[81], (TermCell{U'=', WHITE, BLACK}));
  EXPECT_EQ(r.cells()[82], (TermCell{U'e', WHITE, BLACK}));
  for (int c = 0; c < 256; ++c) {
    const unsigned char a = static_cast<unsigned char>(cp437_to_ascii(uint8_t(c)));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;
  }
}

TEST(CellRenderer, TextsComeAsCharactersNotDots) {
  Screen s;
  s.initgraph();
  s.setcolor(WHITE);
  s.outtextxy(0, 4, "Hi");  // across rows 0 and 1 of 8-pixel cells
  CellRenderer r(CellStyle::Braille);
  r.render(s, 80, 60);
  EXPECT_EQ(r.cells()[80], (TermCell{U'H', WHITE, BLACK}));
  EXPECT_EQ(r.cells()[81], (TermCell{U'i', WHITE, BLACK}));
  EXPECT_EQ(r.cells()[0], TermCell{});  // the glyphs' upper rows make no dots
}

TEST(CellRenderer, WritesOnlyTheCellsThatChanged) {
  Screen s;
  s.initgraph();
  s.setcolor(YELLOW);
  s.line(0, 100, 639, 100);
  CellRenderer r(CellStyle::Braille);
  r.render(s, 80, 25);
  const std::string first = r.update(false);
  EXPECT_EQ(first.substr(0, 11), "\x1b[0;40m\x1b[2J");
  EXPECT_NE(first.find("\x1b[93m"), std::string::npos);
  r.render(s, 80, 25);
  EXPECT_EQ(r.update(false), "");
  // One dot more: one cell, at its place, in its colour.
  s.putpixel(320, 300, LIGHTRED);
  r.render(s, 80, 25);
  std::string out;
  append_utf8(&out, char32_t(0x2800 + 0x04));
  EXPECT_EQ(r.update(false), "\x1b[16;41H\x1b[91;40m" + out);
  // Cleared again: the cell goes back to a blank.
  s.putpixel(320, 300, BLACK);
  r.render(s, 80, 25);
  EXPECT_EQ(r.update(false), "\x1b[16;41H\x1b[40m ");
  // A full update clears and writes every cell that is not blank.
  r.render(s, 80, 25);
  EXPECT_EQ(r.update(true), first);
}

// Rendering only the changed cells gives what rendering all of them gives,
// also where the terminal has more dots than the screen has pixels.
TEST(CellRenderer, ChangedCellsOnlyMatchesAFreshRender) {
  for (auto style : {CellStyle::Braille, CellStyle::Blocks})
    for (auto [cols, rows] : {std::pair{80, 25}, {160, 50}, {33, 17}, {400, 150}}) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
      Screen s;
      s.initgraph();
      s.setcolor(LIGHTGREEN);
      for (int x = 0; x < 640; x += 3) s.line(x, 200, x + 1, 100 + (x * 37) % 200);
      s.setcolor(WHITE);
      s.outtextxy(1, 15, "Time: 00:00:00  POS2: 0");
      // Both see the first screen (their texts remember it); one of them
      // renders every cell of the second.
      CellRenderer inc(style), all(style);
      inc.render(s, cols, rows);
      all.render(s, cols, rows);
      // A move: one area cleared and drawn again, a field rewritten.
      s.setfillstyle(SOLID_FILL, BLACK);
      s.bar(0, 150, 639, 260);
      s.setcolor(YELLOW);
      for (int x = 0; x < 640; ++x) s.putpixel(x, 150 + (x * 13) % 110, YELLOW);
      // Pixels that two sub-cells of neighbouring cells share at 400x150.
      s.putpixel(4, 300, CYAN);
      s.setcolor(RED);
      s.line(300, 12, 310, 12);
      s.putpixel(639, 479, LIGHTRED);
      s.putpixel(0, 479, BLUE);
      s.bar(178, 15, 225, 25);
      s.setcolor(WHITE);
      s.outtextxy(178, 15, "   600");
      inc.render(s, cols, rows);
      all.invalidate();
      all.render(s, cols, rows);
      size_t differ = 0;
      for (size_t i = 0; i < all.cells().size(); ++i) differ += !(inc.cells()[i] == all.cells()[i]);
      EXPECT_EQ(differ, 0u);
    }
}

TEST(CellRenderer, ANewSizeRendersEverything) {
  Screen s;
  s.initgraph();
  s.setcolor(WHITE);
  s.line(0, 0, 639, 479);
  CellRenderer r(CellStyle::Braille);
  r.render(s, 80, 25);
  r.update(false);
  r.render(s, 40, 20);
  ASSERT_EQ(r.cells().size(), 800u);
  EXPECT_NE(r.cells()[0].ch, U' ');
  EXPECT_NE(r.cells()[799].ch, U' ');
  EXPECT_EQ(r.update(false).substr(0, 11), "\x1b[0;40m\x1b[2J");
}

// ---- images ----

// Kitty commands decoded too: colours mapped back to the palette entry they
// came from, images in frame pixels (the placement's scaling is the
// terminal's).
struct Canvas : TermCanvas {
  using TermCanvas::TermCanvas;
  size_t kitty(const std::string& s, size_t i, int cx, int cy) override {
    // Gather one command's chunks.
    std::map<std::string, int> keys;
    std::string b64;
    for (;;) {
      size_t semi = s.find(';', i), end = s.find("\x1b\\", i);
      if (semi > end) semi = end;
      std::string head = s.substr(i + 3, semi - i - 3);
      for (size_t k = 0; k < head.size();) {
        size_t comma = head.find(',', k);
        std::string kv = head.substr(k, comma == std::string::npos ? std::string::npos : comma - k);
        if (kv.size() > 2 && kv[1] == '=' && kv[0] != 'f' && kv[0] != 'o')
          keys[kv.substr(0, 1)] = isdigit(kv[2]) ? std::stoi(kv.substr(2)) : kv[2];
        if (comma == std::string::npos) break;
        k = comma + 1;
      }
      b64 += s.substr(semi + 1, end - semi - 1);
      i = end + 2;
      if (keys["m"] == 0) break;
    }
    if (keys["a"] == 'd') {
      std::fill(px.begin(), px.end(), -1);
      return i;
    }
    std::string raw;
    static const std::string kB64 =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t acc = 0;
    int bits = 0;
    for (char c : b64) {
      if (c == '=') break;
      acc = acc << 6 | uint32_t(kB64.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        raw.push_back(char(acc >> bits & 0xFF));
      }
    }
    const int w = keys["s"], h = keys["v"];
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uLongf n = uLongf(rgb.size());
    EXPECT_EQ(uncompress(rgb.data(), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
              Z_OK);
    // Kitty images stay in frame pixels here; the placement's scaling is the
    // terminal's.
    const int ox = keys["a"] == 'f' ? keys["x"] : cx, oy = keys["a"] == 'f' ? keys["y"] : cy;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* c = &rgb[(size_t(y) * w + x) * 3];
        int best = -1;
        for (int k = 0; k < 16; ++k)
          if (kPalette[k][0] == c[0] && kPalette[k][1] == c[1] && kPalette[k][2] == c[2]) best = k;
        px[size_t(oy + y) * width + ox + x] = best;
      }
    return i;
  }
};

// A screen with every colour, lines, bars and text.
void draw_test_picture(Screen& s, int variant) {
  s.initgraph();
  for (int c = 0; c < 16; ++c) {
    s.setfillstyle(SOLID_FILL, c);
    s.bar(c * 40, 400, c * 40 + 39, 479);
    s.setcolor(c);
    s.line(0, c * 7 + variant, 639, 300 - c * 9);
  }
  s.setcolor(WHITE);
  s.outtextxy(1, 1, variant ? "moved" : "first");
}

std::vector<uint8_t> read_png_rgb(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST(Sixel, AFrameDecodedBackEqualsTheHeadlessPng) {
  Screen s;
  draw_test_picture(s, 0);
  const std::filesystem::path dir = test_scratch_root("frontend-scratch") / "sixel";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(s.dump(dir.string(), "frame"), "");
  const std::vector<uint8_t> png = read_png_rgb(dir / "frame.png");
  ASSERT_EQ(png.size(), size_t(kGfxWidth) * kGfxHeight * 3);

  Canvas canvas(kGfxWidth, kGfxHeight, 10, 20);
  canvas.apply(sixel_image(s.pixels(), kGfxWidth, kGfxHeight, {0, 0, kGfxWidth, kGfxHeight}));
  // Sixel colours are whole percents: the PNG's colours taken to that
  // precision, and each register its own colour.
  auto to_percent = [](int v) { return (v * 100 + 127) / 255; };
  ASSERT_EQ(canvas.percent.size(), 16u);
  size_t differ = 0;
  for (size_t i = 0; i < canvas.px.size(); ++i) {
    ASSERT_GE(canvas.px[i], 0) << "pixel " << i << " not painted";
    const auto& rgb = canvas.percent[canvas.px[i]];
    for (int k = 0; k < 3; ++k) differ += rgb[size_t(k)] != to_percent(png[i * 3 + size_t(k)]);
  }
  EXPECT_EQ(differ, 0u);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(canvas.px[size_t(410) * kGfxWidth + c * 40 + 5], c);
}

// The terminal's picture after a full frame and updates equals the screen.
void expect_canvas_shows(const Canvas& canvas, const Screen& s, int scale) {
  size_t differ = 0;
  for (int y = 0; y < kGfxHeight * scale; ++y)
    for (int x = 0; x < kGfxWidth * scale; ++x)
      differ += canvas.px[size_t(y) * canvas.width + x] !=
                s.pixels()[size_t(y / scale) * kGfxWidth + x / scale];
  EXPECT_EQ(differ, 0u);
}

TEST(PixelRenderer, SixelUpdatesTheChangedCellsOnly) {
  Screen s;
  draw_test_picture(s, 0);
  PixelRenderer r(PixelProtocol::Sixel);
  // 10x20-pixel cells, 140x50 of them: the frame fits twice.
  Canvas canvas(1400, 1000, 10, 20);
  const std::string full = r.update(s, 140, 50, 10, 20, false);
  canvas.apply(full);
  expect_canvas_shows(canvas, s, 2);
  EXPECT_EQ(r.update(s, 140, 50, 10, 20, false), "");
  draw_test_picture(s, 3);
  const std::string patch = r.update(s, 140, 50, 10, 20, false);
  EXPECT_LT(patch.size(), full.size());
  EXPECT_EQ(patch.find("\x1b[2J"), std::string::npos);
  canvas.apply(patch);
  expect_canvas_shows(canvas, s, 2);
}

// Capped at its own size (a slow link), the frame is not enlarged though it
// would fit twice, costs a fraction of the bytes and decodes exactly.
TEST(PixelRenderer, SixelScaleCapKeepsTheFrameAtItsOwnSize) {
  Screen s;
  draw_test_picture(s, 0);
  PixelRenderer big(PixelProtocol::Sixel), capped(PixelProtocol::Sixel, 1);
  Canvas canvas(1400, 1000, 10, 20);
  const std::string full = capped.update(s, 140, 50, 10, 20, false);
  canvas.apply(full);
  expect_canvas_shows(canvas, s, 1);
  EXPECT_EQ(canvas.px[size_t(10) * 1400 + 700], -1) << "drawn beyond 640 pixels";
  EXPECT_LT(full.size(), big.update(s, 140, 50, 10, 20, false).size());
  draw_test_picture(s, 3);
  canvas.apply(capped.update(s, 140, 50, 10, 20, false));
  expect_canvas_shows(canvas, s, 1);
}

TEST(PixelRenderer, SixelShrinksToFitASmallTerminal) {
  Screen s;
  draw_test_picture(s, 0);
  PixelRenderer r(PixelProtocol::Sixel);
  Canvas canvas(400, 300, 10, 20);
  canvas.apply(r.update(s, 40, 15, 10, 20, false));
  // 14 rows of 20 pixels: 280 high, 373 wide.
  EXPECT_GE(canvas.px[size_t(279) * 400 + 372], 0);
  EXPECT_EQ(canvas.px[size_t(280) * 400 + 10], -1);
  EXPECT_EQ(canvas.px[size_t(10) * 400 + 374], -1);
}

TEST(PixelRenderer, KittyPlacesTheFrameAndPatchesIt) {
  Screen s;
  draw_test_picture(s, 0);
  PixelRenderer r(PixelProtocol::Kitty);
  Canvas canvas(kGfxWidth, kGfxHeight, 10, 20);
  const std::string full = r.update(s, 100, 30, 10, 20, false);
  // 4:3 over cells of 10x20: 100 columns want 38 rows; 29 rows are free.
  EXPECT_NE(full.find(",c=77,r=29"), std::string::npos) << full.substr(0, 200);
  canvas.apply(full);
  expect_canvas_shows(canvas, s, 1);
  draw_test_picture(s, 3);
  const std::string patch = r.update(s, 100, 30, 10, 20, false);
  EXPECT_EQ(patch.rfind("\x1b_Ga=f,i=1,r=1,", 0), 0u);
  canvas.apply(patch);
  expect_canvas_shows(canvas, s, 1);
}

// ---- the graphics query ----

struct ReplyCase {
  const char* name;
  std::string in;
  std::string left;
  TerminalReplies expect;
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, AreTakenOutAndNoted) {
  const ReplyCase& c = GetParam();
  std::string in = c.in;
  TerminalReplies r;
  take_graphics_replies(&in, &r);
  EXPECT_EQ(in, c.left);
  EXPECT_EQ(r.answered, c.expect.answered);
  EXPECT_EQ(r.sixel, c.expect.sixel);
  EXPECT_EQ(r.kitty, c.expect.kitty);
  EXPECT_EQ(r.cell_width_px, c.expect.cell_width_px);
  EXPECT_EQ(r.cell_height_px, c.expect.cell_height_px);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(
        ReplyCase{"tmux", "\x1b[?1;2c", "", {true, false, false, 0, 0}},
        ReplyCase{
            "sixel_and_cells", "\x1b[6;20;10t\x1b[?62;4;22c", "", {true, true, false, 10, 20}},
        ReplyCase{"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", "", {true, false, true, 0, 0}},
        ReplyCase{"kitty_refused",
                  "\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?1;2c",
                  "",
                  {true, false, false, 0, 0}},
        // Keys typed meanwhile stay, in their order.
        ReplyCase{"keys_between", "a\x1b[A\x1b[?1;2cb", "a\x1b[Ab", {true, false, false, 0, 0}},
        // Not complete yet: left for the next read.
        ReplyCase{"cut_off", "\x1b[?62;4", "\x1b[?62;4", {false, false, false, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TermGraphicsOption, ParsedFromTheCommandLineAndTheEnvironment) {
  auto parse = [](std::vector<std::string> args, Options* o) {
    args.insert(args.begin(), "rigtrak");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_options(int(argv.size()), argv.data(), o);
  };
  Options o;
  ScopedEnv env("RGTK_TERM_GRAPHICS", nullptr);
  ASSERT_EQ(parse({}, &o), "");
  EXPECT_EQ(o.term_graphics, TermGraphics::Auto);
  ASSERT_EQ(parse({"--term-graphics", "blocks", "X.CFG"}, &o), "");
  EXPECT_EQ(o.term_graphics, TermGraphics::Blocks);
  EXPECT_EQ(o.args, std::vector<std::string>{"X.CFG"});
  env.set("sixel");
  ASSERT_EQ(parse({}, &o), "");
  EXPECT_EQ(o.term_graphics, TermGraphics::Sixel);
  ASSERT_EQ(parse({"--term-graphics=kitty"}, &o), "");
  EXPECT_EQ(o.term_graphics, TermGraphics::Kitty);
  env.set(nullptr);
  EXPECT_EQ(parse({"--term-graphics", "ascii"}, &o),
            "unknown terminal graphics 'ascii' (auto, sixel, kitty, braille or blocks)");
  EXPECT_NE(options_help().find("--term-graphics auto|sixel|kitty|braille|blocks"),
            std::string::npos);
}

}  // namespace
}  // namespace pc::detail
