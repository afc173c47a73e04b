/*
 * Shows full-screen error pages and asks the user questions in text mode, reading each key through
 * wait_key. The error pages and the position questions first leave graphics through to_text_page,
 * while the exit question and the prompt-line clearing draw over what is on the screen.
 * FATAL_ERROR tidies up and ends the program, whereas SHOW_ERROR returns to its caller. The two
 * number their errors separately, so the same code means different things to each. Text entry is a
 * loop in EDIT_LINE that leaves changes of the text to edit_step.
 */
#include "dialogs/base/dialogs.h"

#include <cstring>
#include <string>

#include "pc/base/text.h"
#include "pc/dos/dos.h"

namespace dialogs {

namespace {

// The colours are set before clrscr so that the cleared page takes the new background. Nothing
// here goes back to graphics afterwards; that is left to the caller.
void to_text_page(pc::Pc& pc, int fg, int bg) {
  if (pc.screen.mode() == pc::Mode::Graphics) pc.screen.restorecrtmode();
  pc.screen.textcolor(fg);
  pc.screen.textbackground(bg);
  pc.screen.clrscr();
}

// A whole key, extended ones included, so that a function key does not leave
// its scan byte behind to answer the next question.
pc::Key wait_key(pc::Pc& pc) {
  pc::Key k{};
  k.ch = static_cast<uint8_t>(pc.getch());
  // A first value of 0 announces an extended key such as F10, whose scan code follows. Reading
  // twice for an ordinary key would swallow the next keypress, so scan stays 0 for those.
  if (k.ch == 0) k.scan = static_cast<uint8_t>(pc.getch());
  return k;
}

// File names and messages go in as %s arguments, never as the format, so a percent sign in them
// prints as it is. The system error text is shown for codes 100, 200 and 300 only.
void fatal_lines(pc::Pc& pc, const FatalContext& ctx, int code, const char* text,
                 const std::string& dos_error) {
  pc::Screen& s = pc.screen;
  s.cprintf("A fatal error has occurred.\n\r\n\r");
  switch (code) {
    case 100:
    case 200:
      if (code == 100)
        s.cprintf("Could not open config file: %s \n\n\r", text);
      else
        s.cprintf("Could not seek in config file: %s \n\n\r", text);
      s.cprintf("The DOS error reported is: %s\n\n\r", dos_error.c_str());
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("Run RGSETUP %s at the command prompt to\n\n\r", text);
      s.cprintf("correct this problem.\n\n\r");
      break;
    case 300:
      s.cprintf("Could not read in config file: %s\n\n\r", text);
      s.cprintf("The DOS error reported is: %s\n\n\r", dos_error.c_str());
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("Run RGSETUP %s at the command prompt to \n\n\r", text);
      s.cprintf("correct this problem.\n\n\r");
      break;
    case 400:
      s.cprintf("This is not a current config file for RGTK version: %3i.%3i\n\n\r", ctx.ver,
                ctx.dat);
      s.cprintf("This file name was: %s\n\n\r", text);
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("Run RGSETUP %s at the command prompt to\n\n\r", text);
      s.cprintf("correct this problem.\n\n\r");
      break;
    case 500:
      s.cprintf("This program could not find enough Ram\n\n\r");
      s.cprintf("in the memory below 640K.  I was trying to\n\n\r");
      s.cprintf("find space for: %s\n\r\n", text);
      s.cprintf("The program found only: %lu\n\n\r",
                static_cast<unsigned long>(pc.memory.free_bytes()));
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("Please unload all TSR's and run again \n\n\r");
      s.cprintf("or try to allocate more ram for the app.\n\n\r");
      break;
    case 600:
      s.cprintf("This program could not find EGAVGA.BGI driver\n\n\r");
      s.cprintf("please make check that EGAVGA.BGI driver file\n\n\r");
      s.cprintf("is located in the directory specify by\n\n\r");
      s.cprintf("SET RGTK=\n\n\r");
      s.cprintf("Error reported by the system is: %s\n\n\r", text);
      break;
    default:
      s.printf("Unknown Error\n\r");
      break;
  }
  s.cprintf("Please correct this problem and run the program again.\n\r");
}

// Sets the mode and colours and clears the screen on each call, so a repeated call rebuilds the
// page whatever was printed in between.
void show_fatal_page(pc::Pc& pc, const FatalContext& ctx, int code, const char* text,
                     const std::string& dos_error) {
  to_text_page(pc, pc::YELLOW, pc::RED);
  fatal_lines(pc, ctx, code, text, dos_error);
}

}  // namespace

// Takes two keys: the first starts the tidying, the second ends the program with status 1. The
// page must be drawn before the tidying, so that the user sees the error even if a later step goes
// wrong.
void FATAL_ERROR(pc::Pc& pc, const FatalContext& ctx, int code, const char* text, int sys_errno) {
  if (!text) text = "";
  // Taken at once: everything below may make system calls of its own.
  const std::string dos_error = pc::dos::error_text(sys_errno);
  show_fatal_page(pc, ctx, code, text, dos_error);
  // Set before the wait, because the wait may not come back: a headless key script that runs out
  // on this page must end with 1, not 3.
  pc.fatal_page_status = 1;
  wait_key(pc);
  // Both callbacks are optional, and an empty one is skipped. Memory is released last, after the
  // graphics system has closed.
  if (ctx.close_channels) ctx.close_channels();
  pc.screen.closegraph();
  if (ctx.release_memory) ctx.release_memory();
  // The tidying may print (the memory hooks do) or leave a cleared text mode;
  // the page stays readable until the last key and in the terminal afterwards.
  show_fatal_page(pc, ctx, code, text, dos_error);
  wait_key(pc);
  pc.exit_program(1);
}

// Waits for one key and returns, leaving the screen in text mode with yellow on red; a caller that
// was showing graphics has to set its mode and draw again. A code without a case of its own is
// shown by number together with its text.
void SHOW_ERROR(pc::Pc& pc, int code, const char* text, int sys_errno) {
  if (!text) text = "";
  const std::string dos_error = pc::dos::error_text(sys_errno);
  // Points into dos_error, which must therefore stay alive and unchanged until the page is drawn.
  const char* e = dos_error.c_str();
  pc::Screen& s = pc.screen;
  to_text_page(pc, pc::YELLOW, pc::RED);
  s.cprintf("An error has occurred.  This error is not fatal.\n\r\n\r");
  switch (code) {
    case 100:
      s.cprintf("Could not seek in bottom line: %s \n\n\r", text);
      s.cprintf("The DOS error reported is: %s\n\n\r", e);
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("Please reload file in bottom line and try again.\n\n\r");
      break;
    case 200:
      s.cprintf("Could not write in:  %s \n\n\r", text);
      s.cprintf("The DOS error reported is: %s\n\n\r", e);
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("check to see if the drive is full.\n\n\r");
      break;
    case 300:
      s.cprintf("Sound Blaster error: %s\n\n\r", text);
      s.cprintf("The DOS error reported is: %s\n\n\r", e);
      s.cprintf("One possible solution is to:\n\n\r");
      s.cprintf("Check sound card SET BLASTER setup\n\n\r");
      break;
    case 400:
      s.cprintf("This is a memory error: %s\n\n\r", text);
      s.cprintf("Please report this to the programmer");
      break;
    case 500:
      s.cprintf("This program could not open the file: %s \n\n\r", text);
      break;
    case 600:
      s.cprintf("This program could not open the file: %s\n\r\n", text);
      break;
    case 1000:
      s.cprintf("In saving the file: %s\n\r\n", text);
      s.cprintf("I could not create this file.\n\r");
      s.cprintf("The DOS error reported is: %s\n\n\r", e);
      break;
    case 1200:
      s.cprintf("The number of bytes written does not match the number\n\n\r");
      s.cprintf("of bytes read. This may not be an error please check the\n\n\r");
      s.cprintf("file.\n\n\r");
      s.cprintf("The DOS error reported is: %s\n\n\r", e);
      break;
    default:
      s.cprintf("Error: \n\r");
      s.cprintf("Dos ERROR: %s\n\n\r", e);
      s.cprintf("Error Number: %i Error String: %s\n\n\r", code, text);
      break;
  }
  s.cprintf("You may continue running the program by pressing any key...\n\r");
  s.cprintf("If you see this message more than once the program will abort.\n\r");
  wait_key(pc);
}

// F10, Enter and Down copy the edited text back; Up and Esc leave `text` untouched. The buffer
// must hold the smaller of width and 79 characters plus a NUL: ask_pos passes width 10 with 11
// bytes.
uint8_t EDIT_LINE(pc::Pc& pc, int x, int y, int width, char* text) {
  constexpr int kWorkMax = 79;
  constexpr int kPadWidth = 70;
  // Keeps the limit at 1 or more, which edit_step relies on when it replaces the last character.
  if (width < 1) width = 1;
  // Typing never grows the text past width (or the 79 characters of the work
  // buffer). A pre-filled text longer than the field is kept as it is, so
  // that Enter on an untouched value does not cut it; writing it back fits,
  // since it came from the same buffer.
  const int limit = width < kWorkMax ? width : kWorkMax;
  // The length is capped at 79, so at most that much of `text` is read, even when no NUL comes
  // sooner.
  std::string work(text, strnlen(text, static_cast<size_t>(kWorkMax)));
  pc::Screen& s = pc.screen;
  // -1 means still editing. A closing key only sets the result; the loop then draws the field once
  // more, puts the cursor after the text and returns.
  int result = -1;
  for (;;) {
    std::string shown = work;
    // The blanks wipe characters left over from a longer text. With width 10, "42" is padded to 70
    // and then cut to "42" and 8 blanks, so nothing beyond the field is overwritten.
    if (static_cast<int>(shown.size()) < kPadWidth) shown.resize(kPadWidth, ' ');
    shown.resize(static_cast<size_t>(width < kPadWidth ? width : kPadWidth));
    s.gotoxy(x, y);
    s.cputs(shown);
    s.gotoxy(x + static_cast<int>(work.size()), y);
    if (result >= 0) return static_cast<uint8_t>(result);

    const pc::Key k = wait_key(pc);
    if (k.ch == 0 && k.scan == pc::scan::F10) {
      std::memcpy(text, work.c_str(), work.size() + 1);
      result = kEditF10;
    } else if (edit_step(work, limit, k)) {
      // shown at the top of the loop
    } else if (k.ch == 0 && k.scan == pc::scan::Up) {
      result = kEditUp;
    } else if (k.ch == 27) {
      result = kEditEsc;
    } else if (k.ch == 13 || (k.ch == 0 && k.scan == pc::scan::Down)) {
      std::memcpy(text, work.c_str(), work.size() + 1);
      result = kEditEnter;
    }
  }
}

// True means the key was an editing key, even if it changed nothing, as Backspace on an empty
// text; false leaves it to the caller. `limit` must be at least 1.
bool edit_step(std::string& work, int limit, const pc::Key& k) {
  if (k.ch == 8) {
    if (!work.empty()) work.pop_back();
  } else if (k.ch >= 32 && k.ch <= 126) {
    // A full field replaces its last character: with limit 3, typing 4 after "123" gives "124". A
    // longer pre-filled text is treated the same way and does not grow.
    if (static_cast<int>(work.size()) >= limit)
      work.back() = static_cast<char>(k.ch);
    else
      work.push_back(static_cast<char>(k.ch));
  } else if (k.ch == 0 && k.scan == pc::scan::Del) {
    // Del empties the whole text, not just one character.
    work.clear();
  } else {
    return false;
  }
  return true;
}

// Leaves white on black set and the cursor at the top left, ready for a prompt; the earlier
// colours are not put back.
void CLEAR_PROMPT_LINES(pc::Pc& pc) {
  pc::Screen& s = pc.screen;
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLACK);
  const std::string blanks(81, ' ');
  s.gotoxy(1, 1);
  s.cputs(blanks);
  s.gotoxy(1, 2);
  s.cputs(blanks);
  s.gotoxy(1, 1);
}

// Any key but y or Y counts as no, function keys included. The box stays on the screen afterwards,
// so the caller has to redraw what it covers.
bool CONFIRM_EXIT(pc::Pc& pc) {
  pc::Screen& s = pc.screen;
  const int saved_attr = s.text_attr();
  // Bright on blue stands out over any trace colour.
  s.textcolor(pc::YELLOW);
  s.textbackground(pc::BLUE);
  const std::string blanks(40, ' ');
  s.gotoxy(10, 10);
  s.cputs(blanks);
  s.gotoxy(10, 11);
  s.cputs("       Do You want to exit? (y/n) :     ");
  s.gotoxy(10, 12);
  s.cputs(blanks);
  // The attribute holds the foreground in its low four bits and the background in the high four:
  // 0x1E splits into 14 and 1. Restoring before the wait covers both answers.
  s.textcolor(saved_attr & 0x0F);
  s.textbackground((saved_attr >> 4) & 0x0F);
  const pc::Key k = wait_key(pc);
  return k.ch == 'y' || k.ch == 'Y';
}

namespace {

// Up keeps the current position; otherwise the number is read from the buffer, which starts as
// "0".
int32_t ask_pos(pc::Pc& pc, const char* question, int32_t current) {
  to_text_page(pc, pc::WHITE, pc::BLUE);
  pc.screen.gotoxy(1, 1);
  char buffer[11] = "0";
  pc.screen.cputs(question);
  // Both questions are padded to 39 characters, so the field at column 40 follows directly. A
  // reworded question must keep that length or this column must move.
  const uint8_t r = EDIT_LINE(pc, 40, 1, 10, buffer);
  if (r == kEditUp) return current;
  return pc::text::leading_number(buffer);
}

}  // namespace

int32_t ASK_TOP_POS(pc::Pc& pc, int32_t current) {
  return ask_pos(pc, "Please enter new top data position   : ", current);
}

int32_t ASK_BOTTOM_POS(pc::Pc& pc, int32_t current) {
  return ask_pos(pc, "Please enter new bottom data position: ", current);
}

}  // namespace dialogs
