// The field editors of the form: the two generic editors (text and number),
// one small function per field, the toggles and the Screen Saver text.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/base/text.h"
#include "setup/setup.h"
#include "setup/setup_text.h"

namespace rgsetup {

namespace {

// Turns key presses into edits of the record in p.st.S1, one field at a time. FORM_LOOP passes a
// field number to EDIT_FIELD, whose editor reads keys through read_input until one ends the field,
// then returns kPrevField, kNextField or kEndForm to steer the loop. Two values in p.st carry the
// rest: RESULT at 1 also ends the form, and SAVE is set by F10 alone, so MAIN writes the file only
// after that key. F1 ends the form too, but the edits stay in memory.
enum class Input { Other, F1, F10, Up, Down, Esc, Enter, Backspace, Blank, Printable };

// ch is filled in for Blank and Printable only; for the other inputs it stays 0.
struct Typed {
  Input input = Input::Other;
  char ch = 0;
};

// A zero character marks an extended key, which is told apart by its scan code. Blank is kept
// separate from Printable because the toggles use it to flip, while GET_STRING inserts it like any
// other character.
Typed read_input(pc::Pc& pc) {
  pc::Key k = pc.read_key();
  if (k.ch == 0) {
    switch (k.scan) {
      case pc::scan::F1:
        return {Input::F1};
      case pc::scan::F10:
        return {Input::F10};
      case pc::scan::Up:
        return {Input::Up};
      case pc::scan::Down:
        return {Input::Down};
      default:
        return {Input::Other};
    }
  }
  switch (k.ch) {
    case 27:
      return {Input::Esc};
    case 13:
      return {Input::Enter};
    case 8:
      return {Input::Backspace};
    case ' ':
      return {Input::Blank, ' '};
    default:
      break;
  }
  // Only plain ASCII is accepted: the record's texts end up in DOS file names
  // and on the recorder's command line.
  if (k.ch > 32 && k.ch <= 126) return {Input::Printable, static_cast<char>(k.ch)};
  return {Input::Other};
}

// Copies the edited text back the way strcpy would: the bytes after the new
// NUL keep what the field held.
void store_text(char* pb, size_t pb_size, const std::string& work) {
  // Saving "AB" over "REPORT" gives A, B, NUL, O, R, T. A text that fills the whole field gets no
  // NUL, so readers must bound the length, as GET_STRING does with strnlen.
  size_t len = std::min(work.size(), pb_size);
  std::memcpy(pb, work.data(), len);
  if (len < pb_size) pb[len] = '\0';
}

// Above 15 wraps to 0, below 0 to 15.
int wrap_colour(int l) { return l > 15 ? 0 : l < 0 ? 15 : l; }

// Any negative result counts as going back and leaves the field alone. F1 and F10 come back as a
// plain number, so they end the form through RESULT, not through the code returned here.
int number_field(Program& p, int x, int y, int16_t& field) {
  int l = GET_NUMBER(p, x, y, field);
  if (l < 0) return kPrevField;
  field = static_cast<int16_t>(l);
  return kNextField;
}

// N is taken from the array itself, so the copy back is bounded by the real field size. The
// repaint puts the stored text back after Esc or Up, and renews the preview line built from these
// fields.
template <size_t N>
int text_field(Program& p, int x, int y, int max_len, char (&field)[N]) {
  int code = GET_STRING(p, x, y, max_len, field, N);
  PRINT_SCREEN(p);
  return code;
}

// The flag changes in the record at once, so Esc moves back without undoing a flip.
int toggle_field(Program& p, int8_t& field, int cursor_x, int cursor_y) {
  pc::Screen& s = p.pc.screen;
  s.gotoxy(cursor_x, cursor_y);
  int code = kNextField;
  bool done = false;
  while (!done) {
    switch (read_input(p.pc).input) {
      case Input::Blank:
      case Input::Up:
      case Input::Down:
        // Any nonzero value counts as on, so a 5 from the file becomes 0 first, then 1.
        field = field == 0 ? 1 : 0;
        break;
      case Input::Esc:
        code = kPrevField;
        done = true;
        break;
      case Input::Enter:
        p.st.RESULT = 0;
        done = true;
        break;
      case Input::F10:
        p.st.RESULT = 1;
        p.st.SAVE = 1;
        code = kEndForm;
        done = true;
        break;
      case Input::F1:
        code = kEndForm;
        done = true;
        break;
      default:
        break;
    }
    PRINT_SCREEN(p);
    // PRINT_SCREEN leaves the cursor on the bottom row, so it has to be brought back.
    s.gotoxy(cursor_x, cursor_y);
  }
  return code;
}

}  // namespace

// Edits a copy, so Esc and Up drop the changes; Enter, Down, F1 and F10 store them. max_len must
// be at least 1, since a full text has its last character replaced.
int GET_STRING(Program& p, int x, int y, int max_len, char* pb, size_t pb_size) {
  pc::Screen& s = p.pc.screen;
  p.st.RESULT = 0;
  std::string work(pb, strnlen(pb, pb_size));
  for (;;) {
    std::string shown = padded(work, 35);
    shown.resize(static_cast<size_t>(max_len), ' ');
    s.gotoxy(x, y);
    s.cputs(screen_safe(shown));
    // A text longer than the field (written by another program) keeps the
    // cursor just after the field rather than beyond the row.
    int current = static_cast<int>(std::min(work.size(), static_cast<size_t>(max_len)));
    s.gotoxy(x + current, y);

    Typed t = read_input(p.pc);
    switch (t.input) {
      case Input::F10:
        store_text(pb, pb_size, work);
        p.st.SAVE = 1;
        return kEndForm;
      case Input::F1:
        store_text(pb, pb_size, work);
        return kEndForm;
      case Input::Backspace:
        if (!work.empty()) work.pop_back();
        break;
      case Input::Blank:
      case Input::Printable:
        // With max_len 4, typing X after "ABCD" gives "ABCX".
        if (work.size() >= static_cast<size_t>(max_len))
          work.back() = t.ch;
        else
          work.push_back(t.ch);
        break;
      case Input::Esc:
      case Input::Up:
        return kPrevField;
      case Input::Enter:
      case Input::Down:
        store_text(pb, pb_size, work);
        return kNextField;
      default:
        break;
    }
  }
}

// Up and Down change the value here, so only Enter and Esc move between fields.
int GET_NUMBER(Program& p, int x, int y, int l) {
  pc::Screen& s = p.pc.screen;
  p.st.RESULT = 0;
  s.gotoxy(x, y);
  s.cputs(number_text(l, 2));
  for (;;) {
    switch (read_input(p.pc).input) {
      case Input::Enter:
        return l;
      case Input::F10:
        p.st.RESULT = 1;
        p.st.SAVE = 1;
        return l;
      case Input::F1:
        p.st.RESULT = 1;
        return l;
      case Input::Esc:
        return -1;
      // Only Up and Down change the value, and wrap it; any other key leaves
      // a value from the file as it is, even out of range.
      case Input::Down:
        l = wrap_colour(l + 1);
        break;
      case Input::Up:
        // A 200 from the file becomes 0, because 199 is still above 15.
        l = wrap_colour(l - 1);
        break;
      default:
        break;
    }
    s.gotoxy(x, y);
    s.cputs(number_text(l, 2));
  }
}

// The positions here must agree with those PRINT_SCREEN paints.
int GET_GRID(Program& p) { return number_field(p, 15, 3, p.st.S1.GRIDCOLOR); }
int GET_TOP_COLOR(Program& p) { return number_field(p, 27, 3, p.st.S1.TOP_LINE); }
int GET_BOTTOM_COLOR(Program& p) { return number_field(p, 44, 3, p.st.S1.BOTTOM_LINE); }
int GET_NAME(Program& p) { return number_field(p, 18, 13, p.st.S1.NAME); }

int GET_X_FILE(Program& p) { return text_field(p, 18, 5, 34, p.st.S1.X_FILE); }
int GET_EXT(Program& p) { return text_field(p, 63, 5, 4, p.st.S1.EXT); }
int GET_TOP_FILE(Program& p) { return text_field(p, 18, 7, 34, p.st.S1.TOP_FILE); }
int GET_BOTTOM_FILE(Program& p) { return text_field(p, 18, 9, 34, p.st.S1.BOTTOM_FILE); }
int GET_REC(Program& p) { return text_field(p, 18, 11, 34, p.st.S1.REC); }
int GET_PARM(Program& p) { return text_field(p, 26, 13, 34, p.st.S1.PARM); }
int GET_PROGRAM(Program& p) { return text_field(p, 18, 17, 34, p.st.S1.PROGDIR); }

int GET_SAFE_ESC(Program& p) { return toggle_field(p, p.st.S1.SAFE_ESC, 63, 3); }
int GET_PRINT(Program& p) { return toggle_field(p, p.st.S1.PRINT, 21, 19); }
int GET_EDIT(Program& p) { return toggle_field(p, p.st.S1.EDIT_ONLY, 67, 19); }

int SCR_VALUE(const char* text) {
  // Clamping keeps the later cast to int16_t from changing the value: 40000 gives 32767.
  return std::clamp(pc::text::leading_number(text), int32_t(INT16_MIN), int32_t(INT16_MAX));
}

// The number is edited as text, padded to three places: 5 starts as "  5", already full, so typing
// 7 gives "  7". A negative entry leaves the old value in place.
int GET_SCR(Program& p) {
  char full[16];
  std::snprintf(full, sizeof full, "%3i", p.st.S1.SCREEN_SAVER);
  char text[6] = {};  // at most five characters, as a 16-bit value needs
  std::memcpy(text, full, std::min(std::strlen(full), sizeof text - 1));
  int code = GET_STRING(p, 50, 19, 3, text, sizeof text);
  int value = SCR_VALUE(text);
  if (value >= 0) p.st.S1.SCREEN_SAVER = static_cast<int16_t>(value);
  return code;
}

// These numbers set the order in which the form is walked, and kFieldCount must match the highest.
// An unknown number is passed over without reading a key.
int EDIT_FIELD(Program& p, int w) {
  switch (w) {
    case 1:
      return GET_GRID(p);
    case 2:
      return GET_TOP_COLOR(p);
    case 3:
      return GET_BOTTOM_COLOR(p);
    case 4:
      return GET_SAFE_ESC(p);
    case 5:
      return GET_X_FILE(p);
    case 6:
      return GET_EXT(p);
    case 7:
      return GET_TOP_FILE(p);
    case 8:
      return GET_BOTTOM_FILE(p);
    case 9:
      return GET_REC(p);
    case 10:
      return GET_NAME(p);
    case 11:
      return GET_PARM(p);
    case 12:
      return GET_PROGRAM(p);
    case 13:
      return GET_PRINT(p);
    case 14:
      return GET_SCR(p);
    case 15:
      return GET_EDIT(p);
    default:
      return kNextField;
  }
}

int FORM_LOOP(Program& p, int first_field) {
  int w = first_field;
  int last = w;
  bool time_to_end = false;
  while (!time_to_end) {
    // Esc on field 1 gives 0 and wraps to the last field; going past the last returns to 1.
    if (w == 0) w = kFieldCount;
    if (w == kFieldCount + 1) w = 1;
    last = w;
    int r = EDIT_FIELD(p, w);
    if (r == kPrevField)
      --w;
    else if (r == kNextField)
      ++w;
    else
      time_to_end = true;
    // Needed for the number editors, where F1 and F10 have already moved w on; last still holds
    // the field being edited.
    if (p.st.RESULT == 1) time_to_end = true;
  }
  return last;
}

}  // namespace rgsetup
