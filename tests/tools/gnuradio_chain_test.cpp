// Our receiver chain (rg_synth's handheld family) against one built from GNU
// Radio's blocks (the gnuradio family), on the same transmitters: the same
// seed gives both the same radios, keyings and truth, so whatever differs
// is the receivers. What must agree is checked, and the figures printed:
// the noise-free discriminator waveform after key-up (shape and scale), the
// open-squelch noise (level and spectrum shape in the audio band), the noise
// with a carrier and the click rate near threshold.
//
// Not covered: the other families' receivers (de-emphasis, AC coupling) and
// what lies above the audio low-pass's corner, where the two chains' filters
// differ by design (a 4-pole Butterworth against a sharp FIR).
//
// Skipped, with a message, where GNU Radio is not installed; the missing
// case itself is checked everywhere.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

e2e::Run synth(const fs::path& cwd, std::vector<std::string> args,
               const std::map<std::string, std::string>& env = {}) {
  args.insert(args.begin(), RG_RG_SYNTH_BIN);
  e2e::ChildOptions o;
  o.env = env;
  o.timeout_s = 240;
  return e2e::spawn(args, cwd, o);
}

// Whether rg_synth can make the gnuradio family here; asked once.
bool gnuradio_here() {
  static const int status = [] {
    const fs::path dir = test_scratch_root("tools-scratch") / "check";
    fs::create_directories(dir);
    return synth(dir, {"--family", "gnuradio", "--check"}).status;
  }();
  EXPECT_TRUE(status == 0 || status == 3) << "rg_synth --check exit status " << status;
  return status == 0;
}

#define REQUIRE_GNURADIO()                                                                   \
  do {                                                                                       \
    if (!gnuradio_here())                                                                    \
      GTEST_SKIP() << "GNU Radio is not installed here (scripts/bootstrap --gnuradio): the " \
                      "check of our receiver chain against it is skipped";                   \
  } while (0)

std::vector<double> read_wav(const fs::path& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<double> x(static_cast<size_t>(info.frames));
  sf_read_double(f, x.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  return x;
}

struct Key {
  long start, end;
};

std::vector<Key> read_keys(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  std::vector<Key> keys;
  int tx;
  Key k{};
  char c1, c2;
  while (in >> tx >> c1 >> k.start >> c2 >> k.end) keys.push_back(k);
  return keys;
}

// A library's clips, each as -1..1 of full scale, in name order.
std::vector<std::vector<double>> read_clips(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension().string().rfind(".G", 0) == 0) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  std::vector<std::vector<double>> clips;
  for (const fs::path& p : names) {
    const std::string bytes = e2e::read_file(p);
    std::vector<double> c;
    for (unsigned char b : bytes) c.push_back((b - 128.0) / 128);
    clips.push_back(std::move(c));
  }
  return clips;
}

double db(double power_ratio) { return 10 * std::log10(power_ratio); }

double correlation(const double* a, const double* b, size_t n) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= double(n), mb /= double(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

void fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
        x[i + k] = u + v, x[i + k + len / 2] = u - v;
      }
    }
  }
}

// The open squelch: every sample well away from a transmission.
std::vector<bool> open_squelch(size_t n, const std::vector<Key>& keys, int rate) {
  std::vector<bool> m(n, true);
  for (const Key& k : keys)
    for (long i = std::max(0L, k.start - rate / 50); i < std::min(long(n), k.end + rate / 20); ++i)
      m[size_t(i)] = false;
  return m;
}

struct Noise {
  double rms;
  std::vector<double> band_share_db;  // each band's power of the total, dB
};

// Welch's average of Hann-windowed 1,024-sample periodograms over the open
// squelch, summed into bands.
Noise open_squelch_noise(const std::vector<double>& x, const std::vector<bool>& quiet, int rate,
                         const std::vector<std::pair<double, double>>& bands) {
  constexpr size_t kN = 1024;
  std::vector<double> p(kN / 2 + 1, 0);
  double sum2 = 0;
  long count = 0;
  for (size_t i = 0; i < x.size(); ++i)
    if (quiet[i]) sum2 += x[i] * x[i], ++count;
  for (size_t at = 0; at + kN <= x.size(); at += kN / 2) {
    if (!std::all_of(quiet.begin() + long(at), quiet.begin() + long(at + kN),
                     [](bool q) { return q; }))
      continue;
    const double mean = std::accumulate(x.begin() + long(at), x.begin() + long(at + kN), 0.0) / kN;
    std::vector<std::complex<double>> s(kN);
    for (size_t k = 0; k < kN; ++k)
      s[k] = (x[at + k] - mean) * (0.5 - 0.5 * std::cos(2 * kPi * double(k) / kN));
    fft(s);
    for (size_t k = 0; k <= kN / 2; ++k) p[k] += std::norm(s[k]);
  }
  const double total = std::accumulate(p.begin(), p.end(), 0.0);
  Noise n{std::sqrt(sum2 / double(count)), {}};
  for (const auto& [lo, hi] : bands) {
    double b = 0;
    for (size_t k = 0; k <= kN / 2; ++k) {
      const double hz = double(k) * rate / kN;
      if (hz >= lo && hz < hi) b += p[k];
    }
    n.band_share_db.push_back(db(b / total));
  }
  return n;
}

TEST(GnuradioFamily, MissingGnuRadioSaysSoWithStatusThreeAndLeavesNoFiles) {
  // A gnuradio package that cannot be imported stands for one not installed.
  const fs::path dir = fresh_test_scratch("tools-scratch");
  fs::create_directories(dir / "fake" / "gnuradio");
  e2e::write_file(dir / "fake" / "gnuradio" / "__init__.py",
                  "raise ImportError('no GNU Radio in this test')\n");
  fs::create_directories(dir / "lib");
  const std::map<std::string, std::string> env = {{"PYTHONPATH", (dir / "fake").string()}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--family", "gnuradio", "--check"},
        {"--family", "gnuradio", "--seconds", "30", "out.wav"},
        {"--family", "gnuradio", "--library", "lib", "--transmitters", "2", "--keyings", "1"}}) {
    const e2e::Run r = synth(dir, args, env);
    EXPECT_EQ(r.status, 3) << args[2] << ": " << r.err;
    EXPECT_NE(r.err.find("scripts/bootstrap --gnuradio"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
  EXPECT_TRUE(fs::is_empty(dir / "lib"));
}

TEST(GnuradioFamily, GivesTheFilesAndTruthOfTheFamilyItBorrows) {
  REQUIRE_GNURADIO();
  const fs::path dir = fresh_test_scratch("tools-scratch");
  for (const char* fam : {"handheld", "gnuradio"}) {
    const std::string f = fam;
    ASSERT_EQ(synth(dir, {"--family", f, "--seconds", "90", "--rate", "22050", "--bits", "8",
                          "--seed", "4", f + ".wav"})
                  .status,
              0);
    fs::create_directories(dir / (f + "_lib"));
    ASSERT_EQ(synth(dir, {"--family", f, "--library", f + "_lib", "--transmitters", "6",
                          "--keyings", "2", "--jitter", "20", "--seed", "4"})
                  .status,
              0);
  }
  const std::string csv = e2e::read_file(dir / "gnuradio.csv");
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 2);
  EXPECT_EQ(csv, e2e::read_file(dir / "handheld.csv"));
  EXPECT_EQ(fs::file_size(dir / "gnuradio.wav"), fs::file_size(dir / "handheld.wav"));
  EXPECT_EQ(e2e::read_file(dir / "gnuradio_lib" / "truth.csv"),
            e2e::read_file(dir / "handheld_lib" / "truth.csv"));
  const auto clips = read_clips(dir / "gnuradio_lib");
  ASSERT_EQ(clips.size(), 12u);
  for (const auto& c : clips) EXPECT_EQ(c.size(), 2400u);
  // The same options give the same bytes.
  ASSERT_EQ(synth(dir, {"--family", "gnuradio", "--seconds", "90", "--rate", "22050", "--bits", "8",
                        "--seed", "4", "again.wav"})
                .status,
            0);
  EXPECT_EQ(e2e::read_file(dir / "again.wav"), e2e::read_file(dir / "gnuradio.wav"));
  const e2e::Run families = synth(dir, {"--families"});
  EXPECT_NE(families.out.find("\ngnuradio: handheld's radios"), std::string::npos);
}

TEST(GnuradioChain, NoiseFreeKeyUpAgreesInShapeAndScale) {
  REQUIRE_GNURADIO();
  const fs::path dir = fresh_test_scratch("tools-scratch");
  std::vector<double> x[2];
  int rate = 0;
  const char* fams[2] = {"handheld", "gnuradio"};
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(synth(dir, {"--family", fams[c], "--seconds", "120", "--rate", "48000", "--seed", "6",
                          "--snr", "200", "--length", "1.5,3", "--gap", "3.5,5",
                          std::string(fams[c]) + ".wav"})
                  .status,
              0);
    x[c] = read_wav(dir / (std::string(fams[c]) + ".wav"), &rate);
  }
  const std::vector<Key> keys = read_keys(dir / "handheld.csv");
  ASSERT_GE(keys.size(), 10u);
  // From 1 ms after key-up (before it the open squelch, which the filters
  // smear into the first samples) through the lock-up and the tone; the
  // chains' delays differ (ours is causal, GNU Radio's filters linear phase
  // with their delay taken out), so the best lag within 1 ms is taken.
  const long from = rate / 1000, span = rate / 50, max_lag = rate / 1000;
  double worst = 1, scale_lo = 10, scale_hi = 0;
  long lag_lo = max_lag, lag_hi = -max_lag;
  for (const Key& k : keys) {
    const double* ours = x[0].data() + k.start + from;
    double best = -1;
    long best_lag = 0;
    for (long lag = -max_lag; lag <= max_lag; ++lag) {
      const double c = correlation(ours, x[1].data() + k.start + from - lag, size_t(span));
      if (c > best) best = c, best_lag = lag;
    }
    const double* theirs = x[1].data() + k.start + from - best_lag;
    double ab = 0, aa = 0;
    for (long i = 0; i < span; ++i) ab += ours[i] * theirs[i], aa += ours[i] * ours[i];
    worst = std::min(worst, best);
    scale_lo = std::min(scale_lo, ab / aa), scale_hi = std::max(scale_hi, ab / aa);
    lag_lo = std::min(lag_lo, best_lag), lag_hi = std::max(lag_hi, best_lag);
  }
  std::printf(
      "noise-free key-up, %zu transmissions, 1..20 ms: correlation >= %.5f, scale %.3f..%.3f, "
      "our chain later by %ld..%ld samples at %d Hz\n",
      keys.size(), worst, scale_lo, scale_hi, lag_lo, lag_hi, rate);
  EXPECT_GT(worst, 0.99);
  EXPECT_GT(scale_lo, 0.97);
  EXPECT_LT(scale_hi, 1.03);
  EXPECT_GE(lag_lo, 0);  // a causal chain is not earlier than a zero-phase one
}

TEST(GnuradioChain, OpenSquelchNoiseAgreesInLevelAndSpectrumShape) {
  REQUIRE_GNURADIO();
  const fs::path dir = fresh_test_scratch("tools-scratch");
  // In the audio band; above the low-pass's corner the filters differ by
  // design, shown but not held to.
  const std::vector<std::pair<double, double>> bands = {{50, 300},    {300, 1000},  {1000, 2000},
                                                        {2000, 3000}, {3000, 3500}, {3500, 5000}};
  Noise n[2];
  const char* fams[2] = {"handheld", "gnuradio"};
  for (int c = 0; c < 2; ++c) {
    const std::string wav = std::string(fams[c]) + ".wav";
    ASSERT_EQ(synth(dir, {"--family", fams[c], "--seconds", "90", "--rate", "22050", "--seed", "5",
                          "--length", "1.5,4", "--gap", "3.5,6", wav})
                  .status,
              0);
    int rate = 0;
    const std::vector<double> x = read_wav(dir / wav, &rate);
    n[c] = open_squelch_noise(
        x, open_squelch(x.size(), read_keys(dir / (std::string(fams[c]) + ".csv")), rate), rate,
        bands);
  }
  std::printf("open squelch: ours %.1f dBFS, GNU Radio's %.1f dBFS\n", 20 * std::log10(n[0].rms),
              20 * std::log10(n[1].rms));
  EXPECT_NEAR(20 * std::log10(n[1].rms / n[0].rms), 0, 1.5);
  for (size_t b = 0; b < bands.size(); ++b) {
    std::printf("  %4.0f..%4.0f Hz: ours %6.1f dB, GNU Radio's %6.1f dB of the total\n",
                bands[b].first, bands[b].second, n[0].band_share_db[b], n[1].band_share_db[b]);
    if (bands[b].second <= 3500) {
      EXPECT_NEAR(n[1].band_share_db[b], n[0].band_share_db[b], 2) << bands[b].first << " Hz";
    }
  }
}

// The noise a carrier leaves in library clips at 10 kHz, from 40 ms after
// key-up (the lock-up is over) to the clip's 120 ms, before any voice: each
// clip less the same keying heard without noise (`clean`). Its power in
// dBFS and its clicks (2 pi phase steps, far above the noise) a second.
struct CarrierNoise {
  double rms_db = 0, clicks_per_s = 0;
};

CarrierNoise carrier_noise(const std::vector<std::vector<double>>& clips,
                           const std::vector<std::vector<double>>& clean) {
  constexpr int kRate = 10000;
  constexpr size_t kFrom = 400, kTo = 1200;
  constexpr double kClick = 0.12;  // of full scale
  double sum2 = 0;
  long n = 0, clicks = 0;
  for (size_t k = 0; k < clips.size() && k < clean.size(); ++k) {
    long last = -100;
    for (size_t i = kFrom; i < kTo && i < clips[k].size() && i < clean[k].size(); ++i) {
      const double r = clips[k][i] - clean[k][i];
      sum2 += r * r, ++n;
      if (std::fabs(r) > kClick) {
        if (long(i) - last > kRate / 1000) ++clicks;  // one click, however many samples
        last = long(i);
      }
    }
  }
  if (n == 0) return {};
  return {db(sum2 / double(n)), double(clicks) / (double(n) / kRate)};
}

TEST(GnuradioChain, CarrierNoiseAndClicksNearThresholdAgree) {
  REQUIRE_GNURADIO();
  const fs::path dir = fresh_test_scratch("tools-scratch");
  const char* fams[2] = {"handheld", "gnuradio"};
  const int snrs[] = {200, 12, 5};
  std::vector<std::vector<double>> clips[2][3];
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 3; ++s) {
      const std::string lib = std::string(fams[c]) + std::to_string(snrs[s]);
      fs::create_directories(dir / lib);
      ASSERT_EQ(synth(dir, {"--family", fams[c], "--library", lib, "--transmitters", "50",
                            "--keyings", "4", "--seed", "9", "--snr", std::to_string(snrs[s])})
                    .status,
                0);
      clips[c][s] = read_clips(dir / lib);
    }
  double rms_db[2][3] = {}, clicks_per_s[2][3] = {};
  for (int c = 0; c < 2; ++c)
    for (int s = 1; s < 3; ++s) {
      const CarrierNoise cn = carrier_noise(clips[c][s], clips[c][0]);
      rms_db[c][s] = cn.rms_db;
      clicks_per_s[c][s] = cn.clicks_per_s;
    }
  for (int s = 1; s < 3; ++s)
    std::printf(
        "C/N %d dB with a carrier: noise ours %.1f dBFS, GNU Radio's %.1f dBFS; clicks "
        "ours %.1f/s, GNU Radio's %.1f/s\n",
        snrs[s], rms_db[0][s], rms_db[1][s], clicks_per_s[0][s], clicks_per_s[1][s]);
  EXPECT_NEAR(rms_db[1][1], rms_db[0][1], 2);
  EXPECT_NEAR(rms_db[1][2], rms_db[0][2], 2);
  // Near threshold both click, within a factor of 3 of each other; well
  // above it neither does.
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(clicks_per_s[c][2], 10) << fams[c];
    EXPECT_LT(clicks_per_s[c][1], clicks_per_s[c][2] / 10) << fams[c];
  }
  EXPECT_LT(clicks_per_s[1][2] / clicks_per_s[0][2], 3);
  EXPECT_GT(clicks_per_s[1][2] / clicks_per_s[0][2], 1.0 / 3);
}

}  // namespace

// Flat fading: our sum of sinusoids against GNU Radio's own fading model,
// each in its own chain. A Rayleigh carrier at 20 Hz of Doppler spends a
// tenth of its time 10 dB or more below its mean, so at a mean C/N where a
// steady carrier hardly clicks, a faded one does; the two must agree on the
// noise it leaves and the click rate.
TEST(GnuradioChain, FadingAgreesOnNoiseAndClicks) {
  REQUIRE_GNURADIO();
  const fs::path dir = fresh_test_scratch("tools-scratch");
  const char* fams[2] = {"handheld", "gnuradio"};
  struct Run {
    const char* snr;
    const char* fading;  // empty: none
  };
  const Run runs[] = {{"200", ""}, {"18", ""}, {"18", "20"}, {"12", "20"}};
  constexpr int kRuns = 4;
  std::vector<std::vector<double>> clips[2][kRuns];
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < kRuns; ++s) {
      const std::string lib = std::string(fams[c]) + "_" + std::to_string(s);
      fs::create_directories(dir / lib);
      std::vector<std::string> args = {"--family",       fams[c], "--library", lib,
                                       "--transmitters", "50",    "--keyings", "4",
                                       "--seed",         "9",     "--snr",     runs[s].snr};
      if (*runs[s].fading) args.insert(args.end(), {"--fading", runs[s].fading});
      ASSERT_EQ(synth(dir, args).status, 0) << lib;
      clips[c][s] = read_clips(dir / lib);
    }
  double rms_db[2][kRuns] = {}, clicks_per_s[2][kRuns] = {};
  for (int c = 0; c < 2; ++c)
    for (int s = 1; s < kRuns; ++s) {
      const CarrierNoise cn = carrier_noise(clips[c][s], clips[c][0]);
      rms_db[c][s] = cn.rms_db;
      clicks_per_s[c][s] = cn.clicks_per_s;
    }
  for (int s = 1; s < kRuns; ++s) {
    const std::string how =
        *runs[s].fading ? std::string("fading at ") + runs[s].fading + " Hz" : "steady";
    std::printf(
        "C/N %s dB, %s: noise ours %.1f dBFS, GNU Radio's %.1f dBFS; clicks ours %.1f/s, GNU "
        "Radio's %.1f/s\n",
        runs[s].snr, how.c_str(), rms_db[0][s], rms_db[1][s], clicks_per_s[0][s],
        clicks_per_s[1][s]);
  }
  for (int s = 2; s < kRuns; ++s) {
    EXPECT_NEAR(rms_db[1][s], rms_db[0][s], 2) << runs[s].snr;
    EXPECT_LT(clicks_per_s[1][s] / clicks_per_s[0][s], 3) << runs[s].snr;
    EXPECT_GT(clicks_per_s[1][s] / clicks_per_s[0][s], 1.0 / 3) << runs[s].snr;
  }
  // Fading is what makes the clicks: a steady carrier at the same C/N
  // leaves far fewer, and far less noise.
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(clicks_per_s[c][2], 5 * std::max(1.0, clicks_per_s[c][1])) << fams[c];
    EXPECT_GT(rms_db[c][2], rms_db[c][1] + 3) << fams[c];
  }
}
