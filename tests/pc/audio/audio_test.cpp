// Sources and sinks of the card's audio: option parsing, level mapping,
// resampling to the card's rate, generators, the WAV sink and the ring that
// carries SDL's capture. Fixtures are written here with libsndfile.
#include "pc/audio/audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "test_scope.h"
#include "test_scratch.h"

namespace {

using namespace pc::audio;
namespace fs = std::filesystem;
using pc::Status;

constexpr int kCardRate = 10000;
constexpr double kPi = 3.14159265358979323846;

fs::path scratch() { return fresh_test_scratch("audio-scratch"); }

// A WAV of `channels` interleaved float frames, stored as `subformat`.
void write_wav(const fs::path& path, int rate, int channels, int subformat,
               const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subformat;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // No clipping on the way in: the reader must see beyond-full-scale floats.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  ASSERT_EQ(sf_write_float(f, samples.data(), sf_count_t(samples.size())),
            sf_count_t(samples.size()));
  sf_close(f);
}

void write_wav16(const fs::path& path, int rate, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_write_short(f, samples.data(), sf_count_t(samples.size())),
            sf_count_t(samples.size()));
  sf_close(f);
}

void write_wav_u8(const fs::path& path, int rate, const std::vector<uint8_t>& bytes) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_write_raw(f, bytes.data(), sf_count_t(bytes.size())), sf_count_t(bytes.size()));
  sf_close(f);
}

std::vector<float> sine(int rate, double hz, double seconds, double amplitude) {
  std::vector<float> v(size_t(std::lround(rate * seconds)));
  for (size_t k = 0; k < v.size(); ++k)
    v[k] = float(amplitude * std::sin(2 * kPi * hz * double(k) / rate));
  return v;
}

// Everything the source gives, read in chunks of the given sizes by turns.
std::vector<uint8_t> read_all(AudioSource& src, const std::vector<size_t>& chunks = {4096}) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buf(*std::max_element(chunks.begin(), chunks.end()));
  for (size_t i = 0; all.size() < 10'000'000; ++i) {
    size_t want = chunks[i % chunks.size()];
    size_t got = src.read(buf.data(), want, 0);
    EXPECT_LE(got, want);
    all.insert(all.end(), buf.begin(), buf.begin() + long(got));
    if (got == 0) break;
  }
  EXPECT_TRUE(src.ended());
  return all;
}

std::vector<uint8_t> read_file(const fs::path& path, int rate = kCardRate,
                               const std::vector<size_t>& chunks = {4096}) {
  auto src = make_file_source(path.string(), true);
  Status st = src->open(rate);
  EXPECT_TRUE(st.ok()) << st.error().message;
  if (!st) return {};
  return read_all(*src, chunks);
}

// Full cycles of a tone around the zero level, with hysteresis so that the
// 8-bit steps near zero do not count.
int cycles(const std::vector<uint8_t>& s) {
  int n = 0;
  bool high = s.empty() || s[0] >= 127;
  for (uint8_t v : s) {
    if (!high && v >= 127 + 20) {
      high = true;
      ++n;
    } else if (high && v <= 127 - 20) {
      high = false;
    }
  }
  return n;
}

// The recorder's quiet test: the largest and smallest sum of |s - 127| over
// any `w` consecutive samples.
std::pair<int, int> window_sums(const std::vector<uint8_t>& s, size_t w) {
  int sum = 0, lo = 1 << 30, hi = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    sum += std::abs(int(s[i]) - 127);
    if (i >= w) sum -= std::abs(int(s[i - w]) - 127);
    if (i + 1 >= w) {
      lo = std::min(lo, sum);
      hi = std::max(hi, sum);
    }
  }
  return {lo, hi};
}

// ------------------------------------------------------------------ option text

struct SourceSpec {
  const char* spec;
  Pacing pacing;
  const char* describe;
};
const SourceSpec kSources[] = {
    {"default", Pacing::Device, "default"},
    {"", Pacing::Device, "default"},
    {"device:USB Audio", Pacing::Device, "device:USB Audio"},
    {"file:/tmp/in.wav", Pacing::Clock, "file:/tmp/in.wav"},
    {"file:/tmp/in.wav,fast", Pacing::Fast, "file:/tmp/in.wav,fast"},
    {"file:my,takes.flac", Pacing::Clock, "file:my,takes.flac"},
    {"file:/tmp/iq.wav,channel=2", Pacing::Clock, "file:/tmp/iq.wav,channel=2"},
    {"file:/tmp/iq.wav,channel=2,fast", Pacing::Fast, "file:/tmp/iq.wav,fast,channel=2"},
    {"file:/tmp/iq.wav,fast,channel=1", Pacing::Fast, "file:/tmp/iq.wav,fast"},
    {"silence", Pacing::Clock, "silence"},
    {"noise", Pacing::Clock, "noise"},
    {"carrier", Pacing::Clock, "carrier"},
};

TEST(SourceSpecs, KindsParse) {
  for (const SourceSpec& c : kSources) {
    SCOPED_TRACE(c.spec);
    auto r = make_source(c.spec);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ((*r)->pacing(), c.pacing);
    EXPECT_EQ((*r)->describe(), c.describe);
  }
}

TEST(SourceSpecs, MalformedTextIsAnErrorNamingTheChoices) {
  for (const char* spec :
       {"bogus", "file:", "file:,fast", "Silence", "silence ", "file", "tone:1000", "none",
        "file:a.wav,channel=0", "file:a.wav,channel=", "file:a.wav,channel=x", "file:,channel=2"}) {
    SCOPED_TRACE(spec);
    auto r = make_source(spec);
    ASSERT_FALSE(r.ok()) << "accepted as " << (*r)->describe();
    EXPECT_NE(r.error().message.find("--audio-in"), std::string::npos) << r.error().message;
  }
  auto r = make_source("bogus");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("'bogus'"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("file:PATH[,fast][,channel=N]"), std::string::npos)
      << r.error().message;
}

struct SinkSpec {
  const char* spec;
  Pacing pacing;
  const char* describe;
};
const SinkSpec kSinks[] = {
    {"default", Pacing::Device, "default"},
    {"", Pacing::Device, "default"},
    {"device:HDMI 1", Pacing::Device, "device:HDMI 1"},
    {"file:/tmp/out.wav", Pacing::Clock, "file:/tmp/out.wav"},
    {"none", Pacing::Clock, "none"},
};

TEST(SinkSpecs, KindsParse) {
  for (const SinkSpec& c : kSinks) {
    SCOPED_TRACE(c.spec);
    auto r = make_sink(c.spec);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ((*r)->pacing(), c.pacing);
    EXPECT_EQ((*r)->describe(), c.describe);
  }
}

TEST(SinkSpecs, MalformedTextIsAnErrorNamingTheChoices) {
  for (const char* spec : {"bogus", "file:", "silence", "None", "wav:/tmp/x.wav"}) {
    SCOPED_TRACE(spec);
    auto r = make_sink(spec);
    ASSERT_FALSE(r.ok()) << "accepted as " << (*r)->describe();
    EXPECT_NE(r.error().message.find("--audio-out"), std::string::npos) << r.error().message;
  }
  auto r = make_sink("bogus");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("file:PATH.wav"), std::string::npos) << r.error().message;
}

// A file is only looked at when the card opens it; the reason it cannot be
// used names the file.
TEST(FileSource, UnusableFilesGiveTheReason) {
  fs::path dir = scratch();
  std::ofstream(dir / "notes.txt") << "these are not samples, just a few words of text\n";
  std::ofstream(dir / "empty.wav");
  write_wav_u8(dir / "slow.wav", 2, std::vector<uint8_t>(100, 128));
  struct Case {
    fs::path path;
    const char* reason;
  };
  const Case cases[] = {
      {dir / "missing.wav", "No such file"},    {dir / "notes.txt", "not an audio file"},
      {dir / "empty.wav", "not an audio file"}, {dir, "not an audio file"},
      {dir / "slow.wav", "below 1000"},  // a damaged header: no resampling to 5,000 times
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = make_source("file:" + c.path.string() + ",fast");
    ASSERT_TRUE(r.ok()) << "a file is not opened while parsing";
    Status st = (*r)->open(kCardRate);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find(c.path.string()), std::string::npos) << st.error().message;
    EXPECT_NE(st.error().message.find(c.reason), std::string::npos) << st.error().message;
    uint8_t b[16];
    EXPECT_EQ((*r)->read(b, sizeof b, 0), 0u);
  }
}

// ------------------------------------------------------------------ levels

TEST(Levels, FloatFullScaleAroundTheZeroLevel) {
  struct Case {
    float x;
    uint8_t level;
  };
  const Case cases[] = {
      {0.0f, 127},        {1.0f, 254},         {-1.0f, 0},         {0.5f, 191},
      {-0.5f, 64},        {1.5f, 254},         {-2.0f, 0},         {1e30f, 254},
      {-1e30f, 0},        {INFINITY, 254},     {-INFINITY, 0},     {0.003f, 127},
      {-0.003f, 127},     {0.0045f, 128},      {-0.0045f, 126},    {1.0f / 127, 128},
      {-1.0f / 127, 126}, {126.0f / 127, 253}, {-126.0f / 127, 1}, {NAN, 127},
  };
  for (const Case& c : cases) EXPECT_EQ(int(level_from_float(c.x)), int(c.level)) << "x = " << c.x;
}

// The same mapping from a file, at the card's own rate (no resampling).
TEST(Levels, FloatAnd16BitFilesMapFullScaleTo0To254) {
  fs::path dir = scratch();
  const std::vector<float> f = {0.0f, 1.0f,  -1.0f,   1.75f,    -4.0f,
                                0.5f, -0.5f, 0.0045f, -0.0045f, 0.003f};
  const std::vector<uint8_t> f_levels = {127, 254, 0, 254, 0, 191, 64, 128, 126, 127};
  write_wav(dir / "float.wav", kCardRate, 1, SF_FORMAT_FLOAT, f);
  EXPECT_EQ(read_file(dir / "float.wav"), f_levels);

  // 129 / 32768 is just below half a level, 130 / 32768 just above.
  const std::vector<short> s = {0, 32767, -32768, 16384, -16384, 129, -129, 130, -130, 258, -258};
  const std::vector<uint8_t> s_levels = {127, 254, 0, 191, 64, 127, 127, 128, 126, 128, 126};
  write_wav16(dir / "s16.wav", kCardRate, s);
  EXPECT_EQ(read_file(dir / "s16.wav"), s_levels);
}

// A standard 8-bit unsigned file has its zero at 128: each byte comes in one
// lower, so its silence is the card's zero level (127) and not a carrier
// one step off it.
TEST(Levels, UnsignedByteFilesComeInOneLower) {
  fs::path dir = scratch();
  std::vector<uint8_t> bytes(256 * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  write_wav_u8(dir / "u8.wav", kCardRate, bytes);
  std::vector<uint8_t> want(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) want[i] = bytes[i] == 0 ? 0 : uint8_t(bytes[i] - 1);
  EXPECT_EQ(read_file(dir / "u8.wav"), want);

  write_wav_u8(dir / "silence.wav", kCardRate, std::vector<uint8_t>(1000, 128));
  EXPECT_EQ(read_file(dir / "silence.wav"), std::vector<uint8_t>(1000, 127));
}

// ------------------------------------------------------------------ resampling

struct RateCase {
  const char* name;
  int rate;
  double seconds;
  double hz;
};
const RateCase kRates[] = {
    {"cd", 44100, 2.5, 440.0},
    {"phone", 8000, 2.5, 1000.0},
    {"card", 10000, 2.5, 440.0},
    {"dat", 48000, 1.3, 2500.0},
};

// Length and pitch survive the change of rate, and sample k is the tone at
// k / 10,000 s: a gap or a repeat at any block boundary (the reader's or the
// card's odd chunks) would shift the phase by a sample and show here.
TEST(Resampling, LengthPitchAndPhaseAtTheCardRate) {
  fs::path dir = scratch();
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.name);
    const double amp = 0.8;
    write_wav(dir / "tone.wav", c.rate, 1, SF_FORMAT_FLOAT, sine(c.rate, c.hz, c.seconds, amp));
    std::vector<uint8_t> got = read_file(dir / "tone.wav", kCardRate, {1, 7, 333, 4097, 10240, 2});
    const double expected_len = c.seconds * kCardRate;
    EXPECT_NEAR(double(got.size()), expected_len, 2.0);
    EXPECT_NEAR(cycles(got), c.hz * c.seconds, 1.0);
    int worst = 0;
    size_t worst_at = 0;
    for (size_t k = 100; k + 100 < got.size(); ++k) {
      int want = level_from_float(float(amp * std::sin(2 * kPi * c.hz * double(k) / kCardRate)));
      int err = std::abs(int(got[k]) - want);
      if (err > worst) {
        worst = err;
        worst_at = k;
      }
    }
    EXPECT_LE(worst, 2) << "at sample " << worst_at << " of " << got.size();
  }
}

TEST(Resampling, ChunkSizesDoNotChangeTheSamples) {
  fs::path dir = scratch();
  write_wav(dir / "tone.wav", 44100, 1, SF_FORMAT_FLOAT, sine(44100, 733.0, 3.1, 0.9));
  std::vector<uint8_t> whole = read_file(dir / "tone.wav", kCardRate, {1 << 20});
  EXPECT_EQ(read_file(dir / "tone.wav", kCardRate, {1, 3, 8191, 10240, 5000, 17}), whole);
}

// One channel is heard: the first, or the one chosen.
TEST(Resampling, OneChannelOfAStereoFileIsHeard) {
  fs::path dir = scratch();
  const std::vector<float> lr = {0.5f,  0.5f,  0.6f, 0.2f, 1.0f, -1.0f,
                                 -1.0f, -1.0f, 1.0f, 0.0f, 0.0f, -0.5f};
  write_wav(dir / "stereo.wav", kCardRate, 2, SF_FORMAT_FLOAT, lr);
  EXPECT_EQ(read_file(dir / "stereo.wav"), (std::vector<uint8_t>{191, 203, 254, 0, 254, 127}));
  auto second = make_source("file:" + (dir / "stereo.wav").string() + ",channel=2,fast");
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE((*second)->open(kCardRate).ok());
  EXPECT_EQ(read_all(**second), (std::vector<uint8_t>{191, 152, 0, 0, 127, 64}));

  // Channels in opposite phase do not cancel into a constant (a carrier),
  // also through the resampler.
  std::vector<float> l = sine(44100, 440.0, 1.0, 0.7);
  std::vector<float> both(l.size() * 2);
  for (size_t k = 0; k < l.size(); ++k) {
    both[2 * k] = l[k];
    both[2 * k + 1] = -l[k];
  }
  write_wav(dir / "anti.wav", 44100, 2, SF_FORMAT_FLOAT, both);
  std::vector<uint8_t> got = read_file(dir / "anti.wav");
  EXPECT_NEAR(double(got.size()), 10000.0, 2.0);
  EXPECT_NEAR(cycles(got), 440.0, 1.0);

  auto third = make_source("file:" + (dir / "stereo.wav").string() + ",channel=3");
  ASSERT_TRUE(third.ok());
  Status st = (*third)->open(kCardRate);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().message.find("has 2 channels, no channel 3"), std::string::npos)
      << st.error().message;
}

// ------------------------------------------------------------------ pacing and position

// The source itself never waits for the clock: the card paces a Clock source
// and takes a Fast one as quickly as the program takes halves. Either way
// every sample is delivered once.
TEST(FilePacing, ClockAndFastDeliverTheSameSamplesWithoutWaiting) {
  fs::path dir = scratch();
  std::vector<float> noise(size_t(20 * kCardRate));
  uint32_t x = 1;
  for (float& v : noise) {
    x = x * 1664525u + 1013904223u;
    v = float(int(x >> 16) - 32768) / 32768.0f;
  }
  write_wav(dir / "twenty_s.wav", kCardRate, 1, SF_FORMAT_FLOAT, noise);
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "clock");
    auto src = make_file_source((dir / "twenty_s.wav").string(), fast);
    EXPECT_EQ(src->pacing(), fast ? Pacing::Fast : Pacing::Clock);
    ASSERT_TRUE(src->open(kCardRate).ok());
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> got = read_all(*src, {10240});
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 10.0) << "20 s of samples took " << s << " s";
    ASSERT_EQ(got.size(), noise.size());
    for (size_t k = 0; k < got.size(); k += 997) EXPECT_EQ(got[k], level_from_float(noise[k])) << k;
  }
}

// The card reopens its input at each capture; the file goes on where it was.
TEST(FilePosition, ReopeningGoesOnWhereItWasAndTheEndStays) {
  fs::path dir = scratch();
  write_wav(dir / "tone.wav", 22050, 1, SF_FORMAT_FLOAT, sine(22050, 300.0, 1.5, 0.9));
  std::vector<uint8_t> whole = read_file(dir / "tone.wav");

  auto src = make_file_source((dir / "tone.wav").string(), true);
  ASSERT_TRUE(src->open(kCardRate).ok());
  std::vector<uint8_t> first(4321);
  ASSERT_EQ(src->read(first.data(), first.size(), 0), first.size());
  EXPECT_FALSE(src->ended());
  ASSERT_TRUE(src->open(kCardRate).ok());
  std::vector<uint8_t> rest = read_all(*src, {1000});
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(first, whole);

  ASSERT_TRUE(src->open(kCardRate).ok());
  uint8_t b[64];
  EXPECT_EQ(src->read(b, sizeof b, 0), 0u);
  EXPECT_TRUE(src->ended());
}

TEST(FilePosition, FileOfNoSamplesEndsAtOnce) {
  fs::path dir = scratch();
  write_wav(dir / "nothing.wav", 44100, 1, SF_FORMAT_PCM_16, {});
  EXPECT_TRUE(read_file(dir / "nothing.wav").empty());
}

// ------------------------------------------------------------------ generators

TEST(Generators, SilenceIsTheZeroLevel) {
  auto g = make_generator(Generator::Silence);
  ASSERT_TRUE(g->open(kCardRate).ok());
  std::vector<uint8_t> buf(30000, 0);
  EXPECT_EQ(g->read(buf.data(), buf.size(), 0), buf.size());
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t v) { return v == 127; }));
  EXPECT_FALSE(g->ended());
}

// A carrier must count as one for the recorder at every squelch window the
// settings allow (10 to 100 samples: sum below 50); noise must never.
TEST(Generators, CarrierIsQuietAndNoiseIsLoudForTheRecorder) {
  auto carrier = make_generator(Generator::Carrier);
  auto noise = make_generator(Generator::Noise);
  std::vector<uint8_t> c(200000), n(200000);
  for (auto* p : {&c, &n}) {
    auto& src = (p == &c) ? *carrier : *noise;
    ASSERT_TRUE(src.open(kCardRate).ok());
    for (size_t done = 0; done < p->size(); done += 777) {
      size_t want = std::min<size_t>(777, p->size() - done);
      ASSERT_EQ(src.read(p->data() + done, want, 0), want);
    }
    EXPECT_FALSE(src.ended());
  }
  auto [cmin, cmax] = std::minmax_element(c.begin(), c.end());
  EXPECT_GE(int(*cmin), 125);
  EXPECT_LE(int(*cmax), 129);
  EXPECT_NE(*cmin, *cmax) << "a carrier has a little hiss";
  EXPECT_LT(window_sums(c, 100).second, 50);

  auto [nmin, nmax] = std::minmax_element(n.begin(), n.end());
  EXPECT_LE(int(*nmin), 5);
  EXPECT_GE(int(*nmax), 249);
  EXPECT_LE(int(*nmax), 254);
  double mean = std::accumulate(n.begin(), n.end(), 0.0) / double(n.size());
  EXPECT_NEAR(mean, 127.0, 2.0);
  EXPECT_GE(window_sums(n, 10).first, 50);
}

// ------------------------------------------------------------------ sinks

struct WavRead {
  SF_INFO info{};
  std::vector<uint8_t> bytes;
};
// The lengths a WAV header declares, as any reader would take them: the RIFF
// size and the data chunk's size.
std::pair<uint32_t, uint32_t> wav_header_lengths(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> h(44);
  in.read(reinterpret_cast<char*>(h.data()), long(h.size()));
  auto u32 = [&](size_t at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
           uint32_t(h[at + 3]) << 24;
  };
  EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
  return {u32(4), u32(40)};
}

WavRead read_wav_bytes(const fs::path& path) {
  WavRead r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!f) return r;
  r.bytes.resize(size_t(r.info.frames));
  EXPECT_EQ(sf_read_raw(f, r.bytes.data(), sf_count_t(r.bytes.size())), sf_count_t(r.bytes.size()));
  sf_close(f);
  return r;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31 + i / 256) % 256);
  return v;
}

// The card's bytes as a standard 8-bit WAV holds them: one higher.
std::vector<uint8_t> as_wav(std::vector<uint8_t> v) {
  for (uint8_t& b : v) b = b == 255 ? 255 : uint8_t(b + 1);
  return v;
}

TEST(WavSink, BytesComeBackAsAnUnsignedByteWavAtTheCardRate) {
  fs::path dir = scratch();
  const fs::path wav = dir / "out.wav";
  const std::vector<uint8_t> sent = pattern(25000);
  {
    auto r = make_sink("file:" + wav.string());
    ASSERT_TRUE(r.ok());
    AudioSink& sink = **r;
    ASSERT_TRUE(sink.open(kCardRate).ok());
    sink.set_running(true);
    size_t done = 0;
    for (size_t step : {1, 511, 10240, 3, 5000}) {
      step = std::min(step, sent.size() - done);
      EXPECT_EQ(sink.write(sent.data() + done, step, 0), step);
      done += step;
    }
    EXPECT_EQ(sink.write(sent.data() + done, sent.size() - done, 0), sent.size() - done);
    sink.flush();
    sink.set_running(false);
  }
  WavRead got = read_wav_bytes(wav);
  EXPECT_EQ(got.info.samplerate, kCardRate);
  EXPECT_EQ(got.info.channels, 1);
  EXPECT_EQ(got.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(got.bytes, as_wav(sent));  // one higher: a standard WAV's zero is 128
}

// Playback stops and starts again (the card reopens its output at the same
// rate): the file keeps growing, and after each stop it is a valid WAV of
// what was played so far.
TEST(WavSink, ValidAfterEachStopAndAppendsAcrossStarts) {
  fs::path dir = scratch();
  const fs::path wav = dir / "out.wav";
  const std::vector<uint8_t> a = pattern(7000), b(3000, 127);
  auto sink = make_wav_sink(wav.string());
  ASSERT_TRUE(sink->open(kCardRate).ok());
  sink->write(a.data(), a.size(), 0);
  sink->flush();
  EXPECT_EQ(read_wav_bytes(wav).bytes, as_wav(a));
  EXPECT_EQ(wav_header_lengths(wav),
            std::make_pair(uint32_t(fs::file_size(wav) - 8), uint32_t(a.size())));
  ASSERT_TRUE(sink->open(kCardRate).ok());
  sink->write(b.data(), b.size(), 0);
  sink->flush();
  std::vector<uint8_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_EQ(read_wav_bytes(wav).bytes, as_wav(ab));
  EXPECT_EQ(wav_header_lengths(wav).second, ab.size());
  sink.reset();
  EXPECT_EQ(read_wav_bytes(wav).bytes, as_wav(ab));
  EXPECT_EQ(wav_header_lengths(wav).second, ab.size());
}

// What the WAV sink plays, the file source hears back unchanged (but for
// the card's 255, one above the file's top, which comes back as 254).
TEST(WavSink, RoundTripThroughTheFileSource) {
  fs::path dir = scratch();
  std::vector<uint8_t> sent = pattern(30000);
  std::fill(sent.begin(), sent.begin() + 10240, uint8_t(127));
  {
    auto sink = make_wav_sink((dir / "rt.wav").string());
    ASSERT_TRUE(sink->open(kCardRate).ok());
    sink->write(sent.data(), sent.size(), 0);
  }
  std::vector<uint8_t> want = sent;
  for (uint8_t& b : want) b = std::min<uint8_t>(b, 254);
  EXPECT_EQ(read_file(dir / "rt.wav", kCardRate, {10240}), want);
}

TEST(WavSink, UnwritablePathIsAnErrorNamingIt) {
  fs::path dir = scratch();
  const fs::path wav = dir / "no-such-dir" / "out.wav";
  auto sink = make_wav_sink(wav.string());
  Status st = sink->open(kCardRate);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().message.find(wav.string()), std::string::npos) << st.error().message;
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(sink->write(b, 4, 0), 4u) << "a sink that failed to open swallows samples";
}

TEST(NullSink, TakesEverything) {
  auto r = make_sink("none");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE((*r)->open(kCardRate).ok());
  std::vector<uint8_t> buf(100000, 3);
  EXPECT_EQ((*r)->write(buf.data(), buf.size(), 0), buf.size());
}

// ------------------------------------------------------------------ SDL devices

// SDL's disk driver stands in for a capture device: what it reads from its
// file reaches the card unchanged at the card's rate.
TEST(DeviceSource, DiskDriverBytesArriveUnchanged) {
  fs::path dir = scratch();
  const std::vector<uint8_t> sent = pattern(20000);
  std::ofstream(dir / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(sent.data()), long(sent.size()));
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv in_file("SDL_DISKAUDIOFILEIN", (dir / "in.raw").string());
  ScopedEnv delay("SDL_DISKAUDIODELAY", "0");
  {
    auto r = make_source("default");
    ASSERT_TRUE(r.ok());
    AudioSource& src = **r;
    Status st = src.open(kCardRate);
    ASSERT_TRUE(st.ok()) << st.error().message;
    src.set_running(true);
    std::vector<uint8_t> got;
    uint8_t buf[700];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 3000 && std::chrono::steady_clock::now() < until) {
      size_t n = src.read(buf, sizeof buf, 50);
      got.insert(got.end(), buf, buf + n);
    }
    src.set_running(false);
    ASSERT_GE(got.size(), 3000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin())) << "first bytes differ";
  }
}

TEST(Devices, NoAudioDriverIsAnErrorNotACrash) {
  ScopedEnv driver("SDL_AUDIODRIVER", "rg-no-such-driver");
  auto src = make_device_source("Mic 2");
  Status s = src->open(kCardRate);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("audio input"), std::string::npos) << s.error().message;
  EXPECT_NE(s.error().message.find("Mic 2"), std::string::npos) << s.error().message;
  uint8_t b[8];
  EXPECT_EQ(src->read(b, sizeof b, 1), 0u);
  auto sink = make_device_sink("");
  Status k = sink->open(kCardRate);
  ASSERT_FALSE(k.ok());
  EXPECT_NE(k.error().message.find("audio output"), std::string::npos) << k.error().message;
}

// ------------------------------------------------------------------ ByteRing

TEST(ByteRingTest, WrapsAroundAndDropsWhatDoesNotFit) {
  ByteRing ring(8);
  uint8_t out[16];
  const uint8_t in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(ring.pop(out, 4), 0u);
  EXPECT_EQ(ring.push(in, 5), 5u);
  EXPECT_EQ(ring.pop(out, 3), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ring.push(in + 5, 7), 6u) << "room for 6 of 7";  // wraps past the end
  EXPECT_EQ(ring.size(), 8u);
  EXPECT_EQ(ring.dropped(), 1u);
  EXPECT_EQ(ring.push(in, 3), 0u);
  EXPECT_EQ(ring.dropped(), 4u);
  EXPECT_EQ(ring.pop(out, 16), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(ring.size(), 0u);
  ring.push(in, 6);
  ring.clear();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.pop(out, 16), 0u);
  EXPECT_EQ(ring.push(in, 8), 8u) << "clear leaves the whole capacity";
}

TEST(ByteRingTest, ZeroCapacityDropsEverything) {
  ByteRing ring(0);
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(ring.push(b, 4), 0u);
  EXPECT_EQ(ring.pop(b, 4), 0u);
  EXPECT_EQ(ring.dropped(), 4u);
}

// One producer and one consumer, the ring far smaller than the stream and the
// producer retrying what did not fit: every byte arrives once, in order.
TEST(ByteRingTest, ProducerAndConsumerThreadsLoseNothing) {
  ByteRing ring(1000);
  constexpr size_t kTotal = 2'000'000;
  std::thread producer([&] {
    std::vector<uint8_t> chunk(777);
    size_t next = 0;
    while (next < kTotal) {
      size_t n = std::min(chunk.size(), kTotal - next);
      for (size_t i = 0; i < n; ++i) chunk[i] = uint8_t((next + i) % 251);
      size_t stored = ring.push(chunk.data(), n);
      next += stored;
      if (stored < n) std::this_thread::yield();
    }
  });
  size_t seen = 0, wrong = 0;
  std::vector<uint8_t> buf(613);
  while (seen < kTotal) {
    size_t n = ring.pop(buf.data(), buf.size());
    for (size_t i = 0; i < n; ++i) wrong += buf[i] != uint8_t((seen + i) % 251);
    seen += n;
    if (n == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(seen, kTotal);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ring.size(), 0u);
}

}  // namespace
