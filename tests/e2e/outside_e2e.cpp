// RIGTRAK's outside programs, headless, with small shell scripts standing in
// for the recorder, the shell and (where it must be missing or watched) the
// help viewer. A last case runs a real shell under the terminal frontend in
// tmux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/config_fields.h"
#include "e2e/e2e_util.h"
#include "e2e/tmux.h"

namespace {

#ifdef RG_RIGTRAK_BIN
namespace fs = std::filesystem;

void script(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  e2e::write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// A recorder that notes its arguments and writes 3000 samples into every
// argument ending in .RAW.
const char* kRecorder =
    "printf '%s\\n' \"$*\" > args.txt\n"
    "for a; do case \"$a\" in *.RAW) head -c 3000 /dev/zero | tr '\\000' '\\177' > \"$a\";; esac; "
    "done\n";

std::string samples(long n) { return std::string(static_cast<size_t>(n), '\x60'); }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Fixture {
  fs::path dir;
  std::map<std::string, std::string> env;
};

Fixture with_recorder(const std::string& name, const e2e::ConfigFields& cfg) {
  Fixture f{e2e::scratch(name), {}};
  e2e::write_file(f.dir / "RIGTRAK.CFG", e2e::config_record(cfg));
  e2e::write_file(f.dir / "TOP.RAW", samples(20000));
  e2e::write_file(f.dir / "BOT.RAW", samples(20000));
  script(f.dir / "bin" / "rec.sh", kRecorder);
  f.env = {{"RGTK", ""}, {"RGSET", "1"}, {"PATH", (f.dir / "bin").string() + ":/usr/bin:/bin"}};
  return f;
}

TEST(RecorderChildE2E, ThirdWordReplacedAndTheRecordingBecomesTheBottom) {
  e2e::ConfigFields cfg{
      .top = "TOP.RAW", .bottom = "BOT.RAW", .rec = "rec.sh", .parm = "/R /F OUT /Q", .name = 3};
  Fixture f = with_recorder("recorder_third_word", cfg);
  for (const char* n : {"FOX.RAW", "FOX000.RAW", "FOX001.RAW"}) e2e::write_file(f.dir / n, "x");
  // 3 moves the bottom away from 0 first; the recording comes back at 0.
  auto r = e2e::run(RG_RIGTRAK_BIN, f.dir, "3<A-r><dump wait> <dump after><Esc>", {}, f.env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_file(f.dir / "args.txt"), "/R /F FOX002.RAW /Q\n");
  EXPECT_EQ(fs::file_size(f.dir / "FOX002.RAW"), 3000u);
  const std::string wait = e2e::dump_text(f.dir, "wait");
  EXPECT_TRUE(has(wait, "FOX000.RAW")) << wait;  // the names it tried
  EXPECT_TRUE(has(wait, "Press any key to return to data graphic.")) << wait;
  const std::string after = e2e::dump_text(f.dir, "after");
  EXPECT_TRUE(has(after, "POS2:              0 FILE NAME: FOX002.RAW")) << after;
}

TEST(RecorderChildE2E, SixWordsPassFiveAndNameSixPassesNoName) {
  {
    e2e::ConfigFields cfg{
        .top = "TOP.RAW", .bottom = "BOT.RAW", .rec = "rec.sh", .parm = "A B C D E F", .name = 1};
    Fixture f = with_recorder("recorder_six_words", cfg);
    auto r = e2e::run(RG_RIGTRAK_BIN, f.dir, "<A-r> <Esc>", {}, f.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::read_file(f.dir / "args.txt"), "FOX.RAW B C D E\n");
  }
  {
    e2e::ConfigFields cfg{
        .top = "TOP.RAW", .bottom = "BOT.RAW", .rec = "rec.sh", .parm = "A B C D E F", .name = 6};
    Fixture f = with_recorder("recorder_name_six", cfg);
    auto r = e2e::run(RG_RIGTRAK_BIN, f.dir, "<A-r> <dump after><Esc>", {}, f.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::read_file(f.dir / "args.txt"), "A B C D E\n");
    // The child wrote no file of that name: the bottom trace is empty.
    EXPECT_FALSE(fs::exists(f.dir / "FOX.RAW"));
    EXPECT_TRUE(has(e2e::dump_text(f.dir, "after"), "FILE NAME: FOX.RAW"));
  }
}

TEST(RecorderChildE2E, EditOnlyRefusesTheKey) {
  e2e::ConfigFields cfg{.top = "TOP.RAW",
                        .bottom = "BOT.RAW",
                        .rec = "rec.sh",
                        .parm = "X",
                        .name = 1,
                        .edit_only = 1};
  Fixture f = with_recorder("recorder_edit_only", cfg);
  auto r = e2e::run(RG_RIGTRAK_BIN, f.dir, "<dump before><A-r><dump after><Esc>", {}, f.env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(f.dir / "args.txt"));
  EXPECT_EQ(e2e::dump_text(f.dir, "before"), e2e::dump_text(f.dir, "after"));
}

TEST(RecorderChildE2E, AMissingRecorderIsReportedAndTheTracesStay) {
  e2e::ConfigFields cfg{
      .top = "TOP.RAW", .bottom = "BOT.RAW", .rec = "norecorder", .parm = "X", .name = 1};
  Fixture f = with_recorder("recorder_missing", cfg);
  auto r = e2e::run(RG_RIGTRAK_BIN, f.dir, "<A-r><dump error> <dump after><Esc>", {}, f.env);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string error = e2e::dump_text(f.dir, "error");
  EXPECT_TRUE(has(error, "Error from spawnl: No such file or directory")) << error;
  EXPECT_TRUE(has(error, "Press any key to continue.")) << error;
  EXPECT_TRUE(has(e2e::dump_text(f.dir, "after"), "FILE NAME: BOT.RAW"));
}

// The recorder is looked for in PATH and beside RIGTRAK, never in the
// current folder, which holds other people's files.
TEST(RecorderChildE2E, NotTakenFromTheCurrentFolder) {
  e2e::ConfigFields cfg{
      .top = "TOP.RAW", .bottom = "BOT.RAW", .rec = "here.sh", .parm = "X", .name = 1};
  Fixture f = with_recorder("recorder_not_here", cfg);
  script(f.dir / "here.sh", "touch ran.txt\n");
  f.env["PATH"] = ".:/usr/bin:/bin";
  auto r = e2e::run(RG_RIGTRAK_BIN, f.dir, "<A-r><dump error> <Esc>", {}, f.env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(f.dir / "ran.txt"));
  EXPECT_TRUE(has(e2e::dump_text(f.dir, "error"), "Error from spawnl"));
}

// A copy of rigtrak in its own folder, so that what lies beside it (a help
// viewer or none) is the test's choice.
fs::path lone_rigtrak(const fs::path& dir) {
  fs::create_directories(dir / "app");
  fs::copy_file(RG_RIGTRAK_BIN, dir / "app" / "rigtrak");
  return dir / "app" / "rigtrak";
}

TEST(ShellE2E, PromptGivenAndStillSetForALaterF1) {
  fs::path dir = e2e::scratch("shell_prompt");
  e2e::write_file(dir / "RIGTRAK.CFG", e2e::config_record({.top = "TOP.RAW", .bottom = "BOT.RAW"}));
  e2e::write_file(dir / "BOT.RAW", samples(20000));
  const fs::path bin = lone_rigtrak(dir);
  script(dir / "shell.sh", "printf '%s\\n' \"$PROMPT\" > shell_prompt.txt\n");
  script(dir / "app" / "rghelp", "printf '%s\\n' \"$PROMPT\" > help_prompt.txt\n");
  auto r = e2e::run(
      bin.string(), dir, "<F9><dump back><F1><Esc>", {},
      {{"RGTK", ""}, {"RGSET", "1"}, {"SHELL", (dir / "shell.sh").string()}, {"PROMPT", ""}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_file(dir / "shell_prompt.txt"),
            "$_Type 'EXIT' to return to RIGTRAK.$_$_$p$g\n");
  EXPECT_EQ(e2e::read_file(dir / "help_prompt.txt"),
            "$_Type 'EXIT' to return to RIGTRAK.$_$_$p$g\n");
  EXPECT_TRUE(has(e2e::dump_text(dir, "back"), "FILE NAME: BOT.RAW"));
}

TEST(HelpE2E, F1RunsRghelpBesideRigtrak) {
#ifndef RG_RGHELP_BIN
  GTEST_SKIP() << "rghelp is not built";
#else
  fs::path dir = e2e::scratch("help_runs");
  e2e::write_file(dir / "RIGTRAK.CFG", e2e::config_record({.top = "TOP.RAW", .bottom = "BOT.RAW"}));
  e2e::write_file(dir / "help_keys.txt", "<PgDn><dump help><Esc>");
  fs::create_directories(dir / "help_dumps");
  // rghelp takes its display and keys from the environment; rigtrak's own
  // come from its command line, which wins.
  auto r = e2e::run(RG_RIGTRAK_BIN, dir, "<F1><dump back><Esc>", {},
                    {{"RGTK", ""},
                     {"RGSET", "1"},
                     {"RGTK_DISPLAY", "headless"},
                     {"RGTK_KEYS", (dir / "help_keys.txt").string()},
                     {"RGTK_DUMP", (dir / "help_dumps").string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string help = e2e::read_file(dir / "help_dumps" / "help.txt");
  EXPECT_TRUE(has(help, "RIGTRAK help   lines 24-47")) << help;
  EXPECT_TRUE(has(e2e::dump_text(dir, "back"), "FILE NAME: BOT.RAW"));
#endif
}

TEST(HelpE2E, F1WithoutRghelpReportsTheSpawnError) {
  fs::path dir = e2e::scratch("help_missing");
  e2e::write_file(dir / "RIGTRAK.CFG", e2e::config_record({.top = "TOP.RAW", .bottom = "BOT.RAW"}));
  const fs::path bin = lone_rigtrak(dir);
  auto r = e2e::run(bin.string(), dir, "<F1><dump error> <dump back><Esc>", {},
                    {{"RGTK", ""}, {"RGSET", "1"}, {"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string error = e2e::dump_text(dir, "error");
  EXPECT_TRUE(has(error, "Error from spawnl: No such file or directory")) << error;
  // The folder looked in, however long (a long one wraps at the screen's
  // edge): compared without the blanks and line ends.
  auto squeezed = [](std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
  };
  EXPECT_TRUE(
      has(squeezed(error), squeezed("rghelp was found neither in PATH nor beside rigtrak in" +
                                    fs::canonical(bin.parent_path()).string())))
      << error;
  EXPECT_TRUE(has(error, "Press any key to continue.")) << error;
  EXPECT_TRUE(has(e2e::dump_text(dir, "back"), "FILE NAME:"));
}

// ---- a real shell in the terminal frontend, in tmux ----

using e2e::output_of;

class TmuxSession {
 public:
  // A server of its own, so that no other tmux user's sessions are touched.
  TmuxSession(const fs::path& dir, std::string name) : name_(name), server_(dir, name) {}
  bool start(const std::string& command) {
    server_.run("new-session -d -s " + name_ + " -x 100 -y 30 '" + command + "'");
    return server_.run("has-session -t " + name_ + " 2>/dev/null && echo up") == "up\n";
  }
  void keys(const std::string& keys) { server_.run("send-keys -t " + name_ + " " + keys); }
  std::string screen() { return server_.run("capture-pane -p -t " + name_); }
  std::string tty() {
    std::string t = server_.run("display -p -t " + name_ + " '#{pane_tty}'");
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
  }
  // Waits (bounded) until the pane shows `text`.
  bool shows(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (has(screen(), text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string name_;
  e2e::TmuxServer server_;
};

bool canonical(const std::string& stty) { return has(stty, " icanon") && !has(stty, "-icanon"); }

TEST(ShellE2E, F9RunsARealShellOnTheTerminalAndExitComesBack) {
  if (!e2e::tmux_installed()) GTEST_SKIP() << "no tmux";
  fs::path dir = e2e::scratch("shell_tmux");
  e2e::write_file(dir / "RIGTRAK.CFG", e2e::config_record({.top = "TOP.RAW", .bottom = "BOT.RAW"}));
  e2e::write_file(dir / "BOT.RAW", samples(20000));
  TmuxSession t(dir, "rg_f9_" + std::to_string(getpid()));
  ASSERT_TRUE(t.start("cd " + dir.string() + " && env RGTK= RGSET=1 SHELL=/bin/sh " +
                      RG_RIGTRAK_BIN + " --display terminal; echo RIGTRAK-ENDED; sleep 60"));
  // The trace screen, drawn in the terminal's cells.
  const std::string trace_screen = "SOT Score";
  ASSERT_TRUE(t.shows(trace_screen)) << t.screen();
  const std::string tty = t.tty();
  EXPECT_FALSE(canonical(output_of("stty -a -F " + tty)));  // RIGTRAK reads raw keys

  t.keys("F9");
  ASSERT_TRUE(t.shows("Type 'exit' to return to RIGTRAK.")) << t.screen();
  // The shell has the terminal in its normal mode.
  // The echo of the typed line must not count as done: the quotes keep the
  // word whole only in the output.
  t.keys("'stty -a > stty.txt; echo STTY-\"\"DONE' Enter");
  ASSERT_TRUE(t.shows("STTY-DONE")) << t.screen();
  EXPECT_TRUE(canonical(e2e::read_file(dir / "stty.txt")));

  t.keys("exit Enter");
  ASSERT_TRUE(t.shows(trace_screen)) << t.screen();
  EXPECT_FALSE(canonical(output_of("stty -a -F " + tty)));  // taken back

  t.keys("Escape");
  ASSERT_TRUE(t.shows("RIGTRAK-ENDED")) << t.screen();
  EXPECT_TRUE(canonical(output_of("stty -a -F " + tty)));  // restored at the end
}
#endif

}  // namespace
