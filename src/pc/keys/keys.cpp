/*
 * Converts between characters, key names and (char, scan) pairs, and hands keys to the program.
 * The small builders such as char_key(), alt_key() and function_key() make the pairs;
 * parse_key_script() uses them to read a script, and key_name() goes the other way, partly by
 * trying the builders until one gives the same key. Keyboard holds a queue that its source fills
 * on demand. It splits an extended key over two getch() calls, and the scan byte still owed is
 * state that kbhit(), getch() and read_key() share.
 */
#include "pc/keys/keys.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace pc {

namespace {

// clang-format off
// US layout: the scan code of the key that types each ASCII character,
// shifted or not. 0 for characters no single key types.
constexpr uint8_t kCharScan[128] = {
    // 0x00-0x1F: control characters; Ctrl-letters share their letter's key.
    3, 30, 48, 46, 32, 18, 33, 34, 14, 15, 28, 37, 38, 28, 49, 24,
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 1, 43, 27, 7, 12,
    // ' ' ! " # $ % & ' ( ) * + , - . /
    57, 2, 40, 4, 5, 6, 8, 40, 10, 11, 9, 13, 51, 12, 52, 53,
    // 0-9 : ; < = > ?
    11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 39, 39, 51, 13, 52, 53,
    // @ A-O
    3, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,
    // P-Z [ \ ] ^ _
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7, 12,
    // ` a-o
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,
    // p-z { | } ~ DEL
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41, 14,
};
// clang-format on

struct NamedKey {
  const char* name;
  Key key;
};

// Used in both directions: scripts match these names without regard to case, and key_name() prints
// them as spelled here.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", key::Enter},
    {"Esc", key::Esc},
    {"Tab", key::Tab},
    {"BS", key::Backspace},
    {"Up", key::extended(scan::Up)},
    {"Down", key::extended(scan::Down)},
    {"Left", key::extended(scan::Left)},
    {"Right", key::extended(scan::Right)},
    {"Home", key::extended(scan::Home)},
    {"End", key::extended(scan::End)},
    {"PgUp", key::extended(scan::PgUp)},
    {"PgDn", key::extended(scan::PgDn)},
    {"Ins", key::extended(scan::Ins)},
    {"Del", key::extended(scan::Del)},
    {"S-Tab", key::extended(scan::ShiftTab)},
    {"C-Tab", key::extended(scan::CtrlTab)},
    {"A-KP-", key::extended(scan::AltKpMinus)},
    {"A-KP+", key::extended(scan::AltKpPlus)},
};

// The length check comes first, so the loop can index both strings with the same i.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The whole text has to be a number: empty text, spaces, a plus sign, trailing characters and
// overflow fail, while a minus sign is accepted. *out may be changed even on failure, as "12x"
// stores 12 first.
bool parse_int(std::string_view s, int* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "F1".."F12" with an optional "S-", "C-" or "A-" prefix.
bool parse_function_key(std::string_view name, Key* out) {
  KeyMod mod = KeyMod::None;
  // The prefix is taken off here, so "S-F5" goes on as "F5" with Shift. A dash after any other
  // letter fails at once.
  if (name.size() > 2 && name[1] == '-') {
    switch (std::toupper(static_cast<unsigned char>(name[0]))) {
      case 'S':
        mod = KeyMod::Shift;
        break;
      case 'C':
        mod = KeyMod::Ctrl;
        break;
      case 'A':
        mod = KeyMod::Alt;
        break;
      default:
        return false;
    }
    name.remove_prefix(2);
  }
  if (name.size() < 2 || std::toupper(static_cast<unsigned char>(name[0])) != 'F') return false;
  int n = 0;
  // The range check refuses names such as F0 and F13, so function_key() gets a valid number.
  if (!parse_int(name.substr(1), &n) || n < 1 || n > 12) return false;
  *out = function_key(n, mod);
  return true;
}

// With no '/' and no leading '.', a name can't lead to another folder or be "..".
bool valid_dump_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

namespace scan {

// The table ends at 127; higher characters give 0, meaning no key.
uint8_t of_char(uint8_t ch) { return ch < 128 ? kCharScan[ch] : 0; }

// Either case works, since the table gives 'a' and 'A' the same scan code.
uint8_t alt_letter(char letter) {
  return std::isalpha(static_cast<unsigned char>(letter)) ? of_char(static_cast<uint8_t>(letter))
                                                          : 0;
}

}  // namespace scan

Key function_key(int n, KeyMod mod) {
  // {0,0} stands for no such key.
  if (n < 1 || n > 12) return Key{};
  if (n <= 10) {
    // Indexed by KeyMod, so the columns follow None, Shift, Ctrl, Alt. Ctrl-F3 is 94 + 3 - 1 = 96.
    static constexpr uint8_t base[] = {59, 84, 94, 104};
    return key::extended(static_cast<uint8_t>(base[static_cast<int>(mod)] + n - 1));
  }
  // F11 and F12 don't continue the F1-F10 runs and need bases of their own. Alt-F12 is 139 + 12 -
  // 11 = 140.
  static constexpr uint8_t base11[] = {133, 135, 137, 139};
  return key::extended(static_cast<uint8_t>(base11[static_cast<int>(mod)] + n - 11));
}

Key nav_key(uint8_t plain, KeyMod mod) {
  if (mod == KeyMod::None || mod == KeyMod::Shift) return key::extended(plain);
  struct Row {
    uint8_t plain, ctrl, alt;
  };
  // These codes follow no formula, so each key has its Ctrl and Alt code listed.
  static constexpr Row rows[] = {
      {scan::Home, 119, 151}, {scan::Up, 141, 152},    {scan::PgUp, 132, 153},
      {scan::Left, 115, 155}, {scan::Right, 116, 157}, {scan::End, 117, 159},
      {scan::Down, 145, 160}, {scan::PgDn, 118, 161},  {scan::Ins, 146, 162},
      {scan::Del, 147, 163},
  };
  for (const Row& r : rows)
    if (r.plain == plain) return key::extended(mod == KeyMod::Ctrl ? r.ctrl : r.alt);
  // A scan code outside the table passes through as if no modifier were held.
  return key::extended(plain);
}

Key alt_key(uint8_t ch) {
  if (std::isalpha(ch)) return key::extended(scan::alt_letter(static_cast<char>(ch)));
  // Digits count from '1', so '3' gives 120 + 2 = 122. '0' comes after '9' on the keyboard and is
  // handled apart.
  if (ch >= '1' && ch <= '9') return key::extended(static_cast<uint8_t>(120 + ch - '1'));
  if (ch == '0') return key::extended(129);
  if (ch == '-') return key::extended(130);
  if (ch == '=') return key::extended(131);
  return Key{};
}

Key ctrl_letter_key(char letter) {
  const uint8_t up = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(letter)));
  // The low five bits of a capital letter are its control character: 'R' is 0x52, which gives 18,
  // with scan code 19.
  return Key{static_cast<uint8_t>(up & 0x1F), scan::of_char(up)};
}

Key char_key(uint8_t ch) {
  switch (ch) {
    case 13:
      return key::Enter;
    case 27:
      return key::Esc;
    case 9:
      return key::Tab;
    case 8:
      return key::Backspace;
    default:
      // A character above 127 is still typed, with scan code 0.
      return Key{ch, scan::of_char(ch)};
  }
}

std::string key_name(Key k) {
  // A key with a character is matched from exact to loose: the full pair first, then the character
  // alone. So {9,15} is <Tab> but {9,23} is <C-i>. The character '<' gets a name because it opens
  // one in a script.
  if (k.ch != 0) {
    if (k.ch == '<') return "<lt>";
    for (const NamedKey& n : kNamedKeys)
      if (n.key == k) return std::string("<") + n.name + ">";
    // Ctrl-I, Ctrl-M and Ctrl-H share Tab's, Enter's and Backspace's
    // character but not their key.
    if (k.ch >= 1 && k.ch <= 26 && k == ctrl_letter_key(static_cast<char>('a' + k.ch - 1)))
      return std::string("<C-") + static_cast<char>('a' + k.ch - 1) + ">";
    // Reached when the character is that of a named key but the scan code is not, as when a source
    // reports another one.
    for (const NamedKey& n : kNamedKeys)
      if (n.key.ch == k.ch) return std::string("<") + n.name + ">";
    if (k.ch >= 32 && k.ch < 127) return std::string(1, static_cast<char>(k.ch));
    if (k.ch >= 1 && k.ch <= 26) return std::string("<C-") + char('a' + k.ch - 1) + ">";
    return "<char " + std::to_string(k.ch) + ">";
  }
  // An extended key has only its scan code to go by, so the named ones are tried first, then
  // function keys, then Alt with a letter.
  for (const NamedKey& n : kNamedKeys)
    if (n.key == k) return std::string("<") + n.name + ">";
  // In the order of KeyMod, because m is cast to it below.
  static const char* prefix[] = {"", "S-", "C-", "A-"};
  for (int m = 0; m < 4; ++m)
    for (int f = 1; f <= 12; ++f)
      if (function_key(f, static_cast<KeyMod>(m)) == k)
        return std::string("<") + prefix[m] + "F" + std::to_string(f) + ">";
  for (char c = 'a'; c <= 'z'; ++c)
    if (scan::alt_letter(c) == k.scan) return std::string("<A-") + c + ">";
  // The fallback is a form that parse_key_script() reads back. Alt-1, with code 120, prints as
  // <scan 120>.
  return "<scan " + std::to_string(k.scan) + ">";
}

// ---- keyboard ----

bool Keyboard::kbhit() {
  // A waiting key or scan byte answers without touching the source, so the source is polled only
  // when there is nothing to deliver.
  if (queued()) return true;
  if (source_) source_->poll(*this);
  return queued();
}

int Keyboard::getch() {
  // Second half of an extended key: hand over the scan byte owed from the last call before looking
  // at the queue.
  if (pending_scan_) {
    pending_scan_ = false;
    return scan_byte_;
  }
  Key k = read_key();
  // Character 0 tells the caller to call again, and the scan code is kept for that call. {0,0}
  // gives 0 twice.
  if (k.ch == 0) {
    pending_scan_ = true;
    scan_byte_ = k.scan;
  }
  return k.ch;
}

Key Keyboard::read_key() {
  // getch() has already returned the 0 of this key, so its scan code is given back as a whole
  // extended key and is not taken for a new one.
  if (pending_scan_) {
    pending_scan_ = false;
    return key::extended(scan_byte_);
  }
  // Loops because wait() may come back without having queued a key.
  while (queue_.empty()) {
    // Without a source nothing could fill the queue here, and the loop would never end.
    if (!source_) throw std::logic_error("keyboard read with no key source and no key queued");
    source_->wait(*this);
  }
  Key k = queue_.front();
  queue_.pop_front();
  return k;
}

// ---- key scripts ----

ScriptParse parse_key_script(std::string_view script) {
  // Items are gathered in script order, and the first error ends the parse and discards them. Line
  // and column serve the messages only; i is the position that drives the loop.
  std::vector<ScriptItem> items;
  int line = 1, column = 1;
  auto error = [&](size_t pos, int l, int c, const std::string& what) {
    return ScriptError{pos, l, c,
                       what + " at line " + std::to_string(l) + ", column " + std::to_string(c)};
  };
  auto add_key = [&](Key k) {
    ScriptItem it;
    it.key = k;
    items.push_back(it);
  };
  for (size_t i = 0; i < script.size();) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    if (c == '\n') {
      ++line;
      column = 1;
      ++i;
      continue;
    }
    // Skipped without counting a column, so CR LF files report the same places as LF files.
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c >= 0x80)
      return error(i, line, column,
                   "character outside ASCII (write it as <scan N> or plain ASCII)");
    if (c != '<') {
      // char_key() maps a tab in the script to the Tab key.
      add_key(char_key(c));
      ++i;
      ++column;
      continue;
    }
    // Stopping at a newline as well keeps a forgotten '>' from swallowing the following lines; the
    // error then points at the '<'.
    size_t close = script.find_first_of(">\n", i + 1);
    if (close == std::string_view::npos || script[close] != '>')
      return error(i, line, column, "unclosed '<'");
    std::string_view body = script.substr(i + 1, close - i - 1);
    // Splits at the first space: "wait 5" gives the word "wait" and the argument "5".
    std::string_view word = body.substr(0, body.find(' '));
    std::string_view arg = word.size() < body.size() ? trim(body.substr(word.size())) : "";
    ScriptItem item;
    bool ok = true;
    Key k;
    // Tested before the plain wait, which would refuse "audio" as not being a number.
    if (iequals(word, "wait") && iequals(arg, "audio")) {
      item.kind = ScriptItem::Kind::WaitAudio;
    } else if (iequals(word, "wait")) {
      item.kind = ScriptItem::Kind::Wait;
      ok = parse_int(arg, &item.seconds) && item.seconds >= 0;
      if (!ok)
        return error(i, line, column,
                     "<wait N> needs a whole number of seconds, not <" + std::string(body) + ">");
    } else if (iequals(word, "dump")) {
      item.kind = ScriptItem::Kind::Dump;
      item.name = std::string(arg);
      if (!valid_dump_name(arg))
        return error(i, line, column,
                     "bad dump name <" + std::string(body) +
                         "> (letters, digits, '-', '_' and '.', not starting with '.')");
    } else if (iequals(word, "scan")) {
      int n = 0;
      if (!parse_int(arg, &n) || n < 0 || n > 255)
        return error(i, line, column,
                     "<scan N> needs a number from 0 to 255, not <" + std::string(body) + ">");
      // The number becomes an extended key, with character 0, whatever key it belongs to.
      item.key = key::extended(static_cast<uint8_t>(n));
    } else if (!arg.empty()) {
      // The words handled above are the ones that take an argument, so <Enter 2> is an error.
      ok = false;
    } else if (iequals(word, "lt")) {
      item.key = Key{'<', scan::of_char('<')};
    } else if (word.size() == 3 && (word[0] == 'A' || word[0] == 'a') && word[1] == '-' &&
               alt_key(static_cast<uint8_t>(word[2])).scan != 0) {
      // Reached only when alt_key() knows the character. <A-F2> has a longer word and is left to
      // parse_function_key().
      item.key = alt_key(static_cast<uint8_t>(word[2]));
    } else if (word.size() == 3 && (word[0] == 'C' || word[0] == 'c') && word[1] == '-' &&
               std::isalpha(static_cast<unsigned char>(word[2]))) {
      item.key = ctrl_letter_key(word[2]);
    } else if (parse_function_key(word, &k)) {
      item.key = k;
    } else {
      // Unknown until a name in the table matches.
      ok = false;
      for (const NamedKey& n : kNamedKeys)
        if (iequals(word, n.name)) {
          item.key = n.key;
          ok = true;
        }
    }
    if (!ok) return error(i, line, column, "unknown key name <" + std::string(body) + ">");
    items.push_back(item);
    // Counts the brackets too, so <F1> moves the column on by 4.
    column += static_cast<int>(close + 1 - i);
    i = close + 1;
  }
  return items;
}

}  // namespace pc
