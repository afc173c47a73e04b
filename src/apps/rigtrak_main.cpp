// RIGTRAK: reads its options, builds the hardware for the frontend's PC and
// runs the program on it.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "pc/audio/audio.h"
#include "pc/frontend/frontend.h"
#include "pc/frontend/run.h"
#include "pc/hw/machine.h"
#include "pc/pc.h"
#include "viewer/core/program.h"
#include "viewer/options.h"

namespace {

constexpr const char* kUsage =
    "Usage: rigtrak [OPTIONS] [CONFIG-FILE [PAUSE]]\n"
    "Records, shows and identifies FM transmitters from a receiver's\n"
    "discriminator audio.\n"
    "\n"
    "CONFIG-FILE  configuration file, taken as $RGTK immediately followed by\n"
    "             this name (default RIGTRAK.CFG); RGSETUP writes it\n"
    "PAUSE        any second argument: wait for a key after the start-up report\n"
    "\n";

constexpr const char* kExitStatus =
    "\n"
    "Exit status: 0 after a normal end, 1 after a fatal error (with --record also\n"
    "when the recording could not run: no free file name, a file that cannot be\n"
    "created, a sound card error), 2 for bad options or a display that cannot be\n"
    "set up, 3 when a headless key script runs out (on a fatal error page: 1, with\n"
    "the page's text on standard error).\n";

std::string version_line() {
  char line[32];
  std::snprintf(line, sizeof line, "RIGTRAK %3i.%3i", rigtrak::VER, rigtrak::DAT);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail a write with EFBIG, so that the program
  // reports it as a write error, instead of ending it with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  rigtrak::RigtrakOptions own;
  const auto own_table = own.table();
  pc::ProgramInfo info;
  info.name = "rigtrak";
  info.usage = kUsage;
  info.help_scope = pc::HelpScope::DisplayAndSound;
  info.option_lines = rigtrak::options_help();
  info.usage_end = kExitStatus;
  info.version = version_line();
  info.options = own_table;
  info.default_display = pc::display_from_environment;

  std::string record_summary;  // --record: one line per file, printed at the very end
  int64_t record_start = 0;    // --record: where the audio's own clock starts
  pc::MainHooks hooks;
  hooks.before_frontend = [&](const pc::Options& options, pc::Pc& pc) -> std::string {
    if (pc::Status checked = own.check(); !checked) return checked.error().message;
    int64_t audio_start = 0;
    if (!own.audio_start.empty() &&
        !pc::audio::parse_local_date_time(own.audio_start, &audio_start))
      return "--audio-start " + own.audio_start + " is no \"YYYY-MM-DD HH:MM:SS\"";
    if (own.record) {
      // A headless recording keeps the virtual clock, which the card moves by
      // the time its samples stand for. It starts where the audio did, so that
      // the log carries the times the transmissions were heard: --audio-start,
      // else what the file says of itself, else the local time of day.
      if (own.audio_start.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        audio_start = int64_t(now) + local.tm_gmtoff;
        auto source =
            pc::audio::make_source(options.audio_in.empty() ? "silence" : options.audio_in);
        if (source && (*source)->pacing() == pc::audio::Pacing::Fast)
          audio_start = (*source)->audio_start().value_or(audio_start);
      }
      record_start = audio_start;
      pc.set_clock(std::make_unique<pc::VirtualClock>(audio_start));
    }
    return "";
  };
  hooks.run = [&](const pc::Options& options, pc::Pc& pc,
                  pc::Frontend& frontend) -> pc::Result<int> {
    // Without a key script, a headless recording from a source that is not
    // ",fast" (a device, a generator, a file heard in real time) runs on the
    // real clock, as the window and the terminal do: it is heard in real time.
    const bool scripted = !options.keys_file.empty() || !options.keys_text.empty();
    if (own.record && !scripted && frontend.kind() == pc::DisplayKind::Headless) {
      auto source = pc::audio::make_source(options.audio_in.empty() ? "silence" : options.audio_in);
      if (source && (*source)->pacing() != pc::audio::Pacing::Fast)
        pc.set_clock(std::make_unique<pc::RealClock>());
    }
    // A window or a terminal runs on the real clock, but a ",fast" file is
    // recorded by the audio's own time there too: the card moves the clock by
    // the time its samples stand for, as headless.
    if (own.record && frontend.kind() != pc::DisplayKind::Headless && !options.audio_in.empty()) {
      auto source = pc::audio::make_source(options.audio_in);
      if (source && (*source)->pacing() == pc::audio::Pacing::Fast)
        pc.set_clock(std::make_unique<pc::VirtualClock>(record_start));
    }
    // The sound card and the rest of the hardware; built after the frontend,
    // whose clock it keeps.
    pc::Result<std::unique_ptr<pc::hw::Machine>> made = pc::hw::make_machine(options, pc);
    if (!made) return made.error();
    std::unique_ptr<pc::hw::Machine> machine = std::move(made.value());
    int status = 0;
    auto program = std::make_unique<rigtrak::Program>(pc);
    program->args = options.args;
    program->hw = machine.get();
    own.apply(*program);
    try {
      status = rigtrak::RUN(*program);
    } catch (const pc::ProgramExit& exit) {
      status = exit.status;
    }
    record_summary = program->record.summary;
    // The graphics library stays up at the end; its hooks must not outlive
    // the program they print through.
    pc.screen.set_memory_hooks(nullptr, nullptr);
    return status;
  };
  hooks.after_display = [&] { std::fputs(record_summary.c_str(), stdout); };
  return pc::run_main(argc, argv, info, hooks);
}
