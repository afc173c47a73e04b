// Capture throughput: a 10-minute file through the card in fast mode, taken
// half by half as the recorder does, as a multiple of real time; then the CPU
// share of a live (real-clock) capture of a 48 kHz file over 60 seconds
// (BENCH_CAPTURE_LIVE_S to change it; BENCH_CAPTURE_FAST_ONLY to skip it).
#include <sndfile.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "pc/audio/audio.h"
#include "pc/hw/machine.h"
#include "sound/base/blaster.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool write_file(const std::string& path, size_t frames, int rate_hz = 10000) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<short> buf(65536);
  for (size_t done = 0; done < frames;) {
    size_t n = std::min(buf.size(), frames - done);
    for (size_t i = 0; i < n; ++i) buf[i] = short(((done + i) % 251) * 200 - 25000);
    sf_write_short(f, buf.data(), sf_count_t(n));
    done += n;
  }
  sf_close(f);
  return true;
}

// Runs the capture side as the recorder would; returns halves taken.
// `last_half_s` receives the time from the start to the last half taken, so
// that the final wait for a half that never comes is not counted.
size_t capture(pc::Clock& clock, std::unique_ptr<pc::audio::AudioSource> in, double max_seconds,
               double* last_half_s = nullptr) {
  pc::ConventionalMemory memory;
  pc::Screen screen;
  pc::hw::MachineConfig mc;
  mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
  mc.input = std::move(in);
  pc::hw::Machine machine(clock, memory, std::move(mc));
  sound::SoundState s(screen, machine);
  sound::SbConfig cfg;
  if (sound::PARSE_BLASTER(s, "BLASTER", cfg) != 0) return 0;
  sound::CaptureWindow w = sound::CHOOSE_CAPTURE_WINDOW(s);
  sound::INSTALL_CAPTURE_IRQ(s, cfg, &sound::CAPTURE_IRQ_HANDLER);
  if (!sound::START_CAPTURE(s, cfg, w.page, w.offset)) return 0;
  size_t halves = 0;
  volatile unsigned sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() <
         max_seconds) {
    if (!sound::WAIT_FOR_HALF(s, 2000)) break;  // fast: never reached, the file's end is seen below
    const uint8_t* p =
        memory.at(memory.dma_area_linear() + uint32_t(s.capture_window) * sound::kWindowBytes +
                  uint32_t(halves % 2) * sound::kHalfBytes);
    sink = sink + p[0] + p[sound::kHalfBytes - 1];
    s.filled_halves.fetch_sub(1);
    ++halves;
    if (last_half_s)
      *last_half_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s.filled_halves.load() == 0 && machine.card_status().input_ended) break;
  }
  sound::DSP_WRITE(s, cfg, 0xD0);
  sound::REMOVE_CAPTURE_IRQ(s, cfg);
  return halves;
}

}  // namespace

int main() {
  setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
  std::string path = (std::filesystem::temp_directory_path() / "bench_capture_10min.wav").string();
  const size_t frames = 10 * 60 * 10000;
  if (!write_file(path, frames)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }

  // Live: a real clock paces a 48 kHz file, resampled to the card's rate.
  if (!getenv("BENCH_CAPTURE_FAST_ONLY")) {
    double live_s = 60.0;
    if (const char* v = getenv("BENCH_CAPTURE_LIVE_S")) live_s = std::atof(v);
    std::string live_path =
        (std::filesystem::temp_directory_path() / "bench_capture_live_48k.wav").string();
    if (!write_file(live_path, size_t((live_s + 5) * 48000), 48000)) {
      std::fprintf(stderr, "cannot write %s\n", live_path.c_str());
      return 1;
    }
    pc::RealClock clock;
    double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    size_t halves = capture(clock, pc::audio::make_file_source(live_path, false), live_s);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_seconds() - c0;
    std::filesystem::remove(live_path);
    std::printf(
        "live capture (48 kHz file): %zu halves in %.2f s, CPU %.3f s: %.2f %% of one core\n",
        halves, wall, cpu, 100.0 * cpu / wall);
  }

  // Fast: as fast as the halves are taken.
  pc::VirtualClock clock;
  double wall = 0;
  size_t halves = capture(clock, pc::audio::make_file_source(path, true), 120.0, &wall);
  double audio_seconds = double(halves) * sound::kHalfBytes / 10000.0;
  std::filesystem::remove(path);
  std::printf("fast capture: %zu halves (%.0f s of audio) in %.3f s\n", halves, audio_seconds,
              wall);
  std::printf("capture: %.0f x real time\n", audio_seconds / wall);
  return 0;
}
