// Bounds on the effectively linear columns of a row from the activity
// limits that complimits left: the row's left-hand side is zero, so its
// lower limit bounds each column from one side and its upper limit from the
// other. On the way: infeasible and redundant rows, implied free columns of
// equalities, penalty pairs, and the room left on each side of the row.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2;

// How a limit can be used: finite, infinite through one column, or not.
enum class Use { kNo, kPartial, kFull };

constexpr const char* use_text[3] = {"No_Use     ", "Partial_Use",
                                     "Full_Use   "};

Use limit_use(bool fun_finite, int32_t inf_count) {
  if (!fun_finite) return Use::kNo;
  if (inf_count == 0) return Use::kFull;
  return inf_count == 1 ? Use::kPartial : Use::kNo;
}

// One call of testlinlimits: its outputs and the running room and counts.
class LinLimits {
 public:
  LinLimits(PresolveState& ps, int32_t row, bool& is_post, int32_t& best_free,
            int32_t& best_pos, int32_t& best_neg, bool& redundant)
      : ps_(ps),
        tmi_(ps.tmi),
        row_(row),
        is_post_(is_post),
        best_free_(best_free),
        best_pos_(best_pos),
        best_neg_(best_neg),
        redundant_(redundant) {}

  void run();

 private:
  // Steps by the uses of the two limits; false when the call ends there.
  bool fullfull();
  bool oneside(bool upper);
  bool partialside(bool upper);
  bool penaltypair();
  void store();

  // A bound on c derived from one limit (upper: the upper limit): base is
  // c's bound in that limit, 0 when c is the limit's only infinite term.
  // derives_max: the result is an upper bound. The bound is loosened by its
  // rounding error where the limit cancels large terms (coarse: by so much
  // that it is only weak). Clipped into c's own bound on its side.
  void derive(int32_t c, double a, bool upper, double base, bool& derives_max,
              double& bound, double& clipped, bool& coarse) const;
  // Offer the clipped bound with its room; false when the call ends (an
  // infeasible row, a raised stop level).
  bool offer(int32_t c, double a, bool upper, bool derives_max, double bound,
             double clipped, bool strong, double ref);
  // derive and offer for the only infinite term of a limit; within: the
  // bound lies inside c's current bound on its side. False when the call
  // ends (the bound is infinite: the row is infeasible).
  bool partialoffer(int32_t c, double a, bool upper, bool& within);
  // A bound derived from a limit is strong when the limit's nonlinear part
  // is and every bound in it but c's own is.
  bool strong(bool upper, int32_t c) const;
  void implied_free_trace(int32_t c) const;
  double coef(int32_t e) const {
    const Talvex_User_Model_F& u = *tmi_.TUM_F;
    return u.RJac(u.JpC2R(e));
  }

  PresolveState& ps_;
  Talvex_Model_Info& tmi_;
  const int32_t row_;
  bool& is_post_;
  int32_t& best_free_;
  int32_t& best_pos_;
  int32_t& best_neg_;
  bool& redundant_;
  double min_slck_ = 0.0, max_slck_ = 0.0;
  int32_t min_cnt_ = 0, max_cnt_ = 0;
  double best_ = 0.0;  // largest |a| of an implied free count-one column
  double tol_ = 0.0;   // RTNWTR * RowSize
};

void LinLimits::run() {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const int32_t shift = tmi_.IndexShift;
  const double inf = tmi_.RTMAXV;
  is_post_ = false;
  best_free_ = best_pos_ = best_neg_ = 0;
  redundant_ = false;
  min_slck_ = max_slck_ = inf;
  min_cnt_ = p.MinInf(row_);
  max_cnt_ = p.MaxInf(row_);
  best_ = tmi_.RTPIVA;
  tol_ = tmi_.RTNWTR * ps_.RowSize;
  const Use lo = limit_use(ps_.FunMin > -inf, min_cnt_);
  const Use up = limit_use(ps_.FunMax < inf, max_cnt_);

  if (tmi_.LOBNDT >= 4) {
    doc_free(tmi_, {"Calling TestLinLimits for row", row_ - shift,
                    "MinUse=", use_text[static_cast<int>(lo)],
                    " MaxUse=", use_text[static_cast<int>(up)]});
    if (lo != Use::kNo || up != Use::kNo)
      doc_free(tmi_,
               {"LhsMinVal=", ps_.LhsMinVal, "LhsMaxVal=", ps_.LhsMaxVal});
  }
  if (lo == Use::kNo && up == Use::kNo) {
    is_post_ = min_cnt_ > 0 && max_cnt_ > 0;
    return;
  }

  // Infeasible beyond the tolerance and the limit's rounding error.
  const bool low_infeasible =
      lo == Use::kFull && ps_.LhsMinVal > tol_ + ps_.LhsMinErr;
  if (low_infeasible ||
      (up == Use::kFull && ps_.LhsMaxVal < -tol_ - ps_.LhsMaxErr)) {
    if (tmi_.LOTRIA >= 1) {
      if (low_infeasible) {
        doc_fmt(tmi_,
                "('TestLinLimits in row',I8,': LhsMinVal=',1p,e20.12,"
                "' is positive: Infeasible.')",
                {row_ - shift, ps_.LhsMinVal});
      } else {
        doc_fmt(tmi_,
                "('TestLinLimits in row',I8,': LhsMaxVal=',1p,e20.12,"
                "' is negative: Infeasible.')",
                {row_ - shift, ps_.LhsMaxVal});
      }
      doc_fmt(tmi_, "('RowSize=',1p,e20.10,' and tolerance=',1p,e20.10)",
              {ps_.RowSize, tol_});
    }
    ps_.reportpreorder(PresolveState::kWForcingInfeas, row_, 0);
    return;
  }

  bool go_on;
  if (lo == Use::kFull && up == Use::kFull) {
    go_on = fullfull();
  } else if (lo == Use::kFull) {
    go_on = oneside(false);
    if (go_on && up == Use::kPartial) go_on = partialside(true);
  } else if (up == Use::kFull) {
    go_on = oneside(true);
    if (go_on && lo == Use::kPartial) go_on = partialside(false);
  } else if (lo == Use::kPartial && up == Use::kPartial) {
    go_on = penaltypair();
  } else {
    go_on = partialside(up == Use::kPartial);
  }
  if (go_on) store();
}

bool LinLimits::strong(bool upper, int32_t c) const {
  if (upper) {
    return ps_.MaxNStrong &&
           (ps_.MaxLStrong || (ps_.MaxWeakCnt == 1 && ps_.MaxWeakCol == c));
  }
  return ps_.MinNStrong &&
         (ps_.MinLStrong || (ps_.MinWeakCnt == 1 && ps_.MinWeakCol == c));
}

void LinLimits::derive(int32_t c, double a, bool upper, double base,
                       bool& derives_max, double& bound, double& clipped,
                       bool& coarse) const {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const double limit = upper ? ps_.LhsMaxVal : ps_.LhsMinVal;
  const double limit_err = upper ? ps_.LhsMaxErr : ps_.LhsMinErr;
  derives_max = (a > 0.0) != upper;
  bound = base - limit / a;
  const double err = limit_err / std::fabs(a) +
                     2.0 * tmi_.MachEps * (std::fabs(base) + std::fabs(bound));
  coarse = PresolveState::loosen(bound, err, derives_max);
  clipped =
      derives_max ? std::min(bound, p.DMax(c)) : std::max(bound, p.DMin(c));
}

bool LinLimits::offer(int32_t c, double a, bool upper, bool derives_max,
                      double bound, double clipped, bool strong, double ref) {
  // The room: how far the limit can move before it reaches c's bound.
  double& room = upper ? max_slck_ : min_slck_;
  room = std::min(room, std::fabs(a * (clipped - bound)));

  if (!ps_.settlecrossing("TestLinLimits", row_, c, a, derives_max, clipped,
                          tol_))
    return false;
  bool changed = false;
  if (derives_max) {
    ps_.testnewmax(row_, c, clipped, strong, ref, changed);
  } else {
    ps_.testnewmin(row_, c, clipped, strong, ref, changed);
  }
  return tmi_.StopLevel == 0;
}

bool LinLimits::partialoffer(int32_t c, double a, bool upper, bool& within) {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  Talvex_User_Model_F& u = *tmi_.TUM_F;
  const double inf = tmi_.RTMAXV;
  bool derives_max = false, coarse = false;
  double bound = 0.0, clipped = 0.0;
  derive(c, a, upper, 0.0, derives_max, bound, clipped, coarse);
  within = false;
  if (derives_max ? clipped <= -inf : clipped >= inf) {
    // Only an infinite value of c would satisfy the row.
    const double x = derives_max ? -inf : inf;
    u.Gres(row_) += (x - u.Xusr(c)) * a;
    u.Xusr(c) = x;
    if (strong(upper, c) && !coarse) {
      ps_.reportpreorder(PresolveState::kPreTriaInfeasB, row_, c);
    } else {
      ps_.reportpreorder(PresolveState::kWForcingInfeas, row_, 0);
    }
    return false;
  }
  within = derives_max ? smallereq(bound, p.DMax(c), tmi_.TinyTol)
                       : greatereq(bound, p.DMin(c), tmi_.TinyTol);
  return offer(c, a, upper, derives_max, bound, clipped,
               strong(upper, c) && !coarse, 0.0);
}

void LinLimits::implied_free_trace(int32_t c) const {
  if (tmi_.LOBNDT >= 4) {
    doc_free(tmi_, {"Implied free nonzero in row", row_ - tmi_.IndexShift,
                    "and column", c - tmi_.IndexShift});
  }
}

bool LinLimits::fullfull() {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const double inf = tmi_.RTMAXV;
  const bool equal = u.Rowt(row_) == kEqual;
  for (int32_t e = p.Strw(row_); e != 0; e = p.Rlnk(e)) {
    if (!jt_is_efflin(u.Jact(e))) continue;
    const double a = coef(e);
    if (std::fabs(a) <= tmi_.RTPIVA) {
      ps_.retype(e, kJtLinear, kJtConst);
      continue;
    }
    const int32_t c = u.Cnum(e);
    const double dmin = p.DMin(c), dmax = p.DMax(c);
    if (dmin == -inf || dmax == inf) {
      doc_free(tmi_, {"TestLinLimits in row", row_ - tmi_.IndexShift,
                      ": finite limits with an infinite bound on column",
                      c - tmi_.IndexShift});
      tvsyse(tmi_, dmin == -inf ? kSyserrLimitDMinInf : kSyserrUpperLimitInf,
             true);
      return false;
    }
    // Both offers start from the bounds as they were.
    double bounds[2] = {0.0, 0.0};  // by limit: lower, upper
    for (const bool upper : {false, true}) {
      bool derives_max = false, coarse = false;
      double bound = 0.0, clipped = 0.0;
      const double base = (a > 0.0) != upper ? dmin : dmax;
      derive(c, a, upper, base, derives_max, bound, clipped, coarse);
      // Clipped against the bounds as they were.
      clipped = derives_max ? std::min(bound, dmax) : std::max(bound, dmin);
      if (!offer(c, a, upper, derives_max, bound, clipped,
                 strong(upper, c) && !coarse, base)) {
        return false;
      }
      bounds[upper ? 1 : 0] = bound;
    }
    const double new_max = a > 0.0 ? bounds[0] : bounds[1];
    const double new_min = a > 0.0 ? bounds[1] : bounds[0];
    const bool implied = greatereq(new_min, dmin, tmi_.TinyTol) &&
                         smallereq(new_max, dmax, tmi_.TinyTol);
    if (implied && equal) {
      is_post_ = true;
      ps_.retype(e, kJtImpFre, kJtNimpFr);
      implied_free_trace(c);
      if (p.Ccnt(c) == 1 && std::fabs(a) > best_) {
        best_free_ = c;
        best_ = std::fabs(a);
      }
    } else {
      ps_.retype(e, kJtLinear, kJtConst);
    }
  }
  return true;
}

bool LinLimits::oneside(bool upper) {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const double inf = tmi_.RTMAXV;
  for (int32_t e = p.Strw(row_); e != 0; e = p.Rlnk(e)) {
    if (!jt_is_efflin(u.Jact(e))) continue;
    const double a = coef(e);
    if (std::fabs(a) <= tmi_.RTPIVA) continue;
    const int32_t c = u.Cnum(e);
    // The bound of c in the limit, and the one the limit derives.
    const bool base_is_min = (a > 0.0) != upper;
    const double base = base_is_min ? p.DMin(c) : p.DMax(c);
    if (base == (base_is_min ? -inf : inf)) {
      doc_free(tmi_, {"TestLinLimits in row", row_ - tmi_.IndexShift,
                      ": a finite limit with an infinite bound on column",
                      c - tmi_.IndexShift});
      tvsyse(tmi_,
             upper ? kSyserrUpperLimitInf
                   : (a > 0.0 ? kSyserrLimitDMinInf : kSyserrLimitDMaxInf),
             true);
      return false;
    }
    const bool other_inf = base_is_min ? p.DMax(c) == inf : p.DMin(c) == -inf;
    bool derives_max = false, coarse = false;
    double bound = 0.0, clipped = 0.0;
    derive(c, a, upper, base, derives_max, bound, clipped, coarse);
    if (!offer(c, a, upper, derives_max, bound, clipped,
               strong(upper, c) && !coarse, base)) {
      return false;
    }
    // A finite bound where the other limit had an infinite term.
    if (other_inf && (derives_max ? clipped < inf : clipped > -inf)) {
      --(upper ? min_cnt_ : max_cnt_);
      ps_.retype(e, kJtLinear, kJtConst);
    }
  }
  // The slack of an inequality is bounded by the finite limit now.
  const int32_t type = u.Rowt(row_);
  if (!upper && type == kLess) {
    max_slck_ = std::min(-ps_.LhsMinVal, inf);
    --max_cnt_;
  } else if (upper && type == kGreatr) {
    min_slck_ = std::min(ps_.LhsMaxVal, inf);
    --min_cnt_;
  }
  return true;
}

bool LinLimits::partialside(bool upper) {
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t c = upper ? ps_.Poscol : ps_.NegCol;
  const int32_t e = upper ? ps_.PosEle : ps_.NegEle;
  if (c > tmi_.TUM->NumVar) {
    // The slack is the infinite term: the row never binds on this side,
    // unless the limit stands on a bound the row derived itself.
    // The room is measured at the row's size where the limit is attained
    // as well: at a point far out (a far start) the row's terms, and the
    // tolerance with them, say nothing of the room at the limit.
    const bool own = upper ? ps_.MaxOwnDrv : ps_.MinOwnDrv;
    const double room =
        ps_.redundant_room(row_, upper, upper ? ps_.FunMax : ps_.FunMin, tol_);
    if (!own && (upper ? ps_.LhsMaxVal < room : ps_.LhsMinVal > -room)) {
      ps_.reportpreorder(PresolveState::kRedundantRow, row_, 0);
      redundant_ = true;
      return false;
    }
    return true;
  }
  const double a = coef(e);
  if (std::fabs(a) <= tmi_.RTPIVA) return true;
  bool within = false;
  if (!partialoffer(c, a, upper, within)) return false;
  if (within && u.Rowt(row_) == kEqual) {
    is_post_ = true;
    ps_.retype(e, kJtImpFre, kJtNimpFr);
    implied_free_trace(c);
    if (tmi_.TPI_F->Ccnt(c) == 1) best_free_ = c;
  }
  return true;
}

bool LinLimits::penaltypair() {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t shift = tmi_.IndexShift;
  const int32_t nvar = tmi_.TUM->NumVar;
  const int32_t neg = ps_.NegCol, pos = ps_.Poscol;
  const bool neg_slack = neg > nvar, pos_slack = pos > nvar;
  const double a1 = neg_slack ? 1.0 : coef(ps_.NegEle);
  const double a2 = pos_slack ? 1.0 : coef(ps_.PosEle);
  const bool equal = u.Rowt(row_) == kEqual;
  is_post_ = true;

  if (!neg_slack && !pos_slack) {
    bool neg_within = false, pos_within = false;
    if (std::fabs(a1) > tmi_.RTPIVA) {
      if (!partialoffer(neg, a1, false, neg_within)) return false;
      if (neg_within && equal) {
        ps_.retype(ps_.NegEle, kJtImpFre, kJtNimpFr);
        implied_free_trace(neg);
        if (p.Ccnt(neg) == 1) {
          best_free_ = neg;
          best_ = std::fabs(a1);
        }
      }
    }
    if (std::fabs(a2) > tmi_.RTPIVA) {
      if (!partialoffer(pos, a2, true, pos_within)) return false;
      if (pos_within && equal) {
        ps_.retype(ps_.PosEle, kJtImpFre, kJtNimpFr);
        implied_free_trace(pos);
        if (p.Ccnt(pos) == 1 && std::fabs(a2) > best_) best_free_ = pos;
      }
    }
    if (pos_within || neg_within) return true;
  }

  if ((!neg_slack && std::fabs(a1) <= tmi_.RTPIVA) ||
      (!pos_slack && std::fabs(a2) <= tmi_.RTPIVA)) {
    if (tmi_.LOBNDT >= 4) {
      doc_free(tmi_,
               {"Pivots in row", row_ - shift, " with Poscol=", pos - shift,
                " and NegCol=", neg - shift, " were too small."});
    }
    is_post_ = false;
    return true;
  }
  if (tmi_.LOBNDT >= 4) {
    doc_free(tmi_, {"Penalty pair in row", row_ - shift,
                    " with Poscol=", pos - shift, " and NegCol=", neg - shift});
  }
  if (pos_slack) {
    best_pos_ = pos;
  } else {
    ps_.retype(ps_.PosEle, kJtPosPen, kJtNPosPn);
    if (p.Ccnt(pos) == 1) best_pos_ = pos;
  }
  if (neg_slack) {
    best_neg_ = neg;
  } else {
    ps_.retype(ps_.NegEle, kJtNegPen, kJtNNegPn);
    if (p.Ccnt(neg) == 1) best_neg_ = neg;
  }
  return true;
}

void LinLimits::store() {
  Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const int32_t shift = tmi_.IndexShift;
  if (p.RClass(row_) == kRCnLnUt) {
    p.MinSlck(row_) = min_slck_;
    p.MaxSlck(row_) = max_slck_;
    p.MinInf(row_) = min_cnt_;
    p.MaxInf(row_) = max_cnt_;
  }
  if (tmi_.LOTRIA >= 6 || tmi_.LOBNDT >= 4) {
    doc_fmt(tmi_,
            "('After testing linear limits in equation',I8,': MinSlck=',1p,"
            "e18.10,' MaxSlck=',1p,e18.10)",
            {row_ - shift, min_slck_, max_slck_});
    doc_free(tmi_, {"MinInf=", min_cnt_, "MaxInf=", max_cnt_});
    if (is_post_) {
      doc_fmt(tmi_,
              "('    IsPostCand is true and BestFree1=',I8,' BestPosPen1=',I8,"
              "' BestNegpen=',i8)",
              {best_free_ - shift, best_pos_ - shift, best_neg_ - shift});
    }
  }
}

}  // namespace

void PresolveState::testlinlimits(int32_t row, bool& IsPostCand,
                                  int32_t& BestFree1, int32_t& BestPosPen1,
                                  int32_t& BestNegpen, bool& Redundant) {
  LinLimits(*this, row, IsPostCand, BestFree1, BestPosPen1, BestNegpen,
            Redundant)
      .run();
}

}  // namespace talvex
