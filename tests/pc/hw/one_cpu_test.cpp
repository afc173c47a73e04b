// The foreground and the interrupt handlers share one CPU: a handler, once
// dispatched, runs to its return before the foreground's next instruction;
// and the hardware vectors start with the BIOS's default handler, which ends
// an interrupt nobody claimed. A hook holds each handler at its entry, so
// that the foreground gets every chance to run in between.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "pc/hw/machine.h"

namespace {

using pc::hw::Machine;

struct Hw {
  Hw() {
    pc::hw::MachineConfig c;
    auto parsed = pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
    EXPECT_TRUE(parsed) << parsed.error().message;
    if (parsed) c.card = *parsed;
    m = std::make_unique<Machine>(clock, memory, std::move(c));
  }
  uint8_t in_service(uint16_t pic) {
    m->outb(pic, 0x0B);
    return m->inb(pic);
  }
  pc::VirtualClock clock;
  pc::ConventionalMemory memory;
  std::unique_ptr<Machine> m;
};

Machine* g_machine = nullptr;
std::atomic<bool> g_foreground_went_on{false};
std::atomic<bool> g_seen_during_handler{false};
void watching_handler() {
  g_seen_during_handler = g_foreground_went_on.load();
  g_machine->outb(0x20, 0x20);
}

TEST(OneCpu, ForegroundWaitsForAHandlerHeldAtItsEntry) {
  Hw hw;
  g_machine = hw.m.get();
  g_foreground_went_on = false;
  g_seen_during_handler = false;
  std::promise<void> dispatched;
  std::atomic<bool> once{false};
  hw.m->set_handler_entry_hook_for_tests([&] {
    if (!once.exchange(true)) dispatched.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  hw.m->set_vector(0x0B, &watching_handler);
  hw.m->outb(0x21, 0x00);
  hw.m->raise_irq(3);
  dispatched.get_future().wait();
  (void)hw.m->inb(0x21);  // the foreground's next instruction
  g_foreground_went_on = true;
  ASSERT_TRUE(hw.m->settle());
  EXPECT_FALSE(g_seen_during_handler.load()) << "the foreground ran inside the handler";
  hw.m->set_handler_entry_hook_for_tests({});
}

TEST(OneCpu, UnclaimedHardwareInterruptsAreEndedByTheBios) {
  Hw hw;
  EXPECT_EQ(hw.m->get_vector(0x0B), Machine::bios_default_vector());
  EXPECT_EQ(hw.m->get_vector(0x72), Machine::bios_default_vector());
  EXPECT_EQ(hw.m->get_vector(0x21), nullptr);  // no hardware line
  hw.m->outb(0x21, 0x00);
  hw.m->outb(0xA1, 0x00);
  for (int line : {3, 3, 10, 10}) {
    SCOPED_TRACE(line);
    hw.m->raise_irq(line);
    ASSERT_TRUE(hw.m->settle());
    EXPECT_EQ(hw.in_service(0x20), 0);
    EXPECT_EQ(hw.in_service(0xA0), 0);
  }
}

void handler_without_eoi() {}

// A spurious interrupt has nothing in service: the default handler must not
// end the interrupt that is.
TEST(OneCpu, DefaultHandlerLeavesAnotherInterruptInService) {
  Hw hw;
  hw.m->set_vector(0x0B, &handler_without_eoi);
  hw.m->outb(0x21, 0x00);
  hw.m->raise_irq(3);
  ASSERT_TRUE(hw.m->settle());
  ASSERT_EQ(hw.in_service(0x20), 0x08);
  hw.m->raise_spurious();
  ASSERT_TRUE(hw.m->settle());
  EXPECT_EQ(hw.in_service(0x20), 0x08);
}

}  // namespace
