// Who keyed up: a recording that rigtrak --record made from an rg_synth
// receiver, named by rgident --write-names from a library of other keyings
// of the same radios (one radio left out of it), shown by the viewer, and
// reported per radio with the counts and the air time rg_synth keyed. The
// names must be the ones rgident --log ranks first: how often those are the
// radios that keyed is the scorer's business (bench_ident, the acceptance
// test in rgident_e2e.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/config_fields.h"
#include "e2e/e2e_util.h"

namespace {

#if defined(RG_RIGTRAK_BIN) && defined(RG_RGIDENT_BIN) && defined(RG_RG_SYNTH_BIN)
namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

// A program run as an argument vector in `cwd`.
Ran run_args(const std::string& binary, const fs::path& cwd, const std::vector<std::string>& args) {
  const fs::path out = cwd / "run.out", err = cwd / "run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(126);
    std::vector<std::string> a = {binary};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    alarm(120);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Ran r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = e2e::read_file(out);
  r.err = e2e::read_file(err);
  return r;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string f; std::getline(in, f, sep);) v.push_back(f);
  return v;
}

struct Keyed {
  std::string radio;  // the library's name for it, or UNKNOWN
  double seconds;
  std::string named;  // what rgident --log ranks first, as a record's name
};

// rg_synth keys radios 0..3; the library holds keyings of 0..2 only, so
// radio 3 can be named after nothing.
class NamesE2E : public ::testing::Test {
 protected:
  // Each test its own folder (ctest runs them side by side).
  void SetUp() override {
    dir_ = std::make_unique<fs::path>(e2e::scratch("names_e2e"));
    const fs::path& d = *dir_;
    e2e::write_file(d / "RIGTRAK.CFG", e2e::config_record({.top = "TOP.RAW", .bottom = "BOT.RAW"}));
    e2e::write_file(d / "TOP.RAW", std::string(3000, '\x7f'));
    e2e::write_file(d / "BOT.RAW", std::string(3000, '\x7f'));
    ASSERT_EQ(run_args(RG_RG_SYNTH_BIN, d,
                       {"--rate", "10000", "--bits", "8", "--seconds", "240", "--seed", "7",
                        "--transmitters", "4", "in.wav"})
                  .status,
              0);
    fs::create_directories(d / "lib");
    ASSERT_EQ(run_args(RG_RG_SYNTH_BIN, d,
                       {"--library", "lib", "--transmitters", "4", "--keyings", "3", "--seed", "7"})
                  .status,
              0);
    for (const auto& e : fs::directory_iterator(d / "lib"))
      if (e.path().filename().string().rfind("TX003", 0) == 0) fs::remove(e.path());
    fs::remove(d / "lib" / "truth.csv");
    auto rec = e2e::run(RG_RIGTRAK_BIN, d, "", {"--audio-in", "file:in.wav,fast", "--record"},
                        {{"RGTK", ""}, {"RGSET", ""}});
    ASSERT_EQ(rec.status, 0) << rec.err;
    truth_ = std::make_unique<std::vector<Keyed>>();
    const std::vector<std::string> rows = split(e2e::read_file(d / "in.csv"), '\n');
    for (size_t i = 1; i < rows.size(); ++i) {
      const auto f = split(rows[i], ',');
      const std::string radio = f[0] == "3" ? "UNKNOWN" : "TX00" + f[0];
      truth_->push_back({radio, (std::stol(f[2]) - std::stol(f[1])) / 1e4, ""});
    }
    // What rgident --log ranks first for each transmission, as a record's
    // name: the file name before its extension, UNKNOWN when none is listed.
    const Ran ranked = run_args(RG_RGIDENT_BIN, d,
                                {"--log", "FOX.RAW", "--library", "lib", "--scorer", "spectral",
                                 "--format", "csv", "--top", "1"});
    ASSERT_EQ(ranked.status, 0) << ranked.err;
    const std::vector<std::string> ranks = split(ranked.out, '\n');
    ASSERT_EQ(ranks.size(), truth_->size() + 1) << ranked.out;
    for (size_t k = 0; k < truth_->size(); ++k) {
      const auto f = split(ranks[k + 1], ',');
      const std::string file = f.size() > 5 ? f[5] : "";
      (*truth_)[k].named = file.empty() ? "UNKNOWN" : file.substr(0, file.find('.')).substr(0, 15);
    }
  }
  std::unique_ptr<fs::path> dir_;
  std::unique_ptr<std::vector<Keyed>> truth_;
};

std::string record_name(const std::string& log, size_t index) {
  const char* at = log.data() + 24 * index + 8;
  return std::string(at, strnlen(at, 16));
}

TEST_F(NamesE2E, WriteNamesNamesEveryTransmissionAndKeepsTheEnds) {
  const fs::path& d = *dir_;
  const std::string before = e2e::read_file(d / "FOX.LOG");
  ASSERT_EQ(before.size(), 24 * (truth_->size() + 2));
  struct stat old_st {};
  ASSERT_EQ(stat((d / "FOX.LOG").c_str(), &old_st), 0);
  const Ran r =
      run_args(RG_RGIDENT_BIN, d,
               {"--log", "FOX.RAW", "--library", "lib", "--scorer", "spectral", "--write-names"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(truth_->size()) + " transmissions named"), std::string::npos)
      << r.err;
  const std::string after = e2e::read_file(d / "FOX.LOG");
  ASSERT_EQ(after.size(), before.size());
  // The opening and closing records are as the recorder wrote them, and
  // every record keeps its position and time.
  EXPECT_EQ(after.substr(0, 24), before.substr(0, 24));
  EXPECT_EQ(after.substr(after.size() - 24), before.substr(before.size() - 24));
  for (size_t k = 1; k <= truth_->size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(after.substr(24 * k, 8), before.substr(24 * k, 8));
    EXPECT_EQ(record_name(after, k), (*truth_)[k - 1].named);
  }
  // A new file renamed over the old one, not the old one written over.
  struct stat new_st {};
  ASSERT_EQ(stat((d / "FOX.LOG").c_str(), &new_st), 0);
  EXPECT_NE(new_st.st_ino, old_st.st_ino);
  EXPECT_FALSE(fs::exists(d / "FOX.LOG.tmp"));

  // The viewer: Tab to the first transmission shows its name in the score
  // panel; the listing has it in its Name column.
  fs::copy_file(d / "FOX.RAW", d / "BOT.RAW", fs::copy_options::overwrite_existing);
  fs::copy_file(d / "FOX.LOG", d / "BOT.LOG", fs::copy_options::overwrite_existing);
  auto v = e2e::run(RG_RIGTRAK_BIN, d, "<Tab><dump tab><C-Tab><dump list><Esc><Esc>", {},
                    {{"RGTK", ""}, {"RGSET", ""}});
  ASSERT_EQ(v.status, 0) << v.err;
  const std::string first = (*truth_)[0].named;
  EXPECT_NE(e2e::dump_text(d, "tab").find(first), std::string::npos) << e2e::dump_text(d, "tab");
  EXPECT_NE(e2e::dump_text(d, "list").find(first), std::string::npos) << e2e::dump_text(d, "list");
}

TEST_F(NamesE2E, WriteNamesIsRefusedWhileTheLogIsHeld) {
  const fs::path& d = *dir_;
  const std::string before = e2e::read_file(d / "FOX.LOG");
  const int fd = open((d / "FOX.LOG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as a recording holds the log it writes
  const Ran r =
      run_args(RG_RGIDENT_BIN, d, {"--log", "FOX.RAW", "--library", "lib", "--write-names"});
  close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("being written by a recording"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::read_file(d / "FOX.LOG"), before);
}

TEST_F(NamesE2E, ReportCountsAndAirTimeAreWhatWasKeyed) {
  const fs::path& d = *dir_;
  std::map<std::string, std::pair<long, double>> keyed;
  for (const Keyed& k : *truth_) {
    keyed[k.named].first += 1;
    keyed[k.named].second += k.seconds;
  }
  const Ran r = run_args(RG_RGIDENT_BIN, d,
                         {"--log", "FOX.RAW", "--library", "lib", "--scorer", "spectral",
                          "--report", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = split(r.out, '\n');
  ASSERT_EQ(rows.size(), truth_->size() + 1) << r.out;
  EXPECT_EQ(rows[0],
            "radio,transmissions,first_seen,last_seen,air_seconds,best_score,number,time,"
            "seconds,sot_score,eot_score,tone_hz,offset_steps,offset_hz");
  // The year is the recording's, counted back from its last write (which a
  // clock faked for the recorder alone can put before the records).
  struct stat st {};
  ASSERT_EQ(stat((d / "FOX.RAW").c_str(), &st), 0);
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  const std::string log = e2e::read_file(d / "FOX.LOG");
  std::map<std::string, long> seen;
  for (size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    const auto f = split(rows[i], ',');
    ASSERT_TRUE(keyed.count(f[0]));
    EXPECT_EQ(std::stol(f[1]), keyed[f[0]].first);
    EXPECT_NEAR(std::stod(f[4]), keyed[f[0]].second, 0.005 * keyed[f[0]].first);
    ++seen[f[0]];
    const size_t number = std::stoul(f[6]);
    ASSERT_TRUE(number >= 1 && number <= truth_->size());
    EXPECT_EQ(f[0], (*truth_)[number - 1].named);
    EXPECT_NEAR(std::stod(f[8]), (*truth_)[number - 1].seconds, 0.005);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(log.data() + 24 * number);
    // The latest year in which the record's date is not after the file's.
    const bool after_file = e[7] * 100 + e[6] > (tm.tm_mon + 1) * 100 + tm.tm_mday;
    char when[48];
    std::snprintf(when, sizeof when, "%04d-%02u-%02uT%02u:%02u", tm.tm_year + 1900 - after_file,
                  e[7], e[6], e[4], e[5]);
    EXPECT_EQ(f[7], when);
    // Every sketch radio has a tone of its own in the tone band: where the
    // key-up window's measure finds it, it lies there.
    ASSERT_GE(f.size(), 12u);
    if (f.size() > 11 && !f[11].empty()) {
      EXPECT_GT(std::stod(f[11]), 60);
      EXPECT_LT(std::stod(f[11]), 260);
    }
  }
  for (const auto& [radio, n] : keyed) EXPECT_EQ(seen[radio], n.first) << radio;

  // The text report: one line per radio, UNKNOWN (when there is one) last.
  const Ran t =
      run_args(RG_RGIDENT_BIN, d,
               {"--log", "FOX.RAW", "--library", "lib", "--scorer", "spectral", "--report"});
  ASSERT_EQ(t.status, 0) << t.err;
  const std::vector<std::string> lines = split(t.out, '\n');
  ASSERT_EQ(lines.size(), keyed.size() + 3) << t.out;
  if (keyed.count("UNKNOWN")) {
    EXPECT_EQ(lines[lines.size() - 3].rfind("UNKNOWN", 0), 0u) << t.out;
  }
}
// --identify names each transmission as the recording runs, in its record
// (the same names rgident writes afterwards), and the most-wanted radio's
// transmissions each start the alert program once, with what it needs in
// its environment.
TEST_F(NamesE2E, IdentifyWhileRecordingNamesAndAlerts) {
  const fs::path d = e2e::scratch("names_identify");
  const fs::path& fixture = *dir_;
  fs::copy(fixture / "lib", d / "lib");
  fs::copy_file(fixture / "in.wav", d / "in.wav");
  e2e::write_file(d / "TOP.RAW", std::string(3000, '\x7f'));
  e2e::write_file(d / "BOT.RAW", std::string(3000, '\x7f'));
  // The radio named most often is wanted: slot 2 of the most-wanted list,
  // typed in lower case with a blank after.
  std::map<std::string, long> times_named;
  for (const Keyed& k : *truth_)
    if (k.named != "UNKNOWN") ++times_named[k.named];
  ASSERT_FALSE(times_named.empty());
  std::string most = times_named.begin()->first;
  for (const auto& [name, n] : times_named)
    if (n > times_named[most]) most = name;
  std::string typed = most;
  for (char& c : typed) c = char(std::tolower(uint8_t(c)));
  e2e::write_file(d / "RIGTRAK.CFG", test_record::Record()
                                         .top_file("TOP.RAW")
                                         .bottom_file("BOT.RAW")
                                         .field(380 + 40, 40, typed + " ")
                                         .bytes());
  fs::create_directories(d / "alerts");
  // Each run leaves a file of its own named by its pid: no two runs share one.
  e2e::write_file(d / "alert.sh",
                  "#!/bin/sh\nprintf '%s|%s|%s|%s|%s\\n' \"$RG_NAME\" \"$RG_SCORE\" \"$RG_TIME\" "
                  "\"$RG_FILE\" \"$RG_POS\" > \"" +
                      (d / "alerts").string() + "/$$\"\n");
  fs::permissions(d / "alert.sh", fs::perms::owner_all);
  auto rec = e2e::run(RG_RIGTRAK_BIN, d, "",
                      {"--audio-in", "file:in.wav,fast", "--record", "--identify", "--library",
                       "lib", "--scorer", "spectral", "--on-wanted", (d / "alert.sh").string()},
                      {{"RGTK", ""}, {"RGSET", ""}});
  ASSERT_EQ(rec.status, 0) << rec.err;
  const std::string log = e2e::read_file(d / "FOX.LOG");
  ASSERT_EQ(log.size(), 24 * (truth_->size() + 2));
  long wanted = 0;
  for (size_t k = 1; k <= truth_->size(); ++k) {
    EXPECT_EQ(record_name(log, k), (*truth_)[k - 1].named) << k;
    if ((*truth_)[k - 1].named == most) ++wanted;
  }
  EXPECT_EQ(record_name(log, 0), "NOT TESTED");
  EXPECT_NE(rec.out.find(std::to_string(truth_->size()) + " named"), std::string::npos) << rec.out;
  size_t told = 0;
  for (size_t at = rec.err.find("most wanted " + most); at != std::string::npos;
       at = rec.err.find("most wanted " + most, at + 1))
    ++told;
  EXPECT_EQ(told, size_t(wanted)) << rec.err;
  // The alert program is not waited for: give its runs time to end.
  std::vector<std::string> alerts;
  for (int tries = 0; tries < 200; ++tries) {
    alerts.clear();
    for (const auto& e : fs::directory_iterator(d / "alerts")) {
      const std::string a = e2e::read_file(e.path());
      if (!a.empty() && a.back() == '\n') alerts.push_back(a);
    }
    if (alerts.size() >= size_t(wanted)) break;
    usleep(50 * 1000);
  }
  ASSERT_EQ(alerts.size(), size_t(wanted));
  for (const std::string& a : alerts) {
    SCOPED_TRACE(a);
    const auto f = split(a.substr(0, a.size() - 1), '|');
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], most);
    EXPECT_GT(std::stol(f[1]), 6000);
    EXPECT_EQ(f[2].size(), 16u);  // YYYY-MM-DDTHH:MM
    EXPECT_EQ(f[3], "FOX.RAW");
    EXPECT_GE(std::stol(f[4]), 0);
  }
}
#endif

}  // namespace
