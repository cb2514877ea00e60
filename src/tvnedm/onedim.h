// The state of one one-dimensional search, shared by the search driver, the
// Newton restoration and the step rules. One object lives on the stack of
// tvnedm for one call; its steps are the member functions.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model;
struct Talvex_Internal_Model_F;

// Return codes of the Newton restoration.
enum NewtonReturn : int32_t {
  kNwtUndefined = 0,
  kNwtConverged = 1,
  kNwtIterLimit = 2,
  kNwtResidualSlow = 3,
  kNwtErrorSlow = 4,
  kNwtEvalError = 5,
  kNwtCutTwice = 6
};
// Their 15-character names, indexed 0..6.
extern const char* const kNewtonReturnText[7];

// Results of the special step choice.
enum NedsResult : int32_t {
  kNedsStop = 0,       // end the search at the best point
  kNedsForward = 1,    // go on from the refactorized point
  kNedsBack = -1,      // try the smaller step StepNew
  kNedsFailed = 2      // the refactorization failed or was abandoned
};

class OneDimSearch {
 public:
  explicit OneDimSearch(Talvex_Model_Info& tmi);
  void run();

  // ---- Newton restoration
  // Restore feasibility at StepTest; obj, err (out) on success.
  void newton(double& obj, double& err);
  // Rate test of one Newton iteration (kind 3 residuals, 4 error term):
  // true when convergence is too slow; then ReturnType := kind.
  bool ratetest(double cur, double prev, double target, int32_t kind);
  // true when the basis should be refactorized before the next step; may
  // lower StepNew.
  bool reinvert_from_rate();

  // ---- step rules
  // Lower StepNew to the step at which a basic variable on its predicted
  // path (case 1: start, tangent and StepTest; case 2: three points) or the
  // critical superbasic reaches a bound.
  void maxstep_oned(int32_t path_case);
  // The step of the special search after a restoration at StepTest.
  int32_t tvneds(double fobj3, double alpha, double old_slope, int32_t maxinv,
                 bool& improved);
  bool stoptest();
  void store_improved_point();
  void test_maxopt();
  void tvnedm_testunbnd();
  void print_expchng();
  void tracelog();

  // ---- search state (steps are measured from the current origin)
  double Step1 = 0.0, FObj1 = 0.0, OAcc1 = 0.0;
  double Step2 = 0.0, FObj2 = 0.0, OAcc2 = 0.0;
  double FObj3 = 0.0, OAcc3 = 0.0;
  double StepNew = 0.0, StepMin = 0.0, StepAbsMax = 0.0, StepObjMax = 0.0;
  double StepMaxLin = 0.0, StepLastNewton = 0.0, StepBase = 0.0;
  double StepInvert = 0.0, dStepInvert = 0.0;
  double Alpha = 0.0, AlphaI = 0.0;
  double CratA_Target = 0.2, CratB_Limit = 0.275, CRat_Act = 0.0;
  double IntervalFactor = 1.2;
  double SizeFactor = 1.0;       // s: dense-part size of the last LU, in [1, 2]
  double Epslim = 0.0;           // slack changes below it are not bound-tested
  double OldSlope = 0.0;         // Slope on entry
  bool Improved = false, Good = false, Maxopt = false;
  int32_t Icolop = 0, Icindx = 0;
  double Bndop = 0.0;
  int32_t Force = 0;
  int32_t MAXINV = 0;
  int32_t Interp = 0;
  int32_t Cnt_NwtFailStep = 0;
  bool Newton_OK = false;
  int32_t ReturnType = kNwtUndefined;
  bool Reinverted = false, PostCut = false, StepCutOnce = false;
  int32_t Cnt_CutStall = 0, Critical_Tighten_Col = 0;
  int32_t NwtItAcc = 0, CNSLogCount = 0;
  int32_t NewtonLimit = 10;      // Newton iterations per step length
  // Newton restoration of one call.
  bool AtBound = false, SuperAtBound = false;
  double CRat_Limit = 0.0;
  // Leg bookkeeping.
  bool FirstLeg = true;          // no two-point interpolation or refactorization yet
  bool MovedToInterp = false;    // this leg moved to an interpolated step
  int32_t MinStepRetries = 0;
  double RejStep = 0.0, FObjRej = 0.0;  // the last step found too long
  // Whether XOptPt holds the basic values of this leg's accepted point:
  // later trial points may take the place of its copy in X2Pt.
  bool OptKept = false;
  double CnsObjective = 0.0;     // objective at the last square-system check
  // Phase 1: the rows set aside after the model evaluate at the origin of
  // this search, and a restored point has to keep them so.
  bool PostAtOrigin = false;
  // The column of those rows that moved farthest to a point refused for
  // them (-col down, +col up; 0 when none was refused).
  int32_t PostHold = 0;
  // Whether the rows set aside after the model, solved from the current
  // point, stay within the value limit (own_point_past_limit); its
  // evaluation calls are counted in PostCheck_Calls and not as the search's.
  bool post_rows_checked();
  // Record that column for the restored point in XSol that lost those
  // rows, where that point took it far from the host's start (true).
  bool note_post_hold();
  // Hold it in phase 1 at the accepted point, on the side it moved to,
  // where phase 1 drove it far from the host's start.
  void hold_post_column();

 private:
  enum class Stage {
    kLegStart,
    kFirstTrial,
    kTwoPoint,
    kBoundAlongPath,
    kContinuation,
    kStopTest,
    kMoveForward,
    kThreePoint,
    kRefactorize,
    kNewOrigin,
    kExit,
    kReturn
  };
  // ---- steps of the Newton restoration (newton.cpp)
  // Outcome of the acceptance of a restored point.
  enum class NewtonAccept { kDone, kRetry, kStopped };
  // Working state of one restoration, fresh at each call.
  struct NewtonCall {
    // StepTest and StepMax_Column on entry
    double entry_step = 0.0;
    double entry_col_step = 0.0;
    bool timed = false;     // LONEWT on: the call is timed
    double start = 0.0;     // clock at entry when timed
    double thetaf = 1.0;    // fraction of the last correction taken
    double prev_res = 0.0;  // the last iteration's residual and error
    double prev_err = 0.0;
    double init_res = 0.0;  // the first step length's residual and error
    double init_err = 0.0;
    double ferr = 0.0;       // estimated error of the objective
    int32_t num_step = 1;    // step lengths tried
    bool converged = false;  // the current step length is restored
    bool cut_twice = false;  // a second large cut of the step
    // a post-triangular cut asks for a full evaluation
    bool force_lin = false;
  };
  // Entry state and trace lines of a restoration.
  void newton_start();
  // Newton iterations at one step length until it converges, fails (ReturnType
  // set) or the step is cut; false when the run must stop.
  bool newton_step_length();
  // Convergence, iteration-limit and rate tests of an iteration with maximal
  // residual res and error aerr; true when the step length ends here.
  bool newton_test(double res, double aerr);
  // The ratio test over the basics of the correction in Gres: the fraction
  // taken (nc_.thetaf), the critical column and crit_new, its new value.
  void newton_ratio_test(double& crit_new);
  // A critical column holds the step at its bound; a large cut is taken at
  // most once a search. Returns the critical column (0: none).
  int32_t newton_bound(double crit_new);
  // The whole correction, and the cut one with the step moved back along
  // the path; the critical column takes its critical value.
  void newton_full_move(int32_t c);
  void newton_cut_move(int32_t c);
  // The acceptance of a restored point: its objective (obj, err), or a cut
  // back when a post-triangular variable leaves its bounds.
  NewtonAccept newton_accept(double& obj, double& err);
  // Statistics, the step after a failure and the closing trace lines.
  void newton_finish(double obj, double err);

  Stage leg_start();
  bool restore_trial(bool snap, Stage& end);
  Stage first_trial();
  Stage two_point();
  Stage continuation();
  Stage after_bound_test();
  Stage move_forward();
  Stage three_point();
  Stage reduce_three_point();
  Stage refactorize_at_step1();
  Stage refactorize();
  Stage new_origin();
  bool entry();
  void exit_steps();
  void basis_reuse();
  void update_good();
  bool nan_met() const;
  void shift_origin();
  bool failed_basis() const;

  NewtonCall nc_;
  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  double clock_start_ = 0.0;
};

}  // namespace talvex
