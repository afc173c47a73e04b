#pragma once
// Conventional memory: a 1 MiB real-mode address space with DOS-style memory
// blocks of 16-byte paragraphs below 640 KiB. The 8237 transfers into it, so
// dma_area lives here at a fixed linear address of the program's data.
#include <cstdint>
#include <optional>
#include <vector>

namespace pc {

class ConventionalMemory {
 public:
  static constexpr uint32_t kSize = 1u << 20;
  static constexpr uint32_t kTop = 640u * 1024;  // end of DOS memory
  static constexpr uint16_t kArenaStartSegment =
      0x2800;  // first free paragraph after the program (and dma_area)
  static constexpr uint32_t kDefaultDmaArea = 0x1A3C0;  // inside the program's data
  static constexpr uint32_t kDmaAreaSize = 40960;

  ConventionalMemory();

  uint8_t* at(uint32_t linear) { return bytes_.data() + (linear & (kSize - 1)); }
  const uint8_t* at(uint32_t linear) const { return bytes_.data() + (linear & (kSize - 1)); }
  static uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
  }

  // DOS allocate: a block of `paragraphs`; returns its segment, or nothing and
  // the largest free block in paragraphs.
  std::optional<uint16_t> allocate(uint16_t paragraphs, uint16_t* largest_free = nullptr);
  std::optional<uint16_t> allocate_bytes(uint32_t bytes);  // rounded up to paragraphs
  bool free(uint16_t segment);                             // false when it is not a block's start
  uint32_t free_bytes() const;                             // largest free block, in bytes
  uint32_t total_free_bytes() const;                       // all free blocks together
  // Walks the chain of blocks; false when it is broken (the heap check).
  bool check() const;
  // For tests: damage the chain so that check() fails.
  void corrupt_for_tests();

  uint32_t dma_area_linear() const { return dma_area_; }
  void set_dma_area_linear(uint32_t linear) { dma_area_ = linear; }
  uint8_t* dma_area() { return at(dma_area_); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t dma_area_ = kDefaultDmaArea;
};

}  // namespace pc
