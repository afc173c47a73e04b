#pragma once
// RIGTRAK's error pages, its one-line editor and the small prompts built on
// them. They know the Pc only; what a fatal error must tidy up (sample files,
// memory blocks) is handed in by start-up as callbacks, because those belong
// to the viewer.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/base/result.h"
#include "pc/pc.h"

namespace dialogs {

// What FATAL_ERROR needs besides the Pc: the program's version pair for the
// wrong-header page and the tidying that comes between its two keys.
struct FatalContext {
  int16_t ver = 0;
  int16_t dat = 0;
  std::function<void()> close_channels;  // may be empty
  std::function<void()> release_memory;  // may be empty
};

// Shows the fatal page for `code`, waits for a key, closes the channels,
// shuts graphics down, releases the memory blocks, waits for a second key
// and ends the program through pc.exit_program(1). `sys_errno` gives the
// system error text of the lines that print it.
[[noreturn]] void FATAL_ERROR(pc::Pc& pc, const FatalContext& ctx, int code, const char* text,
                              int sys_errno);

// Shows the non-fatal page for `code`, waits for a key and returns; the
// display is left in text mode. The system error text is strerror(sys_errno),
// with the errno taken where the call failed (0 when there was none).
void SHOW_ERROR(pc::Pc& pc, int code, const char* text, int sys_errno);
// The same with the errno that a failed operation captured where it failed.
inline void SHOW_ERROR(pc::Pc& pc, int code, const char* text, const pc::Error& error) {
  SHOW_ERROR(pc, code, text, error.sys_errno);
}

// EDIT_LINE results.
inline constexpr uint8_t kEditUp = 0;     // Up arrow: text unchanged
inline constexpr uint8_t kEditEnter = 1;  // Enter or Down arrow: text replaced
inline constexpr uint8_t kEditF10 = 2;    // F10: text replaced
inline constexpr uint8_t kEditEsc = 4;    // Esc: text unchanged

// Edits `text` (a buffer of at least width + 1 bytes) in place at text column
// x, row y, in a field `width` characters wide (at most 70). The cursor stays
// at the end of the text. A pre-filled text longer than the field is shown
// cut to it but kept whole unless it is edited. Keys other than the printable characters 32..126,
// Backspace, Delete, Enter, Esc, Up, Down and F10 are ignored.
uint8_t EDIT_LINE(pc::Pc& pc, int x, int y, int width, char* text);

// The editing keys every one-line field shares: Backspace drops the last
// character, Delete clears the text, a printable character 32..126 is added,
// or replaces the last one once the text holds `limit` characters. True when
// `k` was one of them.
bool edit_step(std::string& work, int limit, const pc::Key& k);

// Blanks text rows 1 and 2 and puts the cursor at column 1, row 1, in the
// prompt colours (white on black), so that a question can follow over the
// graphics screen.
void CLEAR_PROMPT_LINES(pc::Pc& pc);

// Asks "Do You want to exit? (y/n)" over the graphics screen; true for y or Y.
bool CONFIRM_EXIT(pc::Pc& pc);

// Ask for a new data position on a text page (F7, F8). Up arrow keeps
// `current`; Enter, F10 and Esc return the buffer read as a decimal number
// (Esc therefore gives the pre-filled 0).
int32_t ASK_TOP_POS(pc::Pc& pc, int32_t current);
int32_t ASK_BOTTOM_POS(pc::Pc& pc, int32_t current);

}  // namespace dialogs
