/*
 * Keeps ten lines of notes in a file beside a recording, lets the user edit them on a text page
 * and draws them below the recording's first and last window. Both screens take the file name from
 * HISTORY_NAME and load through read_history, which hands the raw bytes to decode_history. The
 * editor works on a history_image in memory; the disk is written when a blank file is created and
 * when F10 saves, both times through encode_history. A file in the old format is thus saved in the
 * current one.
 */
#include "logbook/history.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dialogs/base/dialogs.h"
#include "pc/dos/dos.h"
#include "viewer/core/display.h"
#include "viewer/core/program.h"

namespace logbook {

namespace {

// Lines start at offset 0 in the old format and after the header in the
// current one.
constexpr size_t kHeaderMatch = 4;

void to_text_page(pc::Pc& pc) {
  if (pc.screen.mode() == pc::Mode::Graphics) pc.screen.restorecrtmode();
  pc.screen.textbackground(pc::BLUE);
  pc.screen.textcolor(pc::WHITE);
  pc.screen.clrscr();
}

// The file's date, time and size as the editor's head shows them; zeros when
// the bottom trace has no open file.
void print_file_head(rigtrak::Program& p, const char* sample_name) {
  pc::Screen& s = p.pc.screen;
  pc::dos::FileTime t{};
  long size = 0;
  if (p.ch.bottom.file.is_open()) {
    // A call that fails counts as zero too. A zero date prints as 0/0/1980, since the year is
    // stored as an offset from 1980.
    t = p.ch.bottom.file.file_time().value_or(pc::dos::FileTime{});
    size = p.ch.bottom.file.length().value_or(0);
  }
  s.gotoxy(1, 1);
  // DOS packs the time as 5 bits of hours, 6 of minutes and 5 of two-second steps: 0x6C50 gives
  // 13, 34 and 16, shown as 13:34:32.
  s.cprintf("File time: %u:%.2u:%.2u", unsigned(t.time >> 11), unsigned((t.time >> 5) & 0x3F),
            unsigned((t.time & 0x1F) * 2));
  s.gotoxy(40, 1);
  s.cprintf("File size: %li", size);
  s.gotoxy(1, 2);
  // The packed date holds 7 bits of years since 1980, 4 of month and 5 of day: 0x2C8F prints
  // 4/15/2002.
  s.cprintf("File date: %u/%u/%u", unsigned((t.date >> 5) & 0x0F), unsigned(t.date & 0x1F),
            unsigned((t.date >> 9) + 1980));
  s.gotoxy(40, 2);
  s.cprintf("File Name: %s", sample_name);
}

// Missing is kept apart from Failed because the editor may create a file only when there is none.
enum class ReadHistory { Read, Missing, Failed };

// Reads either format into `image`. A short file is no error.
ReadHistory read_history(const std::string& name, history_image& image, int* sys_errno) {
  pc::Result<pc::dos::File> f = pc::dos::File::open_read(name);
  if (!f) {
    *sys_errno = f.error().sys_errno;
    return f.error().sys_errno == ENOENT ? ReadHistory::Missing : ReadHistory::Failed;
  }
  uint8_t bytes[kHistorySize] = {};
  long got = 0;
  // One read may bring fewer bytes than asked, so it is repeated until the buffer is full or a
  // read brings 0, the end of the file. A whole file in the old format stops at 650.
  while (got < long(kHistorySize)) {
    pc::Result<long> r = f->read(bytes + got, kHistorySize - size_t(got));
    if (!r) {
      *sys_errno = r.error().sys_errno;
      return ReadHistory::Failed;
    }
    if (*r == 0) break;
    got += *r;
  }
  image = decode_history(bytes, size_t(got));
  return ReadHistory::Read;
}

void wait_key(rigtrak::Program& p) { p.pc.read_key(); }

}  // namespace

HistoryBytes encode_history(const history_image& image) {
  HistoryBytes b{};
  // The text takes 29 bytes and its NUL one more, so the mark at offset 35 does not touch it.
  std::memcpy(b.data(), kHistoryHeaderText, std::strlen(kHistoryHeaderText) + 1);
  b[kHistoryEofMarkAt] = 0x1A;
  for (size_t i = 0; i < kHistoryLines; ++i) {
    const size_t at = kHistoryHeaderSize + kHistoryLineSize * i;
    const size_t n = strnlen(image.lines[i], kHistoryLineSize - 1);
    std::memcpy(b.data() + at, image.lines[i], n);  // the rest stays 0
  }
  return b;
}

history_image decode_history(const uint8_t* bytes, size_t n) {
  history_image image;
  size_t from = 0;
  if (n >= kHeaderMatch && std::memcmp(bytes, kHistoryHeaderText, kHeaderMatch) == 0)
    from = kHistoryHeaderSize;
  const size_t avail = n > from ? n - from : 0;
  for (size_t i = 0; i < kHistoryLines; ++i) {
    const size_t at = kHistoryLineSize * i;
    if (at >= avail) break;
    const size_t take = std::min(kHistoryLineSize, avail - at);
    std::memcpy(image.lines[i], bytes + from + at, take);
    image.lines[i][kHistoryLineSize - 1] = '\0';
  }
  return image;
}

std::string HISTORY_NAME(const char* sample_name) {
  const pc::dos::PathParts parts = pc::dos::split_path(sample_name ? sample_name : "");
  return parts.drive + parts.dir + parts.name + ".HST";
}

void HISTORY_EDIT(rigtrak::Program& p, const char* sample_name) {
  pc::Screen& s = p.pc.screen;
  history_image image;
  to_text_page(p.pc);
  if (!sample_name || !sample_name[0]) {
    // Without a recording the name would be a bare ".HST".
    s.cputs("There is no recording in the bottom trace. Press a key.");
    wait_key(p);
    return;
  }
  print_file_head(p, sample_name);
  const std::string name = HISTORY_NAME(sample_name);
  s.gotoxy(3, 3);

  int err = 0;
  ReadHistory got = read_history(name, image, &err);
  if (got == ReadHistory::Missing) {
    s.gotoxy(30, 4);
    s.cputs("Creating new File.");
    const HistoryBytes blank = encode_history(history_image{});
    const pc::dos::SaveOutcome saved = pc::dos::save_file(name, blank.data(), blank.size());
    if (!saved.ok()) {
      s.gotoxy(40, 4);
      s.cputs("ERROR OPEN NEW FILE");
      s.gotoxy(1, 6);
      s.cprintf("%s: %s", name.c_str(), pc::dos::error_text(saved.sys_errno).c_str());
      wait_key(p);
      return;
    }
    // The new file is read back, so a created and an existing file reach the editor the same way.
    got = read_history(name, image, &err);
  }
  if (got != ReadHistory::Read) {
    // An existing file that cannot be read is left alone: editing a blank
    // image and saving it would lose its notes.
    s.gotoxy(1, 4);
    s.cprintf("Could not read %s: %s", name.c_str(), pc::dos::error_text(err).c_str());
    wait_key(p);
    return;
  }

  s.textbackground(pc::GREEN);
  for (size_t i = 0; i < kHistoryLines; ++i) {
    s.gotoxy(10, 6 + int(i));
    s.cprintf("%-60s", image.lines[i]);
  }
  s.textbackground(pc::BLUE);
  s.gotoxy(30, 17);
  s.cputs("Press F10 to save and exit");
  s.textbackground(pc::GREEN);

  int line = 1;
  for (;;) {
    const uint8_t r =
        dialogs::EDIT_LINE(p.pc, 10, 5 + line, kHistoryLineChars, image.lines[line - 1]);
    if (r == dialogs::kEditEnter) {
      if (line < int(kHistoryLines)) ++line;
    } else if (r == dialogs::kEditUp) {
      line = line == 1 ? int(kHistoryLines) : line - 1;
    } else if (r == dialogs::kEditF10) {
      break;
    } else {
      return;  // Esc: the file stays as it is on disk
    }
  }

  // The new image replaces the file through a fresh file renamed over it, so
  // a save that fails keeps the old notes.
  const HistoryBytes bytes = encode_history(image);
  const pc::dos::SaveOutcome saved = pc::dos::save_file(name, bytes.data(), bytes.size());
  if (!saved.ok()) {
    s.textbackground(pc::BLUE);
    s.gotoxy(40, 4);
    s.cputs("ERROR OPEN SAME FILE");
    s.gotoxy(1, 19);
    s.cprintf("Not saved: %s. The old history file is kept.",
              pc::dos::error_text(saved.sys_errno).c_str());
    wait_key(p);
  }
}

void HISTORY_SHOW(rigtrak::Program& p) {
  pc::Screen& s = p.pc.screen;
  s.cleardevice();
  s.setcolor(pc::WHITE);
  char title[120];
  std::snprintf(title, sizeof title, "File Name: %-20s ", p.ch.bottom.name);
  s.outtextxy(1, 1, title);
  rigtrak::DRAW_GRID_TWO_STRIPS(p);

  const int width = p.ch.width;
  // 127 is the zero level: samples that cannot be read stay on a flat line.
  std::vector<uint8_t> window(size_t(width), 127);
  pc::dos::File& f = p.ch.bottom.file;
  const int scale = width == 1200 ? 2 : 1;
  int prev_y = 36 + 127;
  auto draw = [&](int base) {
    for (int i = 0; i < width; ++i) {
      // Halving fits a sample of 0 to 255 into 128 rows: with base 36 the level 127 lands on row
      // 99.
      const int y = base + window[size_t(i)] / 2;
      s.line(i / scale, prev_y, i / scale, y);
      prev_y = y;
    }
  };
  s.setcolor(p.cfg.S.TOP_LINE);
  if (f.is_open() && f.seek(1)) (void)f.read(window.data(), window.size());
  draw(36);
  // Otherwise a short or failed second read would show samples of the first window here.
  std::fill(window.begin(), window.end(), 127);
  if (f.is_open()) {
    const long len = f.length().value_or(0);
    // A file shorter than a window is read from its start.
    if (f.seek(len > width ? len - width : 0)) (void)f.read(window.data(), window.size());
  }
  s.setcolor(p.cfg.S.TOP_LINE);
  draw(136);

  const std::string name = HISTORY_NAME(p.ch.bottom.name);
  history_image image;
  int err = 0;
  if (read_history(name, image, &err) != ReadHistory::Read) {
    s.gotoxy(1, 17);
    s.cprintf("\n\rError finding %s ", name.c_str());
    s.cprintf("\n\rNo history file to display.....");
    return;
  }
  s.setcolor(pc::WHITE);
  for (size_t i = 0; i < kHistoryLines; ++i) s.outtextxy(150, 260 + 20 * int(i), image.lines[i]);
}

}  // namespace logbook
