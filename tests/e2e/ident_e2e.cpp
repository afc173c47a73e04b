// RIGTRAK headless in a fixture library folder: C writes comp1 and comp2,
// G lists the library in two passes (comp1 and comp2 among it), ESC ends the
// first pass only, the keypad keys load the hits best first with the score
// panel following; F3 and F4 move the bottom trace or show error 100.
//
// Scores by hand: the fixture files are levels of 127 with steps of 5, which
// noise removal keeps; against the flat reference a window with k steps at
// cleaned indices 60..400, 50 or more apart, scores 28,000 - 2,500 k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

#ifdef RG_RIGTRAK_BIN
void put16(std::string& r, size_t at, int v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string config_record(const std::string& top, const std::string& bottom, int32_t compare) {
  std::string r(796, '\0');
  const char* header = "CONFIG FILE RIGTRAK VER 200.";
  memcpy(&r[0], header, strlen(header));
  put16(r, 40, 1);   // GRIDCOLOR
  put16(r, 42, 10);  // TOP_LINE
  put16(r, 44, 14);  // BOTTOM_LINE
  memcpy(&r[178], top.c_str(), top.size());
  memcpy(&r[218], bottom.c_str(), bottom.size());
  put16(r, 782, 50);                // SAMPLE_SIZE
  put16(r, 784, 500);               // LOW_VALUE
  put16(r, 790, compare & 0xFFFF);  // COMPARE, 32 bits
  put16(r, 792, (compare >> 16) & 0xFFFF);
  r[794] = 10;  // FILTER
  return r;
}

// A level of 127 stepping by +5 and -5 in turn at the given file samples.
std::string steps(size_t length, std::vector<size_t> at) {
  std::sort(at.begin(), at.end());
  std::string f(length, '\0');
  int level = 127, sign = 1;
  size_t next = 0;
  for (size_t j = 0; j < length; ++j) {
    while (next < at.size() && at[next] == j) {
      level += 5 * sign;
      sign = -sign;
      ++next;
    }
    f[j] = static_cast<char>(level);
  }
  return f;
}

// Cleaned index s of the SOT window is file sample s + 1; of the EOT window
// (the last 600 of 1200) file sample 601 + s.
std::vector<size_t> sot(std::vector<size_t> s) {
  for (size_t& v : s) v += 1;
  return s;
}
std::vector<size_t> with_eot(std::vector<size_t> a, std::vector<size_t> e) {
  for (size_t v : e) a.push_back(601 + v);
  return a;
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

const std::map<std::string, std::string> kEnv = {{"RGTK", ""}, {"RGSET", "1"}};

// The folder of both searches; COMPARE 13,000 (six steps score exactly that).
std::filesystem::path library(const std::string& name) {
  auto dir = e2e::scratch(name);
  e2e::write_file(dir / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW", 13000));
  // C: the top steps up at buffer index 200 and back at 300 (2 steps,
  // 23,000 raw and cleaned); comp1 keeps them at 199 and 299, so as a
  // library file its SOT steps at 198 and 298: 23,000, flat EOT 28,000.
  e2e::write_file(dir / "TOP.RAW", steps(3000, {201, 301}));
  e2e::write_file(dir / "BOT.RAW", std::string(3000, '\x7f'));  // comp2: flat, 28,000 both
  e2e::write_file(dir / "ALPHA", steps(1200, sot({100})));      // 25,500 / 28,000
  e2e::write_file(dir / "BRAVO.G1",
                  steps(1200, with_eot(sot({100, 200, 300}), {150})));  // 20,500 / 25,500
  e2e::write_file(dir / "CHARLIE.GX",
                  steps(1200, with_eot(sot({80, 150, 220, 290}), {100, 200})));  // 18,000 / 23,000
  e2e::write_file(dir / "GOLF", steps(1200, sot({60, 120, 180, 240, 300, 360})));  // 13,000: out
  e2e::write_file(dir / "DELTA.TXT", std::string(1200, '\x7f'));
  std::filesystem::create_directory(dir / "ECHO");
  std::filesystem::create_directory(dir / "FOX.G2");
  return dir;
}
#endif

TEST(IdentE2E, CompareThenSearchThenWalkTheHits) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  auto dir = library("ident_search");
  // Each stored file looks for a key once: a <wait 1> answers "none yet".
  const std::string keys =
      "C<dump compare>x"
      "G<wait 1><wait 1><wait 1><wait 1><wait 1><dump report>"
      "<A-KP+><dump first><A-KP+><dump second><A-KP-><dump back><Esc>";
  auto r = e2e::run(RG_RIGTRAK_BIN, dir, keys, {}, kEnv);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string compare = e2e::dump_text(dir, "compare");
  EXPECT_TRUE(has(compare, "The Best one with out noise remove is: 23000")) << compare;
  EXPECT_TRUE(has(compare, "The Best one is: 23000")) << compare;
  EXPECT_TRUE(has(compare, "Saved comp1")) << compare;
  EXPECT_TRUE(has(compare, "Saved comp2")) << compare;
  EXPECT_EQ(e2e::read_file(dir / "comp1"),
            std::string(199, '\x7f') + std::string(100, '\x84') + std::string(901, '\x7f'));
  EXPECT_EQ(e2e::read_file(dir / "comp2"), std::string(1200, '\x7f'));

  const std::string report = e2e::dump_text(dir, "report");
  EXPECT_TRUE(has(report, "Name:            comp2 Score: 28000 28000")) << report;
  EXPECT_TRUE(has(report, "Name:            comp1 Score: 23000 28000")) << report;
  EXPECT_TRUE(has(report, "Name:            ALPHA Score: 25500 28000")) << report;
  EXPECT_TRUE(has(report, "Name:         BRAVO.G1 Score: 20500 25500")) << report;
  EXPECT_TRUE(has(report, "Name:       CHARLIE.GX Score: 18000 23000")) << report;
  EXPECT_FALSE(has(report, "GOLF")) << report;
  EXPECT_FALSE(has(report, "DELTA")) << report;
  EXPECT_TRUE(has(report, "Done....#5 COMPARE: 13000")) << report;
  // The "*." pass is printed before the "*.G*" pass.
  EXPECT_LT(report.find("ALPHA"), report.find("BRAVO.G1"));

  // Best first: comp2, ALPHA, comp1, ...; the panel shows the index and the
  // SOT score of the entry the next Alt-keypad-+ would load.
  const std::string first = e2e::dump_text(dir, "first");
  EXPECT_TRUE(has(first, "FILE NAME: COMP2")) << first;  // names are shown in capitals
  EXPECT_TRUE(has(first, "    1      25500        5")) << first;
  const std::string second = e2e::dump_text(dir, "second");
  EXPECT_TRUE(has(second, "FILE NAME: ALPHA")) << second;
  EXPECT_TRUE(has(second, "    2      23000        5")) << second;
  // Previous returns to the hit shown before, with the panel as it was then.
  const std::string back = e2e::dump_text(dir, "back");
  EXPECT_TRUE(has(back, "FILE NAME: COMP2")) << back;
  EXPECT_TRUE(has(back, "    1      25500        5")) << back;
#endif
}

TEST(IdentE2E, EscEndsTheFirstPassOnly) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  auto dir = library("ident_search_esc");
  // No C here: the first pass holds ALPHA alone; ESC at its line.
  auto r = e2e::run(RG_RIGTRAK_BIN, dir, "G<Esc><dump aborted>x<wait 1><wait 1><dump done><Esc>",
                    {}, kEnv);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string aborted = e2e::dump_text(dir, "aborted");
  EXPECT_TRUE(has(aborted, "ABORTED....#1 COMPARE: 13000")) << aborted;
  EXPECT_FALSE(has(aborted, "BRAVO")) << aborted;
  const std::string done = e2e::dump_text(dir, "done");
  EXPECT_TRUE(has(done, "Name:         BRAVO.G1 Score: 20500 25500")) << done;
  EXPECT_TRUE(has(done, "Done....#3 COMPARE: 13000")) << done;
#endif
}

TEST(IdentE2E, EmptyLibrary) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  auto dir = e2e::scratch("ident_search_empty");
  e2e::write_file(dir / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW", 13000));
  e2e::write_file(dir / "BOT.RAW", std::string(3000, '\x7f'));
  auto r = e2e::run(RG_RIGTRAK_BIN, dir, "G<dump done><A-KP+><dump after><Esc>", {}, kEnv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(e2e::dump_text(dir, "done"), "Done....#0 COMPARE: 13000"));
  // Nothing to load: the keypad key does nothing.
  EXPECT_TRUE(has(e2e::dump_text(dir, "after"), "    0          0        0"))
      << e2e::dump_text(dir, "after");
#endif
}

TEST(IdentE2E, QuietCarrierKeys) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  auto dir = e2e::scratch("ident_quiet");
  e2e::write_file(dir / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW", 13000));
  // Noise (100 and 120 in turn) with a carrier at 100..199 and 5000..5099.
  std::string bot(20000, '\0');
  for (size_t i = 0; i < bot.size(); ++i) bot[i] = static_cast<char>(i % 2 ? 120 : 100);
  for (size_t i : {100, 5000})
    for (size_t j = i; j < i + 100; ++j) bot[j] = static_cast<char>(110);
  e2e::write_file(dir / "BOT.RAW", bot);
  e2e::write_file(dir / "TOP.RAW", std::string(3000, '\x7f'));
  // F3 from 0: windows 0 and 50 look for a key, 100 is quiet. F4 from 100
  // is before the file's start: error 100, position 0. F3 again with a key
  // typed ahead: the question, and 'N' gives the first window's start.
  const std::string keys = std::string(
                               "<F3><wait 1><wait 1><dump f3>"
                               "<F4><dump f4error>x<dump back>"
                               "<F3>k<dump ask>N<dump asked>"
                               // A second on, then F4 from 10000: windows from 9000 back; the first
                               // quiet one is 5050..5099, so the window before it, 5000. Every
                               // window looks for a key, the quiet one too: 80 looks.
                               ".<F4>") +
                           [] {
                             std::string w;
                             for (int i = 0; i < 80; ++i) w += "<wait 1>";
                             return w;
                           }() +
                           "<dump f4><Esc>";
  auto r = e2e::run(RG_RIGTRAK_BIN, dir, keys, {}, kEnv);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string f3 = e2e::dump_text(dir, "f3");
  EXPECT_TRUE(has(f3, "POS2:            100 ")) << f3;
  const std::string err = e2e::dump_text(dir, "f4error");
  EXPECT_TRUE(has(err, "Could not seek in bottom line: error lseek find last")) << err;
  EXPECT_TRUE(has(e2e::dump_text(dir, "back"), "POS2:              0 "))
      << e2e::dump_text(dir, "back");
  EXPECT_TRUE(has(e2e::dump_text(dir, "ask"), "Do you want the last hit (y/n):"))
      << e2e::dump_text(dir, "ask");
  // 'N' at the first window: its start, 0.
  EXPECT_TRUE(has(e2e::dump_text(dir, "asked"), "POS2:              0 "));
  EXPECT_TRUE(has(e2e::dump_text(dir, "f4"), "POS2:           5000 ")) << e2e::dump_text(dir, "f4");
#endif
}

}  // namespace
