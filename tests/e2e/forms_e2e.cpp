// RIGTRAK headless with the notes and forms keys: a clip from the marks, a
// clip on a full disk, a history save that the folder refuses, W handing its
// key on, and names and settings reaching the configuration file only
// through F2's save question.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e/e2e_util.h"

namespace {

#ifdef RG_RIGTRAK_BIN
namespace fs = std::filesystem;

// The record at its offsets: header, colours, file names, filter; the rest 0.
std::string config_record(const std::string& bottom) {
  std::string r(796, '\0');
  const char* header = "CONFIG FILE RIGTRAK VER 200.";
  memcpy(&r[0], header, strlen(header));
  r[40] = 1;   // GRIDCOLOR
  r[42] = 10;  // TOP_LINE
  r[44] = 14;  // BOTTOM_LINE
  memcpy(&r[178], "TOP.RAW", 7);
  memcpy(&r[218], bottom.c_str(), bottom.size());
  r[794] = 10;  // FILTER
  return r;
}

// Never repeats within the files used here.
std::string samples(long n) {
  std::string s(size_t(n), '\0');
  for (long i = 0; i < n; ++i) s[size_t(i)] = static_cast<char>((i * 7 + i / 150) % 251);
  return s;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Folder {
  fs::path dir;
  std::string bottom;
  explicit Folder(const std::string& name, const std::string& bottom_name = "BOT.RAW",
                  long bottom_len = 200000)
      : dir(e2e::scratch(name)), bottom(samples(bottom_len)) {
    fs::create_directories((dir / bottom_name).parent_path());
    e2e::write_file(dir / "RIGTRAK.CFG", config_record(bottom_name));
    e2e::write_file(dir / "TOP.RAW", samples(30000));
    e2e::write_file(dir / bottom_name, bottom);
  }
  e2e::Run run(const std::string& keys, const e2e::Limits& limits = {}) const {
    return e2e::run(RG_RIGTRAK_BIN, dir, keys, {}, {{"RGTK", ""}, {"RGSET", "1"}}, 60, limits);
  }
};
#endif

TEST(FormsE2E, F11WithTheDefaultsAfterSAndT) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  Folder f("forms_f11");
  // S at 1,800; three windows on, T marks 3,600 + 600 = 4,200.
  auto r = f.run("333S333T<F11><Enter><Enter><Enter><Enter><Del>CLIP<Enter><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_file(f.dir / "CLIP"),
            f.bottom.substr(1800, 1200) + f.bottom.substr(3000, 1200));
#endif
}

TEST(FormsE2E, F10OnAFullDiskKeepsWhatWasWritten) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  Folder f("forms_full_disk");
  e2e::Limits limits;
  limits.file_size_bytes = 25000;
  auto r = f.run("<F10><Del>100000<Enter><Del>135000<Enter><Del>CLIP<Enter><dump full><Enter><Esc>",
                 limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_file(f.dir / "CLIP"), f.bottom.substr(100000, 25000));
  const std::string page = e2e::dump_text(f.dir, "full");
  EXPECT_TRUE(contains(page, "An error has occurred.  This error is not fatal.")) << page;
  EXPECT_TRUE(contains(page, "The number of bytes written does not match the number")) << page;
  EXPECT_TRUE(contains(page, "The DOS error reported is: File too large")) << page;
#endif
}

// The folder and the old file refuse the save; as nobody, since root may
// write anything. The old notes stay and the page says so.
TEST(FormsE2E, HistorySaveIntoAReadOnlyFolderKeepsTheOldFile) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  Folder f("forms_history_read_only", "rec/BOT.RAW");
  std::string old(650, '\0');
  memcpy(&old[0], "old notes", 9);
  e2e::write_file(f.dir / "rec" / "BOT.HST", old);
  fs::create_directories(f.dir / "dumps");
  fs::permissions(f.dir, fs::perms::all);
  fs::permissions(f.dir / "dumps", fs::perms::all);
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(f.dir / "rec" / "BOT.HST", read_only);
  fs::permissions(f.dir / "rec", read_only | fs::perms::owner_exec | fs::perms::group_exec |
                                     fs::perms::others_exec);
  e2e::Limits limits;
  limits.drop_root = true;
  auto r = f.run("I<dump edit><Del>new notes<F10><dump fail><Enter><Esc>", limits);
  fs::permissions(f.dir / "rec", fs::perms::all);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::dump_row(f.dir, "edit", 6).substr(9, 9), "old notes");
  const std::string page = e2e::dump_text(f.dir, "fail");
  EXPECT_TRUE(contains(page, "ERROR OPEN SAME FILE")) << page;
  EXPECT_TRUE(contains(page, "Not saved: Permission denied. The old history file is kept."))
      << page;
  EXPECT_EQ(e2e::read_file(f.dir / "rec" / "BOT.HST"), old);
#endif
}

// The key that ends W's display is the next command: here Esc ends RIGTRAK.
TEST(FormsE2E, WHandsItsKeyToTheMainLoop) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  Folder f("forms_w_key");
  auto r = f.run("W<dump w><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(e2e::dump_text(f.dir, "w"), "No history file to display....."))
      << e2e::dump_text(f.dir, "w");
#endif
}

// Alt-F2's names and F2's settings change the file only when the save
// question is answered with Y; the whole record is written.
TEST(FormsE2E, NamesAndSettingsReachTheFileThroughF2) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  Folder f("forms_f2_save");
  const std::string before = config_record("BOT.RAW");
  auto r = f.run(
      "<A-F2>FOX ONE<Enter><Esc><F2><Esc><F2><Del>11<Enter><Enter><Enter><Enter><Enter>n"
      "<F2><Enter><Enter><Enter><Enter><Enter>y<Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want = before;
  memcpy(&want[380], "FOX ONE", 7);  // MW, slot 1
  want[782] = 11;                    // SAMPLE_SIZE, from the visit answered no
  want[789] = 10;                    // SQ: 0 from the file becomes 10
  EXPECT_EQ(e2e::read_file(f.dir / "RIGTRAK.CFG"), want);

  // Without the save question's yes, nothing reaches the file.
  e2e::write_file(f.dir / "RIGTRAK.CFG", before);
  r = f.run("<A-F2>FOX TWO<Enter><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_file(f.dir / "RIGTRAK.CFG"), before);
#endif
}

}  // namespace
