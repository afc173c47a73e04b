// How long --identify's search takes for one transmission, against the
// 1.024 s a half of the card's buffer lasts: the reason it runs beside the
// recording loop and names the entry afterwards. A library of
// BENCH_NAMES_RADIOS x 10 rg_synth keyings (default 100, so 1,000 files) and
// a 600 s recording of 4 of those radios; each transmission's part as the
// recorder keeps it (from the block its key-up fell in to one block after
// its end) is named with each scorer.
//
// Then the report's carrier measure (ident/base/ctcss.h) on each receiver
// family of rg_synth, 600 s at 30 and 10 dB, over the true spans: how many
// transmissions have a tone, whether each radio's keyings agree on one, and
// how long it takes. rg_synth does not say which radios have which tone; a
// radio whose keyings give one tone to 0.1 Hz, and a family without tones
// giving none, are what can be checked.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ident/base/ctcss.h"
#include "ident/base/names.h"
#include "ident/base/spectral.h"
#include "pc/dos/dos.h"

namespace {

namespace fs = std::filesystem;

constexpr long kWavHeader = 44;  // rg_synth's 8-bit WAV: the samples follow it
constexpr long kBlock = 10240;

}  // namespace

int main() {
  const char* radios_env = std::getenv("BENCH_NAMES_RADIOS");
  const long radios = radios_env && *radios_env ? std::atol(radios_env) : 100;
  const fs::path dir = fs::temp_directory_path() / ("bench_names_" + std::to_string(getpid()));
  fs::create_directories(dir / "lib");
  const std::vector<std::vector<std::string>> runs = {
      {RG_SYNTH_BIN, "--library", (dir / "lib").string(), "--transmitters", std::to_string(radios),
       "--keyings", "10", "--seed", "7"},
      {RG_SYNTH_BIN, "--rate", "10000", "--bits", "8", "--seconds", "600", "--seed", "7",
       "--transmitters", "4", (dir / "in.wav").string()}};
  for (const auto& args : runs) {
    if (pc::dos::spawn(args[0], args) != 0) {
      std::fprintf(stderr, "bench_names: rg_synth failed\n");
      return 1;
    }
  }
  fs::remove(dir / "lib" / "truth.csv");
  struct Part {
    long start, end;
  };
  std::vector<Part> parts;
  std::ifstream csv(dir / "in.csv");
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::istringstream in(line);
    std::string radio, up, down;
    std::getline(in, radio, ',');
    std::getline(in, up, ',');
    std::getline(in, down, ',');
    const long start = std::stol(up) / kBlock * kBlock, end = std::stol(down) + kBlock;
    parts.push_back({kWavHeader + start, kWavHeader + end});
  }
  auto rec = pc::dos::File::open_read((dir / "in.wav").string());
  if (!rec) {
    std::fprintf(stderr, "bench_names: cannot read the recording\n");
    return 1;
  }
  std::printf("bench_names: %ld library files, %zu transmissions; a half lasts 1024 ms\n",
              radios * 10, parts.size());
  for (ident::Scorer scorer : {ident::Scorer::Specified, ident::Scorer::Spectral}) {
    const ident::NamingOptions o{(dir / "lib").string(), 6000, scorer};
    double total_ms = 0, longest_ms = 0;
    for (const Part& part : parts) {
      const auto t0 = std::chrono::steady_clock::now();
      (void)ident::identify_transmission(*rec, part.start, part.end, o);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      total_ms += ms;
      longest_ms = std::max(longest_ms, ms);
    }
    std::printf("  %-9s  mean %7.1f ms  longest %7.1f ms per transmission (%.2f of a half)\n",
                ident::scorer_name(scorer), total_ms / double(parts.size()), longest_ms,
                longest_ms / 1024.0);
  }
  for (const char* family : {"sketch", "handheld", "mobile", "fleet"}) {
    for (const char* snr : {"30", "10"}) {
      const std::string wav = (dir / (std::string(family) + snr + ".wav")).string();
      if (pc::dos::spawn(RG_SYNTH_BIN, {RG_SYNTH_BIN, "--rate", "10000", "--bits", "8", "--seconds",
                                        "600", "--seed", "5", "--transmitters", "6", "--family",
                                        family, "--snr", snr, wav}) != 0) {
        std::fprintf(stderr, "bench_names: rg_synth failed\n");
        return 1;
      }
      std::ifstream spans(wav.substr(0, wav.size() - 4) + ".csv");
      std::ifstream audio(wav, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(audio)), {});
      std::getline(spans, line);
      std::map<std::string, std::vector<double>> tones;  // per radio, 0: none
      double ms = 0, longest_ms = 0, carrier_s = 0;
      long count = 0, found = 0;
      while (std::getline(spans, line)) {
        std::istringstream in(line);
        std::string radio, up, down;
        std::getline(in, radio, ',');
        std::getline(in, up, ',');
        std::getline(in, down, ',');
        const long a = kWavHeader + std::stol(up), b = kWavHeader + std::stol(down);
        if (b > long(bytes.size())) break;
        const auto t0 = std::chrono::steady_clock::now();
        const ident::CarrierAudio m =
            ident::measure_carrier_audio(reinterpret_cast<const uint8_t*>(bytes.data()) + a, b - a);
        const double t =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        ms += t, longest_ms = std::max(longest_ms, t), carrier_s += (b - a) / 1e4;
        ++count;
        found += m.tone_hz > 0;
        tones[radio].push_back(m.tone_hz);
      }
      // A radio agrees when its keyings all gave one tone (or all none).
      int agree = 0, with_tone = 0;
      for (const auto& [radio, v] : tones) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        agree += *hi - *lo <= 0.1;
        with_tone += *hi > 0;
      }
      std::printf(
          "  tone %-8s %s dB: %ld of %ld transmissions with a tone; %d of %zu radios agree "
          "over their keyings, %d with a tone; %.2f ms per s of carrier (longest %.1f ms)\n",
          family, snr, found, count, agree, tones.size(), with_tone, ms / carrier_s, longest_ms);
    }
  }
  fs::remove_all(dir);
  return 0;
}
