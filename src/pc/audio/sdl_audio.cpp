// SDL2 capture and playback devices at the card's rate. SDL converts from
// the device's own rate (10,000 samples per second is rarely native), so the
// card always sees its programmed rate.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "pc/audio/audio.h"

namespace pc::audio {
namespace {

// One SDL audio device of 8-bit mono samples at the card's rate (SDL converts
// to whatever the device itself runs at), with its hold on SDL's audio
// subsystem, which SDL counts: each open device keeps it alive.
class SdlDevice {
 public:
  SdlDevice(std::string name, bool capture) : name_(std::move(name)), capture_(capture) {}
  ~SdlDevice() { close(); }
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  // Opens the device at `rate_hz`, or keeps it when it is open at that rate.
  // `describe` names it for the error text.
  Status open(int rate_hz, SDL_AudioCallback callback, void* userdata,
              const std::string& describe) {
    if (dev_ && rate_hz == rate_) return ok_status();
    close();
    const char* what = capture_ ? "audio input" : "audio output";
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return Error{std::string(what) + " " + describe + ": SDL audio: " + SDL_GetError()};
    sdl_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = rate_hz;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 512;
    want.callback = callback;
    want.userdata = userdata;
    dev_ = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), capture_ ? 1 : 0, &want,
                               &have, 0);
    if (dev_ == 0) {
      return Error{std::string(what) + " " +
                   (name_.empty() ? std::string("(default device)") : name_) + ": " +
                   SDL_GetError()};
    }
    rate_ = rate_hz;
    return ok_status();
  }

  void close() {
    if (dev_) SDL_CloseAudioDevice(dev_);
    dev_ = 0;
    if (sdl_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_ = false;
  }

  SDL_AudioDeviceID id() const { return dev_; }
  int rate_hz() const { return rate_; }

 private:
  std::string name_;
  bool capture_;
  SDL_AudioDeviceID dev_ = 0;
  bool sdl_ = false;
  int rate_ = 0;
};

class DeviceSource final : public AudioSource {
 public:
  explicit DeviceSource(std::string name)
      : name_(name), ring_(1 << 16), device_(std::move(name), /*capture=*/true) {}

  Status open(int rate_hz) override {
    return device_.open(rate_hz, &DeviceSource::callback, this, describe());
  }

  // SDL's audio thread hands the samples over through the ring and wakes
  // the card's thread; nothing is polled.
  size_t read(uint8_t* out, size_t max, int timeout_ms) override {
    return ring_.pop_wait(out, max, timeout_ms);
  }

  void set_running(bool running) override {
    if (!device_.id()) return;
    if (running) ring_.clear();  // no stale samples from before the halt
    SDL_PauseAudioDevice(device_.id(), running ? 0 : 1);
  }

  Pacing pacing() const override { return Pacing::Device; }
  std::string describe() const override { return name_.empty() ? "default" : "device:" + name_; }

 private:
  static void callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<DeviceSource*>(userdata);
    self->ring_.push(stream, size_t(len));
  }

  std::string name_;
  ByteRing ring_;
  // Declared after the ring, so that the device (and its callback into the
  // ring) is closed before the ring goes.
  SdlDevice device_;
};

class DeviceSink final : public AudioSink {
 public:
  explicit DeviceSink(std::string name)
      : name_(name), device_(std::move(name), /*capture=*/false) {}

  Status open(int rate_hz) override { return device_.open(rate_hz, nullptr, nullptr, describe()); }

  // The device sets the pace: keep no more than a fifth of a second queued.
  size_t write(const uint8_t* data, size_t n, int timeout_ms) override {
    if (!device_.id()) return n;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const Uint32 limit = Uint32(device_.rate_hz() / 5);
    for (Uint32 queued; (queued = SDL_GetQueuedAudioSize(device_.id())) > limit;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return 0;
      // Sleep about as long as the device needs to play the excess: polling
      // every few milliseconds would cost more than the playback itself.
      auto nap = std::chrono::milliseconds(
          std::max<int64_t>(2, (queued - limit) * 1000 / device_.rate_hz()));
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, until - now));
    }
    SDL_QueueAudio(device_.id(), data, Uint32(n));
    return n;
  }

  // The card stopped: what is queued (at most the fifth of a second that
  // write() keeps) still plays, as it would have left a card's own output
  // already, so the end of a playback is heard. Bounded, should the device
  // stop taking samples.
  void flush() override {
    if (!device_.id()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (SDL_GetQueuedAudioSize(device_.id()) > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void set_running(bool running) override {
    if (!device_.id()) return;
    if (!running) SDL_ClearQueuedAudio(device_.id());
    SDL_PauseAudioDevice(device_.id(), running ? 0 : 1);
  }

  Pacing pacing() const override { return Pacing::Device; }
  std::string describe() const override { return name_.empty() ? "default" : "device:" + name_; }

 private:
  std::string name_;
  SdlDevice device_;
};

}  // namespace

std::unique_ptr<AudioSource> make_device_source(const std::string& name) {
  return std::make_unique<DeviceSource>(name);
}
std::unique_ptr<AudioSink> make_device_sink(const std::string& name) {
  return std::make_unique<DeviceSink>(name);
}

}  // namespace pc::audio
