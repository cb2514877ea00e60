// Kernels of the indexed max-heap: sift-down, sift-up, balance, removal,
// addition and the fault count of the consistency checks.
#include "heap/heap_kernels.h"

namespace talvex {

namespace {

// Exchange the indices of slots a and b and keep both maps inverse.
template <class Key>
void swap_slots(const IndexedHeap<Key>& h, int32_t a, int32_t b) {
  // Both indices are read before any write, so a == b leaves the maps unchanged; heap_remove
  // relies on this when i holds the last slot.
  const int32_t ia = h.slot(a);
  const int32_t ib = h.slot(b);
  h.slot(a) = ib;
  h.slot(b) = ia;
  h.place(ib) = a;
  h.place(ia) = b;
}

// Sift-up of index i from its slot: climbs while its key is strictly
// greater than the parent's.
template <class Key>
void climb(const IndexedHeap<Key>& h, int32_t i) {
  // The key belongs to the index, not the slot, so k stays valid while i moves. From slot 5 the
  // climb visits slots 2 and 1.
  const Key k = h.key_of(i);
  int32_t s = h.place(i);
  while (s > 1) {
    const int32_t p = s / 2;
    if (h.key_at(p) >= k) return;
    swap_slots(h, p, s);
    s = p;
  }
}

}  // namespace

template <class Key>
void heap_sift_down(const IndexedHeap<Key>& h, int32_t s) {
  const Key k = h.key_at(s);
  // The product is widened because 2 * s can exceed int32_t for large s; once the test passes it
  // is at most the size and fits.
  while (2 * static_cast<int64_t>(s) <= *h.size) {
    int32_t c = 2 * s;
    if (c < *h.size && h.key_at(c + 1) > h.key_at(c)) ++c;
    // Equality does not stop the descent, unlike the climb: a key 5 above children 5 and 3 moves
    // to the left slot, and the order still holds.
    if (h.key_at(c) < k) return;
    swap_slots(h, s, c);
    s = c;
  }
}

template <class Key>
void heap_sift_up(const IndexedHeap<Key>& h, int32_t i) {
  climb(h, i);
}

template <class Key>
void heap_balance(const IndexedHeap<Key>& h, int32_t i) {
  const int32_t s = h.place(i);
  const int64_t left = 2 * static_cast<int64_t>(s);
  if (left <= *h.size) {
    int32_t c = static_cast<int32_t>(left);
    if (c < *h.size && h.key_at(c + 1) > h.key_at(c)) ++c;
    // One direction is enough: the parent's key was at least that of every child below, so if a
    // child beats the new key the parent does too, and climbing cannot be needed.
    if (h.key_at(c) > h.key_of(i)) {
      heap_sift_down(h, s);
      return;
    }
  }
  climb(h, i);
}

template <class Key>
void heap_remove_top(const IndexedHeap<Key>& h) {
  if (*h.size < 1) return;
  // The swap comes before the size drops, so the removed index lands in the first slot behind the
  // heap.
  swap_slots(h, 1, *h.size);
  --*h.size;
  if (*h.size >= 1) heap_sift_down(h, 1);
}

template <class Key>
void heap_remove(const IndexedHeap<Key>& h, int32_t i) {
  const int32_t s = h.place(i);
  if (s > *h.size) return;
  // The index moved into slot s comes from another branch and may be greater than its new parent
  // or smaller than a child, hence the balance rather than a plain sift-down.
  swap_slots(h, s, *h.size);
  --*h.size;
  // When i held the last slot the heap is unchanged.
  if (s <= *h.size) heap_balance(h, h.slot(s));
}

template <class Key>
void heap_add(const IndexedHeap<Key>& h, int32_t i) {
  // Growing first makes *h.size the first parked slot. With size 3 and i in slot 6, the index
  // parked in slot 4 moves to 6 and i takes slot 4.
  ++*h.size;
  swap_slots(h, h.place(i), *h.size);
  heap_balance(h, i);
}

template <class Key>
void heap_count_faults(const IndexedHeap<Key>& h, const int32_t* out,
                       const int32_t* in, int32_t lo, int32_t hi,
                       HeapFaults& f) {
  const int32_t n = h.n;
  const int32_t size = *h.size;
  // Raw reads: the slots under test may hold anything.
  auto valid = [&](int32_t s) {
    const int32_t i = h.heap2indx[s - 1];
    return i >= 1 && i <= n && h.indx2heap[i - 1] == s;
  };
  for (int32_t s = lo; s <= hi; ++s) {
    if (!valid(s)) {
      ++f.maps;
      continue;
    }
    // Parked slots must satisfy the map rule only.
    if (s > size) continue;
    const int32_t i = h.heap2indx[s - 1];
    if (out != nullptr && out[i - 1] != 0) ++f.excluded;
    if (in != nullptr && in[i - 1] == 0) ++f.unrequired;
    // A parent slot with a bad index is skipped here, as its key could lie outside the array; that
    // slot is counted under maps on its own turn.
    if (s >= 2 && valid(s / 2) &&
        h.key[h.heap2indx[s / 2 - 1] - 1] < h.key[i - 1])
      ++f.order;
  }
}

#define TALVEX_HEAP_KERNELS(Key)                                           \
  template void heap_sift_down(const IndexedHeap<Key>&, int32_t);          \
  template void heap_sift_up(const IndexedHeap<Key>&, int32_t);            \
  template void heap_balance(const IndexedHeap<Key>&, int32_t);            \
  template void heap_remove_top(const IndexedHeap<Key>&);                  \
  template void heap_remove(const IndexedHeap<Key>&, int32_t);             \
  template void heap_add(const IndexedHeap<Key>&, int32_t);                \
  template void heap_count_faults(const IndexedHeap<Key>&, const int32_t*, \
                                  const int32_t*, int32_t, int32_t,        \
                                  HeapFaults&);

TALVEX_HEAP_KERNELS(int64_t)
TALVEX_HEAP_KERNELS(int32_t)
TALVEX_HEAP_KERNELS(double)

#undef TALVEX_HEAP_KERNELS

}  // namespace talvex
