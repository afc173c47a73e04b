// The reference loaded from windows in memory (rgident --log, which writes
// no file) against the same windows read from a file as G reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ident/base/compare.h"
#include "ident/base/library.h"
#include "ident_fixture.h"

namespace ident_test {
namespace {

void expect_same(const ident::CompareBuffers& a, const ident::CompareBuffers& b) {
  EXPECT_EQ(0, std::memcmp(a.raw, b.raw, sizeof a.raw));
  EXPECT_EQ(0, std::memcmp(a.ref_sot, b.ref_sot, sizeof a.ref_sot));
  EXPECT_EQ(0, std::memcmp(a.candidate, b.candidate, sizeof a.candidate));
  EXPECT_EQ(0, std::memcmp(a.ref_eot, b.ref_eot, sizeof a.ref_eot));
  EXPECT_EQ(0, std::memcmp(a.ref_sot_raw, b.ref_sot_raw, sizeof a.ref_sot_raw));
  EXPECT_EQ(0, std::memcmp(a.ref_eot_raw, b.ref_eot_raw, sizeof a.ref_eot_raw));
  EXPECT_EQ(a.ref_sot_count, b.ref_sot_count);
  EXPECT_EQ(a.ref_eot_count, b.ref_eot_count);
}

TEST(LoadReference, FromMemoryEqualsFromFile) {
  const fs::path dir = fresh_test_scratch("load-reference");
  // Short files (a short EOT read leaves SOT samples in raw), a clip, a long
  // file, and a SOT position near the end.
  const struct {
    long length, sot_pos;
  } cases[] = {{300, 0}, {700, 0}, {700, 650}, {1200, 0}, {2400, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " samples, SOT at " << c.sot_pos);
    std::vector<uint8_t> f(static_cast<size_t>(c.length));
    uint32_t s = uint32_t(c.length + c.sot_pos);
    for (auto& v : f) v = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    const fs::path path = dir / "REF.RAW";
    write_samples(path, f);
    ident::CompareBuffers from_file, from_memory;
    // What was there before is the same in both and must not tell them apart.
    for (ident::CompareBuffers* b : {&from_file, &from_memory})
      for (uint8_t* buf :
           {b->raw, b->ref_sot, b->candidate, b->ref_eot, b->ref_sot_raw, b->ref_eot_raw})
        std::memset(
            buf, 0x5A,
            buf == b->ref_sot_raw || buf == b->ref_eot_raw ? sizeof b->ref_sot_raw : sizeof b->raw);
    auto file = pc::dos::File::open_read(path.string());
    ASSERT_TRUE(file);
    ident::load_reference(from_file, *file, static_cast<int32_t>(c.sot_pos));
    const long sot_n = std::clamp<long>(c.length - c.sot_pos, 0, ident::kSignatureSamples);
    const long eot_at = ident::eot_start(c.length);
    const long eot_n = std::min<long>(c.length - eot_at, ident::kSignatureSamples);
    ident::load_reference(from_memory, f.data() + c.sot_pos, sot_n, f.data() + eot_at, eot_n);
    expect_same(from_file, from_memory);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ident_test
