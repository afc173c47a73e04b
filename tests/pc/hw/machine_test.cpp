// The device models on their own: 8259 delivery rules, the 8237, the DSP's
// answers, the bus and the game port. Not covered here: the program's port
// sequences (tests/sound) and real serial, HID or joystick devices.
#include "pc/hw/machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

namespace {

using pc::hw::Machine;

// Builds a Machine on a virtual clock from the text of a card option. A card text that fails to
// parse is recorded as a test failure, and construction goes on with the default card, so m is set
// in either case. The machine works on the clock and the memory held here (the Dma test reads its
// transfers back from hw.memory), which is why both are declared before m: members are destroyed
// in reverse order, so the machine goes first.
struct Hw {
  explicit Hw(const std::string& card = "A220 I5 D1 H5 T6 V4.05") {
    pc::hw::MachineConfig c;
    auto parsed = pc::hw::parse_card(card);
    EXPECT_TRUE(parsed) << parsed.error().message;
    if (parsed) c.card = *parsed;
    m = std::make_unique<Machine>(clock, memory, std::move(c));
  }
  pc::VirtualClock clock;
  pc::ConventionalMemory memory;
  std::unique_ptr<Machine> m;
};

// Handlers are installed as plain function pointers and cannot capture anything, so they report
// through globals. A test that counts calls sets this to 0 first, because the value carries over
// from the test before.
std::atomic<int> g_calls{0};
// Read by handler_with_eoi. A test that installs that handler must point this at its own machine
// before an interrupt can arrive.
Machine* g_machine = nullptr;
// Writes 0x20 to port 0x20, the 8259's non-specific end of interrupt, which clears the
// highest-priority in-service bit of the master and lets waiting lines through.
void handler_with_eoi() {
  g_calls.fetch_add(1);
  g_machine->outb(0x20, 0x20);
}
// Leaves the line's in-service bit set, so the test itself decides when the interrupt ends by
// writing 0x20 to port 0x20.
void handler_without_eoi() { g_calls.fetch_add(1); }

TEST(Pic, MaskedLineCallsNoHandlerUntilUnmasked) {
  Hw hw;
  g_machine = hw.m.get();
  g_calls = 0;
  hw.m->set_vector(0x0B, &handler_with_eoi);
  ASSERT_EQ(hw.m->inb(0x21) & 0x08, 0x08);  // line 3 masked at start
  hw.m->raise_irq(3);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 0);
  // Read, change, write back: bit 3 is cleared and the masks of the other lines stay as they were.
  hw.m->outb(0x21, uint8_t(hw.m->inb(0x21) & ~0x08));  // the request was latched
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 1);
}

TEST(Pic, HandlerWithoutEndOfInterruptBlocksItsLine) {
  Hw hw;
  g_calls = 0;
  hw.m->set_vector(0x0B, &handler_without_eoi);
  hw.m->outb(0x21, 0x00);
  hw.m->raise_irq(3);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 1);
  hw.m->outb(0x20, 0x0B);
  EXPECT_EQ(hw.m->inb(0x20), 0x08);  // in service
  hw.m->raise_irq(3);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 1);
  hw.m->outb(0x20, 0x0A);
  EXPECT_EQ(hw.m->inb(0x20), 0x08);  // requested
  hw.m->outb(0x20, 0x20);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 2);
}

TEST(Pic, LowerPriorityWaitsWhileHigherIsInService) {
  Hw hw;
  g_calls = 0;
  hw.m->set_vector(0x0B, &handler_without_eoi);
  hw.m->set_vector(0x0D, &handler_without_eoi);
  hw.m->outb(0x21, 0x00);
  hw.m->raise_irq(3);
  ASSERT_TRUE(hw.m->settle());
  hw.m->raise_irq(5);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 1);
  hw.m->outb(0x20, 0x20);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 2);
}

TEST(Pic, SlaveLineNeedsTheCascadeAndUsesVector0x70Base) {
  Hw hw;
  g_calls = 0;
  hw.m->set_vector(0x72, &handler_without_eoi);
  hw.m->outb(0xA1, 0xFB);                             // slave line 10 open
  hw.m->outb(0x21, uint8_t(hw.m->inb(0x21) | 0x04));  // cascade closed
  hw.m->raise_irq(10);
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 0);
  hw.m->outb(0x21, uint8_t(hw.m->inb(0x21) & ~0x04));
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 1);
  // One slave interrupt is in service twice: as input 2 of the slave and as the cascade input 2 of
  // the master. Both registers therefore read 0x04, and a handler for such a line has to end the
  // interrupt on both chips.
  hw.m->outb(0xA0, 0x0B);
  hw.m->outb(0x20, 0x0B);
  EXPECT_EQ(hw.m->inb(0xA0), 0x04);
  EXPECT_EQ(hw.m->inb(0x20), 0x04);
}

// The 8259 mask is fully open here, so the CPU's interrupt flag alone holds the request back.
// Clearing the flag delays the interrupt and does not drop it.
TEST(Cpu, InterruptsWaitWhileTheFlagIsClear) {
  Hw hw;
  g_machine = hw.m.get();
  g_calls = 0;
  hw.m->set_vector(0x0B, &handler_with_eoi);
  hw.m->outb(0x21, 0x00);
  hw.m->disable();
  hw.m->raise_irq(3);
  ASSERT_TRUE(hw.m->settle());
  // Real time, not the virtual clock: it gives a handler that was wrongly dispatched a chance to
  // run before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_calls.load(), 0);
  hw.m->enable();
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(g_calls.load(), 1);
}

// With the card set to none, no device answers at 0x22E and the read gives 0xFF. The trace keeps
// the order of the accesses and holds the value returned for a read and the value written for a
// write.
TEST(Bus, UnclaimedPortsReadFFAndEveryAccessIsTraced) {
  Hw hw("none");
  hw.m->set_tracing(true);
  EXPECT_EQ(hw.m->inb(0x22E), 0xFF);
  hw.m->outb(0x300, 0x12);
  auto t = hw.m->trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(pc::hw::format_access(t[0]), "in  0x22e 0xff");
  EXPECT_EQ(pc::hw::format_access(t[1]), "out 0x300 0x12");
}

TEST(Bus, TraceFile) {
  auto path = std::filesystem::path(RG_BINARY_DIR) / "hw-trace.txt";
  {
    // The inner block ends the life of the machine, which was given the trace file, before the
    // file is opened again for reading.
    pc::VirtualClock clock;
    pc::ConventionalMemory memory;
    pc::hw::MachineConfig c;
    auto trace = pc::hw::TraceFile::open(path);
    ASSERT_TRUE(trace) << trace.error().message;
    c.trace_file = std::move(trace.value());
    Machine m(clock, memory, std::move(c));
    m.outb(0x226, 1);
    m.inb(0x22A);
  }
  std::ifstream in(path);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "out 0x226 0x01");
  EXPECT_EQ(b, "in  0x22a 0xff");
}

// ------------------------------------------------------------------ 8237

struct DmaCase {
  const char* name;
  uint8_t mode;  // channel 1
  // The count as the 8237 takes it, one less than the number of bytes: 99 stands for a block of
  // 100.
  uint16_t address, count;
  // Bytes handed to transfer() and bytes it must report as taken.
  size_t offered, moved;
  uint16_t count_after;
};
// Mode 0x55 is single transfer, address counting up, auto-initialise, into memory, channel 1. 0x45
// drops the auto-initialise bit and 0x59 reverses the direction. With 250 bytes offered to a block
// of 100, auto-initialise makes two full passes and 50 bytes of a third, leaving 99 - 50 = 49.
// Without it the channel stops after 100 and the count has run past 0 to 0xFFFF. A block that ends
// exactly, as with 32 bytes, already shows its reloaded count of 31.
const DmaCase kDmaCases[] = {
    {.name = "auto_init_reloads",
     .mode = 0x55,
     .address = 0x1000,
     .count = 99,
     .offered = 250,
     .moved = 250,
     .count_after = 49},
    {.name = "single_cycle_stops",
     .mode = 0x45,
     .address = 0x1000,
     .count = 99,
     .offered = 250,
     .moved = 100,
     .count_after = 0xFFFF},
    {.name = "address_wraps_in_page",
     .mode = 0x55,
     .address = 0xFFF0,
     .count = 31,
     .offered = 32,
     .moved = 32,
     .count_after = 31},
    {.name = "wrong_direction",
     .mode = 0x59,
     .address = 0x1000,
     .count = 99,
     .offered = 10,
     .moved = 0,
     .count_after = 99},
};
class Dma : public ::testing::TestWithParam<DmaCase> {};
// Programs channel 1 through its ports, then calls transfer() in the card's place, so the
// controller is tested without the DSP. The channel is masked while its registers change and
// opened last.
TEST_P(Dma, Transfers) {
  const DmaCase& c = GetParam();
  Hw hw;
  hw.m->outb(0x0A, 0x05);
  // Resets the byte flip-flop. Address and count go through 8-bit ports, low byte first, and this
  // write ensures that the next byte is taken as a low one.
  hw.m->outb(0x0C, 0x00);
  hw.m->outb(0x0B, c.mode);
  hw.m->outb(0x02, uint8_t(c.address));
  hw.m->outb(0x02, uint8_t(c.address >> 8));
  // The page register supplies address bits 16 to 23, so page 3 puts the transfer at 0x30000.
  hw.m->outb(0x83, 0x03);
  hw.m->outb(0x03, uint8_t(c.count));
  hw.m->outb(0x03, uint8_t(c.count >> 8));
  hw.m->outb(0x0A, 0x01);
  std::vector<uint8_t> data(c.offered);
  // Values run from 1 to at most 250, so no byte written can be mistaken for memory that still
  // holds 0.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
  size_t moved = hw.m->inspect([&](auto&, pc::hw::Dma8237& dma, auto*) {
    return dma.transfer(1, pc::hw::Dma8237::Direction::IntoMemory, data.data(), data.size());
  });
  EXPECT_EQ(moved, c.moved);
  hw.m->outb(0x0C, 0x00);
  uint16_t count = uint16_t(hw.m->inb(0x03) | hw.m->inb(0x03) << 8);
  EXPECT_EQ(count, c.count_after);
  const uint8_t* mem = hw.memory.at(0x30000);
  if (std::string(c.name) == "auto_init_reloads") {
    EXPECT_EQ(mem[0x1000], 201);  // the third pass over the first 50 bytes
    // Byte 150 of the data, value 151, from the second pass; the third pass ended just before this
    // address.
    EXPECT_EQ(mem[0x1000 + 50], 151);
    EXPECT_EQ(mem[0x1000 + 100], 0);
  } else if (std::string(c.name) == "address_wraps_in_page") {
    // From 0xFFF0, byte 15 (value 16) lands on 0xFFFF and byte 16 (value 17) on offset 0 of the
    // same page. The 8237 counts in 16 bits and never carries into the page, so 0x40000 stays 0.
    EXPECT_EQ(mem[0xFFFF], 16);
    EXPECT_EQ(mem[0x0000], 17);
    EXPECT_EQ(hw.memory.at(0x40000)[0], 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, Dma, ::testing::ValuesIn(kDmaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ DSP

struct DspCase {
  const char* shows;  // the test name: what the case shows
  const char* card;
  uint8_t major, minor;
};
class Dsp : public ::testing::TestWithParam<DspCase> {};
// The reset handshake: 1 then 0 at base + 6, after which 0xAA waits at base + 0x0A. Bit 7 of base
// + 0x0E tells that a byte is waiting and must drop once it is read. Command 0xE1 then answers
// with two bytes, major before minor.
TEST_P(Dsp, AnswersResetAndVersion) {
  const DspCase& c = GetParam();
  Hw hw(c.card);
  const uint16_t base = hw.m->card_settings().base;
  hw.m->outb(base + 6, 1);
  hw.m->outb(base + 6, 0);
  EXPECT_EQ(hw.m->inb(base + 0x0E) & 0x80, 0x80);
  EXPECT_EQ(hw.m->inb(base + 0x0A), 0xAA);
  EXPECT_EQ(hw.m->inb(base + 0x0E) & 0x80, 0x00);
  EXPECT_EQ(hw.m->inb(base + 0x0C) & 0x80, 0x00);  // ready for a command
  hw.m->outb(base + 0x0C, 0xE1);
  EXPECT_EQ(hw.m->inb(base + 0x0A), c.major);
  EXPECT_EQ(hw.m->inb(base + 0x0A), c.minor);
}
INSTANTIATE_TEST_SUITE_P(Versions, Dsp,
                         ::testing::Values(DspCase{"dsp_2_01_sb", "A220 V2.01", 2, 1},
                                           DspCase{"dsp_3_02_sb_pro", "A240 I7 V3.02", 3, 2},
                                           DspCase{"dsp_4_05_sb16", "A220 V4.05", 4, 5}),
                         [](const auto& info) { return std::string(info.param.shows); });

TEST(Dsp, InterruptStatusRegisterOnlyOnDsp4) {
  Hw sb16("A220 V4.05"), sbpro("A220 V3.02");
  for (Hw* hw : {&sb16, &sbpro}) {
    hw->m->outb(0x22C, 0xF2);  // the card raises its 8-bit interrupt
    // Selects mixer register 0x82, the interrupt status. The index stays selected, so the reads of
    // 0x225 before and after the acknowledge need no second write.
    hw->m->outb(0x224, 0x82);
  }
  EXPECT_EQ(sb16.m->inb(0x225), 0x01);
  sb16.m->inb(0x22E);  // acknowledge
  EXPECT_EQ(sb16.m->inb(0x225), 0x00);
  EXPECT_EQ(sbpro.m->inb(0x225), 0xFF);
}

// The SB16 playback commands start the card on a DSP 4.x only; an older DSP
// takes none of them (nor their argument bytes) as a transfer.
struct Sb16Case {
  const char* shows;  // the test name: what the case shows
  const char* card;
  pc::hw::SoundCard::Mode mode;
};
class Sb16Commands : public ::testing::TestWithParam<Sb16Case> {};
// 0x41 takes the rate high byte first: 0x27, 0x10 is 0x2710 = 10,000. 0xC4 takes a mode byte, then
// the length low byte first and less one: 0x87, 0x13 is 0x1387 = 4,999, so a block of 5,000.
TEST_P(Sb16Commands, StartOutputOnlyOnDsp4) {
  Hw hw(GetParam().card);
  for (uint8_t b : {0x41, 0x27, 0x10, 0xC4, 0x00, 0x87, 0x13}) hw.m->outb(0x22C, b);
  auto [mode, block, rate] = hw.m->inspect([](auto&, auto&, pc::hw::SoundCard* c) {
    return std::tuple(c->mode, c->block_samples, c->rate_hz);
  });
  EXPECT_EQ(mode, GetParam().mode);
  if (mode == pc::hw::SoundCard::Mode::Output) {
    EXPECT_EQ(block, 5000u);
    EXPECT_EQ(rate, 10000);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Versions, Sb16Commands,
    ::testing::Values(Sb16Case{"dsp_4_starts_output", "A220 V4.05",
                               pc::hw::SoundCard::Mode::Output},
                      Sb16Case{"dsp_3_stays_idle", "A220 V3.02", pc::hw::SoundCard::Mode::Idle},
                      Sb16Case{"dsp_2_stays_idle", "A220 V2.01", pc::hw::SoundCard::Mode::Idle}),
    [](const auto& info) { return std::string(info.param.shows); });

struct CardText {
  const char* shows;  // the test name: what the case shows
  const char* text;
  bool ok;
};
class CardOption : public ::testing::TestWithParam<CardText> {};
TEST_P(CardOption, Parses) {
  auto parsed = pc::hw::parse_card(GetParam().text);
  EXPECT_EQ(parsed.ok(), GetParam().ok) << (parsed ? std::string() : parsed.error().message);
}
// The rejected values sit close to accepted ones: D3 parses and D4 does not. 4142041421 is larger
// than a signed 32-bit integer can hold and must be refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardOption,
    ::testing::Values(CardText{"full_settings", "A220 I5 D1 H5 T6 V4.05", true},
                      CardText{"no_card", "none", true},
                      CardText{"lower_case_letters", "a240 i7 d3 v2.01", true},
                      CardText{"dma_channel_out_of_range", "A220 I5 D4", false},
                      CardText{"unknown_version", "V5.00", false},
                      CardText{"unknown_letter", "X1", false},
                      CardText{"port_not_a_card_address", "A22", false},
                      CardText{"letter_without_value", "I", false},
                      CardText{"high_dma_channel_out_of_range", "H8", false},
                      CardText{"negative_type", "T-1", false},
                      CardText{"type_too_long_a_number", "T04142041421", false}),
    [](const auto& info) { return std::string(info.param.shows); });

// The version goes into the settings, major in the high byte and minor in the low one, but is left
// out of the BLASTER text.
TEST(CardOption, BlasterDescribesTheCard) {
  auto parsed = pc::hw::parse_card("A240 I7 D3 H6 T4 V3.02");
  ASSERT_TRUE(parsed);
  const pc::hw::CardSettings& c = *parsed;
  EXPECT_EQ(pc::hw::blaster_for(c), "A240 I7 D3 H6 T4");
  EXPECT_EQ(c.version, 0x0302);
}

// ------------------------------------------------------------------ game port

TEST(GamePort, SwitchByteFromTheSquelchSource) {
  pc::VirtualClock clock;
  pc::ConventionalMemory memory;
  pc::hw::MachineConfig c;
  auto test = std::make_unique<pc::hw::TestSquelch>(0xF0);
  // Ownership moves into the config and on to the machine; this plain pointer is kept so that the
  // test can change the switches afterwards.
  pc::hw::TestSquelch* t = test.get();
  c.squelch = std::move(test);
  Machine m(clock, memory, std::move(c));
  EXPECT_EQ(m.bios_read_switches(), 0xF0);
  t->set(0xD0);  // button 2 pressed
  EXPECT_EQ(m.bios_read_switches(), 0xD0);
  // The low four bits of port 0x201 belong to the joystick axis timers, so the comparison leaves
  // them out. A pressed button reads as 0: button 2 is bit 5, and 0xF0 becomes 0xD0.
  EXPECT_EQ(m.inb(0x201) & 0xF0, 0xD0);
}

struct SquelchText {
  const char* shows;  // the test name: what the case shows
  const char* spec;
  bool ok;
};
class SquelchOption : public ::testing::TestWithParam<SquelchText> {};
TEST_P(SquelchOption, Builds) {
  auto r = pc::hw::make_squelch(GetParam().spec);
  EXPECT_EQ(r.ok(), GetParam().ok) << (r.ok() ? std::string() : r.error().message);
  // The digits after the colon are hexadecimal and become the switch byte as it stands.
  if (r.ok() && std::string(GetParam().spec) == "test:E0") {
    EXPECT_EQ(r.value()->switches(), 0xE0);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, SquelchOption,
    ::testing::Values(SquelchText{"empty_is_none", "", true}, SquelchText{"none", "none", true},
                      SquelchText{"test_switches", "test:E0", true},
                      SquelchText{"test_switches_not_hex", "test:zz", false},
                      SquelchText{"serial_without_device", "serial:", false},
                      SquelchText{"serial_not_a_serial_port", "serial:/dev/null",
                                  false},  // not a serial port
                      SquelchText{"serial_unknown_line", "serial:/dev/ttyS0,xyz=set", false},
                      SquelchText{"cm108_device_missing", "cm108:/nonexistent/hidraw9", false},
                      SquelchText{"unknown_kind", "bogus", false}),
    [](const auto& info) { return std::string(info.param.shows); });

}  // namespace
