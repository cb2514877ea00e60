// Memory manager: storage of the named vectors Rvec and Ivec (allocate,
// free, grow, move, lend) and their fills and checks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/memory_internal.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace memdetail;

namespace {

// Held as a 64-bit value so that lengths computed in 64 bits can be compared with it before they
// are narrowed to the 32-bit fields of a record.
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// What differs between the two kinds of named vector.
template <class T>
struct VecKind;

// Reals are marked undefined with a NaN, which spreads through arithmetic, so a read of an element
// that was not set shows up in the results.
template <>
struct VecKind<double> {
  static constexpr int64_t kPerLine = 8;  // elements of 64 bytes
  static constexpr StatKind kStat = StatKind::kReal;
  static constexpr const char* kAllocate = "Allocate_RVec";
  static constexpr const char* kDeallocate = "Deallocate_RVec";
  static constexpr const char* kIncrease = "Increase_RVec";
  static constexpr int kNegative = 33011;
  static constexpr int kDecreased = 33016;
  static void fill_na(double* first, int64_t count) {
    double nan = 0.0;
    makenan(nan, 0.0, 0.0);
    std::fill(first, first + count, nan);
  }
};

// An int32_t has no NaN, so the largest value marks an undefined element. 16 elements of 4 bytes
// fill the same 64-byte line as 8 doubles.
template <>
struct VecKind<int32_t> {
  static constexpr int64_t kPerLine = 16;
  static constexpr StatKind kStat = StatKind::kInt;
  static constexpr const char* kAllocate = "Allocate_Ivec";
  static constexpr const char* kDeallocate = "Deallocate_IVec";
  static constexpr const char* kIncrease = "Increase_IVec";
  static constexpr int kNegative = 33012;
  static constexpr int kDecreased = 33017;
  static void fill_na(int32_t* first, int64_t count) {
    std::fill(first, first + count, std::numeric_limits<int32_t>::max());
  }
};

int64_t address_of(const void* p) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

// The first 64-byte boundary at or after the block.
template <class T>
T* cache_line_start(void* block) {
  // Adding 63 and clearing the low six bits rounds up: address 100 gives 163 and then 128, while
  // 128 gives 191 and stays 128. Up to 63 bytes at the front of a block are lost this way, so a
  // block must be longer than its elements need.
  const uintptr_t a = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<T*>((a + 63) & ~static_cast<uintptr_t>(63));
}

// Builds a vector of n elements for each of k threads in one block. Length counts part one,
// TotalLength covers all parts, and AllocLength is the block as obtained, which the statistics
// use. Length, NumThread and Offset are stored before memory is requested, so after a failed
// request they describe a vector that does not exist; Storage is what tells whether it does.
template <class T>
void allocate_vec(Talvex_Model_Info& tmi, NamedVector<T>& v, View<T>& view,
                  int32_t n, int32_t k) {
  using K = VecKind<T>;
  const std::string_view name = c_f_string(v.Name);
  // After an earlier failure the request is dropped without a further message, and the record and
  // its view stay as they were.
  if (tmi.AllocOK == 0) return;
  if (k < 1) k = 1;
  const VectorLayout l = vector_layout(n, k, K::kPerLine);
  if (n < 0) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " has negative length in ", K::kAllocate, K::kNegative);
    return;
  }
  // Overwriting Storage here would lose the existing block, so a vector must be freed before it is
  // allocated again.
  if (v.Storage != nullptr) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is already allocated in ", K::kAllocate, 3302);
    return;
  }
  v.NumThread = k;
  v.Length = n;
  // The offset is capped because this assignment comes before the test of the block length, when
  // the value may still exceed 32 bits.
  v.Offset = static_cast<int32_t>(std::min(l.offset, kMaxInt32));
  // A block whose length does not fit the record cannot be obtained.
  if (l.alloc_length > kMaxInt32) {
    insufficientmemory(tmi, K::kAllocate, name, kRequestAllocate, n,
                       kAllocatorFailed);
    return;
  }
  const int64_t bytes = l.alloc_length * static_cast<int64_t>(sizeof(T));
  v.Storage =
      obtain_or_report(tmi, bytes, K::kAllocate, name, kRequestAllocate, n);
  if (v.Storage == nullptr) return;
  v.AllocLength = static_cast<int32_t>(l.alloc_length);
  account_new(tmi, K::kStat, l.alloc_length, bytes);
  v.Data = cache_line_start<T>(v.Storage);
  v.TotalLength = static_cast<int32_t>(l.total_length);
  view.set(v.Data, v.TotalLength);

  // Parts 2..k start at zero: the thread parts are added into part 1.
  if (tmi.TESTZM != 0) {
    std::fill(v.Data, v.Data + v.TotalLength, T{});
  } else if (k > 1) {
    std::fill(v.Data + n, v.Data + v.TotalLength, T{});
  }
  // Runs after the zero fill, so with both switches on the undefined marker wins in part one. The
  // parts of the other threads stay zero, because they are summed into part one and a marker there
  // would spoil the sum. define_rvec reads Data and Length, which must be set by now.
  if (tmi.TESTNA != 0) {
    if constexpr (std::is_same_v<T, double>) {
      double nan = 0.0;
      makenan(nan, 0.0, 0.0);
      define_rvec(tmi, v, nan);
    } else {
      K::fill_na(v.Data, n);
    }
  }

  if (tracing(tmi)) {
    fmt_work(tmi,
             "(A,': Vector ',a,' has been allocated with',i10,' (',I10,') "
             "elements. Address=',I15)",
             {K::kAllocate, name, n, v.AllocLength, address_of(v.Data)});
    doc(tmi);
    if (k > 1) {
      fmt_work(tmi,
               "(20x,'Threads=',I3,', Offset=',i10,' and total length=',I10)",
               {k, v.Offset, v.TotalLength});
      doc(tmi);
    }
    if (tracing(tmi, 2)) memstat(tmi);
  }
  if (reinterpret_cast<uintptr_t>(v.Data) % 64 != 0) {
    fmt_work(tmi,
             "(A,': Vector ',a,' was not allocated on a cache line. "
             "Address=',I15)",
             {K::kAllocate, name, address_of(v.Data)});
    doc(tmi);
    tvsyse(tmi, 3399, true);
  }
}

// Frees the block and empties the view. Storage decides whether there is anything to free; when it
// is null the call is harmless unless must_exist is set, which turns it into a systems error.
// Length and NumThread keep their last values.
template <class T>
void deallocate_vec(Talvex_Model_Info& tmi, NamedVector<T>& v, View<T>& view,
                    bool must_exist) {
  using K = VecKind<T>;
  const std::string_view name = c_f_string(v.Name);
  if (v.Storage != nullptr) {
    if (tracing(tmi)) {
      fmt_work(tmi, "(a,': Vector ',a,' Associated= T with total length=',I10)",
               {K::kDeallocate, name, v.AllocLength});
      doc(tmi);
    }
    release_storage(v.Storage);
    // The byte count comes from AllocLength, so the fields may be reset only after this call.
    account_free(
        tmi, K::kStat, v.AllocLength,
        static_cast<int64_t>(v.AllocLength) * static_cast<int64_t>(sizeof(T)));
    if (tracing(tmi, 2)) memstat(tmi);
    v.Storage = nullptr;
    v.Data = nullptr;
    v.AllocLength = 0;
    v.TotalLength = 0;
    view.clear();
  } else {
    if (tracing(tmi)) {
      fmt_work(tmi, "(a,': Vector ',a,' Associated= F')",
               {K::kDeallocate, name});
      doc(tmi);
    }
    if (must_exist) {
      systems_error(tmi, " ** Systems Error **  Vector ", name,
                    " is already deallocated in ", K::kDeallocate, 3302);
    }
  }
  // The name goes in both branches. named_slot puts it back from the member table when the vector
  // is allocated again.
  v.Name = nullptr;
}

// Lengthens part one by `by` elements and keeps the thread count. The block is either extended
// where it is or replaced by a new one. Each early return leaves the record unchanged, so after a
// refused or failed growth the old vector is still described as it was. With keep false the old
// elements are not copied to a new block, so the caller must treat all contents as undefined.
template <class T>
void increase_vec(Talvex_Model_Info& tmi, NamedVector<T>& v, View<T>& view,
                  int32_t by, bool keep, const GrowKeep* kept = nullptr) {
  using K = VecKind<T>;
  const std::string_view name = c_f_string(v.Name);
  // Brings the view in line with the record first, so that it is right on the early returns too.
  view.set(v.Data, v.TotalLength);
  if (tmi.AllocOK == 0) return;
  // The sum is taken in 64 bits: doubling a length of 1500000000 gives 3000000000, which would
  // overflow an int32_t but is caught by the comparison with kMaxInt32 below.
  const int64_t m = static_cast<int64_t>(v.Length) + by;
  const int64_t k = std::max<int32_t>(v.NumThread, 1);
  const VectorLayout l = vector_layout(m, k, K::kPerLine);
  if (by < 0) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is decreased in ", K::kIncrease, K::kDecreased);
    return;
  }
  if (v.Storage == nullptr) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " is not allocated in ", K::kIncrease, 3302);
    return;
  }
  if (m > kMaxInt32 || l.alloc_length > kMaxInt32) {
    insufficientmemory(tmi, K::kIncrease, name, kRequestIncrease, by,
                       kAllocatorFailed);
    return;
  }
  const int64_t bytes = l.alloc_length * static_cast<int64_t>(sizeof(T));
  // A large block grows in place: its data start stays on the same cache
  // line offset (a page boundary), so part one is kept without a copy.
  const bool in_place = storage_grows_in_place(v.Storage, bytes) &&
                        cache_line_start<T>(v.Storage) == v.Data;
  void* block = grow_or_report(tmi, v.Storage, in_place, bytes, K::kIncrease,
                               name, kRequestIncrease, by);
  if (block == nullptr) return;
  T* data = cache_line_start<T>(block);
  const int64_t old = v.Length;
  if (kept != nullptr) {
    // Fills first (the new elements and the old ones a copy leaves out);
    // the kept parts go over them.
    const int64_t from = in_place ? old : std::clamp<int64_t>(kept->low, 0, old);
    if (tmi.TESTZM != 0) std::fill(data + from, data + m, T{});
    if (tmi.TESTNA != 0) K::fill_na(data + from, m - from);
    place_kept(v.Data, data, in_place, old, m, *kept, old, false, T{});
  } else if (!in_place && keep && old > 0) {
    std::copy(v.Data, v.Data + old, data);
  }
  // Needs the old AllocLength, so it must precede the update of the record.
  const int64_t old_bytes =
      static_cast<int64_t>(v.AllocLength) * static_cast<int64_t>(sizeof(T));
  account_growth(tmi, K::kStat, l.alloc_length, v.AllocLength, bytes,
                 old_bytes);
  // The old block can go only now, after the copy has read it and before Storage is overwritten
  // with the new one.
  if (!in_place) release_storage(v.Storage);

  v.AllocLength = static_cast<int32_t>(l.alloc_length);
  v.Length = static_cast<int32_t>(m);
  v.Offset = static_cast<int32_t>(l.offset);
  v.Storage = block;
  v.Data = data;
  v.TotalLength = static_cast<int32_t>(l.total_length);
  view.set(v.Data, v.TotalLength);

  // One-based position of the first new element. Growing 10 elements by 5 gives m = 15 and from =
  // 11: clearp gets 11 to 15, and the fill below starts at index 10. With GrowKeep these fills
  // were done earlier and must not be repeated, as they could overwrite kept elements.
  const int64_t from = m - by + 1;
  if (kept == nullptr && tmi.TESTZM != 0) {
    if constexpr (std::is_same_v<T, double>) {
      clearp_rvec(tmi, v, static_cast<int32_t>(from), static_cast<int32_t>(m));
    } else {
      clearp_ivec(tmi, v, static_cast<int32_t>(from), static_cast<int32_t>(m));
    }
  }
  if (kept == nullptr && tmi.TESTNA != 0) K::fill_na(v.Data + (from - 1), by);
  // The growth moves the start of the other threads' parts, so their old contents are not carried
  // over: everything behind part one is zeroed again, as after an allocation.
  if (v.NumThread > 1) {
    std::fill(v.Data + m, v.Data + v.TotalLength, T{});
    if (tmi.WRTPAR != 0) {
      free_work(tmi, {K::kIncrease, " called with vector ", name,
                      " and NumThread=", v.NumThread});
      doc(tmi);
    }
  }
  if (tracing(tmi)) {
    fmt_work(tmi,
             "(a,': Vector ',a,' has been increased by',i10,' elements "
             "to',I10,' (',I10,'). Address=',i15)",
             {K::kIncrease, name, by, m, v.AllocLength, address_of(block)});
    doc(tmi);
    if (tracing(tmi, 2)) memstat(tmi);
  }
}

}  // namespace

namespace {

// Storage word and view of a member; a member freed before (and so without
// a name) takes its name from the table again.
template <class M>
auto named_slot(Talvex_Model_Info& tmi, M m) {
  // A record is initialized again only if it has neither name nor storage, so one that still holds
  // a block is left alone.
  const auto s = member_slot(tmi, m);
  if (s.stored->Name == nullptr && s.stored->Storage == nullptr) {
    if constexpr (std::is_same_v<M, RvecMember>) {
      initialize_rvec(*s.stored, s.name);
    } else {
      initialize_ivec(*s.stored, s.name);
    }
  }
  return s;
}

}  // namespace

void allocate_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t n, int32_t k) {
  const auto s = named_slot(tmi, m);
  allocate_vec(tmi, *s.stored, *s.view, n, k);
}

void allocate_ivec(Talvex_Model_Info& tmi, IvecMember m, int32_t n, int32_t k) {
  const auto s = named_slot(tmi, m);
  allocate_vec(tmi, *s.stored, *s.view, n, k);
}

void deallocate_rvec(Talvex_Model_Info& tmi, RvecMember m, bool must_exist) {
  const auto s = member_slot(tmi, m);
  deallocate_vec(tmi, *s.stored, *s.view, must_exist);
}

void deallocate_ivec(Talvex_Model_Info& tmi, IvecMember m, bool must_exist) {
  const auto s = member_slot(tmi, m);
  deallocate_vec(tmi, *s.stored, *s.view, must_exist);
}

void deinitialize_rvec(Talvex_Model_Info&, Rvec& v) { v.Name = nullptr; }

// With keep false the caller gives up the old contents and saves the copy when the block has to
// move.
void increase_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t by,
                   bool keep) {
  const auto s = member_slot(tmi, m);
  increase_vec(tmi, *s.stored, *s.view, by, keep);
}

void increase_ivec(Talvex_Model_Info& tmi, IvecMember m, int32_t by) {
  const auto s = member_slot(tmi, m);
  increase_vec(tmi, *s.stored, *s.view, by, true);
}

// Keeps just the parts that `keep` describes; the plain keep flag has no effect on this path.
void increase_rvec_kept(Talvex_Model_Info& tmi, RvecMember m, int32_t by,
                        const GrowKeep& keep) {
  const auto s = member_slot(tmi, m);
  increase_vec(tmi, *s.stored, *s.view, by, true, &keep);
}

// Growing by the vector's own length doubles it; a length of zero therefore stays zero.
void double_rvec(Talvex_Model_Info& tmi, RvecMember m) {
  const auto s = member_slot(tmi, m);
  increase_vec(tmi, *s.stored, *s.view, s.stored->Length, true);
}

// Sets part one only; the parts of further threads are not touched.
void define_rvec(Talvex_Model_Info& tmi, Rvec& v, double value) {
  if (v.Data == nullptr) {
    free_work(tmi, {" ** Fatal Error ** Define_Rvec: Vector ",
                    c_f_string(v.Name), " is not associated."});
    doc(tmi);
    tvsyse(tmi, 1831, true);
    return;
  }
  if (v.Length < 1) return;
  std::fill(v.Data, v.Data + v.Length, value);
}

// Hands the block of one member to another without copying or changing the statistics, since the
// memory in use stays the same. The receiver must be empty, or its own block would be lost.
void reuse_rvec(Talvex_Model_Info& tmi, RvecMember old_member,
                RvecMember new_member) {
  const auto o = named_slot(tmi, old_member);
  const auto w = named_slot(tmi, new_member);
  Rvec& old_vec = *o.stored;
  Rvec& new_vec = *w.stored;
  RView& old_view = *o.view;
  RView& new_view = *w.view;
  const std::string_view old_name = c_f_string(old_vec.Name);
  const std::string_view new_name = c_f_string(new_vec.Name);
  if (new_vec.Storage != nullptr) {
    systems_error(tmi, " ** Systems Error **  VecNew ", new_name,
                  " is already associated in ", "Reuse_RVec", 3401);
    return;
  }
  if (old_vec.Storage == nullptr) {
    systems_error(tmi, " ** Systems Error **  VecOld ", old_name,
                  " is not associated in ", "Reuse_RVec", 3402);
    return;
  }
  new_vec.Storage = old_vec.Storage;
  new_vec.Data = old_vec.Data;
  new_vec.Length = old_vec.Length;
  new_vec.NumThread = old_vec.NumThread;
  new_vec.Offset = old_vec.Offset;
  new_vec.AllocLength = old_vec.AllocLength;
  new_vec.TotalLength = old_vec.TotalLength;
  // Ownership passes here: deallocate_vec goes by Storage, so from now on the block is released
  // through the new member.
  old_vec.Storage = nullptr;
  if (tracing(tmi)) {
    free_work(tmi, {"Reuse_RVec called with Vecold= ", old_name,
                    " and VecNew= ", new_name});
    doc(tmi);
  }
  new_view.set(new_vec.Data, new_vec.TotalLength);
  old_view.set(old_vec.Data, old_vec.TotalLength);
}

// Lends the first n elements without a copy. Both records then hold the same Storage, so the block
// may be freed through one of them only, and the borrower is valid no longer than the lender's
// block stays where it is. n is checked against Length, not TotalLength, so thread parts are not
// lent as elements.
void tempuse_rvec(Talvex_Model_Info& tmi, Rvec& lender, Rvec& borrower,
                  int32_t n) {
  const std::string_view name = c_f_string(lender.Name);
  if (lender.Storage == nullptr) {
    systems_error(tmi, " ** Systems Error **  VecOld ", name,
                  " is not associated in ", "TempUse_RVec", 3402);
    return;
  }
  if (lender.Length < n) {
    fmt_work(tmi,
             "(' ** Systems Error **  VecOld ',A,' has length',I10,' but "
             "argument length=',i10)",
             {name, lender.Length, n});
    tv2doc(tmi, 2);
    tvsyse(tmi, 3402, true);
    return;
  }
  borrower.Storage = lender.Storage;
  borrower.Data = lender.Data;
  borrower.AllocLength = lender.AllocLength;
  borrower.TotalLength = lender.TotalLength;
  borrower.Length = n;
  // The borrower is a plain single-thread vector, whatever the lender's layout, so test_vec finds
  // no thread parts to check in it.
  borrower.NumThread = 1;
  borrower.Offset = 0;
}

namespace {

// Checks that everything behind part one is zero, which the thread parts must be before new
// contributions are added to them. It stops at the first offending position.
template <class T>
void test_vec(Talvex_Model_Info& tmi, const NamedVector<T>& v,
              std::string_view caller) {
  fmt_work(tmi,
           "('Testing ',A,' from ',A,' with length=',I10,' NumThread=',I2,' "
           "and Offset=',I10)",
           {c_f_string(v.Name), caller, v.Length, v.NumThread, v.Offset});
  doc(tmi);
  if (v.NumThread < 2 || v.Data == nullptr) return;
  // With Length 10, Offset 16 and 3 threads, last is 10 + 16 * 2 = 42, so positions 11 to 42 are
  // tested, including the padding between parts. Positions count from one, hence the index i - 1.
  const int64_t last = static_cast<int64_t>(v.Length) +
                       static_cast<int64_t>(v.Offset) * (v.NumThread - 1);
  for (int64_t i = static_cast<int64_t>(v.Length) + 1; i <= last; ++i) {
    const T x = v.Data[i - 1];
    if (!(x == T{})) {  // a NaN counts as nonzero
      free_work(tmi, {"Position", static_cast<int32_t>(i), " is not zero=", x});
      doc(tmi);
      tvsyse(tmi, 42200, true);
      return;
    }
  }
}

}  // namespace

void test_rvec(Talvex_Model_Info& tmi, const Rvec& v, std::string_view caller) {
  test_vec(tmi, v, caller);
}

void test_ivec(Talvex_Model_Info& tmi, const Ivec& v, std::string_view caller) {
  test_vec(tmi, v, caller);
}

}  // namespace talvex
