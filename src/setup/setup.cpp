// RGSETUP's program: load or create the file, defaults, the form, then save
// or abort; and the painter of the form's values.
#include "setup/setup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "setup/setup_text.h"

namespace rgsetup {

namespace {

constexpr int kPreviewWidth = 50;
constexpr size_t kPreviewTextMax = 79;

struct Label {
  int x, y;
  const char* text;
};

constexpr Label kLabels[] = {
    {5, 3, "GridColor     TopLine       BottomLine           Safe_ESC"},
    {5, 5, "X_FILE     :"},
    {54, 5, "EXT:"},
    {5, 7, "Top_FILE   :"},
    {5, 9, "Bottom_FILE:"},
    {5, 11, "Rec_name   :"},
    {5, 13, "NAME       :"},
    {21, 13, "PARM"},
    {5, 15, "Rec Shell  :"},
    {5, 17, "Program dir:"},
    {5, 19, "Print First:"},
    {23, 19, "Screen Saver: (0 disable):"},
    {55, 19, "Edit only:"},
};

// The system error report of a failed call: text, colon, blank, the
// system's description, line end. Standard error is this same screen.
void report_error(Program& p, const char* text, int error_number) {
  p.pc.screen.printf("%s: %s\n", text, pc::dos::error_text(error_number).c_str());
}

int fail_after_key(Program& p) {
  p.pc.read_key();
  return 1;
}

void draw_labels(Program& p) {
  pc::Screen& s = p.pc.screen;
  s.gotoxy(5, 1);
  s.cprintf("Setup program for RIGTRAK.  Version %3i.%3i      File %s\n\r\n", VER, DAT,
            screen_safe(p.st.paths.config_path).c_str());
  for (const Label& l : kLabels) {
    s.gotoxy(l.x, l.y);
    s.cputs(l.text);
  }
}

void put_number(pc::Screen& s, int x, int y, int width, int value) {
  s.gotoxy(x, y);
  s.cputs(number_text(value, width));
}

// Cut to the format's width as well, so that a long text written by another
// program cannot run over the labels beside it.
template <size_t N>
void put_text(pc::Screen& s, int x, int y, size_t width, const char (&field)[N]) {
  std::string t = padded(field_text(field), width);
  t.resize(width);
  s.gotoxy(x, y);
  s.cputs(screen_safe(t));
}

void put_flag(pc::Screen& s, int x, int y, int8_t flag, const char* off, const char* on) {
  s.gotoxy(x, y);
  s.cputs(flag == 0 ? off : on);
}

// Reads the file into S1 (a short file leaves the rest zero) or creates it
// with the all-zero record. Returns 0, or the exit status after a failure.
int load_or_create(Program& p) {
  pc::Screen& s = p.pc.screen;
  const config::ConfigPaths& paths = p.st.paths;
  // RIGTRAK refuses paths over 79 characters, so no such file is made here.
  pc::dos::Handle h = pc::dos::kNoHandle;
  if (config::paths_fit(paths))
    h = pc::dos::open_read(paths.config_path);
  else
    errno = ENAMETOOLONG;
  if (h == pc::dos::kNoHandle) {
    int e = errno;
    // Only a missing file is created; one that exists but cannot be opened
    // (no permission) is reported and left alone.
    if (e == ENOENT || e == ENOTDIR) {
      s.printf("Creating new file.....\n\r");
      config::WriteOutcome o = config::WRITE_RECORD_FILE(paths.config_path, p.st.S1);
      if (o.failed == config::WriteStage::Write) {
        report_error(p, "File write error", o.sys_errno);
        s.printf("size: %i\r\n", -1);
        return fail_after_key(p);
      }
      if (!o.ok())
        e = o.sys_errno;
      else {
        s.printf("size: %i", static_cast<int>(o.written));
        p.pc.read_key();
        return 0;
      }
    }
    report_error(p, "File open error", e);
    s.printf("%s %s", screen_safe(paths.config_path).c_str(),
             screen_safe(paths.config_file).c_str());
    return fail_after_key(p);
  }
  uint8_t bytes[config::kRecordSize] = {};
  long n = pc::dos::seek(h, 0, SEEK_SET);
  if (n >= 0) n = pc::dos::read(h, bytes, sizeof bytes);
  int e = errno;
  pc::dos::close(h);
  if (n < 0) {
    report_error(p, "Read error", e);
    return fail_after_key(p);
  }
  p.st.S1 = config::decode(bytes, static_cast<size_t>(n));
  return 0;
}

// Writes S1 beside the file and renames it over the old one, so that a
// failure leaves the old file as it was. A file the user may not write is
// not replaced: read-only means what it says, as it did on DOS.
int save(Program& p) {
  pc::Screen& s = p.pc.screen;
  const std::string& path = p.st.paths.config_path;
  config::WriteOutcome o;
  std::string host = pc::dos::host_path(path);
  if (::access(host.c_str(), W_OK) != 0 && errno != ENOENT) {
    o.failed = config::WriteStage::Create;
    o.sys_errno = errno;
  } else {
    o = config::WRITE_RECORD_FILE(path, p.st.S1);
  }
  if (o.failed == config::WriteStage::Write) {
    report_error(p, "File write error", o.sys_errno);
    s.printf("size: %i %s\r\n", -1, screen_safe(path).c_str());
    return fail_after_key(p);
  }
  if (!o.ok()) {
    report_error(p, "File open error", o.sys_errno);
    s.printf("file name is: %s \n\r", screen_safe(path).c_str());
    return fail_after_key(p);
  }
  s.printf("size: %i\r\n", static_cast<int>(o.written));
  s.printf("File SAVED at %s\n\r", screen_safe(path).c_str());
  return 0;
}

}  // namespace

std::string REC_PREVIEW(const config::setup1& s) {
  // PARM's words as the recorder command takes them: blank-separated, at
  // most seven, each cut to what a command slot holds.
  const std::vector<std::string> words = config::recorder_words(s, 7);
  std::string text;
  for (size_t n = 1; n <= words.size(); ++n) {
    text += ' ';
    if (static_cast<int>(n) == s.NAME)
      text += field_text(s.X_FILE) + field_text(s.EXT);
    else
      text += words[n - 1];
  }
  if (text.size() > kPreviewTextMax) text.resize(kPreviewTextMax);
  std::string line = field_text(s.REC) + " " + padded(text, 32);
  if (line.size() > kPreviewWidth) line.resize(kPreviewWidth);
  return line;
}

void PRINT_SCREEN(Program& p) {
  pc::Screen& s = p.pc.screen;
  const config::setup1& r = p.st.S1;
  s.textbackground(pc::GREEN);
  put_number(s, 15, 3, 2, r.GRIDCOLOR);
  put_number(s, 27, 3, 2, r.TOP_LINE);
  put_number(s, 44, 3, 2, r.BOTTOM_LINE);
  put_flag(s, 63, 3, r.SAFE_ESC, "OFF", " ON");
  put_text(s, 18, 5, 35, r.X_FILE);
  put_text(s, 63, 5, 4, r.EXT);
  put_text(s, 18, 7, 35, r.TOP_FILE);
  put_text(s, 18, 9, 35, r.BOTTOM_FILE);
  put_text(s, 18, 11, 35, r.REC);
  put_number(s, 18, 13, 2, r.NAME);
  put_text(s, 26, 13, 35, r.PARM);
  put_text(s, 18, 17, 35, r.PROGDIR);
  put_flag(s, 18, 19, r.PRINT, "OFF", " ON");
  put_number(s, 50, 19, 3, r.SCREEN_SAVER);
  put_flag(s, 66, 19, r.EDIT_ONLY, "NO ", "YES ");

  s.textbackground(pc::BLUE);
  s.gotoxy(1, 1);
  // Padded to the full width so that a shorter preview leaves nothing of a
  // longer one behind.
  std::string preview = padded(REC_PREVIEW(r), kPreviewWidth);
  s.gotoxy(18, 15);
  s.cputs(screen_safe(preview));
  s.gotoxy(12, 25);
  s.cputs("Press F1 to abort...      F10 to save and exit...");
  s.textbackground(pc::GREEN);
}

int MAIN(Program& p) {
  pc::Screen& s = p.pc.screen;
  SetupState& st = p.st;
  st.SAVE = 0;
  s.clrscr();
  st.paths = config::BUILD_CONFIG_PATH(p.args.empty() ? nullptr : p.args[0].c_str());

  if (int status = load_or_create(p); status != 0) return status;

  if (!config::has_header(st.S1)) config::apply_defaults(st.S1);
  if (st.S1.PRINT > 1) st.S1.PRINT = 0;

  s.textbackground(pc::BLUE);
  s.textcolor(pc::WHITE);
  s.clrscr();
  draw_labels(p);
  PRINT_SCREEN(p);

  FORM_LOOP(p, 1);

  s.textbackground(pc::BLUE);
  s.textcolor(pc::WHITE);
  s.clrscr();
  if (st.SAVE == 0) {
    s.printf("File not saved\n\r");
    s.printf("Operation aborted.\n\r");
    return 0;
  }
  return save(p);
}

}  // namespace rgsetup
