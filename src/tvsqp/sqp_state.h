// The working state of one SQP call: the three results handed to the
// iteration driver and the driver values that the steps of the call read
// and set from its entry to its return. The values that live across calls
// are members of the internal model and the root record.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

class SqpCall {
 public:
  explicit SqpCall(Talvex_Model_Info& tmi);

  // ---- second-order set-up and the choice of the method (secondorder2d.cpp)

  // Multipliers and second derivatives of the current point, then the
  // method: extend the reduced-Hessian estimate (2) or choose between
  // conjugate gradients (3) and scaled conjugate gradients (4). NewDir := 1
  // when Dir was replaced; ToSLP := 1 when no diagonal curvature is positive.
  void initialize_2d();
  // Hdia := the exact reduced-Hessian diagonal of every superbasic, its
  // statistics, and Dir := the scaled steepest-descent direction.
  void compute_hdia();

  // ---- the estimate after an inner step and the self-check (rhes_qp.cpp)

  // Teach the reduced-Hessian estimate the exact curvature Dhes of the step
  // Theta along Dir (method 2); Dir is not changed.
  void rhes_update_qp(bool use_steep);
  // Under LSTSQP: the slope and curvature of the step d against the
  // prediction (internal errors 95340 and 95345); with check_step also d
  // against XSol - Xbase column by column.
  void test_curve(const RView& d, double slope_at0, bool check_step);

  // ---- moves, basis changes and superbasic changes (moves.cpp)

  // Move along Tangent by Theta: Delx, XSol over all columns, Rgra from
  // the quadratic model (Theta Dhes); sets Moved.
  void makestep();
  // The basis change of a bound hit (BasisChange) or of a pivot
  // improvement; transforms Rgra to the new basis, recomputed gradient in
  // Rgld.
  void dobasischange();
  // After a move, let the superbasic selection add superbasics.
  void addsuperbasics();
  // Remove superbasic position CritIndx_Super; unless keep, the column
  // goes into the drop list.
  void drop_superbasic(bool keep);

  // ---- bending and the problem count (bending.cpp)

  // Bend the steepest-descent direction so that superbasics near their
  // bounds stop there together with the critical superbasic.
  void trybending();
  // Count an SQP call with numerical trouble; past LFSQPP force a search
  // for large pivots at the next reinversion.
  void increase_cnt_prob();

  // ---- the call: entry, restarts, inner iterations, termination, hand-back
  // (sqp_call.cpp, handback.cpp)

  // The SQP call proper from its entry to its return.
  void sqp();

  Talvex_Model_Info& tmi;

  // ---- results of the call, 0 at entry
  int32_t Failure = 0;  // no reduced-Hessian product, or a basis change failed
  int32_t OptimalSub = 0;  // the subspace is optimal at a restart
  int32_t ToSLP = 0;       // no positive diagonal curvature: go to SLP

  // ---- driver values
  char Reason[134] = "* Unknown *";  // termination text of the trace
  double OldBasisReduction = 1.0;    // BasisReduction of the previous call
  bool LastSQPBad = false;     // the previous call ended on negative curvature
  double OnormI = 0.0;         // |Rgra|^2 over the superbasics at entry
  double Onorm = 0.0;          // the same at the previous inner iteration
  double Nnorm0 = 0.0;         // |Rgra|^2 at the last restart
  double Rmax = 0.0;           // largest |Rgra| at the last restart, refreshed
  double Nnorm = 0.0;          // |Rgra|^2 after the current iteration
  double FactorMin = 0.0;      // smallest reduction factor of the norm test
  double Normlim = 0.0;        // target of the norm test
  double Grow = 0.0;           // Nnorm / Onorm of the iteration
  double Norm_Grow_Max = 0.0;  // largest Grow over interior steps
  double Theta = 0.0;          // step of the current iteration
  double Curve = 0.0;          // Dir'H Dir of the current iteration
  double Delobj = 0.0;         // predicted objective change of the iteration
  double SlopeAt0 = 0.0;       // slope at the start along the total move
  double SlopeMax = 0.0;       // its most negative value
  double SlopeInc = 0.0;       // Rgld'Dir
  bool Moved = false;          // the point moved since the last restart
  bool Use_Steep = false;  // the next direction restarts from steepest descent
  bool DropSuperbasic = false;  // the step ends at a superbasic's bound
  bool BasisChange = false;     // the step ends at a basic variable's bound
  bool Hesupd = false;          // the step may update the estimate
  bool StepShort = false;       // the last step to a bound was short
  bool NODRGR = false;          // the reduced-Hessian product cannot be formed
  int32_t BADDEG = 0;       // degenerate steps with a basic critical variable
  int32_t NumWait = 0;      // waits granted by the norm test
  int32_t SkipAdd = 0;      // iterations since superbasics were last offered
  bool Waiting = false;     // the norm test has just granted a wait
  int32_t Numbnd = 0;       // steps that ended at a bound
  int32_t Numdrp = 0;       // superbasics dropped
  int32_t NumAdd = 0;       // superbasics added
  int32_t BendCount = 0;    // bends of the current iteration
  int32_t DropCount = 0;    // drops of the current iteration
  bool DidBend = false;     // the iteration bent its direction
  bool BendTried = false;   // the iteration tried to bend
  int32_t NumSupStart = 0;  // NumSup at the last restart
  int32_t NumSupMax = 0;    // largest NumSup since the last restart
  bool AddedSup = false;    // superbasics were added in this call
  int32_t Iter_LastChange = 0;  // Cnt_SQP_Iter at the last basis change or drop
  bool Init2D = false;          // initialize_2d has run in this call
  int32_t NewDir = 0;           // initialize_2d replaced the direction
  int64_t Work2D = 0;           // work of the reduced-Hessian services
  int32_t Cnt_DelRgra = 0;      // reduced-Hessian products formed
  double BendFactor = 2.0;      // growth of the bending step
  double Start2D = 0.0;         // clock at the start of the set-up (trace)
  double Sonorm = 0.0;          // sum Rgra^2/Hdia before the move (scaled CG)
  double Snnorm = 0.0;          // the same after the move
  double Beta = 0.0;            // coefficient of the conjugate-gradient update

 private:
  bool reduced_hessian_method();
  void choose_cg_method();

  // ---- steps of the call (sqp_call.cpp, handback.cpp)

  // What follows a step of the call.
  enum class Next { kIterate, kRestart, kHandBack, kReturn };
  // Where an inner iteration goes on after its step choice.
  enum class Resume { kStepChoice, kBasisChange, kDrops };
  // Entry of the call; false when it returns at once.
  bool entry();
  void run_debugger();
  // Restart of the subspace; false when it is optimal (OptimalSub).
  bool restart();
  Next inner_iteration();
  Next degenerate_restart();
  Next choose_step();
  Next finish_iteration(Resume from);
  // true when a termination test ends the inner iterations.
  bool termination_tests();
  void hand_back();
  void trace_restart();
  bool must_return() const;

  // Tests drive the steps of the call one at a time.
  friend struct SqpCallProbe;
};

}  // namespace talvex
