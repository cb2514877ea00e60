// Basis changes of the classic phase 0: the move of residuals into slacks
// and the choice of the column that replaces a blocking basic variable, or
// of a large slack that enters the basis.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "tvffs/breakpoints.h"
#include "tvffs/phase0.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kEps2 = 1.4901161193847656e-8;  // 2^-26
constexpr double kTwo26 = 67108864.0;            // 2^26

// Distance of column j from its nearer bound.
double room(const Talvex_Internal_Model_F& f, int32_t j) {
  return std::fmin(f.XSol(j) - f.Xmin(j), f.Xmax(j) - f.XSol(j));
}

class BasisChoice {
 public:
  BasisChoice(Talvex_Model_Info& tmi, bool fast_all_res, bool fast_small_res,
              bool same_point, bool bad_point, bool phase0, double dxb)
      : tmi_(tmi),
        tim_(*tmi.TIM),
        f_(*tmi.TIM_F),
        fast_all_(fast_all_res),
        fast_small_(fast_small_res),
        same_point_(same_point),
        bad_point_(bad_point),
        phase0_(phase0),
        dxb_(dxb) {}

  void run();

 private:
  // First stage; false when a NaN ended it.
  bool pivot_search();
  bool degenerate_candidate(int32_t j) const;
  void large_slack();
  bool choose_leaving();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  const bool fast_all_, fast_small_, same_point_, bad_point_, phase0_;
  const double dxb_;
  double best_ = 0.0;  // pivot of the current choice
};

void BasisChoice::run() {
  const bool lincon = tim_.LinCon != 0;
  const double wwpiv = std::fmax(tim_.Tol_Piv_Rel, tmi_.RTPIVA);
  double wwmin = tmi_.RTPIVA;
  if (!fast_all_) wwmin = lincon ? 1.02 : 1.01;
  if (bad_point_) wwmin = lincon ? 1.25 : 1.05;
  tim_.Incoming_Column = 0;
  best_ = 0.0;
  if (tmi_.LOFFS >= 1) {
    doc_fmt(tmi_, "(' Search for a basis change. Minimum pivot=',1p,e18.10)",
            {wwmin});
    doc_free(tmi_, {"DXB=", dxb_, " WWpiv=", wwpiv});
    doc_free(tmi_, {"Critical_Column=", tim_.Critical_Column,
                    " CritIndx_Basic=", tim_.CritIndx_Basic});
    if (tim_.CritIndx_Basic != 0)
      doc_free(tmi_, {"Cbto=", f_.Cbto(tim_.CritIndx_Basic)});
  }
  if (wwmin > kTwo26) {
    if (tmi_.LOFFS >= 1)
      doc_free(tmi_, {"Skipping search for suitable pivot. Wwmin too large"});
  } else if (tim_.Critical_Column < 1) {
    if (tmi_.LOFFS >= 1)
      doc_free(tmi_, {"Skipping search for suitable pivot. Critical_Column=0"});
  } else {
    // Pivot search over the nonbasic structural columns.
    f_.X1Row(tim_.Critical_Column) = -1.0;
    int64_t ops = 0;
    rowmultipliers(tmi_, f_.X1Row.base, f_.USol.base, f_.Work1.base,
                   tim_.Critical_Column, ops);
    if (phase0_ || tmi_.LMMXSF == 1) initializergfr(tmi_);
    if (tmi_.NaN_Flag != 0 || tmi_.NaN_Reported != 0) return;
    tvprc1(tmi_, f_.X1Row.base, f_.USol.base, 1, tim_.NumCol);
    if (tmi_.LOFFS >= 3) {
      doc_free(tmi_, {" The vector of possible pivot elements:"});
      pv_rvec(tmi_, tim_.X1Row);
    }
    if (tmi_.NaN_Flag != 0 || tmi_.NaN_Reported != 0) return;
    tim_.CritIndx_Super = 0;
    double score = 0.0, frac = 0.0;
    const double tol = std::fmin(0.01 * tim_.Res_AbsMax, 1e-4);
    for (int32_t i = 1; i <= tim_.NumCol; ++i) {
      const int32_t j = f_.Rgfr(i);
      const double a = std::abs(f_.X1Row(j));
      if (a <= wwmin) continue;
      const bool small = a < wwpiv;
      if (small && !(a > best_)) continue;
      if (!small && frac == 1.0 && best_ > a && a < 0.1) continue;
      if (degenerate_candidate(j)) continue;
      const bool falls = f_.X1Row(j) * dxb_ >= 0.0;
      const double d =
          falls ? f_.XSol(j) - f_.Xmin(j) : f_.Xmax(j) - f_.XSol(j);
      if (d <= std::fmax(f_.ColAcc(j), tol)) continue;
      const double need = std::abs(dxb_) / a;
      if (small) {
        frac = std::fmin(d / need, 1.0);
      } else if (d < need) {
        if (d / need < frac) continue;
        frac = d / need;
      } else {
        if (best_ >= 0.1 && a >= 0.1 && frac == 1.0 &&
            !(a * room(f_, j) > score))
          continue;
        frac = 1.0;
      }
      tim_.Incoming_Column = j;
      best_ = a;
      score = a * room(f_, j);
    }
    if (tmi_.LOFFS >= 1)
      doc_fmt(tmi_,
              "(' The best pivot element with size',1p,e18.10,' was found "
              "in column',i6)",
              {best_, tim_.Incoming_Column});
  }

  // Decision.
  const double lim = bad_point_ ? 1.05 : 1.01;
  bool accept = false;
  if (tim_.Incoming_Column != 0 && (best_ > 1.01 || fast_all_)) {
    accept = !(bad_point_ && best_ <= lim && phase0_);
  } else if (!phase0_) {
    if (best_ <= tmi_.RTPIVA) {
      tim_.Incoming_Column = 0;
      return;
    }
    accept = true;
  }
  if (accept) {
    tmi_.Pivot_Last = best_;
    tim_.InvertMode = same_point_ ? kUpdBCOKSp : kInvBCOKNp;
    return;
  }
  large_slack();
}

// A candidate held at a zero degeneracy bound in the current level of the
// degenerate-column list (outside phase 0 only).
bool BasisChoice::degenerate_candidate(int32_t j) const {
  if (phase0_ || tim_.Degenerate == 0) return false;
  for (int32_t k = tim_.DegStart; k <= tim_.NumDegVar; ++k) {
    if (k < 1) continue;
    if (std::abs(f_.DegCol(k)) == j && f_.DegBnd(k) == 0.0) {
      if (tmi_.LODEGI >= 2)
        doc_free(tmi_, {"Basis candidate", j,
                        " is degenerate and is therefore dropped."});
      return true;
    }
  }
  return false;
}

// Second stage: the slack of a badly violated row enters as a large slack.
void BasisChoice::large_slack() {
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  for (int32_t i = 1; i <= m; ++i) f_.X1Row(n + i) = -f_.USol(i);
  const double w = (same_point_ || bad_point_) ? 1.0 : tmi_.RVNLWG;
  auto err = [&](int32_t i) {
    const double e = std::abs(f_.Gres(i));
    return f_.Func(i) != 0 ? e * w : e;
  };
  if (tmi_.LOFFS >= 2) {
    doc_free(tmi_, {"Entering Tvffso. SamePoint=", same_point_,
                    " BadPoint=", bad_point_});
    doc_free(tmi_, {"Nlwg=", w, " FastAllRes=", fast_all_,
                    " FastSmallRes=", fast_small_});
  }
  tim_.Incoming_Column = 0;
  tim_.CritIndx_Super = 0;
  double thresh = std::fmin(0.1 * tim_.Res_AbsMax, tim_.Tol_Feas);
  double max_err = 0.0, errors = 0.0;
  for (;;) {
    errors = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
      if (f_.SlackStatus(i) != kSlackOriginal) continue;
      if (std::abs(f_.Gres(i)) < thresh) continue;
      const double e = err(i);
      errors += e;
      if (tim_.Incoming_Column == 0 || e > max_err) {
        tim_.Incoming_Column = n + i;
        max_err = e;
      }
    }
    if (tmi_.LOFFS >= 2)
      doc_free(tmi_, {"Max error=", max_err,
                      " and Incoming_Column=", tim_.Incoming_Column});
    if (tim_.Incoming_Column != 0) break;
    if (thresh > 0.0) {
      thresh = 0.0;
      continue;
    }
    pv_rvec(tmi_, tim_.Gres);
    pv_int(tmi_, f_.SlackStatus, "SlackStatus");
    tvsyse(tmi_, 9, true);
    return;
  }

  // Among the rows above the mean error, the last with the largest |USol|.
  double minpiv = std::sqrt(kEps2);
  const int32_t rows = m - tim_.SlackStatusCount;
  double errmin = errors / rows;
  if (bad_point_)
    errmin =
        std::fmax(std::sqrt(errors * max_err / rows), tmi_.RTERRF * max_err);
  if (tmi_.LOFFS >= 2)
    doc_free(tmi_, {"Minpiv=", minpiv, " RTEPS2=", kEps2, " Errors=", errors,
                    " Errmin=", errmin});
  bool samerw = false;
  for (int32_t i = 1; i <= m; ++i) {
    if (f_.SlackStatus(i) != kSlackOriginal) continue;
    if (std::abs(f_.USol(i)) >= minpiv && err(i) > errmin) {
      tim_.Incoming_Column = n + i;
      max_err = err(i);
      minpiv = std::abs(f_.USol(i));
      samerw = true;
    }
  }
  const int32_t r = tim_.Incoming_Column - n;
  if (tmi_.LOFFS >= 2)
    doc_free(tmi_, {"Samerw=", samerw, " Error=", max_err, " Incoming_Column=",
                    tim_.Incoming_Column, " Minpiv=", minpiv,
                    " Basc=", f_.Basc(tim_.Incoming_Column)});
  const bool nonlin = f_.Func(r) != 0;
  const double residual = nonlin ? max_err / w : max_err;

  def_large_slack(tmi_, r);
  if (f_.Basc(tim_.Incoming_Column) == 2) {
    if (tmi_.LOFFS >= 2)
      doc_free(tmi_, {"Tvffso: Selected Large Slack", tim_.Incoming_Column,
                      " in row", r, " is already basic."});
    tim_.InvertMode = 0;
    tim_.Critical_Column = 0;
    tim_.Incoming_Column = 0;
    tim_.CritIndx_Basic = 0;
    tmi_.Pivot_Last = 1.0;
    turnoff_degeneracy(tmi_);
    return;
  }
  tim_.InvertMode = same_point_ ? kUpdBCOKEx : kInvBCOKNp;
  const double start = tvclck(tmi_);
  int64_t ops = 0;
  update_column(tmi_, tim_.Incoming_Column, f_.USol.base, false, ops);
  doc_fmt(tmi_,
          "('Tvffso: Time Spend updating the incoming column:',F12.3,"
          "' Seconds')",
          {tvclck(tmi_) - start});
  if (tmi_.LOFFS >= 3) {
    doc_fmt(tmi_, "(' Tvffso: Incoming column=',i6)", {tim_.Incoming_Column});
    pv_rvec(tmi_, tim_.USol);
  }
  // Without a leaving column from the caller the multiplier test cannot
  // keep it: the leaving column is chosen from the solved column as well.
  if (samerw && tim_.Critical_Column != 0) {
    tmi_.Pivot_Last = minpiv;
  } else if (!choose_leaving()) {
    return;
  }
  if (tmi_.LOFFS >= 1) {
    doc_fmt(tmi_,
            "(' Tvffso: Column',I7,' (Slack in row',I7,') replaces',I7,"
            "' in the basis.')",
            {tim_.Incoming_Column, r, tim_.Critical_Column});
    doc_fmt(tmi_, "(' Pivot=',1p,e15.8,' Residual=',1p,e15.8,' nonlin=',l1)",
            {tmi_.Pivot_Last, residual, nonlin});
  }
  turnoff_degeneracy(tmi_);
}

// The structural basic column with the largest element in the solved
// incoming column leaves; degenerate columns with a usable element first.
bool BasisChoice::choose_leaving() {
  const int32_t n = tim_.NumCol, m = tim_.NumRow;
  tmi_.Pivot_Last = 0.0;
  tim_.Critical_Column = 0;
  int32_t count = 0;
  for (int32_t i = 1; i <= m; ++i)
    if (f_.USol(i) != 0.0) ++count;
  doc_free(tmi_, {"Tvffso: Updated incoming column", tim_.Incoming_Column,
                  " has", count, " elements out of", m});
  for (int32_t p = 1; p <= m; ++p) {
    const int32_t c = f_.Cbto(p);
    if (c < 1 || c > n || f_.Basc(c) != 2) continue;
    f_.Tangent(c) = f_.USol(f_.Rnto(p));
    if (std::abs(f_.Tangent(c)) > tmi_.Pivot_Last) {
      tim_.Critical_Column = c;
      tim_.CritIndx_Basic = p;
      tmi_.Pivot_Last = std::abs(f_.Tangent(c));
    }
  }
  if (tim_.Degenerate != 0 && tim_.NumDegVar > 0) {
    double limit = std::fmax(tmi_.Pivot_Last, 1.0) * kEps2;
    for (int32_t k = 1; k <= tim_.NumDegVar; ++k) {
      const int32_t c = std::abs(f_.DegCol(k));
      if (c < 1 || c > n || f_.Basc(c) != 2) continue;
      if (std::abs(f_.Tangent(c)) > limit) {
        tim_.Critical_Column = c;
        tim_.CritIndx_Basic = 0;
        tmi_.Pivot_Last = limit = std::abs(f_.Tangent(c));
      }
    }
  }
  if (tim_.Critical_Column == 0) {
    pv_rvec(tmi_, tim_.USol);
    tvsyse(tmi_, 10, true);
    return false;
  }
  return true;
}

}  // namespace

void tvadjs(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tim.NumCol;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = n + i;
    if (s == tim.Critical_Column) continue;
    const double before = f.XSol(s);
    absorb_residual(f.XSol(s), f.Gres(i), f.Xmin(s), f.Xmax(s));
    // A current user point and residual follow the slack, so that the
    // objective read from a row's slack matches the point; a stale one is
    // rebuilt from XSol anyway.
    if (f.XSol(s) == before || tmi.XusrCurrent == 0) continue;
    const int32_t r = i2urow(tmi, i);
    tmi.TUM_F->Xusr(tmi.TUM->NumVar + r) = f.XSol(s) * f.Cscl(s);
    tmi.TUM_F->Gres(r) = f.Gres(i) * f.Cscl(s);
  }
}

void tvffsi(Talvex_Model_Info& tmi, bool fast_all_res, bool fast_small_res,
            bool same_point, bool bad_point, bool phase0, double dxb) {
  BasisChoice(tmi, fast_all_res, fast_small_res, same_point, bad_point, phase0,
              dxb)
      .run();
}

}  // namespace talvex
