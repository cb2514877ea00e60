// The "Parallel loop:" trace line and the thread count of a plain parallel
// loop.
#include "utilities/printpar.h"

#include <algorithm>

#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

int32_t loop_threads(const Talvex_Model_Info& tmi, int64_t n) {
  constexpr int64_t kItemsPerThread = 32768;
  // With ThreadS = 8, 100000 items give 100000 / 32768 = 3 threads and 40000 items give 1; the
  // outer max also lifts a zero ThreadS to 1.
  return static_cast<int32_t>(std::max<int64_t>(
      1, std::min<int64_t>(tmi.ThreadS, n / kItemsPerThread)));
}

void printpar(Talvex_Model_Info& tmi, std::string_view name, int32_t threads,
              int64_t length, int64_t work) {
  if (threads <= 1) return;
  // A negative length picks the shortest line even when work was given, since work is printed only
  // next to a length.
  if (length < 0) {
    fmt_work(tmi, "('Parallel loop: ',A,' with',i3,' threads.')",
             {name, threads});
  } else if (work < 0) {
    fmt_work(tmi, "('Parallel loop: ',A,' with',i3,' threads. Length=',I10)",
             {name, threads, length});
  } else {
    fmt_work(tmi,
             "('Parallel loop: ',A,' with',i3,' threads. Length=',I10,"
             "' Work=',I10)",
             {name, threads, length, work});
  }
  tv2doc(tmi, 1);
}

void parallel_loop_line(Talvex_Model_Info& tmi, std::string_view name,
                        int32_t threads) {
  // The one-thread case is left to printpar, which returns early for it.
  if (tmi.WRTPAR != 0) printpar(tmi, name, threads);
}

}  // namespace talvex
