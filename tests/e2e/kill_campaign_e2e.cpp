// The recorder killed at random moments: rigtrak --record on a fast rg_synth
// input, SIGKILL at 50 moments drawn from a fixed seed across the length of
// a whole run. After every kill the recordings are whole blocks, their logs
// whole records whose positions lie within their files, the viewer opens
// each one with its log, and the next run takes the next free name. Where
// the kills fall depends on the machine's speed; what must hold does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config_record.h"
#include "e2e/e2e_util.h"

namespace {

#if defined(RG_RIGTRAK_BIN) && defined(RG_RG_SYNTH_BIN)
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kBlock = 10240;
constexpr long kEntry = 24;
constexpr int kKills = 50;

// The recording names in the order the recorder takes them.
std::string recording_name(int n) {
  if (n == 0) return "FOX.RAW";
  char name[32];
  std::snprintf(name, sizeof name, "FOX%03d.RAW", n - 1);
  return name;
}
std::string log_of(const std::string& raw) { return raw.substr(0, raw.size() - 4) + ".LOG"; }

long size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? -1 : long(n);
}

std::vector<uint32_t> positions(const std::string& log) {
  std::vector<uint32_t> v;
  for (size_t at = 0; at + kEntry <= log.size(); at += kEntry) {
    uint32_t p = 0;
    for (int k = 3; k >= 0; --k) p = (p << 8) | uint8_t(log[at + size_t(k)]);
    v.push_back(p);
  }
  return v;
}

// rigtrak --record on in.wav as fast as it goes; killed after `delay` (or
// left to end by itself when the delay is negative). The exit status, or
// 128 + the signal.
int record(const fs::path& dir, std::chrono::microseconds delay) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("RGTK");
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
        !freopen("stderr.txt", "w", stderr))
      _exit(126);
    execl(RG_RIGTRAK_BIN, RG_RIGTRAK_BIN, "--display", "headless", "--dump-dir", "dumps",
          "--audio-in", "file:in.wav,fast", "--record", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// What a kill may leave of recording `raw`: whole records, the opening
// record first, each position a whole number of blocks within the file and
// after the one before it; a closing record only as the last one. So every
// logged transmission is whole blocks. The block being written when the kill
// came may be cut short (the kernel ends a write between pages when a fatal
// signal is pending): that part lies past the last record, and is counted in
// `cut_blocks`.
void expect_whole(const fs::path& dir, const std::string& raw, int* cut_blocks) {
  SCOPED_TRACE(raw);
  const long bytes = size_of(dir / raw);
  ASSERT_GE(bytes, 0);
  if (bytes % kBlock != 0) ++*cut_blocks;
  const std::string log = e2e::read_file(dir / log_of(raw));
  EXPECT_EQ(log.size() % kEntry, 0u) << "a partial record";
  const std::vector<uint32_t> p = positions(log);
  if (p.empty()) return;  // killed between creating the log and its first record
  EXPECT_EQ(p.front(), 1u) << "the opening record";
  uint32_t before = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == 0) {
      EXPECT_EQ(i + 1, p.size()) << "records after the closing one";
      break;
    }
    EXPECT_EQ(p[i] % kBlock, 0u) << "record " << i;
    EXPECT_LE(long(p[i]), bytes) << "record " << i << " lies past the file";
    EXPECT_GT(p[i], before) << "record " << i;
    before = p[i];
  }
}

// The viewer with `raw` as the bottom trace, stepped through its log.
void expect_viewer_opens(const fs::path& dir, const std::string& raw) {
  SCOPED_TRACE(raw);
  e2e::write_file(dir / "VIEW.CFG", test_record::Record().bottom_file(raw).bytes());
  const e2e::Run r = e2e::run(RG_RIGTRAK_BIN, dir, "<Tab><Tab><End><dump seen><Esc>", {"VIEW.CFG"},
                              {{"RGTK", ""}}, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string seen = e2e::dump_text(dir, "seen");
  EXPECT_NE(seen.find("FILE NAME: " + raw), std::string::npos) << seen;
  EXPECT_NE(seen.find("LOG+"), std::string::npos) << seen;
}

TEST(KillCampaign, FiftySigkillsLeaveWholeFilesAndTheNextName) {
  const fs::path dir = e2e::scratch("kill_campaign");
  e2e::write_file(dir / "RIGTRAK.CFG", test_record::fresh());
  e2e::write_file(dir / "TEST1.RAW", std::string(30000, char(100)));
  e2e::write_file(dir / "TEST2.RAW", std::string(30000, char(150)));
  fs::create_directories(dir / "dumps");
  const std::string synth = std::string(RG_RG_SYNTH_BIN) +
                            " --rate 10000 --bits 8 --seconds 120 --seed 26 --length 1,4" +
                            " --gap 1,4 '" + (dir / "in.wav").string() + "' > /dev/null";
  ASSERT_EQ(std::system(synth.c_str()), 0);

  // One whole run first: it sets the span the kills are drawn from.
  const auto t0 = Clock::now();
  ASSERT_EQ(record(dir, std::chrono::microseconds(-1)), 0) << e2e::read_file(dir / "stderr.txt");
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  ASSERT_GT(positions(e2e::read_file(dir / "FOX.LOG")).size(), 3u) << "transmissions to cut";
  int cut_blocks = 0;
  expect_whole(dir, "FOX.RAW", &cut_blocks);
  EXPECT_EQ(cut_blocks, 0) << "a run that ends by itself writes whole blocks";

  std::mt19937 random(26);
  std::uniform_int_distribution<long> moment(0, whole.count() * 5 / 4);
  int taken = 1;  // names used so far
  int before_file = 0, mid_recording = 0, after_end = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::chrono::microseconds delay(moment(random));
    const int status = record(dir, delay);
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    // At most one new name, and it is the first free one.
    const bool made = fs::exists(dir / recording_name(taken));
    if (made) ++taken;
    (status == 0 ? after_end : made ? mid_recording : before_file) += 1;
    for (int n = 0; n < taken; ++n) ASSERT_TRUE(fs::exists(dir / recording_name(n))) << n;
    EXPECT_FALSE(fs::exists(dir / recording_name(taken))) << "a name skipped";
    EXPECT_FALSE(fs::exists(dir / recording_name(taken + 1))) << "a name skipped";
    if (fs::exists(dir / log_of(recording_name(taken - 1))))
      expect_whole(dir, recording_name(taken - 1), &cut_blocks);
  }
  // Where the kills fell depends on the machine; said, not checked.
  std::printf(
      "kill campaign: %d kills before the file was made, %d while recording (%d cut "
      "a block short past the last record), %d runs ended first; a whole run %.0f ms\n",
      before_file, mid_recording, cut_blocks, after_end, double(whole.count()) / 1000);
  std::fflush(stdout);  // the viewer's runs fork, and their children reopen it
  for (int n = 0; n < taken; ++n) {
    const std::string raw = recording_name(n);
    if (positions(e2e::read_file(dir / log_of(raw))).empty()) continue;
    expect_viewer_opens(dir, raw);
  }
}
#endif

}  // namespace
