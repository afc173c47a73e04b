/*
 * Saves pictures as PNG through libpng, either as one-byte palette indices or as RGB triples, and
 * loads both kinds back. The two writers differ just in a callback that fills one row at a time,
 * while write_png owns the file, the libpng structures and the error text. libpng reports failures
 * by jumping, so write_png and read_indexed each set a landing point that releases what they
 * opened before returning. Writers return an empty string on success, readers return true.
 */
#include "pc/screen/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/screen/screen.h"

namespace pc::png {

namespace {

std::string write_error(const std::filesystem::path& path, const std::string& why) {
  return "cannot write " + path.string() + ": " + why;
}

// Receives libpng's message through the error pointer, so it must outlive the png structure; both
// users declare it before creating one.
struct PngError {
  std::string message;
};

// libpng requires that an error handler does not return, so this stores the text first and then
// jumps to the setjmp of the function that is running.
void png_error_handler(png_structp png, png_const_charp message) {
  static_cast<PngError*>(png_get_error_ptr(png))->message = message ? message : "PNG error";
  png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

// The one writer: `row(y, buffer)` fills row y in the image's format.
template <class Row>
std::string write_png(const std::filesystem::path& path, int width, int height, bool indexed,
                      Row row) {
  std::vector<uint8_t> buffer(size_t(width) * (indexed ? 1 : 3));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return write_error(path, std::strerror(errno));
  PngError error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_error_handler,
                                            png_warning_handler);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return write_error(path, "out of memory");
  }
  // No automatic objects with destructors begin between setjmp and the
  // longjmp of the error handler.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return write_error(path, error.message);
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  if (indexed) {
    for (int i = 0; i < 16; ++i) {
      palette[i].red = kPalette[i][0];
      palette[i].green = kPalette[i][1];
      palette[i].blue = kPalette[i][2];
    }
    png_set_PLTE(png, info, palette, 16);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    row(y, buffer.data());
    png_write_row(png, buffer.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  int err = 0;
  // Buffered bytes may first meet a full disk here, so the flush is checked before success is
  // reported, and errno is kept before fclose can change it.
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (!ok) err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok ? std::string() : write_error(path, std::strerror(err ? err : EIO));
}

}  // namespace

std::string write_indexed(const std::filesystem::path& path, const uint8_t* indices, int width,
                          int height) {
  return write_png(path, width, height, true, [&](int y, uint8_t* out) {
    std::memcpy(out, indices + size_t(y) * width, size_t(width));
  });
}

std::string write_rgb(const std::filesystem::path& path, const uint32_t* frame, int width,
                      int height) {
  return write_png(path, width, height, false, [&](int y, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = frame[size_t(y) * width + x];
      // For p = 0x00AA5500 the three bytes are AA, 55, 00; the top byte of the word is dropped.
      out[size_t(x) * 3] = uint8_t(p >> 16);
      out[size_t(x) * 3 + 1] = uint8_t(p >> 8);
      out[size_t(x) * 3 + 2] = uint8_t(p);
    }
  });
}

bool read_indexed(const std::filesystem::path& path, IndexedImage* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  PngError error;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_error_handler, png_warning_handler);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(f);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // Other colour types end in false with *out untouched; an error further down can leave it partly
  // filled.
  const bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (ok) {
    out->width = int(png_get_image_width(png, info));
    out->height = int(png_get_image_height(png, info));
    out->bit_depth = png_get_bit_depth(png, info);
    // This will point into memory owned by info, so the entries are copied before the structures
    // are destroyed.
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    out->palette.clear();
    for (int i = 0; i < entries; ++i)
      out->palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    // Must come before png_read_update_info, which settles the row size: a 4-bit row of 640 pixels
    // then unpacks from 320 bytes to 640.
    if (out->bit_depth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    out->indices.assign(size_t(out->width) * out->height, 0);
    for (int y = 0; y < out->height; ++y)
      png_read_row(png, out->indices.data() + size_t(y) * out->width, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

bool read_rgb(const std::filesystem::path& path, std::vector<uint8_t>* rgb, int* width,
              int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  // The size depends on the format, so that is set first: 640 x 480 in RGB gives 921600 bytes.
  rgb->assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
  *width = int(image.width);
  *height = int(image.height);
  return true;
}

}  // namespace pc::png
