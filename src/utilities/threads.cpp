// Thread split of parallel loops: the balanced block split before a loop and
// the part-ordered combination of split vectors after it.
#include <algorithm>
#include <string_view>

#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Parts 1..K of each element summed left to right into part 1; parts 2..K
// zeroed. K is a compile-time count so that the sum is unrolled.
template <int K>
void combine_fixed(double* data, int64_t length, int64_t offset) {
  for (int64_t i = 0; i < length; ++i) {
    double s = data[i];
    for (int p = 1; p < K; ++p) {
      double& part = data[p * offset + i];
      s += part;
      part = 0.0;
    }
    data[i] = s;
  }
}

// Any number of parts: the same sums, one part after the other.
void combine_any(double* data, int64_t length, int64_t offset, int k) {
  for (int p = 1; p < k; ++p) {
    double* part = data + p * offset;
    for (int64_t i = 0; i < length; ++i) {
      data[i] += part[i];
      part[i] = 0.0;
    }
  }
}


}  // namespace

void combinethreads(Talvex_Model_Info& /*tmi*/, Rvec& v, RView& view,
                    int32_t k) {
  if (k > v.NumThread) k = v.NumThread;
  if (k <= 1 || v.Length <= 0 || view.base == nullptr) return;
  // Part p element i lies at (p-1)*Offset + i of the view; check the last.
  double* data = view.at(1);
  (void)view(static_cast<int64_t>(k - 1) * v.Offset + v.Length);
  const int64_t length = v.Length;
  const int64_t offset = v.Offset;
  switch (k) {
    case 2:
      combine_fixed<2>(data, length, offset);
      break;
    case 3:
      combine_fixed<3>(data, length, offset);
      break;
    case 4:
      combine_fixed<4>(data, length, offset);
      break;
    case 5:
      combine_fixed<5>(data, length, offset);
      break;
    case 6:
      combine_fixed<6>(data, length, offset);
      break;
    case 7:
      combine_fixed<7>(data, length, offset);
      break;
    case 8:
      combine_fixed<8>(data, length, offset);
      break;
    default:
      combine_any(data, length, offset, k);
      break;
  }
}

void clearthreadparts(Rvec& v, RView& view, int32_t k) {
  if (k > v.NumThread) k = v.NumThread;
  if (k <= 1 || v.Length <= 0 || view.base == nullptr) return;
  (void)view(static_cast<int64_t>(k - 1) * v.Offset + v.Length);
  double* data = view.at(1);
  for (int32_t p = 1; p < k; ++p)
    std::fill_n(data + p * v.Offset, v.Length, 0.0);
}

void balancethreads(Talvex_Model_Info& tmi, int32_t n, int64_t total,
                    const IView& work, int32_t m, std::string_view caller) {
  constexpr int64_t kMinWork = 32768;
  // The blocks are recorded in the per-thread arrays: never more than they
  // hold, and at least one.
  if (m > tmi.ThreadArrayLength) m = tmi.ThreadArrayLength;
  if (m < 1) m = 1;
  if (tmi.Th_Start == nullptr || tmi.Th_End == nullptr) {
    tmi.NumThread = 1;
    return;
  }
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);

  int64_t lim_w = total / m;
  if (lim_w < kMinWork) lim_w = kMinWork;
  if (tmi.WRTPAR != 0) {
    doc_free(tmi, {"BalanceThreads called from ", caller, ": MaxThread=", m});
    doc_free(tmi,
             {"Len=", n, " TotWork=", total, " and initial LimW =", lim_w});
  }

  th_start(1) = 1;
  tmi.NumThread = m;
  int32_t j = 1;
  int64_t s = 0;
  if (n < 1) {
    // No indices: one empty block.
    th_end(1) = 0;
    tmi.NumThread = 1;
  }
  const bool have_work = work.base != nullptr;
  for (int32_t i = 1; i <= n; ++i) {
    if (have_work) s += work(i);
    if (s >= lim_w) {
      th_end(j) = i;
      if (i == n) {
        tmi.NumThread = j;
        break;
      }
      if (j < m) {
        ++j;
        th_start(j) = i + 1;
        const int64_t share = (static_cast<int64_t>(j) * total) / m;
        lim_w = lim_w + kMinWork > share ? lim_w + kMinWork : share;
      }
    } else if (i == n) {
      th_end(j) = n;
      tmi.NumThread = j;
    }
  }

  if (tmi.WRTPAR != 0) {
    doc_free(tmi, {"BalanceThreads: Final NumThread=", tmi.NumThread,
                   " and Work1=", s});
    ps_int(tmi, th_start, " TMI%Th_Start", tmi.NumThread);
    ps_int(tmi, th_end, " TMI%Th_End  ", tmi.NumThread);
  }
  if (s != total) {
    doc_free(tmi, {"BalanceThreads: Mismatch in totwork"});
    pv_int(tmi, work, "Bal_Work");
    tvsyse(tmi, 8001, false);
  }
}

}  // namespace talvex
