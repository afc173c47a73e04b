// rg_synth's library truth: which radio each file is, and what the radio is
// (its design and its signalling), as the tuning of the optional scorer reads
// them to set radios of one design against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_scratch.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* family;
  size_t max_designs, max_tones;  // over the library's radios
  bool dcs_or_none;               // some radios send DCS or no tone
};

TEST(LibraryTruth, GivesEachRadiosDesignAndToneTheSameOnEveryKeying) {
  const Case cases[] = {{"handheld", 4, 8, false},
                        {"mobile", 3, 13, true},  // 6 tones, 6 codes and none
                        {"fleet", 1, 1, false},
                        {"sketch", 30, 30, false}};
  const fs::path dir = fresh_test_scratch("tools-scratch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const fs::path lib = dir / c.family;
    fs::create_directories(lib);
    e2e::ChildOptions o;
    o.timeout_s = 240;
    ASSERT_EQ(e2e::spawn({RG_RG_SYNTH_BIN, "--family", c.family, "--library", lib.string(),
                          "--transmitters", "30", "--keyings", "2", "--seed", "5"},
                         dir, o)
                  .status,
              0);
    std::ifstream in(lib / "truth.csv");
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line, "file,transmitter,keying,up_jitter,down_jitter,design,tone");
    std::map<std::string, std::string> radio;  // transmitter: design and tone
    std::set<std::string> designs, tones;
    bool dcs = false, none = false;
    int rows = 0;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = e2e::split(line, ',');
      ASSERT_EQ(f.size(), 7u) << line;
      ++rows;
      const std::string kind = f[5] + "," + f[6];
      EXPECT_EQ(radio.emplace(f[1], kind).first->second, kind) << line;
      designs.insert(f[5]);
      tones.insert(f[6]);
      if (c.family == std::string("sketch")) {
        EXPECT_EQ(f[5], f[1]) << line;  // every sketched radio drawn on its own
      }
      if (f[6] == "none") {
        none = true;
      } else if (f[6][0] == 'D') {
        dcs = true;
        EXPECT_EQ(f[6].size(), 7u) << line;  // D and the 23-bit word in hex
        // A word a radio can send: a codeword of DCS's Golay code (cyclic,
        // so every starting point is one too) with the marker 100 after the
        // 9 bits of its octal code.
        uint32_t word = static_cast<uint32_t>(std::stoul(f[6].substr(1), nullptr, 16));
        EXPECT_EQ((word >> 9) & 7, 4u) << line;
        for (int bit = 22; bit >= 11; --bit)
          if (word & (1u << bit)) word ^= 0xC75u << (bit - 11);
        EXPECT_EQ(word, 0u) << line;
      } else {
        const double hz = std::stod(f[6]);
        EXPECT_TRUE(hz >= 67 && hz <= 250.3) << line;
      }
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(radio.size(), 30u);
    EXPECT_LE(designs.size(), c.max_designs);
    EXPECT_GT(designs.size(), c.max_designs > 1 ? 1u : 0u);
    EXPECT_LE(tones.size(), c.max_tones);
    EXPECT_EQ(dcs && none, c.dcs_or_none);
  }
}

// Each clip's receiver noise is its own. Seeded with values drawn one after
// another from one xorshift stream, the clips heard one noise shifted by a
// few samples, so radios keyed in turn looked alike to any measure that
// noise reaches. Heard below threshold (noise only), no two clips may
// follow one another at any lag.
TEST(LibraryNoise, EveryClipHearsNoiseOfItsOwn) {
  const fs::path dir = fresh_test_scratch("tools-scratch") / "noise";
  fs::create_directories(dir);
  e2e::ChildOptions o;
  o.timeout_s = 240;
  constexpr int kRadios = 12;
  ASSERT_EQ(e2e::spawn(
                {RG_RG_SYNTH_BIN, "--family", "mobile", "--library", dir.string(), "--transmitters",
                 std::to_string(kRadios), "--keyings", "1", "--snr", "-20", "--seed", "3"},
                dir, o)
                .status,
            0);
  std::vector<std::vector<double>> steps;  // each key-up clip's sample-to-sample steps
  for (int t = 0; t < kRadios; ++t) {
    char name[16];
    std::snprintf(name, sizeof name, "TX%03d.G00", t);
    std::ifstream in(dir / name, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 2400u) << name;
    std::vector<double> d;
    for (size_t i = 1; i < 1200; ++i)
      d.push_back(double(uint8_t(bytes[i])) - double(uint8_t(bytes[i - 1])));
    steps.push_back(d);
  }
  for (int a = 0; a < kRadios; ++a)
    for (int b = a + 1; b < kRadios; ++b) {
      const std::vector<double>&x = steps[size_t(a)], &y = steps[size_t(b)];
      double most = 0;
      for (int lag = -200; lag <= 200; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = std::max(0, -lag); i < int(x.size()) && i + lag < int(y.size()); ++i) {
          xy += x[size_t(i)] * y[size_t(i + lag)];
          xx += x[size_t(i)] * x[size_t(i)];
          yy += y[size_t(i + lag)] * y[size_t(i + lag)];
        }
        if (xx > 0 && yy > 0) most = std::max(most, std::abs(xy) / std::sqrt(xx * yy));
      }
      EXPECT_LT(most, 0.4) << "TX" << a << " and TX" << b;  // 0.85 when noise was shared
    }
}

// Mains hum (--hum) is added at the card's input: the keyings are the ones
// drawn without it, each file hears the mains' fundamental and a third of
// it at the third harmonic, in a phase of its own.
// rg_synth --library dir/name: `family`'s radios, `transmitters` x
// `keyings`, seed 5, with `extra`; rg_synth's exit status.
int synth_library(const fs::path& dir, const std::string& name, const std::string& family,
                  int transmitters, int keyings, const std::vector<std::string>& extra) {
  fs::create_directories(dir / name);
  std::vector<std::string> args = {RG_RG_SYNTH_BIN,
                                   "--family",
                                   family,
                                   "--library",
                                   (dir / name).string(),
                                   "--transmitters",
                                   std::to_string(transmitters),
                                   "--keyings",
                                   std::to_string(keyings),
                                   "--seed",
                                   "5"};
  args.insert(args.end(), extra.begin(), extra.end());
  e2e::ChildOptions o;
  o.timeout_s = 240;
  return e2e::spawn(args, dir, o).status;
}

TEST(LibraryHum, AddsTheMainsLinesInAPhaseOfEachFilesOwn) {
  const fs::path dir = fresh_test_scratch("tools-scratch") / "hum";
  auto make = [&](const std::string& name, const std::vector<std::string>& extra) {
    return synth_library(dir, name, "handheld", 3, 2, extra);
  };
  ASSERT_EQ(make("clean", {}), 0);
  ASSERT_EQ(make("hum", {"--hum", "1.5,60"}), 0);
  const auto read = e2e::read_file;
  EXPECT_EQ(read(dir / "clean" / "truth.csv"), read(dir / "hum" / "truth.csv"));
  std::set<int> phases;  // of the fundamental, in tenths of a radian
  for (const char* name : {"TX000.G00", "TX001.G00", "TX002.G01"}) {
    const std::string a = read(dir / "clean" / name), b = read(dir / "hum" / name);
    ASSERT_EQ(a.size(), 2400u);
    ASSERT_EQ(b.size(), 2400u);
    // The difference over the key-up clip, projected on each line.
    auto line = [&](double hz, double* phase) {
      double c = 0, s = 0;
      for (int i = 0; i < 1200; ++i) {
        const double d = double(uint8_t(b[size_t(i)])) - double(uint8_t(a[size_t(i)]));
        c += d * std::cos(2 * M_PI * hz * i / 10000), s += d * std::sin(2 * M_PI * hz * i / 10000);
      }
      if (phase) *phase = std::atan2(c, s);
      return 2 * std::hypot(c, s) / 1200;
    };
    double phase = 0;
    EXPECT_NEAR(line(60, &phase), 1.5, 0.1) << name;
    EXPECT_NEAR(line(180, nullptr), 0.5, 0.1) << name;
    phases.insert(int(std::lround(10 * phase)));
  }
  EXPECT_EQ(phases.size(), 3u);
  // A mains of neither frequency, or hum below nothing, is refused.
  EXPECT_EQ(make("bad", {"--hum", "1,55"}), 2);
  EXPECT_EQ(make("bad", {"--hum", "-1"}), 2);
}

// Fading touches the carrier alone: the keyings and truth stay, a Rayleigh
// channel leaves far more noise with the carrier than a steady one at the
// same mean C/N (its deep fades click), and a direct path far above the
// scattered power (K = 100) leaves about what a steady carrier does.
TEST(LibraryFading, FadesTheCarrierAndKeepsTheKeyings) {
  const fs::path dir = fresh_test_scratch("tools-scratch") / "fading";
  auto make = [&](const std::string& name, const std::string& snr,
                  const std::vector<std::string>& extra, const char* family = "mobile") {
    std::vector<std::string> args = {"--snr", snr};
    args.insert(args.end(), extra.begin(), extra.end());
    return synth_library(dir, name, family, 20, 4, args);
  };
  ASSERT_EQ(make("ref", "200", {}), 0);
  ASSERT_EQ(make("steady", "18", {}), 0);
  ASSERT_EQ(make("rayleigh", "18", {"--fading", "20"}), 0);
  ASSERT_EQ(make("rician", "18", {"--fading", "20,100"}), 0);
  const auto read = e2e::read_file;
  EXPECT_EQ(read(dir / "ref" / "truth.csv"), read(dir / "rayleigh" / "truth.csv"));
  // The noise over every key-up clip from 40 ms on, against the same keying
  // heard clean, in dB of a step squared.
  auto noise_db = [&](const char* lib) {
    double sum2 = 0;
    long n = 0;
    for (int tx = 0; tx < 20; ++tx)
      for (int k = 0; k < 4; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "TX%03d.G%02d", tx, k);
        const std::string a = read(dir / "ref" / name), b = read(dir / lib / name);
        EXPECT_EQ(b.size(), 2400u) << lib << " " << name;
        for (size_t i = 400; i < 1200 && i < a.size() && i < b.size(); ++i) {
          const double d = double(uint8_t(b[i])) - double(uint8_t(a[i]));
          sum2 += d * d, ++n;
        }
      }
    return 10 * std::log10(sum2 / double(std::max(n, 1L)));
  };
  const double steady = noise_db("steady"), rayleigh = noise_db("rayleigh"),
               rician = noise_db("rician");
  std::printf(
      "noise with a carrier at 18 dB: steady %.1f dB, Rayleigh at 20 Hz %.1f dB, Rician "
      "K=100 %.1f dB (of a step squared)\n",
      steady, rayleigh, rician);
  EXPECT_GT(rayleigh, steady + 5);
  EXPECT_NEAR(rician, steady, 1);
  // No carrier to fade in the sketch; no Doppler, or more than 200 Hz, or a
  // negative K is refused.
  EXPECT_EQ(make("bad", "18", {"--fading", "7"}, "sketch"), 2);
  EXPECT_EQ(make("bad", "18", {"--fading", "0"}), 2);
  EXPECT_EQ(make("bad", "18", {"--fading", "250"}), 2);
  EXPECT_EQ(make("bad", "18", {"--fading", "7,-1"}), 2);
}

// A pitched voice changes the voice alone: the truth stays, the clips with
// voice in them differ, and a voice of another kind is refused.
TEST(LibraryVoice, APitchedVoiceKeepsTheKeyings) {
  const fs::path dir = fresh_test_scratch("tools-scratch") / "voice";
  auto make = [&](const std::string& name, const std::vector<std::string>& extra,
                  const char* family = "fleet") {
    return synth_library(dir, name, family, 10, 3, extra);
  };
  ASSERT_EQ(make("noise", {}), 0);
  ASSERT_EQ(make("pitched", {"--voice", "pitched"}), 0);
  const auto read = e2e::read_file;
  EXPECT_EQ(read(dir / "noise" / "truth.csv"), read(dir / "pitched" / "truth.csv"));
  int differ = 0, same = 0;
  for (int tx = 0; tx < 10; ++tx)
    for (int k = 0; k < 3; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "TX%03d.G%02d", tx, k);
      const std::string a = read(dir / "noise" / name), b = read(dir / "pitched" / name);
      ASSERT_EQ(a.size(), b.size()) << name;
      // Up to 30 ms after key-up no radio of the fleet talks yet.
      EXPECT_EQ(a.substr(0, 300), b.substr(0, 300)) << name;
      (a == b ? same : differ) += 1;
    }
  EXPECT_GE(differ, 3);  // voice reaches few clips: a keying talks from 30..490 ms on
  EXPECT_EQ(make("bad", {"--voice", "sung"}), 2);
  EXPECT_EQ(make("bad", {"--voice", "pitched"}, "sketch"), 2);  // the sketch has no such voice
}

}  // namespace
