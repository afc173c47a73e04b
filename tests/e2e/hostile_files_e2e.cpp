// Both programs on files that are not what they should be (named pipes where
// a file is expected) and under a file-size limit, where a write must fail as
// a write instead of ending the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "e2e/e2e_util.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

std::string trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// A configuration record with the header and the two recordings' names, the
// colours a fresh record holds, and zeros elsewhere.
std::string config_record() {
  std::string r(796, '\0');
  auto put = [&](size_t at, const std::string& s) { std::memcpy(&r[at], s.c_str(), s.size()); };
  put(0, "CONFIG FILE RIGTRAK VER 200.");
  r[40] = 1;
  r[42] = 10;
  r[44] = 14;
  put(178, "TEST1.RAW");
  put(218, "TEST2.RAW");
  r[298] = 2;
  r[789] = 20;
  r[794] = 10;
  return r;
}

void make_fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }

// A hang would show as the alarm's signal (128 + 14) after this many seconds.
constexpr int kTimeoutS = 20;

#ifdef RG_RIGTRAK_BIN
e2e::Run rigtrak(const fs::path& dir, const std::string& keys, const e2e::Limits& limits = {}) {
  return e2e::run(RG_RIGTRAK_BIN, dir, keys, {}, {{"RGTK", ""}, {"RGSET", ""}}, kTimeoutS, limits);
}

TEST(HostileFiles, RigtrakConfigPipeIsAFileThatCannotBeOpened) {
  fs::path dir = e2e::scratch("pipe_config");
  make_fifo(dir / "RIGTRAK.CFG");
  e2e::Run r = rigtrak(dir, "<dump page>ab");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string page = e2e::dump_text(dir, "page");
  EXPECT_TRUE(contains(page, "Could not open config file:  ")) << page;
  EXPECT_TRUE(contains(page, std::string("The DOS error reported is: ") + std::strerror(EINVAL)))
      << page;
}

TEST(HostileFiles, RigtrakSamplePipeLeavesItsChannelWithoutAFile) {
  fs::path dir = e2e::scratch("pipe_sample");
  e2e::write_file(dir / "RIGTRAK.CFG", config_record());
  e2e::write_file(dir / "TEST1.RAW", std::string(30000, char(127)));
  make_fifo(dir / "TEST2.RAW");
  e2e::Run r = rigtrak(dir, "<dump screen><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "dumps" / "screen.png"));
}

// Dumps are the files RIGTRAK writes under a headless script; past the limit
// the failed write is reported and ends the run with status 1, whatever
// SIGXFSZ was set to, instead of the signal killing it.
TEST(HostileFiles, RigtrakPastAFileSizeLimitReportsTheWrite) {
  fs::path dir = e2e::scratch("rigtrak_fsize");
  e2e::write_file(dir / "RIGTRAK.CFG", config_record());
  e2e::write_file(dir / "TEST1.RAW", std::string(30000, char(127)));
  e2e::write_file(dir / "TEST2.RAW", std::string(30000, char(127)));
  e2e::Limits limits;
  limits.file_size_bytes = 1000;
  limits.ignore_sigxfsz = false;
  e2e::Run r = rigtrak(dir, "<dump screen><Esc>", limits);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "cannot write the screen dump screen")) << r.err;
  EXPECT_TRUE(contains(r.err, std::strerror(EFBIG))) << r.err;
}
#endif

#ifdef RG_RGSETUP_BIN
e2e::Run rgsetup(const fs::path& dir, const std::string& keys, const e2e::Limits& limits = {}) {
  return e2e::run(RG_RGSETUP_BIN, dir, keys, {}, {{"RGTK", ""}}, kTimeoutS, limits);
}

TEST(HostileFiles, RgsetupConfigPipeIsReportedAndLeftAlone) {
  fs::path dir = e2e::scratch("rgsetup_pipe");
  make_fifo(dir / "RIGTRAK.CFG");
  e2e::Run r = rgsetup(dir, "<dump fail><Enter>");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 1)),
            std::string("File open error: ") + std::strerror(EINVAL));
  EXPECT_EQ(trim(e2e::dump_row(dir, "fail", 2)), "RIGTRAK.CFG RIGTRAK.CFG");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "RIGTRAK.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The save fails as a write ("File write error", status 1) instead of the
// signal ending the program with no word and the old file is kept.
TEST(HostileFiles, RgsetupPastAFileSizeLimitFailsTheSave) {
  fs::path dir = e2e::scratch("rgsetup_fsize");
  const std::string before = config_record();
  e2e::write_file(dir / "RIGTRAK.CFG", before);
  e2e::Limits limits;
  limits.file_size_bytes = 100;
  limits.ignore_sigxfsz = false;
  e2e::Run r = rgsetup(dir, "<Down><F10><Enter>", limits);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(e2e::read_file(dir / "RIGTRAK.CFG"), before);
}
#endif

}  // namespace
