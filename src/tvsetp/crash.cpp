// Crash basis of a model type: scaling, the initial-point adjustment, the
// square basis of a square system or its trace, the matching of rows and
// columns (crash_match.cpp) and the basis list.
#include "tvsetp/crash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "messages/messages.h"
#include "scalemodel/scalemodel.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/listing.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Chooses a starting set of basic columns and records it in three places: Basc(j) = 2 marks column
// j as basic, Rwcl(i) names the column held by row i, and Cbto lists the basic columns.
// initial_basis() builds a CrashBasis and run() drives it. start() saves the old statuses and
// clears the arrays, scaling follows, and then a square basis or select_basis() fills the rows.
// selected_ counts the rows that have a column and decides whether matching is still needed.
// StopLevel, tested between the steps, ends the work early.
constexpr int kShortWorkStorage = 66101;  // borrowed storage too short

}  // namespace

CrashBasis::CrashBasis(Talvex_Model_Info& tmi) : tmi_(tmi) {}

// Each call reports the time since the previous one, so run() must set last_time_ before the first
// call.
void CrashBasis::trace_timing(const char* format) {
  if (!timing_) return;
  const double now = tvclck(tmi_);
  fmt_work(tmi_, format, {now - last_time_});
  tv2doc(tmi_, 1);
  last_time_ = now;
}

// Prints Res_AbsSum as it stands; run() calls sumresid_int() before each use so that the line
// shows the current point.
void CrashBasis::screen_line(const char* format) {
  screenheader(tmi_);
  fmt_work(tmi_, format, {tmi_.TIM->Res_AbsSum});
  tv2sdoc(tmi_, 1);
}

bool CrashBasis::start() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t m = tim.NumRow, n = tim.NumCol, tot = tim.TotCol;
  basi_ = tmi_.IIN_F->MarkCol;
  settled_row_ = tmi_.IIN_F->Clok;
  // The sizes are tested before the first write, because the loops below fill these arrays up to
  // TotCol and NumRow.
  if (basi_.size() < tot || settled_row_.size() < m || f.Rwcl.size() < m) {
    doc_free(tmi_, {"Initial_Basis: work storage too short. TotCol=", tot,
                    " NumRow=", m});
    tvsyse(tmi_, kShortWorkStorage, true);
    return false;
  }
  // Basc is cleared here, so basi_ keeps the only copy of the entry statuses that select_basis()
  // reads when UserBasis is set.
  for (int32_t j = 1; j <= tot; ++j) {
    basi_(j) = f.Basc(j);
    f.Basc(j) = 0;
  }
  for (int32_t i = 1; i <= m; ++i) {
    f.Rwcl(i) = 0;
    settled_row_(i) = 0;
  }
  // Penalty rows are the last rows: their slacks are basic and final.
  const int32_t npen = std::clamp(tim.NumPenRow, 0, m);
  // With NumRow = 10 and three penalty rows, rows 8 to 10 take slacks n+8 to n+10. The settled
  // mark keeps the matching from giving these rows to another column.
  for (int32_t i = m - npen + 1; i <= m; ++i) {
    f.Basc(n + i) = 2;
    f.Rwcl(i) = n + i;
    settled_row_(i) = 1;
  }
  selected_ = npen;
  settled_ = npen;
  if (tmi_.LOINIB >= 3) {
    fmt_work(tmi_,
             "('Basc after ',I7,' variables were selected in previous "
             "solve:')",
             {selected_});
    tv2doc(tmi_, 1);
    pv_int_name(tmi_, f.Basc, "Basc", kBasisStatusNames, 0, 4);
    pv_int(tmi_, f.Rwcl, "Rwcl");
    if (tmi_.UserBasis != 0) pv_int(tmi_, basi_, "Basi");
  }
  return true;
}

// Residuals before scaling, at LOINIS.
void CrashBasis::residual_trace() {
  if (tmi_.LOINIS < 1) return;
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  doc_free(tmi_, {"The residuals in the internal model after preprocessing and "
                  "before scaling:"});
  pv_rvecf(tmi_, f.Gres, "TIM%Gres", tim.NumRow);
  if (tmi_.LOINIS < 2 || tim.NumRow < 1) return;
  int32_t row = 1;
  // The strict comparison keeps the lowest row number when residuals tie.
  for (int32_t i = 2; i <= tim.NumRow; ++i)
    if (std::abs(f.Gres(i)) > std::abs(f.Gres(row))) row = i;
  const int32_t urow = i2urow(tmi_, row);
  doc_free(tmi_, {"The largest residual is", f.Gres(row), " in internal row",
                  row, " = User orw", urow});
  jac_usr(tmi_, urow);
}

// The objective variable of a traced square system: its trace data, then
// fixed at its start value. false after a set-up error (IntStat 25).
bool CrashBasis::trace_square() {
  Talvex_User_Model& tum = *tmi_.TUM;
  Talvex_User_Model_F& uf = *tmi_.TUM_F;
  doc_free(tmi_, {"In SquareBasis with TraceCNS. ObjRow=", tum.ObjRow,
                  " and ObjCol=", tum.ObjCol});
  // The trace needs an objective variable that no objective row defines, and a direction, since
  // the sign of NegDir picks the target bound below.
  if (tum.ObjRow != 0 || tum.NegDir == 0) {
    tvnmsg(tmi_, tum.ObjRow != 0 ? 2142 : 2143, 0.0, 0.0, 0, 0, true, true);
    tmi_.IntStat = 25;
    return false;
  }
  const int32_t c = tum.ObjCol;
  const bool minimise = tum.NegDir > 0;
  // The bounds must be saved now: square_branch() overwrites both with the start value once this
  // method succeeds.
  tum.Trace_IniVal = uf.Xusr(c);
  tum.Trace_Xmin = uf.Xmin(c);
  tum.Trace_Xmax = uf.Xmax(c);
  tum.Trace_Target = minimise ? tum.Trace_Xmin : tum.Trace_Xmax;
  // A fixed fraction of the distance to the target. A start value of 5, a target of 1 and
  // TRMINSTEP = 0.01 give a minimum step of 0.04.
  tum.Trace_MinStep =
      std::abs(tum.Trace_Target - tum.Trace_IniVal) * tmi_.TRMINSTEP;
  // A target at or beyond RTMAXV in size counts as infinite, which leaves the trace no end point.
  if (minimise ? tum.Trace_Target <= -tmi_.RTMAXV
               : tum.Trace_Target >= tmi_.RTMAXV) {
    tvnmsg(tmi_, 2146, 0.0, 0.0, 0, 0, true, true);
    tmi_.IntStat = 25;
    return false;
  }
  return true;
}

int32_t CrashBasis::square_basis(int32_t skip) {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t m = tim.NumRow, n = tim.NumCol;
  int32_t k = 0;
  auto take = [&](int32_t j) {
    f.Basc(j) = 2;
    // k goes on counting past NumRow so that the caller can see a surplus, while Rwcl is written
    // only within its rows. Row k is just the next place, with no test that the column has an
    // entry there.
    if (++k <= m) f.Rwcl(k) = j;
  };
  // Structural columns are taken whatever their bounds, whereas a slack with equal bounds is left
  // out. Two columns and three rows with one unfixed slack give k = 3, an exact fit.
  for (int32_t j = 1; j <= n; ++j)
    if (j != skip) take(j);
  for (int32_t i = 1; i <= m; ++i)
    if (!(f.Xmin(n + i) == f.Xmax(n + i))) take(n + i);
  // Counted from Rwcl and not copied from k, since k can exceed NumRow and a row after k may still
  // hold its penalty slack from start().
  selected_ = 0;
  for (int32_t i = 1; i <= m; ++i)
    if (f.Rwcl(i) != 0) ++selected_;
  if (tmi_.LOSETP >= 1) {
    doc_free(tmi_, {"SquareBasis. NumRow=", m,
                    " and number of basis candidates=", k});
    doc_free(tmi_, {"NumPreRow=", tmi_.TPI->NumPreRow,
                    " NumPostRow=", tmi_.TPI->NumPostRow});
  }
  return k;
}

// The square basis of FLG_SQUARE, TRACECNS or a model judged square.
void CrashBasis::square_branch() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t m = tim.NumRow;
  if (tmi_.TRACECNS != 0 || tmi_.LSSQRS != 0) {
    int32_t skip = 0;
    bool build = true;
    if (tmi_.TRACECNS != 0) {
      build = trace_square();
      if (build) {
        Talvex_User_Model_F& uf = *tmi_.TUM_F;
        const int32_t c = tmi_.TUM->ObjCol;
        uf.Xmin(c) = uf.Xmax(c) = tmi_.TUM->Trace_IniVal;
        const int32_t ic = u2icol(tmi_, c);
        if (ic >= 1 && ic <= tim.NumCol) {
          f.Xmin(ic) = f.Xmax(ic) = f.XSol(ic);
          // Fixing the bounds would not keep the column out of the basis, because square_basis()
          // does not look at structural bounds; skip does that.
          skip = ic;
        }
      }
    }
    if (!build) return;
    const int32_t k = square_basis(skip);
    if (k != m) {
      // Only the message uses this sum; the test for a square model compares k alone with NumRow.
      const int32_t shown = k + tmi_.TPI->NumPreRow + tmi_.TPI->NumPostRow;
      tvnmsg(tmi_, tmi_.LSSQRS != 0 ? 2136 : 2144, 0.0, 0.0, shown, 0, true,
             true);
      // IntStat 14 also makes basis_list() return without writing Cbto.
      tmi_.IntStat = 14;
      tmi_.SquareCountError = 1;
    }
    return;
  }
  // A model judged square: keep the square basis only when it fits exactly.
  const int32_t before = selected_;
  // Column numbers start at 1, so a skip of 0 leaves no column out.
  const int32_t k = square_basis(0);
  // An exact fit has filled every row, so selected_ equals NumRow and run() goes past the crash.
  if (k == m) return;
  for (int32_t j = 1; j <= tim.NumCol; ++j) f.Basc(j) = 0;
  for (int32_t i = 1; i <= m; ++i)
    if (!(f.Xmin(tim.NumCol + i) == f.Xmax(tim.NumCol + i)))
      f.Basc(tim.NumCol + i) = 0;
  for (int32_t i = 1; i <= std::min(k, m); ++i) f.Rwcl(i) = 0;
  tim.AttemptCNS = 0;
  selected_ = before;
}

void CrashBasis::run() {
  Talvex_Internal_Model& tim = *tmi_.TIM;
  timing_ = tmi_.LOINVL >= 1 || tmi_.LOTRIA >= 1 || tmi_.LOINIB >= 1 ||
            tmi_.LOINIP >= 1;
  if (timing_) last_time_ = tvclck(tmi_);
  if (tmi_.LOINIB >= 1)
    doc_free(tmi_, {"In Initial_Basis. UseBasis=", tmi_.UserBasis != 0});
  tmi_.Opt_Phase = 0;
  if (!start()) return;

  sumresid_int(tmi_);
  residual_trace();
  screen_line(tim.Model_Type == 1
                  ? "(20X,1P,E18.10,' (Linear feasibility model)')"
              : tim.Model_Type == 2
                  ? "(20X,1P,E18.10,' (Model without penalty constraints)')"
                  : "(20X,1P,E18.10,' (Full preprocessed model)')");
  trace_timing(
      "('Time in Initial_Basis before ScaleModel:',f8.3,1x,"
      "'Seconds')");
  scalemodel(tmi_);
  if (tmi_.StopLevel != 0) return;
  tmi_.RescaleCount = tmi_.LFSCAL / 2;
  sumresid_int(tmi_);
  screen_line("(20X,1P,E18.10,' (After scaling)')");

  const bool square = tmi_.TRACECNS != 0 || tmi_.LSSQRS != 0;
  if (square || tim.AttemptCNS != 0) square_branch();
  // LSSQRS rules out the matching even when rows are still open; TRACECNS alone does not.
  const bool crash = selected_ < tim.NumRow && !(square && tmi_.LSSQRS != 0);
  if (crash) {
    if (tim.Model_Type == 1 && tmi_.LinFeasDone != 0) {
      if (tmi_.LOSETP >= 1)
        doc_free(tmi_, {"Skipping AdjustInitialPoint because this is second "
                        "round with LinFeas model."});
    } else {
      bool moved = false;
      adjustinitialpoint(tmi_, selected_, moved);
      if (moved) {
        sumresid_int(tmi_);
        screen_line(
            "(20X,1P,E18.10,' (After adjusting individual variables)')");
      }
      trace_timing("('Time in AdjustInitialPoint:',f8.3,1x,'Seconds')");
      if (tmi_.LOSETP >= 1 || tmi_.LOINIB >= 1)
        doc_free(tmi_, {"Basc after AdjustInitialPoint: Selected=", selected_,
                        " Moved=", moved});
    }
    // Rows filled before the matching count as settled, and select_basis() adds to this number as
    // it settles more.
    settled_ = selected_;
    // Tested again because adjustinitialpoint() receives selected_ by reference and may have
    // filled the last rows.
    if (tmi_.StopLevel == 0 && selected_ < tim.NumRow) {
      select_basis();
      trace_timing("('Time in SelectBasis:',f8.3,1x,'Seconds')");
    }
  }
  basis_list();
  trace_timing(
      "('Time in remaining part of Initial_Basis:',f8.3,1x,"
      "'Seconds')");
}

void CrashBasis::basis_list() {
  const Talvex_Internal_Model& tim = *tmi_.TIM;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  if (tmi_.StopLevel != 0 || tmi_.IntStat == 14 || tmi_.LSSQRS != 0) return;
  int32_t k = 0;
  // Stops at NumRow entries, so Cbto is never written past one column per row. Slacks are numbered
  // after the structural columns and therefore come last.
  for (int32_t j = 1; j <= tim.TotCol && k < tim.NumRow; ++j)
    if (f.Basc(j) == 2) f.Cbto(++k) = j;
  if (tmi_.LOINIB >= 2) {
    doc_free(tmi_, {"The initial basic variables."});
    pv_int_name(tmi_, f.Basc, "Basc", kBasisStatusNames, 0, 4);
    pv_int(tmi_, f.Rwcl, "Rwcl");
  }
}

void initial_basis(Talvex_Model_Info& tmi) {
  // A solve that is already stopping (setup goes on after a failed first
  // evaluation or allocation) gets no crash: the model may be incomplete.
  if (tmi.StopLevel != 0) return;
  CrashBasis crash(tmi);
  crash.run();
}

}  // namespace talvex
