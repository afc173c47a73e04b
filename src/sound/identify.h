#pragma once
// Naming transmissions while a recording runs (--identify). The library
// search takes as long as the library is large, far longer than the 1.024 s
// a half of the card's buffer lasts, so it never runs in the recording
// loop: a worker thread takes each ended transmission in turn, searches the
// library, and writes the name into the transmission's log record in place
// (its own handle, the 16 bytes of the name field only). The recording loop
// only hands a transmission over and, between halves, takes the finished
// names: it shows them on the transmission's line, and for a name on the
// most-wanted list prints one line on standard error and starts the
// --on-wanted program without waiting for it.
//
// Threads: the recording loop owns the screen, the alerts and the children;
// the worker owns its own handles on the sample file and the log. They meet
// only in the two queues below, under one mutex.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ident/base/ident_state.h"

namespace rigtrak {
struct Program;
}

namespace sound {

struct IdentifyJob {
  long number = 0;           // the log record
  uint32_t position = 0;     // what the record holds, checked before it is named
  long start = 0, end = 0;   // its part of the sample file
  int screen_row = 0;        // the recording screen's line for it
  std::string time_iso8601;  // when its record was written
};

struct IdentifyResult {
  IdentifyJob job;
  std::string name;  // as written into the record
  std::string file;  // the library file it was named after; empty: none
  int32_t score = 0;
  long key_up = -1;       // in the sample file
  int64_t search_ns = 0;  // how long the search took
  bool written = false;   // the record now holds the name
};

struct IdentifySetup {
  std::string sample_path, log_path;
  std::string library;  // empty: the current folder
  int32_t compare = 6000;
  ident::Scorer scorer = ident::Scorer::Specified;
};

class Identifier {
 public:
  explicit Identifier(IdentifySetup setup);
  // Names every transmission handed over before it returns.
  ~Identifier();
  Identifier(const Identifier&) = delete;
  Identifier& operator=(const Identifier&) = delete;

  void transmission_ended(IdentifyJob job);  // never waits for a search
  std::vector<IdentifyResult> take_done();   // never waits for a search
  // Waits until every transmission handed over is named.
  void finish();

 private:
  void work();

  IdentifySetup setup_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<IdentifyJob> pending_;
  std::vector<IdentifyResult> done_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// Whether `name` is one of the most-wanted list's names (`slots` of 40
// bytes): blind to case and to blanks around a name, a listed name cut to
// the 15 bytes a log record's name holds, "UNKNOWN" and empty slots never.
bool is_most_wanted(const std::string& name, const char (*slots)[40], int count);

// The most-wanted alert: one line on standard error, and `program` (if not
// empty) started as an argument vector with RG_NAME, RG_SCORE, RG_TIME,
// RG_FILE and RG_POS in its environment, without waiting for it. Started
// children are reaped by reap().
class WantedAlerts {
 public:
  explicit WantedAlerts(std::string program) : program_(std::move(program)) {}
  ~WantedAlerts();
  void alert(const IdentifyResult& r, const std::string& sample_path);
  void reap();  // never waits

 private:
  std::string program_;
  std::vector<pid_t> children_;
};

// What the recorder of one file calls: made when the file's log is open
// (nothing when --identify is off), told of every transmission's entry, and
// asked between halves to show what was named.
class RecordingNames {
 public:
  RecordingNames(rigtrak::Program& p, const std::string& sample_path, const std::string& log_path);
  // After the entry of record `number` (at `position`) was written at `row`.
  void ended(rigtrak::Program& p, long number, uint32_t position, uint32_t previous, int row);
  // The names found since the last call, on their lines; the alerts.
  void show(rigtrak::Program& p);
  // The file ends: every transmission named, shown and alerted.
  void finish(rigtrak::Program& p);
  // For the file's summary line: how many were named, the longest search.
  long named() const { return named_; }
  int64_t longest_search_ns() const { return longest_search_ns_; }

 private:
  long named_ = 0;
  int64_t longest_search_ns_ = 0;
  std::string sample_path_;
  std::unique_ptr<Identifier> identifier_;
  std::unique_ptr<WantedAlerts> alerts_;
  long last_on_row_[26] = {};  // the transmission each line of the screen shows
};

}  // namespace sound
