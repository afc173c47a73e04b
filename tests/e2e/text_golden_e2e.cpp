// Whole text screens against golden dumps (tests/e2e/golden): RGSETUP's form
// for a new file and RIGTRAK's fatal page for a configuration of an older
// version. The other end-to-end tests check single rows; these catch a stray
// character or colour anywhere on the screen.
#include <gtest/gtest.h>

#include "config_record.h"
#include "e2e/e2e_util.h"
#include "e2e/text_golden.h"

namespace {

TEST(TextGolden, RgsetupFormOfANewFile) {
#ifndef RG_RGSETUP_BIN
  GTEST_SKIP() << "rgsetup is not built yet";
#else
  const e2e::fs::path dir = e2e::scratch("text_golden_rgsetup_form");
  const e2e::Run r = e2e::run(RG_RGSETUP_BIN, dir, "<Enter><dump form><F1>", {}, {{"RGTK", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(e2e::MatchesTextGolden(dir, "form", "rgsetup_new_file_form"));
#endif
}

TEST(TextGolden, RigtrakFatalPageOfAnOldConfig) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  const e2e::fs::path dir = e2e::scratch("text_golden_fatal_page");
  e2e::write_file(dir / "RIGTRAK.CFG",
                  test_record::Record().str(0, "CONFIG FILE RIGTRAK VER 100.").bytes());
  const e2e::Run r =
      e2e::run(RG_RIGTRAK_BIN, dir, "<dump page>ab", {}, {{"RGTK", ""}, {"RGSET", ""}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(e2e::MatchesTextGolden(dir, "page", "rigtrak_fatal_400"));
#endif
}

}  // namespace
