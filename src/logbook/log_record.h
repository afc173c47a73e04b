#pragma once
// The transmission log's file side that the trace screen needs below the
// logbook proper: whether a log can be opened.
#include <cstdint>

namespace logbook {

// 1 when the log `log_name` can be opened for reading, else 0: the "LOG+"
// mark of the trace screen.
uint8_t LOG_EXISTS(const char* log_name);

}  // namespace logbook
