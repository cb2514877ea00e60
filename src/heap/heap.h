// The indexed max-heap over the definitions 1..NumDef: TPI Heap2Indx and
// Indx2Heap are inverse maps between slots and definitions, slots
// 1..HeapSize form the heap, removed definitions wait in the slots behind
// it. One family of routines per key: Fill (8-byte), Level (4-byte),
// GrowthDef (real). The caller builds the heap and keeps indices and slots
// in 1..NumDef; each operation costs O(log NumDef) comparisons.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Fill key: sift-up of definition i after its key has grown.
void heaplgrow(Talvex_Model_Info& tmi, int32_t i);
// Fill key: sift-down of the definition in slot s.
void heapladjust(Talvex_Model_Info& tmi, int32_t s);
// Fill key: remove the definition in slot 1; nothing on an empty heap.
void heaplremovetop(Talvex_Model_Info& tmi);

// Level key: sift-down of the definition in slot s.
void heapiadjust(Talvex_Model_Info& tmi, int32_t s);
// Level key: restore the order after any change of the key of i.
void heapibalance(Talvex_Model_Info& tmi, int32_t i);
// Level key: remove definition i; nothing when it is not on the heap.
void heapiremove(Talvex_Model_Info& tmi, int32_t i);

// GrowthDef key: sift-down of the definition in slot s.
void heapradjust(Talvex_Model_Info& tmi, int32_t s);
// GrowthDef key: restore the order after any change of the key of i.
void heaprbalance(Talvex_Model_Info& tmi, int32_t i);
// GrowthDef key: add definition i, which must be outside the heap.
void heapradd(Talvex_Model_Info& tmi, int32_t i);
// GrowthDef key: remove definition i; nothing when it is not on the heap.
void heaprremove(Talvex_Model_Info& tmi, int32_t i);

// Consistency checks of the heap with the Fill, Level and GrowthDef keys:
// inverse maps, heap order, no definition flagged in DefRemoved on the heap
// (and, for GrowthDef, only definitions flagged in DefInCon). Each writes
// `caller` to the documentation file and ends the run through the
// internal-error exit (98121, 98122, 98123) on a violation. Debugging aids:
// nothing in the solve calls them.
void heapltest(Talvex_Model_Info& tmi, int32_t caller);
void heapitest(Talvex_Model_Info& tmi, int32_t caller);
void heaprtest(Talvex_Model_Info& tmi, int32_t caller);

}  // namespace talvex
