// RIGTRAK: picks a frontend from the options and runs the program on the PC.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "ident/spectral.h"
#include "pc/audio/audio.h"
#include "pc/frontend/frontend.h"
#include "pc/frontend/pc.h"
#include "pc/hw/machine.h"
#include "viewer/program.h"

namespace {

void print_usage() {
  std::printf(
      "Usage: rigtrak [OPTIONS] [CONFIG-FILE [PAUSE]]\n"
      "Records, shows and identifies FM transmitters from a receiver's\n"
      "discriminator audio.\n"
      "\n"
      "CONFIG-FILE  configuration file, taken as $RGTK immediately followed by\n"
      "             this name (default RIGTRAK.CFG); RGSETUP writes it\n"
      "PAUSE        any second argument: wait for a key after the start-up report\n"
      "\n"
      "%s"
      "\n"
      "Exit status: 0 after a normal end, 1 after a fatal error (with --record also\n"
      "when the recording could not run: no free file name, a file that cannot be\n"
      "created, a sound card error), 2 for bad options or a display that cannot be\n"
      "set up, 3 when a headless key script runs out.\n",
      pc::options_help().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail a write with EFBIG, so that the program
  // reports it as a write error, instead of ending it with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  pc::Options options;
  const std::string option_error = pc::parse_options(argc, argv, &options);
  if (!option_error.empty()) {
    std::fprintf(stderr, "rigtrak: %s\n", option_error.c_str());
    return 2;
  }
  if (options.help) {
    print_usage();
    return 0;
  }
  if (options.version) {
    std::printf("RIGTRAK %3i.%3i\n", rigtrak::VER, rigtrak::DAT);
    return 0;
  }

  ident::Scorer scorer = ident::Scorer::Specified;
  if (!options.scorer.empty() && !ident::scorer_from_name(options.scorer, &scorer)) {
    std::fprintf(stderr, "rigtrak: unknown scorer %s (known: %s)\n", options.scorer.c_str(),
                 ident::scorer_names());
    return 2;
  }

  int64_t audio_start = 0;
  if (!options.audio_start.empty() &&
      !pc::audio::parse_local_date_time(options.audio_start, &audio_start)) {
    std::fprintf(stderr, "rigtrak: --audio-start %s is no \"YYYY-MM-DD HH:MM:SS\"\n",
                 options.audio_start.c_str());
    return 2;
  }
  pc::Pc pc;
  if (options.record) {
    // A headless recording keeps the virtual clock, which the card moves by
    // the time its samples stand for. It starts where the audio did, so that
    // the log carries the times the transmissions were heard: --audio-start,
    // else what the file says of itself, else the local time of day.
    if (options.audio_start.empty()) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      audio_start = int64_t(now) + local.tm_gmtoff;
      auto source = pc::audio::make_source(options.audio_in.empty() ? "silence" : options.audio_in);
      if (source && (*source)->pacing() == pc::audio::Pacing::Fast)
        audio_start = (*source)->audio_start().value_or(audio_start);
    }
    pc.set_clock(std::make_unique<pc::VirtualClock>(audio_start));
  }
  std::string frontend_error;
  std::unique_ptr<pc::Frontend> frontend =
      pc::make_frontend(options, pc::display_from_environment(), pc, &frontend_error);
  if (!frontend) {
    std::fprintf(stderr, "rigtrak: %s\n", frontend_error.c_str());
    return 2;
  }
  // Without a key script, a headless recording from a source that is not
  // ",fast" (a device, a generator, a file heard in real time) runs on the
  // real clock, as the window and the terminal do: it is heard in real time.
  const bool scripted = !options.keys_file.empty() || !options.keys_text.empty();
  if (options.record && !scripted && frontend->kind() == pc::DisplayKind::Headless) {
    auto source = pc::audio::make_source(options.audio_in.empty() ? "silence" : options.audio_in);
    if (source && (*source)->pacing() != pc::audio::Pacing::Fast)
      pc.set_clock(std::make_unique<pc::RealClock>());
  }

  // The sound card and the rest of the hardware; built after the frontend,
  // whose clock it keeps.
  std::string hw_error;
  std::unique_ptr<pc::hw::Machine> machine = pc::hw::make_machine(options, pc, &hw_error);
  if (!machine) {
    frontend->shutdown();
    std::fprintf(stderr, "rigtrak: %s\n", hw_error.c_str());
    return 2;
  }

  int status = 0;
  std::string record_summary;  // --record: one line per file, printed at the very end
  {
    auto program = std::make_unique<rigtrak::Program>(pc);
    program->args = options.args;
    program->hw = machine.get();
    program->ident.scorer = scorer;
    program->record.record_at_start = options.record;
    program->record.unattended = options.record;
    try {
      status = rigtrak::RUN(*program);
    } catch (const pc::ProgramExit& exit) {
      status = exit.status;
    }
    record_summary = program->record.summary;
    // The graphics library stays up at the end; its hooks must not outlive
    // the program they print through.
    pc.screen.set_memory_hooks(nullptr, nullptr);
  }
  const pc::DisplayKind kind = frontend->kind();
  frontend->shutdown();
  if (kind != pc::DisplayKind::Headless) {
    const std::string last = pc::last_text_screen(pc.screen);
    std::fputs(last.c_str(), stdout);
    std::fflush(stdout);
  }
  std::fputs(record_summary.c_str(), stdout);
  std::fflush(stdout);
  machine.reset();
  pc.set_frontend(nullptr);
  return status;
}
