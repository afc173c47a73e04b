// Recording through the whole path: the built rigtrak, headless, hearing a
// WAV through the card, recording with R or --record. What the recorder
// keeps is checked against a model of its rule written here from the rule
// itself: carrier halves and the first half after each run, one log entry
// at the end of each transmission.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/tmux.h"
#include "pc/audio/audio.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kHalf = 10240;

// ---- fixtures

// The configuration record at its fixed offsets: a fresh one, with SQ.
std::string config(int sq, int print = 0) {
  std::string b(796, '\0');
  auto str = [&](size_t at, const std::string& s) { std::memcpy(&b[at], s.c_str(), s.size() + 1); };
  auto i16 = [&](size_t at, int v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
  };
  str(0, "CONFIG FILE RIGTRAK VER 200.");
  i16(40, 1);
  i16(42, 10);
  i16(44, 14);
  str(46, "C:\\RGTK\\");
  str(128, "FOX");
  str(168, ".RAW");
  str(178, "TEST1.RAW");
  str(218, "TEST2.RAW");
  i16(298, 2);
  i16(782, 50);
  i16(784, 500);
  b[126] = char(print);  // PRINT: the first screen with its file prompts
  b[789] = char(sq);
  i16(790, 6000);
  b[794] = 10;
  return b;
}

// An 8-bit unsigned mono WAV at 10,000 Hz holding `samples` as the card is
// to hear them: a standard WAV has its zero one above the card's, so each
// byte goes in one higher (the card's 255 cannot be written this way).
std::string wav8(const std::string& card_samples) {
  std::string samples = card_samples;
  for (char& c : samples) c = char(uint8_t(c) == 255 ? 255 : uint8_t(c) + 1);
  std::string h;
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h += char(v >> (8 * i));
  };
  auto le16 = [&](uint16_t v) {
    h += char(v);
    h += char(v >> 8);
  };
  h += "RIFF";
  le32(uint32_t(36 + samples.size()));
  h += "WAVEfmt ";
  le32(16);
  le16(1);
  le16(1);
  le32(10000);
  le32(10000);
  le16(1);
  le16(8);
  h += "data";
  le32(uint32_t(samples.size()));
  return h + samples;
}

std::string carrier_half() { return std::string(kHalf, char(127)); }
// Full-scale noise as a WAV can carry it: 0 and 254 by turns.
std::string noise_half() {
  std::string h(kHalf, '\0');
  for (size_t i = 1; i < h.size(); i += 2) h[i] = char(254);
  return h;
}

// Halves from a pattern: C carrier, N noise; then part of a half that never fills.
std::string halves(const std::string& pattern) {
  std::string s;
  for (char c : pattern) s += c == 'C' ? carrier_half() : noise_half();
  return s + noise_half().substr(0, 5000);
}

fs::path folder(const std::string& name, int sq, const std::string& input) {
  fs::path dir = e2e::scratch("record_" + name);
  e2e::write_file(dir / "RIGTRAK.CFG", config(sq));
  e2e::write_file(dir / "TEST1.RAW", std::string(30000, char(100)));
  e2e::write_file(dir / "TEST2.RAW", std::string(30000, char(150)));
  e2e::write_file(dir / "in.wav", wav8(input));
  chmod(dir.c_str(), 0777);
  return dir;
}

// ---- the model of the rule

bool carrier_in(const uint8_t* s, int w, bool pressed) {
  if (pressed) return true;
  if (w == 0) return false;
  for (int end = w; end < 10000; ++end) {  // windows of w samples ending at 1..9999
    int sum = 0;
    for (int i = end - w + 1; i <= end; ++i) sum += std::abs(int(s[i]) - 127);
    if (sum < 50) return true;
  }
  return false;
}

struct Kept {
  std::string file;
  std::vector<uint32_t> ends;                   // the log's positions of the transmissions
  std::vector<std::pair<size_t, size_t>> runs;  // input halves [first, last carrier half]
};

Kept model(const std::string& input, int sq, bool pressed = false) {
  Kept k;
  bool busy = false;
  size_t first = 0;
  for (size_t h = 0; (h + 1) * kHalf <= input.size(); ++h) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(input.data()) + h * kHalf;
    const bool c = carrier_in(s, sq, pressed);
    if (c && !busy) first = h;
    if (c || busy) k.file.append(input, h * kHalf, kHalf);
    if (!c && busy) {
      k.ends.push_back(uint32_t(k.file.size()));
      k.runs.push_back({first, h - 1});
    }
    busy = c;
  }
  // A transmission still going at the end ends with the file.
  if (busy) k.ends.push_back(uint32_t(k.file.size()));
  return k;
}

std::vector<uint32_t> positions(const fs::path& log) {
  const std::string b = e2e::read_file(log);
  std::vector<uint32_t> out;
  for (size_t at = 0; at + 24 <= b.size(); at += 24) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    out.push_back(v);
  }
  return out;
}

// The log of a recording: the opening entry, the ends, the closing entry.
std::vector<uint32_t> whole_log(const std::vector<uint32_t>& ends) {
  std::vector<uint32_t> v{1};
  v.insert(v.end(), ends.begin(), ends.end());
  v.push_back(0);
  return v;
}

e2e::Run rigtrak(const fs::path& dir, const std::string& keys, std::vector<std::string> args,
                 const std::string& squelch = "", const e2e::Limits& limits = {}) {
  args.insert(args.begin(), "file:in.wav,fast");
  args.insert(args.begin(), "--audio-in");
  if (!squelch.empty()) {
    args.insert(args.begin(), squelch);
    args.insert(args.begin(), "--squelch");
  }
  return e2e::run(RG_RIGTRAK_BIN, dir, keys, args, {{"RGTK", ""}, {"RGSET", ""}}, 60, limits);
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// ---- the edge cases, through R and a key script

struct EdgeCase {
  const char* name = "";
  std::string input = "";  // halves pattern
  int sq = 20;
  std::string squelch = "";  // --squelch, e.g. test:E0
  std::string keys = "r<wait audio><dump rec><Esc><Esc>";
  bool pressed = false;  // what the model takes the buttons as
  // Files expected besides FOX.RAW as the model says: name -> (pattern kept, log ends)
  std::vector<std::tuple<std::string, std::string, std::vector<uint32_t>>> files = {};
  // Lines that must appear on the recording screen (row, text).
  std::vector<std::pair<int, std::string>> rows = {};
};

class Edge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(Edge, KeepsWhatTheRuleKeeps) {
  const EdgeCase& c = GetParam();
  const std::string input = halves(c.input);
  fs::path dir = folder(c.name, c.sq, input);
  e2e::Run r = rigtrak(dir, c.keys, {}, c.squelch);
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.files.empty()) {
    const Kept k = model(input, c.sq, c.pressed);
    const std::string file = e2e::read_file(dir / "FOX.RAW");
    EXPECT_EQ(file.size(), k.file.size());
    EXPECT_TRUE(file == k.file) << "the sample file is the halves the rule keeps";
    EXPECT_EQ(positions(dir / "FOX.LOG"), whole_log(k.ends));
    EXPECT_FALSE(fs::exists(dir / "FOX000.RAW"));
  }
  for (const auto& [name, kept, ends] : c.files) {
    std::string want;
    for (char h : kept) want += h == 'C' ? carrier_half() : noise_half();
    const std::string file = e2e::read_file(dir / (name + ".RAW"));
    EXPECT_EQ(file.size(), want.size()) << name;
    EXPECT_TRUE(file == want) << name;
    EXPECT_EQ(positions(dir / (name + ".LOG")), whole_log(ends)) << name;
  }
  for (const auto& [row, text] : c.rows)
    EXPECT_TRUE(contains(e2e::dump_row(dir, "rec", row), text))
        << "row " << row << ": " << e2e::dump_row(dir, "rec", row);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const uint32_t H = kHalf;

INSTANTIATE_TEST_SUITE_P(
    Recording, Edge,
    ::testing::Values(EdgeCase{.name = "all_127_half",
                               .input = "NCN",
                               .rows = {{1, "RIGTRAK internal Version 2.0"},
                                        {2, "File name: FOX.RAW"},
                                        {2, "Squelch setting = 20"},
                                        {24, " ESC to save and exit recording."}}},
                      EdgeCase{.name = "alternating_0_255", .input = "NNN"},
                      EdgeCase{.name = "sq0_with_a_button",
                               .input = "NNN",
                               .sq = 0,
                               .squelch = "test:E0",
                               .pressed = true,
                               .rows = {{1, "BUSY"}}},
                      EdgeCase{.name = "sq0_carrier_alone_is_not_enough", .input = "CCC", .sq = 0},
                      EdgeCase{.name = "one_half_transmission",
                               .input = "NNCNN",
                               .files = {{"FOX", "CN", {2 * H}}},
                               .rows = {{5, "Pos:     2    # of Trans:   1     Length:   2"}}},
                      EdgeCase{.name = "one_quiet_half_between_runs",
                               .input = "CCNCCN",
                               .files = {{"FOX", "CCNCCN", {3 * H, 6 * H}}}},
                      EdgeCase{.name = "lower_b_starts_the_name_again",
                               .input = "CN",
                               .keys = "r<wait audio>b<Esc><Esc>",
                               .files = {{"FOX", "", {}}}},
                      EdgeCase{.name = "lower_n_goes_to_the_next_name",
                               .input = "CN",
                               .keys = "r<wait audio>n<Esc><Esc>",
                               .files = {{"FOX", "CN", {2 * H}}, {"FOX000", "", {}}}},
                      EdgeCase{.name = "other_keys_do_nothing",
                               .input = "NCN",
                               // F8 and Alt-keypad-plus have the scan codes of 'B' and
                               // 'N': an extended key is no letter.
                               .keys = "rxq1<F1><F8><A-KP+><wait audio><Esc><Esc>"},
                      EdgeCase{.name = "size_rule_waits_for_idle",
                               // The halves the card filled ahead when the file ended are
                               // dropped (at most two): noise there.
                               .input = repeat("C", 880) + "NNNNCN",
                               .files = {{"FOX", repeat("C", 880) + "N", {881 * H}},
                                         {"FOX000", "CN", {2 * H}}}},
                      // Esc while the carrier is still there: the transmission
                      // in progress ends with the file.
                      EdgeCase{.name = "transmission_in_progress_is_logged",
                               .input = "NCC",
                               .files = {{"FOX", "CC", {2 * H}}}},
                      EdgeCase{.name = "sq_below_10_shown_as_10",
                               .input = "NCN",
                               .sq = 5,
                               .rows = {{2, "Squelch setting = 10"}}},
                      EdgeCase{.name = "twenty_first_line_on_row_25",
                               .input = repeat("CN", 22),
                               .rows = {{23, "# of Trans:  21"}, {24, "# of Trans:  22"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// After the recording the last file is the bottom trace, at its start; Tab
// then steps through the log just written.
TEST(RecordThenStep, TheRecordingIsTheBottomTraceWithItsLog) {
  fs::path dir = folder("then_step", 20, halves("NCNCCN"));
  e2e::Run r = rigtrak(dir, "r<wait audio><Esc><dump after><Tab><Tab><dump tab2><S-Tab><Esc>", {});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = e2e::dump_text(dir, "after");
  EXPECT_TRUE(contains(after, "POS2:              0 FILE NAME: FOX.RAW")) << after;
  EXPECT_TRUE(contains(after, "LOG+")) << after;
  const std::string tab2 = e2e::dump_text(dir, "tab2");
  // The second transmission ends with the file: its log position 51,200 is
  // shown as the file's last window, where the trace is drawn.
  EXPECT_TRUE(contains(tab2, "POS2:          50650 FILE NAME: FOX.RAW")) << tab2;
  EXPECT_TRUE(contains(tab2, " 2     09:0")) << tab2;
}

// ---- unattended

// Reads a WAV as the card hears it: resampled to 10,000 Hz by the input.
std::string heard(const fs::path& wav) {
  auto src = pc::audio::make_file_source(wav.string(), true);
  EXPECT_TRUE(src->open(10000).ok());
  std::string out;
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    size_t n = src->read(buf.data(), buf.size(), 0);
    if (n == 0 && src->ended()) break;
    out.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  return out;
}

struct Truth {
  long start, end;  // at 10,000 Hz
};
std::vector<Truth> ground_truth(const fs::path& csv, int rate) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<Truth> v;
  while (std::getline(in, line)) {
    int tx;
    long long s, e;
    if (std::sscanf(line.c_str(), "%d,%lld,%lld", &tx, &s, &e) == 3)
      v.push_back({long(s * 10000 / rate), long(e * 10000 / rate)});
  }
  return v;
}

int synth(const fs::path& dir, const std::vector<std::string>& args) {
  std::string cmd = std::string(RG_RG_SYNTH_BIN);
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " > '" + (dir / "synth.txt").string() + "'";
  return std::system(cmd.c_str());
}

TEST(Unattended, TenMinutesAt48kHzFindEveryTransmission) {
  fs::path dir = folder("ten_minutes", 20, "");
  ASSERT_EQ(
      synth(dir, {"--rate", "48000", "--seconds", "600", "--seed", "7", (dir / "in.wav").string()}),
      0);
  e2e::Run r = rigtrak(dir, "", {"--record"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string input = heard(dir / "in.wav");
  const Kept k = model(input, 20);
  const std::string file = e2e::read_file(dir / "FOX.RAW");
  EXPECT_EQ(file.size(), k.file.size());
  EXPECT_TRUE(file == k.file) << "the sample file is the halves the rule keeps";
  EXPECT_EQ(positions(dir / "FOX.LOG"), whole_log(k.ends));

  // Every true transmission is one run of carrier halves, and no run is
  // without a transmission.
  const std::vector<Truth> truth = ground_truth(dir / "in.csv", 48000);
  ASSERT_GT(truth.size(), 10u);
  auto overlaps = [](const Truth& t, const std::pair<size_t, size_t>& run) {
    const long a = long(run.first * kHalf), b = long((run.second + 1) * kHalf);
    return t.start < b && a < t.end;
  };
  for (const Truth& t : truth) {
    int n = 0;
    for (const auto& run : k.runs) n += overlaps(t, run);
    EXPECT_EQ(n, 1) << "transmission at " << t.start;
  }
  for (const auto& run : k.runs) {
    int n = 0;
    for (const Truth& t : truth) n += overlaps(t, run);
    EXPECT_EQ(n, 1) << "run from half " << run.first;
  }
  char summary[100];
  std::snprintf(summary, sizeof summary, "FOX.RAW: %zu transmission%s, %zu s kept\n", truth.size(),
                truth.size() == 1 ? "" : "s", k.file.size() / 10000);
  EXPECT_EQ(r.out, summary);
  EXPECT_FALSE(contains(r.err, "exact silence")) << "a carrier hisses: " << r.err;
}

// Digital silence (a squelched receiver's output, a gap in a file) passes
// the carrier test and is kept whole: standard error warns of it, once.
TEST(Unattended, LongExactSilenceIsWarnedOf) {
  fs::path dir = folder("exact_silence", 20, halves(repeat("C", 25) + "N"));
  e2e::Run r = rigtrak(dir, "", {"--record"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, "FOX.RAW: warning: the input holds long runs of exact silence"), 1u)
      << r.err;
}

// Starts rigtrak --record in the background; the caller ends it.
struct Background {
  pid_t pid = -1;
  Background(const fs::path& dir, const std::vector<std::string>& extra, long file_limit = -1) {
    std::vector<std::string> a = {RG_RIGTRAK_BIN,           "--display", "headless", "--dump-dir",
                                  (dir / "dumps").string(), "--record"};
    a.insert(a.end(), extra.begin(), extra.end());
    pid = e2e::start_child(a, dir,
                           {.env = {{"RGTK", ""}, {"RGSET", ""}},
                            .timeout_s = 60,
                            .limits = {.file_size_bytes = file_limit}});
  }
  // Waits (at most 20 s) until `ready` holds; false if the program ended first.
  template <typename F>
  bool wait_until(F ready) {
    for (int i = 0; i < 20000; ++i) {
      if (ready()) return true;
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  int finish() {
    const int status = e2e::wait_child(pid);
    pid = -1;
    return status;
  }
  ~Background() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

long size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? -1 : long(n);
}

TEST(Unattended, SigtermEndsTheRecordingAsEscDoes) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    fs::path dir = folder("signal_" + std::to_string(sig), 20, "");
    fs::create_directories(dir / "dumps");
    Background b(dir, {"--audio-in", "carrier"});
    ASSERT_TRUE(b.wait_until([&] { return size_of(dir / "FOX.RAW") >= long(5 * kHalf); }));
    kill(b.pid, sig);
    EXPECT_EQ(b.finish(), 0) << "signal " << sig;
    // The carrier never drops: the transmission in progress ends with the file.
    const long n = size_of(dir / "FOX.RAW");
    EXPECT_EQ(n % long(kHalf), 0);
    const std::vector<uint32_t> log = positions(dir / "FOX.LOG");
    EXPECT_EQ(log, (std::vector<uint32_t>{1, uint32_t(n), 0})) << "signal " << sig;
    char want[100];
    std::snprintf(want, sizeof want, "FOX.RAW: 1 transmission, %ld s kept\n", n / 10000);
    EXPECT_EQ(e2e::read_file(dir / "stdout.txt"), want);
  }
}

TEST(Unattended, SigkillLosesOnlyTheClosingEntry) {
  fs::path dir = folder("sigkill", 20, "");
  ASSERT_EQ(synth(dir, {"--rate", "10000", "--bits", "8", "--seconds", "600", "--seed", "3",
                        (dir / "in.wav").string()}),
            0);
  fs::create_directories(dir / "dumps");
  Background b(dir, {"--audio-in", "file:in.wav,fast"});
  ASSERT_TRUE(b.wait_until([&] { return size_of(dir / "FOX.LOG") >= 5 * 24; }));
  kill(b.pid, SIGKILL);
  EXPECT_EQ(b.finish(), 128 + SIGKILL);

  const std::string input = heard(dir / "in.wav");
  const Kept k = model(input, 20);
  const std::string file = e2e::read_file(dir / "FOX.RAW");
  std::vector<uint32_t> log = positions(dir / "FOX.LOG");
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log.front(), 1u);
  EXPECT_NE(log.back(), 0u) << "no closing entry";
  const std::vector<uint32_t> ends(log.begin() + 1, log.end());
  ASSERT_LE(ends.size(), k.ends.size());
  EXPECT_TRUE(std::equal(ends.begin(), ends.end(), k.ends.begin())) << "entries as the rule says";
  EXPECT_GE(file.size(), ends.back()) << "every half before the last entry is in the file";
  const size_t whole = file.size() / kHalf * kHalf;
  EXPECT_TRUE(file.compare(0, whole, k.file, 0, whole) == 0) << "and they are the right halves";
}

// A full disk under a file input: the write is retried for a short while,
// then the recording ends with its closing entry, says on standard error
// why (once), sums up what was kept and ends with status 1. What was kept is
// whole halves that match the log. (Room coming back is in
// tests/sound/record_test.cpp.)
TEST(Unattended, FullDiskWithAFileInputEndsTheRecording) {
  const std::string input = halves("CNCCCN");
  fs::path dir = folder("full_disk", 20, input);
  // Room for three halves and part of a fourth: the fourth never goes in.
  e2e::Limits limits;
  limits.file_size_bytes = long(3 * kHalf + 4000);
  e2e::Run r = rigtrak(dir, "", {"--record"}, "", limits);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(count(r.err, "FOX.RAW: Can not write: File too large"), 1u) << r.err;
  EXPECT_EQ(r.out, "FOX.RAW: 2 transmissions, 3 s kept; ended: Can not write: File too large\n");
  EXPECT_TRUE(e2e::read_file(dir / "FOX.RAW") == model(input, 20).file.substr(0, 3 * kHalf));
  EXPECT_EQ(positions(dir / "FOX.LOG"), (std::vector<uint32_t>{1, 2 * kHalf, 3 * kHalf, 0}));
}

// A live input goes on trying, and standard error hears of it once.
TEST(Unattended, FullDiskWithALiveInputGoesOnTrying) {
  fs::path dir = folder("full_disk_live", 20, "");
  fs::create_directories(dir / "dumps");
  Background b(dir, {"--audio-in", "carrier"}, 3 * kHalf + 4000);
  ASSERT_TRUE(
      b.wait_until([&] { return contains(e2e::read_file(dir / "stderr.txt"), "Can not write"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past a file's give-up
  kill(b.pid, SIGTERM);
  // Stopped while its writes still fail: halves were lost, which is no success.
  EXPECT_EQ(b.finish(), 1);
  const std::string err = e2e::read_file(dir / "stderr.txt");
  EXPECT_EQ(count(err, "FOX.RAW: Can not write: File too large"), 1u) << err;
  EXPECT_TRUE(contains(e2e::read_file(dir / "stdout.txt"), "; ended: Can not write"))
      << e2e::read_file(dir / "stdout.txt");
  EXPECT_EQ(size_of(dir / "FOX.RAW"), long(3 * kHalf));
}

// An input that cannot be used is refused before any file is created, so it
// takes no recording name; one that waits for a writer (a FIFO) waits before
// the files too, a stop signal ends the wait, and a writer that comes is
// recorded as a file would be.
TEST(Unattended, TheInputIsOpenedBeforeAnyFile) {
  fs::path dir = folder("input_first", 20, halves("NCN"));
  e2e::Run r =
      e2e::run(RG_RIGTRAK_BIN, dir, "", {"--audio-in", "file:/nonexistent.wav,fast", "--record"},
               {{"RGTK", ""}, {"RGSET", ""}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "/nonexistent.wav")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "FOX.RAW"));
  EXPECT_FALSE(fs::exists(dir / "FOX.LOG"));

  // A damaged header's rate is refused as rate 0 is, not resampled into
  // gigabytes: 30 KB "at 1 Hz" would be 8 hours at the card's rate.
  for (const uint32_t rate : {0u, 1u, 999u}) {
    std::string wav = wav8(std::string(30000, char(127)));
    for (int i = 0; i < 4; ++i) wav[size_t(24 + i)] = char((rate >> (8 * i)) & 0xFF);
    e2e::write_file(dir / "in.wav", wav);
    e2e::Run bad = rigtrak(dir, "", {"--record"});
    EXPECT_EQ(bad.status, 1) << rate << " Hz: " << bad.err;
    EXPECT_TRUE(contains(bad.err, "in.wav")) << bad.err;
    EXPECT_FALSE(fs::exists(dir / "FOX.RAW")) << rate << " Hz";
  }

  ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0666), 0);
  fs::create_directories(dir / "dumps");
  {
    Background b(dir, {"--audio-in", "file:in.fifo,fast"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(dir / "FOX.RAW")) << "no file while the input waits";
    kill(b.pid, SIGTERM);
    EXPECT_EQ(b.finish(), 0);
    EXPECT_FALSE(fs::exists(dir / "FOX.RAW"));
    EXPECT_FALSE(fs::exists(dir / "FOX.LOG"));
  }
  {
    Background b(dir, {"--audio-in", "file:in.fifo,fast"});
    const std::string input = halves("NCN");
    std::ofstream(dir / "in.fifo", std::ios::binary) << wav8(input);
    EXPECT_EQ(b.finish(), 0);
    EXPECT_TRUE(e2e::read_file(dir / "FOX.RAW") == model(input, 20).file);
    EXPECT_EQ(e2e::read_file(dir / "stdout.txt"), "FOX.RAW: 1 transmission, 2 s kept\n");
  }
}

// The size rule just before the end of the input: the next file keeps
// nothing and goes again, with its log, and the summary does not name it.
TEST(Unattended, AFileThatKeptNothingIsRemoved) {
  std::string input;
  for (int i = 0; i < 880; ++i) input += carrier_half();
  for (int i = 0; i < 6; ++i) input += noise_half();
  input += noise_half().substr(0, 5000);
  fs::path dir = folder("kept_nothing", 20, input);
  e2e::Run r = rigtrak(dir, "", {"--record"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "FOX.RAW: 1 transmission, 902 s kept\n");
  EXPECT_EQ(size_of(dir / "FOX.RAW"), long(881 * kHalf));
  EXPECT_FALSE(fs::exists(dir / "FOX000.RAW"));
  EXPECT_FALSE(fs::exists(dir / "FOX000.LOG"));
}

// Closing the window in the middle of a transmission ends the recording as
// Esc does: the transmission's entry, the closing entry, status 0. The close
// is asked for as a window manager does (tests/e2e/wm_close.py).
TEST(Unattended, ClosingTheWindowEndsTheRecordingAsEscDoes) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1"))
    GTEST_SKIP() << "xvfb-run or python3 is not installed";
  fs::path dir = folder("window_close", 20, "");
  const fs::path closer = fs::path(__FILE__).parent_path() / "wm_close.py";
  e2e::write_file(dir / "run.sh",
                  std::string("cd '") + dir.string() + "' || exit 9\n" + RG_RIGTRAK_BIN +
                      " --display window --audio-in carrier --record >stdout.txt 2>stderr.txt &\n"
                      "p=$!\n"
                      "until [ \"$(stat -c %s FOX.RAW 2>/dev/null || echo 0)\" -ge 20480 ]; do\n"
                      "  kill -0 $p 2>/dev/null || exit 8; sleep 0.1; done\n"
                      "until python3 '" +
                      closer.string() +
                      "' rigtrak; do sleep 0.1; done\n"
                      "wait $p\n");
  // The X, GL and D-Bus libraries that SDL loads keep memory to the end,
  // which a sanitizer build would report as leaks.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("detect_leaks=0");
  const std::string cmd = "env -u RGTK -u RGSET ASAN_OPTIONS='" + asan +
                          "' timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' "
                          "sh '" +
                          (dir / "run.sh").string() + "' >'" + (dir / "xvfb.txt").string() +
                          "' 2>&1";
  const int st = std::system(cmd.c_str());
  const std::string err = e2e::read_file(dir / "stderr.txt");
  if (!fs::exists(dir / "FOX.LOG"))
    GTEST_SKIP() << "no X server: " << e2e::read_file(dir / "xvfb.txt");
  EXPECT_EQ(WEXITSTATUS(st), 0) << err;
  EXPECT_FALSE(contains(err, "window closed")) << err;
  const long n = size_of(dir / "FOX.RAW");
  EXPECT_GE(n, long(2 * kHalf));
  EXPECT_EQ(positions(dir / "FOX.LOG"), (std::vector<uint32_t>{1, uint32_t(n), 0}));
  EXPECT_TRUE(contains(e2e::read_file(dir / "stdout.txt"), "FOX.RAW: 1 transmission")) << err;
}

// A source that is not ",fast" is heard in real time without a key script,
// headless too: a carrier recorded for a moment keeps a moment's halves.
TEST(Unattended, AGeneratorIsHeardInRealTimeHeadless) {
  fs::path dir = folder("real_time", 20, "");
  fs::create_directories(dir / "dumps");
  const auto t0 = std::chrono::steady_clock::now();
  Background b(dir, {"--audio-in", "carrier"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(b.pid, SIGTERM);
  EXPECT_EQ(b.finish(), 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long most = long(s * 10000 / double(kHalf)) + 3;  // and the halves the card fills ahead
  EXPECT_LE(size_of(dir / "FOX.RAW"), most * long(kHalf));
}

// With a key script the clock is virtual, and <wait N> during a recording
// lets N seconds of audio pass: of a generator, or of a file heard in real
// time (which a key or the end of the script then ends).
TEST(Recording, AScriptWaitLetsItsSecondsOfAudioPass) {
  fs::path dir = folder("script_wait", 20, halves("NNCCNN"));
  e2e::Run r = e2e::run(RG_RIGTRAK_BIN, dir, "r<wait 100><Esc><Esc>", {"--audio-in", "carrier"},
                        {{"RGTK", ""}, {"RGSET", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  // 100 s are 97.7 halves; the card runs a few halves ahead of the clock
  // when Esc is read (seen: 101 once on a loaded machine).
  const long n = size_of(dir / "FOX.RAW") / long(kHalf);
  EXPECT_GE(n, 96);
  EXPECT_LE(n, 102);

  fs::remove(dir / "FOX.RAW");
  fs::remove(dir / "FOX.LOG");
  r = e2e::run(RG_RIGTRAK_BIN, dir, "r<wait 100><Esc><Esc>", {"--audio-in", "file:in.wav"},
               {{"RGTK", ""}, {"RGSET", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(e2e::read_file(dir / "FOX.RAW") == model(halves("NNCCNN"), 20).file);
}

// The time stamps of an offline (,fast) file are the audio's own: from
// --audio-start, else a Broadcast WAV's origination date and time, else the
// file's modification time less its length; each entry then adds the audio's
// time (here 3 s: the transmission's entry falls in the next minute).
TEST(Unattended, AFastFileIsStampedWithTheAudiosOwnTime) {
  const std::string input = halves("NCN");
  auto stamp = [](const fs::path& log, size_t record) {
    const std::string b = e2e::read_file(log);
    char s[32] = "no record";
    if (b.size() >= (record + 1) * 24)
      std::snprintf(s, sizeof s, "%02d:%02d %02d/%02d", b[record * 24 + 4], b[record * 24 + 5],
                    b[record * 24 + 6], b[record * 24 + 7]);
    return std::string(s);
  };
  {
    fs::path dir = folder("stamp_option", 20, input);
    e2e::Run r = rigtrak(dir, "", {"--record", "--audio-start", "2025-06-01 13:59:58"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stamp(dir / "FOX.LOG", 0), "13:59 01/06");
    EXPECT_EQ(stamp(dir / "FOX.LOG", 1), "14:00 01/06");
    e2e::Run bad = rigtrak(dir, "", {"--record", "--audio-start", "2025-02-30 10:00:00"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(contains(bad.err, "--audio-start")) << bad.err;
  }
  {
    // A Broadcast WAV: its bext chunk (602 bytes) holds the origination
    // date at 320 and the time at 330.
    fs::path dir = folder("stamp_bext", 20, input);
    std::string wav = wav8(input);
    std::string bext(602, '\0');
    std::memcpy(&bext[320], "2024-11-30", 10);
    std::memcpy(&bext[330], "22:09:58", 8);
    std::string chunk = "bext";
    for (int i = 0; i < 4; ++i) chunk += char((602 >> (8 * i)) & 0xFF);
    wav.insert(36, chunk + bext);
    const uint32_t riff = uint32_t(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[size_t(4 + i)] = char((riff >> (8 * i)) & 0xFF);
    e2e::write_file(dir / "in.wav", wav);
    e2e::Run r = rigtrak(dir, "", {"--record"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stamp(dir / "FOX.LOG", 0), "22:09 30/11");
    EXPECT_EQ(stamp(dir / "FOX.LOG", 1), "22:10 30/11");
  }
  {
    // Else the file's modification time less its length (3.5 s: 3 whole s).
    fs::path dir = folder("stamp_mtime", 20, input);
    const std::time_t modified = 1700000000;  // 2023-11-14 22:13:20 UTC
    timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "in.wav").c_str(), times, 0), 0);
    e2e::Run r = rigtrak(dir, "", {"--record"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::time_t start = modified - long(input.size()) / 10000;
    std::tm local{};
    localtime_r(&start, &local);
    char want[32];
    std::snprintf(want, sizeof want, "%02d:%02d %02d/%02d", local.tm_hour, local.tm_min,
                  local.tm_mday, local.tm_mon + 1);
    EXPECT_EQ(stamp(dir / "FOX.LOG", 0), want);
  }
  if (e2e::tmux_installed()) {
    // A terminal runs on the real clock, but the file is stamped as headless.
    fs::path dir = folder("stamp_terminal", 20, input);
    e2e::TmuxServer tmux(dir, "rgtk-stamp-" + std::to_string(getpid()));
    e2e::write_file(dir / "run.sh", "cd '" + dir.string() + "' && env -u RGTK -u RGSET " +
                                        RG_RIGTRAK_BIN +
                                        " --display terminal --audio-in file:in.wav,fast --record "
                                        "--audio-start '2025-06-01 13:59:58'; echo $? > status\n");
    tmux.run("new-session -d -x 100 -y 30 \"sh " + (dir / "run.sh").string() + "\"");
    for (int i = 0; i < 600 && e2e::read_file(dir / "status").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(e2e::read_file(dir / "status"), "0\n") << tmux.run("capture-pane -p");
    EXPECT_EQ(stamp(dir / "FOX.LOG", 0), "13:59 01/06");
    EXPECT_EQ(stamp(dir / "FOX.LOG", 1), "14:00 01/06");
  }
}

TEST(Unattended, FirstScreenIsSkipped) {
  const std::string input = halves("NCN");
  fs::path dir = folder("first_screen", 20, input);
  e2e::write_file(dir / "RIGTRAK.CFG", config(20, 1));
  e2e::Run r = rigtrak(dir, "", {"--record"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "FOX.RAW: 1 transmission, 2 s kept\n");
  EXPECT_TRUE(e2e::read_file(dir / "FOX.RAW") == model(input, 20).file);
}

TEST(Unattended, AllThousandNamesTaken) {
  fs::path dir = folder("all_names", 20, halves("CN"));
  e2e::write_file(dir / "FOX.RAW", "keep");
  for (int n = 0; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FOX%03d.RAW", n);
    e2e::write_file(dir / name, "keep");
  }
  e2e::Run r = rigtrak(dir, "", {"--record"});
  EXPECT_EQ(r.status, 1) << "an unattended recording that cannot run";
  EXPECT_TRUE(contains(r.err, "No free recording name")) << r.err;
  EXPECT_EQ(e2e::read_file(dir / "FOX.RAW"), "keep");
  EXPECT_EQ(e2e::read_file(dir / "FOX999.RAW"), "keep");
  EXPECT_FALSE(fs::exists(dir / "FOX.LOG"));

  // With R the page waits for a key, and the viewer goes on.
  e2e::Run by_key = rigtrak(dir, "r<dump page>x<Esc>", {});
  EXPECT_EQ(by_key.status, 0) << by_key.err;
  const std::string page = e2e::dump_text(dir, "page");
  EXPECT_TRUE(contains(page, "An error has occurred.  This error is not fatal.")) << page;
  EXPECT_TRUE(contains(page, "No free recording name")) << page;
  EXPECT_EQ(e2e::read_file(dir / "FOX.RAW"), "keep");
}

// A sound card page names a system error that fits, never "Success": no card
// to be found, or a card whose interrupt does not arrive.
TEST(Unattended, SoundCardPagesNameTheCause) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* line;
  };
  const Case cases[] = {
      {"no_card", {"--card", "none"}, {}, "Sound Blaster error: RECORDING"},
      // BLASTER names line 7; the card raises line 5, so no interrupt comes.
      {"no_interrupt", {}, {{"BLASTER", "A220 I7 D1 H5 T6"}}, "interrupt does not arrive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = folder(std::string("card_page_") + c.name, 20, halves("NCN"));
    std::vector<std::string> args = c.args;
    for (const char* a : {"--record", "file:in.wav,fast", "--audio-in"})
      args.insert(args.begin(), a);
    std::map<std::string, std::string> env = {{"RGTK", ""}, {"RGSET", ""}};
    env.insert(c.env.begin(), c.env.end());
    e2e::Run r = e2e::run(RG_RIGTRAK_BIN, dir, "", args, env, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    EXPECT_TRUE(contains(r.err, "The DOS error reported is: ")) << r.err;
    EXPECT_FALSE(contains(r.err, "The DOS error reported is: Success")) << r.err;
  }
}

}  // namespace
