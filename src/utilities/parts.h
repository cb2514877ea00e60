// Contiguous parts of an index range for the threaded loops. A loop runs
// over its part numbers (an omp for), never over the thread numbers of its
// team: a team can be smaller than asked, and every part must still be done.
#pragma once

#include <cstdint>

namespace talvex {

// Part p (0-based) of `parts` contiguous parts of first..last: each part
// holds (count div parts) indices, the first (count mod parts) parts one
// more. lo..hi is inclusive; a part without indices has hi = lo - 1.
template <class Int>
constexpr void part_range(Int first, Int last, int32_t parts, int32_t p,
                          Int& lo, Int& hi) {
  const Int count = last - first + 1;
  const Int base = count / parts;
  const Int extra = count % parts;
  const Int pp = p;
  lo = first + pp * base + (pp < extra ? pp : extra);
  hi = lo + base + (pp < extra ? 1 : 0) - 1;
}

}  // namespace talvex
