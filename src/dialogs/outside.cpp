#include "dialogs/outside.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "pc/dos/dos.h"
#include "pc/frontend/frontend.h"
#include "sound/free_name.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace dialogs {

namespace {

using rigtrak::Program;

void text_page(Program& p) {
  pc::Screen& s = p.pc.screen;
  s.textbackground(pc::BLUE);
  s.textcolor(pc::WHITE);
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.clrscr();
}

// Runs a child on the real terminal: the frontend lets go of it first and
// takes it back (and redraws) afterwards. The child gets the path it was
// found under as its name, as DOS gives it, since some programs act on the
// name they are called by and the configured one is upper-cased. -1 with
// errno when it could not start.
int run_child(Program& p, const std::string& program, std::vector<std::string> args) {
  const std::optional<std::string> found = pc::dos::find_program(program, p.pc.program_dir);
  if (!found) {
    errno = ENOENT;
    return -1;
  }
  args[0] = *found;
  pc::Frontend* fe = p.pc.frontend();
  if (fe) {
    fe->present();
    fe->suspend();
  }
  const int status = pc::dos::spawn(*found, args);
  const int saved = errno;
  if (fe) fe->resume();
  errno = saved;
  return status;
}

void spawn_failed(Program& p, const char* what, const char* press, int sys_errno) {
  p.pc.screen.printf("%s: %s", what, pc::dos::error_text(sys_errno).c_str());
  p.pc.screen.printf("%s", press);
  p.pc.read_key();
}

}  // namespace

std::vector<std::string> RECORDER_ARGS(const char (&rec_args)[7][40], int name_slot,
                                       const std::string& file_name) {
  auto slot = [&](int i) {
    if (i == name_slot) return file_name;
    return std::string(rec_args[i], strnlen(rec_args[i], sizeof rec_args[i]));
  };
  std::vector<std::string> args{std::string(rec_args[0], strnlen(rec_args[0], 40))};
  // A command line joins the words with blanks, so an empty slot passes
  // nothing; the sixth word is not passed at all.
  for (int i = 1; i <= 5; ++i) {
    std::string w = slot(i);
    if (!w.empty()) args.push_back(std::move(w));
  }
  return args;
}

void HELP_VIEWER(Program& p) {
  text_page(p);
  if (run_child(p, "rghelp.exe", {"rghelp"}) < 0) {
    const int saved = errno;
    // A lone copy of rigtrak: say which program is missing and where it was
    // looked for, as the bare system error does not.
    if (saved == ENOENT && !pc::dos::find_program("rghelp", p.pc.program_dir))
      p.pc.screen.printf(
          "\n\n\rThe help viewer rghelp was found neither in PATH nor beside rigtrak in\n\r%s",
          p.pc.program_dir.c_str());
    spawn_failed(p, "\n\n\rError from spawnl", "\n\n\rPress any key to continue.", saved);
  }
}

void DOS_SHELL(Program& p) {
  text_page(p);
  // Stays in RIGTRAK's environment, so later children see it too.
  pc::dos::set_env("PROMPT", kShellPrompt);
  pc::dos::set_env("PS1", kShellPs1);
  if (run_child(p, "command.com", {"command.com"}) < 0)
    spawn_failed(p, "\n\n\rError from spawnl", "\n\n\rPress any key to continue.", errno);
}

int RECORDER_CHILD(Program& p) {
  if (p.cfg.S.EDIT_ONLY != 0) return 0;
  pc::Screen& s = p.pc.screen;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.clrscr();
  rigtrak::CLOSE_CHANNELS(p);

  if (!sound::NEXT_FREE_NAME(p, 0)) {
    s.printf("%s.\n\r", sound::no_free_name_text());
    s.printf("\n\rPress any key to continue.");
    p.pc.read_key();
    rigtrak::OPEN_CHANNELS(p);
    return 1;
  }
  const std::string file_name(p.ch.new_file_name);
  const int slot = p.cfg.S.NAME;
  if (slot >= 1 && slot <= 6) {
    // The slot keeps what fits; the child is given the whole name.
    char* dst = p.cfg.rec_args[slot];
    const size_t n = std::min(file_name.size(), sizeof p.cfg.rec_args[slot] - 1);
    std::memcpy(dst, file_name.data(), n);
    dst[n] = '\0';
  }

  const std::vector<std::string> args = RECORDER_ARGS(p.cfg.rec_args, slot, file_name);
  if (run_child(p, args[0], args) < 0) {
    spawn_failed(p, "\n\rError from spawnl", "\n\rPress any key to continue.", errno);
    rigtrak::OPEN_CHANNELS(p);
    return 1;
  }
  s.printf("\n\rPress any key to return to data graphic.");
  p.pc.read_key();
  rigtrak::SET_BOTTOM_NAME(p, file_name.c_str());
  rigtrak::OPEN_CHANNELS(p);
  rigtrak::SET_BOTTOM_POS(p, 0);
  p.ch.trans_no = 0;
  return 1;
}

}  // namespace dialogs
