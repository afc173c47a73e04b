// The help text against the key table, and the pager's moves.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "help/help_text.h"
#include "help/pager.h"
#include "pc/pc.h"
#include "viewer/commands.h"

namespace {

// The key names of the help's key section: the first word of every line that
// starts with two blanks, between its heading and the next heading.
std::set<std::string> help_key_names() {
  std::set<std::string> names;
  std::istringstream in(help::HELP_TEXT());
  std::string line;
  bool in_keys = false;
  while (std::getline(in, line)) {
    if (line == "KEYS OF THE TRACE SCREEN") {
      in_keys = true;
      continue;
    }
    if (!in_keys) continue;
    if (line == "COMMAND LINE") break;
    if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ')
      names.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST(HelpText, NamesEveryKeyOfTheKeyTable) {
  const std::set<std::string> names = help_key_names();
  ASSERT_FALSE(names.empty());
  for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE())
    EXPECT_TRUE(names.count(row.name)) << "key " << row.name << " is missing from docs/help.txt";
}

// Every key of the command table, bound yet or not, has its line.
TEST(HelpText, NamesEveryCommandKey) {
  const std::set<std::string> names = help_key_names();
  for (const char* key :
       {"Esc",   "Tab",   "+",           "-",           "'",       ";",      "]",      "[",
        ".",     ",",     "6",           "4",           "3",       "1",      "9",      "7",
        "A",     "Q",     "Z",           "D",           "X",       "S",      "T",      "M",
        "P",     "R",     "C",           "G",           "W",       "I",      "Space",  "Shift-Tab",
        "Alt-R", "Alt-T", "Alt-S",       "Alt-G",       "F1",      "F2",     "F3",     "F4",
        "F5",    "F6",    "F7",          "F8",          "F9",      "F10",    "F11",    "F12",
        "Home",  "End",   "Alt-Keypad-", "Alt-Keypad+", "Ctrl-F8", "Alt-F2", "Alt-F5", "Ctrl-Tab"})
    EXPECT_TRUE(names.count(key)) << key;
}

TEST(HelpText, FitsTheScreen) {
  for (const std::string& line : help::SPLIT_LINES(help::HELP_TEXT()))
    EXPECT_LT(line.size(), 80u) << line;
}

std::string row_text(const pc::Screen& s, int row) {
  std::string out;
  for (int c = 0; c < pc::kTextCols; ++c)
    out.push_back(static_cast<char>(s.cells()[(row - 1) * pc::kTextCols + c].ch));
  return out;
}

// What the first text row shows after the keys, the pager stopped by the
// script running out (ProgramExit) before the Esc that would clear it.
std::string first_line_after(std::vector<pc::Key> keys, int lines) {
  pc::Pc pc;
  std::vector<std::string> text;
  for (int i = 1; i <= lines; ++i) text.push_back("line " + std::to_string(i));
  for (const pc::Key& k : keys) pc.keyboard.push(k);
  try {
    help::PAGER(pc, "T", text);
  } catch (const pc::ProgramExit&) {
  }
  return row_text(pc.screen, 2).substr(0, 10);
}

struct MoveCase {
  const char* name;
  std::vector<pc::Key> keys;
  const char* first_line;
};

class PagerMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PagerMoves, FirstLineShown) {
  EXPECT_EQ(first_line_after(GetParam().keys, 60), GetParam().first_line);
}

using pc::key::extended;
INSTANTIATE_TEST_SUITE_P(
    Keys, PagerMoves,
    ::testing::Values(
        MoveCase{"start", {}, "line 1    "},
        MoveCase{"down", {extended(pc::scan::Down)}, "line 2    "},
        MoveCase{"up_at_start", {extended(pc::scan::Up)}, "line 1    "},
        MoveCase{"page_down", {extended(pc::scan::PgDn)}, "line 24   "},
        MoveCase{"page_down_to_the_end",
                 {extended(pc::scan::PgDn), extended(pc::scan::PgDn), extended(pc::scan::PgDn)},
                 "line 37   "},
        MoveCase{
            "page_up_back", {extended(pc::scan::PgDn), extended(pc::scan::PgUp)}, "line 1    "},
        MoveCase{"end", {extended(pc::scan::End)}, "line 37   "},
        MoveCase{
            "end_then_down", {extended(pc::scan::End), extended(pc::scan::Down)}, "line 37   "},
        MoveCase{"home", {extended(pc::scan::End), extended(pc::scan::Home)}, "line 1    "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pager, EscEnds) {
  pc::Pc pc;
  pc.keyboard.push(pc::key::Esc);
  help::PAGER(pc, "T", {"a"});  // returns instead of waiting for more keys
  SUCCEED();
}

}  // namespace
