/*
 * Turns a graphics screen into terminal character cells and the escape sequences that show them.
 * CellRenderer::render has TextLayer work out which drawn texts are still visible, masks their
 * pixels, reduces the rest of the picture to cells in art_, and lays the texts over a copy,
 * cells_. CellRenderer::update then compares cells_ with shown_, the cells already sent, and
 * writes only the differences, so render has to run first. The pixels and mask of the last render
 * are kept so that the next one recomputes only the areas that changed.
 */
#include "pc/frontend/term_graphics.h"

#include <algorithm>
#include <cstring>

namespace pc::detail {

namespace {

constexpr uint8_t kBlack = 0;

const uint8_t* glyph_rows(int height, uint8_t ch) {
  return height == 16 ? kFont8x16[ch] : kFont8x8[ch];
}

bool blank_glyph(uint8_t ch) {
  for (uint8_t row : kFont8x8[ch])
    if (row) return false;
  return true;
}

// True when every set dot of the glyph shows `colour` on the screen (the
// part inside it, for a glyph cut by the screen's edge).
bool glyph_shows(const uint8_t* px, int x, int y, int height, uint8_t ch, uint8_t colour) {
  // Clear dots are not looked at, so the background does not matter. A glyph with no set dot on
  // the screen passes as well.
  const uint8_t* rows = glyph_rows(height, ch);
  for (int r = 0; r < height; ++r) {
    const int py = y + r;
    if (py < 0 || py >= kGfxHeight || !rows[r]) continue;
    for (int b = 0; b < 8; ++b) {
      const int qx = x + b;
      if (qx < 0 || qx >= kGfxWidth || !(rows[r] & (0x80 >> b))) continue;
      if (px[size_t(py) * kGfxWidth + qx] != colour) return false;
    }
  }
  return true;
}

// The colour under the glyph's first clear dot: console output fills its
// cell with the text background first.
uint8_t glyph_background(const uint8_t* px, int x, int y, int height, uint8_t ch) {
  const uint8_t* rows = glyph_rows(height, ch);
  for (int r = 0; r < height; ++r)
    for (int b = 0; b < 8; ++b) {
      const int qx = x + b, py = y + r;
      if (qx < 0 || qx >= kGfxWidth || py < 0 || py >= kGfxHeight) continue;
      if (!(rows[r] & (0x80 >> b))) return px[size_t(py) * kGfxWidth + qx];
    }
  return kBlack;
}

bool overlap(const GlyphAt& a, const GlyphAt& b) {
  // Boxes that only touch do not overlap: glyphs at x 0 and x 8 in one line are neighbours.
  return a.x < b.x + 8 && b.x < a.x + 8 && a.y < b.y + b.height && b.y < a.y + a.height;
}

char32_t code_point(uint8_t cp437) {
  // Decodes the first UTF-8 character by the length its lead byte announces: E2 96 88 gives 0x2000
  // | 0x580 | 0x08 = U+2588. Code 0 becomes a blank.
  const auto* s = reinterpret_cast<const unsigned char*>(cp437_to_utf8(cp437));
  if (s[0] < 0x80) return s[0] ? s[0] : U' ';
  if ((s[0] & 0xE0) == 0xC0) return char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
  if ((s[0] & 0xF0) == 0xE0)
    return char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
  return char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 |
         (s[3] & 0x3F);
}

// The colour with the most pixels; ties go to the brighter index.
uint8_t majority(const int* counts) {
  int best = 0;
  // Without the test for a count above 0, an all-zero array would tie its way up to 15; with it,
  // an area with no lit pixels gives 0, black.
  for (int c = 1; c < 16; ++c)
    if (counts[c] > 0 && counts[c] >= counts[best]) best = c;
  return uint8_t(best);
}

constexpr TermCell kBlank{};

}  // namespace

// ---- colours and UTF-8 ----

int ansi_fg(int colour) {
  // Screen colours are in CGA order (blue = 1), ANSI's in RGB bit order (red = 1).
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (colour < 8 ? 30 : 90) + kAnsi[colour & 7];
}

// SGR backgrounds lie 10 above the foregrounds in both ranges: colour 1 is 34 and 44, colour 9 is
// 94 and 104.
int ansi_bg(int colour) { return ansi_fg(colour) + 10; }

void append_utf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Gives one character per code, so replacing a text's characters does not shift its columns. The
// assertion counts 32 and 128 entries plus the closing zero, which keeps every index below inside
// its table.
char cp437_to_ascii(uint8_t ch) {
  // clang-format off
  static constexpr char kLow[] = " oooooo*ooooooo*><|!PS-|^v><L-^v";  // the PC's symbols
  static constexpr char kHigh[] =
      "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--24!<>"  // 0x80-0xAF
      "###|++++++|+++++" "++++-++++++++=++" "+++++++++++#_###"  // 0xB0-0xDF
      "aBGpSsutFTOd8fen" "=+><||/~o..vn2# ";                     // 0xE0-0xFF
  // clang-format on
  static_assert(sizeof kLow == 33 && sizeof kHigh == 129);
  if (ch < 0x20) return kLow[ch];
  if (ch == 0x7F) return '^';
  if (ch < 0x80) return char(ch);
  return kHigh[ch - 0x80];
}

// ---- texts ----

void TextLayer::update(const Screen& screen) {
  // Merges the screen's drawn texts with the glyphs kept from earlier calls. An old glyph survives
  // only if no fresh one overlaps it and its dots still show its colour, so text that was drawn
  // over or erased drops out.
  const uint8_t* px = screen.pixels();
  std::vector<GlyphAt> fresh;
  for (const DrawnText& t : screen.texts()) {
    // Console output over graphics is 16 pixels high; tell it by its glyphs.
    int height = 8;
    // The first glyph that is not blank decides for the whole text. Height 16 needs the 8-pixel
    // shape to fail and the 16-pixel shape to match; otherwise it stays 8.
    for (size_t k = 0; k < t.text.size(); ++k) {
      const uint8_t ch = uint8_t(t.text[k]);
      if (blank_glyph(ch)) continue;
      const int x = t.x + int(k) * 8;
      if (!glyph_shows(px, x, t.y, 8, ch, uint8_t(t.colour)) &&
          glyph_shows(px, x, t.y, 16, ch, uint8_t(t.colour)))
        height = 16;
      break;
    }
    for (size_t k = 0; k < t.text.size(); ++k) {
      const uint8_t ch = uint8_t(t.text[k]);
      const int x = t.x + int(k) * 8;
      // Positions only grow, so nothing after this one can be visible. A glyph left of the screen
      // is merely skipped, as later ones may reach into it.
      if (x >= kGfxWidth) break;
      if (blank_glyph(ch) || x + 8 <= 0) continue;
      GlyphAt g{x, t.y, height, ch, uint8_t(t.colour & 15), kBlack};
      if (height == 16) g.bg = glyph_background(px, x, t.y, 16, ch);
      // Text of height 8 has black as its background, so redrawing a text in black adds no glyph
      // here; the old glyph goes because its dots have lost their colour.
      if (g.fg == g.bg) continue;  // shows nothing
      fresh.push_back(g);
    }
  }
  std::vector<GlyphAt> kept;
  kept.reserve(glyphs_.size() + fresh.size());
  for (const GlyphAt& old : glyphs_) {
    bool covered = false;
    for (const GlyphAt& f : fresh)
      if (overlap(old, f)) {
        covered = true;
        break;
      }
    if (!covered && glyph_shows(px, old.x, old.y, old.height, old.ch, old.fg)) kept.push_back(old);
  }
  kept.insert(kept.end(), fresh.begin(), fresh.end());
  glyphs_ = std::move(kept);
}

std::vector<PlacedChar> lay_out_texts(const std::vector<GlyphAt>& glyphs, int cols, int rows) {
  // Groups the glyphs into lines, gives each line a row, then places its characters from left to
  // right. Lines have different rows and columns only increase within a line, so no two results
  // share a cell.
  std::vector<PlacedChar> out;
  if (glyphs.empty() || cols <= 0 || rows <= 0) return out;
  std::vector<GlyphAt> g = glyphs;
  std::sort(g.begin(), g.end(),
            [](const GlyphAt& a, const GlyphAt& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  // Lines: glyphs a few pixels apart in y (a field redrawn one pixel off its
  // line still belongs to it).
  struct Line {
    size_t begin, end;
    int row;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < g.size();) {
    // The distance is taken from the line's first glyph, not the previous one, so small steps
    // cannot chain two lines together: y 100, 101 and 103 are one line, 104 starts the next.
    size_t j = i + 1;
    while (j < g.size() && g[j].y <= g[i].y + 3) ++j;
    const int centre = g[i].y + g[i].height / 2;
    const int nearest = std::clamp(centre * rows / kGfxHeight, 0, rows - 1);
    lines.push_back({i, j, nearest});
    i = j;
  }
  // Every line on a row of its own, in their order on the screen.
  for (size_t i = 1; i < lines.size(); ++i)
    lines[i].row = std::max(lines[i].row, lines[i - 1].row + 1);
  // The pass above can push lines past the bottom; this one pulls them back, still one row apart.
  // With 24 rows, two lines both nearest to row 23 become 23 and 24, then 22 and 23.
  for (size_t i = lines.size(); i-- > 0;) {
    const int limit = i + 1 < lines.size() ? lines[i + 1].row - 1 : rows - 1;
    lines[i].row = std::min(lines[i].row, limit);
  }
  for (const Line& line : lines) {
    // With more lines than rows the topmost end up negative and are left out.
    if (line.row < 0) continue;
    // The first sort put y before x, so a field sitting a pixel lower would otherwise come after
    // the whole rest of its line.
    std::sort(g.begin() + long(line.begin), g.begin() + long(line.end),
              [](const GlyphAt& a, const GlyphAt& b) { return a.x < b.x; });
    int col = -2, prev_x = 0;
    bool first = true;
    for (size_t i = line.begin; i < line.end; ++i) {
      const GlyphAt& c = g[i];
      const int gap = c.x - prev_x;
      if (!first && gap < 4) continue;  // two fields on one spot: the first wins
      // Letters of a phrase stay adjacent whatever the column width. With 120 columns, a phrase
      // starting at x 80 gets column 15 and its next letter at x 88 gets 16, although column 17 is
      // nearest to that place.
      if (!first && gap >= 7 && gap <= 9) {
        col += 1;
      } else if (!first && gap >= 15 && gap <= 17) {
        col += 2;  // one blank between words of a phrase
      } else {
        // A new phrase: at the column nearest its place, after a blank.
        const int nearest = (c.x * cols + kGfxWidth / 2) / kGfxWidth;
        col = first ? nearest : std::max(nearest, col + 2);
      }
      first = false;
      prev_x = c.x;
      if (col < 0 || col >= cols) continue;
      out.push_back({line.row * cols + col, TermCell{code_point(c.ch), c.fg, c.bg}, c.ch});
    }
  }
  return out;
}

// ---- cells ----

void CellRenderer::render(const Screen& screen, int cols, int rows) {
  // At least one cell each way keeps the divisors of the edge tables above zero.
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  const int sub_x = style_ == CellStyle::Braille ? 2 : 1;
  const int sub_y = style_ == CellStyle::Braille ? 4 : style_ == CellStyle::Blocks ? 2 : 1;
  if (cols != cols_ || rows != rows_) {
    cols_ = cols;
    rows_ = rows;
    art_.assign(size_t(cols) * rows, kBlank);
    // Empty last_pixels_ makes this call render every cell, and empty shown_ makes the next update
    // clear the terminal and start over.
    last_pixels_.clear();
    shown_.clear();
    // Sub-cell i covers the pixels from edge i up to edge i + 1, hence one entry more than
    // sub-cells. With 200 sub-columns the edges run 0, 3, 6, 9, 12, 16, so widths vary between 3
    // and 4 but leave no gap.
    x_edge_.resize(size_t(cols) * sub_x + 1);
    y_edge_.resize(size_t(rows) * sub_y + 1);
    for (size_t i = 0; i < x_edge_.size(); ++i)
      x_edge_[i] = int(int64_t(i) * kGfxWidth / int64_t(x_edge_.size() - 1));
    for (size_t i = 0; i < y_edge_.size(); ++i)
      y_edge_[i] = int(int64_t(i) * kGfxHeight / int64_t(y_edge_.size() - 1));
  }
  texts_.update(screen);
  // The texts' own pixels are left out of the picture: they come back as
  // characters.
  std::vector<uint8_t> mask(size_t(kGfxWidth) * kGfxHeight, 0);
  for (const GlyphAt& g : texts_.glyphs()) {
    // TextLayer::update drops glyphs wholly left or right of the screen, so x1 - x0 is at least 1.
    // The whole box is masked, which also takes out the background fill of console text.
    const int x0 = std::max(g.x, 0), x1 = std::min(g.x + 8, kGfxWidth);
    for (int y = std::max(g.y, 0); y < std::min(g.y + g.height, kGfxHeight); ++y)
      std::memset(mask.data() + size_t(y) * kGfxWidth + x0, 1, size_t(x1 - x0));
  }
  const uint8_t* px = screen.pixels();
  const bool all = last_pixels_.empty();
  // Bands of changed pixel rows, each with the columns it changed in. On a
  // terminal with more sub-cells than pixels several sub-cells share one
  // pixel: the first and the last of them bound the cells to render.
  auto first_cell = [](const std::vector<int>& edge, int v, int sub) {
    // Finds the first sub-cell that samples pixel v, stepping back when v lies inside one. With
    // 1280 sub-columns the edges run 0, 0, 1, 1, 2, so pixel 1 belongs to sub-columns 2 and 3:
    // this gives 2, last_cell gives 3.
    auto it = std::lower_bound(edge.begin(), edge.end(), v);
    if (it == edge.end() || *it != v) --it;
    return int(it - edge.begin()) / sub;
  };
  auto last_cell = [](const std::vector<int>& edge, int v, int sub) {
    return int(std::upper_bound(edge.begin(), edge.end(), v) - edge.begin() - 1) / sub;
  };
  if (all) {
    render_area(px, mask, 0, 0, cols_, rows_);
  } else {
    int band_top = -1, band_left = kGfxWidth, band_right = -1, band_bottom = -1;
    auto flush = [&] {
      if (band_top < 0) return;
      render_area(px, mask, std::min(first_cell(x_edge_, band_left, sub_x), cols_ - 1),
                  std::min(first_cell(y_edge_, band_top, sub_y), rows_ - 1),
                  std::min(last_cell(x_edge_, band_right, sub_x), cols_ - 1) + 1,
                  std::min(last_cell(y_edge_, band_bottom, sub_y), rows_ - 1) + 1);
      band_top = -1;
      band_left = kGfxWidth;
      band_right = -1;
    };
    for (int y = 0; y < kGfxHeight; ++y) {
      const size_t at = size_t(y) * kGfxWidth;
      const uint8_t *a = px + at, *b = last_pixels_.data() + at;
      const uint8_t *ma = mask.data() + at, *mb = last_mask_.data() + at;
      // The mask is compared too: a glyph can come or go while the pixels stay the same, and the
      // picture under it then has to be redone.
      if (std::memcmp(a, b, kGfxWidth) == 0 && std::memcmp(ma, mb, kGfxWidth) == 0) {
        // Up to 8 unchanged rows do not end a band: after a change in row 20, a change in row 28
        // still joins it, while an unchanged row 29 closes it.
        if (band_top >= 0 && y - band_bottom > 8) flush();
        continue;
      }
      // The row is known to differ somewhere, so both scans stop before they leave it.
      int left = 0, right = kGfxWidth - 1;
      while (a[left] == b[left] && ma[left] == mb[left]) ++left;
      while (a[right] == b[right] && ma[right] == mb[right]) --right;
      if (band_top < 0) band_top = y;
      band_bottom = y;
      band_left = std::min(band_left, left);
      band_right = std::max(band_right, right);
    }
    flush();
  }
  last_pixels_.assign(px, px + size_t(kGfxWidth) * kGfxHeight);
  last_mask_ = std::move(mask);
  // art_ stays free of texts, so when a character disappears the picture beneath it is there
  // without being rendered again.
  cells_ = art_;
  for (const PlacedChar& p : lay_out_texts(texts_.glyphs(), cols_, rows_)) {
    cells_[p.index] = p.cell;
    if (style_ == CellStyle::Colour) cells_[p.index].ch = char32_t(cp437_to_ascii(p.cp437));
  }
}

void CellRenderer::render_area(const uint8_t* px, const std::vector<uint8_t>& mask, int cx0,
                               int cy0, int cx1, int cy1) {
  // Recomputes the cells from cx0, cy0 up to but not including cx1, cy1, and leaves the others in
  // art_ as they were.
  const int sub_x = style_ == CellStyle::Braille ? 2 : 1;
  const int sub_y = style_ == CellStyle::Braille ? 4 : style_ == CellStyle::Blocks ? 2 : 1;
  // Braille dot bits by (column, row) within the cell.
  static constexpr uint8_t kDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  const uint8_t* mk = mask.data();
  for (int cy = cy0; cy < cy1; ++cy) {
    for (int cx = cx0; cx < cx1; ++cx) {
      int counts[16] = {};
      uint8_t dots = 0;
      uint8_t half[2] = {kBlack, kBlack};
      for (int sy = 0; sy < sub_y; ++sy) {
        const int y0 = y_edge_[size_t(cy) * sub_y + sy];
        // Two edges can coincide when there are more sub-cells than pixels; the sub-cell then
        // still samples one pixel.
        const int y1 = std::max(y_edge_[size_t(cy) * sub_y + sy + 1], y0 + 1);
        int half_counts[16] = {};
        for (int sx = 0; sx < sub_x; ++sx) {
          const int x0 = x_edge_[size_t(cx) * sub_x + sx];
          const int x1 = std::max(x_edge_[size_t(cx) * sub_x + sx + 1], x0 + 1);
          bool lit = false;
          for (int y = y0; y < y1 && y < kGfxHeight; ++y) {
            const size_t row = size_t(y) * kGfxWidth;
            for (int x = x0; x < x1 && x < kGfxWidth; ++x) {
              const uint8_t c = px[row + x];
              if (c == kBlack || mk[row + x]) continue;
              lit = true;
              ++counts[c];
              ++half_counts[c];
            }
          }
          // Braille collects a bit per sub-cell: top left and third right give 0x01 | 0x20, the
          // character U+2821. The colour style has a single sub-cell, so there dots only tells
          // whether anything is lit.
          if (lit) dots |= kDot[sx][sy];
        }
        if (style_ == CellStyle::Blocks) half[sy] = majority(half_counts);
      }
      TermCell cell;
      if (style_ == CellStyle::Braille) {
        if (dots) cell = TermCell{char32_t(0x2800 + dots), majority(counts), kBlack};
      } else if (style_ == CellStyle::Colour) {
        // Any lit pixel colours the cell, so that a one-pixel trace shows.
        if (dots) cell = TermCell{U' ', kBlack, majority(counts)};
      } else if (half[0] == half[1]) {
        if (half[0] != kBlack) cell = TermCell{U'\u2588', half[0], kBlack};
      } else if (half[1] == kBlack) {
        cell = TermCell{U'\u2580', half[0], kBlack};
      } else if (half[0] == kBlack) {
        cell = TermCell{U'\u2584', half[1], kBlack};
      } else {
        // A cell holds two colours: the upper half block draws the top one and the background
        // shows the bottom one.
        cell = TermCell{U'\u2580', half[0], half[1]};
      }
      art_[size_t(cy) * cols_ + cx] = cell;
    }
  }
}

std::string CellRenderer::update(bool full) {
  // Returns an empty string when nothing changed. Cells are recorded as shown while the string is
  // built, so the caller has to send all of it or ask for a full update later.
  std::string out;
  const size_t n = size_t(cols_) * rows_;
  if (full || shown_.size() != n) {
    // Cleared in black, whatever the terminal's own background is.
    out += "\x1b[0;40m\x1b[2J";
    // The cleared terminal counts as filled with kBlank, so cells equal to that are not sent.
    shown_.assign(n, kBlank);
  }
  // -1 means unknown and forces the first cell to set its position and colours; after the clear
  // above the background is already black.
  int at_row = -1, at_col = -1, fg = -1, bg = out.empty() ? -1 : 0;
  for (int row = 0; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      const size_t i = size_t(row) * cols_ + col;
      const TermCell& c = cells_[i];
      if (c == shown_[i]) continue;
      if (at_row != row) {
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
      } else if (at_col != col) {
        // Cells are visited from left to right, so within a row the cursor only moves forward:
        // after writing column 4 it is at 5, and a change in column 9 needs a skip of 4.
        const int skip = col - at_col;
        out += skip == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(skip) + "C";
      }
      std::string sgr;
      // A blank shows no foreground, so its colour is not sent and fg keeps what the terminal
      // really has.
      if (c.ch != U' ' && c.fg != fg) {
        sgr += std::to_string(ansi_fg(c.fg));
        fg = c.fg;
      }
      if (c.bg != bg) {
        if (!sgr.empty()) sgr += ';';
        sgr += std::to_string(ansi_bg(c.bg));
        bg = c.bg;
      }
      if (!sgr.empty()) out += "\x1b[" + sgr + "m";
      append_utf8(&out, c.ch);
      shown_[i] = c;
      at_row = row;
      // After the last column the terminal's own cursor may wrap or stay; the next row starts with
      // an absolute position, so it does not matter.
      at_col = col + 1;
    }
  }
  return out;
}

}  // namespace pc::detail
