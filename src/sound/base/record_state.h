#pragma once
// What the recorder keeps for the whole run, owned by the program object:
// NEXT_FREE_NAME's continue number, the unattended mode of --record and what
// it reports at the end, and the cost of the syncs.
#include <cstdint>
#include <string>

namespace sound {

struct RecordState {
  int16_t continue_number = 0;  // where NEXT_FREE_NAME counts on from

  // --record: the record command runs right after start-up; the end of a
  // finite input ends the recording as ESC does, error pages do not wait for
  // a key (their text goes to standard error), and RIGTRAK ends afterwards.
  bool record_at_start = false;
  bool unattended = false;

  // Set when the recording ended by a signal or by the end of the input:
  // RIGTRAK then ends instead of going back to the trace screen.
  bool end_program = false;
  int exit_status = 0;         // 1 when an unattended recording could not run
  int files_started = 0;       // sample files this run has created
  std::string last_kept_name;  // the last of them that was not removed
  // One line per file recorded unattended: name, transmissions, seconds kept.
  std::string summary;

  // A write of the sample file that keeps failing (a full disk): since when,
  // in steady ms (-1: writing works), and when standard error last heard of
  // it. With a file input, a failure that lasts kWriteGiveUpMs ends the
  // recording; a live input goes on trying.
  int64_t write_failing_since_ms = -1;
  int64_t write_failure_told_ms = -1;
  std::string write_failure;  // the system's text of the last failure

  // Halves in a row that were exact silence (every sample alike), and
  // whether the run has warned of it: a squelched receiver's output is
  // silence that the carrier test takes for a carrier.
  int exact_silence_halves = 0;
  bool silence_warned = false;

  // A carrier that never drops (a stuck transmitter) would grow one file
  // past what the log's 32-bit positions hold: at this length its
  // transmission's entry is written and the recording goes on in the next
  // free name. A test may set it lower.
  uint32_t file_cap_bytes = uint32_t(1) << 30;
  std::string screen_note;  // shown on the next file's screen (row 3)

  // --identify: each transmission named as it ends (sound/identify.h).
  bool identify = false;
  std::string identify_library;  // --library DIR; empty: the current folder
  std::string on_wanted;         // --on-wanted PROGRAM

  // The syncs after each transmission's log entry.
  int64_t syncs = 0;
  int64_t sync_ns = 0;
};

}  // namespace sound
