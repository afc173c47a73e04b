#include "viewer/core/channels.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "viewer/core/program.h"

namespace rigtrak {

namespace {

// Names are cut to 79 characters so that they always fit their 80-byte field.
void copy_name(char (&dst)[80], const char* src) {
  size_t n = src ? strnlen(src, sizeof dst - 1) : 0;
  if (n) memmove(dst, src, n);
  dst[n] = '\0';
}

void copy_name(char (&dst)[80], const std::string& src) { copy_name(dst, src.c_str()); }

void short_name(const Channel& c, char* out) {
  pc::dos::PathParts parts = pc::dos::split_path(c.name);
  std::string s = parts.name + parts.ext;
  if (s.size() > 79) s.resize(79);
  memcpy(out, s.c_str(), s.size() + 1);
}

void close_file(Channel& c) { c.file.reset(); }

void open_file(Channel& c) {
  c.file.reset();
  pc::Result<pc::dos::File> f =
      c.name[0] ? pc::dos::File::open_read(c.name) : pc::Result<pc::dos::File>(pc::Error{});
  if (f)
    c.file = std::move(*f);
  else
    c.position = 0;  // a channel without a file stays at 0, also after a swap
}

// The file's length in samples as the 32-bit positions can reach it: a file
// of 2 GiB or more counts as INT32_MAX samples long.
int64_t reachable_length(const Channel& c) {
  return std::min<int64_t>(c.file.length().value_or(0), INT32_MAX);
}

// Where the last window of a file starts: it ends 50 samples past the last
// sample. A file shorter than that window starts it at 0, so the whole file
// is its last window.
int32_t last_window(int64_t len, int width) {
  return static_cast<int32_t>(std::max<int64_t>(0, len + 50 - width));
}

Channel& channel_of(Program& p, int channel) {
  return channel == kTopChannel ? p.ch.top : p.ch.bottom;
}

// The clamping rule shared by both channels: a request beyond the file's end
// lands on the last window, which ends 50 samples after the last sample.
// The top compares signed (a negative request is kept and reads as 0 later);
// the bottom compares unsigned, so a negative request is "beyond the end".
enum class Compare { Signed, Unsigned };

void set_pos(Program& p, Channel& c, int32_t pos, Compare cmp) {
  if (!c.file.is_open()) {
    c.position = 0;
    return;
  }
  const int64_t len = reachable_length(c);
  const bool beyond = cmp == Compare::Signed ? pos > len : static_cast<uint32_t>(pos) > len;
  if (beyond) pos = last_window(len, p.ch.width);
  c.position = pos;
  // Every window read seeks again, so a failed seek here loses nothing.
  if (pos >= 0) (void)c.file.seek(pos);
}

}  // namespace

void SET_TOP_NAME(Program& p, const char* name) { copy_name(p.ch.top.name, name); }
void SET_BOTTOM_NAME(Program& p, const char* name) { copy_name(p.ch.bottom.name, name); }
void TOP_SHORT_NAME(Program& p, char* out) { short_name(p.ch.top, out); }
void BOTTOM_SHORT_NAME(Program& p, char* out) { short_name(p.ch.bottom, out); }

int OPEN_CHANNELS(Program& p) {
  close_file(p.ch.top);
  close_file(p.ch.bottom);
  open_file(p.ch.bottom);
  open_file(p.ch.top);
  pc::dos::PathParts parts = pc::dos::split_path(p.ch.bottom.name);
  std::string stem = parts.drive + parts.dir + parts.name;
  copy_name(p.ch.hst_name, stem + ".HST");
  copy_name(p.ch.log_name, stem + ".LOG");
  return 0;
}

void CLOSE_CHANNELS(Program& p) {
  close_file(p.ch.top);
  close_file(p.ch.bottom);
}

int32_t GET_TOP_POS(Program& p) { return p.ch.top.position; }
int32_t GET_BOTTOM_POS(Program& p) { return p.ch.bottom.position; }
void SET_TOP_POS(Program& p, int32_t pos) { set_pos(p, p.ch.top, pos, Compare::Signed); }
void SET_BOTTOM_POS(Program& p, int32_t pos) { set_pos(p, p.ch.bottom, pos, Compare::Unsigned); }

// Moves and marks stop at the ends of the 32-bit range instead of
// overflowing or wrapping round to the other end: in the four-strip view
// nothing reads the window back into the file, so repeated moves can run a
// position to either end, and a minute on near the end of a long file must
// not land at its start.
int32_t add_saturating(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + int64_t{b}, INT32_MIN, INT32_MAX));
}

// A channel without a file does not move: its position reads as 0.
void move(Channel& c, int32_t delta) {
  c.position = c.file.is_open() ? add_saturating(c.position, delta) : 0;
}

void MOVE_TOP(Program& p, int32_t delta) { move(p.ch.top, delta); }
void MOVE_BOTTOM(Program& p, int32_t delta) { move(p.ch.bottom, delta); }

uint8_t* READ_WINDOW(Program& p, int channel) {
  Channel& c = channel_of(p, channel);
  uint8_t* buf = p.ch.window_buf;
  const int width = p.ch.width;
  const long want = width + 100;
  if (c.position < 0) c.position = 0;
  // Everything that no sample fills reads as the zero level, also the extra
  // samples past the end that feed the moving average.
  memset(buf, 127, want);
  if (!c.file.is_open()) {
    c.position = 0;
    return buf;
  }
  // A seek or read that fails leaves the window at the zero level.
  if (!c.file.seek(c.position)) return buf;
  long got = c.file.read(buf, want).value_or(-1);
  if (got < 0) {
    memset(buf, 127, want);
    return buf;
  }
  // A file longer than the positions reach ends, for the window, where they
  // end: past that it is treated as the end of the file.
  const int64_t len = reachable_length(c);
  if (got < want || int64_t{c.position} + want > len) {
    const int32_t last = last_window(len, width);
    memset(buf, 127, want);
    if (c.file.seek(last)) {
      const long tail = static_cast<long>(std::min<int64_t>(width, len - last));
      if (c.file.read(buf, tail).value_or(-1) < 0) memset(buf, 127, want);
    }
    c.position = last;
  }
  return buf;
}

void SWAP_CHANNELS(Program& p) {
  Channel& t = p.ch.top;
  Channel& b = p.ch.bottom;
  char name[80];
  memcpy(name, t.name, sizeof name);
  memcpy(t.name, b.name, sizeof name);
  memcpy(b.name, name, sizeof name);
  std::swap(t.position, b.position);
  OPEN_CHANNELS(p);
}

void MARK_START(Program& p) { p.ch.start_mark = p.ch.bottom.position; }
void MARK_END(Program& p) {
  p.ch.end_mark = add_saturating(p.ch.bottom.position, p.ch.width == 600 ? 600 : 1200);
}

void TOGGLE_WIDTH(Program& p) { p.ch.width = p.ch.width == 600 ? 1200 : 600; }

uint8_t BOTTOM_TIME(Program& p, int part) {
  const int32_t pos = p.ch.bottom.position;
  const int32_t hours = pos / 36000000;
  const int32_t minutes = (pos - hours * 36000000) / 600000;
  const int32_t seconds = (pos - hours * 36000000 - minutes * 600000) / 10000;
  switch (part) {
    case 2:
      return static_cast<uint8_t>(hours);
    case 1:
      return static_cast<uint8_t>(minutes);
    default:
      return static_cast<uint8_t>(seconds);
  }
}

uint8_t HST_EXISTS(Program& p) {
  p.ch.hst_exists = pc::dos::File::open_read(p.ch.hst_name).ok() ? 1 : 0;
  return p.ch.hst_exists;
}

}  // namespace rigtrak
