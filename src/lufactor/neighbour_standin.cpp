// Stand-ins of neighbouring services used by the factorization.
#include "lufactor/neighbour_standin.h"

#include <algorithm>
#include <cmath>

#include "intusr/errreports.h"
#include "lufactor/lu_trace.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Serves the factorization with small helpers: it splits index ranges for threads, maps internal
// rows and columns to user numbers and passes error texts on through these maps, and moves a
// slightly infeasible slack to its bound. The maps are the identity, with slacks numbered behind
// the NumVar user columns.
void equalthread(Talvex_Model_Info& tmi, int32_t len, int32_t parts,
                 std::string_view name) {
  const int32_t t_count = std::max(parts, 1);
  IView start = thread_array_view(tmi, tmi.Th_Start);
  IView end = thread_array_view(tmi, tmi.Th_End);
  start(1) = 1;
  for (int32_t t = 1; t < t_count; ++t) {
    // The product needs 64 bits. Ten elements in three parts end at 3, 6 and 10; with fewer
    // elements than parts, some ranges are empty, with end one below start.
    end(t) = static_cast<int32_t>(static_cast<int64_t>(t) * len / t_count);
    start(t + 1) = end(t) + 1;
  }
  end(t_count) = len;
  if (tmi.WRTPAR != 0)
    doc_free(tmi, {"EqualThread from ", name, ": Len=", len, " and ThreadC=",
                   parts});
}

int32_t i2urow(const Talvex_Model_Info&, int32_t i) { return i; }

int32_t i2ucol(const Talvex_Model_Info& tmi, int32_t j) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (j > tim.NumCol) return tmi.TUM->NumVar + i2urow(tmi, j - tim.NumCol);
  return j;
}

void reportrowerror_int(Talvex_Model_Info& tmi, int32_t i,
                        std::string_view text) {
  reportrowerror_usr(tmi, i2urow(tmi, i), text);
}

void reportcolumnerror_int(Talvex_Model_Info& tmi, int32_t j,
                           std::string_view text) {
  reportcolumnerror_usr(tmi, i2ucol(tmi, j), text);
}

void test_large_slack(Talvex_Model_Info& tmi, int32_t i) {
  if (tmi.Opt_Phase != 0 || tmi.NEWPHASE0 != 0 || tmi.StopLevel != 0) return;
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t s = tim.NumCol + i;
  const double x = f.XSol(s);
  double bound = x;
  if (x < f.Xmin(s)) bound = f.Xmin(s);
  if (x > f.Xmax(s)) bound = f.Xmax(s);
  if (bound == x) return;
  // The tolerance is relative for bounds above 1 in magnitude and absolute otherwise: with
  // Tol_Feas_Slack 1e-6, a bound of 1000 allows 1e-3 and a bound of 0 allows 1e-6. Gres takes the
  // signed shift, bound minus old value.
  if (std::fabs(bound - x) <= std::max(std::fabs(bound), 1.0) *
                                   tim.Tol_Feas_Slack) {
    f.Gres(i) = bound - x;
    f.XSol(s) = bound;
    return;
  }
  doc_free(tmi, {"Test_Large_Slack: slack of row", i,
                 " needs the large-slack handling."});
  tvsyse(tmi, 4190, true);
}

}  // namespace talvex
