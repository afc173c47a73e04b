#pragma once
// Runs a built program headless with a key script in a scratch folder, and
// reads back its dumps. Shared by all end-to-end tests.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_scratch.h"

namespace e2e {

namespace fs = std::filesystem;

struct Run {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// A fresh folder under the build tree for one test, removed first if present.
inline fs::path scratch(const std::string& name) {
  fs::path dir = test_scratch_root("e2e-scratch") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fields of `text` between the separators (a last empty one dropped):
// lines of an output with '\n', a CSV row's columns with ','.
inline std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string f; std::getline(in, f, sep);) v.push_back(f);
  return v;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// How the child is restricted, to provoke file errors.
struct Limits {
  // Largest file the child may write (RLIMIT_FSIZE), with SIGXFSZ ignored so
  // that a write beyond it fails with EFBIG as on a full disk; -1: no limit.
  // Dumps are files too: a script that dumps under a small limit fails.
  long file_size_bytes = -1;
  // false: SIGXFSZ keeps its default action in the child, so that only the
  // program's own handling stands between a write past the limit and death.
  bool ignore_sigxfsz = true;
  // Root ignores file permissions; run as nobody so that a read-only file is
  // read-only. The folders the child writes must be open to others.
  bool drop_root = false;
};

// The child's exit status when drop_root is asked for and user nobody
// cannot reach the program or the folder; Run::err then says which.
inline constexpr int kUnreachableForNobody = 125;

// How a child is started besides its arguments.
struct ChildOptions {
  std::map<std::string, std::string> env;  // set; an empty value unsets the variable
  int timeout_s = 60;                      // a hard timeout (SIGALRM) guards against hangs
  Limits limits;
  bool own_session = false;  // setsid(): no terminal is reachable from the child
};

// Starts `argv` (no shell; argv[0] looked up in PATH when it has no folder)
// in `cwd`, standard input from /dev/null, standard output and error into
// cwd/stdout.txt and cwd/stderr.txt. Returns the child's pid.
inline pid_t start_child(const std::vector<std::string>& argv, const fs::path& cwd,
                         const ChildOptions& o = {}) {
  const fs::path out_path = cwd / "stdout.txt", err_path = cwd / "stderr.txt";
  // The child's freopen would flush a copy of what the test has printed.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (o.own_session) setsid();
  if (chdir(cwd.c_str()) != 0) _exit(126);
  for (auto& [k, v] : o.env) {
    if (v.empty())
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
  if (!freopen("/dev/null", "r", stdin)) _exit(126);
  if (!freopen(out_path.c_str(), "w", stdout)) _exit(126);
  if (!freopen(err_path.c_str(), "w", stderr)) _exit(126);
  const Limits& limits = o.limits;
  if (limits.file_size_bytes >= 0) {
    signal(SIGXFSZ, limits.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    rlimit rl{};
    if (getrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    rl.rlim_cur = static_cast<rlim_t>(limits.file_size_bytes);
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
  }
  const std::string& binary = argv[0];
  if (limits.drop_root && geteuid() == 0) {
    const gid_t nogroup = 65534;
    if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    // A checkout under a private folder (a home of mode 700) cannot be
    // reached by nobody: say so rather than fail on an exec error.
    const bool binary_ok = access(binary.c_str(), X_OK) == 0;
    if (!binary_ok || access(".", W_OK | X_OK) != 0) {
      std::fprintf(stderr,
                   "e2e: this test runs the program as user nobody, who cannot %s %s; every "
                   "folder above it must be open to others (chmod o+x), or put the checkout "
                   "and the build folder where nobody can reach them\n",
                   binary_ok ? "write in" : "run", binary_ok ? cwd.c_str() : binary.c_str());
      std::fflush(stderr);
      _exit(kUnreachableForNobody);
    }
  }
  std::vector<std::string> argv_s = argv;
  std::vector<char*> c_argv;
  for (auto& a : argv_s) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  alarm(o.timeout_s);
  execvp(c_argv[0], c_argv.data());
  std::fprintf(stderr, "e2e: cannot run %s: %s\n", binary.c_str(), std::strerror(errno));
  std::fflush(stderr);
  _exit(127);
}

// Waits for a child: its exit status, or 128 + the signal that ended it.
inline int wait_child(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs `argv` as start_child does and waits for it.
inline Run spawn(const std::vector<std::string>& argv, const fs::path& cwd,
                 const ChildOptions& o = {}) {
  Run r;
  r.status = wait_child(start_child(argv, cwd, o));
  r.out = read_file(cwd / "stdout.txt");
  r.err = read_file(cwd / "stderr.txt");
  return r;
}

// Runs `binary` in `cwd` with `args`, headless, keys from `keys`, dumps into
// cwd/dumps. `env` entries are set (an empty value unsets the variable).
inline Run run(const std::string& binary, const fs::path& cwd, const std::string& keys,
               const std::vector<std::string>& args = {},
               const std::map<std::string, std::string>& env = {}, int timeout_s = 60,
               const Limits& limits = {}) {
  fs::path dumps = cwd / "dumps";
  fs::create_directories(dumps);
  write_file(cwd / "keys.txt", keys);
  std::vector<std::string> argv = {
      binary,       "--display",   "headless", "--keys", (cwd / "keys.txt").string(),
      "--dump-dir", dumps.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, cwd, {.env = env, .timeout_s = timeout_s, .limits = limits});
}

// The text of a dump (NAME.txt).
inline std::string dump_text(const fs::path& cwd, const std::string& name) {
  return read_file(cwd / "dumps" / (name + ".txt"));
}

// One line (1-based row) of a text-mode dump.
inline std::string dump_row(const fs::path& cwd, const std::string& name, int row) {
  std::stringstream ss(dump_text(cwd, name));
  std::string line;
  for (int i = 0; i < row && std::getline(ss, line); ++i) {
  }
  return line;
}

}  // namespace e2e
