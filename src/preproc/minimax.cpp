// Minimax columns of the presolve: a column unbounded on one side that
// occurs, among the rows in play, only in inequalities that it can always
// satisfy by moving towards that side. The column and all those rows go to
// the post part as one group: the column is chosen after the solve.
#include <cstdint>

#include "intusr/actions.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kGreatr = 1, kLess = 2;

}  // namespace

int32_t PresolveState::minimaxcount(int32_t col, bool up,
                                    bool& disqualified) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t last = tmi.TUM->NumCon - tpi.NumPostRow;
  const double piv = tmi.RTPIVA;
  disqualified = false;
  int32_t count = 0;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e) {
    const int32_t r = u.Rnum(e);
    const int32_t pos = p.Row2Order(r);
    if (pos > last) continue;
    const int32_t t = u.Rowt(r);
    if (pos <= tpi.NumPreRow || !jt_is_linear(u.Jact(e)) ||
        (t != kGreatr && t != kLess)) {
      disqualified = true;
      return 0;
    }
    // Growing the column satisfies a Greater row with a positive and a
    // Less row with a negative coefficient; shrinking it the opposite.
    const double J = u.RJac(u.JpC2R(e));
    const bool greater_side = t == kGreatr ? up : !up;
    const bool counts = greater_side ? J >= piv : J <= -piv;
    if (!counts) return 0;
    ++count;
  }
  return count;
}

void PresolveState::findminimax() {
  if (tmi.LOTRIA > 2) doc_free(tmi, {"Calling FindMiniMax"});
  const int32_t n = tmi.TUM->NumVar;
  const double inf = tmi.RTMAXV;
  for (bool found = true; found;) {
    found = false;
    for (int32_t j = 1; j <= n; ++j) {
      const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
      if (p.Col2Order(j) != 0) continue;
      bool disqualified = false;
      if (p.DMax(j) >= inf) {
        const int32_t count = minimaxcount(j, true, disqualified);
        if (disqualified) continue;
        if (count > 0) {
          if (tmi.LOTRIA > 2)
            doc_free(tmi, {"MiniMaxUP in col", j - tmi.IndexShift,
                           " with Nrow=", count});
          reportminimax(1, j);
          if (tmi.StopLevel != 0) return;
          found = true;
          continue;
        }
      }
      if (p.DMin(j) <= -inf) {
        const int32_t count = minimaxcount(j, false, disqualified);
        if (count > 0) {
          if (tmi.LOTRIA > 2)
            doc_free(tmi, {"MiniMaxDown in col", j - tmi.IndexShift,
                           " with Nrow=", count});
          reportminimax(0, j);
          if (tmi.StopLevel != 0) return;
          found = true;
        }
      }
    }
  }
}

void PresolveState::reportminimax(int32_t up, int32_t col) {
  const int32_t first = up != 0 ? kMiniMaxUp : kMiniMaxDown;
  const int32_t later = up != 0 ? kMiniMaxUp2 : kMiniMaxDo2;
  const int32_t shift = tmi.IndexShift;
  const int32_t m = tmi.TUM->NumCon;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  auto in_post = [&](int32_t r) {
    return tmi.TPI_F->Row2Order(r) > m - tmi.TPI->NumPostRow;
  };
  int32_t nrows = 0;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e)
    if (!in_post(u.Rnum(e))) ++nrows;
  if (tmi.LOTRIA >= 1)
    doc_free(tmi, {"PostAct: Variable", col - shift, " is a ",
                   postaction_text[first],
                   " variable that will remove the", nrows,
                   " constraints defined below:"});
  placepostcol(col);
  addpostidata(nrows);
  // Each removal moves its row to the post part, after which it no longer
  // counts; the rows not yet in the post part are exactly the N counted.
  int32_t kind = first;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e) {
    const int32_t r = u.Rnum(e);
    if (in_post(r)) continue;
    const int32_t t = u.Rowt(r);
    if (tmi.LOTRIA >= 1 || tmi.LOBNDT >= 1)
      doc_free(tmi, {"PostAct(", tmi.TPI->NumPostAction + 1, "): Constraint",
                     r - shift, " with type ",
                     t >= 0 && t <= 5 ? rtname[t] : "?",
                     " is removed with minimax variable", col - shift});
    addpostaction(kind);
    kind = later;
    double lo = 0.0, hi = 0.0;
    findduals(r, col, lo, hi);
    if (tmi.StopLevel != 0) return;
    if (t == kGreatr) hi = 0.0;
    if (t == kLess) lo = 0.0;
    updategrad(r, 0, lo, hi);
    if (tmi.StopLevel != 0) return;
    removepostrow(r);
  }
}

}  // namespace talvex
