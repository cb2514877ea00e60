// Slope estimates of one-column moves on the sum of absolute residuals and
// the work limits of the initial-point search loop.
#include <cmath>

#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/initpoint_internal.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {


// Estimates, for one column at a time, how fast a move lowers the sum of absolute residuals and
// how far it can go, and decides when the search has used up its work. dsinf_col picks a direction
// through change_up or change_down, which share change_dir and leave their answer in Xslope and
// Xstep; a negative slope marks an improving move. The product of the two becomes the expected
// change in EstDelObj. dsinf_col also counts its work in Num_DSinf, one of the counters that
// check_stop compares with limits scaled by model size and recent progress.
void InitialPoint::change_up(int32_t col) { change_dir(col, 1); }
void InitialPoint::change_down(int32_t col) { change_dir(col, -1); }

// Walks the column's Jacobian entries once, adding improving rates to slope_n and worsening ones
// to slope_p, while rows may shorten the step.
void InitialPoint::change_dir(int32_t col, int sigma) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (col > tim.NumCol) {
    doc_free(tmi, {sigma > 0 ? "Change_UP called with a slack -- not updated yet."
                        : "Change_DOWN called with a slack -- not updated yet."});
    tvsyse(tmi, 99999, true);
    return;
  }
  const int trace = tmi.LOINIP;
  const double tol = tmi.RTNWMA;
  // Penalty rows take the last row positions, so this cut keeps them out of the slope.
  const int32_t last_row = tim.NumRow - tim.NumPenRow;
  const int32_t protect = tim.OldRow;  // rows of the previously solved model
  if (trace >= 4) {
    doc_fmt(tmi,
            sigma > 0 ? "('Change_UP  : Col=',I8,' Xmin=',1p,e13.6,' Xsol=',"
                        "1p,e13.6,' Xmax=',1p,e13.6)"
                      : "('Change_DOWN: Col=',I8,' Xmin=',1p,e13.6,' Xsol=',"
                        "1p,e13.6,' Xmax=',1p,e13.6)",
            {col, f.Xmin(col), f.XSol(col), f.Xmax(col)});
  }
  double step = sigma > 0 ? f.Xmax(col) - f.XSol(col) : f.XSol(col) - f.Xmin(col);
  // Kept so that an exact comparison after the loop tells whether a row shortened the step.
  const double full_step = step;
  double slope_n = 0.0, slope_p = 0.0;
  bool nonlinear = false, rejected = false;
  for (int32_t k = f.Stcl(col); k < f.Stcl(col + 1) && !rejected; ++k) {
    const int32_t q = f.Rnum(k);
    if (q > last_row) continue;
    const double jac = f.Jace(k);
    const bool nl = !jt_is_efflin(f.Jact(k));
    nonlinear = nonlinear || nl;
    const double g = f.Gres(q);
    const double ag = std::fabs(g);
    const bool protected_row = q <= protect;
    if (trace >= 4) doc_free(tmi, {"   Row=", q, " Gres=", g, " Jac=", jac, " NL=", nl});
    const double sj = sigma * jac;
    if (ag >= tol) {
      // Violated row: rate of change of |g|.
      const double s = g > 0.0 ? sj : -sj;
      if (s < 0.0) {
        // Beyond zero the residual would grow again with the other sign. With g = 6, sj = -2 and
        // step 5, 6 - 10 is negative, so the step becomes 3.
        if (ag + step * s < 0.0) step = ag / (-s);
        slope_n += s;
      } else if (protected_row && s > 0.0) {
        // A violated row of the earlier model must not get worse, whatever is gained elsewhere.
        rejected = true;
      } else {
        slope_p += s;
      }
      continue;
    }
    // The absolute value is the absorbing column and the sign the direction of sj it can absorb; 0
    // means the row has none.
    const int32_t sc = f.SlackColumn(q);
    const int32_t c = sc < 0 ? -sc : sc;
    const bool absorbs = (sc > 0 && sj > 0.0) || (sc < 0 && sj < 0.0);
    if (sc != 0 && !absorbs) continue;  // the move does not reach this row
    if (sc != 0) {
      // An entry index past NumNz has no element in Jace, so the coefficient is taken as 1.
      const double coef =
          f.SlackEntry(q) > tim.NumNz ? 1.0 : std::fabs(f.Jace(f.SlackEntry(q)));
      // Uses the nearer bound on either side. A column at 2 in [0, 10] with coefficient 3 gives
      // room 6, and jac = 4 then caps the step at 1.5.
      const double room =
          std::fmin(f.XSol(c) - f.Xmin(c), f.Xmax(c) - f.XSol(c)) * coef;
      if (room >= tol) {
        if (step * std::fabs(jac) > room) step = room / std::fabs(jac);
        continue;
      }
    }
    // Satisfied row that nothing absorbs.
    if (protected_row && jac != 0.0)
      rejected = true;
    else
      slope_p += std::fabs(jac);
  }
  // A move that no row limits before an infinite bound: its entries are so
  // small that the residuals vanish only beyond the variable limit. It
  // would leave the column at "infinity" for a change of the rows in the
  // last digits, and the run would end as unbounded.
  if (step == full_step &&
      (sigma > 0 ? upper_unbounded(tmi, col) : lower_unbounded(tmi, col)))
    rejected = true;
  const double slope = slope_n + slope_p;
  // Worsening rows may cancel at most 95% of the gain, or 90% once a nonlinear entry was seen.
  // Slopes -10 and 9.2 leave -0.8, which passes the linear limit -0.5 but not the nonlinear limit
  // -1.
  const double factor = nonlinear ? 0.1 : 0.05;
  const RView xslope = f.Xslope, xstep = f.Xstep;
  if (!rejected && slope < factor * slope_n) {
    xslope(col) = slope;
    xstep(col) = step;
  } else {
    // Zero is the rejection signal: dsinf_col accepts only a slope below 0.
    xslope(col) = 0.0;
    xstep(col) = 0.0;
  }
  if (trace >= 4) {
    doc_fmt(tmi,
            "('Icol=',I8,' SlopeN=',1p,e13.6,' SlopeP=',1p,e13.6,' Slope=',"
            "1p,e13.6,' Step=',1p,e13.6)",
            {col, slope_n, slope_p, xslope(col), step});
  }
}

// A column at a bound is tried only away from it. Between the bounds, down is tried only if up
// does not improve, so the two slopes are not compared.
void InitialPoint::dsinf_col(int32_t col) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  f.EstDelObj(col) = 0.0;
  f.Xstep(col) = 0.0;
  if (f.Basc(col) != 4) return;
  ++Num_DSinf;
  ++Num_DSinfCols;
  f.Xslope(col) = 0.0;
  int32_t dir = 0;
  if (f.XSol(col) == f.Xmin(col)) {
    change_up(col);
    if (f.Xslope(col) < 0.0) dir = 1;
  } else if (f.XSol(col) == f.Xmax(col)) {
    change_down(col);
    if (f.Xslope(col) < 0.0) dir = 2;
  } else {
    change_up(col);
    if (f.Xslope(col) < 0.0) {
      dir = 1;
    } else {
      change_down(col);
      if (f.Xslope(col) < 0.0) dir = 2;
    }
  }
  if (tmi.StopLevel != 0) return;
  if (dir != 0) {
    f.MoveDir(col) = dir;
    f.EstDelObj(col) = f.Xslope(col) * f.Xstep(col);
    if (tmi.LOINIP >= 3) {
      doc_fmt(tmi,
              dir == 1 ? "('DSinf_Col: Column', I6,' moving up.   Slope=',1p,"
                         "e15.8,' step=',1p,e15.8,' EstDelObj=',1p,E15.8)"
                       : "('DSinf_Col: Column', I6,' moving down. Slope=',1p,"
                         "e15.8,' step=',1p,e15.8,' EstDelObj=',1p,E15.8)",
              {col, f.Xslope(col), f.Xstep(col), f.EstDelObj(col)});
    }
  }
  // Gains smaller than the tolerance count as none, although MoveDir stays set.
  if (f.EstDelObj(col) > -tmi.RTNWMA) f.EstDelObj(col) = 0.0;
  if (tmi.LOINIP >= 3)
    doc_free(tmi, {"DSinf_Col(", col, "): EstDelObj=", f.EstDelObj(col)});
  f.ColStamp(col) = Num_MoveCalls;
}

bool InitialPoint::check_stop() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t len = tmi.LFAIPH;
  double f = 1.0;
  // Until the history holds enough entries f stays 1, which doubles the limits below.
  if (len >= 1 && HistoryLast >= len) {
    const RView hist = tmi.TIM_F->Res_History;
    const int32_t k = HistoryLast;
    // Res_History is a ring, so the slot after the newest holds the oldest entry. With len = 5 and
    // k = 12 these are slots 3 and 4.
    const double newest = hist(k % len + 1);
    const double oldest = hist((k + 1) % len + 1);
    const double mean =
        std::fmax(std::fabs(HistorySum / static_cast<double>(k + 1)), 1e-9);
    const double d = (oldest - newest) / mean;
    // Progress stretches the limits: a relative drop of 0.25 gives f = 0.5 and grow = 1.5, while
    // no drop gives grow = 1.
    f = d > 0.0 ? std::sqrt(d) : 0.0;
    if (tmi.LOINIP >= 2) doc_free(tmi, {"Res_AbsSum_Improvement = ", d});
  }
  const double grow = 1.0 + f;
  const bool trace = tmi.LOINIP >= 1;
  // A factor of 0 or less switches the test off, as in the three tests that follow.
  if (tmi.LFAIPD > 0.0 && Num_DSinf > grow * tmi.LFAIPD * tim.TotCol) {
    if (trace)
      doc_free(tmi, {"Exit search loop. Too much search work. Num_DSinf=", Num_DSinf,
                " compared to", tim.TotCol, " total columns."});
    return true;
  }
  if (tim.Linear && tmi.LFAIPM > 0.0 &&
      Num_Move > grow * tmi.LFAIPM * tim.NumCol) {
    if (trace)
      doc_free(tmi, {"Exit search loop. Too much search work. Num_Move=", Num_Move,
                " compared to", tim.NumCol, " columns."});
    return true;
  }
  const int32_t user_rows = tmi.TUM->NumCon;
  // The counts are added in double, so their sum cannot overflow an integer.
  if (tmi.LFAIPR > 0.0 && static_cast<double>(NDerivR) + NResidr >
                              grow * tmi.LFAIPR * user_rows) {
    if (trace)
      doc_free(tmi, {"Exit search loop. Too much residual work. NResidr=", NResidr,
                " NDerivR=", NDerivR, " compared to", user_rows, " rows."});
    return true;
  }
  if (tmi.LFAIPN > 0.0 &&
      static_cast<double>(NResnlnz) > grow * tmi.LFAIPN * tim.NumNlNz) {
    if (trace)
      doc_free(tmi, {"Exit search loop. Too much nonlinear nonzeros evaluated. "
                "NResnlnz=",
                NResnlnz, " compared to", tim.NumNlNz,
                " total nonlinear nonzeros."});
    return true;
  }
  // The call to tvrslm is limited to move counts divisible by 100, including 0.
  if (Num_Move % 100 == 0) return tvrslm(tmi);
  return false;
}

}  // namespace talvex
