// Slack statuses of the internal rows, residual and infeasibility sums, and
// the start of phase 1.
#include <cmath>

#include "intusr/runstate.h"
#include "matrix/vecops.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/dumps.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Statuses that SlackStatusCount counts: the phase-1 statuses and the large
// slack. The reset and kept statuses (+-3, +-4) left the count when set.
bool counted(int32_t status) {
  return status == kSlackNegBasic || status == kSlackNegative ||
         status == kSlackPositive || status == kSlackPosBasic ||
         status == kSlackLarge;
}

// Statuses measured by the phase-1 objective.
bool phase1_status(int32_t status) {
  // The large slack is counted by SlackStatusCount but not measured here. The count check in
  // sumlargeres therefore holds only when no large slack is left, which init_phase1 brings about
  // by reclassifying first.
  return status == kSlackNegBasic || status == kSlackNegative ||
         status == kSlackPositive || status == kSlackPosBasic;
}

}  // namespace

const char* const kSlackStatusNames[10] = {
    "KeptNeg ", "ResetNeg", "NegBasic", "Negative", "Original",
    "Positive", "PosBasic", "ResetPos", "KeptPos ", "LargeSl "};

std::string_view ss_text(int32_t code) {
  // The offset 4 maps code -4 to entry 0 and code 5 to entry 9.
  return code >= -4 && code <= 5 ? kSlackStatusNames[code + 4] : "Unknown ";
}

void reset_slackstatus(Talvex_Model_Info& tmi, int32_t i) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t c = m.NumCol + i;
  // The old status must be tested before it is overwritten, or the count would lose track of the
  // row.
  if (counted(f.SlackStatus(i))) m.SlackStatusCount -= 1;
  f.SlackStatus(i) = kSlackOriginal;
  // Only the bounds and the status return; XSol and Basc stay as they are, so the slack can lie
  // outside the restored bounds.
  f.Xmin(c) = f.Omin(c);
  f.Xmax(c) = f.Omax(c);
}

void def_large_slack(Talvex_Model_Info& tmi, int32_t i) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t c = m.NumCol + i;
  // A slack that is already counted is not counted twice.
  if (!counted(f.SlackStatus(i))) m.SlackStatusCount += 1;
  f.SlackStatus(i) = kSlackLarge;
  // The same expressions as in lower_unbounded and upper_unbounded, so both report this slack as
  // unbounded. Omin and Omax keep the nominal bounds for the later infeasibility sums.
  f.Xmin(c) = -tmi.RTMAXV / f.Cscl(c);
  f.Xmax(c) = tmi.RTMAXV / f.Cscl(c);
  // Gres must be used before it is cleared below. XSol = 3 with Gres = 0.5 becomes 2.5 with
  // residual 0.
  f.XSol(c) = f.XSol(c) - f.Gres(i);
  f.Gres(i) = 0.0;
  f.Grsl(i) = 0.0;
}

void test_large_slack(Talvex_Model_Info& tmi, int32_t i) {
  if (tmi.Opt_Phase != 0 || tmi.NEWPHASE0 || tmi.StopLevel != 0) return;
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t c = m.NumCol + i;
  const double lo = f.Xmin(c), x = f.XSol(c), hi = f.Xmax(c);
  if (lo <= x && x <= hi) return;
  // The tolerance grows with the size of the bound: with hi = 10 and Tol_Feas_Slack = 0.001,
  // values up to 10.01 are pulled back to the bound.
  if (x > hi && x <= hi + realsize(hi) * m.Tol_Feas_Slack) {
    // The sign matches def_large_slack, which subtracts Gres from XSol: for hi = 10 and x = 10.01,
    // Gres is -0.01, and subtracting it from 10 would give 10.01 again.
    f.Gres(i) = hi - x;
    f.XSol(c) = hi;
  } else if (x < lo && x >= lo - realsize(lo) * m.Tol_Feas_Slack) {
    f.Gres(i) = lo - x;
    f.XSol(c) = lo;
  } else {
    def_large_slack(tmi, i);
  }
}

void sumresid_int(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  const double start = tmi.LOCON3 >= 1 ? tvclck(tmi) : 0.0;
  const int32_t n = m.NumRow;
  double sum = 0.0, max = 0.0;
  // Without rows there is no element 1 to point at, and both measures stay 0.
  if (n > 0) oneinfnorm(tmi.TIM_F->Gres.at(1), n, sum, max);
  m.Res_AbsSum = sum;
  m.Res_AbsMax = max;
  if (tmi.LOCON3 >= 1) {
    fmt_work(tmi, "('Sum of absolute residuals=',1p,e20.10)", {sum});
    tv2doc(tmi, 1);
    fmt_work(tmi,
             "('Largest absolute residual=',1p,e20.10,' Time spend=',f10.3,"
             "' seconds.')",
             {max, tvclck(tmi) - start});
    tv2doc(tmi, 1);
    if (tmi.LOCON3 >= 2) ps_rvec(tmi, tmi.TIM->Gres, n);
  }
}

double relaxed_violation(const Talvex_Model_Info& tmi, int32_t i) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t s = f.SlackStatus(i);
  if (!phase1_status(s)) return 0.0;
  const int32_t c = tmi.TIM->NumCol + i;
  const double x = f.XSol(c);
  // A Negative slack is measured on the lower side only: Omin = 2 and x = -1 give 3, and any x at
  // or above 2 gives 0.
  if (s == kSlackNegative) return std::fmax(0.0, f.Omin(c) - x);
  if (s == kSlackPositive) return std::fmax(0.0, x - f.Omax(c));
  // The basic statuses are measured on both sides; with Omin <= Omax at most one of the two terms
  // is above 0.
  return std::fmax(0.0, f.Omin(c) - x) + std::fmax(0.0, x - f.Omax(c));
}

double sumlargeres(Talvex_Model_Info& tmi) {
  // A square system returns before the count check as well, so SlackStatusCount is not verified
  // there.
  if (tmi.LSSQRS) return 0.0;
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double start = tmi.LOCON3 >= 1 ? tvclck(tmi) : 0.0;
  double fobj = 0.0;
  int32_t nslck = 0;
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    if (!phase1_status(f.SlackStatus(i))) continue;
    fobj += relaxed_violation(tmi, i);
    ++nslck;
  }
  if (tmi.LOCON3 >= 1) {
    fmt_work(tmi,
             "('SumLargeRes: Fobj=',1p,e20.10,', SlackStatusCount=',i6,'. "
             "Time spend=',f10.3,' seconds.')",
             {fobj, m.SlackStatusCount, tvclck(tmi) - start});
    tv2doc(tmi, 1);
  }
  // The recount guards against a status changed without its count, since reset_slackstatus and
  // def_large_slack adjust the count one step at a time.
  if (nslck != m.SlackStatusCount) {
    fmt_work(tmi, "('In SumLargeRes. SlackStatusCount=',i6,' and nslck=',i6)",
             {m.SlackStatusCount, nslck});
    tv2doc(tmi, 1);
    ps_int_name(tmi, f.SlackStatus, "TIM%SlackStatus", m.NumRow,
                kSlackStatusNames, kSlackKeptNeg, kSlackLarge);
    tvsyse(tmi, 12, true);
  }
  return fobj;
}

double tvsin0(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double s = 0.0;
  if (m.SlackStatusCount == 0) return s;
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    // Unlike sumlargeres, this also measures large slacks, against the nominal bounds rather than
    // their widened ones.
    if (f.SlackStatus(i) == kSlackOriginal) continue;
    const int32_t c = m.NumCol + i;
    const double x = f.XSol(c);
    if (x < f.Omin(c)) {
      s += f.Omin(c) - x;
    } else if (x > f.Omax(c)) {
      s += x - f.Omax(c);
    }
  }
  return s;
}

double obj_error(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double sum = 0.0;
  for (int32_t i = 1; i <= m.NumRow; ++i) sum += f.Gres(i) * f.USol(i);
  const double ferr = -sum;
  // A NaN in Gres or USol makes the whole sum NaN. The caller then gets the large finite 1e10,
  // which still compares normally.
  if (!tvisnan(ferr)) return ferr;
  if (tmi.LOINVL >= 1) {
    free_work(tmi, {"DefNan called from Obj_Error. Ferror=", ferr});
    tv2doc(tmi, 1);
  }
  defnan(tmi);
  return 1e10;
}

void init_phase1(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (!tmi.LSSQRS) {
    // Each changed slack becomes a phase-1 slack on the side of its nominal
    // bounds where it lies, or returns to Original inside them.
    m.SlackStatusCount = 0;
    for (int32_t i = 1; i <= m.NumRow; ++i) {
      if (f.SlackStatus(i) == kSlackOriginal) continue;
      const int32_t c = m.NumCol + i;
      if (f.XSol(c) > f.Omax(c)) {
        f.SlackStatus(i) = kSlackPositive;
        m.SlackStatusCount += 1;
        // The nominal upper bound becomes the lower one, so the slack is inside its temporary
        // range and phase 1 can push it down to Omax. With Omax = 4 and XSol = 6 the range starts
        // at 4 and the violation is 2.
        f.Xmin(c) = f.Omax(c);
        f.Xmax(c) = tmi.RTMAXV / f.Cscl(c);
      } else if (f.XSol(c) < f.Omin(c)) {
        f.SlackStatus(i) = kSlackNegative;
        m.SlackStatusCount += 1;
        // The mirror case: the range now ends at Omin, and the slack lies below it.
        f.Xmax(c) = f.Omin(c);
        f.Xmin(c) = -tmi.RTMAXV / f.Cscl(c);
      } else {
        f.SlackStatus(i) = kSlackOriginal;
      }
      if (f.Basc(c) != 2) f.Basc(c) = 0;
    }
  }
  tmi.Opt_Phase = 1;
  // Must follow the loop above, which rebuilds both the statuses and the count that sumlargeres
  // compares.
  m.Res_SlackSum = sumlargeres(tmi);
  if (tmi.StopLevel != 0) return;
  // Sets Res_AbsSum, which the objective below adds to the slack infeasibility: 2 from slacks and
  // 0.5 from residuals give 2.5.
  sumresid_int(tmi);
  const double fobj = m.Res_SlackSum + m.Res_AbsSum;
  m.Object_Val = fobj;
  m.DObject_Avrg = fobj;
  m.Object_Size = realsize(fobj);
  m.DObject_Slow = tmi.RTOBJR * m.Object_Size;
  // Without rows this makes the ratio Tol_Feas / RTNWMI in the next statement exactly 1.
  if (m.NumRow == 0) m.Tol_Feas = tmi.RTNWMI;
  // The second limit loosens in proportion to Tol_Feas; the first caps it relative to the
  // objective, so an objective of 0 gives tolerance 0.
  m.Object_Tol =
      std::fmin(fobj * tmi.RTOBJN, m.DObject_Slow * m.Tol_Feas / tmi.RTNWMI);
  m.Object_TolMin = m.Object_Size * m.Object_Tol_Fac_P1;
  // Set here too because a square system skips initializergfr.
  m.NumSup = 0;
  // Must come after the status loop, since the list is built from the Basc values that loop may
  // change.
  if (!tmi.LSSQRS) initializergfr(tmi);
  m.Stol_Opt = m.Utol_OptInf / tmi.ScaleRun[kSlackScaleRatio];
  // Once a feasible point has been found, the optimality tolerance is held at or below RTNWMI.
  if (m.HasBeenFeasible && m.Stol_Opt > tmi.RTNWMI) m.Stol_Opt = tmi.RTNWMI;
}

bool lower_unbounded(const Talvex_Model_Info& tmi, int32_t j) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The limit is scaled like the bound itself: with Cscl(j) = 10 it lies at a tenth of -RTMAXV.
  return f.Xmin(j) <= -tmi.RTMAXV / f.Cscl(j);
}

bool upper_unbounded(const Talvex_Model_Info& tmi, int32_t j) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  return f.Xmax(j) >= tmi.RTMAXV / f.Cscl(j);
}

}  // namespace talvex
