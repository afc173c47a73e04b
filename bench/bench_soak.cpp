// A day on the small box, as fast as it goes: 24 hours of rg_synth audio
// through rigtrak --record (file input, card, 8237, the capture handler, the
// recording loop, the sample files and their logs) on the virtual clock.
// While it runs a second thread samples the process's resident memory, its
// open files and every log written so far: whole records, the opening one
// first, each position a whole number of blocks within its sample file and
// after the one before it, a closing record only last. The figures say
// whether memory or descriptors creep over a day and whether a reader could
// ever have seen a log that points past its file.
//
// BENCH_SOAK_HOURS (default 24) and BENCH_SOAK_SAMPLE_MS (default 100, the
// sampling period in real time) change the run.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "pc/frontend/frontend.h"
#include "pc/hw/machine.h"
#include "pc/pc.h"
#include "viewer/core/program.h"

namespace {

namespace fs = std::filesystem;

constexpr long kBlock = 10240;
constexpr size_t kEntry = 24;

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

double rss_mb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int open_files() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the listing's own
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LogCheck {
  long transmissions = 0;
  long faults = 0;
  std::string first_fault;
};

// Checks every log in `dir` against its sample file. The log is read before
// the sample file's length is taken: the sample file only grows, so a
// record written after the read cannot make a sound log look damaged. While
// the run goes on (`finished` false) the record being written may be partial.
LogCheck check_logs(const fs::path& dir, bool finished) {
  LogCheck c;
  auto fault = [&](const fs::path& log, const std::string& what) {
    if (c.faults++ == 0) c.first_fault = log.filename().string() + ": " + what;
  };
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const fs::path log = entry.path();
    if (log.extension() != ".LOG") continue;
    const std::string b = read_all(log);
    fs::path raw = log;
    raw.replace_extension(".RAW");
    const auto bytes = fs::file_size(raw, ec);
    if (ec) {
      fault(log, "no sample file");
      continue;
    }
    if (finished && b.size() % kEntry != 0) fault(log, "a partial record");
    uint32_t before = 0;
    bool closed = false;
    for (size_t at = 0, i = 0; at + kEntry <= b.size(); at += kEntry, ++i) {
      uint32_t p = 0;
      for (int k = 3; k >= 0; --k) p = (p << 8) | uint8_t(b[at + size_t(k)]);
      if (closed) {
        fault(log, "a record after the closing one");
        break;
      }
      if (i == 0) {
        if (p != 1) fault(log, "no opening record");
        continue;
      }
      if (p == 0) {
        closed = true;
        continue;
      }
      ++c.transmissions;
      if (p % kBlock != 0) fault(log, "record " + std::to_string(i) + " not on a block");
      if (p > bytes) fault(log, "record " + std::to_string(i) + " past its file");
      if (p <= before) fault(log, "record " + std::to_string(i) + " not after the one before");
      before = p;
    }
    if (finished && !closed) fault(log, "no closing record");
  }
  return c;
}

}  // namespace

int main() {
  const long hours = env_long("BENCH_SOAK_HOURS", 24);
  const long period_ms = env_long("BENCH_SOAK_SAMPLE_MS", 100);
  const long seconds = hours * 3600;
  const fs::path dir = fs::temp_directory_path() / ("bench_soak_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wav = dir / "day.wav";
  std::fprintf(stderr, "bench_soak: writing %ld h of rg_synth audio...\n", hours);
  const std::string synth = std::string(RG_SYNTH_BIN) + " --rate 10000 --bits 8 --seconds " +
                            std::to_string(seconds) + " --seed 24 '" + wav.string() +
                            "' > /dev/null";
  if (std::system(synth.c_str()) != 0) {
    std::fprintf(stderr, "bench_soak: rg_synth failed\n");
    return 1;
  }
  fs::path csv = wav;
  csv.replace_extension(".csv");
  long truth = -1;  // the header line
  {
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) ++truth;
  }
  fs::current_path(dir);
  if (!config::WRITE_DEFAULT_CONFIG("RIGTRAK.CFG").ok()) {
    std::fprintf(stderr, "bench_soak: cannot write RIGTRAK.CFG\n");
    return 1;
  }
  unsetenv("RGTK");
  unsetenv("RGSET");
  unsetenv("BLASTER");

  // rigtrak --display headless --audio-in file:day.wav,fast --record: the
  // PC's options here, --record as the program's flags below.
  std::string in = "file:" + wav.string() + ",fast";
  const char* argv[] = {"rigtrak", "--display", "headless", "--audio-in", in.c_str()};
  pc::Options options;
  std::string err = pc::parse_options(5, const_cast<char**>(argv), &options);
  if (!err.empty()) {
    std::fprintf(stderr, "bench_soak: %s\n", err.c_str());
    return 1;
  }
  pc::Pc pc;
  auto frontend = pc::make_frontend(options, pc::DisplayKind::Headless, pc);
  if (!frontend) {
    std::fprintf(stderr, "bench_soak: %s\n", frontend.error().message.c_str());
    return 1;
  }
  auto machine = pc::hw::make_machine(options, pc);
  if (!machine) {
    std::fprintf(stderr, "bench_soak: %s\n", machine.error().message.c_str());
    return 1;
  }

  // The sampler: from the first sample file on, until the recorder ends.
  std::atomic<bool> done{false};
  double rss_start = -1, rss_end = -1, rss_most = 0;
  int files_start = -1, files_end = -1, files_most = 0;
  long samples = 0, faults_seen = 0;
  std::string first_fault;
  std::thread sampler([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
      if (!fs::exists(dir / "FOX.RAW")) continue;
      const double rss = rss_mb();
      const int files = open_files();
      if (rss_start < 0) {
        rss_start = rss;
        files_start = files;
      }
      rss_end = rss;
      files_end = files;
      rss_most = std::max(rss_most, rss);
      files_most = std::max(files_most, files);
      const LogCheck c = check_logs(dir, false);
      if (c.faults && faults_seen == 0) first_fault = c.first_fault;
      faults_seen += c.faults;
      ++samples;
    }
  });

  const double t0 = now_s();
  int status = 0;
  std::string summary;
  {
    auto p = std::make_unique<rigtrak::Program>(pc);
    p->hw = machine->get();
    p->record.record_at_start = p->record.unattended = true;
    try {
      status = rigtrak::RUN(*p);
    } catch (const pc::ProgramExit& e) {
      status = e.status;
    }
    summary = p->record.summary;
    pc.screen.set_memory_hooks(nullptr, nullptr);
  }
  const double took = now_s() - t0;
  done = true;
  sampler.join();
  (*frontend)->shutdown();
  machine->reset();
  pc.set_frontend(nullptr);

  const LogCheck last = check_logs(dir, true);
  if (last.faults && faults_seen == 0) first_fault = last.first_fault;
  const long inconsistencies = faults_seen + last.faults;
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  if (status != 0) {
    std::fprintf(stderr, "bench_soak: rigtrak ended with status %d\n", status);
    return 1;
  }
  std::printf("kept: %s", summary.c_str());
  std::printf(
      "sampled %ld times every %ld ms: open files start %d end %d most %d, RSS most %.1f MB\n",
      samples, period_ms, files_start, files_end, files_most, rss_most);
  std::printf("transmissions: %ld logged, %ld in rg_synth's truth\n", last.transmissions, truth);
  std::printf("record: %.1f s for %ld h of audio, %.0f x real time\n", took, hours,
              double(seconds) / took);
  if (inconsistencies) std::printf("first inconsistency: %s\n", first_fault.c_str());
  std::printf(
      "soak: %ld h of audio, RSS start %.1f MB end %.1f MB, %ld transmissions, %ld "
      "inconsistencies\n",
      hours, rss_start, rss_end, last.transmissions, inconsistencies);
  return inconsistencies ? 1 : 0;
}
