// rgident against RIGTRAK itself: on a library from rg_synth (with two
// extensionless copies, one of them a tie), the ranking rgident prints is
// the go-find list G leaves, walked with Alt and keypad +, for both scorers.
// And --log finds every transmission of a recording that rigtrak --record
// made from an rg_synth receiver, with its key-up and key-down where the
// receiver put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

#if defined(RG_RIGTRAK_BIN) && defined(RG_RGIDENT_BIN) && defined(RG_RG_SYNTH_BIN)
namespace fs = std::filesystem;

void put16(std::string& r, size_t at, int v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A configuration with BOT.RAW as the bottom trace, COMPARE 6000, SQ `sq`,
// recordings named FOX.RAW.
std::string config(int sq) {
  std::string r(796, '\0');
  auto str = [&](size_t at, const std::string& s) { std::memcpy(&r[at], s.c_str(), s.size()); };
  str(0, "CONFIG FILE RIGTRAK VER 200.");
  put16(r, 40, 1);
  put16(r, 42, 10);
  put16(r, 44, 14);
  str(46, "C:\\RGTK\\");
  str(128, "FOX");
  str(168, ".RAW");
  str(178, "TOP.RAW");
  str(218, "BOT.RAW");
  put16(r, 298, 2);
  put16(r, 782, 50);
  put16(r, 784, 500);
  r[789] = static_cast<char>(sq);
  put16(r, 790, 6000);
  r[794] = 10;
  return r;
}

int shell(const std::string& cmd) { return std::system((cmd + " > /dev/null").c_str()); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

struct IdentRun {
  int status = -1;
  std::string out;
};

IdentRun rgident(const fs::path& cwd, const std::string& args) {
  const fs::path out = cwd / "rgident.out";
  IdentRun r;
  // The optional scorer's cache in the test's folder, never the user's.
  r.status = std::system(("cd " + q(cwd) + " && XDG_CACHE_HOME=" + q(cwd / "cache") + " " +
                          RG_RGIDENT_BIN + " " + args + " > " + q(out) + " 2>&1")
                             .c_str());
  r.out = e2e::read_file(out);
  return r;
}

std::vector<std::string> lines(const std::string& text) { return e2e::split(text, '\n'); }
std::vector<std::string> fields(const std::string& line) { return e2e::split(line, ','); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Hit {
  std::string name;
  long sot = 0, eot = 0;
};

std::vector<Hit> ranked_by_rgident(const fs::path& dir, const std::string& scorer) {
  const IdentRun r = rgident(dir, "BOT.RAW --top 0 --format csv --scorer " + scorer);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<Hit> hits;
  const std::vector<std::string> ls = lines(r.out);
  for (size_t i = 1; i < ls.size(); ++i) {
    const std::vector<std::string> f = fields(ls[i]);
    if (f.size() == 4) hits.push_back({f[1], std::stol(f[2]), std::stol(f[3])});
  }
  return hits;
}

fs::path fixture_library(const std::string& name) {
  const fs::path dir = e2e::scratch(name);
  e2e::write_file(dir / "RIGTRAK.CFG", config(20));
  EXPECT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + " --library " + q(dir) +
                  " --transmitters 5 --keyings 3 --seed 11 --jitter 20"),
            0);
  fs::remove(dir / "truth.csv");
  // The "*." pass comes first: ALPHA ties with TX001.G00 and is listed
  // before it; BRAVO is a clip from a transmitter rg_synth did not make.
  fs::copy_file(dir / "TX001.G00", dir / "ALPHA");
  std::string bravo = e2e::read_file(dir / "TX004.G02");
  for (size_t i = 0; i < bravo.size(); i += 7) bravo[i] = static_cast<char>(bravo[i] ^ 0x10);
  e2e::write_file(dir / "BRAVO", bravo);
  e2e::write_file(dir / "NOTES.TXT", std::string(2400, '\x7f'));  // not a library file
  e2e::write_file(dir / "TOP.RAW", std::string(3000, '\x7f'));
  fs::copy_file(dir / "TX001.G01", dir / "BOT.RAW");
  return dir;
}

TEST(RgidentE2E, RankingIsTheGoFindListOfG) {
  const fs::path dir = fixture_library("rgident_equal");
  for (const std::string scorer : {"specified", "spectral"}) {
    SCOPED_TRACE(scorer);
    const std::vector<Hit> hits = ranked_by_rgident(dir, scorer);
    ASSERT_GE(hits.size(), 3u);
    // G waits for a key after every hit; then walk the whole list.
    std::string keys = "G";
    for (size_t i = 0; i < hits.size(); ++i) keys += "<wait 1>";
    keys += "<dump report>";
    for (size_t i = 0; i < hits.size(); ++i) keys += "<A-KP+><dump at" + std::to_string(i) + ">";
    keys += "<Esc>";
    auto r =
        e2e::run(RG_RIGTRAK_BIN, dir, keys, {"--scorer", scorer}, {{"RGTK", ""}, {"RGSET", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = e2e::dump_text(dir, "report");
    EXPECT_NE(report.find("Done....#" + std::to_string(hits.size()) + " COMPARE: 6000"),
              std::string::npos)
        << report;
    for (size_t i = 0; i < hits.size(); ++i) {
      const std::string at = e2e::dump_text(dir, "at" + std::to_string(i));
      EXPECT_NE(at.find("FILE NAME: " + upper(hits[i].name)), std::string::npos)
          << "rank " << i + 1 << " " << hits[i].name << "\n"
          << at;
      char line[80];
      std::snprintf(line, sizeof line, "Name: %16s Score: %4ld %4ld", hits[i].name.c_str(),
                    hits[i].sot, hits[i].eot);
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    // The tie keeps the search order: the "*." pass first.
    size_t alpha = hits.size(), tx = hits.size();
    for (size_t i = 0; i < hits.size(); ++i) {
      if (hits[i].name == "ALPHA") alpha = i;
      if (hits[i].name == "TX001.G00") tx = i;
    }
    if (alpha < hits.size() && tx < hits.size()) {
      EXPECT_EQ(alpha + 1, tx);
    }
  }
}

TEST(RgidentE2E, BadArgumentsAndUnreadableQuery) {
  const fs::path dir = e2e::scratch("rgident_args");
  EXPECT_EQ(WEXITSTATUS(rgident(dir, "").status), 2);
  EXPECT_EQ(WEXITSTATUS(rgident(dir, "A --log B").status), 2);
  EXPECT_EQ(WEXITSTATUS(rgident(dir, "A --scorer best").status), 2);
  EXPECT_EQ(WEXITSTATUS(rgident(dir, "A --top 301").status), 2);
  const IdentRun missing = rgident(dir, "NOSUCH.RAW");
  EXPECT_EQ(WEXITSTATUS(missing.status), 1);
  EXPECT_NE(missing.out.find("NOSUCH.RAW"), std::string::npos) << missing.out;
  const IdentRun help = rgident(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--log RECORDING"), std::string::npos);
}

// What a new user runs into: each case is a folder, the arguments, the exit
// status and what the output must hold (and must not).
TEST(RgidentE2E, MendsForANewUser) {
  const fs::path dir = e2e::scratch("rgident_mends");
  fs::create_directories(dir / "lib");
  ASSERT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + " --library " + q(dir / "lib") +
                  " --transmitters 2 --keyings 2 --seed 3"),
            0);
  fs::copy_file(dir / "lib" / "TX000.G00", dir / "lib" / "bad\xff.G01");
  const std::string long_name = "A_RADIO_NAMED_AT_LENGTH_KEYED_AT_NOON.G05";
  fs::copy_file(dir / "lib" / "TX000.G00", dir / "lib" / long_name);
  fs::copy_file(dir / "lib" / "TX000.G01", dir / "Q.RAW");
  e2e::write_file(dir / "AFILE", "x");
  struct Case {
    const char* args;
    int status;
    std::string holds, lacks;
  };
  const Case cases[] = {
      {"Q.RAW --library nosuch", 1, "nosuch", " listed"},
      {"Q.RAW --library AFILE", 1, "not a folder", " listed"},
      {"Q.RAW --pos 2400", 2, "past the end", "rank"},
      {"Q.RAW --pos 2399 --library lib --compare -1", 0, "listed", "past the end"},
      // The whole name, in every format.
      {"Q.RAW --library lib --top 0 --compare -1", 0, long_name, "A_RADIO_NAMED_AT "},
      {"Q.RAW --library lib --top 0 --compare -1 --format csv", 0, long_name + ",", ""},
      // JSON stays UTF-8: the stray byte is written as its character.
      {"Q.RAW --library lib --top 0 --compare -1 --format json", 0, "\"bad\\u00ff.G01\"",
       "bad\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const IdentRun r = rgident(dir, c.args);
    EXPECT_EQ(WEXITSTATUS(r.status), c.status) << r.out;
    EXPECT_NE(r.out.find(c.holds), std::string::npos) << r.out;
    if (!c.lacks.empty()) {
      EXPECT_EQ(r.out.find(c.lacks), std::string::npos) << r.out;
    }
  }
}

// The optional scorer keeps its measures between runs: a warm run lists
// what a cold one does, and a library file that changed is measured again.
TEST(RgidentE2E, SpectralCacheGivesTheColdRunsListAndSeesAChangedFile) {
  const fs::path dir = e2e::scratch("rgident_cache");
  fs::create_directories(dir / "lib");
  ASSERT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + " --library " + q(dir / "lib") +
                  " --family handheld --transmitters 6 --keyings 3 --seed 4 --jitter 20"),
            0);
  fs::copy_file(dir / "lib" / "TX002.G01", dir / "Q.RAW");
  const std::string args = "Q.RAW --library lib --top 0 --scorer spectral --format csv";
  const IdentRun cold = rgident(dir, args);
  ASSERT_EQ(cold.status, 0) << cold.out;
  const fs::path cache = dir / "cache" / "rigtrak" / "keyup-fits.bin";
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(rgident(dir, args).out, cold.out);
  // Another radio's clip under a listed name: scored as that clip.
  fs::copy_file(dir / "lib" / "TX005.G00", dir / "lib" / "TX002.G02",
                fs::copy_options::overwrite_existing);
  const IdentRun warm = rgident(dir, args);
  fs::remove(cache);
  const IdentRun fresh = rgident(dir, args);
  EXPECT_EQ(warm.out, fresh.out);
  EXPECT_NE(warm.out, cold.out);
}

// A damaged log (a record far past the end of its recording) is cut to the
// file and reported; rgident neither sizes a buffer from it nor says done.
TEST(RgidentE2E, DamagedLogIsCutToTheRecording) {
  const fs::path dir = e2e::scratch("rgident_damaged");
  fs::create_directories(dir / "lib");
  ASSERT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + " --library " + q(dir / "lib") +
                  " --transmitters 2 --keyings 1 --seed 3"),
            0);
  e2e::write_file(dir / "FOX.RAW", std::string(501760, '\x7f'));
  std::string log;
  for (uint32_t p : {1u, 153600u, 0xFFFFFF00u, 0u}) {
    std::string rec(24, '\0');
    for (int k = 0; k < 4; ++k) rec[size_t(k)] = static_cast<char>((p >> (8 * k)) & 0xFF);
    log += rec;
  }
  e2e::write_file(dir / "FOX.LOG", log);
  const IdentRun r = rgident(dir, "--log FOX.RAW --library lib --format csv");
  EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.out;
  EXPECT_NE(r.out.find("FOX.LOG is damaged: record 2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bad_alloc"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2,"), std::string::npos) << "the cut record keeps its row\n" << r.out;
}

std::vector<uint32_t> log_positions(const fs::path& log) {
  const std::string b = e2e::read_file(log);
  std::vector<uint32_t> v;
  for (size_t at = 0; at + 24 <= b.size(); at += 24) {
    uint32_t p = 0;
    for (int k = 3; k >= 0; --k) p = (p << 8) | static_cast<uint8_t>(b[at + k]);
    v.push_back(p);
  }
  return v;
}

// Every receiver family: white noise at full scale (the first sketch), a
// flat discriminator tap, de-emphasis with AC coupling and voice, radios of
// one model; the recording at 48 kHz for the families, as a card hears it.
class RgidentLog : public ::testing::TestWithParam<const char*> {};

TEST_P(RgidentLog, FindsEveryTransmissionOfARecording) {
  const std::string family = GetParam();
  const fs::path dir = e2e::scratch("rgident_log_" + family);
  e2e::write_file(dir / "RIGTRAK.CFG", config(20));
  e2e::write_file(dir / "TOP.RAW", std::string(3000, '\x7f'));
  e2e::write_file(dir / "BOT.RAW", std::string(3000, '\x7f'));
  const std::string format =
      family == "sketch" ? " --rate 10000 --bits 8 --seconds 240" : " --seconds 150";
  ASSERT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + format + " --seed 7 --family " + family +
                  " --transmitters 4 " + q(dir / "in.wav")),
            0);
  fs::create_directories(dir / "lib");
  ASSERT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + " --library " + q(dir / "lib") +
                  " --transmitters 4 --keyings 2 --seed 7 --family " + family),
            0);
  auto rec = e2e::run(RG_RIGTRAK_BIN, dir, "", {"--audio-in", "file:in.wav,fast", "--record"},
                      {{"RGTK", ""}, {"RGSET", ""}});
  ASSERT_EQ(rec.status, 0) << rec.err;

  struct Truth {
    long start, end;
  };
  std::vector<Truth> truth;
  {
    std::ifstream in(dir / "in.csv");
    std::string l;
    std::getline(in, l);
    while (std::getline(in, l)) {
      const auto f = fields(l);
      // At the card's 10,000 a second.
      const long rate = family == "sketch" ? 10000 : 48000;
      truth.push_back({std::lround(std::stol(f[1]) * 10000.0 / rate),
                       std::lround(std::stol(f[2]) * 10000.0 / rate)});
    }
  }
  const std::vector<uint32_t> log = log_positions(dir / "FOX.LOG");
  ASSERT_EQ(log.size(), truth.size() + 2);  // opening and closing entries

  const auto names = [&dir] {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
    n.erase("rgident.out");  // where rgident() below keeps the output it reads
    return n;
  };
  // A file of the name a temporary clip once had must stay as it is.
  e2e::write_file(dir / "FOX.LOG.rgident.tmp", "not rgident's");
  const std::set<std::string> before = names();
  const IdentRun r = rgident(dir, "--log FOX.RAW --library lib --format csv --top 1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(names(), before) << "--log writes nothing beside the recording";
  EXPECT_EQ(e2e::read_file(dir / "FOX.LOG.rgident.tmp"), "not rgident's");
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), truth.size() + 1) << r.out;
  EXPECT_EQ(rows[0], "number,time,date,sot_pos,eot_pos,name1,sot1,eot1");
  for (size_t k = 0; k < truth.size(); ++k) {
    SCOPED_TRACE(rows[k + 1]);
    const auto f = fields(rows[k + 1]);
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(std::stol(f[0]), long(k + 1));
    // The recorder keeps whole blocks of 10,240 from the one the key-up is
    // in: inside the transmission's part of the file the key-up lies where
    // it lay in its block. Both marks are found to within 16 samples.
    const long part = k == 0 ? 0 : long(log[k]);
    const long up = part + truth[k].start % 10240;
    const long down = up + (truth[k].end - truth[k].start);
    EXPECT_NEAR(std::stol(f[3]), up, 16);
    EXPECT_NEAR(std::stol(f[4]), down - 600, 16);
    EXPECT_EQ(f[5].rfind("TX", 0), 0u);  // a library file was named
  }
}

// Scales a 16-bit WAV's samples by `level`, as a card's input level would.
void scale_wav(const fs::path& wav, double level) {
  std::string bytes = e2e::read_file(wav);
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  for (size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                           static_cast<uint8_t>(bytes[at + 1]) << 8);
    put16(bytes, at, static_cast<int>(std::lround(std::clamp(v * level, -32768.0, 32767.0))));
  }
  e2e::write_file(wav, bytes);
}

// A recording made by rigtrak --record from rg_synth at 20 dB (`family`,
// five radios, the card's input at `level` of the library's, rg_synth's
// `extra` options for both) as FOX.RAW in `dir`, with a library of five
// other keyings of its radios in dir/lib; which radio keyed each
// transmission.
std::vector<int> record_synth(const fs::path& dir, const std::string& family, int seed,
                              double level = 1, const std::string& extra = "") {
  e2e::write_file(dir / "RIGTRAK.CFG", config(20));
  e2e::write_file(dir / "TOP.RAW", std::string(3000, '\x7f'));
  e2e::write_file(dir / "BOT.RAW", std::string(3000, '\x7f'));
  const std::string common = " --family " + family + " --seed " + std::to_string(seed) +
                             " --transmitters 5 --snr 20" + extra;
  EXPECT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + common + " --seconds 300 " + q(dir / "in.wav")),
            0);
  if (level != 1) scale_wav(dir / "in.wav", level);
  fs::create_directories(dir / "lib");
  EXPECT_EQ(shell(std::string(RG_RG_SYNTH_BIN) + common + " --library " + q(dir / "lib") +
                  " --keyings 5 --jitter 20"),
            0);
  auto rec = e2e::run(RG_RIGTRAK_BIN, dir, "", {"--audio-in", "file:in.wav,fast", "--record"},
                      {{"RGTK", ""}, {"RGSET", ""}});
  EXPECT_EQ(rec.status, 0) << rec.err;
  std::vector<int> truth;
  std::ifstream in(dir / "in.csv");
  std::string l;
  std::getline(in, l);
  while (std::getline(in, l)) truth.push_back(std::stoi(fields(l)[0]));
  return truth;
}

// Such recordings, every transmission identified by rgident --log with both
// scorers; the seeds' recordings pooled.
struct Pooled {
  int transmissions = 0, specified = 0, optional = 0;
  std::string said;  // what the optional scorer's runs said on stderr
};

Pooled identify_through_the_recorder(const std::string& family, std::vector<int> seeds,
                                     double level = 1, const std::string& extra = "") {
  Pooled p;
  for (const int seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path dir = e2e::scratch("rgident_pooled_" + family + "_" + std::to_string(seed));
    const std::vector<int> truth = record_synth(dir, family, seed, level, extra);
    for (const std::string scorer : {"specified", "spectral"}) {
      const IdentRun r =
          rgident(dir, "--log FOX.RAW --library lib --format csv --top 1 --scorer " + scorer);
      EXPECT_EQ(r.status, 0) << r.out;
      std::vector<std::string> rows;
      for (const std::string& l : lines(r.out)) {
        if (l.rfind("rgident: ", 0) != 0)
          rows.push_back(l);
        else if (scorer == "spectral")
          p.said += l + "\n";
      }
      EXPECT_EQ(rows.size(), truth.size() + 1) << "every transmission logged once\n" << r.out;
      for (size_t k = 0; k < truth.size() && k + 1 < rows.size(); ++k) {
        const auto f = fields(rows[k + 1]);
        const bool right =
            f.size() > 5 && f[5].size() > 5 && std::stoi(f[5].substr(2, 3)) == truth[k];
        (scorer == "specified" ? p.specified : p.optional) += right;
      }
    }
    p.transmissions += static_cast<int>(truth.size());
  }
  std::printf("%s at %.2f%s: named first: optional %d, specified %d, of %d\n", family.c_str(),
              level, extra.c_str(), p.optional, p.specified, p.transmissions);
  return p;
}

// Acceptance: recordings of a family the optional scorer was not tuned on
// (the first sketch): the optional scorer names at least 90 % of them
// first, the specified one at least 75 %. The first three seeds: 36
// transmissions.
TEST(RgidentAcceptance, HeldOutFamilyIdentifiedThroughTheRecorder) {
  const Pooled p = identify_through_the_recorder("sketch", {1, 2, 3});
  ASSERT_GT(p.transmissions, 20);
  EXPECT_GE(p.optional, 0.9 * p.transmissions) << p.optional << " of " << p.transmissions;
  EXPECT_GE(p.specified, 0.75 * p.transmissions) << p.specified << " of " << p.transmissions;
  EXPECT_EQ(p.said, "");  // one path: no level to weigh otherwise
}

// The card's input 10 % below the library's: the optional scorer weighs
// tone levels in sample steps, and took other radios at the lower level for
// these (30 of 36 named); the log's transmissions agree on the level, and
// at it every radio is named again.
TEST(RgidentLevel, ARecordingAtAnotherInputLevelIsWeighedAtItsOwn) {
  const Pooled p = identify_through_the_recorder("handheld", {1, 2, 3}, 0.9);
  ASSERT_GT(p.transmissions, 20);
  EXPECT_GE(p.optional, 0.95 * p.transmissions) << p.optional << " of " << p.transmissions;
  EXPECT_NE(p.said.find("stand "), std::string::npos) << p.said;
  EXPECT_NE(p.said.find(" below the library's"), std::string::npos) << p.said;
}

// Mains hum of a ground loop, 2 steps at its peak (-36 dBFS), in the
// recording and the library: it lies in the tone band and under the
// lock-up, and left in it named 28 of these 36 (3 steps: 15, below the
// specified scorer's 20). Fitted with the tone and taken out, every one.
TEST(RgidentHum, MainsHumInTheRecordingAndTheLibraryIsTakenOut) {
  const Pooled p = identify_through_the_recorder("handheld", {1, 2, 3}, 1, " --hum 2");
  ASSERT_GT(p.transmissions, 20);
  EXPECT_GE(p.optional, 0.95 * p.transmissions) << p.optional << " of " << p.transmissions;
}

// A mobile's carrier faded as it moves (Rayleigh, 20 Hz of Doppler: 450 MHz
// at 50 km/h), in the recording and the library: its deep fades burst
// through the tone and the code, which the recorder keeps and the measures
// must read past: 32 of these 36 are named, where reading through the
// bursts named 28 (the specified scorer 20).
TEST(RgidentFading, AFadingMobileIsNamedThroughTheRecorder) {
  const Pooled p = identify_through_the_recorder("mobile", {1, 2, 3}, 1, " --fading 20");
  ASSERT_GT(p.transmissions, 20);
  EXPECT_GE(p.optional, 0.85 * p.transmissions) << p.optional << " of " << p.transmissions;
  EXPECT_GT(p.optional, p.specified);
}

// --write-names (and --report) name each transmission after the file that
// rgident --log lists first: the same windows and the same read of its
// tone. On these recordings a tone read over the SOT window alone named 5
// and 4 transmissions of 12 otherwise.
TEST(RgidentNames, WriteNamesNamesWhatTheLogListsFirst) {
  for (const int seed : {1, 2}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path dir = e2e::scratch("rgident_names_" + std::to_string(seed));
    const std::vector<int> truth = record_synth(dir, "mobile", seed);
    const IdentRun listed =
        rgident(dir, "--log FOX.RAW --library lib --format csv --top 1 --scorer spectral");
    ASSERT_EQ(listed.status, 0) << listed.out;
    const IdentRun named =
        rgident(dir, "--log FOX.RAW --library lib --scorer spectral --write-names");
    ASSERT_EQ(named.status, 0) << named.out;
    const std::vector<std::string> rows = lines(listed.out);
    const std::string log = e2e::read_file(dir / "FOX.LOG");
    ASSERT_EQ(rows.size(), truth.size() + 1) << listed.out;
    ASSERT_EQ(log.size(), 24 * (truth.size() + 2));
    for (size_t k = 1; k <= truth.size(); ++k) {
      const std::vector<std::string> f = fields(rows[k]);
      const std::string first =
          f.size() > 5 && !f[5].empty() ? f[5].substr(0, f[5].find('.')) : "UNKNOWN";
      const char* name = log.data() + 24 * k + 8;
      EXPECT_EQ(std::string(name, strnlen(name, 16)), first) << "transmission " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, RgidentLog,
                         ::testing::Values("sketch", "handheld", "mobile", "fleet"),
                         [](const auto& info) { return std::string(info.param); });
#endif

}  // namespace
