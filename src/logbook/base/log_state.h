#pragma once
// State of the transmission log that other parts read: the 24-byte log
// record and the one buffer through which every read and write goes.
#include <cstdint>

namespace logbook {

inline constexpr int kLogEntrySize = 24;

struct log_entry {
  uint32_t position = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t day = 0;
  uint8_t month = 0;
  char name[16] = {};
};

struct LogState {
  log_entry current_entry{};  // the record last read or written
};

}  // namespace logbook
