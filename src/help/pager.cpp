/*
 * Turns a text into screen-wide lines and shows them a page at a time. PAGER's position is the
 * index of its top line, and each turn of the loop redraws the whole screen from it before waiting
 * for a key. The key handling keeps that index between 0 and last_top.
 */
#include "help/pager.h"

#include <algorithm>
#include <cstdio>

namespace help {

std::vector<std::string> SPLIT_LINES(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  auto finish = [&] {
    if (line.size() > static_cast<size_t>(pc::kTextCols)) line.resize(pc::kTextCols);
    lines.push_back(std::move(line));
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      finish();
    } else if (c == '\t') {
      // The body runs before the test, so a tab gives at least one blank: after 2 characters it
      // fills to 8, after 8 to 16.
      do line.push_back(' ');
      while (line.size() % 8 != 0);
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  // Keeps a last line that has no newline; a text ending in one gets no extra empty line.
  if (!line.empty()) finish();
  return lines;
}

void PAGER(pc::Pc& pc, const std::string& title, const std::vector<std::string>& lines) {
  pc::Screen& s = pc.screen;
  const int total = static_cast<int>(lines.size());
  // With 30 lines the top stops at 6, which leaves the last page full; with 24 or fewer nothing
  // scrolls.
  const int last_top = std::max(0, total - kTextRowsShown);
  int top = 0;
  s.set_cursor_visible(false);
  for (;;) {
    s.textbackground(pc::BLUE);
    s.textcolor(pc::WHITE);
    s.clrscr();
    // The title row: where we are and the keys.
    char where[48];
    std::snprintf(where, sizeof where, "lines %d-%d of %d", total == 0 ? 0 : top + 1,
                  std::min(top + kTextRowsShown, total), total);
    std::string bar = " " + title + "   " + where + "   PgUp PgDn arrows  Esc ends";
    bar.resize(pc::kTextCols, ' ');
    s.textbackground(pc::CYAN);
    s.textcolor(pc::BLACK);
    s.gotoxy(1, 1);
    s.cputs(bar.substr(0, pc::kTextCols - 1));  // the last cell would scroll
    s.textbackground(pc::BLUE);
    s.textcolor(pc::WHITE);
    for (int r = 0; r < kTextRowsShown && top + r < total; ++r) {
      const std::string& l = lines[static_cast<size_t>(top + r)];
      s.gotoxy(1, 2 + r);
      // Column 80 of row 25 would scroll the screen; the text keeps to 79.
      s.cputs(l.size() < static_cast<size_t>(pc::kTextCols) ? l : l.substr(0, pc::kTextCols - 1));
    }

    const pc::Key k = pc.read_key();
    if (k.ch == 27 || k.ch == 'q' || k.ch == 'Q') break;
    // Scan codes are looked at only for keys that carry no character.
    if (k.ch != 0) continue;
    switch (k.scan) {
      case pc::scan::Down:
        top = std::min(top + 1, last_top);
        break;
      case pc::scan::Up:
        top = std::max(top - 1, 0);
        break;
      case pc::scan::PgDn:
        // Moves 23 lines, not 24, so the old bottom line stays in view as the new top one unless
        // last_top stops it sooner.
        top = std::min(top + kTextRowsShown - 1, last_top);
        break;
      case pc::scan::PgUp:
        top = std::max(top - (kTextRowsShown - 1), 0);
        break;
      case pc::scan::Home:
        top = 0;
        break;
      case pc::scan::End:
        top = last_top;
        break;
      default:
        break;
    }
  }
  s.textbackground(pc::BLACK);
  s.textcolor(pc::LIGHTGRAY);
  s.clrscr();
  s.set_cursor_visible(true);
}

}  // namespace help
