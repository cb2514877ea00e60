// Acceptance of derived bounds: tolerance, snapping, storage with the
// producing row, re-filing of the column's rows, and the use stamps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "constr/constr.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kInfinite = 0, kLarge = 1, kSmall = 2;
// Targets of the re-filing beyond a class number.
constexpr int32_t kStay = 0, kRefileError = -1, kCountOrSlack = -2;

// Where a row of class k goes after a bound change of its column; `post`
// is the post flag of the element.
int32_t refile_target(int32_t k, int32_t change_case, bool post) {
  const bool small = change_case == kSmall;
  switch (k) {
    case kRC0: case kRCDefU: case kRCDefT:
      return kRefileError;
    case kRC1Nl: case kRC1NlSc:
      return small ? kStay : kRC1Uk;
    case kRC1NlTe:
      return small ? kRC1NlSc : kRC1Uk;
    case kRC1NlBad:
      return kRC1Uk;
    case kRC1LnBad:
      return kRC1Ln;
    case kRC2LnEqT:
      return kRC2LnEqU;
    case kRC2LnMoT:
      return kRC2LnMoU;
    case kRC2LnEqP: case kRCLPostU: case kRCLPostN: case kRCLPenU:
    case kRCLPenB:
      return post ? kRCnLnUt : kStay;
    case kRCLPostB:
      return post ? kRCnLnUt : small ? kStay : kRCLPostN;
    case kRC2LnMoP: case kRCMPostU: case kRCMPostN: case kRCMPenU:
    case kRCMPenB:
      return post ? kRCnMoUt : kStay;
    case kRCMPostB:
      return post ? kRCnMoUt : small ? kStay : kRCMPostN;
    case kRCnMoTe:
      return small ? kRCnMoSc : kRCnMoUt;
    case kRCnMoSc:
      return small ? kStay : kRCnMoUt;
    case kRCnNlTe: case kRCnNlT2: case kRCnNlT3: case kRCnNlSc:
      return small ? kStay : kRCnNlUt;
    case kRCnNlT4:
      return small ? kRCnNlSc : kRCnNlUt;
    case kRCNPostU: case kRCNPostN: case kRCNPenU: case kRCNPenB:
      return post ? kRCnUk : kStay;
    case kRCNPostB:
      return post ? kRCnUk : small ? kStay : kRCNPostN;
    case kRCnLnTe: case kRCnLnSc:
      return kCountOrSlack;
    case kRC1Uk: case kRC1Ln: case kRC1Mo: case kRC2LnEqU: case kRC2LnMoU:
    case kRCnUk: case kRCnLnUt: case kRCnMoUt: case kRCnNlUt: case kCWLimit:
    case kRCDense: case kRemRednd: case kRRemoved:
    // Parked rows stay parked: nothing takes a row out of Keep.
    case kKeep:
      return kStay;
    default:
      return kRefileError;
  }
}

std::string_view class_label(int32_t k) {
  if (k < 1 || k > kNumClasses) return "none";
  std::string_view s = classname[k - 1];
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

void PresolveState::testnewmin(int32_t row, int32_t col, double& newBound,
                               bool strong, double refSize, bool& changed,
                               bool exact) {
  testnewbound(false, row, col, newBound, strong, refSize, changed, exact);
}

void PresolveState::testnewmax(int32_t row, int32_t col, double& newBound,
                               bool strong, double refSize, bool& changed,
                               bool exact) {
  testnewbound(true, row, col, newBound, strong, refSize, changed, exact);
}

void PresolveState::testnewbound(bool upper, int32_t row, int32_t col,
                                 double& newBound, bool strong,
                                 double refSize, bool& changed, bool exact) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const char* const side = upper ? "upper" : "lower";
  // s turns the upper-bound case into the lower-bound one: s * bound is
  // raised by an improvement.
  const double s = upper ? -1.0 : 1.0;
  double& own = upper ? p.DMax(col) : p.DMin(col);
  const double other = upper ? p.DMin(col) : p.DMax(col);

  const double base = exact ? 0.0 : (strong ? 1.0 : 10.0) * tmi.SqrtEps;
  const double tol = base * std::max(1.0, realsize(refSize) / realsize(own));

  if (s * newBound > s * other) {
    if (s * newBound > s * other + tol) {
      if (upper) {
        doc_free(tmi, {"TestNewMax in col", col - shift, " NewMax=",
                           newBound, " is smaller than DMin=", other});
      } else {
        doc_free(tmi, {"TestNewMin in col", col - shift, " NewMin=",
                           newBound, " is larger than Dmax=", other});
      }
      tvsyse(tmi, upper ? kSyserrNewMaxCrosses : kSyserrNewMinCrosses, true);
      return;
    }
    newBound = other;
  }

  const bool trace = tmi.LOBNDT >= 2;
  const bool accepted = upper ? smaller(newBound, own, tol)
                              : greater(newBound, own, tol);
  if (!accepted) {
    if (s * newBound > s * u.Xusr(col)) {
      if (trace) {
        FmtText line;
        line.text("Equation").i(row - shift, 8)
            .text(" changes the current value of variable").i(col - shift, 8)
            .text(" from").e(u.Xusr(col), 18, 10, 1).text(" to").x(7)
            .e(newBound, 18, 10, 1)
            .put_work(tmi);
        tv2doc(tmi, 1);
      }
      u.Xusr(col) = newBound;
      testrootmove(col);
    }
    return;
  }

  changed = true;
  if (strong) {
    testlastused(row);
    (upper ? p.DMaxFrom(col) : p.DMinFrom(col)) = row;
  } else {
    // The postsolve hands the reduced cost of a column left at a weak
    // bound to the row that produced it.
    (upper ? p.WMaxFrom(col) : p.WMinFrom(col)) = row;
  }

  const double old = own;
  int32_t change_case;
  double diff = 0.0;
  if (old == -s * tmi.RTMAXV) {
    change_case = kInfinite;
  } else {
    diff = newBound - old;
    change_case = std::abs(diff) > LargeBoundChange * realsize(newBound)
                      ? kLarge
                      : kSmall;
  }
  if (trace) {
    FmtText line;
    line.text("Equation").i(row - shift, 8).text(" changes the ").text(side)
        .text(" bound on variable").i(col - shift, 8).text(" from");
    if (change_case == kInfinite) {
      line.text(upper ? "       +Inf       " : "       -Inf       ");
    } else {
      line.e(old, 18, 10, 1);
    }
    line.text(" to ").text(strong ? "strong" : " weak ").e(newBound, 18, 10, 1)
        .text(". Lrg=").text(change_case == kSmall ? "F" : "T")
        .put_work(tmi);
    tv2doc(tmi, 1);
  }

  if (!refilerows(upper, col, change_case, diff)) return;
  note_bound_room(upper, row, col);
  if (tmi.AllocOK == 0) return;

  own = strong ? newBound : newBound - s * tmi.SqrtEps * realsize(newBound);
  (upper ? p.StrMax(col) : p.StrMin(col)) = strong ? 1 : 0;

  if (s * newBound > s * u.Xusr(col)) {
    if (trace) {
      FmtText line;
      line.text("Equation").i(row - shift, 8)
          .text(" changes the current value of variable").i(col - shift, 8);
      if (isclose(u.Xusr(col), newBound, tmi.TinyTol)) {
        line.text(" marginally to new ").text(side).text(" bound");
      } else {
        line.text(" from").e(u.Xusr(col), 18, 10, 1).text(" to").x(7)
            .e(newBound, 18, 10, 1);
      }
      line.put_work(tmi);
      tv2doc(tmi, 1);
    }
    u.Xusr(col) = newBound;
    testrootmove(col);
  }
}

void PresolveState::testrootmove(int32_t col) {
  // After a root chosen from the start point a derived bound can move a
  // value far out (a square of the root's far value bounds a linear term),
  // and the column's other rows pass the value limit there. The point is
  // the loop's own: it ends, and the entry runs it again without such roots
  // before any evaluation reports the overflow as a fatal error.
  if (!ModelKept || tmi.TPI->PreUnique != 0 || RootOverflow ||
      tmi.TUM->LinearModel != 0 || tmi.StopLevel != 0)
    return;
  RootOverflow = columnrows(col, false) == OwnPoint::kPastLimit;
}

bool PresolveState::refilerows(bool upper, int32_t col, int32_t change_case,
                               double diff) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e) {
    const int32_t r = u.Rnum(e);
    const int32_t t = u.Jact(e);
    bool post;
    if (change_case == kInfinite) {
      post = t >= 0 && t < kNumJacTypes && jt_post[t] != 0;
      if (post) u.Jact(e) = jt_linclass[t] != 0 ? kJtLinear : kJtConst;
    } else {
      post = t == kJtImpFre || t == kJtNimpFr;
      if (post) u.Jact(e) = t == kJtImpFre ? kJtLinear : kJtConst;
    }
    const int32_t k = p.RClass(r);
    const int32_t target = refile_target(k, change_case, post);
    if (target == kRefileError) {
      doc_free(tmi, {upper ? "Error in TestNewMax in row"
                               : "Error in TestNewMin in row",
                         r - tmi.IndexShift, " with Class=", class_label(k)});
      const bool inf = change_case == kInfinite;
      tvsyse(tmi,
             upper ? (inf ? kSyserrMaxRefileInf : kSyserrMaxRefile)
                   : (inf ? kSyserrMinRefileInf : kSyserrMinRefile),
             true);
      return false;
    }
    if (target == kStay) continue;
    if (target != kCountOrSlack) {
      reclass(r, target);
      continue;
    }
    // A linear row tested for its limits: the coefficient's sign (turned for
    // an upper bound) says which activity limit the bound acts on.
    const double a = u.RJac(u.JpC2R(e));
    const double sa = upper ? -a : a;
    if (sa == 0.0) continue;
    int32_t& inf = sa < 0.0 ? p.MaxInf(r) : p.MinInf(r);
    if (change_case == kInfinite) {
      inf -= 1;
      if (inf <= 1) reclass(r, kRCnLnUt);
    } else if (inf == 0) {
      double& slack = sa < 0.0 ? p.MaxSlck(r) : p.MinSlck(r);
      slack -= std::abs(a * diff);
      if (slack <= 0.0) reclass(r, kRCnLnUt);
    }
  }
  return true;
}

void PresolveState::testlastused(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (p.LastUsed(row) == UseCounter) return;
  const IView& cnum = tmi.TUM_F->Cnum;
  int32_t best = 0, stamp = 0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t c = cnum(e);
    for (const int32_t s : {p.DMinFrom(c), p.DMaxFrom(c)}) {
      if (s != row && s >= 1 && p.LastUsed(s) > stamp) {
        best = s;
        stamp = p.LastUsed(s);
      }
    }
  }
  p.PrevUsed(row) = best;
  UseCounter += 1;
  p.LastUsed(row) = UseCounter;
}

bool PresolveState::ownbound(int32_t row, int32_t col, bool upper) const {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if ((upper ? p.DMaxFrom(col) : p.DMinFrom(col)) == row) return true;
  const bool strong = (upper ? p.StrMax(col) : p.StrMin(col)) != 0;
  return !strong && (upper ? p.WMaxFrom(col) : p.WMinFrom(col)) == row;
}

bool PresolveState::rounding_counts(double bound, double err) {
  // Share of a bound's size beyond which its rounding error counts.
  constexpr double kRoundShare = 0x1p-40;
  return err > kRoundShare * realsize(bound);
}

bool PresolveState::loosen(double& bound, double err, bool upper) {
  // Beyond this share of a bound's size the bound is too coarse to be
  // strong.
  constexpr double kWeakShare = 0x1p-26;
  if (!rounding_counts(bound, err)) return false;
  const bool coarse = err > kWeakShare * realsize(bound);
  bound += upper ? err : -err;
  return coarse;
}

bool PresolveState::settlecrossing(const char* who, int32_t row, int32_t col,
                                   double a, bool upper, double& bound,
                                   double tol) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const double other = upper ? p.DMin(col) : p.DMax(col);
  if (!(upper ? bound < other : bound > other)) return true;
  if (std::fabs(a * (bound - other)) <= tol) {
    bound = other;
    return true;
  }
  if (tmi.LOTRIA >= 1) {
    doc_free(tmi, {who, "in row", row - tmi.IndexShift, ": the bound", bound,
                   "on column", col - tmi.IndexShift,
                   "lies beyond its other bound", other, ": Infeasible."});
  }
  reportpreorder(kWForcingInfeas, row, 0);
  return false;
}

double PresolveState::rhs_error(int32_t row, double t1, double t2) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t len = u.Stlr(row + 1) - u.Stlr(row) + 2;
  const double mag = std::fabs(u.Gres(row)) + std::fabs(u.Fval(row)) +
                     std::fabs(t1) + std::fabs(t2) + len * rowsize(tmi, row);
  return (len + 2) * tmi.MachEps * mag;
}

double PresolveState::carried_error(int32_t row, int32_t skip) {
  const RView& val_err = tmi.TPI_F->ValErr;
  if (!val_err.associated()) return 0.0;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  double err = 0.0;
  for (int32_t k = u.Stlr(row); k < u.Stlr(row + 1); ++k) {
    const int32_t c = u.Rcnu(k);
    if (c != skip && c <= n) err += std::abs(u.RJac(k)) * val_err(c);
  }
  return err;
}

bool PresolveState::error_breaks_row(int32_t from, int32_t col,
                                     double err) {
  constexpr int32_t kGreatr = 1, kLess = 2;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t k = u.Stcl(col); k < u.Stcl(col + 1); ++k) {
    const int32_t r = u.Rnum(k);
    if (r == from || !binding_row(r)) continue;
    const double a = u.RJac(u.JpC2R(k));
    const double shift = std::abs(a) * err;
    // The row's size at the solution is at least its right-hand side and
    // the terms of col and of the fixed columns; the terms of the others
    // may be far larger at the current point than there. Most rows pass on
    // the right-hand side and col's term alone, without a walk over the
    // row.
    const double least = std::max({tmi.RTMINS, std::abs(u.Rhsv(r)),
                                   std::abs(a * u.Xusr(col))});
    if (shift <= tmi.RTNWTR * least) continue;
    // The error may push the row either way; a side the row is not bound
    // on takes it up in its slack. Each column that no other row binds
    // moves the row from the current point within the column's range.
    const double tol = tmi.RTNWTR * fixed_size(r, col);
    const int32_t type = u.Rowt(r);
    double rise = type == kLess ? kInf : tol;
    double fall = type == kGreatr ? kInf : tol;
    for (int32_t e = p.Strw(r); e != 0; e = p.Rlnk(e)) {
      const int32_t j = u.Cnum(e);
      if (j == col || p.FixedCol(j) != 0 || bound_rows(j) != 1) continue;
      const double lo = p.DMin(j), up = p.DMax(j);
      const double x = std::min(std::max(u.Xusr(j), lo), up);
      const double aj = u.RJac(u.JpC2R(e));
      const double more = up < tmi.RTMAXV ? std::abs(aj) * (up - x) : kInf;
      const double less = lo > -tmi.RTMAXV ? std::abs(aj) * (x - lo) : kInf;
      rise += aj > 0.0 ? more : less;
      fall += aj > 0.0 ? less : more;
    }
    if (shift > std::min(rise, fall)) return true;
  }
  return false;
}

double PresolveState::fixed_size(int32_t row, int32_t col) const {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  double size = std::max(tmi.RTMINS, std::abs(u.Rhsv(row)));
  for (int32_t k = u.Stlr(row); k < u.Stlr(row + 1); ++k) {
    const int32_t j = u.Rcnu(k);
    if (j == col || p.FixedCol(j) != 0)
      size = std::max(size, std::abs(u.RJac(k) * u.Xusr(j)));
  }
  return size;
}

int32_t PresolveState::bound_rows(int32_t col) const {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  int32_t count = 0;
  for (int32_t k = u.Stcl(col); k < u.Stcl(col + 1); ++k)
    if (binding_row(u.Rnum(k))) ++count;
  return count;
}

bool PresolveState::binding_row(int32_t row) const {
  constexpr int32_t kNonBnd = 3;
  const int32_t cls = tmi.TPI_F->RClass(row);
  return cls != kRRemoved && cls != kRemRednd &&
         tmi.TUM_F->Rowt(row) != kNonBnd;
}

double PresolveState::fixing_error(int32_t row, int32_t skip) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const RView& fix_err = tmi.TPI_F->FixErr;
  const int32_t n = tmi.TUM->NumVar;
  double err = 0.0;
  for (int32_t k = u.Stlr(row); k < u.Stlr(row + 1); ++k) {
    const int32_t c = u.Rcnu(k);
    if (c == skip || c > n) continue;
    double e = fix_err.associated() ? fix_err(c) : 0.0;
    if (u.Xmin(c) < u.Xmax(c) && isclose(u.Xmin(c), u.Xmax(c), tmi.RTBNDT))
      e += u.Xmax(c) - u.Xmin(c);
    err += std::abs(u.RJac(k)) * e;
  }
  return err;
}

double PresolveState::derived_room(int32_t row, bool upper_limit,
                                   int32_t skip) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (!p.DMinErr.associated()) return 0.0;
  double room = 0.0;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    if (!jt_is_efflin(u.Jact(e))) continue;
    const int32_t c = u.Cnum(e);
    if (c == skip) continue;
    const double a = u.RJac(u.JpC2R(e));
    if (!(a > 0.0) && !(a < 0.0)) continue;
    const bool dmin = (a > 0.0) != upper_limit;
    room += std::abs(a) * bound_room(c, dmin, row);
  }
  return room;
}

double PresolveState::bound_room(int32_t c, bool dmin, int32_t row) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (!p.DMinErr.associated()) return 0.0;
  if (dmin ? p.DMin(c) == u.Xmin(c) : p.DMax(c) == u.Xmax(c)) return 0.0;
  const bool strong = (dmin ? p.StrMin(c) : p.StrMax(c)) != 0;
  const int32_t from = strong ? (dmin ? p.DMinFrom(c) : p.DMaxFrom(c))
                              : (dmin ? p.WMinFrom(c) : p.WMaxFrom(c));
  if (from < 1 || from == row) return 0.0;
  return dmin ? p.DMinErr(c) : p.DMaxErr(c);
}

void PresolveState::note_bound_room(bool upper, int32_t row, int32_t col) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // A row's tolerance needs its right-hand side; a model handed over
  // without row values has no room to record.
  if (row < 1 || col > tmi.TUM->NumVar || !u.Rhsv.associated()) return;
  if (!tmi.TPI_F->DMinErr.associated()) {
    const int32_t n = tmi.TUM->NumVar;
    allocate_rvec(tmi, tpi::DMinErr, n);
    allocate_rvec(tmi, tpi::DMaxErr, n);
    if (tmi.AllocOK == 0) return;
    clear_rvec(tmi, tmi.TPI->DMinErr);
    clear_rvec(tmi, tmi.TPI->DMaxErr);
  }
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  double a = 0.0;
  for (int32_t k = u.Stlr(row); k < u.Stlr(row + 1); ++k)
    if (u.Rcnu(k) == col) a = u.RJac(k);
  double room = 0.0;
  if (a > 0.0 || a < 0.0) {
    // The producing row's limit that gave the bound: a lower bound of col
    // comes from its upper limit where col's coefficient is positive.
    room = (tmi.RTNWTR * rowsize(tmi, row) +
            derived_room(row, upper != (a > 0.0), col)) /
           std::abs(a);
  }
  (upper ? p.DMaxErr(col) : p.DMinErr(col)) = room;
}

void PresolveState::carry_fixing(int32_t c, double err) {
  if (!(err > 0.0) || c > tmi.TUM->NumVar) return;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (!p.FixErr.associated()) {
    allocate_rvec(tmi, tpi::FixErr, tmi.TUM->NumVar);
    if (tmi.AllocOK == 0) return;
    clear_rvec(tmi, tmi.TPI->FixErr);
  }
  p.FixErr(c) = err;
}

bool PresolveState::transfer_at_use(int32_t row, int32_t colFrom, double aFrom,
                                    double b, int32_t colTo, double aTo,
                                    double& v, double& err) {
  if (!rounding_counts(v, err) || !(std::abs(b) < tmi.RTMAXV) ||
      !(std::abs(v) < tmi.RTMAXV))
    return true;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const double x_from = u.Xusr(colFrom), x_to = u.Xusr(colTo);
  const double g = u.Gres(row), fval = u.Fval(row);
  const int32_t failed = tmi.Eval_Failed, ignore = tmi.IgnoreError;
  u.Xusr(colFrom) = b;
  u.Xusr(colTo) = v;
  // A trial point: its value alone, and an evaluation error there is
  // neither reported nor counted. The one-row list borrows the first entry
  // of IWorkR, which may hold the caller's list.
  tmi.IgnoreError = 1;
  const IView& list = tmi.TPI_F->IWorkR;
  const int32_t listed = list(1);
  list(1) = row;
  residual_usr(tmi, list, 1, 1);
  list(1) = listed;
  tmi.IgnoreError = ignore;
  const bool go_on = tmi.StopLevel == 0;
  if (go_on && tmi.Eval_Failed == 0) {
    chargeeval(row);
    const double moved = v - u.Gres(row) / aTo;
    const double at_use =
        (rhs_error(row, aFrom * b, aTo * v) +
         2.0 * tmi.MachEps * (std::abs(aFrom * b) + std::abs(aTo * moved))) /
        std::abs(aTo);
    if (at_use < err && std::isfinite(moved)) {
      v = moved;
      err = at_use;
    }
  }
  // The trial leaves no trace; a failed evaluation there leaves the bound
  // as it was measured.
  tmi.Eval_Failed = failed;
  u.Xusr(colFrom) = x_from;
  u.Xusr(colTo) = x_to;
  u.Gres(row) = g;
  u.Fval(row) = fval;
  return go_on;
}

}  // namespace talvex
