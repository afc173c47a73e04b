#include "logbook/clips.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "dialogs/base/dialogs.h"
#include "pc/dos/dos.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace logbook {

namespace {

using pc::dos::File;

// Every copy goes through the transfer buffer in pieces no larger than it.
constexpr long kTransferBytes = pc::ConventionalMemory::kDmaAreaSize;
static_assert(kClipChunkBytes <= kTransferBytes);

void to_text_page(pc::Pc& pc) {
  if (pc.screen.mode() == pc::Mode::Graphics) pc.screen.restorecrtmode();
  pc.screen.textbackground(pc::BLUE);
  pc.screen.textcolor(pc::WHITE);
  pc.screen.clrscr();
}

// A message on `row` that waits for a key; the command then ends.
void refuse(rigtrak::Program& p, int row, const char* text) {
  p.pc.screen.gotoxy(1, row);
  p.pc.screen.cprintf("%s Press a key.", text);
  p.pc.read_key();
}

// Leading blanks and a sign, then digits up to the first other character;
// 0 without digits. Saturates just past what an address can be, so that a
// number too large is seen as such and not cut down to one that fits.
int64_t read_number(const char* s) {
  while (*s == ' ') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  while (*s >= '0' && *s <= '9')
    v = std::min<int64_t>(v * 10 + (*s++ - '0'), int64_t(INT32_MAX) + 1);
  return negative ? -v : v;
}

// Asks an address on `row` with `def` in the answer field. Esc or an answer
// of 0 ends the command (false).
bool ask_address(rigtrak::Program& p, int row, const char* prompt, int32_t def, int32_t* out) {
  p.pc.screen.gotoxy(1, row);
  p.pc.screen.cputs(prompt);
  char answer[16];
  std::snprintf(answer, sizeof answer, "%ld", static_cast<long>(def));
  if (dialogs::EDIT_LINE(p.pc, 35, row, 10, answer) == dialogs::kEditEsc) return false;
  const int64_t v = read_number(answer);
  // Positions are 32-bit: a recording's samples past 2 GiB cannot be reached.
  if (v > INT32_MAX) {
    refuse(p, row + 1, "An address above 2147483647 cannot be reached.");
    return false;
  }
  *out = int32_t(std::max<int64_t>(v, INT32_MIN));
  return *out != 0;
}

// A range must run forward from a real address; otherwise says why on `row`.
bool range_ok(rigtrak::Program& p, int row, int32_t start, int32_t end) {
  if (start < 0) {
    refuse(p, row, "An address cannot be negative.");
    return false;
  }
  if (end <= start) {
    refuse(p, row, "The ending address must be after the starting address.");
    return false;
  }
  return true;
}

bool is_bottom_file(rigtrak::Program& p, const char* name) {
  std::error_code ec;
  return std::filesystem::equivalent(pc::dos::host_path(name), pc::dos::host_path(p.ch.bottom.name),
                                     ec) &&
         !ec;
}

struct QuestionRows {
  int name_row;
  int question_row;
  const char* question;
  bool clear_prompt_lines;  // after the key of the replace question
};

// The output name and file: a new file, or an old one the user agreed to
// replace. Nothing when the command ends here.
std::optional<File> ask_output(rigtrak::Program& p, const QuestionRows& q) {
  pc::Screen& s = p.pc.screen;
  char* name = p.ch.new_file_name;
  for (;;) {
    s.gotoxy(1, q.name_row);
    s.cputs("Enter file name: ");
    if (dialogs::EDIT_LINE(p.pc, 35, q.name_row, 25, name) == dialogs::kEditEsc) return {};
    if (name[0] == '0') return {};
    if (name[0] == '\0') continue;
    // Replacing the recording being read would empty it before the copy.
    if (is_bottom_file(p, name)) {
      s.gotoxy(1, q.question_row);
      s.cputs("That is the bottom recording; choose another name.");
      continue;
    }
    if (!pc::dos::exists(name)) {
      pc::Result<File> f = File::create(name);
      if (!f) {
        dialogs::SHOW_ERROR(p.pc, 1000, name, f.error());
        return {};
      }
      return std::move(*f);
    }
    s.gotoxy(10, q.question_row);
    s.cputs(q.question);
    const pc::Key k = p.pc.read_key();
    if (q.clear_prompt_lines) {
      dialogs::CLEAR_PROMPT_LINES(p.pc);
      s.textbackground(pc::BLUE);
      s.textcolor(pc::WHITE);
    }
    if (k.ch == 27) return {};
    if (std::toupper(k.ch) == 'Y') {
      pc::dos::remove(name);
      pc::Result<File> f = File::create(name);
      if (!f) {
        dialogs::SHOW_ERROR(p.pc, 1000, name, f.error());
        return {};
      }
      return std::move(*f);
    }
    // Any other key: the name again, without the old question.
    s.gotoxy(1, q.question_row);
    s.cputs(std::string(79, ' '));
  }
}

struct Copied {
  long written = 0;
  int sys_errno = 0;  // of a failed seek, read or write; 0 for the end of the file

  // What page 1200 names: the failed call's error, or for a range that ran
  // past the end of the recording "No data available", not "Success".
  int page_errno() const { return sys_errno != 0 ? sys_errno : ENODATA; }
};

// Copies `length` bytes from `start` of the bottom file to `out` in pieces of
// at most `chunk` bytes through the transfer buffer. Stops early at the end
// of the bottom file or at a short write; only bytes read are written.
Copied copy_range(rigtrak::Program& p, File& out, int32_t start, long length, long chunk) {
  uint8_t* buf = p.pc.memory.dma_area();
  chunk = std::min(chunk, kTransferBytes);
  File& src = p.ch.bottom.file;
  Copied c;
  if (pc::Result<long> r = src.seek(start); !r) {
    c.sys_errno = r.error().sys_errno;
    return c;
  }
  while (c.written < length) {
    const long want = std::min(chunk, length - c.written);
    pc::Result<long> got = src.read(buf, size_t(want));
    if (!got) {
      c.sys_errno = got.error().sys_errno;
      break;
    }
    if (*got == 0) break;
    // A short write is tried again for the rest, so that a full disk shows
    // as the error of the write that failed.
    long put_total = 0;
    while (put_total < *got) {
      pc::Result<long> put = out.write(buf + put_total, size_t(*got - put_total));
      if (!put) {
        c.sys_errno = put.error().sys_errno;
        break;
      }
      if (*put == 0) break;
      put_total += *put;
    }
    c.written += put_total;
    if (put_total < *got || *got < want) break;
  }
  return c;
}

// Closes the output; a failed close means bytes may be missing.
bool close_output(File& out, int* sys_errno) {
  pc::Status st = out.close();
  if (!st) *sys_errno = st.error().sys_errno;
  return st.ok();
}

bool have_bottom_file(rigtrak::Program& p) {
  if (p.ch.bottom.file.is_open()) return true;
  refuse(p, 1, "There is no recording in the bottom trace to copy from.");
  return false;
}

}  // namespace

void EXPORT_RANGE(rigtrak::Program& p) {
  to_text_page(p.pc);
  if (!have_bottom_file(p)) return;
  int32_t start = 0, end = 0;
  if (!ask_address(p, 1, "Enter Starting Address: ", p.ch.start_mark, &start)) return;
  if (!ask_address(p, 3, "Enter Ending Address: ", p.ch.end_mark, &end)) return;
  if (!range_ok(p, 4, start, end)) return;
  std::optional<File> out = ask_output(p, {5, 7, "Do you want to replace it? (Y/N):\n\r", false});
  if (!out) return;

  const long length = long(end) - long(start);
  if (length >= kClipChunkBytes)
    p.pc.screen.cprintf("\n\r         Saving Long File: %li\n\r", length);
  Copied c = copy_range(p, *out, start, length, kClipChunkBytes);
  // A range past the end of the file keeps the bytes read and says so.
  const bool closed = close_output(*out, &c.sys_errno);
  if (c.written != length || !closed)
    dialogs::SHOW_ERROR(p.pc, 1200, p.ch.new_file_name, c.page_errno());
}

void EXPORT_TWO_RANGES(rigtrak::Program& p) {
  to_text_page(p.pc);
  if (!have_bottom_file(p)) return;
  int32_t start1 = 0, end1 = 0, start2 = 0, end2 = 0;
  if (!ask_address(p, 1, "Enter Starting Address1: ", p.ch.start_mark, &start1)) return;
  if (!ask_address(p, 3, "Enter Ending Address1: ",
                   rigtrak::add_saturating(start1, kClipDefaultWidth), &end1))
    return;
  if (!range_ok(p, 4, start1, end1)) return;
  if (!ask_address(p, 5, "Enter Starting Address2: ",
                   rigtrak::add_saturating(p.ch.end_mark, -kClipDefaultWidth), &start2))
    return;
  if (!ask_address(p, 7, "Enter Ending Address2: ",
                   rigtrak::add_saturating(start2, kClipDefaultWidth), &end2))
    return;
  if (!range_ok(p, 8, start2, end2)) return;
  std::optional<File> out = ask_output(p, {9, 11, "Do you want to replace it? (Y/N):", true});
  if (!out) return;

  p.pc.screen.gotoxy(1, 12);
  p.pc.screen.cputs("SAVING PLEASE WAIT.......");
  // A range longer than the transfer buffer is copied in pieces of it.
  const long length1 = long(end1) - long(start1);
  Copied c = copy_range(p, *out, start1, length1, kTransferBytes);
  if (c.written != length1) {
    close_output(*out, &c.sys_errno);
    dialogs::SHOW_ERROR(p.pc, 1200, p.ch.new_file_name, c.page_errno());
    return;
  }
  const long length2 = long(end2) - long(start2);
  c = copy_range(p, *out, start2, length2, kTransferBytes);
  const bool closed = close_output(*out, &c.sys_errno);
  if (c.written != length2 || !closed)
    dialogs::SHOW_ERROR(p.pc, 1200, "Error writing LONG FILE", c.page_errno());
}

}  // namespace logbook
