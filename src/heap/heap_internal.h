// The heap arrays of the presolve record as seen by the kernels.
#pragma once

#include <cstdint>

#include "heap/heap_kernels.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// The heap over TPI Heap2Indx, Indx2Heap and HeapSize with the given key
// vector, over the definitions 1..NumDef.
template <class Key>
IndexedHeap<Key> tpi_heap(Talvex_Model_Info& tmi, const View<Key>& key) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  IndexedHeap<Key> h;
  h.heap2indx = p.Heap2Indx.base;
  h.indx2heap = p.Indx2Heap.base;
  h.size = &tmi.TPI->HeapSize;
  h.key = key.base;
  h.n = tmi.TPI->NumDef;
  return h;
}

}  // namespace talvex
