#pragma once
// The transmission log: writing one record (the recorder's), and the keys
// that step the bottom trace through the log, list it and search it by
// minute.
//
// Records are addressed by the 16-bit trans_no. A log longer than that
// reaches is stepped and listed up to record kLastRecord; the records after
// it are never read (stepping there behaves as at the end of the log). The
// listing reads its page from the file on every draw, so a log of any length
// up to that record lists without a table to overflow.
#include <cstdint>

#include "logbook/base/log_state.h"
#include "pc/base/result.h"
#include "pc/dos/dos.h"

namespace rigtrak {
struct Program;
}

namespace logbook {

inline constexpr long kLastRecord = 32767;  // the largest trans_no
inline constexpr int kPageRows = 20;

// One row of the listing.
struct log_row {
  int16_t col = 0;
  int16_t row = 0;
  int16_t number = 0;
  uint32_t position = 0;
  uint8_t hour = 0, minute = 0, day = 0, month = 0;
  char name[16] = {};
};

// Who shows a failed write of a log record.
enum class LogWriteErrors {
  Shown,     // SHOW_ERROR 200 "Writting log", here
  ToCaller,  // only the returned error; the caller reports it its own way
};

// Stores one record with the clock's time and date at the log's current
// position and prints its line at the cursor. The error of a short write.
pc::Status WRITE_LOG_ENTRY(rigtrak::Program& p, pc::dos::File& log, int16_t count,
                           uint32_t position, uint32_t previous,
                           LogWriteErrors errors = LogWriteErrors::Shown);

uint8_t NEXT_TRANSMISSION(rigtrak::Program& p);
uint8_t PREVIOUS_TRANSMISSION(rigtrak::Program& p);
uint8_t LOG_END(rigtrak::Program& p);
uint8_t LOG_LIST(rigtrak::Program& p);
// Draws the page of the listing that starts at record `first`, with
// `selected` highlighted; `rows` is the number of records listed.
void LOG_PAGE(rigtrak::Program& p, long first, long selected, long rows);
uint8_t FIND_LOG_TIME(rigtrak::Program& p);

}  // namespace logbook
