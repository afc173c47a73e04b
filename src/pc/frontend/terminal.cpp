// Terminal frontend: the text screen on the controlling terminal with 16-colour
// SGR, keys read raw and decoded into scan codes (term_input.cpp). The
// graphics screen goes out as sixel or kitty images where the terminal shows
// them, else as character cells (term_graphics.h). The terminal's modes and
// their restoring on every way out are in term_state.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/frontend/internal.h"
#include "pc/frontend/term_graphics.h"
#include "pc/frontend/term_pixels.h"
#include "pc/frontend/term_state.h"

namespace pc::detail {

namespace {

// TERM=dumb (or none): no cursor addressing, no colours, no escape
// sequences at all.
bool dumb_terminal() {
  const char* term = std::getenv("TERM");
  return !term || !*term || std::strcmp(term, "dumb") == 0;
}

// Over SSH the link is taken to be slow: sixel frames are then sent at their
// own size rather than enlarged (a full redraw of noise at twice the size is
// about 90 KB, at its own size about 25 KB).
bool slow_link() {
  for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

bool linux_console() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "linux", 5) == 0;
}

// The locale's character set, as the C library would pick it from the
// environment: the first of LC_ALL, LC_CTYPE and LANG that is set.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string lower(v);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// With the kitty keyboard protocol or modifyOtherKeys on, Ctrl-C, Ctrl-Z and
// Ctrl-\ come as key sequences rather than through the terminal driver; they
// keep their signals.
bool is_signal_key(Key k) {
  const int sig = k.ch == 3 ? SIGINT : k.ch == 26 ? SIGTSTP : k.ch == 28 ? SIGQUIT : 0;
  if (sig) raise(sig);
  return sig != 0;
}

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(Pc& pc, std::vector<ScriptItem> script, std::string dump_dir,
                   TermGraphics graphics, int in_fd, int out_fd, bool own_fds)
      : pc_(pc),
        script_(pc, std::move(script), std::move(dump_dir)),
        own_fds_(own_fds),
        graphics_(graphics) {
    terminal_open(in_fd, out_fd,
                  dumb_             ? KeyModes::None
                  : linux_console() ? KeyModes::Plain
                                    : KeyModes::Ask);
  }

  ~TerminalFrontend() override {
    shutdown();
    if (pc_.frontend() == this) pc_.set_frontend(nullptr);
  }

  void shutdown() override {
    if (!terminal_held()) return;
    terminal_close();
    if (own_fds_) {
      close(terminal_in_fd());
      own_fds_ = false;
    }
  }

  DisplayKind kind() const override { return DisplayKind::Terminal; }

  void suspend() override { terminal_suspend(); }
  void resume() override {
    terminal_resume();
    present();
  }

  void poll(Keyboard& keyboard) override {
    if (!script_.done() && script_.poll(keyboard) == ScriptPlayer::Step::Key) return;
    read_keys(keyboard);
    if (!keyboard.queued()) wait_readable(1);  // keeps a polling loop from spinning
  }

  void wait(Keyboard& keyboard) override {
    if (!script_.done() && script_.wait(keyboard, [this] { present(); })) return;
    for (;;) {
      read_keys(keyboard);
      if (keyboard.queued()) return;
      present();
      wait_readable(250);
    }
  }

  void present() override {
    if (!terminal_active()) return;
    bool full = terminal_take_redraw();
    const Screen& s = pc_.screen;
    if (!full && s.version() == shown_version_ && s.mode() == shown_mode_ &&
        s.wherex() == shown_x_ && s.wherey() == shown_y_ && s.cursor_visible() == shown_cursor_)
      return;
    if (dumb_) {
      present_plain();
      return;
    }
    if (s.mode() == Mode::Graphics && !cells_ && !pixels_) choose_graphics();
    const TermSize size = terminal_size();
    // Images are scaled to any size; character cells need the PC's 80x25.
    const bool fits = (s.mode() == Mode::Graphics && pixels_) ||
                      (size.cols >= kTextCols && size.rows >= kTextRows);
    if (!fits) {
      if (!full && size.cols == small_cols_ && size.rows == small_rows_) return;
      std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
      if (terminal_kitty_images()) out += kKittyDeleteAll;
      out += too_small_message(size.cols, size.rows);
      write_all(terminal_out_fd(), out.data(), out.size());
      small_cols_ = size.cols;
      small_rows_ = size.rows;
      return;
    }
    if (small_cols_ >= 0) {  // big enough again: everything anew
      small_cols_ = small_rows_ = -1;
      full = true;
      if (cells_) cells_->invalidate();
    }
    std::string out = "\x1b[?25l";
    if (full) {
      out += "\x1b[0m\x1b[2J";
      shadow_valid_ = false;
    }
    if (s.mode() == Mode::Graphics) {
      present_graphics(&out, full || shown_mode_ != Mode::Graphics);
      shadow_valid_ = false;
    } else {
      if (shown_mode_ == Mode::Graphics && !full) {
        if (terminal_kitty_images()) out += kKittyDeleteAll;
        out += "\x1b[0m\x1b[2J";
      }
      if (shadow_.empty()) shadow_.resize(kTextCols * kTextRows);
      const Cell* cells = s.cells();
      int last_attr = -1, at_row = -1, at_col = -1;
      for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextCols; ++col) {
          const Cell& c = cells[row * kTextCols + col];
          Cell& shown = shadow_[row * kTextCols + col];
          if (shadow_valid_ && shown.ch == c.ch && shown.attr == c.attr) continue;
          if (at_row != row || at_col != col)
            out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
          if (c.attr != last_attr) {
            out += sgr_for_attr(c.attr);
            last_attr = c.attr;
          }
          if (c.ch == 0)
            out += ' ';
          else if (utf8_)
            out += cp437_to_utf8(c.ch);
          else
            out += cp437_to_ascii(c.ch);
          shown = c;
          at_row = row;
          at_col = col + 1;
        }
      }
      shadow_valid_ = true;
      out += "\x1b[" + std::to_string(s.wherey()) + ";" + std::to_string(s.wherex()) + "H";
      if (s.cursor_visible()) out += "\x1b[?25h";
    }
    write_all(terminal_out_fd(), out.data(), out.size());
    shown_version_ = s.version();
    shown_mode_ = s.mode();
    shown_x_ = s.wherex();
    shown_y_ = s.wherey();
    shown_cursor_ = s.cursor_visible();
  }

 private:
  static constexpr int kEscTimeoutMs = 40;
  // A terminal answers its device attributes at once; one that does not
  // within this time gets character cells.
  static constexpr int kQueryTimeoutMs = 300;

  struct TermSize {
    int cols = kTextCols, rows = kTextRows, cell_w = 0, cell_h = 0;
  };
  TermSize terminal_size() const {
    TermSize t{kTextCols, kTextRows, replies_.cell_width_px, replies_.cell_height_px};
    winsize ws{};
    if (ioctl(terminal_out_fd(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      t.cols = ws.ws_col;
      t.rows = ws.ws_row;
      if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        t.cell_w = ws.ws_xpixel / t.cols;
        t.cell_h = ws.ws_ypixel / t.rows;
      }
    }
    return t;
  }

  // The screen's texts as plain lines, written again when they change after
  // a key, else at most once a minute (a clock on the screen would otherwise
  // fill the terminal with copies). Text mode gives its 25 lines; graphics
  // mode the texts drawn on it, each line where it stands.
  void present_plain() {
    const Screen& s = pc_.screen;
    std::vector<std::string> lines(kTextRows);
    if (s.mode() == Mode::Graphics) {
      plain_texts_.update(s);
      std::vector<char> grid(size_t(kTextCols) * kTextRows, ' ');
      for (const PlacedChar& p : lay_out_texts(plain_texts_.glyphs(), kTextCols, kTextRows))
        grid[size_t(p.index)] = cp437_to_ascii(p.cp437);
      for (int row = 0; row < kTextRows; ++row)
        lines[size_t(row)].assign(grid.data() + size_t(row) * kTextCols, kTextCols);
    } else {
      plain_texts_.clear();
      for (int row = 0; row < kTextRows; ++row)
        for (int col = 0; col < kTextCols; ++col) {
          const uint8_t ch = s.cells()[row * kTextCols + col].ch;
          if (ch == 0)
            lines[size_t(row)] += ' ';
          else if (utf8_)
            lines[size_t(row)] += cp437_to_utf8(ch);
          else
            lines[size_t(row)] += cp437_to_ascii(ch);
        }
    }
    std::string text;
    for (std::string& line : lines) {
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + "\n";
    }
    text.erase(text.find_last_not_of('\n') + 1);
    shown_version_ = s.version();
    shown_mode_ = s.mode();
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (text == plain_shown_) return;
    if (!key_since_plain_ && !plain_shown_.empty() && now - plain_at_ < minutes(1)) return;
    const std::string out = "\n" + text + "\n";
    write_all(terminal_out_fd(), out.data(), out.size());
    plain_shown_ = text;
    plain_at_ = now;
    key_since_plain_ = false;
  }

  static std::string too_small_message(int cols, int rows) {
    const std::string words = "This terminal is " + std::to_string(cols) + "x" +
                              std::to_string(rows) + "; the screen needs " +
                              std::to_string(kTextCols) + "x" + std::to_string(kTextRows) +
                              ". Make the terminal larger or its font smaller.";
    // Wrapped at word ends to the width there is.
    std::string out;
    int row = 1;
    size_t at = 0;
    const size_t width = size_t(std::max(cols, 1));
    while (at < words.size() && row <= rows) {
      size_t end = std::min(words.size(), at + width);
      if (end < words.size()) {
        const size_t space = words.rfind(' ', end);
        if (space != std::string::npos && space > at) end = space;
      }
      out += "\x1b[" + std::to_string(row++) + ";1H" + words.substr(at, end - at);
      at = end;
      while (at < words.size() && words[at] == ' ') ++at;
    }
    return out;
  }

  void present_graphics(std::string* out, bool full) {
    const TermSize size = terminal_size();
    const int cols = size.cols, rows = size.rows, cell_w = size.cell_w, cell_h = size.cell_h;
    if (pixels_) {
      *out += pixels_->update(pc_.screen, cols, rows, cell_w, cell_h, full);
    } else {
      if (full) cells_->invalidate();
      cells_->render(pc_.screen, cols, rows);
      *out += cells_->update(full);
    }
  }

  void choose_graphics() {
    TermGraphics want = graphics_;
    if (want != TermGraphics::Braille && want != TermGraphics::Blocks) {
      // Asked even when forced: the cell size scales the pixels.
      const std::string q = graphics_query();
      write_all(terminal_out_fd(), q.data(), q.size());
      queried_ = true;
      using namespace std::chrono;
      const auto deadline = steady_clock::now() + milliseconds(kQueryTimeoutMs);
      while (!replies_.answered) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0 || !wait_readable(int(left))) break;
        read_available();
        take_graphics_replies(&input_, &replies_);
      }
      // The Linux console's fonts have the half blocks (they are in CP437)
      // but no braille.
      const bool console = linux_console();
      // Without UTF-8 neither braille nor half blocks can be written: one
      // colour a cell then.
      if (want == TermGraphics::Auto)
        want = replies_.kitty   ? TermGraphics::Kitty
               : replies_.sixel ? TermGraphics::Sixel
               : !utf8_         ? TermGraphics::Auto
               : console        ? TermGraphics::Blocks
                                : TermGraphics::Braille;
    }
    switch (want) {
      case TermGraphics::Kitty:
        pixels_ = std::make_unique<PixelRenderer>(PixelProtocol::Kitty);
        terminal_set_kitty_images(true);
        break;
      case TermGraphics::Sixel:
        pixels_ = std::make_unique<PixelRenderer>(PixelProtocol::Sixel, slow_link() ? 1 : 0);
        break;
      case TermGraphics::Blocks:
        cells_ = std::make_unique<CellRenderer>(CellStyle::Blocks);
        break;
      case TermGraphics::Auto:
        cells_ = std::make_unique<CellRenderer>(CellStyle::Colour);
        break;
      default:
        cells_ = std::make_unique<CellRenderer>(CellStyle::Braille);
        break;
    }
  }

  bool wait_readable(int timeout_ms) {
    pollfd p{terminal_in_fd(), POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }

  // A raw read gives 0 both for no byte and for a hang-up; poll tells them apart.
  bool hung_up() {
    pollfd p{terminal_in_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
  }

  void read_available() {
    char buf[256];
    for (;;) {
      ssize_t n = ::read(terminal_in_fd(), buf, sizeof buf);
      if (n > 0) {
        input_.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A hang-up reads as an end of input or an error: a program that can
      // end itself (a recording) is asked first, and nothing more is read.
      if ((n == 0 ? hung_up() : n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) && pc_.on_close &&
          pc_.on_close()) {
        hung_up_ = true;
        return;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        terminal_suspend();
        std::fprintf(stderr, "the terminal went away: %s\n", std::strerror(errno));
        pc_.exit_program(1);
      }
      return;
    }
  }

  void read_keys(Keyboard& keyboard) {
    if (!terminal_active() || hung_up_) return;  // stopped in the background, or gone
    read_available();
    // Late answers to the graphics query are no keys.
    if (queried_) take_graphics_replies(&input_, &replies_);
    std::vector<Key> keys;
    for (;;) {
      input_.erase(0, decode_terminal_input(input_, true, &keys, high_bytes_));
      if (input_.empty()) break;
      // An escape sequence's bytes come together; alone, ESC is the Esc key.
      if (!wait_readable(kEscTimeoutMs)) {
        input_.erase(0, decode_terminal_input(input_, false, &keys, high_bytes_));
        break;
      }
      read_available();
    }
    for (Key k : keys)
      if (!is_signal_key(k)) keyboard.push(k);
    if (!keys.empty()) key_since_plain_ = true;
  }

  Pc& pc_;
  ScriptPlayer script_;
  bool own_fds_;
  std::string input_;
  const bool dumb_ = dumb_terminal();
  const bool utf8_ = locale_is_utf8();
  int small_cols_ = -1, small_rows_ = -1;  // the size the too-small message is for
  TextLayer plain_texts_;
  std::string plain_shown_;
  std::chrono::steady_clock::time_point plain_at_{};
  bool key_since_plain_ = false;
  HighBytes high_bytes_ = utf8_ ? HighBytes::Utf8 : HighBytes::Meta;
  std::vector<Cell> shadow_;
  bool shadow_valid_ = false;
  uint64_t shown_version_ = ~uint64_t(0);
  Mode shown_mode_ = Mode::Text;
  int shown_x_ = -1, shown_y_ = -1;
  bool shown_cursor_ = false;
  TermGraphics graphics_;
  bool queried_ = false;
  bool hung_up_ = false;  // the terminal went away and a recording is ending
  TerminalReplies replies_;
  std::unique_ptr<CellRenderer> cells_;
  std::unique_ptr<PixelRenderer> pixels_;
};

}  // namespace

std::unique_ptr<Frontend> make_terminal(Pc& pc, std::vector<ScriptItem> script,
                                        std::string dump_dir, TermGraphics graphics,
                                        std::string* error) {
  if (terminal_held()) {
    *error = "the terminal is already in use by another frontend";
    return nullptr;
  }
  int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
  bool own = false;
  if (!isatty(in_fd) || !isatty(out_fd)) {
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *error = std::string(
                   "no terminal to show the screen on: standard input and output are not "
                   "a terminal and /dev/tty cannot be opened (") +
               std::strerror(errno) + ")";
      return nullptr;
    }
    in_fd = out_fd = fd;
    own = true;
  }
  return std::make_unique<TerminalFrontend>(pc, std::move(script), std::move(dump_dir), graphics,
                                            in_fd, out_fd, own);
}

}  // namespace pc::detail
