// The value limit at points of the library's own making. The host's point
// keeps its rows below RTMAXV; a point the library moved to itself (a value
// the presolve solved or tried, a move of the setup, a trial of phase 0 or
// of the tightening, a point of phase 1) may not. One rule decides whether
// such a point takes a row or the objective past the limit: a row passes it
// where its residual or its own value without its slack reaches RTMAXV (the
// slack of an inequality is bounded at the limit and can keep the residual
// finite), and the rows set aside after the model, the objective among
// them, pass it where their own solve from the point does.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

bool residual_past_limit(const Talvex_Model_Info& tmi, int32_t r, double g) {
  return std::fabs(g) >= tmi.RTMAXV ||
         std::fabs(g - tmi.TUM_F->Xusr(tmi.TUM->NumVar + r)) >= tmi.RTMAXV;
}

bool row_past_limit(const Talvex_Model_Info& tmi, int32_t r) {
  return residual_past_limit(tmi, r, tmi.TUM_F->Gres(r));
}

bool linear_row_within_limit(const Talvex_Model_Info& tmi, int32_t r) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (u.Func(r) != 0 || tmi.FVFORALL != 0) return false;
  // The residual is the sum of the linear terms less the right-hand side
  // plus the slack, and its own value leaves the slack out: both stay
  // within the sum of the terms' sizes, and with the sizes below half the
  // limit the rounding of the sum cannot carry either to it.
  const double s = std::fabs(u.Xusr(tmi.TUM->NumVar + r));
  double size = std::fabs(u.Rhsv(r)) + 2.0 * s;
  const int32_t p0 = u.Stlr(r);
  for (int32_t p = p0; p < p0 + u.Lnlr(r); ++p)
    size += std::fabs(u.RJac(p) * u.Xusr(u.Rcnu(p)));
  return size < 0.5 * tmi.RTMAXV;
}

bool own_point_past_limit(Talvex_Model_Info& tmi, const IView& list,
                          int32_t count, bool post) {
  for (int32_t i = 1; i <= count; ++i)
    if (row_past_limit(tmi, list(i))) return true;
  return post && !post_rows_evaluate(tmi);
}

OwnPoint own_point(Talvex_Model_Info& tmi, const IView& list, int32_t count,
                   bool post, bool keep) {
  Talvex_User_Model& tum = *tmi.TUM;
  // The storage of the values put back is the model's, taken once: a test
  // at every trial of a search allocates nothing.
  const int32_t need = std::max(2 * count, 2 * tum.NumCon);
  if (count > 0 && tum.OwnKept.Length < 2 * count) {
    if (tum.OwnKept.Storage != nullptr)
      deallocate_rvec(tmi, tum::OwnKept, true);
    allocate_rvec(tmi, tum::OwnKept, need);
    if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return OwnPoint::kFailed;
  }
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const RView kept = u.OwnKept;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t r = list(i);
    kept(2 * i - 1) = u.Gres(r);
    kept(2 * i) = u.Fval(r);
    // A row the evaluation does not reach after a failure keeps this zero.
    u.Gres(r) = 0.0;
  }
  const int32_t kept_ignore = tmi.IgnoreError;
  const int32_t kept_failed = tmi.Eval_Failed;
  tmi.IgnoreError = 1;
  tmi.Eval_Failed = 0;
  if (count > 0) residual_usr(tmi, list, count, 1);
  const bool failed = tmi.Eval_Failed != 0;
  tmi.IgnoreError = kept_ignore;
  tmi.Eval_Failed = kept_failed;
  OwnPoint verdict = OwnPoint::kWithin;
  if (tmi.StopLevel != 0) {
    verdict = OwnPoint::kFailed;
  } else if (failed) {
    // The rows' own values are known only where the host evaluated them:
    // after a failure only the residuals that reached the limit count.
    verdict = OwnPoint::kFailed;
    for (int32_t i = 1; i <= count; ++i)
      if (std::fabs(u.Gres(list(i))) >= tmi.RTMAXV)
        verdict = OwnPoint::kPastLimit;
  } else if (own_point_past_limit(tmi, list, count, post)) {
    verdict = OwnPoint::kPastLimit;
  }
  if (keep && verdict == OwnPoint::kWithin) return verdict;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t r = list(i);
    u.Gres(r) = kept(2 * i - 1);
    u.Fval(r) = kept(2 * i);
  }
  return verdict;
}

bool point_within_limit(Talvex_Model_Info& tmi, bool all_rows) {
  // A restricted evaluation leaves the linear rows at zero: only the rows
  // it evaluated are tested.
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const IView rows =
      sub_view(tmi.TPI_F->Order2Row, tmi.TPI->NumPreRow + 1, tmi.TIM->NumRow);
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    const int32_t r = rows(i);
    if ((all_rows || u.Func(r) != 0) && row_past_limit(tmi, r)) return false;
  }
  // The rows set aside after the model, the objective among them, are
  // solved at the point a stage ends at.
  return !own_point_past_limit(tmi, rows, 0, true);
}

}  // namespace talvex
