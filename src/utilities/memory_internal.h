// Helpers shared by the files of the memory manager; nothing outside
// src/utilities/memory_*.cpp includes this header.
#pragma once

#include <cstdint>
#include <string_view>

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

// Allocate / free a plain 4-byte array held outside the model records (the
// per-thread arrays of the root record).
void allocate_int_array(Talvex_Model_Info& tmi, int32_t*& adr, IView& view,
                        std::string_view name, int32_t n);
void deallocate_int_array(Talvex_Model_Info& tmi, int32_t*& adr, IView& view,
                          std::string_view name, bool must_exist);

}  // namespace memdetail

}  // namespace talvex
