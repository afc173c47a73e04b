#pragma once
// Pieces shared by the frontends inside this folder; not for programs.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/frontend/frontend.h"

namespace pc::detail {

// Plays a key script into a keyboard, one key per poll, carrying out the
// actions between keys. <wait N> moves a virtual clock at once and makes that
// poll come back empty; on a real clock it holds keys back for N seconds.
class ScriptPlayer {
 public:
  enum class Step { Key, Held, Done };
  ScriptPlayer(Pc& pc, std::vector<ScriptItem> items, std::string dump_dir);
  Step poll(Keyboard& keyboard);
  // Blocks until one key is in the keyboard; false when the script is used up.
  // `idle` runs between short sleeps (the window pumps its events there).
  bool wait(Keyboard& keyboard, const std::function<void()>& idle = {});
  bool done() const { return next_ >= items_.size() && hold_until_ms_ < 0; }
  bool empty() const { return items_.empty(); }
  // Runs after every <dump NAME> (the window adds its own screenshot).
  std::function<void(const std::string& name)> after_dump;
  // Writes a dump; prints the error and ends with status 1 when it fails.
  void dump(const std::string& name);
  const std::string& dump_dir() const { return dump_dir_; }

 private:
  Pc& pc_;
  std::vector<ScriptItem> items_;
  size_t next_ = 0;
  std::string dump_dir_;
  int64_t hold_until_ms_ = -1;
};

// Keys pushed into the keyboard and the script; no display. Used by the
// headless frontend and, quietly and without dumps, as a bare Pc's source.
std::unique_ptr<Frontend> make_headless(Pc& pc, std::vector<ScriptItem> script,
                                        std::string dump_dir, bool quiet);

// Opens an SDL window; nullptr and the library's error text when it cannot.
std::unique_ptr<Frontend> make_window(Pc& pc, std::vector<ScriptItem> script, std::string dump_dir,
                                      const std::string& title, std::string* error);

// Takes over the terminal on standard input/output; nullptr and a message
// when they are not a terminal.
// `graphics` says how graphics mode is shown (Auto: asked of the terminal).
std::unique_ptr<Frontend> make_terminal(Pc& pc, std::vector<ScriptItem> script,
                                        std::string dump_dir, TermGraphics graphics,
                                        std::string* error);

// Terminal input: decodes the bytes at the front of `in` into keys. With
// `more_may_come`, an incomplete escape sequence at the end is left in place
// (its bytes may still be on their way); otherwise a lone ESC is the Esc key.
// Returns the number of bytes used. Bytes from 0x80 are UTF-8 text where
// they form UTF-8 and Alt with the 7-bit key where they do not (a Meta key
// that sets the eighth bit); with HighBytes::Meta (a terminal that is not in
// UTF-8) they are always the Alt keys.
enum class HighBytes { Utf8, Meta };
size_t decode_terminal_input(std::string_view in, bool more_may_come, std::vector<Key>* out,
                             HighBytes high_bytes = HighBytes::Utf8);

// The 16-colour SGR sequence for a text attribute.
std::string sgr_for_attr(uint8_t attr);

// CP437 byte for a UTF-8 character, 0 when none.
uint8_t cp437_from_utf8(std::string_view utf8);

}  // namespace pc::detail
