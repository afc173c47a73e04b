/*
 * Scores how alike two sample buffers are by comparing their changes across 50 samples.
 * REMOVE_NOISE drops samples that jump; SCORE_MATCH then tries two alignments and keeps the better
 * total. Each position is rated by position_points through a table built at compile time.
 */
#include "ident/compare.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace ident {

namespace {

constexpr int kSlopeSpan = 50;  // the moving sum's length
constexpr int kDelay = 10;      // the second alignment's offset (1 ms)

// Gap 0 earns 50, 15 to 20 earn 0, and above 200 the steps add up to -185.
constexpr int32_t gap_points(int g) {
  int32_t pts = 0;
  pts += 10 * ((g < 1) + (g < 2) + (g < 3) + (g < 4));
  pts += 5 * ((g < 10) + (g < 15));
  pts -=
      10 * ((g > 20) + (g > 30) + (g > 40) + (g > 50) + (g > 60) + (g > 70) + (g > 80) + (g > 90));
  pts -= 5 * (g > 100);
  pts -= 50 * ((g > 150) + (g > 200));
  return pts;
}

// |dA - dB| lies in 0..510.
constexpr std::array<int32_t, 511> kGapPoints = [] {
  std::array<int32_t, 511> t{};
  for (int g = 0; g < 511; ++g) t[g] = gap_points(g);
  return t;
}();

int32_t alignment_score(const uint8_t* first, const uint8_t* second, int positions) {
  int32_t score = 0;
  for (int i = 0; i < positions; ++i) {
    const int dA = int(first[i + kSlopeSpan]) - int(first[i]);
    const int dB = int(second[i + kSlopeSpan]) - int(second[i]);
    score += position_points(dA, dB);
  }
  return score < 0 ? 0 : score;
}

}  // namespace

int32_t position_points(int dA, int dB) {
  int32_t pts = 0;
  // Two flat slopes pass both tests: 20 plus 50 for gap 0 gives 70.
  if (dA >= 0 && dB >= 0) pts += 10;
  if (dA <= 0 && dB <= 0) pts += 10;
  return pts + kGapPoints[std::abs(dA - dB)];
}

void REMOVE_NOISE(const uint8_t* input, uint8_t* output, int16_t length) {
  int k = 0;
  for (int j = 0; j < length; ++j) {
    // Reads up to input[length], one past the window; output beyond k keeps its earlier contents.
    const int a = input[j];
    const int b = input[j + 1];
    if (std::abs(b - a) <= 5) output[k++] = static_cast<uint8_t>(b);
  }
}

// The delayed pass needs positions + 60 samples in second.
int32_t SCORE_MATCH(const uint8_t* first, const uint8_t* second, int16_t positions) {
  int32_t best = 0;
  for (int offset : {0, kDelay}) {
    const int32_t score = alignment_score(first, second + offset, positions);
    if (score > best) best = score;
  }
  return best;
}

void reset_zero_level(uint8_t* buffer) { memset(buffer, 127, kZeroLevelSamples); }

}  // namespace ident
