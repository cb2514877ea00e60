// The presolve's interval evaluation of a row through the host's FDInterval
// callback, and the tests built on it: monotonicity of the row's elements,
// monotonicity in one variable, infeasibility of a sub-interval, and the
// filing of the one-variable rows of unknown kind.
#include <cmath>
#include <cstdint>

#include "callbacks/callbacks.h"
#include "constr/constr.h"
#include "intusr/errreports.h"
#include "matrix/matrix.h"
#include "messages/messages.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kIntervalWork = 30;  // work units per element and test

// An interval end in 18 columns: -Inf / +Inf at or beyond the infinity.
void put_end(FmtText& line, double v, double inf) {
  if (v <= -inf) {
    line.text("              -Inf");
  } else if (v >= inf) {
    line.text("              +Inf");
  } else {
    line.e(v, 18, 10, 1);
  }
}

// "<lo_label><lo><hi_label><hi>" with put_end.
void put_interval(FmtText& line, const char* lo_label, double lo,
                  const char* hi_label, double hi, double inf) {
  line.text(lo_label);
  put_end(line, lo, inf);
  line.text(hi_label);
  put_end(line, hi, inf);
}

bool interval_registered(const Talvex_Model_Info& tmi) {
  return tmi.Callbacks[kFDInterval] != nullptr;
}

}  // namespace

void PresolveState::trace_interval_columns(int32_t n, bool derivatives) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const IView& jcnm = tmi.TUM_F->Jcnm;
  const double inf = tmi.RTMAXV;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t j = jcnm(k) + tmi.IndexShift;
    FmtText line;
    line.text("  Var=").i(j - tmi.IndexShift, 8);
    if (derivatives) {
      put_interval(line, " Jmin=", p.Jmin(j), " Jmax=", p.Jmax(j), inf);
    } else {
      put_interval(line, " DMin=", p.DMin(j), " DMax=", p.DMax(j), inf);
    }
    line.put_work(tmi);
    tv2doc(tmi, 1);
  }
}

void PresolveState::callf_fdinterval(double& gmin, double& gmax, int32_t rowno,
                                     int32_t mode, int32_t n) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const IView& jcnm = tmi.TUM_F->Jcnm;
  const double inf = tmi.RTMAXV;
  const int32_t row = rowno + tmi.IndexShift;  // 1-based
  const double t0 = tvclck(tmi);

  gmin = -inf;
  gmax = inf;
  if (mode == 2) {
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t j = jcnm(k) + tmi.IndexShift;
      p.Jmin(j) = -inf;
      p.Jmax(j) = inf;
    }
  }
  if (tmi.LOINTV >= 1) {
    doc_free(tmi, {"FDInterval called for row", row, "in mode", mode});
    trace_interval_columns(n, false);
  }

  tvnout(tmi);
  int result = 0;
  const int num_var = tum.NumVar;
  call_fdinterval_(tmi.Callbacks[kFDInterval], tmi.CallConv, tpi.DMin.Data,
                   tpi.DMax.Data, gmin, gmax, tpi.Jmin.Data, tpi.Jmax.Data,
                   rowno, tum.Jcnm.Data, mode, inf, num_var, n, result,
                   tmi.UsrMem);
  if (result != 0) {
    tvnmsg(tmi, 4005, 0.0, 0.0, result, 0, true, true);
    tmi.raise_stop(98);
    tmi.Usrerr = result;
    return;
  }

  if (tmi.LOINTV >= 1) {
    if (mode == 1) {
      FmtText line;
      put_interval(line, "  FunMin=", gmin, " FunMax=", gmax, inf);
      line.put_work(tmi);
      tv2doc(tmi, 1);
    } else {
      doc_free(tmi, {"Derivative intervals:"});
      trace_interval_columns(n, true);
    }
  }

  // A reversed interval is invalid whatever the interval debug option says:
  // taken as given it proves anything (a row dropped as redundant, a model
  // called infeasible). Without the option a low end at or below -infinity
  // or a high end at or above +infinity says "no bound" on its side, so such
  // a pair is not reversed ([-inf, -6e29] from a host that clamped its low
  // end is sound); an end beyond the infinity on the other side is a bound
  // ([5, -6e29] is reversed). The option compares the ends as they stand.
  // Comparisons as written: a NaN end passes.
  const auto reversed = [&](double lo, double hi) {
    return lo > hi && (tmi.LSDEBI != 0 || (lo > -inf && hi < inf));
  };
  if (mode == 1) {
    if (reversed(gmin, gmax)) {
      reportrowerror_usr(tmi, row,
                         "Interval evaluation error: minimum function value "
                         "exceeds maximum function value");
      tmi.raise_stop(95);
    }
  } else {
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t j = jcnm(k) + tmi.IndexShift;
      if (reversed(p.Jmin(j), p.Jmax(j))) {
        reportjacobianerror_usr(tmi, j, row,
                                "Interval evaluation error: minimum "
                                "derivativee value exceeds maximum value");
        tmi.raise_stop(95);
      }
    }
  }

  const CbStat stat = mode == 1 ? kStatIntvalFnc : kStatIntvalDrv;
  tum.CbCalls[stat] += 1;
  tum.CbTime[stat] += tvclck(tmi) - t0;
}

void PresolveState::testrowmono(int32_t row, bool& allConst, bool& allMono) {
  allConst = false;
  allMono = false;
  if (!interval_registered(tmi)) return;
  int32_t first = 0, last = 0, n = 0, rowno = 0;
  make_jcnm(tmi, row, first, last, n, rowno, 1);
  double gmin = 0.0, gmax = 0.0;
  callf_fdinterval(gmin, gmax, rowno, 2, n);
  if (tmi.StopLevel != 0) return;

  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  allConst = true;
  allMono = true;
  bool zero = false;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    if (jt_is_efflin(u.Jact(e))) continue;
    const int32_t j = u.Cnum(e);
    const double lo = p.Jmin(j), hi = p.Jmax(j);
    if (std::isnan(lo) || std::isnan(hi)) {
      // A broken interval tells nothing, whatever its other end says.
      allConst = false;
      allMono = false;
    } else if (lo == hi) {
      if (std::abs(lo) >= tmi.RTMINA) {
        u.Jact(e) = kJtConst;
      } else {
        u.Jact(e) = kJtZero;
        ZeroElements = 1;
        zero = true;
      }
    } else if (lo >= 0.0) {
      u.Jact(e) = kJtIncr;
      allConst = false;
    } else if (hi <= 0.0) {
      u.Jact(e) = kJtDecr;
      allConst = false;
    } else {
      allConst = false;
      allMono = false;
    }
  }
  if (zero) remove_zero(row);
}

void PresolveState::testmonotone(int32_t row, int32_t rowno, int32_t col,
                                 int32_t n, double lo, double hi, bool& mono) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  p.DMin(col) = lo;
  p.DMax(col) = hi;
  double gmin = 0.0, gmax = 0.0;
  callf_fdinterval(gmin, gmax, rowno, 2, n);
  if (tmi.StopLevel != 0) return;
  mono = p.Jmin(col) >= 0.0 || p.Jmax(col) <= 0.0;
  p.EstWork(row) += kIntervalWork * p.Rcnt(row);
}

void PresolveState::testbound(int32_t row, int32_t rowno, int32_t col,
                              double lo, double hi, int32_t n,
                              bool& infeasible, int32_t& side,
                              double& infSize) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const double inf = tmi.RTMAXV;
  const int32_t shift = tmi.IndexShift;
  p.DMin(col) = lo;
  p.DMax(col) = hi;
  double gmin = 0.0, gmax = 0.0;
  callf_fdinterval(gmin, gmax, rowno, 1, n);
  if (tmi.StopLevel != 0) return;

  const bool trace = tmi.LOBNDT >= 7;
  if (trace) {
    FmtText line;
    line.text("TestBound row").i(row - shift, 8).text(" var").i(col - shift, 8)
        .text(" in");
    put_interval(line, "", lo, "", hi, inf);
    put_interval(line, " Gmin=", gmin, " Gmax=", gmax, inf);
    line.put_work(tmi);
    tv2doc(tmi, 1);
  }

  infeasible = false;
  infSize = -inf;
  if (p.MinInf(row) == 0 && side <= 0 && gmin > -inf) {
    infSize = gmin + LhsMinVal - RowFeasTol;
    if (infSize > 0.0) {
      // The row's value stays above zero.
      infeasible = true;
      side = -1;
    }
  }
  if (!infeasible && p.MaxInf(row) == 0 && side >= 0 && gmax < inf) {
    const double t = gmax + LhsMaxVal + RowFeasTol;
    infSize = -t;
    if (t < 0.0) {
      // The row's value stays below zero.
      infeasible = true;
      side = 1;
    }
  }

  if (trace) {
    FmtText line;
    line.text(infeasible ? "  infeasible   " : "  indeterminate")
        .text(" var").i(col - shift, 8).text(" in");
    put_interval(line, "", lo, "", hi, inf);
    line.text(" InfSize=").e(infSize, 18, 10, 1);
    line.put_work(tmi);
    tv2doc(tmi, 1);
  }
  IntervalTests += 1;
  p.EstWork(row) += kIntervalWork * p.Rcnt(row);
}

void PresolveState::processrc1uk() {
  while (ClassHead[kRC1Uk] != 0) {
    const int32_t r = ClassHead[kRC1Uk];
    cleanrow(r);
    if (tmi.LOTRIA >= 3) printrow(r, false);
    Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    Talvex_User_Model_F& u = *tmi.TUM_F;
    const int32_t e = p.Strw(r);
    const int32_t c = u.Cnum(e);
    if (jt_is_efflin(u.Jact(e))) {
      reclass(r, kRC1Ln);
      continue;
    }
    if (!interval_registered(tmi)) {
      reclass(r, kRC1Nl);
      continue;
    }
    int32_t first = 0, last = 0, n = 0, rowno = 0;
    make_jcnm(tmi, r, first, last, n, rowno, 1);
    double gmin = 0.0, gmax = 0.0;
    callf_fdinterval(gmin, gmax, rowno, 2, n);
    if (tmi.StopLevel != 0) return;
    const double lo = p.Jmin(c), hi = p.Jmax(c);
    if (tmi.LOTRIA >= 5) {
      doc_free(tmi, {"Derivative interval of col", c - tmi.IndexShift,
                     "Jmin=", lo, "Jmax=", hi});
    }
    if (std::isnan(lo) || std::isnan(hi)) {
      // A broken interval tells nothing, whatever its other end says.
      reclass(r, kRC1Nl);
    } else if (lo == hi) {
      u.RJac(u.JpC2R(e)) = lo;
      if (std::abs(lo) < tmi.RTMINA) {
        u.Jact(e) = kJtZero;
        ZeroElements = 1;
        remove_zero(r);
        reclass(r, kRC0);
      } else {
        u.Jact(e) = kJtConst;
        reclass(r, kRC1Ln);
      }
    } else if (lo >= 0.0) {
      u.Jact(e) = kJtIncr;
      reclass(r, kRC1Mo);
    } else if (hi <= 0.0) {
      u.Jact(e) = kJtDecr;
      reclass(r, kRC1Mo);
    } else {
      reclass(r, kRC1Nl);
    }
  }
}

}  // namespace talvex
