#pragma once
// Two-tap linear prediction by least squares (the covariance method): what
// y[i] = a1 y[i-1] + a2 y[i-2], fitted over a stretch, leaves of it. A
// carrier's audio (a loop's ringing, a tone, a voice) is foretold so, however
// loud; open-squelch noise is not.

namespace ident {

// The sums the fit takes, each sample y added with the two before it.
struct TwoTapSums {
  double r00 = 0, r11 = 0, r01 = 0, c0 = 0, c1 = 0, e = 0;
  void add(double y, double y1, double y2) {
    r00 += y1 * y1, r11 += y2 * y2, r01 += y1 * y2, c0 += y * y1, c1 += y * y2, e += y * y;
  }
};

// The power the fitted taps leave; where the two taps cannot be told apart
// (a steady ramp), what one tap leaves.
inline double two_tap_residual(const TwoTapSums& s) {
  const double det = s.r00 * s.r11 - s.r01 * s.r01;
  if (det > 1e-9 * (s.r00 * s.r11 + 1e-9)) {
    const double a1 = (s.c0 * s.r11 - s.c1 * s.r01) / det, a2 = (s.c1 * s.r00 - s.c0 * s.r01) / det;
    return s.e - a1 * s.c0 - a2 * s.c1;
  }
  return s.r00 > 0 ? s.e - s.c0 * s.c0 / s.r00 : s.e;
}

}  // namespace ident
