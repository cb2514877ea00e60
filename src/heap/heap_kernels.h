// Kernels of the indexed max-heap over indices 1..n: two inverse maps
// between slots and indices, slots 1..size forming the heap, the indices
// outside it parked in the slots behind. Free functions over raw arrays,
// for 8-byte integer, 4-byte integer and real keys.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

// The arrays of one heap. Element k of every array is at [k-1].
template <class Key>
struct IndexedHeap {
  int32_t* heap2indx = nullptr;  // in/out, size n: index held in each slot
  int32_t* indx2heap = nullptr;  // in/out, size n: slot holding each index
  int32_t* size = nullptr;       // in/out: slots 1..*size form the heap
  const Key* key = nullptr;      // in, size n: key of each index
  int32_t n = 0;                 // indices and slots are 1..n

  // Index in slot s, slot of index i, key of index i (1-based; checked
  // against 1..n in the checked build).
  int32_t& slot(int32_t s) const { return heap2indx[checked(s) - 1]; }
  int32_t& place(int32_t i) const { return indx2heap[checked(i) - 1]; }
  Key key_of(int32_t i) const { return key[checked(i) - 1]; }
  Key key_at(int32_t s) const { return key_of(slot(s)); }

 private:
  int32_t checked(int32_t k) const {
#ifdef TALVEX_CHECKS
    if (k < 1 || k > n) view_index_fault(k, n, static_cast<int>(sizeof(Key)));
#endif
    return k;
  }
};

// Sift-down of the index in slot s: it moves below every child whose key is
// not smaller than its own, the left child taken on equal keys.
template <class Key>
void heap_sift_down(const IndexedHeap<Key>& h, int32_t s);
// Sift-up of index i: it climbs while its key is strictly greater than its
// parent's.
template <class Key>
void heap_sift_up(const IndexedHeap<Key>& h, int32_t i);
// Restore the order after any change of the key of index i (on the heap):
// sift-down when a child's key is strictly greater, else sift-up.
template <class Key>
void heap_balance(const IndexedHeap<Key>& h, int32_t i);
// Remove the index in slot 1 into the slot behind the heap; nothing on an
// empty heap.
template <class Key>
void heap_remove_top(const IndexedHeap<Key>& h);
// Remove index i into the slot behind the heap; nothing when i is not on
// the heap.
template <class Key>
void heap_remove(const IndexedHeap<Key>& h, int32_t i);
// Add index i, which must be outside the heap, to the heap.
template <class Key>
void heap_add(const IndexedHeap<Key>& h, int32_t i);

// Violations of the heap's rules among slots lo..hi (a part of 1..n).
struct HeapFaults {
  int64_t maps = 0;        // slot with an index outside 1..n or not mapped back
  int64_t order = 0;       // heap slot whose key is greater than its parent's
  int64_t excluded = 0;    // heap slot holding an index flagged in `out`
  int64_t unrequired = 0;  // heap slot holding an index not flagged in `in`
};
// Count the violations of slots lo..hi into `f`. `out` and `in` (size n,
// logicals, may be null) name the indices that must not be, and the only
// ones that may be, on the heap. The order is tested where a slot and its
// parent both hold valid indices; *h.size must lie in 0..n.
template <class Key>
void heap_count_faults(const IndexedHeap<Key>& h, const int32_t* out,
                       const int32_t* in, int32_t lo, int32_t hi,
                       HeapFaults& f);

}  // namespace talvex
