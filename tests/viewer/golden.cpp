// Golden images of the trace screen: 640x480 indexed PNGs with the 16
// standard colours, compared pixel for pixel.
#include "pc/screen/png.h"
#include "trace_fixture.h"

namespace trace_test {

namespace {

fs::path golden_dir() { return fs::path(RG_SOURCE_DIR) / "tests" / "viewer" / "golden"; }

}  // namespace

::testing::AssertionResult MatchesGolden(const pc::Screen& screen, const std::string& name) {
  if (screen.mode() != pc::Mode::Graphics)
    return ::testing::AssertionFailure() << "not in graphics mode";
  const fs::path golden = golden_dir() / (name + ".png");
  const fs::path actual = golden_dir() / (name + "-actual.png");
  const fs::path fresh = golden_dir() / (name + "-new.png");
  // A reference nobody has looked at would pass forever: the first one is
  // written beside the references and fails until a person renames it.
  if (!fs::exists(golden)) {
    pc::png::write_indexed(fresh, screen.pixels(), pc::kGfxWidth, pc::kGfxHeight);
    return ::testing::AssertionFailure() << "no golden image; wrote " << fresh
                                         << ": look at it and rename it to " << golden.filename();
  }
  fs::remove(fresh);
  pc::png::IndexedImage image;
  if (!pc::png::read_indexed(golden, &image) || image.width != pc::kGfxWidth ||
      image.height != pc::kGfxHeight)
    return ::testing::AssertionFailure() << "cannot read " << golden << " as a 640x480 indexed PNG";
  const std::vector<uint8_t>& want = image.indices;
  const uint8_t* got = screen.pixels();
  int differ = 0, first_x = -1, first_y = -1;
  for (int i = 0; i < pc::kGfxWidth * pc::kGfxHeight; ++i) {
    if (got[i] == want[i]) continue;
    if (differ++ == 0) {
      first_x = i % pc::kGfxWidth;
      first_y = i / pc::kGfxWidth;
    }
  }
  if (differ == 0) {
    fs::remove(actual);
    return ::testing::AssertionSuccess();
  }
  pc::png::write_indexed(actual, got, pc::kGfxWidth, pc::kGfxHeight);
  return ::testing::AssertionFailure()
         << differ << " pixels differ from " << golden << ", first at (" << first_x << ","
         << first_y << "); wrote " << actual;
}

}  // namespace trace_test
