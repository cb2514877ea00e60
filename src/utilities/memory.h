// The memory manager: named vectors and plain arrays under one limit, with
// statistics, the allocation switch and the report of a failed allocation.
//
// Every operation takes the root record first. A failed allocation turns
// the allocation switch (tmi.AllocOK) off; callers test it afterwards.
// Misuse (negative lengths, storage present or missing, inconsistent
// bounds) is a fatal internal error through tvsyse with a fixed number.
//
// Storage is given, grown, moved and freed through the member's handle
// (records.h: one per member of the record tables, in the namespaces tum,
// tim, tpi, luf, iin, tdp, bnd). The handle brings the record's storage
// word, the companion's view and the member's name together:
//
//   allocate_rvec(tmi, tum::Xmin, n + m);       // TUM%Xmin, view TUM_F%Xmin
//   allocate_rvec(tmi, tum::JacR, n, parts);    // one part per thread
//   allocate_int(tmi, tim::HelpI, m);           // plain 4-byte array
//   increase_int(tmi, luf::Ir, extra);          // grown: re-read the view
//   reuse_int(tmi, iin::Indr, tim::HelpI);      // lend ...
//   reuse_int(tmi, tim::HelpI, iin::Indr);      // ... and take back
//   deallocate_log(tmi, tum::IsInitialized, false);
//
// Fills, clears and copies work on what the algorithm already holds: the
// named vector (clear_rvec(tmi, tim.Work1)) or the view
// (define_int(tmi, tmi.TIM_F->Basc, 0)).
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/records.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// ---- named vectors: storage, naming, fill, checks

// Give the vector storage for k parts of n elements (k < 1 counts as 1) and
// set its view; a member freed before is named again.
void allocate_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t n,
                   int32_t k = 1);
void allocate_ivec(Talvex_Model_Info& tmi, IvecMember m, int32_t n,
                   int32_t k = 1);
// Free the storage, clear the view and drop the name; must_exist: a vector
// without storage is internal error 3302.
void deallocate_rvec(Talvex_Model_Info& tmi, RvecMember m, bool must_exist);
void deallocate_ivec(Talvex_Model_Info& tmi, IvecMember m, bool must_exist);
// Drop the name of a record that only borrowed or lost its storage.
void deinitialize_rvec(Talvex_Model_Info& tmi, Rvec& v);
// Set elements 1..Length (part 1) to value.
void define_rvec(Talvex_Model_Info& tmi, Rvec& v, double value);
// Debug checks that parts 2..NumThread of a split vector are zero.
void test_rvec(Talvex_Model_Info& tmi, const Rvec& v, std::string_view caller);
void test_ivec(Talvex_Model_Info& tmi, const Ivec& v, std::string_view caller);

// ---- plain arrays: address word in the record, view in the companion

void allocate_int(Talvex_Model_Info& tmi, IntMember m, int32_t n);
void allocate_lint(Talvex_Model_Info& tmi, LIntMember m, int32_t n);
void allocate_log(Talvex_Model_Info& tmi, LogMember m, int32_t n);
void deallocate_int(Talvex_Model_Info& tmi, IntMember m, bool must_exist);
void deallocate_lint(Talvex_Model_Info& tmi, LIntMember m, bool must_exist);
void deallocate_log(Talvex_Model_Info& tmi, LogMember m, bool must_exist);

// ---- growth (keep: copy the old elements of part 1); the storage moves,
// so views and data pointers taken before the call are stale after it

void increase_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t by,
                   bool keep = true);
void increase_ivec(Talvex_Model_Info& tmi, IvecMember m, int32_t by);
void increase_int(Talvex_Model_Info& tmi, IntMember m, int32_t by,
                  bool keep = true);
void increase_log(Talvex_Model_Info& tmi, LogMember m, int32_t by);
// The parts of a growing array that hold data: elements 1..low stay in
// place and elements first..last move up by shift places (first > last:
// none). The rest of the old contents is free room; a growth that has to
// copy leaves it out, and new elements are handled as by increase_*.
struct GrowKeep {
  int32_t low = 0;
  int32_t first = 1;
  int32_t last = 0;
  int32_t shift = 0;
};
void increase_rvec_kept(Talvex_Model_Info& tmi, RvecMember m, int32_t by,
                        const GrowKeep& keep);
void increase_int_kept(Talvex_Model_Info& tmi, IntMember m, int32_t by,
                       const GrowKeep& keep);
// Grow by the present length, keeping the contents.
void double_rvec(Talvex_Model_Info& tmi, RvecMember m);
void double_int(Talvex_Model_Info& tmi, IntMember m);

// ---- moving and lending storage (nothing is counted)

// The new vector takes the old one's storage; the old keeps a view on it
// but no longer owns it.
void reuse_rvec(Talvex_Model_Info& tmi, RvecMember old_vec, RvecMember new_vec);
// The new array takes the old one's storage with its address word and
// view; the old one is left without storage until it is handed back the
// same way. Whichever holds the storage owns it: it frees or grows it.
void reuse_int(Talvex_Model_Info& tmi, IntMember old_arr, IntMember new_arr);
// The borrower uses n elements of the lender's storage; release it with
// deinitialize_rvec, never free it.
void tempuse_rvec(Talvex_Model_Info& tmi, Rvec& lender, Rvec& borrower,
                  int32_t n);

// ---- moving a block inside grown storage (nothing is counted)

// Move elements first..last up by d places (from the top down, so source
// and target may overlap); first > last moves nothing. A target beyond the
// storage, d < 0 or first < 1 is internal error 33020 and moves nothing.
void move_up_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t first,
                  int32_t last, int32_t d);
void move_up_int(Talvex_Model_Info& tmi, IntMember m, int32_t first,
                 int32_t last, int32_t d);

// ---- fills

void define_int(Talvex_Model_Info& tmi, IView& view, int32_t value);
void define_lint(Talvex_Model_Info& tmi, I8View& view, int64_t value);
void define_log(Talvex_Model_Info& tmi, LogView& view, int32_t value);
void incr_int(Talvex_Model_Info& tmi, IView& view);   // every element + 1
void decr_int(Talvex_Model_Info& tmi, IView& view);   // every element - 1
void ident_int(Talvex_Model_Info& tmi, IView& view);  // element i := i

// ---- clears (zero, false for logicals)

void clear_rvec(Talvex_Model_Info& tmi, Rvec& v);  // 1..Length
void clear_ivec(Talvex_Model_Info& tmi, Ivec& v);  // 1..Length
void clear_int(Talvex_Model_Info& tmi, IView& view);
void clear_lint(Talvex_Model_Info& tmi, I8View& view);
void clears_rvec(Talvex_Model_Info& tmi, Rvec& v, int32_t n);  // 1..n
void clears_int(Talvex_Model_Info& tmi, IView& view, int32_t n);
void clear_linti(Talvex_Model_Info& tmi, I8View& view, int32_t n);
void clearp_rvec(Talvex_Model_Info& tmi, Rvec& v, int32_t from, int32_t to);
void clearp_ivec(Talvex_Model_Info& tmi, Ivec& v, int32_t from, int32_t to);
void clearp_int(Talvex_Model_Info& tmi, IView& view, int32_t from, int32_t to);
// Clear the n positions listed in ind (all elements when n > length/5).
void clear_rvec_ind(Talvex_Model_Info& tmi, Rvec& v, const IView& ind,
                    int32_t n);
void clear_log_ind(Talvex_Model_Info& tmi, LogView& view, const IView& ind,
                   int32_t n);
// Clears of a bare real view that is not a named vector.
void clear_rvecf(Talvex_Model_Info& tmi, RView& view, std::string_view name,
                 int32_t n);
void clearp_rvecf(Talvex_Model_Info& tmi, RView& view, std::string_view name,
                  int32_t from, int32_t to);

// ---- copies

void cp_rvec(Talvex_Model_Info& tmi, const Rvec& from,
             Rvec& to);  // equal Length
void cps_rvec(Talvex_Model_Info& tmi, const Rvec& from, Rvec& to, int32_t n);
void cp_int(Talvex_Model_Info& tmi, const IView& from,
            IView& to);  // equal size
void cp_log(Talvex_Model_Info& tmi, const LogView& from, LogView& to);

// ---- reports

inline constexpr int kRequestIncrease = 0;  // kind of request: growth
inline constexpr int kRequestAllocate = 1;  // kind of request: allocation
inline constexpr int kAllocatorFailed = 0;  // limit flag: no storage
inline constexpr int kLimitExceeded = 1;    // limit flag: over HeapLimit
// Report a failed request: switch off, trace, message of the memory area
// and stop level 96 (Needed mode only).
void insufficientmemory(Talvex_Model_Info& tmi, std::string_view routine,
                        std::string_view name, int kind, int64_t count,
                        int limit_flag);
// Write the memory statistics; an imbalance is internal error 9998.
void memstat(Talvex_Model_Info& tmi);
// true when CurBytes agrees with the element counts.
bool memory_balanced(const Talvex_Model_Info& tmi);
// true when every vector count, element count and CurBytes is zero.
bool memory_all_free(const Talvex_Model_Info& tmi);

// ---- per-thread arrays of the root record (Th_Start, Th_End, Th_Work3,
// Th_Work4, Th_Work5): plain 4-byte arrays of n elements each

// Allocate all five (a failure is reported to nobody: the caller reports
// it), zero the first two and set Th_Start(1) := 1. false on failure, after
// freeing what was obtained; the allocation switch is then on again.
bool thread_arrays_allocate(Talvex_Model_Info& tmi, int32_t n);
// Free them in order, stopping at the first that is not allocated.
void thread_arrays_deallocate(Talvex_Model_Info& tmi);
// Free every one of them that is still allocated.
void thread_arrays_free_all(Talvex_Model_Info& tmi);
// 1-based view of one of them (its address word), ThreadArrayLength long.
IView thread_array_view(const Talvex_Model_Info& tmi, int32_t* adr);

// ---- helpers shared with the record code

// Obtain bytes from the system (the test hook may refuse); null on failure.
// growing: the block replaces one that grows, so a large one is obtained in
// the form that can grow again in place.
void* obtain_storage(Talvex_Model_Info& tmi, int64_t bytes,
                     bool growing = false);
// Return a block obtained with obtain_storage.
void release_storage(void* block);
// true when the block can grow to bytes without a copy (a large block
// mapped from the system); regrow_storage then grows it, keeping every
// byte, and returns its new address (null on failure, block untouched).
bool storage_grows_in_place(void* block, int64_t bytes);
void* regrow_storage(Talvex_Model_Info& tmi, void* block, int64_t bytes);
// Count one storage request against the test hook: false when it must fail.
bool storage_request_allowed(Talvex_Model_Info& tmi);

// out := a / b, computed at run time (0/0 gives a quiet NaN); returns out.
double makenan(double& out, const double& a, const double& b);

}  // namespace talvex
