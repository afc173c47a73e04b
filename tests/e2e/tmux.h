#pragma once
// A tmux server of the test's own for driving the terminal frontend: its own
// socket, so that no other tmux user's sessions are touched, panes that stay
// after their program ends (remain-on-exit) and no delay after an Escape.
// The server outlives its last session (exit-empty off): a test that kills a
// session and starts the next would otherwise race the server's exit and
// find it gone ("server exited unexpectedly"). It is killed at the end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/e2e_util.h"

namespace e2e {

inline bool tmux_installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The standard output of a shell command.
inline std::string output_of(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

class TmuxServer {
 public:
  enum class Charset { Default, Utf8 };
  // `socket` names the server; its configuration goes into `dir`.
  TmuxServer(const fs::path& dir, std::string socket, Charset charset = Charset::Default)
      : socket_(std::move(socket)), conf_(dir / "tmux.conf"), utf8_(charset == Charset::Utf8) {
    write_file(conf_, "set -g remain-on-exit on\nset -sg escape-time 0\nset -s exit-empty off\n");
  }
  ~TmuxServer() { run("kill-server 2>/dev/null"); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // A tmux command (its arguments as a shell would split them); its output.
  // A UTF-8 server's panes have a UTF-8 locale whatever the test's own: an
  // LC_ALL or LC_CTYPE it inherits would win over LANG.
  std::string run(const std::string& args) const {
    return output_of(std::string(utf8_ ? "LC_ALL= LC_CTYPE= LANG=C.UTF-8 tmux -u" : "tmux") +
                     " -L " + socket_ + " -f '" + conf_.string() + "' " + args);
  }

 private:
  std::string socket_;
  fs::path conf_;
  bool utf8_;
};

}  // namespace e2e
