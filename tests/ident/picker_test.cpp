// The file picker, the ranked view and the F5, F6 and Alt-F5 commands on a
// headless Pc, with sample files in a scratch folder. Key scripts that run
// out end the command with ProgramExit, which leaves its screen to inspect.
#include "ident/picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ident/base/library.h"
#include "ident/keys.h"
#include "pc/pc.h"
#include "program_fixture.h"
#include "test_scratch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace {

namespace fs = std::filesystem;
using pc::Key;
using pc::key::extended;

const Key kEnter = pc::key::Enter, kEsc = pc::key::Esc, kTab = pc::key::Tab;
const Key kLeft = extended(pc::scan::Left), kRight = extended(pc::scan::Right),
          kUp = extended(pc::scan::Up), kDown = extended(pc::scan::Down),
          kPgUp = extended(pc::scan::PgUp), kPgDn = extended(pc::scan::PgDn),
          kDel = extended(pc::scan::Del), kF10 = extended(pc::scan::F10);

std::vector<Key> typed(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(Key{static_cast<uint8_t>(c), 0});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Key> times(int n, Key k) { return std::vector<Key>(static_cast<size_t>(n), k); }

class PickerTest : public ProgramTest {
 protected:
  PickerTest() : ProgramTest("ident-scratch") {}

  static void make(const fs::path& name, size_t bytes = 10) {
    if (name.has_parent_path()) fs::create_directories(name.parent_path());
    std::ofstream(name, std::ios::binary) << std::string(bytes, '\x7f');
  }
  // F000.RAW, F001.RAW, ... created in reverse so that the listing must sort.
  static void make_numbered(int n) {
    for (int i = n - 1; i >= 0; --i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.RAW", i);
      make(name);
    }
  }

  void keys(const std::vector<Key>& ks) {
    for (const Key& k : ks) pc->keyboard.push(k);
  }
  // Runs the picker; false when the keys ran out first.
  bool pick(const std::vector<Key>& ks, int16_t* result = nullptr) {
    keys(ks);
    try {
      const int16_t r = ident::FILE_PICKER(*p, "Enter file name to reload top   : ", name);
      if (result) *result = r;
      return true;
    } catch (const pc::ProgramExit&) {
      return false;
    }
  }

  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < pc::kTextCols; ++c)
      out.push_back(static_cast<char>(pc->screen.cells()[(r - 1) * pc::kTextCols + c].ch));
    return out;
  }
  uint8_t attr(int col, int r) const {
    return pc->screen.cells()[(r - 1) * pc::kTextCols + (col - 1)].attr;
  }
  // The names of the page on the screen, in reading order.
  std::vector<std::string> names_shown() const {
    std::vector<std::string> out;
    for (int r = ident::kFirstRow; r <= ident::kLastRow; ++r)
      for (int c : ident::kPageColumns) {
        std::string cell = row(r).substr(static_cast<size_t>(c - 1), 13);
        cell.erase(cell.find_last_not_of(' ') + 1);
        if (!cell.empty()) out.push_back(cell);
      }
    return out;
  }

  char name[80] = "OLD.RAW";
};

// ---- the listing's pages and moves ----

struct MoveCase {
  const char* name;
  int files;
  std::vector<Key> keys;  // after the pattern and its Enter
  const char* picked;
};

class PickerMoves : public PickerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PickerMoves, PicksTheSelectedName) {
  const MoveCase& c = GetParam();
  make_numbered(c.files);
  int16_t r = 99;
  ASSERT_TRUE(
      pick(typed("*.RAW") + std::vector<Key>{kEnter} + c.keys + std::vector<Key>{kEnter}, &r));
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(name, c.picked);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickerMoves,
    ::testing::Values(
        MoveCase{"first", 77, {}, "F000.RAW"},
        MoveCase{"right_down", 77, {kRight, kRight, kRight, kDown}, "F007.RAW"},
        MoveCase{"left_at_first_stays", 77, {kLeft}, "F000.RAW"},
        MoveCase{"up_on_first_row_stays", 77, {kRight, kUp}, "F001.RAW"},
        MoveCase{"right_on_last_name_of_page_stays", 77, times(75, kRight) + times(2, kRight),
                 "F075.RAW"},
        MoveCase{"down_on_last_row_stays", 77, times(18, kDown) + times(1, kDown), "F072.RAW"},
        MoveCase{"page_down_to_the_second_page", 77, {kPgDn}, "F076.RAW"},
        MoveCase{"right_on_a_one_name_page_stays", 77, {kPgDn, kRight, kDown}, "F076.RAW"},
        MoveCase{"page_down_on_the_last_page_goes_to_its_first", 77, {kPgDn, kPgDn}, "F076.RAW"},
        MoveCase{"page_up_back_to_the_first_page", 77, {kPgDn, kPgUp, kRight}, "F001.RAW"},
        MoveCase{
            "page_up_on_the_first_page_goes_to_its_first", 77, {kRight, kDown, kPgUp}, "F000.RAW"},
        MoveCase{"page_down_with_one_full_page_goes_to_its_first",
                 76,
                 {kRight, kDown, kPgDn},
                 "F000.RAW"},
        MoveCase{"last_name_of_a_full_page", 76, times(18, kDown) + times(4, kRight), "F075.RAW"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerTest, SeventySevenNamesShowEachOnExactlyOnePage) {
  make_numbered(77);
  ASSERT_FALSE(pick(typed("*.RAW") + std::vector<Key>{kEnter}));
  std::vector<std::string> page0 = names_shown();
  ASSERT_EQ(page0.size(), 76u);
  EXPECT_EQ(page0.front(), "F000.RAW");
  EXPECT_EQ(page0.back(), "F075.RAW");
  EXPECT_NE(row(3).find("Directory listing of *.RAW"), std::string::npos);
  EXPECT_EQ(row(25).rfind("To see more pages of files please press PAGE UP and PAGE DOWN.", 0), 0u);
  // The selection on yellow, the rest on blue; columns 1, 20, 40, 60.
  EXPECT_EQ(attr(1, 5) >> 4, pc::YELLOW);
  EXPECT_EQ(attr(20, 5) >> 4, pc::BLUE);
  EXPECT_EQ(row(5).substr(19, 8), "F001.RAW");
  EXPECT_EQ(row(5).substr(59, 8), "F003.RAW");

  pc->keyboard.clear();
  p->picker.relist_flag = 0;
  ASSERT_FALSE(pick({kEnter, kPgDn}));  // the entry offers *.RAW again
  std::vector<std::string> page1 = names_shown();
  ASSERT_EQ(page1.size(), 1u);
  EXPECT_EQ(page1[0], "F076.RAW");
}

TEST_F(PickerTest, SeventySixNamesFillOnePage) {
  make_numbered(76);
  ASSERT_FALSE(pick(typed("*.RAW") + std::vector<Key>{kEnter, kPgDn}));
  EXPECT_EQ(names_shown().size(), 76u);
  EXPECT_EQ(attr(1, 5) >> 4, pc::YELLOW);
}

// ---- the name entry ----

TEST_F(PickerTest, EnterOnAPlainNameThatOpensReturnsItWithoutAListing) {
  make("FOX.RAW");
  int16_t r = 99;
  ASSERT_TRUE(pick(typed("FOX.RAW") + std::vector<Key>{kEnter}, &r));
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(name, "FOX.RAW");
  EXPECT_STREQ(p->picker.last_pattern, "FOX.RAW");
}

TEST_F(PickerTest, TabOnAPlainNameListsThatOneFile) {
  make("FOX.RAW");
  make("FOX1.RAW");
  ASSERT_FALSE(pick(typed("FOX.RAW") + std::vector<Key>{kTab}));
  EXPECT_EQ(names_shown(), std::vector<std::string>{"FOX.RAW"});
}

TEST_F(PickerTest, BadFileNameStaysInTheEntryAndIsWipedByTheNextKey) {
  ASSERT_FALSE(pick(typed("NONE.RAW") + std::vector<Key>{kEnter}));
  EXPECT_EQ(row(3).substr(29, 14), "Bad File Name.");
  EXPECT_EQ(attr(30, 3) >> 4, pc::RED);
  pc->keyboard.clear();
  // Typing goes on in the same entry.
  keys(typed("X"));
  try {
    ident::WILDCARD_ENTRY(*p, 35, 1, 35);
  } catch (const pc::ProgramExit&) {
  }
  EXPECT_EQ(row(3).substr(29, 14), std::string(14, ' '));
}

TEST_F(PickerTest, NoFilesForAPatternWithoutMatches) {
  make("FOX.RAW");
  ASSERT_FALSE(pick(typed("*.WAV") + std::vector<Key>{kEnter}));
  EXPECT_EQ(row(3).substr(29, 9), "No Files.");
  pc->keyboard.clear();
  ASSERT_FALSE(pick(std::vector<Key>{kDel} + typed("NONE.RAW") + std::vector<Key>{kTab}));
  EXPECT_EQ(row(3).substr(29, 9), "No Files.");
}

TEST_F(PickerTest, F10TakesTheTextUnchecked) {
  ASSERT_TRUE(pick(typed("MISSING.RAW") + std::vector<Key>{kF10}));
  EXPECT_STREQ(name, "MISSING.RAW");
}

TEST_F(PickerTest, EscInTheEntryOrTheListingKeepsTheName) {
  make("FOX.RAW");
  ASSERT_TRUE(pick(typed("FOX.RAW") + std::vector<Key>{kEsc}));
  EXPECT_STREQ(name, "OLD.RAW");
  EXPECT_STREQ(p->picker.last_pattern, "");  // Esc keeps the old pattern
  ASSERT_TRUE(pick(typed("*.RAW") + std::vector<Key>{kEnter, kEsc}));
  EXPECT_STREQ(name, "OLD.RAW");
  EXPECT_STREQ(p->picker.last_pattern, "*.RAW");
  // The next entry starts with the pattern kept.
  ASSERT_TRUE(pick({kEnter, kEnter}));
  EXPECT_STREQ(name, "FOX.RAW");
}

TEST_F(PickerTest, EscAfterNoFilesKeepsTheNameGiven) {
  make("FOX.RAW");
  int16_t r = 99;
  ASSERT_TRUE(pick(typed("*.WAV") + std::vector<Key>{kEnter, kEsc}, &r));
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(name, "OLD.RAW");  // not the pattern that matched nothing
}

// ---- Del ----

TEST_F(PickerTest, DelRemovesTheFileAndItsLogAndListsAgain) {
  make("A.RAW");
  make("A.LOG");
  make("B.RAW");
  int16_t r = 0;
  ASSERT_TRUE(pick(typed("*.RAW") + std::vector<Key>{kEnter, kDel}, &r));
  EXPECT_EQ(r, -1);
  EXPECT_STREQ(name, "OLD.RAW");
  EXPECT_FALSE(fs::exists("A.RAW"));
  EXPECT_FALSE(fs::exists("A.LOG"));
  EXPECT_TRUE(fs::exists("B.RAW"));
  // The next call lists at once, without the entry.
  ASSERT_FALSE(pick({}));
  EXPECT_EQ(names_shown(), std::vector<std::string>{"B.RAW"});
  EXPECT_EQ(p->picker.relist_flag, 0);
}

TEST_F(PickerTest, DelWithoutALogIsNoError) {
  make("A.RAW");
  int16_t r = 0;
  ASSERT_TRUE(pick(typed("*.RAW") + std::vector<Key>{kEnter, kDel}, &r));
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(fs::exists("A.RAW"));
}

// Deleting the last match: the list again says there are no files (not that
// names were too long) and a key gives the name back.
TEST_F(PickerTest, DelOfTheLastMatchSaysNoFiles) {
  make("A.RAW");
  ASSERT_TRUE(pick(typed("*.RAW") + std::vector<Key>{kEnter, kDel}));
  ASSERT_FALSE(pick({}));  // lists at once, then waits for a key
  EXPECT_EQ(row(ident::kFirstRow).rfind("No Files.", 0), 0u);
  p->picker.relist_flag = -1;
  int16_t r = 99;
  ASSERT_TRUE(pick({Key{' ', 0}}, &r));
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(name, "OLD.RAW");
}

// A pattern with a folder lists that folder and acts on its names, never on
// a file of the same name in the current folder.
TEST_F(PickerTest, AFolderPatternActsOnTheNamesInThatFolder) {
  make("lib/A.RAW");
  make("lib/A.LOG");
  make("A.RAW");
  make("A.LOG");
  ASSERT_TRUE(pick(typed("lib/*.RAW") + std::vector<Key>{kEnter, kEnter}));
  EXPECT_STREQ(name, "lib/A.RAW");
  int16_t r = 0;
  ASSERT_TRUE(pick({kEnter, kDel}, &r));
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(fs::exists("lib/A.RAW"));
  EXPECT_FALSE(fs::exists("lib/A.LOG"));
  EXPECT_TRUE(fs::exists("A.RAW"));
  EXPECT_TRUE(fs::exists("A.LOG"));
}

// ---- the directory table ----

TEST_F(PickerTest, MoreNamesThanTheTableHoldsAreCutWithALine) {
  const int n = ident::kDirListMax + 27;
  for (int i = 0; i < n; ++i) {
    char nm[16];
    std::snprintf(nm, sizeof nm, "X%04d.RAW", n - 1 - i);
    make(nm, 1);
  }
  EXPECT_EQ(ident::LIST_DIRECTORY(p->picker, "*.RAW"), ident::kDirListMax);
  EXPECT_EQ(p->picker.dir_left_out, 27);
  EXPECT_STREQ(p->picker.dir[0].name, "X0000.RAW");
  EXPECT_STREQ(p->picker.dir[ident::kDirListMax - 1].name, "X2272.RAW");
  EXPECT_STREQ(p->picker.dir[ident::kDirListMax].name, "");
  EXPECT_STREQ(p->picker.dir[ident::kDirListMax + 1].name, "");

  ASSERT_FALSE(pick(typed("*.RAW") + std::vector<Key>{kEnter}));
  EXPECT_NE(row(24).find("27 more matching names are not listed"), std::string::npos);
  // The last page holds the last names kept.
  pc->keyboard.clear();
  ASSERT_TRUE(
      pick(typed("") + std::vector<Key>{kEnter} + times(40, kPgDn) + std::vector<Key>{kEnter}));
  EXPECT_STREQ(name, "X2204.RAW");  // 29 pages of 76: the 30th starts at 2204
}

TEST_F(PickerTest, NamesTooLongForTheFieldAreLeftOutNotCut) {
  make("SHORT.RAW");
  make("A_VERY_LONG_NAME.RAW");
  EXPECT_EQ(ident::LIST_DIRECTORY(p->picker, "*.RAW"), 1);
  EXPECT_EQ(p->picker.dir_left_out, 1);
}

TEST(CompareNames, ByteOrder) {
  ident::dir_entry a, b;
  std::strcpy(a.name, "A.RAW");
  std::strcpy(b.name, "B.RAW");
  EXPECT_LT(ident::COMPARE_NAMES(a, b), 0);
  EXPECT_GT(ident::COMPARE_NAMES(b, a), 0);
  EXPECT_EQ(ident::COMPARE_NAMES(a, a), 0);
  std::strcpy(b.name, "a.RAW");  // upper case sorts first in byte order
  EXPECT_LT(ident::COMPARE_NAMES(a, b), 0);
}

// ---- F5, F6 ----

rigtrak::Redraw press(rigtrak::Program& p, uint8_t scan) {
  for (const rigtrak::KeyRow& r : ident::key_rows())
    if (r.scan == scan) return r.run(p);
  ADD_FAILURE() << "no row for scan " << int(scan);
  return rigtrak::Redraw::Nothing;
}

TEST_F(PickerTest, F6LoadsThePickedFileAsTheBottomAtZero) {
  make("A.RAW", 5000);
  make("B.RAW", 5000);
  p->ch.bottom.position = 300;
  p->ch.trans_no = 4;
  keys(typed("*.RAW") + std::vector<Key>{kEnter, kRight, kEnter});
  EXPECT_EQ(press(*p, pc::scan::F6), rigtrak::Redraw::All);
  EXPECT_STREQ(p->ch.bottom.name, "B.RAW");
  EXPECT_TRUE(p->ch.bottom.file.is_open());
  EXPECT_EQ(p->ch.bottom.position, 0);
  EXPECT_EQ(p->ch.trans_no, 0);
  EXPECT_STREQ(p->ch.log_name, "B.LOG");
}

// new_file_name still holds the top file picked before (or the last
// recording): a cancelled F6 must not load that as the bottom, nor F5 as the top.
TEST_F(PickerTest, F5AndF6CancelledKeepTheirChannelsFile) {
  make("A.RAW", 5000);
  make("B.RAW", 5000);
  rigtrak::SET_TOP_NAME(*p, "A.RAW");
  rigtrak::SET_BOTTOM_NAME(*p, "B.RAW");
  rigtrak::OPEN_CHANNELS(*p);
  std::strcpy(p->ch.new_file_name, "A.RAW");
  keys({kEsc});
  press(*p, pc::scan::F6);
  EXPECT_STREQ(p->ch.bottom.name, "B.RAW");
  EXPECT_TRUE(p->ch.bottom.file.is_open());
  keys(typed("*.RAW") + std::vector<Key>{kEnter, kEsc});
  press(*p, pc::scan::F5);
  EXPECT_STREQ(p->ch.top.name, "A.RAW");
  EXPECT_STREQ(p->ch.bottom.name, "B.RAW");
}

TEST_F(PickerTest, F5AfterADelListsAgainAndLoadsTheTop) {
  make("A.RAW", 5000);
  make("B.RAW", 5000);
  keys(typed("*.RAW") + std::vector<Key>{kEnter, kDel, kEnter});
  EXPECT_EQ(press(*p, pc::scan::F5), rigtrak::Redraw::All);
  EXPECT_FALSE(fs::exists("A.RAW"));
  EXPECT_STREQ(p->ch.top.name, "B.RAW");
  EXPECT_TRUE(p->ch.top.file.is_open());
}

// ---- the ranked view and Alt-F5 ----

class RankedTest : public PickerTest {
 protected:
  void SetUp() override {
    PickerTest::SetUp();
    // Ranked by SOT as the search leaves it; EOT ranks them otherwise.
    add("HIGH.G1", 900, 100);
    add("MID.G1", 500, 800);
    add("LOW.G1", 100, 500);
    for (const char* n : {"HIGH.G1", "MID.G1", "LOW.G1"}) make(n, 3000);
  }
  void add(const char* nm, int32_t sot, int32_t eot) {
    ident::go_find_entry& e = p->go.entries[p->go.go_find_count++];
    std::strcpy(e.name, nm);
    e.sot_score = sot;
    e.eot_score = eot;
  }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (int i = 0; i < p->go.go_find_count; ++i) out.push_back(p->go.entries[i].name);
    return out;
  }
};

TEST_F(RankedTest, EThenEscSortsByEotAndLoadsTheFirstBeforeTheSort) {
  p->ch.top.position = 700;
  keys({Key{'e', 0}, kEsc});
  EXPECT_EQ(press(*p, pc::scan::AltF5), rigtrak::Redraw::All);
  EXPECT_EQ(order(), (std::vector<std::string>{"MID.G1", "LOW.G1", "HIGH.G1"}));
  EXPECT_STREQ(p->ch.top.name, "HIGH.G1");
  EXPECT_TRUE(p->ch.top.file.is_open());
  EXPECT_EQ(p->ch.top.position, 700);  // left as it was
}

TEST_F(RankedTest, SThenEnterTakesTheBestSot) {
  keys({Key{'E', 0}, Key{'S', 0}, kRight, kEnter});
  press(*p, pc::scan::AltF5);
  EXPECT_EQ(order(), (std::vector<std::string>{"HIGH.G1", "MID.G1", "LOW.G1"}));
  EXPECT_STREQ(p->ch.top.name, "MID.G1");
}

// A name longer than the column is shown cut to it, but the list keeps it
// whole, so Enter loads that very file.
TEST_F(RankedTest, ALongNameIsShownCutAndLoadedWhole) {
  const char* long_name = "A_RADIO_NAMED_AT_LENGTH_KEYED_AT_NOON.G05";
  add(long_name, 950, 0);
  make(long_name, 3000);
  ident::sort_go_find(p->go, ident::COMPARE_SOT);
  keys({kEnter});
  press(*p, pc::scan::AltF5);
  EXPECT_STREQ(p->ch.top.name, long_name);
  EXPECT_TRUE(p->ch.top.file.is_open());
}

// Equal scores keep the order they had, as the search ranks them: S on a
// list the search left by SOT changes nothing, and E puts the odd EOT scores
// first, each half in its old order.
TEST_F(RankedTest, SortsKeepTheOrderOfEqualScores) {
  p->go.go_find_count = 0;
  std::vector<std::string> by_sot, by_eot_odd, by_eot_even;
  for (int i = 0; i < 40; ++i) {
    char nm[8];
    std::snprintf(nm, sizeof nm, "N%02d", i);
    add(nm, 400 - 100 * (i / 10), i % 2);
    by_sot.push_back(nm);
    (i % 2 ? by_eot_odd : by_eot_even).push_back(nm);
  }
  // N00 does not open: a key leaves the report.
  keys({Key{'S', 0}, kEsc, Key{' ', 0}});
  press(*p, pc::scan::AltF5);
  EXPECT_EQ(order(), by_sot);
  keys({Key{'E', 0}, kEsc, Key{' ', 0}});
  press(*p, pc::scan::AltF5);
  by_eot_odd.insert(by_eot_odd.end(), by_eot_even.begin(), by_eot_even.end());
  EXPECT_EQ(order(), by_eot_odd);
}

TEST_F(RankedTest, ShowsTheCountAndTheScoresOfTheSelection) {
  keys({kRight});
  try {
    ident::OPEN_TOP_FROM_LIST(*p);
  } catch (const pc::ProgramExit&) {
  }
  EXPECT_EQ(row(1).rfind("Pick file name to reload top   : ", 0), 0u);
  EXPECT_EQ(row(3).substr(29, 14), "GO FIND LIST 3");
  EXPECT_EQ(row(3).substr(0, 18), "Score:   500   800");
  EXPECT_EQ(names_shown(), (std::vector<std::string>{"HIGH.G1", "MID.G1", "LOW.G1"}));
  EXPECT_EQ(attr(20, 5) >> 4, pc::YELLOW);
}

TEST_F(RankedTest, AnEntryThatDoesNotOpenLeavesTheTopWithoutAFile) {
  fs::remove("HIGH.G1");
  p->ch.top.position = 700;
  keys({kEnter, Key{' ', 0}});
  press(*p, pc::scan::AltF5);
  EXPECT_STREQ(p->ch.top.name, "HIGH.G1");
  EXPECT_FALSE(p->ch.top.file.is_open());
  EXPECT_EQ(p->ch.top.position, 0);  // a channel without a file stands at 0
  EXPECT_NE(row(3).find("Error Opening Top file: No such file or directory"), std::string::npos);
}

TEST_F(PickerTest, AltF5WithAnEmptyListAsksForASearchFirst) {
  keys({Key{' ', 0}});
  EXPECT_EQ(press(*p, pc::scan::AltF5), rigtrak::Redraw::All);
  EXPECT_EQ(row(1).rfind("PLEASE GO LOOK FOR FILE FIRST!!!!", 0), 0u);
  EXPECT_FALSE(pc->keyboard.queued());
}

}  // namespace
