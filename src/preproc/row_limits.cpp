// Activity limits of a row over the derived bounds of its columns, and what
// they decide: infeasible rows, forcing rows (every column fixed at the
// bound that gives the limit), redundant rows and immediate post
// candidates. Linear rows are decided on their linear limits, rows of
// monotone terms at the two corners of the box, general nonlinear rows get
// the host's interval of their nonlinear part.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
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

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2, kRange = 4;
// A candidate threshold that no coefficient passes: the slack stays.
constexpr double kSlackThreshold = 1e30;

}  // namespace

void PresolveState::retype(int32_t e, int32_t lintype, int32_t nonlintype) {
  int32_t& t = tmi.TUM_F->Jact(e);
  t = jt_is_linear(t) ? lintype : nonlintype;
}

void PresolveState::complimits(int32_t row, int32_t caseno, bool& Immediate,
                               int32_t& BestFree1, int32_t& BestPosPen1,
                               int32_t& BestNegpen, bool& Removed,
                               bool& Redundant, bool& HasSmallPiv) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const int32_t slack = tmi.TUM->NumVar + row;
  const double inf = tmi.RTMAXV;
  Immediate = false;
  BestFree1 = BestPosPen1 = BestNegpen = 0;
  Removed = Redundant = HasSmallPiv = false;
  NegCol = Poscol = NegEle = PosEle = 0;
  MinWeakCnt = MinWeakCol = MaxWeakCnt = MaxWeakCol = 0;
  MinDrvCnt = MaxDrvCnt = 0;
  MinOwnDrv = MaxOwnDrv = false;
  MinNStrong = MaxNStrong = true;
  LinMin = LinMax = 0.0;
  double lin_act = u.Xusr(slack);
  // Magnitudes of what the limits sum: the rounding error of a limit is
  // bounded by a multiple of them.
  double act_mag = std::fabs(lin_act), min_mag = 0.0, max_mag = 0.0;
  int32_t terms = 2;

  // The slack: its bounds, or the infinite side of an inequality.
  int32_t min_inf = 0, max_inf = 0, free_cnt = 0;
  double free_thr = tmi.RTPIVA, pos_thr = tmi.RTPIVA, neg_thr = tmi.RTPIVA;
  switch (u.Rowt(row)) {
    case kEqual:
    case kRange:
      LinMin = u.Xmin(slack);
      LinMax = u.Xmax(slack);
      min_mag = std::fabs(LinMin);
      max_mag = std::fabs(LinMax);
      break;
    case kGreatr:
      min_inf = 1;
      NegCol = BestNegpen = slack;
      neg_thr = kSlackThreshold;
      break;
    case kLess:
      max_inf = 1;
      Poscol = BestPosPen1 = slack;
      pos_thr = kSlackThreshold;
      break;
    default:
      doc_free(tmi, {"Unknown RowType=", u.Rowt(row),
                     " in CompLimits for row=", row - shift});
      tvsyse(tmi, kSyserrLimitsRowType, true);
      return;
  }

  // A bound used in a limit: derived (not the user bound) and weak counts.
  auto book = [&](bool lower_limit, int32_t c, bool dmin) {
    const bool derived = dmin ? p.DMin(c) != u.Xmin(c) : p.DMax(c) != u.Xmax(c);
    const bool strong = (dmin ? p.StrMin(c) : p.StrMax(c)) != 0;
    if (derived) ++(lower_limit ? MinDrvCnt : MaxDrvCnt);
    if (ownbound(row, c, !dmin)) (lower_limit ? MinOwnDrv : MaxOwnDrv) = true;
    if (!strong) {
      ++(lower_limit ? MinWeakCnt : MaxWeakCnt);
      (lower_limit ? MinWeakCol : MaxWeakCol) = c;
    }
  };
  // A count-one column replaces the candidate only with a larger |a|.
  auto candidate = [&](int32_t c, double abs_a, int32_t& best, double& thr) {
    if (p.Ccnt(c) == 1 && abs_a > thr) {
      best = c;
      thr = abs_a;
    }
  };
  // Column c of element e makes the upper (lower) limit infinite.
  auto upper_infinite = [&](int32_t c, int32_t e, double abs_a) {
    ++max_inf;
    Poscol = c;
    PosEle = e;
    retype(e, kJtPosPen, kJtNPosPn);
    candidate(c, abs_a, BestPosPen1, pos_thr);
  };
  auto lower_infinite = [&](int32_t c, int32_t e, double abs_a) {
    ++min_inf;
    NegCol = c;
    NegEle = e;
    retype(e, kJtNegPen, kJtNNegPn);
    candidate(c, abs_a, BestNegpen, neg_thr);
  };

  bool has_nonlinear = false;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    if (!jt_is_efflin(u.Jact(e))) {
      has_nonlinear = true;
      continue;
    }
    const int32_t c = u.Cnum(e);
    const double a = u.RJac(u.JpC2R(e));
    const double abs_a = std::fabs(a);
    lin_act += a * u.Xusr(c);
    act_mag += std::fabs(a * u.Xusr(c));
    ++terms;
    if (abs_a <= tmi.RTPIVA) HasSmallPiv = true;
    const double lo = p.DMin(c), up = p.DMax(c);
    const bool lo_inf = lo == -inf, up_inf = up == inf;
    if (lo_inf && up_inf) {
      NegCol = Poscol = c;
      NegEle = PosEle = e;
      ++free_cnt;
      retype(e, kJtImpFre, kJtNimpFr);
      candidate(c, abs_a, BestFree1, free_thr);
    } else if (up_inf) {
      if (a > 0.0) {
        LinMin += a * lo;
        min_mag += std::fabs(a * lo);
        book(true, c, true);
        upper_infinite(c, e, abs_a);
      } else {
        LinMax += a * lo;
        max_mag += std::fabs(a * lo);
        book(false, c, true);
        lower_infinite(c, e, abs_a);
      }
    } else if (lo_inf) {
      if (a > 0.0) {
        LinMax += a * up;
        max_mag += std::fabs(a * up);
        book(false, c, false);
        lower_infinite(c, e, abs_a);
      } else {
        LinMin += a * up;
        min_mag += std::fabs(a * up);
        book(true, c, false);
        upper_infinite(c, e, abs_a);
      }
    } else {
      const double at_min = a > 0.0 ? lo : up, at_max = a > 0.0 ? up : lo;
      LinMin += a * at_min;
      min_mag += std::fabs(a * at_min);
      book(true, c, a > 0.0);
      LinMax += a * at_max;
      max_mag += std::fabs(a * at_max);
      book(false, c, !(a > 0.0));
    }
  }
  p.MinInf(row) = min_inf + free_cnt;
  p.MaxInf(row) = max_inf + free_cnt;
  MinLStrong = MinWeakCnt == 0;
  MaxLStrong = MaxWeakCnt == 0;
  // The rest of the left-hand side (Gres less the active linear terms) was
  // evaluated over the whole row: its terms are at most RowSize each.
  {
    const int32_t len = u.Stlr(row + 1) - u.Stlr(row) + 2;
    const double rest_mag = std::fabs(u.Gres(row)) + std::fabs(u.Fval(row)) +
                            act_mag + len * RowSize;
    const double k = (terms + len) * tmi.MachEps;
    // The rest also holds the terms of values solved for, with their error.
    const double carried = carried_error(row, 0);
    LhsMinErr = k * (rest_mag + min_mag) + carried;
    LhsMaxErr = k * (rest_mag + max_mag) + carried;
  }

  Immediate = BestFree1 >= 1 || (BestPosPen1 >= 1 && BestNegpen >= 1);
  if (Immediate && tmi.LOTRIA >= 6) {
    doc_free(tmi, {"Equation", row - shift,
                   "is an immediate post-triangular candidate. BestFree1=",
                   BestFree1 - shift, "BestPosPen1=", BestPosPen1 - shift,
                   "BestNegpen=", BestNegpen - shift});
  }

  // A row whose nonlinear terms all turned out effectively linear.
  if (caseno == 3 && !has_nonlinear) caseno = 1;
  switch (caseno) {
    case 1:
      FunMin = FunMax = u.Fval(row);
      LhsMinVal = u.Gres(row) - lin_act + LinMin;
      LhsMaxVal = u.Gres(row) - lin_act + LinMax;
      limitslinear(row, Immediate, Removed, Redundant, HasSmallPiv);
      return;
    case 2: {
      if (Immediate) return;
      const double rest = u.Gres(row) - lin_act - u.Fval(row);
      LhsMinVal = rest + LinMin;
      LhsMaxVal = rest + LinMax;
      savepoint(row);
      TolFeasRow = tmi.RTNWTR * RowSize;
      TolForceRow = std::min(tmi.RTBNDT, tmi.RTNWMI) * RowSize;
      if (!limitscorner(row, false, Removed, Redundant)) return;
      if (!limitscorner(row, true, Removed, Redundant)) return;
      restorepoint(row);
      if (tmi.LOTRIA >= 6) {
        doc_free(tmi, {"Limits of equation", row - shift,
                       "with its monotone terms: LhsMinVal=", LhsMinVal,
                       "LhsMaxVal=", LhsMaxVal});
        doc_free(tmi, {"FunMin=", FunMin, "FunMax=", FunMax,
                       "MinNStrong=", MinNStrong, "MaxNStrong=", MaxNStrong});
      }
      return;
    }
    case 3: {
      if (Immediate) return;
      const double rest = u.Gres(row) - u.Fval(row) - lin_act;
      LhsMinVal = rest + LinMin;
      LhsMaxVal = rest + LinMax;
      MinNStrong = MaxNStrong = false;
      FunMin = -inf;
      FunMax = inf;
      limitsinterval(row);
      return;
    }
    default:
      doc_free(tmi,
               {"Complimits called with incorrect caseno argument=", caseno});
      tvsyse(tmi, kSyserrLimitsCase, true);
  }
}

void PresolveState::limitslinear(int32_t row, bool& Immediate, bool& Removed,
                                 bool& Redundant, bool HasSmallPiv) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t nvar = tmi.TUM->NumVar;
  const int32_t min_inf = p.MinInf(row), max_inf = p.MaxInf(row);
  if (tmi.LOTRIA >= 6) {
    doc_free(tmi, {"Linear limits of equation", row - tmi.IndexShift,
                   "LhsMinVal=", LhsMinVal, "LhsMaxVal=", LhsMaxVal});
    doc_free(tmi, {"MinInf=", min_inf, "MaxInf=", max_inf,
                   "MinDrvCnt=", MinDrvCnt, "MaxDrvCnt=", MaxDrvCnt,
                   "MinWeakCnt=", MinWeakCnt, "MaxWeakCnt=", MaxWeakCnt});
    doc_free(tmi, {"FunMin=", FunMin, "FunMax=", FunMax,
                   "MinLStrong=", MinLStrong, "MaxLStrong=", MaxLStrong});
  }
  // A term this small may hide anything: no decision on this row.
  if (HasSmallPiv) return;
  Redundant = Removed = false;
  TolFeasRow = tmi.RTNWTR * RowSize;
  TolForceRow = std::min(tmi.RTBNDT, tmi.RTNWMI) * RowSize;
  const double t = TolFeasRow, b = TolForceRow;
  // A limit known only to within its rounding error: infeasible beyond
  // the tolerance plus that error; redundant only with the error to spare.
  // Forcing where the limit reaches zero within that error (or passes it
  // by less than the feasibility tolerance): a row whose limit leaves it
  // room keeps that room through the derived bounds, since columns fixed
  // at the limit's bounds would leave the rows they share slightly off,
  // by more than the solve's tolerance where several such rows meet.
  // An infeasible limit that passes zero by less than its derived bounds'
  // room (derived_room) and the ranges of its columns fixed at their start
  // (fixing_error; the limit's error holds the carried error) is no
  // verdict on the model: each row derives a bound only to within its own
  // feasibility tolerance, a bound carried over a small pivot takes that
  // tolerance many times over, and a feasible point may need a column so
  // fixed anywhere in its range. The row stays in the model. So does a limit on
  // more than one derived bound in a run that took a step resting on rounding
  // (RoundingStep): two rows of a cycle may drive each other's bounds past the
  // point by any multiple of the error that step left. Otherwise the bounds
  // carry no error beyond that room and the verdict stands. A verdict reached
  // after a root chosen from the start point is taken back and the
  // presolve run again without such roots, and one reached after a step
  // that may rest on rounding is run again allowing for it: there the
  // second run decides, and keeps such rows.
  const double emin = LhsMinErr, emax = LhsMaxErr;
  const bool second_run_decides =
      ModelKept && (tmi.TPI->PreUnique == 0 || (RoundingStep && !Careful));
  auto verdict_room = [&](bool upper_limit) {
    return derived_room(row, upper_limit) + fixing_error(row, 0);
  };
  bool acted = false;
  if (min_inf == 0) {
    if (LhsMinVal > t + emin) {
      if (!second_run_decides &&
          ((MinDrvCnt > 1 && RoundingStep) ||
           LhsMinVal <= t + emin + verdict_room(false))) {
        reclass(row, kKeep);
      } else {
        forcemin(kForcingInfeas, row);
      }
      acted = true;
    } else if (LhsMinVal >= -std::min(b, emin) && emin <= b &&
               fixable(row, false, emin)) {
      // Two derived bounds could come from each other's rows, and a weak
      // bound is only known to lie outside the column's range: the row is
      // left in the model rather than forced onto them.
      if (MinDrvCnt > 1 || !MinLStrong) {
        reclass(row, kKeep);
      } else {
        forcemin(kForcingLower, row);
      }
      acted = true;
    }
  }
  if (!acted && max_inf == 0) {
    if (LhsMaxVal < -t - emax) {
      if (!second_run_decides &&
          ((MaxDrvCnt > 1 && RoundingStep) ||
           LhsMaxVal >= -t - emax - verdict_room(true))) {
        reclass(row, kKeep);
      } else {
        forcemax(kForcingInfeas, row);
      }
      acted = true;
    } else if (LhsMaxVal <= std::min(b, emax) && emax <= b &&
               fixable(row, true, emax)) {
      if (MaxDrvCnt > 1 || !MaxLStrong) {
        reclass(row, kKeep);
      } else {
        forcemax(kForcingUpper, row);
      }
      acted = true;
    }
  }
  // Redundant only with room to spare at the row's size where the limit is
  // attained as well: a column started far out makes RowSize, and t with
  // it, large enough to hide a limit that passes the right-hand side by a
  // good part of the row. That size is taken only for a row that t alone
  // would call redundant.
  auto room = [&](bool high) {
    return redundant_room(row, high, high ? FunMax : FunMin, t);
  };
  if (!acted && ((min_inf == 1 && NegCol > nvar && !MinOwnDrv &&
                  LhsMinVal - emin > -t && LhsMinVal - emin > -room(false)) ||
                 (max_inf == 1 && Poscol > nvar && !MaxOwnDrv &&
                  LhsMaxVal + emax < t && LhsMaxVal + emax < room(true)))) {
    reportpreorder(kRedundantRow, row, 0);
    Redundant = true;
    acted = true;
  }
  if (acted) {
    Removed = true;
    Immediate = false;
  }
}

double PresolveState::limit_size(int32_t row, bool high, double fun,
                                 bool nonlinear_terms) const {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double inf = tmi.RTMAXV;
  double size = tmi.RTMINS;
  auto take = [&size](double v) { size = std::max(size, std::fabs(v)); };
  take(u.Rhsv(row));
  take(fun);
  const int32_t slack = tmi.TUM->NumVar + row;
  if (const double sb = high ? u.Xmax(slack) : u.Xmin(slack);
      std::fabs(sb) < inf) {
    take(sb);
  }
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const bool linear = jt_is_efflin(u.Jact(e));
    if (!linear && !nonlinear_terms) continue;
    const int32_t c = u.Cnum(e);
    const double a = u.RJac(u.JpC2R(e));
    const double x = !linear             ? u.Xusr(c)
                     : (a > 0.0) == high ? p.DMax(c)
                                         : p.DMin(c);
    if (std::fabs(x) < inf) take(a * x);
  }
  return size;
}

double PresolveState::redundant_room(int32_t row, bool high, double fun,
                                     double tol) const {
  return std::min(tol, tmi.RTNWTR * limit_size(row, high, fun, false));
}

bool PresolveState::fixable(int32_t row, bool upper, double err) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const double a = u.RJac(u.JpC2R(e));
    if (!(a > 0.0) && !(a < 0.0)) continue;
    const int32_t c = u.Cnum(e);
    const double bound = (a > 0.0) != upper ? p.DMin(c) : p.DMax(c);
    if (err > std::fabs(a) * tmi.RTBNDT * realsize(bound)) return false;
  }
  return true;
}

bool PresolveState::limitscorner(int32_t row, bool high, bool& Removed,
                                 bool& Redundant) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const double inf = tmi.RTMAXV;
  const int32_t count = high ? p.MaxInf(row) : p.MinInf(row);
  double& fun = high ? FunMax : FunMin;
  bool& nstrong = high ? MaxNStrong : MinNStrong;
  if (count > 1) {
    fun = high ? inf : -inf;
    return true;
  }
  Redundant = Removed = false;
  nstrong = true;

  // Increasing terms at the bound that makes them smallest (largest at the
  // high corner), decreasing ones at the other; with the linear terms'
  // count, the derived bounds the corner stands on.
  int32_t derived = high ? MaxDrvCnt : MinDrvCnt;
  // A monotone term at a bound the row derived itself makes the limit the
  // row's own for the redundancy tests that follow on it as well.
  bool& own = high ? MaxOwnDrv : MinOwnDrv;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t t = u.Jact(e);
    if (jt_is_efflin(t)) continue;
    const int32_t c = u.Cnum(e);
    if (t != kJtIncr && t != kJtDecr) {
      doc_free(tmi, {high ? "Unexpected JT_type in HighCorner ="
                          : "Unexpected JT_type in LowCorner =",
                     t, " Icol=", c - shift, " and Link=", e});
      tvsyse(tmi, kSyserrStrengthType, true);
      return false;
    }
    const bool at_max = (t == kJtIncr) == high;
    u.Xusr(c) = at_max ? p.DMax(c) : p.DMin(c);
    if (at_max ? p.DMax(c) != u.Xmax(c) : p.DMin(c) != u.Xmin(c)) ++derived;
    if (ownbound(row, c, at_max)) own = true;
  }

  // A corner where the row cannot be evaluated leaves its side unbounded.
  tmi.IgnoreError = 1;
  evalbase(row);
  tmi.IgnoreError = 0;
  if (tmi.StopLevel != 0) return false;
  if (tmi.Eval_Failed != 0) {
    tmi.Eval_Failed = 0;
    fun = high ? inf : -inf;
    nstrong = false;
  } else {
    fun = u.Fval(row);
    // The corner is strong when every derivative there counts and every
    // monotone term stands on a strong bound.
    for (int32_t e = p.Strw(row); e != 0 && nstrong; e = p.Rlnk(e)) {
      const int32_t t = u.Jact(e);
      const int32_t c = u.Cnum(e);
      const bool small = std::fabs(u.RJac(u.JpC2R(e))) < tmi.RTPIVA;
      if (jt_is_efflin(t)) {
        nstrong = !small;
      } else {
        const bool at_max = (t == kJtIncr) == high;
        nstrong = !small && (at_max ? p.StrMax(c) : p.StrMin(c)) != 0;
      }
    }
  }
  if (high ? fun >= inf : fun <= -inf) return true;

  // s turns the upper limit into a lower one: s * lhs is the limit that
  // must not stay above zero.
  double& lhs = high ? LhsMaxVal : LhsMinVal;
  lhs += fun;
  const double s = high ? -1.0 : 1.0;
  const int32_t inf_col = high ? Poscol : NegCol;
  const bool strong = nstrong && (high ? MaxLStrong : MinLStrong);
  // The linear part's rounding error, as in limitslinear, and the rounding
  // of the row's value at the corner.
  const int32_t len = u.Stlr(row + 1) - u.Stlr(row) + 2;
  const double err =
      (high ? LhsMaxErr : LhsMinErr) + len * tmi.MachEps * std::fabs(fun);
  // The forcing tolerance relative to the row's size at the corner too.
  // RowSize is taken at the current point, where a column may stand far
  // from the corner (at an infinite bound, or far out at the start) and
  // make the row, its error and TolForceRow huge.
  const double corner_size = limit_size(row, high, fun, true);
  const double force_tol =
      std::min(TolForceRow, std::min(tmi.RTBNDT, tmi.RTNWMI) * corner_size);
  // Redundant only with room to spare at the corner's own size as well.
  const double room_tol = redundant_room(row, high, fun, TolFeasRow);
  if (count == 1) {
    if (inf_col > tmi.TUM->NumVar && !own && s * lhs - err > -room_tol) {
      // A redundant row fixes none of its columns: where the corner lies
      // on a bound that stands for infinity, they go back to their point.
      if (rowatinfinity(row)) {
        restorepoint(row);
        if (tmi.StopLevel != 0) return false;
      }
      reportpreorder(kRedundantRow, row, 0);
      Removed = Redundant = true;
    }
  } else if (s * lhs > TolFeasRow + err) {
    if (tmi.LOTRIA >= 5) {
      doc_free(tmi, {high ? "Highcorner determines forcing infeasible."
                          : "Lowcorner determines forcing infeasible."});
    }
    if (strong) {
      forcerow(high, kForcingInfeas, row);
    } else {
      reportpreorder(kWForcingInfeas, row, 0);
    }
    Removed = true;
  } else if (s * lhs >= -std::min(force_tol, err) && err <= force_tol) {
    // As in limitslinear, a corner that leaves the row room beyond its
    // rounding error is not forced: the columns fixed at the corner would
    // sit off the row's solutions by that room over their derivatives, and
    // the rows solved from them later carry it on, amplified, into
    // residuals that fail their tolerance on a feasible model. Within that
    // error, itself within the forcing tolerance, the corner is forced
    // whatever the row's size: unlike limitslinear, no column must be
    // placed by the error to RTBNDT of its own size (fixable). The row
    // places b in K exp(a) + b <= K only to about eps K, and the row at its
    // exact corner stayed in the model from K = 1e5 on.
    if (derived > 1) {
      // Two derived bounds could come from each other's rows (a chain of
      // rows converging on a point): forcing one row there would leave the
      // rows that produced them over-determined.
      reclass(row, kKeep);
      restorepoint(row);
    } else if (strong) {
      if (tmi.LOTRIA >= 5) {
        doc_free(tmi, {high ? "Highcorner determines forcing row"
                            : "Lowcorner determines forcing row",
                       row - shift});
      }
      forcerow(high, high ? kForcingUpper : kForcingLower, row);
    } else {
      // Weak bounds only: the row waits, at its own point, for them.
      reclass(row, kRCnMoTe);
      restorepoint(row);
    }
    Removed = true;
  }
  return !Removed;
}

void PresolveState::limitsinterval(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (tmi.Callbacks[kFDInterval] == nullptr) return;
  int32_t first = 0, last = 0, n = 0, rowno = 0;
  make_jcnm(tmi, row, first, last, n, rowno, 1);

  // Terms of effectively linear columns outside the linear class are in
  // LinMin/LinMax already: their columns are held at their values while
  // the host bounds the nonlinear part.
  auto pinned = [&](int32_t e) {
    const int32_t t = u.Jact(e);
    return jt_is_efflin(t) && !jt_is_linear(t);
  };
  int32_t k = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    if (!pinned(e)) continue;
    const int32_t c = u.Cnum(e);
    ++k;
    p.BaseDMin(k) = p.DMin(c);
    p.BaseDMax(k) = p.DMax(c);
    p.DMin(c) = p.DMax(c) = u.Xusr(c);
  }
  callf_fdinterval(FunMin, FunMax, rowno, 1, n);
  // The derived bounds are put back even when the call failed: they are
  // part of the presolve's result.
  k = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    if (!pinned(e)) continue;
    const int32_t c = u.Cnum(e);
    ++k;
    p.DMin(c) = p.BaseDMin(k);
    p.DMax(c) = p.BaseDMax(k);
  }
  if (tmi.StopLevel != 0) return;
  if (FunMin > -tmi.RTMAXV) LhsMinVal += FunMin;
  if (FunMax < tmi.RTMAXV) LhsMaxVal += FunMax;
  if (tmi.LOTRIA >= 6) {
    doc_free(tmi, {"Interval limits of equation", row - tmi.IndexShift,
                   "FunMin=", FunMin, "FunMax=", FunMax,
                   "LhsMinVal=", LhsMinVal, "LhsMaxVal=", LhsMaxVal});
  }
}

void PresolveState::forcemax(int32_t kind, int32_t row) {
  forcerow(true, kind, row);
}

void PresolveState::forcemin(int32_t kind, int32_t row) {
  forcerow(false, kind, row);
}

void PresolveState::forcerow(bool upper, int32_t kind, int32_t row) {
  testlastused(row);
  // Each column to the bound that gives the limit: at the lower limit a
  // positive coefficient takes the lower bound, at the upper limit the
  // upper bound.
  for (int32_t e = tmi.TPI_F->Strw(row); e != 0; e = tmi.TPI_F->Rlnk(e)) {
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    const double a = u.RJac(u.JpC2R(e));
    if (!(a > 0.0) && !(a < 0.0)) continue;
    const bool to_lower = (a > 0.0) != upper;
    // A column forced onto a derived bound is known only to that bound's
    // room: rows that take its value allow for it in their verdicts.
    const int32_t c = u.Cnum(e);
    carry_fixing(c, bound_room(c, to_lower, row));
    if (tmi.AllocOK == 0) return;
    reportpreorder(to_lower ? kForcedLower : kForcedUpper, 0, u.Cnum(e));
    if (tmi.StopLevel != 0) return;
  }
  if (incycle(row)) {
    skipincycle(row);
    if (kind == kForcingInfeas) tmi.TPI->Return_Code = 3;
  }
  evalbase(row);
  if (tmi.StopLevel != 0) return;
  reportpreorder(kind, row, 0);
}

}  // namespace talvex
