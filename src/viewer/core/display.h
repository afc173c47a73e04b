#pragma once
// The trace screen: status lines, both traces with their grids, the score
// panel and the marks, in the normal, filtered, overlay and four-strip views.
#include <cstdint>

#include "viewer/core/keytable.h"

namespace rigtrak {

struct Program;

struct DisplayState {
  uint8_t view_mode = 1;        // 1 normal, 2 four-strip view
  uint8_t filter_view = 0;      // 0 raw, 1 moving average
  int16_t bottom_offset = 200;  // 200 normal, 0 overlay
  uint8_t strip_top[1300] = {};
  uint8_t strip_bottom[1300] = {};
};

void REDRAW(Program& p, Redraw code);

void STATUS_LINES(Program& p);
void SCORE_PANEL(Program& p);
void POS_FIELD(Program& p, int channel);
void BOTTOM_TIME_FIELD(Program& p);
void DRAW_TRACE(Program& p, int channel);
void DRAW_FILTERED(Program& p, int channel);
void DRAW_GRID(Program& p, int channel);
void DRAW_HALF(Program& p);
void DRAW_HALF_FILTERED(Program& p);
void DRAW_GRID_HALF(Program& p);
void DRAW_GRID_TWO_STRIPS(Program& p);
void LINE_SCALED(Program& p, int x1, int y1, int x2, int y2);
void TOGGLE_OVERLAY(Program& p);
// The moving average's length as drawn: FILTER limited to 1..100, since a
// window carries only 100 extra samples and 0 cannot divide.
int FILTER_LENGTH(const Program& p);

}  // namespace rigtrak
