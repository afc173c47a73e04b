#pragma once
// The normal equations of the scorer's small least-squares fits.
#include <cstddef>
#include <vector>

namespace ident {

// Inverts the symmetric positive definite m x m matrix `a` (row-major) in
// place by Gauss-Jordan; false where a pivot is not positive.
inline bool invert(std::vector<double>& a, int m) {
  std::vector<double> inv(size_t(m) * size_t(m), 0);
  for (int i = 0; i < m; ++i) inv[size_t(i * m + i)] = 1;
  for (int c = 0; c < m; ++c) {
    const double pivot = a[size_t(c * m + c)];
    if (!(pivot > 1e-12)) return false;
    for (int j = 0; j < m; ++j) a[size_t(c * m + j)] /= pivot, inv[size_t(c * m + j)] /= pivot;
    for (int r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[size_t(r * m + c)];
      if (f == 0) continue;
      for (int j = 0; j < m; ++j)
        a[size_t(r * m + j)] -= f * a[size_t(c * m + j)],
            inv[size_t(r * m + j)] -= f * inv[size_t(c * m + j)];
    }
  }
  a.swap(inv);
  return true;
}

}  // namespace ident
