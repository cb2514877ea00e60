// Helpers shared by the routines of the model input: threads of a loop and
// its trace line, the parallel fault pre-pass, timing lines and report texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "lufactor/team.h"
#include "utilities/printpar.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

namespace inputdetail {

// A report text of at most 80 characters (what ErrMsg shows), built in
// place: no allocation on the solve path. Longer pieces are cut.
class ReportText {
 public:
  ReportText& text(std::string_view s);
  ReportText& integer(int32_t v);  // left-justified
  std::string_view view() const { return {buf_, static_cast<size_t>(n_)}; }
  operator std::string_view() const { return view(); }

 private:
  static constexpr int32_t kSize = 80;
  char buf_[kSize] = {};
  int32_t n_ = 0;
};

// Indices from a host numbering from 0, made 1-based: element + 1, except
// that 2^31 - 1 stays (it lies beyond every model and cannot be shifted).
void shift_to_base1(Talvex_Model_Info& tmi, IView& indices);
// An index back in the host's numbering; 2^31 - 1 stays as shift_to_base1
// kept it.
inline int32_t host_index(int32_t i, int32_t shift) {
  return i == INT32_MAX ? i : i - shift;
}

// Text followed by an integer, left-justified.
ReportText text_with_int(std::string_view text, int32_t v);

// true when fault(k) holds for some k in first..last; the range is split
// over loop_threads threads, the loop announced under `name`.
template <class Fault>
bool any_fault(Talvex_Model_Info& tmi, int32_t first, int32_t last,
               std::string_view name, Fault fault) {
  const int32_t range = last - first + 1;
  if (range <= 0) return false;
  const int32_t threads = loop_threads(tmi, range);
  parallel_loop_line(tmi, name, threads);
  std::atomic<bool> found{false};
  run_ranges(
      threads, first, last,
      [&](int32_t, int32_t lo, int32_t hi) {
        bool mine = false;
        for (int32_t k = lo; k <= hi; ++k) {
          if (fault(k)) mine = true;
        }
        if (mine) found.store(true, std::memory_order_relaxed);
      },
      range);
  return found.load();
}

}  // namespace inputdetail
}  // namespace talvex
