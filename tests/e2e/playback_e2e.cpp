// RIGTRAK headless playing its bottom recording with P: into a WAV file to
// the end, stopped by Enter and Esc, and the sound card error page for no
// card and for a card whose interrupt never comes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e/e2e_util.h"

namespace {

#ifdef RG_RIGTRAK_BIN
// A configuration record laid out by its offsets: the header, the colours,
// both file names and the filter length; everything else 0.
std::string config_record(const std::string& top, const std::string& bottom) {
  std::string r(796, '\0');
  const char* header = "CONFIG FILE RIGTRAK VER 200.";
  memcpy(&r[0], header, strlen(header));
  auto put16 = [&](size_t at, int v) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  put16(40, 1);                                    // GRIDCOLOR
  put16(42, 10);                                   // TOP_LINE
  put16(44, 14);                                   // BOTTOM_LINE
  memcpy(&r[178], top.c_str(), top.size());        // TOP_FILE
  memcpy(&r[218], bottom.c_str(), bottom.size());  // BOTTOM_FILE
  r[794] = 10;                                     // FILTER
  return r;
}

std::string samples(long n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (long i = 0; i < n; ++i) s[size_t(i)] = static_cast<char>((i * 7 + i / 5000) % 251);
  return s;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool shows_pos2(const std::string& dump, long pos) {
  char want[40];
  std::snprintf(want, sizeof want, "POS2: %14ld FILE NAME: BOT.RAW", pos);
  return dump.find(want) != std::string::npos;
}

struct Played {
  e2e::Run run;
  std::filesystem::path dir;
};

Played play(const std::string& name, const std::string& keys, std::vector<std::string> args,
            const std::map<std::string, std::string>& env_extra = {}) {
  auto dir = e2e::scratch(name);
  e2e::write_file(dir / "RIGTRAK.CFG", config_record("TOP.RAW", "BOT.RAW"));
  e2e::write_file(dir / "TOP.RAW", samples(20000));
  e2e::write_file(dir / "BOT.RAW", samples(23456));
  std::map<std::string, std::string> env = {{"RGTK", ""}, {"RGSET", "1"}, {"BLASTER", ""}};
  for (auto& [k, v] : env_extra) env[k] = v;
  return {e2e::run(RG_RIGTRAK_BIN, dir, keys, args, env), dir};
}
#endif

TEST(PlaybackE2E, ToTheEndIntoAWavFile) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  Played r = play("playback_to_end", "P<dump playing><wait audio><dump played><Esc>",
                  {"--audio-out", "file:out.wav"});
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  // While playing, the position line at row 14 shows where reading got to.
  std::string playing = e2e::dump_text(r.dir, "playing");
  EXPECT_TRUE(has_line(playing, "0 208 7   5000")) << playing;
  // Played to the end, the bottom trace shows the file's last window.
  EXPECT_TRUE(shows_pos2(e2e::dump_text(r.dir, "played"), 23456 + 50 - 600))
      << e2e::dump_text(r.dir, "played");
  // The WAV: its header, then the file and the zero level up to the half.
  std::string wav = e2e::read_file(r.dir / "out.wav");
  // A standard 8-bit WAV's zero is 128, the card's 127: each byte one higher.
  std::string want = samples(23456) + std::string(25000 - 23456, char(127));
  for (char& b : want) b = char(uint8_t(b) == 255 ? 255 : uint8_t(b) + 1);
  ASSERT_GE(wav.size(), want.size() + 44);
  EXPECT_LE(wav.size(), want.size() + 80) << "more samples than the file holds";
  EXPECT_TRUE(wav.substr(wav.size() - want.size()) == want)
      << "the WAV holds other bytes than the file's";
#endif
}

TEST(PlaybackE2E, EnterStopsWhereReadingGotEscGoesBack) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  // '.' puts the bottom trace one second in; the first look at the keys
  // comes after half 0 is loaded. Playback looks at the keys once more after
  // it stopped, so the script waits for it to end before the next key.
  Played enter = play("playback_enter", ".P<Enter><wait audio><dump after><Esc>", {});
  ASSERT_EQ(enter.run.status, 0) << enter.run.err;
  EXPECT_TRUE(shows_pos2(e2e::dump_text(enter.dir, "after"), 15000))
      << e2e::dump_text(enter.dir, "after");
  Played esc = play("playback_esc", ".P<Esc><wait audio><dump after><Esc>", {});
  ASSERT_EQ(esc.run.status, 0) << esc.run.err;
  EXPECT_TRUE(shows_pos2(e2e::dump_text(esc.dir, "after"), 10000))
      << e2e::dump_text(esc.dir, "after");
#endif
}

TEST(PlaybackE2E, SoundCardErrorPageThenTheTraceScreen) {
#ifndef RG_RIGTRAK_BIN
  GTEST_SKIP() << "rigtrak is not built yet";
#else
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    long position;  // of the bottom trace afterwards
  };
  const Case cases[] = {
      {"playback_no_card", {"--card", "none"}, {}, 0},
      // BLASTER names line 7; the card raises line 5, so no interrupt comes.
      {"playback_no_interrupt", {}, {{"BLASTER", "A220 I7 D1 H5 T6"}}, 10000},
  };
  for (const Case& c : cases) {
    Played r = play(c.name, ".P<wait audio><dump error>k<dump back><Esc>", c.args, c.env);
    ASSERT_EQ(r.run.status, 0) << c.name << ": " << r.run.err;
    std::string error = e2e::dump_text(r.dir, "error");
    EXPECT_NE(error.find("Sound Blaster error: Playing"), std::string::npos) << c.name << error;
    EXPECT_NE(error.find("Check sound card SET BLASTER setup"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::exists(r.dir / "dumps" / "back.png")) << c.name;
    EXPECT_TRUE(shows_pos2(e2e::dump_text(r.dir, "back"), c.position))
        << c.name << e2e::dump_text(r.dir, "back");
  }
#endif
}

}  // namespace
