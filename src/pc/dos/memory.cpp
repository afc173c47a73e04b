#include "pc/dos/memory.h"

#include <algorithm>

#include "pc/base/bytes.h"

namespace pc {

// The arena is a chain of memory control blocks kept in the memory itself, as
// DOS keeps it: each block starts with a header paragraph
//   byte 0     'M' (another block follows) or 'Z' (the last block)
//   bytes 1-2  owner, 0 when free
//   bytes 3-4  size in paragraphs, header not counted
// and the next header follows the block's last paragraph. The 'Z' block must
// end exactly at kTop; anything else means the chain was overwritten.
namespace {

constexpr uint16_t kTopSegment = uint16_t(ConventionalMemory::kTop >> 4);
constexpr uint16_t kOwnerProgram = 0x0100;  // the one program that allocates

struct Mcb {
  uint8_t type;
  uint16_t owner;
  uint16_t size;
};

}  // namespace

static_assert(ConventionalMemory::kDefaultDmaArea + ConventionalMemory::kDmaAreaSize <=
                  uint32_t(ConventionalMemory::kArenaStartSegment) << 4,
              "dma_area must lie in the program's data, below the arena");

static Mcb read_mcb(const ConventionalMemory& m, uint16_t seg) {
  const uint8_t* p = m.at(uint32_t(seg) << 4);
  return Mcb{p[0], pc::bytes::get_le16(p, 1), pc::bytes::get_le16(p, 3)};
}

static void write_mcb(ConventionalMemory& m, uint16_t seg, Mcb b) {
  uint8_t* p = m.at(uint32_t(seg) << 4);
  p[0] = b.type;
  pc::bytes::put_le16(p, 1, b.owner);
  pc::bytes::put_le16(p, 3, b.size);
}

ConventionalMemory::ConventionalMemory() : bytes_(kSize, 0) {
  write_mcb(*this, kArenaStartSegment, Mcb{'Z', 0, uint16_t(kTopSegment - kArenaStartSegment - 1)});
}

bool ConventionalMemory::check() const {
  uint32_t seg = kArenaStartSegment;
  for (;;) {
    if (seg >= kTopSegment) return false;
    Mcb b = read_mcb(*this, uint16_t(seg));
    uint32_t next = seg + 1 + b.size;
    if (b.type == 'Z') return next == kTopSegment;
    if (b.type != 'M' || next >= kTopSegment) return false;
    seg = next;
  }
}

std::optional<uint16_t> ConventionalMemory::allocate(uint16_t paragraphs, uint16_t* largest_free) {
  if (largest_free) *largest_free = 0;
  if (!check()) return std::nullopt;  // DOS: memory control blocks destroyed
  uint16_t largest = 0;
  for (uint32_t seg = kArenaStartSegment; seg < kTopSegment;) {
    Mcb b = read_mcb(*this, uint16_t(seg));
    if (b.owner == 0) {
      if (b.size >= paragraphs) {
        if (b.size > paragraphs) {
          // Split: the rest becomes a free block of its own.
          write_mcb(*this, uint16_t(seg + 1 + paragraphs),
                    Mcb{b.type, 0, uint16_t(b.size - paragraphs - 1)});
          b.type = 'M';
          b.size = paragraphs;
        }
        b.owner = kOwnerProgram;
        write_mcb(*this, uint16_t(seg), b);
        if (largest_free) *largest_free = uint16_t(free_bytes() >> 4);
        return uint16_t(seg + 1);
      }
      largest = std::max(largest, b.size);
    }
    if (b.type == 'Z') break;
    seg += 1 + b.size;
  }
  if (largest_free) *largest_free = largest;
  return std::nullopt;
}

std::optional<uint16_t> ConventionalMemory::allocate_bytes(uint32_t bytes) {
  uint32_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > 0xFFFF) return std::nullopt;
  return allocate(uint16_t(paragraphs));
}

bool ConventionalMemory::free(uint16_t segment) {
  if (!check()) return false;
  uint32_t target = uint32_t(segment) - 1;
  bool found = false;
  for (uint32_t seg = kArenaStartSegment; seg < kTopSegment;) {
    Mcb b = read_mcb(*this, uint16_t(seg));
    if (seg == target) {
      if (b.owner == 0) return false;  // already free
      b.owner = 0;
      write_mcb(*this, uint16_t(seg), b);
      found = true;
      break;
    }
    if (b.type == 'Z') break;
    seg += 1 + b.size;
  }
  if (!found) return false;
  // Merge every run of neighbouring free blocks into one.
  for (uint32_t seg = kArenaStartSegment; seg < kTopSegment;) {
    Mcb b = read_mcb(*this, uint16_t(seg));
    if (b.type == 'Z') break;
    uint32_t next = seg + 1 + b.size;
    Mcb n = read_mcb(*this, uint16_t(next));
    if (b.owner == 0 && n.owner == 0) {
      b.type = n.type;
      b.size = uint16_t(b.size + 1 + n.size);
      write_mcb(*this, uint16_t(seg), b);
      continue;  // look at the new neighbour
    }
    seg = next;
  }
  return true;
}

uint32_t ConventionalMemory::free_bytes() const {
  if (!check()) return 0;
  uint32_t largest = 0;
  for (uint32_t seg = kArenaStartSegment; seg < kTopSegment;) {
    Mcb b = read_mcb(*this, uint16_t(seg));
    if (b.owner == 0) largest = std::max<uint32_t>(largest, b.size);
    if (b.type == 'Z') break;
    seg += 1 + b.size;
  }
  return largest * 16;
}

uint32_t ConventionalMemory::total_free_bytes() const {
  if (!check()) return 0;
  uint32_t total = 0;
  for (uint32_t seg = kArenaStartSegment; seg < kTopSegment;) {
    Mcb b = read_mcb(*this, uint16_t(seg));
    if (b.owner == 0) total += b.size;
    if (b.type == 'Z') break;
    seg += 1 + b.size;
  }
  return total * 16;
}

void ConventionalMemory::corrupt_for_tests() {
  // What a stray write past the end of the first block's data does.
  *at(uint32_t(kArenaStartSegment) << 4) = 0x00;
}

}  // namespace pc
