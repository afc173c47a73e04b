#pragma once
// Keys as the BIOS gives them: (char, scan). getch() returns the char, and for
// an extended key (char 0) returns 0 and then the scan code on the next call.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pc {

struct Key {
  uint8_t ch = 0;    // 0 for an extended key
  uint8_t scan = 0;  // scan code; read by programs only when ch is 0
  bool operator==(const Key&) const = default;
};

namespace scan {
inline constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                         F9 = 67, F10 = 68, F11 = 133, F12 = 134;
inline constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                         PgDn = 81, Ins = 82, Del = 83;
inline constexpr uint8_t ShiftTab = 15, CtrlTab = 148;
inline constexpr uint8_t AltF2 = 105, AltF5 = 108, CtrlF8 = 101;
inline constexpr uint8_t AltKpMinus = 74, AltKpPlus = 78;
// Alt with a letter gives the letter key's scan code (Alt-R 19, Alt-T 20, ...).
uint8_t alt_letter(char letter);  // 0 for a non-letter
// Scan code of the key that types a plain character (for events that carry both).
uint8_t of_char(uint8_t ch);
}  // namespace scan

// Modifier held with a function or cursor key; the BIOS gives each its own code.
enum class KeyMod { None, Shift, Ctrl, Alt };
// F1..F12 (n 1..12) with a modifier: F1-F10 59-68, Shift 84-93, Ctrl 94-103,
// Alt 104-113; F11/F12 133/134, Shift 135/136, Ctrl 137/138, Alt 139/140.
Key function_key(int n, KeyMod mod = KeyMod::None);
// A cursor-block key given by its plain scan (Home, Up, ..., Del) with a
// modifier; Shift gives the plain key.
Key nav_key(uint8_t plain_scan, KeyMod mod = KeyMod::None);
// Alt with a typing key: letters give the letter's scan, digits 120-129,
// '-' 130, '=' 131; {0,0} when the BIOS has no code for it.
Key alt_key(uint8_t ch);
// Ctrl with a letter: the control character and the letter key's scan.
Key ctrl_letter_key(char letter);
// A plain typed character with the scan code of its key (Tab, Enter, Esc and
// Backspace included).
Key char_key(uint8_t ch);
// Key-script style name of a key ("<F1>", "<A-r>", "a", "<scan 99>").
std::string key_name(Key key);

// Named keys of key scripts, as they are written between < and >.
namespace key {
inline constexpr Key Enter{13, 28}, Esc{27, 1}, Tab{9, 15}, Backspace{8, 14};
inline constexpr Key extended(uint8_t scan_code) { return Key{0, scan_code}; }
}  // namespace key

// ---- key scripts ----
// Each character is typed as itself, line ends are ignored, and <NAME> is a
// named key or an action: <wait N>, <wait audio>, <dump NAME>, <lt>.
// <C-r> is Ctrl with a letter.
struct ScriptItem {
  enum class Kind { Key, Wait, WaitAudio, Dump };
  Kind kind = Kind::Key;
  Key key{};
  int seconds = 0;   // Wait
  std::string name;  // Dump
};

struct ScriptError {
  size_t position = 0;  // byte offset into the script, 0-based
  int line = 1;
  int column = 1;
  std::string message;  // e.g. "unknown key name <Fx> at line 2, column 5"
};

using ScriptParse = std::variant<std::vector<ScriptItem>, ScriptError>;
ScriptParse parse_key_script(std::string_view script);

// Where keys come from: a frontend. poll() moves what has arrived into the
// keyboard without blocking; wait() blocks until at least one key is there
// (or ends the program, as the headless frontend does when its script is used
// up).
class Keyboard;
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual void poll(Keyboard& keyboard) = 0;
  virtual void wait(Keyboard& keyboard) = 0;
};

class Keyboard {
 public:
  void set_source(KeySource* source) { source_ = source; }
  void push(Key key) { queue_.push_back(key); }
  // Polls the source; true when a key (or the pending scan byte) is waiting.
  bool kbhit();
  // Blocks for a key: its char, or 0 and then the scan code on the next call.
  int getch();
  // Whole event at once (the two getch calls in one).
  Key read_key();
  bool queued() const { return pending_scan_ || !queue_.empty(); }
  void clear() {
    queue_.clear();
    pending_scan_ = false;
  }

 private:
  KeySource* source_ = nullptr;
  std::deque<Key> queue_;
  bool pending_scan_ = false;
  uint8_t scan_byte_ = 0;
};

}  // namespace pc
