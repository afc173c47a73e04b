#pragma once
// The two trace channels: names, open files, positions, window reads, marks,
// width, swap and the bottom recording's .HST and .LOG names.
#include <cstdint>

#include "pc/dos/dos.h"

namespace rigtrak {

struct Program;

struct Channel {
  char name[80] = {};
  pc::dos::File file;  // open between commands; closed by CLOSE_CHANNELS
  int32_t position = 0;
};

struct ChannelState {
  Channel top;
  Channel bottom;
  int16_t width = 600;
  int32_t start_mark = 0;
  int32_t end_mark = 0;
  int16_t trans_no = 0;
  char hst_name[80] = {};
  char log_name[80] = {};
  uint8_t hst_exists = 0;
  char new_file_name[80] = {};
  uint8_t* window_buf = nullptr;  // 2,048 bytes taken at start-up
};

inline constexpr int kTopChannel = 1;
inline constexpr int kBottomChannel = 2;

void SET_TOP_NAME(Program& p, const char* name);
void SET_BOTTOM_NAME(Program& p, const char* name);
void TOP_SHORT_NAME(Program& p, char* out);
void BOTTOM_SHORT_NAME(Program& p, char* out);
int OPEN_CHANNELS(Program& p);
void CLOSE_CHANNELS(Program& p);
int32_t GET_TOP_POS(Program& p);
int32_t GET_BOTTOM_POS(Program& p);
void SET_TOP_POS(Program& p, int32_t pos);
void SET_BOTTOM_POS(Program& p, int32_t pos);
void MOVE_TOP(Program& p, int32_t delta);
void MOVE_BOTTOM(Program& p, int32_t delta);
uint8_t* READ_WINDOW(Program& p, int channel);
void SWAP_CHANNELS(Program& p);
void MARK_START(Program& p);
void MARK_END(Program& p);
void TOGGLE_WIDTH(Program& p);
uint8_t BOTTOM_TIME(Program& p, int part);
uint8_t HST_EXISTS(Program& p);
// a + b, stopping at the ends of the 32-bit range instead of overflowing.
int32_t add_saturating(int32_t a, int32_t b);

}  // namespace rigtrak
