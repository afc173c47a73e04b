#pragma once
// The VGA screen of the stand-in PC: an 80x25 text mode and the 640x480
// 16-colour graphics mode. Everything is drawn into these cells and pixels;
// frontends only present them, so a headless dump is exactly what a window
// shows.
//
// Text console, conio style: cputs/cprintf write with the current colours;
// '\r' returns to column 1, '\n' moves down one row and keeps the column.
// puts_plain/printf (the stdio kind, also standard error) behave the same
// except that '\n' also returns to column 1. Text wraps at column 80 and the
// screen scrolls up at row 25. While graphics mode is on, console output draws
// 8x16 glyphs at ((column-1)*8, (row-1)*16) as a VGA BIOS does: the glyph in
// the text colour on a cell filled with the text background colour.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr int kTextCols = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kGfxWidth = 640;
inline constexpr int kGfxHeight = 480;

// clang-format off
enum Colour : int {
  BLACK = 0, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
  DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};
// clang-format on

// Graphics library error numbers, as the graphics driver reports them.
inline constexpr int grOk = 0;
inline constexpr int grNotDetected = -2;
inline constexpr int grFileNotFound = -3;
inline constexpr int grNoLoadMem = -5;
inline constexpr int VGAHI = 2;  // 640x480x16
inline constexpr int SOLID_FILL = 1;
inline constexpr int EMPTY_FILL = 0;

enum class Mode { Text, Graphics };

struct Cell {
  uint8_t ch = ' ';     // CP437
  uint8_t attr = 0x07;  // foreground | background << 4
};

// A text drawn by outtextxy (or console output over graphics) that is still
// on screen: not yet covered by a bar, a clear or another text.
struct DrawnText {
  int x = 0;
  int y = 0;
  int colour = 0;
  std::string text;
};

// RGB of the 16 standard colours.
extern const uint8_t kPalette[16][3];
// 8x8 and 8x16 fonts, 256 CP437 glyphs each, one byte per row, MSB leftmost.
extern const uint8_t kFont8x8[256][8];
extern const uint8_t kFont8x16[256][16];
// CP437 byte to UTF-8, for text dumps and the terminal.
const char* cp437_to_utf8(uint8_t ch);

class Screen {
 public:
  Screen();

  Mode mode() const { return mode_; }

  // ---- text console ----
  void textmode();  // enter text mode: clears, cursor to 1,1
  void clrscr();    // fills with blanks in the current attribute
  void gotoxy(int col, int row);
  int wherex() const;
  int wherey() const;
  void textcolor(int colour);
  void textbackground(int colour);
  int text_attr() const;
  void cputs(std::string_view s);
  int cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vcprintf(const char* fmt, va_list ap);
  void puts_plain(std::string_view s);
  int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vprintf(const char* fmt, va_list ap);
  void set_cursor_visible(bool visible);
  bool cursor_visible() const;

  // ---- graphics ----
  // The frontend says whether it can show graphics; when it cannot, initgraph
  // fails with grNotDetected and this message as the library's error text.
  void set_graphics_unavailable(std::string message);
  // Starts graphics in `mode` (only VGAHI exists). Calls the memory hooks for
  // the library's own buffer. Returns grOk or an error number; also kept for
  // graphresult().
  int initgraph(int mode = VGAHI);
  int graphresult();
  std::string grapherrormsg(int error) const;
  void setgraphmode(int mode);  // enter graphics mode again (clears)
  void restorecrtmode();        // back to text mode (clears)
  void closegraph();            // frees the library buffer, text mode
  void cleardevice();
  void setcolor(int colour);
  int getcolor() const;
  void setfillstyle(int pattern, int colour);
  void bar(int left, int top, int right, int bottom);  // inclusive corners
  void line(int x1, int y1, int x2, int y2);           // clipped to the screen
  void putpixel(int x, int y, int colour);
  int getpixel(int x, int y) const;
  void outtextxy(int x, int y, std::string_view s);  // 8x8 font, current colour
  int getmaxx() const { return kGfxWidth - 1; }
  int getmaxy() const { return kGfxHeight - 1; }
  int getgraphmode() const { return VGAHI; }
  std::string getdrivername() const { return "EGAVGA"; }

  // The graphics library's memory hooks (the program supplies them).
  using GetMem = std::function<void*(unsigned size)>;
  using FreeMem = std::function<void(void* block, unsigned size)>;
  void set_memory_hooks(GetMem get, FreeMem free);

  // ---- what frontends and dumps read ----
  const Cell* cells() const { return cells_.data(); }       // 80*25, row-major
  const uint8_t* pixels() const { return pixels_.data(); }  // 640*480 colour indices
  std::vector<DrawnText> texts() const;
  // Grows on every change, so a frontend presents only when it moved.
  uint64_t version() const { return version_; }

  // Writes NAME.txt and NAME.attr (text mode) or NAME.png and NAME.txt
  // (graphics mode) into `dir`. Returns an error message, empty on success.
  std::string dump(const std::string& dir, const std::string& name) const;

 private:
  void console_write(std::string_view s, bool newline_returns);
  void put_cell(int col, int row, uint8_t ch);
  void scroll_up();
  void touch() { ++version_; }
  void forget_texts_in(int left, int top, int right, int bottom);
  void add_text(int x, int y, int height, int colour, std::string text);
  void enter_mode(Mode mode);
  void draw_cell_glyph(int col, int row, uint8_t ch);

  // A drawn text with the box its glyph cells cover (inclusive).
  struct TrackedText {
    DrawnText text;
    int right = 0, bottom = 0;
  };

  Mode mode_ = Mode::Text;
  std::vector<Cell> cells_;
  std::vector<uint8_t> pixels_;
  std::vector<TrackedText> texts_;
  int cur_col_ = 1, cur_row_ = 1;
  int attr_ = 0x07;
  bool cursor_visible_ = true;
  int colour_ = WHITE;
  int fill_pattern_ = SOLID_FILL, fill_colour_ = WHITE;
  int graph_result_ = grOk;
  bool graphics_available_ = true;
  std::string graphics_error_;
  GetMem get_mem_;
  FreeMem free_mem_;
  bool lib_open_ = false;         // the library holds its buffer
  void* lib_buffer_ = nullptr;    // from GetMem, returned through FreeMem
  std::vector<char> own_buffer_;  // when the program set no hooks
  uint64_t version_ = 0;
};

// Height of the frame to_rgba writes for the current mode: 480 in graphics
// mode, 400 in text mode (80x25 cells of the 8x16 font). The width is always
// kGfxWidth.
inline constexpr int kTextFrameHeight = kTextRows * 16;
int frame_height(const Screen& screen);

// Converts what the screen shows into 32-bit pixels 0xRRGGBBAA (alpha 0xFF;
// SDL_PIXELFORMAT_RGBA8888), row-major, kGfxWidth x frame_height(screen).
// `out` must hold kGfxWidth * kGfxHeight pixels. In text mode the cells are
// drawn with the 8x16 font and, when `cursor_on` and the cursor is visible, an
// underline cursor in the cell's foreground colour, so a frontend blinks it by
// alternating the flag.
void to_rgba(const Screen& screen, uint32_t* out, bool cursor_on = false);

}  // namespace pc
