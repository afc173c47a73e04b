// Samples through the whole path: audio input -> card -> 8237 -> dma_area ->
// handler -> the foreground taking halves; and the reverse for playback into
// a WAV sink. Fixtures are written here with libsndfile.
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pc/audio/audio.h"
#include "slow_test.h"
#include "sound_fixture.h"
#include "test_scope.h"
#include "test_scratch.h"

namespace {

using namespace soundtest;
namespace fs = std::filesystem;
using sound::CardFault;

// Empties the directory first, so a file left by an earlier run cannot pass for a new result.
// Tests must not share a name, or one would delete the other's files.
fs::path scratch(const std::string& name) {
  fs::path dir = test_scratch_root("sound-scratch") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A 16-bit mono WAV at `rate`, sample k = pattern(k).
template <typename F>
void write_wav16(const fs::path& path, int rate, size_t frames, F pattern) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<short> buf(65536);
  for (size_t done = 0; done < frames;) {
    // Writes in pieces of up to 65,536 samples. The pattern gets the absolute index done + i, so
    // the signal has no seam between pieces. For 6,000,000 frames that makes 91 full pieces and
    // one of 36,224.
    size_t n = std::min(buf.size(), frames - done);
    for (size_t i = 0; i < n; ++i) buf[i] = pattern(done + i);
    sf_write_short(f, buf.data(), sf_count_t(n));
    done += n;
  }
  sf_close(f);
}

// A period that does not divide a half, so a dropped or repeated half shows.
short sawtooth(size_t k) { return short((int(k % 251) - 125) * 256); }
// The byte expected from the card for sample k. The sawtooth runs from -125 * 256 = -32,000 to
// 32,000, so nothing is clipped. A half of 10,240 samples is 40 periods and 200 samples, so
// neighbouring halves start at different levels.
uint8_t sawtooth_level(size_t k) {
  return pc::audio::level_from_float(float(sawtooth(k)) / 32768.0f);
}

// The program's side of a capture. After start, the test repeats WAIT_FOR_HALF, half to find the
// data and take to give it back, and ends with stop. next_half has to advance in step with the
// halves the card fills, beginning at 0.
struct Capture {
  sound::SbConfig cfg;
  int next_half = 0;
  void start(Rig& rig) {
    ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
    sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
    // Cleared before the handler goes in, and the handler goes in before the card starts, so the
    // first interrupt is counted from 0.
    rig.state->filled_halves = 0;
    ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
    ASSERT_TRUE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset))
        << sound::card_fault_text(*rig.state, sound::CHECK_CAPTURE(*rig.state));
  }
  // Address of the half due next: the area, plus the window index times 20,480, plus 10,240 for
  // the second half. With the area at 0x1A3C0 and window 0 the halves lie at 0x1A3C0 and 0x1CBC0.
  // The pointer goes into live DMA memory, so read it before take.
  const uint8_t* half(Rig& rig) {
    uint32_t window =
        rig.memory.dma_area_linear() + uint32_t(rig.state->capture_window) * sound::kWindowBytes;
    return rig.memory.at(window + uint32_t(next_half) * sound::kHalfBytes);
  }
  void take(Rig& rig) {
    // An atomic decrement and not a reset to 0: the handler may have counted another half in the
    // meantime, and that one must not be lost.
    rig.state->filled_halves.fetch_sub(1);
    next_half ^= 1;
  }
  void stop(Rig& rig) {
    sound::DSP_WRITE(*rig.state, cfg, 0xD0);
    sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
  }
};

TEST(CapturePath, TenMinuteFileFastGivesEveryHalfInOrder) {
  ScopedBlaster env("A220 I5 D1 H5 T6");
  fs::path dir = scratch("ten_minutes");
  const size_t frames = 10 * 60 * 10000;
  write_wav16(dir / "in.wav", 10000, frames, sawtooth);
  pc::hw::MachineConfig mc;
  mc.input = pc::audio::make_file_source((dir / "in.wav").string(), true);
  Rig rig("A220 I5 D1 H5 T6 V4.05", std::move(mc));
  rig.machine->set_tracing(false);
  Capture cap;
  cap.start(rig);

  const size_t halves = frames / sound::kHalfBytes;  // 585; the last 9,600 samples never fill one
  int16_t most_waiting = 0;
  for (size_t h = 0; h < halves; ++h) {
    CardFault fault = CardFault::None;
    ASSERT_TRUE(sound::WAIT_FOR_HALF(*rig.state, 5000, &fault))
        << "half " << h << " fault " << int(fault);
    // Read before take, so it includes the half in hand. The buffer holds two halves; a count of 3
    // would mean the card had overwritten data not yet taken.
    most_waiting = std::max(most_waiting, rig.state->filled_halves.load());
    const uint8_t* p = cap.half(rig);
    for (size_t i = 0; i < sound::kHalfBytes; ++i) {
      if (p[i] != sawtooth_level(h * sound::kHalfBytes + i)) {
        FAIL() << "half " << h << " sample " << i << ": " << int(p[i])
               << " != " << int(sawtooth_level(h * sound::kHalfBytes + i));
      }
    }
    cap.take(rig);
  }
  CardFault after = CardFault::None;
  // The samples left over do not complete a block, so no interrupt comes and the wait runs out.
  // That must be told apart from a card that does not interrupt.
  EXPECT_FALSE(sound::WAIT_FOR_HALF(*rig.state, 300, &after));
  EXPECT_EQ(after, CardFault::None) << "a used-up file is no fault";
  EXPECT_LE(most_waiting, 2) << "the card ran ahead of the program";
  EXPECT_FALSE(rig.machine->audio_pending());
  // The virtual clock moved by the time the samples stand for.
  EXPECT_GE(rig.clock.monotonic_ms(), int64_t(halves) * 1024);
  cap.stop(rig);
}

TEST(CapturePath, ResampledFileKeepsTheCardRateAndLevels) {
  ScopedBlaster env("A220 I5 D1 H5 T6");
  fs::path dir = scratch("resampled");
  // 3 s of a full-scale 500 Hz square-ish tone at 44.1 kHz.
  write_wav16(dir / "in.wav", 44100, 3 * 44100,
              [](size_t k) { return short((k / 44) % 2 ? 32767 : -32767); });
  pc::hw::MachineConfig mc;
  mc.input = pc::audio::make_file_source((dir / "in.wav").string(), true);
  Rig rig("A220 I5 D1 H5 T6 V4.05", std::move(mc));
  rig.machine->set_tracing(false);
  Capture cap;
  cap.start(rig);
  // 30,000 samples at the card's rate: two full halves.
  for (int h = 0; h < 2; ++h) {
    ASSERT_TRUE(sound::WAIT_FOR_HALF(*rig.state, 5000));
    const uint8_t* p = cap.half(rig);
    int lo = 255, hi = 0;
    // Leaves out the first 1,000 samples, 0.1 s, of each half and takes the extremes of the rest.
    // Levels run from 0 to 254 with silence at 127, so the full-scale tone must come within 10 of
    // both ends, and 255 must not appear.
    for (size_t i = 1000; i < sound::kHalfBytes; ++i) {
      lo = std::min<int>(lo, p[i]);
      hi = std::max<int>(hi, p[i]);
    }
    EXPECT_LE(lo, 10);
    EXPECT_GE(hi, 244);
    EXPECT_LE(hi, 254);
    cap.take(rig);
  }
  // Starts as a fault, so the None checked below has to be written by the wait itself.
  CardFault after = CardFault::NoCard;
  EXPECT_FALSE(sound::WAIT_FOR_HALF(*rig.state, 300, &after));
  EXPECT_EQ(after, CardFault::None);
  cap.stop(rig);
}

TEST(BadSetup, FileThatIsNotAudio) {
  ScopedBlaster env("A220 I5 D1 H5 T6");
  fs::path dir = scratch("not_audio");
  std::ofstream(dir / "notes.txt") << "these are not samples\n";
  pc::hw::MachineConfig mc;
  mc.input = pc::audio::make_file_source((dir / "notes.txt").string(), true);
  Rig rig("A220 I5 D1 H5 T6 V4.05", std::move(mc));
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  // A bad input does not stop the machine from being built; it surfaces when the card is asked to
  // start. CHECK_CAPTURE then separates it from a missing card, and the text must name the file.
  EXPECT_FALSE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset));
  EXPECT_EQ(sound::CHECK_CAPTURE(*rig.state), CardFault::InputFailed);
  EXPECT_NE(sound::card_fault_text(*rig.state, CardFault::InputFailed).find("notes.txt"),
            std::string::npos);
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
}

TEST(BadSetup, AudioInputDeviceThatCannotBeOpened) {
  ScopedBlaster env("A220 I5 D1 H5 T6");
  // Set before the machine is built, since SDL reads the variable when it picks its audio driver.
  // No driver has this name, so opening fails whatever hardware the host has.
  ScopedEnv driver("SDL_AUDIODRIVER", "rg-no-such-driver");
  pc::hw::MachineConfig mc;
  mc.input = pc::audio::make_device_source("no such device");
  Rig rig("A220 I5 D1 H5 T6 V4.05", std::move(mc));
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  EXPECT_FALSE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset));
  EXPECT_EQ(sound::CHECK_CAPTURE(*rig.state), CardFault::InputFailed);
  EXPECT_NE(sound::card_fault_text(*rig.state, CardFault::InputFailed).find("audio input"),
            std::string::npos);
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
}

// SDL's disk driver stands in for a capture device; it is paced by SDL, so
// this one takes about 20 s of real time.
TEST(CapturePath, SdlCaptureDeviceKeepsTheCardRate) {
  RG_SLOW_TEST();
  ScopedBlaster env("A220 I5 D1 H5 T6");
  fs::path dir = scratch("sdl_disk");
  {
    std::ofstream raw(dir / "in.raw", std::ios::binary);
    // One second of silence at 10,000 bytes a second, written 40 times. The 21 halves need about
    // 21.5 s, so the file does not run out first.
    std::vector<char> second(10000, char(127));
    for (int s = 0; s < 40; ++s) raw.write(second.data(), long(second.size()));
  }
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv in_file("SDL_DISKAUDIOFILEIN", (dir / "in.raw").string());
  ScopedEnv out_file("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
  // Built by hand because this test needs the RealClock. The order of members matters: the machine
  // is built on clock and memory, the state on screen and machine, and members are destroyed in
  // reverse order.
  struct Rigged {
    pc::RealClock clock;
    pc::ConventionalMemory memory;
    pc::Screen screen;
    std::unique_ptr<pc::hw::Machine> machine;
    std::unique_ptr<sound::SoundState> state;
  } r;
  pc::hw::MachineConfig mc;
  mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
  mc.input = pc::audio::make_device_source("");
  r.machine = std::make_unique<pc::hw::Machine>(r.clock, r.memory, std::move(mc));
  r.state = std::make_unique<sound::SoundState>(r.screen, *r.machine);
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*r.state, "BLASTER", cfg), 0);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*r.state);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*r.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  ASSERT_TRUE(sound::START_CAPTURE(*r.state, cfg, w.page, w.offset))
      << sound::card_fault_text(*r.state, sound::CHECK_CAPTURE(*r.state));

  using clk = std::chrono::steady_clock;
  clk::time_point first;
  const int kHalves = 21;  // 20 intervals of 1.024 s
  for (int h = 0; h < kHalves; ++h) {
    CardFault fault = CardFault::None;
    ASSERT_TRUE(sound::WAIT_FOR_HALF(*r.state, 5000, &fault))
        << "half " << h << " fault " << int(fault);
    // Timing begins when the first half is full, so the device's start-up is not counted. The 20
    // intervals after it stand for 204,800 samples, 20.48 s at the nominal rate; the tolerance of
    // 100 is one percent.
    if (h == 0) first = clk::now();
    r.state->filled_halves.fetch_sub(1);
  }
  double seconds = std::chrono::duration<double>(clk::now() - first).count();
  double rate = (kHalves - 1) * double(sound::kHalfBytes) / seconds;
  EXPECT_NEAR(rate, 10000.0, 100.0) << "samples per second over " << seconds << " s";
  sound::DSP_WRITE(*r.state, cfg, 0xD0);
  sound::REMOVE_CAPTURE_IRQ(*r.state, cfg);
  r.state.reset();
  r.machine.reset();
}

// ------------------------------------------------------------------ playback

struct PlayCase {
  const char* name;
  const char* card;
  int16_t dsp_class;
  // DSP bytes that start blocks of 5,000 bytes at 10,000 samples a second. The sb16 row sends the
  // rate itself, 0x2710, and a mode byte. The dsp201 row switches the speaker on with 0xD1, sends
  // time constant 0x9C and block length 0x1387, and starts auto-init output with 0x1C.
  std::vector<uint8_t> commands;
};
const PlayCase kPlayCases[] = {
    {.name = "sb16",
     .card = "A220 I5 D1 H5 T6 V4.05",
     .dsp_class = 4,
     .commands = {0x41, 0x27, 0x10, 0xC4, 0x00, 0x87, 0x13}},
    {.name = "dsp201",
     .card = "A220 I5 D1 T3 V2.01",
     .dsp_class = 2,
     .commands = {0xD1, 0x40, 0x9C, 0x48, 0x87, 0x13, 0x1C}},
};
class PlaybackPath : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlaybackPath, WavSinkGetsTheBytesSent) {
  const PlayCase& c = GetParam();
  ScopedBlaster env("A220 I5 D1 H5");
  fs::path dir = scratch(std::string("play_") + c.name);
  const fs::path wav = dir / "out.wav";
  const size_t kHalves = 12;
  std::vector<uint8_t> sent(kHalves * 5000);
  // Values stay within 0 to 254, so the + 1 at the end cannot wrap. The twelve blocks all start at
  // different values, so a swapped or repeated half does not match.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t((i * 31 + i / 5000) % 255);
  {
    pc::hw::MachineConfig mc;
    mc.output = pc::audio::make_wav_sink(wav.string());
    Rig rig(c.card, std::move(mc));
    rig.machine->set_tracing(false);
    sound::SoundState& s = *rig.state;
    ASSERT_TRUE(sound::PROBE_CARD(s, s.sb_play_config));
    ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(s, s.sb_play_config));
    ASSERT_TRUE(sound::DSP_RESET(s, 0x220));
    // The 8237 as playback programs it: channel 1, 10,000 bytes at window 0.
    const uint32_t lin = rig.memory.dma_area_linear();
    // Count 0x270F = 9,999 stands for 10,000 bytes, two halves. Its two bytes bring the flip-flop
    // back to the low byte, so one reset through 0x0C serves count and address. Mode 0x59 differs
    // from capture's 0x55 in direction: memory to card. Unmasking comes last.
    for (auto [port, v] : std::vector<std::pair<uint16_t, uint8_t>>{{0x0A, 0x05},
                                                                    {0x0C, 0x00},
                                                                    {0x0B, 0x59},
                                                                    {0x03, 0x0F},
                                                                    {0x03, 0x27},
                                                                    {0x83, uint8_t(lin >> 16)},
                                                                    {0x02, uint8_t(lin)},
                                                                    {0x02, uint8_t(lin >> 8)},
                                                                    {0x0A, 0x01}}) {
      rig.machine->outb(port, v);
    }
    uint8_t* buf = rig.memory.at(lin);
    // The first half must be in place before the start command, as the card begins to read it at
    // once. The second is filled in the first pass of the loop, while the first plays.
    std::copy(sent.begin(), sent.begin() + 5000, buf);
    s.dsp_class = c.dsp_class;
    for (uint8_t b : c.commands) ASSERT_TRUE(sound::DSP_WRITE(s, 0x220, b));
    // The half to fill next. WAIT_DONE_HALF(next) holds until done_half differs from next: with 1
    // it passes straight after the start, with 0 it waits until half 0 has been played and may be
    // overwritten.
    int16_t next = 1;
    for (size_t h = 1; h < kHalves; ++h) {
      ASSERT_TRUE(sound::WAIT_DONE_HALF(s, next))
          << "half " << h << " blocks " << rig.machine->card_status().blocks_done << " running "
          << rig.machine->card_status().running << " stalled "
          << rig.machine->card_status().dma_stalled << " err "
          << rig.machine->card_status().stream_error << " done_half " << s.done_half.load();
      std::copy(sent.begin() + long(h * 5000), sent.begin() + long((h + 1) * 5000),
                buf + next * 5000);
      next ^= 1;
    }
    // Returns when block 11 of 12 is through, with the last one still to finish. Hence the poll on
    // blocks_done, limited to about 5 s, before the reset ends the output.
    ASSERT_TRUE(sound::WAIT_DONE_HALF(s, next));
    for (int i = 0; i < 5000 && rig.machine->card_status().blocks_done < int64_t(kHalves); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(rig.machine->card_status().blocks_done, int64_t(kHalves));
    sound::DSP_RESET(s, 0x220);
    sound::REMOVE_PLAY_IRQ(s, s.sb_play_config);
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 10000);
  std::vector<uint8_t> got(size_t(info.frames));
  // Takes the stored bytes without libsndfile's sample conversion. The output is 8-bit mono, so
  // frames and bytes are the same number.
  sf_read_raw(f, got.data(), sf_count_t(got.size()));
  sf_close(f);
  EXPECT_EQ(got.size(), sent.size());
  // A standard 8-bit WAV has its zero at 128: each byte played is one higher.
  for (uint8_t& b : sent) b = uint8_t(b + 1);
  EXPECT_TRUE(got == sent) << "the WAV holds other bytes than were played";
}
INSTANTIATE_TEST_SUITE_P(Cases, PlaybackPath, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
