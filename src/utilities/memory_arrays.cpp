// Memory manager: plain arrays of 4-byte integers, 8-byte integers and
// logicals (allocate, free, grow, move).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/memory_internal.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace memdetail;

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// What differs between the kinds of plain array.
struct ArrayKind {
  // Must match the element type T of the array: memstat checks CurBytes against 4 bytes per int or
  // logical and 8 per long integer.
  StatKind stat;
  const char* allocate;
  const char* deallocate;
  const char* increase;
  int negative;   // internal error of a negative length
  int allocated;  // internal error of an array allocated twice
  int decreased;  // internal error of a negative growth
};

constexpr ArrayKind kInt{StatKind::kInt, "Allocate_Int", "Deallocate_Int",
                         "Increase_Int", 33013,          3302,
                         33015};
constexpr ArrayKind kLInt{
    StatKind::kLInt, "Allocate_LInt", "Deallocate_LInt", "", 33015, 33025, 0};
constexpr ArrayKind kLog{StatKind::kLog, "Allocate_Log", "Deallocate_Log",
                         "Increase_Log", 33014,          3302,
                         33018};

int64_t address_of(const void* p) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

// The debugging fill of new elements under TESTNA; logicals get none.
template <class T>
void fill_na(const ArrayKind& kind, T* first, int64_t count) {
  if (kind.stat == StatKind::kLog) return;
  std::fill(first, first + count, std::numeric_limits<T>::max());
}

// Stores the new address in both adr and view, which must stay in step: a second allocation is
// detected through adr, while deallocate_array and increase_array test view.base.
template <class T>
void allocate_array(Talvex_Model_Info& tmi, const ArrayKind& kind, T*& adr,
                    View<T>& view, std::string_view name, int32_t n) {
  // insufficientmemory sets AllocOK to 0, so requests after a failed one are skipped without a
  // report. thread_arrays_allocate uses this to request a series and test AllocOK once at the end.
  if (tmi.AllocOK == 0) return;
  if (n < 0) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " has negative length in ", kind.allocate, kind.negative);
    return;
  }
  if (adr != nullptr) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is already allocated in ", kind.allocate, kind.allocated);
    return;
  }
  // Multiplied in 64 bits: 1,000,000,000 elements of 8 bytes make 8,000,000,000 bytes, beyond a
  // 32-bit integer.
  const int64_t bytes =
      static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T));
  T* block = static_cast<T*>(
      obtain_or_report(tmi, bytes, kind.allocate, name, kRequestAllocate, n));
  // Null means failure only. A request for n = 0 still gets a block, so an empty array counts as
  // allocated and has to be freed.
  if (block == nullptr) return;
  adr = block;
  view.set(block, n);
  account_new(tmi, kind.stat, n, bytes);
  if (tmi.TESTZM != 0) std::fill(block, block + n, T{});
  // Runs after the zero fill, so with both options on, integers end at their largest value and
  // logicals at zero.
  if (tmi.TESTNA != 0) fill_na(kind, block, n);
  if (tracing(tmi)) {
    if (n != 0) {
      fmt_work(tmi,
               "(A,': Vector ',a,' has been allocated with',i10,' elements. "
               "Address=',i15)",
               {kind.allocate, name, n, address_of(block)});
    } else {
      fmt_work(tmi,
               "(A,': Vector ',a,' has been allocated with',i10,' elements.')",
               {kind.allocate, name, n});
    }
    doc(tmi);
    if (tracing(tmi, 2)) memstat(tmi);
  }
}

// AllocOK is not tested, so arrays can still be freed after a failed request. Cleanup of a partly
// allocated set passes must_exist as false, which makes an absent array no error.
template <class T>
void deallocate_array(Talvex_Model_Info& tmi, const ArrayKind& kind, T*& adr,
                      View<T>& view, std::string_view name, bool must_exist) {
  if (view.base != nullptr) {
    const int32_t n = view.n;
    if (tracing(tmi)) {
      fmt_work(tmi, "(a,': Vector ',a,' Associated=',L2,' Length=',I10)",
               {kind.deallocate, name, true, n});
      doc(tmi);
    }
    release_storage(view.base);
    // The length in view must be the one the block was counted with, or the counters no longer
    // return to zero.
    account_free(tmi, kind.stat, n,
                 static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T)));
    if (tracing(tmi, 2)) memstat(tmi);
    adr = nullptr;
    view.clear();
    return;
  }
  if (tracing(tmi)) {
    fmt_work(tmi, "(a,': Vector ',a,' Associated=',L2)",
             {kind.deallocate, name, false});
    doc(tmi);
  }
  if (must_exist) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is already deallocated in ", kind.deallocate, 3302);
  }
}

// The order of steps matters: get the storage, place the kept elements, count, free the old block,
// then publish the new address. A failure before that leaves the array as it was.
template <class T>
void increase_array(Talvex_Model_Info& tmi, const ArrayKind& kind, T*& adr,
                    View<T>& view, std::string_view name, int32_t by,
                    const GrowKeep& keep, bool partial) {
  if (tmi.AllocOK == 0) return;
  if (by < 0) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is decreased in ", kind.increase, kind.decreased);
    return;
  }
  if (view.base == nullptr) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is not allocated in ", kind.increase, 3302);
    return;
  }
  const int64_t old = view.n;
  const int64_t m = old + by;
  // The length of a view is 32-bit: 2,000,000,000 + 200,000,000 = 2,200,000,000 exceeds
  // 2,147,483,647 and is reported as a failed request.
  if (m > kMaxInt32) {
    insufficientmemory(tmi, kind.increase, name, kRequestIncrease, by,
                       kAllocatorFailed);
    return;
  }
  const int64_t bytes = m * static_cast<int64_t>(sizeof(T));
  // A large block grows in place with its contents; any other is copied.
  const bool in_place = storage_grows_in_place(view.base, bytes);
  // After a growth in place view.base may be a stale address, so the contents are then reached
  // through block. The limit test adds all of `bytes` to CurBytes, not just the difference.
  T* block = static_cast<T*>(grow_or_report(tmi, view.base, in_place, bytes,
                                            kind.increase, name,
                                            kRequestIncrease, by));
  if (block == nullptr) return;
  // Debugging fills of the new elements (and of the old ones left out).
  const bool na = tmi.TESTNA != 0 && kind.stat != StatKind::kLog;
  // A copied block with a partial keep is also filled in the old positions above keep.low, which
  // may receive nothing. With old = 100, low = 10 and by = 50 that is 11..150. In place the fill
  // must start at 101, or it would wipe elements still to be shifted up.
  const int64_t fill_from = partial && !in_place ? keep.low : old;
  place_kept(view.base, block, in_place, old, m, keep, fill_from,
             na || tmi.TESTZM != 0, na ? std::numeric_limits<T>::max() : T{});
  // Growing 100 integers to 150 adds 600 to TotalBytes but 200 to CurBytes; the peak is tested
  // with CurBytes + 600.
  account_growth(tmi, kind.stat, m, old, bytes,
                 old * static_cast<int64_t>(sizeof(T)));
  // Comes after the copy, which reads the old block. Storage grown in place is still in use
  // through block and must not be freed.
  if (!in_place) release_storage(view.base);
  adr = block;
  view.set(block, static_cast<int32_t>(m));
  if (tracing(tmi)) {
    fmt_work(tmi,
             "(a,': Vector ',a,' has been increased by',i10,' elements "
             "to',I10)",
             {kind.increase, name, by, m});
    doc(tmi);
    if (tracing(tmi, 2)) memstat(tmi);
  }
}

}  // namespace

void memdetail::allocate_int_array(Talvex_Model_Info& tmi, int32_t*& adr,
                                   IView& view, std::string_view name,
                                   int32_t n) {
  allocate_array(tmi, kInt, adr, view, name, n);
}

// The view has to be built from adr and the true length, because view.base alone decides whether
// there is a block to free.
void memdetail::deallocate_int_array(Talvex_Model_Info& tmi, int32_t*& adr,
                                     IView& view, std::string_view name,
                                     bool must_exist) {
  deallocate_array(tmi, kInt, adr, view, name, must_exist);
}

void allocate_int(Talvex_Model_Info& tmi, IntMember m, int32_t n) {
  const auto s = member_slot(tmi, m);
  allocate_array(tmi, kInt, *s.stored, *s.view, s.name, n);
}

void allocate_lint(Talvex_Model_Info& tmi, LIntMember m, int32_t n) {
  const auto s = member_slot(tmi, m);
  allocate_array(tmi, kLInt, *s.stored, *s.view, s.name, n);
}

void allocate_log(Talvex_Model_Info& tmi, LogMember m, int32_t n) {
  const auto s = member_slot(tmi, m);
  allocate_array(tmi, kLog, *s.stored, *s.view, s.name, n);
}

void deallocate_int(Talvex_Model_Info& tmi, IntMember m, bool must_exist) {
  const auto s = member_slot(tmi, m);
  deallocate_array(tmi, kInt, *s.stored, *s.view, s.name, must_exist);
}

void deallocate_lint(Talvex_Model_Info& tmi, LIntMember m, bool must_exist) {
  const auto s = member_slot(tmi, m);
  deallocate_array(tmi, kLInt, *s.stored, *s.view, s.name, must_exist);
}

void deallocate_log(Talvex_Model_Info& tmi, LogMember m, bool must_exist) {
  const auto s = member_slot(tmi, m);
  deallocate_array(tmi, kLog, *s.stored, *s.view, s.name, must_exist);
}

// With keep false, a block that could not grow in place has undefined values in its first `old`
// elements; the debugging fills reach only the added ones.
void increase_int(Talvex_Model_Info& tmi, IntMember m, int32_t by, bool keep) {
  const auto s = member_slot(tmi, m);
  increase_array(tmi, kInt, *s.stored, *s.view, s.name, by,
                 keep_all(keep, s.view->n), false);
}

// Keeps 1..low where they are and moves first..last up by shift: growing 100 by 50 with first =
// 81, last = 100 and shift = 50 puts that part at 131..150.
void increase_int_kept(Talvex_Model_Info& tmi, IntMember m, int32_t by,
                       const GrowKeep& keep) {
  const auto s = member_slot(tmi, m);
  increase_array(tmi, kInt, *s.stored, *s.view, s.name, by, keep, true);
}

void increase_log(Talvex_Model_Info& tmi, LogMember m, int32_t by) {
  const auto s = member_slot(tmi, m);
  increase_array(tmi, kLog, *s.stored, *s.view, s.name, by,
                 keep_all(true, s.view->n), false);
}

// An array of length 0 stays at 0, and one of more than 1,073,741,823 elements fails the 32-bit
// length test.
void double_int(Talvex_Model_Info& tmi, IntMember m) {
  const auto s = member_slot(tmi, m);
  increase_array(tmi, kInt, *s.stored, *s.view, s.name, s.view->n,
                 keep_all(true, s.view->n), false);
}

// Hands the block over without a copy. No counter changes, because the vectors, elements and bytes
// in use stay the same.
void reuse_int(Talvex_Model_Info& tmi, IntMember old_arr, IntMember new_arr) {
  const auto o = member_slot(tmi, old_arr);
  const auto w = member_slot(tmi, new_arr);
  // Overwriting an allocated target would lose the address of its block. The test also stops a
  // call that names the same allocated array twice.
  if (w.view->base != nullptr) {
    systems_error(tmi, " ** Systems Error **  VecNew ", w.name,
                  " is already associated in ", "Reuse_Int", 3403);
    return;
  }
  if (o.view->base == nullptr) {
    systems_error(tmi, " ** Systems Error **  VecOld ", o.name,
                  " is not associated in ", "Reuse_Int", 3404);
    return;
  }
  // One owner: the new array takes the address word with the view, so the
  // old one can be allocated again once the new one has freed the block.
  *w.stored = *o.stored;
  *w.view = *o.view;
  *o.stored = nullptr;
  o.view->clear();
  if (tracing(tmi)) {
    free_work(tmi, {"Reuse_Int called with Vecold= ", o.name,
                    " and VecNew= ", w.name});
    doc(tmi);
  }
}

}  // namespace talvex
