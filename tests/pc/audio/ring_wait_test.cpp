// The hand-over from SDL's audio thread to the card's: the consumer sleeps
// until bytes come and is woken by the push, with no polling in between.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pc/audio/audio.h"

namespace {

using pc::audio::ByteRing;
using Clock = std::chrono::steady_clock;

TEST(ByteRingWait, PushWakesAWaitingReader) {
  ByteRing ring(64);
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint8_t b[3] = {1, 2, 3};
    ring.push(b, 3);
  });
  uint8_t out[8] = {};
  const auto t0 = Clock::now();
  const size_t n = ring.pop_wait(out, sizeof out, 10000);
  const auto waited = Clock::now() - t0;
  producer.join();
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out[2], 3);
  EXPECT_LT(waited, std::chrono::seconds(5)) << "woken by the push, not by the timeout";
}

TEST(ByteRingWait, NothingComingReturnsNothingAfterTheTimeout) {
  ByteRing ring(64);
  uint8_t out[8];
  const auto t0 = Clock::now();
  EXPECT_EQ(ring.pop_wait(out, sizeof out, 30), 0u);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(30));
  const uint8_t b = 9;
  ring.push(&b, 1);
  EXPECT_EQ(ring.pop_wait(out, sizeof out, 0), 1u);  // what is there comes at once
}

}  // namespace
