/*
 * Carries 8-bit sound levels, with zero at 127, between the program and its sources and sinks:
 * generated signals, audio files, a WAV writer and a sink that discards. make_source and make_sink
 * turn an option text into an object behind a common interface and pass sound cards on to
 * make_device_source and make_device_sink. A file source decodes a chunk, keeps one channel,
 * resamples it to the rate asked for and hands it out as bytes, so open must come before read.
 * ByteRing is a separate byte queue whose mutex lets one thread push while another pops.
 */
#include "pc/audio/audio.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace pc::audio {

// Succeeds only when the whole text matches: 11 fields read and no character left over. The
// separators inside the date and inside the time may be any character, but a space must stand
// between the two. `out` is untouched on failure.
bool parse_local_date_time(const std::string& text, int64_t* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char a = 0, b = 0, c = 0, e = 0, f = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%c%2d%c%2d%c%2d%n", &y, &a, &mo, &b, &d, &c, &h, &e,
                  &mi, &f, &sec, &used) != 11 ||
      size_t(used) != text.size() || c != ' ' || y < 1980 || y > 2099 || mo < 1 || mo > 12 ||
      d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0)
    return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm takes the fields as if they were UTC, so the result counts wall-clock seconds and no
  // time zone or daylight saving shifts it.
  const std::time_t t = timegm(&tm);
  // timegm carries an impossible day into the next month: 30 February 2023 comes back as 2 March,
  // and 2 is not 30.
  std::tm back{};
  gmtime_r(&t, &back);
  if (back.tm_mday != d) return false;  // a day the month does not have
  *out = int64_t(t);
  return true;
}

// ---------------------------------------------------------------- ByteRing

ByteRing::ByteRing(size_t capacity) : buf_(capacity) {}

// Does not wait for room: what does not fit is lost and counted. With a capacity of 8 and 6 bytes
// stored, a push of 5 stores the first 2 and adds 3 to dropped_.
size_t ByteRing::push(const uint8_t* data, size_t n) {
  size_t take = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t room = buf_.size() - count_;
    take = std::min(room, n);
    for (size_t i = 0; i < take; ++i) buf_[(head_ + count_ + i) % buf_.size()] = data[i];
    count_ += take;
    dropped_ += n - take;
  }
  if (take > 0) filled_.notify_one();
  return take;
}

size_t ByteRing::pop(uint8_t* out, size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  return pop_locked(out, max);
}

size_t ByteRing::pop_wait(uint8_t* out, size_t max, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The first byte ends the wait, so fewer than `max` may come back, and 0 after the timeout. The
  // condition is tested again on each wake-up, which covers spurious ones.
  if (max > 0 && timeout_ms > 0)
    filled_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count_ > 0; });
  return pop_locked(out, max);
}

// The caller must hold mutex_. A std::mutex cannot be locked twice by one thread, so this part
// takes no lock itself.
size_t ByteRing::pop_locked(uint8_t* out, size_t max) {
  size_t take = std::min(max, count_);
  if (take == 0) return 0;  // also keeps a ring of no capacity from dividing by 0
  for (size_t i = 0; i < take; ++i) out[i] = buf_[(head_ + i) % buf_.size()];
  head_ = (head_ + take) % buf_.size();
  count_ -= take;
  return take;
}

size_t ByteRing::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void ByteRing::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = count_ = 0;
}

uint64_t ByteRing::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

// ---------------------------------------------------------------- generators

namespace {

// libsndfile hands an unsigned byte b as (b - 128) / 128; undo exactly that.
uint8_t byte_from_u8_float(float x) {
  // NaN is unequal to itself; it becomes the card's zero level, as converting it to an integer
  // would be undefined.
  if (x != x) return 127;
  // Byte 200 arrives as 0.5625 and gives 128 + 72 = 200 again; the 0.5 added at the end rounds
  // away float error.
  float v = 128.0f + x * 128.0f;
  if (v < 0.0f) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(v + 0.5f);
}

class GeneratorSource final : public AudioSource {
 public:
  explicit GeneratorSource(Generator kind) : kind_(kind) {}
  Status open(int) override { return ok_status(); }
  size_t read(uint8_t* out, size_t max, int) override {
    for (size_t i = 0; i < max; ++i) {
      switch (kind_) {
        case Generator::Silence:
          out[i] = 127;
          break;
        case Generator::Noise:
          out[i] = static_cast<uint8_t>(next() % 255);
          break;
        // A discriminator with a carrier: close to zero, a little hiss, quiet
        // enough for the recorder's widest squelch window (100 samples).
        case Generator::Carrier: {
          // Of 16 remainders one gives 126 and one 128, so about 14 samples in 16 stay at 127.
          uint32_t r = next() % 16;
          out[i] = r == 0 ? 126 : r == 1 ? 128 : 127;
          break;
        }
      }
    }
    return max;
  }
  Pacing pacing() const override { return Pacing::Clock; }
  std::string describe() const override {
    switch (kind_) {
      case Generator::Silence:
        return "silence";
      case Generator::Noise:
        return "noise";
      case Generator::Carrier:
        return "carrier";
    }
    return "generator";
  }

 private:
  // Xorshift: a state of 0 would yield 0 for ever, so the start value must not be 0. It is fixed,
  // so each new source repeats the same series.
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  Generator kind_;
  uint32_t state_ = 2463534242u;
};

// ---------------------------------------------------------------- file input

// A standard unsigned 8-bit WAV has its zero at 128, the card at 127: a file
// byte is the card's byte plus one (clipped at the ends), so that a standard
// file's silence is the card's zero level and what the WAV sink wrote comes
// back as it was played (the card's 255 comes back as 254).
uint8_t card_from_wav_byte(uint8_t b) { return b == 0 ? 0 : uint8_t(b - 1); }
uint8_t wav_from_card_byte(uint8_t b) { return b == 255 ? 255 : uint8_t(b + 1); }

// prepare opens the file, open sets the output rate, and read hands out ready_, calling refill
// when it is used up. pos_ marks the next sample of ready_ to go out.
class FileSource final : public AudioSource {
 public:
  FileSource(std::string path, bool fast, int channel)
      : path_(std::move(path)), fast_(fast), channel_(channel) {}
  ~FileSource() override { close(); }

  // Separate from open so that the wait for a FIFO's writer can be ended through `stop`; with an
  // empty `stop` it has no time limit. Once file_ is set, a further call does nothing.
  Status prepare(const std::function<bool()>& stop) override {
    if (file_) return ok_status();
    SF_INFO info{};
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      // Opening a FIFO for reading blocks until a writer comes: open it
      // without waiting and wait here, where a stop can end the wait.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return Error{"audio input " + path_ + ": " + std::strerror(errno)};
      for (;;) {
        // The 100 ms limit sets how often `stop` is asked. A signal that interrupts poll (EINTR)
        // only starts another round.
        pollfd pfd{fd, POLLIN, 0};
        const int n = ::poll(&pfd, 1, 100);
        if (n > 0) break;
        if (n < 0 && errno != EINTR) {
          // Saved first, because close may overwrite errno.
          const int e = errno;
          ::close(fd);
          return Error{"audio input " + path_ + ": " + std::strerror(e)};
        }
        if (stop && stop()) {
          ::close(fd);
          return Error{"audio input " + path_ + ": stopped while waiting for a writer"};
        }
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // The descriptor is back in blocking mode by now, so a read waits for the writer's next
      // bytes. SF_TRUE makes sf_close close it as well.
      file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    } else {
      file_ = sf_open(path_.c_str(), SFM_READ, &info);
    }
    if (!file_) {
      if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) {
        return Error{"audio input " + path_ +
                     ": not an audio file (or a format libsndfile cannot read)"};
      }
      return Error{"audio input " + path_ + ": " + sf_strerror(nullptr)};
    }
    if (info.channels < 1 || info.samplerate < 1) {
      // close puts file_ back to null; otherwise a later prepare would take the refused file for
      // an open one.
      close();
      return Error{"audio input " + path_ + ": not an audio file"};
    }
    // A rate no sound card input was ever fed from is a damaged header, and
    // taken literally it would be resampled into gigabytes.
    if (info.samplerate < kLowestFileRateHz) {
      close();
      return Error{"audio input " + path_ + ": its header says " + std::to_string(info.samplerate) +
                   " samples a second, below " + std::to_string(kLowestFileRateHz) +
                   " (a damaged file?)"};
    }
    if (channel_ >= info.channels) {
      close();
      return Error{"audio input " + path_ + ": has " + std::to_string(info.channels) +
                   (info.channels == 1 ? " channel" : " channels") + ", no channel " +
                   std::to_string(channel_ + 1)};
    }
    channels_ = info.channels;
    in_rate_ = info.samplerate;
    bytes_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    return ok_status();
  }

  Status open(int rate_hz) override {
    if (file_ && rate_hz == out_rate_) return ok_status();
    if (!file_) RG_TRY(prepare({}));
    // A first rate, or a new one: carry on from the same place in the file.
    if (soxr_) soxr_delete(soxr_);
    soxr_ = nullptr;
    make_resampler(rate_hz);
    return ok_status();
  }

  bool finite() const override { return true; }

  // Returns wall-clock seconds on the scale of parse_local_date_time, from the Broadcast WAV
  // header if its date parses, else from the modification time. It opens a handle of its own, so
  // the reading position of file_ does not move.
  std::optional<int64_t> audio_start() const override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    SF_INFO info{};
    SNDFILE* f = sf_open(path_.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    SF_BROADCAST_INFO bext{};
    const bool has_bext = sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    sf_close(f);
    if (has_bext) {
      // These fields have a fixed width and need not end in NUL, so the length is given. Padding
      // NULs stay in the text and make the parse fail, which leads to the modification time.
      const std::string date(bext.origination_date, sizeof bext.origination_date);
      const std::string time(bext.origination_time, sizeof bext.origination_time);
      int64_t at = 0;
      // A Broadcast WAV writes "yyyy-mm-dd" and "hh:mm:ss" (some writers use
      // other separators).
      if (parse_local_date_time(date + " " + time, &at)) return at;
    }
    const int64_t duration_s = info.samplerate > 0 ? int64_t(info.frames) / info.samplerate : 0;
    // The modification time is taken as the end of the recording. For 12:00:00 UTC, 90 seconds of
    // sound and a zone of UTC+2, the start is 11:58:30 UTC, returned as 13:58:30 local time.
    const std::time_t start = std::time_t(st.st_mtime - duration_s);
    std::tm local{};
    localtime_r(&start, &local);
    return int64_t(start) + local.tm_gmtoff;
  }

  size_t read(uint8_t* out, size_t max, int) override {
    size_t done = 0;
    while (done < max) {
      if (pos_ < ready_.size()) {
        size_t take = std::min(max - done, ready_.size() - pos_);
        if (bytes_) {
          for (size_t i = 0; i < take; ++i)
            out[done + i] = card_from_wav_byte(byte_from_u8_float(ready_[pos_ + i]));
        } else {
          for (size_t i = 0; i < take; ++i) out[done + i] = level_from_float(ready_[pos_ + i]);
        }
        pos_ += take;
        done += take;
        continue;
      }
      if (!refill()) break;
    }
    return done;
  }

  // eof_ is set as soon as the last chunk is decoded, when ready_ may still hold sound to play.
  bool ended() const override { return eof_ && pos_ >= ready_.size(); }
  Pacing pacing() const override { return fast_ ? Pacing::Fast : Pacing::Clock; }
  std::string describe() const override {
    return "file:" + path_ + (fast_ ? ",fast" : "") +
           (channel_ != 0 ? ",channel=" + std::to_string(channel_ + 1) : "");
  }

 private:
  void make_resampler(int rate_hz) {
    out_rate_ = rate_hz;
    if (in_rate_ == out_rate_) return;  // exact pass-through
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(in_rate_, out_rate_, 1, &err, &io, &q, nullptr);
    if (err) soxr_ = nullptr;
  }

  // Reads one chunk of the file and resamples it into ready_.
  bool refill() {
    if (eof_) return false;
    ready_.clear();
    pos_ = 0;
    constexpr sf_count_t kFrames = 8192;
    frames_.resize(size_t(kFrames) * channels_);
    sf_count_t got = sf_readf_float(file_, frames_.data(), kFrames);
    // One channel is heard, not a mix: the channels of a stereo file may be
    // in opposite phase, or I and Q of one signal, and a mix of those is a
    // constant or nonsense.
    mono_.resize(size_t(got));
    for (sf_count_t f = 0; f < got; ++f)
      mono_[size_t(f)] = frames_[size_t(f) * channels_ + channel_];
    // A short read is the end. A file of exactly 8192 frames ends one call later, with got at 0.
    bool last = got < kFrames;
    if (!soxr_) {
      ready_ = mono_;
    } else {
      // Room for the converted chunk and 1024 spare: 8192 frames from 44100 to 11025 Hz need 2048,
      // so cap is 3072.
      size_t cap = size_t(double(got) * out_rate_ / in_rate_) + 1024;
      ready_.resize(cap);
      size_t idone = 0, odone = 0;
      soxr_process(soxr_, mono_.data(), mono_.size(), &idone, ready_.data(), cap, &odone);
      size_t total = odone;
      if (last) {
        // Drain what the filter still holds.
        for (;;) {
          ready_.resize(total + 4096);
          size_t o = 0;
          // A null input tells soxr that no more will come. The resampler is finished after that,
          // and eof_ keeps refill from using it again.
          soxr_process(soxr_, nullptr, 0, nullptr, ready_.data() + total, 4096, &o);
          total += o;
          if (o == 0) break;
        }
      }
      ready_.resize(total);
    }
    if (last) eof_ = true;
    // The filter may hold back a whole chunk. An empty ready_ before the end therefore returns
    // true, and read calls again.
    return !ready_.empty() || !eof_;
  }

  void close() {
    if (soxr_) soxr_delete(soxr_);
    soxr_ = nullptr;
    if (file_) sf_close(file_);
    file_ = nullptr;
  }

  std::string path_;
  bool fast_;
  int channel_;  // counted from 0
  SNDFILE* file_ = nullptr;
  soxr_t soxr_ = nullptr;
  int channels_ = 1, in_rate_ = 0, out_rate_ = 0;
  bool eof_ = false;
  bool bytes_ = false;  // 8-bit unsigned file: its bytes pass shifted by one only
  std::vector<float> frames_, mono_, ready_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------- sinks

class WavSink final : public AudioSink {
 public:
  explicit WavSink(std::string path) : path_(std::move(path)) {}
  ~WavSink() override {
    if (file_) sf_close(file_);
  }
  Status open(int rate_hz) override {
    // At an unchanged rate the file stays open and the next playback is appended. A WAV has one
    // rate in its header, so another rate overwrites the file from the start.
    if (file_ && rate_hz == rate_) return ok_status();
    if (file_) sf_close(file_);  // a new rate starts the file again
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
    if (!file_) return Error{"audio output " + path_ + ": " + sf_strerror(nullptr)};
    rate_ = rate_hz;
    return ok_status();
  }
  size_t write(const uint8_t* data, size_t n, int) override {
    // Without a file the sound is dropped but reported as written.
    if (!file_) return n;
    buf_.resize(n);
    for (size_t i = 0; i < n; ++i) buf_[i] = wav_from_card_byte(data[i]);
    sf_write_raw(file_, buf_.data(), sf_count_t(n));
    return n;
  }
  // The header gets the length so far: the file is a valid WAV after each
  // playback, not only once the program exits.
  void flush() override {
    if (!file_) return;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    sf_write_sync(file_);
  }
  Pacing pacing() const override { return Pacing::Clock; }
  std::string describe() const override { return "file:" + path_; }

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  int rate_ = 0;
  std::vector<uint8_t> buf_;
};

class NullSink final : public AudioSink {
 public:
  Status open(int) override { return ok_status(); }
  size_t write(const uint8_t*, size_t n, int) override { return n; }
  Pacing pacing() const override { return Pacing::Clock; }
  std::string describe() const override { return "none"; }
};

}  // namespace

std::unique_ptr<AudioSource> make_generator(Generator kind) {
  return std::make_unique<GeneratorSource>(kind);
}
std::unique_ptr<AudioSource> make_file_source(const std::string& path, bool fast, int channel) {
  return std::make_unique<FileSource>(path, fast, channel);
}
std::unique_ptr<AudioSink> make_wav_sink(const std::string& path) {
  return std::make_unique<WavSink>(path);
}
std::unique_ptr<AudioSink> make_null_sink() { return std::make_unique<NullSink>(); }

Result<std::unique_ptr<AudioSource>> make_source(const std::string& spec) {
  if (spec.empty() || spec == "default") return make_device_source("");
  if (spec.rfind("device:", 0) == 0) return make_device_source(spec.substr(7));
  if (spec == "silence") return make_generator(Generator::Silence);
  if (spec == "noise") return make_generator(Generator::Noise);
  if (spec == "carrier") return make_generator(Generator::Carrier);
  if (spec.rfind("file:", 0) == 0) {
    std::string path = spec.substr(5);
    bool fast = false;
    int channel = 0;
    // ",fast" and ",channel=N" at the end, in either order.
    for (bool more = true; more;) {
      more = false;
      // Options are cut off from the end and the first unknown piece stops the loop, so a path may
      // hold commas: tape,1.wav,channel=2,fast loses fast, then channel=2, and stops at 1.wav,
      // leaving tape,1.wav.
      const size_t comma = path.rfind(',');
      if (comma == std::string::npos) break;
      const std::string opt = path.substr(comma + 1);
      if (opt == "fast" && !fast) {
        fast = true;
        more = true;
      } else if (opt.rfind("channel=", 0) == 0 && channel == 0) {
        const std::string n = opt.substr(8);
        // The checks run left to right: stoi sees only one to three digits, so it can neither
        // throw nor overflow.
        if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) < 1)
          return Error{"--audio-in: channel=" + n + " is no channel (1 is the first)"};
        channel = std::stoi(n) - 1;
        more = true;
      }
      if (more) path.resize(comma);
    }
    if (path.empty()) return Error{"--audio-in file: needs a path"};
    return make_file_source(path, fast, channel);
  }
  return Error{"--audio-in: unknown input '" + spec +
               "' (default, device:NAME, file:PATH[,fast][,channel=N], silence, noise, carrier)"};
}

Result<std::unique_ptr<AudioSink>> make_sink(const std::string& spec) {
  if (spec.empty() || spec == "default") return make_device_sink("");
  if (spec.rfind("device:", 0) == 0) return make_device_sink(spec.substr(7));
  if (spec == "none") return make_null_sink();
  if (spec.rfind("file:", 0) == 0) {
    // No options are split off here: the whole rest is the path, commas included.
    std::string path = spec.substr(5);
    if (path.empty()) return Error{"--audio-out file: needs a path"};
    return make_wav_sink(path);
  }
  return Error{"--audio-out: unknown output '" + spec +
               "' (default, device:NAME, file:PATH.wav, none)"};
}

}  // namespace pc::audio
