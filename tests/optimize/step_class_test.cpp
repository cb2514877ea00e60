// The classification of a finished line search and the basis-change action
// the driver chooses from it.
#include <gtest/gtest.h>

#include "inversion/inversion.h"
#include "optimize/driver_internal.h"

namespace {

using talvex::CriticalKind;
using talvex::StepFacts;
using talvex::StepNext;

// One row feeds facts to classify_step and holds the four results expected back. Rows are filled
// by position, so the field order matters: swapping the two trailing bools still compiles and
// silently changes what a case expects.
struct StepCase {
  const char* name;
  StepFacts facts;
  StepNext next;
  int32_t mode;
  // Not the opposite of max_step: the phase 1 row with a step of 0.995 expects both true, and a
  // zero step to a bound expects both false.
  bool good_interior;
  bool max_step;
};

// A clean bound step in steepest descent: reusable basis.
StepFacts bound_step(CriticalKind crit, int32_t src_mode) {
  StepFacts s;
  s.onedim_max = true;
  s.onedim_ok = true;
  s.step = 0.5;
  // The cases pass 3 for steepest descent, 2 for SLP, 4 for quasi-Newton and 5 for SQP; with a
  // basic critical variable only 3 keeps the update kUpdInSBNp.
  s.src_mode = src_mode;
  s.critical = crit;
  s.num_sup = 2;
  // Baseline for the cases that spoil one fact at a time: raising ncall to 6 alone turns the
  // expected update into the refactorization kInvInSBSp.
  s.ncall = 3;
  s.rhes_age = 1;
  s.lfnupd = 10;
  return s;
}

// The facts come in by value, so each case edits its own copy. The plain function pointer accepts
// only lambdas without captures, so a case writes its constants inside the lambda.
StepFacts with(StepFacts s, void (*change)(StepFacts&)) {
  change(s);
  return s;
}

// Some rows pin a limit from both sides: cnt_maxstep 10 still gives kInvSkip and 11 gives
// kInvReinvert. A cnt_invupd of 10, equal to the lfnupd set in bound_step, already reinverts.
const StepCase kStepCases[] = {
    {"InteriorGoodStep", with(StepFacts{}, [](StepFacts& s) { s.step = 0.3; }),
     StepNext::kSaveGradient, talvex::kInvReinvert, true, false},
    {"InteriorNoBetterPoint", StepFacts{}, StepNext::kNoBetterPoint,
     talvex::kInvReinvert, false, false},
    {"Phase1SlpFullStepCountsAsBoundLimited",
     with(StepFacts{},
          [](StepFacts& s) {
            s.phase = 1;
            s.src_mode = 2;
            // Slightly less than a full step of 1 still has to count as max_step, although this
            // case never sets onedim_max.
            s.step = 0.995;
          }),
     StepNext::kSaveGradient, talvex::kInvReinvert, true, true},
    {"EvenBadCountKeepsTheStatisticsChoice",
     with(StepFacts{},
          [](StepFacts& s) {
            s.invert_mode = talvex::kInvBCLrg;
            // Paired with the next case, which differs only in a count of 3: parity alone moves
            // the result from kReinversion to kSaveGradient and makes the step a good interior
            // one.
            s.cnt_onedim_bad = 2;
            s.step = 0.3;
          }),
     StepNext::kReinversion, talvex::kInvBCLrg, false, false},
    {"OddBadCountOverridesTheStatisticsChoice",
     with(StepFacts{},
          [](StepFacts& s) {
            s.invert_mode = talvex::kInvBCLrg;
            // The override shows in the next action only; the mode handed back is still kInvBCLrg.
            s.cnt_onedim_bad = 3;
            s.step = 0.3;
          }),
     StepNext::kSaveGradient, talvex::kInvBCLrg, true, false},
    {"OddBadCountWithTighteningKeepsTheChoice",
     with(StepFacts{},
          [](StepFacts& s) {
            s.invert_mode = talvex::kInvInLrg;
            s.cnt_onedim_bad = 3;
            // Tightening cancels the exception for odd counts, so the count of 3 leads to
            // kReinversion here.
            s.do_tighten = true;
          }),
     StepNext::kReinversion, talvex::kInvInLrg, false, false},
    {"ZeroStepToBoundWithoutCritical",
     with(bound_step(CriticalKind::kNone, 3),
          [](StepFacts& s) { s.step = 0.0; }),
     StepNext::kSaveGradient, talvex::kInvReinvert, false, false},
    {"ZeroStepBasicCriticalWithSuperbasics",
     with(bound_step(CriticalKind::kBasic, 3),
          [](StepFacts& s) { s.step = 0.0; }),
     StepNext::kSaveGradient, talvex::kUpdInSBSp, false, false},
    {"ZeroStepBasicCriticalWithoutSuperbasics",
     with(bound_step(CriticalKind::kBasic, 3),
          [](StepFacts& s) {
            s.step = 0.0;
            // With no superbasic to bring in, the exchange kUpdInSBSp of the case above gives way
            // to a plain reinversion.
            s.num_sup = 0;
          }),
     StepNext::kSaveGradient, talvex::kInvReinvert, false, false},
    {"ZeroStepSuperbasicCriticalIsDeleted",
     with(bound_step(CriticalKind::kSuperbasic, 3),
          [](StepFacts& s) { s.step = 0.0; }),
     StepNext::kDeleteSuperbasic, talvex::kInvReinvert, false, false},
    {"CleanBasicBoundStepSteepestUpdates", bound_step(CriticalKind::kBasic, 3),
     StepNext::kSaveGradient, talvex::kUpdInSBNp, false, true},
    {"BasicBoundStepInSlpRefactorizes", bound_step(CriticalKind::kBasic, 2),
     StepNext::kSaveGradient, talvex::kInvInSBSp, false, true},
    {"BasicBoundStepInSqpRefactorizes", bound_step(CriticalKind::kBasic, 5),
     StepNext::kSaveGradient, talvex::kInvInSBSp, false, true},
    {"BasicBoundStepQuasiNewtonOldEstimate",
     with(bound_step(CriticalKind::kBasic, 4),
          [](StepFacts& s) { s.rhes_age = 5; }),
     StepNext::kSaveGradient, talvex::kInvInSBSp, false, true},
    {"BasicBoundStepManyEvaluations",
     with(bound_step(CriticalKind::kBasic, 3),
          [](StepFacts& s) { s.ncall = 6; }),
     StepNext::kSaveGradient, talvex::kInvInSBSp, false, true},
    {"BasicBoundStepNonlinearJacobian",
     with(bound_step(CriticalKind::kBasic, 3),
          [](StepFacts& s) { s.nonlin_jac = true; }),
     StepNext::kSaveGradient, talvex::kInvInSBSp, false, true},
    {"BoundStepWithoutSuperbasics",
     with(bound_step(CriticalKind::kBasic, 3),
          [](StepFacts& s) { s.num_sup = 0; }),
     StepNext::kSaveGradient, talvex::kInvReinvert, false, true},
    {"SuperbasicBoundStepSkipsTheFactorization",
     bound_step(CriticalKind::kSuperbasic, 3), StepNext::kSaveGradient,
     talvex::kInvSkip, false, true},
    {"SuperbasicBoundStepAtUpdateLimitRefactorizes",
     with(bound_step(CriticalKind::kSuperbasic, 3),
          [](StepFacts& s) { s.cnt_invupd = 10; }),
     StepNext::kSaveGradient, talvex::kInvReinvert, false, true},
    {"SuperbasicBoundStepAfterTooManyMaxSteps",
     with(bound_step(CriticalKind::kSuperbasic, 3),
          [](StepFacts& s) { s.cnt_maxstep = 11; }),
     StepNext::kSaveGradient, talvex::kInvReinvert, false, true},
    {"SuperbasicBoundStepOneBeforeTooManyMaxSteps",
     with(bound_step(CriticalKind::kSuperbasic, 3),
          [](StepFacts& s) { s.cnt_maxstep = 10; }),
     StepNext::kSaveGradient, talvex::kInvSkip, false, true},
    {"SuperbasicBoundStepOldEstimateKeepsTheFirstChoice",
     with(bound_step(CriticalKind::kSuperbasic, 4),
          [](StepFacts& s) {
            s.rhes_age = 5;
            // The mode set beforehand has to survive: an estimate of age 5 blocks the kInvSkip
            // that the clean superbasic step gets.
            s.invert_mode = talvex::kInvReinvert;
          }),
     StepNext::kSaveGradient, talvex::kInvReinvert, false, true},
};

class StepClass : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepClass, ChoosesTheBasisChange) {
  const StepCase& c = GetParam();
  const talvex::StepDecision d = talvex::classify_step(c.facts);
  // Expectations rather than assertions, so one run reports each field that differs.
  EXPECT_EQ(d.next, c.next);
  EXPECT_EQ(d.invert_mode, c.mode);
  EXPECT_EQ(d.good_interior, c.good_interior);
  EXPECT_EQ(d.max_step, c.max_step);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepClass, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
