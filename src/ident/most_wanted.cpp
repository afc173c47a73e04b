#include "ident/most_wanted.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogs/base/dialogs.h"
#include "pc/base/bytes.h"
#include "viewer/core/program.h"

namespace ident {

namespace {

int row_of(int slot) { return 2 * slot + 1; }

}  // namespace

void MOST_WANTED_EDITOR(rigtrak::Program& p) {
  pc::Screen& s = p.pc.screen;
  auto& MW = p.cfg.S.MW;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLUE);
  s.clrscr();
  s.gotoxy(1, 1);
  s.cputs("Top Ten Most wanted transmitter");
  for (int slot = 1; slot <= kMostWantedSlots; ++slot) {
    s.textbackground(pc::BLUE);
    s.gotoxy(1, row_of(slot));
    s.cprintf("NAME %2i: ", slot);
    s.textbackground(pc::RED);
    // A longer name from the file is shown whole.
    s.cprintf("%-16s", pc::bytes::field_text(MW[slot - 1]).c_str());
  }

  int slot = 1;
  for (;;) {
    // The field holds 16 characters; a longer stored name is edited as its
    // first 16 and kept whole unless the edit changes them.
    const std::string stored = pc::bytes::field_text(MW[slot - 1]);
    char work[kMostWantedChars + 1] = {};
    std::memcpy(work, stored.data(), std::min<size_t>(stored.size(), kMostWantedChars));
    const std::string shown(work);
    s.textbackground(pc::RED);
    const uint8_t r = dialogs::EDIT_LINE(p.pc, 10, row_of(slot), kMostWantedChars, work);
    if (r == dialogs::kEditEsc) break;
    if (r == dialogs::kEditUp) {
      slot = slot == 1 ? kMostWantedSlots : slot - 1;
      continue;
    }
    if (r == dialogs::kEditEnter && shown != work) pc::bytes::set_field(MW[slot - 1], work);
    if (slot == kMostWantedSlots) break;
    ++slot;
  }
  s.textbackground(pc::BLUE);
}

}  // namespace ident
