// Parallel linear rows: rows that are nonzero multiples of each other over
// the columns still in play are grouped by splitting on the columns
// (shortest first) and on their scaled coefficients; each group of two or
// more is reduced to one row, which may become an equality or a range made
// of the group's two tightest rows. Contradicting bounds make the model
// infeasible.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "constr/constr.h"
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

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2, kRange = 4;

// Largest number of elements of a column of the user model.
int32_t longest_column(const Talvex_Model_Info& tmi) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  int32_t longest = 1;
  for (int32_t j = 1; j <= tmi.TUM->NumVar; ++j)
    longest = std::max(longest, u.Stcl(j + 1) - u.Stcl(j));
  return longest;
}

}  // namespace

bool PresolveState::ident_acquire(int32_t maxcol) {
  const int32_t m = tmi.TUM->NumCon;
  allocate_int(tmi, tpi::GroupID, m);
  allocate_int(tmi, tpi::GroupCount, m);
  allocate_int(tmi, tpi::GroupMap, m);
  allocate_int(tmi, tpi::GroupTouched, m);
  allocate_int(tmi, tpi::RowID, maxcol);
  if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return false;
  reuse_rvec(tmi, tum::Xmrg, tpi::ScaledJac);
  reuse_rvec(tmi, tpi::RelPivot, tpi::RowSize);
  reuse_int(tmi, tpi::IWorkR, tpi::GroupList);
  if (tmi.StopLevel != 0) return false;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  clears_int(tmi, p.GroupCount, m);
  clears_int(tmi, p.GroupTouched, m);
  return true;
}

void PresolveState::ident_release(int32_t maxcol) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  // The lenders expect their storage as they left it: Xmrg and RelPivot
  // are read as cleared.
  if (tpi.ScaledJac.Storage != nullptr) {
    clears_rvec(tmi, tpi.ScaledJac, std::min(maxcol, tpi.ScaledJac.Length));
    reuse_rvec(tmi, tpi::ScaledJac, tum::Xmrg);
    p.ScaledJac.clear();
  }
  if (tpi.RowSize.Storage != nullptr) {
    clear_rvec(tmi, tpi.RowSize);
    reuse_rvec(tmi, tpi::RowSize, tpi::RelPivot);
    p.RowSize.clear();
  }
  if (p.GroupList.base != nullptr) reuse_int(tmi, tpi::GroupList, tpi::IWorkR);
  deallocate_int(tmi, tpi::RowID, false);
  deallocate_int(tmi, tpi::GroupTouched, false);
  deallocate_int(tmi, tpi::GroupMap, false);
  deallocate_int(tmi, tpi::GroupCount, false);
  deallocate_int(tmi, tpi::GroupID, false);
}

bool PresolveState::ident_new_group(int32_t& g) {
  if (NumGroups >= tmi.TUM->NumCon) {
    doc_free(tmi, {"IdenticalConstraints: more groups than rows:",
                   NumGroups + 1});
    tvsyse(tmi, kSyserrIdentGroups, true);
    return false;
  }
  g = ++NumGroups;
  tmi.TPI_F->GroupCount(g) = 0;
  return true;
}

bool PresolveState::ident_initial_groups() {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t m = tmi.TUM->NumCon;
  NumGroups = 0;
  int32_t shared = 0;
  for (int32_t i = 1; i <= m; ++i) {
    int32_t g = 0;
    if (linrow[p.RClass(i) - 1] != 0) {
      if (p.Rcnt(i) < 2) {
        doc_free(tmi, {"IdenticalConstraints: Row", i - tmi.IndexShift,
                       "has Rcnt=", p.Rcnt(i)});
        tvsyse(tmi, kSyserrIdentRcnt, true);
        return false;
      }
      // The signed coefficient of largest magnitude in play.
      double size = 0.0;
      for (int32_t e = u.Stlr(i); e < u.Stlr(i + 1); ++e) {
        if (p.Col2Order(u.Rcnu(e)) != 0) continue;
        if (std::abs(u.RJac(e)) > std::abs(size)) size = u.RJac(e);
      }
      p.RowSize(i) = size;
      // A row without a nonzero coefficient cannot be scaled: it stays
      // alone, so nothing is divided by zero.
      if (size != 0.0) {
        if (shared == 0 && !ident_new_group(shared)) return false;
        g = shared;
      }
    }
    if (g == 0 && !ident_new_group(g)) return false;
    p.GroupID(i) = g;
    p.GroupCount(g) += 1;
  }
  if (tmi.LOTRIA > 3) {
    doc_free(tmi, {"IdenticalConstraints: The initial groups:"});
    for (int32_t i = 1; i <= m; ++i)
      doc_free(tmi, {"GroupID(", i - tmi.IndexShift, ")=", p.GroupID(i)});
    for (int32_t g = 1; g <= NumGroups; ++g)
      doc_free(tmi, {"GroupCount(", g, ")=", p.GroupCount(g)});
  }
  return true;
}

bool PresolveState::ident_split_column(int32_t j) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t first = u.Stcl(j), last = u.Stcl(j + 1) - 1;
  // Split by occurrence: the rows of j leave the groups they only partly
  // fill.
  int32_t listed = 0;
  for (int32_t e = first; e <= last; ++e) {
    const int32_t g = p.GroupID(u.Rnum(e));
    if (p.GroupTouched(g) == 0) p.GroupList(++listed) = g;
    p.GroupTouched(g) += 1;
  }
  for (int32_t k = 1; k <= listed; ++k) {
    const int32_t g = p.GroupList(k);
    int32_t to = g;
    if (p.GroupTouched(g) != p.GroupCount(g)) {
      if (!ident_new_group(to)) return false;
      p.GroupCount(to) = p.GroupTouched(g);
      p.GroupCount(g) -= p.GroupTouched(g);
    }
    p.GroupMap(g) = to;
    p.GroupTouched(g) = 0;
  }
  for (int32_t e = first; e <= last; ++e) {
    const int32_t r = u.Rnum(e);
    p.GroupID(r) = p.GroupMap(p.GroupID(r));
  }
  for (int32_t k = 1; k <= listed; ++k)
    p.GroupList(k) = p.GroupMap(p.GroupList(k));

  // Split by value: one slice of RowID/ScaledJac per group of two or more,
  // GroupTouched its fill position and GroupMap its end.
  int32_t end = 0;
  for (int32_t k = 1; k <= listed; ++k) {
    const int32_t g = p.GroupList(k);
    if (p.GroupCount(g) < 2) continue;
    p.GroupTouched(g) = end + 1;
    end += p.GroupCount(g);
    p.GroupMap(g) = end;
  }
  if (end == 0) return true;
  for (int32_t e = first; e <= last; ++e) {
    const int32_t r = u.Rnum(e);
    const int32_t g = p.GroupID(r);
    if (p.GroupCount(g) < 2) continue;
    const int32_t at = p.GroupTouched(g)++;
    p.RowID(at) = r;
    p.ScaledJac(at) = u.RJac(u.JpC2R(e)) / p.RowSize(r);
  }
  const double eps = tmi.MachEps;
  for (int32_t k = 1; k <= listed; ++k) {
    const int32_t g = p.GroupList(k);
    if (p.GroupCount(g) < 2) continue;
    p.GroupTouched(g) = 0;
    const int32_t hi = p.GroupMap(g), lo = hi - p.GroupCount(g) + 1;
    // Neighbours are exchanged only when the first is greater beyond the
    // tolerance, so values within it keep their order; the tolerant
    // comparison is no strict ordering, hence no library sort.
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (int32_t a = lo; a < hi; ++a) {
        if (greater(p.ScaledJac(a), p.ScaledJac(a + 1), eps)) {
          std::swap(p.ScaledJac(a), p.ScaledJac(a + 1));
          std::swap(p.RowID(a), p.RowID(a + 1));
          swapped = true;
        }
      }
    }
    int32_t run = g;
    for (int32_t a = lo + 1; a <= hi; ++a) {
      if (!isclose(p.ScaledJac(a), p.ScaledJac(a - 1), eps) &&
          !ident_new_group(run))
        return false;
      if (run == g) continue;
      p.GroupID(p.RowID(a)) = run;
      p.GroupCount(run) += 1;
      p.GroupCount(g) -= 1;
    }
  }
  return true;
}

void PresolveState::identicalconstraints() {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t m = tmi.TUM->NumCon, n = tmi.TUM->NumVar;
  if (m - tpi.NumPreRow - tpi.NumPostRow <= 1) return;
  if (tmi.FVFORALL != 0) {
    if (tmi.LOTRIA >= 2)
      doc_free(tmi, {"Skipping IdenticalConstraints: FVForAll is on."});
    return;
  }
  if (tmi.DORANGE == 0) {
    if (tmi.LOTRIA >= 2)
      doc_free(tmi, {"Skipping IdenticalConstraints: DORange is false."});
    return;
  }
  if (tmi.LOTRIA >= 2) doc_free(tmi, {"Calling IdenticalConstraints."});
  const int32_t maxcol = longest_column(tmi);
  if (!ident_acquire(maxcol) || !ident_initial_groups()) {
    ident_release(maxcol);
    return;
  }

  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // Columns in play by bands of increasing length, index order within.
  const int32_t inplay = n - tpi.NumPreCol - tpi.NumPostCol;
  int32_t taken = 0;
  for (int32_t lo = 0, hi = 1;
       taken < inplay && NumGroups < m && lo <= maxcol;
       lo = hi + 1, hi = std::max(1, 3 * lo / 2)) {
    for (int32_t j = 1; j <= n && NumGroups < m; ++j) {
      const int32_t len = u.Stcl(j + 1) - u.Stcl(j);
      if (p.Col2Order(j) != 0 || len < lo || len > hi) continue;
      ++taken;
      if (!ident_split_column(j)) {
        ident_release(maxcol);
        return;
      }
    }
  }

  if (NumGroups < m) {
    if (tmi.LOTRIA > 3) {
      doc_free(tmi, {"The final groups:"});
      for (int32_t i = 1; i <= m; ++i)
        doc_free(tmi, {"GroupID(", i - tmi.IndexShift, ")=", p.GroupID(i)});
    }
    // Rows of each group in increasing index: GroupList(g) the first,
    // GroupMap(r) the next (0: last).
    clears_int(tmi, p.GroupList, NumGroups);
    for (int32_t r = m; r >= 1; --r) {
      p.GroupMap(r) = p.GroupList(p.GroupID(r));
      p.GroupList(p.GroupID(r)) = r;
    }
    // Residuals and derivatives of every row in play; GroupTouched is
    // free by now and holds the list.
    int32_t count = 0;
    for (int32_t k = tpi.NumPreRow + 1; k <= m - tpi.NumPostRow; ++k)
      p.GroupTouched(++count) = p.Order2Row(k);
    residual_usr(tmi, p.GroupTouched, count, 1);
    if (tmi.StopLevel == 0) deriv_usr(tmi, p.GroupTouched, count);
    if (tmi.StopLevel != 0) {
      ident_release(maxcol);
      return;
    }
    for (int32_t g = 1; g <= NumGroups; ++g) {
      if (p.GroupCount(g) < 2) continue;
      ident_process_group(g, p.GroupCount(g));
      if (tmi.StopLevel != 0 || tpi.Return_Code == 1) break;
    }
  }
  ident_release(maxcol);
}

void PresolveState::ident_process_group(int32_t g, int32_t count) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar, shift = tmi.IndexShift;
  const double eps = tmi.MachEps;
  const bool trace = tmi.LOTRIA > 5;
  if (trace)
    doc_free(tmi, {"Inside ProcessGroup for Group=", g, "with count=", count});
  double RhsMin = std::numeric_limits<double>::lowest();
  double RhsMax = std::numeric_limits<double>::max();
  double RRhsMax = 0.0, RrhsMin = 0.0, MinSize = 0.0, MaxSize = 0.0;
  int32_t RowMin = 0, RowMax = 0, RowEq = 0;
  for (int32_t r = p.GroupList(g); r != 0; r = p.GroupMap(r)) {
    const double S = p.RowSize(r);
    const int32_t slack = n + r;
    // The right-hand side with the fixed columns carried over, from the
    // row's own constants: taken as slack - Gres + the terms in play, it
    // would cancel a far start's large slack and terms and keep their
    // rounding, which can exceed the distance between two rows here.
    // (The residual holds every linear term: the host's values are not
    // asked for every row here.)
    double rhs = u.Rhsv(r) - u.Fval(r);
    for (int32_t e = u.Stlr(r); e < u.Stlr(r + 1); ++e) {
      const int32_t c = u.Rcnu(e);
      if (c <= n && p.Col2Order(c) != 0) rhs -= u.RJac(e) * u.Xusr(c);
    }
    const double scaled = rhs / S;
    const int32_t type = u.Rowt(r);
    if (trace)
      doc_free(tmi, {"Row", r - shift, "RowSize=", S, "type=", type,
                     "RhsScaled=", scaled});
    bool has_up = false, has_lo = false;
    double up = scaled, lo = scaled;
    switch (type) {
      case kEqual:
        has_up = has_lo = true;
        break;
      case kGreatr:
        (S >= 0.0 ? has_lo : has_up) = true;
        break;
      case kLess:
        (S > 0.0 ? has_up : has_lo) = true;
        break;
      case kRange: {
        const double a = scaled - u.Xmax(slack) / S;
        const double b = scaled - u.Xmin(slack) / S;
        lo = std::min(a, b);
        up = std::max(a, b);
        has_up = has_lo = true;
        break;
      }
      default:
        doc_free(tmi, {"In ProcessGroup. Unexpected Rowtype=", type,
                       "in row", r - shift});
        tvsyse(tmi, kSyserrIdentRowType, true);
        return;
    }
    const double size = std::abs(S);
    bool took_up = false, took_lo = false;
    if (has_up && (smaller(up, RhsMax, eps) ||
                   (isclose(up, RhsMax, eps) && size > MaxSize))) {
      RowMax = r;
      RhsMax = up;
      MaxSize = size;
      RRhsMax = scaled;
      took_up = true;
    }
    if (has_lo && (greater(lo, RhsMin, eps) ||
                   (isclose(lo, RhsMin, eps) && size > MinSize))) {
      RowMin = r;
      RhsMin = lo;
      MinSize = size;
      RrhsMin = scaled;
      took_lo = true;
    }
    if (type == kEqual && ((took_up && MaxSize >= MinSize) ||
                           (took_lo && MinSize >= MaxSize)))
      RowEq = r;
  }
  if (trace)
    doc_free(tmi, {"RowMin=", RowMin - shift, "RowMax=", RowMax - shift,
                   "RhsMin=", RhsMin, "RhsMax=", RhsMax});

  // An equality that holds a side only because a larger row tied it on
  // the other side would end up in a range pair, which the postsolve
  // cannot replay (it pairs inequalities and ranges only): it decides the
  // group as its equality instead.
  if (RowEq == 0 && RowMax != 0 && RowMin != 0) {
    if (u.Rowt(RowMax) == kEqual)
      RowEq = RowMax;
    else if (u.Rowt(RowMin) == kEqual)
      RowEq = RowMin;
  }
  bool consistent = true;
  if (RowMax == 0) {
    markredundant(g, RowMin);
  } else if (RowMin == 0) {
    markredundant(g, RowMax);
  } else if (RowEq != 0) {
    consistent = isclose(RhsMin, RhsMax, tmi.RTNWTR * rowsize(tmi, RowEq));
    if (consistent) markredundant(g, RowEq);
  } else if (RowMin == RowMax) {
    markredundant(g, RowMin);
  } else {
    const bool keep_max = MaxSize > MinSize;
    const int32_t R1 = keep_max ? RowMax : RowMin;
    const int32_t R2 = keep_max ? RowMin : RowMax;
    const double Rk = keep_max ? RRhsMax : RrhsMin;
    const int32_t side = keep_max ? 1 : 2;
    if (isclose(RhsMin, RhsMax, tmi.RTNWTR * rowsize(tmi, R1))) {
      createrange(g, kEqual, R1, R2, side, RhsMin, RhsMax, Rk);
    } else if (RhsMax > RhsMin) {
      createrange(g, kRange, R1, R2, side, RhsMin, RhsMax, Rk);
    } else {
      consistent = false;
    }
  }
  if (!consistent) {
    doc_free(tmi, {"The constraints", RowMin - shift, "and", RowMax - shift,
                   "are inconsistent. Model is infeasible."});
    tmi.TPI->Return_Code = 1;
  }
}

void PresolveState::createrange(int32_t Group, int32_t NewType, int32_t R1,
                                int32_t R2, int32_t KeepSide, double A,
                                double B, double Rk) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t k = ++tpi.NumRange;
  if (4 * k > tmi.TPI_F->RangeIData.size()) {
    double_int(tmi, tpi::RangeIData);
    double_rvec(tmi, tpi::RangeDData);
    if (tmi.StopLevel != 0) return;
  }
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  if (tmi.LOTRIA > 5) {
    doc_free(tmi, {"Constraint", R1 - shift, "of type", rtname[u.Rowt(R1)],
                   "and", R2 - shift, "of type", rtname[u.Rowt(R2)]});
    doc_free(tmi, {"   are combined into a constraint of type",
                   rtname[NewType]});
  }
  if (tmi.LOTRIA >= 1)
    doc_fmt(tmi,
            NewType == kEqual
                ? "('Equation',i8,' and equation',i8,' are combined into an "
                  "equality constraint.')"
                : "('Equation',i8,' and equation',i8,' are combined into a "
                  "ranged constraint.')",
            {R1 - shift, R2 - shift});
  p.RangeIData(4 * k - 3) = R1;
  p.RangeIData(4 * k - 2) = R2;
  p.RangeIData(4 * k - 1) = u.Rowt(R1);
  // The replay reads the side on R1's own activity: when R1's largest
  // coefficient is negative, the group's upper bound is R1's lower one.
  const double L = p.RowSize(R1);
  p.RangeIData(4 * k) = L > 0.0 ? KeepSide : 3 - KeepSide;
  p.RangeDData(k) = L / p.RowSize(R2);
  u.Rowt(R1) = NewType;

  const int32_t J = tmi.TUM->NumVar + R1;
  if (NewType == kRange) {
    u.Xmin(J) = L > 0.0 ? L * (Rk - B) : L * (Rk - A);
    u.Xmax(J) = L > 0.0 ? L * (Rk - A) : L * (Rk - B);
  } else {
    u.Xmin(J) = u.Xmax(J) = L * (Rk - (A + B) / 2.0);
  }
  u.Xusr(J) = std::min(std::max(u.Xusr(J), u.Xmin(J)), u.Xmax(J));
  if (tmi.LOTRIA > 5)
    doc_free(tmi, {"Bounds on slack: Xmin=", u.Xmin(J), "and Xmax=",
                   u.Xmax(J)});
  // R1 now carries R2's restriction on the bounds R2 derived.
  for (int32_t e = u.Stlr(R2); e < u.Stlr(R2 + 1); ++e) {
    const int32_t c = u.Rcnu(e);
    if (p.DMinFrom(c) == R2) p.DMinFrom(c) = R1;
    if (p.DMaxFrom(c) == R2) p.DMaxFrom(c) = R1;
    if (p.WMinFrom(c) == R2) p.WMinFrom(c) = R1;
    if (p.WMaxFrom(c) == R2) p.WMaxFrom(c) = R1;
  }
  markredundant(Group, R1);
}

void PresolveState::markredundant(int32_t Group, int32_t Keep) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t shift = tmi.IndexShift;
  for (int32_t r = p.GroupList(Group); r != 0; r = p.GroupMap(r)) {
    if (r == Keep) {
      if (p.RClass(r) != kRCnLnUt) reclass(r, kRCnLnUt);
      continue;
    }
    if (tmi.LOTRIA > 5 || tmi.LOBNDT > 5)
      doc_free(tmi, {"Constraint", Keep - shift, "is making constraint",
                     r - shift, "redundant."});
    reportpreorder(kRedundantRow, r, 0);
    if (tmi.StopLevel != 0) return;
  }
}

}  // namespace talvex
