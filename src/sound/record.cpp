#include "sound/record.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "dialogs/base/dialogs.h"
#include "logbook/log.h"
#include "pc/dos/signals.h"
#include "pc/frontend/frontend.h"
#include "sound/base/blaster.h"
#include "sound/free_name.h"
#include "sound/identify.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace sound {

namespace {

using rigtrak::Program;

// ---- stop signals

std::atomic<int> g_stop_signal{0};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_saved[std::size(kStopSignals)];
bool g_installed[std::size(kStopSignals)] = {};

void on_stop_signal(int sig) { g_stop_signal.store(sig); }

// ---- reporting

// An error page. Unattended, nobody is there to press a key: the page is
// answered at once and its text goes to standard error.
void report(Program& p, int code, const char* text, int sys_errno) {
  if (p.record.unattended) p.pc.keyboard.push(pc::Key{27, 0});
  dialogs::SHOW_ERROR(p.pc, code, text, sys_errno);
  if (p.record.unattended) {
    std::fputs(pc::last_text_screen(p.pc.screen).c_str(), stderr);
    std::fflush(stderr);
  }
}

void fail_unattended(Program& p) {
  if (!p.record.unattended) return;
  p.record.end_program = true;
  p.record.exit_status = 1;
}

uint8_t* half_at(Program& p, int16_t next_half) {
  SoundState& s = *p.sound;
  const uint32_t window =
      s.hw.memory().dma_area_linear() + uint32_t(s.capture_window) * kWindowBytes;
  return s.hw.memory().at(window + uint32_t(next_half) * kHalfBytes);
}

void sync(Program& p, RecordingFile& f) {
  const auto t0 = std::chrono::steady_clock::now();
  (void)f.sample.flush();
  (void)f.log.flush();
  p.record.sync_ns +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  ++p.record.syncs;
}

// The log entry, reported the recorder's way: a page that does not wait when
// nobody is there.
void log_entry(Program& p, RecordingFile& f, int16_t count, uint32_t position, uint32_t previous) {
  const pc::Status written = logbook::WRITE_LOG_ENTRY(p, f.log, count, position, previous,
                                                      logbook::LogWriteErrors::ToCaller);
  if (!written) report(p, 200, "Writting log", written.error().sys_errno);
}

// A write of the sample file failed: standard error hears of it when nobody
// watches the screen, once and then at most every kWriteRetellMs.
void write_failed(Program& p, const RecordingFile& f, const std::string& why) {
  RecordState& r = p.record;
  const int64_t now = pc::steady_ms();
  if (r.write_failing_since_ms < 0) r.write_failing_since_ms = now;
  r.write_failure = why;
  if (!r.unattended) return;
  if (r.write_failure_told_ms >= 0 && now - r.write_failure_told_ms < kWriteRetellMs) return;
  r.write_failure_told_ms = now;
  std::fprintf(stderr, "%s: Can not write: %s\n", f.name.c_str(), why.c_str());
  std::fflush(stderr);
}

void write_works_again(Program& p, const RecordingFile& f) {
  RecordState& r = p.record;
  r.write_failing_since_ms = -1;
  r.write_failure_told_ms = -1;
  if (!r.unattended) return;
  std::fprintf(stderr, "%s: writing works again\n", f.name.c_str());
  std::fflush(stderr);
}

// An unattended recording from a file gives a write up after kWriteGiveUpMs:
// the file can be run again, and the end of the input could never come while
// the half that does not fit stays counted.
bool write_given_up(Program& p) {
  const RecordState& r = p.record;
  return r.unattended && r.write_failing_since_ms >= 0 &&
         pc::steady_ms() - r.write_failing_since_ms >= kWriteGiveUpMs && p.sound->hw.input_finite();
}

// A receiver's discriminator output always hisses, even with a carrier:
// halves of exact silence in a row are a squelched receiver (or a gap in a
// file), which the carrier test keeps as a transmission. Said once a run.
void watch_for_silence(Program& p, const RecordingFile& f, const uint8_t* half) {
  RecordState& r = p.record;
  const bool alike = std::memcmp(half, half + 1, kHalfBytes - 1) == 0;
  r.exact_silence_halves = alike ? r.exact_silence_halves + 1 : 0;
  if (r.silence_warned || r.exact_silence_halves < kSilenceWarnHalves) return;
  r.silence_warned = true;
  pc::Screen& scr = p.pc.screen;
  scr.gotoxy(1, 3);
  scr.cprintf("Warning: long runs of exact silence: is the receiver's squelch closed?");
  if (!r.unattended) return;
  std::fprintf(stderr,
               "%s: warning: the input holds long runs of exact silence (a squelched "
               "receiver?), which count as a carrier: record the receiver's unsquelched "
               "discriminator output\n",
               f.name.c_str());
  std::fflush(stderr);
}

// A transmission as long as a file may grow: it ends there (its entry is
// written as the file closes) and goes on in the next file.
bool at_cap(const Program& p, const RecordingFile& f) {
  return f.state == Carrier::BUSY && f.bytes_written >= p.record.file_cap_bytes;
}

void report_cap(Program& p, const RecordingFile& f) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%s reached %lu MiB with the carrier still on: its entry ends there, and the "
                "recording goes on in the next file",
                f.name.c_str(), static_cast<unsigned long>(f.bytes_written >> 20));
  p.record.screen_note = "Carrier still on at the file's size limit: " + f.name + " ended.";
  if (!p.record.unattended) return;
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

// The input is used up and every half it filled has been taken: nothing more
// can come.
bool input_finished(SoundState& s) {
  const pc::hw::CardStatus st = s.hw.card_status();
  return st.input_ended && s.filled_halves.load() == 0 && st.blocks_done <= s.capture_irqs.load();
}

// The system error a sound card page names (the page prints one).
int fault_errno(CardFault fault) {
  switch (fault) {
    case CardFault::NoInterrupts:
      return ETIME;
    case CardFault::InputFailed:
      return EIO;
    default:
      return ENODEV;
  }
}

std::string log_name_for(const char* name) {
  pc::dos::PathParts parts = pc::dos::split_path(name);
  parts.ext = ".LOG";
  return pc::dos::join_path(parts);
}

}  // namespace

// =================================================================== signals

StopSignals::StopSignals() {
  g_stop_signal.store(0);
  // A signal the program was started with ignored (nohup) stays ignored.
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    g_installed[i] = pc::dos::install_signal_handler(kStopSignals[i], on_stop_signal, &g_saved[i]);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    if (g_installed[i]) sigaction(kStopSignals[i], &g_saved[i], nullptr);
}

bool StopSignals::requested() { return g_stop_signal.load() != 0; }
void StopSignals::clear() { g_stop_signal.store(0); }
void StopSignals::request() { g_stop_signal.store(SIGHUP); }

// =================================================================== the command

void RECORD_COMMAND(Program& p) {
  pc::Screen& s = p.pc.screen;
  if (s.mode() == pc::Mode::Graphics) s.restorecrtmode();
  s.clrscr();
  rigtrak::CLOSE_CHANNELS(p);
  const std::string old_bottom = p.ch.bottom.name;
  bool recorded = false;
  // From here on a stop signal ends the recording, also while the input is
  // still being opened.
  StopSignals signals;
  // Closing the window or hanging up the terminal ends the recording as Esc
  // does, and then the program.
  p.pc.on_close = [] {
    StopSignals::request();
    return true;
  };
  // The recording screen takes no typing: no cursor blinks there, which
  // also spares a window four redraws a second for hours.
  const bool cursor_was_visible = s.cursor_visible();
  s.set_cursor_visible(false);
  struct Restore {
    pc::Pc& pc;
    bool cursor;
    ~Restore() {
      pc.on_close = nullptr;
      pc.screen.set_cursor_visible(cursor);
    }
  } restore{p.pc, cursor_was_visible};
  // The input is opened and checked before any file is created: an input
  // that cannot be used takes no recording name.
  const pc::Status input = p.sound->hw.prepare_input([] { return StopSignals::requested(); });
  if (!input) {
    if (StopSignals::requested()) {
      p.record.end_program = true;
    } else {
      const std::string text = "RECORDING: " + input.error().message;
      report(p, 300, text.c_str(), EIO);
      fail_unattended(p);
    }
  } else if (NEXT_FREE_NAME(p, 0)) {
    RECORD_FILES(p, p.ch.new_file_name, p.cfg.S.SQ);
    recorded = true;
  } else {
    report(p, 700, no_free_name_text(), EEXIST);
    fail_unattended(p);
  }
  rigtrak::SET_BOTTOM_NAME(p, recorded ? p.ch.new_file_name : old_bottom.c_str());
  rigtrak::OPEN_CHANNELS(p);
  rigtrak::SET_BOTTOM_POS(p, 0);
}

int RECORD_FILES(Program& p, const char* name, uint8_t sq) {
  pc::Screen& s = p.pc.screen;
  const int shown = sq < 10 ? 10 : sq;
  std::string current = name;
  for (;;) {
    s.textcolor(pc::WHITE);
    s.textbackground(pc::BLUE);
    s.clrscr();
    s.cprintf("RIGTRAK internal Version 2.0\n\r");
    s.cprintf("File name: %-45s    ", current.c_str());
    s.cprintf("Squelch setting = %i\n\r\n\n", shown);
    if (!p.record.screen_note.empty()) {
      s.gotoxy(1, 3);
      s.cprintf("%.79s", p.record.screen_note.c_str());
      p.record.screen_note.clear();
      s.gotoxy(1, 5);
    }
    const int result = RECORD_FILE(p, current.c_str());
    if (result == kStopRecording) return 0;
    if (result == kNextFreeName) {
      if (!NEXT_FREE_NAME(p, p.record.continue_number)) {
        report(p, 700, no_free_name_text(), EEXIST);
        fail_unattended(p);
        return 0;
      }
      current = p.ch.new_file_name;
    }
  }
}

int RECORD_FILE(Program& p, const char* name) {
  pc::Screen& scr = p.pc.screen;
  SoundState& s = *p.sound;
  RecordingFile f;
  f.name = name;
  s.filled_halves.store(0);

  if (!p.pc.memory.check()) {
    report(p, 400, "Heap corrupted.", 0);
    fail_unattended(p);
    return kStopRecording;
  }

  pc::dos::remove(name);
  {
    pc::Result<pc::dos::File> sample = pc::dos::File::create(name);
    if (!sample.ok()) {
      report(p, 600, name, sample.error().sys_errno);
      fail_unattended(p);
      return kStopRecording;
    }
    f.sample = std::move(*sample);
  }
  const std::string log_name = log_name_for(name);
  pc::dos::remove(log_name);
  {
    pc::Result<pc::dos::File> log = pc::dos::File::create(log_name);
    if (!log.ok()) {
      f.sample.reset();
      report(p, 600, name, log.error().sys_errno);
      fail_unattended(p);
      return kStopRecording;
    }
    f.log = std::move(*log);
    // rgident --write-names refuses a log held so.
    (void)pc::dos::try_lock(f.log.handle());
  }

  ++p.record.files_started;

  scr.gotoxy(1, 5);
  log_entry(p, f, 0, 1, 1);
  RecordingNames names(p, name, log_name);
  f.names = &names;
  if (p.main.card_setup == 1) SETUP_MIXER(s);
  const int code = PARSE_BLASTER(s, "BLASTER", s.sb_config);
  if (code != 0) report(p, 300, "RECORDING", ENODEV);
  scr.gotoxy(1, 24);
  scr.cprintf(" ESC to save and exit recording.           N to save file goto next file name.\n\r");
  scr.cprintf("                 B  blank file continue to record to this file.");
  if (code != 0) {
    f.sample.reset();
    f.log.reset();
    fail_unattended(p);
    return kStopRecording;
  }

  const CaptureWindow window = CHOOSE_CAPTURE_WINDOW(s);
  const bool installed = INSTALL_CAPTURE_IRQ(s, s.sb_config, &CAPTURE_IRQ_HANDLER);
  const bool started = installed && START_CAPTURE(s, s.sb_config, window.page, window.offset);

  int result = kStopRecording;
  CardFault fault = started ? CardFault::None : CHECK_CAPTURE(s);
  // A capture that could not start is always reported (a line or channel
  // without a row in the tables counts as a wrong BLASTER setting).
  if (!started && fault == CardFault::None) fault = CardFault::NoInterrupts;
  const bool live = s.hw.input_pacing() != pc::audio::Pacing::Fast;
  f.sync_each_entry = live || !s.hw.input_finite();
  if (started) {
    for (;;) {
      STORE_HALVES(p, f);
      names.show(p);
      if (StopSignals::requested()) {
        p.record.end_program = true;
        result = kStopRecording;
        break;
      }
      fault = CHECK_CAPTURE(s);
      if (fault != CardFault::None) {
        result = kStopRecording;
        break;
      }
      if (write_given_up(p)) {
        p.record.end_program = true;
        p.record.exit_status = 1;
        result = kStopRecording;
        break;
      }
      if (p.record.unattended && input_finished(s)) {
        p.record.end_program = true;
        result = kStopRecording;
        break;
      }
      bool stop = false;
      if (p.pc.kbhit()) {
        int key = p.pc.getch();
        if (key == 0) {
          p.pc.getch();  // an extended key: ignored
        } else {
          key = std::toupper(key);
          if (key == 27) {
            result = kStopRecording;
            stop = true;
          } else if (key == 'B') {
            result = kSameNameAgain;
            stop = true;
          } else if (key == 'N') {
            result = kNextFreeName;
            stop = true;
          }
        }
      }
      if (f.bytes_written > kSizeRuleBytes && f.state == Carrier::IDLE) {
        result = kNextFreeName;
        stop = true;
      }
      if (at_cap(p, f)) {
        report_cap(p, f);
        result = kNextFreeName;
        stop = true;
      }
      if (stop) break;
      // Nothing to take: wait for the card rather than spin. A live card
      // fills a half a second, so the keys are looked at every kLivePollMs.
      if (s.filled_halves.load() == 0) WAIT_FOR_HALF(s, live ? kLivePollMs : 20);
    }
  }

  DSP_WRITE(s, s.sb_config, 0xD0);
  // A handler never installed has no old vector to put back.
  if (installed) REMOVE_CAPTURE_IRQ(s, s.sb_config);
  if (fault != CardFault::None) {
    const std::string text = "RECORDING: " + card_fault_text(s, fault);
    report(p, 300, text.c_str(), fault_errno(fault));
    fail_unattended(p);
    result = kStopRecording;
  }

  // The transmission in progress gets its entry (its end is the file's
  // length), so that every sample kept belongs to a logged transmission.
  if (result != kSameNameAgain && f.state == Carrier::BUSY &&
      f.bytes_written > f.bytes_at_last_entry) {
    ++f.transmissions;
    scr.gotoxy(1, f.screen_row);
    log_entry(p, f, f.transmissions, f.bytes_written, f.bytes_at_last_entry);
    names.ended(p, f.transmissions, f.bytes_written, f.bytes_at_last_entry, f.screen_row);
    f.bytes_at_last_entry = f.bytes_written;
    if (f.screen_row < 25) ++f.screen_row;
  }
  const uint32_t kept = f.bytes_written;
  f.bytes_written = 0;
  f.bytes_at_last_entry = 0;
  log_entry(p, f, f.transmissions, 0, 0);
  sync(p, f);
  // Capture has stopped: waiting for the last names loses no half.
  names.finish(p);
  f.names = nullptr;
  (void)f.sample.close();
  (void)f.log.close();

  // A later file of an unattended run that kept nothing (the size rule or N
  // just before the end) is no recording: it goes with its log. The first
  // stays, its log saying when the recording ran.
  const bool nothing_kept = kept == 0 && f.transmissions == 0;
  if (p.record.unattended && nothing_kept && p.record.files_started > 1 &&
      result != kSameNameAgain) {
    pc::dos::remove(name);
    pc::dos::remove(log_name);
    // The viewer is handed the last file that is there.
    if (!p.record.last_kept_name.empty())
      std::snprintf(p.ch.new_file_name, sizeof p.ch.new_file_name, "%s",
                    p.record.last_kept_name.c_str());
  } else if (p.record.unattended && result != kSameNameAgain) {
    p.record.last_kept_name = name;
    char line[200];
    std::snprintf(line, sizeof line, "%s: %i transmission%s, %lu s kept", name,
                  int(f.transmissions), f.transmissions == 1 ? "" : "s",
                  static_cast<unsigned long>(kept / 10000u));
    p.record.summary += line;
    if (p.record.identify)
      p.record.summary += ", " + std::to_string(names.named()) + " named (longest search " +
                          std::to_string(names.longest_search_ns() / 1000000) + " ms)";
    // Whatever ended it, halves were not kept: the run did not succeed.
    if (p.record.write_failing_since_ms >= 0) {
      p.record.summary += "; ended: Can not write: " + p.record.write_failure;
      p.record.exit_status = 1;
    }
    p.record.summary += "\n";
  }
  return result;
}

void STORE_HALVES(Program& p, RecordingFile& f) {
  SoundState& s = *p.sound;
  pc::Screen& scr = p.pc.screen;
  // The halves filled when the call began: a fast card refills one while
  // another is taken, and a pass that went on with those would keep the size
  // rule waiting past the end of the transmission it is for.
  for (int16_t counted = s.filled_halves.load();
       counted > 0 && s.filled_halves.load() > 0 && !at_cap(p, f); --counted) {
    const uint8_t* half = half_at(p, f.next_half);
    const Carrier before = f.state;
    bool write = false;
    if (CARRIER_PRESENT(p, half)) {
      f.state = Carrier::BUSY;
      write = true;
    } else if (f.state == Carrier::BUSY) {
      f.ended = true;
      write = true;
    }
    if (write) {
      // A short write goes on with the rest: only a write that stores
      // nothing more says why the half does not fit.
      long stored = 0;
      int e = 0;
      while (stored < long(kHalfBytes)) {
        pc::Result<long> n = f.sample.write(half + stored, size_t(kHalfBytes - stored));
        if (!n.ok()) {
          e = n.error().sys_errno;
          break;
        }
        if (*n == 0) {
          e = ENOSPC;
          break;
        }
        stored += *n;
      }
      if (stored != long(kHalfBytes)) {
        // Cut the partial half off again, so that the file stays whole halves
        // and the log's positions stay true when it is written once more.
        // Even if the cut fails, the retry starts where the half began and
        // writes over the partial bytes.
        (void)f.sample.truncate(long(f.bytes_written));
        (void)f.sample.seek(long(f.bytes_written));
        f.state = before;
        f.ended = false;
        scr.gotoxy(1, 23);
        scr.cprintf("Can not write: %s", pc::dos::error_text(e).c_str());
        write_failed(p, f, pc::dos::error_text(e));
        // The half stays counted and is taken again on the next pass; a pause
        // keeps the retries from spinning while the disk stays full.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
      }
      if (p.record.write_failing_since_ms >= 0) write_works_again(p, f);
      f.bytes_written += kHalfBytes;
      if (f.ended) f.state = Carrier::IDLE;
    }
    watch_for_silence(p, f, half);
    SHOW_BUSY(p, f);
    s.filled_halves.fetch_sub(1);
    f.next_half = int16_t(f.next_half ^ 1);
    if (f.ended) {
      ++f.transmissions;
      scr.gotoxy(1, f.screen_row);
      log_entry(p, f, f.transmissions, f.bytes_written, f.bytes_at_last_entry);
      if (f.names)
        f.names->ended(p, f.transmissions, f.bytes_written, f.bytes_at_last_entry, f.screen_row);
      f.bytes_at_last_entry = f.bytes_written;
      if (f.screen_row < 25) ++f.screen_row;
      f.ended = false;
      if (f.sync_each_entry) sync(p, f);
    }
  }
}

bool CARRIER_PRESENT(Program& p, const uint8_t* half) {
  const int w = p.cfg.S.SQ;
  auto level = [&](int i) { return half[i] > 127 ? half[i] - 127 : 127 - half[i]; };
  int sum = 0;
  for (int i = 0; i < w; ++i) sum += level(i);
  int low = 255, high = 0;
  bool found = false;
  for (int i = w; i < 10000 && !found; ++i) {
    if (half[i] < low) low = half[i];
    if (half[i] > high) high = half[i];
    if (w > 0) {
      sum += level(i) - level(i - w);
      if (sum < 50) found = true;
    }
    if ((READ_SQUELCH_BUTTONS(p) & 0xF0) < 0xF0) found = true;
  }
  p.pc.screen.gotoxy(35, 1);
  p.pc.screen.cprintf("L: %3i H: %3i ", low, 255 - high);
  return found;
}

uint8_t READ_SQUELCH_BUTTONS(Program& p) { return p.sound->hw.bios_read_switches(); }

void SHOW_BUSY(Program& p, const RecordingFile& f) {
  pc::Screen& s = p.pc.screen;
  s.gotoxy(70, 1);
  if (f.state == Carrier::BUSY) {
    s.textbackground(pc::RED);
    s.textcolor(pc::WHITE);
    s.cputs("BUSY");
    s.textbackground(pc::BLUE);
  } else {
    s.textbackground(pc::BLUE);
    s.textcolor(pc::WHITE);
    s.cputs("    ");
  }
}

}  // namespace sound
