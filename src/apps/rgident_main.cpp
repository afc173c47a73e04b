// rgident: identifies recordings against a library from the command line,
// with the scoring and the list of the G command (ident_score), so that its
// ranking is the go-find list G would leave for the same query and folder.
//
// With --log, every transmission of a recording is taken from its log. A
// record holds the position where its transmission ends in the sample file
// (the bytes written then); the transmission starts where the record before
// it ends. ident::load_transmission (ident/base/names.h) finds the key-up
// and key-down in those samples against the transmission's own open-squelch
// noise (ident/base/carrier.h): the SOT window starts at the key-up, the EOT
// window is the 600 samples before the key-down. With --scorer spectral the
// recording's level against the library's is voted first (ident::path_level).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ident/base/carrier.h"
#include "ident/base/go_find.h"
#include "ident/base/library.h"
#include "ident/base/names.h"
#include "ident/base/spectral.h"
#include "logbook/base/log_record.h"
#include "pc/dos/dos.h"

namespace {

// Ranks library files against one query position or against the transmissions of a logged
// recording, and prints text, CSV or JSON. main parses the options, checks the library folder and
// takes one of three routes. identify_query and identify_log load reference windows into compare
// buffers and hand them to rank, which runs the library search. name_log instead collects a row
// and a name for each transmission first, so that the log can be saved before a report is printed.
// Results go to standard output, while progress and messages go to standard error, and the route's
// return value becomes the exit status.
enum class Format { Text, Csv, Json };

// After parse succeeds, exactly one of query and log_recording is filled, and main picks the route
// by that.
struct Options {
  std::string query;
  std::string log_recording;
  long pos = 0;
  std::string library;  // empty: the current folder, as G uses
  long compare = 6000;  // COMPARE's default
  // 0 asks for the whole list, which parse and the list itself limit to ident::kGoFindMax.
  int top = 10;
  Format format = Format::Text;
  ident::Scorer scorer = ident::Scorer::Specified;
  bool write_names = false;    // with --log: the best name into each record
  bool report = false;         // with --log: per radio instead of per transmission
  ident::ReceiverScale scale;  // with --report: the carrier offset in Hz
};

void usage() {
  std::printf(
      "Usage: rgident QUERY [OPTIONS]\n"
      "       rgident --log RECORDING [OPTIONS]\n"
      "Ranks the library files against a recording as RIGTRAK's G command does:\n"
      "the SOT window at the position against the start of every library file,\n"
      "the last 600 samples against their ends; files named without an extension\n"
      "first, then those with an extension beginning with G; only scores above\n"
      "COMPARE; at most 300; best SOT score first, equal scores in search order.\n"
      "\n"
      "  --pos N              where QUERY's SOT window starts (default 0)\n"
      "  --library DIR        the library folder (default: the current one)\n"
      "  --compare N          score a file must beat to be listed (default 6000)\n"
      "  --top K              print the best K (default 10; 0: all listed)\n"
      "  --format text|csv|json\n"
      "                       output (default text)\n"
      "  --scorer NAME        specified (default) or spectral, the optional scorer;\n"
      "                       it keeps what it measured of each library file in\n"
      "                       $XDG_CACHE_HOME/rigtrak/keyup-fits.bin (else\n"
      "                       ~/.cache/rigtrak/), by the bytes measured, so a\n"
      "                       changed file is measured again. It weighs a tone's\n"
      "                       level in sample steps: a library must come through\n"
      "                       the receiver and card input level of the query;\n"
      "                       with --log, where the transmissions agree on\n"
      "                       another level against the library, that level is\n"
      "                       said and weighed. Mains hum (a ground loop's 50 or\n"
      "                       60 Hz) is found in each clip and taken out, and the\n"
      "                       noise bursts of a fading carrier are read past\n"
      "  --log RECORDING      identify every transmission of RECORDING through its\n"
      "                       log (RECORDING with the extension .LOG): one row per\n"
      "                       transmission with its number, time, the SOT and EOT\n"
      "                       windows found and the best names and scores\n"
      "  --write-names        with --log: put the best listed name (the library file's\n"
      "                       name before its extension, at most 15 characters) into\n"
      "                       each transmission's log record, UNKNOWN where nothing\n"
      "                       passes COMPARE; the log is saved as a new file renamed\n"
      "                       over the old one, and refused while a recording holds it\n"
      "  --report             with --log: per radio the transmissions, first and last\n"
      "                       seen, time on air, best score, CTCSS tone and carrier\n"
      "                       offset; csv and json give one row per transmission with\n"
      "                       ISO 8601 times, the tone measured over the whole carrier\n"
      "                       (Hz, empty or null where none stands out: no tone, DCS)\n"
      "                       and the offset: offset_steps, the carrier's mean level\n"
      "                       less the zero level 127 in sample steps, and offset_hz,\n"
      "                       that times --hz-per-step (empty or null without it)\n"
      "  --hz-per-step HZ     with --report: the receiver's scale, the deviation that\n"
      "                       moves its output one sample step (negative when the\n"
      "                       output falls as the frequency rises); measure it once\n"
      "                       with a signal generator on the channel and 1 kHz above\n"
      "                       it: 1000 / the difference of their offset_steps. Only\n"
      "                       a DC-coupled receiver shows an offset at all\n"
      "  -h, --help           show this help\n"
      "  --version            show the version\n"
      "\n"
      "Names are printed whole; JSON writes a byte of a name that is not UTF-8 as\n"
      "the character of its value (\\u00XX).\n"
      "\n"
      "Exit status: 0 when done; 1 when the query, the log or the library cannot\n"
      "be read, the library is not a folder, or the log is damaged (records past\n"
      "the end of the recording, which are cut to it), or with --write-names a\n"
      "recording holds the log or the new log cannot be saved (the old one is\n"
      "then as it was); 2 for bad arguments,\n"
      "--pos past the end of QUERY among them.\n");
}

// Accepts a string only when all of it is a decimal number from lo to hi. "12x", an empty string
// and an overflowing number return false and leave *out as it was.
bool parse_long(const char* s, long lo, long hi, long* out) {
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Empty on success, else the message.
std::string parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option. A leading dash is accepted here, which a negative --compare or
    // --hz-per-step needs.
    auto value = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (a == "--help" || a == "-h") {
      usage();
      // Leaves at once, so arguments after --help are not checked, while a bad argument before it
      // is still reported.
      std::exit(0);
    } else if (a == "--version") {
      std::puts("RGIDENT 1.0");
      std::exit(0);
    } else if (a == "--pos") {
      // The upper limit lets identify_query narrow the position to int32_t without changing it.
      if (!value(&v) || !parse_long(v, 0, INT32_MAX, &o->pos)) return "--pos needs a position";
    } else if (a == "--library") {
      if (!value(&v) || !*v) return "--library needs a folder";
      o->library = v;
    } else if (a == "--compare") {
      // Held to the int32_t range because the searches take the threshold in that type.
      if (!value(&v) || !parse_long(v, INT32_MIN, INT32_MAX, &o->compare))
        return "--compare needs a number";
    } else if (a == "--top") {
      if (!value(&v) || !parse_long(v, 0, ident::kGoFindMax, &n))
        return "--top needs a count from 0 to 300";
      o->top = static_cast<int>(n);
    } else if (a == "--format") {
      if (!value(&v)) return "--format needs text, csv or json";
      const std::string f = v;
      if (f == "text")
        o->format = Format::Text;
      else if (f == "csv")
        o->format = Format::Csv;
      else if (f == "json")
        o->format = Format::Json;
      else
        return "unknown format " + f + " (text, csv or json)";
    } else if (a == "--scorer") {
      if (!value(&v) || !ident::scorer_from_name(v, &o->scorer))
        return std::string("--scorer needs one of: ") + ident::scorer_names();
    } else if (a == "--write-names") {
      o->write_names = true;
    } else if (a == "--report") {
      o->report = true;
    } else if (a == "--hz-per-step") {
      errno = 0;
      char* end = nullptr;
      const double hz = value(&v) ? std::strtod(v, &end) : 0;
      // The missing value is tested first, since v is null then and end was not set. !(fabs(hz) >
      // 0) refuses NaN as well as 0, and the upper limit refuses infinity.
      if (!v || errno != 0 || end == v || *end != 0 || !(std::fabs(hz) > 0) ||
          std::fabs(hz) > 100000)
        return "--hz-per-step needs the receiver's Hz per sample step (not 0, at most 100000)";
      o->scale.hz_per_step = hz;
    } else if (a == "--log") {
      if (!value(&v) || !*v) return "--log needs a recording";
      o->log_recording = v;
    } else if (!a.empty() && a[0] != '-' && o->query.empty()) {
      // Only the first bare word becomes the query. A second one, an empty argument or an unknown
      // option ends in the error below.
      o->query = a;
    } else {
      return "unexpected argument " + a;
    }
  }
  // The two sides are equal when both are missing or both are given, so one test refuses either
  // case.
  if (o->query.empty() == o->log_recording.empty()) return "give either QUERY or --log RECORDING";
  if ((o->write_names || o->report) && o->log_recording.empty())
    return "--write-names and --report need --log RECORDING";
  // Checked after the loop, so --hz-per-step may stand before or after --report.
  if (o->scale.known() && !o->report) return "--hz-per-step goes with --report";
  return "";
}

// The length is bounded by the array, so a name that fills it without a terminating zero is still
// read correctly.
std::string entry_name(const ident::go_find_entry& e) {
  return std::string(e.name, strnlen(e.name, sizeof e.name));
}

// Progress on a terminal only: one line, rewritten.
class Progress {
 public:
  // Asks about standard error, where the line is drawn. With that redirected, show and clear write
  // nothing, even if standard output is a terminal.
  Progress() : tty_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() { clear(); }
  void show(const std::string& text) {
    if (!tty_) return;
    // The text is padded or cut to 70 columns, so a shorter one covers all of the one before and a
    // long file name does not wrap.
    std::fprintf(stderr, "\r%-70.70s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void clear() {
    // Does nothing when no line is showing, so callers can clear before a message without
    // checking, and the destructor can clear again.
    if (!tty_ || !shown_) return;
    std::fprintf(stderr, "\r%70s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool tty_;
  bool shown_ = false;
};

struct Ranked {
  std::vector<ident::go_find_entry> entries;  // best first, at most --top (all with 0)
  // Counts the whole list before the cut to --top: 40 files above the threshold with --top 10 give
  // listed 40 and 10 entries.
  int listed = 0;
  bool full = false;
};

// The go-find list of G for the reference windows already in `b`.
bool rank(const Options& o, ident::CompareBuffers& b, Progress& progress, const std::string& what,
          Ranked* out) {
  ident::GoFindList go;
  long files = 0;
  // The search fills go from the windows in b. The narrowing of o.compare loses nothing because
  // parse limited it.
  const ident::GoFindRun run = ident::SEARCH_LIBRARY_LIST(
      go, o.library, b, static_cast<int32_t>(o.compare), o.scorer, [&](const std::string& name) {
        // Shown at files 64, 128 and so on, so a large library does not spend its time redrawing
        // the terminal.
        if (++files % 64 == 0) progress.show(what + ": " + std::to_string(files) + " " + name);
      });
  for (const std::string& name : run.unreadable) {
    progress.clear();
    std::fprintf(stderr, "rgident: could not open %s; not scored\n", name.c_str());
  }
  out->listed = go.go_find_count;
  out->full = run.full;
  // With 3 files listed and --top 10 this gives 3, so the copy below stays within the filled
  // entries.
  const int n = o.top == 0 ? go.go_find_count : std::min<int>(o.top, go.go_find_count);
  // Copied out because go ends with this function.
  out->entries.assign(go.entries, go.entries + n);
  return true;
}

int identify_query(const Options& o) {
  auto file = pc::dos::File::open_read(o.query);
  if (!file) {
    std::fprintf(stderr, "rgident: %s: %s\n", o.query.c_str(),
                 pc::dos::error_text(file.error().sys_errno).c_str());
    return 1;
  }
  // A length that cannot be read counts as 0. Then, as with an empty file, even position 0 is
  // refused below.
  const long length = file->length().value_or(0);
  if (o.pos >= length) {
    // A window there would be padding alone, scored as if it were a signal.
    std::fprintf(stderr, "rgident: --pos %ld lies past the end of %s (%ld samples)\n", o.pos,
                 o.query.c_str(), length);
    return 2;
  }
  ident::CompareBuffers b;
  ident::load_reference(b, *file, static_cast<int32_t>(o.pos));
  Progress progress;
  Ranked r;
  rank(o, b, progress, o.query, &r);
  // The progress line is wiped before the results, which may appear on the same terminal.
  progress.clear();
  switch (o.format) {
    case Format::Text:
      std::printf("%-5s %-16s %9s %9s\n", "rank", "name", "sot", "eot");
      for (size_t i = 0; i < r.entries.size(); ++i)
        std::printf("%-5zu %-16s %9ld %9ld\n", i + 1, entry_name(r.entries[i]).c_str(),
                    static_cast<long>(r.entries[i].sot_score),
                    static_cast<long>(r.entries[i].eot_score));
      std::printf("%d listed above COMPARE %ld%s\n", r.listed, o.compare,
                  r.full ? "; the search stopped at 300" : "");
      break;
    case Format::Csv:
      std::printf("rank,name,sot_score,eot_score\n");
      for (size_t i = 0; i < r.entries.size(); ++i)
        std::printf("%zu,%s,%ld,%ld\n", i + 1, ident::csv_text(entry_name(r.entries[i])).c_str(),
                    static_cast<long>(r.entries[i].sot_score),
                    static_cast<long>(r.entries[i].eot_score));
      break;
    case Format::Json:
      std::printf("{\"query\":%s,\"pos\":%ld,\"compare\":%ld,\"listed\":%d,\"full\":%s,\"hits\":[",
                  ident::json_text(o.query).c_str(), o.pos, o.compare, r.listed,
                  r.full ? "true" : "false");
      // The comma goes before each hit except the first, so an empty list still gives valid JSON.
      for (size_t i = 0; i < r.entries.size(); ++i)
        std::printf("%s{\"rank\":%zu,\"name\":%s,\"sot_score\":%ld,\"eot_score\":%ld}",
                    i ? "," : "", i + 1, ident::json_text(entry_name(r.entries[i])).c_str(),
                    static_cast<long>(r.entries[i].sot_score),
                    static_cast<long>(r.entries[i].eot_score));
      std::printf("]}\n");
      break;
  }
  return 0;
}

// ------------------------------------------------------------------ --log

// A recording and its log (the same name with .LOG), opened; an error said on
// standard error, and nothing, when either cannot be.
struct LogPair {
  std::string log_name;
  pc::dos::File rec, log;
};
// The recording is opened for reading in either case. log_writable is for the route that locks the
// log and replaces it. On nullopt the message has already been printed, and callers only return 1.
std::optional<LogPair> open_log_pair(const Options& o, bool log_writable) {
  pc::dos::PathParts parts = pc::dos::split_path(o.log_recording);
  parts.ext = ".LOG";
  const std::string log_name = pc::dos::join_path(parts);
  auto rec = pc::dos::File::open_read(o.log_recording);
  if (!rec) {
    std::fprintf(stderr, "rgident: %s: %s\n", o.log_recording.c_str(),
                 pc::dos::error_text(rec.error().sys_errno).c_str());
    return std::nullopt;
  }
  auto log =
      log_writable ? pc::dos::File::open_write(log_name) : pc::dos::File::open_read(log_name);
  if (!log) {
    std::fprintf(stderr, "rgident: %s: %s\n", log_name.c_str(),
                 pc::dos::error_text(log.error().sys_errno).c_str());
    return std::nullopt;
  }
  return LogPair{log_name, std::move(*rec), std::move(*log)};
}

// The optional scorer's level of the recording's path against the library's
// (ident/base/names.h), said on stderr where it is far enough from the
// library's to have cost names.
double path_gain(const Options& o, pc::dos::File& rec,
                 const std::vector<ident::LoggedTransmission>& t, Progress& progress) {
  const ident::NamingOptions naming{o.library, static_cast<int32_t>(o.compare), o.scorer};
  const ident::PathLevel level = ident::path_level(rec, t, naming, [&](long number) {
    progress.show("levels: transmission " + std::to_string(number) + " of " +
                  std::to_string(t.size()));
  });
  progress.clear();
  if (level.gain != 1)
    std::fprintf(stderr,
                 "rgident: the recording's tones and codes stand %.1f %% %s the library's (%d "
                 "of %d transmissions agree); they are weighed at that level\n",
                 100 * std::abs(level.gain - 1), level.gain > 1 ? "above" : "below", level.agreeing,
                 level.votes);
  return level.gain;
}

int identify_log(const Options& o) {
  auto files = open_log_pair(o, false);
  if (!files) return 1;
  const std::string& log_name = files->log_name;
  pc::dos::File* rec = &files->rec;
  pc::dos::File* log = &files->log;
  // Every window is clamped to the recording, as the viewer does: a damaged
  // log must not size a buffer (or a read) beyond the file.
  const long length = std::max<long>(0, rec->length().value_or(0));
  auto contents = ident::read_log(*log, length);
  if (!contents) {
    std::fprintf(stderr, "rgident: %s: %s\n", log_name.c_str(),
                 pc::dos::error_text(contents.error().sys_errno).c_str());
    return 1;
  }
  const std::vector<ident::LoggedTransmission>& rows = contents->transmissions;
  const std::vector<long>& damaged = contents->damaged;
  for (long index : damaged)
    std::fprintf(stderr,
                 "rgident: %s is damaged: record %ld ends outside %s (%ld samples) or before "
                 "the record ahead of it; its transmission is cut to the file\n",
                 log_name.c_str(), index, o.log_recording.c_str(), length);
  Progress progress;
  const double gain = path_gain(o, *rec, rows, progress);
  const int top = o.top == 0 ? ident::kGoFindMax : o.top;
  if (o.format == Format::Csv) {
    std::printf("number,time,date,sot_pos,eot_pos");
    for (int k = 1; k <= top; ++k) std::printf(",name%d,sot%d,eot%d", k, k, k);
    std::printf("\n");
  } else if (o.format == Format::Json) {
    std::printf("[");
  } else {
    std::printf("%-6s %-5s %-5s %9s %9s  best (SOT/EOT)\n", "trans", "time", "date", "sot_pos",
                "eot_pos");
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const ident::LoggedTransmission& row = rows[r];
    ident::CompareBuffers b;
    b.level_gain = gain;
    const ident::CarrierSpan w = ident::load_transmission(*rec, row.start, row.end, b);
    Ranked ranked;
    if (w.key_up >= 0) {
      progress.show("transmission " + std::to_string(row.number) + " of " +
                    std::to_string(rows.size()));
      rank(o, b, progress, "transmission " + std::to_string(row.number), &ranked);
    }
    progress.clear();
    char when[16], date[16];
    std::snprintf(when, sizeof when, "%02u:%02u", unsigned(row.entry.hour),
                  unsigned(row.entry.minute));
    std::snprintf(date, sizeof date, "%02u/%02u", unsigned(row.entry.month),
                  unsigned(row.entry.day));
    const int shown = std::min<int>(top, static_cast<int>(ranked.entries.size()));
    if (o.format == Format::Csv) {
      std::printf("%ld,%s,%s,%ld,%ld", row.number, when, date, w.key_up,
                  w.key_down < 0 ? -1 : std::max(w.key_up, w.key_down - 600));
      for (int k = 0; k < top; ++k) {
        if (k < shown)
          std::printf(",%s,%ld,%ld", ident::csv_text(entry_name(ranked.entries[k])).c_str(),
                      long(ranked.entries[k].sot_score), long(ranked.entries[k].eot_score));
        else
          std::printf(",,,");
      }
      std::printf("\n");
    } else if (o.format == Format::Json) {
      std::printf(
          "%s{\"number\":%ld,\"time\":\"%s\",\"date\":\"%s\",\"sot_pos\":%ld,\"eot_pos\":%ld,"
          "\"hits\":[",
          r ? "," : "", row.number, when, date, w.key_up,
          w.key_down < 0 ? -1 : std::max(w.key_up, w.key_down - 600));
      for (int k = 0; k < shown; ++k)
        std::printf("%s{\"name\":%s,\"sot_score\":%ld,\"eot_score\":%ld}", k ? "," : "",
                    ident::json_text(entry_name(ranked.entries[k])).c_str(),
                    long(ranked.entries[k].sot_score), long(ranked.entries[k].eot_score));
      std::printf("]}");
    } else {
      std::printf("%-6ld %-5s %-5s %9ld %9ld ", row.number, when, date, w.key_up,
                  w.key_down < 0 ? -1 : std::max(w.key_up, w.key_down - 600));
      if (w.key_up < 0) std::printf(" (no carrier found)");
      if (w.key_up >= 0 && shown == 0) std::printf(" (nothing above COMPARE)");
      for (int k = 0; k < shown; ++k)
        std::printf(" %s %ld/%ld", entry_name(ranked.entries[k]).c_str(),
                    long(ranked.entries[k].sot_score), long(ranked.entries[k].eot_score));
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  if (o.format == Format::Json) std::printf("]\n");
  return damaged.empty() ? 0 : 1;
}

// --write-names and --report: every transmission named by the best listed
// library file (ident/base/names.h).
int name_log(const Options& o) {
  auto files = open_log_pair(o, o.write_names);
  if (!files) return 1;
  const std::string& log_name = files->log_name;
  pc::dos::File* rec = &files->rec;
  pc::dos::File* log = &files->log;
  // Held until the new log is in place, so that no recording starts on it.
  if (o.write_names) {
    const pc::dos::LockResult lock = pc::dos::try_lock(log->handle());
    if (lock != pc::dos::LockResult::Locked) {
      std::fprintf(stderr, "rgident: %s %s; its names are not written\n", log_name.c_str(),
                   lock == pc::dos::LockResult::Held ? "is being written by a recording"
                                                     : "cannot be locked");
      return 1;
    }
  }
  const long length = std::max<long>(0, rec->length().value_or(0));
  auto contents = ident::read_log(*log, length);
  if (!contents) {
    std::fprintf(stderr, "rgident: %s: %s\n", log_name.c_str(),
                 pc::dos::error_text(contents.error().sys_errno).c_str());
    return 1;
  }
  for (long index : contents->damaged)
    std::fprintf(stderr,
                 "rgident: %s is damaged: record %ld ends outside %s (%ld samples) or before "
                 "the record ahead of it; its transmission is cut to the file\n",
                 log_name.c_str(), index, o.log_recording.c_str(), length);
  Progress progress;
  const ident::NamingOptions naming{o.library, static_cast<int32_t>(o.compare), o.scorer,
                                    path_gain(o, *rec, contents->transmissions, progress)};
  std::vector<ident::ReportRow> rows;
  std::vector<std::string> names;
  const size_t n = contents->transmissions.size();
  for (size_t k = 0; k < n; ++k) {
    const ident::LoggedTransmission& t = contents->transmissions[k];
    progress.show("transmission " + std::to_string(t.number) + " of " + std::to_string(n));
    ident::ReportRow row;
    row.number = t.number;
    row.id = ident::identify_transmission(*rec, t.start, t.end, naming);
    for (const std::string& name : row.id.unreadable) {
      progress.clear();
      std::fprintf(stderr, "rgident: could not open %s; not scored\n", name.c_str());
    }
    if (row.id.span.key_up >= 0) row.seconds = (row.id.span.key_down - row.id.span.key_up) / 1e4;
    names.push_back(row.id.radio());
    rows.push_back(std::move(row));
  }
  progress.clear();
  if (o.write_names) {
    const pc::dos::SaveOutcome saved = ident::write_names(log_name, *contents, names);
    if (!saved.ok()) {
      std::fprintf(stderr, "rgident: %s: %s; the log is as it was\n", log_name.c_str(),
                   pc::dos::error_text(saved.sys_errno).c_str());
      return 1;
    }
    const long unknown = std::count(names.begin(), names.end(), ident::kUnknownRadio);
    std::fprintf(stderr, "rgident: %s: %zu transmissions named, %ld of them %s\n", log_name.c_str(),
                 n, unknown, ident::kUnknownRadio);
  }
  if (o.report) {
    // The records know month, day and time; the year is counted back from
    // when the recording was last written.
    ident::LocalTime last{};
    if (auto t = rec->file_time(); t.ok())
      last = {1980 + (t->date >> 9), (t->date >> 5) & 15, t->date & 31, t->time >> 11,
              (t->time >> 5) & 63};
    std::vector<logbook::log_entry> entries;
    for (const ident::LoggedTransmission& t : contents->transmissions) entries.push_back(t.entry);
    const std::vector<ident::LocalTime> when = ident::with_years(entries, last);
    for (size_t k = 0; k < rows.size(); ++k) rows[k].logged = when[k];
    const ident::ReportFormat format = o.format == Format::Csv    ? ident::ReportFormat::Csv
                                       : o.format == Format::Json ? ident::ReportFormat::Json
                                                                  : ident::ReportFormat::Text;
    std::fputs(ident::format_report(rows, format, o.scale).c_str(), stdout);
  }
  return contents->damaged.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const std::string error = parse(argc, argv, &o);
  if (!error.empty()) {
    std::fprintf(stderr, "rgident: %s (try --help)\n", error.c_str());
    // Bad arguments end here, before a file is opened or the measure cache is set up.
    return 2;
  }
  if (!o.library.empty()) {
    // A missing folder or a file would list nothing and look like a library
    // where nothing matched.
    struct stat st;
    // stat follows symbolic links, so a link to a folder is accepted as the library.
    if (stat(o.library.c_str(), &st) != 0) {
      std::fprintf(stderr, "rgident: library %s: %s\n", o.library.c_str(),
                   pc::dos::error_text(errno).c_str());
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "rgident: library %s is not a folder\n", o.library.c_str());
      return 1;
    }
  }
  // The optional scorer's measures of library files, kept between runs.
  if (o.scorer == ident::Scorer::Spectral)
    ident::use_measure_cache(ident::default_measure_cache_path());
  int status = 0;
  if (!o.query.empty())
    status = identify_query(o);
  else
    status = o.write_names || o.report ? name_log(o) : identify_log(o);
  // Runs after a failed route too, so measurements made before the failure are kept. A cache that
  // cannot be written only gives a message and leaves status alone, since the results are already
  // out.
  if (o.scorer == ident::Scorer::Spectral && !ident::save_measure_cache())
    std::fprintf(stderr, "rgident: could not write the cache %s: %s\n",
                 ident::default_measure_cache_path().c_str(), std::strerror(errno));
  return status;
}
