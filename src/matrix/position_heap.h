// A binary min-heap of positions over caller storage, for the solves and
// the update that visit positions in increasing order.
#pragma once

#include <cstdint>

namespace talvex {

// Binary min-heap of positions in a(1..h).
struct PositionHeap {
  int32_t* a;  // a[1..h]
  int32_t h;

  void sift_down(int32_t i) {
    const int32_t v = a[i];
    for (;;) {
      int32_t c = 2 * i;
      if (c > h) break;
      if (c < h && a[c + 1] < a[c]) ++c;
      if (a[c] >= v) break;
      a[i] = a[c];
      i = c;
    }
    a[i] = v;
  }
  void push(int32_t v) {
    int32_t i = ++h;
    while (i > 1 && a[i / 2] > v) {
      a[i] = a[i / 2];
      i /= 2;
    }
    a[i] = v;
  }
  int32_t pop() {
    const int32_t top = a[1];
    a[1] = a[h--];
    if (h > 1) sift_down(1);
    return top;
  }
};

}  // namespace talvex
