#include "ident/base/compare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace ident {

namespace {

constexpr int kSlopeSpan = 50;  // the moving sum's length
constexpr int kDelay = 10;      // the second alignment's offset (1 ms)
constexpr int kMaxPositions = kCompareBufferSamples - kSlopeSpan - kDelay;

// The points of one position as the rule states them, without branches, so
// that a block of positions runs in vector lanes: slopes and points fit in
// 16 bits (-510..510, -185..70).
inline int16_t points16(int16_t dA, int16_t dB) {
  const int16_t g = static_cast<int16_t>(dA > dB ? dA - dB : dB - dA);
  int pts = 10 * ((dA >= 0) & (dB >= 0)) + 10 * ((dA <= 0) & (dB <= 0));
  pts += 10 * ((g < 1) + (g < 2) + (g < 3) + (g < 4)) + 5 * ((g < 10) + (g < 15));
  pts -=
      10 * ((g > 20) + (g > 30) + (g > 40) + (g > 50) + (g > 60) + (g > 70) + (g > 80) + (g > 90));
  pts -= 5 * (g > 100) + 50 * ((g > 150) + (g > 200));
  return static_cast<int16_t>(pts);
}

constexpr int kBlock = 16;  // 16 positions sum to at most 16 x 185 in 16 bits

constexpr int32_t kMostPoints = 70;  // the best a position can earn

// The plain sum over the positions; it may go negative on the way and is
// clamped only at the end. With a threshold of 0 or more, the sum stops once
// even the best points for every position left could not lift it above the
// threshold, and a value not above the threshold is returned.
int32_t alignment_score(const int16_t* dA, const int16_t* dB, int positions, int32_t threshold) {
  int32_t score = 0;
  int i = 0;
  for (; i + kBlock <= positions; i += kBlock) {
    int16_t block = 0;
    for (int j = 0; j < kBlock; ++j)
      block = static_cast<int16_t>(block + points16(dA[i + j], dB[i + j]));
    score += block;
    const int32_t best_end = score + kMostPoints * (positions - i - kBlock);
    if (threshold >= 0 && best_end <= threshold) return std::max(best_end, 0);
  }
  for (; i < positions; ++i) score += points16(dA[i], dB[i]);
  return score < 0 ? 0 : score;
}

}  // namespace

int32_t position_points(int dA, int dB) {
  return points16(static_cast<int16_t>(dA), static_cast<int16_t>(dB));
}

void REMOVE_NOISE(const uint8_t* input, uint8_t* output, int16_t length) {
  int k = 0;
  for (int j = 0; j < length; ++j) {
    const int a = input[j];
    const int b = input[j + 1];
    if (std::abs(b - a) <= 5) output[k++] = static_cast<uint8_t>(b);
  }
}

int32_t SCORE_MATCH_ABOVE(const uint8_t* first, const uint8_t* second, int16_t positions,
                          int32_t threshold) {
  const int n = std::clamp<int>(positions, 0, kMaxPositions);
  // The slope at i: the change of the 50-sample sum moving on by one sample.
  int16_t dA[kMaxPositions], dB[kMaxPositions + kDelay];
  for (int i = 0; i < n; ++i) dA[i] = static_cast<int16_t>(first[i + kSlopeSpan] - first[i]);
  for (int i = 0; i < n + kDelay; ++i)
    dB[i] = static_cast<int16_t>(second[i + kSlopeSpan] - second[i]);
  int32_t best = 0;
  for (int offset : {0, kDelay}) {
    const int32_t score = alignment_score(dA, dB + offset, n, threshold);
    if (score > best) best = score;
  }
  return best;
}

int32_t SCORE_MATCH(const uint8_t* first, const uint8_t* second, int16_t positions) {
  return SCORE_MATCH_ABOVE(first, second, positions, -1);
}

void reset_zero_level(uint8_t* buffer) { memset(buffer, 127, kZeroLevelSamples); }

}  // namespace ident
