// The sound card's two descriptions: the --card option (RGTK_CARD) and the
// BLASTER variable the programs read with PARSE_BLASTER. Any text either
// parses or fails with a message; a card that --card accepts is described in
// a BLASTER that reads back as the same card.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_util.h"
#include "pc/clock/clock.h"
#include "pc/dos/memory.h"
#include "pc/hw/devices.h"
#include "pc/hw/machine.h"
#include "pc/screen/screen.h"
#include "sound/base/blaster.h"

namespace {

constexpr const char* kVar = "RG_FUZZ_BLASTER";

// One stand-in PC for the whole run: PARSE_BLASTER only prints on its screen.
struct Rig {
  pc::VirtualClock clock;
  pc::ConventionalMemory memory;
  pc::Screen screen;
  std::unique_ptr<pc::hw::Machine> machine;
  std::unique_ptr<sound::SoundState> state;
  Rig() {
    machine = std::make_unique<pc::hw::Machine>(clock, memory, pc::hw::MachineConfig{});
    state = std::make_unique<sound::SoundState>(screen, *machine);
  }
};

Rig& rig() {
  static Rig* r = new Rig;  // left to the end of the process
  return *r;
}

// The variable lives in one buffer handed to putenv once and rewritten in
// place: setenv keeps every value it replaces, millions of them in a run.
void set_blaster(const std::string& text) {
  static char entry[sizeof "RG_FUZZ_BLASTER=" + 65536];
  static const size_t prefix = std::strlen(kVar) + 1;
  static const bool put = [] {
    std::snprintf(entry, sizeof entry, "%s=", kVar);
    return putenv(entry) == 0;
  }();
  FUZZ_CHECK(put);
  const size_t n = std::min(text.size(), sizeof entry - prefix - 1);
  std::memcpy(entry + prefix, text.data(), n);
  entry[prefix + n] = '\0';
}

int parse_blaster(const std::string& text, sound::SbConfig* cfg) {
  set_blaster(text);
  const int code = sound::PARSE_BLASTER(*rig().state, kVar, *cfg);
  FUZZ_CHECK(code >= 0 && code <= 6);
  FUZZ_CHECK(cfg->reset_port == uint16_t(cfg->base_port + 0x06));
  FUZZ_CHECK(cfg->status_port == uint16_t(cfg->base_port + 0x0E));
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Environment values and option words end at a NUL.
  const std::string text(reinterpret_cast<const char*>(data), strnlen((const char*)data, size));

  sound::SbConfig any;
  parse_blaster(text, &any);

  const pc::Result<pc::hw::CardSettings> parsed = pc::hw::parse_card(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().message.empty());
    return 0;
  }
  const pc::hw::CardSettings& card = *parsed;
  if (!card.present) return 0;
  FUZZ_CHECK(card.base >= 0x200 && card.base <= 0x2F0 && card.base % 0x10 == 0);
  FUZZ_CHECK(card.irq >= 2 && card.irq <= 15);
  FUZZ_CHECK(card.dma8 >= 0 && card.dma8 <= 3);
  const std::string blaster = pc::hw::blaster_for(card);
  sound::SbConfig back;
  FUZZ_CHECK(parse_blaster(blaster, &back) == 0);
  FUZZ_CHECK(back.base_port == card.base);
  FUZZ_CHECK(back.irq == card.irq);
  FUZZ_CHECK(back.dma8 == card.dma8);
  FUZZ_CHECK(back.card_type == card.type);
  return 0;
}
