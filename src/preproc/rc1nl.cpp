// Rows with one remaining column whose term is nonlinear and not known to
// be monotone: the column's bounds are first narrowed by interval probes;
// rows left after that are solved for their column from the current point
// by a safeguarded Newton search with bracketing, and an equality so solved
// becomes a pre-triangular row. The solution found from a starting point
// need not be unique.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/errreports.h"
#include "preproc/presolve_state.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0;
// Iterations of the bracket phase and evaluations of the extremum search.
constexpr int32_t kMaxSearch = 100;

// How an evaluation at a trial point ended.
enum class Eval { kOk, kFailed, kStopped };

// The solve of one RC1NlTe row for its column. sigma makes g = sigma *
// Gres and J = sigma * RJac increase with x at the start; x is the last
// accepted point, [L, U] the bracket once gL < 0 < gU is known. Each path
// ends the row with one outcome: accepted, kept (and perhaps restored to
// the start) or recorded as infeasible.
class NlRowSolve {
 public:
  NlRowSolve(PresolveState& ps, int32_t row)
      : ps_(ps), tmi_(ps.tmi), row_(row) {}
  void run();

 private:
  // Outcomes.
  void accept();
  void keep() { ps_.reclass(row_, kKeep); }
  void keep_restore();
  void refresh();
  // Evaluate the row at t (mode 0 with retries, 1 once); gt_, Jt_ the
  // scaled residual and slope there. A failure keeps and restores.
  Eval evaluate(double& t, int32_t mode);
  // The steps.
  void descent();
  void bound_reached();
  void bracket();
  void extremum(double a, double ga, double Ja, double b, double gb, double Jb);
  double bracket_point() const;

  PresolveState& ps_;
  Talvex_Model_Info& tmi_;
  const int32_t row_;
  int32_t col_ = 0, pos_ = 0;
  double Eps_ = 0.0, EpsTr_ = 0.0;
  double sigma_ = 1.0, x0_ = 0.0, g0_ = 0.0;
  double x_ = 0.0, g_ = 0.0, J_ = 0.0, b_ = 0.0;
  double gt_ = 0.0, Jt_ = 0.0;
  double L_ = 0.0, gL_ = 0.0, JL_ = 0.0, U_ = 0.0, gU_ = 0.0, JU_ = 0.0;
  double Factor_ = 1.0, failed_ = 0.0;
  bool retry_ = false;
};

void NlRowSolve::accept() {
  if (tmi_.TUM_F->Rowt(row_) == kEqual) {
    ps_.reportpreorder(PresolveState::kPretriangular, row_, col_);
    ps_.RootTaken = true;
  } else {
    keep();
  }
}

void NlRowSolve::keep_restore() {
  keep();
  Talvex_User_Model_F& u = *tmi_.TUM_F;
  u.Xusr(col_) = x0_;
  u.Gres(row_) = g0_;
}

void NlRowSolve::refresh() {
  ps_.RowSize = rowsize(tmi_, row_);
  Eps_ = tmi_.MachEps * ps_.RowSize;
  EpsTr_ = tmi_.RTNWTR * ps_.RowSize;
  if (tmi_.LOBNDT >= 5)
    doc_free(tmi_, {"Eps is now redefined as=", Eps_, " and EpsTr=", EpsTr_});
}

Eval NlRowSolve::evaluate(double& t, int32_t mode) {
  bool err = false;
  ps_.eval1(row_, col_, x_, t, mode, retry_, failed_, Factor_, err);
  if (tmi_.StopLevel != 0) return Eval::kStopped;
  if (err) {
    tmi_.Eval_Failed = 0;
    keep_restore();
    return Eval::kFailed;
  }
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  gt_ = sigma_ * u.Gres(row_);
  Jt_ = sigma_ * u.RJac(pos_);
  if (tmi_.LOBNDT >= 5) doc_free(tmi_, {"t=", t, "g=", gt_, "J=", Jt_});
  return Eval::kOk;
}

void NlRowSolve::run() {
  ps_.evalbase(row_);
  if (tmi_.StopLevel != 0) return;
  ps_.RowSize = rowsize(tmi_, row_);
  if (tmi_.LOTRIA >= 3) ps_.printrow(row_, true);
  Eps_ = tmi_.MachEps * ps_.RowSize;
  EpsTr_ = tmi_.RTNWTR * ps_.RowSize;
  Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t e = tmi_.TPI_F->Strw(row_);
  col_ = u.Cnum(e);
  pos_ = u.JpC2R(e);
  const int32_t s = tmi_.TUM->NumVar + row_;

  // An inequality that its slack can satisfy is left as it is.
  if (u.Rowt(row_) != kEqual) {
    const double v =
        std::min(std::max(u.Xusr(s) - u.Gres(row_), u.Xmin(s)), u.Xmax(s));
    if (std::fabs(v - u.Xusr(s) + u.Gres(row_)) <= EpsTr_) return keep();
  }
  const double J0 = u.RJac(pos_);
  if (std::fabs(J0) <= tmi_.RTPIVA) {
    doc_free(tmi_, {"Jini =", J0, " is too small. Skip the row"});
    return keep();
  }
  sigma_ = J0 > 0.0 ? 1.0 : -1.0;
  J_ = std::fabs(J0);
  // The slack goes into the residual: the row is solved for x alone.
  u.Gres(row_) -= u.Xusr(s);
  u.Xusr(s) = 0.0;
  retry_ = false;
  x0_ = x_ = u.Xusr(col_);
  g0_ = u.Gres(row_);
  g_ = sigma_ * g0_;
  if (std::fabs(g_) <= Eps_) {
    if (J_ < tmi_.RTPIVT) return keep();
    if (std::fabs(g_) < EpsTr_) refresh();
    return accept();
  }
  descent();
}

void NlRowSolve::descent() {
  const Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const bool down = g_ > 0.0;
  b_ = down ? p.DMin(col_) : p.DMax(col_);
  // The end on the side of x moves with x.
  auto set_own_end = [&]() {
    if (down) {
      U_ = x_, gU_ = g_, JU_ = J_;
    } else {
      L_ = x_, gL_ = g_, JL_ = J_;
    }
  };
  set_own_end();
  Factor_ = 1.0;
  if (x_ == b_) return bound_reached();
  for (;;) {
    double t = retry_ ? PresolveState::center(failed_, x_) : b_;
    const double model = g_ + J_ * (t - x_);
    if (down && model < 0.0) t = std::max(t, x_ - Factor_ * g_ / J_);
    if (!down && model > 0.0) t = std::min(t, x_ - Factor_ * g_ / J_);
    Factor_ *= 1.5;
    int32_t k = 0;
    for (;;) {
      if (evaluate(t, 0) != Eval::kOk) return;
      if (std::fabs(gt_) <= Eps_) {
        if (std::fabs(Jt_) < tmi_.RTPIVT) return keep();
        if (std::fabs(g_) < EpsTr_) refresh();
        // Eps from a start where the row's terms were far larger can hide
        // a residual that is large at t: the search goes on with t's own
        // tolerances.
        if (std::fabs(gt_) <= tmi_.RTNWTR * rowsize(tmi_, row_))
          return accept();
        refresh();
      }
      if (Jt_ >= tmi_.RTPIVT && gt_ * g_ < 0.0) {
        // Bracketed between the last accepted point and t.
        if (gt_ <= 0.0) {
          L_ = t, gL_ = gt_, JL_ = Jt_;
        } else {
          U_ = t, gU_ = gt_, JU_ = Jt_;
        }
        if (std::fabs(gt_) < EpsTr_) {
          refresh();
          if (std::fabs(gt_) < Eps_) return accept();
        }
        return bracket();
      }
      const double decrease = std::fabs(g_ + 0.25 * J_ * (t - x_));
      if (Jt_ >= tmi_.RTPIVT && gt_ * g_ > 0.0 && std::fabs(gt_) < decrease) {
        x_ = t, g_ = gt_, J_ = Jt_;
        set_own_end();
        if (x_ == b_) return bound_reached();
        break;
      }
      // Backtrack towards x: the midpoint, then 3:1 and 5:1.
      if (k > 5 || isclose(t, x_, tmi_.RTBNDT)) return keep_restore();
      if (Jt_ >= -tmi_.RTPIVT || decrease <= std::fabs(gt_)) {
        t = ((k + 1) * x_ + t) / (k + 2);
        k += 2;
      } else if (std::fabs(J_ * J_ * (t - x_) / (J_ - Jt_)) < std::fabs(g_)) {
        // The row turns back between x and t before reaching zero.
        if (std::fabs(g_) < EpsTr_) refresh();
        if (x_ < t) return extremum(x_, g_, J_, t, gt_, Jt_);
        return extremum(t, gt_, Jt_, x_, g_, J_);
      } else {
        t = PresolveState::center(t, x_);
        k += 1;
      }
      Factor_ = 1.0;
    }
  }
}

void NlRowSolve::bound_reached() {
  if (std::fabs(g_) > EpsTr_) {
    // No root between the start and the bound proves nothing of the rest
    // of the box (the row need not be monotone there): the row stays, and
    // its column goes back to the start, not to a bound where the row
    // fails. After a column was fixed at a root chosen for another row,
    // that root may be what leaves this row without one, and the solve
    // could not move it: the presolve runs again without chosen roots. A
    // row that turns back before its bound (the extremum search) may hold
    // beyond the turn, where the solve can still take its column.
    if (ps_.RootTaken) ps_.RootUnmet = true;
    return keep_restore();
  }
  if (J_ <= tmi_.RTPIVT) return keep();
  if (std::fabs(g_) < EpsTr_) refresh();
  accept();
}

double NlRowSolve::bracket_point() const {
  const double d = U_ - L_;
  auto clamp = [](double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
  };
  // One end far larger than the other: step from the small one.
  if (-gL_ > 1000.0 * std::max(1.0, gU_)) {
    return std::fabs(gU_) < EpsTr_
               ? U_ - 0.01 * d
               : PresolveState::center(U_, PresolveState::center(L_, U_));
  }
  if (gU_ > 1000.0 * std::max(1.0, -gL_)) {
    return std::fabs(gL_) < EpsTr_
               ? L_ + 0.01 * d
               : PresolveState::center(L_, PresolveState::center(L_, U_));
  }
  const double sL = std::max(JL_, tmi_.RTPIVT), sU = std::max(JU_, tmi_.RTPIVT);
  const double NL = L_ - gL_ / sL, NU = U_ - gU_ / sU;
  if (NL < U_ && NU > L_)
    return clamp(PresolveState::center(NL, NU), L_ + 0.01 * d, U_ - 0.01 * d);
  if (NL < U_) return clamp(L_ - 1.1 * gL_ / sL, L_ + 0.1 * d, U_ - 0.1 * d);
  if (NU > L_) return clamp(U_ - 1.1 * gU_ / sU, L_ + 0.1 * d, U_ - 0.1 * d);
  return PresolveState::center(L_, U_);
}

void NlRowSolve::bracket() {
  int32_t c = 0;
  for (int32_t i = 1; i <= kMaxSearch; ++i) {
    double t = 0.0;
    bool chosen = false;
    if (i % 5 == 0 && ps_.RowSize > 1.0) {
      refresh();
      if (std::fabs(gU_) < Eps_) {
        t = U_, chosen = true;
      } else if (std::fabs(gL_) < Eps_) {
        t = L_, chosen = true;
      }
    }
    if (!chosen) t = bracket_point();
    if (evaluate(t, 1) != Eval::kOk) return;
    if (std::fabs(gt_) <= Eps_)
      return Jt_ >= tmi_.RTPIVT ? accept() : keep_restore();
    if (gt_ > 0.0) {
      U_ = t, gU_ = gt_, JU_ = Jt_;
    } else {
      L_ = t, gL_ = gt_, JL_ = Jt_;
    }
    bool end = false;
    if (isclose(L_, U_, tmi_.RTBNDT) && std::fabs(gt_) <= EpsTr_) {
      end = ++c > 4;
    } else {
      end = isclose(L_, U_, 8.0 * tmi_.MachEps);
    }
    if (end) return Jt_ >= tmi_.RTPIVT ? accept() : keep_restore();
  }
  accept();
}

void NlRowSolve::extremum(double a, double ga, double Ja, double b, double gb,
                          double Jb) {
  const int32_t shift = tmi_.IndexShift;
  // The point from which the descent's last step was taken.
  const double xini = x_;
  for (int32_t it = 1; it <= kMaxSearch; ++it) {
    // Where the tangents at a and b meet, kept in the middle 60 %.
    const double d = b - a;
    const double off = ((ga - gb) + Jb * d) / (Jb - Ja);
    double t = a + std::min(std::max(off, 0.2 * d), 0.8 * d);
    if (evaluate(t, 1) != Eval::kOk) return;
    const double T = tmi_.RTPIVT * ps_.RowSize;
    if (std::fabs(gt_) <= Eps_) return std::fabs(Jt_) < T ? keep() : accept();
    if (std::fabs(Jt_) <= T) {
      // A stationary point. Where the row does not hold there it is only a
      // local minimum of the infeasibility: the row stays, from the start.
      if (std::fabs(gt_) > EpsTr_) return keep_restore();
      keep();
      doc_free(tmi_, {"Initial value of variable", col_ - shift, " changed to",
                      tmi_.TUM_F->Xusr(col_), " Xini=", xini});
      return;
    }
    if (Ja * Jt_ > 0.0) {
      a = t, ga = gt_, Ja = Jt_;
    } else {
      b = t, gb = gt_, Jb = Jt_;
    }
    if (isclose(a, b, tmi_.RTBNDT)) {
      return std::fabs(gt_) > EpsTr_ ? keep_restore() : accept();
    }
  }
  accept();
}

}  // namespace

void PresolveState::processrc1nl() {
  if (tmi.LOTRIA >= 2) doc_free(tmi, {"Start processing RC1Nl rows."});
  while (ClassHead[kRC1Nl] != 0 && !infeasible()) {
    const int32_t row = ClassHead[kRC1Nl];
    evalbase(row);
    if (tmi.StopLevel != 0) return;
    RowSize = rowsize(tmi, row);
    if (tmi.LOTRIA >= 3) printrow(row, true);
    complimitsnl(row);
    if (tmi.StopLevel != 0) return;
    bool no_value = false, changed = false;
    nllimits(row, false, no_value, changed);
    if (tmi.StopLevel != 0) return;
    if (no_value) {
      reportrowerror_usr(tmi, row,
                         "There is no feasible value within the bounds.");
      if (tmi.StopLevel == 0) tmi.TPI->Return_Code = 1;
      return;
    }
    // A narrower box may show the row monotone or linear.
    reclass(row, changed ? kRC1Uk : kRC1NlTe);
    if (tmi.StopLevel != 0) return;
  }
}

void PresolveState::processrc1nlte() {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  int32_t n = 0;
  for (int32_t r = ClassHead[kRC1NlTe]; r != 0; r = p.NextRow(r))
    p.IWorkR(++n) = r;
  if (tmi.LOTRIA >= 2)
    doc_free(tmi, {"Start processing RC1NlBadRows. ClassSize=", n,
                   " before removing overlaps."});
  for (int32_t k = 1; k <= n; ++k) cleanrow(p.IWorkR(k));
  // Rows that share their column go to RC1NlBad, all of them: one
  // solution of each would not solve the others. Col2Order of these
  // unordered columns counts the rows meanwhile.
  if (n >= 2) {
    auto col_of = [&](int32_t k) { return u.Cnum(p.Strw(p.IWorkR(k))); };
    for (int32_t k = 1; k <= n; ++k) p.Col2Order(col_of(k)) += 1;
    for (int32_t k = 1; k <= n; ++k)
      if (p.Col2Order(col_of(k)) > 1) reclass(p.IWorkR(k), kRC1NlBad);
    for (int32_t k = 1; k <= n; ++k) p.Col2Order(col_of(k)) = 0;
  }
  if (tmi.LOTRIA >= 2) doc_free(tmi, {"Start processing RC1NlTe rows."});

  while (ClassHead[kRC1NlTe] != 0 && !infeasible()) {
    const int32_t row = ClassHead[kRC1NlTe];
    NlRowSolve(*this, row).run();
    if (tmi.StopLevel != 0) return;
    Talvex_Preproc_Info& tpi = *tmi.TPI;
    if (tpi.PreUnique != 0 && tmi.LOTRIA >= 1)
      doc_free(tmi, {"PreUnique turned off at Row", row - tmi.IndexShift,
                     " NumPreRow=", tpi.NumPreRow});
    tpi.PreUnique = 0;
  }
}

}  // namespace talvex
