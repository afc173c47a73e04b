// Window frontend: SDL2. The frame is the 640x480 picture of render_frame,
// scaled by the largest whole factor that fits the desktop; it is drawn again
// only when the screen's version moved or the text cursor blinked.
//
// Keys: typed characters come from SDL_TEXTINPUT (so the keyboard layout is
// the user's); everything a PC gives a scan code of its own (function keys,
// cursor block, Alt and Ctrl combinations, Enter, Esc, Tab, Backspace) comes
// from SDL_KEYDOWN, which then swallows the text event of the same press.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pc/frontend/internal.h"
#include "pc/screen/png.h"

namespace pc::detail {

namespace {

constexpr int64_t kBlinkMs = 250;

KeyMod mod_of(uint16_t m) {
  if (m & KMOD_CTRL) return KeyMod::Ctrl;
  if (m & KMOD_ALT) return KeyMod::Alt;
  if (m & KMOD_SHIFT) return KeyMod::Shift;
  return KeyMod::None;
}

// The key a KEYDOWN stands for, or {0,0} when the text event should carry it.
Key key_of(const SDL_Keysym& ks) {
  KeyMod mod = mod_of(ks.mod);
  SDL_Keycode sym = ks.sym;
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return function_key(int(sym - SDLK_F1) + 1, mod);
  bool numlock = ks.mod & KMOD_NUM;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return key::Enter;
    case SDLK_ESCAPE:
      return key::Esc;
    case SDLK_BACKSPACE:
      return mod == KeyMod::Alt ? key::extended(14) : key::Backspace;
    case SDLK_TAB:
      if (mod == KeyMod::Ctrl) return key::extended(scan::CtrlTab);
      if (mod == KeyMod::Shift) return key::extended(scan::ShiftTab);
      return key::Tab;
    case SDLK_UP:
      return nav_key(scan::Up, mod);
    case SDLK_DOWN:
      return nav_key(scan::Down, mod);
    case SDLK_LEFT:
      return nav_key(scan::Left, mod);
    case SDLK_RIGHT:
      return nav_key(scan::Right, mod);
    case SDLK_HOME:
      return nav_key(scan::Home, mod);
    case SDLK_END:
      return nav_key(scan::End, mod);
    case SDLK_PAGEUP:
      return nav_key(scan::PgUp, mod);
    case SDLK_PAGEDOWN:
      return nav_key(scan::PgDn, mod);
    case SDLK_INSERT:
      return nav_key(scan::Ins, mod);
    case SDLK_DELETE:
      return nav_key(scan::Del, mod);
    case SDLK_KP_MINUS:
      return mod == KeyMod::Alt ? key::extended(scan::AltKpMinus) : Key{};
    case SDLK_KP_PLUS:
      return mod == KeyMod::Alt ? key::extended(scan::AltKpPlus) : Key{};
    default:
      break;
  }
  if (!numlock) {  // the keypad as a cursor block
    switch (sym) {
      case SDLK_KP_8:
        return nav_key(scan::Up, mod);
      case SDLK_KP_2:
        return nav_key(scan::Down, mod);
      case SDLK_KP_4:
        return nav_key(scan::Left, mod);
      case SDLK_KP_6:
        return nav_key(scan::Right, mod);
      case SDLK_KP_7:
        return nav_key(scan::Home, mod);
      case SDLK_KP_1:
        return nav_key(scan::End, mod);
      case SDLK_KP_9:
        return nav_key(scan::PgUp, mod);
      case SDLK_KP_3:
        return nav_key(scan::PgDn, mod);
      case SDLK_KP_0:
        return nav_key(scan::Ins, mod);
      case SDLK_KP_PERIOD:
        return nav_key(scan::Del, mod);
      default:
        break;
    }
  }
  if (sym > 0 && sym < 128 && !(ks.mod & KMOD_MODE)) {
    uint8_t ch = static_cast<uint8_t>(sym);
    if (mod == KeyMod::Alt) return alt_key(ch);
    if (mod == KeyMod::Ctrl && ch >= 'a' && ch <= 'z')
      return Key{static_cast<uint8_t>(ch - 'a' + 1), scan::of_char(ch)};
  }
  return Key{};
}

class WindowFrontend final : public Frontend {
 public:
  WindowFrontend(Pc& pc, std::vector<ScriptItem> script, std::string dump_dir)
      : pc_(pc),
        script_(pc, std::move(script), std::move(dump_dir)),
        frame_(kGfxWidth * kGfxHeight) {
    script_.after_dump = [this](const std::string& name) { screenshot(name); };
  }

  ~WindowFrontend() override {
    shutdown();
    if (pc_.frontend() == this) pc_.set_frontend(nullptr);
  }

  bool open(const std::string& title, std::string* error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool driver_asked = asked && *asked;
    std::string where;
    if (!driver_asked) {
      // Only the displays the environment names: left to itself SDL would go
      // on to drivers that print complaints of their own (Wayland without
      // XDG_RUNTIME_DIR) or show nothing, and a window nobody can see would
      // leave the program waiting for keys forever.
      const char* x = SDL_getenv("DISPLAY");
      const char* wl = SDL_getenv("WAYLAND_DISPLAY");
      const bool has_x = x && *x, has_wl = wl && *wl;
      if (!has_x && !has_wl) {
        *error = "no display found (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
      }
      SDL_SetHint(SDL_HINT_VIDEODRIVER, has_wl ? (has_x ? "wayland,x11" : "wayland") : "x11");
      where = has_wl ? std::string("WAYLAND_DISPLAY=") + wl : std::string("DISPLAY=") + x;
      if (has_wl && has_x) where += std::string(" or DISPLAY=") + x;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = where.empty()
                   ? std::string(SDL_GetError())
                   : "cannot connect to the display " + where + " (" + SDL_GetError() + ")";
      if (SDL_WasInit(0) == 0) SDL_Quit();  // the D-Bus connection SDL opened on the way
      return false;
    }
    sdl_up_ = true;
    SDL_Rect bounds{0, 0, kGfxWidth, kGfxHeight};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) SDL_GetDisplayBounds(0, &bounds);
    scale_ = std::max(1, std::min(bounds.w / kGfxWidth, bounds.h / kGfxHeight));
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kGfxWidth * scale_, kGfxHeight * scale_, 0);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_)
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   kGfxWidth, kGfxHeight);
    if (!texture_) {
      *error = SDL_GetError();
      shutdown();
      return false;
    }
    SDL_StartTextInput();
    next_blink_ms_ = steady_ms() + kBlinkMs;
    present();
    return true;
  }

  void shutdown() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (sdl_up_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      // The sound card's SDL devices may still be open (the program's end
      // comes before the hardware's); only the last user quits SDL as a
      // whole, which also shuts down its D-Bus connection.
      if (SDL_WasInit(0) == 0) SDL_Quit();
    }
    sdl_up_ = false;
  }

  DisplayKind kind() const override { return DisplayKind::Window; }

  void poll(Keyboard& keyboard) override {
    pump(keyboard);
    if (keyboard.queued()) return;
    if (!script_.done() && script_.poll(keyboard) == ScriptPlayer::Step::Key) return;
    // A polling program must not keep a core busy; a millisecond is nothing
    // to the sound card's half-second deadlines.
    SDL_Delay(1);
    pump(keyboard);
  }

  void wait(Keyboard& keyboard) override {
    pump(keyboard);
    if (keyboard.queued()) return;
    if (!script_.done() && script_.wait(keyboard, [this] { present(); })) return;
    while (!keyboard.queued()) {
      present();
      int64_t left = std::max<int64_t>(1, next_blink_ms_ - steady_ms());
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<int64_t>(left, kBlinkMs))))
        handle(e, keyboard);
      pump(keyboard);
    }
  }

  void delay_ms(Clock& clock, int64_t ms) override {
    int64_t end = clock.monotonic_ms() + ms;
    for (;;) {
      int64_t left = end - clock.monotonic_ms();
      if (left <= 0) return;
      clock.delay_ms(std::min<int64_t>(left, 10));
      pump(pc_.keyboard);
      present();
    }
  }

  void present() override {
    if (!renderer_) return;
    pump(pc_.keyboard);
    int64_t now = steady_ms();
    bool blink_moved = false;
    if (now >= next_blink_ms_) {
      cursor_on_ = !cursor_on_;
      next_blink_ms_ = now + kBlinkMs;
      blink_moved = pc_.screen.mode() == Mode::Text && pc_.screen.cursor_visible();
    }
    if (!exposed_ && !blink_moved && pc_.screen.version() == shown_version_) return;
    exposed_ = false;
    shown_version_ = pc_.screen.version();
    draw();
    SDL_RenderPresent(renderer_);
  }

 private:
  void draw() {
    render_frame(pc_.screen, cursor_on_, frame_.data());
    SDL_UpdateTexture(texture_, nullptr, frame_.data(), kGfxWidth * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  }

  // NAME.window.png: what the window shows, read back from the renderer and
  // brought back to 640x480, to compare with the headless dump.
  void screenshot(const std::string& name) {
    if (!renderer_) return;
    draw();
    int w = kGfxWidth * scale_, h = kGfxHeight * scale_;
    std::vector<uint32_t> shot(size_t(w) * h);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot.data(), w * 4) !=
        0) {
      std::fprintf(stderr, "cannot read the window back for %s: %s\n", name.c_str(),
                   SDL_GetError());
      return;
    }
    SDL_RenderPresent(renderer_);
    std::vector<uint32_t> small(kGfxWidth * kGfxHeight);
    for (int y = 0; y < kGfxHeight; ++y)
      for (int x = 0; x < kGfxWidth; ++x)
        small[size_t(y) * kGfxWidth + x] = shot[size_t(y) * scale_ * w + size_t(x) * scale_];
    std::string path = (script_.dump_dir().empty() ? std::string(".") : script_.dump_dir()) + "/" +
                       name + ".window.png";
    std::string err = png::write_rgb(path, small.data(), kGfxWidth, kGfxHeight);
    if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
  }

  void pump(Keyboard& keyboard) {
    if (!window_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, keyboard);
  }

  void handle(const SDL_Event& e, Keyboard& keyboard) {
    switch (e.type) {
      case SDL_QUIT:
        closed();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          exposed_ = true;
        break;
      case SDL_KEYDOWN: {
        Key k = key_of(e.key.keysym);
        swallow_text_ = k.ch != 0 || k.scan != 0;
        if (swallow_text_) keyboard.push(k);
        break;
      }
      case SDL_TEXTINPUT: {
        if (swallow_text_) {
          swallow_text_ = false;
          break;
        }
        std::string_view text = e.text.text;
        for (size_t i = 0; i < text.size();) {
          size_t n = 1;
          unsigned char lead = static_cast<unsigned char>(text[i]);
          if (lead >= 0xF0)
            n = 4;
          else if (lead >= 0xE0)
            n = 3;
          else if (lead >= 0xC0)
            n = 2;
          n = std::min(n, text.size() - i);
          if (uint8_t ch = cp437_from_utf8(text.substr(i, n))) keyboard.push(char_key(ch));
          i += n;
        }
        break;
      }
      default:
        break;
    }
  }

  // Closing the window powers the PC off: the program unwinds (files closed,
  // the sound card stopped) and ends with status 2, which says it did not
  // reach its own end. A program that can end itself (a recording) is asked
  // first.
  void closed() {
    if (pc_.on_close && pc_.on_close()) return;
    std::fprintf(stderr, "window closed: the program was ended\n");
    std::fflush(stderr);
    pc_.exit_program(2);
  }

  Pc& pc_;
  ScriptPlayer script_;
  std::vector<uint32_t> frame_;
  bool sdl_up_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int scale_ = 1;
  uint64_t shown_version_ = ~uint64_t(0);
  bool cursor_on_ = true;
  bool exposed_ = true;
  bool swallow_text_ = false;
  int64_t next_blink_ms_ = 0;
};

}  // namespace

std::unique_ptr<Frontend> make_window(Pc& pc, std::vector<ScriptItem> script, std::string dump_dir,
                                      const std::string& title, std::string* error) {
  auto w = std::make_unique<WindowFrontend>(pc, std::move(script), std::move(dump_dir));
  if (!w->open(title, error)) return nullptr;
  return w;
}

}  // namespace pc::detail
