#pragma once
// Choosing the files of the two traces on text pages: a name or wildcard
// entry, a paged directory listing in four columns (Del removes a file and
// its log), and the ranked view of the last library search.
#include <cstdint>

#include "ident/base/go_find.h"
#include "ident/base/picker_state.h"

namespace rigtrak {
struct Program;
}

namespace ident {

// WILDCARD_ENTRY results.
inline constexpr uint8_t kEntryCancelled = 0;  // Esc or Up arrow
inline constexpr uint8_t kEntryFile = 1;       // Enter on a name that opens
inline constexpr uint8_t kEntryAsIs = 2;       // F10, without checks
inline constexpr uint8_t kEntryList = 3;       // Enter on a text with "*", or Tab

// Page layout shared by the listing and the ranked view.
inline constexpr int kPageColumns[4] = {1, 20, 40, 60};
inline constexpr int kFirstRow = 5;
inline constexpr int kLastRow = 23;
inline constexpr int kPageNames = 4 * (kLastRow - kFirstRow + 1);  // 76

// Edits last_pattern at column x, row y in a field `width` characters wide.
uint8_t WILDCARD_ENTRY(rigtrak::Program& p, int x, int y, int width);

// Asks for a name or pattern and lists the pattern; `name` (80 bytes)
// receives the choice and keeps its old text when the user cancels. Returns
// -1 after a Del (the caller calls again to list once more), else 0.
int16_t FILE_PICKER(rigtrak::Program& p, const char* prompt, char* name);

// Shows the go-find list paged, with the scores of the selected entry; S and
// E re-sort it. `name` (kGoFindNameBytes bytes) receives the chosen entry's name,
// and keeps its text on Esc.
void RANKED_VIEW(rigtrak::Program& p, const char* prompt, char* name);

// F5, F6 and Alt-F5. The key handlers open the channels afterwards.
void RELOAD_TOP(rigtrak::Program& p);
void RELOAD_BOTTOM(rigtrak::Program& p);
void OPEN_TOP_FROM_LIST(rigtrak::Program& p);

// Byte order of the names, as the listing sorts them.
int COMPARE_NAMES(const dir_entry& a, const dir_entry& b);

// Fills the directory table with the names matching `pattern`, in name order,
// followed by the two empty entries; returns how many it holds. Names that do
// not fit the table (past its size, or longer than a name field) are counted
// in dir_left_out.
int LIST_DIRECTORY(PickerState& state, const char* pattern);

// The folder part of a pattern ("data/", "C:\LIB\"), which the listed names
// are taken relative to; empty for a bare pattern.
void PATTERN_FOLDER(const char* pattern, char* out, int out_size);

}  // namespace ident
