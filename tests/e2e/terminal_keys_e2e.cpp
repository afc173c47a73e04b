// Every command key of RIGTRAK's key table typed into a terminal: pcdemo logs
// each key as the (char, scan) the program receives, and the key must come
// as the table's row. In tmux, first with the keyboard modes the terminal
// frontend asks for, where every key comes as itself; then as on a terminal
// that is asked for none (TERM=linux: no modifyOtherKeys, so tmux has no way
// to send Ctrl-Tab), where every command must still be reached, by its own key
// or its second binding. Then in xterm and kitty on a virtual X display, keys
// typed as a keyboard would (xdotool). Each part skips when its tools are
// missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/e2e_util.h"
#include "e2e/tmux.h"
#include "viewer/commands.h"

#if defined(RG_PCDEMO_BIN)

namespace {

using e2e::fs::path;

bool on_path(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The key as tmux's send-keys names it, from the name the help text gives the
// row ("Alt-F5", "Ctrl-Tab", "Alt-Keypad-", ";"). Single characters go
// literally (-l).
std::string tmux_key(const std::string& name) {
  static const std::map<std::string, std::string> kNamed = {
      {"Esc", "Escape"},     {"Tab", "Tab"},           {"Shift-Tab", "BTab"},
      {"Ctrl-Tab", "C-Tab"}, {"Space", "Space"},       {"Home", "Home"},
      {"End", "End"},        {"Alt-Keypad-", "M-KP-"}, {"Alt-Keypad+", "M-KP+"},
  };
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  if (name == "'") return "-l \"'\"";
  if (name == ";") return "-l '\\;'";  // a bare ; ends a tmux command
  if (name.size() == 1) return "-l '" + name + "'";
  std::string key = name;
  for (auto [from, to] : {std::pair{"Alt-", "M-"}, std::pair{"Ctrl-", "C-"}})
    if (key.rfind(from, 0) == 0) key = to + key.substr(std::string(from).size());
  // M-r, not M-R (which tmux sends as Alt with Shift).
  if (key.size() == 3 && key[1] == '-') key[2] = char(std::tolower(uint8_t(key[2])));
  return key;
}

// The key as xdotool names it (X keysyms).
std::string x_key(const std::string& name) {
  static const std::map<std::string, std::string> kNamed = {
      {"Esc", "Escape"},
      {"Tab", "Tab"},
      {"Shift-Tab", "shift+Tab"},
      {"Ctrl-Tab", "ctrl+Tab"},
      {"Space", "space"},
      {"Home", "Home"},
      {"End", "End"},
      {"Alt-Keypad-", "alt+KP_Subtract"},
      {"Alt-Keypad+", "alt+KP_Add"},
      {"+", "plus"},
      {"-", "minus"},
      {"'", "apostrophe"},
      {";", "semicolon"},
      {"]", "bracketright"},
      {"[", "bracketleft"},
      {".", "period"},
      {",", "comma"},
      {"<", "less"},
      {">", "greater"},
      {"*", "asterisk"},
  };
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  std::string key = name;
  for (auto [from, to] : {std::pair{"Alt-", "alt+"}, std::pair{"Ctrl-", "ctrl+"}})
    if (key.rfind(from, 0) == 0) key = to + key.substr(std::string(from).size());
  // Letters as typed without Shift; the table holds them upper-cased.
  if (!key.empty() && key.size() <= 6 && std::isupper(uint8_t(key.back())) &&
      (key.size() == 1 || key[key.size() - 2] == '+'))
    key.back() = char(std::tolower(uint8_t(key.back())));
  return key;
}

std::string run_command(const std::string& cmd) { return e2e::output_of(cmd); }

struct Logged {
  int ch = -1, scan = -1;
};

// pcdemo in some terminal, its key log, and every key of the table typed
// into it; subclasses say how a key is typed.
class KeyTyping : public ::testing::Test {
 protected:
  void make_dir() {
    dir_ = e2e::scratch(std::string("term_keys_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The script that runs pcdemo with its log, `env` set.
  path pcdemo_script(const std::string& env) {
    const path script = dir_ / "run.sh";
    e2e::write_file(script, "cd '" + dir_.string() + "'; env " + env + " " + RG_PCDEMO_BIN +
                                " --display terminal '" + (dir_ / "keys.log").string() +
                                "'; echo $? > status.txt\n");
    return script;
  }

  virtual void send(const std::string& row_name) = 0;
  virtual void send_end_mark() = 0;

  std::vector<Logged> log() {
    std::vector<Logged> keys;
    std::istringstream in(e2e::read_file(dir_ / "keys.log"));
    Logged k;
    std::string rest;
    while (in >> k.ch >> k.scan && std::getline(in, rest)) keys.push_back(k);
    return keys;
  }

  // Types one key, then '~' (no command) as an end mark; what came between.
  std::vector<Logged> type(const std::string& row_name) {
    const size_t before = log().size();
    send(row_name);
    send_end_mark();
    for (int i = 0; i < 300; ++i) {
      std::vector<Logged> all = log();
      if (all.size() > before && all.back().ch == '~')
        return std::vector<Logged>(all.begin() + long(before), all.end() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "pcdemo did not log the end mark after " << row_name;
    return {};
  }

  static bool is_row_key(const std::vector<Logged>& got, const rigtrak::KeyRow& row) {
    if (got.size() != 1) return false;
    if (row.key != 0) return std::toupper(got[0].ch) == row.key;
    return got[0].ch == 0 && got[0].scan == row.scan;
  }

  static std::string describe(const std::vector<Logged>& got) {
    std::string s;
    for (const Logged& k : got)
      s += " (" + std::to_string(k.ch) + "," + std::to_string(k.scan) + ")";
    return got.empty() ? " nothing" : s;
  }

  // Types every row's key but Esc, which ends pcdemo and comes last. The
  // rows whose key came as itself; the others, with what came, in `missed`.
  std::set<const rigtrak::KeyRow*> type_every_key(std::vector<std::string>* missed) {
    std::set<const rigtrak::KeyRow*> arrived;
    const rigtrak::KeyRow* esc = nullptr;
    for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE()) {
      if (row.key == 27) {
        esc = &row;
        continue;
      }
      const std::vector<Logged> got = type(row.name);
      if (is_row_key(got, row))
        arrived.insert(&row);
      else
        missed->push_back(std::string(row.name) + " came as" + describe(got));
    }
    EXPECT_NE(esc, nullptr);
    if (!esc) return arrived;
    const size_t before = log().size();
    send(esc->name);
    for (int i = 0; i < 300 && log().size() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<Logged> all = log();
    if (is_row_key(std::vector<Logged>(all.begin() + long(before), all.end()), *esc))
      arrived.insert(esc);
    else
      missed->push_back("Esc");
    return arrived;
  }

  // Every command has a row among `arrived`.
  static void expect_every_command_reached(const std::set<const rigtrak::KeyRow*>& arrived) {
    std::set<rigtrak::KeyHandler> reached;
    for (const rigtrak::KeyRow* row : arrived) reached.insert(row->run);
    for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE())
      EXPECT_TRUE(reached.count(row.run)) << "no key reaches the command of " << row.name;
  }

  path dir_;
};

class TerminalKeys : public KeyTyping {
 protected:
  void SetUp() override {
    if (!e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    make_dir();
    server_.emplace(dir_, "rgtk-keys-" + std::to_string(getpid()), e2e::TmuxServer::Charset::Utf8);
  }
  void TearDown() override { server_.reset(); }

  std::string tmux(const std::string& args) { return server_->run(args + " 2>&1"); }

  void start(const std::string& env) {
    tmux("new-session -d -s keys -x 100 -y 30 \"sh " + pcdemo_script(env).string() + "\"");
    // The first screen says the keyboard is ready.
    for (int i = 0;
         i < 200 && tmux("capture-pane -p -t keys").find("Press a key") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  void send(const std::string& row_name) override {
    tmux("send-keys -t keys " + tmux_key(row_name));
  }
  void send_end_mark() override { tmux("send-keys -t keys -l '~'"); }

  std::optional<e2e::TmuxServer> server_;
};

TEST_F(TerminalKeys, EveryKeyOfTheKeyTableComesAsItself) {
  start("LANG=C.UTF-8");
  std::vector<std::string> missed;
  const auto arrived = type_every_key(&missed);
  EXPECT_EQ(arrived.size(), rigtrak::KEY_TABLE().size());
  for (const std::string& m : missed) ADD_FAILURE() << m;
}

TEST_F(TerminalKeys, WithoutKeyModesEveryCommandIsStillReached) {
  start("LANG=C.UTF-8 TERM=linux");
  std::vector<std::string> missed;
  const auto arrived = type_every_key(&missed);
  // Ctrl-Tab has no sequence of its own here: the second binding must serve.
  bool ctrl_tab_missed = false;
  for (const std::string& m : missed) ctrl_tab_missed |= m.rfind("Ctrl-Tab", 0) == 0;
  EXPECT_TRUE(ctrl_tab_missed) << "Ctrl-Tab came through; this run no longer shows the need";
  expect_every_command_reached(arrived);
}

// A terminal program on its own virtual X display, typed into with XTEST
// events as from a keyboard.
struct XTerminal {
  const char* name;
  const char* command;  // how it runs a script, before the script's path
  // Keys the terminal keeps for itself with its defaults.
  std::vector<std::string> keeps;
};

void PrintTo(const XTerminal& t, std::ostream* os) { *os << t.name; }

class XTerminalKeys : public KeyTyping, public ::testing::WithParamInterface<XTerminal> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", GetParam().name})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    make_dir();
    // Xvfb picks a free display and says which.
    const std::string display_file = (dir_ / "display.txt").string();
    xvfb_pid_ = std::stoi(run_command("Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp > '" +
                                      display_file + "' 2>/dev/null & echo $!"));
    for (int i = 0; i < 500 && e2e::read_file(display_file).find('\n') == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string number = e2e::read_file(display_file);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = "DISPLAY=:" + number.substr(0, number.find('\n'));
    const path script = pcdemo_script("LANG=C.UTF-8");
    term_pid_ = std::stoi(run_command(display_ + " LANG=C.UTF-8 " + GetParam().command + " sh '" +
                                      script.string() + "' >/dev/null 2>&1 & echo $!"));
    for (int i = 0; i < 1000 && window_.empty(); ++i) {
      window_ = run_command(display_ + " xdotool search --pid " + std::to_string(term_pid_) +
                            " 2>/dev/null | tail -1");
      if (!window_.empty()) window_.pop_back();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(window_.empty()) << GetParam().name << " opened no window";
    for (int i = 0; i < 1000 && !e2e::fs::exists(dir_ / "keys.log"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // No window manager: the window is focused directly, once it is mapped
    // (keys for a window without the focus would be sent as synthetic
    // events, which xterm ignores).
    bool focused = false;
    for (int i = 0; i < 200 && !focused; ++i) {
      // Searched again: a terminal may replace its first window.
      window_ = run_command(display_ + " xdotool search --pid " + std::to_string(term_pid_) +
                            " 2>/dev/null | tail -1");
      if (!window_.empty()) window_.pop_back();
      run_command(display_ + " xdotool windowfocus --sync " + window_ + " 2>/dev/null");
      focused = run_command(display_ + " xdotool getwindowfocus 2>/dev/null") == window_ + "\n";
      if (!focused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(focused) << GetParam().name << "'s window never took the focus";
    // The log is opened before the screen and the keyboard modes are set up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  void TearDown() override {
    if (term_pid_ > 0) kill(term_pid_, SIGTERM);
    if (xvfb_pid_ > 0) kill(xvfb_pid_, SIGTERM);
  }

  void send(const std::string& row_name) override { xdotool(x_key(row_name)); }
  void send_end_mark() override { xdotool("asciitilde"); }
  void xdotool(const std::string& key) {
    run_command(display_ + " xdotool key --window " + window_ + " " + key + " 2>/dev/null");
  }

  std::string display_, window_;
  int xvfb_pid_ = 0, term_pid_ = 0;
};

// Every key comes as itself, but those the terminal keeps for itself; and
// every command is reached.
TEST_P(XTerminalKeys, EveryCommandKeyArrives) {
  std::vector<std::string> missed;
  const auto arrived = type_every_key(&missed);
  for (const std::string& m : missed) {
    bool kept = false;
    for (const std::string& k : GetParam().keeps) kept |= m.rfind(k + " ", 0) == 0;
    EXPECT_TRUE(kept) << m;
  }
  expect_every_command_reached(arrived);
}

// With the keyboard modes on, xterm and kitty send Ctrl-C as a key sequence,
// not as the interrupt character: it still interrupts.
TEST_P(XTerminalKeys, CtrlCStillInterrupts) {
  xdotool("ctrl+c");
  const path status = dir_ / "status.txt";
  for (int i = 0; i < 300 && e2e::read_file(status).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(e2e::read_file(status), std::to_string(128 + SIGINT) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Terminals, XTerminalKeys,
                         ::testing::Values(XTerminal{"xterm", "xterm -e", {}},
                                           // Ctrl-Tab is kitty's next tab.
                                           XTerminal{"kitty", "kitty --config NONE", {"Ctrl-Tab"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif
