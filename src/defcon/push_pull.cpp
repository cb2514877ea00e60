// Pushing and pulling defined variables on linear estimates: which
// infeasible definitions to give up because solving them would spoil the
// rows they reach, and which given-up definitions to take back, either
// because their row became feasible or by moving one control variable.
// Nothing is evaluated here.
#include <algorithm>
#include <cmath>

#include "defcon/control.h"
#include "defcon/defcon_state.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Ratio of the largest element of the linear row below which a control
// column is not tried, and the most elements a moved column may have.
constexpr double kSmallUrow = 0.1;
constexpr int32_t kMaxMovedColumnElements = 20;
// Interval width from which the bisection tests one definition at a time.
constexpr int32_t kScanWidth = 4;

// Turns a block position into the user row of that definition, the index that Gres, GresExp,
// GresNew and RowSize expect.
int32_t def_row_of(const Talvex_Model_Info& tmi, int32_t k) {
  return tmi.TPI_F->Order2Row(tmi.TPI->LastFulRow + k);
}

// User row of entry k of IndxSeen (an internal row number).
int32_t seen_user_row(const Talvex_Model_Info& tmi, int32_t k) {
  return tmi.TPI_F->Order2Row(tmi.TPI_F->IndxSeen(k) + tmi.TPI->NumPreRow);
}

}  // namespace

// Starts a column search at definition d and leaves its result in the shared lists: the rows met
// in IndxSeen up to NumIndx, the definitions in the order read by finished_definition up to
// NumDefSeen. The next search overwrites them, so group_test and the bisection must run before
// another group is formed. Callers check StopLevel afterwards.
void DefconState::form_group(int32_t d) {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const int32_t i = f.Row2Order(def_row_of(tmi_, d)) - tpi.NumPreRow;
  f.Pattern(i) = 1;
  f.IndxSeen(1) = i;
  tpi.NumIndx = 1;
  tpi.NumDefSeen = 0;
  controlcoldfs(tmi_, d, true, f.DefRemoved);
}

// Compares the infeasibility over the current search lists before and after the linear estimate,
// then settles the estimate either way. From is a position in the search order, not a block
// position; 1 takes the whole group. Acceptance also adds the growth to DeltaSinf, so the outcome
// of later tests depends on the earlier ones.
bool DefconState::group_test(const RView& before, int32_t From) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  double SinfBefore = 0.0, SinfDef = 0.0, SinfAfter = 0.0;
  computesinf(before, SinfBefore);
  expectedchange(From, SinfDef);
  computesinf(f.GresNew, SinfAfter);
  const double G = tmi_.RTNWGRW1;
  const double growth = SinfAfter - SinfBefore;
  // The second, wider limit lets a group through when its growth is small beside the gain
  // collected so far. With G = 1.5, SinfBefore = 10 and SinfDef = 4 the limits are 12 and 18.
  // SinfAfter = 14 fails the first, but passes the second when DeltaSinf is -50, as the growth of
  // 4 is below 5.
  const bool ok = SinfAfter <= SinfBefore + SinfDef * (G - 1.0) ||
                  (SinfAfter <= SinfBefore + SinfDef * (2.0 * G - 1.0) &&
                   growth < -0.1 * DeltaSinf);
  if (ok) DeltaSinf += growth;
  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"SinfAfter=", SinfAfter, " SinfBefore=", SinfBefore,
                    " SinfDef=", SinfDef});
    // Two values a line: four do not fit in one.
    doc_free(tmi_, {"SinfLimit=", SinfBefore + SinfDef * (G - 1.0),
                    " SinfGrowth=", growth});
    // SinfFac restates the test as a ratio: for a positive SinfDef the first limit means SinfFac
    // <= G and the second SinfFac <= 2G. The numbers 14, 10 and 4 give (14 - 6) / 4 = 2.
    doc_free(tmi_, {"SinfFac=",
                    SinfDef != 0.0 ? (SinfAfter - (SinfBefore - SinfDef)) /
                                         SinfDef
                                   : 0.0,
                    " DeltaSinf=", DeltaSinf});
  }
  // Accepted estimates become the expected residuals; rejected ones are
  // undone.
  for (int32_t k = 1; k <= tpi.NumIndx; ++k) {
    // Both arrays agree in every listed row after this loop, which the next test relies on. Rows
    // outside IndxSeen are not restored, so a change of GresNew there would outlast a rejection.
    const int32_t r = seen_user_row(tmi_, k);
    if (ok) {
      f.GresExp(r) = f.GresNew(r);
    } else {
      f.GresNew(r) = f.GresExp(r);
    }
  }
  return ok;
}

// Keeps the flag and the count in step. The definition must not be flagged yet, or it would be
// counted twice.
void DefconState::flag_definition(int32_t d) {
  tmi_.TPI_F->DefRemoved(d) = 1;
  tmi_.TPI->NumRemoved += 1;
}

// Searches the N infeasible definitions, whose search positions stand ascending in PathIndx, from
// the end of the group to its start. An accepted tail is done and the interval moves below it; a
// rejected tail narrows the interval to itself. For N = 12 the first test is at 7; if it is
// accepted the interval is 1 to 6 and the next test is at 4. If that is rejected, 6, 5 and 4 are
// tested singly, and then 3, 2 and 1.
void DefconState::push_bisection(int32_t N, int32_t& tests) {
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const bool trace = tmi_.LODEFC >= 2;
  int32_t DefLow = 1, DefHigh = N;
  while (DefHigh >= 1) {
    if (DefHigh - DefLow > kScanWidth) {
      // The width is above kScanWidth here, so DefMidl lies strictly above DefLow and both
      // outcomes shorten the interval.
      const int32_t DefMidl = (DefLow + DefHigh + 1) / 2;
      ++tests;
      const bool ok = group_test(f.GresExp, f.PathIndx(DefMidl));
      if (trace) {
        doc_free(tmi_, {"Interval from Def Midl=", DefMidl,
                        ok ? " is OK." : " is BAD."});
        doc_free(tmi_, {"DefLow=", DefLow, " DefMidl=", DefMidl,
                        " DefHigh=", DefHigh});
      }
      if (ok) {
        DefHigh = DefMidl - 1;
      } else {
        DefLow = DefMidl;
      }
      continue;
    }
    if (trace) {
      doc_free(tmi_, {"Small interval, DefLow=", DefLow, " DefHigh=", DefHigh,
                      " - use loop."});
    }
    // Runs downward so that the later definitions of the group are settled before the earlier ones
    // that they depend on.
    for (int32_t i = DefHigh; i >= DefLow; --i) {
      ++tests;
      const bool ok = group_test(f.GresExp, f.PathIndx(i));
      if (trace) doc_free(tmi_, {"Definition", i, ok ? " is OK" : " is BAD"});
      if (!ok) {
        // PathIndx holds a position in the search order, which must be turned into a block
        // position before it can index DefRemoved.
        const int32_t d = finished_definition(tmi_, f.PathIndx(i));
        flag_definition(d);
        if (trace) doc_free(tmi_, {"The definition", d, " is removed"});
      }
    }
    // Everything from DefLow up is settled now, so the search reopens on the whole part below;
    // DefLow = 1 gives DefHigh = 0 and ends it.
    DefHigh = DefLow - 1;
    DefLow = 1;
  }
}

void DefconState::definedvariablepush() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tpi.NumDef;
  if (n == 0) return;
  const int32_t m = tmi.TUM->NumCon;
  // GresExp holds the residuals expected after the accepted groups and GresNew the trial values;
  // both start from the actual residuals.
  cps_rvec(tmi, tmi.TUM->Gres, tpi.GresExp, m);
  cps_rvec(tmi, tmi.TUM->Gres, tpi.GresNew, m);
  IView pattern = f.Pattern;
  define_int(tmi, pattern, 0);
  DeltaSinf = 0.0;
  const double tol = tmi.RTNWMA;
  const bool trace = tmi.LODEFC >= 2;

  int32_t NumInfeas = 0;
  double SinfDefIni = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t r = def_row_of(tmi, j);
    if (std::fabs(u.Gres(r)) <= tol) continue;
    ++NumInfeas;
    // Each residual is divided by its row size so that rows of different scale can be added. The
    // sum is used in the trace only.
    SinfDefIni += std::fabs(u.Gres(r)) / f.RowSize(r);
  }
  if (trace) {
    doc_free(tmi, {"DefinedVariablePush: NumInfeas=", NumInfeas,
                   " SinfDefIni=", SinfDefIni, " OldSinf=", OldSinf});
  }
  if (NumInfeas == 0) return;

  int32_t NumDFSCalls = 0, NumExpected2 = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t r = def_row_of(tmi, j);
    // An estimate of exactly zero leaves nothing to solve in this row, even though the actual
    // residual in Gres is still above the tolerance.
    if (f.DefRemoved(j) != 0 || std::fabs(u.Gres(r)) <= tol ||
        f.GresNew(r) == 0.0)
      continue;
    form_group(j);
    if (tmi.StopLevel > 0) return;
    ++NumDFSCalls;
    if (group_test(f.GresExp, 1)) {
      if (trace) doc_free(tmi, {"Immediate OK"});
      continue;
    }
    // The infeasible definitions of the group, in group order.
    int32_t N = 0;
    // The rejected test has put GresNew back, so GresExp shows the state before this group and
    // picks the rows that are still infeasible.
    for (int32_t p = 1; p <= tpi.NumDefSeen; ++p) {
      const int32_t d = finished_definition(tmi, p);
      const int32_t rd = def_row_of(tmi, d);
      if (f.DefRemoved(d) != 0 || std::fabs(f.GresExp(rd)) <= tol) continue;
      f.PathIndx(++N) = p;
      if (trace) {
        doc_free(tmi, {"Indx=", rd, " ", f.Row2Order(rd) - tpi.NumPreRow,
                       " GresExp=", f.GresExp(rd), " GresNew=", f.GresNew(rd)});
      }
    }
    if (trace) doc_free(tmi, {"Infeasible Defined variables in group=", N});
    if (N == 1) {
      flag_definition(j);
      if (trace) doc_free(tmi, {"The single definition", j, " removed"});
    } else if (N >= 2) {
      push_bisection(N, NumExpected2);
    }
  }
  auto summary = [&](std::string_view pass) {
    if (!trace) return;
    doc_free(tmi, {pass, tpi.NumRemoved, " DeltaSinf=", DeltaSinf});
    doc_free(tmi, {"NumInfeas=", NumInfeas, " NumDFSCalls=", NumDFSCalls,
                   " NumExpected2=", NumExpected2});
  };
  summary("End of DefinedVariablePush first pass: NumRemoved=");

  // Flagged definitions get a second chance when the accepted changes did
  // not raise the infeasibility.
  if (tpi.NumRemoved == 0 || tpi.NumRemoved == NumInfeas || DeltaSinf > 0.0)
    return;
  if (trace) {
    doc_free(tmi, {"DefinedVariablePush. Starting a second scan of the "
                   "removed definitions."});
  }
  for (int32_t d = n; d >= 1; --d) {
    if (f.DefRemoved(d) == 0 || f.GresNew(def_row_of(tmi, d)) == 0.0)
      continue;
    // The flag is lifted before the search, which reads DefRemoved, and set again if the test
    // fails. NumRemoved changes on acceptance only.
    f.DefRemoved(d) = 0;
    form_group(d);
    if (tmi.StopLevel > 0) return;
    ++NumDFSCalls;
    if (group_test(f.GresExp, 1)) {
      tpi.NumRemoved -= 1;
    } else {
      if (trace) doc_free(tmi, {"Still BAD"});
      f.DefRemoved(d) = 1;
    }
  }
  summary("End of DefinedVariablePush Second pass: NumRemoved=");
}

// Eliminates the defined variables from row b and leaves in URow the change of b's variable per
// unit of each control column. A definition passes its weight on to the columns of its row, so it
// must come after the definitions that use it. From 2x + 4y + c and y + 3c, the weight 1 on x
// gives y -2 and c -0.5; y then adds 6, so c ends at 5.5. The return value is the number of
// columns listed in UCols.
int32_t DefconState::pull_linear_row(int32_t b) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  f.URow(f.Order2Col(tpi.LastFulCol + b)) = 1.0;
  int32_t len = 0;
  for (int32_t m = 1; m <= tpi.NumDefSeen; ++m) {
    const int32_t e = finished_definition(tmi_, m);
    const int32_t q = f.Order2Col(tpi.LastFulCol + e);
    const int32_t s = def_row_of(tmi_, e);
    const double t = f.URow(q);
    // The weight is taken out before it is spread, so URow ends up nonzero in control columns
    // only.
    f.URow(q) = 0.0;
    const double J = u.RJac(u.JpC2R(u.Stcl(q)));
    for (int32_t p = u.Stlr(s); p < u.Stlr(s + 1); ++p) {
      const int32_t c = u.Rcnu(p);
      if (c == q) continue;
      const int32_t nint = f.Col2Order(c) - tpi.NumPreCol;
      if (nint < 1 || nint > tpi.NumDefCol) continue;
      const bool full = nint <= tpi.NumFulCol;
      // The column of a definition that is still flagged gets no weight, which treats its variable
      // as fixed.
      if (full || f.DefRemoved(nint - tpi.NumFulCol) == 0)
        f.URow(c) -= t / J * u.RJac(p);
      // HelpI marks a column at its first appearance, so it is listed once even when several rows
      // contribute to it. pull_filter clears the marks.
      if (full && u.HelpI(c) == 0) {
        f.UCols(++len) = c;
        u.HelpI(c) = len;
      }
    }
  }
  // Every mark of the search, including those of flagged definitions it
  // met without entering, so that later searches start clear.
  for (int32_t k = 1; k <= tpi.NumIndx; ++k) f.Pattern(f.IndxSeen(k)) = 0;
  return len;
}

// The move of control column c that clears row R of flagged definition b
// in the linear estimate: URow is the change of b's variable per unit of
// c with R held, so R changes by -J * URow per unit of c, J the pivot of b.
double DefconState::pull_move(int32_t b, int32_t c) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t H = f.Order2Col(tpi.LastFulCol + b);
  const double J = u.RJac(u.JpC2R(u.Stcl(H)));
  // With a residual of 6, J = 2 and URow = 1.5 the move is 6 / 3 = 2, and the row changes by -2 *
  // 1.5 * 2 = -6. URow(c) must be nonzero, which pull_filter sees to.
  return f.GresExp(def_row_of(tmi_, b)) / (J * f.URow(c));
}

void DefconState::pull_dump(std::string_view stage, int32_t len) {
  if (tmi_.LODEFC < 4) return;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  doc_free(tmi_, {stage});
  pv_rvec(tmi_, tmi_.TPI->URow);
  pv_int(tmi_, tmi_.TUM_F->HelpI, "TUM%HelpI");
  ps_int(tmi_, f.UCols, "TPI%UCols", len);
  pv_int(tmi_, f.Pattern, "TPI%Pattern");
}

int32_t DefconState::pull_filter(int32_t b, int32_t len) {
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  // Starting at 1 keeps the limit at 0.1 or more: a largest entry of 30 gives 3, one of 0.5 still
  // gives 0.1.
  double MaxUrow = 1.0;
  for (int32_t i = 1; i <= len; ++i) {
    const int32_t v = f.UCols(i);
    MaxUrow = std::max(MaxUrow, std::fabs(f.URow(v)));
    u.HelpI(v) = 0;
  }
  const double LimUrow = kSmallUrow * MaxUrow;
  // Going downward, the entry moved in from the end has already been tested and kept.
  for (int32_t i = len; i >= 1; --i) {
    const int32_t v = f.UCols(i);
    const double a = f.URow(v);
    bool drop = std::fabs(a) <= LimUrow ||
                u.Stcl(v + 1) - u.Stcl(v) > kMaxMovedColumnElements;
    // The move is computed only for entries above the limit, so the division in pull_move never
    // meets a zero.
    if (!drop) {
      const double moved = u.Xusr(v) + pull_move(b, v);
      drop = moved < f.DMin(v) || moved > f.DMax(v);
    }
    if (!drop) continue;
    // A dropped column leaves the list, so its URow entry has to be cleared here; no later loop
    // would reach it.
    f.URow(v) = 0.0;
    f.UCols(i) = f.UCols(len);
    --len;
  }
  return len;
}

// Tries the listed columns by decreasing size of URow until one move passes group_test. The caller
// has already lifted the flag of b, so success lowers only the count, and failure leaves it to the
// caller to set the flag again.
bool DefconState::pull_select(int32_t b, int32_t len) {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const bool trace = tmi_.LODEFC >= 2;
  bool accepted = false;
  while (len > 0) {
    // The size of the move is inversely proportional to URow, so the largest entry needs the
    // smallest change of its variable.
    int32_t best = 1;
    for (int32_t i = 2; i <= len; ++i)
      if (std::fabs(f.URow(f.UCols(i))) > std::fabs(f.URow(f.UCols(best))))
        best = i;
    const int32_t c = f.UCols(best);
    const double pivot = f.URow(c);
    if (pivot == 0.0) break;
    // Must precede the clearing of URow(c) below, because pull_move divides by it.
    const double Delx = pull_move(b, c);
    f.UCols(best) = f.UCols(len);
    --len;
    f.URow(c) = 0.0;
    if (trace) {
      doc_free(tmi_, {"Testing change of IBest=", best, " of", len + 1,
                      " corresponding to IColU=", c});
      doc_free(tmi_, {"Pivot=", pivot, " Delx=", Delx});
    }
    // Enters the direct effect of the move on the rows of the block before the effect through the
    // definitions is estimated.
    for (int32_t p = u.Stcl(c); p < u.Stcl(c + 1); ++p) {
      const int32_t row = u.Rnum(p);
      const int32_t pos = f.Row2Order(row) - tpi.NumPreRow;
      if (pos >= 1 && pos <= tpi.NumDefRow)
        f.GresNew(row) += Delx * u.RJac(u.JpC2R(p));
    }
    updateconcolstr(tmi_, c, false, true, f.DefRemoved);
    if (tmi_.StopLevel > 0) break;
    if (group_test(u.Gres, 1)) {
      tpi.NumRemoved -= 1;
      const double old = u.Xusr(c);
      u.Xusr(c) = old + Delx;
      if (trace) {
        doc_free(tmi_, {"The definitional constraint in row",
                        def_row_of(tmi_, b),
                        " is Unremoved. DeltaSinf=", DeltaSinf});
        doc_free(tmi_, {"Control variable Xusr(", c, ") changed from", old,
                        " to", u.Xusr(c)});
      }
      accepted = true;
      break;
    }
    if (trace) doc_free(tmi_, {"Bad change data. Cycle SelectLoop."});
  }
  pull_dump("After SelectLoop", len);
  // The columns not tried leave URow clear for the next definition.
  for (int32_t i = 1; i <= len; ++i) f.URow(f.UCols(i)) = 0.0;
  return accepted;
}

// Works through the flagged definitions in block order. URow and HelpI have to be zero at the
// start of each one, which pull_filter and pull_select restore after use. DeltaSinf is not reset,
// so gains collected earlier still count in group_test.
void DefconState::definedvariablepull() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const bool trace = tmi.LODEFC >= 2;
  if (trace) {
    doc_free(tmi, {"Starting DefinedVariablePull with NumRemoved=",
                   tpi.NumRemoved, " DeltaSinf=", DeltaSinf});
  }
  const int32_t nvar = tmi.TUM->NumVar;
  allocate_rvec(tmi, tpi::URow, nvar);
  if (tmi.StopLevel > 0) return;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  define_rvec(tmi, tpi.URow, 0.0);
  IView pattern = f.Pattern, helpi = u.HelpI, ucols = f.UCols;
  define_int(tmi, pattern, 0);
  define_int(tmi, helpi, 0);
  define_int(tmi, ucols, 0);
  const int32_t m = tmi.TUM->NumCon;
  cps_rvec(tmi, tmi.TUM->Gres, tpi.GresExp, m);
  cps_rvec(tmi, tmi.TUM->Gres, tpi.GresNew, m);

  for (int32_t b = 1; b <= tpi.NumDef; ++b) {
    if (f.DefRemoved(b) == 0) continue;
    const int32_t R = def_row_of(tmi, b);
    f.DefRemoved(b) = 0;
    // Looks at the expected residual, not the actual one, because a move accepted for an earlier
    // definition may have made this row feasible.
    if (std::fabs(f.GresExp(R)) <= tmi.RTNWMA) {
      tpi.NumRemoved -= 1;
      if (trace) {
        doc_free(tmi, {"The definitional constraint in row", R,
                       " is Unremoved. Had become feasible"});
      }
      continue;
    }
    // This search is started with the block position b, whereas form_group starts with an internal
    // row number.
    f.Pattern(b) = 1;
    f.IndxSeen(1) = b;
    tpi.NumIndx = 1;
    tpi.NumDefSeen = 0;
    controlrowdfsl(tmi, b, f.DefRemoved);
    if (tmi.StopLevel > 0) break;
    int32_t len = pull_linear_row(b);
    pull_dump("After LinearRow", len);
    len = pull_filter(b, len);
    pull_dump("After Filter", len);
    if (!pull_select(b, len)) {
      // A stop also makes pull_select return false, so it is told apart from a plain lack of
      // candidates here.
      if (tmi.StopLevel > 0) break;
      if (trace) {
        doc_free(tmi, {"No candidate control variable. Exit SelectLoop."});
        doc_free(tmi, {"After SelectLoop. Not Removed."});
      }
      f.DefRemoved(b) = 1;
    }
  }
  // The breaks above lead here too, so URow is released after a stop as well.
  deallocate_rvec(tmi, tpi::URow, true);
}

}  // namespace talvex
