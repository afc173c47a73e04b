// bench_ident: how often the library search names the right transmitter.
// rg_synth writes a library of 50 transmitters keyed 10 times each (clips as
// F11 cuts them) at SNR 30, 20 and 10 dB with the marks exact or off by up
// to 20 samples; every clip in turn is the query against all the others
// (leave one out), scored by the library code G uses. Reported per scorer:
// top-1 and top-5 (the right transmitter among the best 1 and 5), queries
// with no file above COMPARE, and the mean rank of the first right file (a
// query whose right files are all below COMPARE counts as one past the files
// listed), ranked by SOT score as G does and by SOT + EOT.
//
// The optional scorer's knobs were chosen with --tune on other seeds than
// the ones reported here.
//
//   bench_ident [--seed N] [--tune] [--keep DIR]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ident/base/library.h"
#include "ident/base/spectral.h"
#include "pc/dos/dos.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTransmitters = 50, kKeyings = 10;
constexpr int32_t kCompare = 6000;

struct Figures {
  int queries = 0, top1 = 0, top5 = 0, none = 0;
  double rank_sum = 0;
};

struct Result {
  Figures by_sot, by_total;
};

int transmitter_of(const std::string& name) { return std::atoi(name.c_str() + 2); }  // TXnnn.Gkk

bool make_library(const fs::path& dir, uint32_t seed, double snr, int jitter) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd = std::string(RG_SYNTH_BIN) + " --library '" + dir.string() +
                          "' --transmitters " + std::to_string(kTransmitters) + " --keyings " +
                          std::to_string(kKeyings) + " --seed " + std::to_string(seed) + " --snr " +
                          std::to_string(snr) + " --jitter " + std::to_string(jitter) +
                          " > /dev/null";
  const int rc = std::system(cmd.c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

void count(Figures& f, const std::vector<ident::LibraryHit>& ranked, int truth) {
  ++f.queries;
  if (ranked.empty()) ++f.none;
  size_t rank = ranked.size() + 1;
  bool found = false;
  for (size_t i = 0; i < ranked.size(); ++i)
    if (transmitter_of(ranked[i].name) == truth) {
      rank = i + 1;
      found = true;
      break;
    }
  // Not listed is not named: an empty list is a miss, not a first place.
  if (found && rank == 1) ++f.top1;
  if (found && rank <= 5) ++f.top5;
  f.rank_sum += static_cast<double>(rank);
}

Result leave_one_out(const fs::path& dir, ident::Scorer scorer) {
  std::vector<std::string> names;
  ident::for_each_match((dir / "*.G*").string(), [&](const pc::dos::FindData& found) {
    names.push_back(found.name);
    return true;
  });
  Result r;
  ident::CompareBuffers b;
  for (const std::string& q : names) {
    auto file = pc::dos::File::open_read((dir / q).string());
    if (!file) continue;
    ident::load_reference(b, *file, 0);
    std::vector<ident::LibraryHit> hits = ident::score_library(dir.string(), b, kCompare, scorer);
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                              [&](const ident::LibraryHit& h) { return h.name == q; }),
               hits.end());
    const int truth = transmitter_of(q);
    std::vector<ident::LibraryHit> by_sot = hits, by_total = hits;
    std::stable_sort(by_sot.begin(), by_sot.end(),
                     [](const auto& a, const auto& c) { return a.sot_score > c.sot_score; });
    std::stable_sort(by_total.begin(), by_total.end(), [](const auto& a, const auto& c) {
      return a.sot_score + a.eot_score > c.sot_score + c.eot_score;
    });
    count(r.by_sot, by_sot, truth);
    count(r.by_total, by_total, truth);
  }
  return r;
}

double pct(int n, int of) { return of ? 100.0 * n / of : 0; }

void print_row(const char* scorer, double snr, int jitter, const char* order, const Figures& f) {
  std::printf(
      "%-10s %4.0f dB  jitter %2d  %-9s  top1 %5.1f %%  top5 %5.1f %%  none %3d  "
      "mean rank %6.2f\n",
      scorer, snr, jitter, order, pct(f.top1, f.queries), pct(f.top5, f.queries), f.none,
      f.queries ? f.rank_sum / f.queries : 0);
}

// A small grid over the spectral scorer's knobs at 20 dB and jitter 20, on
// the tuning seed: the best top-1 by SOT + EOT wins. Earlier grids, in turn:
// the skip (40 samples after a mark), smoothing, bands and power of the
// spectra; the envelope's weight and shift; the tone's and the offset's
// widths; the key-down tone (left out), the early level and the burst; the
// transient's frequency and decay. This last one: how much the key-up shape
// still counts and how wide all the widths are. A grid on the key-down
// shape's share after it changed nothing and was not kept.
void tune(const fs::path& dir, uint32_t seed) {
  if (!make_library(dir, seed, 20, 20)) return;
  ident::SpectralParams& p = ident::spectral_params();
  const ident::SpectralParams start = p;
  double best = -1;
  ident::SpectralParams best_p = p;
  for (double shape : {1.0, 0.7, 0.4, 0.0})
    for (double scale : {1.0, 2.0}) {
      p = start;
      p.shape_weight = shape;
      p.sigma_scale = scale;
      const Result r = leave_one_out(dir, ident::Scorer::Spectral);
      const double t1 = pct(r.by_total.top1, r.by_total.queries);
      std::printf(
          "tune key-up shape weight %.1f sigmas x%.1f: top1 %5.1f %% (SOT %5.1f %%) none %d\n",
          shape, scale, t1, pct(r.by_sot.top1, r.by_sot.queries), r.by_sot.none);
      std::fflush(stdout);
      if (t1 > best) best = t1, best_p = p;
    }
  std::printf("best: key-up shape weight %.1f sigmas x%.1f: top1 %.1f %%\n", best_p.shape_weight,
              best_p.sigma_scale, best);
  p = start;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = 1001;  // the report seeds; tuning used 1
  bool tuning = false;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--tune") {
      tuning = true;
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_ident [--seed N] [--tune] [--keep DIR]\n");
      return 2;
    }
  }
  const fs::path dir = keep.empty() ? fs::temp_directory_path() / "bench_ident_lib" : keep;
  const auto t0 = std::chrono::steady_clock::now();
  if (tuning) {
    tune(dir, seed == 1001 ? 1 : seed);
    if (keep.empty()) fs::remove_all(dir);
    return 0;
  }
  std::printf("leave-one-out over %d x %d clips, seed %u, COMPARE %d\n", kTransmitters, kKeyings,
              seed, kCompare);
  double headline = 0;
  for (double snr : {30.0, 20.0, 10.0})
    for (int jitter : {0, 20}) {
      if (!make_library(dir, seed, snr, jitter)) {
        std::fprintf(stderr, "bench_ident: rg_synth failed\n");
        return 1;
      }
      for (ident::Scorer s : {ident::Scorer::Specified, ident::Scorer::Spectral}) {
        const Result r = leave_one_out(dir, s);
        print_row(ident::scorer_name(s), snr, jitter, "SOT", r.by_sot);
        print_row(ident::scorer_name(s), snr, jitter, "SOT+EOT", r.by_total);
        if (s == ident::Scorer::Specified && snr == 20 && jitter == 20)
          headline = pct(r.by_sot.top1, r.by_sot.queries);
      }
      std::fflush(stdout);
    }
  if (keep.empty()) fs::remove_all(dir);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("run time %.1f s\n", secs);
  std::printf("ident: top1 %.1f %% (specified, 20 dB, jitter 20)\n", headline);
  return 0;
}
