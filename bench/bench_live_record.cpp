// CPU share of a live recording in each frontend: the built rigtrak records
// a live input (--audio-in carrier: a carrier all the time, so every half is
// written) with --record for a while, then SIGTERM ends it. The figure is its
// user and system time (all threads, from /proc) over the wall time once the
// recording runs, after a warm-up of 3 s (goal: under 1 %); the whole run,
// start-up included, is shown beside it.
// The terminal runs on a pseudo-terminal whose output is read and dropped;
// the window on the display named by DISPLAY, else on an Xvfb started here.
//
// BENCH_LIVE_S (default 20) sets the length of each run, BENCH_LIVE_INPUT
// (default carrier) the input.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"

namespace {

namespace fs = std::filesystem;

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void exec(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "bench_live_record: cannot run %s\n", argv[0]);
  _exit(127);
}

struct Measured {
  bool ok = false;
  double cpu_s = 0, wall_s = 0;                // the whole run
  double steady_cpu_s = 0, steady_wall_s = 0;  // after the warm-up
};

constexpr double kWarmUpS = 3;

// User and system time of a process so far, all its threads.
double process_cpu_s(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Fields after the command's closing parenthesis: state is field 3,
  // utime 14 and stime 15.
  const char* at = std::strrchr(buf, ')');
  if (!at) return 0;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Runs rigtrak on `display` for `seconds`, ends it with SIGTERM.
Measured run(const std::string& display, const std::string& input, double seconds) {
  const std::vector<std::string> args = {RG_RIGTRAK_BIN, "--display",       display,   "--audio-in",
                                         input,          "--term-graphics", "braille", "--record"};
  int master = -1;
  const double t0 = now_s();
  pid_t pid = -1;
  if (display == "terminal") {
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 160;
    pid = forkpty(&master, nullptr, nullptr, &ws);
  } else {
    pid = fork();
  }
  if (pid < 0) return {};
  if (pid == 0) {
    if (display != "terminal") {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    exec(args);
  }
  // Drain the terminal's output while the recording runs.
  double steady_t0 = -1, steady_cpu0 = 0;
  while (now_s() - t0 < seconds) {
    if (steady_t0 < 0 && now_s() - t0 >= kWarmUpS) {
      steady_t0 = now_s();
      steady_cpu0 = process_cpu_s(pid);
    }
    if (master >= 0) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        if (read(master, buf, sizeof buf) <= 0) break;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  Measured m;
  if (steady_t0 > 0) {
    m.steady_cpu_s = process_cpu_s(pid) - steady_cpu0;
    m.steady_wall_s = now_s() - steady_t0;
  }
  kill(pid, SIGTERM);
  int status = 0;
  rusage u{};
  for (;;) {
    if (master >= 0) {
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) {
        close(master);
        master = -1;
      }
    }
    const pid_t w = wait4(pid, &status, master >= 0 ? WNOHANG : 0, &u);
    if (w == pid) break;
    if (w < 0) return {};
  }
  if (master >= 0) close(master);
  m.wall_s = now_s() - t0;
  m.cpu_s = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!m.ok)
    std::fprintf(stderr, "bench_live_record: rigtrak (%s) ended with status %d\n", display.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return m;
}

void report(const std::string& display, const std::string& input, double seconds) {
  const Measured m = run(display, input, seconds);
  if (!m.ok) return;
  if (m.steady_wall_s <= 0) {
    std::fprintf(stderr, "bench_live_record: runs of BENCH_LIVE_S > %.0f s are measured\n",
                 kWarmUpS);
    return;
  }
  std::printf(
      "live record: %.2f %% of a core (%s; %.2f s CPU in %.1f s of %s; with start-up %.2f %%)\n",
      100.0 * m.steady_cpu_s / m.steady_wall_s, display.c_str(), m.steady_cpu_s, m.steady_wall_s,
      input.c_str(), 100.0 * m.cpu_s / m.wall_s);
  std::fflush(stdout);
}

}  // namespace

int main() {
  double seconds = 20;
  if (const char* v = std::getenv("BENCH_LIVE_S")) seconds = std::atof(v);
  std::string input = "carrier";
  if (const char* v = std::getenv("BENCH_LIVE_INPUT"); v && *v) input = v;

  const fs::path dir = fs::temp_directory_path() / ("bench_live_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  if (!config::WRITE_DEFAULT_CONFIG("RIGTRAK.CFG").ok()) {
    std::fprintf(stderr, "bench_live_record: cannot write RIGTRAK.CFG\n");
    return 1;
  }
  unsetenv("RGTK");
  unsetenv("RGSET");
  unsetenv("BLASTER");
  setenv("TERM", "xterm-256color", 0);

  report("headless", input, seconds);
  for (const char* name : {"FOX.RAW", "FOX.LOG", "FOX000.RAW", "FOX000.LOG"}) fs::remove(name);
  report("terminal", input, seconds);

  // The window: on the display there is, else on an Xvfb of our own.
  pid_t xvfb = -1;
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) {
    const std::string name = ":" + std::to_string(90 + getpid() % 100);
    xvfb = fork();
    if (xvfb == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      exec({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    setenv("DISPLAY", name.c_str(), 1);
  }
  for (const fs::path& p : fs::directory_iterator(dir))
    if (p.extension() == ".RAW" || p.extension() == ".LOG") fs::remove(p);
  report("window", input, seconds);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
