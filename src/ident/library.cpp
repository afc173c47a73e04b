#include "ident/library.h"

#include <algorithm>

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

void load_reference(CompareBuffers& b, pc::dos::File& file, int32_t sot_pos) {
  for (uint8_t* buf : {b.raw, b.ref_sot, b.candidate, b.ref_eot}) reset_zero_level(buf);
  clean_window(b, file, sot_pos < 0 ? 0 : sot_pos, b.ref_sot);
  // The raw buffer is not reset in between: a short EOT read leaves the SOT
  // samples after it, which only the sample after the window can see, and
  // that one is the zero level as both windows start no later than 600
  // before the end.
  if (file.is_open()) clean_window(b, file, eot_start(file.length().value_or(0)), b.ref_eot);
}

FileScores score_file(CompareBuffers& b, std::string_view path, int32_t compare) {
  FileScores s;
  auto opened = pc::dos::File::open_read(path);
  if (!opened) {
    s.open_errno = opened.error().sys_errno;
    return s;
  }
  pc::dos::File& file = *opened;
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

std::vector<LibraryHit> score_library(std::string_view folder, CompareBuffers& b, int32_t compare) {
  std::string dir(folder);
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  std::vector<LibraryHit> hits;
  for (const char* pattern : kLibraryPatterns) {
    for_each_match(dir + pattern, [&](const pc::dos::FindData& found) {
      FileScores s = score_file(b, dir + found.name, compare);
      if (s.passed) hits.push_back({found.name, s.sot_score, s.eot_score});
      return true;
    });
  }
  return hits;
}

}  // namespace ident
