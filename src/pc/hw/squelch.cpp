// Game-port button sources for the squelch line. The program reads the
// switch byte up to 10,000 times per half, so each source keeps the byte in
// an atomic that a small poll thread of its own refreshes.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "pc/hw/devices.h"

namespace pc::hw {
namespace {

// The line with nothing attached. The four button bits 4..7 are active low, so 0xF0 means that
// none is pressed.
class NoSquelch final : public SquelchSource {
 public:
  uint8_t switches() override { return 0xF0; }
  std::string describe() const override { return "none"; }
};

// Base of the sources that poll on their own thread.
class PolledSquelch : public SquelchSource {
 public:
  // Relaxed order is enough because the byte stands alone: no other data is handed over with it.
  uint8_t switches() override { return value_.load(std::memory_order_relaxed); }
  // By now the derived part is gone, so each derived destructor has to call stop() itself first.
  // Otherwise the thread could still be inside its poll_once(), using destroyed members. This
  // second call then finds nothing to join.
  ~PolledSquelch() override { stop(); }

 protected:
  // Call this from the body of the final class's constructor, once its members are set: the new
  // thread calls the virtual poll_once() straight away.
  void start(std::chrono::milliseconds period) {
    thread_ = std::thread([this, period] {
      while (!stop_.load()) {
        value_.store(poll_once(), std::memory_order_relaxed);
        // The period comes on top of the time poll_once() takes. The stop flag is looked at once
        // per round, so stop() may wait for one poll and one sleep.
        std::this_thread::sleep_for(period);
      }
    });
  }
  void stop() {
    // The flag has to be set before the join, or the loop would not end. A repeated call is
    // harmless, as a joined thread is no longer joinable.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Runs on the poll thread and returns the whole new byte. A source with no news returns the
  // current value_.
  virtual uint8_t poll_once() = 0;
  // Idle until the first poll has finished.
  std::atomic<uint8_t> value_{0xF0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- serial modem lines: CTS, DSR, RI, DCD into bits 4..7

enum class Polarity { Set, Clear, Off };

// Takes over the descriptor and closes it when destroyed. Each modem line has its own polarity,
// kept in pol_ in the order CTS, DSR, RI, DCD.
class SerialSquelch final : public PolledSquelch {
 public:
  SerialSquelch(int fd, std::string path, std::array<Polarity, 4> pol)
      : fd_(fd), path_(std::move(path)), pol_(pol) {
    start(std::chrono::milliseconds(2));
  }
  ~SerialSquelch() override {
    // Join before closing, because poll_once() uses the descriptor on the other thread.
    stop();
    ::close(fd_);
  }
  std::string describe() const override { return "serial:" + path_; }

 protected:
  uint8_t poll_once() override {
    int bits = 0;
    // When the lines can't be read, all count as idle; the last state is not held.
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return 0xF0;
    // The order ties three things together: the index into pol_, the names in make_squelch() and
    // the bit, 4 + i.
    static constexpr int kLines[4] = {TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR};
    uint8_t v = 0xF0;
    for (int i = 0; i < 4; ++i) {
      bool set = bits & kLines[i];
      // Set takes a raised line as active, Clear a dropped one, and Off ignores the line.
      bool active = pol_[size_t(i)] == Polarity::Set     ? set
                    : pol_[size_t(i)] == Polarity::Clear ? !set
                                                         : false;
      // An active line clears its bit: DSR alone (i = 1) clears 0x20 and gives 0xD0.
      if (active) v = uint8_t(v & ~(0x10 << i));
    }
    return v;
  }

 private:
  int fd_;
  std::string path_;
  std::array<Polarity, 4> pol_;
};

// ---- CM108-type USB sound card HID buttons (hidraw)

class HidSquelch final : public PolledSquelch {
 public:
  HidSquelch(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    // No extra sleep is needed, since the wait inside poll_once() paces the loop.
    start(std::chrono::milliseconds(0));
  }
  ~HidSquelch() override {
    stop();
    ::close(fd_);
  }
  std::string describe() const override { return "cm108:" + path_; }

 protected:
  // Blocks up to 20 ms for an input report; the report's first byte holds
  // volume up, volume down, playback mute, record mute in bits 0..3.
  uint8_t poll_once() override {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or a failed poll keeps the last byte, so a held button stays down between reports.
    if (::poll(&p, 1, 20) <= 0) return value_.load();
    uint8_t report[16];
    // An error or hang-up can wake poll() without POLLIN. That counts as a failed read.
    ssize_t n = (p.revents & POLLIN) ? ::read(fd_, report, sizeof report) : -1;
    if (n <= 0) {
      // An unplugged device reports an error at once on every poll: pace
      // the retries instead of spinning a core.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return value_.load();
    }
    // Moves bits 0..3 up to 4..7 and inverts them: playback mute, 0x04, becomes 0x40 and gives
    // 0xB0.
    return uint8_t(0xF0 & ~((report[0] & 0x0F) << 4));
  }

 private:
  int fd_;
  std::string path_;
};

// ---- SDL joystick buttons 0..3

class JoystickSquelch final : public PolledSquelch {
 public:
  JoystickSquelch(SDL_Joystick* js, int index) : js_(js), index_(index) {
    start(std::chrono::milliseconds(5));
  }
  ~JoystickSquelch() override {
    // The order matters: end the thread that reads the joystick, close the joystick, then give
    // back the subsystem reference taken in make_squelch().
    stop();
    SDL_JoystickClose(js_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  std::string describe() const override { return "joystick:" + std::to_string(index_); }

 protected:
  uint8_t poll_once() override {
    // SDL_JoystickGetButton() reports the state left by the last update, so refresh it here
    // instead of relying on an event loop.
    SDL_JoystickUpdate();
    uint8_t v = 0xF0;
    int buttons = SDL_JoystickNumButtons(js_);
    // A device with fewer than four buttons leaves the remaining bits set, as not pressed.
    for (int i = 0; i < 4 && i < buttons; ++i) {
      if (SDL_JoystickGetButton(js_, i)) v = uint8_t(v & ~(0x10 << i));
    }
    return v;
  }

 private:
  SDL_Joystick* js_;
  int index_;
};

std::string lower(std::string s) {
  // The cast keeps bytes above 0x7F from reaching tolower() as negative values.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Picks the source by the word before the colon. Devices are opened here, so that a failure comes
// back as an error before a poll thread exists. On success the handle passes to the source object.
Result<std::unique_ptr<SquelchSource>> make_squelch(const std::string& spec) {
  using R = Result<std::unique_ptr<SquelchSource>>;
  if (spec.empty() || spec == "none")
    return R(std::unique_ptr<SquelchSource>(std::make_unique<NoSquelch>()));
  if (spec == "test" || spec.rfind("test:", 0) == 0) {
    uint8_t v = 0xF0;
    // "test" and "test:" both keep the idle byte 0xF0.
    if (spec.size() > 5) {
      char* end = nullptr;
      unsigned long x = std::strtoul(spec.c_str() + 5, &end, 16);
      // Characters left after the number are refused as well. test:E0 clears bit 4, as an active
      // CTS line would.
      if (*end || x > 0xFF) return Error{"--squelch test:HEX needs a byte in hex, e.g. test:E0"};
      v = uint8_t(x);
    }
    return R(std::unique_ptr<SquelchSource>(std::make_unique<TestSquelch>(v)));
  }
  if (spec.rfind("serial:", 0) == 0) {
    std::string rest = spec.substr(7);
    std::string path = rest.substr(0, rest.find(','));
    std::array<Polarity, 4> pol{Polarity::Set, Polarity::Set, Polarity::Set, Polarity::Set};
    // pos stands on the comma before the next item, or at the end. In "/dev/ttyS0,cts=clear" the
    // path has 10 characters, so pos is 10 and the item starts at 11.
    size_t pos = path.size();
    while (pos < rest.size()) {
      size_t next = rest.find(',', pos + 1);
      std::string item = lower(
          rest.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
      pos = next == std::string::npos ? rest.size() : next;
      size_t eq = item.find('=');
      static const char* kNames[4] = {"cts", "dsr", "ri", "dcd"};
      int line = -1;
      for (int i = 0; i < 4; ++i) {
        if (item.substr(0, eq) == kNames[i]) line = i;
      }
      // An item without '=' leaves this empty, which the check below refuses. When a line is named
      // twice, the later item wins.
      std::string how = eq == std::string::npos ? "" : item.substr(eq + 1);
      if (line < 0 || (how != "set" && how != "clear" && how != "off")) {
        return Error{"--squelch serial: '" + item +
                     "': use LINE=set|clear|off with LINE cts, dsr, ri or dcd"};
      }
      pol[size_t(line)] = how == "set"     ? Polarity::Set
                          : how == "clear" ? Polarity::Clear
                                           : Polarity::Off;
    }
    if (path.empty()) return Error{"--squelch serial: needs a device, e.g. serial:/dev/ttyUSB0"};
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error{"--squelch " + path + ": " + std::strerror(errno), errno};
    int bits = 0;
    // A trial read of the modem lines turns away files that open but are not serial ports. errno
    // is saved first because close() may change it.
    if (ioctl(fd, TIOCMGET, &bits) != 0) {
      int e = errno;
      ::close(fd);
      return Error{"--squelch " + path + ": not a serial port (" + std::strerror(e) + ")", e};
    }
    return R(std::unique_ptr<SquelchSource>(std::make_unique<SerialSquelch>(fd, path, pol)));
  }
  if (spec == "cm108" || spec.rfind("cm108:", 0) == 0) {
    // A bare "cm108:" has length 6 and so takes the default device too.
    std::string path = spec.size() > 6 ? spec.substr(6) : "/dev/hidraw0";
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error{"--squelch " + path + ": " + std::strerror(errno), errno};
    return R(std::unique_ptr<SquelchSource>(std::make_unique<HidSquelch>(fd, path)));
  }
  if (spec == "joystick" || spec.rfind("joystick:", 0) == 0) {
    int index = spec.size() > 9 ? std::atoi(spec.c_str() + 9) : 0;
    // Lets joystick input arrive while no window of the program has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
      return Error{std::string("--squelch joystick: ") + SDL_GetError()};
    SDL_Joystick* js = SDL_JoystickOpen(index);
    if (!js) {
      std::string msg =
          std::string("--squelch joystick:") + std::to_string(index) + ": " + SDL_GetError();
      // Balances the SDL_InitSubSystem() above. The message is built first, while SDL's error text
      // is still that of the failed open.
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
      return Error{msg};
    }
    return R(std::unique_ptr<SquelchSource>(std::make_unique<JoystickSquelch>(js, index)));
  }
  return Error{"--squelch: unknown source '" + spec +
               "' (none, test[:HEX], serial:DEVICE, cm108[:HIDRAW], joystick[:N])"};
}

}  // namespace pc::hw
