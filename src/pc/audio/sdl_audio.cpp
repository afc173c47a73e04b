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

Status init_sdl_audio() {
  // Reference counted by SDL: each device keeps the subsystem alive.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return Error{std::string("SDL audio: ") + SDL_GetError()};
  }
  return ok_status();
}

// Opens an 8-bit mono device at the card's rate; SDL converts to whatever the
// device itself runs at. `what` names the direction for the error text.
Result<SDL_AudioDeviceID> open_u8_device(const std::string& name, bool capture, int rate_hz,
                                         SDL_AudioCallback callback, void* userdata,
                                         const char* what) {
  SDL_AudioSpec want{}, have{};
  want.freq = rate_hz;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = 512;
  want.callback = callback;
  want.userdata = userdata;
  SDL_AudioDeviceID dev =
      SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), capture ? 1 : 0, &want, &have, 0);
  if (dev == 0) {
    return Error{std::string(what) + " " + (name.empty() ? std::string("(default device)") : name) +
                 ": " + SDL_GetError()};
  }
  return dev;
}

class DeviceSource final : public AudioSource {
 public:
  explicit DeviceSource(std::string name) : name_(std::move(name)), ring_(1 << 16) {}
  ~DeviceSource() override { close(); }

  Status open(int rate_hz) override {
    if (dev_ && rate_hz == rate_) return ok_status();
    close();
    Status s = init_sdl_audio();
    if (!s) return Error{"audio input " + describe() + ": " + s.error().message};
    sdl_ = true;
    Result<SDL_AudioDeviceID> dev =
        open_u8_device(name_, true, rate_hz, &DeviceSource::callback, this, "audio input");
    if (!dev) return dev.error();
    dev_ = *dev;
    rate_ = rate_hz;
    return ok_status();
  }

  // SDL's audio thread hands the samples over through the ring and wakes
  // the card's thread; nothing is polled.
  size_t read(uint8_t* out, size_t max, int timeout_ms) override {
    return ring_.pop_wait(out, max, timeout_ms);
  }

  void set_running(bool running) override {
    if (!dev_) return;
    if (running) ring_.clear();  // no stale samples from before the halt
    SDL_PauseAudioDevice(dev_, running ? 0 : 1);
  }

  Pacing pacing() const override { return Pacing::Device; }
  std::string describe() const override { return name_.empty() ? "default" : "device:" + name_; }

 private:
  static void callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<DeviceSource*>(userdata);
    self->ring_.push(stream, size_t(len));
  }
  void close() {
    if (dev_) SDL_CloseAudioDevice(dev_);
    dev_ = 0;
    if (sdl_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_ = false;
  }

  std::string name_;
  ByteRing ring_;
  SDL_AudioDeviceID dev_ = 0;
  bool sdl_ = false;
  int rate_ = 0;
};

class DeviceSink final : public AudioSink {
 public:
  explicit DeviceSink(std::string name) : name_(std::move(name)) {}
  ~DeviceSink() override { close(); }

  Status open(int rate_hz) override {
    if (dev_ && rate_hz == rate_) return ok_status();
    close();
    Status s = init_sdl_audio();
    if (!s) return Error{"audio output " + describe() + ": " + s.error().message};
    sdl_ = true;
    Result<SDL_AudioDeviceID> dev =
        open_u8_device(name_, false, rate_hz, nullptr, nullptr, "audio output");
    if (!dev) return dev.error();
    dev_ = *dev;
    rate_ = rate_hz;
    return ok_status();
  }

  // The device sets the pace: keep no more than a fifth of a second queued.
  size_t write(const uint8_t* data, size_t n, int timeout_ms) override {
    if (!dev_) return n;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const Uint32 limit = Uint32(rate_ / 5);
    for (Uint32 queued; (queued = SDL_GetQueuedAudioSize(dev_)) > limit;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return 0;
      // Sleep about as long as the device needs to play the excess: polling
      // every few milliseconds would cost more than the playback itself.
      auto nap = std::chrono::milliseconds(std::max<int64_t>(2, (queued - limit) * 1000 / rate_));
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, until - now));
    }
    SDL_QueueAudio(dev_, data, Uint32(n));
    return n;
  }

  // The card stopped: what is queued (at most the fifth of a second that
  // write() keeps) still plays, as it would have left a card's own output
  // already, so the end of a playback is heard. Bounded, should the device
  // stop taking samples.
  void flush() override {
    if (!dev_) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (SDL_GetQueuedAudioSize(dev_) > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void set_running(bool running) override {
    if (!dev_) return;
    if (!running) SDL_ClearQueuedAudio(dev_);
    SDL_PauseAudioDevice(dev_, running ? 0 : 1);
  }

  Pacing pacing() const override { return Pacing::Device; }
  std::string describe() const override { return name_.empty() ? "default" : "device:" + name_; }

 private:
  void close() {
    if (dev_) SDL_CloseAudioDevice(dev_);
    dev_ = 0;
    if (sdl_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_ = false;
  }
  std::string name_;
  SDL_AudioDeviceID dev_ = 0;
  bool sdl_ = false;
  int rate_ = 0;
};

}  // namespace

std::unique_ptr<AudioSource> make_device_source(const std::string& name) {
  return std::make_unique<DeviceSource>(name);
}
std::unique_ptr<AudioSink> make_device_sink(const std::string& name) {
  return std::make_unique<DeviceSink>(name);
}

}  // namespace pc::audio
