#include "viewer/core/display.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "logbook/base/log_record.h"
#include "pc/base/bytes.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace rigtrak {

namespace {

pc::Screen& scr(Program& p) { return p.pc.screen; }

void clear(Program& p, int left, int top, int right, int bottom) {
  scr(p).setfillstyle(pc::SOLID_FILL, pc::BLACK);
  scr(p).bar(left, top, right, bottom);
}

void text_at(Program& p, int x, int y, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void text_at(Program& p, int x, int y, const char* fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  scr(p).outtextxy(x, y, buf);
}

bool has_file(const Channel& c) { return c.file.is_open(); }

Channel& channel_of(Program& p, int channel) {
  return channel == kTopChannel ? p.ch.top : p.ch.bottom;
}

int baseline(Program& p, int channel) {
  return channel == kTopChannel ? 22 : p.disp.bottom_offset + 22;
}

int trace_colour(Program& p, int channel) {
  return channel == kTopChannel ? p.cfg.S.TOP_LINE : p.cfg.S.BOTTOM_LINE;
}

// The rows a trace may draw into. A sample spans 256 rows from its baseline,
// more than its area: drawn beyond it, a strong signal would run over the
// status lines or the panel, where no partial redraw takes it away again, and
// into the other trace's area, which a redraw of that trace clears. So each
// trace is cut to its band, the bands touch neither each other nor the
// texts, and a redraw clears exactly the band it draws into; a partial
// redraw then leaves the same pixels as a full one.
struct Band {
  int top, bottom;  // inclusive rows
};
constexpr Band kTopBand{23, 229};      // below the second status line (rows 15 to 22)
constexpr Band kBottomBand{230, 459};  // above the panel (from row 460)
constexpr Band kStripBand{kTopBand.top, kBottomBand.bottom};

// The band of a channel's area, which its grid and its clearing belong to.
Band area_band(int channel) { return channel == kTopChannel ? kTopBand : kBottomBand; }

// The band a channel's trace is drawn into: the overlay draws the bottom
// trace in the top area.
Band trace_band(Program& p, int channel) {
  return channel == kTopChannel || p.disp.bottom_offset == 0 ? kTopBand : kBottomBand;
}

void clear_band(Program& p, Band b) { clear(p, 0, b.top, 639, b.bottom); }

// One vertical segment of a trace at sample column `i`, held within `band`:
// a sample beyond it is drawn at its edge, as a scope shows a clipped signal,
// so that a strong signal stays visible.
void trace_segment(Program& p, int i, int y1, int y2, Band band) {
  y1 = std::clamp(y1, band.top, band.bottom);
  y2 = std::clamp(y2, band.top, band.bottom);
  LINE_SCALED(p, i, y1, i, y2);
}

int small_step(Program& p) { return p.ch.width == 1200 ? 5 : 10; }
int large_step(Program& p) { return p.ch.width == 1200 ? 50 : 100; }

void upper(char* s) {
  for (; *s; ++s) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
}

// The grid around one centre line of the four-strip view.
void strip_grid(Program& p, int y) {
  const int s = small_step(p), L = large_step(p);
  scr(p).line(1, y, 620, y);
  for (int x = 0; x < 620; x += s) scr(p).line(x, y - 15, x, y + 15);
  for (int x = L; x < 620; x += L) scr(p).line(x, y - 40, x, y + 40);
}

// Reads `n` samples from `offset` into a strip buffer that starts at the zero
// level; a short file leaves the rest at 127, no file leaves it all there.
// A failed seek or read leaves the strip at the zero level too.
void read_strip(Channel& c, uint8_t* buf, long offset, long n) {
  memset(buf, 127, n);
  if (!has_file(c)) return;
  if (offset < 0) offset = 0;
  if (!c.file.seek(offset)) return;
  if (c.file.read(buf, n).value_or(-1) < 0) memset(buf, 127, n);
}

long end_offset(Program& p, const Channel& c) {
  if (!has_file(c)) return 0;
  return std::max(0L, c.file.length().value_or(0) - p.ch.width);
}

// A strip starts from its own zero level (half height): from the full-height
// one its first segment would reach into the next strip.
void raw_strip(Program& p, const uint8_t* buf, int base, int colour) {
  scr(p).setcolor(colour);
  int prev = base + 127 / 2;
  for (int i = 0; i < p.ch.width; ++i) {
    int y = base + buf[i] / 2;
    trace_segment(p, i, prev, y, kStripBand);
    prev = y;
  }
}

void filtered_strip(Program& p, const uint8_t* buf, int base, int colour) {
  scr(p).setcolor(colour);
  const int f = FILTER_LENGTH(p);
  long sum = 0;
  for (int i = 0; i < f; ++i) sum += buf[i];
  int prev = base + static_cast<int>(sum / (2 * f));
  for (int i = 0; i < p.ch.width; ++i) {
    sum = sum - buf[i] + buf[i + f];
    int y = base + static_cast<int>(sum / (2 * f));
    trace_segment(p, i, prev, y, kStripBand);
    prev = y;
  }
}

void draw_marks(Program& p) {
  scr(p).setcolor(pc::YELLOW);
  if (logbook::LOG_EXISTS(p.ch.log_name)) scr(p).outtextxy(320, 470, "LOG+");
  if (HST_EXISTS(p)) scr(p).outtextxy(240, 470, "HST+");
  if (p.cfg.S.EDIT_ONLY != 0) scr(p).outtextxy(225, 460, "No Sound Edit only");
}

}  // namespace

int FILTER_LENGTH(const Program& p) { return std::clamp<int>(p.cfg.S.FILTER, 1, 100); }

void LINE_SCALED(Program& p, int x1, int y1, int x2, int y2) {
  if (p.ch.width == 1200) {
    x1 /= 2;
    x2 /= 2;
  }
  scr(p).line(x1, y1, x2, y2);
}

void TOGGLE_OVERLAY(Program& p) {
  if (p.disp.bottom_offset == 200)
    p.disp.bottom_offset = 0;
  else if (p.disp.bottom_offset == 0)
    p.disp.bottom_offset = 200;
}

void STATUS_LINES(Program& p) {
  if (p.ch.top.position < 0) SET_TOP_POS(p, 0);
  if (p.ch.bottom.position < 0) SET_BOTTOM_POS(p, 0);
  char top[80], bottom[80];
  TOP_SHORT_NAME(p, top);
  BOTTOM_SHORT_NAME(p, bottom);
  upper(top);
  upper(bottom);
  scr(p).setcolor(pc::WHITE);
  text_at(p, 1, 1, "                POS1: %14li FILE NAME: %-20s",
          static_cast<long>(p.ch.top.position), top);
  text_at(p, 1, 15, "Time: %02i:%02i:%02i  POS2: %14li FILE NAME: %-16s VER: %i.%i ",
          BOTTOM_TIME(p, 2), BOTTOM_TIME(p, 1), BOTTOM_TIME(p, 0),
          static_cast<long>(p.ch.bottom.position), bottom, VER, DAT);
}

// The figures sit where the status lines put them (the 23rd character of
// each line), and their clearing covers their own cells only, so that a
// partial redraw leaves what a full one would.
void POS_FIELD(Program& p, int channel) {
  const int y = channel == kTopChannel ? 1 : 15;
  clear(p, 177, y, 177 + 14 * 8 - 1, y + 7);
  scr(p).setcolor(pc::WHITE);
  text_at(p, 177, y, "%14li", static_cast<long>(channel_of(p, channel).position));
}

void BOTTOM_TIME_FIELD(Program& p) {
  clear(p, 49, 15, 49 + 8 * 8 - 1, 22);
  scr(p).setcolor(pc::WHITE);
  text_at(p, 49, 15, "%02i:%02i:%02i", BOTTOM_TIME(p, 2), BOTTOM_TIME(p, 1), BOTTOM_TIME(p, 0));
}

void SCORE_PANEL(Program& p) {
  scr(p).setcolor(pc::WHITE);
  scr(p).outtextxy(10, 460, "Trans#   Time    Date");
  scr(p).outtextxy(400, 460, "Compare  SOT Score   Total");
  const logbook::log_entry& e = p.log.current_entry;
  text_at(p, 27, 470, "%2i     %02u:%02u   %02u/%02u", p.ch.trans_no, unsigned{e.hour},
          unsigned{e.minute}, unsigned{e.month}, unsigned{e.day});
  // The radio rgident or the recorder named; the recorder's "NOT TESTED" is
  // no name.
  const std::string name = pc::bytes::field_text(e.name);
  if (!name.empty() && name != "NOT TESTED") text_at(p, 211, 470, "%s", name.c_str());
  // The index can point one past the hits (at the end marker), never further.
  const int index = std::clamp<int>(p.go.go_find_index, 0, ident::kGoFindMax);
  const int16_t sot = static_cast<int16_t>(p.go.entries[index].sot_score & 0xFFFF);
  text_at(p, 400, 470, "  %3i      %5i      %3i", p.go.go_find_index, sot, p.go.go_find_count);
}

void DRAW_GRID(Program& p, int channel) {
  const int s = small_step(p), L = large_step(p);
  scr(p).setcolor(p.cfg.S.GRIDCOLOR);
  if (channel == kTopChannel) {
    if (!has_file(p.ch.top)) return;
    scr(p).line(1, 150, 620, 150);
    for (int x = 0; x < 620; x += s) scr(p).line(x, 130, x, 170);
    for (int x = 0; x < 620; x += L) scr(p).line(x, 100, x, 200);
  } else {
    if (!has_file(p.ch.bottom)) return;
    for (int x = s; x < 620; x += s) scr(p).line(x, 330, x, 370);
    scr(p).line(1, 350, 620, 350);
    for (int x = L; x < 620; x += L) scr(p).line(x, 300, x, 400);
  }
}

void DRAW_TRACE(Program& p, int channel) {
  clear_band(p, area_band(channel));
  DRAW_GRID(p, channel);
  if (!has_file(channel_of(p, channel))) return;
  const uint8_t* w = READ_WINDOW(p, channel);
  scr(p).setcolor(trace_colour(p, channel));
  const int b = baseline(p, channel);
  const Band band = trace_band(p, channel);
  int prev = b + 127;
  for (int i = 0; i < p.ch.width; ++i) {
    int y = b + w[i];
    trace_segment(p, i, prev, y, band);
    prev = y;
  }
}

void DRAW_FILTERED(Program& p, int channel) {
  if (!has_file(channel_of(p, channel))) return;
  DRAW_GRID(p, channel);
  scr(p).setcolor(trace_colour(p, channel));
  const int b = baseline(p, channel);
  const uint8_t* w = READ_WINDOW(p, channel);
  const Band band = trace_band(p, channel);
  const int f = FILTER_LENGTH(p);
  long sum = 0;
  for (int i = 0; i < f; ++i) sum += w[i];
  int prev = b + 127;
  for (int i = 0; i < p.ch.width; ++i) {
    sum = sum - w[i] + w[i + f];
    int y = b + static_cast<int>(sum / f);
    trace_segment(p, i + 1, prev, y, band);
    prev = y;
  }
}

void DRAW_GRID_HALF(Program& p) {
  scr(p).setcolor(p.cfg.S.GRIDCOLOR);
  for (int y : {100, 200, 300, 400}) strip_grid(p, y);
}

void DRAW_GRID_TWO_STRIPS(Program& p) {
  scr(p).setcolor(p.cfg.S.GRIDCOLOR);
  for (int y : {100, 200}) strip_grid(p, y);
}

void DRAW_HALF(Program& p) {
  clear_band(p, kStripBand);
  DRAW_GRID_HALF(p);
  const int n = p.ch.width;
  read_strip(p.ch.top, p.disp.strip_top, 1, n);
  read_strip(p.ch.bottom, p.disp.strip_bottom, 1, n);
  raw_strip(p, p.disp.strip_top, 36, p.cfg.S.TOP_LINE);
  raw_strip(p, p.disp.strip_bottom, 236, p.cfg.S.BOTTOM_LINE);
  read_strip(p.ch.top, p.disp.strip_top, end_offset(p, p.ch.top), n);
  read_strip(p.ch.bottom, p.disp.strip_bottom, end_offset(p, p.ch.bottom), n);
  raw_strip(p, p.disp.strip_top, 136, p.cfg.S.TOP_LINE);
  raw_strip(p, p.disp.strip_bottom, 336, p.cfg.S.BOTTOM_LINE);
}

void DRAW_HALF_FILTERED(Program& p) {
  clear_band(p, kStripBand);
  DRAW_GRID_HALF(p);
  const int n = p.ch.width + 100;
  read_strip(p.ch.top, p.disp.strip_top, 1, n);
  read_strip(p.ch.bottom, p.disp.strip_bottom, 1, n);
  filtered_strip(p, p.disp.strip_top, 36, p.cfg.S.TOP_LINE);
  filtered_strip(p, p.disp.strip_bottom, 236, p.cfg.S.BOTTOM_LINE);
  read_strip(p.ch.top, p.disp.strip_top, end_offset(p, p.ch.top), n);
  read_strip(p.ch.bottom, p.disp.strip_bottom, end_offset(p, p.ch.bottom), n);
  filtered_strip(p, p.disp.strip_top, 136, p.cfg.S.TOP_LINE);
  filtered_strip(p, p.disp.strip_bottom, 336, p.cfg.S.BOTTOM_LINE);
}

// Codes: 1 everything, 2 the bottom moved, 3 the top moved; +8 in the
// filtered view, +16 in the four-strip view. Only a full redraw of the
// normal view enters graphics mode, which is why text-mode commands reset
// the view before they ask for code 1.
void REDRAW(Program& p, Redraw code) {
  int c = static_cast<int>(code);
  if (p.disp.filter_view == 1) c += 8;
  if (p.disp.view_mode == 2) c += 16;
  auto draw = [&](int channel) {
    if (p.disp.filter_view == 1)
      DRAW_FILTERED(p, channel);
    else
      DRAW_TRACE(p, channel);
  };

  if (p.disp.bottom_offset == 0 && c != 1) {
    // Both traces share the top area. The bottom area is cleared as well
    // (the filtered trace does not clear its own; the bottom grid stays
    // there), and both figures are written again.
    clear_band(p, kTopBand);
    clear_band(p, kBottomBand);
    draw(kTopChannel);
    draw(kBottomChannel);
    POS_FIELD(p, kTopChannel);
    POS_FIELD(p, kBottomChannel);
    BOTTOM_TIME_FIELD(p);
    c = 32;
  }
  switch (c) {
    case 9:
      // Traces before the texts, so that the status lines show where the
      // reads left the windows (a position near the end snaps to the last
      // window). The texts lie above the trace bands, so the order changes
      // no pixel of either.
      scr(p).setgraphmode(pc::VGAHI);
      DRAW_FILTERED(p, kTopChannel);
      DRAW_FILTERED(p, kBottomChannel);
      STATUS_LINES(p);
      SCORE_PANEL(p);
      c = 32;
      break;
    case 10:
      clear_band(p, kBottomBand);
      // Figures after the trace, so that they show where the read left the
      // window (it snaps to the last window past the end), with the time too.
      DRAW_FILTERED(p, kBottomChannel);
      POS_FIELD(p, kBottomChannel);
      BOTTOM_TIME_FIELD(p);
      return;
    case 11:
      clear_band(p, kTopBand);
      DRAW_FILTERED(p, kTopChannel);
      POS_FIELD(p, kTopChannel);
      return;
    case 1:
      scr(p).setgraphmode(pc::VGAHI);
      DRAW_TRACE(p, kTopChannel);
      DRAW_TRACE(p, kBottomChannel);
      STATUS_LINES(p);
      SCORE_PANEL(p);
      c = 32;
      break;
    case 2:
      DRAW_TRACE(p, kBottomChannel);
      POS_FIELD(p, kBottomChannel);
      BOTTOM_TIME_FIELD(p);
      return;
    case 3:
      DRAW_TRACE(p, kTopChannel);
      POS_FIELD(p, kTopChannel);
      return;
    default:
      break;
  }
  if (p.disp.view_mode == 2) {
    if (p.disp.filter_view == 0)
      DRAW_HALF(p);
    else
      DRAW_HALF_FILTERED(p);
    return;
  }
  draw_marks(p);
}

}  // namespace rigtrak
