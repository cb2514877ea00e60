// Consistency checks of the heap over the definitions: maps, order and
// membership, counted in a parallel loop over the slots.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "heap/heap.h"
#include "heap/heap_internal.h"
#include "lufactor/team.h"
#include "utilities/output.h"
#include "utilities/clock.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"

namespace talvex {

namespace {

// Test the heap with key vector `key`: write the caller line, count the
// violations and end the run through internal error `number` on any.
// `in_rule`: only definitions flagged in DefInCon may be on the heap.
template <class Key>
void heap_test(Talvex_Model_Info& tmi, std::string_view name, int number,
               const View<Key>& key, bool in_rule, int32_t caller) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tmi.TPI->NumDef;
  const int32_t size = tmi.TPI->HeapSize;
  doc_fmt(tmi, "(A,' called from',i8,': HeapSize=',i10,' NumDef=',i10)",
          {name, caller, size, n});
  if (n < 0 || p.Heap2Indx.n < n || p.Indx2Heap.n < n || key.n < n) {
    doc_fmt(tmi, "(A,': the heap arrays are shorter than NumDef.')", {name});
    tvsyse(tmi, number, true);
    return;
  }
  if (size < 0 || size > n) {
    doc_fmt(tmi, "(A,': HeapSize is outside 0..NumDef.')", {name});
    tvsyse(tmi, number, true);
    return;
  }
  const IndexedHeap<Key> h = tpi_heap(tmi, key);
  const int32_t* out = p.DefRemoved.n >= n ? p.DefRemoved.base : nullptr;
  const int32_t* in = in_rule && p.DefInCon.n >= n ? p.DefInCon.base : nullptr;
  const int32_t threads = loop_threads(tmi, n);
  parallel_loop_line(tmi, name, threads);
  HeapFaults total;
  // The counts of the parts are integer sums (any order).
  run_ranges(
      threads, 1, n,
      [&](int32_t, int32_t lo, int32_t hi) {
        HeapFaults f;
        heap_count_faults(h, out, in, lo, hi, f);
        std::atomic_ref<int64_t>(total.maps).fetch_add(f.maps);
        std::atomic_ref<int64_t>(total.order).fetch_add(f.order);
        std::atomic_ref<int64_t>(total.excluded).fetch_add(f.excluded);
        std::atomic_ref<int64_t>(total.unrequired).fetch_add(f.unrequired);
      },
      n);
  if (total.maps == 0 && total.order == 0 && total.excluded == 0 &&
      total.unrequired == 0)
    return;
  doc_fmt(tmi, "(A,':',i10,' map errors and',i10,' order errors.')",
          {name, total.maps, total.order});
  doc_fmt(tmi,
          "(A,':',i10,' removed definitions and',i10,"
          "' definitions outside the controls on the heap.')",
          {name, total.excluded, total.unrequired});
  tvsyse(tmi, number, true);
}

}  // namespace

void heapltest(Talvex_Model_Info& tmi, int32_t caller) {
  heap_test(tmi, "HeapLTest", 98121, tmi.TPI_F->Fill, false, caller);
}
void heapitest(Talvex_Model_Info& tmi, int32_t caller) {
  heap_test(tmi, "HeapITest", 98122, tmi.TPI_F->Level, false, caller);
}
void heaprtest(Talvex_Model_Info& tmi, int32_t caller) {
  heap_test(tmi, "HeapRTest", 98123, tmi.TPI_F->GrowthDef, true, caller);
}

}  // namespace talvex
