// Prints the cost of the library search and of the quiet-carrier scans.
//
// G end to end over 10,000 library files of 2,400 samples in a temporary
// folder (both passes, the printed hits, the sort), against the time to open
// each of the same files and read its first and last 600 bytes with plain
// system calls. Goal: at most 1.5 times the plain reads. Then F3 and F4 over
// a file of one hour without a quiet window, each run across the whole file.
// Goal: under 1 s each. All with a warm cache (every pass is run once first).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ident/quiet.h"
#include "ident/search.h"
#include "pc/pc.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 10000;
constexpr long kFileSamples = 2400;
constexpr long kHourSamples = 36000000;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// No key is ever waiting; a blocking read (the error page of F4 at the
// start of the file) gets a blank.
class NoKeys : public pc::KeySource {
 public:
  void poll(pc::Keyboard&) override {}
  void wait(pc::Keyboard& kb) override { kb.push(pc::Key{' ', 57}); }
};

void write_file(const fs::path& path, const std::vector<uint8_t>& s) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
}

// Audio that noise removal keeps: a random walk in steps of at most 5.
std::vector<uint8_t> audio(long n, uint32_t seed) {
  std::vector<uint8_t> s(n);
  int level = 127;
  for (long i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    level += static_cast<int>((seed >> 16) % 11) - 5;
    level = std::clamp(level, 30, 225);
    s[i] = static_cast<uint8_t>(level);
  }
  return s;
}

// Opens each file and reads its first and last 600 bytes, as G does at most.
double plain_reads(const std::vector<std::string>& names) {
  uint8_t buf[600];
  long bytes = 0;
  auto t0 = Clock::now();
  for (const std::string& name : names) {
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) continue;
    bytes += ::read(fd, buf, sizeof buf);
    if (::lseek(fd, -600, SEEK_END) >= 0) bytes += ::read(fd, buf, sizeof buf);
    ::close(fd);
  }
  const double s = seconds_since(t0);
  if (bytes < 0) std::printf("?");
  return s;
}

}  // namespace

int main() {
  const fs::path old_cwd = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("bench_library_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);

  // The reference and its library: half without an extension, half ".G1";
  // one file in a hundred is a copy of the reference and passes.
  const std::vector<uint8_t> reference = audio(kFileSamples, 1);
  write_file("BOTTOM.RAW", reference);
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 ? "L%05d.G1" : "L%05d", i);
    names.push_back(name);
    write_file(name, i % 100 == 7 ? reference : audio(kFileSamples, 1000u + i));
  }

  pc::Pc pc;
  NoKeys keys;
  pc.keyboard.set_source(&keys);
  rigtrak::Program p(pc);
  std::vector<uint8_t> window(2048);
  p.ch.window_buf = window.data();
  p.cfg.S.COMPARE = 20000;
  p.cfg.S.SAMPLE_SIZE = 50;
  p.cfg.S.LOW_VALUE = 500;
  rigtrak::SET_BOTTOM_NAME(p, "BOTTOM.RAW");
  rigtrak::OPEN_CHANNELS(p);

  // Best of five each, after a first run that warms the cache.
  double raw = 1e9, search = 1e9;
  plain_reads(names);
  ident::SEARCH_LIBRARY(p);
  for (int round = 0; round < 5; ++round) {
    raw = std::min(raw, plain_reads(names));
    auto t0 = Clock::now();
    ident::SEARCH_LIBRARY(p);
    search = std::min(search, seconds_since(t0));
  }
  std::printf("G over %d files of %ld samples: %.1f ms, %d listed\n", kFiles, kFileSamples,
              search * 1e3, p.go.go_find_count);
  std::printf("open and read first and last 600 bytes of each: %.1f ms\n", raw * 1e3);

  // One hour of noise (no window is quiet), scanned across.
  rigtrak::CLOSE_CHANNELS(p);
  {
    std::vector<uint8_t> hour(kHourSamples);
    for (long i = 0; i < kHourSamples; ++i) hour[i] = i % 2 ? 120 : 100;
    write_file("HOUR.RAW", hour);
  }
  rigtrak::SET_BOTTOM_NAME(p, "HOUR.RAW");
  rigtrak::OPEN_CHANNELS(p);
  pc.screen.initgraph(pc::VGAHI);
  double f3 = 1e9, f4 = 1e9;
  int32_t f3_at = 0, f4_at = 0;
  for (int round = 0; round < 3; ++round) {
    rigtrak::SET_BOTTOM_POS(p, 0);
    auto t0 = Clock::now();
    f3_at = ident::FIND_NEXT_QUIET(p);
    f3 = std::min(f3, seconds_since(t0));
    pc.screen.setgraphmode(pc::VGAHI);
    rigtrak::SET_BOTTOM_POS(p, kHourSamples - 600);
    t0 = Clock::now();
    f4_at = ident::FIND_LAST_QUIET(p);  // runs into the start: error 100
    f4 = std::min(f4, seconds_since(t0));
  }
  std::printf("F3 across one hour: %.1f ms (ends at %ld)\n", f3 * 1e3, long(f3_at));
  std::printf("F4 across one hour: %.1f ms (ends at %ld)\n", f4 * 1e3, long(f4_at));

  rigtrak::CLOSE_CHANNELS(p);
  fs::current_path(old_cwd);
  fs::remove_all(dir);
  std::printf("library: %.2f x raw read\n", search / raw);
  return 0;
}
