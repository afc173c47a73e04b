#pragma once
// The trace screen: status lines, both traces with their grids, the score
// panel and the marks, in the normal, filtered, overlay and four-strip views.
#include <cstdint>

namespace rigtrak {

struct Program;

struct DisplayState {
  uint8_t view_mode = 1;       // 1 normal, 2 four-strip view
  uint8_t filter_view = 0;     // 0 raw, 1 moving average
  int16_t bottom_offset = 200; // 200 normal, 0 overlay
  uint8_t strip_top[1300] = {};
  uint8_t strip_bottom[1300] = {};
};

void REDRAW(Program& p, int code);

}  // namespace rigtrak
