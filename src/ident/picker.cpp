#include "ident/picker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/base/dialogs.h"
#include "pc/dos/dos.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace ident {

namespace {

using rigtrak::Program;

void leave_graphics(Program& p) {
  pc::Screen& s = p.pc.screen;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.textbackground(pc::BLUE);
  s.textcolor(pc::WHITE);
  s.clrscr();
}

void copy_field(char* out, size_t out_size, const char* in) {
  const size_t n = strnlen(in, out_size - 1);
  std::memcpy(out, in, n);
  out[n] = '\0';
}

void say(pc::Screen& s, int col, int row, int fg, int bg, const char* text) {
  s.textcolor(fg);
  s.textbackground(bg);
  s.gotoxy(col, row);
  s.cputs(text);
  s.textbackground(pc::BLUE);
}

// The selection of a pager: which page is shown and which name is marked.
// Moves stay within the page shown; Page Up and Page Down change the page or,
// at either end, go back to the page's first name.
struct Pager {
  int total = 0;
  int first = 0;     // first name of the page shown
  int selected = 0;  // index into the whole list
  int last_on_page() const { return std::min(first + kPageNames, total) - 1; }
};

enum class Move { None, Moved, NewPage };

Move move(Pager& pg, const pc::Key& k) {
  if (k.ch != 0) return Move::None;
  const int old = pg.selected;
  switch (k.scan) {
    case pc::scan::Left:
      if (pg.selected > pg.first) --pg.selected;
      break;
    case pc::scan::Right:
      if (pg.selected < pg.last_on_page()) ++pg.selected;
      break;
    case pc::scan::Up:
      if (pg.selected - 4 >= pg.first) pg.selected -= 4;
      break;
    case pc::scan::Down:
      if (pg.selected + 4 <= pg.last_on_page()) pg.selected += 4;
      break;
    case pc::scan::PgUp:
      if (pg.first > 0) {
        pg.first -= kPageNames;
        pg.selected = pg.first;
        return Move::NewPage;
      }
      pg.selected = pg.first;
      break;
    case pc::scan::PgDn:
      if (pg.first + kPageNames < pg.total) {
        pg.first += kPageNames;
        pg.selected = pg.first;
        return Move::NewPage;
      }
      pg.selected = pg.first;
      break;
    default:
      return Move::None;
  }
  return pg.selected == old ? Move::None : Move::Moved;
}

// Names are fixed fields that need not hold a terminator when full. A name
// is shown up to the next column (19 characters); the list keeps it whole.
template <size_t N>
void draw_name(pc::Screen& s, int col, int row, const char (&name)[N], bool highlighted) {
  const int len = std::min(18, static_cast<int>(strnlen(name, N)));
  s.textcolor(pc::WHITE);
  s.textbackground(highlighted ? pc::YELLOW : pc::BLUE);
  s.gotoxy(col, row);
  if (highlighted)
    s.cprintf("%-13.*s", len, name);
  else
    s.cprintf("%-13.*s ", len, name);
  s.textbackground(pc::BLUE);
}

// Draws the names of the page from pg.first, four a row from row 5, and
// records where each one stands.
template <typename Entry>
void draw_page(pc::Screen& s, Entry* entries, const Pager& pg) {
  for (int i = pg.first; i <= pg.last_on_page(); ++i) {
    const int slot = i - pg.first;
    entries[i].column = static_cast<int16_t>(kPageColumns[slot % 4]);
    entries[i].row = static_cast<int16_t>(kFirstRow + slot / 4);
    draw_name(s, entries[i].column, entries[i].row, entries[i].name, i == pg.selected);
  }
}

template <typename Entry>
void redraw_selection(pc::Screen& s, Entry* entries, int old, int now) {
  draw_name(s, entries[old].column, entries[old].row, entries[old].name, false);
  draw_name(s, entries[now].column, entries[now].row, entries[now].name, true);
}

// The search's own orders; stable, as the search sorts, so that equal
// scores keep the order the user saw.
void sort_by(GoFindList& go, int count, int (*order)(const go_find_entry&, const go_find_entry&)) {
  std::stable_sort(
      go.entries, go.entries + count,
      [order](const go_find_entry& a, const go_find_entry& b) { return order(a, b) < 0; });
}

bool opens(const char* name) {
  pc::Result<pc::dos::File> f = pc::dos::File::open_read(name);
  return f.ok();
}

std::string folder_of(const char* pattern) {
  char folder[80];
  PATTERN_FOLDER(pattern, folder, sizeof folder);
  return folder;
}

}  // namespace

void PATTERN_FOLDER(const char* pattern, char* out, int out_size) {
  pc::dos::PathParts parts = pc::dos::split_path(pattern);
  copy_field(out, static_cast<size_t>(out_size), (parts.drive + parts.dir).c_str());
}

int COMPARE_NAMES(const dir_entry& a, const dir_entry& b) {
  return std::strncmp(a.name, b.name, sizeof a.name);
}

int LIST_DIRECTORY(PickerState& st, const char* pattern) {
  // Every match is read first and the whole set sorted, so that a table too
  // small for the folder keeps the first names in name order rather than an
  // arbitrary slice of the directory order.
  std::vector<std::string> names;
  long too_long = 0;
  pc::dos::DirSearch search;
  for (bool more = search.first(pattern); more; more = search.next()) {
    const std::string& n = search.found().name;
    if (n.size() >= sizeof st.dir[0].name)
      ++too_long;  // a cut name would name another file
    else
      names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  const int kept = static_cast<int>(std::min<size_t>(names.size(), kDirListMax));
  for (int i = 0; i < kept; ++i) {
    st.dir[i] = dir_entry{};
    copy_field(st.dir[i].name, sizeof st.dir[i].name, names[i].c_str());
  }
  st.dir[kept] = dir_entry{};
  st.dir[kept + 1] = dir_entry{};
  st.dir_count = kept;
  st.dir_left_out = too_long + static_cast<long>(names.size() - kept);
  return kept;
}

uint8_t WILDCARD_ENTRY(Program& p, int x, int y, int width) {
  pc::Screen& s = p.pc.screen;
  PickerState& st = p.picker;
  constexpr int kPadWidth = 70;
  const int limit = std::min(width, static_cast<int>(sizeof st.last_pattern) - 1);
  const int text_fg = s.text_attr() & 0x0F;
  s.gotoxy(1, 25);
  s.cputs("Enter wild characters and press ENTER for list. (I.E. *.RAW)");
  std::string work(st.last_pattern, strnlen(st.last_pattern, sizeof st.last_pattern));
  if (static_cast<int>(work.size()) > limit) work.resize(static_cast<size_t>(limit));
  auto store = [&] { copy_field(st.last_pattern, sizeof st.last_pattern, work.c_str()); };
  int result = -1;
  for (;;) {
    std::string shown = work;
    if (static_cast<int>(shown.size()) < kPadWidth) shown.resize(kPadWidth, ' ');
    shown.resize(static_cast<size_t>(std::min(width, kPadWidth)));
    s.textcolor(text_fg);
    s.textbackground(pc::BLUE);
    s.gotoxy(x, y);
    s.cputs(shown);
    s.gotoxy(x + static_cast<int>(work.size()), y);
    if (result >= 0) return static_cast<uint8_t>(result);

    const pc::Key k = p.pc.read_key();
    say(s, 30, 3, text_fg, pc::BLUE, "                   ");
    if (k.ch == 0 && k.scan == pc::scan::F10) {
      store();
      result = kEntryAsIs;
    } else if (k.ch == 9) {
      store();
      result = kEntryList;
    } else if (dialogs::edit_step(work, limit, k)) {
      // shown at the top of the loop
    } else if (k.ch == 27 || (k.ch == 0 && k.scan == pc::scan::Up)) {
      result = kEntryCancelled;
    } else if (k.ch == 13 || (k.ch == 0 && k.scan == pc::scan::Down)) {
      store();
      if (work.find('*') != std::string::npos)
        result = kEntryList;
      else if (opens(work.c_str()))
        result = kEntryFile;
      else
        say(s, 30, 3, pc::WHITE, pc::RED, "Bad File Name.");
    }
  }
}

int16_t FILE_PICKER(Program& p, const char* prompt, char* name) {
  pc::Screen& s = p.pc.screen;
  PickerState& st = p.picker;
  leave_graphics(p);
  s.textcolor(pc::YELLOW);
  char kept[80];
  copy_field(kept, sizeof kept, name);
  s.gotoxy(1, 1);
  s.cputs(prompt);

  if (st.relist_flag == 0) {
    for (;;) {
      const uint8_t code = WILDCARD_ENTRY(p, 35, 1, 35);
      if (code == kEntryCancelled) {
        // A pattern that listed nothing has been copied in: give the old name back.
        copy_field(name, 80, kept);
        return 0;
      }
      copy_field(name, 80, st.last_pattern);
      if (code == kEntryFile || code == kEntryAsIs) return 0;
      pc::dos::DirSearch probe;
      if (probe.first(st.last_pattern)) break;
      say(s, 30, 3, pc::WHITE, pc::RED, "No Files.");
      s.textcolor(pc::YELLOW);
    }
  }

  s.textcolor(pc::WHITE);
  st.relist_flag = 0;
  const std::string folder = folder_of(st.last_pattern);
  LIST_DIRECTORY(st, st.last_pattern);

  Pager pg;
  pg.total = st.dir_count;
  for (;;) {
    say(s, 1, 1, pc::YELLOW, pc::BLUE, prompt);
    s.textcolor(pc::YELLOW);
    s.gotoxy(35, 1);
    s.cprintf("%-30s", st.last_pattern);
    s.textcolor(pc::WHITE);
    s.gotoxy(20, 3);
    s.cprintf("Directory listing of %s\n", st.last_pattern);
    if (st.dir_left_out > 0) {
      s.gotoxy(1, 24);
      s.cprintf("%ld more matching names are not listed: make the pattern narrower.",
                st.dir_left_out);
    }
    s.gotoxy(1, 25);
    s.cputs("To see more pages of files please press PAGE UP and PAGE DOWN.");
    if (pg.total == 0) {
      // A Del took the last match, or every match was left out (names too
      // long for the listing).
      s.gotoxy(1, kFirstRow);
      s.cputs(st.dir_left_out == 0 ? "No Files. Press any key."
                                   : "No name here fits the listing. Press any key.");
      p.pc.read_key();
      copy_field(name, 80, kept);
      break;
    }
    draw_page(s, st.dir, pg);

    bool ended = false;
    while (!ended) {
      const pc::Key k = p.pc.read_key();
      const int old = pg.selected;
      const Move m = move(pg, k);
      if (m == Move::NewPage) break;
      if (m == Move::Moved) {
        redraw_selection(s, st.dir, old, pg.selected);
        continue;
      }
      if (k.ch == 0 && k.scan == pc::scan::Del) {
        // The listed name lives in the pattern's folder, and so does its log.
        const std::string file = folder + st.dir[pg.selected].name;
        pc::dos::PathParts parts = pc::dos::split_path(file);
        parts.ext = ".LOG";
        pc::dos::remove(file);
        pc::dos::remove(pc::dos::join_path(parts));
        copy_field(name, 80, kept);
        st.relist_flag = -1;
        ended = true;
      } else if (k.ch == 27) {
        copy_field(name, 80, kept);
        ended = true;
      } else if (k.ch == 13) {
        copy_field(name, 80, (folder + st.dir[pg.selected].name).c_str());
        ended = true;
      }
    }
    s.clrscr();
    if (ended) break;
  }
  return st.relist_flag;
}

void RANKED_VIEW(Program& p, const char* prompt, char* name) {
  pc::Screen& s = p.pc.screen;
  GoFindList& go = p.go;
  const int count = std::clamp<int>(go.go_find_count, 0, kGoFindMax);
  char kept[sizeof go.entries[0].name + 1];
  copy_field(kept, sizeof kept, name);
  Pager pg;
  pg.total = count;
  const char* sorted_by = nullptr;
  auto show_score = [&] {
    s.textcolor(pc::WHITE);
    s.gotoxy(1, 3);
    const go_find_entry& e = go.entries[pg.selected];
    s.cprintf("Score: %5li %5li", static_cast<long>(e.sot_score), static_cast<long>(e.eot_score));
  };
  for (;;) {
    s.textbackground(pc::BLUE);
    s.clrscr();
    say(s, 1, 1, pc::YELLOW, pc::BLUE, prompt);
    s.textcolor(pc::WHITE);
    s.gotoxy(30, 3);
    s.cprintf("GO FIND LIST %i\n", count);
    if (count == 0) {
      copy_field(name, sizeof kept, kept);
      s.clrscr();
      return;
    }
    draw_page(s, go.entries, pg);
    show_score();
    if (sorted_by) say(s, 1, 25, pc::WHITE, pc::BLUE, sorted_by);
    sorted_by = nullptr;

    for (;;) {
      const pc::Key k = p.pc.read_key();
      const int old = pg.selected;
      const Move m = move(pg, k);
      if (m == Move::NewPage) break;
      if (m == Move::Moved) redraw_selection(s, go.entries, old, pg.selected);
      const uint8_t ch = static_cast<uint8_t>(k.ch >= 'a' && k.ch <= 'z' ? k.ch - 32 : k.ch);
      if (ch == 27 || ch == 13) {
        const char* chosen = ch == 27 ? kept : go.entries[pg.selected].name;
        char out[sizeof kept];
        copy_field(out, sizeof out, chosen);
        std::memcpy(name, out, strlen(out) + 1);
        s.clrscr();
        return;
      }
      if (ch == 'E' || ch == 'S') {
        // The end marker after the last hit stays where it is.
        sort_by(go, count, ch == 'E' ? COMPARE_EOT : COMPARE_SOT);
        sorted_by = ch == 'E' ? "Sort by EOT" : "Sort by SOT";
        pg.first = 0;
        pg.selected = 0;
        break;
      }
      show_score();
    }
  }
}

// The picker gives back the name it was handed when the user cancels, and
// the channel is then loaded from it: handing it the channel's own name makes
// a cancel keep the file shown, not load whatever new_file_name held last
// (the other trace's pick, the last recording).
void RELOAD_TOP(Program& p) {
  p.picker.relist_flag = 0;
  copy_field(p.ch.new_file_name, sizeof p.ch.new_file_name, p.ch.top.name);
  while (FILE_PICKER(p, "Enter file name to reload top   : ", p.ch.new_file_name) != 0) {
  }
  rigtrak::SET_TOP_NAME(p, p.ch.new_file_name);
}

void RELOAD_BOTTOM(Program& p) {
  p.picker.relist_flag = 0;
  copy_field(p.ch.new_file_name, sizeof p.ch.new_file_name, p.ch.bottom.name);
  while (FILE_PICKER(p, "Enter file name to reload bottom: ", p.ch.new_file_name) != 0) {
  }
  rigtrak::SET_BOTTOM_NAME(p, p.ch.new_file_name);
}

void OPEN_TOP_FROM_LIST(Program& p) {
  pc::Screen& s = p.pc.screen;
  leave_graphics(p);
  if (p.go.go_find_count <= 0) {
    s.cputs("PLEASE GO LOOK FOR FILE FIRST!!!!");
    p.pc.read_key();
    return;
  }
  char name[sizeof p.go.entries[0].name + 1];
  copy_field(name, sizeof name, p.go.entries[0].name);
  RANKED_VIEW(p, "Pick file name to reload top   : ", name);

  p.ch.top.file.reset();
  rigtrak::SET_TOP_NAME(p, name);
  pc::Result<pc::dos::File> f = pc::dos::File::open_read(name);
  if (f) {
    p.ch.top.file = std::move(*f);
    return;
  }
  p.ch.top.position = 0;  // as every channel without a file
  leave_graphics(p);
  s.cprintf("\n\n\rError Opening Top file: %s", pc::dos::error_text(f.error().sys_errno).c_str());
  s.cprintf("\n\n\rPress any key to continue.");
  p.pc.read_key();
}

}  // namespace ident
