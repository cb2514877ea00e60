// Named vectors (Rvec, Ivec) and the 1-based views through which algorithms
// index every vector and array of the model records.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

namespace talvex {

// Report an index outside 1..n of a view and stop the process. Only the
// checked build (TALVEX_CHECKS) calls it: a bad index is a programming error.
[[noreturn]] void view_index_fault(int64_t index, int64_t n, int elem_size);

// A view: elements 1..n over storage owned elsewhere; element i is base[i-1].
// An empty view has a null base. The companions hold the one live view of
// each member: growth (increase_*, double_*), reuse and freeing reset it. A
// copy of a view or of its base taken before such a call is stale after it;
// take it again from the companion (tmi.TIM_F->HelpI) after every call that
// can grow, move or free the member.
template <class T>
struct View {
  T* base = nullptr;
  int32_t n = 0;

  template <std::integral I>
  T& operator()(I i) const {
#ifdef TALVEX_CHECKS
    if (i < 1 || static_cast<int64_t>(i) > n)
      view_index_fault(static_cast<int64_t>(i), n, static_cast<int>(sizeof(T)));
#endif
    return base[static_cast<int64_t>(i) - 1];
  }
  template <std::integral I>
  T& operator[](I i) const {
    return (*this)(i);
  }
  int32_t size() const { return n; }
  bool associated() const { return base != nullptr; }
  // Address of element i without an access; i may be n + 1 (one past).
  T* at(int64_t i) const { return base + (i - 1); }
  void set(T* b, int32_t len) {
    base = b;
    n = len;
  }
  void clear() {
    base = nullptr;
    n = 0;
  }
};

using RView = View<double>;     // 8-byte reals
using IView = View<int32_t>;    // 4-byte integers
using I8View = View<int64_t>;   // 8-byte integers
using LogView = View<int32_t>;  // 4-byte logicals, 0 false, nonzero true

// Elements from..from+count-1 of v as a view of count elements (empty when
// count < 1); the last element is checked against v's bounds.
inline IView sub_view(const IView& v, int32_t from, int32_t count) {
  IView s;
  if (count > 0) s.set(&v(from + count - 1) - (count - 1), count);
  return s;
}

inline constexpr int kVecNameSize = 20;  // 19 characters and a zero byte

// A named vector: the name, the lengths of its parts and its storage.
// Part p (1..NumThread) is elements (p-1)*Offset+1 .. (p-1)*Offset+Length
// counted from Data; Data is Storage rounded up to 64 bytes.
template <class T>
struct NamedVector {
  char* Name = nullptr;     // zero-terminated, blank-filled; null: no name
  int32_t Length = 0;       // elements of one part, as requested
  int32_t NumThread = 0;    // number of parts
  int32_t Offset = 0;       // elements between the starts of two parts
  int32_t AllocLength = 0;  // elements of the storage block
  int32_t TotalLength = 0;  // Offset*(NumThread-1) + Length
  void* Storage = nullptr;  // the block as obtained; null: no storage
  T* Data = nullptr;        // element 1
  char NameBuffer[kVecNameSize] = {};  // what Name points to when named

  NamedVector() = default;
  NamedVector(const NamedVector&) = delete;
  NamedVector& operator=(const NamedVector&) = delete;
};

using Rvec = NamedVector<double>;   // 8-byte reals
using Ivec = NamedVector<int32_t>;  // 4-byte integers

// The stored name up to its zero byte; empty for a null name.
std::string_view c_f_string(const char* name);

// Give an empty record its name (trailing blanks dropped, at most 19
// characters kept); storage, data and length become empty.
void initialize_rvec(Rvec& v, std::string_view name);
void initialize_ivec(Ivec& v, std::string_view name);

// Rounding rules of a vector of n elements in k parts; 64-bit results.
struct VectorLayout {
  int64_t offset;        // Offset
  int64_t alloc_length;  // AllocLength
  int64_t total_length;  // TotalLength
};
// Elements of 8 bytes (per_line 8) or 4 bytes (per_line 16); k >= 1.
VectorLayout vector_layout(int64_t n, int64_t k, int64_t per_line);

}  // namespace talvex
