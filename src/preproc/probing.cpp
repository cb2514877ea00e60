// The search for the feasible interval of each nonlinear variable of a
// row: sub-intervals of the variable are probed with the host's interval
// evaluation, from each bound inwards, and the points beyond which the row
// has no solution are offered as weak bounds. Steps are taken on the
// centre scale, linear in [-1, 1] and logarithmic outside, so that bounds
// of very different magnitude take few probes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Half of the last step beyond the last infeasible point, and the split
// of the bracket on the centre scale.
constexpr double kNear = 0.8, kFar = 0.2;
// The least step of interpolate, relative to max(1, |Hold|).
constexpr double kMinStep = 0.0099;
// The first step from a bound and the closeness of two points, relative to
// max(1, |x|).
constexpr double kClose = 0.01;

// How a phase of the search ended.
enum class PhaseEnd { kDone, kNoFeasible, kStopped };

// The search state of nllimits for one row and the variable in hand. The
// lower phase moves HoldMin up from the lower bound towards FeasMax, the
// lowest point where the row may hold; the upper phase moves HoldMax down
// towards FeasMin. DMin/DMax of the variable hold the probed sub-interval
// during a phase and are put back after it.
class Prober {
 public:
  Prober(PresolveState& ps, int32_t row, int32_t rowno, int32_t n)
      : ps_(ps), tmi_(ps.tmi), row_(row), rowno_(rowno), n_(n) {}

  // Search variable j (element e); a Cheap call leaves a variable alone
  // when its current value may satisfy the row. False when nllimits ends
  // here: no feasible value (infeasible set) or a raised stop level.
  bool variable(int32_t e, int32_t j, bool Cheap, bool& infeasible,
                bool& changed);

 private:
  // Probe j in [a, b]; false when the stop level was raised.
  bool probe(double a, double b, bool& inf);
  // Vmonotone from the derivative interval over [a, b].
  bool monotone(double a, double b);
  PhaseEnd phase(bool lower);
  // Whether the phase excluded every value up to within its closeness of a
  // far end that stands for infinity, with no point short of it where the
  // row may hold.
  bool only_infinite_end(bool lower) const;
  // Records that no value of the variable satisfies the row.
  void no_feasible_value(bool& infeasible);
  void restore();

  PresolveState& ps_;
  Talvex_Model_Info& tmi_;
  const int32_t row_, rowno_, n_;
  int32_t j_ = 0, type_ = 0;
  double SavedMin = 0.0, SavedMax = 0.0;
  double HoldMin = 0.0, HoldMax = 0.0, FeasMin = 0.0, FeasMax = 0.0;
  double InfHold = 0.0, InfFeasMax = 0.0, InfFeas = 0.0;
  double TestBnd = 0.0, NewBnd = 0.0, InfSize = 0.0;
  bool Vmonotone = false, FeasKnown = false, Backtrack = false;
  bool UpperFeasKnown = false;  // FeasKnown for the upper phase
  int32_t StepCount = 0, CenterCnt = 0, InfSide = 0;
};

bool Prober::probe(double a, double b, bool& inf) {
  inf = false;
  ps_.testbound(row_, rowno_, j_, a, b, n_, inf, InfSide, InfSize);
  return tmi_.StopLevel == 0;
}

bool Prober::monotone(double a, double b) {
  ps_.testmonotone(row_, rowno_, j_, n_, a, b, Vmonotone);
  if (tmi_.LOBNDT >= 7)
    doc_free(tmi_, {"After testing for monotonicity: Vmonotone=", Vmonotone});
  return tmi_.StopLevel == 0;
}

bool Prober::only_infinite_end(bool lower) const {
  // The last piece, the far end itself, cannot be told infeasible when that
  // end stands for infinity: the host's range over it is unbounded. No
  // value short of it is left, so no value of the variable holds the row.
  const double Hold = lower ? HoldMin : HoldMax;
  const double Feas = lower ? FeasMax : FeasMin;
  const double start = lower ? SavedMin : SavedMax;
  const bool infinite = lower ? Feas >= tmi_.RTMAXV : Feas <= -tmi_.RTMAXV;
  return infinite && Hold != start && isclose(Feas, Hold, kClose);
}

void Prober::no_feasible_value(bool& infeasible) {
  infeasible = true;
  if (tmi_.LOTRIA >= 1 || tmi_.LOBNDT >= 1) {
    const int32_t shift = tmi_.IndexShift;
    doc_fmt(tmi_,
            "('No feasible interval found for variable',I8,' in "
            "constraint',i8)",
            {j_ - shift, row_ - shift});
    doc_fmt(tmi_, "('Quit bound tightening. Overall model infeasible.')", {});
  }
}

void Prober::restore() {
  Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  p.DMin(j_) = SavedMin;
  p.DMax(j_) = SavedMax;
}

bool Prober::variable(int32_t e, int32_t j, bool Cheap, bool& infeasible,
                      bool& changed) {
  Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  const int32_t shift = tmi_.IndexShift;
  j_ = j;
  type_ = u.Jact(e);
  SavedMin = HoldMin = FeasMin = p.DMin(j);
  SavedMax = HoldMax = FeasMax = p.DMax(j);
  InfSide = 0;
  FeasKnown = false;
  StepCount = 0;
  InfFeas = InfFeasMax = 0.0;
  const double x = u.Xusr(j);
  if (tmi_.LOBNDT >= 5)
    doc_free(tmi_, {"Variable", j - shift, "DMin=", SavedMin, "DMax=",
                    SavedMax, "Xusr=", x});

  // The current value first: where the row may hold there, the phases
  // start knowing a potentially feasible point.
  bool initial_feasible = false;
  if (Cheap || (ps_.UniqueOnly && SavedMin < x && x < SavedMax)) {
    bool inf = false;
    if (!probe(x, x, inf)) {
      restore();
      return false;
    }
    if (inf) {
      if (tmi_.LOBNDT >= 6) doc_free(tmi_, {"Initial point is infeasible."});
      // The search then runs as from an untested point, both sides open.
      InfSide = 0;
    } else {
      FeasMin = FeasMax = x;
      InfFeas = InfFeasMax = InfSize;
      if (tmi_.LOBNDT >= 6)
        doc_fmt(tmi_,
                "('Initial point could be feasible. FeasMax=FeasMin=',1p,"
                "e18.10,' and InfFeas=',1p,e18.10)",
                {x, InfSize});
      if (Cheap) {
        restore();
        return true;
      }
      FeasKnown = true;
      StepCount = 1;
      initial_feasible = true;
    }
  } else if (tmi_.LOBNDT >= 6) {
    doc_free(tmi_, {"Initial point is not tested."});
  }
  const int32_t first_steps = StepCount;
  UpperFeasKnown = initial_feasible;

  const PhaseEnd lower = phase(true);
  restore();
  if (lower == PhaseEnd::kStopped) return false;
  if (lower == PhaseEnd::kNoFeasible || only_infinite_end(true)) {
    no_feasible_value(infeasible);
    return false;
  }
  bool ch = false;
  ps_.testnewmin(row_, j, HoldMin, false, SavedMin, ch);
  changed = changed || ch;
  if (tmi_.StopLevel != 0) return false;

  // The upper phase keeps the lower bound just offered.
  SavedMin = p.DMin(j);
  FeasMin = std::max(FeasMin, SavedMin);
  InfSide = 0;
  TestBnd = HoldMax - kClose * realsize(HoldMax);
  if (HoldMin >= TestBnd) return true;
  FeasKnown = UpperFeasKnown;
  StepCount = first_steps;
  const PhaseEnd upper = phase(false);
  restore();
  if (upper == PhaseEnd::kStopped) return false;
  if (only_infinite_end(false)) {
    no_feasible_value(infeasible);
    return false;
  }
  ch = false;
  ps_.testnewmax(row_, j, HoldMax, false, SavedMax, ch);
  changed = changed || ch;
  return tmi_.StopLevel == 0;
}

PhaseEnd Prober::phase(bool lower) {
  double& Hold = lower ? HoldMin : HoldMax;
  double& Feas = lower ? FeasMax : FeasMin;
  double& InfFeasEnd = lower ? InfFeasMax : InfFeas;
  const int32_t shift = tmi_.IndexShift;
  // Probes between the hold point and b: [Hold, b] below, [b, Hold] above.
  auto between = [&](double b, bool& inf) {
    return lower ? probe(Hold, b, inf) : probe(b, Hold, inf);
  };
  auto monotone_to = [&](double b) {
    return lower ? monotone(Hold, b) : monotone(b, Hold);
  };

  if (lower) {
    TestBnd = Hold + kClose * realsize(Hold);
    if (tmi_.LOBNDT >= 6)
      doc_free(tmi_, {"Testing the lower bound on variable", j_ - shift});
  } else if (tmi_.LOBNDT >= 7) {
    doc_free(tmi_, {"Testing the upper bound on variable", j_ - shift});
  }
  bool inf = false;
  if (!between(TestBnd, inf)) return PhaseEnd::kStopped;
  if (!inf) {
    // The bound itself may be feasible: nothing to move.
    if (lower) {
      UpperFeasKnown = true;
      InfFeas = InfSize;
    }
    return PhaseEnd::kDone;
  }
  Vmonotone = type_ == kJtIncr || type_ == kJtDecr;
  if (tmi_.LOBNDT >= 7)
    doc_free(tmi_, {"Initial monotonicity for the variable=", Vmonotone});
  CenterCnt = 0;
  InfHold = InfSize;
  Hold = TestBnd;
  const double c = PresolveState::center(Hold, Feas);
  TestBnd = lower ? std::min(c, Hold + realsize(Hold))
                  : std::max(c, Hold - realsize(Hold));
  Backtrack = false;

  for (;;) {
    const bool ok = Vmonotone ? probe(TestBnd, TestBnd, inf)
                              : between(TestBnd, inf);
    if (!ok) return PhaseEnd::kStopped;
    if (inf) {
      if (lower && TestBnd == Feas) return PhaseEnd::kNoFeasible;
      if (CenterCnt <= 1 && FeasKnown) {
        Hold = TestBnd;
        InfHold = InfSize;
        ps_.interpolate(Hold, Feas, InfHold, InfFeasEnd, NewBnd, CenterCnt);
      } else {
        if (lower) {
          ps_.ExtrapolateUp(Hold, TestBnd, Feas, InfHold, InfSize, NewBnd);
        } else {
          ps_.ExtrapolateDown(Hold, TestBnd, Feas, InfHold, InfSize, NewBnd);
        }
        if (tmi_.LOBNDT >= 9)
          doc_free(tmi_, {"Hold moved from", Hold, "to", TestBnd});
        Hold = TestBnd;
        InfHold = InfSize;
      }
      if (isclose(Feas, Hold, kClose)) {
        if (!lower || FeasKnown) return PhaseEnd::kDone;
        // The far end itself is tried next.
        TestBnd = Feas;
        ++StepCount;
        Backtrack = false;
        continue;
      }
      ++StepCount;
      if (!Vmonotone) {
        if (StepCount > 1 && FeasKnown) {
          if (!monotone_to(Feas)) return PhaseEnd::kStopped;
          StepCount = 0;
        }
        Backtrack = false;
      }
      TestBnd = NewBnd;
      continue;
    }

    // Indeterminate: the row may hold somewhere in the probe.
    if (isclose(TestBnd, Hold, kClose)) return PhaseEnd::kDone;
    if (Vmonotone) {
      if (tmi_.LOBNDT >= 7)
        doc_free(tmi_, {"Function monotone. Skipping eval at", TestBnd,
                        " that is feasible."});
    } else if (Backtrack) {
      if (tmi_.LOBNDT >= 7)
        doc_free(tmi_, {"Backtracking. Skipping eval at", TestBnd});
      TestBnd = PresolveState::center(TestBnd, Hold);
      continue;
    } else {
      if (lower && tmi_.LOBNDT >= 7)
        doc_free(tmi_, {"Performing eval at", TestBnd});
      if (!probe(TestBnd, TestBnd, inf)) return PhaseEnd::kStopped;
      if (inf) {
        ++CenterCnt;
        TestBnd = PresolveState::center(TestBnd, Hold);
        Backtrack = true;
        continue;
      }
    }
    // A potentially feasible point: the far end moves to it.
    Feas = TestBnd;
    InfFeasEnd = InfSize;
    ++StepCount;
    if (tmi_.LOBNDT >= 7)
      doc_free(tmi_, {lower ? "Potentially feasible. FeasMax reduced to"
                            : "Potentially feasible. FeasMin increased to",
                      Feas, lower ? " with InfFeasMax=" : " with InfFeas=",
                      InfSize});
    if (!Vmonotone && StepCount > 1) {
      if (!monotone_to(TestBnd)) return PhaseEnd::kStopped;
      StepCount = 0;
    }
    ps_.interpolate(Hold, TestBnd, InfHold, InfSize, NewBnd, CenterCnt);
    TestBnd = NewBnd;
    FeasKnown = true;
  }
}

}  // namespace

double PresolveState::centrescale(double x) {
  if (x > 1.0) return 1.0 + std::log10(x);
  if (x < -1.0) return -1.0 - std::log10(-x);
  return x;
}

double PresolveState::fromcentrescale(double y) {
  if (y > 1.0) return std::pow(10.0, y - 1.0);
  if (y < -1.0) return -std::pow(10.0, -y - 1.0);
  return y;
}

void PresolveState::interpolate(double& Hold, double& TestBnd, double& InfHold,
                                double& InfTest, double& NewBnd,
                                int32_t& CenterCnt) {
  const double cH = centrescale(Hold), cT = centrescale(TestBnd);
  if (tmi.LOBNDT >= 8)
    doc_free(tmi, {"Interpolate: Hold=", Hold, "TestBnd=", TestBnd,
                   "InfHold=", InfHold, "InfTest=", InfTest});
  if (std::fabs(cH - cT) >= 2.0) {
    NewBnd = fromcentrescale((cH + cT) / 2.0);
    return;
  }
  if (InfHold > 0.0 && InfTest > 0.0) {
    NewBnd = fromcentrescale((cH + cT) / 2.0);
    ++CenterCnt;
    return;
  }
  const double a = kNear * cH + kFar * cT, b = kFar * cH + kNear * cT;
  const double StepMin = fromcentrescale(std::min(a, b));
  const double StepMax = fromcentrescale(std::max(a, b));
  const double Slope = (InfTest - InfHold) / (TestBnd - Hold);
  const double d = std::fabs(InfHold / Slope);
  const double least = kMinStep * std::max(1.0, std::fabs(Hold));
  if (TestBnd > Hold) {
    NewBnd = std::max(std::min(Hold + d, StepMax), StepMin);
    if (least > std::fabs(NewBnd - Hold)) NewBnd = Hold + least;
  } else {
    NewBnd = std::max(std::min(Hold - d, StepMax), StepMin);
    if (least > std::fabs(NewBnd - Hold)) NewBnd = Hold - least;
  }
  if (tmi.LOBNDT >= 9)
    doc_free(tmi, {"Interpolate: Slope=", Slope, "StepMin=", StepMin,
                   "StepMax=", StepMax, "NewBnd=", NewBnd});
}

void PresolveState::extrapolate(bool up, double H, double T, double F,
                                double InfHold, double InfTest,
                                double& NewBnd) {
  const double cH = centrescale(H), cT = centrescale(T), cF = centrescale(F);
  const double Slope = (InfTest - InfHold) / (T - H);
  auto pred = [&](double x) { return InfTest + (x - T) * Slope; };
  const double a = kNear * cT + kFar * cF, b = cT + 0.5 * (cT - cH);
  const double near = fromcentrescale(up ? std::min(a, b) : std::max(a, b));
  const double far = fromcentrescale(kFar * cT + kNear * cF);
  const char* choice;
  if (!std::isfinite(Slope) || !std::isfinite(InfTest)) {
    // An infinite infeasibility size gives no slope to follow, and the step
    // from the last two probes shrinks by half each time: move a fixed
    // share of the way to the far end instead, which reaches it.
    NewBnd = fromcentrescale(a);
    choice = up ? "to StepMin" : "to StepMax";
  } else if (up ? pred(far) >= 0.0 : false) {
    NewBnd = far;
    choice = "to StepMax";
  } else if (pred(near) <= 0.0) {
    NewBnd = near;
    choice = up ? "to StepMin" : "to StepMax";
  } else if (up || pred(far) < 0.0) {
    NewBnd = T - InfTest / Slope;
    choice = "to intermediate Step=";
  } else {
    NewBnd = far;
    choice = "to StepMin";
  }
  if (tmi.LOBNDT >= 8)
    doc_free(tmi, {up ? "ExtrapolateUp" : "ExtrapolateDown", choice, NewBnd});
}

void PresolveState::ExtrapolateUp(double& HoldMin, double& TestBnd,
                                  double& FeasMax, double& InfHold,
                                  double& InfTest, double& NewBnd) {
  extrapolate(true, HoldMin, TestBnd, FeasMax, InfHold, InfTest, NewBnd);
}

void PresolveState::ExtrapolateDown(double& HoldMax, double& TestBnd,
                                    double& FeasMin, double& InfHold,
                                    double& InfTest, double& NewBnd) {
  extrapolate(false, HoldMax, TestBnd, FeasMin, InfHold, InfTest, NewBnd);
}

void PresolveState::nllimits(int32_t row, bool Cheap, bool& infeasible,
                             bool& changed) {
  infeasible = false;
  changed = false;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (p.MinInf(row) > 0 && p.MaxInf(row) > 0) return;
  if (tmi.Callbacks[kFDInterval] == nullptr) return;
  if (tmi.LOBNDT >= 4)
    doc_fmt(tmi,
            "('Testing feasibility of intervals for the nonlinear variables "
            "in equation',I8,'. Cheap=',L2,' Rcnt=',i4)",
            {row - tmi.IndexShift, Cheap, p.Rcnt(row)});
  RowFeasTol = RowSize * tmi.RTNWMI;
  int32_t first = 0, last = 0, n = 0, rowno = 0;
  make_jcnm(tmi, row, first, last, n, rowno, 1);
  if (n == 0) return;
  Prober prober(*this, row, rowno, n);
  for (int32_t q = first; q <= last; ++q) {
    const Talvex_Preproc_Info_F& pq = *tmi.TPI_F;
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    if (pq.EstWork(row) > WLimit) {
      if (tmi.LOBNDT >= 5)
        doc_free(tmi, {"Skipping the remaining variables. EstWork has "
                       "exceeded WLimit"});
      return;
    }
    const int32_t e = u.JpR2C(q);
    const int32_t j = u.Rcnu(q);
    if (pq.FixedCol(j) != 0 || jt_is_efflin(u.Jact(e)) ||
        isclose(pq.DMin(j), pq.DMax(j), kClose)) {
      continue;
    }
    if (!prober.variable(e, j, Cheap, infeasible, changed)) return;
  }
}

}  // namespace talvex
