// The recorder's state machine and its carrier test, on halves put straight
// into the capture window: STORE_HALVES takes whatever filled_halves counts,
// so no card needs to run. Also NEXT_FREE_NAME and a half that the disk
// takes only in part. The whole path through the card is in
// tests/e2e/record_e2e.cpp.
#include "sound/record.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "logbook/base/log_record.h"
#include "pc/base/bytes.h"
#include "pc/pc.h"
#include "sound/free_name.h"
#include "sound_fixture.h"
#include "test_scope.h"
#include "test_scratch.h"
#include "viewer/core/program.h"

namespace {

namespace fs = std::filesystem;
using sound::Carrier;
using sound::kHalfBytes;

struct Recorder {
  Recorder() {
    dir = fresh_test_scratch("record-scratch");
    old_cwd = fs::current_path();
    fs::current_path(dir);
    pc::hw::MachineConfig mc;
    auto squelch = std::make_unique<pc::hw::TestSquelch>(0xF0);
    buttons = squelch.get();
    mc.squelch = std::move(squelch);
    mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
    machine = std::make_unique<pc::hw::Machine>(pc.clock(), pc.memory, std::move(mc));
    p = std::make_unique<rigtrak::Program>(pc);
    p->hw = machine.get();
    rigtrak::MAKE_SOUND_STATE(*p);
    p->cfg.S.SQ = 20;
    pc::bytes::set_field(p->cfg.S.X_FILE, "FOX");
    pc::bytes::set_field(p->cfg.S.EXT, ".RAW");
    f.sample = std::move(*pc::dos::File::create("FOX.RAW"));
    f.log = std::move(*pc::dos::File::create("FOX.LOG"));
  }
  ~Recorder() {
    f.sample.reset();
    f.log.reset();
    p.reset();
    machine.reset();
    fs::current_path(old_cwd);
  }
  // Puts `half` where the card would have filled the next one and counts it.
  void fill(const std::vector<uint8_t>& half) {
    uint8_t* at = pc.memory.at(pc.memory.dma_area_linear() + uint32_t(f.next_half) * kHalfBytes);
    std::copy(half.begin(), half.end(), at);
    p->sound->filled_halves.fetch_add(1);
  }
  void take(const std::vector<uint8_t>& half) {
    fill(half);
    sound::STORE_HALVES(*p, f);
  }
  std::string sample_bytes() const { return read("FOX.RAW"); }
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<uint32_t> log_positions() const {
    std::string b = read("FOX.LOG");
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 24 <= b.size(); at += 24)
      out.push_back(pc::bytes::get_le32(reinterpret_cast<const uint8_t*>(b.data()), at));
    return out;
  }
  std::string row(int r) {
    std::string s = full_row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string full_row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(pc.screen.cells()[(r - 1) * 80 + c].ch);
    return s;
  }

  fs::path dir, old_cwd;
  pc::Pc pc;
  pc::hw::TestSquelch* buttons = nullptr;
  std::unique_ptr<pc::hw::Machine> machine;
  std::unique_ptr<rigtrak::Program> p;
  sound::RecordingFile f;
};

std::vector<uint8_t> carrier() { return std::vector<uint8_t>(kHalfBytes, 127); }
std::vector<uint8_t> noise() {
  std::vector<uint8_t> h(kHalfBytes);
  for (size_t i = 0; i < h.size(); ++i) h[i] = i % 2 ? 255 : 0;
  return h;
}
// Noise with a quiet stretch of `n` samples at `at`.
std::vector<uint8_t> noise_with_quiet(size_t at, size_t n, uint8_t level = 127) {
  std::vector<uint8_t> h = noise();
  for (size_t i = at; i < at + n && i < h.size(); ++i) h[i] = level;
  return h;
}

struct CarrierCase {
  const char* name;
  std::vector<uint8_t> half;
  uint8_t sq;
  uint8_t switches;
  bool carrier;
};

class CarrierTest : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarrierTest, Decides) {
  const CarrierCase& c = GetParam();
  Recorder r;
  r.p->cfg.S.SQ = c.sq;
  r.buttons->set(c.switches);
  EXPECT_EQ(sound::CARRIER_PRESENT(*r.p, c.half.data()), c.carrier);
}

INSTANTIATE_TEST_SUITE_P(
    Halves, CarrierTest,
    ::testing::Values(
        CarrierCase{"all_127", carrier(), 20, 0xF0, true},
        CarrierCase{"alternating_0_255", noise(), 20, 0xF0, false},
        CarrierCase{"noise_with_a_button", noise(), 20, 0xE0, true},
        CarrierCase{"any_button", noise(), 20, 0x70, true},
        CarrierCase{"sq0_carrier_without_button", carrier(), 0, 0xF0, false},
        CarrierCase{"sq0_with_button", noise(), 0, 0xB0, true},
        // A window of 20 quiet samples is enough; 19 are not.
        CarrierCase{"quiet_window_of_20", noise_with_quiet(4000, 20), 20, 0xF0, true},
        CarrierCase{"quiet_stretch_of_19", noise_with_quiet(4000, 19), 20, 0xF0, false},
        // Level 2 off zero: 20 x 2 = 40 is below 50; level 3 gives 60.
        CarrierCase{"low_level_2", std::vector<uint8_t>(kHalfBytes, 129), 20, 0xF0, true},
        CarrierCase{"low_level_3", std::vector<uint8_t>(kHalfBytes, 124), 20, 0xF0, false},
        // The last 240 samples are never looked at.
        CarrierCase{"quiet_only_in_the_last_240", noise_with_quiet(10000, 240), 20, 0xF0, false},
        CarrierCase{"quiet_just_before_10000", noise_with_quiet(9980, 20), 20, 0xF0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CarrierPresent, ShowsLowAndHigh) {
  Recorder r;
  r.pc.screen.textmode();
  std::vector<uint8_t> h = noise();
  for (auto& s : h) s = s ? 200 : 30;
  sound::CARRIER_PRESENT(*r.p, h.data());
  EXPECT_EQ(r.row(1).substr(34), "L:  30 H:  55");
}

// The state table: what each half does to the file and the log.
TEST(StoreHalves, OneHalfTransmissionIsStoredAsTwoHalvesWithLengthTwo) {
  Recorder r;
  r.pc.screen.textmode();
  r.take(noise());
  EXPECT_EQ(r.f.bytes_written, 0u);
  r.take(carrier());
  EXPECT_EQ(r.f.state, Carrier::BUSY);
  EXPECT_EQ(r.full_row(1).substr(69, 4), "BUSY");
  r.take(noise());
  EXPECT_EQ(r.f.state, Carrier::IDLE);
  EXPECT_EQ(r.f.transmissions, 1);
  EXPECT_EQ(r.f.bytes_written, 2u * kHalfBytes);
  EXPECT_EQ(r.f.next_half, 1);
  std::string want(kHalfBytes, char(127));
  for (uint8_t b : noise()) want += char(b);
  EXPECT_EQ(r.sample_bytes(), want);
  EXPECT_EQ(r.log_positions(), std::vector<uint32_t>{2 * kHalfBytes});
  EXPECT_NE(r.row(5).find("# of Trans:   1     Length:   2"), std::string::npos) << r.row(5);
  EXPECT_EQ(r.full_row(1).substr(69, 4), "    ");
  EXPECT_GT(r.p->record.syncs, 0) << "the files reach the disk after the entry";
}

TEST(StoreHalves, OneQuietHalfBetweenTwoRuns) {
  Recorder r;
  for (auto* h : {&carrier, &carrier, &noise, &carrier, &noise, &noise}) r.take((*h)());
  EXPECT_EQ(r.log_positions(), (std::vector<uint32_t>{3 * kHalfBytes, 5 * kHalfBytes}));
  EXPECT_EQ(r.f.bytes_written, 5u * kHalfBytes);
}

TEST(StoreHalves, TakesEveryCountedHalfInOnePass) {
  Recorder r;
  r.fill(carrier());
  r.f.next_half = 1;
  r.fill(noise());
  r.f.next_half = 0;
  sound::STORE_HALVES(*r.p, r.f);
  EXPECT_EQ(r.p->sound->filled_halves.load(), 0);
  EXPECT_EQ(r.f.transmissions, 1);
}

// Line 21 is printed on row 25, whose line end scrolls the screen up one
// row, as the console does; line 22 again on row 25, and so on.
TEST(StoreHalves, FromTheTwentyFirstLineOnEveryLineIsOnRow25) {
  Recorder r;
  r.pc.screen.textmode();
  for (int t = 0; t < 22; ++t) {
    r.take(carrier());
    r.take(noise());
  }
  EXPECT_NE(r.row(22).find("# of Trans:  20"), std::string::npos) << r.row(22);
  EXPECT_NE(r.row(23).find("# of Trans:  21"), std::string::npos) << r.row(23);
  EXPECT_NE(r.row(24).find("# of Trans:  22"), std::string::npos) << r.row(24);
  EXPECT_EQ(r.row(25), "");
  EXPECT_EQ(r.f.screen_row, 25);
}

// A disk that takes only part of a half: the part is cut off again, the half
// stays counted and goes in whole once there is room.
TEST(StoreHalves, PartOfAHalfIsCutOffAndTheHalfRetriedWhole) {
  Recorder r;
  r.pc.screen.textmode();
  r.p->record.unattended = true;  // standard error hears of it
  r.f.name = "FOX.RAW";
  r.take(carrier());
  ASSERT_EQ(r.f.bytes_written, kHalfBytes);

  ScopedFileSizeLimit limit(kHalfBytes + 3000);
  ASSERT_TRUE(limit.ok());
  testing::internal::CaptureStderr();
  r.take(carrier());
  sound::STORE_HALVES(*r.p, r.f);  // fails again: told once only
  const std::string on_screen = r.row(23);
  limit.lift();  // room again

  EXPECT_EQ(on_screen, "Can not write: File too large");
  EXPECT_EQ(r.sample_bytes().size(), size_t(kHalfBytes)) << "only whole halves";
  EXPECT_EQ(r.p->sound->filled_halves.load(), 1) << "the half is taken again";
  EXPECT_EQ(r.f.bytes_written, kHalfBytes);
  EXPECT_EQ(r.f.next_half, 1);

  sound::STORE_HALVES(*r.p, r.f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FOX.RAW: Can not write: File too large\nFOX.RAW: writing works again\n");
  r.take(noise());
  EXPECT_EQ(r.sample_bytes().size(), 3u * kHalfBytes);
  EXPECT_EQ(r.sample_bytes(),
            std::string(2 * kHalfBytes, char(127)) + r.sample_bytes().substr(2 * kHalfBytes));
  EXPECT_EQ(r.log_positions(), std::vector<uint32_t>{3 * kHalfBytes});
}

TEST(NextFreeName, PlainNameFirstThenNumbers) {
  Recorder r;  // FOX.RAW exists
  ASSERT_TRUE(sound::NEXT_FREE_NAME(*r.p, 0));
  EXPECT_STREQ(r.p->ch.new_file_name, "FOX000.RAW");
  EXPECT_EQ(r.p->record.continue_number, 1);
  std::ofstream(r.dir / "FOX000.RAW") << "x";
  fs::create_directory(r.dir / "FOX001.RAW");  // anything under the name is taken
  ASSERT_TRUE(sound::NEXT_FREE_NAME(*r.p, r.p->record.continue_number));
  EXPECT_STREQ(r.p->ch.new_file_name, "FOX002.RAW");
  EXPECT_EQ(r.p->record.continue_number, 3);
  fs::remove(r.dir / "FOX.RAW");
  ASSERT_TRUE(sound::NEXT_FREE_NAME(*r.p, 7));
  EXPECT_STREQ(r.p->ch.new_file_name, "FOX.RAW");
  EXPECT_EQ(r.p->record.continue_number, 7);
}

TEST(NextFreeName, AllThousandNamesTaken) {
  Recorder r;
  for (int n = 0; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FOX%03d.RAW", n);
    std::ofstream(r.dir / name) << "keep";
  }
  pc::bytes::set_field(r.p->ch.new_file_name, "FOX998.RAW");
  EXPECT_FALSE(sound::NEXT_FREE_NAME(*r.p, 0));
  EXPECT_STREQ(r.p->ch.new_file_name, "FOX998.RAW") << "unchanged";
  fs::remove(r.dir / "FOX999.RAW");
  ASSERT_TRUE(sound::NEXT_FREE_NAME(*r.p, 0));
  EXPECT_STREQ(r.p->ch.new_file_name, "FOX999.RAW") << "the last number is tried too";
}

}  // namespace

namespace {

// A live recording waits for its halves asleep: it looks at the keys a few
// times a second, never in a spin (which once cost 7 % of a core), and the
// recording screen shows no blinking cursor.
TEST(RecordFile, ALiveRecordingLooksAtTheKeysAFewTimesASecond) {
  const fs::path dir = test_scratch_root("record-scratch") / "live_polls";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  soundtest::ScopedBlaster blaster("A220 I5 D1 H5 T6");
  {
    struct CountingKeys final : pc::KeySource {
      int polls = 0;
      int64_t t0 = pc::steady_ms();
      bool cursor_seen = false;
      pc::Screen* screen = nullptr;
      void poll(pc::Keyboard& k) override {
        ++polls;
        cursor_seen = cursor_seen || screen->cursor_visible();
        if (pc::steady_ms() - t0 > 1500) k.push(pc::Key{27, 0});
      }
      void wait(pc::Keyboard& k) override { k.push(pc::Key{27, 0}); }
    } keys;
    pc::Pc pc;
    pc.set_clock(std::make_unique<pc::RealClock>());
    pc::hw::MachineConfig mc;
    mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
    mc.input = pc::audio::make_generator(pc::audio::Generator::Carrier);
    pc::hw::Machine machine(pc.clock(), pc.memory, std::move(mc));
    auto p = std::make_unique<rigtrak::Program>(pc);
    p->hw = &machine;
    rigtrak::MAKE_SOUND_STATE(*p);
    p->cfg.S.SQ = 20;
    pc::bytes::set_field(p->cfg.S.X_FILE, "FOX");
    pc::bytes::set_field(p->cfg.S.EXT, ".RAW");
    pc.screen.textmode();
    keys.screen = &pc.screen;
    pc.keyboard.set_source(&keys);
    keys.t0 = pc::steady_ms();
    sound::RECORD_COMMAND(*p);
    const double seconds = double(pc::steady_ms() - keys.t0) / 1000.0;
    pc.keyboard.set_source(nullptr);
    EXPECT_LE(keys.polls, int(25 * seconds) + 5) << "in " << seconds << " s";
    EXPECT_FALSE(keys.cursor_seen);
    EXPECT_TRUE(pc.screen.cursor_visible()) << "the cursor is back after the recording";
    EXPECT_GE(fs::file_size(dir / "FOX.RAW"), size_t(kHalfBytes)) << "the card was heard";
    p.reset();
  }
  fs::current_path(old_cwd);
}

}  // namespace

namespace {

// A recording of an 8-bit WAV of carrier (C) and noise (N) halves through
// the card, as --record runs it, in a scratch folder of its own.
struct FileRecording {
  FileRecording(const std::string& name, const std::string& pattern) {
    dir = test_scratch_root("record-scratch") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    old_cwd = fs::current_path();
    fs::current_path(dir);
    write_wav(pattern);
    pc::hw::MachineConfig mc;
    mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
    mc.input = pc::audio::make_file_source("in.wav", true);
    machine = std::make_unique<pc::hw::Machine>(pc.clock(), pc.memory, std::move(mc));
    p = std::make_unique<rigtrak::Program>(pc);
    p->hw = machine.get();
    rigtrak::MAKE_SOUND_STATE(*p);
    p->cfg.S.SQ = 20;
    pc::bytes::set_field(p->cfg.S.X_FILE, "FOX");
    pc::bytes::set_field(p->cfg.S.EXT, ".RAW");
    p->record.unattended = true;
    pc.screen.textmode();
  }
  ~FileRecording() {
    p.reset();
    machine.reset();
    fs::current_path(old_cwd);
  }
  void write_wav(const std::string& pattern) {
    std::string samples;
    for (char h : pattern)
      for (size_t i = 0; i < kHalfBytes; ++i) samples += char(h == 'C' ? 128 : (i % 2 ? 255 : 1));
    std::string wav = "RIFF";
    auto le = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav += char((v >> (8 * i)) & 0xFF);
    };
    le(uint32_t(36 + samples.size()), 4);
    wav += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(10000, 4);
    le(10000, 4);
    le(1, 2);
    le(8, 2);
    wav += "data";
    le(uint32_t(samples.size()), 4);
    std::ofstream("in.wav", std::ios::binary) << wav << samples;
  }
  std::vector<uint32_t> log_positions(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 24 <= b.size(); at += 24)
      out.push_back(pc::bytes::get_le32(reinterpret_cast<const uint8_t*>(b.data()), at));
    return out;
  }

  soundtest::ScopedBlaster blaster{"A220 I5 D1 H5 T6"};
  fs::path dir, old_cwd;
  pc::Pc pc;
  std::unique_ptr<pc::hw::Machine> machine;
  std::unique_ptr<rigtrak::Program> p;
};

// A carrier that never drops ends its file at the size limit, with the
// transmission's entry, and goes on in the next free name; standard error
// and the next file's screen say so.
TEST(RecordFile, ACarrierThatNeverDropsEndsItsFileAtTheLimit) {
  FileRecording r("file_cap", std::string(12, 'C') + "N");
  r.p->record.file_cap_bytes = 4 * kHalfBytes;
  testing::internal::CaptureStderr();
  sound::RECORD_COMMAND(*r.p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs::file_size(r.dir / "FOX.RAW"), 4u * kHalfBytes);
  EXPECT_EQ(r.log_positions("FOX.LOG"), (std::vector<uint32_t>{1, 4 * kHalfBytes, 0}));
  ASSERT_TRUE(fs::exists(r.dir / "FOX000.RAW"));
  EXPECT_LE(fs::file_size(r.dir / "FOX000.RAW"), 4u * kHalfBytes);
  EXPECT_EQ(r.log_positions("FOX000.LOG").front(), 1u);
  EXPECT_NE(err.find("FOX.RAW reached 0 MiB with the carrier still on"), std::string::npos) << err;
  EXPECT_EQ(r.p->record.summary.substr(0, 35), "FOX.RAW: 1 transmission, 4 s kept\nF");
}

// A ,fast file can be run again: its recording is synced once, when the file
// ends, not after every transmission (the syncs were a quarter of the run).
TEST(RecordFile, AFastFileIsSyncedWhenItEnds) {
  FileRecording r("fast_syncs", "CNCNCNN");
  sound::RECORD_COMMAND(*r.p);
  EXPECT_EQ(r.p->record.summary, "FOX.RAW: 3 transmissions, 6 s kept\n");
  EXPECT_EQ(r.p->record.syncs, 1);
}

}  // namespace
