// DOS memory blocks kept in conventional memory: first fit, split, merge on
// free, free amounts and the integrity walk.
#include "pc/dos/memory.h"

#include <gtest/gtest.h>

namespace {

using pc::ConventionalMemory;

constexpr uint32_t kArenaParagraphs =
    (ConventionalMemory::kTop >> 4) - ConventionalMemory::kArenaStartSegment;
constexpr uint32_t kFreshFree = (kArenaParagraphs - 1) * 16;  // one header paragraph

TEST(ConventionalMemory, FreshArenaIsOneFreeBlockUpTo640K) {
  ConventionalMemory m;
  EXPECT_TRUE(m.check());
  EXPECT_EQ(m.free_bytes(), kFreshFree);
  EXPECT_EQ(m.total_free_bytes(), kFreshFree);
  const uint8_t* h = m.at(ConventionalMemory::linear(ConventionalMemory::kArenaStartSegment, 0));
  EXPECT_EQ(h[0], 'Z');
  EXPECT_EQ(h[3] | h[4] << 8, int(kArenaParagraphs - 1));
}

TEST(ConventionalMemory, DmaAreaLiesOutsideTheArena) {
  ConventionalMemory m;
  EXPECT_LE(m.dma_area_linear() + ConventionalMemory::kDmaAreaSize,
            uint32_t(ConventionalMemory::kArenaStartSegment) << 4);
  m.dma_area()[0] = 0x55;
  EXPECT_EQ(*m.at(ConventionalMemory::kDefaultDmaArea), 0x55);
  m.set_dma_area_linear(0x3A006);
  EXPECT_EQ(m.dma_area(), m.at(0x3A006));
}

TEST(ConventionalMemory, AllocateSplitsFirstFitAndFreeMerges) {
  ConventionalMemory m;
  auto a = m.allocate(0x80);  // 2 KiB, as the window buffer
  auto b = m.allocate_bytes(100);
  auto c = m.allocate(0x10);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, ConventionalMemory::kArenaStartSegment + 1);
  EXPECT_EQ(*b, *a + 0x80 + 1);
  EXPECT_EQ(*c, *b + 7 + 1);  // 100 bytes round up to 7 paragraphs
  EXPECT_TRUE(m.check());
  const uint32_t used = (0x80 + 1 + 7 + 1 + 0x10 + 1) * 16;
  EXPECT_EQ(m.total_free_bytes(), kFreshFree - used);

  // A hole after freeing b is reused first fit; it is smaller than the tail.
  ASSERT_TRUE(m.free(*b));
  EXPECT_EQ(m.total_free_bytes(), kFreshFree - used + 7 * 16);
  EXPECT_EQ(m.allocate(3), *b);
  EXPECT_TRUE(m.check());

  // Freeing everything merges back into one block.
  EXPECT_TRUE(m.free(*a));
  EXPECT_TRUE(m.free(*b));
  EXPECT_TRUE(m.free(*c));
  EXPECT_TRUE(m.check());
  EXPECT_EQ(m.free_bytes(), kFreshFree);
  EXPECT_EQ(m.total_free_bytes(), kFreshFree);
}

TEST(ConventionalMemory, FreeMergesBothNeighbours) {
  ConventionalMemory m;
  auto a = m.allocate(10), b = m.allocate(10), c = m.allocate(10), d = m.allocate(10);
  ASSERT_TRUE(a && b && c && d);
  m.free(*a);
  m.free(*c);
  EXPECT_EQ(m.free_bytes(), kFreshFree - 4 * 11 * 16);  // tail block is the largest
  m.free(*b);  // a, b and c become one block of 32 paragraphs
  ASSERT_TRUE(m.check());
  EXPECT_EQ(m.allocate(32), *a);
}

TEST(ConventionalMemory, FailedAllocateTellsTheLargestFreeBlock) {
  ConventionalMemory m;
  uint16_t largest = 0;
  EXPECT_FALSE(m.allocate(0xFFFF, &largest));
  EXPECT_EQ(largest, kArenaParagraphs - 1);
  ASSERT_TRUE(m.allocate(uint16_t(kArenaParagraphs - 1)));  // exactly all, no split
  EXPECT_EQ(m.free_bytes(), 0u);
  EXPECT_FALSE(m.allocate(1, &largest));
  EXPECT_EQ(largest, 0);
  EXPECT_FALSE(m.allocate_bytes(1u << 20));
}

TEST(ConventionalMemory, FreeRefusesWhatIsNotAnAllocatedBlock) {
  ConventionalMemory m;
  auto a = m.allocate(10);
  ASSERT_TRUE(a);
  EXPECT_FALSE(m.free(*a + 1));  // inside a block
  EXPECT_FALSE(m.free(0x1000));  // below the arena
  EXPECT_TRUE(m.free(*a));
  EXPECT_FALSE(m.free(*a));  // twice
  EXPECT_TRUE(m.check());
}

TEST(ConventionalMemory, CheckDetectsABrokenChain) {
  {
    ConventionalMemory m;
    ASSERT_TRUE(m.allocate(10));
    m.corrupt_for_tests();
    EXPECT_FALSE(m.check());
    EXPECT_FALSE(m.allocate(1));
    EXPECT_EQ(m.free_bytes(), 0u);
  }
  {
    // A write running past the end of a block's data overwrites the next header.
    ConventionalMemory m;
    auto a = m.allocate(10);
    ASSERT_TRUE(a);
    uint8_t* data = m.at(ConventionalMemory::linear(*a, 0));
    for (int i = 0; i < 10 * 16 + 4; ++i) data[i] = 0xAA;
    EXPECT_FALSE(m.check());
  }
  {
    // A size that no longer ends at 640 KiB.
    ConventionalMemory m;
    auto a = m.allocate(10);
    ASSERT_TRUE(a);
    uint8_t* next = m.at(ConventionalMemory::linear(*a + 10, 0));
    next[3] = uint8_t(next[3] + 1);
    EXPECT_FALSE(m.check());
  }
}

}  // namespace
