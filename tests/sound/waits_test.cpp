// The sound card layer's bounded waits run on the PC clock: on a virtual
// clock each deadline passes in virtual milliseconds, as soon as the card can
// do nothing more, and a half that has arrived is taken however much time the
// card's own samples moved the clock.
#include "sound_fixture.h"

namespace {

using namespace soundtest;
using sound::CardFault;

struct WaitCase {
  const char* name;
  const char* blaster;
  // Runs the wait on a fresh rig; returns what it returned.
  bool (*wait)(Rig& rig, CardFault* fault);
  bool returned;
  CardFault fault;
  int64_t deadline_ms;  // virtual time the wait took, within kSlackMs
};
constexpr int64_t kSlackMs = 10;

const WaitCase kWaitCases[] = {
    {.name = "dsp_write_to_no_card",
     .blaster = "A240 I5 D1 H5",
     .wait = [](Rig& rig, CardFault*) { return sound::DSP_WRITE(*rig.state, 0x240, 0xE1); },
     .returned = false,
     .fault = CardFault::None,
     .deadline_ms = sound::kDspWaitMs},
    {.name = "done_half_that_never_flips",
     .blaster = "A220 I5 D1 H5",
     .wait = [](Rig& rig, CardFault*) { return sound::WAIT_DONE_HALF(*rig.state, 0); },
     .returned = false,
     .fault = CardFault::None,
     .deadline_ms = sound::kDoneHalfTimeoutMs},
    {.name = "half_with_no_capture_running",
     .blaster = "A220 I5 D1 H5",
     .wait = [](Rig& rig, CardFault* f) { return sound::WAIT_FOR_HALF(*rig.state, 300, f); },
     .returned = false,
     .fault = CardFault::None,
     .deadline_ms = 300},
    {.name = "capture_on_the_wrong_dma_channel",
     .blaster = "A220 I5 D3 H5",
     .wait =
         [](Rig& rig, CardFault* f) {
           sound::SbConfig cfg;
           EXPECT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
           sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
           EXPECT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
           EXPECT_TRUE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset));
           const bool got = sound::WAIT_FOR_HALF(*rig.state, 10000, f);
           sound::DSP_WRITE(*rig.state, cfg, 0xD0);
           sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
           return got;
         },
     .returned = false,
     .fault = CardFault::NoInterrupts,
     .deadline_ms = sound::kNoHalfTimeoutMs},
};
class VirtualDeadline : public ::testing::TestWithParam<WaitCase> {};

TEST_P(VirtualDeadline, PassesInVirtualMilliseconds) {
  const WaitCase& c = GetParam();
  ScopedBlaster env(c.blaster);
  Rig rig;
  const int64_t t0 = rig.clock.monotonic_ms();
  CardFault fault = CardFault::None;
  EXPECT_EQ(c.wait(rig, &fault), c.returned);
  EXPECT_EQ(fault, c.fault);
  const int64_t took = rig.clock.monotonic_ms() - t0;
  EXPECT_GE(took, c.deadline_ms);
  EXPECT_LE(took, c.deadline_ms + kSlackMs);
}
INSTANTIATE_TEST_SUITE_P(Waits, VirtualDeadline, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A gated card moves the clock by a whole half (1.024 s) at once; a short
// timeout still takes the half that the card delivered meanwhile.
TEST(VirtualDeadline, HalfThatArrivedIsTakenAfterAShortTimeout) {
  ScopedBlaster env("A220 I5 D1 H5");
  Rig rig;
  rig.machine->set_tracing(false);
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  ASSERT_TRUE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset));
  for (int h = 0; h < 5; ++h) {
    CardFault fault = CardFault::NoCard;
    ASSERT_TRUE(sound::WAIT_FOR_HALF(*rig.state, 1, &fault)) << "half " << h;
    EXPECT_EQ(fault, CardFault::None);
    rig.state->filled_halves.fetch_sub(1);
  }
  EXPECT_GE(rig.clock.monotonic_ms(), 4 * 1024);
  sound::DSP_WRITE(*rig.state, cfg, 0xD0);
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
}

}  // namespace
