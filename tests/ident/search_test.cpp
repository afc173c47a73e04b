// The library search on a fixture folder: both passes, the threshold, ESC,
// the 300 limit, Alt-G, short files, and the go-find list's order and scores.
//
// Scores are worked out by hand. Every fixture file is a level of 127 with
// steps of 5 (kept whole by REMOVE_NOISE, which only drops the first sample);
// the reference (the bottom file) is flat. A step that lands at cleaned index
// s in 60..400 gives slopes of +-5 at 50 positions in both alignments, each
// worth 20 (sign 10, gap 5 earns 10) in place of 70. So a window with k such
// steps, 50 or more apart, scores 28,000 - 2,500 k against a flat one.
#include "ident/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ident/base/library.h"
#include "ident_fixture.h"

namespace ident_test {
namespace {

constexpr int32_t kCompare = 20500;  // three steps score exactly this

// A file of `length` samples with steps at the cleaned SOT indices `sot` and
// cleaned EOT indices `eot` (the EOT window being the last 600 samples).
std::vector<uint8_t> signature(size_t length, std::vector<int> sot, std::vector<int> eot) {
  std::vector<int> at;
  for (int s : sot) at.push_back(s + 1);  // cleaned index s is file sample s + 1
  const long eot_start = length > 600 ? long(length) - 600 : 0;
  for (int s : eot) at.push_back(int(eot_start) + s + 1);
  std::sort(at.begin(), at.end());
  std::vector<uint8_t> f(length, 127);
  int level = 127, sign = 1;
  size_t next = 0;
  for (size_t j = 0; j < length; ++j) {
    while (next < at.size() && size_t(at[next]) == j) {
      level += 5 * sign;
      sign = -sign;
      ++next;
    }
    f[j] = static_cast<uint8_t>(level);
  }
  return f;
}

std::string entry_name(const ident::go_find_entry& e) {
  return std::string(e.name, strnlen(e.name, sizeof e.name));
}

struct Hit {
  std::string name;
  int32_t sot, eot;
  bool operator==(const Hit&) const = default;
};
void PrintTo(const Hit& h, std::ostream* os) { *os << h.name << " " << h.sot << "/" << h.eot; }

class LibrarySearch : public IdentTest {
 protected:
  void SetUp() override {
    IdentTest::SetUp();
    p->cfg.S.COMPARE = kCompare;
    write("BOTTOM.RAW", std::vector<uint8_t>(1200, 127));
    open("", "BOTTOM.RAW");
  }
  // The standard library: sot/eot by hand in the comments.
  void standard_library() {
    write("ALPHA", signature(1200, {100}, {}));               // 25,500 / 28,000
    write("comp1", std::vector<uint8_t>(1200, 127));          // 28,000 / 28,000
    write("GOLF", signature(1200, {100, 200, 300}, {}));      // 20,500: not above COMPARE
    write("BRAVO.G1", signature(1200, {}, {100, 200}));       // 28,000 / 23,000
    write("CHARLIE.GX", signature(1200, {100, 200}, {150}));  // 23,000 / 25,500
    write("SHORT.G", signature(500, {100}, {}));              // EOT window from 0: 25,500 / 25,500
    write("DELTA.TXT", std::vector<uint8_t>(1200, 127));      // not a library name
    fs::create_directory(dir / "ECHO");                       // folders are not searched
    fs::create_directory(dir / "FOX.G2");
  }
  std::vector<Hit> list() const {
    std::vector<Hit> out;
    for (int i = 0; i < p->go.go_find_count; ++i)
      out.push_back(
          {entry_name(p->go.entries[i]), p->go.entries[i].sot_score, p->go.entries[i].eot_score});
    return out;
  }
  void expect_end_marker() const {
    const ident::go_find_entry& e = p->go.entries[p->go.go_find_count];
    EXPECT_EQ(entry_name(e), "END");
    EXPECT_EQ(e.sot_score, 0);
  }
  // Row of the first line that contains `what`, -1 when none.
  int row_of(const std::string& what) const {
    std::string text = screen_text();
    size_t at = text.find(what);
    if (at == std::string::npos) return -1;
    return int(std::count(text.begin(), text.begin() + long(at), '\n'));
  }
};

TEST_F(LibrarySearch, RanksBySotBestFirst) {
  standard_library();
  ident::SEARCH_LIBRARY(*p);
  // Equal scores keep the order found: the "*." pass comes first.
  EXPECT_EQ(list(), (std::vector<Hit>{{"comp1", 28000, 28000},
                                      {"BRAVO.G1", 28000, 23000},
                                      {"ALPHA", 25500, 28000},
                                      {"SHORT.G", 25500, 25500},
                                      {"CHARLIE.GX", 23000, 25500}}));
  expect_end_marker();
  const std::string text = screen_text();
  EXPECT_NE(text.find("Name:            ALPHA Score: 25500 28000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name:         BRAVO.G1 Score: 28000 23000\n"), std::string::npos);
  EXPECT_EQ(text.find("GOLF"), std::string::npos);  // exactly COMPARE prints nothing
  EXPECT_EQ(text.find("DELTA"), std::string::npos);
  EXPECT_NE(text.find("\n\nDone....#5 COMPARE: 20500\n"), std::string::npos) << text;
  // Every hit of the first pass is printed before those of the second.
  EXPECT_LT(std::max(row_of("ALPHA"), row_of("comp1")),
            std::min({row_of("BRAVO.G1"), row_of("SHORT.G"), row_of("CHARLIE.GX")}));
  EXPECT_EQ(pc->screen.cells()[0].attr, 0x1F);
  EXPECT_EQ(keys.waits, 0);  // the caller waits for the key, not the search
}

TEST_F(LibrarySearch, ScoresOneFileAloneWhateverWasScoredBefore) {
  // The candidate buffer starts at the zero level for each window. A left
  // the level at 132 from cleaned 350 on; the short S.G (200 flat samples,
  // scored in the later pass) keeps 200 samples, which would otherwise show a
  // step at 200 and score 25,500.
  write("A", signature(1200, {350}, {}));
  write("S.G", std::vector<uint8_t>(200, 127));
  ident::SEARCH_LIBRARY(*p);
  EXPECT_EQ(list(), (std::vector<Hit>{{"S.G", 28000, 28000}, {"A", 25500, 28000}}));
}

TEST_F(LibrarySearch, ReferenceWindowIsAtTheBottomPosition) {
  // A bottom file flat but for one step in the window at 1000.
  write("BOTTOM.RAW", signature(2400, {1100}, {}));
  open("", "BOTTOM.RAW");
  p->ch.bottom.position = 1000;                // the SOT window holds the step at cleaned 100
  write("ALPHA", signature(1200, {100}, {}));  // the same step: 50 x 60 + 350 x 70
  write("FLAT", std::vector<uint8_t>(1200, 127));
  ident::SEARCH_LIBRARY(*p);
  // The bottom's EOT window (1800..2399) is flat: both EOT scores 28,000.
  EXPECT_EQ(list(), (std::vector<Hit>{{"ALPHA", 27500, 28000}, {"FLAT", 25500, 28000}}));
}

TEST_F(LibrarySearch, EmptyLibrary) {
  ident::SEARCH_LIBRARY(*p);
  EXPECT_EQ(p->go.go_find_count, 0);
  expect_end_marker();
  EXPECT_NE(screen_text().find("Done....#0 COMPARE: 20500"), std::string::npos);
}

TEST_F(LibrarySearch, OtherKeysAreReadOnePerStoredFile) {
  standard_library();
  keys.at_poll = {{1, ch('a')}, {2, ch('b')}};
  ident::SEARCH_LIBRARY(*p);
  EXPECT_EQ(p->go.go_find_count, 5);
  EXPECT_FALSE(pc->keyboard.queued());
  EXPECT_EQ(keys.polls, 5);  // one look per stored file
}

TEST_F(LibrarySearch, EscEndsOnlyTheFirstPass) {
  standard_library();
  keys.at_poll = {{1, ch(27)}};
  keys.answers = {ch('x')};
  ident::SEARCH_LIBRARY(*p);
  // One hit of "*." (ALPHA or comp1, by directory order), then all of "*.G*".
  std::vector<Hit> hits = list();
  ASSERT_EQ(hits.size(), 4u);
  int first_pass = 0;
  for (const Hit& h : hits) first_pass += h.name == "ALPHA" || h.name == "comp1";
  EXPECT_EQ(first_pass, 1);
  EXPECT_EQ(keys.waits, 1);
  const int aborted = row_of("ABORTED....#1 COMPARE: 20500");
  EXPECT_GE(aborted, 0) << screen_text();
  EXPECT_GT(row_of("Done....#4 COMPARE: 20500"), aborted);
  EXPECT_GT(row_of("BRAVO.G1"), aborted);
  expect_end_marker();
}

TEST_F(LibrarySearch, ThreeHundredEndsTheWholeSearch) {
  for (int i = 0; i < 305; ++i) write("F" + std::to_string(i), std::vector<uint8_t>(700, 127));
  write("LATE.G1", std::vector<uint8_t>(700, 127));
  keys.answers = {ch('x')};
  ident::SEARCH_LIBRARY(*p);
  EXPECT_EQ(p->go.go_find_count, 300);
  expect_end_marker();
  for (const Hit& h : list()) EXPECT_NE(h.name, "LATE.G1");
  EXPECT_EQ(keys.waits, 1);
  const std::string text = screen_text();
  EXPECT_NE(text.find("Search was 300 file.  Please up Compare value.\n"
                      "ABORTED....#300 COMPARE: 20500\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Done....#300 COMPARE: 20500"), std::string::npos);
}

TEST_F(LibrarySearch, AltGOnAFullListStoresNothing) {
  for (int i = 0; i < 300; ++i) write("F" + std::to_string(i), std::vector<uint8_t>(700, 127));
  write("LATE.G1", std::vector<uint8_t>(700, 127));
  keys.answers = {ch('x'), ch('y')};
  ident::SEARCH_LIBRARY(*p);
  ASSERT_EQ(p->go.go_find_count, 300);
  ident::SEARCH_LIBRARY_BY_EOT(*p);
  EXPECT_EQ(p->go.go_find_count, 300);
  EXPECT_EQ(keys.waits, 2);  // the limit's wait of each search; no pass after it
  expect_end_marker();
}

TEST_F(LibrarySearch, AltGTwiceListsEveryPassingFileTwiceByEot) {
  standard_library();
  p->ch.bottom.position = 700;  // Alt-G takes the start of the file all the same
  ident::SEARCH_LIBRARY_BY_EOT(*p);
  ident::SEARCH_LIBRARY_BY_EOT(*p);
  std::vector<Hit> hits = list();
  ASSERT_EQ(hits.size(), 10u);
  // By EOT, best first; each passing file twice.
  std::vector<int32_t> eots;
  for (const Hit& h : hits) eots.push_back(h.eot);
  EXPECT_EQ(eots, (std::vector<int32_t>{28000, 28000, 28000, 28000, 25500, 25500, 25500, 25500,
                                        23000, 23000}));
  for (const char* name : {"comp1", "ALPHA", "SHORT.G", "CHARLIE.GX", "BRAVO.G1"})
    EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.name == name; }),
              2)
        << name;
  expect_end_marker();
}

TEST_F(LibrarySearch, NoBottomFileComparesTheZeroLevel) {
  rigtrak::CLOSE_CHANNELS(*p);
  write("ALPHA", signature(1200, {100}, {}));
  ident::SEARCH_LIBRARY(*p);
  EXPECT_EQ(list(), (std::vector<Hit>{{"ALPHA", 25500, 28000}}));
}

TEST_F(LibrarySearch, ShortReferenceTakesItsWholeSelfAsEot) {
  write("BOTTOM.RAW", signature(400, {}, {150}));  // EOT from 0: the step at cleaned 150
  open("", "BOTTOM.RAW");
  // SOT and EOT windows: the whole file. Cleaned, it steps up at 150 and
  // back to the zero level at 399 (the sample after the window), both
  // scored: identical, 100 x 60 + 300 x 70 (the delayed alignment 25,200).
  write("SAME", signature(400, {}, {150}));
  ident::SEARCH_LIBRARY(*p);
  EXPECT_EQ(list(), (std::vector<Hit>{{"SAME", 27000, 27000}}));
}

TEST_F(LibrarySearch, AFileThatCannotBeOpenedIsSaidAndNotListed) {
  // A name found in the directory may be gone (or unreadable) by the time it
  // is opened: nothing of it is compared, so it is not listed.
  EXPECT_EQ(ident::SCORE_LIBRARY_FILE(*p, "GONE"), 0);
  EXPECT_EQ(p->go.go_find_count, 0);
  EXPECT_NE(screen_text().find("Could not open GONE: No such file or directory"), std::string::npos)
      << screen_text();
}

// The plain function a command-line identifier calls, on a folder.
TEST_F(LibrarySearch, ScoreLibraryInAFolder) {
  fs::create_directory(dir / "lib");
  write("lib/ALPHA", signature(1200, {100}, {}));
  write("lib/BRAVO.G1", signature(1200, {}, {100, 200}));
  write("lib/GOLF", signature(1200, {100, 200, 300}, {}));
  write("lib/X.RAW", std::vector<uint8_t>(1200, 127));
  ident::CompareBuffers b;
  auto ref = pc::dos::File::open_read("BOTTOM.RAW");
  ASSERT_TRUE(ref);
  ident::load_reference(b, *ref, 0);
  std::vector<ident::LibraryHit> hits = ident::score_library("lib", b, kCompare);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].name, "ALPHA");
  EXPECT_EQ(hits[0].sot_score, 25500);
  EXPECT_EQ(hits[0].eot_score, 28000);
  EXPECT_EQ(hits[1].name, "BRAVO.G1");
  EXPECT_EQ(hits[1].sot_score, 28000);
  EXPECT_EQ(hits[1].eot_score, 23000);
}

}  // namespace
}  // namespace ident_test
