#pragma once
// What the sound card hears and what it plays into. The card works in 8-bit
// unsigned mono samples with 127 as the zero level at the rate the program
// programmed; every source delivers exactly that, every sink takes it.
//
//   input  (--audio-in):  default | device:NAME | file:PATH[,fast][,channel=N] |
//                         silence | noise | carrier
//   output (--audio-out): default | device:NAME | file:PATH.wav | none
//
// Sources and sinks are used by the card's hardware thread only (after
// open), so they need no locking of their own; the SDL device classes hand
// samples to and from SDL's audio thread through a bounded ring.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pc/base/result.h"

namespace pc::audio {

// How the card is paced by a source or sink.
enum class Pacing {
  Device,  // the audio device sets the pace (SDL)
  Clock,   // the clock sets the pace: real time on a real clock
  Fast,    // as fast as the program takes the halves, never dropping one
};

// Full scale of a float sample (-1..1) to 0..254 around 127.
inline uint8_t level_from_float(float x) {
  if (x != x) return 127;  // NaN (a damaged float file): the zero level
  float v = 127.0f + x * 127.0f;
  if (v < 0.0f) v = 0.0f;
  if (v > 254.0f) v = 254.0f;
  return static_cast<uint8_t>(v + 0.5f);
}

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Opens (or reopens at another rate) for the card's rate. Errors are the
  // user-facing reason the input cannot be used.
  virtual Status open(int rate_hz) = 0;
  // Opens and checks what can be before the card's rate is known, so that an
  // input that cannot be used is refused before anything else is done. Never
  // blocks for long: a wait (a FIFO with no writer yet) asks `stop` every
  // 100 ms and ends with an error when it says so.
  virtual Status prepare(const std::function<bool()>& stop) {
    (void)stop;
    return ok_status();
  }
  // A file: its end ends an unattended recording, and it can be read again.
  virtual bool finite() const { return false; }
  // When a file's audio began, in local time as seconds since 1970 counted
  // as if local time were UTC (the virtual clock's count): a Broadcast WAV's
  // origination date and time, else the file's modification time less its
  // duration. Empty for other sources and for what is no regular file.
  virtual std::optional<int64_t> audio_start() const { return std::nullopt; }
  // Up to `max` samples; a Device source waits at most `timeout_ms` for some.
  // 0 with ended() true: the input is used up.
  virtual size_t read(uint8_t* out, size_t max, int timeout_ms) = 0;
  virtual bool ended() const { return false; }
  virtual Pacing pacing() const = 0;
  // The card stopped or started taking samples (devices pause capture).
  virtual void set_running(bool running) { (void)running; }
  virtual std::string describe() const = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual Status open(int rate_hz) = 0;
  // Takes all `n` samples; a Device sink may wait up to `timeout_ms` for
  // room and returns how many it took.
  virtual size_t write(const uint8_t* data, size_t n, int timeout_ms) = 0;
  virtual Pacing pacing() const = 0;
  virtual void set_running(bool running) { (void)running; }
  virtual void flush() {}
  virtual std::string describe() const = 0;
};

// "YYYY-MM-DD HH:MM:SS" (any one separator within the date and the time) as
// seconds since 1970 counted as if the local time it names were UTC.
bool parse_local_date_time(const std::string& text, int64_t* out);

// Builds a source or sink from its option text; nothing is opened yet, so
// only a malformed text is an error here.
Result<std::unique_ptr<AudioSource>> make_source(const std::string& spec);
Result<std::unique_ptr<AudioSink>> make_sink(const std::string& spec);

// ---- individual kinds, also used directly by tests and benchmarks ----

enum class Generator { Silence, Noise, Carrier };
std::unique_ptr<AudioSource> make_generator(Generator kind);
// A file whose header gives fewer samples a second is refused as damaged.
inline constexpr int kLowestFileRateHz = 1000;
// libsndfile reader resampled to the card's rate with libsoxr (high quality);
// one channel is heard (`channel` counted from 0; the first by default). An
// 8-bit unsigned file has its zero at 128: its bytes come in one lower, as
// the WAV sink writes them one higher.
std::unique_ptr<AudioSource> make_file_source(const std::string& path, bool fast, int channel = 0);
// SDL capture device: empty name = the default device.
std::unique_ptr<AudioSource> make_device_source(const std::string& name);
// 8-bit unsigned WAV written with libsndfile: the bytes played, each one
// higher, so that the card's zero (127) is the file's (128).
std::unique_ptr<AudioSink> make_wav_sink(const std::string& path);
std::unique_ptr<AudioSink> make_null_sink();
std::unique_ptr<AudioSink> make_device_sink(const std::string& name);

// Single-producer single-consumer byte ring of fixed capacity between SDL's
// audio thread and the card's thread. Full: new bytes are dropped and counted.
// The consumer may wait for bytes: a push wakes it, so nothing is polled.
class ByteRing {
 public:
  explicit ByteRing(size_t capacity);
  size_t push(const uint8_t* data, size_t n);  // returns bytes stored
  size_t pop(uint8_t* out, size_t max);
  // As pop, but waits up to timeout_ms for the first byte.
  size_t pop_wait(uint8_t* out, size_t max, int timeout_ms);
  size_t size() const;
  void clear();
  uint64_t dropped() const;

 private:
  size_t pop_locked(uint8_t* out, size_t max);
  mutable std::mutex mutex_;
  std::condition_variable filled_;
  std::vector<uint8_t> buf_;
  size_t head_ = 0, count_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace pc::audio
