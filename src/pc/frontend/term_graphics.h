#pragma once
// The graphics screen in terminal character cells, for terminals that cannot
// show pixels: the picture as Unicode braille (2x4 dots a cell) or half
// blocks (two pixels a cell) in the 16 colours, scaled to the terminal, with
// the texts the program drew laid on as ordinary characters so that they stay
// readable. Only the cells that changed are written.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/screen/screen.h"

namespace pc::detail {

// Braille and Blocks need UTF-8; Colour (one colour a cell, as a coloured
// blank, with the texts in ASCII) shows on any terminal with colours.
enum class CellStyle { Braille, Blocks, Colour };

// A text character still on the graphics screen, at its pixel place.
struct GlyphAt {
  int x = 0, y = 0;
  int height = 8;  // 8 (outtextxy) or 16 (console output over graphics)
  uint8_t ch = 0;
  uint8_t fg = 0, bg = 0;
};

// The screen forgets a whole text when a bar or a new text touches any part
// of it, but the pixels of its other characters stay. This layer remembers
// every character it has seen and keeps it while its glyph is still there in
// its colour, so a status line partly redrawn after a move stays whole.
class TextLayer {
 public:
  void update(const Screen& screen);
  void clear() { glyphs_.clear(); }
  const std::vector<GlyphAt>& glyphs() const { return glyphs_; }

 private:
  std::vector<GlyphAt> glyphs_;
};

// A character cell as the terminal shows it: a code point and two colours
// (screen colour indices).
struct TermCell {
  char32_t ch = U' ';
  uint8_t fg = 7, bg = 0;
  bool operator==(const TermCell&) const = default;
};

// Where the characters of the texts land on a cols x rows grid: each line of
// text on its own row, nearest to where it is drawn (lines keep their order),
// each phrase (characters at most one blank apart) starting at the column
// nearest its first character.
struct PlacedChar {
  int index = 0;  // row * cols + col
  TermCell cell;
  uint8_t cp437 = 0;  // the character as the program drew it
};
std::vector<PlacedChar> lay_out_texts(const std::vector<GlyphAt>& glyphs, int cols, int rows);

class CellRenderer {
 public:
  explicit CellRenderer(CellStyle style) : style_(style) {}
  CellStyle style() const { return style_; }
  // The cells for the graphics screen on a cols x rows terminal.
  void render(const Screen& screen, int cols, int rows);
  const std::vector<TermCell>& cells() const { return cells_; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // Escape sequences that bring a terminal showing the previous frame to this
  // one; `full` clears it first and writes every cell that is not blank.
  std::string update(bool full);
  // Forget what the terminal shows and what was rendered: the next render
  // and update do everything again.
  void invalidate() {
    shown_.clear();
    last_pixels_.clear();
  }

 private:
  void render_area(const uint8_t* px, const std::vector<uint8_t>& mask, int cx0, int cy0, int cx1,
                   int cy1);

  CellStyle style_;
  int cols_ = 0, rows_ = 0;
  TextLayer texts_;
  std::vector<TermCell> cells_;  // the picture with the texts on it
  std::vector<TermCell> art_;    // the picture alone
  std::vector<TermCell> shown_;  // what the terminal shows
  std::vector<uint8_t> last_pixels_;
  std::vector<uint8_t> last_mask_;
  std::vector<int> x_edge_, y_edge_;  // source pixel edges of the sub-cells
};

// The SGR parameters for a screen colour as foreground (or background).
int ansi_fg(int colour);
int ansi_bg(int colour);
// UTF-8 of one code point.
void append_utf8(std::string* out, char32_t cp);
// The ASCII character that looks most like a CP437 one (box lines as - | +,
// accented letters as their letter), for terminals without UTF-8.
char cp437_to_ascii(uint8_t ch);

}  // namespace pc::detail
