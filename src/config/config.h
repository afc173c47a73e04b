#pragma once
// The 796-byte configuration record shared by RIGTRAK and RGSETUP, its file
// location rule, load, save and the defaults of a fresh record. The record is
// encoded and decoded at fixed little-endian offsets; no host struct is ever
// written to disk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/base/result.h"
#include "pc/dos/dos.h"

namespace config {

inline constexpr size_t kRecordSize = 796;
inline constexpr const char* kHeader = "CONFIG FILE RIGTRAK VER 200.";
inline constexpr const char* kDefaultFileName = "RIGTRAK.CFG";

// Field names as the record spells them; strings NUL-terminated in place.
struct setup1 {
  char START[40] = {};
  int16_t GRIDCOLOR = 0;
  int16_t TOP_LINE = 0;
  int16_t BOTTOM_LINE = 0;
  char PROGDIR[80] = {};
  int8_t PRINT = 0;
  int8_t SAFE_ESC = 0;
  char X_FILE[40] = {};
  char EXT[10] = {};
  char TOP_FILE[40] = {};
  char BOTTOM_FILE[40] = {};
  char REC[40] = {};
  int16_t NAME = 0;
  char PARM[80] = {};
  char MW[10][40] = {};
  int16_t MIN_MATCH = 0;
  int16_t SAMPLE_SIZE = 0;
  int16_t LOW_VALUE = 0;
  int16_t SCREEN_SAVER = 0;
  int8_t EDIT_ONLY = 0;
  uint8_t SQ = 0;
  int32_t COMPARE = 0;
  uint8_t FILTER = 0;
  int8_t CLOCK = 0;
};

using RecordBytes = std::array<uint8_t, kRecordSize>;
RecordBytes encode(const setup1& record);
// Decodes `n` bytes (n may be short: the rest reads as zero).
setup1 decode(const uint8_t* bytes, size_t n);

// True when START holds the header text (exact, NUL-terminated).
bool has_header(const setup1& record);
// What RGSETUP does to a record without the header: header, bytes 29..33,
// every default; the kept fields keep their bytes.
void apply_defaults(setup1& record);

// Each string holds at most 79 characters.
struct ConfigPaths {
  std::string config_dir;   // RGTK, or empty
  std::string config_file;  // first argument, or "RIGTRAK.CFG"
  std::string config_path;  // config_dir immediately followed by config_file
};
// `first_arg` is null when there is no argument.
ConfigPaths BUILD_CONFIG_PATH(const char* first_arg);

struct Config {
  setup1 S{};                 // the one record
  char rec_args[7][40] = {};  // recorder command: program, then six words
  ConfigPaths paths;
};

// A load or save that fails gives the fatal code (100, 200, 300, 400) as the
// error's code, the text the error page shows as its message and the errno
// of the failed call (0 for a wrong header).
//
// Builds the paths, reads the file, checks the header, upper-cases REC and
// fills rec_args.
pc::Status LOAD_CONFIG(Config& config, const char* first_arg);
// Writes the whole record to a new file beside config_path and renames it
// over the old one, so that a failed save never loses the old file.
pc::Status SAVE_CONFIG(const Config& config);
// Writes the record to a new file beside `path` and renames it over `path`.
// When the folder refuses the new file but `path` itself may be written, the
// record is written over it in place instead. Tells which step failed, so
// that each program can word its own message.
// The outcome of a save (see pc::dos::save_file).
using WriteStage = pc::dos::SaveStage;
using WriteOutcome = pc::dos::SaveOutcome;
WriteOutcome WRITE_RECORD_FILE(const std::string& path, const setup1& record);
// Fills rec_args from REC (upper-cased in place) and PARM. PARM words longer
// than 39 characters are cut to 39.
void FILL_REC_ARGS(Config& config);
// The words of PARM as the recorder command takes them: blank-separated, at
// most `max_words`, each cut to what a command slot holds.
inline constexpr size_t kRecorderWordMax = 39;
std::vector<std::string> recorder_words(const setup1& record, size_t max_words);

// Longest config_dir, config_file or config_path accepted. Longer ones are
// refused (code 100, ENAMETOOLONG) rather than cut, since a cut name could
// name another file.
inline constexpr size_t kMaxPathChars = 79;
bool paths_fit(const ConfigPaths& paths);

// Reads up to kRecordSize bytes of `path` into `record` (a short file leaves
// the rest zero), without judging the header. Tells which step failed, for
// RGSETUP's own messages; a directory fails to open (EISDIR).
enum class ReadStage { None, Open, Seek, Read };
struct ReadOutcome {
  ReadStage failed = ReadStage::None;
  int sys_errno = 0;
  long read = 0;  // bytes read
  bool ok() const { return failed == ReadStage::None; }
};
ReadOutcome READ_RECORD_FILE(const std::string& path, setup1& record);

// The record RGSETUP makes for a file it has just created: 796 zero bytes
// with the defaults applied.
setup1 default_record();
// Writes default_record() to `path` as WRITE_RECORD_FILE does.
WriteOutcome WRITE_DEFAULT_CONFIG(const std::string& path);

}  // namespace config
