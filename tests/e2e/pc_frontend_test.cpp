// pcdemo on each display: headless dumps against the window under Xvfb, the
// terminal frontend inside tmux (colours, cursor, key codes, the terminal put
// back on the way out), and the clear failures of bad input. Tests that need
// xvfb-run or tmux skip without them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/e2e_util.h"
#include "e2e/tmux.h"
#include "pc/screen/png.h"

#ifdef RG_PCDEMO_BIN

namespace {

using e2e::fs::path;

const std::string kDemo = RG_PCDEMO_BIN;

// Runs argv (no shell) in `cwd` with `env` changes, standard input from
// /dev/null, in a session of its own so that no terminal is reachable.
e2e::Run run_detached(const std::vector<std::string>& args, const path& cwd,
                      const std::map<std::string, std::string>& env = {}, int timeout_s = 30) {
  e2e::ChildOptions o;
  o.env = env;
  o.timeout_s = timeout_s;
  o.own_session = true;
  return e2e::spawn(args, cwd, o);
}

bool on_path(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int lines_in(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(PcDemo, HelpTellsTheOptions) {
  path dir = e2e::scratch("pc_help");
  e2e::Run r = run_detached({kDemo, "--help"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: pcdemo"), std::string::npos);
  EXPECT_NE(r.out.find("--display window|terminal|headless"), std::string::npos);
  EXPECT_NE(r.out.find("--keys-text"), std::string::npos);
}

TEST(PcDemo, HeadlessRunDumpsAndEndsWithStatus3) {
  path dir = e2e::scratch("pc_headless");
  e2e::Run r = e2e::run(kDemo, dir, "<F1><dump text>g<dump gfx><F12>");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("key script used up"), std::string::npos);
  EXPECT_EQ(e2e::dump_row(dir, "text", 1).substr(0, 40),
            " pcdemo - the stand-in PC's text screen ");
  EXPECT_NE(e2e::dump_row(dir, "text", 16).find("scan  59  <F1>"), std::string::npos);
  EXPECT_TRUE(e2e::fs::exists(dir / "dumps" / "gfx.png"));
  EXPECT_NE(e2e::dump_text(dir, "exhausted").find("scan 134  <F12>"), std::string::npos);
}

// ---- bad input: one clear message, a non-zero status, no hang ----

struct BadRun {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int status;
  const char* says;
};

class PcBadInput : public ::testing::TestWithParam<BadRun> {};

TEST_P(PcBadInput, OneClearMessage) {
  const BadRun& c = GetParam();
  path dir = e2e::scratch(std::string("pc_bad_") + c.name);
  e2e::write_file(dir / "a-file", "x");
  std::vector<std::string> args = {kDemo};
  args.insert(args.end(), c.args.begin(), c.args.end());
  e2e::Run r = run_detached(args, dir, c.env);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(lines_in(r.err), 1) << r.err;
}

const std::map<std::string, std::string> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}};
// Left to itself SDL would try Wayland too, whose library complains on its own
// line when XDG_RUNTIME_DIR is not set.
const std::map<std::string, std::string> kNoDisplayAtAll = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"XDG_RUNTIME_DIR", ""}};
// SDL's X11 driver opens D-Bus before it finds no server, and libdbus keeps
// that memory to the end, which a sanitizer build would report as a leak.
const std::map<std::string, std::string> kDeadDisplay = [] {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("detect_leaks=0");
  return std::map<std::string, std::string>{{"DISPLAY", ":1999"},
                                            {"WAYLAND_DISPLAY", ""},
                                            {"SDL_VIDEODRIVER", ""},
                                            {"XDG_RUNTIME_DIR", ""},
                                            {"ASAN_OPTIONS", asan}};
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, PcBadInput,
    ::testing::Values(
        BadRun{"key_name",
               {"--display", "headless", "--keys-text", "ab\n <Fx>"},
               {},
               2,
               "unknown key name <Fx> at line 2, column 2"},
        BadRun{
            "unclosed", {"--display", "headless", "--keys-text", "<Enter"}, {}, 2, "unclosed '<'"},
        BadRun{"keys_file",
               {"--display", "headless", "--keys", "nope.keys"},
               {},
               2,
               "cannot read the key script nope.keys"},
        BadRun{"dump_dir",
               {"--display", "headless", "--dump-dir", "a-file"},
               {},
               2,
               "the dump folder a-file is not a folder"},
        BadRun{"option", {"--colour"}, {}, 2, "unknown option --colour"},
        BadRun{"missing_value", {"--keys"}, {}, 2, "option --keys needs a value"},
        BadRun{"window_no_display", {"--display", "window"}, kNoDisplay, 2, "cannot open a window"},
        BadRun{"window_no_display_at_all",
               {},
               kNoDisplayAtAll,
               2,
               "cannot open a window: no display found"},
        BadRun{"window_dead_display",
               {},
               kDeadDisplay,
               2,
               "cannot connect to the display DISPLAY=:1999"},
        BadRun{"terminal_no_tty", {"--display", "terminal"}, {}, 2, "no terminal"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef RG_RGSETUP_BIN
// Refused before the program starts: nothing it would do unseen (here:
// create a configuration file) happens.
TEST(PcNoDisplay, ProgramDoesNotStartBlind) {
  path dir = e2e::scratch("pc_no_display_rgsetup");
  std::map<std::string, std::string> env = kNoDisplayAtAll;
  env["RGTK"] = "";
  e2e::Run r = run_detached({RG_RGSETUP_BIN}, dir, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open a window"), std::string::npos) << r.err;
  EXPECT_EQ(lines_in(r.err), 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(e2e::fs::exists(dir / "RIGTRAK.CFG"));
}
#endif

// ---- window under Xvfb against the headless dump ----

std::vector<uint8_t> read_png_rgb(const path& file, int* w, int* h) {
  std::vector<uint8_t> rgb;
  if (!pc::png::read_rgb(file, &rgb, w, h)) return {};
  return rgb;
}

TEST(PcWindow, ShowsTheSamePixelsAsTheHeadlessDump) {
  if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string keys = "g<F5><dump gfx>t<Esc>";
  path dir = e2e::scratch("pc_window");
  e2e::Run headless = e2e::run(kDemo, dir, keys);
  ASSERT_EQ(headless.status, 0) << headless.err;
  // The X, GL and D-Bus libraries that SDL loads keep memory to the end, which
  // a sanitizer build would report as leaks; the headless runs check ours.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("detect_leaks=0");
  e2e::Run window =
      run_detached({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", kDemo, "--display", "window",
                    "--keys-text", keys, "--dump-dir", (dir / "window").string()},
                   dir, {{"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", asan}}, 60);
  if (!e2e::fs::exists(dir / "window" / "gfx.window.png"))
    GTEST_SKIP() << "no X server could start: " << window.err;
  EXPECT_EQ(window.status, 0) << window.err;
  // The last text screen stays readable after the window closes.
  EXPECT_EQ(window.out, "pcdemo ended after 4 keys.\n");
  int hw = 0, hh = 0, ww = 0, wh = 0;
  std::vector<uint8_t> a = read_png_rgb(dir / "dumps" / "gfx.png", &hw, &hh);
  std::vector<uint8_t> b = read_png_rgb(dir / "window" / "gfx.window.png", &ww, &wh);
  ASSERT_EQ(hw, 640);
  ASSERT_EQ(hh, 480);
  ASSERT_EQ(ww, 640);
  ASSERT_EQ(wh, 480);
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  EXPECT_EQ(differ, 0u);
}

// ---- terminal inside tmux ----

class PcTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    dir_ = e2e::scratch(std::string("pc_tmux_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    server_.emplace(dir_, "rgtk-e2e-" + std::to_string(getpid()));
  }
  void TearDown() override { server_.reset(); }

  std::string tmux(const std::string& args) { return server_->run(args); }

  // Starts pcdemo in a 100x30 pane. Its pid goes to pid.txt; when it ends,
  // the shell records its status and the terminal's modes.
  void start() {
    std::string d = dir_.string();
    std::string inner =
        "echo $$ > " + d + "/pid.txt; exec " + kDemo + " --display terminal " + d + "/keys.log";
    std::string outer =
        "sh -c '" + inner + "'; echo $? > " + d + "/status.txt; stty -a > " + d + "/stty.txt";
    e2e::write_file(dir_ / "run.sh", outer + "\n");
    tmux("new-session -d -s demo -x 100 -y 30 \"sh " + d + "/run.sh\"");
    ASSERT_TRUE(wait_for([&] { return pane().find("Press a key:") != std::string::npos; }))
        << pane();
  }

  std::string pane(const std::string& flags = "") {
    return tmux("capture-pane -p " + flags + " -t demo");
  }

  static bool wait_for(const std::function<bool()>& ok) {
    for (int i = 0; i < 100; ++i) {
      if (ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool ended() {
    return e2e::fs::exists(dir_ / "stty.txt") && !e2e::read_file(dir_ / "stty.txt").empty();
  }

  void expect_terminal_restored() {
    ASSERT_TRUE(wait_for([&] { return ended(); }));
    std::string stty = e2e::read_file(dir_ / "stty.txt");
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_NE(stty.find("icrnl"), std::string::npos);
    EXPECT_EQ(stty.find("-icrnl"), std::string::npos) << stty;
    EXPECT_EQ(tmux("display -p -t demo '#{alternate_on}'"), "0\n");
  }

  path dir_;
  std::optional<e2e::TmuxServer> server_;
};

TEST_F(PcTerminal, ColouredScreenCursorAndKeyCodes) {
  start();
  std::string coloured = pane("-e");
  EXPECT_NE(coloured.find("pcdemo - the stand-in PC's text screen"), std::string::npos);
  EXPECT_NE(coloured.find("44m"), std::string::npos) << "no blue background";
  EXPECT_NE(coloured.find("93m"), std::string::npos) << "no yellow text";
  // The cursor sits after "Press a key: " (column 15, row 14).
  EXPECT_EQ(tmux("display -p -t demo '#{cursor_x},#{cursor_y},#{cursor_flag}'"), "14,13,1\n");

  tmux(
      "send-keys -t demo F1 F10 F12 Up Down Left Right Home End PPage NPage IC DC BSpace BTab M-r "
      "a Enter");
  ASSERT_TRUE(wait_for([&] { return lines_in(e2e::read_file(dir_ / "keys.log")) >= 18; }))
      << e2e::read_file(dir_ / "keys.log");
  tmux("send-keys -t demo Escape");
  expect_terminal_restored();
  EXPECT_EQ(
      e2e::read_file(dir_ / "keys.log"),
      "0 59 <F1>\n0 68 <F10>\n0 134 <F12>\n0 72 <Up>\n0 80 <Down>\n0 75 <Left>\n"
      "0 77 <Right>\n0 71 <Home>\n0 79 <End>\n0 73 <PgUp>\n0 81 <PgDn>\n0 82 <Ins>\n"
      "0 83 <Del>\n8 14 <BS>\n0 15 <S-Tab>\n0 19 <A-r>\n97 30 a\n13 28 <Enter>\n27 1 <Esc>\n");
  EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), "0\n");
  // The last text screen is printed once the terminal is back.
  // (tmux's "Pane is dead" line may push it into the history)
  EXPECT_NE(pane("-S -40").find("pcdemo ended after 19 keys."), std::string::npos)
      << pane("-S -40");
}

TEST_F(PcTerminal, SignalRestoresTheTerminalAndEndsTheProgram) {
  // A crash signal too: the terminal comes back before the program dies.
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    start();
    pid_t pid = std::stoi(e2e::read_file(dir_ / "pid.txt"));
    ASSERT_GT(pid, 1);
    kill(pid, sig);
    expect_terminal_restored();
    // Died of it; a sanitizer build reports a crash signal and exits instead.
    if (sig != SIGSEGV) {
      EXPECT_EQ(e2e::read_file(dir_ / "status.txt"), std::to_string(128 + sig) + "\n");
    }
    EXPECT_NE(e2e::read_file(dir_ / "status.txt"), "0\n");
    tmux("kill-session -t demo");
    e2e::fs::remove(dir_ / "stty.txt");
    e2e::fs::remove(dir_ / "status.txt");
  }
}

}  // namespace

#endif  // RG_PCDEMO_BIN
