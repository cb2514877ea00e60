// Memory manager: accounting, storage requests, the failure report, the
// statistics report and the per-thread arrays of the root record.
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/memory_internal.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace memdetail {

namespace {

int32_t& vec_count(Talvex_Model_Info& tmi, StatKind kind) {
  switch (kind) {
    case StatKind::kReal:
      return tmi.NumVec_Real;
    case StatKind::kInt:
      return tmi.NumVec_Int;
    case StatKind::kLInt:
      return tmi.NumVec_LInt;
    case StatKind::kLog:
      break;
  }
  return tmi.NumVec_Log;
}

int64_t& ele_count(Talvex_Model_Info& tmi, StatKind kind) {
  switch (kind) {
    case StatKind::kReal:
      return tmi.NumEle_Real;
    case StatKind::kInt:
      return tmi.NumEle_Int;
    case StatKind::kLInt:
      return tmi.NumEle_LInt;
    case StatKind::kLog:
      break;
  }
  return tmi.NumEle_Log;
}

}  // namespace

void account_new(Talvex_Model_Info& tmi, StatKind kind, int64_t elements,
                 int64_t bytes) {
  vec_count(tmi, kind) += 1;
  ele_count(tmi, kind) += elements;
  tmi.TotalBytes += bytes;
  tmi.CurBytes += bytes;
  if (tmi.CurBytes > tmi.PeakBytes) tmi.PeakBytes = tmi.CurBytes;
}

void account_free(Talvex_Model_Info& tmi, StatKind kind, int64_t elements,
                  int64_t bytes) {
  vec_count(tmi, kind) -= 1;
  ele_count(tmi, kind) -= elements;
  tmi.CurBytes -= bytes;
}

void account_growth(Talvex_Model_Info& tmi, StatKind kind, int64_t new_elements,
                    int64_t old_elements, int64_t new_bytes,
                    int64_t old_bytes) {
  tmi.TotalBytes += new_bytes;
  // Both blocks exist until the old one is freed.
  if (tmi.CurBytes + new_bytes > tmi.PeakBytes)
    tmi.PeakBytes = tmi.CurBytes + new_bytes;
  tmi.CurBytes += new_bytes - old_bytes;
  ele_count(tmi, kind) += new_elements - old_elements;
}

bool over_limit(const Talvex_Model_Info& tmi, int64_t bytes) {
  int64_t sum = 0;
  if (__builtin_add_overflow(tmi.CurBytes, bytes, &sum)) return true;
  return sum > tmi.HeapLimit;
}

bool tracing(const Talvex_Model_Info& tmi, int level) {
  return tmi.LOCORP >= level;
}

void systems_error(Talvex_Model_Info& tmi, std::string_view lead,
                   std::string_view name, std::string_view what,
                   std::string_view routine, int number) {
  FmtText line;
  line.text(lead).text(name).text(what).text(routine).text(".");
  line.put_work(tmi);
  tv2doc(tmi, 2);
  tvsyse(tmi, number, true);
}

void doc(Talvex_Model_Info& tmi) { tv2doc(tmi, 1); }

namespace {

// The limit test, the request (`get` returns the block or null) and the
// report of either failure.
template <class Get>
void* request_or_report(Talvex_Model_Info& tmi, int64_t bytes,
                        std::string_view routine, std::string_view name,
                        int kind, int64_t count, Get get) {
  if (over_limit(tmi, bytes)) {
    insufficientmemory(tmi, routine, name, kind, count, kLimitExceeded);
    return nullptr;
  }
  void* block = get();
  if (block == nullptr) {
    insufficientmemory(tmi, routine, name, kind, count, kAllocatorFailed);
  }
  return block;
}

}  // namespace

void* obtain_or_report(Talvex_Model_Info& tmi, int64_t bytes,
                       std::string_view routine, std::string_view name,
                       int kind, int64_t count) {
  return request_or_report(tmi, bytes, routine, name, kind, count, [&] {
    return obtain_storage(tmi, bytes);
  });
}

void* grow_or_report(Talvex_Model_Info& tmi, void* old, bool in_place,
                     int64_t bytes, std::string_view routine,
                     std::string_view name, int kind, int64_t count) {
  return request_or_report(tmi, bytes, routine, name, kind, count, [&] {
    return in_place ? regrow_storage(tmi, old, bytes)
                    : obtain_storage(tmi, bytes, true);
  });
}

}  // namespace memdetail

using namespace memdetail;

bool storage_request_allowed(Talvex_Model_Info& tmi) {
  tmi.AllocRequests += 1;
  return !(tmi.FailAllocAt > 0 && tmi.AllocRequests == tmi.FailAllocAt);
}

namespace {

// Every block carries one word just before its first byte that tells how
// it was obtained: kFromMalloc (16 bytes in front), kFromMemalign (a large
// block on a huge-page boundary, 64 bytes in front), or the length of its
// mapping when it was mapped from the system (a page in front, so its data
// start on a page boundary).
constexpr int64_t kFromMalloc = 0;
constexpr int64_t kFromMemalign = -1;
constexpr int64_t kMallocHead = 16;
constexpr int64_t kMemalignHead = 64;
constexpr int64_t kMapHead = 4096;

int64_t& block_word(void* block) { return static_cast<int64_t*>(block)[-1]; }

#if defined(__linux__)
// Large blocks (the factor files above all) ask the kernel for huge pages,
// whose first touch costs far less than that of small pages. A fresh one
// comes from the C library, which reuses what was freed before; one that
// grows is mapped, and grows again by moving its pages to a larger
// mapping, so the kept elements are neither copied nor touched again.
constexpr int64_t kMapBlock = int64_t{2} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
// A growing block from this size on is mapped too, in whole huge pages:
// the files of a basis of some 10^4 rows are a few hundred kilobytes, and
// touching them page by page costs far more than one huge page each.
constexpr int64_t kMapGrowing = int64_t{128} << 10;

// An address range of len bytes that starts on a huge-page boundary,
// reserved by a mapping of its own; null when the system refuses.
char* reserve_aligned(size_t len) {
  const size_t span = len + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* const start = static_cast<char*>(raw);
  const uintptr_t a = reinterpret_cast<uintptr_t>(start);
  char* const aligned = start + ((kHugePage - a % kHugePage) % kHugePage);
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  char* const end = aligned + len;
  if (end < start + span) munmap(end, static_cast<size_t>(start + span - end));
  return aligned;
}

// The mapping of a block of `bytes`: whole huge pages, so that its last
// one is huge too and a block smaller than one huge page can have one.
size_t mapped_length(int64_t bytes) {
  return (static_cast<size_t>(bytes + kMapHead) + kHugePage - 1) / kHugePage *
         kHugePage;
}

// Mappings of freed blocks kept for the next block of the same mapped
// length: the files of a model are freed when it goes, and the next model
// of a similar size would otherwise have the kernel fault in and zero
// every huge page again (at 10^4 rows that is a quarter of a
// factorization). Only mappings of up to kKeepOne bytes are kept, at most
// kKeepAll in all; the oldest make room for the latest.
constexpr size_t kKeepOne = size_t{16} << 20;
constexpr size_t kKeepAll = size_t{64} << 20;
constexpr int kKeepSlots = 32;

struct KeptMappings {
  std::mutex mu;
  char* base[kKeepSlots] = {};
  size_t len[kKeepSlots] = {};
  int count = 0;  // slots 0..count-1 in use, oldest first
  size_t bytes = 0;

  void drop_oldest() {
    munmap(base[0], len[0]);
    bytes -= len[0];
    for (int k = 1; k < count; ++k) {
      base[k - 1] = base[k];
      len[k - 1] = len[k];
    }
    --count;
  }
};

KeptMappings& kept_mappings() {
  // Never destroyed: blocks may be freed while the program exits.
  static KeptMappings* kept = new KeptMappings;
  return *kept;
}

// A kept mapping of exactly len bytes (the latest such), or null.
char* take_kept(size_t len) {
  KeptMappings& k = kept_mappings();
  std::lock_guard<std::mutex> hold(k.mu);
  for (int i = k.count - 1; i >= 0; --i) {
    if (k.len[i] != len) continue;
    char* const b = k.base[i];
    k.bytes -= len;
    for (int j = i + 1; j < k.count; ++j) {
      k.base[j - 1] = k.base[j];
      k.len[j - 1] = k.len[j];
    }
    --k.count;
    return b;
  }
  return nullptr;
}

// Keep a freed mapping, or return it to the system.
void keep_or_unmap(char* base, size_t len) {
  if (len <= kKeepOne) {
    KeptMappings& k = kept_mappings();
    std::lock_guard<std::mutex> hold(k.mu);
    while (k.count > 0 && (k.count == kKeepSlots || k.bytes + len > kKeepAll))
      k.drop_oldest();
    k.base[k.count] = base;
    k.len[k.count] = len;
    ++k.count;
    k.bytes += len;
    return;
  }
  munmap(base, len);
}

void* map_block(int64_t bytes) {
  const size_t len = mapped_length(bytes);
  char* base = take_kept(len);
  if (base == nullptr) {
    base = reserve_aligned(len);
    if (base == nullptr) return nullptr;
    madvise(base, len, MADV_HUGEPAGE);
  }
  void* block = base + kMapHead;
  block_word(block) = static_cast<int64_t>(len);
  return block;
}

void* memalign_block(int64_t bytes) {
  void* base = nullptr;
  const size_t len = static_cast<size_t>(bytes + kMemalignHead);
  if (posix_memalign(&base, kHugePage, len) != 0) return nullptr;
  madvise(base, len, MADV_HUGEPAGE);
  void* block = static_cast<char*>(base) + kMemalignHead;
  block_word(block) = kFromMemalign;
  return block;
}
#endif

}  // namespace

void* obtain_storage(Talvex_Model_Info& tmi, int64_t bytes, bool growing) {
  if (!storage_request_allowed(tmi)) return nullptr;
  if (bytes < 0 || static_cast<uint64_t>(bytes) > SIZE_MAX / 4) return nullptr;
#if defined(__linux__)
  if (bytes >= kMapBlock) {
    return growing ? map_block(bytes) : memalign_block(bytes);
  }
  if (growing && bytes >= kMapGrowing) return map_block(bytes);
#else
  (void)growing;
#endif
  // A block of no elements still is a block: its array counts as allocated.
  void* base = std::malloc(static_cast<size_t>(bytes + kMallocHead));
  if (base == nullptr) return nullptr;
  void* block = static_cast<char*>(base) + kMallocHead;
  block_word(block) = kFromMalloc;
  return block;
}

bool storage_grows_in_place(void* block, int64_t bytes) {
#if defined(__linux__)
  // A mapped block grows inside its mapping, or by moving its pages.
  return block != nullptr && block_word(block) > 0 &&
         (bytes >= kMapBlock || bytes + kMapHead <= block_word(block));
#else
  (void)block;
  (void)bytes;
  return false;
#endif
}

void* regrow_storage(Talvex_Model_Info& tmi, void* block, int64_t bytes) {
  if (!storage_request_allowed(tmi)) return nullptr;
#if defined(__linux__)
  if (storage_grows_in_place(block, bytes) &&
      static_cast<uint64_t>(bytes) <= SIZE_MAX / 4) {
    const int64_t old_len = block_word(block);
    if (bytes + kMapHead <= old_len) return block;
    const size_t len = mapped_length(bytes);
    void* base = static_cast<char*>(block) - kMapHead;
    // The pages move to a new range on a huge-page boundary, so the huge
    // pages already filled stay whole.
    char* target = reserve_aligned(len);
    if (target == nullptr) return nullptr;
    void* moved = mremap(base, static_cast<size_t>(old_len), len,
                         MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
      munmap(target, len);
      return nullptr;
    }
    madvise(moved, len, MADV_HUGEPAGE);
    void* grown = static_cast<char*>(moved) + kMapHead;
    block_word(grown) = static_cast<int64_t>(len);
    return grown;
  }
#endif
  (void)block;
  (void)bytes;
  return nullptr;
}

void release_storage(void* block) {
  if (block == nullptr) return;
  const int64_t word = block_word(block);
  char* const b = static_cast<char*>(block);
  if (word > 0) {
#if defined(__linux__)
    keep_or_unmap(b - kMapHead, static_cast<size_t>(word));
#endif
    return;
  }
  std::free(b - (word == kFromMemalign ? kMemalignHead : kMallocHead));
}

namespace {

const char* mode_text(int32_t mode) {
  switch (mode) {
    case 1:
      return "Needed  ";
    case 2:
      return "Explore ";
    default:
      return "Unknown ";
  }
}

const char* area_text(int32_t area) {
  switch (area) {
    case 1:
      return "Input   ";
    case 2:
      return "PreProc ";
    case 3:
      return "Setup   ";
    case 4:
      return "Optimize";
    default:
      return "Unknown ";
  }
}

}  // namespace

void insufficientmemory(Talvex_Model_Info& tmi, std::string_view routine,
                        std::string_view name, int kind, int64_t count,
                        int limit_flag) {
  tmi.AllocOK = 0;
  if (tracing(tmi)) {
    if (kind == kRequestAllocate) {
      fmt_work(tmi,
               "('Insufficient memory in ',a,': Vector ',a,' could not be "
               "allocated with',i10,' elements.')",
               {routine, name, count});
    } else {
      fmt_work(tmi,
               "('Insufficient memory in ',a,': Vector ',a,' could not be "
               "increased by',i10,' elements.')",
               {routine, name, count});
    }
    doc(tmi);
    if (limit_flag == kLimitExceeded) {
      fmt_work(tmi, "('MaxHeap =',F12.2,' MBytes would be exceeded.')",
               {tmi.MaxHeap});
      doc(tmi);
    }
    free_work(tmi, {"MemoryMode=", mode_text(tmi.MemoryMode)});
    doc(tmi);
    free_work(tmi, {"MemoryArea=", area_text(tmi.MemoryArea)});
    doc(tmi);
  }
  if (tmi.MemoryMode == 2) return;
  int message = 0;
  switch (tmi.MemoryArea) {
    case 1:
      message = 3023;
      break;
    case 2:
      message = 3030;
      break;
    case 3:
      message = 3024;
      break;
    case 4:
      message = 3022;
      tmi.IntStat = 7;  // Major Error With Point
      break;
    default:
      free_work(tmi, {"Fatal Error. Unknown MemoryArea=", tmi.MemoryArea});
      doc(tmi);
      tvsyse(tmi, 9500, true);
      break;
  }
  if (message != 0) tvnmsg(tmi, message, 0.0, 0.0, 0, 0, true, true);
  tmi.raise_stop(96);
}

bool memory_balanced(const Talvex_Model_Info& tmi) {
  return tmi.CurBytes == 4 * tmi.NumEle_Int + 8 * tmi.NumEle_LInt +
                             8 * tmi.NumEle_Real + 4 * tmi.NumEle_Log;
}

bool memory_all_free(const Talvex_Model_Info& tmi) {
  return tmi.NumVec_Int == 0 && tmi.NumVec_LInt == 0 && tmi.NumVec_Real == 0 &&
         tmi.NumVec_Log == 0 && tmi.NumEle_Int == 0 && tmi.NumEle_LInt == 0 &&
         tmi.NumEle_Real == 0 && tmi.NumEle_Log == 0 && tmi.CurBytes == 0;
}

void memstat(Talvex_Model_Info& tmi) {
  fmt_work(tmi, "('Totals for allocated vectors and elements:')", {});
  tv2doc(tmi, 4);
  fmt_work(tmi, "('NumVec_Int  =',i4,' NumEle_Int  =',i12)",
           {tmi.NumVec_Int, tmi.NumEle_Int});
  doc(tmi);
  fmt_work(tmi, "('NumVec_LInt  =',i4,' NumEle_LInt  =',i12)",
           {tmi.NumVec_LInt, tmi.NumEle_LInt});
  doc(tmi);
  fmt_work(tmi, "('NumVec_Real =',i4,' NumEle_Real =',i12)",
           {tmi.NumVec_Real, tmi.NumEle_Real});
  doc(tmi);
  fmt_work(tmi, "('NumVec_Log  =',i4,' NumEle_Log  =',i12)",
           {tmi.NumVec_Log, tmi.NumEle_Log});
  doc(tmi);
  fmt_work(tmi,
           "('Current memory use=',i13,' Maximum memory use=',i13,' Total "
           "Memory Allocated=',I13,' (All in bytes).')",
           {tmi.CurBytes, tmi.PeakBytes, tmi.TotalBytes});
  doc(tmi);
  if (!memory_balanced(tmi)) {
    free_work(tmi, {"Fatal Error: Memory imbalance from MemStat."});
    doc(tmi);
    tvsyse(tmi, 9998, true);
  }
}

// ---- per-thread arrays of the root record

namespace {

struct ThreadArray {
  int32_t* Talvex_Model_Info::*adr;
  const char* name;
};

constexpr ThreadArray kThreadArrays[] = {
    {&Talvex_Model_Info::Th_Start, "TMI%Th_Start"},
    {&Talvex_Model_Info::Th_End, "TMI%Th_End"},
    {&Talvex_Model_Info::Th_Work3, "TMI%Th_Work3"},
    {&Talvex_Model_Info::Th_Work4, "TMI%Th_Work4"},
    {&Talvex_Model_Info::Th_Work5, "TMI%Th_Work5"},
};

}  // namespace

bool thread_arrays_allocate(Talvex_Model_Info& tmi, int32_t n) {
  if (tmi.AllocOK == 0) return false;
  // Explore mode: the caller reports a failure itself (return code 113).
  const int32_t mode = tmi.MemoryMode;
  tmi.MemoryMode = 2;
  tmi.ThreadArrayLength = n;
  for (const ThreadArray& a : kThreadArrays) {
    IView view;
    allocate_int_array(tmi, tmi.*a.adr, view, a.name, n);
  }
  tmi.MemoryMode = mode;
  if (tmi.AllocOK == 0) {
    for (const ThreadArray& a : kThreadArrays) {
      IView view{tmi.*a.adr, n};
      deallocate_int_array(tmi, tmi.*a.adr, view, a.name, false);
    }
    tmi.AllocOK = 1;
    return false;
  }
  IView start = thread_array_view(tmi, tmi.Th_Start);
  IView end = thread_array_view(tmi, tmi.Th_End);
  define_int(tmi, start, 0);
  define_int(tmi, end, 0);
  if (n >= 1) start(1) = 1;
  return true;
}

void thread_arrays_deallocate(Talvex_Model_Info& tmi) {
  for (const ThreadArray& a : kThreadArrays) {
    if (tmi.*a.adr == nullptr) break;
    IView view{tmi.*a.adr, tmi.ThreadArrayLength};
    deallocate_int_array(tmi, tmi.*a.adr, view, a.name, false);
  }
}

IView thread_array_view(const Talvex_Model_Info& tmi, int32_t* adr) {
  return IView{adr, adr != nullptr ? tmi.ThreadArrayLength : 0};
}

void thread_arrays_free_all(Talvex_Model_Info& tmi) {
  for (const ThreadArray& a : kThreadArrays) {
    if (tmi.*a.adr == nullptr) continue;
    IView view{tmi.*a.adr, tmi.ThreadArrayLength};
    deallocate_int_array(tmi, tmi.*a.adr, view, a.name, false);
  }
}

}  // namespace talvex
