// The configuration record: its byte layout, the path rule, loading with its
// failure codes, the recorder command, saving without losing the old file,
// and the defaults of a fresh record.
#include "config/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "test_scope.h"

namespace fs = std::filesystem;
using namespace config;

namespace {

// A load's or save's outcome as the error page takes it: code 0 when it
// succeeded, else the fatal code, the page's text and the errno.
struct Outcome {
  int code = 0;
  std::string text;
  int sys_errno = 0;
  bool ok() const { return code == 0; }
};
// Flattens a Status into plain values, so that tests can compare code, text and errno one by one,
// also inside a forked child.
Outcome outcome(const pc::Status& s) {
  if (s) return {};
  return {s.error().code, s.error().message, s.error().sys_errno};
}

// The last field, CLOCK, sits at byte 795, which makes the record 796 bytes long. A change here
// would break the offsets written out below.
static_assert(sizeof(RecordBytes) == 796);

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lists one level of the folder. The set is sorted, so two listings compare equal whatever order
// the file system returns.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Replaces any earlier content. The stream is a temporary that closes at the end of the statement,
// so the bytes are in the file before the next step reads it.
void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string as_string(const RecordBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Copies no closing NUL and checks no bounds: the caller provides zeros behind the text and picks
// an offset where it fits.
void put_text(RecordBytes& b, size_t at, const char* text) {
  std::memcpy(b.data() + at, text, std::strlen(text));
}

// A record with a distinct value in every field, and the same record as bytes
// written by hand from the table of offsets.
setup1 sample_record() {
  setup1 r{};
  std::strcpy(r.START, kHeader);
  // A byte far behind the text's NUL, in the last place of the field. It shows that the whole
  // 40-byte field is stored, not just the string; PROGDIR[79] does the same below.
  r.START[39] = 'Z';
  // The two bytes differ, so a swapped byte order would show up in the comparison.
  r.GRIDCOLOR = 0x0102;
  r.TOP_LINE = -2;
  r.BOTTOM_LINE = 0x0304;
  std::strcpy(r.PROGDIR, "C:\\RGTK\\");
  r.PROGDIR[79] = 'P';
  r.PRINT = 1;
  r.SAFE_ESC = -1;
  std::strcpy(r.X_FILE, "FOX");
  std::strcpy(r.EXT, ".RAW");
  std::strcpy(r.TOP_FILE, "TEST1.RAW");
  std::strcpy(r.BOTTOM_FILE, "TEST2.RAW");
  std::strcpy(r.REC, "REC.EXE");
  r.NAME = 0x0506;
  std::strcpy(r.PARM, "-R -F X");
  std::strcpy(r.MW[0], "FIRST");
  std::strcpy(r.MW[9], "LAST");
  r.MIN_MATCH = 0x0708;
  r.SAMPLE_SIZE = 0x090A;
  r.LOW_VALUE = 0x0B0C;
  r.SCREEN_SAVER = 0x0D0E;
  r.EDIT_ONLY = 0x11;
  r.SQ = 0x99;
  r.COMPARE = 0x12345678;
  r.FILTER = 0xAB;
  r.CLOCK = 0x22;
  return r;
}

RecordBytes sample_bytes() {
  RecordBytes b{};
  put_text(b, 0, "CONFIG FILE RIGTRAK VER 200.");
  b[39] = 'Z';
  b[40] = 0x02, b[41] = 0x01;
  // -2 as a 16-bit two's complement value is 0xFFFE, stored low byte first as FE FF.
  b[42] = 0xFE, b[43] = 0xFF;
  b[44] = 0x04, b[45] = 0x03;
  put_text(b, 46, "C:\\RGTK\\");
  b[125] = 'P';
  b[126] = 1;
  b[127] = 0xFF;
  put_text(b, 128, "FOX");
  put_text(b, 168, ".RAW");
  put_text(b, 178, "TEST1.RAW");
  put_text(b, 218, "TEST2.RAW");
  put_text(b, 258, "REC.EXE");
  b[298] = 0x06, b[299] = 0x05;
  put_text(b, 300, "-R -F X");
  put_text(b, 380, "FIRST");
  // MW holds ten entries of 40 bytes, so entry 9 starts at 380 + 360 = 740 and the block ends at
  // 780, where MIN_MATCH begins.
  put_text(b, 380 + 9 * 40, "LAST");
  b[780] = 0x08, b[781] = 0x07;
  b[782] = 0x0A, b[783] = 0x09;
  b[784] = 0x0C, b[785] = 0x0B;
  b[786] = 0x0E, b[787] = 0x0D;
  b[788] = 0x11;
  b[789] = 0x99;
  // Four bytes, lowest first: 0x12345678 is stored as 78 56 34 12.
  b[790] = 0x78, b[791] = 0x56, b[792] = 0x34, b[793] = 0x12;
  b[794] = 0xAB;
  b[795] = 0x22;
  return b;
}

// The expected bytes do not come from encode, so an offset that is wrong in both encode and decode
// is still caught. A round trip alone would pass in that case. The single fields checked
// afterwards cover sign, width and the last entry of MW.
TEST(Record, EncodesAtTheFixedOffsetsAndDecodesBack) {
  RecordBytes ref = sample_bytes();
  EXPECT_EQ(as_string(encode(sample_record())), as_string(ref));
  setup1 r = decode(ref.data(), ref.size());
  EXPECT_EQ(as_string(encode(r)), as_string(ref));
  EXPECT_EQ(r.TOP_LINE, -2);
  EXPECT_EQ(r.SAFE_ESC, -1);
  EXPECT_EQ(r.COMPARE, 0x12345678);
  EXPECT_STREQ(r.MW[9], "LAST");
  EXPECT_TRUE(has_header(r));
}

TEST(Record, ShortInputReadsTheRestAsZero) {
  RecordBytes ref = sample_bytes();
  // The cut at 100 falls inside PROGDIR, which covers bytes 46 to 125, so a partly read field is
  // tested along with wholly absent ones.
  setup1 r = decode(ref.data(), 100);
  RecordBytes out = encode(r);
  EXPECT_EQ(std::memcmp(out.data(), ref.data(), 100), 0);
  for (size_t i = 100; i < kRecordSize; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
}

TEST(Record, HeaderTestComparesTheTextAndItsNulOnly) {
  setup1 r{};
  std::strcpy(r.START, kHeader);
  // The text has 28 characters and its NUL is byte 28, so bytes 29 to 39 are the 11 left over.
  // Junk there must not matter.
  std::memset(r.START + 29, 0x55, 11);
  EXPECT_TRUE(has_header(r));
  // In turn: another version digit, the wrong case, an extra character where the NUL belongs, a
  // text one character short, and no text.
  for (const char* bad : {"CONFIG FILE RIGTRAK VER 100.", "config file rigtrak ver 200.",
                          "CONFIG FILE RIGTRAK VER 200.X", "CONFIG FILE RIGTRAK VER 200", ""}) {
    setup1 b{};
    std::memcpy(b.START, bad, std::strlen(bad));
    EXPECT_FALSE(has_header(b)) << bad;
  }
}

// ---- defaults ----

TEST(Defaults, SetEveryTabledFieldAndKeepTheOthers) {
  RecordBytes junk;
  // A filler that is neither zero nor a default lets the test tell a field that was kept from one
  // that was cleared.
  junk.fill(0xA5);
  setup1 r = decode(junk.data(), junk.size());
  apply_defaults(r);
  RecordBytes b = encode(r);

  RecordBytes want = junk;
  // Clears the full width before writing, because a default text must also wipe whatever stood
  // behind it in its field.
  auto text = [&](size_t at, size_t width, const char* s) {
    std::memset(want.data() + at, 0, width);
    put_text(want, at, s);
  };
  text(0, 29, "CONFIG FILE RIGTRAK VER 200.");
  want[29] = 0x1A, want[30] = 0x1A, want[31] = 0, want[32] = 0, want[33] = 1;  // 34..39 kept
  want[40] = 1, want[41] = 0;                                                  // GRIDCOLOR
  want[42] = 10, want[43] = 0;                                                 // TOP_LINE
  want[44] = 14, want[45] = 0;                                                 // BOTTOM_LINE
  text(46, 80, "C:\\RGTK\\");                                                  // PROGDIR
  want[126] = 0;                                                               // PRINT
  want[127] = 0;                                                               // SAFE_ESC
  text(128, 40, "FOX");
  text(168, 10, ".RAW");
  text(178, 40, "TEST1.RAW");
  text(218, 40, "TEST2.RAW");
  text(258, 40, "");             // REC
  want[298] = 2, want[299] = 0;  // NAME
  text(300, 80, "");             // PARM
  // MW, MIN_MATCH kept (380..781)
  want[782] = 50, want[783] = 0;                 // SAMPLE_SIZE
  // 500 is 0x01F4, so the low byte is 244 and the high byte 1.
  want[784] = 500 & 0xFF, want[785] = 500 >> 8;  // LOW_VALUE
  // SCREEN_SAVER, EDIT_ONLY kept (786..788)
  want[789] = 20;                                                                // SQ
  // 6000 is 0x1770, giving 112 and 23, with two zero bytes above them.
  want[790] = 6000 & 0xFF, want[791] = 6000 >> 8, want[792] = 0, want[793] = 0;  // COMPARE
  want[794] = 10;  // FILTER; CLOCK (795) kept
  // EXPECT rather than ASSERT, so one run lists every byte that differs.
  for (size_t i = 0; i < kRecordSize; ++i) EXPECT_EQ(b[i], want[i]) << "byte " << i;
  EXPECT_TRUE(has_header(r));
}

// The fields that apply_defaults leaves alone have to come from somewhere: in a fresh record they
// are zero, as byte 34, SCREEN_SAVER and MW show.
TEST(Defaults, FreshRecordIsZeroWithDefaults) {
  setup1 r = default_record();
  RecordBytes b = encode(r);
  EXPECT_TRUE(has_header(r));
  EXPECT_EQ(b[34], 0);
  EXPECT_EQ(r.SCREEN_SAVER, 0);
  EXPECT_EQ(r.MW[0][0], 0);
  EXPECT_EQ(r.COMPARE, 6000);
  EXPECT_STREQ(r.BOTTOM_FILE, "TEST2.RAW");
}

// ---- files ----

class ConfigFiles : public ::testing::Test {
 protected:
  fs::path dir;
  std::string rgtk;  // dir with its trailing separator
  // Optional because its value, the folder's path, is not known until SetUp has made the folder.
  std::optional<ScopedEnv> rgtk_env;

  // A folder of its own under /tmp: the configuration path must stay within
  // 79 characters, which the build folder's scratch paths can pass.
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable string and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "rgcfg.XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    // The separator is part of the value because BUILD_CONFIG_PATH joins the prefix and the name
    // without adding one.
    rgtk = dir.string() + "/";
    rgtk_env.emplace("RGTK", rgtk);
  }
  void TearDown() override {
    // Some tests take away write permission on the folder. It has to come back first, or an
    // ordinary user could not delete the files inside.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    rgtk_env.reset();
  }
  fs::path file(const std::string& name = "RIGTRAK.CFG") const { return dir / name; }
};

// RGTK goes in front of the name unchanged. Without a trailing separator the two run together, as
// in C:\RGTKMY.CFG, and with RGTK unset the bare name remains.
TEST_F(ConfigFiles, PathRuleUsesRgtkAsAPlainPrefix) {
  rgtk_env->set(nullptr);
  ConfigPaths p = BUILD_CONFIG_PATH(nullptr);
  EXPECT_EQ(p.config_dir, "");
  EXPECT_EQ(p.config_file, "RIGTRAK.CFG");
  EXPECT_EQ(p.config_path, "RIGTRAK.CFG");
  rgtk_env->set("C:\\RGTK\\");
  EXPECT_EQ(BUILD_CONFIG_PATH("MY.CFG").config_path, "C:\\RGTK\\MY.CFG");
  rgtk_env->set("C:\\RGTK");
  p = BUILD_CONFIG_PATH("MY.CFG");
  EXPECT_EQ(p.config_dir, "C:\\RGTK");
  EXPECT_EQ(p.config_file, "MY.CFG");
  EXPECT_EQ(p.config_path, "C:\\RGTKMY.CFG");
}

struct LoadCase {
  const char* name;
  std::string (*content)();  // bytes of RIGTRAK.CFG; null: make a directory of that name
  int code;
  bool text_is_dir;  // else config_path
  int sys_errno;
};

std::string full_file() { return as_string(sample_bytes()); }
// Differs from the valid file in one byte, the version's first digit, so a refusal can come only
// from the header test.
std::string ver100() {
  RecordBytes b = sample_bytes();
  put_text(b, 0, "CONFIG FILE RIGTRAK VER 100.");
  return as_string(b);
}
std::string empty_file() { return ""; }
std::string hundred_bytes() { return full_file().substr(0, 100); }
std::string header_only() { return full_file().substr(0, 29); }
// One byte short of the header's NUL. The load still succeeds because the missing rest of the
// record reads as zero, which supplies that NUL.
std::string header_without_nul() { return full_file().substr(0, 28); }
std::string random_10mb() {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(1234);
  std::string s(10u << 20, '\0');
  for (char& c : s) c = char(gen());
  return s;
}
std::string zero_record() { return std::string(kRecordSize, '\0'); }

class LoadTable : public ConfigFiles, public ::testing::WithParamInterface<LoadCase> {};

// Runs one row of the table. A null name makes LOAD_CONFIG use RIGTRAK.CFG. The paths are checked
// for the failing rows too, since they must be filled in even when the load is refused.
TEST_P(LoadTable, CodeTextAndErrno) {
  const LoadCase& c = GetParam();
  if (c.content)
    spit(file(), c.content());
  else
    fs::create_directory(file());
  Config cfg;
  Outcome st = outcome(LOAD_CONFIG(cfg, nullptr));
  EXPECT_EQ(st.code, c.code);
  EXPECT_EQ(st.sys_errno, c.sys_errno) << strerror(st.sys_errno);
  if (c.code != 0) {
    // A failure at the open reports the folder with its trailing separator; a bad header reports
    // the file's full path.
    EXPECT_EQ(st.text, c.text_is_dir ? rgtk : file().string());
  }
  EXPECT_EQ(cfg.paths.config_path, file().string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTable,
    ::testing::Values(LoadCase{"Valid", full_file, 0, false, 0},
                      LoadCase{"HundredBytes", hundred_bytes, 0, false, 0},
                      LoadCase{"HeaderAndNulOnly", header_only, 0, false, 0},
                      LoadCase{"Ver100", ver100, 400, false, 0},
                      LoadCase{"Empty", empty_file, 400, false, 0},
                      LoadCase{"HeaderCutBeforeNulStillZeroFilled", header_without_nul, 0, false,
                               0},
                      LoadCase{"ZeroRecordAsRgsetupCreates", zero_record, 400, false, 0},
                      LoadCase{"RandomTenMegabytes", random_10mb, 400, false, 0},
                      LoadCase{"DirectoryInItsPlace", nullptr, 100, true, EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFiles, HundredByteFileReadsZeroBeyondIt) {
  spit(file(), hundred_bytes());
  Config cfg;
  ASSERT_TRUE(LOAD_CONFIG(cfg, nullptr).ok());
  EXPECT_EQ(cfg.S.GRIDCOLOR, 0x0102);
  EXPECT_STREQ(cfg.S.PROGDIR, "C:\\RGTK\\");
  EXPECT_EQ(cfg.S.PROGDIR[79], 0);  // byte 125 lies beyond the file
  EXPECT_EQ(cfg.S.REC[0], 0);
  EXPECT_EQ(cfg.S.COMPARE, 0);
  EXPECT_EQ(cfg.S.CLOCK, 0);
  // REC at 258 and PARM at 300 both lie beyond byte 100, so the command and its six words come out
  // empty.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(cfg.rec_args[i], "");
}

TEST_F(ConfigFiles, MissingFileOrDirectoryIsCode100WithTheDirectory) {
  Config cfg;
  Outcome st = outcome(LOAD_CONFIG(cfg, nullptr));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.text, rgtk);
  EXPECT_EQ(st.sys_errno, ENOENT);

  std::string missing = rgtk + "nowhere/";
  rgtk_env->set(missing.c_str());
  st = outcome(LOAD_CONFIG(cfg, "MY.CFG"));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.text, missing);  // the directory, not the full path

  // With no prefix the name is looked up in the working directory, so the test relies on there
  // being no RIGTRAK.CFG where it runs.
  rgtk_env->set(nullptr);
  st = outcome(LOAD_CONFIG(cfg, nullptr));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.text, "");
}

TEST_F(ConfigFiles, UnreadableFileIsCode100) {
  spit(file(), full_file());
  fs::permissions(file(), fs::perms::none);
  // mkdtemp makes a folder that its owner alone can enter. It is opened here so that the child's
  // EACCES comes from the file's mode and not from the folder's.
  fs::permissions(dir, fs::perms::all);
  // Root reads anything, so the load runs in a child that gives up root first.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because once setuid has given up root the process may no longer change
    // it. Status 90 tells the parent to skip the test.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    Config cfg;
    Outcome st = outcome(LOAD_CONFIG(cfg, nullptr));
    // A failed expectation in the child would not reach the parent, so the result travels as the
    // exit status. _exit also keeps the child from running the parent's exit handlers and test
    // teardown.
    _exit(st.code == 100 && st.sys_errno == EACCES && st.text == rgtk ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status to read, so that case is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A named pipe is not a configuration file: refused at the open (code 100)
// at once, whether or not a writer holds it. No regular file fails the seek
// to 0, so code 200 has no file left to provoke it.
TEST_F(ConfigFiles, PipeIsCode100) {
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  // On Linux, opening a pipe for both reading and writing does not wait for another process, and
  // it leaves the pipe with a writer while the load is tried.
  int keep_open = open(file().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keep_open, 0);
  Config cfg;
  Outcome st = outcome(LOAD_CONFIG(cfg, nullptr));
  close(keep_open);
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.text, rgtk);
  EXPECT_EQ(st.sys_errno, EINVAL);
}

TEST_F(ConfigFiles, ReadFailureIsCode300) {
  // Reading the start of a process's own memory fails: address 0 is unmapped.
  rgtk_env->set(nullptr);
  Config cfg;
  Outcome st = outcome(LOAD_CONFIG(cfg, "/proc/self/mem"));
  EXPECT_EQ(st.code, 300);
  EXPECT_EQ(st.text, "/proc/self/mem");
  EXPECT_EQ(st.sys_errno, EIO);
}

TEST_F(ConfigFiles, OverlongPathsAreRefusedNotCut) {
  Config cfg;
  // Fills the whole path to exactly 79 characters. With a folder such as /tmp/rgcfg.abcdef/, which
  // is 18 long, the name gets 61 letters.
  std::string name79(79 - rgtk.size(), 'A');
  Outcome st = outcome(LOAD_CONFIG(cfg, name79.c_str()));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.sys_errno, ENOENT);  // 79 characters are fine, the file is just missing
  std::string name80 = name79 + "A";
  spit(file(name80.substr(0, name79.size())), full_file());  // the file a cut name would hit
  st = outcome(LOAD_CONFIG(cfg, name80.c_str()));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.sys_errno, ENAMETOOLONG);
  EXPECT_EQ(st.text, rgtk);
  // The refused load left its overlong path in cfg, so the save meets the same limit. The last
  // check shows that the file under the shortened name was not written either.
  st = outcome(SAVE_CONFIG(cfg));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.sys_errno, ENAMETOOLONG);
  EXPECT_FALSE(fs::exists(file(name80)));
  EXPECT_EQ(slurp(file(name80.substr(0, name79.size()))), full_file());
}

TEST_F(ConfigFiles, RecIsUpperCasedAndSavedSo) {
  RecordBytes b = sample_bytes();
  std::memset(b.data() + 258, 0, 40);
  put_text(b, 258, "rec.exe");
  spit(file(), as_string(b));
  Config cfg;
  ASSERT_TRUE(LOAD_CONFIG(cfg, nullptr).ok());
  EXPECT_STREQ(cfg.S.REC, "REC.EXE");
  EXPECT_STREQ(cfg.rec_args[0], "REC.EXE");
  ASSERT_TRUE(SAVE_CONFIG(cfg).ok());
  // The files match byte for byte, so upper-casing REC is the one change that loading and saving
  // made.
  EXPECT_EQ(slurp(file()), full_file());  // sample_bytes() holds REC.EXE
  Config again;
  ASSERT_TRUE(LOAD_CONFIG(again, nullptr).ok());
  EXPECT_STREQ(again.S.REC, "REC.EXE");
}

struct ParmCase {
  const char* name;
  const char* parm;
  // Slot i here is compared with rec_args[i + 1], because rec_args[0] holds the program name from
  // REC.
  const char* slots[6];
};

class RecArgs : public ::testing::TestWithParam<ParmCase> {};

TEST_P(RecArgs, SixWordsFromParm) {
  const ParmCase& c = GetParam();
  Config cfg;
  std::strcpy(cfg.S.REC, "rec");
  std::memcpy(cfg.S.PARM, c.parm, std::strlen(c.parm) + 1);
  // The last slot is filled on purpose: the cases with fewer than six words pass only if
  // FILL_REC_ARGS clears the slots it does not use.
  std::memset(cfg.rec_args[6], 'x', 39);  // stale from an earlier load
  FILL_REC_ARGS(cfg);
  EXPECT_STREQ(cfg.rec_args[0], "REC");
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(cfg.rec_args[i + 1], c.slots[i]) << "slot " << i + 1;
}

// In SevenWords the G has no slot and is dropped. The long word has 45 characters: 39 stay, the
// other six are discarded, and the next slot starts with B instead of the leftover.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecArgs,
    ::testing::Values(ParmCase{"SevenWords", "A B C D E F G", {"A", "B", "C", "D", "E", "F"}},
                      ParmCase{"Empty", "", {"", "", "", "", "", ""}},
                      ParmCase{"Whitespace", "  -R\t-F  X \n", {"-R", "-F", "X", "", "", ""}},
                      ParmCase{"LongWordCutTo39",
                               "0123456789012345678901234567890123456789ABCDE B",
                               {"012345678901234567890123456789012345678", "B", "", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// REC is 40 bytes and PARM 80, both full to the last byte, so reading has to stop at the field's
// end without a NUL. Each result keeps 39 characters, which leaves room for one.
TEST(RecArgsEdge, FieldsWithoutNul) {
  Config cfg;
  std::memset(cfg.S.REC, 'r', sizeof cfg.S.REC);
  std::memset(cfg.S.PARM, 'p', sizeof cfg.S.PARM);
  FILL_REC_ARGS(cfg);
  EXPECT_EQ(std::string(cfg.rec_args[0]), std::string(39, 'R'));
  EXPECT_EQ(std::string(cfg.rec_args[1]), std::string(39, 'p'));
  EXPECT_STREQ(cfg.rec_args[2], "");
}

// ---- saving ----

TEST_F(ConfigFiles, SaveFailingToWriteKeepsTheOldFile) {
  spit(file(), ver100());  // any old content
  Config cfg;
  // No load has run here, so the paths that SAVE_CONFIG writes to are built by hand.
  cfg.paths = BUILD_CONFIG_PATH(nullptr);
  cfg.S = sample_record();
  // A file-size limit makes the write fail for root as well.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The limit of 100 bytes is below the record's 796, so the write cannot finish. It is set in
    // the child, which leaves the parent free to write files.
    ScopedFileSizeLimit limit(100);
    Outcome st = outcome(SAVE_CONFIG(cfg));
    _exit(st.code == 300 && st.sys_errno == EFBIG && st.text == cfg.paths.config_path ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(file()), ver100());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            1);  // no new file left
}

TEST_F(ConfigFiles, SaveFailingToCreateIsCode100WithTheDirectory) {
  std::string missing = rgtk + "nowhere/";
  rgtk_env->set(missing.c_str());
  Config cfg;
  cfg.paths = BUILD_CONFIG_PATH(nullptr);
  Outcome st = outcome(SAVE_CONFIG(cfg));
  EXPECT_EQ(st.code, 100);
  EXPECT_EQ(st.text, missing);
  EXPECT_EQ(st.sys_errno, ENOENT);
}

// A folder the user may not write to, holding a file the user may: no new
// file fits beside it, so the record goes over the old one (longer than a
// record here, so its tail must go too).
TEST_F(ConfigFiles, SaveInAReadOnlyFolderOverwritesAWritableFile) {
  // 1000 bytes against a record of 796: without cutting the file, 204 of the x's would remain
  // behind the new record.
  spit(file(), std::string(1000, 'x'));
  // The child may run as another user, so the file is made writable for everyone while the folder
  // below is not.
  fs::permissions(file(), fs::perms::all);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    Config cfg;
    cfg.paths = BUILD_CONFIG_PATH(nullptr);
    cfg.S = sample_record();
    _exit(SAVE_CONFIG(cfg).ok() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(file()), full_file());
}

TEST_F(ConfigFiles, SaveFailingToRenameIsCode300AndCleansUp) {
  fs::create_directory(file());
  spit(file() / "inside", "x");  // a non-empty directory cannot be replaced
  Config cfg;
  cfg.paths = BUILD_CONFIG_PATH(nullptr);
  Outcome st = outcome(SAVE_CONFIG(cfg));
  EXPECT_EQ(st.code, 300);
  EXPECT_EQ(st.text, file().string());
  // Which errno a refused replacement gives can depend on the system, so the test asks just for
  // one that is not zero.
  EXPECT_NE(st.sys_errno, 0);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"RIGTRAK.CFG"}) << "nothing left beside it";
  EXPECT_TRUE(fs::exists(file() / "inside"));
}

// Whatever holds the name that saves once wrote through (the file's name
// with ".new") is nobody's business of the save: an unrelated file, a link
// and a folder there all stay as they were.
TEST_F(ConfigFiles, SaveLeavesWhatHoldsTheOldTemporaryNameAlone) {
  for (const char* kind : {"file", "link", "folder"}) {
    SCOPED_TRACE(kind);
    // The three rounds share one folder and one old name, so each starts by emptying it.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    const fs::path old_name = file().string() + ".new";
    const std::string k = kind;
    if (k == "file") spit(old_name, "someone else's");
    if (k == "link") {
      spit(dir / "TARGET", "the link's target");
      // Writing through the link would change TARGET while the link itself stayed, which is why
      // both are checked after the save.
      fs::create_symlink(dir / "TARGET", old_name);
    }
    if (k == "folder") {
      fs::create_directory(old_name);
      spit(old_name / "inside", "x");
    }
    spit(file(), "old");
    // Taken after the setup and before the save. The file being saved is already in it, so any
    // additional name afterwards is a leftover.
    const std::set<std::string> before = names_in(dir);

    Config cfg;
    cfg.paths = BUILD_CONFIG_PATH(nullptr);
    cfg.S = sample_record();
    Outcome st = outcome(SAVE_CONFIG(cfg));
    ASSERT_TRUE(st.ok()) << st.code << " " << st.text;
    EXPECT_EQ(slurp(file()), full_file());
    EXPECT_EQ(names_in(dir), before) << "no stray file";
    if (k == "file") {
      EXPECT_EQ(slurp(old_name), "someone else's");
    }
    if (k == "link") {
      EXPECT_TRUE(fs::is_symlink(old_name));
      EXPECT_EQ(slurp(dir / "TARGET"), "the link's target");
    }
    if (k == "folder") {
      EXPECT_EQ(slurp(old_name / "inside"), "x");
    }
  }
}

TEST_F(ConfigFiles, WriteRecordFileReplacesAndReportsTheCount) {
  spit(file(), "old");
  WriteOutcome w = WRITE_RECORD_FILE(file().string(), sample_record());
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.written, 796);
  EXPECT_EQ(slurp(file()), full_file());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ConfigFiles, DefaultConfigLoads) {
  ASSERT_TRUE(WRITE_DEFAULT_CONFIG(file().string()).ok());
  EXPECT_EQ(fs::file_size(file()), 796u);
  Config cfg;
  ASSERT_TRUE(LOAD_CONFIG(cfg, nullptr).ok());
  EXPECT_EQ(cfg.S.NAME, 2);
  EXPECT_EQ(cfg.S.SQ, 20);
  EXPECT_STREQ(cfg.S.TOP_FILE, "TEST1.RAW");

  // Reads the file directly, without LOAD_CONFIG's header test and upper-casing, so the comparison
  // is with the record as it was written.
  setup1 read_back{};
  ReadOutcome r = READ_RECORD_FILE(file().string(), read_back);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.read, 796);
  EXPECT_EQ(as_string(encode(read_back)), as_string(encode(default_record())));
}

}  // namespace
