// Terminal input: the bytes a terminal sends for keys, decoded into the
// (char, scan) pairs a PC keyboard gives.
#include <cctype>
#include <string_view>
#include <vector>

#include "pc/frontend/internal.h"

namespace pc::detail {

namespace {

KeyMod mod_from_param(int m) {
  // 1 + (1 shift, 2 alt, 4 ctrl, 8 super, 32 meta); kitty adds 64 for Caps
  // Lock and 128 for Num Lock, which change no command.
  int bits = m > 1 ? (m - 1) & 0x3F : 0;
  if (bits & 4) return KeyMod::Ctrl;
  if (bits & (2 | 32)) return KeyMod::Alt;
  if (bits & 1) return KeyMod::Shift;
  return KeyMod::None;
}

// The keypad's keys in application mode (SS3 j..y, and M for Enter) and in
// the kitty keyboard protocol (57399 for 0 to 57414 for Enter). Alt with
// keypad - and + are keys of their own on a PC.
void push_keypad_key(char key, KeyMod mod, std::vector<Key>* out) {
  if (key == '\r') {
    out->push_back(key::Enter);
  } else if (mod == KeyMod::Alt && key == '-') {
    out->push_back(key::extended(scan::AltKpMinus));
  } else if (mod == KeyMod::Alt && key == '+') {
    out->push_back(key::extended(scan::AltKpPlus));
  } else {
    out->push_back(char_key(static_cast<uint8_t>(key)));
  }
}

constexpr char kKittyKeypad[] = "0123456789./*-+\r";  // 57399..57414
constexpr int kKittyKeypadFirst = 57399;

// Key for a character code with modifiers (CSI u and modifyOtherKeys forms).
void push_modified_char(int code, KeyMod mod, std::vector<Key>* out) {
  if (code == 9) {
    if (mod == KeyMod::Ctrl)
      out->push_back(key::extended(scan::CtrlTab));
    else if (mod == KeyMod::Shift)
      out->push_back(key::extended(scan::ShiftTab));
    else
      out->push_back(key::Tab);
    return;
  }
  if (code >= kKittyKeypadFirst && code < kKittyKeypadFirst + int(sizeof kKittyKeypad) - 1) {
    push_keypad_key(kKittyKeypad[code - kKittyKeypadFirst], mod, out);
    return;
  }
  if (code <= 0 || code >= 128) return;
  uint8_t ch = static_cast<uint8_t>(code);
  if (mod == KeyMod::Alt) {
    if (Key k = alt_key(ch); k.scan) out->push_back(k);
  } else if (mod == KeyMod::Ctrl && std::isalpha(ch)) {
    out->push_back(Key{static_cast<uint8_t>(ch & 0x1F), scan::of_char(ch)});
  } else if (mod == KeyMod::Ctrl) {
    // Ctrl-[ \ ] give their control characters, as in any terminal; Ctrl
    // with another key types nothing (not the key itself, which could be a
    // command: Ctrl-; is not ;).
    if (ch == '[' || ch == '\\' || ch == ']') out->push_back(char_key(ch & 0x1F));
  } else {
    out->push_back(char_key(ch));
  }
}

void push_tilde_key(int code, KeyMod mod, std::vector<Key>* out) {
  switch (code) {
    case 1:
    case 7:
      out->push_back(nav_key(scan::Home, mod));
      return;
    case 2:
      out->push_back(nav_key(scan::Ins, mod));
      return;
    case 3:
      out->push_back(nav_key(scan::Del, mod));
      return;
    case 4:
    case 8:
      out->push_back(nav_key(scan::End, mod));
      return;
    case 5:
      out->push_back(nav_key(scan::PgUp, mod));
      return;
    case 6:
      out->push_back(nav_key(scan::PgDn, mod));
      return;
    default:
      break;
  }
  static constexpr int kFn[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4},  {15, 5},  {17, 6},
                                   {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
  for (auto& f : kFn)
    if (f[0] == code) out->push_back(function_key(f[1], mod));
}

void push_letter_final(char final, KeyMod mod, std::vector<Key>* out) {
  switch (final) {
    case 'A':
      out->push_back(nav_key(scan::Up, mod));
      break;
    case 'B':
      out->push_back(nav_key(scan::Down, mod));
      break;
    case 'C':
      out->push_back(nav_key(scan::Right, mod));
      break;
    case 'D':
      out->push_back(nav_key(scan::Left, mod));
      break;
    case 'H':
      out->push_back(nav_key(scan::Home, mod));
      break;
    case 'F':
      out->push_back(nav_key(scan::End, mod));
      break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      out->push_back(function_key(final - 'P' + 1, mod));
      break;
    case 'M':
      out->push_back(key::Enter);
      break;  // keypad Enter in application mode
    default:
      break;
  }
}

// Decodes one escape sequence at the front of `s` (s[0] is ESC). Returns the
// bytes used, 0 when the sequence is not complete yet.
size_t decode_escape(std::string_view s, std::vector<Key>* out) {
  if (s.size() < 2) return 0;
  unsigned char c = static_cast<unsigned char>(s[1]);
  if (c == '[' || c == 'O') {
    if (s.size() < 3) return 0;
    if (c == '[' && s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
      if (s.size() < 4) return 0;
      if (s[3] >= 'A' && s[3] <= 'E') out->push_back(function_key(s[3] - 'A' + 1));
      return 4;
    }
    size_t j = 2;
    // Fields split by ';'; of a field's ':' parts (kitty's alternate keys and
    // event types) only the first counts.
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool any_digit = false, in_subfield = false;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == ':' ||
                            s[j] == '<' || s[j] == '=' || s[j] == '>' || s[j] == '?')) {
      if (s[j] >= '0' && s[j] <= '9') {
        if (count < 4 && !in_subfield && params[count] < 100000)
          params[count] = params[count] * 10 + (s[j] - '0');
        any_digit = true;
      } else if (s[j] == ';') {
        ++count;
        in_subfield = false;
      } else if (s[j] == ':') {
        in_subfield = true;
      }
      if (j > 40) return j;  // runaway: drop it
      ++j;
    }
    if (j >= s.size()) return 0;
    char final = s[j];
    int p1 = any_digit ? params[0] : 1;
    KeyMod mod = mod_from_param(params[1]);
    if (c == 'O') {
      // A modifier comes as the one parameter (ESC O 3 m) or the second.
      const KeyMod ss3_mod = mod_from_param(count > 0 ? params[1] : params[0]);
      if (final >= 'j' && final <= 'y') {  // keypad in application mode
        static const char kKeypad[] = "*+,-./0123456789";
        push_keypad_key(kKeypad[final - 'j'], ss3_mod, out);
      } else if (final == 'M') {
        push_keypad_key('\r', ss3_mod, out);
      } else {
        push_letter_final(final, mod_from_param(any_digit ? params[0] : 0), out);
      }
      return j + 1;
    }
    switch (final) {
      case '~':
        if (p1 == 27)
          push_modified_char(params[2], mod, out);  // xterm modifyOtherKeys
        else
          push_tilde_key(p1, mod, out);
        break;
      case '^':
        push_tilde_key(p1, KeyMod::Ctrl, out);
        break;  // rxvt
      case '$':
        push_tilde_key(p1, KeyMod::Shift, out);
        break;  // rxvt
      case '@':
        push_tilde_key(p1, KeyMod::Ctrl, out);
        break;  // rxvt
      case 'u':
        push_modified_char(p1, mod, out);
        break;
      case 'Z':
        out->push_back(key::extended(scan::ShiftTab));
        break;
      default:
        if (final >= 0x40 && final <= 0x7E)
          push_letter_final(final, mod, out);
        else
          return j;  // not a final byte: drop the start and go on
        break;
    }
    return j + 1;
  }
  if (c == 0x1B) {
    // ESC before a keypad key in application mode is Alt with it (tmux sends
    // Alt with keypad - so); before anything else the first ESC was pressed
    // alone.
    if (s.size() < 4) {
      if (s.size() == 2 || s[2] == 'O') return 0;
    } else if (s[2] == 'O' && ((s[3] >= 'j' && s[3] <= 'y') || s[3] == 'M')) {
      std::vector<Key> inner;
      const size_t n = decode_escape(s.substr(1), &inner);
      for (Key k : inner) {
        if (k == Key{'-', scan::of_char('-')}) k = key::extended(scan::AltKpMinus);
        if (k == Key{'+', scan::of_char('+')}) k = key::extended(scan::AltKpPlus);
        out->push_back(k);
      }
      return n + 1;
    }
    out->push_back(key::Esc);
    return 1;
  }
  if (c == 9) {  // the Linux console's back-tab, as its terminfo entry has it
    out->push_back(key::extended(scan::ShiftTab));
    return 2;
  }
  if (c == 0x7F || c == 8) {
    out->push_back(key::extended(14));  // Alt-Backspace
    return 2;
  }
  if (c >= 0x20 && c < 0x7F) {
    // Alt with a key sends ESC and the key. A terminal cannot tell the keypad's
    // - and + from the main ones, so Alt with either walks the search list.
    if (c == '-')
      out->push_back(key::extended(scan::AltKpMinus));
    else if (c == '+')
      out->push_back(key::extended(scan::AltKpPlus));
    else if (Key k = alt_key(c); k.scan)
      out->push_back(k);
    return 2;
  }
  out->push_back(key::Esc);
  return 1;
}

// Length of the UTF-8 character at the front of `s`: 0 when it is cut off
// at the end, -1 when the bytes are not UTF-8.
int utf8_length(std::string_view s) {
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  const int n = lead >= 0xF8 ? -1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : -1;
  if (n < 0) return -1;
  for (int k = 1; k < n; ++k) {
    if (size_t(k) >= s.size()) return 0;
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return -1;
  }
  return n;
}

// A terminal whose Meta key sets the eighth bit sends Alt-r as 'r' | 0x80.
void push_meta_byte(unsigned char c, std::vector<Key>* out) {
  if (Key k = alt_key(c & 0x7F); k.scan) out->push_back(k);
}

}  // namespace

size_t decode_terminal_input(std::string_view in, bool more_may_come, std::vector<Key>* out,
                             HighBytes high_bytes) {
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1B) {
      size_t n = decode_escape(in.substr(i), out);
      if (n == 0) {
        if (more_may_come) break;
        out->push_back(key::Esc);
        n = 1;
      }
      i += n;
    } else if (c >= 0x80) {
      const int n = high_bytes == HighBytes::Meta ? -1 : utf8_length(in.substr(i));
      if (n == 0 && more_may_come) break;
      if (n <= 0) {
        push_meta_byte(c, out);
        ++i;
        continue;
      }
      if (uint8_t ch = cp437_from_utf8(in.substr(i, size_t(n)))) out->push_back(Key{ch, 0});
      i += size_t(n);
    } else if (c == 0x7F || c == 8) {
      out->push_back(key::Backspace);
      ++i;
    } else if (c == 0) {
      ++i;  // Ctrl-Space: nothing on a PC
    } else {
      out->push_back(char_key(c));
      ++i;
    }
  }
  return i;
}

}  // namespace pc::detail
