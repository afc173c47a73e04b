#include "ident/base/carrier.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ident/base/prediction.h"

namespace ident {

namespace {

constexpr long kFrame = 32;
constexpr long kHop = 8;
constexpr long kNoiseSpan = 1024;
constexpr long kSteady = 100;
constexpr double kQuietToNoise = 0.6;
constexpr double kMinGap = 1.386;       // 6 dB in the log of a power
constexpr double kPredictableDb = 8.0;  // over the noise's own prediction gain
constexpr double kSteadyShare = 0.8;    // of the frames over kSteady samples

struct Frame {
  double rough = 0;  // log mean squared first difference
  double gain_db = 0;
};

// Two-tap linear prediction over one frame (covariance method, mean
// removed): how much of the frame's power the last two samples foretell.
double prediction_gain_db(const uint8_t* x) {
  double mean = 0;
  for (long i = 0; i < kFrame; ++i) mean += x[i];
  mean /= kFrame;
  TwoTapSums s;
  for (long i = 2; i < kFrame; ++i) s.add(x[i] - mean, x[i - 1] - mean, x[i - 2] - mean);
  const double e = s.e;
  if (e <= 1e-9) return 0;
  const double residual = two_tap_residual(s);
  return 10 * std::log10(e / std::max(residual, 1e-3 * e + 1e-9));
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

CarrierSpan find_carrier(const uint8_t* samples, long n) {
  CarrierSpan span;
  const long noise_span = std::min(kNoiseSpan, n / 4);
  if (n < 4 * kFrame || noise_span < 2 * kFrame) return span;
  const long frames = (n - kFrame) / kHop + 1;
  std::vector<Frame> f(static_cast<size_t>(frames));
  for (long k = 0; k < frames; ++k) {
    const uint8_t* x = samples + k * kHop;
    double d2 = 0;
    for (long i = 1; i < kFrame; ++i) {
      const double d = double(x[i]) - double(x[i - 1]);
      d2 += d * d;
    }
    // The floor is a quarter of a step squared: an 8-bit carrier with nothing
    // on it still dithers by a step now and then.
    f[size_t(k)].rough = std::log(0.25 + d2 / (kFrame - 1));
    f[size_t(k)].gain_db = prediction_gain_db(x);
  }
  const long first_noise = (n - noise_span) / kHop;  // frames wholly in the noise span
  std::vector<double> noise_rough, noise_gain, before;
  for (long k = 0; k < frames; ++k) {
    if (k >= first_noise) {
      noise_rough.push_back(f[size_t(k)].rough);
      noise_gain.push_back(f[size_t(k)].gain_db);
    } else {
      before.push_back(f[size_t(k)].rough);
    }
  }
  if (before.empty() || noise_rough.empty()) return span;
  const double noise = quantile(noise_rough, 0.5);
  const double quiet = quantile(before, 0.1);
  if (noise - quiet < kMinGap) return span;
  const double limit = quiet + kQuietToNoise * (noise - quiet);
  const double predictable = quantile(noise_gain, 0.5) + kPredictableDb;
  std::vector<char> carrier(static_cast<size_t>(frames));
  for (long k = 0; k < frames; ++k)
    carrier[size_t(k)] = f[size_t(k)].rough < limit || f[size_t(k)].gain_db > predictable;

  const long steady_frames = (kSteady - kFrame) / kHop + 1;
  const auto steady = [&](long from) {  // frames from..from+steady_frames-1
    if (from < 0 || from + steady_frames > frames) return false;
    long count = 0;
    for (long k = from; k < from + steady_frames; ++k) count += carrier[size_t(k)];
    return count >= kSteadyShare * steady_frames;
  };
  long up = -1;
  for (long k = 0; k < first_noise && up < 0; ++k)
    if (carrier[size_t(k)] && steady(k)) up = k;
  if (up < 0) return span;
  long down = -1;
  for (long k = frames - 1; k >= up && down < 0; --k)
    if (carrier[size_t(k)] && steady(k - steady_frames + 1)) down = k;
  if (down < 0) return span;
  span.key_up = up * kHop;
  span.key_down = std::min(n, down * kHop + kFrame);
  return span;
}

}  // namespace ident
