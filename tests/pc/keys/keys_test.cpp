// Key scripts and the keyboard's two-byte protocol. The frontends that fill
// the keyboard are tested in tests/pc/frontend.
#include "pc/keys/keys.h"

#include <gtest/gtest.h>

#include <cctype>

namespace pc {
namespace {

// A script holding one key, and the BIOS pair it must give: character and scan code. Keys without
// a character have 0 as ch.
struct NameCase {
  const char* script;
  Key key;
};

class ScriptKeyName : public ::testing::TestWithParam<NameCase> {};

// The test name of a key script: the key's name without its brackets, '-'
// inside it as '_' ("A_r"), and the characters no name may hold spelled out.
std::string key_case_name(const std::string& script) {
  // Handled before the loop, which would turn a space into a bare underscore.
  if (script == " ") return "space";
  if (script.size() == 1 && std::isdigit(static_cast<unsigned char>(script[0])))
    return "digit_" + script;
  std::string s = script;
  // The length test keeps one-character scripts such as ">" whole, so they are spelled out below
  // and not stripped to nothing.
  if (s.size() > 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  std::string out;
  // Test names may hold letters, digits and underscores and must differ from each other. The
  // position of '-' decides its spelling: "A-KP-" gives "A_KPminus", the first being a separator
  // and the last the key itself. "A-KP+" gives "A_KPplus", so the two stay apart.
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += c;
    else if (c == '-' && i + 1 < s.size())
      out += '_';
    else if (c == '-')
      out += "minus";
    else if (c == '+')
      out += "plus";
    else if (c == '>')
      out += "greater";
    else
      out += '_';
  }
  return out;
}

// The variant is checked before the items are taken out, and the parser's own message is printed
// if it returned an error. Characters are compared as int so that a failure shows numbers, even
// for control characters.
TEST_P(ScriptKeyName, GivesTheBiosKey) {
  ScriptParse p = parse_key_script(GetParam().script);
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptItem>>(p))
      << std::get<ScriptError>(p).message;
  auto& items = std::get<std::vector<ScriptItem>>(p);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, ScriptItem::Kind::Key);
  EXPECT_EQ(int(items[0].key.ch), int(GetParam().key.ch));
  EXPECT_EQ(int(items[0].key.scan), int(GetParam().key.scan));
}

// An extended key: character 0, told apart by its scan code alone.
constexpr Key X(uint8_t scan) { return Key{0, scan}; }

// F1 to F10 run from 59 to 68, but F11 and F12 are 133 and 134, so the function keys are not one
// range. Case does not matter after Alt: r and R both give scan 19. Ctrl gives the letter's place
// in the alphabet, 18 for r and 7 for G, with the scan code of the letter's key.
INSTANTIATE_TEST_SUITE_P(
    Names, ScriptKeyName,
    ::testing::Values(
        NameCase{"<Enter>", {13, 28}}, NameCase{"<Esc>", {27, 1}}, NameCase{"<Tab>", {9, 15}},
        NameCase{"<BS>", {8, 14}}, NameCase{"<Up>", X(72)}, NameCase{"<Down>", X(80)},
        NameCase{"<Left>", X(75)}, NameCase{"<Right>", X(77)}, NameCase{"<Home>", X(71)},
        NameCase{"<End>", X(79)}, NameCase{"<PgUp>", X(73)}, NameCase{"<PgDn>", X(81)},
        NameCase{"<Ins>", X(82)}, NameCase{"<Del>", X(83)}, NameCase{"<F1>", X(59)},
        NameCase{"<F2>", X(60)}, NameCase{"<F5>", X(63)}, NameCase{"<F8>", X(66)},
        NameCase{"<F10>", X(68)}, NameCase{"<F11>", X(133)}, NameCase{"<F12>", X(134)},
        NameCase{"<S-Tab>", X(15)}, NameCase{"<C-Tab>", X(148)}, NameCase{"<A-r>", X(19)},
        NameCase{"<A-R>", X(19)}, NameCase{"<A-t>", X(20)}, NameCase{"<A-s>", X(31)},
        NameCase{"<A-g>", X(34)}, NameCase{"<A-F2>", X(105)}, NameCase{"<A-F5>", X(108)},
        NameCase{"<C-F8>", X(101)}, NameCase{"<A-KP->", X(74)}, NameCase{"<A-KP+>", X(78)},
        NameCase{"<scan 0>", X(0)}, NameCase{"<scan 255>", X(255)}, NameCase{"<lt>", {'<', 51}},
        NameCase{"a", {'a', 30}}, NameCase{"A", {'A', 30}}, NameCase{"1", {'1', 2}},
        NameCase{"-", {'-', 12}}, NameCase{"+", {'+', 13}}, NameCase{" ", {' ', 57}},
        NameCase{">", {'>', 52}}, NameCase{"<C-r>", {18, 19}}, NameCase{"<C-G>", {7, 34}}),
    [](const auto& info) { return key_case_name(info.param.script); });

// Line ends, as \r\n or \n, separate parts of a script and give no key. That is why this text
// yields six items: two letters, two waits, a dump and F1.
TEST(KeyScript, ActionsAndLineEnds) {
  ScriptParse p = parse_key_script("ab\r\n<wait 5><wait audio>\n<dump s1-a.b><F1>");
  auto& items = std::get<std::vector<ScriptItem>>(p);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].key, (Key{'a', 30}));
  EXPECT_EQ(items[1].key, (Key{'b', 48}));
  EXPECT_EQ(items[2].kind, ScriptItem::Kind::Wait);
  EXPECT_EQ(items[2].seconds, 5);
  EXPECT_EQ(items[3].kind, ScriptItem::Kind::WaitAudio);
  EXPECT_EQ(items[4].kind, ScriptItem::Kind::Dump);
  EXPECT_EQ(items[4].name, "s1-a.b");
  EXPECT_EQ(items[5].key, (Key{0, 59}));
}

struct ErrorCase {
  const char* shows;  // the test name: what the case shows
  const char* script;
  int line, column;
  // A part of the message, not its full text.
  const char* says;
};

class ScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

// The position is checked twice, in the fields of the error and in the wording of its message, so
// the two cannot drift apart.
TEST_P(ScriptErrors, NameLineAndColumn) {
  const ErrorCase& c = GetParam();
  ScriptParse p = parse_key_script(c.script);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(p)) << c.script;
  const ScriptError& e = std::get<ScriptError>(p);
  EXPECT_EQ(e.line, c.line);
  EXPECT_EQ(e.column, c.column);
  EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
  EXPECT_NE(
      e.message.find("line " + std::to_string(c.line) + ", column " + std::to_string(c.column)),
      std::string::npos)
      << e.message;
}

// A name must close on its own line: in "<Enter\n>" the later '>' does not count, and the error
// points back to the '<'. The last case is one letter in two UTF-8 bytes, reported at the first of
// them.
INSTANTIATE_TEST_SUITE_P(
    Bad, ScriptErrors,
    ::testing::Values(ErrorCase{"unknown_name_on_line_2", "ab\ncd<Fx>", 2, 3,
                                "unknown key name <Fx>"},
                      ErrorCase{"F13_is_no_key", "<F13>", 1, 1, "unknown key name"},
                      ErrorCase{"unclosed_at_the_end", "x<Enter", 1, 2, "unclosed"},
                      ErrorCase{"unclosed_across_a_line_end", "<Enter\n>", 1, 1, "unclosed"},
                      ErrorCase{"wait_not_a_number", "<wait x>", 1, 1, "whole number"},
                      ErrorCase{"wait_negative", "<wait -1>", 1, 1, "whole number"},
                      ErrorCase{"scan_above_255", "<scan 256>", 1, 1, "0 to 255"},
                      ErrorCase{"dump_name_with_a_folder", "<dump ../x>", 1, 1, "bad dump name"},
                      ErrorCase{"dump_without_a_name", "<dump>", 1, 1, "bad dump name"},
                      ErrorCase{"alt_with_no_letter", "<A-%>", 1, 1, "unknown key name"},
                      ErrorCase{"name_with_a_second_word", "<Enter x>", 1, 1, "unknown key name"},
                      ErrorCase{"character_outside_ascii", "\xc3\xa4", 1, 1, "outside ASCII"}),
    [](const auto& info) { return std::string(info.param.shows); });

// key_name must write a text that the parser reads back as the same pair. '<' cannot stand for
// itself, since it opens a name. Ctrl-I and Tab share character 9 and differ in scan code, 23
// against 15, so a name chosen by character alone would come back as the wrong key.
TEST(KeyNames, RoundTripThroughTheScriptParser) {
  for (Key k : {Key{'a', 30}, Key{'<', 51}, key::Enter, key::Esc, Key{0, 59}, Key{0, 134},
                Key{0, 101}, Key{0, 19}, Key{0, 74}, Key{0, 200}, Key{18, 19},
                // Ctrl-I, Ctrl-M, Ctrl-H: Tab's, Enter's and Backspace's
                // characters on their letters' keys.
                Key{9, 23}, Key{13, 50}, Key{8, 35}, key::Tab, key::Backspace}) {
    ScriptParse p = parse_key_script(key_name(k));
    auto& items = std::get<std::vector<ScriptItem>>(p);
    ASSERT_EQ(items.size(), 1u) << key_name(k);
    EXPECT_EQ(items[0].key, k) << key_name(k);
  }
}

// A source that hands out a fixed list, one key per wait, and counts calls.
class ListSource : public KeySource {
 public:
  explicit ListSource(std::vector<Key> keys) : keys_(std::move(keys)) {}
  // Counts the call and delivers nothing, so kbhit() stays false until a key has come in through
  // wait().
  void poll(Keyboard&) override { ++polls; }
  // Gives one key for each call. Once the list is used up it adds nothing.
  void wait(Keyboard& kb) override {
    ++waits;
    if (next_ < keys_.size()) kb.push(keys_[next_++]);
  }
  int polls = 0, waits = 0;

 private:
  std::vector<Key> keys_;
  size_t next_ = 0;
};

// 'x' costs one wait and the extended key a second, which getch() hands out as 0 and then 72. The
// 72 is already in hand, so neither kbhit() nor getch() goes back to the source for it. read_key()
// then makes the third wait, for 'y'.
TEST(Keyboard, ExtendedKeyIsZeroThenScan) {
  ListSource src({Key{'x', 45}, Key{0, 72}, Key{'y', 21}});
  Keyboard kb;
  kb.set_source(&src);
  EXPECT_FALSE(kb.kbhit());
  EXPECT_EQ(src.polls, 1);
  EXPECT_EQ(kb.getch(), 'x');
  EXPECT_EQ(kb.getch(), 0);
  EXPECT_TRUE(kb.kbhit());  // the scan byte waits
  EXPECT_EQ(src.polls, 1);  // and is not a reason to poll
  EXPECT_EQ(kb.getch(), 72);
  EXPECT_EQ(kb.read_key(), (Key{'y', 21}));
  EXPECT_EQ(src.waits, 3);
}

// getch() has already given out the 0 of the pair. read_key() must still return the full key {0,
// 133} and leave no stray scan byte behind.
TEST(Keyboard, ReadKeyTakesAPendingScanByte) {
  Keyboard kb;
  kb.push(Key{0, 133});
  EXPECT_EQ(kb.getch(), 0);
  EXPECT_EQ(kb.read_key(), (Key{0, 133}));
  EXPECT_FALSE(kb.queued());
}

// With no source to ask, kbhit() can answer false, but getch() would wait for a key that cannot
// come, so it throws.
TEST(Keyboard, NoSourceAndNothingQueuedIsALogicError) {
  Keyboard kb;
  EXPECT_FALSE(kb.kbhit());
  EXPECT_THROW(kb.getch(), std::logic_error);
}

// Shift, Ctrl and Alt move the function keys to ranges of their own: Ctrl-F1 is 94, so Ctrl-F8 is
// 94 + 7 = 101. Ctrl gives Left a code of its own, while Shift leaves Up at its plain 72. A
// character with no Alt code gives 0.
TEST(KeyTables, ModifiedFunctionAndCursorKeys) {
  EXPECT_EQ(function_key(1, KeyMod::Shift).scan, 84);
  EXPECT_EQ(function_key(8, KeyMod::Ctrl).scan, 101);
  EXPECT_EQ(function_key(2, KeyMod::Alt).scan, 105);
  EXPECT_EQ(function_key(12, KeyMod::Alt).scan, 140);
  EXPECT_EQ(nav_key(scan::Left, KeyMod::Ctrl).scan, 115);
  EXPECT_EQ(nav_key(scan::Up, KeyMod::Shift).scan, 72);
  EXPECT_EQ(alt_key('0').scan, 129);
  EXPECT_EQ(scan::alt_letter('%'), 0);
}

}  // namespace
}  // namespace pc
