#include "ident/quiet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dialogs/base/dialogs.h"
#include "ident/key_watch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace ident {

namespace {

constexpr uint16_t kNoQuietYet = 1000;  // lowest_sample at the start of a scan
constexpr int16_t kScanWidth = 1200;    // F3 reads its stretches at this width
constexpr int32_t kFirstStretch = 1000;
constexpr int32_t kLaterStretch = 1200;
constexpr int32_t kLastLookBack = 1000;  // F4 starts this far before the bottom position

// A settings record may hold any window size; a window of no samples would
// never move the scan on.
int sample_size(const rigtrak::Program& p) { return std::max<int>(1, p.cfg.S.SAMPLE_SIZE); }

// The key question of both scans; the answer in upper case.
uint8_t ask_last_hit(rigtrak::Program& p) {
  p.pc.read_key();  // the key that interrupted the scan
  dialogs::CLEAR_PROMPT_LINES(p.pc);
  p.pc.screen.cputs("Do you want the last hit (y/n):            ");
  return static_cast<uint8_t>(toupper(p.pc.read_key().ch));
}

// F3's stretch: the bottom window as READ_WINDOW gives it (1300 samples at
// the scan's width), and beyond that as many more samples from the file as a
// window larger than 100 samples needs, so that no window reads past what
// was read. Windows of a stretch start below 1200 and span n + 1 samples.
class Stretch {
 public:
  explicit Stretch(int n) : samples_(std::max<size_t>(kScanWidth + 100, kScanWidth + n)) {}
  const uint8_t* read(rigtrak::Program& p) {
    const uint8_t* w = rigtrak::READ_WINDOW(p, rigtrak::kBottomChannel);
    memcpy(samples_.data(), w, kScanWidth + 100);
    if (samples_.size() > kScanWidth + 100) {
      uint8_t* extra = samples_.data() + kScanWidth + 100;
      const size_t want = samples_.size() - (kScanWidth + 100);
      memset(extra, 127, want);
      pc::dos::File& f = p.ch.bottom.file;
      if (f.seek(int64_t(p.ch.bottom.position) + kScanWidth + 100)) (void)f.read(extra, want);
    }
    return samples_.data();
  }

 private:
  std::vector<uint8_t> samples_;
};

// F4 goes backward window by window; the file is read in large blocks that
// end at the window being measured, never a call per sample.
class BackwardReader {
 public:
  BackwardReader(pc::dos::File& file, int window)
      : file_(file),
        length_(file.length().value_or(0)),
        window_(window),
        block_(std::max<size_t>(size_t(1) << 16, size_t(window) * 4)) {}

  // Sample `at`, or -1 where the file has none. A window asks for its
  // first sample first.
  int sample(int64_t at) {
    if (at < 0 || at >= length_) return -1;
    if (at < start_ || at >= start_ + have_) fill(at);
    return at < start_ + have_ ? block_[size_t(at - start_)] : -1;
  }

 private:
  void fill(int64_t at) {
    // The block ends with the window that starts at `at`: the next windows
    // lie before it.
    int64_t end = std::min<int64_t>(length_, at + window_);
    start_ = std::max<int64_t>(0, end - int64_t(block_.size()));
    have_ = 0;
    if (file_.seek(start_))
      have_ = std::max<long>(0, file_.read(block_.data(), size_t(end - start_)).value_or(0));
  }

  pc::dos::File& file_;
  int64_t length_;
  int window_;
  std::vector<uint8_t> block_;
  int64_t start_ = 0;
  int64_t have_ = 0;
};

}  // namespace

uint16_t window_activity(const uint8_t* w, int n) {
  uint16_t sum = 0;
  for (int j = 0; j < n; ++j)
    sum = static_cast<uint16_t>(sum + std::abs(int(w[j + 1]) - int(w[j])));
  return sum;
}

int32_t FIND_NEXT_QUIET(rigtrak::Program& p) {
  rigtrak::Channel& bottom = p.ch.bottom;
  if (!bottom.file.is_open()) return 0;
  // The width goes back on every way out of the scan.
  struct WidthBack {
    rigtrak::ChannelState& ch;
    int16_t saved;
    ~WidthBack() { ch.width = saved; }
  } width_back{p.ch, p.ch.width};
  p.ch.width = kScanWidth;

  const int n = sample_size(p);
  const uint16_t low = static_cast<uint16_t>(p.cfg.S.LOW_VALUE);
  const int64_t length = bottom.file.length().value_or(0);
  int32_t pos = bottom.position;
  p.ident.lowest_sample = kNoQuietYet;
  int32_t quietest = 0;
  int32_t stretch_end = rigtrak::add_saturating(pos, kFirstStretch);
  bool last_stretch = false;

  KeyWatch keys(p.pc);
  Stretch stretch(n);
  rigtrak::SET_BOTTOM_POS(p, pos);
  const uint8_t* w = stretch.read(p);
  int k = 0;
  for (;;) {
    const uint16_t activity = window_activity(w + k, n);
    k += n;
    pos = rigtrak::add_saturating(pos, n);
    if (activity < low) return rigtrak::add_saturating(pos, -n);
    if (activity < p.ident.lowest_sample) {
      p.ident.lowest_sample = activity;
      quietest = pos;
    }
    if (pos > length) last_stretch = true;
    if (keys.key_waiting()) {
      const uint8_t answer = ask_last_hit(p);
      if (answer == 'Y') return rigtrak::add_saturating(quietest, -n);
      if (answer == 'N') return rigtrak::add_saturating(pos, -n);
      last_stretch = false;
    }
    if (pos < stretch_end) continue;
    p.pc.screen.outtextxy(200, 220, "Searching Please Wait.");
    rigtrak::SET_BOTTOM_POS(p, rigtrak::add_saturating(pos, 1));
    w = stretch.read(p);
    stretch_end = rigtrak::add_saturating(stretch_end, kLaterStretch);
    if (last_stretch) return rigtrak::add_saturating(pos, -n);
    k = 0;
  }
}

int32_t FIND_LAST_QUIET(rigtrak::Program& p) {
  rigtrak::Channel& bottom = p.ch.bottom;
  if (!bottom.file.is_open()) return 0;
  const int n = sample_size(p);
  const uint16_t low = static_cast<uint16_t>(p.cfg.S.LOW_VALUE);
  int64_t pos = int64_t(bottom.position) - kLastLookBack;
  p.ident.lowest_sample = kNoQuietYet;
  int64_t quietest = 0;

  // Only a position before the start can fail; the seek says why.
  auto positioned = [&]() {
    if (pos >= 0) return true;
    auto failed = bottom.file.seek(static_cast<long>(pos));
    const int err = failed ? EINVAL : failed.error().sys_errno;
    dialogs::SHOW_ERROR(p.pc, 100, "error lseek find last", err);
    return false;
  };
  if (!positioned()) return 0;

  KeyWatch keys(p.pc);
  BackwardReader reader(bottom.file, n);
  for (;;) {
    uint16_t activity = 0;
    int previous = 127;
    for (int j = 0; j < n; ++j) {
      const int s = reader.sample(pos + j);
      const int now = s < 0 ? previous : s;  // nothing read: the previous sample stays
      activity = static_cast<uint16_t>(activity + std::abs(now - previous));
      previous = now;
    }
    pos -= n;
    if (!positioned()) return 0;
    bool done = activity < low;
    if (activity < p.ident.lowest_sample) {
      p.ident.lowest_sample = activity;
      quietest = pos;
    }
    if (keys.key_waiting()) {
      const uint8_t answer = ask_last_hit(p);
      if (answer == 'Y') pos = quietest;
      done = answer == 'Y' || answer == 'N';
    }
    if (done) return static_cast<int32_t>(pos);
  }
}

}  // namespace ident
