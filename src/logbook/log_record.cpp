/*
 * Probes for a log with a trial open, reading no record.
 */
#include "logbook/log_record.h"

#include "pc/dos/dos.h"

namespace logbook {

uint8_t LOG_EXISTS(const char* log_name) { return pc::dos::File::open_read(log_name).ok() ? 1 : 0; }

}  // namespace logbook
