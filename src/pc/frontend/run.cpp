/*
 * Carries a program from its command line to its exit status. Options, --help and --version are
 * settled before a Pc exists; then come the caller's hook, the frontend and the program itself.
 * Whichever way the program ends, control meets again after the try block, where the display is
 * shut down before anything is printed.
 */
#include "pc/frontend/run.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "pc/frontend/frontend.h"

namespace pc {

int run_main(int argc, char** argv, const ProgramInfo& info, const MainHooks& hooks) {
  // A file-size limit must fail a write with EFBIG, so that the program
  // reports it as a write error, instead of ending it with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  const std::string option_error = parse_options(argc, argv, &options, info.options);
  if (!option_error.empty()) {
    std::fprintf(stderr, "%s: %s\n", info.name, option_error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(info.usage.c_str(), stdout);
    std::fputs(options_help(info.help_scope, info.option_lines).c_str(), stdout);
    std::fputs(info.usage_end.c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts(info.version.c_str());
    return 0;
  }

  // Declared before the frontend, so it is destroyed after it; the frontend is built on a
  // reference to it.
  Pc pc;
  // Runs before make_frontend, which keeps a virtual clock set here for a headless run but
  // installs a real one for a window or terminal.
  if (hooks.before_frontend) {
    const std::string error = hooks.before_frontend(options, pc);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
      return 2;
    }
  }
  const DisplayKind default_display =
      info.default_display ? info.default_display() : DisplayKind::Window;
  Result<std::unique_ptr<Frontend>> made = make_frontend(options, default_display, pc);
  if (!made) {
    std::fprintf(stderr, "%s: %s\n", info.name, made.error().message.c_str());
    return 2;
  }
  std::unique_ptr<Frontend> frontend = std::move(made.value());

  int status = 0;
  std::string last_words;  // one line for standard error, after the display is back
  try {
    Result<int> result = hooks.run(options, pc, *frontend);
    if (result.ok()) {
      status = *result;
    } else {
      status = 2;
      last_words = result.error().message;
    }
  } catch (const ProgramExit& exit) {
    // last_words stays empty here, so the last text screen can still be printed.
    status = exit.status;
  } catch (const std::exception& e) {
    status = 1;
    last_words = e.what();
  }
  const bool shown = frontend->kind() != DisplayKind::Headless;
  frontend->present();
  frontend->shutdown();
  pc.set_frontend(nullptr);
  // An error line takes the place of the last screen; they are not both printed.
  if (!last_words.empty()) {
    std::fprintf(stderr, "%s: %s\n", info.name, last_words.c_str());
  } else if (shown && info.print_last_screen) {
    std::fputs(last_text_screen(pc.screen).c_str(), stdout);
  }
  std::fflush(stdout);
  if (hooks.after_display) hooks.after_display();
  std::fflush(stdout);
  return status;
}

}  // namespace pc
