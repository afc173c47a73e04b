/*
 * Names ended transmissions on a worker thread and brings the results back to the recording loop.
 * A job enters a queue, the worker searches the library and patches the log record on disk, and
 * the result waits in a second queue until the loop collects it, draws it and raises alerts. One
 * mutex guards both queues and the two flags; searching and file access happen outside it, so
 * handing over never waits for a search. At the end of a file, waiting for the worker must come
 * before the last collection.
 */
#include "sound/identify.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ident/base/names.h"
#include "logbook/base/log_record.h"
#include "pc/base/bytes.h"
#include "pc/dos/dos.h"
#include "pc/screen/screen.h"
#include "viewer/core/program.h"

namespace sound {

// The thread starts in the body, once every member is constructed, because work() uses the mutex,
// queues and setup at once.
Identifier::Identifier(IdentifySetup setup) : setup_(std::move(setup)) {
  worker_ = std::thread([this] { work(); });
}

Identifier::~Identifier() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the worker cannot miss the wake-up between testing its condition and
    // going to sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void Identifier::transmission_ended(IdentifyJob job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::vector<IdentifyResult> Identifier::take_done() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<IdentifyResult> out;
  out.swap(done_);
  return out;
}

void Identifier::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the job being searched has already left it, and only busy_ still
  // accounts for it.
  idle_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void Identifier::work() {
  const ident::NamingOptions naming{setup_.library, setup_.compare, setup_.scorer};
  for (;;) {
    IdentifyJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      // Handed-over transmissions are named even when stopping.
      if (pending_.empty()) return;
      // Taking the job and setting busy_ share one lock, so finish() never sees an empty queue
      // with a job unaccounted for.
      job = std::move(pending_.front());
      pending_.pop_front();
      busy_ = true;
    }
    IdentifyResult r;
    r.job = job;
    const auto t0 = std::chrono::steady_clock::now();
    auto sample = pc::dos::File::open_read(setup_.sample_path);
    ident::Identified id;
    // If the sample cannot be opened, id keeps its default values and the job still yields a
    // result, so finish() is not left waiting.
    if (sample.ok()) id = ident::identify_transmission(*sample, job.start, job.end, naming);
    r.search_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    r.name = id.radio();
    r.file = id.file;
    r.score = id.sot_score;
    r.key_up = id.span.key_up;
    // In place: only this record's name field, and only while the record is
    // still the one handed over.
    auto log = pc::dos::File::open_write(setup_.log_path);
    uint8_t rec[logbook::kLogEntrySize];
    const long at = job.number * logbook::kLogEntrySize;
    if (log.ok() && log->seek(at).ok() &&
        log->read(rec, sizeof rec).value_or(0) == long(sizeof rec)) {
      logbook::log_entry e = logbook::decode_log_entry(rec);
      // A record holding another position is left alone; written then stays false, but the result
      // is still delivered.
      if (e.position == job.position) {
        pc::bytes::set_field(e.name, r.name.c_str());
        logbook::encode_log_entry(e, rec);
        // The read moved the file position past the record, so a second seek is needed to
        // overwrite it.
        r.written = log->seek(at).ok() &&
                    log->write(rec, sizeof rec).value_or(0) == long(sizeof rec) &&
                    log->flush().ok();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Queued before busy_ clears, under the same lock: once finish() returns, take_done() holds
      // every result.
      done_.push_back(std::move(r));
      busy_ = false;
    }
    idle_.notify_all();
  }
}

namespace {

std::string folded(std::string s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  // For "  Base 1 " the first non-blank is at 2 and the last at 7, so 6 characters stay: "BASE 1".
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool is_most_wanted(const std::string& name, const char (*slots)[40], int count) {
  const std::string n = folded(name);
  if (n.empty() || n == ident::kUnknownRadio) return false;
  for (int i = 0; i < count; ++i) {
    // strnlen bounds the read, as a full slot may have no terminating zero.
    std::string w = folded(std::string(slots[i], strnlen(slots[i], 40)));
    // Folded again because the cut can leave a blank at the end: "COUNTY SHERIFF 2" becomes
    // "COUNTY SHERIFF " and then "COUNTY SHERIFF".
    if (w.size() > 15) w = folded(w.substr(0, 15));
    if (!w.empty() && w == n) return true;
  }
  return false;
}

WantedAlerts::~WantedAlerts() { reap(); }

void WantedAlerts::alert(const IdentifyResult& r, const std::string& sample_path) {
  std::fprintf(stderr, "rigtrak: most wanted %s keyed up at %s (score %ld, %s at %ld)\n",
               r.name.c_str(), r.job.time_iso8601.c_str(), long(r.score), sample_path.c_str(),
               r.key_up);
  std::fflush(stderr);
  if (program_.empty()) return;
  const std::vector<std::string> env = {"RG_NAME=" + r.name, "RG_SCORE=" + std::to_string(r.score),
                                        "RG_TIME=" + r.job.time_iso8601, "RG_FILE=" + sample_path,
                                        "RG_POS=" + std::to_string(r.key_up)};
  const pid_t pid = pc::dos::spawn_detached(program_, {program_}, env);
  if (pid < 0) {
    std::fprintf(stderr, "rigtrak: could not start %s: %s\n", program_.c_str(),
                 pc::dos::error_text().c_str());
    std::fflush(stderr);
    return;
  }
  children_.push_back(pid);
  reap();
}

void WantedAlerts::reap() {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [](pid_t pid) {
                                   int status = 0;
                                   const pid_t got = ::waitpid(pid, &status, WNOHANG);
                                   // A result of 0 means the child still runs and keeps its entry;
                                   // ECHILD means there is nothing left to wait for, so the pid is
                                   // dropped too.
                                   return got == pid || (got < 0 && errno == ECHILD);
                                 }),
                  children_.end());
}

RecordingNames::RecordingNames(rigtrak::Program& p, const std::string& sample_path,
                               const std::string& log_path)
    : sample_path_(sample_path) {
  // With identification off both pointers stay null, and ended(), show() and finish() return on
  // that.
  if (!p.record.identify) return;
  identifier_ = std::make_unique<Identifier>(IdentifySetup{
      sample_path, log_path, p.record.identify_library, p.cfg.S.COMPARE, p.ident.scorer});
  alerts_ = std::make_unique<WantedAlerts>(p.record.on_wanted);
}

void RecordingNames::ended(rigtrak::Program& p, long number, uint32_t position, uint32_t previous,
                           int row) {
  if (!identifier_) return;
  const logbook::log_entry& e = p.log.current_entry;  // the entry just written
  const pc::Date d = p.pc.clock().date();
  // The record has no year: the clock's, a day back over new year's midnight.
  const ident::LocalTime t = ident::with_years({e}, {d.year, d.month, d.day, 0, 0}).front();
  if (row >= 0 && row < 26) last_on_row_[row] = number;
  // The previous entry's position is where this transmission starts: 20000 and 50000 make the
  // worker search that range of the sample file.
  identifier_->transmission_ended(
      {number, position, long(previous), long(position), row, ident::iso8601(t)});
}

void RecordingNames::show(rigtrak::Program& p) {
  if (!identifier_) return;
  alerts_->reap();
  for (const IdentifyResult& r : identifier_->take_done()) {
    ++named_;
    longest_search_ns_ = std::max(longest_search_ns_, r.search_ns);
    const bool wanted = is_most_wanted(r.name, p.cfg.S.MW, 10);
    const int row = r.job.screen_row;
    // A line the screen has since given to a later transmission keeps it.
    if (row >= 0 && row < 26 && last_on_row_[row] == r.job.number) {
      pc::Screen& scr = p.pc.screen;
      scr.gotoxy(62, row);
      if (wanted) scr.textbackground(pc::RED);
      scr.textcolor(pc::WHITE);
      scr.cprintf("%-15s", r.name.c_str());
      scr.textbackground(pc::BLUE);
    }
    if (wanted) alerts_->alert(r, sample_path_);
  }
}

void RecordingNames::finish(rigtrak::Program& p) {
  if (!identifier_) return;
  identifier_->finish();
  // Called after the wait, so it collects the names that were still being searched.
  show(p);
}

}  // namespace sound
