// NEXT_FREE_NAME: the plain name first, then the numbers upward from n, and
// never an existing recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "pc/pc.h"
#include "program_fixture.h"
#include "sound/free_name.h"
#include "test_scratch.h"
#include "viewer/core/program.h"

namespace {

namespace fs = std::filesystem;

// Lays real files in the working directory, asks for a name counting from a given number, and
// checks the name and continue number left in the program. SetUp supplies FOX and .RAW as the
// parts to build from. It also presets BEFORE.RAW, so that a search which finds nothing can be
// seen to leave the old name alone.
class NextFreeNameTest : public ProgramTest {
 protected:
  NextFreeNameTest() : ProgramTest("sound-scratch") {}
  void SetUp() override {
    ProgramTest::SetUp();
    std::strcpy(p->cfg.S.X_FILE, "FOX");
    std::strcpy(p->cfg.S.EXT, ".RAW");
    std::strcpy(p->ch.new_file_name, "BEFORE.RAW");
  }
  static void make(const char* name) { std::ofstream(name) << "x"; }
  static void make_numbered(int from, int to) {
    for (int i = from; i <= to; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, "FOX%03d.RAW", i);
      make(n);
    }
  }
};

TEST_F(NextFreeNameTest, ThePlainNameWhenFree) {
  EXPECT_TRUE(sound::NEXT_FREE_NAME(*p, 5));
  EXPECT_STREQ(p->ch.new_file_name, "FOX.RAW");
  // The plain name uses up no number, so the 5 passed in stays the continue number.
  EXPECT_EQ(p->record.continue_number, 5);
}

TEST_F(NextFreeNameTest, CountsUpFromN) {
  make("FOX.RAW");
  make_numbered(0, 1);
  EXPECT_TRUE(sound::NEXT_FREE_NAME(*p, 0));
  EXPECT_STREQ(p->ch.new_file_name, "FOX002.RAW");
  EXPECT_EQ(p->record.continue_number, 3);
  // The continue number skips what was tried; a gap below it stays unused.
  fs::remove("FOX000.RAW");
  make("FOX002.RAW");
  EXPECT_TRUE(sound::NEXT_FREE_NAME(*p, p->record.continue_number));
  EXPECT_STREQ(p->ch.new_file_name, "FOX003.RAW");
}

TEST_F(NextFreeNameTest, ListsTheNamesItTries) {
  make("FOX.RAW");
  make_numbered(0, 0);
  EXPECT_TRUE(sound::NEXT_FREE_NAME(*p, 0));
  std::string rows;
  // Both names are ten characters long, so ten columns of two rows hold the taken name and then
  // the free one.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 10; ++c)
      rows.push_back(static_cast<char>(pc->screen.cells()[r * pc::kTextCols + c].ch));
  EXPECT_EQ(rows, "FOX000.RAWFOX001.RAW");
}

TEST_F(NextFreeNameTest, TheLastNumberIsTriedToo) {
  make("FOX.RAW");
  // Numbers 0 to 998 are taken, which leaves 999 as the one three-digit number free.
  make_numbered(0, 998);
  EXPECT_TRUE(sound::NEXT_FREE_NAME(*p, 0));
  EXPECT_STREQ(p->ch.new_file_name, "FOX999.RAW");
}

TEST_F(NextFreeNameTest, AllTakenLeavesTheName) {
  make("FOX.RAW");
  make_numbered(0, 999);
  EXPECT_FALSE(sound::NEXT_FREE_NAME(*p, 0));
  EXPECT_STREQ(p->ch.new_file_name, "BEFORE.RAW");
}

}  // namespace
