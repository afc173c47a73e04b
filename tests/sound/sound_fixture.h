#pragma once
// A fresh stand-in PC per test: virtual clock, conventional memory, screen,
// the hardware with a traced bus, and the sound layer's state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/hw/machine.h"
#include "sound/base/blaster.h"
#include "test_scope.h"

namespace soundtest {

using pc::hw::PortAccess;

inline PortAccess out(uint16_t port, uint8_t value) {
  return {PortAccess::Kind::Out, port, value, false};
}
inline PortAccess in(uint16_t port, uint8_t value) {
  return {PortAccess::Kind::In, port, value, false};
}

inline std::string show(const std::vector<PortAccess>& t) {
  std::string s;
  for (const auto& a : t) s += pc::hw::format_access(a) + "\n";
  return s;
}

// Sets or clears BLASTER for the length of a test.
class ScopedBlaster : public ScopedEnv {
 public:
  explicit ScopedBlaster(const char* value) : ScopedEnv("BLASTER", value) {}
};

struct Rig {
  explicit Rig(const std::string& card = "A220 I5 D1 H5 T6 V4.05",
               pc::hw::MachineConfig config = {}) {
    auto parsed = pc::hw::parse_card(card);
    EXPECT_TRUE(parsed) << parsed.error().message;
    if (parsed) config.card = *parsed;
    machine = std::make_unique<pc::hw::Machine>(clock, memory, std::move(config));
    machine->set_tracing(true);
    state = std::make_unique<sound::SoundState>(screen, *machine);
  }
  ~Rig() {
    state.reset();
    machine.reset();
  }
  // The foreground's accesses only (handlers' are marked from_interrupt).
  std::vector<PortAccess> foreground() {
    std::vector<PortAccess> r;
    for (const auto& a : machine->trace()) {
      if (!a.from_interrupt) r.push_back(a);
    }
    return r;
  }
  std::vector<PortAccess> outs() {
    std::vector<PortAccess> r;
    for (const auto& a : foreground()) {
      if (a.kind == PortAccess::Kind::Out) r.push_back(a);
    }
    return r;
  }
  // Text row `row` (1-based) of the screen, trailing blanks dropped.
  std::string screen_row(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(screen.cells()[(row - 1) * 80 + c].ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  pc::VirtualClock clock;
  pc::ConventionalMemory memory;
  pc::Screen screen;
  std::unique_ptr<pc::hw::Machine> machine;
  std::unique_ptr<sound::SoundState> state;
};

}  // namespace soundtest
