// Derivation cycles among the bound-producing rows and the order in which
// the surviving derived bounds can be replayed after the presolve.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "constr/row_tolerance.h"
#include "intusr/actions.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/postsolve.h"

namespace talvex {

bool PresolveState::incycle(int32_t row) const {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t n = tmi.TUM->NumCon;
  if (n < 1) return false;
  int32_t s = p.PrevUsed(row);
  int32_t steps = 1;
  for (;;) {
    if (s == row) return true;
    if (s == 0) return false;
    if (p.RClass(s) == kKeep) return true;
    steps += 1;
    if (steps > n) return false;
    s = p.PrevUsed(s);
  }
}

void PresolveState::skipincycle(int32_t row) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  reclass(row, kKeep);
  int32_t s = p.PrevUsed(row);
  int32_t steps = 1;
  while (s != row) {
    if (p.RClass(s) == kKeep) break;
    reclass(s, kKeep);
    steps += 1;
    s = p.PrevUsed(s);
    if (steps > tmi.TUM->NumCon) break;
  }
}

void PresolveState::heapadjust(int32_t k, int32_t n) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const IView& order = p.DrvBndRowOrder;
  const int32_t t = order(k);
  const int32_t key = p.LastUsed(t);
  int32_t j = 2 * k;
  while (j <= n) {
    if (j < n && p.LastUsed(order(j)) < p.LastUsed(order(j + 1))) j += 1;
    if (key >= p.LastUsed(order(j))) break;
    order(j / 2) = order(j);
    j *= 2;
  }
  order(j / 2) = t;
}

void PresolveState::appendrowtoorder(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  p.Recursive(row) = 1;
  tmi.TPI->NumRowOrder += 1;
  p.DrvBndRowOrder(tmi.TPI->NumRowOrder) = row;
}

bool PresolveState::replayorder() {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t m = tmi.TUM->NumCon, n = tmi.TUM->NumVar;
  tpi.NumRowOrder = 0;
  if (m < 1) return true;
  allocate_int(tmi, tpi::DrvWait, m);
  allocate_int(tmi, tpi::DrvColSt, m + 2);
  allocate_int(tmi, tpi::DrvCols, std::max(2 * n, 1));
  if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return false;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  // A producer that holds up the rows relying on it: one not replayable
  // from the start.
  auto holds = [&](int32_t s) { return s >= 1 && p.Recursive(s) == 0; };

  // The columns whose bounds each row produced (a column twice when the
  // row produced both its bounds), by producing row.
  for (int32_t r = 1; r <= m + 1; ++r) p.DrvColSt(r) = 0;
  for (int32_t c = 1; c <= n; ++c)
    for (const int32_t s : {p.DMinFrom(c), p.DMaxFrom(c)})
      if (holds(s)) ++p.DrvColSt(s + 1);
  p.DrvColSt(1) = 1;
  for (int32_t r = 2; r <= m + 1; ++r) p.DrvColSt(r) += p.DrvColSt(r - 1);
  for (int32_t c = 1; c <= n; ++c)
    for (const int32_t s : {p.DMinFrom(c), p.DMaxFrom(c)})
      if (holds(s)) p.DrvCols(p.DrvColSt(s)++) = c;
  for (int32_t r = m + 1; r >= 2; --r) p.DrvColSt(r) = p.DrvColSt(r - 1);
  p.DrvColSt(1) = 1;

  // The bounds on its columns each row waits for.
  for (int32_t r = 1; r <= m; ++r) {
    p.DrvWait(r) = 0;
    if (p.Recursive(r) != 0) continue;
    for (int32_t g = u.Stlr(r); g < u.Stlr(r + 1); ++g) {
      const int32_t c = u.Rcnu(g);
      for (const int32_t s : {p.DMinFrom(c), p.DMaxFrom(c)})
        if (s != r && holds(s)) ++p.DrvWait(r);
    }
  }

  // The pass in which each row is marked, into Rcnt (0: never): at least
  // its producers' pass, one more for a producer numbered after it. Rows
  // are finished after their producers, in a list kept in DrvBndRowOrder;
  // a row in or behind a cycle is never finished.
  int32_t head = 0, tail = 0, last_pass = 0;
  for (int32_t r = 1; r <= m; ++r) {
    p.Rcnt(r) = 0;
    if (p.Recursive(r) == 0 && p.DrvWait(r) == 0) {
      p.Rcnt(r) = 1;
      p.DrvBndRowOrder(++tail) = r;
    }
  }
  while (head < tail) {
    const int32_t s = p.DrvBndRowOrder(++head);
    last_pass = std::max(last_pass, p.Rcnt(s));
    for (int32_t k = p.DrvColSt(s); k < p.DrvColSt(s + 1); ++k) {
      const int32_t c = p.DrvCols(k);
      for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
        const int32_t r = u.Rnum(e);
        if (r == s || p.Recursive(r) != 0) continue;
        p.Rcnt(r) = std::max(p.Rcnt(r), p.Rcnt(s) + (s > r ? 1 : 0));
        if (--p.DrvWait(r) == 0) p.DrvBndRowOrder(++tail) = r;
      }
    }
  }

  // Marked in pass order, and in row order within a pass.
  for (int32_t k = 1; k <= last_pass + 1; ++k) p.DrvColSt(k) = 0;
  auto finished = [&](int32_t r) {
    return p.Recursive(r) == 0 && p.DrvWait(r) == 0;
  };
  for (int32_t r = 1; r <= m; ++r)
    if (finished(r)) ++p.DrvColSt(p.Rcnt(r) + 1);
  p.DrvColSt(1) = 1;
  for (int32_t k = 2; k <= last_pass + 1; ++k)
    p.DrvColSt(k) += p.DrvColSt(k - 1);
  for (int32_t r = 1; r <= m; ++r)
    if (finished(r)) p.DrvBndRowOrder(p.DrvColSt(p.Rcnt(r))++) = r;
  for (int32_t k = 1; k <= tail; ++k) p.Recursive(p.DrvBndRowOrder(k)) = 1;
  tpi.NumRowOrder = tail;

  deallocate_int(tmi, tpi::DrvCols, false);
  deallocate_int(tmi, tpi::DrvColSt, false);
  deallocate_int(tmi, tpi::DrvWait, false);
  return tmi.StopLevel == 0;
}

void PresolveState::keepredundantbounds() {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t m = tmi.TUM->NumCon;
  const int32_t npre = tmi.TPI->NumPreCol;
  // The producers hold at least to the finest feasibility tolerance at
  // their size; the removed row is held at delivery to the tolerance of a
  // delivered row.
  const double tol = tmi.RTNWMI, room = unscaled_residual_tol(tmi);
  auto fixed = [&](int32_t c) {
    return p.Col2Order(c) >= 1 && p.Col2Order(c) <= npre;
  };
  // The producer of the bound that a term a x_c takes on the given side,
  // when the clearing would reset that bound; else 0.
  auto cleared = [&](int32_t c, double a, int32_t side) {
    if (fixed(c)) return 0;
    const int32_t s = (a > 0.0) == (side == 1) ? p.DMaxFrom(c) : p.DMinFrom(c);
    return s >= 1 && p.Recursive(s) == 0 ? s : 0;
  };
  // The smallest magnitude a column can take: a fixed one its value.
  auto magnitude = [&](int32_t c) {
    if (fixed(c)) return std::fabs(u.Xusr(c));
    if (p.DMin(c) > 0.0) return p.DMin(c);
    if (p.DMax(c) < 0.0) return -p.DMax(c);
    return 0.0;
  };
  // How far a bound that linear row s derived for column c may move while
  // s holds within its tolerance at its size; 0 when s is not linear or
  // lacks c, where it cannot be told.
  auto drift = [&](int32_t s, int32_t c) {
    if (u.Func(s) != 0) return 0.0;
    double size = std::max(1.0, std::fabs(u.Rhsv(s))), coef = 0.0;
    for (int32_t g = u.Stlr(s); g < u.Stlr(s + 1); ++g) {
      size = std::max(size, std::fabs(u.RJac(g)) * magnitude(u.Rcnu(g)));
      if (u.Rcnu(g) == c) coef = u.RJac(g);
    }
    return coef == 0.0 ? 0.0 : tol * size / std::fabs(coef);
  };

  for (int32_t r = 1; r <= m; ++r) {
    if (p.RClass(r) != kRemRednd || u.Func(r) != 0) continue;
    const int32_t type = u.Rowt(r);
    if (type < 0 || type > 2) continue;
    const double rhs = u.Rhsv(r);
    // Side +1 is the row's largest value against a <= or = row, side -1
    // its smallest against a >= or = row, at the bounds that made the row
    // redundant (a fixed column at its value). The bounds the clearing
    // would reset were derived by rows that hold only to their tolerance:
    // when that tolerance, moved through the bounds, can take the row past
    // its room and its own tolerance, the bounds stay with their producers.
    for (const int32_t side : {1, -1}) {
      if ((side == 1 && type == 1) || (side == -1 && type == 2)) continue;
      double limit = 0.0, size = std::max(1.0, std::fabs(rhs)), need = 0.0;
      bool finite = true;
      for (int32_t g = u.Stlr(r); g < u.Stlr(r + 1) && finite; ++g) {
        const double a = u.RJac(g);
        const int32_t c = u.Rcnu(g);
        if (a == 0.0) continue;
        const bool upper = (a > 0.0) == (side == 1);
        const double v = fixed(c) ? u.Xusr(c) : upper ? p.DMax(c) : p.DMin(c);
        finite = std::fabs(v) < tmi.RTMAXV;
        limit += a * v;
        size = std::max(size, std::fabs(a * v));
        const int32_t s = cleared(c, a, side);
        if (s != 0) need += std::fabs(a) * drift(s, c);
      }
      // A row that does not hold at these bounds was removed on other
      // grounds (as the copy of a row that stays).
      const double slack = side * (rhs - limit);
      if (!finite || slack < -room * size || need <= slack + room * size)
        continue;
      for (int32_t g = u.Stlr(r); g < u.Stlr(r + 1); ++g) {
        const int32_t s =
            u.RJac(g) == 0.0 ? 0 : cleared(u.Rcnu(g), u.RJac(g), side);
        if (s != 0) appendrowtoorder(s);
      }
    }
  }
}

void PresolveState::cleardrvcycles() {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t m = tmi.TUM->NumCon, n = tmi.TUM->NumVar;
  const int32_t shift = tmi.IndexShift;
  const bool trace = tmi.LOTRIA >= 2;

  // Rcnt takes other meanings from here on.
  endrcbuckets();
  // Pre-triangular rows are replayable from the start.
  tpi.NumRowOrder = 0;
  for (int32_t r = 1; r <= m; ++r)
    p.Recursive(r) = p.Row2Order(r) <= tpi.NumPreRow ? 1 : 0;
  if (trace) {
    doc_free(tmi, {"Start of ClearDrvCycles."});
    pa_int(tmi, p.LastUsed, "LastUsed");
  }

  // A row is replayable when every derived bound on its columns comes from
  // itself or from a replayable row; rows are marked in passes over the
  // rows in order, a row relying on rows marked earlier in the same pass.
  if (!replayorder()) return;

  // The rows at the back of the row order (post-triangular and penalty
  // rows) are replayed after the rest whatever they rely on.
  const int32_t back = tpi.NumPostTria + tpi.NumPenRow;
  const int32_t first_back = tpi.NumRowOrder + 1;
  for (int32_t k = 1; k <= back; ++k) {
    const int32_t r = p.Order2Row(m - back + k);
    if (p.Recursive(r) == 0) appendrowtoorder(r);
  }
  // The bounds such a row derived may rest on a bound of a row that is not
  // replayable because it relies in turn on the back row: that row, when
  // it relies on nothing else that is not replayable and was last used
  // before the back row, goes into the order with it, so that the bound
  // the back row kept does not lose the one it rests on. Rcnt marks the
  // rows that derived a bound.
  for (int32_t r = 1; r <= m; ++r) p.Rcnt(r) = 0;
  for (int32_t c = 1; c <= n; ++c)
    for (const int32_t s : {p.DMinFrom(c), p.DMaxFrom(c)})
      if (s > 0) p.Rcnt(s) = 1;
  auto pair_of = [&](int32_t s, int32_t r) {
    if (s <= 0 || p.Recursive(s) != 0 || p.LastUsed(s) >= p.LastUsed(r))
      return false;
    for (int32_t g = u.Stlr(s); g < u.Stlr(s + 1); ++g) {
      const int32_t c = u.Rcnu(g);
      for (const int32_t f : {p.DMinFrom(c), p.DMaxFrom(c)})
        if (f > 0 && f != s && f != r && p.Recursive(f) == 0) return false;
    }
    return true;
  };
  for (int32_t k = first_back; k <= tpi.NumRowOrder; ++k) {
    const int32_t r = p.DrvBndRowOrder(k);
    if (p.Rcnt(r) == 0) continue;
    for (int32_t g = u.Stlr(r); g < u.Stlr(r + 1); ++g) {
      const int32_t c = u.Rcnu(g);
      for (const int32_t s : {p.DMinFrom(c), p.DMaxFrom(c)})
        if (pair_of(s, r)) appendrowtoorder(s);
    }
  }

  keepredundantbounds();

  // Heap sort by increasing stamp.
  const int32_t count = tpi.NumRowOrder;
  if (count > 1) {
    for (int32_t k = count / 2; k >= 1; --k) heapadjust(k, count);
    for (int32_t k = count; k >= 2; --k) {
      std::swap(p.DrvBndRowOrder(1), p.DrvBndRowOrder(k));
      heapadjust(1, k - 1);
    }
  }

  // Bounds from rows outside the order go back to the user bounds; Rcnt
  // now marks the rows of the columns concerned.
  for (int32_t r = 1; r <= m; ++r) p.Rcnt(r) = 0;
  // Clear one side of column c when its producer is not replayable: the
  // weak bound's row and the strength go with it, back to what the user
  // bound gives (strong when finite), so that nothing later reads a weak
  // bound that is no longer there.
  auto clear = [&](int32_t c, IView& from, IView& weak_from, RView& bound,
                   LogView& strong, const RView& user, double none,
                   const char* name) {
    const int32_t s = from(c);
    if (s == 0 || p.Recursive(s) != 0) return false;
    from(c) = weak_from(c) = 0;
    bound(c) = user(c);
    strong(c) = user(c) == none ? 0 : 1;
    if (trace)
      doc_free(tmi,
               {name, c - shift, ") was", s - shift, " and is now cleared."});
    return true;
  };
  for (int32_t c = 1; c <= n; ++c) {
    const bool lower = clear(c, p.DMinFrom, p.WMinFrom, p.DMin, p.StrMin,
                             u.Xmin, -tmi.RTMAXV, "DminFrom(");
    const bool upper = clear(c, p.DMaxFrom, p.WMaxFrom, p.DMax, p.StrMax,
                             u.Xmax, tmi.RTMAXV, "DmaxFrom(");
    if (lower || upper)
      for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) p.Rcnt(u.Rnum(e)) = 1;
  }

  // Re-impose the intervals recorded with two-variable post actions. A
  // bound that the interval tightens again after its producer was cleared
  // takes the post row as its producer, and that row goes into the order:
  // a column left at such a bound has a row to hand its reduced cost to.
  int32_t ipos = 1, dpos = 1;
  const int32_t sorted = tpi.NumRowOrder;
  for (int32_t k = 1; k <= tpi.NumPostAction; ++k) {
    const int32_t kind = p.PstActionList(k);
    if (kind < 1 || kind > kNumPostActionKinds) {
      doc_free(tmi, {"U2I_Bounds: Posttriangular PostActionType=", kind,
                     " is not recognized."});
      tvsyse(tmi, kSyserrPostActionKind, true);
      return;
    }
    if (kind == kPostEQ2) {
      const int32_t c = p.PstActionIData(ipos);
      const double lo = p.PstActionDData(dpos), hi = p.PstActionDData(dpos + 1);
      const double old_min = p.DMin(c), old_max = p.DMax(c);
      p.DMin(c) = std::max({lo, p.DMin(c), u.Xmin(c)});
      p.DMax(c) = std::min({p.DMax(c), u.Xmax(c), hi});
      // Post rows stand at the back in the order of their actions.
      const int32_t row = k <= tpi.NumPostRow ? p.Order2Row(m - k + 1) : 0;
      bool produced = false;
      // The post row replays that bound: a strong one, no weak bound left.
      if (row > 0 && p.DMin(c) > old_min && p.DMinFrom(c) == 0) {
        p.DMinFrom(c) = row;
        p.WMinFrom(c) = 0;
        p.StrMin(c) = 1;
        produced = true;
      }
      if (row > 0 && p.DMax(c) < old_max && p.DMaxFrom(c) == 0) {
        p.DMaxFrom(c) = row;
        p.WMaxFrom(c) = 0;
        p.StrMax(c) = 1;
        produced = true;
      }
      if (produced && p.Recursive(row) == 0) appendrowtoorder(row);
      if (trace) {
        doc_free(tmi, {"Dmin(", c - shift, ") changed from", old_min, " to",
                       p.DMin(c)});
        doc_free(tmi, {"Dmax(", c - shift, ") changed   to", old_max, " to",
                       p.DMax(c)});
      }
    }
    ipos += numpostidata[kind];
    dpos += numpostddata[kind];
  }

  // The post rows taken in go to their places by stamp.
  for (int32_t k = sorted + 1; k <= tpi.NumRowOrder; ++k) {
    const int32_t r = p.DrvBndRowOrder(k);
    int32_t j = k;
    for (; j > 1 && p.LastUsed(p.DrvBndRowOrder(j - 1)) > p.LastUsed(r); --j)
      p.DrvBndRowOrder(j) = p.DrvBndRowOrder(j - 1);
    p.DrvBndRowOrder(j) = r;
  }

  // An implied-free element whose column has a finite derived bound again
  // is not free any more.
  for (int32_t r = 1; r <= m; ++r) {
    if (p.Rcnt(r) == 0) continue;
    for (int32_t g = u.Stlr(r); g < u.Stlr(r + 1); ++g) {
      const int32_t e = u.JpR2C(g);
      const int32_t t = u.Jact(e);
      if (t < 0 || t >= kNumJacTypes || jt_imfr[t] == 0) continue;
      const int32_t c = u.Cnum(e);
      if (p.DMin(c) == -tmi.RTMAXV && p.DMax(c) == tmi.RTMAXV) continue;
      u.Jact(e) = t == kJtImpFre ? kJtLinear : kJtNonLin;
      if (trace)
        doc_free(tmi, {"Row", r - shift, " col", c - shift, " type ",
                       jt_name[t], " DMin=", p.DMin(c), " DMax=", p.DMax(c),
                       " new type ", jt_name[u.Jact(e)]});
    }
  }

  if (trace) {
    doc_free(tmi, {"At the end of ClearDrvCycles"});
    for (int32_t k = 1; k <= tpi.NumRowOrder; ++k)
      doc_free(tmi, {"DrvBndRowOrder(", k, ")=", p.DrvBndRowOrder(k) - shift});
  }
}

}  // namespace talvex
