/*
 * Converts log records between memory and their fixed 24-byte disk form, reads them by number from
 * an open log and tells readers where the log ends.
 */
#include "logbook/base/log_record.h"

#include <cstring>

#include "pc/base/bytes.h"

namespace logbook {

namespace {
constexpr size_t kPositionAt = 0, kHourAt = 4, kMinuteAt = 5, kDayAt = 6, kMonthAt = 7, kNameAt = 8;
static_assert(kNameAt + sizeof(log_entry::name) == kLogEntrySize);
}  // namespace

void encode_log_entry(const log_entry& e, uint8_t out[kLogEntrySize]) {
  pc::bytes::put_le32(out, kPositionAt, e.position);
  out[kHourAt] = e.hour;
  out[kMinuteAt] = e.minute;
  out[kDayAt] = e.day;
  out[kMonthAt] = e.month;
  std::memcpy(out + kNameAt, e.name, sizeof e.name);
}

log_entry decode_log_entry(const uint8_t in[kLogEntrySize]) {
  log_entry e;
  e.position = pc::bytes::get_le32(in, kPositionAt);
  e.hour = in[kHourAt];
  e.minute = in[kMinuteAt];
  e.day = in[kDayAt];
  e.month = in[kMonthAt];
  std::memcpy(e.name, in + kNameAt, sizeof e.name);
  return e;
}

bool read_log_entry(pc::dos::File& log, long index, log_entry* out) {
  if (index < 0) return false;
  // Records lie back to back without a header, so record 2 starts at byte 48.
  if (!log.seek(index * kLogEntrySize).ok()) return false;
  uint8_t b[kLogEntrySize];
  pc::Result<long> n = log.read(b, sizeof b);
  // A partial record at the end counts as none, and *out keeps its old value.
  if (!n.ok() || *n != kLogEntrySize) return false;
  *out = decode_log_entry(b);
  return true;
}

// The comparison includes the terminator, so "ENDING" does not match, and it stops at 16 bytes for
// a name that has none.
bool ends_log(const log_entry& e) {
  return e.position == 0 || std::strncmp(e.name, "END", sizeof e.name) == 0;
}

uint8_t LOG_EXISTS(const char* log_name) { return pc::dos::File::open_read(log_name).ok() ? 1 : 0; }

}  // namespace logbook
