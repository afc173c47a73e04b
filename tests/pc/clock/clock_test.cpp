// Virtual and real clocks. The real clock's time of day is only checked for
// agreement with the C library; its exact value is the host's.
#include "pc/clock/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

namespace pc {
namespace {

TEST(VirtualClock, StartsAtTheDefaultMomentInUtc) {
  VirtualClock c;
  EXPECT_EQ(c.seconds(), VirtualClock::kDefaultStartSeconds);
  Date d = c.date();
  EXPECT_EQ(d.year, 2026);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 14);
  EXPECT_EQ(d.day_of_week, 6);  // Saturday
  TimeOfDay t = c.time_of_day();
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 0);
  EXPECT_TRUE(c.is_virtual());
}

TEST(VirtualClock, MovesOnlyWhenTold) {
  VirtualClock c;
  // On this clock a delay moves time forward just as an advance does; 999 ms is one short of a
  // second, so seconds() must still round down.
  c.delay_ms(999);
  EXPECT_EQ(c.seconds(), VirtualClock::kDefaultStartSeconds);  // whole seconds only
  // From 09:00:00.999, 15 h gives 24:00:00.999, and a further 61.251 s gives 00:01:02.250 on the
  // 15th, hence 25 hundredths.
  c.advance_ms(15 * 3600 * 1000 + 61 * 1000 + 1 + 250);        // past midnight
  TimeOfDay t = c.time_of_day();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 2);
  EXPECT_EQ(t.hundredths, 25);
  EXPECT_EQ(c.date().day, 15);
  // The monotonic count starts from zero, not from the start moment, and sums delays and advances
  // alike.
  EXPECT_EQ(c.monotonic_ms(), 999 + 15 * 3600 * 1000 + 61 * 1000 + 251);
  c.advance_ms(-5000);  // time never runs back
  EXPECT_EQ(c.monotonic_ms(), 999 + 15 * 3600 * 1000 + 61 * 1000 + 251);
}

TEST(VirtualClock, AdvancesFromSeveralThreadsLoseNothing) {
  // Starting at second 0 makes seconds() simply the advanced time: 4 threads x 10,000 steps of 1
  // ms is 40,000 ms, or 40 s. An update lost between threads would leave both totals short.
  VirtualClock c(0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) c.advance_ms(1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.monotonic_ms(), 40000);
  EXPECT_EQ(c.seconds(), 40);
}

TEST(RealClock, AgreesWithTheHostsLocalTime) {
  RealClock c;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  Date d = c.date();
  // tm_year counts from 1900 and tm_mon from 0.
  EXPECT_EQ(d.year, tm.tm_year + 1900);
  EXPECT_EQ(d.month, tm.tm_mon + 1);
  // The two readings are taken at different moments, so a second may tick over between them.
  EXPECT_NEAR(double(c.seconds()), double(now), 2.0);
  TimeOfDay t = c.time_of_day();
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
  EXPECT_FALSE(c.is_virtual());
}

TEST(RealClock, DelaySleepsAtLeastThatLong) {
  RealClock c;
  int64_t before = c.monotonic_ms();
  c.delay_ms(30);
  // Only a lower bound is checked, since the scheduler may wake the thread late.
  EXPECT_GE(c.monotonic_ms() - before, 30);
}

}  // namespace
}  // namespace pc
