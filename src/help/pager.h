#pragma once
// A text-mode pager on the stand-in PC: a title row and 24 rows of text,
// moved with the arrows, PgUp, PgDn, Home and End; Esc ends.
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace help {

inline constexpr int kTextRowsShown = 24;

// The lines of `text`, tabs expanded and each cut to 80 columns.
std::vector<std::string> SPLIT_LINES(std::string_view text);

// Shows `lines` from the first until Esc (or q) is pressed.
void PAGER(pc::Pc& pc, const std::string& title, const std::vector<std::string>& lines);

}  // namespace help
