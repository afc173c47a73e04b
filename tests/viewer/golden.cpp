// Golden images of the trace screen: 640x480 indexed PNGs with the 16
// standard colours, compared pixel for pixel.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "trace_fixture.h"

namespace trace_test {

namespace {

fs::path golden_dir() { return fs::path(RG_SOURCE_DIR) / "tests" / "viewer" / "golden"; }

bool write_png(const fs::path& path, const uint8_t* pixels) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, pc::kGfxWidth, pc::kGfxHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i)
    palette[i] = {pc::kPalette[i][0], pc::kPalette[i][1], pc::kPalette[i][2]};
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < pc::kGfxHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + y * pc::kGfxWidth));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

// Reads an indexed PNG back into colour indices; false when it is not one.
bool read_png(const fs::path& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  bool ok = png_get_image_width(png, info) == pc::kGfxWidth &&
            png_get_image_height(png, info) == pc::kGfxHeight &&
            png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (ok) {
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_read_update_info(png, info);
    out->assign(pc::kGfxWidth * pc::kGfxHeight, 0);
    for (int y = 0; y < pc::kGfxHeight; ++y)
      png_read_row(png, out->data() + y * pc::kGfxWidth, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return ok;
}

}  // namespace

::testing::AssertionResult MatchesGolden(const pc::Screen& screen, const std::string& name) {
  if (screen.mode() != pc::Mode::Graphics)
    return ::testing::AssertionFailure() << "not in graphics mode";
  const fs::path golden = golden_dir() / (name + ".png");
  const fs::path actual = golden_dir() / (name + "-actual.png");
  const fs::path fresh = golden_dir() / (name + "-new.png");
  std::vector<uint8_t> want;
  // A reference nobody has looked at would pass forever: the first one is
  // written beside the references and fails until a person renames it.
  if (!fs::exists(golden)) {
    write_png(fresh, screen.pixels());
    return ::testing::AssertionFailure() << "no golden image; wrote " << fresh
                                         << ": look at it and rename it to " << golden.filename();
  }
  fs::remove(fresh);
  if (!read_png(golden, &want)) return ::testing::AssertionFailure() << "cannot read " << golden;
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
  write_png(actual, got);
  return ::testing::AssertionFailure()
         << differ << " pixels differ from " << golden << ", first at (" << first_x << ","
         << first_y << "); wrote " << actual;
}

}  // namespace trace_test
