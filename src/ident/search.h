#pragma once
// The commands that compare recordings: C (top against bottom) and the two
// library searches, G and Alt-G, which leave the ranked go-find list.
#include <cstdint>

#include "pc/keys/keys.h"

namespace rigtrak {
struct Program;
}

namespace ident {

class KeyWatch;

// C: scores the starts of the top and bottom files, raw and cleaned, on a
// text page, saves the cleaned windows as "comp1" and "comp2" and waits for
// a key, which it returns.
pc::Key COMPARE_TOP_BOTTOM(rigtrak::Program& p);

// G: the reference SOT window at the bottom position; a fresh list, by SOT.
void SEARCH_LIBRARY(rigtrak::Program& p);
// Alt-G: the SOT window at the start of the bottom file; the hits are added
// to the list, which is then ordered by EOT.
void SEARCH_LIBRARY_BY_EOT(rigtrak::Program& p);

// Scores one library file against the reference windows and lists it when
// its SOT score beats COMPARE. 0: go on; -1: ESC or the full list ended the
// pass. A search passes its KeyWatch, which spares a real keyboard a look
// after every hit; without one the keyboard is asked each time.
int SCORE_LIBRARY_FILE(rigtrak::Program& p, const char* name, KeyWatch* keys = nullptr);

}  // namespace ident
