// The defined variables computed from their rows at the start point and
// kept only when the rest of the model does not become much more
// infeasible, the residual pruning that runs when they are not kept, and
// the residual sums and first-order propagation of the pull and push steps.
#include <algorithm>
#include <cmath>

#include "constr/constr.h"
#include "defcon/control.h"
#include "defcon/defcon_state.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// A definitional row with a residual after the definitions were solved.
constexpr int kSyserrDefinitionResidual = 43444;

}  // namespace

// Sums |G| / RowSize over the rows listed in IndxSeen(1..NumIndx), so a column search must have
// filled that list first. IndxSeen holds internal row numbers; adding NumPreRow turns them into
// order positions before Order2Row gives the user row. An empty list gives S = 0.
void DefconState::computesinf(const RView& G, double& S) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  S = 0.0;
  for (int32_t k = 1; k <= tpi.NumIndx; ++k) {
    const int32_t r = f.Order2Row(f.IndxSeen(k) + tpi.NumPreRow);
    S += std::fabs(G(r)) / f.RowSize(r);
  }
}

// Predicts the scaled residual sum of the reached definitional rows and carries the effect of
// solving them through GresNew to first order, without evaluating a function. GresNew is changed
// in place, so the caller must have filled it for the rows concerned. Removed definitions neither
// count nor move.
void DefconState::expectedchange(int32_t From, double& S) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  S = 0.0;
  // The finished list puts a definition before those that use its variable. When a row is reached,
  // GresNew therefore already holds the contributions of the definitions handled earlier in this
  // loop; another order would clear rows too soon.
  for (int32_t m = From; m <= tpi.NumDefSeen; ++m) {
    const int32_t k = finished_definition(tmi_, m);
    if (f.DefRemoved(k) != 0) continue;
    const int32_t r = f.Order2Row(tpi.LastFulRow + k);
    const int32_t q = f.Order2Col(tpi.LastFulCol + k);
    // The sum takes GresExp, not the GresNew that this loop updates, and is added even when the
    // row needs no move.
    S += std::fabs(f.GresExp(r)) / f.RowSize(r);
    if (f.GresNew(r) == 0.0) continue;
    // The move of q that clears its row, passed on to the rows after it.
    const double d = -f.GresNew(r) / u.RJac(u.JpC2R(u.Stcl(q)));
    f.GresNew(r) = 0.0;
    // The pivot is the first element of the column, hence the start one further on. With GresNew =
    // 6 and a pivot of 2, d is -3, and an element of 4 further down changes its row's GresNew by
    // -12.
    for (int32_t p = u.Stcl(q) + 1; p <= u.DefColEnd(k); ++p) {
      const int32_t r2 = u.Rnum(p);
      const int32_t pos = f.Row2Order(r2) - tpi.NumPreRow;
      if (pos >= 1 && pos <= tpi.NumDefRow)
        f.GresNew(r2) += u.RJac(u.JpC2R(p)) * d;
    }
  }
}

// Makes the current point the one that a later rejection returns to: the residuals go to OldGres,
// the variables to XBase, and OldSinf becomes the reference for the next growth limit. The three
// must stay in step.
void DefconState::keep_accepted_point(double sinf) {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_User_Model& tum = *tmi.TUM;
  OldSinf = sinf;
  cps_rvec(tmi, tum.Gres, tmi.TPI->OldGres, tum.NumCon);
  cps_rvec(tmi, tum.Xusr, tum.XBase, tum.NumVar);
}

// Solves the definitions that are not removed, re-evaluates the other rows after the pre-triangle,
// and then either keeps the new point or puts back OldGres and XBase. With no definitions the
// point counts as accepted. A caller must test StopLevel before Accepted, which can still be true
// after an early exit.
void DefconState::computedefinedvariables(bool& Accepted) {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  Accepted = true;
  const int32_t n = tpi.NumDef;
  if (n == 0) return;
  const int32_t m = tum.NumCon;
  const LogView removed = f.DefRemoved;

  // How far the definitional rows are from holding now.
  double SinfDef = 0.0, MaxSdef = 0.0;
  // Measured before update_def changes the residuals; both the growth limit and the tolerance test
  // below need the values from the starting point.
  for (int32_t i = 1; i <= n; ++i) {
    if (removed(i) != 0) continue;
    const int32_t r = f.Order2Row(tpi.LastFulRow + i);
    const double h = std::fabs(u.Gres(r)) / f.RowSize(r);
    SinfDef += h;
    MaxSdef = std::max(MaxSdef, h);
  }

  // The definitions level by level, then every other row at the new point;
  // an evaluation error only rejects the point.
  tmi.IgnoreError = 1;
  tmi.Eval_Failed = 0;
  const IView defs = order_slice(f.Order2Row, tpi.LastFulRow + 1, n);
  update_def(tmi, f.DCStLevel, tpi.NumDCLevels, defs, &removed);
  if (tmi.StopLevel > 0) return;
  bool failed = tmi.Eval_Failed != 0;
  const bool trace = tmi.LOTRIA >= 2 || tmi.LODEFC >= 3;
  if (trace) {
    doc_free(tmi,
             {"After looping over the defined variables. EvalError=", failed});
  }
  if (!failed) {
    // The two ranges lie on either side of the definitional rows, which update_def has already
    // handled: the full model before them and the rows after LastDefRow.
    const int32_t parts[2][2] = {{tpi.NumPreRow + 1, tpi.LastFulRow},
                                 {tpi.LastDefRow + 1, m}};
    for (const auto& part : parts) {
      const int32_t count = part[1] - part[0] + 1;
      if (count < 1) continue;
      if (tmi.LODEFC >= 3) {
        doc_free(tmi, {"Calling Residual_Usr from", part[0], " to", part[1]});
      }
      const IView rows = order_slice(f.Order2Row, part[0], count);
      residual_usr(tmi, rows, count, 1);
      if (tmi.StopLevel > 0) return;
      // A failure in the first range is remembered while the second is still evaluated.
      failed = failed || tmi.Eval_Failed != 0;
      adjustslack_usr(tmi, rows, count);
    }
    if (trace) {
      doc_free(tmi, {"After evaluating the rest of the constraints and "
                     "post-triangle. EvalError=",
                     failed});
    }
  }

  const int32_t middle_first = tpi.NumPreRow + 1;
  const IView after_pre =
      order_slice(f.Order2Row, middle_first, m - tpi.NumPreRow);
  auto restore = [&] {
    Accepted = false;
    cps_rvec(tmi, tpi.OldGres, tum.Gres, m);
    cps_rvec(tmi, tum.XBase, tum.Xusr, tum.NumVar);
  };
  if (failed) {
    restore();
  } else {
    const double NewSinf = intsinf();
    // The allowed growth is proportional to the infeasibility the definitions had. For example,
    // with OldSinf = 10, SinfDef = 4 and RTNWGRW2 = 1.5, the limit is 10 + 0.5 * 4 = 12.
    const double Limit = OldSinf + (tmi.RTNWGRW2 - 1.0) * SinfDef;
    if (tmi.LODEFC >= 2) {
      doc_free(tmi, {"ComputeDefinedVariables: OldSinf=", OldSinf,
                     " NewSinf=", NewSinf});
      doc_free(tmi, {"Initial SinfDef=", SinfDef, " MaxSdef=", MaxSdef});
      doc_free(tmi, {"Actual change=", NewSinf - OldSinf, " Limit=", Limit});
    }
    // Accepted when the rest grew little, or when the definitions held
    // to the feasibility tolerance before they were solved.
    if (NewSinf <= Limit || MaxSdef <= tmi.RTNWMA) {
      if (tmi.LODEFC >= 3) {
        doc_free(tmi, {"Calling Deriv_Usr from", middle_first, " to", m});
      }
      // Derivatives are evaluated only for a point that passed the test, and over all rows after
      // the pre-triangle, definitional rows included.
      deriv_usr(tmi, after_pre, m - tpi.NumPreRow);
      if (tmi.StopLevel > 0) return;
      if (tmi.Eval_Failed != 0) {
        // The Jacobian must belong to the point kept.
        restore();
        deriv_usr(tmi, after_pre, m - tpi.NumPreRow);
        if (tmi.StopLevel > 0) return;
      } else {
        // Must wait until the derivatives have succeeded, because it overwrites the copies that
        // restore() reads.
        keep_accepted_point(NewSinf);
      }
    } else {
      // Deriv_Usr has not run on this path, so only the variables and residuals are put back.
      restore();
    }
  }
  tmi.Eval_Failed = 0;
  tmi.IgnoreError = 0;

  if (!Accepted || tmi.LODEFC < 1) return;
  // The solved rows hold exactly; a residual means an inconsistent block.
  bool any = false;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t r = f.Order2Row(tpi.LastFulRow + i);
    if (removed(i) != 0 || u.Gres(r) == 0.0) continue;
    doc_free(tmi, {"Definitional constraint", i, " = IrowU=", r,
                   " has residual", u.Gres(r)});
    any = true;
  }
  if (!any) return;
  doc_free(tmi, {"After ComputeDefinedVariables."});
  pv_int(tmi, f.Order2Row, "TPI%Order2Row");
  pv_rvec(tmi, tum.Gres);
  tvsyse(tmi, kSyserrDefinitionResidual, true);
}

// Removes the definitions with the largest scaled residuals and tries the rest again, in up to
// four rounds. A rejected try restores the residuals, so each round measures the definitions at
// the same starting point. Removals accumulate over the rounds and remain in DefRemoved and
// NumRemoved on return, even when no try was accepted.
void DefconState::RemoveInf() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const LogView removed = f.DefRemoved;
  int32_t OldRemoved = tpi.NumRemoved;
  auto row_of = [&](int32_t i) { return f.Order2Row(tpi.LastFulRow + i); };
  auto col_of = [&](int32_t i) { return f.Order2Col(tpi.LastFulCol + i); };
  auto residual = [&](int32_t i) {
    const int32_t r = row_of(i);
    return std::fabs(u.Gres(r)) / f.RowSize(r);
  };

  for (int32_t ResidualCase = 1; ResidualCase <= 4; ++ResidualCase) {
    // The first case looks only at definitions of user-initialised columns.
    auto candidate = [&](int32_t i) {
      return removed(i) == 0 &&
             (ResidualCase != 1 || u.IsInitialized(col_of(i)) != 0);
    };
    double MaxInfDef = 0.0, GresLim = 0.0;
    if (ResidualCase <= 2) {
      for (int32_t i = 1; i <= tpi.NumDef; ++i)
        if (candidate(i)) MaxInfDef = std::max(MaxInfDef, residual(i));
      // The limit is a tenth of the largest residual or the geometric mean of that residual and
      // RTNWTR, whichever is greater. With RTNWTR = 0.01, a maximum of 100 gives max(10, 1) = 10,
      // and a maximum of 0.04 gives max(0.004, 0.02) = 0.02. A positive maximum below RTNWTR gives
      // a limit above itself, so the round removes nothing.
      GresLim = std::max(0.1 * MaxInfDef, std::sqrt(tmi.RTNWTR * MaxInfDef));
    } else {
      // The last two rounds use fixed tolerances over all remaining definitions; MaxInfDef stays 0
      // in their trace.
      GresLim = ResidualCase == 3 ? tmi.RTNWTR : tmi.RTNWMA;
    }
    if (tmi.LODEFC >= 2) {
      doc_free(tmi, {"RemoveInf with ResidualCase=", ResidualCase,
                     ", MaxInfDef=", MaxInfDef, " GresLim=", GresLim});
    }
    for (int32_t i = 1; i <= tpi.NumDef; ++i) {
      if (!candidate(i) || !(residual(i) >= GresLim)) continue;
      // The view writes through to DefRemoved, which computedefinedvariables reads as its mask;
      // NumRemoved has to rise with each mark.
      removed(i) = 1;
      tpi.NumRemoved += 1;
      if (tmi.LODEFC >= 2) {
        doc_fmt(tmi,
                "('Jace(',i8,',',i8,') removed from definitional set due to "
                "large residual=',1p,e13.6)",
                {row_of(i), col_of(i), std::fabs(u.Gres(row_of(i)))});
      }
    }
    if (tmi.LODEFC >= 1) {
      doc_free(tmi, {"RemoveInf with ResidualCase=", ResidualCase,
                     ": GresLim=", GresLim});
      doc_free(tmi,
               {"NumRemoved=", tpi.NumRemoved, " and OldRemoved=", OldRemoved});
    }
    // With no definition left there is nothing to solve, and the point stays as it was.
    if (tpi.NumRemoved == tpi.NumDef) return;
    // Without a new removal the same set would be tried again, so the next round's limit is used
    // instead.
    if (tpi.NumRemoved == OldRemoved) continue;
    bool accepted = false;
    computedefinedvariables(accepted);
    if (tmi.StopLevel > 0) return;
    timing("ComputeDefinedVariables", " Accepted=", accepted);
    OldRemoved = tpi.NumRemoved;
    if (accepted) return;
  }
}

}  // namespace talvex
