#pragma once
// The most-wanted list (Alt-F2): the ten transmitter names of the
// configuration record's MW field, shown and edited on a text page. Edits
// change the record in memory; only the settings editor's save writes them.
namespace rigtrak {
struct Program;
}

namespace ident {

inline constexpr int kMostWantedSlots = 10;
inline constexpr int kMostWantedChars = 16;  // what the editor lets a name hold

void MOST_WANTED_EDITOR(rigtrak::Program& p);

}  // namespace ident
