#include "pc/frontend/frontend.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pc/frontend/internal.h"

namespace pc {

namespace fs = std::filesystem;

namespace detail {

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A blocking read may wait this long for the sound card's input to drain;
// the program is not taking halves while it waits for a key, so a longer
// wait could never end.
constexpr int64_t kWaitAudioInKeyReadMs = 10000;

}  // namespace

// ---- script player ----

ScriptPlayer::ScriptPlayer(Pc& pc, std::vector<ScriptItem> items, std::string dump_dir)
    : pc_(pc), items_(std::move(items)), dump_dir_(std::move(dump_dir)) {}

void ScriptPlayer::dump(const std::string& name) {
  std::string err = pc_.screen.dump(dump_dir_.empty() ? "." : dump_dir_, name);
  if (!err.empty()) {
    std::fprintf(stderr, "cannot write the screen dump %s: %s\n", name.c_str(), err.c_str());
    pc_.exit_program(1);
  }
  if (after_dump) after_dump(name);
}

// On a virtual clock a <wait N> lets N seconds of audio pass while the sound
// card runs (the card moves the clock by the time its samples stand for), and
// moves the clock at once over what is left when nothing more can come.
ScriptPlayer::Step ScriptPlayer::poll(Keyboard& keyboard) {
  if (hold_until_ms_ >= 0) {
    const int64_t now = pc_.clock().monotonic_ms();
    if (now < hold_until_ms_) {
      if (!pc_.clock().is_virtual() || (pc_.audio_pending && pc_.audio_pending()))
        return Step::Held;
      static_cast<VirtualClock&>(pc_.clock()).advance_ms(hold_until_ms_ - now);
    }
    hold_until_ms_ = -1;
  }
  while (next_ < items_.size()) {
    const ScriptItem& item = items_[next_];
    switch (item.kind) {
      case ScriptItem::Kind::Key:
        keyboard.push(item.key);
        ++next_;
        return Step::Key;
      case ScriptItem::Kind::Dump:
        ++next_;
        dump(item.name);
        break;
      case ScriptItem::Kind::Wait:
        ++next_;
        if (pc_.clock().is_virtual() && !(pc_.audio_pending && pc_.audio_pending())) {
          static_cast<VirtualClock&>(pc_.clock()).advance_ms(int64_t(item.seconds) * 1000);
        } else {
          hold_until_ms_ = pc_.clock().monotonic_ms() + int64_t(item.seconds) * 1000;
        }
        return Step::Held;
      case ScriptItem::Kind::WaitAudio:
        if (pc_.audio_pending && pc_.audio_pending()) return Step::Held;
        ++next_;
        break;
    }
  }
  return Step::Done;
}

bool ScriptPlayer::wait(Keyboard& keyboard, const std::function<void()>& idle) {
  int64_t audio_since = -1;
  for (;;) {
    // A program that waits for a key takes no halves: a virtual <wait N> has
    // no audio to let pass, only time.
    if (hold_until_ms_ >= 0 && pc_.clock().is_virtual()) {
      const int64_t now = pc_.clock().monotonic_ms();
      if (now < hold_until_ms_)
        static_cast<VirtualClock&>(pc_.clock()).advance_ms(hold_until_ms_ - now);
    }
    switch (poll(keyboard)) {
      case Step::Key:
        return true;
      case Step::Done:
        return false;
      case Step::Held:
        break;
    }
    bool audio_hold = next_ < items_.size() && items_[next_].kind == ScriptItem::Kind::WaitAudio;
    if (audio_hold) {
      if (audio_since < 0) audio_since = steady_ms();
      if (steady_ms() - audio_since > kWaitAudioInKeyReadMs) {
        std::fprintf(stderr,
                     "<wait audio>: the sound input did not drain while the program "
                     "waited for a key; going on\n");
        ++next_;
        continue;
      }
    } else if (hold_until_ms_ < 0) {
      continue;  // a virtual <wait N> has been carried out
    }
    if (idle) idle();
    sleep_ms(1);
  }
}

// ---- headless ----

namespace {

class HeadlessFrontend final : public Frontend {
 public:
  HeadlessFrontend(Pc& pc, std::vector<ScriptItem> script, std::string dump_dir, bool quiet)
      : pc_(pc), script_(pc, std::move(script), std::move(dump_dir)), quiet_(quiet) {}
  ~HeadlessFrontend() override {
    if (pc_.frontend() == this) pc_.set_frontend(nullptr);
  }

  void poll(Keyboard& keyboard) override {
    if (script_.poll(keyboard) != ScriptPlayer::Step::Done) {
      idle_polls_ = 0;
      return;
    }
    if (pc_.audio_pending && pc_.audio_pending()) {
      idle_polls_ = 0;
      return;
    }
    // A few empty answers first, so that emptying the type-ahead before a
    // prompt does not count as waiting.
    if (++idle_polls_ > kIdlePolls) exhausted();
  }

  void wait(Keyboard& keyboard) override {
    if (!script_.wait(keyboard)) exhausted();
  }

  void present() override {}
  void shutdown() override {}
  DisplayKind kind() const override { return DisplayKind::Headless; }

 private:
  static constexpr int kIdlePolls = 16;

  [[noreturn]] void exhausted() {
    if (!quiet_) {
      std::string err = pc_.screen.dump(script_.dump_dir(), "exhausted");
      if (!err.empty())
        std::fprintf(stderr, "cannot write the screen dump exhausted: %s\n", err.c_str());
      if (pc_.fatal_page_status != 0)
        std::fputs(last_text_screen(pc_.screen).c_str(), stderr);  // nobody reads the page
      else
        std::fprintf(stderr,
                     "key script used up while the program waits for a key; ending with status "
                     "3\n");
      std::fflush(stderr);
    }
    pc_.exit_program(pc_.fatal_page_status != 0 ? pc_.fatal_page_status : 3);
  }

  Pc& pc_;
  ScriptPlayer script_;
  bool quiet_;
  int idle_polls_ = 0;
};

}  // namespace

std::unique_ptr<Frontend> make_headless(Pc& pc, std::vector<ScriptItem> script,
                                        std::string dump_dir, bool quiet) {
  return std::make_unique<HeadlessFrontend>(pc, std::move(script), std::move(dump_dir), quiet);
}

// ---- helpers ----

std::string sgr_for_attr(uint8_t attr) {
  // Screen colours are in CGA order (blue = 1), ANSI's in RGB bit order (red = 1).
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 15, bg = (attr >> 4) & 15;
  int fg_code = (fg < 8 ? 30 : 90) + kAnsi[fg & 7];
  int bg_code = (bg < 8 ? 40 : 100) + kAnsi[bg & 7];
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

uint8_t cp437_from_utf8(std::string_view utf8) {
  if (utf8.size() == 1 && static_cast<unsigned char>(utf8[0]) < 128)
    return static_cast<uint8_t>(utf8[0]);
  for (int c = 128; c < 256; ++c)
    if (utf8 == cp437_to_utf8(static_cast<uint8_t>(c))) return static_cast<uint8_t>(c);
  return 0;
}

}  // namespace detail

// ---- shared ----

void render_frame(const Screen& screen, bool cursor_on, uint32_t* frame) {
  // The screen draws itself as RGBA; the window's texture is ARGB, and text
  // mode's 400 lines sit in the middle of the 480.
  std::vector<uint32_t> rgba(size_t(kGfxWidth) * kGfxHeight);
  to_rgba(screen, rgba.data(), cursor_on);
  int height = frame_height(screen), top = (kGfxHeight - height) / 2;
  size_t n = size_t(kGfxWidth) * kGfxHeight;
  std::fill(frame, frame + n,
            0xFF000000u | uint32_t(kPalette[0][0]) << 16 | uint32_t(kPalette[0][1]) << 8 |
                kPalette[0][2]);
  uint32_t* out = frame + size_t(top) * kGfxWidth;
  for (size_t i = 0, m = size_t(kGfxWidth) * height; i < m; ++i)
    out[i] = 0xFF000000u | rgba[i] >> 8;
}

std::string last_text_screen(const Screen& screen) {
  std::vector<std::string> lines;
  const Cell* cells = screen.cells();
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    int end = kTextCols;
    while (end > 0 &&
           (cells[row * kTextCols + end - 1].ch == ' ' || cells[row * kTextCols + end - 1].ch == 0))
      --end;
    for (int col = 0; col < end; ++col) {
      uint8_t ch = cells[row * kTextCols + col].ch;
      line += ch == 0 ? " " : cp437_to_utf8(ch);
    }
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

namespace {

std::string check_dump_dir(const std::string& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return "cannot create the dump folder " + dir + ": " + ec.message();
  }
  if (!fs::is_directory(dir, ec)) return "the dump folder " + dir + " is not a folder";
  std::string probe = (fs::path(dir) / (".rgtk-write-test-" + std::to_string(getpid()))).string();
  FILE* f = std::fopen(probe.c_str(), "w");
  if (!f) return "cannot write into the dump folder " + dir + ": " + std::strerror(errno);
  std::fclose(f);
  std::remove(probe.c_str());
  return "";
}

bool has_dumps(const std::vector<ScriptItem>& items) {
  for (const ScriptItem& i : items)
    if (i.kind == ScriptItem::Kind::Dump) return true;
  return false;
}

}  // namespace

DisplayKind display_from_environment() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return DisplayKind::Window;
  return terminal_else_window();
}

DisplayKind terminal_else_window() {
  // The terminal frontend writes to /dev/tty when standard output is not the
  // terminal, so `rigtrak > file` still shows its screen.
  return isatty(STDIN_FILENO) ? DisplayKind::Terminal : DisplayKind::Window;
}

Result<std::unique_ptr<Frontend>> make_frontend(const Options& options, DisplayKind default_display,
                                                Pc& pc) {
  DisplayKind display = options.display_given ? options.display : default_display;
  std::string script_text = options.keys_text, script_where = "--keys-text";
  if (!options.keys_file.empty()) {
    std::ifstream in(options.keys_file, std::ios::binary);
    if (!in)
      return Error{"cannot read the key script " + options.keys_file + ": " + std::strerror(errno)};
    std::stringstream ss;
    ss << in.rdbuf();
    script_text = ss.str();
    script_where = options.keys_file;
  }
  ScriptParse parsed = parse_key_script(script_text);
  if (auto* e = std::get_if<ScriptError>(&parsed))
    return Error{"key script " + script_where + ": " + e->message};
  std::vector<ScriptItem> script = std::move(std::get<std::vector<ScriptItem>>(parsed));
  std::string dump_dir = options.dump_dir.empty() ? "." : options.dump_dir;
  if (display == DisplayKind::Headless || has_dumps(script)) {
    if (std::string e = check_dump_dir(dump_dir); !e.empty()) return Error{e};
  }

  std::unique_ptr<Frontend> f;
  switch (display) {
    case DisplayKind::Headless:
      if (!pc.clock().is_virtual()) pc.set_clock(std::make_unique<VirtualClock>());
      f = detail::make_headless(pc, std::move(script), dump_dir, /*quiet=*/false);
      break;
    case DisplayKind::Terminal: {
      pc.set_clock(std::make_unique<RealClock>());
      std::string error;
      f = detail::make_terminal(pc, std::move(script), dump_dir, options.term_graphics, &error);
      if (!f) return Error{error};
      break;
    }
    case DisplayKind::Window: {
      pc.set_clock(std::make_unique<RealClock>());
      std::string sdl_error;
      std::string title = options.program_name.empty() ? "rigtrak" : options.program_name;
      f = detail::make_window(pc, script, dump_dir, title, &sdl_error);
      if (f) break;
      // The window was only the default (a stale DISPLAY is common over SSH
      // and after reattaching tmux): the terminal shows everything. Asked for
      // by name, the terminal shows the text screens and the program's
      // graphics start then fails with the window's reason. Without a
      // terminal there is nowhere to show anything or read a key from: refuse
      // before the program starts (and, say, creates files nobody sees it
      // offer).
      std::string ignored;
      if (terminal_else_window() == DisplayKind::Terminal)
        f = detail::make_terminal(pc, std::move(script), dump_dir, options.term_graphics, &ignored);
      if (!f) {
        return Error{"cannot open a window: " + sdl_error +
                     "; standard input is not a terminal either (for runs without "
                     "a display use --display headless with --keys)"};
      }
      if (options.display_given) pc.screen.set_graphics_unavailable(sdl_error);
      break;
    }
  }
  pc.set_frontend(f.get());
  return Result<std::unique_ptr<Frontend>>(std::move(f));
}

}  // namespace pc
