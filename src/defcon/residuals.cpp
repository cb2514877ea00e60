// Residual measures of the definition search: the size of each middle row
// at the start point and the scaled residual sum.
#include <algorithm>
#include <cmath>

#include "defcon/defcon_state.h"
#include "lufactor/team.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void DefconState::inirowsize() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_User_Model& tum = *tmi_.TUM;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const RView rowsize = tmi_.TPI_F->RowSize;
  const IView o2r = tmi_.TPI_F->Order2Row;
  const int32_t first = tpi.NumPreRow + 1;
  const int32_t last = tum.NumCon - tpi.NumPostRow;
  const int32_t nvar = tum.NumVar;
  const double floor = tmi_.RTMINS;
  const int32_t threads = loop_threads(tmi_, tum.NumNz);
  if (tmi_.WRTPAR != 0) printpar(tmi_, "IniRowSize", threads, tum.NumNz);
  run_ranges(
      threads, first, last,
      [&](int32_t, int32_t lo, int32_t hi) {
        for (int32_t pos = lo; pos <= hi; ++pos) {
          const int32_t r = o2r(pos);
          double s = std::max(std::fabs(u.Rhsv(r)), floor);
          s = std::max(s, std::fabs(u.Xusr(nvar + r)));
          // The column's value itself, not its magnitude: a column at a
          // negative value counts with factor 1.
          for (int32_t e = u.Stlr(r); e < u.Stlr(r + 1); ++e)
            s = std::max(
                s, std::fabs(u.RJac(e)) * std::max(u.Xusr(u.Rcnu(e)), 1.0));
          rowsize(r) = s;
        }
      },
      tum.NumNz);
}

double DefconState::intsinf() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const RView rowsize = tmi_.TPI_F->RowSize;
  const IView o2r = tmi_.TPI_F->Order2Row;
  double sum = 0.0;
  for (int32_t pos = tpi.NumPreRow + 1;
       pos <= tmi_.TUM->NumCon - tpi.NumPostRow; ++pos) {
    const int32_t r = o2r(pos);
    sum += std::fabs(u.Gres(r)) / rowsize(r);
  }
  return sum;
}

}  // namespace talvex
