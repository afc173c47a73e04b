// Terminal frontend: the text screen on the controlling terminal with 16-colour
// SGR, keys read raw and decoded into scan codes. The graphics screen goes out
// as sixel or kitty images where the terminal shows them, else as character
// cells (term_graphics.h).
//
// The terminal must come back as it was on every way out. The saved modes sit
// in one process-wide record that async-signal-safe code can reach: a normal
// shutdown, exit() (atexit), the fatal signals (restore, then die of the same
// signal), crashes (restore, then the previous handler) and job control
// (SIGTSTP gives the terminal back before stopping, the return takes it again
// and redraws).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "pc/frontend/internal.h"
#include "pc/frontend/term_graphics.h"
#include "pc/frontend/term_pixels.h"

namespace pc::detail {

// ---- input decoding ----

namespace {

KeyMod mod_from_param(int m) {
  // xterm: 1 + (1 shift, 2 alt, 4 ctrl).
  int bits = m > 1 ? m - 1 : 0;
  if (bits & 4) return KeyMod::Ctrl;
  if (bits & 2) return KeyMod::Alt;
  if (bits & 1) return KeyMod::Shift;
  return KeyMod::None;
}

// Key for a character code with modifiers (CSI u and modifyOtherKeys forms).
void push_modified_char(int code, KeyMod mod, std::vector<Key>* out) {
  if (code == 9) {
    if (mod == KeyMod::Ctrl)
      out->push_back(key::extended(scan::CtrlTab));
    else if (mod == KeyMod::Shift)
      out->push_back(key::extended(scan::ShiftTab));
    else
      out->push_back(key::Tab);
    return;
  }
  if (code <= 0 || code >= 128) return;
  uint8_t ch = static_cast<uint8_t>(code);
  if (mod == KeyMod::Alt) {
    if (Key k = alt_key(ch); k.scan) out->push_back(k);
  } else if (mod == KeyMod::Ctrl && std::isalpha(ch)) {
    out->push_back(Key{static_cast<uint8_t>(ch & 0x1F), scan::of_char(ch)});
  } else {
    out->push_back(char_key(ch));
  }
}

void push_tilde_key(int code, KeyMod mod, std::vector<Key>* out) {
  switch (code) {
    case 1:
    case 7:
      out->push_back(nav_key(scan::Home, mod));
      return;
    case 2:
      out->push_back(nav_key(scan::Ins, mod));
      return;
    case 3:
      out->push_back(nav_key(scan::Del, mod));
      return;
    case 4:
    case 8:
      out->push_back(nav_key(scan::End, mod));
      return;
    case 5:
      out->push_back(nav_key(scan::PgUp, mod));
      return;
    case 6:
      out->push_back(nav_key(scan::PgDn, mod));
      return;
    default:
      break;
  }
  static constexpr int kFn[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4},  {15, 5},  {17, 6},
                                   {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
  for (auto& f : kFn)
    if (f[0] == code) out->push_back(function_key(f[1], mod));
}

void push_letter_final(char final, KeyMod mod, std::vector<Key>* out) {
  switch (final) {
    case 'A':
      out->push_back(nav_key(scan::Up, mod));
      break;
    case 'B':
      out->push_back(nav_key(scan::Down, mod));
      break;
    case 'C':
      out->push_back(nav_key(scan::Right, mod));
      break;
    case 'D':
      out->push_back(nav_key(scan::Left, mod));
      break;
    case 'H':
      out->push_back(nav_key(scan::Home, mod));
      break;
    case 'F':
      out->push_back(nav_key(scan::End, mod));
      break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      out->push_back(function_key(final - 'P' + 1, mod));
      break;
    case 'M':
      out->push_back(key::Enter);
      break;  // keypad Enter in application mode
    default:
      break;
  }
}

// Decodes one escape sequence at the front of `s` (s[0] is ESC). Returns the
// bytes used, 0 when the sequence is not complete yet.
size_t decode_escape(std::string_view s, std::vector<Key>* out) {
  if (s.size() < 2) return 0;
  unsigned char c = static_cast<unsigned char>(s[1]);
  if (c == '[' || c == 'O') {
    if (s.size() < 3) return 0;
    if (c == '[' && s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
      if (s.size() < 4) return 0;
      if (s[3] >= 'A' && s[3] <= 'E') out->push_back(function_key(s[3] - 'A' + 1));
      return 4;
    }
    size_t j = 2;
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool any_digit = false;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == ':' ||
                            s[j] == '<' || s[j] == '=' || s[j] == '>' || s[j] == '?')) {
      if (s[j] >= '0' && s[j] <= '9') {
        if (count < 4) params[count] = params[count] * 10 + (s[j] - '0');
        any_digit = true;
      } else if (s[j] == ';' || s[j] == ':') {
        ++count;
      }
      if (j > 40) return j;  // runaway: drop it
      ++j;
    }
    if (j >= s.size()) return 0;
    char final = s[j];
    int p1 = any_digit ? params[0] : 1;
    KeyMod mod = mod_from_param(params[1]);
    if (c == 'O') {
      if (final >= 'j' && final <= 'y') {  // keypad in application mode
        static const char kKeypad[] = "*+,-./0123456789";
        out->push_back(char_key(static_cast<uint8_t>(kKeypad[final - 'j'])));
      } else {
        push_letter_final(final, mod_from_param(any_digit ? params[0] : 0), out);
      }
      return j + 1;
    }
    switch (final) {
      case '~':
        if (p1 == 27)
          push_modified_char(params[2], mod, out);  // xterm modifyOtherKeys
        else
          push_tilde_key(p1, mod, out);
        break;
      case '^':
        push_tilde_key(p1, KeyMod::Ctrl, out);
        break;  // rxvt
      case '$':
        push_tilde_key(p1, KeyMod::Shift, out);
        break;  // rxvt
      case '@':
        push_tilde_key(p1, KeyMod::Ctrl, out);
        break;  // rxvt
      case 'u':
        push_modified_char(p1, mod, out);
        break;
      case 'Z':
        out->push_back(key::extended(scan::ShiftTab));
        break;
      default:
        if (final >= 0x40 && final <= 0x7E)
          push_letter_final(final, mod, out);
        else
          return j;  // not a final byte: drop the start and go on
        break;
    }
    return j + 1;
  }
  if (c == 0x1B) {  // ESC ESC: the first one was pressed alone
    out->push_back(key::Esc);
    return 1;
  }
  if (c == 0x7F || c == 8) {
    out->push_back(key::extended(14));  // Alt-Backspace
    return 2;
  }
  if (c >= 0x20 && c < 0x7F) {
    // Alt with a key sends ESC and the key. A terminal cannot tell the keypad's
    // - and + from the main ones, so Alt with either walks the search list.
    if (c == '-')
      out->push_back(key::extended(scan::AltKpMinus));
    else if (c == '+')
      out->push_back(key::extended(scan::AltKpPlus));
    else if (Key k = alt_key(c); k.scan)
      out->push_back(k);
    return 2;
  }
  out->push_back(key::Esc);
  return 1;
}

size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

size_t decode_terminal_input(std::string_view in, bool more_may_come, std::vector<Key>* out) {
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1B) {
      size_t n = decode_escape(in.substr(i), out);
      if (n == 0) {
        if (more_may_come) break;
        out->push_back(key::Esc);
        n = 1;
      }
      i += n;
    } else if (c >= 0x80) {
      size_t n = utf8_length(c);
      if (i + n > in.size()) {
        if (more_may_come) break;
        n = in.size() - i;
      }
      if (uint8_t ch = cp437_from_utf8(in.substr(i, n))) out->push_back(Key{ch, 0});
      i += n;
    } else if (c == 0x7F || c == 8) {
      out->push_back(key::Backspace);
      ++i;
    } else if (c == 0) {
      ++i;  // Ctrl-Space: nothing on a PC
    } else {
      out->push_back(char_key(c));
      ++i;
    }
  }
  return i;
}

// ---- terminal state shared with signal handlers ----

namespace {

struct TerminalState {
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  termios raw{};
  volatile sig_atomic_t active = 0;  // raw mode and the alternate screen are on
  volatile sig_atomic_t wanted = 0;  // a terminal frontend is alive
  volatile sig_atomic_t kitty = 0;   // kitty images may be on the screen
};
TerminalState g_term;
std::atomic<bool> g_redraw{false};

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Async-signal-safe.
void restore_terminal() {
  if (!g_term.active) return;
  g_term.active = 0;
  if (g_term.kitty) write_all(g_term.out_fd, kKittyDeleteAll, sizeof kKittyDeleteAll - 1);
  write_all(g_term.out_fd, kLeaveScreen, sizeof kLeaveScreen - 1);
  tcsetattr(g_term.in_fd, TCSANOW, &g_term.saved);
}

void take_terminal() {
  if (g_term.active || !g_term.wanted) return;
  tcsetattr(g_term.in_fd, TCSANOW, &g_term.raw);
  write_all(g_term.out_fd, kEnterScreen, sizeof kEnterScreen - 1);
  g_term.active = 1;
  g_redraw = true;
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

void on_stop_signal(int sig) {
  int saved_errno = errno;
  restore_terminal();
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, &mine);
  unblock(sig);
  raise(sig);  // stops here until continued
  sigaction(sig, &mine, nullptr);
  take_terminal();
  errno = saved_errno;
}

// A crash (SIGSEGV and its kin) gives the terminal back, then hands the
// signal to whoever had it before (the default action, or a sanitizer that
// reports the fault): returning re-runs the faulting instruction under the
// old handler. A fault signal sent by kill() is raised again instead.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_fault_saved[std::size(kFaultSignals)];

void on_fault_signal(int sig, siginfo_t* info, void*) {
  restore_terminal();
  for (size_t i = 0; i < std::size(kFaultSignals); ++i)
    if (kFaultSignals[i] == sig) sigaction(sig, &g_fault_saved[i], nullptr);
  if (!info || info->si_code <= 0) {
    unblock(sig);
    raise(sig);
  }
}

void on_continue(int) {
  int saved_errno = errno;
  take_terminal();  // also after a SIGSTOP from outside
  g_redraw = true;
  errno = saved_errno;
}

void on_resize(int) { g_redraw = true; }

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

struct SavedHandlers {
  struct sigaction fatal[std::size(kFatalSignals)];
  struct sigaction tstp, cont, winch;
};

void install(int sig, void (*handler)(int), struct sigaction* old) {
  // A signal the program was started with ignored (nohup, a shell's trap '')
  // stays ignored.
  sigaction(sig, nullptr, old);
  if (old->sa_handler == SIG_IGN && !(old->sa_flags & SA_SIGINFO)) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void install_fault_handlers() {
  for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(kFaultSignals[i], &sa, &g_fault_saved[i]);
  }
}

void remove_fault_handlers() {
  for (size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &g_fault_saved[i], nullptr);
}

// ---- the frontend ----

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(Pc& pc, std::vector<ScriptItem> script, std::string dump_dir,
                   TermGraphics graphics, int in_fd, int out_fd, bool own_fds)
      : pc_(pc),
        script_(pc, std::move(script), std::move(dump_dir)),
        own_fds_(own_fds),
        graphics_(graphics) {
    g_term.in_fd = in_fd;
    g_term.out_fd = out_fd;
    tcgetattr(in_fd, &g_term.saved);
    termios raw = g_term.saved;
    // Signals stay on: Ctrl-C and Ctrl-Z behave as in any terminal program.
    raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_term.raw = raw;
    static bool atexit_done = false;
    if (!atexit_done) {
      std::atexit(restore_terminal);
      atexit_done = true;
    }
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      install(kFatalSignals[i], on_fatal_signal, &saved_.fatal[i]);
    install(SIGTSTP, on_stop_signal, &saved_.tstp);
    install(SIGCONT, on_continue, &saved_.cont);
    install(SIGWINCH, on_resize, &saved_.winch);
    install_fault_handlers();
    g_term.wanted = 1;
    take_terminal();
  }

  ~TerminalFrontend() override {
    shutdown();
    if (pc_.frontend() == this) pc_.set_frontend(nullptr);
  }

  void shutdown() override {
    if (!g_term.wanted) return;
    g_term.wanted = 0;
    restore_terminal();
    g_term.kitty = 0;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      sigaction(kFatalSignals[i], &saved_.fatal[i], nullptr);
    sigaction(SIGTSTP, &saved_.tstp, nullptr);
    sigaction(SIGCONT, &saved_.cont, nullptr);
    sigaction(SIGWINCH, &saved_.winch, nullptr);
    remove_fault_handlers();
    if (own_fds_) {
      close(g_term.in_fd);
      own_fds_ = false;
    }
  }

  DisplayKind kind() const override { return DisplayKind::Terminal; }

  void suspend() override { restore_terminal(); }
  void resume() override {
    take_terminal();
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
    if (!g_term.active) return;
    bool full = g_redraw.exchange(false);
    const Screen& s = pc_.screen;
    if (!full && s.version() == shown_version_ && s.mode() == shown_mode_ &&
        s.wherex() == shown_x_ && s.wherey() == shown_y_ && s.cursor_visible() == shown_cursor_)
      return;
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
        if (g_term.kitty) out += kKittyDeleteAll;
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
          out += c.ch == 0 ? " " : cp437_to_utf8(c.ch);
          shown = c;
          at_row = row;
          at_col = col + 1;
        }
      }
      shadow_valid_ = true;
      out += "\x1b[" + std::to_string(s.wherey()) + ";" + std::to_string(s.wherex()) + "H";
      if (s.cursor_visible()) out += "\x1b[?25h";
    }
    write_all(g_term.out_fd, out.data(), out.size());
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

  void present_graphics(std::string* out, bool full) {
    if (!cells_ && !pixels_) choose_graphics();
    int cols = kTextCols, rows = kTextRows, cell_w = replies_.cell_width_px,
        cell_h = replies_.cell_height_px;
    winsize ws{};
    if (ioctl(g_term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = ws.ws_col;
      rows = ws.ws_row;
      if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        cell_w = ws.ws_xpixel / cols;
        cell_h = ws.ws_ypixel / rows;
      }
    }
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
      write_all(g_term.out_fd, q.data(), q.size());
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
      const char* term = std::getenv("TERM");
      const bool console = term && std::strncmp(term, "linux", 5) == 0;
      if (want == TermGraphics::Auto)
        want = replies_.kitty   ? TermGraphics::Kitty
               : replies_.sixel ? TermGraphics::Sixel
               : console        ? TermGraphics::Blocks
                                : TermGraphics::Braille;
    }
    switch (want) {
      case TermGraphics::Kitty:
        pixels_ = std::make_unique<PixelRenderer>(PixelProtocol::Kitty);
        g_term.kitty = 1;
        break;
      case TermGraphics::Sixel:
        pixels_ = std::make_unique<PixelRenderer>(PixelProtocol::Sixel);
        break;
      case TermGraphics::Blocks:
        cells_ = std::make_unique<CellRenderer>(CellStyle::Blocks);
        break;
      default:
        cells_ = std::make_unique<CellRenderer>(CellStyle::Braille);
        break;
    }
  }

  bool wait_readable(int timeout_ms) {
    pollfd p{g_term.in_fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }

  // A raw read gives 0 both for no byte and for a hang-up; poll tells them apart.
  bool hung_up() {
    pollfd p{g_term.in_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
  }

  void read_available() {
    char buf[256];
    for (;;) {
      ssize_t n = ::read(g_term.in_fd, buf, sizeof buf);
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
        restore_terminal();
        std::fprintf(stderr, "the terminal went away: %s\n", std::strerror(errno));
        pc_.exit_program(1);
      }
      return;
    }
  }

  void read_keys(Keyboard& keyboard) {
    if (!g_term.active || hung_up_) return;  // stopped in the background, or gone
    read_available();
    // Late answers to the graphics query are no keys.
    if (queried_) take_graphics_replies(&input_, &replies_);
    std::vector<Key> keys;
    for (;;) {
      input_.erase(0, decode_terminal_input(input_, true, &keys));
      if (input_.empty()) break;
      // An escape sequence's bytes come together; alone, ESC is the Esc key.
      if (!wait_readable(kEscTimeoutMs)) {
        input_.erase(0, decode_terminal_input(input_, false, &keys));
        break;
      }
      read_available();
    }
    for (Key k : keys) keyboard.push(k);
  }

  Pc& pc_;
  ScriptPlayer script_;
  bool own_fds_;
  SavedHandlers saved_{};
  std::string input_;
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
  if (g_term.wanted) {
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
