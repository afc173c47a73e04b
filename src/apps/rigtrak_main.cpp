// RIGTRAK: picks a frontend from the options and runs the program on the PC.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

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
      "Exit status: 0 after a normal end, 1 after a fatal error, 2 for bad options\n"
      "or a display that cannot be set up, 3 when a headless key script runs out.\n",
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

  pc::Pc pc;
  std::string frontend_error;
  std::unique_ptr<pc::Frontend> frontend =
      pc::make_frontend(options, pc::DisplayKind::Window, pc, &frontend_error);
  if (!frontend) {
    std::fprintf(stderr, "rigtrak: %s\n", frontend_error.c_str());
    return 2;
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
  {
    auto program = std::make_unique<rigtrak::Program>(pc);
    program->args = options.args;
    program->hw = machine.get();
    try {
      status = rigtrak::RUN(*program);
    } catch (const pc::ProgramExit& exit) {
      status = exit.status;
    }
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
  machine.reset();
  pc.set_frontend(nullptr);
  return status;
}
