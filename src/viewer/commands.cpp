#include "viewer/commands.h"

#include <cstring>

#include "dialogs/dialogs.h"
#include "viewer/channels.h"
#include "viewer/display.h"
#include "viewer/program.h"

namespace rigtrak {

namespace {

// Every command that leaves the graphics screen ends here before it asks for
// a full redraw: only the normal raw view enters graphics mode again.
void view_reset(Program& p) {
  p.disp.view_mode = 1;
  p.disp.filter_view = 0;
}

// Console text at a text cell over the graphics screen.
void say_at(Program& p, int col, int row, const char* text) {
  p.pc.screen.gotoxy(col, row);
  p.pc.screen.cputs(text);
}

// Loads go-find entry `index` into the top trace at position 0.
void load_go_find_entry(Program& p, int index) {
  const ident::go_find_entry& e = p.go.entries[index];
  char name[sizeof e.name + 1] = {};
  memcpy(name, e.name, strnlen(e.name, sizeof e.name));
  CLOSE_CHANNELS(p);
  SET_TOP_NAME(p, name);
  OPEN_CHANNELS(p);
  SET_TOP_POS(p, 0);
}

uint8_t go_find_previous(Program& p) {
  if (p.go.go_find_index <= 1) return kRedrawNothing;
  if (p.go.go_find_index > ident::kGoFindMax + 1) return kRedrawNothing;
  --p.go.go_find_index;
  load_go_find_entry(p, p.go.go_find_index);
  view_reset(p);
  return kRedrawAll;
}

uint8_t go_find_next(Program& p) {
  if (p.go.go_find_index >= p.go.go_find_count) return kRedrawNothing;
  if (p.go.go_find_index < 0 || p.go.go_find_index >= ident::kGoFindMax) return kRedrawNothing;
  load_go_find_entry(p, p.go.go_find_index);
  ++p.go.go_find_index;
  view_reset(p);
  return kRedrawAll;
}

uint8_t move_bottom(Program& p, int32_t delta) {
  MOVE_BOTTOM(p, delta);
  return kRedrawBottom;
}

uint8_t move_top(Program& p, int32_t delta) {
  MOVE_TOP(p, delta);
  return kRedrawTop;
}

}  // namespace

uint8_t KEY_DISPATCH(Program& p, uint8_t key, uint8_t scan) {
  if (key != 0) return PLAIN_KEY(p, key);
  if (scan != 0) return EXTENDED_KEY(p, scan);
  return kRedrawNothing;
}

uint8_t PLAIN_KEY(Program& p, uint8_t key) {
  const int32_t width = p.ch.width;
  switch (key) {
    case 27:
      if (p.cfg.S.SAFE_ESC == 0) return kEndProgram;
      return dialogs::CONFIRM_EXIT(p.pc) ? kEndProgram : kRedrawAll;
    case '+':
      return move_bottom(p, 50);
    case '-':
      return move_bottom(p, -50);
    case '\'':
      return move_bottom(p, 10);
    case ';':
      return move_bottom(p, -10);
    case ']':
      return move_bottom(p, 1);
    case '[':
      return move_bottom(p, -1);
    case '.':
      return move_bottom(p, 10000);
    case ',':
      return move_bottom(p, -10000);
    case '6':
      return move_bottom(p, 600000);
    case '4':
      return move_bottom(p, -600000);
    case '3':
      return move_bottom(p, width);
    case '1':
      return move_bottom(p, -width);
    case '9':
      return move_top(p, width);
    case '7':
      return move_top(p, -width);
    case 'A':
      p.disp.view_mode = p.disp.view_mode == 2 ? 1 : 2;
      return kRedrawAll;
    case 'Q':
      p.disp.view_mode = 2;
      return kRedrawAll;
    case 'Z':
      p.disp.filter_view = p.disp.filter_view == 0 ? 1 : 0;
      return kRedrawAll;
    case 'D':
      TOGGLE_WIDTH(p);
      return kRedrawAll;
    case 'X':
      SWAP_CHANNELS(p);
      p.pc.screen.cputs("xchange files");
      return kRedrawAll;
    case 'S':
      MARK_START(p);
      say_at(p, 1, 3, "SAD POS SAVED.");
      return kRedrawNothing;
    case 'T':
      MARK_END(p);
      say_at(p, 1, 3, "TAD POS SAVED.");
      return kRedrawNothing;
    case 'M':
      p.pc.screen.gotoxy(1, 15);
      p.pc.screen.cprintf("Memory left %10lu",
                          static_cast<unsigned long>(p.pc.memory.free_bytes()));
      return kRedrawNothing;
    case ' ':
      return kRedrawAll;
    default:
      return kRedrawNothing;
  }
}

uint8_t EXTENDED_KEY(Program& p, uint8_t scan) {
  switch (scan) {
    case 20:  // Alt-T, with the width in force now
      SET_BOTTOM_POS(p, add_wrapping(p.ch.end_mark, -p.ch.width));
      return kRedrawAll;
    case 31:  // Alt-S
      SET_BOTTOM_POS(p, p.ch.start_mark);
      return kRedrawAll;
    case pc::scan::F7:
      SET_TOP_POS(p, dialogs::ASK_TOP_POS(p.pc, GET_TOP_POS(p)));
      view_reset(p);
      return kRedrawAll;
    case pc::scan::F8:
      SET_BOTTOM_POS(p, dialogs::ASK_BOTTOM_POS(p.pc, GET_BOTTOM_POS(p)));
      view_reset(p);
      return kRedrawAll;
    case pc::scan::Home:
      SET_BOTTOM_POS(p, 0);
      p.ch.trans_no = 0;
      return kRedrawAll;
    case pc::scan::AltKpMinus:
      return go_find_previous(p);
    case pc::scan::AltKpPlus:
      return go_find_next(p);
    case pc::scan::F12:
      TOGGLE_OVERLAY(p);
      return kRedrawAll;
    default:
      return kRedrawNothing;
  }
}

}  // namespace rigtrak
