/*
 * Emulates a text console and a 16-colour graphics screen in memory: a grid of character cells for
 * text mode and one byte per pixel for graphics. Console output passes through console_write,
 * which shares one cursor and attribute between the modes and stores cells or paints glyphs.
 * Strings painted in graphics mode are also kept in a list with their boxes, so that dump can
 * write them as text; painting over them drops them from it. Mode changes go through enter_mode,
 * which wipes the pixels and that list. Frontends get their picture from to_rgba.
 */
#include "pc/screen/screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pc/screen/png.h"

namespace pc {

namespace {

constexpr unsigned kLibBufferBytes = 4096;
constexpr int kGrNoInitGraph = -1;
constexpr int kGrInvalidMode = -10;

// Unicode code points of the 256 CP437 glyphs (the control bytes as the VGA
// shows them, NUL as a blank).
constexpr uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Holds the UTF-8 form of each glyph. A code point here needs at most three bytes, so the
// zero-filled fourth byte always ends the string. For example, byte 0xB3 maps to 0x2502 and
// becomes E2 94 82.
struct Utf8Table {
  char text[256][4] = {};
  Utf8Table() {
    for (int b = 0; b < 256; ++b) {
      unsigned u = kCp437[b];
      char* o = text[b];
      if (u < 0x80) {
        o[0] = char(u);
      } else if (u < 0x800) {
        o[0] = char(0xC0 | (u >> 6));
        o[1] = char(0x80 | (u & 0x3F));
      } else {
        o[0] = char(0xE0 | (u >> 12));
        o[1] = char(0x80 | ((u >> 6) & 0x3F));
        o[2] = char(0x80 | (u & 0x3F));
      }
    }
  }
};

// Built on the first call and kept until the program ends, so the pointers that cp437_to_utf8
// returns stay valid.
const Utf8Table& utf8_table() {
  static const Utf8Table table;
  return table;
}

std::string to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) out += cp437_to_utf8(uint8_t(c));
  return out;
}

// True for an empty string as well; only the byte 0x20 counts as blank.
bool all_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// Formats into a stack buffer first and repeats into a heap string if the text did not fit. The
// first pass walks a copy because a va_list cannot be walked twice. The terminator needs room too:
// 511 characters still fit in the small buffer, 512 take the second pass. A formatting error gives
// an empty string.
std::string format(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string big(size_t(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  big.resize(size_t(n));
  return big;
}

std::string write_error(const std::filesystem::path& path, const std::string& why) {
  return "cannot write " + path.string() + ": " + why;
}

std::string write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return write_error(path, std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = errno;
  // Closing can be the moment when buffered bytes reach the disk, so its failure counts as a write
  // failure unless fwrite has already reported one.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok ? std::string() : write_error(path, std::strerror(err));
}

}  // namespace

// Red, green and blue of each colour number; to_rgba and the indexed PNG writer both use it, so
// dumps and the presented picture agree.
const uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

const char* cp437_to_utf8(uint8_t ch) { return utf8_table().text[ch]; }

// The pixel buffer gets its full size here, and the drawing code computes offsets into it without
// resizing it.
Screen::Screen() : cells_(kTextCols * kTextRows), pixels_(size_t(kGfxWidth) * kGfxHeight, 0) {}

// ---- text console ----

void Screen::enter_mode(Mode mode) {
  // Cells are refilled on entering text mode but left alone on entering graphics; since the way
  // back refills them, old text does not reappear. The text attribute survives the change in both
  // directions.
  mode_ = mode;
  std::fill(pixels_.begin(), pixels_.end(), uint8_t(0));
  texts_.clear();
  if (mode == Mode::Graphics) {
    // A graphics mode set starts from the library defaults.
    colour_ = WHITE;
    fill_pattern_ = SOLID_FILL;
    fill_colour_ = WHITE;
  } else {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', uint8_t(attr_)});
  }
  cur_col_ = 1;
  cur_row_ = 1;
  touch();
}

void Screen::textmode() { enter_mode(Mode::Text); }

void Screen::clrscr() {
  if (mode_ == Mode::Text) {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', uint8_t(attr_)});
  } else {
    // In graphics mode just the console's 25 rows are cleared, to the background colour in the
    // high half of the attribute. Pixels below them stay, unlike with cleardevice.
    const int bottom = kTextRows * 16 - 1;
    std::fill(pixels_.begin(), pixels_.begin() + size_t(bottom + 1) * kGfxWidth,
              uint8_t(attr_ >> 4));
    forget_texts_in(0, 0, kGfxWidth - 1, bottom);
  }
  cur_col_ = 1;
  cur_row_ = 1;
  touch();
}

void Screen::gotoxy(int col, int row) {
  // Like conio, a position outside the screen is ignored.
  if (col < 1 || col > kTextCols || row < 1 || row > kTextRows) return;
  cur_col_ = col;
  cur_row_ = row;
  touch();
}

int Screen::wherex() const { return cur_col_; }
int Screen::wherey() const { return cur_row_; }
// The attribute holds the foreground in its low four bits and the background in its high four.
// From 0x07, textbackground(1) gives 0x17 and textcolor(14) then gives 0x1E. Masking keeps it
// within one byte, so both halves are valid palette indices.
void Screen::textcolor(int colour) { attr_ = (attr_ & 0xF0) | (colour & 0x0F); }
void Screen::textbackground(int colour) { attr_ = (attr_ & 0x0F) | ((colour & 0x0F) << 4); }
int Screen::text_attr() const { return attr_; }

// The flag decides what a line feed does: cputs only moves down a row, while puts_plain also
// returns to column 1.
void Screen::cputs(std::string_view s) { console_write(s, false); }
void Screen::puts_plain(std::string_view s) { console_write(s, true); }

int Screen::cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vcprintf(fmt, ap);
  va_end(ap);
  return n;
}

int Screen::vcprintf(const char* fmt, va_list ap) {
  std::string s = format(fmt, ap);
  console_write(s, false);
  // Counts the formatted bytes, control characters included, and is 0 when formatting failed.
  return int(s.size());
}

int Screen::printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vprintf(fmt, ap);
  va_end(ap);
  return n;
}

int Screen::vprintf(const char* fmt, va_list ap) {
  std::string s = format(fmt, ap);
  console_write(s, true);
  return int(s.size());
}

void Screen::set_cursor_visible(bool visible) {
  cursor_visible_ = visible;
  touch();
}

bool Screen::cursor_visible() const { return cursor_visible_; }

// Paints the whole 8 x 16 box, background included, so it replaces what was there. Column and row
// count from 1: column 3, row 2 starts at pixel x 16, y 16. Nothing is clipped, so the caller must
// stay inside the grid, as console_write does.
void Screen::draw_cell_glyph(int col, int row, uint8_t ch) {
  const uint8_t fg = uint8_t(attr_ & 0x0F), bg = uint8_t(attr_ >> 4);
  const uint8_t* glyph = kFont8x16[ch];
  uint8_t* p = pixels_.data() + size_t((row - 1) * 16) * kGfxWidth + (col - 1) * 8;
  for (int y = 0; y < 16; ++y, p += kGfxWidth) {
    const unsigned bits = glyph[y];
    for (int x = 0; x < 8; ++x) p[x] = (bits & (0x80u >> x)) ? fg : bg;
  }
}

void Screen::put_cell(int col, int row, uint8_t ch) {
  if (mode_ == Mode::Text) {
    cells_[size_t((row - 1) * kTextCols + (col - 1))] = Cell{ch, uint8_t(attr_)};
  } else {
    draw_cell_glyph(col, row, ch);
  }
}

void Screen::scroll_up() {
  if (mode_ == Mode::Text) {
    std::move(cells_.begin() + kTextCols, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kTextCols, cells_.end(), Cell{' ', uint8_t(attr_)});
    return;
  }
  // The console's 25 rows are the top 400 pixel rows of the graphics screen.
  const int area = kTextRows * 16;
  // Source and destination overlap, which memmove allows and memcpy does not.
  std::memmove(pixels_.data(), pixels_.data() + size_t(16) * kGfxWidth,
               size_t(area - 16) * kGfxWidth);
  std::fill(pixels_.begin() + size_t(area - 16) * kGfxWidth,
            pixels_.begin() + size_t(area) * kGfxWidth, uint8_t(attr_ >> 4));
  // Tracked texts have to follow their pixels. With the area ending at 400, a text at y 16 moves
  // to 0, one at y 8 is dropped, and one spanning 396 to 403 is dropped because the edge cuts it.
  std::vector<TrackedText> kept;
  for (TrackedText& t : texts_) {
    if (t.text.y >= area) {
      kept.push_back(std::move(t));  // below the console area: not moved
    } else if (t.text.y >= 16 && t.bottom < area) {
      t.text.y -= 16;
      t.bottom -= 16;
      kept.push_back(std::move(t));
    }
    // Anything else lost its top row or was cut at the area's bottom edge.
  }
  texts_ = std::move(kept);
}

void Screen::console_write(std::string_view s, bool newline_returns) {
  if (s.empty()) return;
  // In graphics mode each run of characters written on one row becomes one
  // entry of texts(), so a dump lists console prompts like outtextxy texts.
  int run_col = 0;
  std::string run;
  // Uses cur_row_ for the position, so it has to run before the row changes. The clear afterwards
  // also brings the moved-from string back to a known empty state.
  auto flush = [&] {
    if (!run.empty() && mode_ == Mode::Graphics) {
      add_text((run_col - 1) * 8, (cur_row_ - 1) * 16, 16, attr_ & 0x0F, std::move(run));
    }
    run.clear();
  };
  // The flush comes before scroll_up so that the finished run is already in the list and moves up
  // with the others.
  auto next_row = [&] {
    flush();
    if (cur_row_ == kTextRows) {
      scroll_up();
    } else {
      ++cur_row_;
    }
  };
  for (char c : s) {
    const uint8_t ch = uint8_t(c);
    switch (ch) {
      case '\r':
        flush();
        cur_col_ = 1;
        continue;
      case '\n':
        // From column 1, "ab\ncd" puts the c in column 3 of the next row through cputs, but in
        // column 1 through puts_plain.
        next_row();
        if (newline_returns) cur_col_ = 1;
        continue;
      case '\a':
        continue;
      // Moves left without erasing and stops at column 1. The run ends here because the next
      // character no longer follows on from it.
      case '\b':
        flush();
        if (cur_col_ > 1) --cur_col_;
        continue;
      default:
        break;
    }
    if (run.empty()) run_col = cur_col_;
    put_cell(cur_col_, cur_row_, ch);
    run += char(ch);
    // Wrapping happens as soon as the last column is filled, so the cursor stays inside the grid,
    // and a character in the bottom right cell scrolls the screen at once. A wrap returns to
    // column 1 for both kinds of output.
    if (++cur_col_ > kTextCols) {
      next_row();
      cur_col_ = 1;
    }
  }
  flush();
  touch();
}

// ---- graphics ----

void Screen::set_graphics_unavailable(std::string message) {
  graphics_available_ = false;
  graphics_error_ = std::move(message);
}

// All checks come before enter_mode, so a failed call leaves the mode and the picture as they
// were. A repeated call while the library is open keeps its buffer and just clears the screen
// again.
int Screen::initgraph(int mode) {
  if (!graphics_available_) return graph_result_ = grNotDetected;
  if (mode != VGAHI) return graph_result_ = kGrInvalidMode;
  if (!lib_open_) {
    if (get_mem_) {
      lib_buffer_ = get_mem_(kLibBufferBytes);
      if (!lib_buffer_) return graph_result_ = grNoLoadMem;
    } else {
      own_buffer_.assign(kLibBufferBytes, 0);
    }
    lib_open_ = true;
  }
  enter_mode(Mode::Graphics);
  return graph_result_ = grOk;
}

int Screen::graphresult() {
  // Reading the result resets it, as the classic library does.
  int result = graph_result_;
  graph_result_ = grOk;
  return result;
}

// Does not reset the stored result, unlike graphresult. For grNotDetected the message given to
// set_graphics_unavailable wins if there is one. A code without a case, such as -16, gives
// "Graphics error (-16)".
std::string Screen::grapherrormsg(int error) const {
  switch (error) {
    case grOk:
      return "No error";
    case kGrNoInitGraph:
      return "Graphics not initialised (call initgraph first)";
    case grNotDetected:
      if (!graphics_available_ && !graphics_error_.empty()) return graphics_error_;
      return "No graphics hardware detected";
    case grFileNotFound:
      return "Graphics driver file not found";
    case -4:
      return "Graphics driver file is not valid";
    case grNoLoadMem:
      return "Not enough memory to load the graphics driver";
    case -6:
      return "Out of memory in scan fill";
    case -7:
      return "Out of memory in flood fill";
    case -8:
      return "Font file not found";
    case -9:
      return "Not enough memory to load the font";
    case kGrInvalidMode:
      return "Graphics mode not valid for this driver";
    case -11:
      return "Graphics error";
    case -12:
      return "Graphics input/output error";
    case -13:
      return "Font file is not valid";
    case -14:
      return "Font number is not valid";
    case -15:
      return "Device number is not valid";
    case -18:
      return "Version number is not valid";
    default:
      return "Graphics error (" + std::to_string(error) + ")";
  }
}

void Screen::setgraphmode(int mode) {
  if (!graphics_available_) {
    graph_result_ = grNotDetected;
    return;
  }
  if (mode != VGAHI) {
    graph_result_ = kGrInvalidMode;
    return;
  }
  enter_mode(Mode::Graphics);
}

// Keeps the library buffer, so setgraphmode can go back to graphics without another initgraph;
// closegraph is what releases it.
void Screen::restorecrtmode() { enter_mode(Mode::Text); }

// The buffer is released once however often this is called, but the switch to text mode happens
// each time and clears the text screen even if graphics was never opened.
void Screen::closegraph() {
  if (lib_open_) {
    if (lib_buffer_ && free_mem_) free_mem_(lib_buffer_, kLibBufferBytes);
    lib_buffer_ = nullptr;
    own_buffer_.clear();
    own_buffer_.shrink_to_fit();
    lib_open_ = false;
  }
  enter_mode(Mode::Text);
}

void Screen::cleardevice() {
  std::fill(pixels_.begin(), pixels_.end(), uint8_t(0));
  texts_.clear();
  touch();
}

void Screen::setcolor(int colour) { colour_ = colour & 0x0F; }
int Screen::getcolor() const { return colour_; }

void Screen::setfillstyle(int pattern, int colour) {
  fill_pattern_ = pattern;
  fill_colour_ = colour & 0x0F;
}

void Screen::bar(int left, int top, int right, int bottom) {
  // Corners may come in any order, so they are sorted before clipping. Both edges belong to the
  // bar: 5 to 10 is six pixels.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kGfxWidth - 1);
  bottom = std::min(bottom, kGfxHeight - 1);
  touch();
  // A bar wholly off the screen comes out of the clipping inverted: on a 640-wide screen, 700 to
  // 720 becomes 700 to 639.
  if (left > right || top > bottom) return;
  // Only solid and empty fills exist here; other patterns fill solid.
  const uint8_t c = fill_pattern_ == EMPTY_FILL ? 0 : uint8_t(fill_colour_);
  uint8_t* p = pixels_.data() + size_t(top) * kGfxWidth + left;
  const size_t n = size_t(right - left + 1);
  for (int y = top; y <= bottom; ++y, p += kGfxWidth) std::memset(p, c, n);
  forget_texts_in(left, top, right, bottom);
}

// Horizontal and vertical lines are filled directly, so the general stepping below can rely on
// both differences being non-zero. Just the pixels change: tracked texts stay listed where a line
// crosses them.
void Screen::line(int x1, int y1, int x2, int y2) {
  touch();
  const uint8_t c = uint8_t(colour_);
  uint8_t* const px = pixels_.data();
  if (y1 == y2) {
    if (y1 < 0 || y1 >= kGfxHeight) return;
    int a = std::max(std::min(x1, x2), 0), b = std::min(std::max(x1, x2), kGfxWidth - 1);
    if (a <= b) std::memset(px + size_t(y1) * kGfxWidth + a, c, size_t(b - a + 1));
    return;
  }
  if (x1 == x2) {
    if (x1 < 0 || x1 >= kGfxWidth) return;
    int a = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), kGfxHeight - 1);
    for (uint8_t* p = px + size_t(a) * kGfxWidth + x1; a <= b; ++a, p += kGfxWidth) *p = c;
    return;
  }
  // Step k along the major axis; the minor coordinate is k * minor / major
  // rounded half up, kept as an error term. The step range is clipped to the
  // screen first, so far-off end points cost nothing.
  const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int64_t major = x_major ? std::abs(dx) : std::abs(dy);
  const int64_t minor = x_major ? std::abs(dy) : std::abs(dx);
  const int64_t a0 = x_major ? x1 : y1, b0 = x_major ? y1 : x1;
  const int sa = (x_major ? dx : dy) > 0 ? 1 : -1, sb = (x_major ? dy : dx) > 0 ? 1 : -1;
  const int64_t a_limit = x_major ? kGfxWidth : kGfxHeight;
  const int64_t b_limit = x_major ? kGfxHeight : kGfxWidth;
  int64_t kmin, kmax;
  // Finds the steps whose major coordinate is on the screen. A line from x -10 to 20 has 30 steps
  // and starts at step 10, where x is 0.
  if (sa > 0) {
    kmin = std::max<int64_t>(0, -a0);
    kmax = std::min<int64_t>(major, a_limit - 1 - a0);
  } else {
    kmin = std::max<int64_t>(0, a0 - (a_limit - 1));
    kmax = std::min<int64_t>(major, a0);
  }
  if (kmin > kmax) return;
  const int64_t two_major = 2 * major, two_minor = 2 * minor;
  // 128 bits: k * 2 * minor can pass 64 bits for end points near the int range.
  const __int128 num = static_cast<__int128>(kmin) * two_minor + major;
  int64_t b = b0 + sb * static_cast<int64_t>(num / two_major);
  int64_t err = static_cast<int64_t>(num % two_major);
  int64_t a = a0 + sa * kmin;
  for (int64_t k = kmin; k <= kmax; ++k) {
    // The minor coordinate was not clipped, so steps that are still approaching the screen are
    // passed over without drawing.
    if (b >= 0 && b < b_limit) {
      px[x_major ? b * kGfxWidth + a : a * kGfxWidth + b] = c;
    } else if ((sb > 0 && b >= b_limit) || (sb < 0 && b < 0)) {
      return;  // moving away from the screen
    }
    a += sa;
    err += two_minor;
    // The error term stays below two_major, and two_minor is never larger than two_major, so one
    // subtraction per step is enough.
    if (err >= two_major) {
      err -= two_major;
      b += sb;
    }
  }
}

void Screen::putpixel(int x, int y, int colour) {
  touch();
  if (x < 0 || x >= kGfxWidth || y < 0 || y >= kGfxHeight) return;
  // The mask keeps stored pixels within 0 to 15, the range of the palette.
  pixels_[size_t(y) * kGfxWidth + x] = uint8_t(colour & 0x0F);
}

int Screen::getpixel(int x, int y) const {
  // Outside the screen the answer is 0, the same as for a black pixel.
  if (x < 0 || x >= kGfxWidth || y < 0 || y >= kGfxHeight) return 0;
  return pixels_[size_t(y) * kGfxWidth + x];
}

void Screen::outtextxy(int x, int y, std::string_view s) {
  touch();
  // The bitmap font draws only the set bits: the background stays.
  if (s.empty() || all_blank(s)) return;
  const uint8_t c = uint8_t(colour_);
  for (size_t i = 0; i < s.size(); ++i) {
    // Computed in 64 bits so that a large x or a long string cannot overflow. Glyphs past the
    // right edge end the loop, while those wholly left of the screen are skipped.
    const int64_t gx = int64_t(x) + int64_t(i) * 8;
    if (gx >= kGfxWidth) break;
    if (gx + 7 < 0) continue;
    const uint8_t* glyph = kFont8x8[uint8_t(s[i])];
    for (int row = 0; row < 8; ++row) {
      const int64_t py = int64_t(y) + row;
      if (py < 0 || py >= kGfxHeight) continue;
      uint8_t* p = pixels_.data() + size_t(py) * kGfxWidth;
      // Shifts the row left until no set bits remain. For 0x18 it runs five times and draws
      // columns 3 and 4.
      for (unsigned bits = glyph[row], col = 0; bits; bits = (bits << 1) & 0xFF, ++col) {
        const int64_t px = gx + col;
        if ((bits & 0x80) && px >= 0 && px < kGfxWidth) p[px] = c;
      }
    }
  }
  add_text(x, y, 8, colour_, std::string(s));
}

// Change the hooks only while the library is closed: closegraph hands the buffer to whichever free
// hook is set at that time.
void Screen::set_memory_hooks(GetMem get, FreeMem free) {
  get_mem_ = std::move(get);
  free_mem_ = std::move(free);
}

// ---- texts ----

void Screen::forget_texts_in(int left, int top, int right, int bottom) {
  // The edges are inclusive, and touching one pixel of the box drops the whole entry. Three
  // characters at x 0 reach 23, so an area starting at 24 leaves them listed.
  std::erase_if(texts_, [&](const TrackedText& t) {
    return t.text.x <= right && t.right >= left && t.text.y <= bottom && t.bottom >= top;
  });
}

void Screen::add_text(int x, int y, int height, int colour, std::string text) {
  // Only what can show is tracked, so the box fits in int once clipped.
  const int64_t far_right = int64_t(x) + int64_t(text.size()) * 8 - 1;
  const int64_t far_bottom = int64_t(y) + height - 1;
  if (far_right < 0 || x >= kGfxWidth || far_bottom < 0 || y >= kGfxHeight) return;
  const int right = int(std::min<int64_t>(far_right, kGfxWidth - 1));
  const int bottom = int(std::min<int64_t>(far_bottom, kGfxHeight - 1));
  // Older entries under the new box go first, so a value printed repeatedly in one place is listed
  // once. This also comes before the blank check, which lets spaces remove an entry.
  forget_texts_in(x, y, right, bottom);
  // A run of blanks painted over graphics hides what it covers and shows
  // nothing itself.
  if (all_blank(text)) return;
  // The right and bottom edges are clipped, but x and y keep their values and may be negative for
  // a text that is partly visible.
  texts_.push_back(TrackedText{DrawnText{x, y, colour, std::move(text)}, right, bottom});
}

std::vector<DrawnText> Screen::texts() const {
  std::vector<DrawnText> out;
  out.reserve(texts_.size());
  for (const TrackedText& t : texts_) out.push_back(t.text);
  return out;
}

// ---- dumps ----

std::string Screen::dump(const std::string& dir, const std::string& name) const {
  // Text mode writes the characters and a second file with two hex digits per cell, background
  // first, so 0x1E becomes "1e". Graphics mode writes the picture and the list of texts. If the
  // first file fails, its error is returned and the second is not tried.
  const std::filesystem::path base = std::filesystem::path(dir.empty() ? "." : dir);
  if (mode_ == Mode::Text) {
    std::string txt, attr;
    static const char kHex[] = "0123456789abcdef";
    for (int row = 0; row < kTextRows; ++row) {
      for (int col = 0; col < kTextCols; ++col) {
        const Cell& cell = cells_[size_t(row * kTextCols + col)];
        txt += cp437_to_utf8(cell.ch);
        attr += kHex[cell.attr >> 4];
        attr += kHex[cell.attr & 0x0F];
      }
      txt += '\n';
      attr += '\n';
    }
    std::string error = write_file(base / (name + ".txt"), txt);
    if (error.empty()) error = write_file(base / (name + ".attr"), attr);
    return error;
  }
  std::string error =
      png::write_indexed(base / (name + ".png"), pixels_.data(), kGfxWidth, kGfxHeight);
  if (!error.empty()) return error;
  std::string list;
  for (const TrackedText& t : texts_) {
    // The text goes last on its line because it may contain spaces itself.
    list += std::to_string(t.text.x) + ' ' + std::to_string(t.text.y) + ' ' +
            std::to_string(t.text.colour) + ' ' + to_utf8(t.text.text) + '\n';
  }
  return write_file(base / (name + ".txt"), list);
}

// ---- presenting ----

int frame_height(const Screen& screen) {
  return screen.mode() == Mode::Graphics ? kGfxHeight : kTextFrameHeight;
}

// The caller provides kGfxWidth words per row, for kGfxHeight rows in graphics mode and 16 rows
// per text line in text mode.
void to_rgba(const Screen& screen, uint32_t* out, bool cursor_on) {
  uint32_t rgba[16];
  for (int i = 0; i < 16; ++i) {
    // Red is in the top byte and an opaque alpha in the lowest, so colour 4 is 0xAA0000FF. That is
    // not the layout png::write_rgb takes, which has blue lowest.
    rgba[i] = uint32_t(kPalette[i][0]) << 24 | uint32_t(kPalette[i][1]) << 16 |
              uint32_t(kPalette[i][2]) << 8 | 0xFFu;
  }
  if (screen.mode() == Mode::Graphics) {
    const uint8_t* src = screen.pixels();
    for (size_t i = 0, n = size_t(kGfxWidth) * kGfxHeight; i < n; ++i) out[i] = rgba[src[i] & 0x0F];
    return;
  }
  const Cell* cells = screen.cells();
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const Cell& cell = cells[row * kTextCols + col];
      const uint32_t fg = rgba[cell.attr & 0x0F], bg = rgba[cell.attr >> 4];
      const uint8_t* glyph = kFont8x16[cell.ch];
      uint32_t* p = out + size_t(row * 16) * kGfxWidth + col * 8;
      for (int y = 0; y < 16; ++y, p += kGfxWidth) {
        const unsigned bits = glyph[y];
        for (int x = 0; x < 8; ++x) p[x] = (bits & (0x80u >> x)) ? fg : bg;
      }
    }
  }
  // Reached in text mode alone. The cursor covers the bottom two of the cell's 16 pixel rows in
  // that cell's own foreground colour, and its position counts from 1, hence the subtraction.
  if (cursor_on && screen.cursor_visible()) {
    const int col = screen.wherex() - 1, row = screen.wherey() - 1;
    const uint32_t fg = rgba[cells[row * kTextCols + col].attr & 0x0F];
    for (int y = 14; y < 16; ++y) {
      uint32_t* p = out + size_t(row * 16 + y) * kGfxWidth + col * 8;
      std::fill(p, p + 8, fg);
    }
  }
}

}  // namespace pc
