#pragma once
// Recording with carrier detection: the record command, file after file
// under numbered names, keeping only the halves with a carrier and logging
// every transmission.
//
// Theory of operation. The card fills the two halves of the capture window by
// turns and its handler counts them in filled_halves. STORE_HALVES takes each
// counted half and moves the per-file state machine:
//
//   IDLE, no carrier   -> half dropped,            IDLE
//   IDLE, carrier      -> half written,            BUSY  (a transmission begins)
//   BUSY, carrier      -> half written,            BUSY
//   BUSY, no carrier   -> half written (trailing), IDLE  + one log entry
//
// So the sample file is the transmissions back to back, each its carrier
// halves and one trailing half, and every log entry's position is the file's
// length at the end of a transmission. A half that is not stored whole is cut
// off again and taken once more on the next pass. From a live input, the
// sample file and the log are synced after each log entry, so a power cut
// loses at most the transmission in progress; a ,fast file, which can be run
// again, is synced when its file ends.
#include <cstdint>
#include <string>

#include "pc/dos/dos.h"

namespace rigtrak {
struct Program;
}

namespace sound {

enum class Carrier : int16_t { IDLE = 0, BUSY = 1 };

class RecordingNames;

// The state of the file being recorded, reset at its start.
struct RecordingFile {
  Carrier state = Carrier::IDLE;
  bool ended = false;  // the half just taken closed a transmission
  int16_t transmissions = 0;
  uint32_t bytes_written = 0;
  uint32_t bytes_at_last_entry = 0;
  int16_t screen_row = 5;
  int16_t next_half = 0;
  pc::dos::File sample;
  pc::dos::File log;
  RecordingNames* names = nullptr;  // --identify: told of every entry
  std::string name;                 // the sample file's, for messages
  // Sync after each transmission's entry (a live input, which cannot be
  // heard again); a ,fast file, which can be run again, syncs at its end.
  bool sync_each_entry = true;
};

// RECORD_FILE's results.
inline constexpr int kStopRecording = 1;
inline constexpr int kSameNameAgain = 0;
inline constexpr int kNextFreeName = -1;

inline constexpr uint32_t kSizeRuleBytes = 9000000;

// How long a failing write of a file input is retried before the recording
// ends (a live input is retried for as long as it fails), and how often
// standard error hears of a failure that lasts.
inline constexpr int64_t kWriteGiveUpMs = 2000;
inline constexpr int64_t kWriteRetellMs = 60000;

// Halves of exact silence in a row (about 10 s) that make the warning that
// the input may be squelched.
inline constexpr int kSilenceWarnHalves = 10;

void RECORD_COMMAND(rigtrak::Program& p);
int RECORD_FILES(rigtrak::Program& p, const char* name, uint8_t sq);
int RECORD_FILE(rigtrak::Program& p, const char* name);
void STORE_HALVES(rigtrak::Program& p, RecordingFile& f);
bool CARRIER_PRESENT(rigtrak::Program& p, const uint8_t* half);
uint8_t READ_SQUELCH_BUTTONS(rigtrak::Program& p);
void SHOW_BUSY(rigtrak::Program& p, const RecordingFile& f);

// SIGTERM, SIGINT and SIGHUP while a recording runs end it as ESC does. The
// handlers only set a flag that the recording loop polls; outside a recording
// the handlers that were there before (the terminal frontend's) are in place.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  static bool requested();
  static void clear();
  // The same stop from the program itself (the window closed).
  static void request();
};

}  // namespace sound
