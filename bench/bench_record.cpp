// Recording throughput: a 1-hour rg_synth WAV through the whole path (file
// input, card, 8237, the capture handler, the recording loop, the sample
// file and its log) with --record in fast mode, as rigtrak runs it. Then the
// same input through sox's silence effect, when sox is installed, for
// comparison. Also what the sync after each transmission's log entry costs.
//
// The input is recorded at 10,000 Hz (the card's rate: no resampling) and at
// 48,000 Hz; BENCH_RECORD_SECONDS (default 3600) and BENCH_RECORD_RATE (one
// rate only) change it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/config.h"
#include "pc/frontend/frontend.h"
#include "pc/hw/machine.h"
#include "pc/pc.h"
#include "viewer/core/program.h"
#include "viewer/options.h"

namespace {

namespace fs = std::filesystem;

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

int bench(long seconds, long rate) {
  const fs::path dir = fs::temp_directory_path() / ("bench_record_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wav = dir / "scan.wav";
  const std::string synth = std::string(RG_SYNTH_BIN) + " --rate " + std::to_string(rate) +
                            " --seconds " + std::to_string(seconds) + " '" + wav.string() + "'";
  if (std::system(synth.c_str()) != 0) {
    std::fprintf(stderr, "bench_record: rg_synth failed\n");
    return 1;
  }
  fs::current_path(dir);
  if (!config::WRITE_DEFAULT_CONFIG("RIGTRAK.CFG").ok()) {
    std::fprintf(stderr, "bench_record: cannot write RIGTRAK.CFG\n");
    return 1;
  }
  unsetenv("RGTK");
  unsetenv("RGSET");
  unsetenv("BLASTER");

  // rigtrak --display headless --audio-in file:scan.wav,fast --record
  std::string in = "file:" + wav.string() + ",fast";
  const char* argv[] = {"rigtrak", "--display", "headless", "--audio-in", in.c_str(), "--record"};
  pc::Options options;
  rigtrak::RigtrakOptions own;
  const auto own_table = own.table();
  std::string err = pc::parse_options(6, const_cast<char**>(argv), &options, own_table);
  if (!err.empty()) {
    std::fprintf(stderr, "bench_record: %s\n", err.c_str());
    return 1;
  }
  pc::Pc pc;
  auto frontend = pc::make_frontend(options, pc::DisplayKind::Headless, pc);
  if (!frontend) {
    std::fprintf(stderr, "bench_record: %s\n", frontend.error().message.c_str());
    return 1;
  }
  auto machine = pc::hw::make_machine(options, pc);
  if (!machine) {
    std::fprintf(stderr, "bench_record: %s\n", machine.error().message.c_str());
    return 1;
  }
  const double t0 = now_s();
  int status = 0;
  int64_t syncs = 0, sync_ns = 0;
  std::string summary;
  {
    auto p = std::make_unique<rigtrak::Program>(pc);
    p->hw = machine->get();
    own.apply(*p);
    try {
      status = rigtrak::RUN(*p);
    } catch (const pc::ProgramExit& e) {
      status = e.status;
    }
    syncs = p->record.syncs;
    sync_ns = p->record.sync_ns;
    summary = p->record.summary;
    pc.screen.set_memory_hooks(nullptr, nullptr);
  }
  const double ours = now_s() - t0;
  (*frontend)->shutdown();
  machine->reset();
  pc.set_frontend(nullptr);
  if (status != 0) {
    std::fprintf(stderr, "bench_record: rigtrak ended with status %d\n", status);
    return 1;
  }

  std::printf("input: %ld s at %ld Hz (rg_synth)\n", seconds, rate);
  std::printf("kept: %s", summary.c_str());
  std::printf(
      "syncs: %lld after the log entries, %.3f s in all, %.2f ms each (%.1f %% of the run)\n",
      static_cast<long long>(syncs), double(sync_ns) / 1e9,
      syncs ? double(sync_ns) / 1e6 / double(syncs) : 0.0, 100.0 * double(sync_ns) / 1e9 / ours);
  std::printf("record: %.3f s for %ld s of audio\n", ours, seconds);

  double sox_s = -1;
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    const std::string cmd = "sox '" + wav.string() + "' '" + (dir / "sox_out.wav").string() +
                            "' silence 1 0.1 1% -1 0.1 1% 2>/dev/null";
    const double s0 = now_s();
    if (std::system(cmd.c_str()) == 0) sox_s = now_s() - s0;
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  if (sox_s > 0)
    std::printf("sox/record: %.2f (%ld Hz)\n", sox_s / ours, rate);
  else
    std::printf("sox/record: sox not installed\n");
  std::printf("record: %.0f x real time (%ld Hz)\n", double(seconds) / ours, rate);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main() {
  const long seconds = env_long("BENCH_RECORD_SECONDS", 3600);
  if (const long rate = env_long("BENCH_RECORD_RATE", 0); rate > 0) return bench(seconds, rate);
  for (const long rate : {10000L, 48000L})
    if (const int status = bench(seconds, rate); status != 0) return status;
  return 0;
}
