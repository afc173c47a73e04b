#include "ident/base/fades.h"

#include <algorithm>
#include <cmath>

namespace ident {

namespace {

constexpr int kRoughSpan = 21;  // 2 ms
constexpr double kBurst = 3, kBurstFloor = 1;
constexpr int kCarrierRise = 20;  // the carrier's rise is not the clip's roughness
// A loop's ring at a kHz or two is rough too, and as it dies its roughness
// dips below the limit and back: no burst is counted before the clip has
// been smooth for this long.
constexpr int kSettled = 100;

}  // namespace

FadeBursts::FadeBursts(const uint8_t* x, int n) { find(x, n); }

FadeBursts::FadeBursts(const double* x, int n) { find(x, n); }

template <typename T>
void FadeBursts::find(const T* x, int n) {
  before_.assign(size_t(std::max(n, 0)) + 1, 0);
  constexpr int half = kRoughSpan / 2;
  if (n < kCarrierRise + kRoughSpan + 2) return;
  std::vector<double> rough(size_t(n), 0);
  auto d2 = [&](int i) {
    return std::abs(double(x[i + 1]) - 2.0 * double(x[i]) + double(x[i - 1]));
  };
  double sum = 0;
  for (int i = 1; i < n - 1; ++i) {
    sum += d2(i);
    if (i - kRoughSpan >= 1) sum -= d2(i - kRoughSpan);
    if (i >= kRoughSpan) rough[size_t(i - half)] = sum / kRoughSpan;
  }
  std::vector<double> seen(rough.begin() + kCarrierRise + half, rough.end() - half - 1);
  std::nth_element(seen.begin(), seen.begin() + long(seen.size() / 2), seen.end());
  const double limit = kBurst * seen[seen.size() / 2] + kBurstFloor;
  std::vector<char> in(size_t(n), 0);
  const int first = half + 1, last = n - half - 2;
  int smooth = 0;  // samples below the limit in a row
  bool settled = false;
  for (int i = first; i <= last;) {
    if (rough[size_t(i)] <= limit) {
      settled |= ++smooth >= kSettled;
      ++i;
      continue;
    }
    smooth = 0;
    int j = i;
    while (j <= last && rough[size_t(j)] > limit) ++j;
    if (settled && j <= last)
      for (int k = std::max(0, i - half); k < std::min(n, j + half); ++k) in[size_t(k)] = 1;
    i = j;
  }
  for (int i = 0; i < n; ++i) before_[size_t(i) + 1] = before_[size_t(i)] + in[size_t(i)];
}

bool FadeBursts::clear(int from, int to) const {
  const int end = int(before_.size()) - 1;
  from = std::clamp(from, 0, end);
  to = std::clamp(to, from, end);
  return before_[size_t(to)] == before_[size_t(from)];
}

}  // namespace ident
