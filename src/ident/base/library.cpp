#include "ident/base/library.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "ident/base/spectral.h"

namespace ident {

long read_samples(pc::dos::File& file, long pos, uint8_t* buf, long n) {
  if (!file.is_open() || pos < 0 || n <= 0) return 0;
  if (!file.seek(pos)) return 0;
  // A failed read counts as nothing read.
  return std::max<long>(0, file.read(buf, static_cast<size_t>(n)).value_or(0));
}

long eot_start(long length_samples) {
  return length_samples > kSignatureSamples ? length_samples - kSignatureSamples : 0;
}

namespace {

// Reads a window into raw and cleans what was read into `out`.
void clean_window(CompareBuffers& b, pc::dos::File& file, long pos, uint8_t* out) {
  const long got = read_samples(file, pos, b.raw, kSignatureSamples);
  REMOVE_NOISE(b.raw, out, static_cast<int16_t>(got));
}

}  // namespace

void load_reference(CompareBuffers& b, const uint8_t* sot, long sot_n, const uint8_t* eot,
                    long eot_n) {
  sot_n = std::clamp<long>(sot_n, 0, kSignatureSamples);
  eot_n = std::clamp<long>(eot_n, 0, kSignatureSamples);
  for (uint8_t* buf : {b.raw, b.ref_sot, b.candidate, b.ref_eot}) reset_zero_level(buf);
  // Copied first: the caller's windows may be these very buffers.
  if (sot_n > 0 && sot != b.ref_sot_raw) memmove(b.ref_sot_raw, sot, static_cast<size_t>(sot_n));
  if (eot_n > 0 && eot != b.ref_eot_raw) memmove(b.ref_eot_raw, eot, static_cast<size_t>(eot_n));
  b.ref_sot_count = static_cast<int16_t>(sot_n);
  b.ref_eot_count = static_cast<int16_t>(eot_n);
  // Each window goes through raw as a file read would put it there. Raw is
  // not reset in between: a short EOT window leaves SOT samples after it,
  // which only the sample after the window can see, and that one is the
  // zero level as both windows start no later than 600 before the end.
  memcpy(b.raw, b.ref_sot_raw, static_cast<size_t>(sot_n));
  REMOVE_NOISE(b.raw, b.ref_sot, static_cast<int16_t>(sot_n));
  memcpy(b.raw, b.ref_eot_raw, static_cast<size_t>(eot_n));
  REMOVE_NOISE(b.raw, b.ref_eot, static_cast<int16_t>(eot_n));
}

void load_reference(CompareBuffers& b, pc::dos::File& file, int32_t sot_pos) {
  uint8_t sot[kSignatureSamples], eot[kSignatureSamples];
  const long sot_n = read_samples(file, sot_pos < 0 ? 0 : sot_pos, sot, kSignatureSamples);
  long eot_n = 0;
  if (file.is_open())
    eot_n = read_samples(file, eot_start(file.length().value_or(0)), eot, kSignatureSamples);
  load_reference(b, sot, sot_n, eot, eot_n);
}

namespace {

// The reference's spectra, made again only when its raw windows change: a
// search scores one reference against every file.
struct ReferenceSpectra {
  uint8_t sot[kSignatureSamples] = {}, eot[kSignatureSamples] = {};
  int16_t sot_count = -1, eot_count = -1;
  uint64_t params = 0;
  Spectrum sot_spectrum, eot_spectrum;
};

const ReferenceSpectra& reference_spectra(const CompareBuffers& b) {
  thread_local ReferenceSpectra r;
  const auto same = [](const uint8_t* a, int16_t na, const uint8_t* c, int16_t nc) {
    return na == nc && memcmp(a, c, static_cast<size_t>(std::max<int16_t>(na, 0))) == 0;
  };
  if (r.params != spectral_params_key())
    r.params = spectral_params_key(), r.sot_count = -1, r.eot_count = -1;
  if (!same(r.sot, r.sot_count, b.ref_sot_raw, b.ref_sot_count)) {
    r.sot_count = b.ref_sot_count;
    memcpy(r.sot, b.ref_sot_raw, sizeof r.sot);
    window_spectrum(r.sot, r.sot_count, WindowKind::KeyUp, &r.sot_spectrum);
  }
  if (!same(r.eot, r.eot_count, b.ref_eot_raw, b.ref_eot_count)) {
    r.eot_count = b.ref_eot_count;
    memcpy(r.eot, b.ref_eot_raw, sizeof r.eot);
    window_spectrum(r.eot, r.eot_count, WindowKind::KeyDown, &r.eot_spectrum);
  }
  return r;
}

// A library file's spectra, kept by the window's bytes: a run of searches
// (rgident --log, the benchmark) scores the same files again and again.
const Spectrum& candidate_spectrum(const uint8_t* samples, int n, WindowKind kind) {
  struct Entry {
    uint8_t bytes[kSignatureSamples];
    int n = -1;
    WindowKind kind = WindowKind::KeyUp;
    uint64_t params = 0;
    Spectrum spectrum;
  };
  thread_local std::unordered_map<uint64_t, Entry> cache;
  n = std::clamp(n, 0, kSignatureSamples);
  const uint64_t params = spectral_params_key();
  uint64_t h = params ^ (static_cast<uint64_t>(n) << 1 | (kind == WindowKind::KeyDown));
  for (int i = 0; i < n; ++i) h = (h ^ samples[i]) * 1099511628211ull;
  if (cache.size() > 8192) cache.clear();  // bounded; refilled on the next search
  Entry& e = cache[h];
  if (e.n != n || e.kind != kind || e.params != params ||
      memcmp(e.bytes, samples, static_cast<size_t>(n)) != 0) {
    memcpy(e.bytes, samples, static_cast<size_t>(n));
    e.n = n;
    e.kind = kind;
    e.params = params;
    window_spectrum(samples, n, kind, &e.spectrum);
  }
  return e.spectrum;
}

FileScores score_spectral(CompareBuffers& b, pc::dos::File& file, int32_t compare) {
  FileScores s;
  const ReferenceSpectra& ref = reference_spectra(b);
  long got = std::max<long>(0, file.read(b.raw, kSignatureSamples).value_or(0));
  s.sot_score = spectral_score(ref.sot_spectrum,
                               candidate_spectrum(b.raw, static_cast<int>(got), WindowKind::KeyUp));
  s.passed = s.sot_score > compare;
  if (!s.passed) return s;
  got = read_samples(file, eot_start(file.length().value_or(0)), b.raw, kSignatureSamples);
  s.eot_score = spectral_score(
      ref.eot_spectrum, candidate_spectrum(b.raw, static_cast<int>(got), WindowKind::KeyDown));
  return s;
}

}  // namespace

FileScores score_file(CompareBuffers& b, std::string_view path, int32_t compare, Scorer scorer) {
  FileScores s;
  auto opened = pc::dos::File::open_read(path);
  if (!opened) {
    s.open_errno = opened.error().sys_errno;
    return s;
  }
  pc::dos::File& file = *opened;
  if (scorer == Scorer::Spectral) return score_spectral(b, file, compare);
  reset_zero_level(b.raw);
  reset_zero_level(b.candidate);
  // Just opened, the file reads from its start without a seek.
  const long got = std::max<long>(0, file.read(b.raw, kSignatureSamples).value_or(0));
  REMOVE_NOISE(b.raw, b.candidate, static_cast<int16_t>(got));
  // Below the threshold only "not listed" matters: the scoring may stop early.
  s.sot_score = SCORE_MATCH_ABOVE(b.ref_sot, b.candidate, kScorePositions, compare);
  s.passed = s.sot_score > compare;
  if (!s.passed) return s;
  reset_zero_level(b.raw);
  reset_zero_level(b.candidate);
  clean_window(b, file, eot_start(file.length().value_or(0)), b.candidate);
  s.eot_score = SCORE_MATCH(b.ref_eot, b.candidate, kScorePositions);
  return s;
}

void for_each_match(std::string_view pattern,
                    const std::function<bool(const pc::dos::FindData& found)>& visit) {
  pc::dos::DirSearch search(pc::dos::DirSearch::Details::NameOnly);
  for (bool more = search.first(pattern); more; more = search.next())
    if (!visit(search.found())) return;
}

namespace {

std::string folder_prefix(std::string_view folder) {
  std::string dir(folder);
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

}  // namespace

std::vector<LibraryHit> score_library(std::string_view folder, CompareBuffers& b, int32_t compare,
                                      Scorer scorer) {
  const std::string dir = folder_prefix(folder);
  std::vector<LibraryHit> hits;
  for (const char* pattern : kLibraryPatterns) {
    for_each_match(dir + pattern, [&](const pc::dos::FindData& found) {
      FileScores s = score_file(b, dir + found.name, compare, scorer);
      if (s.passed) hits.push_back({found.name, s.sot_score, s.eot_score});
      return true;
    });
  }
  return hits;
}

void end_go_find(GoFindList& go) {
  go_find_entry& e = go.entries[go.go_find_count];
  e.sot_score = 0;
  memset(e.name, 0, sizeof e.name);
  memcpy(e.name, "END", 3);
}

void add_go_find(GoFindList& go, std::string_view name, int32_t sot_score, int32_t eot_score) {
  go_find_entry& e = go.entries[go.go_find_count];
  e.sot_score = sot_score;
  e.eot_score = eot_score;
  memset(e.name, 0, sizeof e.name);
  memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name - 1));
  ++go.go_find_count;
}

void sort_go_find(GoFindList& go, int (*order)(const go_find_entry&, const go_find_entry&)) {
  std::stable_sort(
      go.entries, go.entries + go.go_find_count,
      [order](const go_find_entry& a, const go_find_entry& b) { return order(a, b) < 0; });
}

GoFindRun SEARCH_LIBRARY_LIST(GoFindList& go, std::string_view folder, CompareBuffers& b,
                              int32_t compare, Scorer scorer,
                              const std::function<void(const std::string& name)>& each_file) {
  const std::string dir = folder_prefix(folder);
  GoFindRun run;
  go.go_find_count = 0;
  for (const char* pattern : kLibraryPatterns) {
    for_each_match(dir + pattern, [&](const pc::dos::FindData& found) {
      if (each_file) each_file(found.name);
      const FileScores s = score_file(b, dir + found.name, compare, scorer);
      if (s.open_errno != 0) run.unreadable.push_back(found.name);
      if (!s.passed) return true;
      add_go_find(go, found.name, s.sot_score, s.eot_score);
      run.full = go.go_find_count >= kGoFindMax;
      return !run.full;
    });
    if (run.full) break;
  }
  end_go_find(go);
  sort_go_find(go, COMPARE_SOT);
  return run;
}

}  // namespace ident
