// The heap routines of the definitions, one family per key vector of the
// presolve record.
#include "heap/heap.h"

#include "heap/heap_internal.h"

namespace talvex {

namespace {

// The returned struct points into the presolve record, HeapSize included, so a kernel working on
// this temporary changes the record itself.
IndexedHeap<int64_t> fill_heap(Talvex_Model_Info& tmi) {
  return tpi_heap(tmi, tmi.TPI_F->Fill);
}
// Fill, Level and GrowthDef share one pair of maps and one HeapSize, so the slots can follow only
// one key at a time. A heap ordered by one key must be rebuilt before the routines of another are
// used on it.
IndexedHeap<int32_t> level_heap(Talvex_Model_Info& tmi) {
  return tpi_heap(tmi, tmi.TPI_F->Level);
}
IndexedHeap<double> growth_heap(Talvex_Model_Info& tmi) {
  return tpi_heap(tmi, tmi.TPI_F->GrowthDef);
}

}  // namespace

void heaplgrow(Talvex_Model_Info& tmi, int32_t i) {
  heap_sift_up(fill_heap(tmi), i);
}
void heapladjust(Talvex_Model_Info& tmi, int32_t s) {
  heap_sift_down(fill_heap(tmi), s);
}
void heaplremovetop(Talvex_Model_Info& tmi) { heap_remove_top(fill_heap(tmi)); }

void heapiadjust(Talvex_Model_Info& tmi, int32_t s) {
  heap_sift_down(level_heap(tmi), s);
}
void heapibalance(Talvex_Model_Info& tmi, int32_t i) {
  heap_balance(level_heap(tmi), i);
}
void heapiremove(Talvex_Model_Info& tmi, int32_t i) {
  heap_remove(level_heap(tmi), i);
}

void heapradjust(Talvex_Model_Info& tmi, int32_t s) {
  heap_sift_down(growth_heap(tmi), s);
}
void heaprbalance(Talvex_Model_Info& tmi, int32_t i) {
  heap_balance(growth_heap(tmi), i);
}
// The new definition enters at the last heap slot and can only climb from there, so its GrowthDef
// value must be set before the call.
void heapradd(Talvex_Model_Info& tmi, int32_t i) {
  heap_add(growth_heap(tmi), i);
}
void heaprremove(Talvex_Model_Info& tmi, int32_t i) {
  heap_remove(growth_heap(tmi), i);
}

}  // namespace talvex
