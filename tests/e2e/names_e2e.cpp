// Who keyed up: a recording that rigtrak --record made from an rg_synth
// receiver, named by rgident --write-names and by rigtrak --identify from a
// library of other keyings of the same radios (one radio left out of it),
// shown by the viewer, and reported per radio; every name, alert, count and
// air time is held to the radios rg_synth keyed.
//
// The fixture is one any working scorer must get right, so that what is
// tested is the plumbing: four handhelds heard at 30 dB, each on a tone of
// its own, of three designs (radios 0 and 1 are units of one design whose
// loops differ by 9 %), the library cut from a second recording of the same
// radios (other keyings) at the marks rgident finds, as a user cuts clips
// with F11. COMPARE is 18,000, the receiver's threshold: on this fixture the
// specified scorer gives the right radio 19,410 or more, another radio
// 16,810 or less and the left-out radio 12,140 or less. The optional
// scorer's fused scale is being remade (its COMPARE made meaningful apart),
// so its test holds only its ranking: the listed radios' names, with
// COMPARE 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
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

using e2e::split;

struct Keyed {
  std::string radio;  // the library's name for it, or UNKNOWN
  double seconds;
};

constexpr const char* kSeed = "12";
constexpr int32_t kCompare = 18000;

// rigtrak --record of `wav` in `d` (which holds RIGTRAK.CFG), with more
// options.
void record(const fs::path& d, const std::string& wav, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--audio-in", "file:" + wav + ",fast", "--record"};
  args.insert(args.end(), more.begin(), more.end());
  auto rec = e2e::run(RG_RIGTRAK_BIN, d, "", args, {{"RGTK", ""}, {"RGSET", ""}});
  ASSERT_EQ(rec.status, 0) << rec.err;
}

std::string config(int32_t compare, const std::string& most_wanted = "") {
  return test_record::Record()
      .top_file("TOP.RAW")
      .bottom_file("BOT.RAW")
      .field(380 + 40, 40, most_wanted)
      .i16(790, compare & 0xFFFF)
      .i16(792, compare >> 16)
      .bytes();
}

void synth(const fs::path& d, const std::string& wav, std::vector<std::string> more) {
  std::vector<std::string> args = {"--rate",   "10000",    "--bits",         "8",
                                   "--seed",   kSeed,      "--transmitters", "4",
                                   "--family", "handheld", "--snr",          "30"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(wav);
  ASSERT_EQ(run_args(RG_RG_SYNTH_BIN, d, args).status, 0);
}

std::vector<std::string> rg_synth_radios(const fs::path& csv) {
  std::vector<std::string> radios;
  const std::vector<std::string> rows = split(e2e::read_file(csv), '\n');
  for (size_t i = 1; i < rows.size(); ++i) radios.push_back(split(rows[i], ',')[0]);
  return radios;
}

// rg_synth keys radios 0..3; the library holds two keyings of 0..2 only, so
// radio 3 can be named after nothing.
class NamesE2E : public ::testing::Test {
 protected:
  // Each test its own folder (ctest runs them side by side).
  void SetUp() override {
    dir_ = std::make_unique<fs::path>(e2e::scratch("names_e2e"));
    const fs::path& d = *dir_;
    e2e::write_file(d / "RIGTRAK.CFG", config(kCompare));
    e2e::write_file(d / "TOP.RAW", std::string(3000, '\x7f'));
    e2e::write_file(d / "BOT.RAW", std::string(3000, '\x7f'));
    // The library: short transmissions close together, recorded, cut at
    // the marks rgident finds: 1,200 samples from the key-up, the 1,200
    // before the key-down.
    const fs::path cuts = d / "cuts";
    fs::create_directories(cuts);
    fs::create_directories(d / "lib");
    for (const char* f : {"RIGTRAK.CFG", "TOP.RAW", "BOT.RAW"}) fs::copy_file(d / f, cuts / f);
    synth(cuts, "in.wav", {"--seconds", "150", "--gap", "4,6", "--length", "2,5"});
    record(cuts, "in.wav");
    const Ran marks = run_args(RG_RGIDENT_BIN, cuts,
                               {"--log", "FOX.RAW", "--library", "../lib", "--format", "csv"});
    ASSERT_EQ(marks.status, 0) << marks.err;
    const std::vector<std::string> keyed = rg_synth_radios(cuts / "in.csv");
    const std::vector<std::string> rows = split(marks.out, '\n');
    ASSERT_EQ(rows.size(), keyed.size() + 1) << marks.out;
    const std::string raw = e2e::read_file(cuts / "FOX.RAW");
    std::map<std::string, int> cut;
    for (size_t k = 0; k < keyed.size(); ++k) {
      const auto f = split(rows[k + 1], ',');
      const long sot = std::stol(f[3]), down = std::stol(f[4]) + 600;
      if (keyed[k] == "3" || cut[keyed[k]] == 2 || sot < 0) continue;
      ASSERT_GE(down, 1200);
      char name[16];
      std::snprintf(name, sizeof name, "TX00%s.G%02d", keyed[k].c_str(), cut[keyed[k]]++);
      e2e::write_file(d / "lib" / name,
                      raw.substr(size_t(sot), 1200) + raw.substr(size_t(down - 1200), 1200));
    }
    ASSERT_EQ(cut.size(), 3u);
    for (const auto& [radio, n] : cut) ASSERT_EQ(n, 2) << radio;

    // The recording named: other keyings of the same radios.
    synth(d, "in.wav", {"--seconds", "240"});
    record(d, "in.wav");
    truth_ = std::make_unique<std::vector<Keyed>>();
    const std::vector<std::string> radios = rg_synth_radios(d / "in.csv");
    const std::vector<std::string> spans = split(e2e::read_file(d / "in.csv"), '\n');
    for (size_t i = 0; i < radios.size(); ++i) {
      const auto f = split(spans[i + 1], ',');
      truth_->push_back({radios[i] == "3" ? "UNKNOWN" : "TX00" + radios[i],
                         (std::stol(f[2]) - std::stol(f[1])) / 1e4});
    }
    ASSERT_GE(std::count_if(truth_->begin(), truth_->end(),
                            [](const Keyed& k) { return k.radio == "UNKNOWN"; }),
              1);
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
  const Ran r = run_args(RG_RGIDENT_BIN, d,
                         {"--log", "FOX.RAW", "--library", "lib", "--compare",
                          std::to_string(kCompare), "--write-names"});
  ASSERT_EQ(r.status, 0) << r.err;
  const long unknown = std::count_if(truth_->begin(), truth_->end(),
                                     [](const Keyed& k) { return k.radio == "UNKNOWN"; });
  EXPECT_NE(r.err.find(std::to_string(truth_->size()) + " transmissions named, " +
                       std::to_string(unknown) + " of them UNKNOWN"),
            std::string::npos)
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
    EXPECT_EQ(record_name(after, k), (*truth_)[k - 1].radio);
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
  const std::string first = (*truth_)[0].radio;
  EXPECT_NE(e2e::dump_text(d, "tab").find(first), std::string::npos) << e2e::dump_text(d, "tab");
  EXPECT_NE(e2e::dump_text(d, "list").find(first), std::string::npos) << e2e::dump_text(d, "list");
}

// The optional scorer names the listed radios' transmissions after them too.
TEST_F(NamesE2E, WriteNamesWithTheOptionalScorerNamesTheListedRadios) {
  const fs::path& d = *dir_;
  const Ran r = run_args(RG_RGIDENT_BIN, d,
                         {"--log", "FOX.RAW", "--library", "lib", "--scorer", "spectral",
                          "--compare", "0", "--write-names"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = e2e::read_file(d / "FOX.LOG");
  for (size_t k = 1; k <= truth_->size(); ++k) {
    if ((*truth_)[k - 1].radio != "UNKNOWN") {
      EXPECT_EQ(record_name(log, k), (*truth_)[k - 1].radio) << k;
    }
  }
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
    keyed[k.radio].first += 1;
    keyed[k.radio].second += k.seconds;
  }
  const std::string compare = std::to_string(kCompare);
  const Ran r = run_args(RG_RGIDENT_BIN, d,
                         {"--log", "FOX.RAW", "--library", "lib", "--compare", compare, "--report",
                          "--format", "csv", "--hz-per-step", "195.5"});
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
    const auto f = split(rows[i] + ",", ',');  // the last field may be empty
    ASSERT_GE(f.size(), 14u);
    ASSERT_TRUE(keyed.count(f[0]));
    EXPECT_EQ(std::stol(f[1]), keyed[f[0]].first);
    EXPECT_NEAR(std::stod(f[4]), keyed[f[0]].second, 0.005 * keyed[f[0]].first);
    ++seen[f[0]];
    const size_t number = std::stoul(f[6]);
    ASSERT_TRUE(number >= 1 && number <= truth_->size());
    EXPECT_EQ(f[0], (*truth_)[number - 1].radio);
    EXPECT_NEAR(std::stod(f[8]), (*truth_)[number - 1].seconds, 0.005);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(log.data() + 24 * number);
    // The latest year in which the record's date is not after the file's.
    const bool after_file = e[7] * 100 + e[6] > (tm.tm_mon + 1) * 100 + tm.tm_mday;
    char when[48];
    std::snprintf(when, sizeof when, "%04d-%02u-%02uT%02u:%02u", tm.tm_year + 1900 - after_file,
                  e[7], e[6], e[4], e[5]);
    EXPECT_EQ(f[7], when);
    // Every handheld sends a tone, under voice, and each transmission has
    // it: rg_synth's seed 12 gives radios 0..3 these.
    const std::map<std::string, double> tones = {
        {"TX000", 103.5}, {"TX001", 156.7}, {"TX002", 218.1}, {"UNKNOWN", 123.0}};
    ASSERT_FALSE(f[11].empty());
    EXPECT_NEAR(std::stod(f[11]), tones.at(f[0]), 0.15);
    // The offset in Hz is the one in steps on the receiver's scale.
    EXPECT_NEAR(std::stod(f[13]), std::stod(f[12]) * 195.5, 0.2);  // both rounded
  }
  for (const auto& [radio, n] : keyed) EXPECT_EQ(seen[radio], n.first) << radio;

  // The text report: one line per radio, UNKNOWN last, the note that the
  // offsets are in steps.
  const Ran t =
      run_args(RG_RGIDENT_BIN, d,
               {"--log", "FOX.RAW", "--library", "lib", "--compare", compare, "--report"});
  ASSERT_EQ(t.status, 0) << t.err;
  const std::vector<std::string> lines = split(t.out, '\n');
  ASSERT_EQ(lines.size(), keyed.size() + 3) << t.out;
  EXPECT_EQ(lines[lines.size() - 3].rfind("UNKNOWN", 0), 0u) << t.out;
  EXPECT_NE(lines[1].find(" steps"), std::string::npos) << t.out;
}
// The receiver's scale is a number that can turn steps into Hz, and only
// the report uses it; anything else is refused before a file is read.
TEST(NamesReceiverScale, BadValuesAreRefused) {
  const fs::path d = e2e::scratch("names_scale");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--report", "--hz-per-step", "0"}, "--hz-per-step needs"},
      {{"--report", "--hz-per-step", "-0"}, "--hz-per-step needs"},
      {{"--report", "--hz-per-step", "195Hz"}, "--hz-per-step needs"},
      {{"--report", "--hz-per-step", "nan"}, "--hz-per-step needs"},
      {{"--report", "--hz-per-step", "1e9"}, "--hz-per-step needs"},
      {{"--report", "--hz-per-step"}, "--hz-per-step needs"},
      {{"--write-names", "--hz-per-step", "195"}, "--hz-per-step goes with --report"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--log", "NONE.RAW"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = run_args(RG_RGIDENT_BIN, d, args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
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
  // The radio keyed most often (of the listed ones) is wanted: slot 2 of
  // the most-wanted list, typed in lower case with a blank after.
  std::map<std::string, long> times_keyed;
  for (const Keyed& k : *truth_)
    if (k.radio != "UNKNOWN") ++times_keyed[k.radio];
  ASSERT_FALSE(times_keyed.empty());
  std::string most = times_keyed.begin()->first;
  for (const auto& [name, n] : times_keyed)
    if (n > times_keyed[most]) most = name;
  std::string typed = most;
  for (char& c : typed) c = char(std::tolower(uint8_t(c)));
  e2e::write_file(d / "RIGTRAK.CFG", config(kCompare, typed + " "));
  fs::create_directories(d / "alerts");
  // Each run leaves a file of its own named by its pid: no two runs share one.
  e2e::write_file(d / "alert.sh",
                  "#!/bin/sh\nprintf '%s|%s|%s|%s|%s\\n' \"$RG_NAME\" \"$RG_SCORE\" \"$RG_TIME\" "
                  "\"$RG_FILE\" \"$RG_POS\" > \"" +
                      (d / "alerts").string() + "/$$\"\n");
  fs::permissions(d / "alert.sh", fs::perms::owner_all);
  auto rec = e2e::run(RG_RIGTRAK_BIN, d, "",
                      {"--audio-in", "file:in.wav,fast", "--record", "--identify", "--library",
                       "lib", "--on-wanted", (d / "alert.sh").string()},
                      {{"RGTK", ""}, {"RGSET", ""}});
  ASSERT_EQ(rec.status, 0) << rec.err;
  const std::string log = e2e::read_file(d / "FOX.LOG");
  ASSERT_EQ(log.size(), 24 * (truth_->size() + 2));
  long wanted = 0;
  for (size_t k = 1; k <= truth_->size(); ++k) {
    EXPECT_EQ(record_name(log, k), (*truth_)[k - 1].radio) << k;
    if ((*truth_)[k - 1].radio == most) ++wanted;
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
    EXPECT_GT(std::stol(f[1]), kCompare);
    EXPECT_EQ(f[2].size(), 16u);  // YYYY-MM-DDTHH:MM
    EXPECT_EQ(f[3], "FOX.RAW");
    EXPECT_GE(std::stol(f[4]), 0);
  }
}
#endif

}  // namespace
