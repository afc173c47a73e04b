#include "ident/base/names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "ident/base/library.h"
#include "ident/base/lockup.h"
#include "ident/base/spectral.h"
#include "logbook/base/log_record.h"
#include "pc/base/bytes.h"

namespace ident {

// summarize groups by this name, so library files that agree in the part kept here count as one
// radio: "alpha.1" and "alpha.2" both give "alpha".
std::string radio_name(std::string_view file_name) {
  size_t dot = file_name.find_last_of('.');
  const size_t lead = file_name.find_first_not_of('.');
  // With no dot, or only leading dots, the whole name is kept. ".alpha" has its last dot at 0,
  // before the first other character at 1, so nothing comes off; ".alpha.wav" has it at 6 and
  // gives ".alpha".
  if (dot == std::string_view::npos || lead == std::string_view::npos || dot < lead)
    dot = file_name.size();
  std::string name(file_name.substr(0, std::min<size_t>(dot, 15)));
  // A cut that falls inside a UTF-8 character drops the character whole.
  if (dot > 15) {
    // Steps back over continuation bytes (10xxxxxx), so that `keep` ends just after the byte that
    // leads the last character.
    size_t keep = name.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep - 1]) & 0xC0) == 0x80) --keep;
    if (keep > 0 && static_cast<unsigned char>(name[keep - 1]) >= 0xC0) {
      const unsigned char lead_byte = static_cast<unsigned char>(name[keep - 1]);
      const size_t want = lead_byte >= 0xF0 ? 4 : lead_byte >= 0xE0 ? 3 : 2;
      // The character goes only if the cut left it short of the length its lead byte announces.
      // Fourteen ASCII bytes and a two-byte character cut at 15 leave one byte where two are
      // wanted, so 14 remain; after thirteen the character fits and stays.
      if (name.size() - (keep - 1) < want) name.resize(keep - 1);
    }
  }
  return name;
}

// A failing length, seek or read ends the call with its error. A record with a bad position does
// not: it is noted in `damaged` and still listed, with its range cut to fit.
pc::Result<LogContents> read_log(pc::dos::File& log, long recording_length) {
  LogContents c;
  auto length = log.length();
  if (!length.ok()) return length.error();
  auto at = log.seek(0);
  if (!at.ok()) return at.error();
  c.bytes.resize(static_cast<size_t>(*length));
  auto got = log.read(c.bytes.data(), c.bytes.size());
  if (!got.ok()) return got.error();
  // After a short read the tail would still hold the zeros of the first resize and be decoded as
  // records.
  c.bytes.resize(static_cast<size_t>(*got));
  // The division leaves out a partial record at the end.
  const long records = static_cast<long>(c.bytes.size() / logbook::kLogEntrySize);
  const long length_samples = std::max(0L, recording_length);
  long previous = 0;
  // Record numbers are 16-bit in the viewer; a longer log is not one it wrote.
  for (long index = 1; index < records && index <= 32767; ++index) {
    const logbook::log_entry e =
        logbook::decode_log_entry(c.bytes.data() + index * logbook::kLogEntrySize);
    if (logbook::ends_log(e)) break;
    const long end = static_cast<long>(e.position);
    if (end > length_samples || end < previous) c.damaged.push_back(index);
    // `previous` is the furthest end so far and never passes the recording's length, so start <=
    // length and the clamp's bounds are in order. With 1000 samples and ends at 400, 300 and 1200,
    // the ranges are 0..400, 400..400 (damaged, empty) and 400..1000 (damaged, cut).
    const long start = std::min(previous, length_samples);
    c.transmissions.push_back({index, e, start, std::clamp(end, start, length_samples)});
    previous = std::max(previous, std::min(end, length_samples));
  }
  return c;
}

CarrierSpan load_transmission(pc::dos::File& recording, long start, long end, CompareBuffers& b,
                              CarrierAudio* audio) {
  std::vector<uint8_t> part(static_cast<size_t>(std::max(0L, end - start)));
  const long got = read_samples(recording, start, part.data(), static_cast<long>(part.size()));
  CarrierSpan span = find_carrier(part.data(), std::max(0L, got));
  if (span.key_up < 0 || span.key_down <= span.key_up) return {};
  if (audio) *audio = measure_carrier_audio(part.data() + span.key_up, span.key_down - span.key_up);
  span.key_up += start;
  span.key_down += start;
  std::vector<uint8_t> sot(kSignatureSamples, 127), eot(kSignatureSamples, 127);
  read_samples(recording, span.key_up, sot.data(), kSignatureSamples);
  const long eot_at = std::max(span.key_up, span.key_down - kSignatureSamples);
  read_samples(recording, eot_at, eot.data(),
               std::min<long>(kSignatureSamples, span.key_down - eot_at));
  load_reference(b, sot.data(), kSignatureSamples, eot.data(), kSignatureSamples);
  const long carrier = span.key_down - span.key_up;
  const long tone_n = std::min<long>(
      kToneReadSamples, std::max<long>(std::min<long>(carrier, kToneClipSamples), carrier - 2500));
  std::vector<uint8_t> tone(static_cast<size_t>(tone_n));
  set_reference_key_up(b, tone.data(), read_samples(recording, span.key_up, tone.data(), tone_n));
  return span;
}

Identified identify_transmission(pc::dos::File& recording, long start, long end,
                                 const NamingOptions& o) {
  Identified id;
  CompareBuffers b;
  b.level_gain = o.level_gain;
  id.span = load_transmission(recording, start, end, b, &id.audio);
  if (id.span.key_up < 0) return id;
  auto go = std::make_unique<GoFindList>();
  const GoFindRun run = SEARCH_LIBRARY_LIST(*go, o.library, b, o.compare, o.scorer);
  id.unreadable = run.unreadable;
  if (go->go_find_count > 0) {
    const go_find_entry& best = go->entries[0];
    id.file.assign(best.name, strnlen(best.name, sizeof best.name));
    id.sot_score = best.sot_score;
    id.eot_score = best.eot_score;
  }
  return id;
}

PathLevel level_from_votes(std::vector<LevelVote> votes) {
  PathLevel p;
  p.votes = static_cast<int>(votes.size());
  std::sort(votes.begin(), votes.end(),
            [](const LevelVote& a, const LevelVote& b) { return a.ratio < b.ratio; });
  size_t from = 0, to = 0;  // the widest run of votes within kLevelAgree
  for (size_t i = 0, j = 0; i < votes.size(); ++i) {
    while (j < votes.size() && votes[j].ratio - votes[i].ratio <= kLevelAgree) ++j;
    if (j - i > to - from) from = i, to = j;
  }
  p.agreeing = static_cast<int>(to - from);
  std::set<std::string> radios;
  for (size_t k = from; k < to; ++k) radios.insert(votes[k].radio);
  if (p.agreeing >= kLevelAgreeing && p.agreeing >= kLevelAgreeShare * p.votes &&
      static_cast<int>(radios.size()) >= kLevelRadios) {
    const size_t mid = from + (to - from) / 2;
    const double median =
        (to - from) % 2 ? votes[mid].ratio : 0.5 * (votes[mid - 1].ratio + votes[mid].ratio);
    if (std::abs(median) > kLevelLeave) p.gain = std::exp(median);
  }
  return p;
}

PathLevel path_level(pc::dos::File& recording, const std::vector<LoggedTransmission>& t,
                     const NamingOptions& o, const std::function<void(long number)>& each) {
  if (o.scorer != Scorer::Spectral) return {};
  std::vector<LevelVote> votes;
  const size_t voters = std::min(t.size(), kLevelVoters);
  for (size_t k = 0; k < voters; ++k) {
    const LoggedTransmission& x = t[k * t.size() / voters];
    if (each) each(x.number);
    CompareBuffers b;
    if (load_transmission(recording, x.start, x.end, b).key_up < 0) continue;
    LevelVote v;
    std::string file;
    if (best_file_level_ratio(o.library, b, o.compare, &file, &v.ratio)) {
      v.radio = radio_name(file);
      votes.push_back(v);
    }
  }
  return level_from_votes(std::move(votes));
}

// `log` is changed in memory before the save, and stays changed if the save fails. Without a name
// for a transmission, its record keeps the one it had.
pc::dos::SaveOutcome write_names(const std::string& path, LogContents& log,
                                 const std::vector<std::string>& names) {
  for (size_t k = 0; k < names.size() && k < log.transmissions.size(); ++k) {
    const size_t at = static_cast<size_t>(log.transmissions[k].number) * logbook::kLogEntrySize;
    if (at + logbook::kLogEntrySize > log.bytes.size()) continue;
    logbook::log_entry e = logbook::decode_log_entry(log.bytes.data() + at);
    // Decoding, setting the one field and encoding again carries the record's other fields over.
    pc::bytes::set_field(e.name, names[k].c_str());
    logbook::encode_log_entry(e, log.bytes.data() + at);
    log.transmissions[k].entry = e;
  }
  return pc::dos::save_file(path, log.bytes.data(), log.bytes.size());
}

// ------------------------------------------------------------------ report

std::vector<LocalTime> with_years(const std::vector<logbook::log_entry>& records,
                                  const LocalTime& last_written) {
  std::vector<LocalTime> out(records.size());
  int year = last_written.year;
  int later_month = last_written.month;
  // Runs from the newest record to the oldest, as only the last year is known. With a file last
  // written in January 2026 and records in months 11, 12 and 1, the last gets 2026; 12 > 1 steps
  // back to 2025, and 11 > 12 does not step again.
  for (size_t k = records.size(); k-- > 0;) {
    const logbook::log_entry& e = records[k];
    if (e.month > later_month) --year;
    later_month = e.month;
    out[k] = {year, e.month, e.day, e.hour, e.minute};
  }
  return out;
}

std::string iso8601(const LocalTime& t) {
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return s;
}

std::vector<RadioSummary> summarize(const std::vector<ReportRow>& rows) {
  std::vector<RadioSummary> radios;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string radio = rows[i].id.radio();
    auto it = std::find_if(radios.begin(), radios.end(),
                           [&](const RadioSummary& r) { return r.radio == radio; });
    // insert may move the vector's elements, so `it` is taken anew from its result.
    if (it == radios.end()) it = radios.insert(radios.end(), RadioSummary{radio, {}, 0, 0});
    // Rows are added in rising order, and a radio is only made together with its first row.
    // format_report relies on both when it takes front() and back() as first and last seen.
    it->rows.push_back(i);
    it->air_seconds += rows[i].seconds;
    it->best_score = std::max(it->best_score, rows[i].id.sot_score);
  }
  for (RadioSummary& r : radios) {
    // The tone heard most often (to the 0.1 Hz the standard list uses): a
    // transmission too short or too noisy for it says nothing.
    std::vector<long> tones;
    std::vector<double> offsets;
    for (size_t i : r.rows) {
      const Identified& id = rows[i].id;
      // Counting in tenths of a hertz lets near readings meet: 99.96 and 100.04 both become 1000.
      if (id.audio.tone_hz > 0) tones.push_back(std::lround(id.audio.tone_hz * 10));
      // Chosen by the carrier and not by the value, since an offset of 0 is a real measurement.
      if (id.span.key_up >= 0) offsets.push_back(id.audio.offset_steps);
    }
    std::sort(tones.begin(), tones.end());
    long best = 0, best_count = 0;
    for (size_t a = 0; a < tones.size();) {
      size_t b = a;
      while (b < tones.size() && tones[b] == tones[a]) ++b;
      // Equal tones lie side by side after the sort, so each run's length is its count. The strict
      // comparison gives a tie to the lower tone; with no tones, `best` stays 0.
      if (long(b - a) > best_count) best = tones[a], best_count = long(b - a);
      a = b;
    }
    r.tone_hz = best / 10.0;
    if (!offsets.empty()) {
      std::sort(offsets.begin(), offsets.end());
      const size_t m = offsets.size() / 2;
      r.offset_steps = offsets.size() % 2 ? offsets[m] : (offsets[m - 1] + offsets[m]) / 2;
      r.offset_known = true;
    }
  }
  // The radios stand in the order first heard, which the stable sort keeps among equal counts.
  std::stable_sort(radios.begin(), radios.end(), [](const RadioSummary& a, const RadioSummary& b) {
    const bool ua = a.radio == kUnknownRadio, ub = b.radio == kUnknownRadio;
    if (ua != ub) return ub;
    return a.rows.size() > b.rows.size();
  });
  return radios;
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is none
// (a stray continuation byte, an overlong or surrogate form, a cut sequence).
size_t utf8_length(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  unsigned long cp = 0;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values past 0x10FFFF.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, cp = c & 0x07;
  else
    return 0;
  // Keeps the loop below from reading past the end of the string.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = cp << 6 | (d & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// `format` must take exactly one double. The text is cut at 47 characters, and its decimal point
// follows the C locale, which has to be a dot for the CSV and JSON forms.
std::string number(const char* format, double v) {
  char s[48];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

}  // namespace

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8_length(s, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || n == 0) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out.append(s, i, n);
      i += n;
      // Skips the single step below, as `i` has already passed the whole character.
      continue;
    }
    ++i;
  }
  return out + "\"";
}

std::string csv_text(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  // A quote inside a quoted field is doubled: a"b becomes "a""b".
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string format_report(const std::vector<ReportRow>& rows, ReportFormat format,
                          const ReceiverScale& scale) {
  const std::vector<RadioSummary> radios = summarize(rows);
  std::string out;
  // Log order stands for time order here; the times themselves are not compared.
  auto first = [&](const RadioSummary& r) { return iso8601(rows[r.rows.front()].logged); };
  auto last = [&](const RadioSummary& r) { return iso8601(rows[r.rows.back()].logged); };
  // A field of a transmission's measures, or `none` where it has none.
  auto tone = [&](const ReportRow& t, const char* none) {
    return t.id.audio.tone_hz > 0 ? number("%.1f", t.id.audio.tone_hz) : std::string(none);
  };
  auto steps = [&](const ReportRow& t, const char* none) {
    return t.id.span.key_up >= 0 ? number("%.3f", t.id.audio.offset_steps) : std::string(none);
  };
  // The scale's sign carries through: 1.5 steps at -40 Hz a step give -60.0.
  auto hz = [&](const ReportRow& t, const char* none) {
    return t.id.span.key_up >= 0 && scale.known()
               ? number("%.1f", t.id.audio.offset_steps * scale.hz_per_step)
               : std::string(none);
  };
  switch (format) {
    case ReportFormat::Text: {
      char line[200];
      std::snprintf(line, sizeof line, "%-15s %5s  %-16s  %-16s  %9s  %5s  %8s  %s\n", "radio",
                    "heard", "first seen", "last seen", "on air", "best", "tone", "offset");
      out += line;
      for (const RadioSummary& r : radios) {
        const std::string tone_text = r.tone_hz > 0 ? number("%.1f Hz", r.tone_hz) : "none";
        std::string offset_text = "-";
        if (r.offset_known)
          offset_text = scale.known() ? number("%+.0f Hz", r.offset_steps * scale.hz_per_step)
                                      : number("%+.2f steps", r.offset_steps);
        std::snprintf(line, sizeof line, "%-15s %5zu  %-16s  %-16s  %7.1f s  %5ld  %8s  %s\n",
                      r.radio.c_str(), r.rows.size(), first(r).c_str(), last(r).c_str(),
                      r.air_seconds, long(r.best_score), tone_text.c_str(), offset_text.c_str());
        out += line;
      }
      std::snprintf(line, sizeof line, "%zu transmissions, %zu radios\n", rows.size(),
                    radios.size());
      out += line;
      if (!scale.known())
        out += "offsets in sample steps of the carrier's level: --hz-per-step gives them in Hz\n";
      break;
    }
    case ReportFormat::Csv:
      // One row per transmission, grouped by radio, each carrying its
      // radio's summary: a spreadsheet can filter either way.
      out +=
          "radio,transmissions,first_seen,last_seen,air_seconds,best_score,number,time,seconds,"
          "sot_score,eot_score,tone_hz,offset_steps,offset_hz\n";
      for (const RadioSummary& r : radios) {
        for (size_t i : r.rows) {
          const ReportRow& t = rows[i];
          // Only the radio's name goes through csv_text; the other fields are numbers, times or
          // empty and hold no separator.
          out += csv_text(r.radio) + "," + std::to_string(r.rows.size()) + "," + first(r) + "," +
                 last(r) + "," + number("%.2f", r.air_seconds) + "," +
                 std::to_string(r.best_score) + "," + std::to_string(t.number) + "," +
                 iso8601(t.logged) + "," + number("%.2f", t.seconds) + "," +
                 std::to_string(t.id.sot_score) + "," + std::to_string(t.id.eot_score) + "," +
                 tone(t, "") + "," + steps(t, "") + "," + hz(t, "") + "\n";
        }
      }
      break;
    case ReportFormat::Json:
      out += "{\"transmissions\":" + std::to_string(rows.size()) +
             ",\"hz_per_step\":" + (scale.known() ? number("%g", scale.hz_per_step) : "null") +
             ",\"radios\":[";
      for (size_t k = 0; k < radios.size(); ++k) {
        const RadioSummary& r = radios[k];
        // The comma goes ahead of each element but the first, so an empty list stays valid JSON.
        out += std::string(k ? "," : "") + "{\"radio\":" + json_text(r.radio) +
               ",\"transmissions\":" + std::to_string(r.rows.size()) + ",\"first_seen\":\"" +
               first(r) + "\",\"last_seen\":\"" + last(r) +
               "\",\"air_seconds\":" + number("%.2f", r.air_seconds) +
               ",\"best_score\":" + std::to_string(r.best_score) + ",\"heard\":[";
        for (size_t j = 0; j < r.rows.size(); ++j) {
          const ReportRow& t = rows[r.rows[j]];
          // `file` is the library file's full name, and an empty string where the radio reads
          // UNKNOWN.
          out += std::string(j ? "," : "") + "{\"number\":" + std::to_string(t.number) +
                 ",\"time\":\"" + iso8601(t.logged) +
                 "\",\"seconds\":" + number("%.2f", t.seconds) +
                 ",\"file\":" + json_text(t.id.file) +
                 ",\"sot_score\":" + std::to_string(t.id.sot_score) +
                 ",\"eot_score\":" + std::to_string(t.id.eot_score) +
                 ",\"tone_hz\":" + tone(t, "null") + ",\"offset_steps\":" + steps(t, "null") +
                 ",\"offset_hz\":" + hz(t, "null") + "}";
        }
        out += "]}";
      }
      out += "]}\n";
      break;
  }
  return out;
}

}  // namespace ident
