// Activity limits of the linear part of a nonlinear row, and bounds on the
// row's monotone variables from one-variable solves at the corners of the
// box where the row is smallest and largest.
#include <cmath>
#include <cstdint>

#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {


bool is_monotone(int32_t t) { return t == kJtIncr || t == kJtDecr; }

}  // namespace

void PresolveState::complimitsnl(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t slack = tmi.TUM->NumVar + row;
  const double rhs = u.Rhsv(row);
  int32_t& min_inf = p.MinInf(row);
  int32_t& max_inf = p.MaxInf(row);
  min_inf = max_inf = 0;
  LhsMinVal = LhsMaxVal = -rhs;
  switch (u.Rowt(row)) {
    case 2:  // Less: the slack has no upper limit
      max_inf = 1;
      break;
    case 1:  // Greatr: no lower limit
      min_inf = 1;
      break;
    case 0:
    case 4:
      LhsMinVal = u.Xmin(slack) - rhs;
      LhsMaxVal = u.Xmax(slack) - rhs;
      break;
    default:
      doc_free(tmi, {"Unknown RowType=", u.Rowt(row),
                     " in CompLimitsNl for row=", row - tmi.IndexShift});
      tvsyse(tmi, kSyserrLimitsRowType, true);
      return;
  }
  const double inf = tmi.RTMAXV;
  const int32_t first = u.Stlr(row);
  for (int32_t g = first; g < first + u.Lnlr(row); ++g) {
    const int32_t c = u.Rcnu(g);
    const double a = u.RJac(g);
    const double lo = p.DMin(c), up = p.DMax(c);
    const bool lo_inf = lo <= -inf, up_inf = up >= inf;
    if (lo_inf && up_inf) {
      // Both sides are unbounded: the rest cannot make them finite.
      ++min_inf;
      ++max_inf;
      return;
    }
    if (lo_inf != up_inf) {
      // One finite bound: it limits one side, the other side is infinite.
      const double b = lo_inf ? up : lo;
      const bool to_max = (a > 0.0) == lo_inf;
      (to_max ? LhsMaxVal : LhsMinVal) += a * b;
      ++(to_max ? min_inf : max_inf);
    } else if (a > 0.0) {
      LhsMinVal += a * lo;
      LhsMaxVal += a * up;
    } else {
      LhsMinVal += a * up;
      LhsMaxVal += a * lo;
    }
  }
  if (tmi.LOBNDT >= 8) {
    doc_free(tmi, {"CompLimitsNl for row", row - tmi.IndexShift});
    doc_free(tmi, {"MinInf=", min_inf, "LhsMinVal=", LhsMinVal});
    doc_free(tmi, {"MaxInf=", max_inf, "LhsMaxVal=", LhsMaxVal});
  }
}

void PresolveState::testnllimits(int32_t row) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t min_inf = p.MinInf(row), max_inf = p.MaxInf(row);
  if (min_inf >= 1 && max_inf >= 1) {
    if (tmi.LOBNDT >= 4)
      doc_free(tmi, {"Skipping TestNlLimits. No good linear bounds."});
    return;
  }
  if (tmi.LOBNDT >= 4) {
    doc_free(tmi, {"TestNlLimits for row", row - tmi.IndexShift,
                   "MinInf=", min_inf, "MaxInf=", max_inf});
  }
  savepoint(row);
  tmi.TUM_F->Xusr(tmi.TUM->NumVar + row) = 0.0;
  if (min_inf == 0 && !nlcorner(row, false)) return;
  if (max_inf == 0 && !nlcorner(row, true)) return;
  // Back to the saved point, moved only as far as the new bounds require.
  tmi.IgnoreError = 1;
  restorepoint(row);
  tmi.IgnoreError = 0;
}

bool PresolveState::nlcorner(int32_t row, bool high) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const char* const corner = high ? "HighCornerPoint" : "LowCornerPoint";

  // Every column where the row is smallest (largest at the high corner).
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t c = u.Cnum(e);
    const int32_t t = u.Jact(e);
    if (jt_is_efflin(t)) {
      const double a = u.RJac(u.JpC2R(e));
      if (a > 0.0) u.Xusr(c) = high ? p.DMax(c) : p.DMin(c);
      if (a < 0.0) u.Xusr(c) = high ? p.DMin(c) : p.DMax(c);
    } else if (is_monotone(t)) {
      u.Xusr(c) = (t == kJtIncr) == high ? p.DMax(c) : p.DMin(c);
    } else {
      doc_free(tmi, {"Unexpected JT_type in ", corner, " =", t,
                     " Icol=", c - shift, " and Link=", e});
      tvsyse(tmi, high ? kSyserrHighCornerType : kSyserrLowCornerType, true);
      return false;
    }
  }

  // The row's value there, unless the limit test found it unbounded. A
  // corner where the row cannot be evaluated counts as unbounded too: its
  // residual would be one left from another point.
  tmi.IgnoreError = 1;
  const double unbounded = high ? tmi.RTMAXV : -tmi.RTMAXV;
  double g0 = unbounded;
  if (high ? FunMax < tmi.RTMAXV : FunMin > -tmi.RTMAXV) {
    evalbase(row);
    if (tmi.StopLevel != 0) return false;
    if (tmi.Eval_Failed != 0) {
      tmi.Eval_Failed = 0;
    } else {
      g0 = u.Gres(row);
      RowSize = rowsize(tmi, row);
    }
  }
  if (tmi.LOBNDT >= 5) doc_free(tmi, {corner, " has function value=", g0});

  // One solve per monotone column, the others at the corner.
  int32_t k = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t t = u.Jact(e);
    if (!is_monotone(t)) continue;
    ++k;
    const int32_t c = u.Cnum(e);
    const double x = u.Xusr(c);
    u.Gres(row) = g0;
    bool no_root = false;
    double root = 0.0, g = 0.0;
    solvemono(row, c, u.JpC2R(e), t == kJtIncr ? 1.0 : -1.0, no_root, root, g);
    if (tmi.StopLevel != 0) return false;
    if (!no_root) {
      p.SolBound(k) = root;
      p.SolStrong(k) = nlrootstrong(row, c, high) ? 1 : 0;
      if (tmi.StopLevel != 0) return false;
      if (tmi.LOBNDT >= 5) {
        doc_free(tmi, {"Derived bound on variable", c - shift,
                       "SolBound=", root, "SolStrong=", p.SolStrong(k) != 0});
      }
    } else {
      // The opposite bound: an offer that changes nothing.
      p.SolBound(k) = (t == kJtIncr) == high ? p.DMin(c) : p.DMax(c);
      p.SolStrong(k) = 0;
      if (tmi.LOBNDT >= 5)
        doc_free(tmi, {"No derived bound for variable", c - shift});
    }
    u.Xusr(c) = x;
  }

  // The offers: an increasing column is bounded above at the low corner
  // and below at the high corner, a decreasing one the other way.
  k = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t t = u.Jact(e);
    if (!is_monotone(t)) continue;
    ++k;
    const int32_t c = u.Cnum(e);
    double bound = p.SolBound(k);
    const bool strong = p.SolStrong(k) != 0;
    bool changed = false;
    if ((t == kJtIncr) != high) {
      testnewmax(row, c, bound, strong, u.Xusr(c), changed);
    } else {
      testnewmin(row, c, bound, strong, u.Xusr(c), changed);
    }
    p.SolBound(k) = bound;
    if (tmi.StopLevel != 0) return false;
  }
  tmi.IgnoreError = 0;
  return true;
}

bool PresolveState::nlrootstrong(int32_t row, int32_t col, bool high) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  bool strong = true;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t c = u.Cnum(e);
    const int32_t t = u.Jact(e);
    if (!jt_is_efflin(t) && !is_monotone(t)) {
      doc_free(tmi, {high ? "Unexpected JT_type in TestMaxNStrong ="
                          : "Unexpected JT_type in TestMinNStrong =",
                     t, " Irow=", row - tmi.IndexShift,
                     " Icol=", c - tmi.IndexShift, " and Link=", e});
      tvsyse(tmi, kSyserrStrengthType, true);
      return false;
    }
    if (std::fabs(u.RJac(u.JpC2R(e))) < tmi.RTPIVA) strong = false;
    // Another monotone column on a weak bound weakens the corner.
    if (c != col && is_monotone(t)) {
      const bool at_upper = (t == kJtIncr) == high;
      if ((at_upper ? p.StrMax(c) : p.StrMin(c)) == 0) strong = false;
    }
  }
  return strong;
}

}  // namespace talvex
