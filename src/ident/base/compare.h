#pragma once
// The two primitives of identification, on plain buffers so that any caller
// (the viewer's commands, a command-line identifier) scores the same way.
#include <cstdint>

#include "ident/base/ident_state.h"

namespace ident {

inline constexpr int16_t kScorePositions = 400;  // every caller scores 400 positions
inline constexpr int kSignatureSamples = 600;    // a SOT or EOT window
inline constexpr int kZeroLevelSamples = 1200;   // what each command resets to 127

// Copies input[j + 1] to the output whenever it lies within 5 of input[j],
// for j in 0..length-1: so input[0] is never copied and input[length] (one
// past the window) is the last candidate. Output beyond the samples kept is
// left as it was. A length of 0 or less writes nothing.
void REMOVE_NOISE(const uint8_t* input, uint8_t* output, int16_t length);

// Scores how alike the slopes of the 50-sample moving sums of two windows
// are, with the second window as it stands and delayed by 10 samples; the
// better alignment counts. Reads first[0..positions+59] and
// second[0..positions+59]; positions beyond what a buffer of 2048 holds are
// not scored. Never below 0; 28,000 at most for 400 positions.
int32_t SCORE_MATCH(const uint8_t* first, const uint8_t* second, int16_t positions);

// SCORE_MATCH for a caller that only needs the score when it is above
// `threshold` (0 or more): then it is exact; otherwise the value returned is
// not above the threshold, and the work stops as soon as that is certain.
int32_t SCORE_MATCH_ABOVE(const uint8_t* first, const uint8_t* second, int16_t positions,
                          int32_t threshold);

// The points one position earns for the slopes dA and dB (-255..255).
int32_t position_points(int dA, int dB);

// Samples 0..1199 of the buffer to the zero level.
void reset_zero_level(uint8_t* buffer);

}  // namespace ident
