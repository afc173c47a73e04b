// RIGTRAK headless on two sample files: the first screen of traces, a move
// of each trace, the four-strip view and Esc.
#include <gtest/gtest.h>

#include <string>

#include "config_record.h"
#include "e2e/e2e_util.h"

namespace {

#ifdef RG_RIGTRAK_BIN
// Builds a sawtooth of unsigned bytes around 127: period 40 runs from 107 to 146, period 64 from
// 95 to 158. Periods above 255 would wrap round the byte.
std::string samples(long n, int period) {
  std::string s(n, '\0');
  for (long i = 0; i < n; ++i) s[i] = static_cast<char>(127 + (i % period) - period / 2);
  return s;
}

// The added newlines make the match cover a whole line, the first included, so trailing blanks in
// `line` count; a last line without its newline is not found.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}
#endif

TEST(ViewerE2E, TraceScreenMovesAndEnds) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  auto dir = e2e::scratch("viewer_trace_screen");
  e2e::write_file(dir / "RIGTRAK.CFG",
                  test_record::Record().top_file("TOP.RAW").bottom_file("BOT.RAW").bytes());
  e2e::write_file(dir / "TOP.RAW", samples(50000, 40));
  e2e::write_file(dir / "BOT.RAW", samples(30000, 64));
  // Keys and dumps take effect in order, so each dump shows the state left by all keys before it.
  auto r = e2e::run(RG_RIGTRAK_BIN, dir,
                    "<dump start>3<dump bottom>99<dump top>6<dump end>Q<dump strips><Esc>", {},
                    {{"RGTK", ""}, {"RGSET", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string start = e2e::dump_text(dir, "start");
  EXPECT_TRUE(has_line(
      start, "1 1 15                 POS1:              0 FILE NAME: TOP.RAW             "))
      << start;
  EXPECT_TRUE(has_line(
      start,
      "1 15 15 Time: 00:00:00  POS2:              0 FILE NAME: BOT.RAW          VER: 261.304 "))
      << start;
  // One 3 moves the bottom trace by 600 samples; the two 9s below move the top one by 1200.
  EXPECT_TRUE(has_line(e2e::dump_text(dir, "bottom"), "177 15 15            600"))
      << e2e::dump_text(dir, "bottom");
  EXPECT_TRUE(has_line(e2e::dump_text(dir, "top"), "177 1 15           1200"))
      << e2e::dump_text(dir, "top");
  // A minute on runs past the end: the read snaps to the last window.
  std::string end = e2e::dump_text(dir, "end");
  // BOT.RAW holds 30000 samples, so a start at 29450 leaves the last 550 in view.
  EXPECT_TRUE(has_line(end, "177 15 15          29450")) << end;
  EXPECT_TRUE(has_line(end, "49 15 15 00:00:02")) << end;
  // Only the picture's existence is checked, not its content.
  EXPECT_TRUE(std::filesystem::exists(dir / "dumps" / "strips.png"));
#endif
}

}  // namespace
