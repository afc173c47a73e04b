#pragma once
// The history file: ten lines of notes kept beside a recording, its two
// on-disk formats (with and without the 40-byte header), the editor (I) and
// the display (W).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rigtrak {
struct Program;
}

namespace logbook {

inline constexpr size_t kHistoryHeaderSize = 40;
inline constexpr size_t kHistoryLines = 10;
inline constexpr size_t kHistoryLineSize = 65;  // a NUL-terminated text in each
inline constexpr int kHistoryLineChars = 60;    // what the editor lets a line hold
inline constexpr size_t kHistoryOldSize = kHistoryLines * kHistoryLineSize;
inline constexpr size_t kHistorySize = kHistoryHeaderSize + kHistoryOldSize;
static_assert(kHistoryOldSize == 650);
static_assert(kHistorySize == 690);

inline constexpr const char* kHistoryHeaderText = "RIGTRAK VER 116 HISTORY FILE.";
inline constexpr size_t kHistoryEofMarkAt = 35;  // 0x1A, the text end-of-file mark

struct history_image {
  char lines[kHistoryLines][kHistoryLineSize] = {};
};

using HistoryBytes = std::array<uint8_t, kHistorySize>;

// The 690 bytes of the current format: header, then the ten lines.
HistoryBytes encode_history(const history_image& image);
// Either format, told apart by the first four bytes. `n` may be short: lines
// that were not read are blank. Every line comes out NUL-terminated.
history_image decode_history(const uint8_t* bytes, size_t n);

// The history file of a sample file: the name without its extension, then
// ".HST". The extension is what follows the last dot of the file name (a dot
// in a folder name is not one), the rule by which the trace screen looks for
// its "HST+" mark, so the editor, the display and the mark name one file.
std::string HISTORY_NAME(const char* sample_name);

// Key I: edits the bottom recording's history on a text page.
void HISTORY_EDIT(rigtrak::Program& p, const char* sample_name);
// Key W: the first and last window of the bottom recording and its history,
// on the graphics screen.
void HISTORY_SHOW(rigtrak::Program& p);

}  // namespace logbook
