// Pruning by growth factor: the logarithm of the largest factor by which a
// change of an independent variable is magnified through the chain of
// pivots to each defined variable, and the removal of definitions until no
// definition that reaches a control constraint grows by more than RTDEFM.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "defcon/control.h"
#include "defcon/defcon_state.h"
#include "defcon/defeq2.h"
#include "heap/heap.h"
#include "lufactor/team.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// A definitional row holds the defined column of a later definition.
constexpr int kSyserrGrowthRowOrder = 12668;
// The row of a removed definition holds the column of a later one.
constexpr int kSyserrRemovedRowOrder = 12667;
// The heap top or the walk back met a removed definition.
constexpr int kSyserrBacktrackRemoved = 12887;

void report_backtrack_removed(Talvex_Model_Info& tmi, int32_t k) {
  doc_free(tmi, {"Backtracking was a removed defined variable, Indx=", k});
  tvsyse(tmi, kSyserrBacktrackRemoved, true);
}

}  // namespace

// Sizes at or below FloorVal all map to log(FloorVal), so a zero element gives a finite value and
// never reaches std::log.
double DefconState::floored_log(double x) const {
  return x <= FloorVal ? LogJacFloor : std::log(x);
}

// Gets the log growth of definition k from its own row: the largest log term of the row less the
// log of the pivot. Terms on earlier definitions add the growth already stored for them, so those
// values must be current before k is handled. With a pivot of 2, a row size of 1, an independent
// element of 4 and an element of 1 on a definition of growth log 10, A is log 4, B is log 10 and
// the result is log 5, linked to that definition.
void DefconState::defgrowthrow(int32_t& k) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  // Set before the flag test so that a removed definition leaves with zero growth and no
  // predecessor instead of stale values.
  f.GrowthDef(k) = 0.0;
  f.GrowDefFrom(k) = 0;
  if (f.DefRemoved(k) != 0) return;
  const int32_t r = f.Order2Row(tpi.LastFulRow + k);
  const int32_t q = f.Order2Col(tpi.LastFulCol + k);
  double A = LogJacFloor, B = LogJacFloor;
  int32_t From = 0;
  for (int32_t e = u.Stlr(r); e < u.Stlr(r + 1); ++e) {
    const int32_t c = u.Rcnu(e);
    if (c == q) continue;
    const int32_t O = f.Col2Order(c) - tpi.LastFulCol;
    if (O <= 0) {
      A = std::max(A, f.LRJac(e));
    } else if (O >= k) {
      doc_free(tmi_, {"Definitional sort error at Indx=", k});
      doc_free(tmi_, {"Definitional row with Indx=", k, " IrowP=", r,
                      " and IcolP=", q});
      doc_free(tmi_, {"Stlr=", u.Stlr(r), " and Stlr(+1)-1=",
                      u.Stlr(r + 1) - 1});
      for (int32_t j = u.Stlr(r); j < u.Stlr(r + 1); ++j) {
        const int32_t cj = u.Rcnu(j);
        const int32_t t = u.Jact(u.JpR2C(j));
        const int32_t oj = f.Col2Order(cj) - tpi.LastFulCol;
        doc_fmt(tmi_,
                "('J=',i8,'  Icol=',i8,'  Indx1=',i8,'  Indx2=',i8,"
                "' Jact=',A,'  Type= ',A)",
                {j, cj, f.Col2Order(cj), oj,
                 (t >= 0 && t < kNumJacTypes) ? jt_name[t] : "?",
                 (oj > 0 && oj <= tpi.NumDef) ? "Defined" : "Independent"});
      }
      tvsyse(tmi_, kSyserrGrowthRowOrder, true);
      return;
    } else if (f.DefRemoved(O) != 0) {
      // A removed definition's variable counts as independent.
      A = std::max(A, f.LRJac(e));
    } else {
      const double v = f.LRJac(e) + f.GrowthDef(O);
      // The strict test comes before B is raised, so on equal values the earlier element keeps the
      // link. From stays 0 when no value exceeds the floor B starts with.
      if (v > B) From = O;
      B = std::max(B, v);
    }
  }
  // The pivot is the first element of q in column-wise storage; JpC2R leads to its row-wise
  // position, by which LRJac is indexed.
  const double P = f.LRJac(u.JpC2R(u.Stcl(q)));
  // The row size scales just the terms gathered in A; B already carries the growth of the
  // definitions it came through.
  A -= f.LRowSize(k);
  if (B > A) {
    f.GrowthDef(k) = B - P;
    f.GrowDefFrom(k) = From;
  } else {
    f.GrowthDef(k) = A - P;
    f.GrowDefFrom(k) = 0;
  }
}

void DefconState::growth_logs() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t n = tpi.NumDef;
  const int32_t threads = loop_threads(tmi_, n);
  if (tmi_.WRTPAR != 0) printpar(tmi_, "Compute Lrjac", threads);
  // The ranges can run side by side because each k writes its own entries of LRowSize and DefInCon
  // and the LRJac elements of its own row. Elements of other rows are not filled, so LRJac is
  // meant to be read for definitional rows only.
  run_ranges(threads, 1, n, [&](int32_t, int32_t lo, int32_t hi) {
    for (int32_t k = lo; k <= hi; ++k) {
      const int32_t r = f.Order2Row(tpi.LastFulRow + k);
      f.LRowSize(k) = floored_log(f.RowSize(r));
      f.DefInCon(k) = isdefincontrol(tmi_, k) ? 1 : 0;
      for (int32_t e = u.Stlr(r); e < u.Stlr(r + 1); ++e)
        f.LRJac(e) = floored_log(std::fabs(u.RJac(e)));
    }
  });
}

// Returns true when one more definition was flagged. False means either that the heap top is
// within GrowthLimit or that an error came up, and the caller tells the two apart by StopLevel.
bool DefconState::growth_remove_top() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const bool timed = tmi_.LODEFC >= 1;
  const int32_t k = f.Heap2Indx(1);
  const double G = f.GrowthDef(k);
  if (G <= GrowthLimit) return false;
  if (f.DefRemoved(k) != 0) {
    report_backtrack_removed(tmi_, k);
    return false;
  }

  // Walk back along the chain that produced G while each step adds less
  // than GrowthLimit and the growth stays above the threshold.
  double t0 = timed ? tvclck(tmi_) : 0.0;
  // With GrowthLimit 10, G = 30 gives max(15, 20) = 20 and G = 14 gives max(7, 4) = 7, so half of
  // G governs while G is below twice the limit.
  const double Thr = std::max(0.5 * G, G - GrowthLimit);
  int32_t R = k;
  for (;;) {
    // GrowDefFrom is 0 or an earlier block position, so the walk must end.
    const int32_t p = f.GrowDefFrom(R);
    if (p == 0 || f.GrowthDef(p) < Thr ||
        f.GrowthDef(R) - f.GrowthDef(p) >= GrowthLimit)
      break;
    if (f.DefRemoved(p) != 0) {
      report_backtrack_removed(tmi_, p);
      return false;
    }
    R = p;
  }
  // The flag has to be set before isdefincontrol is asked again below, since that test looks for
  // the rows of flagged definitions.
  f.DefRemoved(R) = 1;
  tpi.NumRemoved += 1;
  heaprremove(tmi_, R);

  // The definitions R's row uses now reach a removed definition.
  const int32_t row = f.Order2Row(tpi.LastFulRow + R);
  for (int32_t e = u.Stlr(row); e < u.Stlr(row + 1); ++e) {
    const int32_t c = u.Rcnu(e);
    const int32_t O = f.Col2Order(c) - tpi.LastFulCol;
    if (O <= 0) continue;
    // The pivot column of R gives O equal to R; it passes this check and is then skipped by its
    // own flag.
    if (O > R) {
      doc_free(tmi_, {"Definitional sort error. Indxcr=", R, " irow=", row,
                      " Icol=", c, " and Indx=", O});
      tvsyse(tmi_, kSyserrRemovedRowOrder, true);
      return false;
    }
    // Flags are only added in this pass, so a definition once found to reach a control stays so
    // and needs no second test.
    if (f.DefRemoved(O) != 0 || f.DefInCon(O) != 0) continue;
    f.DefInCon(O) = isdefincontrol(tmi_, O) ? 1 : 0;
    if (f.DefInCon(O) != 0) {
      heapradd(tmi_, O);
      NumDefInCon += 1;
    }
  }
  if (timed) {
    const double t1 = tvclck(tmi_);
    TBacktrack += t1 - t0;
    t0 = t1;
  }

  // Recompute the definitions reached from R, each after those it uses.
  const int32_t p0 = f.Row2Order(row) - tpi.NumPreRow;
  // The start of the search is entered by hand, as an internal row number, and counted before
  // controlcoldfs extends the lists.
  f.Pattern(p0) = 1;
  f.IndxSeen(1) = p0;
  tpi.NumIndx = 1;
  tpi.NumDefSeen = 0;
  controlcoldfs(tmi_, R, true, f.DefRemoved);
  if (tmi_.StopLevel > 0) return false;
  // Entry 1 is R itself, which is flagged and needs no new growth.
  for (int32_t m = 2; m <= tpi.NumDefSeen; ++m) {
    int32_t k2 = finished_definition(tmi_, m);
    defgrowthrow(k2);
    if (tmi_.StopLevel > 0) return false;
    // A definition outside the heap still gets its new growth, because later ones build on it, but
    // it has no heap order to restore.
    if (f.DefInCon(k2) != 0) heaprbalance(tmi_, k2);
  }
  NumScanRow += tpi.NumDefSeen - 1;
  if (timed) TUpdate += tvclck(tmi_) - t0;
  if (tmi_.LODEFC >= 2) {
    doc_fmt(tmi_,
            "('Jace(',i8,',',i8,') removed from definitional set for large "
            "numerical growth factor.')",
            {row, f.Order2Col(tpi.LastFulCol + R)});
  }
  return true;
}

void DefconState::defgrowthfactor() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  defsizes();
  define_log(tmi, tmi.TPI_F->DefRemoved, 0);
  tpi.NumRemoved = 0;
  const int32_t n = tpi.NumDef;
  if (n == 0) return;

  allocate_rvec(tmi, tpi::LRowSize, n);
  allocate_rvec(tmi, tpi::GrowthDef, n);
  allocate_rvec(tmi, tpi::LRJac, tmi.TUM->NumNz);
  allocate_int(tmi, tpi::GrowDefFrom, n);
  allocate_log(tmi, tpi::DefInCon, n);
  auto free_growth = [&] {
    deallocate_log(tmi, tpi::DefInCon, false);
    deallocate_int(tmi, tpi::GrowDefFrom, false);
    deallocate_rvec(tmi, tpi::LRJac, false);
    deallocate_rvec(tmi, tpi::GrowthDef, false);
    deallocate_rvec(tmi, tpi::LRowSize, false);
  };
  if (tmi.StopLevel > 0) return;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;

  IView pattern = f.Pattern;
  define_int(tmi, pattern, 0);
  // With RTDEFM = 1000 the floor is 0.0001 and GrowthLimit is log 1000; elements of 0.0001 or less
  // then all count as 0.0001.
  FloorVal = 0.1 / tmi.RTDEFM;
  LogJacFloor = std::log(FloorVal);
  GrowthLimit = std::log(tmi.RTDEFM);
  NumScanRow = NumDefInCon = 0;
  TUpdate = TBacktrack = 0.0;
  const bool timed = tmi.LODEFC >= 1;
  const double t_start = timed ? tvclck(tmi) : 0.0;
  auto used = [&](std::string_view what) {
    if (tmi.LODEFC >= 2) doc_free(tmi, {what, tvclck(tmi) - t_start});
  };

  growth_logs();
  used("After LLog loop. Tused=");
  // The order must ascend, since each row reads the GrowthDef of the earlier definitions it uses.
  for (int32_t k = 1; k <= n; ++k) {
    defgrowthrow(k);
    if (tmi.StopLevel > 0) break;
  }
  NumScanRow = n;
  used("After DefGrowthRow initialization loop. Tused=");

  // Definitions reaching a control fill the heap from the front, the rest
  // wait behind it.
  int32_t front = 0, back = n + 1;
  for (int32_t j = 1; j <= n; ++j) {
    // With n = 5 and definitions 2 and 4 reaching a control, 2 and 4 take slots 1 and 2, while 1,
    // 3 and 5 take slots 5, 4 and 3. The two ends meet, so each slot is filled once.
    const int32_t s = f.DefInCon(j) != 0 ? ++front : --back;
    f.Heap2Indx(s) = j;
    f.Indx2Heap(j) = s;
  }
  tpi.HeapSize = front;
  NumDefInCon = front;
  // Slots above front / 2 have no children, so the heap is built from the last parent up to the
  // top.
  for (int32_t s = front / 2; s >= 1; --s) heapradjust(tmi, s);
  used("After Heap initialization. Tused=");
  const double TInitialize = timed ? tvclck(tmi) - t_start : 0.0;

  // A true return flags a definition that was not flagged before, which limits the loop to n
  // rounds.
  while (tmi.StopLevel == 0 && tpi.HeapSize >= 1) {
    if (!growth_remove_top()) break;
  }
  if (tmi.StopLevel > 0) {
    free_growth();
    return;
  }

  if (tmi.LODEFC >= 1) {
    doc_free(tmi, {"After DefGrowthFactor: NumScanRow=", NumScanRow,
                   " with NumDef=", n, " => RowUpdates=", NumScanRow - n});
    doc_free(tmi, {"NumRemoved=", tpi.NumRemoved, " NumDefInCon=",
                   NumDefInCon});
    doc_free(tmi, {"TInitialize=", TInitialize});
    doc_free(tmi, {"TUpdate    =", TUpdate, " TBacktrack =", TBacktrack});
  }
  free_growth();
}

}  // namespace talvex
