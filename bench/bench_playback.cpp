// Playback: the CPU share of live playback (real clock, paced by an SDL
// output device: SDL's disk driver into /dev/null unless SDL_AUDIODRIVER
// names another), and gated playback of a 10-minute file into a WAV sink on a
// virtual clock as a multiple of real time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pc/audio/audio.h"
#include "pc/hw/machine.h"
#include "sound/playback.h"

namespace {

// User plus system time of the whole process, all its threads included, so the difference between
// two calls also holds what an SDL audio thread used.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Plays `path` half by half as PLAY_FILE does; returns the halves played.
size_t play(pc::Clock& clock, std::unique_ptr<pc::audio::AudioSink> out, const std::string& path) {
  // These locals are destroyed in reverse order, so the sound state goes before the machine it
  // refers to, and the machine before the memory and screen. Set-up and tear-down fall within the
  // caller's timing.
  pc::ConventionalMemory memory;
  pc::Screen screen;
  pc::hw::MachineConfig mc;
  mc.card = *pc::hw::parse_card("A220 I5 D1 H5 T6 V4.05");
  mc.output = std::move(out);
  pc::hw::Machine machine(clock, memory, std::move(mc));
  sound::SoundState s(screen, machine);
  if (!sound::PROBE_CARD(s, s.sb_play_config)) return 0;
  const sound::DmaBuffer buffer = sound::AllocateDMABuffer(memory, sound::kPlayBytes);
  auto file = pc::dos::File::open_read(path);
  if (!file || buffer.linear == 0) return 0;
  // The handler goes in only once the probe, the buffer and the file have succeeded, so the early
  // returns above have nothing to undo; they show up in the report as 0 steps.
  sound::INSTALL_PLAY_IRQ(s, s.sb_play_config);
  sound::DSP_RESET(s, s.sb_play_config.base_port);
  s.play_restart = true;
  size_t steps = 0;
  uint16_t status;
  // The body runs before the status is tested, so the call that clears kPlayGoingOn is counted as
  // a step too.
  do {
    status = sound::PLAY_STEP(s, buffer.linear, *file, buffer.bytes, sound::PlayMode::Start);
    ++steps;
  } while (status & sound::kPlayGoingOn);
  sound::REMOVE_PLAY_IRQ(s, s.sb_play_config);
  if (status & sound::kPlayCardFault) std::fprintf(stderr, "the card stopped interrupting\n");
  return steps;
}

// Writes a sawtooth of 40 samples per period around 127: i % 40 = 0 gives 107 and 39 gives 146. At
// 10,000 samples a second that is 250 Hz.
void write_file(const std::string& path, size_t bytes) {
  std::vector<char> b(bytes);
  for (size_t i = 0; i < b.size(); ++i) b[i] = char(127 + int(i % 40) - 20);
  std::ofstream(path, std::ios::binary).write(b.data(), long(b.size()));
}

}  // namespace

int main() {
  // Overwrites any BLASTER already set, keeping the settings in step with the card play() builds:
  // port 220, IRQ 5, DMA 1 and 5.
  setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string live_path = (tmp / "bench_playback_live.raw").string();
  const std::string long_path = (tmp / "bench_playback_10min.raw").string();
  write_file(live_path, 10 * 10000);  // 10 s
  write_file(long_path, 10 * 60 * 10000);

  {
    // The final 0 keeps a driver the user chose. Either way the variable is set afterwards, so the
    // getenv in the report below cannot return null.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    pc::RealClock clock;
    double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    size_t steps = play(clock, pc::audio::make_device_sink(""), live_path);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_seconds() - c0;
    std::printf("live playback (SDL %s): %zu steps in %.2f s, CPU %.3f s: %.2f %% of one core\n",
                std::getenv("SDL_AUDIODRIVER"), steps, wall, cpu, 100.0 * cpu / wall);
  }
  {
    const std::string wav = (tmp / "bench_playback_10min.wav").string();
    pc::VirtualClock clock;
    auto t0 = std::chrono::steady_clock::now();
    size_t steps = play(clock, pc::audio::make_wav_sink(wav), long_path);
    // Taken after play() returns; a wall time of 0.5 s for the 600 s of audio would print as 1200
    // x.
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "gated playback into a WAV file: %zu steps (600 s of audio) in %.3f s: %.0f x real time\n",
        steps, wall, 600.0 / wall);
    std::filesystem::remove(wav);
  }
  std::filesystem::remove(live_path);
  std::filesystem::remove(long_path);
  return 0;
}
