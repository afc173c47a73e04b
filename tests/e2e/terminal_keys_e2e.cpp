// Every command key of RIGTRAK's key table typed into a terminal, inside tmux:
// pcdemo logs each key as the (char, scan) the program receives, and the key
// must come as the table's row. First with the keyboard modes the terminal
// frontend asks for, where every key comes as itself; then as on a terminal
// that is asked for none (TERM=linux: no modifyOtherKeys, so tmux has no way
// to send Ctrl-Tab), where every command must still be reached, by its own key
// or its second binding. Skips without tmux.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/e2e_util.h"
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

struct Logged {
  int ch = -1, scan = -1;
};

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    dir_ = e2e::scratch(std::string("term_keys_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    socket_ = "rgtk-keys-" + std::to_string(getpid());
    e2e::write_file(dir_ / "tmux.conf", "set -g remain-on-exit on\nset -sg escape-time 0\n");
  }
  void TearDown() override {
    if (started_) tmux("kill-server");
  }

  std::string tmux(const std::string& args) {
    const std::string cmd = "LANG=C.UTF-8 tmux -u -L " + socket_ + " -f '" +
                            (dir_ / "tmux.conf").string() + "' " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }

  void start(const std::string& env) {
    e2e::write_file(dir_ / "run.sh", "cd '" + dir_.string() + "'; exec env " + env + " " +
                                         RG_PCDEMO_BIN + " --display terminal '" +
                                         (dir_ / "keys.log").string() + "'\n");
    tmux("new-session -d -s keys -x 100 -y 30 \"sh " + (dir_ / "run.sh").string() + "\"");
    started_ = true;
    // The first screen says the keyboard is ready.
    for (int i = 0;
         i < 200 && tmux("capture-pane -p -t keys").find("Press a key") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  std::vector<Logged> log() {
    std::vector<Logged> keys;
    std::istringstream in(e2e::read_file(dir_ / "keys.log"));
    Logged k;
    std::string rest;
    while (in >> k.ch >> k.scan && std::getline(in, rest)) keys.push_back(k);
    return keys;
  }

  // Types one key, then '~' (no command) as an end mark; what came between.
  std::vector<Logged> type(const std::string& tmux_name) {
    const size_t before = log().size();
    tmux("send-keys -t keys " + tmux_name);
    tmux("send-keys -t keys -l '~'");
    for (int i = 0; i < 200; ++i) {
      std::vector<Logged> all = log();
      if (all.size() > before && all.back().ch == '~')
        return std::vector<Logged>(all.begin() + long(before), all.end() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "pcdemo did not log the end mark after " << tmux_name;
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
  // rows whose key came as itself.
  std::set<const rigtrak::KeyRow*> type_every_key(std::vector<std::string>* missed) {
    std::set<const rigtrak::KeyRow*> arrived;
    const rigtrak::KeyRow* esc = nullptr;
    for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE()) {
      if (row.key == 27) {
        esc = &row;
        continue;
      }
      const std::vector<Logged> got = type(tmux_key(row.name));
      if (is_row_key(got, row))
        arrived.insert(&row);
      else
        missed->push_back(std::string(row.name) + " came as" + describe(got));
    }
    EXPECT_NE(esc, nullptr);
    if (!esc) return arrived;
    const size_t before = log().size();
    tmux("send-keys -t keys Escape");
    for (int i = 0; i < 200 && log().size() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<Logged> all = log();
    if (is_row_key(std::vector<Logged>(all.begin() + long(before), all.end()), *esc))
      arrived.insert(esc);
    else
      missed->push_back("Esc");
    return arrived;
  }

  path dir_;
  std::string socket_;
  bool started_ = false;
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
  std::set<rigtrak::KeyHandler> reached;
  for (const rigtrak::KeyRow* row : arrived) reached.insert(row->run);
  for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE())
    EXPECT_TRUE(reached.count(row.run)) << "no key reaches the command of " << row.name;
}

}  // namespace

#endif
