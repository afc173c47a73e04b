// Playback (the P key): the DSP and 8237 sequences, the buffer's place in
// dma_area, the bytes that reach a WAV sink, and the position handed back
// for every way playback can end. A fresh Program on a headless Pc per case,
// with the hardware on the Pc's virtual clock, so the card runs gated: it
// plays a half only once the program has refilled it, and a card that never
// interrupts is given up after two seconds of virtual time.
//
// Not covered here: live pacing through an audio device (playback_live_test).
#include "sound/playback.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pc/audio/audio.h"
#include "sound/keys.h"
#include "sound_fixture.h"
#include "test_scratch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace {

using namespace soundtest;
namespace fs = std::filesystem;

// Runs playback against an emulated card and compares what comes out with tables of expected port
// writes, buffer addresses, WAV bytes and returned positions. PlayRig joins a Pc, a Program,
// scripted keys and the card's Machine, and its trace and screen text are what many of the cases
// inspect. The tests go from single steps (DSP commands, 8237 setup, choice of buffer) up to whole
// PLAY_FILE runs and the P key. Test recordings come from one computed pattern, so the expected
// bytes can be worked out again without reading the file back. BLASTER has to be set before
// playback is started, because the card settings are probed from it.
uint8_t sample_at(long i) { return uint8_t((i * 7 + i / 5000) % 251); }

// The pattern differs from one 5,000-byte half to the next: sample 0 is 0, while sample 5000 is
// 35001 % 251 = 112. A half that is swapped, repeated or dropped therefore shows up in a byte
// comparison.
std::vector<uint8_t> samples(long n) {
  std::vector<uint8_t> s(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) s[size_t(i)] = sample_at(i);
  return s;
}

// Keys as a user presses them while the position line runs: `key` arrives at
// the `at_poll`-th look at the keyboard (1: right after the first half was
// loaded). A blocking read (an error page) gets a plain key and is counted.
class ScriptedKeys final : public pc::KeySource {
 public:
  // The key and its moment are set by the test before playback starts; the two counters below are
  // read afterwards.
  pc::Key key{};
  int at_poll = 0;  // 0: no key during playback
  int polls = 0;
  int waits = 0;
  // Counting comes before the comparison, so the first look is number 1 and an at_poll of 0 never
  // matches. The key is pushed once, as the count passes at_poll.
  void poll(pc::Keyboard& k) override {
    if (++polls == at_poll) k.push(key);
  }
  // Pushing a key here lets a page that waits for one return instead of hanging the test; the
  // count shows whether such a page came up.
  void wait(pc::Keyboard& k) override {
    ++waits;
    k.push(pc::Key{'k', 0x25});
  }
};

// One emulated PC with a card, working inside its own scratch folder. The sound state is built on
// the machine, and the machine on the Pc's clock and memory, so they are set up in that order and
// taken down in reverse.
struct PlayRig {
  // `wav`: the card plays into that WAV file of the scratch folder.
  explicit PlayRig(const std::string& card, const char* wav = nullptr) {
    dir = fresh_test_scratch("sound-scratch");
    // Names relative to the folder, as a user in the data folder gives them
    // (a channel's name holds 79 characters).
    old_cwd = fs::current_path();
    fs::current_path(dir);
    pc::hw::MachineConfig mc;
    auto parsed = pc::hw::parse_card(card);
    // A constructor cannot use ASSERT, so a card text that does not parse is recorded as a failure
    // and the rig goes on with the default card.
    EXPECT_TRUE(parsed) << parsed.error().message;
    if (parsed) mc.card = *parsed;
    if (wav) mc.output = pc::audio::make_wav_sink((dir / wav).string());
    // The card shares the Pc's clock and memory, so it runs on virtual time and its DMA reads the
    // same memory the program fills.
    machine = std::make_unique<pc::hw::Machine>(pc.clock(), pc.memory, std::move(mc));
    // Without tracing, outs() would have no port accesses to report.
    machine->set_tracing(true);
    pc::hw::Machine* m = machine.get();
    // The hook holds a plain pointer to the machine, so it must be cleared before the machine is
    // destroyed.
    pc.audio_pending = [m] { return m->audio_pending(); };
    pc.keyboard.set_source(&keys);
    // The machine is handed to the program before the sound state is made, since a SoundState is
    // constructed with a reference to it.
    p.hw = machine.get();
    rigtrak::MAKE_SOUND_STATE(p);
    pc.screen.setgraphmode(pc::VGAHI);
  }
  // The sound state goes first because it refers to the machine, and the audio hook is cleared
  // before the machine it points to is freed. The working directory is put back last, so that the
  // next test does not start inside this rig's folder.
  ~PlayRig() {
    p.sound.reset();
    pc.audio_pending = nullptr;
    machine.reset();
    pc.keyboard.set_source(nullptr);
    fs::current_path(old_cwd);
  }
  // Writes `length` pattern samples and returns the bare name, not the path: the rig has made its
  // folder the working directory, and channel names have little room.
  std::string file(const std::string& name, long length) {
    fs::path path = dir / name;
    std::vector<uint8_t> s = samples(length);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    return name;
  }
  // Everything written on the screen: the texts over graphics, or the text page.
  std::string text() {
    std::string all;
    if (pc.screen.mode() == pc::Mode::Graphics) {
      for (const auto& t : pc.screen.texts()) all += t.text + "\n";
      return all;
    }
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) all += char(pc.screen.cells()[r * 80 + c].ch);
      all += "\n";
    }
    return all;
  }
  // Keeps only writes made by the foreground. Reads, such as status polling, and whatever the
  // interrupt handler writes are left out, so the expected lists do not depend on how often the
  // card interrupts.
  std::vector<PortAccess> outs() {
    std::vector<PortAccess> r;
    for (const auto& a : machine->trace())
      if (!a.from_interrupt && a.kind == PortAccess::Kind::Out) r.push_back(a);
    return r;
  }

  fs::path dir, old_cwd;
  // The Pc is declared before the Program that takes it by reference, and the machine last, so the
  // members are also destroyed in a workable order.
  pc::Pc pc;
  rigtrak::Program p{pc};
  ScriptedKeys keys;
  std::unique_ptr<pc::hw::Machine> machine;
};

// The card's samples as a standard 8-bit WAV holds them: one higher, since
// its zero is 128 (the card's 255 stays 255).
uint8_t wav_byte(uint8_t card) { return card == 255 ? 255 : uint8_t(card + 1); }

// Raw reading keeps the file's unsigned 8-bit samples as stored, without scaling; one byte per
// frame assumes a mono file. If the file cannot be opened the result is empty and *rate is left as
// it was, so callers preset it.
std::vector<uint8_t> read_wav(const fs::path& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<uint8_t> got(size_t(info.frames));
  sf_read_raw(f, got.data(), sf_count_t(got.size()));
  sf_close(f);
  *rate = info.samplerate;
  return got;
}

// ------------------------------------------------------------------ port traces

struct OutputCase {
  const char* name;
  const char* card;
  // The class expected after PROBE_CARD; 0 means that the card cannot be used for playback and
  // START_DSP_OUTPUT must return false.
  int16_t dsp_class;
  std::vector<PortAccess> outs;  // from START_DSP_OUTPUT(5,000)
};

// The rate is 10,000 samples per second and the block 5,000 bytes. On class 4 the rate is sent as
// it is, high byte first: 0x27, 0x10 is 10,000. The older classes get a time constant instead, 256
// - 1,000,000 / 10,000 = 156 = 0x9C. Block lengths go out as length minus one, low byte first:
// 0x87, 0x13 is 4,999.
const OutputCase kOutputCases[] = {
    {.name = "sb16",
     .card = "A220 I5 D1 H5 T6 V4.05",
     .dsp_class = 4,
     .outs = {out(0x22C, 0x41), out(0x22C, 0x27), out(0x22C, 0x10), out(0x22C, 0xC4),
              out(0x22C, 0x00), out(0x22C, 0x87), out(0x22C, 0x13)}},
    {.name = "dsp400",
     .card = "A220 I5 D1 H5 T6 V4.00",
     .dsp_class = 4,
     .outs = {out(0x22C, 0x41), out(0x22C, 0x27), out(0x22C, 0x10), out(0x22C, 0xC4),
              out(0x22C, 0x00), out(0x22C, 0x87), out(0x22C, 0x13)}},
    {.name = "dsp302_mono_first",
     .card = "A220 I5 D1 T4 V3.02",
     .dsp_class = 3,
     .outs = {out(0x224, 0x0E), out(0x225, 0x00), out(0x22C, 0xD1), out(0x22C, 0x40),
              out(0x22C, 0x9C), out(0x22C, 0x48), out(0x22C, 0x87), out(0x22C, 0x13),
              out(0x22C, 0x1C)}},
    {.name = "dsp201",
     .card = "A220 I5 D1 T3 V2.01",
     .dsp_class = 2,
     .outs = {out(0x22C, 0xD1), out(0x22C, 0x40), out(0x22C, 0x9C), out(0x22C, 0x48),
              out(0x22C, 0x87), out(0x22C, 0x13), out(0x22C, 0x1C)}},
    {.name = "dsp200",
     .card = "A220 I5 D1 T1 V2.00",
     .dsp_class = 1,
     .outs = {out(0x22C, 0xD1), out(0x22C, 0x40), out(0x22C, 0x9C), out(0x22C, 0x48),
              out(0x22C, 0x87), out(0x22C, 0x13), out(0x22C, 0x1C)}},
    {.name = "dsp105_none", .card = "A220 I5 D1 T1 V1.05", .dsp_class = 0, .outs = {}},
};
class DspOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DspOutput, CommandsForTheDspClass) {
  const OutputCase& c = GetParam();
  ScopedBlaster env("A220 I5 D1 H5");
  PlayRig rig(c.card);
  sound::SoundState& s = *rig.p.sound;
  ASSERT_TRUE(sound::PROBE_CARD(s, s.sb_play_config));
  // Drops the probe's own writes, so that the comparison sees just those of START_DSP_OUTPUT.
  rig.machine->clear_trace();
  EXPECT_EQ(sound::START_DSP_OUTPUT(s, 5000), c.dsp_class != 0);
  EXPECT_EQ(show(rig.outs()), show(c.outs));
  EXPECT_EQ(s.dsp_class.load(), c.dsp_class);
  // Stops the transfer that was started; it comes after the comparison because the reset writes
  // ports as well.
  sound::DSP_RESET(s, 0x220);
}
INSTANTIATE_TEST_SUITE_P(Cards, DspOutput, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayDma, ChannelOneAtTheGivenAddress) {
  ScopedBlaster env("A220 I5 D1 H5");
  PlayRig rig("A220 I5 D1 H5 T6 V4.05");
  sound::SoundState& s = *rig.p.sound;
  s.sb_play_config.dma8 = 1;
  ASSERT_TRUE(sound::PROGRAM_PLAY_DMA(s, 0x3A006, 10000));
  // The channel is masked while it is programmed and opened again at the end. The 0x0C write
  // resets the byte flip-flop, so that the low byte of each pair comes first. The count is 10,000
  // - 1 = 0x270F, sent as 0x0F, 0x27; address 0x3A006 splits into page 0x03 and offset 0xA006,
  // sent as 0x06, 0xA0.
  EXPECT_EQ(show(rig.outs()), show({out(0x0A, 0x05), out(0x0C, 0x00), out(0x0B, 0x59),
                                    out(0x03, 0x0F), out(0x03, 0x27), out(0x83, 0x03),
                                    out(0x02, 0x06), out(0x02, 0xA0), out(0x0A, 0x01)}));
}

TEST(PlayDma, ChannelsZeroAndThreeUseTheirRows) {
  ScopedBlaster env("A220 I5 D1 H5");
  PlayRig rig("A220 I5 D1 H5 T6 V4.05");
  sound::SoundState& s = *rig.p.sound;
  s.sb_play_config.dma8 = 0;
  ASSERT_TRUE(sound::PROGRAM_PLAY_DMA(s, 0x12345, 10000));
  s.sb_play_config.dma8 = 3;
  ASSERT_TRUE(sound::PROGRAM_PLAY_DMA(s, 0x12345, 10000));
  s.sb_play_config.dma8 = 2;
  // Channel 2 is refused before any port is written: the list below holds nine writes for channel
  // 0, nine for channel 3 and nothing more.
  EXPECT_FALSE(sound::PROGRAM_PLAY_DMA(s, 0x12345, 10000));
  EXPECT_EQ(
      show(rig.outs()),
      show({out(0x0A, 0x04), out(0x0C, 0x00), out(0x0B, 0x58), out(0x01, 0x0F), out(0x01, 0x27),
            out(0x87, 0x01), out(0x00, 0x45), out(0x00, 0x23), out(0x0A, 0x00), out(0x0A, 0x07),
            out(0x0C, 0x00), out(0x0B, 0x5B), out(0x07, 0x0F), out(0x07, 0x27), out(0x82, 0x01),
            out(0x06, 0x45), out(0x06, 0x23), out(0x0A, 0x03)}));
}

// ------------------------------------------------------------------ buffer

struct BufferCase {
  const char* name;
  uint32_t dma_area;
  uint32_t size;
  uint32_t chosen;  // 0: none fits
};
// The 8237 cannot carry an address past a 64 KB page, so a buffer must lie inside one. From
// 0x1D8F0, 10,000 bytes end exactly at 0x1FFFF and fit; one byte higher they cross, and the window
// 0x5000 further up is taken. For 30,000 bytes neither 0x1A000 nor 0x1F000 leaves enough of the
// page.
const BufferCase kBufferCases[] = {
    {.name = "default_area_window0", .dma_area = 0x1A3C0, .size = 10000, .chosen = 0x1A3C0},
    {.name = "window0_ends_on_page_end", .dma_area = 0x1D8F0, .size = 10000, .chosen = 0x1D8F0},
    {.name = "window0_crosses_by_one", .dma_area = 0x1D8F1, .size = 10000, .chosen = 0x228F1},
    {.name = "window0_crosses", .dma_area = 0x1F000, .size = 10000, .chosen = 0x24000},
    {.name = "window0_on_page_start", .dma_area = 0x20000, .size = 10000, .chosen = 0x20000},
    {.name = "neither_fits", .dma_area = 0x1A000, .size = 30000, .chosen = 0},
};
class PlayBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(PlayBuffer, FirstWindowInsideOnePage) {
  const BufferCase& c = GetParam();
  pc::ConventionalMemory memory;
  memory.set_dma_area_linear(c.dma_area);
  sound::DmaBuffer b = sound::AllocateDMABuffer(memory, c.size);
  EXPECT_EQ(b.linear, c.chosen);
  // The pointer and the linear address must name the same place; when no window fits, they are
  // null and 0.
  EXPECT_EQ(b.bytes, c.chosen ? memory.at(c.chosen) : nullptr);
}
INSTANTIATE_TEST_SUITE_P(Areas, PlayBuffer, ::testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ data path

struct DataCase {
  const char* name;
  long length;
  int32_t start;
  long padding;  // zero-level samples after the file's last byte
};
// The card plays whole halves of 5,000, so the last one is filled up with the zero level. From
// 1234 to 23456 there are 22,222 samples, which need five halves or 25,000, hence 2,778 of
// padding.
const DataCase kDataCases[] = {
    {.name = "whole_halves", .length = 30000, .start = 0, .padding = 0},
    {.name = "short_last_half", .length = 23456, .start = 1234, .padding = 2778},
    {.name = "start_in_last_half", .length = 50000, .start = 47000, .padding = 2000},
    {.name = "second_read_short", .length = 50000, .start = 42000, .padding = 2000},
};
class PlayData : public ::testing::TestWithParam<DataCase> {};

TEST_P(PlayData, WavSinkGetsTheFileFromTheStart) {
  const DataCase& c = GetParam();
  ScopedBlaster env("A220 I5 D1 H5");
  fs::path wav;
  std::vector<uint8_t> want;
  {
    PlayRig rig("A220 I5 D1 H5 T6 V4.05", "played.wav");
    // The path is kept outside the block because the machine owns the WAV sink: the file is read
    // only after the rig has been destroyed.
    wav = rig.dir / "played.wav";
    const std::string name = rig.file("REC.RAW", c.length);
    // The position handed back is the file's length; the padding played after it does not count.
    EXPECT_EQ(sound::PLAY_FILE(rig.p, name.c_str(), c.start), c.length);
    EXPECT_EQ(rig.keys.waits, 0);
    std::vector<uint8_t> all = samples(c.length);
    want.assign(all.begin() + c.start, all.end());
    // The card's zero level is 127, which wav_byte turns into the 128 of a standard WAV.
    want.insert(want.end(), size_t(c.padding), uint8_t(127));
    for (uint8_t& b : want) b = wav_byte(b);
  }
  int rate = 0;
  std::vector<uint8_t> got = read_wav(wav, &rate);
  EXPECT_EQ(rate, 10000);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the WAV holds other bytes than the file's";
}
INSTANTIATE_TEST_SUITE_P(Files, PlayData, ::testing::ValuesIn(kDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ positions

struct PositionCase {
  // The defaults describe a working card and a recording long enough to play, so each row below
  // names only what differs.
  const char* name;
  const char* card = "A220 I5 D1 H5 T6 V4.05";
  const char* blaster = "A220 I5 D1 H5";  // nullptr: not set
  long length = 100000;                   // 0: no file
  int32_t start = 20000;
  pc::Key key{};
  int key_at_poll = 0;
  int32_t returned = 0;
  const char* shown = "";  // a text on the screen afterwards
  int key_waits = 0;       // keys read by a page that waits
};

const PositionCase kPositionCases[] = {
    // The first look at the keys comes after half 0 is loaded (25,000),
    // each further one after the next half (5,000 more).
    {.name = "enter", .key = {13, 0x1C}, .key_at_poll = 3, .returned = 35000, .shown = " 35000"},
    {.name = "enter_at_once", .key = {13, 0x1C}, .key_at_poll = 1, .returned = 25000},
    {.name = "esc", .key = {27, 0x01}, .key_at_poll = 4, .returned = 20000, .shown = " 20000"},
    {.name = "space", .key = {' ', 0x39}, .key_at_poll = 2, .returned = 20000},
    {.name = "other_key_plays_on", .key = {'x', 0x2D}, .key_at_poll = 2, .returned = 100000},
    {.name = "extended_key_plays_on", .key = {0, 72}, .key_at_poll = 2, .returned = 100000},
    {.name = "to_the_end", .returned = 100000, .shown = "100000"},
    {.name = "start_past_the_end", .start = 150000, .returned = 150000},
    {.name = "start_before_the_file", .length = 12000, .start = -30, .returned = 12000},
    {.name = "fewer_than_5000_after_start", .length = 50000, .start = 47000, .returned = 50000},
    {.name = "5000_to_10000_after_start", .length = 50000, .start = 42000, .returned = 50000},
    {.name = "exactly_10000_long", .length = 10000, .start = 0, .returned = 10000},
    {.name = "file_of_9999",
     .length = 9999,
     .start = 0,
     .returned = 0,
     .shown = "FAILS! Not long enough to play",
     .key_waits = 1},
    {.name = "file_of_9999_any_start",
     .length = 9999,
     .start = 5000,
     .returned = 0,
     .shown = "FAILS! Not long enough to play",
     .key_waits = 1},
    {.name = "missing_file", .length = 0, .returned = 0, .shown = "Can Not open file:"},
    {.name = "no_blaster",
     .blaster = nullptr,
     .returned = 0,
     .shown = "Sound Blaster error: Playing",
     .key_waits = 1},
    {.name = "no_card_at_the_port",
     .blaster = "A240 I5 D1 H5",
     .returned = 0,
     .shown = "Sound Blaster error: Playing",
     .key_waits = 1},
    {.name = "interrupt_never_comes",
     .blaster = "A220 I7 D1 H5",
     .returned = 20000,
     .shown = "Sound Blaster error: Playing",
     .key_waits = 1},
    {.name = "dsp_older_than_2",
     .card = "A220 I5 D1 T1 V1.05",
     .returned = 0,
     .shown = "Sound Blaster error: Playing",
     .key_waits = 1},
    {.name = "dma8_2",
     .blaster = "A220 I5 D2 H5",
     .returned = 0,
     .shown = "Sound Blaster error: Playing",
     .key_waits = 1},
    {.name = "dma8_5",
     .blaster = "A220 I5 D5 H5",
     .returned = 0,
     .shown = "Sound Blaster error: Playing",
     .key_waits = 1},
};
class PlayPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PlayPositions, PositionReturned) {
  const PositionCase& c = GetParam();
  ScopedBlaster env(c.blaster);
  PlayRig rig(c.card);
  rig.keys.key = c.key;
  rig.keys.at_poll = c.key_at_poll;
  const std::string name = c.length ? rig.file("REC.RAW", c.length) : "NONE.RAW";
  // Port 0x21 is the 8259's mask; it is read before playback so that the restored value can be
  // compared with it.
  const uint8_t mask_before = rig.machine->inb(0x21);
  EXPECT_EQ(sound::PLAY_FILE(rig.p, name.c_str(), c.start), c.returned);
  EXPECT_NE(rig.text().find(c.shown), std::string::npos) << rig.text();
  EXPECT_EQ(rig.keys.waits, c.key_waits);
  // Whatever happened, the card is quiet and the interrupt line is as before.
  sound::SoundState& s = *rig.p.sound;
  EXPECT_FALSE(s.play_running.load());
  // Leaves the next playback to begin afresh with its first half.
  EXPECT_TRUE(s.play_restart);
  EXPECT_EQ(rig.machine->inb(0x21), mask_before) << "the 8259 mask came back";
  EXPECT_FALSE(rig.machine->audio_pending());
}
INSTANTIATE_TEST_SUITE_P(Ends, PlayPositions, ::testing::ValuesIn(kPositionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused cards touch neither the 8237 nor the 8259 nor the mixer.
TEST(PlayRefused, NoTransferPortTouched) {
  for (const char* blaster : {"A220 I5 D2 H5", "A220 I5 D4 H5"}) {
    ScopedBlaster env(blaster);
    PlayRig rig("A220 I5 D1 H5 T6 V4.05");
    const std::string name = rig.file("REC.RAW", 20000);
    EXPECT_EQ(sound::PLAY_FILE(rig.p, name.c_str(), 0), 0);
    for (const PortAccess& a : rig.outs()) {
      // Only the DSP's reset and command ports may appear, as the probe has to use them before the
      // channel can be refused.
      EXPECT_TRUE(a.port == 0x226 || a.port == 0x22C) << blaster << ": " << format_access(a);
    }
  }
}

// The whole PLAY_FILE sequence on an SB16 as the port trace shows it.
TEST(PlayTrace, WholeSequenceOnAnSb16) {
  ScopedBlaster env("A220 I5 D1 H5");
  PlayRig rig("A220 I5 D1 H5 T6 V4.05");
  rig.p.main.card_setup = 0;  // RGSET: no mixer
  // Fixes the buffer's address, so that the page and offset bytes in the trace are known; 10,000
  // bytes from here stay inside page 3.
  rig.pc.memory.set_dma_area_linear(0x3A006);
  // Exactly two halves, the shortest file that is accepted, which fills the buffer once without
  // padding.
  const std::string name = rig.file("REC.RAW", 10000);
  EXPECT_EQ(sound::PLAY_FILE(rig.p, name.c_str(), 0), 10000);
  std::vector<PortAccess> o = rig.outs();
  std::string t = show(o);
  // Probe, mask line 5 open, reset, 8237, the DSP's output, reset, mask back.
  EXPECT_EQ(t, show({out(0x226, 0x01), out(0x226, 0x00), out(0x22C, 0xE1), out(0x21, 0x98),
                     out(0x226, 0x01), out(0x226, 0x00), out(0x0A, 0x05),  out(0x0C, 0x00),
                     out(0x0B, 0x59),  out(0x03, 0x0F),  out(0x03, 0x27),  out(0x83, 0x03),
                     out(0x02, 0x06),  out(0x02, 0xA0),  out(0x0A, 0x01),  out(0x22C, 0x41),
                     out(0x22C, 0x27), out(0x22C, 0x10), out(0x22C, 0xC4), out(0x22C, 0x00),
                     out(0x22C, 0x87), out(0x22C, 0x13), out(0x226, 0x01), out(0x226, 0x00),
                     out(0x21, 0xB8)}));
}

// ------------------------------------------------------------------ the key

TEST(PlayKey, PMovesTheBottomTraceWherePlaybackStopped) {
  ScopedBlaster env("A220 I5 D1 H5");
  PlayRig rig("A220 I5 D1 H5 T6 V4.05");
  const std::string name = rig.file("REC.RAW", 100000);
  rigtrak::SET_BOTTOM_NAME(rig.p, name.c_str());
  rigtrak::OPEN_CHANNELS(rig.p);
  // Playback starts from the bottom trace's position. The first look at the keys comes at 35,000
  // and the second, where Enter is pressed, at 40,000.
  rig.p.ch.bottom.position = 30000;
  rig.p.disp.view_mode = 2;
  rig.keys.key = {13, 0x1C};
  rig.keys.at_poll = 2;
  // The row is looked up in the key table, so the test also covers that P is bound there and runs
  // the handler a key press would.
  const rigtrak::KeyRow* row = nullptr;
  for (const auto& r : sound::key_rows())
    if (r.key == 'P') row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->run(rig.p), rigtrak::kRedrawAll);
  EXPECT_EQ(rig.p.ch.bottom.position, 40000);
  EXPECT_EQ(rig.p.disp.view_mode, 2) << "playing keeps the view";
  rigtrak::CLOSE_CHANNELS(rig.p);
}

TEST(PlayKey, AnErrorPageResetsTheViewSoGraphicsComeBack) {
  ScopedBlaster env(nullptr);
  PlayRig rig("A220 I5 D1 H5 T6 V4.05");
  const std::string name = rig.file("REC.RAW", 100000);
  rigtrak::SET_BOTTOM_NAME(rig.p, name.c_str());
  rig.p.ch.bottom.position = 30000;
  rig.p.disp.view_mode = 2;
  rig.p.disp.filter_view = 1;
  const rigtrak::KeyRow* row = nullptr;
  for (const auto& r : sound::key_rows())
    if (r.key == 'P') row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->run(rig.p), rigtrak::kRedrawAll);
  // The 0 that PLAY_FILE returns for a missing BLASTER setting becomes the trace's position,
  // replacing the 30,000 set above.
  EXPECT_EQ(rig.p.ch.bottom.position, 0);
  EXPECT_EQ(rig.p.disp.view_mode, 1);
  EXPECT_EQ(rig.p.disp.filter_view, 0);
}

}  // namespace
