#pragma once
// RGSETUP: the text-mode form that creates and edits the configuration file.
// MAIN loads (or creates) the record, fills in the defaults when the header is
// missing, runs the form of fifteen fields and writes the record back only
// when the user leaves with F10.
//
// Every field editor returns a navigation code: 0 previous field, 1 next
// field, 2 end the form. The number and toggle editors also end the form
// through RESULT when F1 or F10 is pressed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "pc/pc.h"

namespace rgsetup {

inline constexpr int16_t VER = 260;
inline constexpr int16_t DAT = 413;

inline constexpr int kPrevField = 0;
inline constexpr int kNextField = 1;
inline constexpr int kEndForm = 2;
inline constexpr int kFieldCount = 15;

// Everything the program keeps between its steps.
struct SetupState {
  config::setup1 S1{};        // the one record, zero-filled at start
  char SAVE = 0;              // 1 once F10 was pressed: the record is written
  int RESULT = 0;             // 1 when a number or toggle editor ended the form
  config::ConfigPaths paths;  // config_dir, config_file, config_path
};

struct Program {
  explicit Program(pc::Pc& pc_) : pc(pc_) {}
  pc::Pc& pc;
  std::vector<std::string> args;  // positional command-line arguments
  SetupState st;
};

// The whole program. Returns the exit status: 0 after saving or aborting,
// 1 after a file error (reported, then a key is awaited).
int MAIN(Program& p);

// Draws every field value, the recorder command preview and the key line.
// Leaves background colour 2 set for the editors.
void PRINT_SCREEN(Program& p);

// The form loop from `first_field` until an editor ends it. Returns the field
// the form ended on.
int FORM_LOOP(Program& p, int first_field = 1);
// Runs the editor of field `w` (1 to 15) and returns its navigation code.
int EDIT_FIELD(Program& p, int w);

// Edits the text `pb` (a field of `pb_size` bytes) in `max_len` columns at
// column x, row y. `pb` changes only when the user leaves with Enter, Down,
// F10 or F1.
int GET_STRING(Program& p, int x, int y, int max_len, char* pb, size_t pb_size);
// Edits a number 0 to 15 at x, y; the final number, or -1 after Esc.
int GET_NUMBER(Program& p, int x, int y, int l);

int GET_GRID(Program& p);
int GET_TOP_COLOR(Program& p);
int GET_BOTTOM_COLOR(Program& p);
int GET_SAFE_ESC(Program& p);
int GET_X_FILE(Program& p);
int GET_EXT(Program& p);
int GET_TOP_FILE(Program& p);
int GET_BOTTOM_FILE(Program& p);
int GET_REC(Program& p);
int GET_NAME(Program& p);
int GET_PARM(Program& p);
int GET_PROGRAM(Program& p);
int GET_PRINT(Program& p);
int GET_SCR(Program& p);
int GET_EDIT(Program& p);

// The recorder command line as row 15 shows it (at most 50 characters): REC,
// then PARM's words with word number NAME replaced by X_FILE and EXT. Words
// are cut to 39 characters and the assembled word text to 79.
std::string REC_PREVIEW(const config::setup1& s);
// The Screen Saver text read as a number: leading blanks, an optional sign,
// digits up to the first other character; no digits read as 0. Clamped to
// the range of a 16-bit int.
int SCR_VALUE(const char* text);

}  // namespace rgsetup
