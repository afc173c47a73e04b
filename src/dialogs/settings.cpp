/*
 * Shows the settings with their present values on a text page, then edits the changeable ones from
 * top to bottom, putting each accepted answer straight into the live configuration record. Typed
 * text is reduced to 16 bits before the range checks see it. Leaving early with Up or Esc skips
 * the save question but keeps the fields already accepted.
 */
#include "dialogs/settings.h"

#include <cctype>
#include <cstdio>

#include "config/config.h"
#include "dialogs/base/dialogs.h"
#include "viewer/core/program.h"

namespace dialogs {

namespace {

constexpr int kLabelCol = 1;
constexpr int kValueCol = 33;
constexpr int kEditCol = 34;
constexpr int kFieldWidth = 5;

// The leading blank puts the digits at kEditCol, where the edit field later covers them; blue is
// set again for the next label.
void show_value(pc::Screen& s, int row, long value, int background) {
  s.gotoxy(kValueCol, row);
  s.textbackground(background);
  s.cprintf(" %li ", value);
  s.textbackground(pc::BLUE);
}

// Edits one field pre-filled with `value`; false when the editor ends (Up
// arrow or Esc), else the typed value in `n`. The buffer takes any 32-bit
// value whole: EDIT_LINE keeps a pre-filled text longer than its field.
bool edit_field(pc::Pc& pc, int row, long value, int16_t* n) {
  char text[16];
  // Short values are padded on the right, and settings_value stops at the first blank, so the
  // padding does not alter the number.
  std::snprintf(text, sizeof text, "%-5li", value);
  pc.screen.textbackground(pc::RED);
  const uint8_t r = EDIT_LINE(pc, kEditCol, row, kFieldWidth, text);
  pc.screen.textbackground(pc::BLUE);
  if (r == kEditUp || r == kEditEsc) return false;
  *n = settings_value(text);
  return true;
}

}  // namespace

int16_t settings_value(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint32_t v = 0;
  // Modulo 2^16 from the start: only the low 16 bits are kept.
  while (*s >= '0' && *s <= '9') v = (v * 10 + uint32_t(*s++ - '0')) & 0xFFFF;
  // Two's complement in 16 bits: -5 gives 65531, which the cast turns back into -5; the mask keeps
  // -0 at 0.
  if (negative) v = (0x10000 - v) & 0xFFFF;
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

void SETTINGS_EDITOR(rigtrak::Program& p) {
  pc::Screen& s = p.pc.screen;
  config::setup1& S = p.cfg.S;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLUE);
  s.clrscr();

  struct Row {
    int row;
    const char* label;
    long value;
    int background;
  };
  // The row numbers must agree with those passed to edit_field below; row 3 is shown but not
  // edited.
  const Row rows[] = {
      {1, "Enter New Value for SAMPLE SIZE:", S.SAMPLE_SIZE, pc::RED},
      {3, "The Lowest Sample was          :", p.ident.lowest_sample, pc::BLUE},
      {4, "Enter New Value for LOW VALUE  :", S.LOW_VALUE, pc::RED},
      {6, "Enter New Value for COMPARE    :", long(S.COMPARE), pc::RED},
      {8, "Enter FILTER Value             :", S.FILTER, pc::RED},
      {10, "Enter squelch setting          :", S.SQ, pc::RED},
  };
  for (const Row& r : rows) {
    s.gotoxy(kLabelCol, r.row);
    s.cputs(r.label);
    show_value(s, r.row, r.value, r.background);
  }

  int16_t n = 0;
  if (!edit_field(p.pc, 1, S.SAMPLE_SIZE, &n)) return;
  // A value at or below the limit is dropped and the old setting stays: 10 is refused, 11 is
  // taken.
  if (n > 10) S.SAMPLE_SIZE = n;
  if (!edit_field(p.pc, 4, S.LOW_VALUE, &n)) return;
  if (n > 100) S.LOW_VALUE = n;
  if (!edit_field(p.pc, 6, long(S.COMPARE), &n)) return;
  if (n > 500) S.COMPARE = n;
  if (!edit_field(p.pc, 8, S.FILTER, &n)) return;
  S.FILTER = static_cast<uint8_t>(n);
  if (S.FILTER == 0) S.FILTER = 10;
  if (S.FILTER > 100) S.FILTER = 30;
  if (!edit_field(p.pc, 10, S.SQ, &n)) return;
  S.SQ = static_cast<uint8_t>(n);
  if (S.SQ < 10) S.SQ = 10;
  if (S.SQ > 100) S.SQ = 20;

  s.textbackground(pc::BLUE);
  s.cprintf("\n\r\nSave changes to configuration file? (Y)es/(N)o: ");
  const pc::Key k = p.pc.read_key();
  // Any other key keeps the changes in memory without writing them.
  if (std::toupper(k.ch) != 'Y') return;
  const pc::Status st = config::SAVE_CONFIG(p.cfg);
  if (!st) {
    const pc::Error& e = st.error();
    rigtrak::FATAL_ERROR(p, e.code, e.message.c_str(), e.sys_errno);
  }
}

}  // namespace dialogs
