// RIGTRAK headless: F6 and F5 through the listing, Del in it, and Alt-F5
// without a search.
#include <gtest/gtest.h>

#include <string>

#include "e2e/config_fields.h"
#include "e2e/e2e_util.h"

namespace {

#ifdef RG_RIGTRAK_BIN
namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Both traces start on A.RAW, so a test that expects B.RAW or C.RAW on screen passes only if that
// file was really loaded.
fs::path with_files(const std::string& name) {
  fs::path dir = e2e::scratch(name);
  e2e::write_file(dir / "RIGTRAK.CFG", e2e::config_record({.top = "A.RAW", .bottom = "A.RAW"}));
  // Created out of order on purpose: the listing is expected as A, B, C, so one that merely
  // followed creation order would fail.
  for (const char* n : {"C.RAW", "A.RAW", "B.RAW"})
    e2e::write_file(dir / n, std::string(20000, '\x50'));
  // Gives B.RAW a log of its own, which the Del test expects to go together with it.
  e2e::write_file(dir / "B.LOG", std::string(44, '\0'));
  return dir;
}

TEST(PickerE2E, F6PicksFromTheListingAndF5TakesATypedName) {
  fs::path dir = with_files("picker_f6");
  // The highlight starts on A.RAW, so two Rights reach C.RAW for the bottom trace; F5 then takes
  // B.RAW typed in full, without a listing.
  auto r = e2e::run(RG_RIGTRAK_BIN, dir,
                    "3<F6>*.RAW<Enter><dump list><Right><Right><Enter><dump bottom>"
                    "<F5><Del>B.RAW<Enter><dump top><Esc>",
                    {}, {{"RGTK", ""}, {"RGSET", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string list = e2e::dump_text(dir, "list");
  EXPECT_EQ(e2e::dump_row(dir, "list", 1).substr(0, 40),
            "Enter file name to reload bottom: *.RAW ");
  // Names start at columns 0, 19 and 39, and the 44 characters compared end just after C.RAW.
  EXPECT_EQ(e2e::dump_row(dir, "list", 5).substr(0, 44),
            "A.RAW              B.RAW               C.RAW");
  const std::string bottom = e2e::dump_text(dir, "bottom");
  EXPECT_TRUE(has(bottom, "POS2:              0 FILE NAME: C.RAW")) << bottom;
  EXPECT_TRUE(has(e2e::dump_text(dir, "top"), "POS1:              0 FILE NAME: B.RAW"));
}

TEST(PickerE2E, DelRemovesTheFileAndItsLogAndListsAgain) {
  fs::path dir = with_files("picker_del");
  // One Right moves from A.RAW to B.RAW, the file Del removes.
  auto r = e2e::run(RG_RIGTRAK_BIN, dir,
                    "<F6>*.RAW<Enter><Right><Del><dump again><Enter><dump bottom><Esc>", {},
                    {{"RGTK", ""}, {"RGSET", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "B.RAW"));
  EXPECT_FALSE(fs::exists(dir / "B.LOG"));
  // C.RAW has moved up from column 39 to B.RAW's place at 19.
  EXPECT_EQ(e2e::dump_row(dir, "again", 5).substr(0, 24), "A.RAW              C.RAW");
  EXPECT_TRUE(has(e2e::dump_text(dir, "bottom"), "FILE NAME: A.RAW"));
}

TEST(PickerE2E, AltF5WithoutASearchAsksForOne) {
  fs::path dir = with_files("picker_alt_f5");
  // The blank between the two dumps is itself a key: it leaves the message, so "back" shows the
  // traces again.
  auto r = e2e::run(RG_RIGTRAK_BIN, dir, "<A-F5><dump empty> <dump back><Esc>", {},
                    {{"RGTK", ""}, {"RGSET", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::dump_row(dir, "empty", 1).substr(0, 33), "PLEASE GO LOOK FOR FILE FIRST!!!!");
  EXPECT_TRUE(has(e2e::dump_text(dir, "back"), "FILE NAME: A.RAW"));
}
#endif

}  // namespace
