// Terminal modes and the handlers that restore them (term_state.h).
#include "pc/frontend/term_state.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "pc/dos/signals.h"
#include "pc/frontend/term_pixels.h"

namespace pc::detail {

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

// What takes the screen and the keyboard, and what gives them back; built
// once in terminal_open so that a signal handler only writes them.
//
// The keyboard modes, each ignored by terminals that do not know it:
//   CSI > 1 u      kitty keyboard protocol, "disambiguate": Ctrl-Tab, Alt
//                  with letters and the keypad keys come as CSI u; popped
//                  with CSI < u (each screen keeps its own stack, so it is
//                  pushed on the alternate one and popped before leaving).
//   CSI > 4 ; 2 m  xterm's modifyOtherKeys: Ctrl-Tab as CSI 27;5;9~;
//                  CSI > 4 m puts the terminal's own setting back.
//   CSI ? 1036 h   xterm's metaSendsEscape (and 1039, altSendsEscape):
//   CSI ? 1039 h   Alt-r as ESC r rather than an eighth bit; the terminal's
//                  own settings are saved (CSI ? s) and restored (CSI ? r).
//   ESC =          keypad in application mode: keypad - and + apart from the
//                  main ones; ESC > back to numeric.
// The mode sequences go before the SGR reset, so a terminal that took one
// for colours has it undone at once.
constexpr char kScreenOn[] = "\x1b[?1049h";
constexpr char kKeysOn[] = "\x1b[>1u\x1b[>4;2m\x1b[?1036;1039s\x1b[?1036;1039h";
constexpr char kKeypadOn[] = "\x1b=";
constexpr char kScreenReady[] = "\x1b[?7l\x1b[0m\x1b[2J\x1b[?25l";
constexpr char kScreenReset[] = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr char kKeypadOff[] = "\x1b>";
constexpr char kKeysOff[] = "\x1b[?1036;1039r\x1b[>4m\x1b[<u";
constexpr char kScreenOff[] = "\x1b[?1049l";

struct Sequence {
  char bytes[160] = {};
  size_t size = 0;
  void add(const char* s) {
    while (*s && size + 1 < sizeof bytes) bytes[size++] = *s++;
  }
};
Sequence g_enter, g_leave;

}  // namespace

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

namespace {

// Async-signal-safe.
void restore_terminal() {
  if (!g_term.active) return;
  g_term.active = 0;
  if (g_term.kitty) write_all(g_term.out_fd, kKittyDeleteAll, sizeof kKittyDeleteAll - 1);
  write_all(g_term.out_fd, g_leave.bytes, g_leave.size);
  tcsetattr(g_term.in_fd, TCSANOW, &g_term.saved);
}

void take_terminal() {
  if (g_term.active || !g_term.wanted) return;
  tcsetattr(g_term.in_fd, TCSANOW, &g_term.raw);
  write_all(g_term.out_fd, g_enter.bytes, g_enter.size);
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
SavedHandlers g_saved{};

// A signal the program was started with ignored (nohup, a shell's trap '')
// stays ignored.
void install(int sig, void (*handler)(int), struct sigaction* old) {
  pc::dos::install_signal_handler(sig, handler, old);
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

}  // namespace

void terminal_open(int in_fd, int out_fd, KeyModes modes) {
  g_enter = {};
  g_leave = {};
  if (modes != KeyModes::None) {
    g_enter.add(kScreenOn);
    if (modes == KeyModes::Ask) {
      g_enter.add(kKeysOn);
      g_enter.add(kKeypadOn);
    }
    g_enter.add(kScreenReady);
    g_leave.add(kScreenReset);
    if (modes == KeyModes::Ask) {
      g_leave.add(kKeypadOff);
      g_leave.add(kKeysOff);
    }
    g_leave.add(kScreenOff);
  }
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
    install(kFatalSignals[i], on_fatal_signal, &g_saved.fatal[i]);
  install(SIGTSTP, on_stop_signal, &g_saved.tstp);
  install(SIGCONT, on_continue, &g_saved.cont);
  install(SIGWINCH, on_resize, &g_saved.winch);
  install_fault_handlers();
  g_term.wanted = 1;
  take_terminal();
}

void terminal_close() {
  if (!g_term.wanted) return;
  g_term.wanted = 0;
  restore_terminal();
  g_term.kitty = 0;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &g_saved.fatal[i], nullptr);
  sigaction(SIGTSTP, &g_saved.tstp, nullptr);
  sigaction(SIGCONT, &g_saved.cont, nullptr);
  sigaction(SIGWINCH, &g_saved.winch, nullptr);
  remove_fault_handlers();
}

bool terminal_held() { return g_term.wanted; }
bool terminal_active() { return g_term.active; }
void terminal_suspend() { restore_terminal(); }
void terminal_resume() { take_terminal(); }
bool terminal_take_redraw() { return g_redraw.exchange(false); }
void terminal_set_kitty_images(bool on) { g_term.kitty = on; }
bool terminal_kitty_images() { return g_term.kitty; }
int terminal_in_fd() { return g_term.in_fd; }
int terminal_out_fd() { return g_term.out_fd; }

}  // namespace pc::detail
