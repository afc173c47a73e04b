// Partial redraws against full ones: after any run of moves over full-scale
// noise, in every view, the screen is pixel for pixel what a full redraw at
// the same positions shows, so no trace pixel is left over the status lines,
// the panel or the other trace, and the figures sit where the status lines
// put them.
#include <cstring>
#include <memory>
#include <random>

#include "trace_fixture.h"
#include "viewer/commands.h"
#include "viewer/core/channels.h"
#include "viewer/core/display.h"

namespace trace_test {
namespace {

using namespace rigtrak;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> s(n);
  for (uint8_t& b : s) b = static_cast<uint8_t>(gen());
  return s;
}

struct View {
  const char* name;
  uint8_t filter_view;
  int16_t bottom_offset;
  int16_t width;
  int16_t view_mode;
};

const View kViews[] = {
    {"raw", 0, 200, 600, 1},
    {"filtered", 1, 200, 600, 1},
    {"raw_1200", 0, 200, 1200, 1},
    {"filtered_1200", 1, 200, 1200, 1},
    {"overlay_raw", 0, 0, 600, 1},
    {"overlay_filtered", 1, 0, 600, 1},
    {"four_strip_raw", 0, 200, 600, 2},
    {"four_strip_filtered", 1, 200, 600, 2},
};

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

// A second program on its own PC, on the same files, for the reference.
struct Reference {
  pc::Pc pc;
  Program p{pc};
  std::vector<uint8_t> window = std::vector<uint8_t>(2048, 0);
  explicit Reference(const Program& like) {
    p.ch.window_buf = window.data();
    p.cfg.S = like.cfg.S;
    pc.screen.setgraphmode(pc::VGAHI);
    SET_TOP_NAME(p, like.ch.top.name);
    SET_BOTTOM_NAME(p, like.ch.bottom.name);
    OPEN_CHANNELS(p);
  }
  ~Reference() { CLOSE_CHANNELS(p); }
};

void apply(Program& p, const View& v) {
  p.ch.width = v.width;
  p.disp.bottom_offset = v.bottom_offset;
  p.disp.filter_view = v.filter_view;
}

class PartialRedraw : public TraceTest, public ::testing::WithParamInterface<View> {};

TEST_P(PartialRedraw, EqualsAFullRedrawAtTheSamePositions) {
  const View& v = GetParam();
  write("TOP.RAW", noise(40000, 1));
  write("BOTTOM.RAW", noise(30000, 2));
  open("TOP.RAW", "BOTTOM.RAW");
  p->cfg.S.GRIDCOLOR = 1;
  const int32_t top0 = 1000, bottom0 = 2000;
  // Every view starts as the user reaches it: from a full redraw of the
  // normal view, then into the four-strip view where asked.
  auto start = [&](Program& prog) {
    apply(prog, v);
    SET_TOP_POS(prog, top0);
    SET_BOTTOM_POS(prog, bottom0);
    REDRAW(prog, kRedrawAll);
    if (v.view_mode == 2) {
      prog.disp.view_mode = 2;
      REDRAW(prog, kRedrawAll);
    }
  };
  start(*p);
  // Moves of both traces, back and forth, and past the end of the files.
  const char keys[] = {'3', '9', '3', '1', '7', ']', '9', '.', '6', '+', '3', ',', '9', '9'};
  for (char key : keys) {
    SCOPED_TRACE(std::string("after ") + key);
    REDRAW(*p, KEY_DISPATCH(*p, key, 0));
    Reference ref(*p);
    if (v.view_mode == 2) {
      start(ref.p);  // the four-strip view shows the ends of the files only
    } else {
      apply(ref.p, v);
      ref.p.ch.top.position = p->ch.top.position;
      ref.p.ch.bottom.position = p->ch.bottom.position;
      REDRAW(ref.p, kRedrawAll);
      ASSERT_EQ(ref.p.ch.top.position, p->ch.top.position);
      ASSERT_EQ(ref.p.ch.bottom.position, p->ch.bottom.position);
    }
    const uint8_t* got = pc->screen.pixels();
    const uint8_t* want = ref.pc.screen.pixels();
    int first_row = -1, differing = 0;
    for (int i = 0; i < 640 * 480; ++i) {
      if (got[i] != want[i]) {
        if (first_row < 0) first_row = i / 640;
        ++differing;
      }
    }
    ASSERT_EQ(differing, 0) << "first differing row " << first_row;
  }
}

INSTANTIATE_TEST_SUITE_P(Views, PartialRedraw, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

// A trace of full-scale samples stays within its band: nothing of it lands
// on the status lines (rows up to 22) or the panel (from row 460).
TEST_F(TraceTest, FullScaleTracesKeepOffTheTexts) {
  std::vector<uint8_t> extremes(3000);
  for (size_t i = 0; i < extremes.size(); ++i) extremes[i] = i % 2 ? 255 : 0;
  write("X.RAW", extremes);
  open("X.RAW", "X.RAW");
  REDRAW(*p, kRedrawAll);
  for (int key : {'3', '9', '1', '7'}) REDRAW(*p, KEY_DISPATCH(*p, static_cast<char>(key), 0));
  auto trace_pixels = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 640; ++x) {
        const int c = pc->screen.getpixel(x, y);
        n += c == p->cfg.S.TOP_LINE || c == p->cfg.S.BOTTOM_LINE;
      }
    return n;
  };
  EXPECT_EQ(trace_pixels(0, 22), 0);
  EXPECT_EQ(trace_pixels(460, 479), 0);
  EXPECT_GT(trace_pixels(23, 229), 0);
  EXPECT_GT(trace_pixels(230, 459), 0);
}

}  // namespace
}  // namespace trace_test
