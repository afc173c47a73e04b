#pragma once
// Time of day, date and a seconds count, real or virtual. Every wait in
// milliseconds goes through the clock, so that a virtual clock (headless runs)
// makes waits instant and repeatable.
#include <atomic>
#include <cstdint>

namespace pc {

struct TimeOfDay {
  int hour = 0;        // 0..23
  int minute = 0;      // 0..59
  int second = 0;      // 0..59
  int hundredths = 0;  // 0..99
};

struct Date {
  int year = 1980;
  int month = 1;        // 1..12
  int day = 1;          // 1..31
  int day_of_week = 0;  // 0 Sunday
};

// Milliseconds of the host's steady clock, for the few waits that are real
// time whatever clock the PC runs on (a window's cursor blink, the give-up
// time of a key script's audio wait).
int64_t steady_ms();

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since 1970-01-01 (the kind of count time() gives).
  virtual int64_t seconds() = 0;
  // Milliseconds on a monotonic scale, for pacing and timeouts.
  virtual int64_t monotonic_ms() = 0;
  virtual TimeOfDay time_of_day() = 0;
  virtual Date date() = 0;
  // Real clock: sleeps. Virtual clock: moves time forward at once.
  virtual void delay_ms(int64_t ms) = 0;
  virtual bool is_virtual() const = 0;
};

// Local time of the host.
class RealClock final : public Clock {
 public:
  int64_t seconds() override;
  int64_t monotonic_ms() override;
  TimeOfDay time_of_day() override;
  Date date() override;
  void delay_ms(int64_t ms) override;
  bool is_virtual() const override { return false; }
};

// Moves only when told to (key-script waits, the sound card's pacing,
// delay_ms). Broken down as UTC so that results do not depend on the host's
// time zone. Safe to advance from the hardware thread.
class VirtualClock final : public Clock {
 public:
  // Default start: 2026-03-14 09:00:00.
  static constexpr int64_t kDefaultStartSeconds = 1773478800;
  explicit VirtualClock(int64_t start_seconds = kDefaultStartSeconds);
  int64_t seconds() override;
  int64_t monotonic_ms() override;
  TimeOfDay time_of_day() override;
  Date date() override;
  void delay_ms(int64_t ms) override { advance_ms(ms); }
  bool is_virtual() const override { return true; }
  void advance_ms(int64_t ms);

 private:
  int64_t start_seconds_;
  std::atomic<int64_t> elapsed_ms_{0};
};

}  // namespace pc
