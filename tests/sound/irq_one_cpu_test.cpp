// The sound handlers against the foreground on one CPU: each handler is held
// at its entry while the foreground removes it or resets the card, and must
// still acknowledge the card and end the interrupt, so that the line works
// for the next recording or playback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sound_fixture.h"

namespace soundtest {
namespace {

// Holds the first handler dispatched for 100 ms after telling the test.
struct EntryHold {
  std::promise<void> dispatched;
  std::atomic<bool> once{false};
  explicit EntryHold(pc::hw::Machine& m) {
    m.set_handler_entry_hook_for_tests([this] {
      if (once.exchange(true)) return;
      dispatched.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
  }
};

uint8_t in_service(pc::hw::Machine& m, uint16_t pic) {
  m.outb(pic, 0x0B);
  return m.inb(pic);
}

TEST(IrqOneCpu, RemovingTheCaptureHandlerWaitsForTheOneRunning) {
  ScopedBlaster env("A220 I5 D1");
  Rig rig("A220 I5 D1 V4.05");
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  auto hold = std::make_unique<EntryHold>(*rig.machine);
  ASSERT_TRUE(sound::DSP_WRITE(*rig.state, cfg, 0xF2));  // the card interrupts
  hold->dispatched.get_future().wait();
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
  ASSERT_TRUE(rig.machine->settle());
  rig.machine->set_handler_entry_hook_for_tests({});
  EXPECT_EQ(rig.state->filled_halves.load(), 1) << "the handler ran to its end";
  EXPECT_EQ(in_service(*rig.machine, 0x20), 0) << "and ended the interrupt";

  // So the line serves the next recording.
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  ASSERT_TRUE(sound::DSP_WRITE(*rig.state, cfg, 0xF2));
  for (int i = 0; i < 2000 && rig.state->filled_halves.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(rig.machine->settle());
  EXPECT_EQ(rig.state->filled_halves.load(), 2);
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
}

// A DSP reset that clears the card's interrupt status while the SB16 handler
// is held: the handler must read the status it was dispatched for, or else
// the previous vector must end the interrupt. Either way nothing stays in
// service.
TEST(IrqOneCpu, PlaybackResetDuringTheSb16HandlerLeavesTheLineFree) {
  ScopedBlaster env("A220 I5 D1 H5 T6");
  Rig rig;
  sound::SbPlayConfig& play = rig.state->sb_play_config;
  ASSERT_TRUE(sound::PROBE_CARD(*rig.state, play));
  ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(*rig.state, play));
  rig.state->dsp_class = 4;  // as the start of an SB16 transfer sets it
  const int done_before = rig.state->done_half.load();
  auto hold = std::make_unique<EntryHold>(*rig.machine);
  ASSERT_TRUE(sound::DSP_WRITE(*rig.state, play.base_port, 0xF2));
  hold->dispatched.get_future().wait();
  rig.machine->outb(uint16_t(play.base_port + 6), 1);  // reset
  rig.machine->outb(uint16_t(play.base_port + 6), 0);
  ASSERT_TRUE(rig.machine->settle());
  rig.machine->set_handler_entry_hook_for_tests({});
  EXPECT_EQ(in_service(*rig.machine, 0x20), 0);
  EXPECT_EQ(rig.state->done_half.load(), done_before ^ 1) << "the card's own interrupt";
  sound::REMOVE_PLAY_IRQ(*rig.state, play);
}

// An interrupt on the card's line that the card did not raise goes on to
// the previous vector; the BIOS's default there ends it.
TEST(IrqOneCpu, ForeignInterruptOnThePlayLineIsEndedByThePreviousVector) {
  ScopedBlaster env("A220 I5 D1 H5 T6");
  Rig rig;
  sound::SbPlayConfig& play = rig.state->sb_play_config;
  ASSERT_TRUE(sound::PROBE_CARD(*rig.state, play));
  ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(*rig.state, play));
  rig.state->dsp_class = 4;
  for (int i = 0; i < 2; ++i) {
    rig.machine->raise_irq(5);
    ASSERT_TRUE(rig.machine->settle());
    EXPECT_EQ(in_service(*rig.machine, 0x20), 0);
  }
  sound::REMOVE_PLAY_IRQ(*rig.state, play);
}

}  // namespace
}  // namespace soundtest
