// rg_demo_files DIR: a default configuration and two sample recordings to
// look at, so that RIGTRAK can be tried without a receiver.
//
// DIR/RIGTRAK.CFG is the record RGSETUP writes for a fresh file. TEST1.RAW and
// TEST2.RAW are synthetic discriminator audio (8-bit unsigned, 127 = zero,
// 10,000 samples/s): open-squelch noise, the carrier's key-up with a transient
// of its own, a tone over a sub-audible tone, a quiet carrier, the key-down
// and noise again. The two transmitters differ in every part, so that the two
// traces can be compared side by side. Existing files are kept unless
// --force is given.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "pc/base/bytes.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRateHz = 10000.0;
constexpr double kPi = 3.14159265358979323846;

// Small deterministic noise source, so that the files are the same every time.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  double next() {  // -1 .. 1
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return (state_ & 0xFFFF) / 32767.5 - 1.0;
  }

 private:
  uint32_t state_;
};

struct Transmitter {
  uint32_t seed;
  double ctcss_hz;  // sub-audible tone
  double tone_hz;   // the audible tone
  double tone_level;
  // Key-up: a jump that rings down as the transmitter's loop settles.
  double keyup_jump;
  double keyup_ring_hz;
  double keyup_decay_s;
  // Key-down: file 1 reverses the sub-audible tone's phase (a squelch-tail
  // eliminator), file 2 drifts off frequency as the carrier falls.
  bool keydown_reversal;
};

std::vector<uint8_t> make_recording(const Transmitter& tx) {
  Noise noise(tx.seed);
  std::vector<double> v;
  auto seconds = [](double s) { return static_cast<int>(s * kRateHz); };
  auto squelch_noise = [&](int n) {
    for (int i = 0; i < n; ++i) v.push_back(95.0 * noise.next());
  };
  double ctcss_phase = 0;
  auto ctcss = [&]() {
    ctcss_phase += 2 * kPi * tx.ctcss_hz / kRateHz;
    return 10.0 * std::sin(ctcss_phase);
  };

  // The first window (600 samples) shows the squelch opening onto the key-up.
  squelch_noise(250);
  // Key-up transient.
  for (int i = 0, n = seconds(0.12); i < n; ++i) {
    const double t = i / kRateHz;
    const double ring =
        tx.keyup_jump * std::exp(-t / tx.keyup_decay_s) * std::cos(2 * kPi * tx.keyup_ring_hz * t);
    v.push_back(ring + ctcss() + 2.0 * noise.next());
  }
  // Tone with the sub-audible tone under it, rising and falling gently.
  for (int i = 0, n = seconds(1.8); i < n; ++i) {
    const double t = i / kRateHz;
    const double envelope = std::min(1.0, std::min(t / 0.05, (1.8 - t) / 0.05));
    v.push_back(tx.tone_level * envelope * std::sin(2 * kPi * tx.tone_hz * t) + ctcss() +
                3.0 * noise.next());
  }
  // Quiet carrier.
  for (int i = 0, n = seconds(0.6); i < n; ++i) v.push_back(ctcss() + 1.5 * noise.next());
  // Key-down.
  for (int i = 0, n = seconds(0.2); i < n; ++i) {
    const double t = i / kRateHz;
    if (tx.keydown_reversal) {
      // 180 degrees of phase shift on the sub-audible tone, then the drop.
      v.push_back(-ctcss() + 1.5 * noise.next() + (i > n - 40 ? 80.0 : 0.0));
    } else {
      v.push_back(-70.0 * (1 - std::exp(-t / 0.03)) * (1 + 0.3 * std::sin(2 * kPi * 600 * t)) +
                  ctcss() + 2.0 * noise.next());
    }
  }
  squelch_noise(seconds(0.4));

  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (double x : v) {
    long s = std::lround(127.0 + x);
    out.push_back(static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s));
  }
  return out;
}

bool write_bytes(const fs::path& path, const uint8_t* data, size_t n, bool force) {
  if (!force && fs::exists(path)) {
    std::printf("kept %s\n", path.c_str());
    return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  out.close();
  if (!out) {
    std::fprintf(stderr, "rg_demo_files: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  std::string dir;
  std::string bottom;  // --bottom NAME: the configuration's bottom file
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::printf(
          "Usage: rg_demo_files [--force] [--bottom NAME] DIR\n"
          "Writes DIR/RIGTRAK.CFG (the default configuration) and two sample\n"
          "recordings DIR/TEST1.RAW and DIR/TEST2.RAW. Existing files are kept\n"
          "unless --force is given. --bottom makes NAME the configuration's bottom\n"
          "file instead of TEST2.RAW.\n");
      return 0;
    }
    if (a == "--force") {
      force = true;
    } else if (a == "--bottom" && i + 1 < argc) {
      bottom = argv[++i];
    } else if (dir.empty() && a.rfind("--", 0) != 0) {
      dir = a;
    } else {
      std::fprintf(stderr, "rg_demo_files: unexpected argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "Usage: rg_demo_files [--force] DIR\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "rg_demo_files: %s is not a folder\n", dir.c_str());
    return 1;
  }

  config::setup1 defaults = config::default_record();
  if (!bottom.empty()) pc::bytes::set_field(defaults.BOTTOM_FILE, bottom.c_str());
  const config::RecordBytes record = config::encode(defaults);
  bool ok =
      write_bytes(fs::path(dir) / config::kDefaultFileName, record.data(), record.size(), force);

  const Transmitter first{.seed = 0x1234567u,
                          .ctcss_hz = 100.0,
                          .tone_hz = 1000.0,
                          .tone_level = 45.0,
                          .keyup_jump = 110.0,
                          .keyup_ring_hz = 320.0,
                          .keyup_decay_s = 0.015,
                          .keydown_reversal = true};
  const Transmitter second{.seed = 0x7654321u,
                           .ctcss_hz = 151.4,
                           .tone_hz = 1750.0,
                           .tone_level = 35.0,
                           .keyup_jump = -75.0,
                           .keyup_ring_hz = 90.0,
                           .keyup_decay_s = 0.035,
                           .keydown_reversal = false};
  const auto one = make_recording(first);
  const auto two = make_recording(second);
  ok = write_bytes(fs::path(dir) / "TEST1.RAW", one.data(), one.size(), force) && ok;
  ok = write_bytes(fs::path(dir) / "TEST2.RAW", two.data(), two.size(), force) && ok;
  return ok ? 0 : 1;
}
