/*
 * Builds the machine from the parsed options: card, audio source and sink, squelch source and port
 * trace go into one config, which is then moved into the Machine. The machine is attached to the
 * Pc last, after the steps that can return an error.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/hw/machine.h"
#include "pc/pc.h"

namespace pc::hw {

Result<std::unique_ptr<Machine>> make_machine(const Options& options, Pc& pc) {
  MachineConfig config;
  RG_TRY_ASSIGN(card, parse_card(options.card.empty() ? "A220 I5 D1 H5 T6 V4.05" : options.card));
  config.card = card;

  // Headless runs stay off the real devices unless asked.
  const bool headless =
      pc.frontend() ? pc.frontend()->kind() == DisplayKind::Headless : pc.clock().is_virtual();
  // An explicit option wins. With none, a headless run gets "silence" and "none", other runs get
  // "default" for both.
  std::string in = options.audio_in.empty() ? (headless ? "silence" : "default") : options.audio_in;
  std::string out = options.audio_out.empty() ? (headless ? "none" : "default") : options.audio_out;
  RG_TRY_ASSIGN(source, audio::make_source(in));
  RG_TRY_ASSIGN(sink, audio::make_sink(out));
  RG_TRY_ASSIGN(squelch, make_squelch(options.squelch));
  config.input = std::move(source);
  config.output = std::move(sink);
  config.squelch = std::move(squelch);

  if (!options.port_trace.empty()) {
    auto trace = TraceFile::open(options.port_trace);
    if (!trace)
      return Error{"--port-trace " + options.port_trace + ": " +
                   std::strerror(trace.error().sys_errno)};
    config.trace_file = std::move(trace.value());
  }

  // As a PC's start-up files would: describe the card unless the user has.
  if (config.card.present && !std::getenv("BLASTER")) {
    ::setenv("BLASTER", blaster_for(config.card).c_str(), 1);
  }

  // The config is moved away here, so code that reads config.card has to come before this line.
  auto machine = std::make_unique<Machine>(pc.clock(), pc.memory, std::move(config));
  Machine* m = machine.get();
  machine->attach(&pc);
  // The hook holds a plain pointer. Moving the unique_ptr to the caller leaves the object where it
  // is, so the pointer holds for as long as the caller keeps the machine.
  pc.audio_pending = [m] { return m->audio_pending(); };
  return Result<std::unique_ptr<Machine>>(std::move(machine));
}

}  // namespace pc::hw
