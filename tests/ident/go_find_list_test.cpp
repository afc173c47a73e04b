// The go-find list without a screen (what rgident prints) against G's own,
// for both scorers and up to the 300 limit; the spectral scorer's tolerance
// of the marks' offset and of level, and the scorer names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ident/base/go_find.h"
#include "ident/base/library.h"
#include "ident/base/spectral.h"
#include "ident/search.h"
#include "ident_fixture.h"

namespace ident_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A key-up like rg_synth's: open-squelch noise for `lead` samples, then a
// ringing at `hz` decaying over `decay` samples around the level 128, with
// a gain; `length` samples in all.
std::vector<uint8_t> ring(size_t length, int lead, double hz, double decay, double gain,
                          uint32_t seed) {
  std::vector<uint8_t> f(length);
  uint32_t s = seed;
  for (size_t i = 0; i < length; ++i) {
    s = s * 1664525u + 1013904223u;
    const long t = long(i) - lead;
    double x = t < 0 ? ((s >> 8) % 150) - 75.0
                     : gain * 50 * std::exp(-t / decay) * std::cos(2 * kPi * hz * t / 10000) +
                           gain * 3 * std::sin(2 * kPi * 100 * t / 10000);
    f[i] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, 128 + x))));
  }
  return f;
}

std::vector<std::pair<std::string, int32_t>> entries(const ident::GoFindList& go) {
  std::vector<std::pair<std::string, int32_t>> v;
  for (int i = 0; i < go.go_find_count; ++i) {
    v.emplace_back(std::string(go.entries[i].name, strnlen(go.entries[i].name, 16)),
                   go.entries[i].sot_score);
    v.emplace_back("eot", go.entries[i].eot_score);
  }
  // The end marker: its name and SOT score (its EOT score is whatever was there).
  const ident::go_find_entry& end = go.entries[go.go_find_count];
  v.emplace_back(std::string(end.name, strnlen(end.name, 16)), end.sot_score);
  return v;
}

class GoFindList : public IdentTest {
 protected:
  void SetUp() override {
    IdentTest::SetUp();
    p->cfg.S.COMPARE = 6000;
    write("BOTTOM.RAW", ring(3000, 0, 700, 150, 1, 1));
    open("", "BOTTOM.RAW");
  }
  // G on the Program, answering every key it waits for.
  ident::GoFindList g(ident::Scorer scorer) {
    p->ident.scorer = scorer;
    for (int i = 0; i < 4; ++i) keys.answers.push_back(ch('x'));
    ident::SEARCH_LIBRARY(*p);
    return p->go;
  }
  ident::GoFindList plain(ident::Scorer scorer) {
    ident::CompareBuffers b;
    auto ref = pc::dos::File::open_read("BOTTOM.RAW");
    EXPECT_TRUE(ref);
    ident::load_reference(b, *ref, 0);
    ident::GoFindList go;
    ident::SEARCH_LIBRARY_LIST(go, "", b, p->cfg.S.COMPARE, scorer);
    return go;
  }
};

TEST_F(GoFindList, EqualsTheListOfGForBothScorers) {
  // Rings of many frequencies and levels, copies for ties, both passes.
  for (int i = 0; i < 40; ++i) {
    const std::string name = i % 3 ? "R" + std::to_string(i) + ".G" + std::to_string(i % 7)
                                   : "PLAIN" + std::to_string(i);
    write(name, ring(2400, i % 30, 300 + 25 * i, 60 + 5 * i, 0.5 + 0.02 * i, uint32_t(i)));
    if (i % 5 == 0)
      write("TIE" + std::to_string(i),
            ring(2400, i % 30, 300 + 25 * i, 60 + 5 * i, 0.5 + 0.02 * i, uint32_t(i)));
  }
  write("NOTES.TXT", ring(2400, 0, 700, 150, 1, 1));  // not a library name
  for (ident::Scorer s : {ident::Scorer::Specified, ident::Scorer::Spectral}) {
    SCOPED_TRACE(ident::scorer_name(s));
    // Spectral scores of unlike rings lie far below 6,000: every file passes.
    p->cfg.S.COMPARE = s == ident::Scorer::Spectral ? -1 : 6000;
    const ident::GoFindList expected = g(s);
    ASSERT_GT(expected.go_find_count, 3);
    EXPECT_EQ(entries(plain(s)), entries(expected));
  }
}

TEST_F(GoFindList, StopsAtThreeHundredAsGDoes) {
  p->cfg.S.COMPARE = 1000;  // every file passes
  for (int i = 0; i < 305; ++i)
    write("F" + std::to_string(i), ring(700, 0, 700 + (i % 9), 150, 1, uint32_t(i)));
  write("LATE.G1", ring(700, 0, 700, 150, 1, 1));
  const ident::GoFindList expected = g(ident::Scorer::Specified);
  ASSERT_EQ(expected.go_find_count, 300);
  ident::CompareBuffers b;
  auto ref = pc::dos::File::open_read("BOTTOM.RAW");
  ASSERT_TRUE(ref);
  ident::load_reference(b, *ref, 0);
  ident::GoFindList go;
  const ident::GoFindRun run =
      ident::SEARCH_LIBRARY_LIST(go, "", b, p->cfg.S.COMPARE, ident::Scorer::Specified);
  EXPECT_TRUE(run.full);
  EXPECT_EQ(entries(go), entries(expected));
}

TEST_F(GoFindList, TheDefaultScorerIsTheSpecifiedOne) {
  EXPECT_EQ(p->ident.scorer, ident::Scorer::Specified);
  write("ALPHA", ring(2400, 5, 650, 140, 0.8, 9));
  ident::CompareBuffers b;
  auto ref = pc::dos::File::open_read("BOTTOM.RAW");
  ASSERT_TRUE(ref);
  ident::load_reference(b, *ref, 0);
  const ident::FileScores by_default = ident::score_file(b, "ALPHA", -1);
  const ident::FileScores spectral = ident::score_file(b, "ALPHA", -1, ident::Scorer::Spectral);
  // The specified score is the slope rule on the cleaned windows.
  std::vector<uint8_t> f = ring(2400, 5, 650, 140, 0.8, 9);
  uint8_t cleaned[2048];
  std::memset(cleaned, 127, 1200);
  std::memset(cleaned + 1200, 0, 848);
  f.push_back(127);
  ident::REMOVE_NOISE(f.data(), cleaned, 600);
  EXPECT_EQ(by_default.sot_score, ident::SCORE_MATCH(b.ref_sot, cleaned, 400));
  EXPECT_NE(by_default.sot_score, spectral.sot_score);
}

TEST(SpectralScorer, Names) {
  struct Case {
    const char* name;
    bool known;
    ident::Scorer scorer;
  } cases[] = {{"specified", true, ident::Scorer::Specified},
               {"spectral", true, ident::Scorer::Spectral},
               {"Spectral", false, ident::Scorer::Specified},
               {"", false, ident::Scorer::Specified}};
  for (const Case& c : cases) {
    ident::Scorer s = ident::Scorer::Specified;
    EXPECT_EQ(ident::scorer_from_name(c.name, &s), c.known) << c.name;
    EXPECT_EQ(s, c.scorer) << c.name;
    if (c.known) {
      EXPECT_STREQ(ident::scorer_name(s), c.name);
    }
  }
}

}  // namespace
}  // namespace ident_test
