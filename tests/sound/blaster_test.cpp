// The sound layer's port sequences, checked against the bus trace of a fresh
// machine per case. Not covered here: data moving through the card (see
// capture_test.cpp) and the device models themselves (tests/pc/hw).
#include <atomic>
#include <chrono>

#include "sound_fixture.h"
#include "test_scope.h"

namespace {

using namespace soundtest;
using sound::CardFault;

// ------------------------------------------------------------------ both BLASTER readers

struct BlasterCase {
  const char* name;
  const char* blaster;  // null: undefined
  // PARSE_BLASTER's result: 0 for success, otherwise a number for the key it stopped at. The tests
  // here expect 1 for the port, 2 for the IRQ, 5 for the MIDI address, 6 for the card type and 7
  // for an unset variable.
  int code;
  // What the parse leaves in SbConfig. Keys are taken from left to right and a bad one ends the
  // parse, so later fields stay 0: "A220 I5x D1" keeps base 0x220 but expects irq 0 and dma8 0.
  uint16_t base, irq, dma8, card_type;
  const char* message;  // first screen row after PARSE_BLASTER
  // PROBE_CARD's result. The p_ values are compared when it is true; in the rows with false they
  // are not looked at.
  bool probe;
  uint16_t p_base, p_dma8, p_dma16, p_irq;
};

const BlasterCase kBlasterCases[] = {
    {.name = "full",
     .blaster = "A220 I5 D1 H5 P330 T6",
     .code = 0,
     .base = 0x220,
     .irq = 5,
     .dma8 = 1,
     .card_type = 6,
     .message = "",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 5,
     .p_irq = 5},
    {.name = "lower_case",
     .blaster = "a220 i5 d1 h5 t6",
     .code = 0,
     .base = 0x220,
     .irq = 5,
     .dma8 = 1,
     .card_type = 6,
     .message = "",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 5,
     .p_irq = 5},
    {.name = "unknown_key",
     .blaster = "A220 E620 I5 D1",
     .code = 0,
     .base = 0x220,
     .irq = 5,
     .dma8 = 1,
     .card_type = 0,
     .message = "",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 5},
    {.name = "bad_port_digit",
     .blaster = "A2G0 I5 D1",
     .code = 1,
     .base = 0,
     .irq = 0,
     .dma8 = 0,
     .card_type = 0,
     .message = "Error in BLASTER port address.",
     .probe = false,
     .p_base = 0,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 5},
    {.name = "undefined",
     .blaster = nullptr,
     .code = 7,
     .base = 0,
     .irq = 0,
     .dma8 = 0,
     .card_type = 0,
     .message = "Error:  BLASTER environment variable not set.",
     .probe = false,
     .p_base = 0,
     .p_dma8 = 0,
     .p_dma16 = 0,
     .p_irq = 0},
    {.name = "no_d",
     .blaster = "A220 I5 H5",
     .code = 0,
     .base = 0x220,
     .irq = 5,
     .dma8 = 0,
     .card_type = 0,
     .message = "",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 0,
     .p_dma16 = 5,
     .p_irq = 5},
    {.name = "no_i",
     .blaster = "A220 D1",
     .code = 0,
     .base = 0x220,
     .irq = 0,
     .dma8 = 1,
     .card_type = 0,
     .message = "",
     .probe = false,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 0},
    {.name = "irq10",
     .blaster = "A220 I10 D1",
     .code = 0,
     .base = 0x220,
     .irq = 10,
     .dma8 = 1,
     .card_type = 0,
     .message = "",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 10},
    {.name = "irq5_then_space",
     .blaster = "I5 A220 D1",
     .code = 0,
     .base = 0x220,
     .irq = 5,
     .dma8 = 1,
     .card_type = 0,
     .message = "",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 5},
    {.name = "bad_irq_digit",
     .blaster = "A220 I5x D1",
     .code = 2,
     .base = 0x220,
     .irq = 0,
     .dma8 = 0,
     .card_type = 0,
     .message = "Error in BLASTER IRQ number.",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 5},
    {.name = "bad_midi_digit",
     .blaster = "A220 I5 D1 P33Z",
     .code = 5,
     .base = 0x220,
     .irq = 5,
     .dma8 = 1,
     .card_type = 0,
     .message = "Error in BLASTER MIDI address.",
     .probe = true,
     .p_base = 0x220,
     .p_dma8 = 1,
     .p_dma16 = 0,
     .p_irq = 5},
};

class BlasterReaders : public ::testing::TestWithParam<BlasterCase> {};

TEST_P(BlasterReaders, ParseAndProbe) {
  const BlasterCase& c = GetParam();
  ScopedBlaster env(c.blaster);
  Rig rig;
  sound::SbConfig cfg;
  EXPECT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), c.code);
  EXPECT_EQ(cfg.base_port, c.base);
  EXPECT_EQ(cfg.irq, c.irq);
  EXPECT_EQ(cfg.dma8, c.dma8);
  EXPECT_EQ(cfg.card_type, c.card_type);
  // The derived ports follow base_port whatever the result.
  EXPECT_EQ(cfg.mixer_addr_port, c.base + 0x04);
  EXPECT_EQ(cfg.mixer_data_port, c.base + 0x05);
  EXPECT_EQ(cfg.reset_port, c.base + 0x06);
  EXPECT_EQ(cfg.write_port, c.base + 0x0C);
  EXPECT_EQ(cfg.status_port, c.base + 0x0E);
  EXPECT_EQ(cfg.read_port, c.base + 0x0A);
  EXPECT_EQ(rig.screen_row(1), c.message);
  EXPECT_EQ(rig.screen_row(2), "");  // the message ends its line

  sound::SbPlayConfig play;
  // The probe gets no cfg: it reads BLASTER itself and fills play. That is why it can succeed in
  // rows where the parse above has just failed.
  EXPECT_EQ(sound::PROBE_CARD(*rig.state, play), c.probe);
  if (c.probe) {
    EXPECT_EQ(play.base_port, c.p_base);
    EXPECT_EQ(play.dma8, c.p_dma8);
    EXPECT_EQ(play.dma16, c.p_dma16);
    EXPECT_EQ(play.irq, c.p_irq);
    EXPECT_EQ(play.dsp_version, 0x0405);
  } else {
    // The trace has not been cleared since the rig was built, so an empty list covers
    // PARSE_BLASTER as well as the probe.
    EXPECT_TRUE(rig.foreground().empty()) << "a failed probe touches no port\n"
                                          << show(rig.foreground());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlasterReaders, ::testing::ValuesIn(kBlasterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Blaster, ParseKeepsFieldsParsedBeforeTheFailingKey) {
  ScopedBlaster env("A240 I7 D3 T4x");
  Rig rig;
  sound::SbConfig cfg;
  EXPECT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 6);
  EXPECT_EQ(cfg.base_port, 0x240);
  EXPECT_EQ(cfg.irq, 7);
  EXPECT_EQ(cfg.dma8, 3);
  EXPECT_EQ(rig.screen_row(1), "Error in BLASTER card type number.");
}

// Both variables are unset, so a parser with the name BLASTER built in would return 7 here too.
// The name inside the message is what tells the two apart.
TEST(Blaster, ParseUsesTheNameItIsGiven) {
  ScopedBlaster env(nullptr);
  ScopedEnv unset("RG_NO_SUCH_VAR", nullptr);
  Rig rig;
  sound::SbConfig cfg;
  EXPECT_EQ(sound::PARSE_BLASTER(*rig.state, "RG_NO_SUCH_VAR", cfg), 7);
  EXPECT_EQ(rig.screen_row(1), "Error:  RG_NO_SUCH_VAR environment variable not set.");
}

// ------------------------------------------------------------------ mixer

TEST(Blaster, SetupMixerWritesTheSixteenRegistersInOrder) {
  ScopedBlaster env("A220 I5 D1 H5 P330 T6");
  Rig rig;
  // SETUP_MIXER takes no config: it probes the card first and leaves the result in
  // state.sb_play_config. The mixer's port pair follows from the base: 0x220 + 4 and 0x220 + 5.
  ASSERT_TRUE(sound::SETUP_MIXER(*rig.state));
  const uint8_t expect[16][2] = {{0x02, 0xFF}, {0x22, 0xFF}, {0x38, 0x00}, {0x39, 0x00},
                                 {0x43, 0x01}, {0x04, 0xFF}, {0x0A, 0x07}, {0x0C, 0x01},
                                 {0x32, 0xF8}, {0x33, 0xF8}, {0x3A, 0xF8}, {0x3C, 0x00},
                                 {0x3D, 0x01}, {0x3E, 0x01}, {0x3F, 0xC0}, {0x40, 0xC0}};
  std::vector<PortAccess> want, got;
  // The index goes to 0x224 and the data to 0x225, so sixteen rows make 32 port writes. The index
  // has to come first because the data port acts on the register selected last.
  for (const auto& w : expect) {
    want.push_back(out(0x224, w[0]));
    want.push_back(out(0x225, w[1]));
  }
  for (const auto& a : rig.outs()) {
    if (a.port == 0x224 || a.port == 0x225) got.push_back(a);
  }
  EXPECT_EQ(got, want) << show(got);
  // The probe came first: reset (10 ms between the two writes, answer 0xAA),
  // then the version query and its two bytes.
  const std::vector<PortAccess> probe = {
      out(0x226, 0x01), out(0x226, 0x00), in(0x22E, 0xFF), in(0x22A, 0xAA), in(0x22C, 0x7F),
      out(0x22C, 0xE1), in(0x22E, 0xFF),  in(0x22A, 0x04), in(0x22E, 0xFF), in(0x22A, 0x05)};
  auto all = rig.foreground();
  // Stops the test if the trace is shorter than the probe, since resize would then pad it with
  // default entries instead of cutting it.
  ASSERT_GE(all.size(), probe.size());
  all.resize(probe.size());
  EXPECT_EQ(all, probe) << show(all);
  EXPECT_GE(rig.clock.monotonic_ms(), 10);
  EXPECT_EQ(rig.state->sb_play_config.dsp_version, 0x0405);
  uint8_t reg3f =
      rig.machine->inspect([](auto&, auto&, pc::hw::SoundCard* c) { return c->mixer[0x3F]; });
  EXPECT_EQ(reg3f, 0xC0);
}

TEST(Blaster, SetupMixerWithoutBlasterWritesNoPort) {
  ScopedBlaster env(nullptr);
  Rig rig;
  EXPECT_FALSE(sound::SETUP_MIXER(*rig.state));
  EXPECT_TRUE(rig.machine->trace().empty()) << show(rig.machine->trace());
}

// ------------------------------------------------------------------ capture window and start

struct WindowCase {
  const char* name;
  uint32_t dma_area;
  int16_t window;
  uint16_t page, offset;
};
// The 8237 counts in a 16-bit address and does not carry into the page register, so a 20,480-byte
// window must lie inside one 64 KB page. From 0x2B000 the last byte is 0x2FFFF and window 0 fits.
// From 0x2B001 it would be 0x30000, so window 1 is taken: 0x2B001 + 0x5000 = 0x30001, that is page
// 3, offset 1.
const WindowCase kWindowCases[] = {
    {.name = "default_area", .dma_area = 0x1A3C0, .window = 0, .page = 0x1, .offset = 0xA3C0},
    {.name = "window0_on_64k_boundary",
     .dma_area = 0x20000,
     .window = 0,
     .page = 0x2,
     .offset = 0x0000},
    {.name = "window0_room_exactly_20480",
     .dma_area = 0x2B000,
     .window = 0,
     .page = 0x2,
     .offset = 0xB000},
    {.name = "window0_crosses", .dma_area = 0x2B001, .window = 1, .page = 0x3, .offset = 0x0001},
};
class CaptureWindows : public ::testing::TestWithParam<WindowCase> {};
TEST_P(CaptureWindows, Chooses) {
  const WindowCase& c = GetParam();
  Rig rig;
  rig.memory.set_dma_area_linear(c.dma_area);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
  EXPECT_EQ(rig.state->capture_window, c.window);
  EXPECT_EQ(w.page, c.page);
  EXPECT_EQ(w.offset, c.offset);
}
INSTANTIATE_TEST_SUITE_P(Cases, CaptureWindows, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 8237 channel's registers, then the DSP's rate, block length and start
// command, each written when the DSP is not busy.
struct StartCase {
  const char* name;
  const char* blaster;
  const char* card;
  uint16_t page, offset;
  // Expected 8237 writes: mask the channel, reset the byte flip-flop, set the mode, then address,
  // page and count, and unmask last so that the channel cannot run half programmed. Address and
  // count go low byte first through one port. The count is one less than the length: 0x4FFF means
  // 20,480 bytes, both halves.
  std::vector<PortAccess> dma;
};
// The mode's low two bits carry the channel, 0x55 for channel 1 and 0x57 for channel 3. The page
// register does not follow the channel number in order: it is 0x83 for channel 1 and 0x82 for
// channel 3.
const StartCase kStartCases[] = {
    {.name = "channel1_default_window",
     .blaster = "A220 I5 D1 H5 P330 T6",
     .card = "A220 I5 D1 H5 T6 V4.05",
     .page = 0x01,
     .offset = 0xA3C0,
     .dma = {out(0x0A, 0x05), out(0x0C, 0x00), out(0x0B, 0x55), out(0x02, 0xC0), out(0x02, 0xA3),
             out(0x83, 0x01), out(0x03, 0xFF), out(0x03, 0x4F), out(0x0A, 0x01)}},
    {.name = "channel3_uses_its_row",
     .blaster = "A220 I5 D3",
     .card = "A220 I5 D3 V4.05",
     .page = 0x04,
     .offset = 0x1234,
     .dma = {out(0x0A, 0x07), out(0x0C, 0x00), out(0x0B, 0x57), out(0x06, 0x34), out(0x06, 0x12),
             out(0x82, 0x04), out(0x07, 0xFF), out(0x07, 0x4F), out(0x0A, 0x03)}},
};
class StartCapture : public ::testing::TestWithParam<StartCase> {};
TEST_P(StartCapture, Sequence) {
  const StartCase& c = GetParam();
  ScopedBlaster env(c.blaster);
  Rig rig(c.card);
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  rig.machine->clear_trace();
  ASSERT_TRUE(sound::START_CAPTURE(*rig.state, cfg, c.page, c.offset));
  std::vector<PortAccess> want = c.dma;
  // 0x40 sets the time constant: 256 - 1,000,000 / 10,000 = 156 = 0x9C, for 10,000 samples a
  // second. 0x48 takes the block length less one, low byte first: 0x27FF is 10,240 bytes, half of
  // what the 8237 loops over, so the card interrupts at the end of each half. 0x2C starts
  // auto-init 8-bit input.
  for (uint8_t b : {0x40, 0x9C, 0x48, 0xFF, 0x27, 0x2C}) {
    want.push_back(in(0x22C, 0x7F));  // not busy
    want.push_back(out(0x22C, b));
  }
  EXPECT_EQ(rig.foreground(), want) << show(rig.foreground());
  EXPECT_TRUE(sound::DSP_WRITE(*rig.state, cfg, 0xD0));
}
INSTANTIATE_TEST_SUITE_P(Cases, StartCapture, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ capture interrupt line

struct IrqCase {
  const char* name;
  uint16_t irq, vector, mask;
  uint8_t master_on, slave_on;      // masks after INSTALL (BIOS left 0xB8 / 0x8F)
  uint8_t master_off, slave_off;    // after REMOVE: the line is left masked
  std::vector<PortAccess> handler;  // what the handler does for the card's interrupt
};

// The handler runs on the hardware thread: give it up to two seconds.
template <class Done>
void wait_for_handler(Done done) {
  // Polls once a millisecond and simply returns when the time is up. It reports nothing itself, so
  // the caller has to check the value it waited for.
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// in() and out() build foreground accesses; this marks a list as made by the handler, the form in
// which the trace records them.
std::vector<PortAccess> irq_side(std::vector<PortAccess> v) {
  for (auto& a : v) a.from_interrupt = true;
  return v;
}

const IrqCase kIrqCases[] = {
    {.name = "irq5",
     .irq = 5,
     .vector = 0x0D,
     .mask = 0x0020,
     .master_on = 0x98,
     .slave_on = 0x8F,
     .master_off = 0xB8,
     .slave_off = 0x8F,
     .handler = irq_side({in(0x22E, 0x7F), out(0x20, 0x20)})},
    {.name = "irq2",
     .irq = 2,
     .vector = 0x0A,
     .mask = 0x0004,
     .master_on = 0xB8,
     .slave_on = 0x8F,
     .master_off = 0xBC,
     .slave_off = 0x8F,
     .handler = irq_side({in(0x22E, 0x7F), out(0x20, 0x20)})},
    {.name = "irq7",
     .irq = 7,
     .vector = 0x0F,
     .mask = 0x0080,
     .master_on = 0x38,
     .slave_on = 0x8F,
     .master_off = 0xB8,
     .slave_off = 0x8F,
     .handler = irq_side({out(0x20, 0x0B), in(0x20, 0x80), in(0x22E, 0x7F), out(0x20, 0x20)})},
    {.name = "irq10",
     .irq = 10,
     .vector = 0x72,
     .mask = 0x0400,
     .master_on = 0xB8,
     .slave_on = 0x8B,
     .master_off = 0xB8,
     .slave_off = 0x8F,
     .handler = irq_side({in(0x22E, 0x7F), out(0xA0, 0x20), out(0x20, 0x20)})},
};

class CaptureIrq : public ::testing::TestWithParam<IrqCase> {};

void previous_handler() {}

TEST_P(CaptureIrq, InstallHandleRemove) {
  const IrqCase& c = GetParam();
  std::string blaster = "A220 I" + std::to_string(c.irq) + " D1";
  ScopedBlaster env(blaster.c_str());
  Rig rig("A220 D1 V4.05 I" + std::to_string(c.irq));
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  // Has to precede INSTALL_CAPTURE_IRQ, which saves the vector it finds in cfg.old_vector for
  // REMOVE_CAPTURE_IRQ.
  rig.machine->set_vector(uint8_t(c.vector), &previous_handler);
  rig.machine->clear_trace();
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  EXPECT_EQ(cfg.vector, c.vector);
  EXPECT_EQ(cfg.irq_mask, c.mask);
  EXPECT_EQ(cfg.old_vector, &previous_handler);
  EXPECT_EQ(rig.machine->get_vector(uint8_t(c.vector)), &sound::CAPTURE_IRQ_HANDLER);
  // Both controllers are read and written back whichever one the line belongs to; the other's mask
  // is written unchanged.
  std::vector<PortAccess> want = {in(0x21, 0xB8), out(0x21, c.master_on), in(0xA1, 0x8F),
                                  out(0xA1, c.slave_on)};
  EXPECT_EQ(rig.foreground(), want) << show(rig.foreground());

  // The card's own interrupt (DSP command 0xF2 asks for one).
  rig.machine->clear_trace();
  // No transfer is running here. The handler still counts one filled half, since it goes by
  // interrupts and not by bytes moved.
  ASSERT_TRUE(sound::DSP_WRITE(*rig.state, cfg, 0xF2));
  wait_for_handler([&] { return rig.state->filled_halves.load() != 0; });
  // The counter may change before the handler is through, so the machine is left to settle before
  // the trace is read.
  ASSERT_TRUE(rig.machine->settle());
  EXPECT_EQ(rig.state->filled_halves.load(), 1);
  std::vector<PortAccess> handler;
  for (const auto& a : rig.machine->trace()) {
    if (a.from_interrupt) handler.push_back(a);
  }
  EXPECT_EQ(handler, c.handler) << show(handler);

  rig.machine->clear_trace();
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
  want = {in(0x21, c.master_on), out(0x21, c.master_off), in(0xA1, c.slave_on),
          out(0xA1, c.slave_off)};
  EXPECT_EQ(rig.foreground(), want) << show(rig.foreground());
  EXPECT_EQ(rig.machine->get_vector(uint8_t(c.vector)), &previous_handler);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureIrq, ::testing::ValuesIn(kIrqCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Blaster, SpuriousLine7IsIgnored) {
  ScopedBlaster env("A220 I7 D1");
  Rig rig("A220 I7 D1 V4.05");
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  rig.machine->clear_trace();
  rig.machine->raise_spurious();
  ASSERT_TRUE(rig.machine->settle());
  EXPECT_EQ(rig.state->filled_halves.load(), 0);
  // Only the in-service check: no acknowledge, no end of interrupt.
  EXPECT_EQ(rig.machine->trace(), irq_side({out(0x20, 0x0B), in(0x20, 0x00)}))
      << show(rig.machine->trace());
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
}

// ------------------------------------------------------------------ playback interrupt line

std::atomic<int> g_previous_calls{0};
// Runs on the hardware thread, hence the atomic counter. It sends no end of interrupt, which the
// test has to make up for.
void counting_previous_handler() { g_previous_calls.fetch_add(1); }

TEST(Blaster, Sb16InterruptNotTheCardsGoesToThePreviousHandler) {
  ScopedBlaster env("A220 I5 D1 H5");
  Rig rig;
  g_previous_calls = 0;
  rig.machine->set_vector(0x0D, &counting_previous_handler);
  sound::SbPlayConfig& play = rig.state->sb_play_config;
  ASSERT_TRUE(sound::PROBE_CARD(*rig.state, play));
  ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(*rig.state, play));
  // Set by hand before the first interrupt. In this class the handler selects mixer register 0x82
  // and reads the interrupt status: 0x00 passes the interrupt on to the saved vector, 0x01 is the
  // card's 8-bit interrupt and is handled here.
  rig.state->dsp_class = 4;
  rig.machine->clear_trace();
  rig.machine->raise_irq(5);  // some other device on the line
  ASSERT_TRUE(rig.machine->settle());
  EXPECT_EQ(g_previous_calls.load(), 1);
  EXPECT_EQ(rig.state->done_half.load(), 0);
  EXPECT_EQ(rig.machine->trace(), irq_side({out(0x224, 0x82), in(0x225, 0x00)}))
      << show(rig.machine->trace());
  // Line 5 stays in service (no end of interrupt was sent): clear it for the next part.
  rig.machine->outb(0x20, 0x20);

  // The card's own 8-bit interrupt flips done_half and is acknowledged.
  rig.machine->clear_trace();
  ASSERT_TRUE(sound::DSP_WRITE(*rig.state, play.base_port, 0xF2));
  wait_for_handler([&] { return rig.state->done_half.load() != 0; });
  ASSERT_TRUE(rig.machine->settle());
  EXPECT_EQ(rig.state->done_half.load(), 1);
  EXPECT_EQ(g_previous_calls.load(), 1);
  std::vector<PortAccess> handler;
  for (const auto& a : rig.machine->trace()) {
    if (a.from_interrupt) handler.push_back(a);
  }
  EXPECT_EQ(handler,
            irq_side({out(0x224, 0x82), in(0x225, 0x01), in(0x22E, 0x7F), out(0x20, 0x20)}))
      << show(handler);
  sound::REMOVE_PLAY_IRQ(*rig.state, play);
}

struct PlayIrqCase {
  const char* name;
  const char* blaster;
  uint16_t vector;
  std::vector<PortAccess> install;
};
const PlayIrqCase kPlayIrqCases[] = {
    {.name = "irq5",
     .blaster = "A220 I5 D1",
     .vector = 0x0D,
     .install = {in(0x21, 0xB8), out(0x21, 0x98)}},
    {.name = "irq10",
     .blaster = "A220 I10 D1",
     .vector = 0x72,
     .install = {in(0x21, 0xB8), in(0xA1, 0x8F), out(0xA1, 0x8B), out(0x21, 0xB8)}},
};
class PlayIrq : public ::testing::TestWithParam<PlayIrqCase> {};
TEST_P(PlayIrq, InstallThenRemoveRestoresMasksAndVector) {
  const PlayIrqCase& c = GetParam();
  ScopedBlaster env(c.blaster);
  Rig rig;
  sound::SbPlayConfig& play = rig.state->sb_play_config;
  ASSERT_TRUE(sound::PROBE_CARD(*rig.state, play));
  rig.machine->set_vector(uint8_t(c.vector), &previous_handler);
  rig.machine->clear_trace();
  ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(*rig.state, play));
  EXPECT_EQ(rig.foreground(), c.install) << show(rig.foreground());
  EXPECT_EQ(rig.machine->get_vector(uint8_t(c.vector)), &sound::PLAY_IRQ_HANDLER);
  EXPECT_TRUE(rig.machine->interrupt_flag());
  sound::REMOVE_PLAY_IRQ(*rig.state, play);
  EXPECT_EQ(rig.machine->inb(0x21), 0xB8);
  EXPECT_EQ(rig.machine->inb(0xA1), 0x8F);
  EXPECT_EQ(rig.machine->get_vector(uint8_t(c.vector)), &previous_handler);
}
INSTANTIATE_TEST_SUITE_P(Cases, PlayIrq, ::testing::ValuesIn(kPlayIrqCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ bad setups

TEST(BadSetup, NoCardAtThePortTimesOutOnBothSides) {
  ScopedBlaster env("A220 I5 D1 H5");
  Rig rig("none");
  auto t0 = std::chrono::steady_clock::now();
  sound::SbPlayConfig play;
  EXPECT_FALSE(sound::DSP_RESET(*rig.state, 0x220));
  EXPECT_FALSE(sound::PROBE_CARD(*rig.state, play));
  EXPECT_TRUE(rig.state->play_timeout);
  EXPECT_FALSE(sound::SETUP_MIXER(*rig.state));

  sound::SbConfig cfg;
  // Reading BLASTER and installing the handler still succeed with no card, since neither needs the
  // DSP. START_CAPTURE is the first capture step that waits for an answer.
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  EXPECT_FALSE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset));
  EXPECT_TRUE(rig.state->capture_timeout);
  EXPECT_EQ(sound::CHECK_CAPTURE(*rig.state), CardFault::NoCard);
  EXPECT_FALSE(sound::card_fault_text(*rig.state, CardFault::NoCard).empty());
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
  // Each wait gives up after kDspWaitMs; the whole sequence stays short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// A BLASTER that names another line or channel than the card's: the first
// wait for a half ends with the fault instead of hanging.
struct WrongSetupCase {
  const char* name;
  const char* blaster;  // the card is on line 5, channel 1
};
const WrongSetupCase kWrongSetupCases[] = {
    {.name = "wrong_irq", .blaster = "A220 I7 D1 H5"},
    {.name = "wrong_dma_channel", .blaster = "A220 I5 D3 H5"},
};
class WrongSetup : public ::testing::TestWithParam<WrongSetupCase> {};
TEST_P(WrongSetup, IsReportedNotAwaited) {
  ScopedBlaster env(GetParam().blaster);
  Rig rig;
  sound::SbConfig cfg;
  ASSERT_EQ(sound::PARSE_BLASTER(*rig.state, "BLASTER", cfg), 0);
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(*rig.state);
  ASSERT_TRUE(sound::INSTALL_CAPTURE_IRQ(*rig.state, cfg, &sound::CAPTURE_IRQ_HANDLER));
  ASSERT_TRUE(sound::START_CAPTURE(*rig.state, cfg, w.page, w.offset));
  CardFault fault = CardFault::None;
  // The call has to give NoInterrupts as its reason, not just run out of its 10,000 ms. fault
  // starts as None, so the value must come from the wait.
  EXPECT_FALSE(sound::WAIT_FOR_HALF(*rig.state, 10000, &fault));
  EXPECT_EQ(fault, CardFault::NoInterrupts);
  sound::DSP_WRITE(*rig.state, cfg, 0xD0);
  sound::REMOVE_CAPTURE_IRQ(*rig.state, cfg);
}
INSTANTIATE_TEST_SUITE_P(BadSetup, WrongSetup, ::testing::ValuesIn(kWrongSetupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadSetup, PlaybackWithoutInterruptsEndsTheWait) {
  ScopedBlaster env("A220 I7 D1 H5");  // the card is on line 5
  Rig rig;
  sound::SbPlayConfig& play = rig.state->sb_play_config;
  ASSERT_TRUE(sound::PROBE_CARD(*rig.state, play));
  ASSERT_TRUE(sound::INSTALL_PLAY_IRQ(*rig.state, play));
  ASSERT_TRUE(sound::DSP_RESET(*rig.state, play.base_port));
  rig.state->dsp_class = 4;
  // 0x41 sets the rate, high byte first: 0x2710 = 10,000. 0xC4 with mode 0x00 starts 8-bit
  // auto-init output, mono and unsigned, and 0x1387 = 4,999, low byte first, means blocks of 5,000
  // bytes.
  for (uint8_t b : {0x41, 0x27, 0x10, 0xC4, 0x00, 0x87, 0x13})
    ASSERT_TRUE(sound::DSP_WRITE(*rig.state, 0x220, b));
  EXPECT_TRUE(sound::WAIT_DONE_HALF(*rig.state, 1));  // right after the start the two differ
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(sound::WAIT_DONE_HALF(*rig.state, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  sound::DSP_RESET(*rig.state, play.base_port);
  sound::REMOVE_PLAY_IRQ(*rig.state, play);
}

}  // namespace
