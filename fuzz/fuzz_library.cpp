// A library file (any bytes, any length) scored against a reference through
// the public entry point both scorers share, as G, Alt-G and rgident call it.
// The input is the reference's key-up and key-down windows, the mark, then
// the library file. Scores stay on the 0..28,000 scale, the key-down is
// scored only when the key-up passed, a passed score is exact whatever the
// threshold, and a file scores the same after another file was scored.
#include <algorithm>
#include <string>

#include "fuzz_util.h"
#include "ident/base/compare.h"
#include "ident/base/library.h"

namespace {

constexpr int32_t kTop = 28000;

void check_scores(const ident::FileScores& s, int32_t compare) {
  FUZZ_CHECK(s.open_errno == 0);
  FUZZ_CHECK(s.sot_score >= 0 && s.sot_score <= kTop);
  FUZZ_CHECK(s.eot_score >= 0 && s.eot_score <= kTop);
  FUZZ_CHECK(s.passed == (s.sot_score > compare));
  if (!s.passed) FUZZ_CHECK(s.eot_score == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Split parts = fuzz::split_at(data, size, "\n--file--\n");
  const auto* ref = reinterpret_cast<const uint8_t*>(parts.first.data());
  const long ref_n = long(parts.first.size());
  const long sot_n = std::min<long>(ref_n, ident::kSignatureSamples);
  const long eot_n = std::min<long>(ref_n - sot_n, ident::kSignatureSamples);

  static const std::string file = fuzz::scratch_path("FUZZ");
  static const std::string other = fuzz::scratch_path("OTHER");
  fuzz::write_file(file, reinterpret_cast<const uint8_t*>(parts.second.data()),
                   parts.second.size());
  // Another file in between, so that a score leaning on what the buffers
  // held before shows.
  fuzz::write_file(other, ref, size_t(ref_n));

  for (ident::Scorer scorer : {ident::Scorer::Specified, ident::Scorer::Spectral}) {
    ident::CompareBuffers b;
    ident::load_reference(b, ref, sot_n, ref + sot_n, eot_n);
    const ident::FileScores all = ident::score_file(b, file, 0, scorer);
    check_scores(all, 0);
    check_scores(ident::score_file(b, other, 0, scorer), 0);
    const ident::FileScores again = ident::score_file(b, file, 0, scorer);
    FUZZ_CHECK(again.sot_score == all.sot_score && again.eot_score == all.eot_score);
    if (all.sot_score > 0) {
      const int32_t compare = all.sot_score - 1;
      const ident::FileScores just = ident::score_file(b, file, compare, scorer);
      check_scores(just, compare);
      FUZZ_CHECK(just.sot_score == all.sot_score && just.eot_score == all.eot_score);
    }
  }
  return 0;
}
