#pragma once
// Looking for a key during a long scan. On a real keyboard (window or
// terminal) an empty kbhit gives the processor a millisecond back, as the
// main loop's idle polling should; a scan asking once per window would spend
// its time there. So a scan on a real clock asks the keyboard at most every
// 20 ms and otherwise only counts the keys already taken in, which answers a
// key well within a tenth of a second. On the virtual clock of scripted runs
// and tests it asks after every window, so that a key typed ahead is seen at
// a known place.
#include <cstdint>

#include "pc/pc.h"

namespace ident {

class KeyWatch {
 public:
  explicit KeyWatch(pc::Pc& pc) : pc_(pc), every_time_(pc.clock().is_virtual()) {}

  bool key_waiting() {
    if (every_time_) return pc_.kbhit();
    if (pc_.keyboard.queued()) return true;
    const int64_t now = pc_.clock().monotonic_ms();
    if (now < next_look_ms_) return false;
    next_look_ms_ = now + kLookEveryMs;
    return pc_.kbhit();
  }

 private:
  static constexpr int64_t kLookEveryMs = 20;
  pc::Pc& pc_;
  bool every_time_;
  int64_t next_look_ms_ = 0;
};

}  // namespace ident
