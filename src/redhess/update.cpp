// Quasi-Newton updates of the reduced-Hessian factor: the rank-one update
// and downdate, BFGS, the update after an iteration with the projection
// after one basis change, and the entry into the SQP mode.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "redhess/packed.h"
#include "redhess/redhess.h"
#include "redhess/redhess_internal.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Extend the factor to NumSup columns with the implicit diagonal; false
// (nothing changed but SQP_Mtd) when the storage cannot hold them.
bool extend_factor(Talvex_Model_Info& tmi, const char* who, bool always) {
  // The old size goes to definereducedhessian as the starting point, with the square root of
  // NewDia2 because the factor R stands for R'R. ESize_Rhes rises only once the capacity is known
  // to suffice, so a false return leaves the size as it was.
  Talvex_Internal_Model& tim = *tmi.TIM;
  definereducedhessian(tmi, tim.ESize_Rhes, std::sqrt(tim.NewDia2));
  if (tim.Rhes_Cap < tim.NumSup) return false;
  tim.ESize_Rhes = tim.NumSup;
  if (always || tmi.LORHES > 0)
    doc_free(tmi, {who, " ESize_Rhes increased to", tim.ESize_Rhes, " Diag2=",
                   tim.NewDia2});
  if (tmi.LORHES > 3) {
    doc_free(tmi, {"Rhes after DefineReducedHessian."});
    tvprth(tmi);
  }
  return true;
}

// The test is for exact zeros and passes a NaN, which the check on rho in rhes_sub() then catches.
// An empty factor has no zero pivot.
bool has_zero_pivot(const double* r, int32_t e) {
  for (int32_t j = 1; j <= e; ++j)
    if (r[pk(j, j)] == 0.0) return true;
  return false;
}

// Smallest and largest |R_jj|, j = 1..e.
void diag_range(const double* r, int32_t e, double& rmin, double& rmax) {
  // Needs e >= 1, since R_11 is read unconditionally. Absolute values are needed because the
  // downdate rotations flip the sign of a pivot, which R'R does not show.
  rmin = rmax = std::fabs(r[pk(1, 1)]);
  for (int32_t j = 2; j <= e; ++j) {
    const double d = std::fabs(r[pk(j, j)]);
    rmin = std::min(rmin, d);
    rmax = std::max(rmax, d);
  }
}

}  // namespace

// Turns R'R into R'R + vv' by rotating v into R row by row, which overwrites v. With one column, R
// = 3 and v = 4 give the radius 5, and 25 = 9 + 16.
void rhes_add(Talvex_Model_Info& tmi, const RView& v) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.NumSup < 1) return;
  const RhesTimer clock(tmi);
  if (tim.ESize_Rhes < tim.NumSup && !extend_factor(tmi, "Rhes_Add.", false))
    return;
  tim.HesIsDiag = 0;
  rhes_rotate_in(tmi, tmi.TIM_F->Rhes.at(0), v.at(0), tim.ESize_Rhes,
                 tmi.TinyTol);
  clock.stop(kCntRhesAdd, kTmRhesAdd);
  if (tmi.LORHES > 3) {
    doc_free(tmi, {"Rhes after Rhes_add."});
    tvprth(tmi);
  }
}

// Turns R'R into R'R - vv': solves R'p = v in place of v, then rotates p out from the last row up.
// With R = 5 and v = 4, p = 0.8 and rho = 0.64, so the rotation has c = 0.6 and leaves R = -3, and
// 9 = 25 - 16. When fail is set because of a pivot or rho, no rotation has touched R.
void rhes_sub(Talvex_Model_Info& tmi, const RView& v, int32_t& fail) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  fail = 0;
  if (tim.NumSup < 1) return;
  const RhesTimer clock(tmi);
  if (tim.ESize_Rhes < tim.NumSup && !extend_factor(tmi, "Rhes_Sub.", true)) {
    fail = 1;
    return;
  }
  const int32_t e = tim.ESize_Rhes;
  double* r = tmi.TIM_F->Rhes.at(0);
  double* p = v.at(0);
  // A singular factor admits no downdate.
  if (has_zero_pivot(r, e)) {
    fail = 1;
  } else {
    double rho = 0.0;
    // The callback sums rho = p'p during the substitution, sparing a second pass.
    // rhes_rotate_out() starts from sqrt(1 - rho), so rho has to be complete and checked before it
    // runs.
    rhes_forward(tmi, r, p, e, false, "RedHess_B",
                 [&](int32_t j, double) { rho += p[j] * p[j]; });
    // Written so that a NaN fails: the downdate needs 1 - rho > RTEPS0.
    if (!(1.0 - rho > tmi.TinyTol)) {
      fail = 1;
    } else {
      rhes_rotate_out(tmi, r, p, e, rho);
    }
  }
  tim.HesIsDiag = 0;
  clock.stop(kCntRhesSub, kTmRhesSub);
  if (tmi.LORHES > 3) {
    doc_free(tmi, {"Rhes after Rhes_Sub with Fail=", fail});
    tvprth(tmi);
  }
}

// BFGS as two rank-one steps: add yy' / (step * y'p), then remove gg' / (-g'p0), where the old
// gradient g stands in for -Hp. The caller must ensure step * y'p > 0, as its inverse goes under a
// square root. Both y and g are scaled in place and then used up by the rotations.
void rhes_bfgs(Talvex_Model_Info& tmi, double y_times_p, double g_times_p0,
               double step, const RView& y, const RView& g) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t ns = tim.NumSup;
  const int32_t lorhes = tmi.LORHES;
  const double tiny = tmi.TinyTol;
  double c1 = 1.0 / (step * y_times_p);
  double s = twonorm2(y.at(1), ns);
  scalemc(y.at(1), std::sqrt(c1), ns);
  // s was measured before the scaling, so c1 is multiplied back in to judge the vector actually
  // added. A negligible one is skipped and earns no age.
  if (c1 * s >= tiny) {
    // The age counts added updates and is capped at the number of superbasics.
    tim.Rhes_Age = std::min(tim.Rhes_Age + 1, ns);
    if (lorhes > 0) {
      doc_free(tmi, {"Rhes_Age increased to", tim.Rhes_Age});
      doc_free(tmi, {"Apply Rhes_Add:  C1=", c1, " S=", s});
    }
    if (lorhes > 3) pv_rvecf(tmi, y, " The scaled change in gradient:", ns);
    rhes_add(tmi, y);
  } else if (lorhes > 1) {
    doc_free(tmi, {"Skip  Rhes_Add:  C1=", c1, " S=", s});
  }
  // The removal needs a clearly negative slope, since c1 = 1 / g'p0 is inverted and -c1 goes under
  // a square root. On this return the addition above stays in the factor.
  if (tmi.MachEps * tim.MaxDir >= -g_times_p0) {
    if (lorhes > 0)
      doc_free(tmi, {"Skipping update (Rhes_Sub). GtimesP0 too small"});
    return;
  }
  c1 = 1.0 / g_times_p0;
  s = twonorm2(g.at(1), ns);
  // For g'p0 = -4, c1 = -0.25 and g is scaled by 0.5, so the removed term is gg' / 4.
  scalemc(g.at(1), std::sqrt(-c1), ns);
  if (lorhes > 1) doc_free(tmi, {"Before deletion: C1=", c1, " S=", s});
  if (s * -c1 >= tiny) {
    if (lorhes > 3) pv_rvecf(tmi, g, " The scaled old gradient:", ns);
    int32_t fail = 0;
    // A failure is only traced: the factor then keeps the addition without the removal, and the
    // caller is not told.
    rhes_sub(tmi, g, fail);
    if (lorhes > 0) {
      if (fail == 0) {
        doc_free(tmi, {"Rhes_Sub was applied succesfully: C1=", c1, " S=", s});
      } else {
        doc_free(tmi, {"Rhes_Sub failed: C1=", c1, " S=", s});
      }
    }
  } else if (lorhes > 0) {
    doc_free(tmi, {"Rhes_Sub was skipped: C1=", c1, " S=", s});
  }
}

namespace {

// The update after an iteration; one object per call.
class RhesUpdate {
 public:
  RhesUpdate(Talvex_Model_Info& tmi, bool no_bfgs)
      : tmi_(tmi), m_(*tmi.TIM), f_(*tmi.TIM_F), no_bfgs_(no_bfgs) {}

  // The order matters: old_basis() supplies the slopes and gradient change that bfgs() reads,
  // bfgs() updates the factor while it still belongs to the old basis, and only then does age()
  // carry it over to the new one.
  void run() {
    if (m_.SQP_Mtd != 2) return;
    if (m_.NumSup > m_.Lim_SuperInt) {
      m_.SQP_Mtd = 3;
      return;
    }
    if (m_.Cnt_BasChng == 1) {
      old_basis();
      if (tmi_.StopLevel != 0) return;
    }
    // A separate test rather than an else, because old_basis() sets the count to 2 when it cannot
    // describe the change; the factor is then restarted instead of projected.
    if (m_.Cnt_BasChng >= 2) {
      double one = 1.0;
      int32_t fail = 0;
      initreducedhessian(tmi_, 0, one, fail);
      return;
    }
    if (no_bfgs_) {
      if (lorhes() > 0)
        doc_free(tmi_, {" Rhes_Update_Std: Skipping BFGS update."});
      // age() compares the two slopes even when BFGS is skipped, so both need a value here.
      g0_ = g1_ = m_.Slope;
    } else {
      bfgs();
    }
    if (!age()) return;
    age_down();
  }

 private:
  int32_t lorhes() const { return tmi_.LORHES; }
  // Mode 5 is set by sqpparms().
  bool sqp_mode() const { return m_.Src_Mode == 5; }
  bool good_search() const { return !m_.OneDim_Max && m_.OneDim_OK; }

  // One basis change: the pivot row of the entering superbasic and the
  // change of the reduced gradient measured in the new basis.
  void old_basis() {
    const int32_t c = m_.CritIndx_Super;
    const bool trace = lorhes() > 0 || tmi_.LOOLDB > 0;
    // Without a valid superbasic position there is no column of the factor to exchange, so the
    // count of 2 asks run() for a restart.
    if (c < 1 || c > m_.NumSup) {
      m_.Cnt_BasChng = 2;
      if (trace)
        doc_free(tmi_, {"OldBasis: New basic variable was not superbasic."});
      return;
    }
    if (tmi_.LOOLDB > 0) {
      doc_fmt(tmi_, "(' In OldBasis: CritIndx_Super=',I7,' Incoming_Column=',i7)",
              {c, m_.Incoming_Column});
      if (tmi_.LOOLDB > 1) {
        pv_int(tmi_, f_.Rgfr, "TIM%Rgfr");
        pv_rvec(tmi_, m_.Rgra);
        pv_rvec(tmi_, m_.Rgld);
      }
    }
    const int32_t in = m_.Incoming_Column;
    if (in == 0) {
      doc_free(tmi_, {"OldBasis: TIM%Incoming_Column = 0"});
      tvsyse(tmi_, 1009, true);
      return;
    }
    const int32_t ns = m_.NumSup;
    f_.X1Row(in) = 1.0;
    int64_t ops = 0;
    rowmultipliers(tmi_, f_.X1Row.at(1), f_.UpdtWeight.at(1), f_.Work1.at(1),
                   in, ops);
    if (tmi_.StopLevel != 0) return;
    m_.UpdtWeightDefined = 1;
    tvprc1(tmi_, f_.X1Row.at(1), f_.UpdtWeight.at(1), 1, ns);
    compress(f_.PivRow.at(1), f_.X1Row.at(1), f_.Rgfr.at(1), ns);
    if (tmi_.LOOLDB > 1)
      pv_rvecf(tmi_, f_.PivRow, " The superbasic part of the updated row:", ns);
    // theta divides by this entry, so a tiny pivot would blow up the gradient change; a restart is
    // chosen instead.
    if (std::fabs(f_.PivRow(c)) < tmi_.RTPIVA) {
      m_.Cnt_BasChng = 2;
      if (trace)
        doc_free(tmi_, {"OldBasis: Pivot too small to update Hessian."});
      return;
    }
    // theta is the multiple of the pivot row that cancels entry c of Rgra. Rgld is subtracted
    // untransformed, so this brings Rgra to the same basis as Rgld, Dir and the factor, which
    // project() has not changed yet.
    const double theta = f_.Rgra(c) / f_.PivRow(c);
    double y = 0.0, g0 = 0.0;
    for (int32_t k = 1; k <= ns; ++k) {
      f_.Drgra(k) = f_.Rgra(k) - theta * f_.PivRow(k) - f_.Rgld(k);
      y += f_.Drgra(k) * f_.Dir(k);
      g0 += f_.Rgld(k) * f_.Dir(k);
    }
    // Position c holds a different variable on each side of the exchange, so its entry is theta,
    // not the cancelled zero. With Rgra(c) = 6 and PivRow(c) = 2, theta = 3: the loop left
    // -Rgld(c), this makes it 3 - Rgld(c), and y is corrected by 3 * Dir(c).
    const double old = f_.Drgra(c);
    f_.Drgra(c) = theta - f_.Rgld(c);
    y += (f_.Drgra(c) - old) * f_.Dir(c);
    y_ = y;
    g0_ = g0;
    g1_ = g0 + y;
    // project() forms R(I + e_c piv'), so one is taken off here to make row c of that matrix the
    // pivot row itself. It must come after theta and the loop, which need the full entry.
    f_.PivRow(c) -= 1.0;
  }

  void bfgs() {
    const int32_t ns = m_.NumSup;
    // After one basis change old_basis() has already filled Drgra and the slopes; a plain
    // difference would mix two bases.
    if (m_.Cnt_BasChng == 0) {
      double y = 0.0;
      for (int32_t k = 1; k <= ns; ++k) {
        f_.Drgra(k) = f_.Rgra(k) - f_.Rgld(k);
        y += f_.Drgra(k) * f_.Dir(k);
      }
      y_ = y;
      g0_ = m_.Slope;
      g1_ = g0_ + y_;
    }
    if (lorhes() > 0) {
      doc_fmt(tmi_,
              "(' Constants used in the BFGS update: Curve = YtimesP =',1p,"
              "e18.10)",
              {y_});
      doc_fmt(tmi_, "(35X,'Slope0 = GtimesP0=',1p,e18.10)", {g0_});
      doc_fmt(tmi_, "(35X,'Slope1 = GtimesP1=',1p,e18.10)", {g1_});
      doc_fmt(tmi_, "(41X,      'and StepOpt=',1p,e18.10)", {m_.StepOpt});
    }
    const double grdr = tmi_.RTGRDR;
    if (g1_ <= grdr * grdr * g0_ && good_search() && !m_.In_SQP &&
        !sqp_mode()) {
      m_.Lim_SpcLin = special_linesearch_end(tmi_);
      if (lorhes() > 0)
        doc_free(tmi_, {"GtimesP1 is large. Turning Special Linesearch on."});
    }
    // Slopes are negative, so a value at or below the bound means the step ended while still
    // descending steeply. If RTGRDR were 0.9 and g0_ = -10, the special linesearch would start at
    // -8.1 or below, but the update would be skipped only at -9 or below.
    const bool skip =
        m_.In_SQP ? g1_ <= 0.99 * g0_ : g1_ <= grdr * g0_;
    if (skip) {
      if (lorhes() > 0)
        doc_free(tmi_, {"Skipping update. GtimesP1 too small. OneDim_OK=",
                        m_.OneDim_OK != 0});
      if (good_search() && !m_.In_SQP) {
        m_.Cnt_NoHesUpd += 1;
        if (lorhes() > 0)
          doc_free(tmi_, {"Cnt_NoHesUpd increased to", m_.Cnt_NoHesUpd});
        // The count is cleared only when an update gets past the slope and diagonal tests, so
        // repeated skips after good searches lead to a rescaling.
        if (m_.Cnt_NoHesUpd >= 2) rhes_scale(tmi_);
      }
      return;
    }
    if (m_.Rhes_MaxDia > 1e30) {
      rhes_scale(tmi_);
      return;
    }
    m_.Cnt_NoHesUpd = 0;
    const double floor = tmi_.MachEps * m_.MaxDir;
    // rhes_bfgs() takes the root of 1 / (StepOpt * y_), so the curvature must be positive and not
    // lost in rounding, both alone and times the step.
    if (y_ <= floor || y_ * m_.StepOpt <= floor) {
      if (lorhes() > 0)
        doc_free(tmi_, {"Skipping update. YtimesP or StepOpt too small"});
      return;
    }
    // Drgra and Rgld do not survive this call; project() later reuses Drgra as work space.
    rhes_bfgs(tmi_, y_, g0_, m_.StepOpt, f_.Drgra, f_.Rgld);
  }

  // The age rules before the projection; false: nothing more to do.
  bool age() {
    const bool trace = lorhes() > 0 || tmi_.LOCNPT > 0;
    // Age zero outside SQP means the factor holds no usable curvature, so neither the projection
    // nor age_down() follows, and mode 4 falls back to mode 3.
    if (m_.Rhes_Age < 1 && !sqp_mode()) {
      if (trace) doc_free(tmi_, {" Rhes_Update_Std: Rhes_Age=0."});
      m_.Rhes_MinDia = m_.Rhes_MaxDia = 1.0;
      if (m_.Src_Mode == 4) {
        m_.Src_Mode = 3;
        m_.Cnt_MaxStep = 0;
        const double grdr = tmi_.RTGRDR;
        m_.Cnt_MdlStep = g1_ <= grdr * grdr * g0_ && good_search()
                             ? tmi_.LIM_MDLSTEP
                             : 0;
        if (trace)
          doc_free(tmi_, {" Switch from quasi Newton to steepest descent "
                          "because Rhes_Age=0."});
      }
      return false;
    }
    if (m_.Cnt_BasChng != 1) return false;
    // age_down() would take an age of 1 to zero anyway, so the factor is restarted as a diagonal
    // rather than projected.
    if (m_.Rhes_Age == 1 && !sqp_mode()) {
      const double diag = std::sqrt(m_.Rhes_GeoDia);
      doc_free(tmi_, {"Rhes_Proj was NOT applied because Rhes_Age=0. "
                      "Reinitialize with Diag=",
                      diag});
      definereducedhessian(tmi_, 0, diag);
      return true;
    }
    project();
    return true;
  }

  // Carry the factor over the basis change (Rhes_Proj).
  void project() {
    // Replaces R by R(I + e_c piv') and restores the triangle, then sets the age to zero if the
    // conditioning has suffered too much.
    const RhesTimer clock(tmi_);
    double add_time = 0.0;
    if (lorhes() > 3) tvprth(tmi_);
    if (m_.NumSup < 2) return;
    if (m_.HesIsDiag) {
      if (lorhes() > 0) doc_free(tmi_, {"Rhes_Proj skipped. HesIsDiag"});
      return;
    }
    const int32_t e = m_.ESize_Rhes;
    if (m_.NumSup < e) {
      doc_free(tmi_, {"Rhes_Proj with ESize_Rhes=", e, " but NumSup=",
                      m_.NumSup});
      tvsyse(tmi_, 76123, true);
      return;
    }
    if (e == 0) {
      if (lorhes() > 0)
        doc_free(tmi_,
                 {"Entering Rhes_Proj with ESize_Rhes = 0. No projection"});
      clock.stop(kCntRhesProj, kTmRhesProj);
      return;
    }
    double* r = f_.Rhes.at(0);
    double rmin, rmax;
    diag_range(r, e, rmin, rmax);
    if (lorhes() > 0)
      doc_free(tmi_, {"Entering Rhes_Proj. Rmin=", rmin, " Rmax=", rmax});
    // The ratio is squared because the Hessian is R'R: pivots from 0.1 to 10 give 10000. It is an
    // estimate from the diagonal alone.
    const double cond_old = (rmax / rmin) * (rmax / rmin);
    const int32_t c = m_.CritIndx_Super;
    const double* piv = f_.PivRow.at(1) - 1;
    // Column 1 of R has only R_11, so the change stays in row 1 and the factor remains triangular
    // without rotations.
    if (c == 1) {
      const double r11 = r[pk(1, 1)];
      for (int32_t j = 1; j <= e; ++j) r[pk(1, j)] += piv[j] * r11;
    } else if (c > e) {
      if (lorhes() > 0)
        doc_free(tmi_, {"Rhes_Proj skipped because CritIndx_Super=", c,
                        " >= ESize_Rhes=", e});
      return;
    } else {
      double* w = f_.Drgra.at(1) - 1;
      // w starts as column c of R. The rotations condense that column into one extra row of length
      // t, so (3, 4) gives t = 5, and leave in w the fill of that row. Entries past c must start
      // at zero, because fill is gathered there too.
      for (int32_t k = 1; k <= c; ++k) w[k] = r[pk(k, c)];
      for (int32_t k = c + 1; k <= e; ++k) w[k] = 0.0;
      const double t = rhes_rotate_proj(r, w, c, e, tmi_.TinyTol);
      // Column c now lives in the extra row alone, so the rank-one change is just t * piv added to
      // w; rhes_add() then folds the row back into the triangle.
      for (int32_t j = 1; j <= e; ++j) w[j] += piv[j] * t;
      const int32_t keep = m_.NumSup;
      // rhes_add() extends the factor whenever NumSup exceeds its size. Lowering NumSup to e for
      // the call keeps the projection to the existing columns.
      m_.NumSup = e;
      const double before = clock.elapsed();
      rhes_add(tmi_, f_.Drgra);
      add_time = clock.elapsed() - before;
      m_.NumSup = keep;
      r = f_.Rhes.at(0);
    }
    diag_range(r, e, rmin, rmax);
    const double cond_new = (rmax / rmin) * (rmax / rmin);
    if (lorhes() > 0) {
      doc_free(tmi_,
               {" Rhes_Proj was applied to update Rhes due to change of basis."});
      doc_free(tmi_, {"Leaving  Rhes_Proj. Rmin=", rmin, " Rmax=", rmax});
    }
    const char* why = nullptr;
    // A condition number above the limit counts only if it also got worse. The last test allows
    // more spread to an older factor: at age 3, log(rmax / rmin) may reach 80.
    if (cond_new > std::max(tmi_.RTLCND, cond_old)) {
      why = "Condition number above max.";
    } else if (cond_new > cond_old * tmi_.RTDCND) {
      why = "Condition number grows too fast.";
    } else if (std::log(rmax / rmin) > 10.0 * m_.Rhes_Age + 50.0) {
      why = "Condition number too large compared to age.";
    }
    if (why != nullptr) {
      // The factor itself is kept; only its age is dropped, and age_down() holds it at zero.
      m_.Rhes_Age = 0;
      if (lorhes() > 0) doc_free(tmi_, {why});
    }
    // rhes_add() has booked its own time, so that part is taken off here instead of calling
    // stop().
    if (clock.on()) {
      tmi_.CallCount[kCntRhesProj] += 1;
      clock.add(kTmRhesProj, clock.elapsed() - add_time);
    }
  }

  void age_down() {
    if (sqp_mode()) return;
    m_.Rhes_Age = std::max(m_.Rhes_Age - 1, 0);
    if (lorhes() > 0) doc_free(tmi_, {"Rhes_Age reduced to ", m_.Rhes_Age});
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& m_;
  Talvex_Internal_Model_F& f_;
  bool no_bfgs_;
  double y_ = 0.0;   // YtimesP: change of the reduced gradient along Dir
  double g0_ = 0.0;  // GtimesP0: slope at the start of the step
  double g1_ = 0.0;  // GtimesP1: slope at its end
};

}  // namespace

// A true flag leaves out only the BFGS step; the basis change and age rules still run.
void rhes_update_std(Talvex_Model_Info& tmi, bool no_bfgs) {
  RhesUpdate(tmi, no_bfgs).run();
}

void initializesqp(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LORHES > 0 || tmi.LOCNPT > 0 || tmi.LOSQP > 0;
  if (trace) doc_free(tmi, {"Initialize SQP"});
  if (tim.NumSup <= tim.Lim_SuperInt) {
    tim.SQP_Mtd = 2;
    int32_t fail = 0;
    initreducedhessian(tmi, 0, tim.StepOpt, fail);
  }
  // The limit is tested again after initreducedhessian instead of in an else, so the method is
  // settled on the sizes as they stand after that call.
  if (tim.NumSup > tim.Lim_SuperInt) {
    if (trace)
      doc_free(tmi, {"Going to SQP without a Reduced Hessian. Lim_SuperInt "
                     "is too small."});
    tim.SQP_Mtd = 3;
  }
  sqpparms(tmi);
}

// Mode 5 makes RhesUpdate leave the age alone and keep the special linesearch off.
void sqpparms(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.Src_Mode = 5;
  tim.Log_Freq = tmi.LFILOS;
  tim.SQP_Start = 1;
  tim.Mode_Entry_Flag = 1;
  tim.Same_Subspace = 1;
  tim.Piv_Improved = 0;
  tim.Piv_SafeImproved = 0;
}

}  // namespace talvex
