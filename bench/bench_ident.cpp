// bench_ident: how often the library search names the right transmitter.
// rg_synth writes a library of 50 transmitters keyed 10 times each (clips as
// F11 cuts them) of every family, at SNR 30, 20 and 10 dB with the marks
// exact or off by up to 20 samples; every clip in turn is the query against
// all the others (leave one out), scored by the library code G uses. The
// optional scorer is tuned on one family (handheld); rows of every other
// family are marked held-out, except a family of handheld's radios heard
// through another receiver (gnuradio), marked rx-only and kept out of the
// last line. Reported per family and scorer:
// top-1 and top-5 (the right transmitter among the best 1 and 5), queries
// with no file above COMPARE, and the mean rank of the first right file (a
// query whose right files are all below COMPARE counts as one past the files
// listed), ranked by SOT score as G does and by SOT + EOT; and, as a radio
// that is not in the library would fare (its own radio's files left out),
// the queries with nothing above COMPARE: at the default and at the COMPARE
// the tuning family calls for (kStrictCompare). The last line is the
// optional scorer's top-1 over the held-out families at 20 dB, jitter 20.
//
// The optional scorer's knobs were chosen with --tune on another seed than
// the one reported here. --diagnose prints what each measure does alone.
// --hum adds mains hum to every library (rg_synth --hum), which no family
// holds of itself; --fading fades the carrier of every receiver family's
// library (rg_synth --fading; the sketch has no carrier to fade), and
// --voice pitched gives them a talker's voice (rg_synth --voice).
//
//   bench_ident [--seed N] [--tune | --diagnose [--jitter N]] [--keep DIR] [--family NAME]
//               [--snr DB] [--hum STEPS[,HZ]] [--fading HZ[,K]] [--voice pitched]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ident/base/compare.h"
#include "ident/base/dcs_level.h"
#include "ident/base/library.h"
#include "ident/base/lockup.h"
#include "ident/base/spectral.h"
#include "ident/base/tone_fit.h"
#include "pc/dos/dos.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTransmitters = 50, kKeyings = 10;
constexpr int32_t kCompare = 6000;
// The COMPARE at which, on the tuning family at 10 dB, 1 % of the queries
// have nothing of their own radio above it (bench_ident --tune prints it):
// what a radio that is not in the library gets from it elsewhere.
constexpr int32_t kStrictCompare = 19117;

struct Figures {
  int queries = 0, top1 = 0, top5 = 0, none = 0;
  int unlisted_none = 0;  // with the query's radio left out, nothing above COMPARE
  int none_strict = 0, unlisted_none_strict = 0;  // the same at kStrictCompare
  double rank_sum = 0;
};

struct Result {
  Figures by_sot, by_total;
  double seconds_per_10k = 0;  // scoring alone, warm: per 10,000 library files scored
};

int transmitter_of(const std::string& name) { return std::atoi(name.c_str() + 2); }  // TXnnn.Gkk

constexpr const char* kTunedFamily = "handheld";
// gnuradio: handheld's radios through GNU Radio's receiver, where it is installed.
constexpr const char* kFamilies[] = {"handheld", "sketch", "mobile", "fleet", "gnuradio"};
// A family of the tuned family's radios heard through another receiver: held
// out in its receiver only, so it stays out of the held-out families' figure.
constexpr const char* kTunedRadiosFamily = "gnuradio";

const char* standing(const std::string& family) {
  if (family == kTunedFamily) return "tuned";
  return family == kTunedRadiosFamily ? "rx-only" : "held-out";
}

// Whether rg_synth can make `family` here (`--check`); a family it cannot
// make is skipped, said once.
bool can_make(const std::string& family) {
  static std::map<std::string, bool> known;
  if (!known.count(family)) {
    const std::string cmd =
        std::string(RG_SYNTH_BIN) + " --check --family " + family + " > /dev/null";
    const int rc = std::system(cmd.c_str());
    known[family] = rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    if (!known[family]) std::printf("%-8s skipped: rg_synth cannot make it here\n", family.c_str());
  }
  return known[family];
}

// rg_synth's --hum for every library (empty: none): mains hum from a ground
// loop, which the families leave out.
std::string g_hum;
// rg_synth's --fading for every receiver family's library (empty: none).
std::string g_fading;
// rg_synth --voice pitched for every receiver family's library.
bool g_pitched = false;

bool make_library(const fs::path& dir, const char* family, uint32_t seed, double snr, int jitter) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd =
      std::string(RG_SYNTH_BIN) + " --library '" + dir.string() + "' --transmitters " +
      std::to_string(kTransmitters) + " --keyings " + std::to_string(kKeyings) + " --seed " +
      std::to_string(seed) + " --snr " + std::to_string(snr) + " --jitter " +
      std::to_string(jitter) + " --family " + family + (g_hum.empty() ? "" : " --hum " + g_hum) +
      (g_fading.empty() || std::strcmp(family, "sketch") == 0 ? "" : " --fading " + g_fading) +
      (g_pitched && std::strcmp(family, "sketch") != 0 ? " --voice pitched" : "") + " > /dev/null";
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

Result leave_one_out(const fs::path& dir, ident::Scorer scorer,
                     const ident::FusionWeights& fusion = ident::kFittedFusionWeights) {
  std::vector<std::string> names;
  ident::for_each_match((dir / "*.G*").string(), [&](const pc::dos::FindData& found) {
    names.push_back(found.name);
    return true;
  });
  Result r;
  ident::CompareBuffers b;
  b.fusion = fusion;
  double scoring = 0;
  long scored = 0;
  for (const std::string& q : names) {
    auto file = pc::dos::File::open_read((dir / q).string());
    if (!file) continue;
    ident::load_reference(b, *file, 0);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<ident::LibraryHit> hits = ident::score_library(dir.string(), b, kCompare, scorer);
    scoring += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    scored += static_cast<long>(names.size());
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
    // The same query as a radio that is not in the library: its own radio's
    // files left out, does anything else come above COMPARE?
    const bool other_listed = std::any_of(
        hits.begin(), hits.end(), [&](const auto& h) { return transmitter_of(h.name) != truth; });
    r.by_sot.unlisted_none += !other_listed;
    r.by_total.unlisted_none += !other_listed;
    bool own_strict = false, other_strict = false;
    for (const auto& h : hits)
      if (h.sot_score > kStrictCompare)
        (transmitter_of(h.name) == truth ? own_strict : other_strict) = true;
    for (Figures* f : {&r.by_sot, &r.by_total}) {
      f->none_strict += !own_strict && !other_strict;
      f->unlisted_none_strict += !other_strict;
    }
  }
  r.seconds_per_10k = scored ? scoring * 10000 / double(scored) : 0;
  return r;
}

double pct(int n, int of) { return of ? 100.0 * n / of : 0; }

void print_row(const char* family, const char* scorer, double snr, int jitter, const char* order,
               const Figures& f) {
  std::printf(
      "%-8s %-8s %-10s %4.0f dB  jitter %2d  %-9s  top1 %5.1f %%  top5 %5.1f %%  none %3d  "
      "mean rank %6.2f  unlisted none %5.1f %%  at %d: none %3d, unlisted none %5.1f %%\n",
      family, standing(family), scorer, snr, jitter, order, pct(f.top1, f.queries),
      pct(f.top5, f.queries), f.none, f.queries ? f.rank_sum / f.queries : 0,
      pct(f.unlisted_none, f.queries), kStrictCompare, f.none_strict,
      pct(f.unlisted_none_strict, f.queries));
}

// Each query's candidates of a tuning library with what the fusion weighs.
constexpr int kF = 7;
// The offset is measured but not weighed: its DC level belongs to the
// recording path as much as to the radio (the recorder's conversion of
// 16-bit input and a file written at 8 bits differ by up to a step, more
// than radios differ), so it parted radios from their own library files
// heard through another path. One receiver for the whole bench library
// hides that.
constexpr bool kWeighOffset = false;
struct Pair {
  double x[kF];
  int same;
  bool same_design;  // of a radio of the query's design (its own radio's are)
  bool alike;        // of its design and signalling: only the unit tells them apart
};
using Candidates = std::vector<Pair>;

// A library file's key-down clip, as the scorer reads it: the count read.
long read_key_down(pc::dos::File& f, uint8_t* down) {
  const long length = f.length().value_or(0), from = ident::key_down_clip_start(length);
  if (from < 0) return 0;
  return ident::read_samples(f, from, down, std::min<long>(length - from, ident::kToneClipSamples));
}

// Each file's radio's design and signalling, from the library's truth.csv
// (its columns "design" and "tone"); empty when they cannot be read.
std::map<std::string, std::string> kinds_of(const fs::path& dir) {
  std::map<std::string, std::string> kinds;
  std::FILE* f = std::fopen((dir / "truth.csv").c_str(), "r");
  if (!f) return kinds;
  char line[256];
  int design = -1, tone = -1;  // the columns
  for (bool header = true; std::fgets(line, sizeof line, f); header = false) {
    std::vector<std::string> cols(1);
    for (const char* c = line; *c && *c != '\n' && *c != '\r'; ++c)
      if (*c == ',')
        cols.emplace_back();
      else
        cols.back() += *c;
    if (header) {
      for (size_t k = 0; k < cols.size(); ++k) {
        if (cols[k] == "design") design = int(k);
        if (cols[k] == "tone") tone = int(k);
      }
      if (design < 0 || tone < 0) break;
    } else if (int(cols.size()) > std::max(design, tone)) {
      kinds[cols[0]] = cols[size_t(design)] + "," + cols[size_t(tone)];
    }
  }
  std::fclose(f);
  return kinds;
}

bool tuning_pairs(const fs::path& dir, uint32_t seed, const char* family, double snr,
                  std::vector<Candidates>* queries) {
  if (!make_library(dir, family, seed, snr, 20)) return false;
  const std::map<std::string, std::string> kinds = kinds_of(dir);
  if (kinds.empty()) {
    std::fprintf(stderr, "bench_ident: %s: no design or tone\n", (dir / "truth.csv").c_str());
    return false;
  }
  std::vector<std::string> names;
  ident::for_each_match((dir / "*.G*").string(), [&](const pc::dos::FindData& found) {
    names.push_back(found.name);
    return true;
  });
  struct Raw {
    int radio, design;
    std::string kind;  // design and signalling
    uint8_t bytes[ident::kToneClipSamples];
    long n;
    uint8_t down[ident::kToneClipSamples];  // the key-down clip
    long down_n;
  };
  std::vector<Raw> files(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    auto f = pc::dos::File::open_read((dir / names[i]).string());
    const auto k = kinds.find(names[i]);
    if (!f || k == kinds.end()) return false;
    files[i].radio = transmitter_of(names[i]);
    files[i].design = std::atoi(k->second.c_str());
    files[i].kind = k->second;
    files[i].n = ident::read_samples(*f, 0, files[i].bytes, ident::kToneClipSamples);
    files[i].down_n = read_key_down(*f, files[i].down);
  }
  ident::CompareBuffers b;
  for (size_t q = 0; q < files.size(); ++q) {
    ident::load_reference(b, files[q].bytes, std::min<long>(files[q].n, 600), files[q].bytes, 0);
    ident::set_reference_key_up(b, files[q].bytes, files[q].n);
    ident::set_reference_key_down(b, files[q].down, files[q].down_n);
    Candidates cands;
    for (size_t c = 0; c < files.size(); ++c) {
      if (q == c) continue;
      const ident::KeyUpFeatures f = ident::key_up_features(
          b, files[c].bytes, files[c].n, INT32_MIN, files[c].down, files[c].down_n);
      cands.push_back({{f.specified / 28000.0, f.specified_as_marked / 28000.0, f.correlation,
                        f.early, f.tone + f.code, kWeighOffset ? f.offset : 0,
                        f.level + f.dcs},  // a DCS code's level weighed as the tone's
                       files[q].radio == files[c].radio,
                       files[q].design == files[c].design,
                       files[q].kind == files[c].kind});
    }
    queries->push_back(std::move(cands));
  }
  return true;
}

double weighed(const double* w, const Pair& p) {
  double z = 0;
  for (int k = 0; k < kF; ++k) z += w[k] * p.x[k];
  return z;
}

// Which of a query's candidates compete: all, those of its design, or those
// of its design and signalling.
enum class Among { All, Design, Alike };

bool competes(const Pair& p, Among among) {
  return among == Among::All || (among == Among::Design ? p.same_design : p.alike);
}

// The mean log-likelihood of the query's own radio among its candidates
// that compete, and its gradient in w[0..kF) when `g` is given.
double log_likelihood(const std::vector<Candidates>& queries, const double* w, Among among,
                      double* g) {
  double ll = 0;
  if (g)
    for (int k = 0; k < kF; ++k) g[k] = 0;
  for (const auto& cands : queries) {
    double zmax = -1e300;
    std::vector<double> z(cands.size());
    for (size_t j = 0; j < cands.size(); ++j)
      if (competes(cands[j], among)) zmax = std::max(zmax, z[j] = weighed(w, cands[j]));
    double all = 0, mine = 0, ex_all[kF] = {}, ex_mine[kF] = {};
    for (size_t j = 0; j < cands.size(); ++j) {
      if (!competes(cands[j], among)) continue;
      const double e = std::exp(z[j] - zmax);
      all += e;
      for (int k = 0; k < kF; ++k) ex_all[k] += e * cands[j].x[k];
      if (cands[j].same) {
        mine += e;
        for (int k = 0; k < kF; ++k) ex_mine[k] += e * cands[j].x[k];
      }
    }
    if (mine <= 0) continue;
    ll += std::log(mine / all);
    if (g)
      for (int k = 0; k < kF; ++k)
        g[k] += (ex_mine[k] / mine - ex_all[k] / all) / double(queries.size());
  }
  return ll / double(queries.size());
}

// What weights `w` do on the tuning family: the two likelihoods at 20 dB and
// the queries whose best file is of another design than theirs.
void says(const std::vector<Candidates>& queries, const std::vector<Candidates>& weak,
          const double* w, const char* which) {
  auto crossed = [&](const std::vector<Candidates>& qs) {
    int n = 0;
    for (const auto& cands : qs) {
      double best = -1e300;
      bool other = false;
      for (const Pair& p : cands)
        if (const double z = weighed(w, p); z > best) best = z, other = !p.same_design;
      n += other;
    }
    return n;
  };
  auto lls = [&](const std::vector<Candidates>& qs) {
    char says[96];
    std::snprintf(says, sizeof says, "%.4f, %.4f, %.4f", log_likelihood(qs, w, Among::All, nullptr),
                  log_likelihood(qs, w, Among::Design, nullptr),
                  log_likelihood(qs, w, Among::Alike, nullptr));
    return std::string(says);
  };
  std::printf(
      "  %s: mean log-likelihood over all, within the design, within design and tone: %s "
      "(20 dB), %s (10 dB); best file of another design for %d of %zu queries (20 dB), %d of "
      "%zu (10 dB)\n",
      which, lls(queries).c_str(), lls(weak).c_str(), crossed(queries), queries.size(),
      crossed(weak), weak.size());
}

// Fits the conditional logit's weights w[0..kF) on `queries`: the sum of two
// likelihoods, of the query's own radio among every candidate and among the
// radios of its own design, where only the unit tells them apart. The second
// alone would be the hard case's fit, but on the tuning family the radios of
// one design are parted by every weighing tried (its mean log-likelihood is
// above -0.0002 at 20 and 10 dB, so the decay alone sets its weights), and
// those weights put another design's file first for twice as many queries;
// the first likelihood holds the library as it is. Then w[kF] the sum that COMPARE's default stands
// for and w[kF + 1] the points per unit that put the 99th percentile of the
// best sums at 20 dB on 26,000; prints how many queries of `queries` and
// `weak` (10 dB) it lists.
void fit_model(const std::vector<Candidates>& queries, const std::vector<Candidates>& weak,
               double* w) {
  for (int k = 0; k < kF; ++k) w[k] = k < 2 ? 5 : 0;
  for (int iter = 0; iter < 3000; ++iter) {
    double g[kF], g_design[kF];
    const double ll = log_likelihood(queries, w, Among::All, g) +
                      log_likelihood(queries, w, Among::Design, g_design);
    for (int k = 0; k < kF; ++k) w[k] += 20.0 * (g[k] + g_design[k]) - 1e-3 * w[k];
    if (iter % 1000 == 999)
      std::printf("iteration %d: sum of the mean log-likelihoods %.4f\n", iter + 1, ll);
  }
  says(queries, weak, w, "fitted");
  // Per query, the best sum of its own radio's files and of the others'.
  auto best_sums = [&](const std::vector<Candidates>& qs, std::vector<double>* own,
                       std::vector<double>* others) {
    for (const auto& cands : qs) {
      double o = -1e300, x = -1e300;
      for (const Pair& p : cands) (p.same ? o : x) = std::max(p.same ? o : x, weighed(w, p));
      own->push_back(o);
      others->push_back(x);
    }
    std::sort(own->begin(), own->end());
    std::sort(others->begin(), others->end());
  };
  std::vector<double> own20, others20, own10, others10;
  best_sums(queries, &own20, &others20);
  best_sums(weak, &own10, &others10);
  // COMPARE's default lists what the specified rule lists when nothing else
  // is known: the sum of a specified score of 6,000 alone.
  const double at_compare = (w[0] + w[1]) * 6000 / 28000;
  const double top = own20[own20.size() - 1 - own20.size() / 100];
  w[kF] = at_compare;
  w[kF + 1] = std::round(20000 / std::max(1.0, top - at_compare));
  // The COMPARE that would leave 1 % of the queries at 10 dB with nothing
  // of their own radio above it, and what it does.
  const double strict = own10[own10.size() / 100];
  auto below = [&](const std::vector<double>& v, double t) {
    return pct(int(std::lower_bound(v.begin(), v.end(), t) - v.begin()), int(v.size()));
  };
  for (double t : {at_compare, strict})
    std::printf(
        "  COMPARE %.0f: nothing of its own radio above it %.1f %% (10 dB), %.1f %% "
        "(20 dB); an unlisted radio's query with nothing above %.1f %% (10 dB), %.1f %% "
        "(20 dB)\n",
        6000 + w[kF + 1] * (t - at_compare), below(own10, t), below(own20, t), below(others10, t),
        below(others20, t));
}

// The optional scorer's fusion: a conditional logit (each query's
// candidates compete in a softmax of the weighted sum; the likelihood is
// that of the query's own radio, among all and among its design's), fitted
// by gradient ascent over the tuning family's library at 20 dB, jitter 20,
// on the tuning seed, and where the sum is laid on the scale.
void tune(const fs::path& dir, uint32_t seed, const char* family) {
  std::vector<Candidates> queries, weak;
  if (!tuning_pairs(dir, seed, family, 20, &queries) || !tuning_pairs(dir, seed, family, 10, &weak))
    return;
  const char* labels[kF] = {"specified", "as marked", "correlation", "early",
                            "tone",      "offset",    "level"};
  for (int k = 0; k < kF; ++k) {  // how well each measure ranks alone
    int right = 0, right_within = 0;
    for (const auto& cands : queries) {
      size_t best = 0, best_within = 0;
      for (size_t j = 0; j < cands.size(); ++j) {
        if (cands[j].x[k] > cands[best].x[k]) best = j;
        if (cands[j].same_design &&
            (!cands[best_within].same_design || cands[j].x[k] > cands[best_within].x[k]))
          best_within = j;
      }
      right += cands[best].same;
      right_within += cands[best_within].same;
    }
    std::printf("%-12s alone: top1 %5.1f %%, among its design's radios %5.1f %%\n", labels[k],
                pct(right, int(queries.size())), pct(right_within, int(queries.size())));
  }
  const ident::FusionWeights& in_use = ident::kFittedFusionWeights;
  const double before[kF] = {in_use.specified,   in_use.specified_as_marked,
                             in_use.correlation, in_use.early,
                             in_use.tone,        in_use.offset,
                             in_use.level};
  says(queries, weak, before, "in use");
  double w[kF + 2];
  fit_model(queries, weak, w);
  std::printf("fusion (family %s, seed %u, 20 dB, jitter 20):\n", family, seed);
  std::printf("  {%.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.1f}\n", w[0], w[1], w[2], w[3],
              w[4], w[5], w[6], w[7], w[8]);
  const ident::FusionWeights fw{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
  ident::KeyUpEvidence at;
  at.specified = at.specified_as_marked = 6000;
  std::printf("  a specified score of 6,000 alone scores %d\n", ident::fused_key_up_score(at, fw));
  const Result r = leave_one_out(dir, ident::Scorer::Spectral, fw);
  std::printf("with them on the tuning library (10 dB): top1 %.1f %% (SOT), none %d\n",
              pct(r.by_sot.top1, r.by_sot.queries), r.by_sot.none);
}

// The signalling truth.csv gives a radio: 0 a CTCSS tone, 1 a DCS code
// ("D" and its word), 2 none; and their names.
constexpr const char* kSignallings[3] = {"ctcss", "dcs", "none"};

int signalling_of(const std::string& kind) {
  const std::string tone = kind.substr(kind.find(',') + 1);
  if (tone.empty() || tone == "none") return 2;
  return tone[0] == 'D' ? 1 : 0;
}

// How far a keying's lock-up (tone-free, as the scorer takes it) lies from
// its radio's mean, against how far the radios' means lie from their
// design's, for each kind of signalling: rms in sample steps over samples
// 4..150, where the lock-up stands. Where the first is the larger, the
// waveform can part a design's units little, however it is weighed.
template <typename Raw>
void lockup_spread(const std::vector<Raw>& files, const std::map<std::string, std::string>& kinds,
                   const std::vector<std::string>& names) {
  constexpr int kFrom = 4, kTo = 150;
  struct Sum {
    std::vector<double> mean = std::vector<double>(kTo - kFrom, 0.0);
    int n = 0;
  };
  std::map<int, Sum> radios;           // by radio
  std::map<std::string, Sum> designs;  // by design and signalling
  std::map<int, std::string> kind_of;  // a radio's
  std::vector<std::vector<double>> form(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto kind = kinds.find(names[i]);
    if (kind == kinds.end() || files[i].signalling < 0) return;
    ident::KeyUpMeasures m;
    if (files[i].t.from > 0)
      ident::key_up_from_fit(files[i].bytes, int(std::min<long>(files[i].n, 600)),
                             ident::key_up_fit(files[i].t), &m);
    else
      ident::measure_key_up(files[i].bytes, int(std::min<long>(files[i].n, 600)), &m);
    if (!m.valid) return;
    form[i].assign(m.residual + kFrom, m.residual + kTo);
    Sum& r = radios[files[i].radio];
    for (int k = 0; k < kTo - kFrom; ++k) r.mean[size_t(k)] += form[i][size_t(k)];
    ++r.n;
    kind_of[files[i].radio] = kind->second;
  }
  for (auto& [radio, r] : radios) {
    for (double& v : r.mean) v /= r.n;
    Sum& d = designs[kind_of[radio]];
    for (int k = 0; k < kTo - kFrom; ++k) d.mean[size_t(k)] += r.mean[size_t(k)];
    ++d.n;
  }
  for (auto& [kind, d] : designs)
    for (double& v : d.mean) v /= d.n;
  // Per kind of signalling, per sample: the keyings' variance about their
  // radio's mean (n - 1 of a radio's n keyings), and the radios' means'
  // about their kind's (m - 1 of a kind's m radios), less what a mean of n
  // keyings keeps of the first.
  double keying[3] = {}, keying_dof[3] = {}, radio[3] = {}, radio_dof[3] = {};
  double inverse_n[3] = {}, radios_n[3] = {};
  constexpr int kN = kTo - kFrom;
  for (size_t i = 0; i < files.size(); ++i) {
    const Sum& r = radios[files[i].radio];
    for (int k = 0; k < kN; ++k) {
      const double e = form[i][size_t(k)] - r.mean[size_t(k)];
      keying[files[i].signalling] += e * e / kN;
    }
  }
  for (const auto& [id, r] : radios) {
    const int s = signalling_of(kind_of[id]);
    keying_dof[s] += r.n - 1;
    const Sum& d = designs[kind_of[id]];
    if (d.n < 2) continue;  // a radio alone of its kind parts from nothing
    for (int k = 0; k < kN; ++k) {
      const double e = r.mean[size_t(k)] - d.mean[size_t(k)];
      radio[s] += e * e / kN;
    }
    radio_dof[s] += double(d.n - 1) / d.n;
    inverse_n[s] += 1.0 / r.n;
    ++radios_n[s];
  }
  std::string shown;
  for (int s = 0; s < 3; ++s) {
    if (keying_dof[s] <= 0 || radio_dof[s] <= 0) continue;
    const double within = keying[s] / keying_dof[s];
    const double apart = radio[s] / radio_dof[s] - within * inverse_n[s] / radios_n[s];
    char part[64];
    std::snprintf(part, sizeof part, "%s %s %.2f, %.2f", shown.empty() ? "" : ";", kSignallings[s],
                  std::sqrt(within), std::sqrt(std::max(0.0, apart)));
    shown += part;
  }
  if (!shown.empty())
    std::printf(
        "  lock-up, rms steps over samples %d..%d, a keying from its radio and radios of one "
        "design and signalling apart:%s\n",
        kFrom, kTo, shown.c_str());
}

// What the raw waveform alone names of the queries of radios with no tone:
// each against every other file of a radio with no tone (as if that were
// known), nearest by mean square over samples 10..120 (after the carrier's
// rise, while the lock-up stands), at the best lag the marks allow, each
// less its level over samples 200..600. A plain reading of what the
// lock-up holds of these radios, beside the fused score's figure for them.
template <typename Raw>
void nearest_keying(const std::vector<Raw>& files, int jitter) {
  constexpr int kFrom = 10, kTo = 120, kLevelFrom = 200, kLevelTo = 600;
  const int lags = 2 * jitter;
  std::vector<size_t> none;
  std::vector<std::vector<double>> form(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].signalling != 2 || files[i].n < kLevelTo) continue;
    none.push_back(i);
    double level = 0;
    for (int k = kLevelFrom; k < kLevelTo; ++k) level += files[i].bytes[k];
    level /= kLevelTo - kLevelFrom;
    for (int k = 0; k < kLevelTo; ++k) form[i].push_back(files[i].bytes[k] - level);
  }
  if (none.size() < 2) return;
  int right = 0;
  for (size_t q : none) {
    double best = 1e300;
    size_t at = q;
    for (size_t c : none) {
      if (c == q) continue;
      for (int lag = -lags; lag <= lags; ++lag) {
        const int from = std::max(kFrom, -lag), to = std::min(kTo, kLevelTo - lag);
        double e = 0;
        for (int k = from; k < to; ++k) {
          const double d = form[q][size_t(k)] - form[c][size_t(k + lag)];
          e += d * d;
        }
        e /= to - from;
        if (e < best) best = e, at = c;
      }
    }
    right += files[at].radio == files[q].radio;
  }
  std::printf(
      "  no tone, by the raw waveform alone (nearest keying of a radio with no tone, samples "
      "%d..%d, lags up to %d): top1 %.1f %% of %zu\n",
      kFrom, kTo, lags, pct(right, int(none.size())), none.size());
}

// How far apart the radios' levels lie (their means' range over their
// count), how far a keying's lies from its radio's (rms), and what the
// fits' errors say of that: each radio's measures as (level, error).
void level_spread(const char* what,
                  const std::map<int, std::vector<std::pair<double, double>>>& levels) {
  double sum = 0, dof = 0, se2 = 0, lo = 1e300, hi = -1e300;
  int measures = 0;
  for (const auto& [radio, v] : levels) {
    double mean = 0;
    for (const auto& [l, se] : v) mean += l / double(v.size()), se2 += se * se, ++measures;
    for (const auto& [l, se] : v) sum += (l - mean) * (l - mean);
    dof += double(v.size()) - 1;
    lo = std::min(lo, mean), hi = std::max(hi, mean);
  }
  if (levels.size() < 2 || dof <= 0) return;
  std::printf(
      "  %s: %zu radios' %.2f..%.2f steps (%.3f apart on average), a keying %.3f from its "
      "radio's (rms; its fit's error says %.3f)\n",
      what, levels.size(), lo, hi, (hi - lo) / double(levels.size() - 1), std::sqrt(sum / dof),
      std::sqrt(se2 / measures));
}

// What separates the radios of a family at all, and what tops the lists: each
// measure's top-1 alone (leave one out), the fused score's for each kind of
// signalling, how often the measures find the tone, and the files that come first for the most
// queries under the fused score, with what was measured of them. For looking, not for choosing.
void diagnose(const fs::path& dir, uint32_t seed, const char* family, double snr, int jitter) {
  if (!make_library(dir, family, seed, snr, jitter)) return;
  std::vector<std::string> names;
  ident::for_each_match((dir / "*.G*").string(), [&](const pc::dos::FindData& found) {
    names.push_back(found.name);
    return true;
  });
  struct Raw {
    int radio;
    uint8_t bytes[ident::kToneClipSamples];
    long n;
    ident::KeyUpMeasures m;
    ident::ToneMeasure t;  // over the whole key-up clip, joined with the key-down clip's
    ident::DcsMeasure d;   // a DCS code's level over them, where no tone was found
    int signalling;        // signalling_of its radio
    uint8_t down[ident::kToneClipSamples];
    long down_n;
  };
  std::vector<Raw> files(names.size());
  const std::map<std::string, std::string> kinds = kinds_of(dir);
  int joined = 0;  // files whose key-down clip's measure was joined with the key-up clip's
  int word_bits = 0, words_joined = 0;  // a DCS code's boundaries read; words the key-down added to
  for (size_t i = 0; i < names.size(); ++i) {
    auto f = pc::dos::File::open_read((dir / names[i]).string());
    if (!f) return;
    files[i].radio = transmitter_of(names[i]);
    const auto kind = kinds.find(names[i]);
    files[i].signalling = kind == kinds.end() ? -1 : signalling_of(kind->second);
    files[i].n = ident::read_samples(*f, 0, files[i].bytes, ident::kToneClipSamples);
    files[i].down_n = read_key_down(*f, files[i].down);
    ident::measure_key_up(files[i].bytes, int(std::min<long>(files[i].n, 600)), &files[i].m);
    ident::measure_signalling(files[i].bytes, int(files[i].n), files[i].down, int(files[i].down_n),
                              &files[i].t, &files[i].d);
    ident::ToneMeasure up_tone;
    ident::DcsMeasure up_dcs;
    ident::measure_signalling(files[i].bytes, int(files[i].n), nullptr, 0, &up_tone, &up_dcs);
    joined += files[i].t.level_se < up_tone.level_se || files[i].d.level_se < up_dcs.level_se;
    word_bits += ident::dcs_bits_read(files[i].d);
    words_joined += ident::dcs_bits_read(files[i].d) > ident::dcs_bits_read(up_dcs);
  }
  constexpr int kD = 13;
  const char* labels[kD] = {"specified", "as marked",  "correlation", "early",     "tone",
                            "offset",    "tone level", "dc level",    "clip tone", "clip level",
                            "dcs level", "dcs word",   "fused"};
  int dcs_found = 0;
  for (const Raw& r : files) dcs_found += r.d.level > 0;
  int right[kD] = {};
  int by_signalling[3][2] = {};                // queries of each signalling: fused right, all
  std::map<size_t, std::pair<int, int>> tops;  // file: queries topped, of them wrong
  int tone_found = 0, same_tone_agree = 0, same_pairs = 0, clip_tone_found = 0;
  int own_none_tone = 0, own_none_no_tone = 0;  // own radio's best at or below 6,000
  ident::CompareBuffers b;
  for (size_t q = 0; q < files.size(); ++q) {
    tone_found += files[q].m.tone_hz > 0;
    clip_tone_found += files[q].t.hz > 0;
    ident::load_reference(b, files[q].bytes, std::min<long>(files[q].n, 600), files[q].bytes, 0);
    ident::set_reference_key_up(b, files[q].bytes, files[q].n);
    ident::set_reference_key_down(b, files[q].down, files[q].down_n);
    double best[kD], own_best = -1;
    bool own_best_tone = false;
    size_t at[kD] = {};
    for (double& v : best) v = -1e300;
    for (size_t c = 0; c < files.size(); ++c) {
      if (q == c) continue;
      const ident::KeyUpFeatures f = ident::key_up_features(
          b, files[c].bytes, files[c].n, INT32_MIN, files[c].down, files[c].down_n);
      const double x[kD] = {double(f.specified),
                            double(f.specified_as_marked),
                            f.correlation,
                            f.early,
                            double(f.tone),
                            f.offset,
                            -std::abs(files[q].m.tone_level - files[c].m.tone_level),
                            -std::abs(files[q].m.fit.dc - files[c].m.fit.dc),
                            ident::tone_frequency_llr(files[q].t, files[c].t),
                            ident::tone_level_llr(files[q].t, files[c].t),
                            ident::dcs_llr(files[q].t, files[q].d, files[c].t, files[c].d),
                            ident::dcs_word_llr(files[q].t, files[q].d, files[c].t, files[c].d),
                            double(ident::fused_key_up_score(f))};
      for (int k = 0; k < kD; ++k)
        if (x[k] > best[k]) best[k] = x[k], at[k] = c;
      if (files[q].radio == files[c].radio) {
        if (x[kD - 1] > own_best) own_best = x[kD - 1], own_best_tone = f.tone != 0;
        ++same_pairs;
        same_tone_agree += f.tone > 0;
      }
    }
    for (int k = 0; k < kD; ++k) right[k] += files[at[k]].radio == files[q].radio;
    if (files[q].signalling >= 0) {
      by_signalling[files[q].signalling][0] += files[at[kD - 1]].radio == files[q].radio;
      ++by_signalling[files[q].signalling][1];
    }
    if (own_best <= 6000) ++(own_best_tone ? own_none_tone : own_none_no_tone);
    auto& t = tops[at[kD - 1]];
    ++t.first;
    t.second += files[at[kD - 1]].radio != files[q].radio;
  }
  const int nq = int(files.size());
  std::printf(
      "%s %.0f dB jitter %d, seed %u: tone found in %.1f %% of the files (over the clip "
      "%.1f %%, a DCS code where none %.1f %%; the key-down clip's joined in %.1f %%); same "
      "radio, tones agree in %.1f %% of pairs\n",
      family, snr, jitter, seed, pct(tone_found, nq), pct(clip_tone_found, nq), pct(dcs_found, nq),
      pct(joined, nq), pct(same_tone_agree, same_pairs));
  if (dcs_found > 0)
    std::printf(
        "  a code's word: %.1f of 23 boundaries read on average, the key-down clip's laid on "
        "in %.1f %% of the files with a code\n",
        double(word_bits) / dcs_found, pct(words_joined, dcs_found));
  for (int k = 0; k < kD; ++k)
    std::printf("  %-12s alone: top1 %5.1f %%\n", labels[k], pct(right[k], nq));
  std::printf("  fused by signalling:");
  for (int k = 0, shown = 0; k < 3; ++k)
    if (by_signalling[k][1] > 0)
      std::printf("%s %s %.1f %% of %d", shown++ ? "," : "", kSignallings[k],
                  pct(by_signalling[k][0], by_signalling[k][1]), by_signalling[k][1]);
  std::printf("\n");
  lockup_spread(files, kinds, names);
  nearest_keying(files, jitter);
  // The tone's level over both clips, and a DCS code's where no tone was found.
  std::map<int, std::vector<std::pair<double, double>>> tone_levels, code_levels;
  for (const Raw& r : files) {
    if (r.t.hz > 0) tone_levels[r.radio].push_back({r.t.level, r.t.level_se});
    if (r.t.hz <= 0 && r.d.level > 0) code_levels[r.radio].push_back({r.d.level, r.d.level_se});
  }
  level_spread("tone level", tone_levels);
  level_spread("dcs level", code_levels);
  std::printf(
      "  own radio's best at or below 6,000: %d queries with a tone on both sides, %d "
      "without\n",
      own_none_tone, own_none_no_tone);
  std::vector<std::pair<int, size_t>> order;
  for (const auto& [file, t] : tops) order.push_back({t.first, file});
  std::sort(order.rbegin(), order.rend());
  for (size_t i = 0; i < std::min<size_t>(5, order.size()); ++i) {
    const Raw& r = files[order[i].second];
    double e = 0;
    for (int k = 10; k < r.m.samples; ++k) e += double(r.m.residual[k]) * r.m.residual[k];
    std::printf(
        "  first for %3d queries (%3d wrong): %s  tone %.2f Hz level %.2f dc %.2f "
        "residual rms %.2f\n",
        order[i].first, tops[order[i].second].second, names[order[i].second].c_str(), r.m.tone_hz,
        r.m.tone_level, r.m.fit.dc, std::sqrt(e / std::max(1, r.m.samples - 10)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = 1001;  // the report seeds; tuning used 1
  bool tuning = false, diagnosing = false;
  int only_jitter = -1;  // -1: both
  fs::path keep;
  std::string only_family;  // empty: every family
  double only_snr = 0;      // 0: every SNR
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--tune") {
      tuning = true;
    } else if (a == "--diagnose") {
      diagnosing = true;
    } else if (a == "--jitter" && i + 1 < argc) {
      only_jitter = std::atoi(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--family" && i + 1 < argc) {
      only_family = argv[++i];
    } else if (a == "--snr" && i + 1 < argc) {
      only_snr = std::atof(argv[++i]);
    } else if (a == "--hum" && i + 1 < argc &&
               std::string(argv[i + 1]).find_first_not_of("0123456789.,") == std::string::npos) {
      g_hum = argv[++i];  // goes into a shell command: digits, '.' and ',' only
    } else if (a == "--fading" && i + 1 < argc &&
               std::string(argv[i + 1]).find_first_not_of("0123456789.,") == std::string::npos) {
      g_fading = argv[++i];  // as --hum
    } else if (a == "--voice" && i + 1 < argc && std::strcmp(argv[i + 1], "pitched") == 0) {
      g_pitched = true;
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: bench_ident [--seed N] [--tune | --diagnose [--jitter N]] [--keep DIR] "
                   "[--family NAME] "
                   "[--snr DB] [--hum STEPS[,HZ]] [--fading HZ[,K]] [--voice pitched]\n");
      return 2;
    }
  }
  // A folder of this run's own: benches run side by side on a shared machine.
  const fs::path dir =
      keep.empty() ? fs::temp_directory_path() / ("bench_ident_lib." + std::to_string(getpid()))
                   : keep;
  const auto t0 = std::chrono::steady_clock::now();
  if (diagnosing) {
    for (const char* family : kFamilies)
      for (double snr : {40.0, 30.0, 20.0, 10.0})
        for (int jitter : {0, 20})
          if ((only_family.empty() || only_family == family) && (!only_snr || only_snr == snr) &&
              (only_jitter < 0 || only_jitter == jitter))
            diagnose(dir, seed, family, snr, jitter);
    if (keep.empty()) fs::remove_all(dir);
    return 0;
  }
  if (tuning) {
    tune(dir, seed == 1001 ? 1 : seed, only_family.empty() ? kTunedFamily : only_family.c_str());
    if (keep.empty()) fs::remove_all(dir);
    return 0;
  }
  std::printf("leave-one-out over %d x %d clips, seed %u, COMPARE %d; tuned on %s%s%s%s%s%s\n",
              kTransmitters, kKeyings, seed, kCompare, kTunedFamily,
              g_hum.empty() ? "" : "; mains hum ", g_hum.c_str(),
              g_fading.empty() ? "" : "; fading ", g_fading.c_str(),
              g_pitched ? "; pitched voice" : "");
  Figures held_out;  // spectral, G's order, 20 dB, jitter 20, every held-out family
  for (const char* family : kFamilies)
    for (double snr : {30.0, 20.0, 10.0})
      for (int jitter : {0, 20}) {
        if ((!only_family.empty() && only_family != family) || (only_snr && only_snr != snr))
          continue;
        if (!can_make(family)) continue;
        if (!make_library(dir, family, seed, snr, jitter)) {
          std::fprintf(stderr, "bench_ident: rg_synth failed\n");
          return 1;
        }
        for (ident::Scorer s : {ident::Scorer::Specified, ident::Scorer::Spectral}) {
          const Result r = leave_one_out(dir, s);
          print_row(family, ident::scorer_name(s), snr, jitter, "SOT", r.by_sot);
          print_row(family, ident::scorer_name(s), snr, jitter, "SOT+EOT", r.by_total);
          if (snr == 20 && jitter == 20)
            std::printf("%-8s %-10s scoring, warm: %.3f s per 10,000 library files\n", family,
                        ident::scorer_name(s), r.seconds_per_10k);
          if (s == ident::Scorer::Spectral && snr == 20 && jitter == 20 &&
              std::string(standing(family)) == "held-out") {
            held_out.queries += r.by_sot.queries;
            held_out.top1 += r.by_sot.top1;
          }
        }
        std::fflush(stdout);
      }
  if (keep.empty()) fs::remove_all(dir);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("run time %.1f s\n", secs);
  if (held_out.queries == 0)
    std::printf("ident: top1 n/a (spectral, held-out families, 20 dB, jitter 20: none was run)\n");
  else
    std::printf("ident: top1 %.1f %% (spectral, held-out families, 20 dB, jitter 20)\n",
                pct(held_out.top1, held_out.queries));
  return 0;
}
