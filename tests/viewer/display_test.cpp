// Trace display: golden images of every view of a small fixture pair, and
// the texts of the status lines and the score panel.
#include "viewer/core/display.h"

#include <algorithm>

#include "trace_fixture.h"
#include "viewer/commands.h"
#include "viewer/core/channels.h"

namespace trace_test {
namespace {

using namespace rigtrak;

struct GoldenCase {
  const char* name;
  void (*arrange)(TraceTest& t, Program& p);  // state before the drawing
  void (*act)(Program& p);                    // the drawing
};

void full(Program& p) { REDRAW(p, kRedrawAll); }

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

const GoldenCase kGoldenCases[] = {
    {.name = "normal_raw", .arrange = [](TraceTest&, Program&) {}, .act = full},
    {.name = "width_1200",
     .arrange = [](TraceTest&, Program& p) { p.ch.width = 1200; },
     .act = full},
    {.name = "filtered_10",
     .arrange = [](TraceTest&, Program& p) { p.disp.filter_view = 1; },
     .act = full},
    {.name = "overlay",
     .arrange = [](TraceTest&, Program& p) { p.disp.bottom_offset = 0; },
     .act = full},
    {.name = "four_strip_raw",
     .arrange = [](TraceTest&, Program&) {},
     .act =
         [](Program& p) {
           // The strips are drawn over the screen of the normal view.
           REDRAW(p, kRedrawAll);
           REDRAW(p, KEY_DISPATCH(p, 'Q', 0));
         }},
    {.name = "four_strip_filtered",
     .arrange = [](TraceTest&, Program&) {},
     .act =
         [](Program& p) {
           REDRAW(p, kRedrawAll);
           // Z then A through the dispatcher, as the user types them.
           REDRAW(p, KEY_DISPATCH(p, 'Z', 0));
           REDRAW(p, KEY_DISPATCH(p, 'A', 0));
         }},
    {.name = "missing_top",
     .arrange =
         [](TraceTest& t, Program& p) {
           (void)t;
           SET_TOP_NAME(p, "NOFILE.RAW");
           OPEN_CHANNELS(p);
         },
     .act = full},
    {.name = "edit_only",
     .arrange = [](TraceTest&, Program& p) { p.cfg.S.EDIT_ONLY = 1; },
     .act = full},
    {.name = "partial_after_move",
     .arrange = [](TraceTest&, Program&) {},
     .act =
         [](Program& p) {
           REDRAW(p, kRedrawAll);
           REDRAW(p, KEY_DISPATCH(p, '3', 0));  // bottom one window on
           REDRAW(p, KEY_DISPATCH(p, '9', 0));  // top one window on
         }},
};

class GoldenTest : public TraceTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, MatchesGoldenImage) {
  const GoldenCase& c = GetParam();
  write("TOP.RAW", fixture_top());
  write("BOTTOM.RAW", fixture_bottom());
  open("TOP.RAW", "BOTTOM.RAW");
  // Figures in the panel and both marks, so that every view shows them.
  write("BOTTOM.HST", {1});
  write("BOTTOM.LOG", {1});
  p->ch.trans_no = 3;
  p->log.current_entry.hour = 14;
  p->log.current_entry.minute = 5;
  p->log.current_entry.month = 7;
  p->log.current_entry.day = 9;
  p->go.go_find_count = 12;
  p->go.go_find_index = 2;
  p->go.entries[2].sot_score = 0x12345;  // shown by its low 16 bits
  SET_TOP_POS(*p, 120);
  SET_BOTTOM_POS(*p, 40);
  c.arrange(*this, *p);
  c.act(*p);
  EXPECT_TRUE(MatchesGolden(pc->screen, c.name));
}

INSTANTIATE_TEST_SUITE_P(Views, GoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) { return std::string(info.param.name); });

bool has_text(const pc::Screen& s, int x, int y, const std::string& text) {
  auto texts = s.texts();
  return std::any_of(texts.begin(), texts.end(), [&](const pc::DrawnText& t) {
    return t.x == x && t.y == y && t.text == text;
  });
}

std::string all_texts(const pc::Screen& s) {
  std::string out;
  for (const auto& t : s.texts())
    out += std::to_string(t.x) + " " + std::to_string(t.y) + " " + std::to_string(t.colour) + " [" +
           t.text + "]\n";
  return out;
}

TEST_F(TraceTest, StatusLinesAndPanelAsFormatted) {
  write("top.raw", sawtooth(1000));
  write("rec001.g01", sawtooth(1000));
  open("top.raw", "rec001.g01");
  p->ch.top.position = 1234567;
  p->ch.bottom.position = 37234567;  // beyond the file: the status line shows it as set
  p->ch.trans_no = 7;
  p->log.current_entry = {.position = 0, .hour = 9, .minute = 3, .day = 28, .month = 2, .name = {}};
  p->go.go_find_index = 1;
  p->go.go_find_count = 25;
  p->go.entries[1].sot_score = 4321;
  STATUS_LINES(*p);
  SCORE_PANEL(*p);
  const pc::Screen& s = pc->screen;
  EXPECT_TRUE(
      has_text(s, 1, 1, "                POS1:        1234567 FILE NAME: TOP.RAW             "))
      << all_texts(s);
  EXPECT_TRUE(has_text(
      s, 1, 15, "Time: 01:02:03  POS2:       37234567 FILE NAME: REC001.G01       VER: 261.304 "))
      << all_texts(s);
  EXPECT_TRUE(has_text(s, 10, 460, "Trans#   Time    Date")) << all_texts(s);
  EXPECT_TRUE(has_text(s, 400, 460, "Compare  SOT Score   Total")) << all_texts(s);
  EXPECT_TRUE(has_text(s, 27, 470, " 7     09:03   02/28")) << all_texts(s);
  EXPECT_TRUE(has_text(s, 400, 470, "    1       4321       25")) << all_texts(s);
  for (const auto& t : s.texts()) EXPECT_EQ(t.colour, pc::WHITE) << t.text;
}

TEST_F(TraceTest, NegativePositionsShowAsZero) {
  write("A.RAW", sawtooth(5000));
  open("A.RAW", "A.RAW");
  p->ch.top.position = -5;
  p->ch.bottom.position = -5;
  STATUS_LINES(*p);
  EXPECT_EQ(p->ch.top.position, 0);
  EXPECT_EQ(p->ch.bottom.position, 0);
  EXPECT_TRUE(
      has_text(pc->screen, 1, 15,
               "Time: 00:00:00  POS2:              0 FILE NAME: A.RAW            VER: 261.304 "))
      << all_texts(pc->screen);
}

TEST_F(TraceTest, PartialRedrawWritesTheNewFigures) {
  write("A.RAW", sawtooth(100000));
  open("A.RAW", "A.RAW");
  REDRAW(*p, kRedrawAll);
  p->ch.bottom.position = 99301;  // snaps to the last window when read
  REDRAW(*p, kRedrawBottom);
  EXPECT_TRUE(has_text(pc->screen, 177, 15, "         99450")) << all_texts(pc->screen);
  EXPECT_TRUE(has_text(pc->screen, 49, 15, "00:00:09")) << all_texts(pc->screen);
  p->ch.top.position = 600000;
  p->disp.filter_view = 1;
  REDRAW(*p, kRedrawTop);
  EXPECT_TRUE(has_text(pc->screen, 177, 1, "         99450")) << all_texts(pc->screen);
  // The filtered bottom move writes its figures after the read too, time included.
  p->ch.bottom.position = 20000;
  REDRAW(*p, kRedrawBottom);
  EXPECT_TRUE(has_text(pc->screen, 177, 15, "         20000")) << all_texts(pc->screen);
  EXPECT_TRUE(has_text(pc->screen, 49, 15, "00:00:02")) << all_texts(pc->screen);
  // In the overlay both figures are written again, in the raw and in the
  // filtered view, at the places where the status lines put them.
  for (uint8_t filter : {0, 1}) {
    p->disp.filter_view = filter;
    p->disp.bottom_offset = 0;
    p->ch.bottom.position = 30000 + filter;
    REDRAW(*p, kRedrawBottom);
    const std::string bottom = filter ? "         30001" : "         30000";
    EXPECT_TRUE(has_text(pc->screen, 177, 15, bottom)) << all_texts(pc->screen);
    EXPECT_TRUE(has_text(pc->screen, 177, 1, "         99450")) << all_texts(pc->screen);
    EXPECT_TRUE(has_text(pc->screen, 49, 15, "00:00:03")) << all_texts(pc->screen);
  }
}

// A full redraw, raw or filtered, shows in its status lines the positions
// the traces are drawn at: a position near the end snaps to the last window
// as the trace is read (End, P and F8 land there), and the figures and the
// time say so, as a partial redraw's do.
TEST_F(TraceTest, FullRedrawShowsWhereTheReadLeftTheWindow) {
  write("A.RAW", sawtooth(100000));
  open("A.RAW", "A.RAW");
  for (uint8_t filter : {0, 1}) {
    p->disp.filter_view = filter;
    p->ch.top.position = 99800;
    p->ch.bottom.position = 99301;
    REDRAW(*p, kRedrawAll);
    EXPECT_EQ(p->ch.bottom.position, 99450);
    EXPECT_TRUE(has_text(pc->screen, 1, 1,
                         "                POS1:          99450 FILE NAME: A.RAW               "))
        << int(filter) << "\n"
        << all_texts(pc->screen);
    EXPECT_TRUE(
        has_text(pc->screen, 1, 15,
                 "Time: 00:00:09  POS2:          99450 FILE NAME: A.RAW            VER: 261.304 "))
        << int(filter) << "\n"
        << all_texts(pc->screen);
  }
}

// F12 in the filtered view redraws without entering graphics mode: the
// bottom trace drawn at its normal place must not stay in the bottom area.
TEST_F(TraceTest, FilteredOverlayClearsTheBottomArea) {
  write("TOP.RAW", fixture_top());
  write("BOTTOM.RAW", fixture_bottom());
  open("TOP.RAW", "BOTTOM.RAW");
  p->disp.filter_view = 1;
  REDRAW(*p, kRedrawAll);
  auto bottom_trace_pixels = [&](int from_y) {
    int n = 0;
    for (int y = from_y; y < 456; ++y)
      for (int x = 0; x < 640; ++x) n += pc->screen.getpixel(x, y) == p->cfg.S.BOTTOM_LINE;
    return n;
  };
  ASSERT_GT(bottom_trace_pixels(300), 0);
  REDRAW(*p, KEY_DISPATCH(*p, 0, 134));
  // The overlaid bottom trace reaches at most 22 + 255.
  EXPECT_EQ(bottom_trace_pixels(278), 0);
  EXPECT_GT(bottom_trace_pixels(50), 0);
}

// A moving average that never crosses the window: every column of the
// filtered trace is the mean of FILTER samples, whatever FILTER the file
// holds (0 draws the samples themselves, more than 100 is held at 100).
TEST_F(TraceTest, FilterLengthIsHeldWithinTheWindow) {
  for (int f : {0, 1, 10, 100, 101, 255}) {
    p->cfg.S.FILTER = static_cast<uint8_t>(f);
    EXPECT_EQ(FILTER_LENGTH(*p), std::clamp(f, 1, 100));
  }
  write("A.RAW", std::vector<uint8_t>(5000, 100));
  open("", "A.RAW");
  p->cfg.S.FILTER = 0;
  p->disp.filter_view = 1;
  REDRAW(*p, kRedrawAll);
  // A flat file draws a flat line at baseline 222 + 100, from x = 1.
  EXPECT_EQ(pc->screen.getpixel(1, 322), p->cfg.S.BOTTOM_LINE);
  EXPECT_EQ(pc->screen.getpixel(599, 322), p->cfg.S.BOTTOM_LINE);
  EXPECT_EQ(pc->screen.getpixel(601, 322), pc::BLACK);
}

TEST_F(TraceTest, OverlayTogglesOnlyBetweenItsTwoValues) {
  TOGGLE_OVERLAY(*p);
  EXPECT_EQ(p->disp.bottom_offset, 0);
  TOGGLE_OVERLAY(*p);
  EXPECT_EQ(p->disp.bottom_offset, 200);
  p->disp.bottom_offset = 57;
  TOGGLE_OVERLAY(*p);
  EXPECT_EQ(p->disp.bottom_offset, 57);
}

}  // namespace
}  // namespace trace_test
