// Live playback on a real clock into an SDL output device: SDL's disk driver
// stands in for the speakers and sets the pace, as a sound card's own clock
// would. Slow (about 21 s of real time): see slow_test.h.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/audio/audio.h"
#include "slow_test.h"
#include "sound/playback.h"
#include "sound_fixture.h"
#include "test_scope.h"
#include "test_scratch.h"

namespace {

using namespace soundtest;
namespace fs = std::filesystem;

TEST(PlaybackLive, SdlOutputDeviceKeepsTheCardRate) {
  RG_SLOW_TEST();
  ScopedBlaster env("A220 I5 D1 H5");
  fs::path dir = fresh_test_scratch("sound-scratch");
  const int kHalves = 42;  // 40 timed intervals of 0.5 s
  {
    std::vector<char> bytes(size_t(kHalves) * sound::kPlayHalfBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 5000) % 251);
    std::ofstream(dir / "REC.RAW", std::ios::binary).write(bytes.data(), long(bytes.size()));
  }
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv out_file("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
  struct Rigged {
    pc::RealClock clock;
    pc::ConventionalMemory memory;
    pc::Screen screen;
    std::unique_ptr<pc::hw::Machine> machine;
    std::unique_ptr<sound::SoundState> state;
  } r;
  pc::hw::MachineConfig mc;
  mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
  mc.output = pc::audio::make_device_sink("");
  r.machine = std::make_unique<pc::hw::Machine>(r.clock, r.memory, std::move(mc));
  r.state = std::make_unique<sound::SoundState>(r.screen, *r.machine);
  sound::SoundState& s = *r.state;
  ASSERT_TRUE(sound::PROBE_CARD(s, s.sb_play_config));
  const sound::DmaBuffer buffer = sound::AllocateDMABuffer(r.memory, sound::kPlayBytes);
  ASSERT_NE(buffer.linear, 0u);
  auto file = pc::dos::File::open_read((dir / "REC.RAW").string());
  ASSERT_TRUE(file);
  ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(s, s.sb_play_config));
  sound::DSP_RESET(s, s.sb_play_config.base_port);
  s.play_restart = true;

  // Steps 1 and 2 return at once (half 0 loaded, half 1 loaded while half 0
  // plays); every later step returns when the card has finished a half.
  using clk = std::chrono::steady_clock;
  std::vector<clk::time_point> returned;
  uint16_t status;
  do {
    status = sound::PLAY_STEP(s, buffer.linear, *file, buffer.bytes, sound::PlayMode::Start);
    returned.push_back(clk::now());
  } while (status & sound::kPlayGoingOn);
  sound::REMOVE_PLAY_IRQ(s, s.sb_play_config);
  EXPECT_EQ(status & sound::kPlayCardFault, 0)
      << sound::card_fault_text(s, sound::CardFault::InputFailed);
  ASSERT_GE(returned.size(), size_t(kHalves));
  const size_t first = 2, last = size_t(kHalves) - 1;  // returns after blocks 0 and kHalves - 3
  double seconds = std::chrono::duration<double>(returned[last] - returned[first]).count();
  double rate = double(last - first) * sound::kPlayHalfBytes / seconds;
  EXPECT_NEAR(rate, 10000.0, 100.0) << "samples per second over " << seconds << " s";
  r.state.reset();
  r.machine.reset();
  // What the device played holds the whole file, its last half included:
  // the reset at the end lets the queued samples play out.
  std::ifstream played_file(dir / "out.raw", std::ios::binary);
  std::string played((std::istreambuf_iterator<char>(played_file)), {});
  std::ifstream rec_file(dir / "REC.RAW", std::ios::binary);
  std::string rec((std::istreambuf_iterator<char>(rec_file)), {});
  EXPECT_NE(played.find(rec), std::string::npos)
      << "the device did not play the file through to its end (" << played.size() << " bytes)";
}

}  // namespace
