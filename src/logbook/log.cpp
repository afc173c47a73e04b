#include "logbook/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialogs/base/dialogs.h"
#include "logbook/base/log_record.h"
#include "pc/base/bytes.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace logbook {

namespace {

using rigtrak::Program;

void to_text_page(Program& p) {
  pc::Screen& s = p.pc.screen;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.textcolor(pc::WHITE);
  s.textbackground(pc::BLUE);
  s.clrscr();
}

// "text: the system's description", as a failed call is reported on screen.
void print_error_report(Program& p, const char* text, int sys_errno) {
  p.pc.screen.printf("%s: %s\n", text, pc::dos::error_text(sys_errno).c_str());
}

void wait_key(Program& p) {
  if (p.pc.getch() == 0) p.pc.getch();
}

}  // namespace

pc::Status WRITE_LOG_ENTRY(Program& p, pc::dos::File& log, int16_t count, uint32_t position,
                           uint32_t previous, LogWriteErrors errors) {
  const pc::TimeOfDay t = p.pc.clock().time_of_day();
  const pc::Date d = p.pc.clock().date();
  log_entry& e = p.log.current_entry;
  e.hour = uint8_t(t.hour);
  e.minute = uint8_t(t.minute);
  e.day = uint8_t(d.day);
  e.month = uint8_t(d.month);
  e.position = position;
  pc::bytes::set_field(e.name, "NOT TESTED");

  uint8_t b[kLogEntrySize];
  encode_log_entry(e, b);
  // A short write goes on with the rest: only a write that stores nothing
  // more says why the record does not fit.
  long put = 0;
  pc::Error err{"Writting log", ENOSPC};
  while (put < kLogEntrySize) {
    pc::Result<long> n = log.write(b + put, size_t(kLogEntrySize - put));
    if (!n.ok()) {
      err = n.error();
      break;
    }
    if (*n == 0) break;
    put += *n;
  }
  const bool ok = put == kLogEntrySize;
  if (!ok) {
    // A short write leaves part of a record: cut it off, so that every later
    // record still starts at a multiple of 24 bytes.
    if (put > 0) {
      long end = log.seek(0, SEEK_END).value_or(0);
      long whole = end - end % kLogEntrySize;
      if (log.truncate(whole).ok()) (void)log.seek(whole);
    }
    if (errors == LogWriteErrors::Shown) dialogs::SHOW_ERROR(p.pc, 200, "Writting log", err);
  }
  pc::Screen& s = p.pc.screen;
  s.cprintf("Pos: %5li    # of Trans: %3i", long(position / 10000u), int(count));
  s.cprintf("     Length: %3lu", static_cast<unsigned long>((position - previous) / 10000u));
  s.cprintf("  Time: %02u:%02u\n\r", unsigned(e.hour), unsigned(e.minute));
  if (!ok) return err;
  return pc::ok_status();
}

uint8_t NEXT_TRANSMISSION(Program& p) {
  pc::Result<pc::dos::File> log = pc::dos::File::open_read(p.ch.log_name);
  if (!log.ok()) {
    p.pc.screen.cprintf("COULD NOT OPEND FILE");
    return 0;
  }
  const int32_t remembered = rigtrak::GET_BOTTOM_POS(p);
  if (p.ch.trans_no >= kLastRecord) return 0;  // beyond what trans_no can address
  ++p.ch.trans_no;
  log_entry e;
  const bool read = read_log_entry(*log, p.ch.trans_no, &e);
  if (read) p.log.current_entry = e;
  if (!read || ends_log(e)) {
    rigtrak::SET_BOTTOM_POS(p, remembered);
    --p.ch.trans_no;
    return 0;
  }
  rigtrak::SET_BOTTOM_POS(p, int32_t(e.position));
  return 1;
}

uint8_t PREVIOUS_TRANSMISSION(Program& p) {
  if (p.ch.trans_no <= 0) {
    rigtrak::SET_BOTTOM_POS(p, 0);
    return 0;
  }
  --p.ch.trans_no;
  pc::Result<pc::dos::File> log = pc::dos::File::open_read(p.ch.log_name);
  if (!log.ok()) {
    ++p.ch.trans_no;
    return 0;
  }
  log_entry e;
  if (read_log_entry(*log, p.ch.trans_no, &e)) p.log.current_entry = e;
  // A record that cannot be read (the log shrank under us) leaves
  // current_entry as it was, and the trace goes to that record's position.
  rigtrak::SET_BOTTOM_POS(p, int32_t(p.log.current_entry.position));
  return 1;
}

// Steps trans_no on record by record, up to the largest record number,
// keeping each record read in current_entry, until `stop` says so or a
// record cannot be read.
template <typename Stop>
void step_records(Program& p, pc::dos::File& log, Stop stop) {
  while (p.ch.trans_no < kLastRecord) {
    ++p.ch.trans_no;
    log_entry e;
    if (!read_log_entry(log, p.ch.trans_no, &e)) return;
    p.log.current_entry = e;
    if (stop(e)) return;
  }
}

uint8_t LOG_END(Program& p) {
  p.ch.trans_no = 0;
  pc::Result<pc::dos::File> log = pc::dos::File::open_read(p.ch.log_name);
  if (log.ok()) {
    step_records(p, *log, [](const log_entry& e) { return ends_log(e); });
  }
  const long length = p.ch.bottom.file ? p.ch.bottom.file.length().value_or(0) : 0;
  rigtrak::SET_BOTTOM_POS(p, int32_t(length - p.ch.width + 5));
  return 1;
}

void LOG_PAGE(Program& p, long first, long selected, long rows) {
  pc::Screen& s = p.pc.screen;
  log_row page[kPageRows];
  int shown = 0;
  uint32_t previous = 0;
  pc::Result<pc::dos::File> log = pc::dos::File::open_read(p.ch.log_name);
  if (log.ok()) {
    log_entry e;
    if (first > 0 && read_log_entry(*log, first - 1, &e)) previous = e.position;
    for (long k = first; k < rows && shown < kPageRows; ++k) {
      if (!read_log_entry(*log, k, &e) || ends_log(e)) break;
      log_row& r = page[shown];
      r.col = 5;
      r.row = int16_t(4 + shown);
      r.number = int16_t(k);
      r.position = e.position;
      r.hour = e.hour;
      r.minute = e.minute;
      r.day = e.day;
      r.month = e.month;
      std::memcpy(r.name, e.name, sizeof r.name);
      ++shown;
    }
  }
  s.textcolor(pc::WHITE);
  s.clrscr();
  s.cprintf("FILE: %s\n\r", p.ch.log_name);
  s.cprintf("     Trans#  POS          Time     Date      Name             Seconds \n\r");
  s.cprintf("%s\n\r", std::string(75, '=').c_str());
  s.textcolor(pc::YELLOW);
  for (int i = 0; i < shown; ++i) {
    const log_row& r = page[i];
    s.gotoxy(r.col, r.row);
    s.textcolor(r.number == selected ? pc::WHITE : pc::YELLOW);
    char name[sizeof r.name + 1] = {};
    std::memcpy(name, r.name, strnlen(r.name, sizeof r.name));
    s.cprintf(" %2i ", int(r.number));
    s.cprintf("     %-10lu   %02i:%02i    %02i/%02i    %-16s    %-li\n\r",
              static_cast<unsigned long>(r.position), int(r.hour), int(r.minute), int(r.month),
              int(r.day), name, long((r.position - previous) / 10000u));
    previous = r.position;
  }
}

uint8_t LOG_LIST(Program& p) {
  pc::Screen& s = p.pc.screen;
  to_text_page(p);
  s.cprintf("Loading File : %s ", p.ch.log_name);
  s.gotoxy(1, 2);
  long rows = 0;     // records up to and with the closing one
  bool cut = false;  // a log longer than trans_no reaches: listed up to kLastRecord
  // A recording cut off (a power cut) leaves no closing record: its whole
  // records are listed, and the page says what is missing.
  bool open_end = false;
  {
    pc::Result<pc::dos::File> log = pc::dos::File::open_read(p.ch.log_name);
    if (!log.ok()) {
      s.cprintf("File: %i ", -1);
      print_error_report(p, "Can not open file", log.error().sys_errno);
      wait_key(p);
      return 0;
    }
    // Sequential reads: the whole log once, to find where it ends.
    for (;;) {
      uint8_t b[kLogEntrySize];
      pc::Result<long> n = log->read(b, sizeof b);
      if (n.ok() && *n < kLogEntrySize && rows > 0) {
        open_end = true;
        break;
      }
      if (!n.ok() || *n < kLogEntrySize) {
        log->reset();
        s.printf("Max File %i \n\r", 20);
        // A read that comes up short has no system error to name.
        if (n.ok())
          s.printf("Can not read log file : The log ends without its closing record\n");
        else
          print_error_report(p, "Can not read log file ", n.error().sys_errno);
        wait_key(p);
        return 0;
      }
      ++rows;
      if (ends_log(decode_log_entry(b))) break;
      if (rows > kLastRecord) {
        cut = true;
        break;
      }
    }
  }
  const long last = cut || open_end ? rows - 1 : rows - 2;  // the last transmission
  auto page = [&](long first, long selected) {
    LOG_PAGE(p, first, selected, rows);
    if (!open_end) return;
    s.gotoxy(1, 25);
    s.textcolor(pc::LIGHTRED);
    s.cprintf("The log has no closing record (the recording was cut off): listed to its end.");
  };
  long selected = 1;
  if (selected > last) selected = last;
  page(0, selected);
  for (;;) {
    int ch = p.pc.getch();
    int scan = 0;
    if (ch == 0) scan = p.pc.getch();
    bool done = false;
    if (ch == 13) {
      p.ch.trans_no = int16_t(selected - 1 < 0 ? 0 : selected - 1);
      NEXT_TRANSMISSION(p);
      done = true;
    } else if (ch == 27) {
      done = true;
    } else if (ch == 0) {
      switch (scan) {
        case pc::scan::Up:
          --selected;
          break;
        case pc::scan::Down:
          ++selected;
          break;
        case pc::scan::Home:
          selected = 1;
          break;
        case pc::scan::End:
          selected = last;
          break;
        case pc::scan::PgUp:
          selected -= kPageRows;
          break;
        case pc::scan::PgDn:
          selected += kPageRows;
          break;
        default:
          break;
      }
    }
    if (selected < 1) selected = 1;
    if (selected > last) selected = last;
    page((selected / kPageRows) * kPageRows, selected);
    if (done) break;
  }
  return 1;
}

uint8_t FIND_LOG_TIME(Program& p) {
  pc::Screen& s = p.pc.screen;
  to_text_page(p);
  s.cprintf("Enter the time to find min only: ");
  char answer[11] = "0";
  dialogs::EDIT_LINE(p.pc, 37, 1, 10, answer);
  const char* c = answer;
  while (*c == ' ') ++c;
  long wanted = 0;
  for (; *c >= '0' && *c <= '9'; ++c) wanted = wanted * 10 + (*c - '0');

  pc::Result<pc::dos::File> log = pc::dos::File::open_read(p.ch.log_name);
  if (!log.ok()) {
    s.cprintf("COULD NOT OPEND FILE");
    return 1;
  }
  step_records(p, *log, [wanted](const log_entry& e) { return e.minute >= wanted || ends_log(e); });
  log->reset();
  --p.ch.trans_no;
  NEXT_TRANSMISSION(p);
  return 1;
}

}  // namespace logbook
