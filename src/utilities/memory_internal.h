// Helpers shared by the files of the memory manager; nothing outside
// src/utilities/memory_*.cpp includes this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "utilities/memory.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

namespace memdetail {

// Statistics kinds.
enum class StatKind { kReal, kInt, kLInt, kLog };
// A new block of `elements` elements and `bytes` bytes.
void account_new(Talvex_Model_Info& tmi, StatKind kind, int64_t elements,
                 int64_t bytes);
// A freed block.
void account_free(Talvex_Model_Info& tmi, StatKind kind, int64_t elements,
                  int64_t bytes);
// A block replaced by a larger one; the peak counts both blocks.
void account_growth(Talvex_Model_Info& tmi, StatKind kind, int64_t new_elements,
                    int64_t old_elements, int64_t new_bytes, int64_t old_bytes);
// true when `bytes` more would bring CurBytes above HeapLimit.
bool over_limit(const Talvex_Model_Info& tmi, int64_t bytes);
// true when the trace option LOCORP asks for trace lines (level >= 1).
bool tracing(const Talvex_Model_Info& tmi, int level = 1);
// lead + name + what + routine + "." as a documentation line after a blank
// line, then fatal internal error `number`.
void systems_error(Talvex_Model_Info& tmi, std::string_view lead,
                   std::string_view name, std::string_view what,
                   std::string_view routine, int number);
// The work line to the documentation file (line type 1).
void doc(Talvex_Model_Info& tmi);
// Storage of `bytes` bytes for a request of `routine` on vector `name`
// (kind and count as for insufficientmemory); null after reporting a
// request over the limit or refused by the system.
void* obtain_or_report(Talvex_Model_Info& tmi, int64_t bytes,
                       std::string_view routine, std::string_view name,
                       int kind, int64_t count);
// The same for a block that replaces `old` as it grows: with in_place
// (storage_grows_in_place) `old` itself, grown with its contents kept under
// a possibly new address; else a new block that can grow in place later.
// Null after the report, the old block untouched.
void* grow_or_report(Talvex_Model_Info& tmi, void* old, bool in_place,
                     int64_t bytes, std::string_view routine,
                     std::string_view name, int kind, int64_t count);

// A growth that keeps everything (keep) or nothing of its old elements.
inline GrowKeep keep_all(bool keep, int64_t old) {
  return GrowKeep{keep ? static_cast<int32_t>(old) : 0, 1, 0, 0};
}

// The kept parts of a grown array, from the old storage `from` (old
// elements) to `to` (m elements); a block grown in place holds them
// already at `to` (its old address may be gone). Elements fill_from + 1..m
// get `fill` first when `filling`, then the kept parts are copied over them.
template <class T>
void place_kept(const T* from, T* to, bool in_place, int64_t old, int64_t m,
                const GrowKeep& k, int64_t fill_from, bool filling, T fill) {
  if (in_place) from = to;
  if (filling) std::fill(to + fill_from, to + m, fill);
  const int64_t low = std::clamp<int64_t>(k.low, 0, old);
  if (!in_place && low > 0) std::copy(from, from + low, to);
  const int64_t last = std::min<int64_t>(k.last, old);
  if (k.first > low && k.first <= last && last + k.shift <= m)
    std::copy_backward(from + (k.first - 1), from + last, to + last + k.shift);
}

// Allocate / free a plain 4-byte array held outside the model records (the
// per-thread arrays of the root record).
void allocate_int_array(Talvex_Model_Info& tmi, int32_t*& adr, IView& view,
                        std::string_view name, int32_t n);
void deallocate_int_array(Talvex_Model_Info& tmi, int32_t*& adr, IView& view,
                          std::string_view name, bool must_exist);

}  // namespace memdetail

}  // namespace talvex
