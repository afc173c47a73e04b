#pragma once
// Naming a recording's transmissions after the library: the best listed
// file of G's search for each transmission of a log, written into the log's
// name fields, and a report per radio.
//
// A transmission's part of the recording runs from the position of the
// record before it to its own record's position; its carrier is found in
// those samples (ident/base/carrier.h) and its SOT window (at the key-up)
// and EOT window (the 600 samples before the key-down) are ranked as G ranks
// a reference.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ident/base/carrier.h"
#include "ident/base/ctcss.h"
#include "ident/base/ident_state.h"
#include "logbook/base/log_state.h"
#include "pc/base/result.h"
#include "pc/dos/dos.h"

namespace ident {

// Written where nothing in the library passes COMPARE (or no carrier was found).
inline constexpr const char* kUnknownRadio = "UNKNOWN";

// The name a library file gives a radio: the file name before its extension
// (what follows the last dot; leading dots belong to the name), cut to the
// 15 bytes of a log record's name field, never inside a UTF-8 character.
std::string radio_name(std::string_view file_name);

struct LoggedTransmission {
  long number = 0;  // the record's index in the log
  logbook::log_entry entry;
  long start = 0, end = 0;  // its part of the recording, cut to the file
};

struct LogContents {
  std::vector<uint8_t> bytes;  // the whole log as read
  std::vector<LoggedTransmission> transmissions;
  std::vector<long> damaged;  // records ending outside the file or before the one ahead
};

// Every transmission of an open log (records 1 up to the closing record or
// one named "END", or the end of the file), against a recording of
// `recording_length` samples.
pc::Result<LogContents> read_log(pc::dos::File& log, long recording_length);

struct Identified {
  CarrierSpan span;       // in the recording; key_up -1: no carrier found
  std::string file;       // the best listed library file; empty: none passed
  int32_t sot_score = 0;  // its scores
  int32_t eot_score = 0;
  CarrierAudio audio;                   // the tone and offset over the whole carrier
  std::vector<std::string> unreadable;  // library files that could not be opened
  std::string radio() const { return file.empty() ? kUnknownRadio : radio_name(file); }
};

struct NamingOptions {
  std::string library;  // empty: the current folder
  int32_t compare = 6000;
  Scorer scorer = Scorer::Specified;
  double level_gain = 1;  // CompareBuffers::level_gain: the recording's path over the library's
};

// Loads into `b` the reference windows of the transmission in samples
// [start, end) of `recording` as F11 would cut them into a clip at its
// carrier (short reads padded with the zero level), and for the tone what
// the carrier holds from its key-up, short of its last 250 ms (a reverse
// burst or a turn-off code) and at least a library clip's worth. The carrier
// found, in the recording; key_up -1, `b` untouched, when none is. `audio`
// (may be null): the tone and offset over the whole carrier.
CarrierSpan load_transmission(pc::dos::File& recording, long start, long end, CompareBuffers& b,
                              CarrierAudio* audio = nullptr);

// Identifies the transmission in samples [start, end) of `recording`.
Identified identify_transmission(pc::dos::File& recording, long start, long end,
                                 const NamingOptions& o);

// How loud a recording's path is against its library's: a card's input
// level or a receiver changed since the library was recorded scales every
// tone and code, and the optional scorer weighs their levels in sample
// steps. Each transmission votes with the log of its level over that of the
// library file the other measures rank first. The gain is where the most
// votes agree within kLevelAgree, once at least kLevelAgreeing of them and a
// share kLevelAgreeShare of all do (votes of wrong files spread over the
// library's levels), and they name kLevelRadios radios or more (a path's
// level shows in every radio; one radio's library keyings read apart from
// its transmissions show in its own votes alone); else 1. A gain within
// kLevelLeave of 1 is left at 1: the votes' median moves by a few tenths of
// a percent, as much as units of one model differ, and the levels lose
// little of their worth below it. At most kLevelVoters transmissions vote,
// spread over the log (a vote scores the library once more). Only the
// optional scorer weighs levels: the specified one gets 1 without a vote.
inline constexpr double kLevelAgree = 0.02;
inline constexpr int kLevelAgreeing = 4;
inline constexpr double kLevelAgreeShare = 0.3;
inline constexpr double kLevelLeave = 0.02;
inline constexpr int kLevelRadios = 3;
inline constexpr size_t kLevelVoters = 32;
struct PathLevel {
  double gain = 1;
  int agreeing = 0, votes = 0;
};
// `each` (may be empty) sees each transmission's number before it votes.
PathLevel path_level(pc::dos::File& recording, const std::vector<LoggedTransmission>& t,
                     const NamingOptions& o, const std::function<void(long number)>& each = {});
// A transmission's vote: the log of its level over its best file's, and the
// radio that file names (radio_name).
struct LevelVote {
  double ratio = 0;
  std::string radio;
};
// The gain of a set of votes, as path_level takes it.
PathLevel level_from_votes(std::vector<LevelVote> votes);

// Puts `names[k]` into the name field of record transmissions[k].number of
// `log.bytes` and saves the whole log under `path` as a fresh file renamed
// over the old one. The opening and closing records stay as they were.
pc::dos::SaveOutcome write_names(const std::string& path, LogContents& log,
                                 const std::vector<std::string>& names);

// ---- the report ----

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// The years of a log's record times (month, day, hour and minute only),
// counted back from `last_written` (when the recording's file was last
// written, after every record): a record a month later than the one after
// it lies in the year before. A clock set back an hour (summer time ending)
// does not turn a year.
std::vector<LocalTime> with_years(const std::vector<logbook::log_entry>& records,
                                  const LocalTime& last_written);

// "2026-12-25T05:23": local time, as the log holds it, to the minute.
std::string iso8601(const LocalTime& t);

struct ReportRow {
  long number = 0;
  LocalTime logged;    // when its record was written (its end, to the minute)
  double seconds = 0;  // carrier time, key-up to key-down
  Identified id;
};

struct RadioSummary {
  std::string radio;
  std::vector<size_t> rows;  // into the report's rows, in log order
  double air_seconds = 0;
  int32_t best_score = 0;   // the best SOT score among them
  double tone_hz = 0;       // the tone found most often among them; 0: none found
  double offset_steps = 0;  // the median offset of those with a carrier
  bool offset_known = false;
};

// Radios by transmissions, most first (equal counts: first heard first);
// "UNKNOWN" last.
std::vector<RadioSummary> summarize(const std::vector<ReportRow>& rows);

// The receiver's scale, which turns the carrier's offset in sample steps
// into Hz: the deviation that moves its discriminator's output one step,
// negative for a discriminator whose output falls as the frequency rises.
// 0: not known, and offsets are given in steps.
struct ReceiverScale {
  double hz_per_step = 0;
  bool known() const { return hz_per_step != 0; }
};

enum class ReportFormat { Text, Csv, Json };
std::string format_report(const std::vector<ReportRow>& rows, ReportFormat format,
                          const ReceiverScale& scale = {});

// Text for the report's fields: a CSV field quoted when it holds a separator
// or a quote; a JSON string that stays valid UTF-8 (a byte that is not part
// of it is written as the character of its value, \u00XX).
std::string csv_text(const std::string& s);
std::string json_text(const std::string& s);

}  // namespace ident
