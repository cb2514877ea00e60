// Names and layout of named vectors; the index fault of checked views.
#include "utilities/vectors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvex {

void view_index_fault(int64_t index, int64_t n, int elem_size) {
  std::fprintf(stderr,
               "Talvex index check: index %lld outside 1..%lld of a view of "
               "%d-byte elements\n",
               static_cast<long long>(index), static_cast<long long>(n),
               elem_size);
  std::fflush(stderr);
  std::abort();
}

std::string_view c_f_string(const char* name) {
  if (name == nullptr) return {};
  return std::string_view(name, std::strlen(name));
}

namespace {

template <class T>
void name_vector(NamedVector<T>& v, std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() > kVecNameSize - 1) name = name.substr(0, kVecNameSize - 1);
  // Blanks first, then the text and its zero byte: "Rhs" becomes three letters, a zero and 16
  // blanks.
  std::memset(v.NameBuffer, ' ', sizeof v.NameBuffer);
  std::memcpy(v.NameBuffer, name.data(), name.size());
  v.NameBuffer[name.size()] = '\0';
  v.Name = v.NameBuffer;
  // Drops the pointers without freeing them, so storage still held must be released before.
  v.Storage = nullptr;
  v.Data = nullptr;
  v.Length = 0;
}

}  // namespace

void initialize_rvec(Rvec& v, std::string_view name) { name_vector(v, name); }
void initialize_ivec(Ivec& v, std::string_view name) { name_vector(v, name); }

VectorLayout vector_layout(int64_t n, int64_t k, int64_t per_line) {
  VectorLayout l{};
  // Whole lines keep every part on a line boundary once Data is on one; n = 0 still takes one
  // line.
  l.offset = n == 0 ? per_line : per_line * ((n + per_line - 1) / per_line);
  // Leaves at least per_line - 1 spare elements for rounding Data up. With n = 10, k = 3, per_line
  // = 8: offset 16, first 24, alloc_length 24 + 32 = 56, total_length 32 + 10 = 42.
  const int64_t first =
      per_line * ((n + per_line - 1 + per_line - 1) / per_line);
  l.alloc_length = first + l.offset * (k - 1);
  l.total_length = l.offset * (k - 1) + n;
  return l;
}

}  // namespace talvex
