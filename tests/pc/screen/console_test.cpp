// The text console: cursor movement, wrapping and scrolling in both flavours
// of output, and what mode switches leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/screen/screen.h"

namespace {

// Rows and columns count from 1, as in gotoxy(), while the cells lie row after row from index 0:
// row 3, column 5 is cell 2 * 80 + 4 = 164. The result keeps its trailing blanks.
std::string row_text(const pc::Screen& s, int row) {
  std::string out;
  for (int col = 1; col <= pc::kTextCols; ++col)
    out += char(s.cells()[(row - 1) * 80 + col - 1].ch);
  return out;
}

// Selects the output call. Conio goes through cputs(), where a newline moves down and keeps the
// column; Plain goes through puts_plain(), where it also returns to column 1.
enum class Flavour { Conio, Plain };

// Text that must stand at a 1-based position. Only as many cells as the text is long are compared,
// so blanks matter just where the text spells them out.
struct Expect {
  int col, row;
  const char* text;
};

// A start position, the text to write, the cursor expected afterwards and the places to look at on
// the screen.
struct ConsoleCase {
  const char* name;
  Flavour flavour;
  int start_col, start_row;
  const char* input;
  int want_col, want_row;
  std::vector<Expect> expect;
};

class Console : public ::testing::TestWithParam<ConsoleCase> {};

// Writes the two markers, places the cursor, sends the input through the chosen call, then checks
// cursor and cells. After one scroll TOP is gone and LAST stands on row 24, so a scroll too many
// or too few is noticed.
TEST_P(Console, WritesAndMovesTheCursor) {
  const ConsoleCase& c = GetParam();
  pc::Screen s;
  // Marks rows 1 and 25 so that a scroll shows.
  s.gotoxy(1, 1);
  s.cputs("TOP");
  s.gotoxy(1, 25);
  s.cputs("LAST");
  s.gotoxy(c.start_col, c.start_row);
  if (c.flavour == Flavour::Conio) {
    s.cputs(c.input);
  } else {
    s.puts_plain(c.input);
  }
  EXPECT_EQ(s.wherex(), c.want_col);
  EXPECT_EQ(s.wherey(), c.want_row);
  for (const Expect& e : c.expect) {
    EXPECT_EQ(row_text(s, e.row).substr(size_t(e.col - 1), std::string(e.text).size()), e.text)
        << "row " << e.row << " col " << e.col;
  }
}

// The cursor wraps as soon as column 80 is written and does not wait for the next character: 80
// characters from column 1 leave it on the next row. In the last cell of the screen this means
// that a single "z" scrolls and ends up on row 24. A conio newline after "ab" from column 5 stays
// at column 7, so "cd" fills 7 and 8 and the cursor ends at 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, Console,
    ::testing::Values(ConsoleCase{.name = "CarriageReturn",
                                  .flavour = Flavour::Conio,
                                  .start_col = 5,
                                  .start_row = 3,
                                  .input = "ab\rc",
                                  .want_col = 2,
                                  .want_row = 3,
                                  .expect = {{1, 3, "c   ab"}}},
                      ConsoleCase{.name = "ConioNewlineKeepsColumn",
                                  .flavour = Flavour::Conio,
                                  .start_col = 5,
                                  .start_row = 3,
                                  .input = "ab\ncd",
                                  .want_col = 9,
                                  .want_row = 4,
                                  .expect = {{5, 3, "ab"}, {1, 4, "      cd"}}},
                      ConsoleCase{.name = "PlainNewlineReturns",
                                  .flavour = Flavour::Plain,
                                  .start_col = 5,
                                  .start_row = 3,
                                  .input = "ab\ncd",
                                  .want_col = 3,
                                  .want_row = 4,
                                  .expect = {{5, 3, "ab"}, {1, 4, "cd  "}}},
                      ConsoleCase{.name = "NewlineCarriageReturn",
                                  .flavour = Flavour::Conio,
                                  .start_col = 5,
                                  .start_row = 3,
                                  .input = "ab\n\rcd",
                                  .want_col = 3,
                                  .want_row = 4,
                                  .expect = {{1, 4, "cd  "}}},
                      ConsoleCase{.name = "WrapsAtColumn80",
                                  .flavour = Flavour::Conio,
                                  .start_col = 79,
                                  .start_row = 2,
                                  .input = "abc",
                                  .want_col = 2,
                                  .want_row = 3,
                                  .expect = {{79, 2, "ab"}, {1, 3, "c"}}},
                      ConsoleCase{.name = "FullRowEndsOnNextRow",
                                  .flavour = Flavour::Conio,
                                  .start_col = 1,
                                  .start_row = 2,
                                  .input = "0123456789012345678901234567890123456789"
                                           "0123456789012345678901234567890123456789",
                                  .want_col = 1,
                                  .want_row = 3,
                                  .expect = {{71, 2, "0123456789"}}},
                      ConsoleCase{.name = "NewlineOnLastRowScrolls",
                                  .flavour = Flavour::Plain,
                                  .start_col = 5,
                                  .start_row = 25,
                                  .input = "x\ny",
                                  .want_col = 2,
                                  .want_row = 25,
                                  .expect = {{1, 1, "   "}, {1, 24, "LASTx"}, {1, 25, "y   "}}},
                      ConsoleCase{.name = "WrapOnLastCellScrolls",
                                  .flavour = Flavour::Conio,
                                  .start_col = 80,
                                  .start_row = 25,
                                  .input = "z",
                                  .want_col = 1,
                                  .want_row = 25,
                                  .expect = {{1, 24, "LAST"}, {80, 24, "z"}, {1, 25, "    "}}},
                      ConsoleCase{.name = "ConioNewlineOnLastRowScrollsKeepingColumn",
                                  .flavour = Flavour::Conio,
                                  .start_col = 3,
                                  .start_row = 25,
                                  .input = "\nk",
                                  .want_col = 4,
                                  .want_row = 25,
                                  .expect = {{1, 24, "LAST"}, {1, 25, "  k "}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An attribute holds the background in the high four bits and the foreground in the low four: red
// 4 and yellow 14 give 0x4E. Changing colours affects later output and leaves cells already
// written alone.
TEST(ConsoleColours, CellsTakeTheCurrentAttributeAndScrollFillsWithIt) {
  pc::Screen s;
  s.textcolor(pc::YELLOW);
  s.textbackground(pc::RED);
  EXPECT_EQ(s.text_attr(), 0x4E);
  s.cprintf("%d", 42);
  EXPECT_EQ(s.cells()[0].ch, '4');
  EXPECT_EQ(s.cells()[1].attr, 0x4E);
  s.textbackground(pc::BLUE);
  s.gotoxy(1, 25);
  s.cputs("\n");
  // The row that the scroll opened takes the colours current at that moment, yellow on blue, or
  // 0x1E. The row above it is the former row 25, never written, and moves up with its initial
  // 0x07.
  EXPECT_EQ(s.cells()[24 * 80 + 10].attr, 0x1E);
  EXPECT_EQ(s.cells()[23 * 80 + 10].attr, 0x07);
}

// Goes through text, graphics, text and graphics again, leaving something behind before each
// switch that the next one must remove.
TEST(ConsoleModes, EveryModeSwitchClears) {
  pc::Screen s;
  s.cputs("hello");
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLUE);
  s.textmode();
  EXPECT_EQ(row_text(s, 1), std::string(80, ' '));
  // The cleared cells take the current colours, white 15 on blue 1, and not the initial 0x07.
  EXPECT_EQ(s.cells()[0].attr, 0x1F);
  EXPECT_EQ(s.wherex(), 1);

  ASSERT_EQ(s.initgraph(), pc::grOk);
  EXPECT_EQ(s.mode(), pc::Mode::Graphics);
  s.setcolor(pc::RED);
  s.line(0, 0, 10, 0);
  s.outtextxy(0, 100, "x");
  s.restorecrtmode();
  EXPECT_EQ(s.mode(), pc::Mode::Text);
  EXPECT_EQ(row_text(s, 1), std::string(80, ' '));

  // Moves the cursor away from the top left corner, so that the checks for 1, 1 below prove a
  // reset.
  s.gotoxy(4, 4);
  s.setgraphmode(pc::VGAHI);
  EXPECT_EQ(s.getpixel(0, 0), 0);
  // Strings drawn with outtextxy() are also kept in a list apart from the pixels, and the switch
  // must empty that too. The drawing colour returns to white although red was set earlier.
  EXPECT_TRUE(s.texts().empty());
  EXPECT_EQ(s.getcolor(), pc::WHITE);
  EXPECT_EQ(s.wherex(), 1);
  EXPECT_EQ(s.wherey(), 1);
}

// Somebody watching the screen can compare version numbers to learn that it changed. Moving the
// cursor counts as a change too, even though no cell differs.
TEST(ConsoleVersion, GrowsOnEveryChange) {
  pc::Screen s;
  uint64_t v = s.version();
  // Compares with the last number seen and then stores the new one, so each check covers just the
  // call made since the check before it.
  auto grew = [&] {
    bool g = s.version() > v;
    v = s.version();
    return g;
  };
  s.cputs("a");
  EXPECT_TRUE(grew());
  s.gotoxy(3, 3);
  EXPECT_TRUE(grew());
  s.initgraph();
  EXPECT_TRUE(grew());
  s.putpixel(1, 1, 3);
  EXPECT_TRUE(grew());
  s.bar(0, 0, 1, 1);
  EXPECT_TRUE(grew());
  s.outtextxy(0, 0, "a");
  EXPECT_TRUE(grew());
}

// Line-drawing and accented codes map to their Unicode characters. Code 0 gives a space: as a C
// string a zero byte would be empty, and the cell would take up no column.
TEST(Cp437, MapsToUtf8) {
  EXPECT_STREQ(pc::cp437_to_utf8('A'), "A");
  EXPECT_STREQ(pc::cp437_to_utf8(0xC9), "\u2554");
  EXPECT_STREQ(pc::cp437_to_utf8(0xB3), "\u2502");
  EXPECT_STREQ(pc::cp437_to_utf8(0xDB), "\u2588");
  EXPECT_STREQ(pc::cp437_to_utf8(0x81), "\u00FC");
  EXPECT_STREQ(pc::cp437_to_utf8(0), " ");
}

TEST(Fonts, BoxDrawingGlyphsJoin) {
  // The double vertical of 0xBA must run through the double corner 0xBB's
  // lower half at the same columns; a single-line stand-in would not.
  EXPECT_EQ(pc::kFont8x16[0xBA][15], pc::kFont8x16[0xBB][15]);
  // Each glyph is one byte per pixel row, top row first. The top row of the double vertical must
  // differ from that of the single one, which shows that the font has separate shapes for them.
  EXPECT_NE(pc::kFont8x16[0xBA][0], pc::kFont8x16[0xB3][0]);
  // The same two checks on the smaller font, where the bottom row is 7 and not 15.
  EXPECT_EQ(pc::kFont8x8[0xBA][7], pc::kFont8x8[0xBB][7]);
  EXPECT_NE(pc::kFont8x8[0xBA][0], pc::kFont8x8[0xB3][0]);
  // Full block fills the cell.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(pc::kFont8x16[0xDB][y], 0xFF);
}

}  // namespace
