// Trace helpers of the factorization and the basis bookkeeping: one
// documentation line in free format or by a format, and a labelled listing
// of an integer or real vector.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// One free-format line to the documentation file.
inline void doc_free(Talvex_Model_Info& tmi,
                     std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}
// One formatted line to the documentation file.
inline void doc_fmt(Talvex_Model_Info& tmi, std::string_view format,
                    std::initializer_list<FmtArg> items) {
  fmt_work(tmi, format, items);
  tv2doc(tmi, 1);
}

// List v(first..last) under `name`, eight entries a line with their index.
void doc_ivec(Talvex_Model_Info& tmi, std::string_view name, const IView& v,
              int32_t first, int32_t last);
// List v(first..last) under `name`, four entries a line with their index or,
// when index is given, with index(k) for entry k.
void doc_rvec(Talvex_Model_Info& tmi, std::string_view name, const RView& v,
              int32_t first, int32_t last, const IView* index = nullptr);

}  // namespace talvex
