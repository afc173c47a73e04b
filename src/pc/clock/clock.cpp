/*
 * Implements both clocks on one pattern: get a seconds count, break it down into a std::tm,
 * convert that to the program's own structs. The real clock asks the host at each call; the
 * virtual one adds its elapsed milliseconds to a fixed start.
 */
#include "pc/clock/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace pc {

namespace {

TimeOfDay time_of(const std::tm& tm, int hundredths) {
  return TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec, hundredths};
}

// A std::tm counts years from 1900 and months from 0, so 126 and 2 become March 2026.
Date date_of(const std::tm& tm) {
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

}  // namespace

// ---- real ----

int64_t RealClock::seconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t RealClock::monotonic_ms() { return steady_ms(); }

TimeOfDay RealClock::time_of_day() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return time_of(tm, static_cast<int>(ts.tv_nsec / 10000000));
}

Date RealClock::date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return date_of(tm);
}

void RealClock::delay_ms(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- virtual ----

VirtualClock::VirtualClock(int64_t start_seconds) : start_seconds_(start_seconds) {}

int64_t VirtualClock::seconds() { return start_seconds_ + elapsed_ms_.load() / 1000; }

int64_t VirtualClock::monotonic_ms() { return elapsed_ms_.load(); }

TimeOfDay VirtualClock::time_of_day() {
  // Loaded once, so an advance from another thread cannot split seconds from hundredths: 1239 ms
  // gives 1 s and 23 hundredths.
  int64_t ms = elapsed_ms_.load();
  std::time_t t = static_cast<std::time_t>(start_seconds_ + ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return time_of(tm, static_cast<int>(ms % 1000 / 10));
}

Date VirtualClock::date() {
  std::time_t t = static_cast<std::time_t>(seconds());
  std::tm tm{};
  gmtime_r(&t, &tm);
  return date_of(tm);
}

// Dropping negative steps keeps monotonic_ms() from running backwards; the atomic add loses no
// concurrent advance.
void VirtualClock::advance_ms(int64_t ms) {
  if (ms > 0) elapsed_ms_.fetch_add(ms);
}

}  // namespace pc
