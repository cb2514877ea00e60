// Element-wise scale kernels over 1-based vectors.
#include "intusr/transfers.h"

namespace talvex {

void scalevecdir(Talvex_Model_Info&, const RView& out, const RView& a,
                 const RView& s, int32_t n) {
  // Each element is read before the same position is written, so out may be the same vector as a.
  for (int32_t k = 1; k <= n; ++k) out(k) = a(k) * s(k);
}

void unscalevecdir(Talvex_Model_Info&, const RView& out, const RView& a,
                   const RView& s, int32_t n) {
  // Undoes scalevecdir with the same s; no scale factor may be 0.
  for (int32_t k = 1; k <= n; ++k) out(k) = a(k) / s(k);
}

void scalevecindr_r(Talvex_Model_Info&, const RView& out, const RView& a,
                    const RView& s, const IView& index, int32_t n) {
  // The index applies to a only, while s runs with k: index(1) = 3 gives out(1) = a(3) * s(1).
  for (int32_t k = 1; k <= n; ++k) out(k) = a(index(k)) * s(k);
}

void scalevecindr_l(Talvex_Model_Info&, const RView& out, const RView& a,
                    const RView& s, const IView& index, int32_t n) {
  // Elements of out that index does not name keep their values, and a repeated index keeps the
  // last one written.
  for (int32_t k = 1; k <= n; ++k) out(index(k)) = a(k) * s(k);
}

void unscalevecindr_l(Talvex_Model_Info&, const RView& out, const RView& a,
                      const RView& s, const IView& index, int32_t n) {
  // Reverses scalevecindr_l: with index(1) = 3 and s(1) = 2, a 5 stored there as 10 in position 3
  // comes back as 5.
  for (int32_t k = 1; k <= n; ++k) out(k) = a(index(k)) / s(k);
}

}  // namespace talvex
