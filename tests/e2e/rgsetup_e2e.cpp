// rgsetup end to end: the built program run headless with key scripts on
// files made here, checked against its screen dumps and the bytes it writes.
// The closing messages (shown after the last key) are checked in-process in
// tests/setup.
#ifdef RG_RGSETUP_BIN

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config_record.h"
#include "e2e/e2e_util.h"

namespace {

namespace fs = std::filesystem;

using test_record::kSize;
using test_record::put;
using test_record::put16;

// The names in a run's folder other than those of the test harness.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  // Erasing a name that is absent does nothing, so this also works for a run that took no dumps.
  for (const char* harness : {"keys.txt", "dumps", "stdout.txt", "stderr.txt"})
    names.erase(harness);
  return names;
}

// For a string that is empty or all blanks the search gives npos, and npos + 1 wraps to 0, so the
// result is the empty string.
std::string trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Runs the program in dir with a key script. The default environment sets RGTK to empty, which
// puts RIGTRAK.CFG directly in dir. A test that passes its own env replaces the whole map, so it
// has to name RGTK again.
e2e::Run rgsetup(const fs::path& dir, const std::string& keys,
                 const std::vector<std::string>& args = {},
                 const std::map<std::string, std::string>& env = {{"RGTK", ""}},
                 const e2e::Limits& limits = {}) {
  return e2e::run(RG_RGSETUP_BIN, dir, keys, args, env, 60, limits);
}

// The form as it shows the defaults, blanks at line ends dropped.
const char* const kDefaultForm[25] = {
    "    Setup program for RIGTRAK.  Version 260.413      File RIGTRAK.CFG",
    "",
    "    GridColor  1  TopLine 10    BottomLine 14        Safe_ESC OFF",
    "",
    "    X_FILE     : FOX                                 EXT:     .RAW",
    "",
    "    Top_FILE   : TEST1.RAW",
    "",
    "    Bottom_FILE: TEST2.RAW",
    "",
    "    Rec_name   :",
    "",
    "    NAME       :  2 PARM",
    "",
    "    Rec Shell  :",
    "",
    "    Program dir: C:\\RGTK\\",
    "",
    "    Print First: OFF  Screen Saver: (0 disable):   0  Edit only: NO",
    "",
    "",
    "",
    "",
    "",
    "           Press F1 to abort...      F10 to save and exit...",
};

// Screen rows count from 1 and the array from 0, hence row - 1. Blanks at line ends are trimmed
// first, so a difference there goes unnoticed.
void expect_default_form(const fs::path& dir, const std::string& dump) {
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(trim(e2e::dump_row(dir, dump, row)), kDefaultForm[row - 1]) << "row " << row;
  }
}

// Attribute of a cell (1-based column and row) in NAME.attr.
int attr_at(const fs::path& dir, const std::string& dump, int col, int row) {
  // Each cell takes two hex digits with no separator, so column 16 starts at character 30. Reading
  // row lines in turn leaves the wanted one in line.
  std::string line;
  std::stringstream ss(e2e::read_file(dir / "dumps" / (dump + ".attr")));
  for (int i = 0; i < row; ++i) std::getline(ss, line);
  return std::stoi(line.substr(static_cast<size_t>(col - 1) * 2, 2), nullptr, 16);
}

// The file is created before the form is shown: the first dump catches the creation message, Enter
// leaves it, and F1 then aborts. The zero-filled record written at creation stays on disk, while
// the form already shows the defaults.
TEST(RgsetupE2e, NewFileAbortLeavesZeroRecord) {
  fs::path dir = e2e::scratch("rgsetup_new_abort");
  e2e::Run r = rgsetup(dir, "<dump created><Enter><dump form><F1>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(trim(e2e::dump_row(dir, "created", 1)), "Creating new file.....");
  EXPECT_EQ(trim(e2e::dump_row(dir, "created", 2)), "size: 796");
  expect_default_form(dir, "form");
  EXPECT_EQ(e2e::read_file(dir / "RIGTRAK.CFG"), std::string(kSize, '\0'));
}

// Same path as the aborted run, but F10 replaces the zeros with the defaults the form showed.
// Listing the folder afterwards proves that saving leaves no second file behind.
TEST(RgsetupE2e, NewFileSaveWritesTheDefaultRecord) {
  fs::path dir = e2e::scratch("rgsetup_new_save");
  e2e::Run r = rgsetup(dir, "<Enter><F10>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_file(dir / "RIGTRAK.CFG"), test_record::fresh());
  EXPECT_EQ(files_in(dir), std::set<std::string>{"RIGTRAK.CFG"}) << "no stray file";
}

// The file exists already, so there is no creation message and no Enter to pass it. In a text
// attribute the high digit is the background and the low one the foreground: 1F is white on blue,
// 2F white on green. The cells sit at the edges of fields, so a field one cell too wide or narrow
// fails. Columns 66 to 68 of row 19, for example, are green although NO fills only two of them,
// and the preview on row 15 stays blue.
TEST(RgsetupE2e, FormColoursLabelsWhiteOnBlueValuesOnGreen) {
  fs::path dir = e2e::scratch("rgsetup_colours");
  e2e::write_file(dir / "RIGTRAK.CFG", test_record::fresh());
  e2e::Run r = rgsetup(dir, "<dump form><F1>");
  EXPECT_EQ(r.status, 0) << r.err;
  struct {
    int col, row, attr;
  } cells[] = {
      {5, 3, 0x1F},   {15, 3, 0x2F},  {16, 3, 0x2F},  {17, 3, 0x1F},  {63, 3, 0x2F},
      {65, 3, 0x2F},  {18, 5, 0x2F},  {52, 5, 0x2F},  {53, 5, 0x1F},  {63, 5, 0x2F},
      {66, 5, 0x2F},  {67, 5, 0x1F},  {18, 15, 0x1F}, {66, 19, 0x2F}, {68, 19, 0x2F},
      {69, 19, 0x1F}, {12, 25, 0x1F}, {80, 25, 0x1F},
  };
  for (auto& c : cells) {
    EXPECT_EQ(attr_at(dir, "form", c.col, c.row), c.attr) << c.col << "," << c.row;
  }
}

// A record with another version in its header is not taken over whole: some fields survive, the
// others go back to the defaults. Every value set here differs from the fresh record, so the saved
// file shows which of the two happened to each.
TEST(RgsetupE2e, WrongHeaderGetsDefaultsButKeepsTheKeptFields) {
  fs::path dir = e2e::scratch("rgsetup_wrong_header");
  std::string old(kSize, '\0');
  put(old, 0, "CONFIG FILE RIGTRAK VER 100.");
  put(old, 34, "\x55\x56\x57\x58\x59\x5A");  // bytes 34..39 are kept
  put16(old, 40, 9);                         // a default field: replaced
  old[126] = 5;                              // PRINT 5: shown OFF, saved 0
  put(old, 128, "OLDNAME");
  // Ten slots of 40 bytes fill 380 to 779, right up to MIN_MATCH at 780.
  for (int i = 0; i < 10; ++i) put(old, 380 + 40 * i, "WANTED " + std::to_string(i));
  put16(old, 780, 77);   // MIN_MATCH
  put16(old, 786, 300);  // SCREEN_SAVER
  old[788] = 1;          // EDIT_ONLY
  old[795] = 3;          // CLOCK
  e2e::write_file(dir / "RIGTRAK.CFG", old);

  e2e::Run r = rgsetup(dir, "<dump form><F10>");
  EXPECT_EQ(r.status, 0) << r.err;
  // Row 19 mixes both kinds: Print First is back to OFF, while 300 and YES come from the old
  // record. Rows 3 and 5 must show defaults in place of the 9 and OLDNAME.
  std::string form19 = trim(e2e::dump_row(dir, "form", 19));
  EXPECT_EQ(form19, "    Print First: OFF  Screen Saver: (0 disable): 300  Edit only: YES");
  EXPECT_EQ(trim(e2e::dump_row(dir, "form", 3)), kDefaultForm[2]);
  EXPECT_EQ(trim(e2e::dump_row(dir, "form", 5)), kDefaultForm[4]);

  // Built from the defaults plus the kept fields only. The old values at 40, 126 and 128 are left
  // out on purpose, since they must not reach the saved file.
  std::string expected = test_record::fresh();
  put(expected, 34, "\x55\x56\x57\x58\x59\x5A");
  expected.replace(380, 400, old.substr(380, 400));
  put16(expected, 780, 77);
  put16(expected, 786, 300);
  expected[788] = 1;
  expected[795] = 3;
  EXPECT_EQ(e2e::read_file(dir / "RIGTRAK.CFG"), expected);
}

// ---- navigation: one file, one script per case, then the bytes saved ----

struct Change {
  // Byte position in the record; bytes overwrites the starting record from here on.
  size_t offset;
  std::string bytes;
};

// One run of the form. The name also becomes part of the scratch folder and of the test's name, so
// it must be unique and made of letters, digits or underscores.
struct NavCase {
  const char* name;
  const char* keys;
  std::vector<Change> changes;  // to the starting record; none: file untouched
  // Whether the file was written again, which its bytes alone can't tell: an empty change list
  // with true means it was saved with the same content, with false that it was never touched.
  bool saved;
};

// Low byte first, so 42 becomes 2A 00. The braces build the string from two characters, which
// keeps zero bytes that a C string would end at; le16(0) is two bytes long.
std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The starting record: the defaults with a Screen Saver of 300.
std::string nav_start() {
  // A non-zero Screen Saver lets the cases tell a kept value (300) from a stored zero, and gives
  // the backspaces three digits to erase.
  std::string r = test_record::fresh();
  put16(r, 786, 300);
  return r;
}

// Fields 1 to 3 and the toggle 4 go forward with Enter; these reach field 5.
#define TO_X_FILE "<Enter><Enter><Enter><Enter>"

// The form has 15 fields in a ring: Enter goes forward, Esc back. From field 1, one Esc reaches
// Edit only, two reach Screen Saver and four reach field 12, where Down moves on to Print First.
// In a number field Up lowers and Down raises the value, so the Grid Color of 1 goes to 0 and then
// 15 with two Ups. F10 also takes what is typed in the current field, while Esc drops it. Text
// stops at 34 characters: further keys replace the last one, so forty typed keep the first 33 and
// the final z.
const NavCase kNavCases[] = {
    {"EscOnFirstGoesToLast", "<Esc> <F10>", {{788, "\x01"}}, true},
    {"EnterOnLastGoesToFirst", "<Esc><Enter><Down><F10>", {{40, le16(2)}}, true},
    {"UpAtZeroWrapsToFifteen", "<Up><Up><F10>", {{40, le16(15)}}, true},
    {"DownAtFifteenWrapsToZero", "<Up><Up><Down><F10>", {{40, le16(0)}}, true},
    {"NumberEscKeepsValueAndGoesBack", "<Down><Esc><Esc><Esc><F10>", {}, true},
    {"EscInTextKeepsOldText", TO_X_FILE "AB<Esc><F10>", {}, true},
    {"UpInTextKeepsOldText", TO_X_FILE "AB<Up><F10>", {}, true},
    {"DownInTextKeepsTyping", TO_X_FILE "AB<Down><F10>", {{128, "FOXAB"}}, true},
    {"FortyTypedLeaveThirtyFour",
     TO_X_FILE "<BS><BS><BS>"
               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz<F10>",
     {{128, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456z"}},
     true},
    {"DownOnTwelveGoesToThirteen", "<Esc><Esc><Esc><Esc><Down> <F10>", {{126, "\x01"}}, true},
    {"F10InNumberField", "<Down><F10>", {{40, le16(2)}}, true},
    {"F10InToggle", "<Enter><Enter><Enter> <F10>", {{127, "\x01"}}, true},
    {"F10InTextField", TO_X_FILE "Z<F10>", {{128, "FOXZ"}}, true},
    {"F10InScreenSaver", "<Esc><Esc><BS><BS><BS>42<F10>", {{786, le16(42)}}, true},
    {"ScreenSaverAbcStoresZero", "<Esc><Esc><BS><BS><BS>abc<F10>", {{786, le16(0)}}, true},
    {"ScreenSaverNegativeKeepsOld", "<Esc><Esc><BS><BS><BS>-5<F10>", {}, true},
    {"F1InNumberField", "<Down><F1>", {}, false},
    {"F1InToggle", "<Enter><Enter><Enter> <F1>", {}, false},
    {"F1InTextField", TO_X_FILE "Z<F1>", {}, false},
    {"F1InScreenSaver", "<Esc><Esc><BS>1<F1>", {}, false},
    {"F1AfterManyChanges",
     "<Down><Enter><Down><Enter><Down><Enter> <Enter>ZZ<Enter>Y<F1>",
     {},
     false},
};
#undef TO_X_FILE

class RgsetupNav : public ::testing::TestWithParam<NavCase> {};

TEST_P(RgsetupNav, SavesWhatTheKeysChanged) {
  const NavCase& c = GetParam();
  fs::path dir = e2e::scratch(std::string("rgsetup_nav_") + c.name);
  fs::path file = dir / "RIGTRAK.CFG";
  e2e::write_file(file, nav_start());
  // The old file's time tells whether it was written again.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Read back instead of keeping the computed time, because the file system may round it and the
  // comparison below would then see a change that never happened.
  auto before = fs::last_write_time(file);
  e2e::Run r = rgsetup(dir, c.keys);
  // Without a normal exit the file checks below would mean nothing, so this one stops the test.
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected = nav_start();
  for (const Change& ch : c.changes) put(expected, ch.offset, ch.bytes);
  EXPECT_EQ(e2e::read_file(file), expected);
  EXPECT_EQ(fs::last_write_time(file) != before, c.saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, RgsetupNav, ::testing::ValuesIn(kNavCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the recorder command preview on row 15 ----

TEST(RgsetupE2e, PreviewFollowsTextFieldsButNotTheNumber) {
  fs::path dir = e2e::scratch("rgsetup_preview");
  std::string rec = test_record::fresh();
  // NAME is 2 in the defaults, so the second word of this text, -F, gives way to the file name in
  // the preview: -R FOX.RAW X.
  put(rec, 258, "REC.EXE");
  put(rec, 300, "-R -F X");
  e2e::write_file(dir / "RIGTRAK.CFG", rec);
  // Fields 1 to 9 forward with Enter reach NAME (10); Down makes it 3, Enter
  // moves to PARM, and leaving PARM redraws the form.
  e2e::Run r = rgsetup(dir,
                       "<dump start>"
                       "<Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter>"
                       "<Down><Enter><dump name3><Enter><dump redrawn><F1>");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string label = "    Rec Shell  : ";
  // Compared without trimming: 17 label characters, 21 of command and 42 blanks make up the full
  // 80 columns, so leftovers to the right would show.
  EXPECT_EQ(e2e::dump_row(dir, "start", 15),
            label + "REC.EXE  -R FOX.RAW X" + std::string(42, ' '));
  // Row 13 has the new number at once, but row 15 keeps the old command until the form is redrawn.
  // Then the third word, X, is the one replaced and -F is back.
  EXPECT_EQ(trim(e2e::dump_row(dir, "name3", 13)), "    NAME       :  3 PARM -R -F X");
  EXPECT_EQ(trim(e2e::dump_row(dir, "name3", 15)), label + "REC.EXE  -R FOX.RAW X");
  EXPECT_EQ(trim(e2e::dump_row(dir, "redrawn", 15)), label + "REC.EXE  -R -F FOX.RAW");
}

// ---- failures: each message, status 1, and the old file still there ----

TEST(RgsetupE2e, MissingFolderCannotBeCreated) {
  fs::path dir = e2e::scratch("rgsetup_no_folder");
  // The folder is not made for the user, so creating the file fails. Enter answers the wait after
  // the message; without it the run would end with status 3.
  e2e::Run r = rgsetup(dir, "<dump fail><Enter>", {}, {{"RGTK", "nowhere/"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 1)), "Creating new file.....");
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 2)), "File open error: No such file or directory");
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 3)), "nowhere/RIGTRAK.CFG RIGTRAK.CFG");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// A read-only file is not replaced. Root may write any file, so the program
// runs as nobody; the folder itself is open to all, so only the file's own
// permission stops the save.
TEST(RgsetupE2e, ReadOnlyFileIsNotReplaced) {
  fs::path dir = e2e::scratch("rgsetup_read_only");
  fs::path file = dir / "MY.CFG";
  e2e::write_file(file, test_record::fresh());
  // Made in advance with open permissions, since the program runs as nobody here and has to write
  // its dumps.
  fs::create_directories(dir / "dumps");
  fs::permissions(dir, fs::perms::all);
  fs::permissions(dir / "dumps", fs::perms::all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  e2e::Limits limits;
  limits.drop_root = true;
  e2e::Run r = rgsetup(dir, "<Down><F10><dump fail><Enter>", {"MY.CFG"}, {{"RGTK", ""}}, limits);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 1)), "File open error: Permission denied");
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 2)), "file name is: MY.CFG");
  // Down had changed Grid Color, so a save that went through would show here.
  EXPECT_EQ(e2e::read_file(file), test_record::fresh());
  EXPECT_EQ(files_in(dir), std::set<std::string>{"MY.CFG"}) << "no stray file";
}

// A full disk, made by a file-size limit. Dumps could not be written under
// it either, so the message is checked in-process (tests/setup).
TEST(RgsetupE2e, FullDiskKeepsTheOldFile) {
  fs::path dir = e2e::scratch("rgsetup_full_disk");
  fs::path file = dir / "RIGTRAK.CFG";
  e2e::write_file(file, nav_start());
  e2e::Limits limits;
  // Less than one record, so the save fails partway through writing.
  limits.file_size_bytes = 100;
  e2e::Run r = rgsetup(dir, "<Down><F10><Enter>", {}, {{"RGTK", ""}}, limits);
  EXPECT_EQ(r.status, 1) << r.err;
  // Emptying the old file before writing the new one would fail this check, and a half-written
  // helper file left behind would fail the next.
  EXPECT_EQ(e2e::read_file(file), nav_start());
  EXPECT_EQ(files_in(dir), std::set<std::string>{"RIGTRAK.CFG"}) << "no stray file";
}

// The same failure as with the missing folder, but with no key in the script. Status 3 instead of
// 1 shows that the program stops for a key before it ends.
TEST(RgsetupE2e, WaitsForTheKeyAfterAFailure) {
  fs::path dir = e2e::scratch("rgsetup_fail_waits");
  e2e::Run r = rgsetup(dir, "", {}, {{"RGTK", "nowhere/"}});
  EXPECT_EQ(r.status, 3) << "the script ran out while the program waited";
}

// RGTK is put in front of the name from the command line, both for the title row and for the file
// written. The folder has to exist beforehand, as the program does not create it.
TEST(RgsetupE2e, ConfigFileNamedOnTheCommandLineUnderRgtk) {
  fs::path dir = e2e::scratch("rgsetup_rgtk");
  fs::create_directories(dir / "cfg");
  e2e::Run r = rgsetup(dir, "<Enter><dump form><F10>", {"MINE.CFG"}, {{"RGTK", "cfg/"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(trim(e2e::dump_row(dir, "form", 1)),
            "    Setup program for RIGTRAK.  Version 260.413      File cfg/MINE.CFG");
  EXPECT_EQ(e2e::read_file(dir / "cfg" / "MINE.CFG"), test_record::fresh());
}

// The key scripts are empty, so status 0 also shows that neither option waits for a key.
TEST(RgsetupE2e, HelpAndVersion) {
  fs::path dir = e2e::scratch("rgsetup_help");
  e2e::Run v = rgsetup(dir, "", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "RGSETUP 260.413\n");
  e2e::Run h = rgsetup(dir, "", {"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("Usage: rgsetup [OPTIONS] [CONFIG-FILE]"), std::string::npos);
  EXPECT_NE(h.out.find("--display"), std::string::npos);
}

}  // namespace

#endif  // RG_RGSETUP_BIN
