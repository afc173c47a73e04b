#pragma once
// PNG files of screens: the indexed dumps in the 16 standard colours, the
// window's RGB screenshots, and reading both back (golden images, tests).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pc::png {

// Writes width x height colour indices with the 16 standard colours as the
// palette, 8 bits a pixel. Returns "" or "cannot write PATH: why".
std::string write_indexed(const std::filesystem::path& path, const uint8_t* indices, int width,
                          int height);
// Writes 0x..RRGGBB words as an RGB image.
std::string write_rgb(const std::filesystem::path& path, const uint32_t* frame, int width,
                      int height);

struct IndexedImage {
  int width = 0, height = 0;
  int bit_depth = 0;  // as stored; the indices are unpacked to a byte each
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> indices;  // row by row
};
// Reads an indexed PNG; false when it cannot be read or is not indexed.
bool read_indexed(const std::filesystem::path& path, IndexedImage* out);

// Reads any PNG as RGB triples, row by row; false when it cannot be read.
bool read_rgb(const std::filesystem::path& path, std::vector<uint8_t>* rgb, int* width,
              int* height);

}  // namespace pc::png
