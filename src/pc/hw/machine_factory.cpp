#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/hw/machine.h"
#include "pc/pc.h"

namespace pc::hw {

std::unique_ptr<Machine> make_machine(const Options& options, Pc& pc, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return std::unique_ptr<Machine>();
  };
  MachineConfig config;
  std::string card_text = options.card.empty() ? "A220 I5 D1 H5 T6 V4.05" : options.card;
  std::string why;
  if (!parse_card(card_text, &config.card, &why)) return fail(why);

  // Headless runs stay off the real devices unless asked.
  const bool headless =
      pc.frontend() ? pc.frontend()->kind() == DisplayKind::Headless : pc.clock().is_virtual();
  std::string in = options.audio_in.empty() ? (headless ? "silence" : "default") : options.audio_in;
  std::string out = options.audio_out.empty() ? (headless ? "none" : "default") : options.audio_out;
  auto source = audio::make_source(in);
  if (!source) return fail(source.error().message);
  auto sink = audio::make_sink(out);
  if (!sink) return fail(sink.error().message);
  auto squelch = make_squelch(options.squelch);
  if (!squelch) return fail(squelch.error().message);
  config.input = std::move(source.value());
  config.output = std::move(sink.value());
  config.squelch = std::move(squelch.value());

  if (!options.port_trace.empty()) {
    auto trace = TraceFile::open(options.port_trace);
    if (!trace)
      return fail("--port-trace " + options.port_trace + ": " +
                  std::strerror(trace.error().sys_errno));
    config.trace_file = std::move(trace.value());
  }

  // As a PC's start-up files would: describe the card unless the user has.
  if (config.card.present && !std::getenv("BLASTER")) {
    ::setenv("BLASTER", blaster_for(config.card).c_str(), 1);
  }

  auto machine = std::make_unique<Machine>(pc.clock(), pc.memory, std::move(config));
  Machine* m = machine.get();
  machine->attach(&pc);
  pc.audio_pending = [m] { return m->audio_pending(); };
  return machine;
}

}  // namespace pc::hw
