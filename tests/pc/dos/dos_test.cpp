// DOS services on the host: wildcards, directory search, path split/join,
// file time, and the child-program lookup rule. Not covered here: error texts
// beyond strerror, and files larger than 2 GiB.
#include "pc/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_scope.h"

namespace fs = std::filesystem;
using namespace pc::dos;

namespace {

// Gives each test a folder of its own. The destructor removes it with all its contents, also when
// a failed ASSERT leaves the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable, terminated buffer
    // and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "rgdos.XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path operator/(const std::string& name) const { return path / name; }
};

// The temporary stream is closed at the end of the statement, so the content can be read by the
// very next call. An existing file is overwritten.
void touch(const fs::path& p, const std::string& content = "") {
  std::ofstream(p, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Where the
// difference matters, a test has to check for existence itself.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- wildcards ----

struct MatchCase {
  const char* shows;  // the test name: what the case shows
  const char* pattern;
  const char* name;
  bool match;
};

class WildcardMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatch, AsDosDoes) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// The lambda at the end turns the shows text into the test's name, so each text must be unique in
// the table and consist of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, WildcardMatch,
    ::testing::Values(
        // "*." finds only names without an extension
        MatchCase{.shows = "no_extension_matches_star_dot",
                  .pattern = "*.",
                  .name = "FOX001",
                  .match = true},
        MatchCase{.shows = "extension_fails_star_dot",
                  .pattern = "*.",
                  .name = "fox001.raw",
                  .match = false},
        MatchCase{.shows = "empty_extension_matches_star_dot",
                  .pattern = "*.",
                  .name = "a.",
                  .match = true},
        // "*.G*" : extension starting with G, any case
        MatchCase{
            .shows = "g_extension_in_lower_case", .pattern = "*.G*", .name = "x.g", .match = true},
        MatchCase{.shows = "gz_extension", .pattern = "*.G*", .name = "X.GZ", .match = true},
        MatchCase{.shows = "g01_extension", .pattern = "*.G*", .name = "b.G01", .match = true},
        MatchCase{
            .shows = "raw_is_no_g_extension", .pattern = "*.G*", .name = "x.raw", .match = false},
        MatchCase{.shows = "no_extension_is_no_g_extension",
                  .pattern = "*.G*",
                  .name = "gfile",
                  .match = false},
        // '?' one character, or none at the end of a part
        MatchCase{.shows = "question_marks_one_character_each",
                  .pattern = "FOX???.RAW",
                  .name = "fox001.raw",
                  .match = true},
        MatchCase{.shows = "question_marks_none_at_the_end_of_a_part",
                  .pattern = "FOX???.RAW",
                  .name = "FOX1.RAW",
                  .match = true},
        MatchCase{.shows = "name_too_long_for_the_question_marks",
                  .pattern = "FOX???.RAW",
                  .name = "FOX0001.RAW",
                  .match = false},
        MatchCase{.shows = "question_mark_takes_at_most_one",
                  .pattern = "?.RAW",
                  .name = "AB.RAW",
                  .match = false},
        MatchCase{.shows = "question_mark_inside_needs_one",
                  .pattern = "A?C",
                  .name = "AC",
                  .match = false},
        MatchCase{.shows = "star_and_question_mark",
                  .pattern = "T*.R?W",
                  .name = "test1.raw",
                  .match = true},
        MatchCase{.shows = "question_mark_in_the_extension_needs_one",
                  .pattern = "T*.R?W",
                  .name = "test1.rw",
                  .match = false},
        // '*' takes the rest of its part; what follows it is ignored
        MatchCase{.shows = "star_ignores_what_follows_it",
                  .pattern = "*X.RAW",
                  .name = "abc.raw",
                  .match = true},
        // case folding, no wildcard
        MatchCase{
            .shows = "case_folded", .pattern = "TEST1.RAW", .name = "test1.Raw", .match = true},
        MatchCase{
            .shows = "another_name", .pattern = "TEST1.RAW", .name = "test2.raw", .match = false},
        // "*.*" all, "*" only names without extension
        MatchCase{.shows = "star_dot_star_with_extension",
                  .pattern = "*.*",
                  .name = "a.b",
                  .match = true},
        MatchCase{.shows = "star_dot_star_without_extension",
                  .pattern = "*.*",
                  .name = "ab",
                  .match = true},
        MatchCase{.shows = "star_without_extension", .pattern = "*", .name = "ab", .match = true},
        MatchCase{
            .shows = "star_refuses_an_extension", .pattern = "*", .name = "a.b", .match = false},
        // the extension follows the last dot
        MatchCase{.shows = "extension_after_the_last_dot",
                  .pattern = "*.GZ",
                  .name = "a.tar.gz",
                  .match = true},
        // hidden host files only by a pattern with the dot
        MatchCase{.shows = "hidden_file_not_by_star_dot_star",
                  .pattern = "*.*",
                  .name = ".profile",
                  .match = false},
        MatchCase{.shows = "hidden_file_not_by_star_dot",
                  .pattern = "*.",
                  .name = ".profile",
                  .match = false},
        MatchCase{.shows = "hidden_file_by_a_dot_pattern",
                  .pattern = ".P*",
                  .name = ".profile",
                  .match = true}),
    [](const auto& info) { return std::string(info.param.shows); });

// ---- directory search ----

class DirSearchTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    // The names mix upper and lower case so that the patterns have to fold it. The three bytes
    // "abc" are the size that FoundCarriesSizeAndNoMatchIsFalse expects.
    for (const char* f : {"x.g", "X.GZ", "b.G01", "x.raw", "NOEXT", "other.txt", ".hidden"})
      touch(dir / f, "abc");
    fs::create_directory(dir / "sub.G1");  // matches "*.G*" but is a directory
    fs::create_directory(dir / "subdir");  // matches "*." but is a directory
  }
  // found() is read only after first() or next() has returned true. The names stay in the order
  // they come, because one test compares that order with the host's.
  std::vector<std::string> search(const std::string& pattern) {
    std::vector<std::string> names;
    DirSearch s;
    for (bool ok = s.first(pattern); ok; ok = s.next()) names.push_back(s.found().name);
    return names;
  }
  // The host's directory order, filtered to the names given.
  std::vector<std::string> readdir_order(const std::vector<std::string>& want) {
    // The expected order is read from the folder itself, since neither the order of creation nor
    // the alphabet decides how a file system lists its entries. The order of the names in want has
    // no effect on the result.
    std::vector<std::string> out;
    DIR* d = opendir(dir.path.c_str());
    while (dirent* e = readdir(d))
      if (std::find(want.begin(), want.end(), e->d_name) != want.end()) out.push_back(e->d_name);
    closedir(d);
    return out;
  }
};

TEST_F(DirSearchTest, LibraryPatternsFindPlainFilesInDirectoryOrder) {
  std::string base = dir.path.string() + "/";
  EXPECT_EQ(search(base + "*.G*"), readdir_order({"x.g", "X.GZ", "b.G01"}));
  // Only NOEXT is left for "*.": subdir has no extension either but is a folder, and .hidden
  // starts with a dot, which the pattern does not.
  EXPECT_EQ(search(base + "*."), std::vector<std::string>{"NOEXT"});
}

TEST_F(DirSearchTest, BackslashesAndDriveInThePattern) {
  std::string pattern = "C:" + dir.path.string() + "\\*.RAW";
  std::replace(pattern.begin() + 2, pattern.end(), '/', '\\');
  EXPECT_EQ(search(pattern), std::vector<std::string>{"x.raw"});
}

TEST_F(DirSearchTest, FoundCarriesSizeAndNoMatchIsFalse) {
  DirSearch s;
  // The pattern is in upper case while the file is other.txt. The name found must be the host's
  // spelling, since that is the one a later open on a case-sensitive file system needs.
  ASSERT_TRUE(s.first((dir / "OTHER.TXT").string()));
  EXPECT_EQ(s.found().name, "other.txt");
  EXPECT_EQ(s.found().size, 3);
  EXPECT_FALSE(s.next());
  // The same object starts a new search after the last one ran out, so first() must not depend on
  // what next() left behind.
  EXPECT_FALSE(s.first((dir / "*.zzz").string()));
  // A folder that does not exist counts as no match: first() returns false, just as for a pattern
  // that fits nothing.
  EXPECT_FALSE(s.first((dir / "missing-dir/*.*").string()));
}

TEST_F(DirSearchTest, PatternWithoutDirectorySearchesTheCurrentOne) {
  // The current directory belongs to the whole process, so it is put back before the result is
  // checked. Of the files there, "x.?" fits only x.g: the extensions of X.GZ and x.raw are longer
  // than one character.
  fs::path old = fs::current_path();
  fs::current_path(dir.path);
  std::vector<std::string> names = search("x.?");
  fs::current_path(old);
  EXPECT_EQ(names, std::vector<std::string>{"x.g"});
}

// ---- paths ----

struct PathCase {
  const char* shows;  // the test name: what the case shows
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

class SplitJoin : public ::testing::TestWithParam<PathCase> {};

// Each part keeps its own punctuation: the drive its colon, the folder its last separator, the
// extension its dot. Joining is then plain stringing together, "C:" + "\RGTK\" + "FOX001" +
// ".RAW", and gives back the very same text, mixed separators included.
TEST_P(SplitJoin, SplitsAndJoinsBack) {
  const PathCase& c = GetParam();
  PathParts p = split_path(c.path);
  EXPECT_EQ(p.drive, c.drive);
  EXPECT_EQ(p.dir, c.dir);
  EXPECT_EQ(p.name, c.name);
  EXPECT_EQ(p.ext, c.ext);
  EXPECT_EQ(join_path(p), c.path);
}

// path, drive, dir, name, ext
INSTANTIATE_TEST_SUITE_P(
    Table, SplitJoin,
    ::testing::Values(
        PathCase{"drive_folder_name_extension", "C:\\RGTK\\FOX001.RAW", "C:", "\\RGTK\\", "FOX001",
                 ".RAW"},
        PathCase{"forward_slashes", "data/sub/test1.raw", "", "data/sub/", "test1", ".raw"},
        PathCase{"mixed_separators", "a\\b/c.d", "", "a\\b/", "c", ".d"},
        PathCase{"name_only", "FOX001", "", "", "FOX001", ""},
        PathCase{"drive_without_folder", "D:FOX.RAW", "D:", "", "FOX", ".RAW"},
        PathCase{"dot_in_the_folder_only", "lib.v2/FOX001", "", "lib.v2/", "FOX001", ""},
        PathCase{"folder_only", "dir.x\\", "", "dir.x\\", "", ""},
        PathCase{"hidden_name_in_a_folder", "home/.profile", "", "home/", ".profile", ""},
        PathCase{"hidden_name_with_extension", ".profile.bak", "", "", ".profile", ".bak"},
        PathCase{"dot_dot", "..", "", "", "..", ""},
        PathCase{"last_dot_starts_the_extension", "a.tar.gz", "", "", "a.tar", ".gz"},
        PathCase{"trailing_dot", "NAME.", "", "", "NAME", "."},
        PathCase{"empty", "", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.shows); });

// Parts put together by hand may lack the punctuation that split_path keeps. "C" gets its colon,
// "RAW" its dot, and "\RGTK" a closing backslash, while "lib/sub" gets the forward slash it
// already uses. ".LOG" has its dot and must not get a second one.
TEST(JoinPath, AddsMissingSeparatorsAndDots) {
  EXPECT_EQ(join_path({"C", "\\RGTK", "A", "RAW"}), "C:\\RGTK\\A.RAW");
  EXPECT_EQ(join_path({"", "lib/sub", "A", ".LOG"}), "lib/sub/A.LOG");
}

// The drive letter is dropped and not mapped to a folder. What follows it decides the kind of
// path: "C:\RGTK\A.RAW" becomes absolute, "c:A.RAW" relative to the current directory.
TEST(HostPath, DropsDriveAndTurnsBackslashes) {
  EXPECT_EQ(host_path("C:\\RGTK\\A.RAW"), "/RGTK/A.RAW");
  EXPECT_EQ(host_path("c:A.RAW"), "A.RAW");
  EXPECT_EQ(host_path("dir\\a.raw"), "dir/a.raw");
}

// ---- files ----

TEST(Files, CreateWriteReadSeekLengthAndBackslashNames) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  // The host's part of the path keeps its forward slashes and the rest has backslashes, so every
  // call below has to cope with a mix of both.
  std::string dos_name = dir.path.string() + "\\sub\\F.BIN";
  Handle h = pc::dos::create(dos_name);
  ASSERT_NE(h, kNoHandle) << pc::dos::error_text();
  EXPECT_EQ(pc::dos::write(h, "hello world", 11), 11);
  EXPECT_EQ(pc::dos::length(h), 11);
  EXPECT_EQ(pc::dos::seek(h, 6, SEEK_SET), 6);
  char buf[16] = {};
  // From position 6 only 5 of the 11 bytes are left, so the read is short although 16 were asked
  // for. The zeros that buf was filled with end the string for the next check.
  EXPECT_EQ(pc::dos::read(h, buf, sizeof buf), 5);  // short at the end
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(pc::dos::tell(h), 11);
  EXPECT_EQ(pc::dos::close(h), 0);
  EXPECT_TRUE(pc::dos::exists(dos_name));
  EXPECT_TRUE(fs::exists(dir / "sub" / "F.BIN"));

  h = pc::dos::open_write(dos_name);  // no truncation
  ASSERT_NE(h, kNoHandle);
  // Still 11 bytes: open_write keeps what the file holds, where a truncating open would give 0.
  EXPECT_EQ(pc::dos::length(h), 11);
  pc::dos::close(h);
  EXPECT_EQ(pc::dos::remove(dos_name), 0);
  EXPECT_FALSE(pc::dos::exists(dos_name));
  EXPECT_EQ(pc::dos::open_read(dos_name), kNoHandle);
  // errno is checked straight after the failed open, because a later call could overwrite it
  // before error_text() is compared.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(pc::dos::error_text(), std::string(strerror(ENOENT)));
}

TEST(Files, DirectoryIsNotAFile) {
  TempDir dir;
  // The host itself lets a directory be opened for reading, so the refusal with EISDIR has to come
  // from an extra check in open_read.
  EXPECT_EQ(pc::dos::open_read(dir.path.string()), kNoHandle);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(pc::dos::exists(dir.path.string()));
}

TEST(Files, FileTimeIsPackedLocalTime) {
  TempDir dir;
  touch(dir / "t");
  struct tm tm {};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 11;  // December
  tm.tm_mday = 24;
  tm.tm_hour = 18;
  tm.tm_min = 30;
  tm.tm_sec = 45;
  // With -1 mktime works out for itself whether daylight saving time applies, so the hour stays 18
  // in whatever time zone the test runs.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // The first entry is the access time, the second the modification time. Both get the same value.
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "t").c_str(), times, 0), 0);
  Handle h = pc::dos::open_read((dir / "t").string());
  FileTime ft;
  ASSERT_TRUE(pc::dos::get_file_time(h, &ft));
  pc::dos::close(h);
  // The date word holds the years since 1980 from bit 9, the month from bit 5 and the day below:
  // 2021 - 1980 = 41. The month counts from 1 here but from 0 in tm_mon, hence 12 and not 11.
  EXPECT_EQ(ft.date, (41 << 9) | (12 << 5) | 24);
  // Five bits are left for the seconds, so they are stored in steps of two: 45 / 2 = 22, and the
  // odd second is lost.
  EXPECT_EQ(ft.time, (18 << 11) | (30 << 5) | 22);
}

// ---- child programs ----

class SpawnTest : public ::testing::Test {
 protected:
  // The base of every other path in the fixture. It is removed when the fixture is destroyed,
  // which comes after TearDown has left the folder.
  TempDir root;
  fs::path exe_dir, path_dir, cwd_dir, out;
  // Optional because the values depend on folders that SetUp makes first, and because TearDown
  // ends both settings with reset().
  std::optional<ScopedEnv> path_env, out_env;
  fs::path saved_cwd;

  void SetUp() override {
    exe_dir = root / "exe";
    path_dir = root / "path";
    cwd_dir = root / "cwd";
    for (auto& d : {exe_dir, path_dir, cwd_dir}) fs::create_directory(d);
    out = root / "out.txt";
    // Writes its arguments, one a line, to $OUT.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OUT\"\nexit 7\n";
    // "beside" exists both next to the program and in PATH, so the lookup shows which place comes
    // first. "incwd" exists in the current directory only, where it must not be found.
    for (auto& [d, name] : std::vector<std::pair<fs::path, std::string>>{{exe_dir, "beside"},
                                                                         {path_dir, "inpath"},
                                                                         {path_dir, "beside"},
                                                                         {cwd_dir, "incwd"},
                                                                         {path_dir, "lower"}}) {
      touch(d / name, script);
      // A file written through a stream has no execute permission, and without it the script could
      // not be started.
      fs::permissions(d / name, fs::perms::owner_all);
    }
    // The empty first entry and "." both stand for the current directory, and "relative" depends
    // on it. They are there as traps for the lookup of incwd. /bin and /usr/bin at the end supply
    // sh, true and false to the later tests.
    path_env.emplace("PATH", ":.:relative:" + path_dir.string() + ":/bin:/usr/bin");
    out_env.emplace("OUT", out.string());
    saved_cwd = fs::current_path();
    fs::current_path(cwd_dir);
  }
  void TearDown() override {
    // Leaves cwd_dir before root is deleted, so that the following tests do not run in a directory
    // that is gone.
    fs::current_path(saved_cwd);
    path_env.reset();
    out_env.reset();
  }
  // As the program started from exe_dir looks a child up.
  std::optional<std::string> find(std::string_view name) {
    return find_program(name, exe_dir.string());
  }
};

TEST_F(SpawnTest, LookupOrder) {
  EXPECT_EQ(find("beside"), (exe_dir / "beside").string());  // before PATH
  EXPECT_EQ(find("inpath"), (path_dir / "inpath").string());
  EXPECT_EQ(find("incwd"), std::nullopt);  // never the current directory
  EXPECT_EQ(find("inpath.exe"), (path_dir / "inpath").string());
  // Two steps in one name: the DOS extension is dropped and the letters are lowered, so INPATH.COM
  // finds the host file inpath.
  EXPECT_EQ(find("INPATH.COM"), (path_dir / "inpath").string());
  EXPECT_EQ(find("LOWER"), (path_dir / "lower").string());
  EXPECT_EQ(find("missing.exe"), std::nullopt);
  EXPECT_EQ(find("./incwd"), "./incwd");  // a name with a directory is taken as given
  // A name with a folder skips the search through PATH, but its backslashes are still turned and
  // its .exe dropped. That is how incwd can be reached after all.
  EXPECT_EQ(find(cwd_dir.string() + "\\incwd.exe"), (cwd_dir / "incwd").string());
}

TEST_F(SpawnTest, CommandComIsTheUsersShell) {
  // COMMAND.COM is looked up through SHELL whatever the case of its letters, and no file of that
  // name has to exist. Without a SHELL the answer is /bin/sh.
  ScopedEnv shell("SHELL", "/bin/bash");
  EXPECT_EQ(find("COMMAND.COM"), "/bin/bash");
  shell.set(nullptr);
  EXPECT_EQ(find("command.com"), "/bin/sh");
}

TEST_F(SpawnTest, ArgumentsArePassedExactlyWithoutAShell) {
  // A shell would change nearly all of these: it would split "two words", strip the quotes, run
  // the $( ) part, cut at the semicolon and expand the star. The empty last argument would vanish
  // if the line were put together as text.
  std::vector<std::string> args{"myname",         "two words", "\"quoted\"", "it's",
                                "$(touch pwned)", "a;b",       "*",          ""};
  // 7 is the exit code of the script from SetUp, so this also shows that the child's own status
  // comes back.
  EXPECT_EQ(spawn("inpath.exe", args), 7);
  std::string expected;
  // Starts at 1 because args[0] is the child's name, which "$@" leaves out. The empty argument
  // adds a line of its own.
  for (size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
  EXPECT_EQ(slurp(out), expected);
  // Had a shell seen the text, touch would have made this file in the current directory, which is
  // cwd_dir.
  EXPECT_FALSE(fs::exists(cwd_dir / "pwned"));
  EXPECT_FALSE(fs::exists(path_dir / "pwned"));
}

TEST_F(SpawnTest, FirstArgumentIsTheChildsName) {
  // With nothing after the -c text, sh takes $0 from its own first argument, so the child reports
  // the name it was given and not the file that was run. printf adds no line end, so the text can
  // be compared as it is.
  EXPECT_EQ(spawn("sh", {"myname", "-c", "printf %s \"$0\" > \"$OUT\""}), 0);
  EXPECT_EQ(slurp(out), "myname");
}

TEST_F(SpawnTest, NotFoundIsMinusOneWithEnoent) {
  // Cleared first, so that ENOENT below must come from this spawn and not from an earlier call.
  errno = 0;
  EXPECT_EQ(spawn("incwd", {"incwd"}), -1);
  EXPECT_EQ(errno, ENOENT);
  // The script writes to $OUT as soon as it runs, so the missing file proves that incwd was not
  // started from the current directory.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(SpawnTest, ExitStatusOfARealProgram) {
  EXPECT_EQ(spawn("true", {"true"}), 0);
  EXPECT_EQ(spawn("false", {"false"}), 1);
}

}  // namespace
