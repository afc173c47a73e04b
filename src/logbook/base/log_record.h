#pragma once
// The transmission log's file side below the logbook proper: the 24-byte
// record on disk, reading a record by number, and whether a log can be opened
// (the "LOG+" mark of the trace screen).
#include <cstdint>

#include "logbook/base/log_state.h"
#include "pc/base/result.h"
#include "pc/dos/dos.h"

namespace logbook {

// Byte-exact record: position (LE32) at 0, hour, minute, day, month at 4..7,
// name (16 bytes) at 8.
void encode_log_entry(const log_entry& e, uint8_t out[kLogEntrySize]);
log_entry decode_log_entry(const uint8_t in[kLogEntrySize]);

// Record `index` of an open log. False at the end of the file (no whole
// record there) or on a read error.
bool read_log_entry(pc::dos::File& log, long index, log_entry* out);

// A record that ends the log for every reader: the closing record (position
// 0) or one named "END".
bool ends_log(const log_entry& e);

// 1 when the log `log_name` can be opened for reading, else 0: the "LOG+"
// mark of the trace screen.
uint8_t LOG_EXISTS(const char* log_name);

}  // namespace logbook
