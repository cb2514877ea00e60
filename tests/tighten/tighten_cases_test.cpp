// The ends of the tightening loop on a real solve: the driver hands over a
// factorized, evaluable point, the case shapes it (a basic variable on its
// bound, a constraint the host shifts or evaluates flat), and the real
// routine runs to its epilogue. Each case checks the two restart words, the
// phase, the feasibility tolerance and the lines written, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "utilities/memory.h"
#include "watch_fixture.h"

using talvex::Talvex_Model_Info;
using tightentest::cubic_model;
using tightentest::g_rows;
using tightentest::Watch;

namespace {

constexpr double kUnchanged = std::numeric_limits<double>::quiet_NaN();
const char* const kLossLine =
    " ** Loss of feasibility while tightening tolerances - Return to phase 0.";

// x (column 1, basic and alone in row 1, scale 1) put on its lower bound,
// and row 1 off by delta: the Newton step would push x below its bound.
void x_on_its_bound(Talvex_Model_Info& t, double delta) {
  g_rows.offset1 = delta;
  t.TIM_F->Xmin(1) = t.TIM_F->XSol(1);
}

// Row 2 of the infeasible model shifted so that the point lies just inside
// it: the relaxed slack is back within its own bounds.
void row2_just_satisfied(Talvex_Model_Info& t) {
  const double x = t.TIM_F->XSol(1) * t.TIM_F->Cscl(1);
  const double z = t.TIM_F->XSol(2) * t.TIM_F->Cscl(2);
  const double row2 = (z - 25.0) * (z - 25.0) + x * x + 20.0;
  g_rows.offset2 = 10.0 - row2 - 1e-12;
}

// Index of the first line from `from` on that contains `text`; the size of
// `lines` when there is none.
size_t find(const std::vector<std::string>& lines, const std::string& text,
            size_t from = 0) {
  for (size_t k = from; k < lines.size(); ++k)
    if (lines[k].find(text) != std::string::npos) return k;
  return lines.size();
}

std::string joined(const std::vector<std::string>& lines) {
  return tvtest::TestHost::joined(lines);
}

// Every text appears, each on a later line than the one before.
void expect_in_order(const std::vector<std::string>& lines,
                     const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t k = find(lines, t, at);
    ASSERT_LT(k, lines.size()) << "missing in order: " << t << "\n"
                               << joined(lines);
    at = k + 1;
  }
}

// The number in a trace line after its text.
double value_after(const std::string& line, const std::string& text) {
  const size_t k = line.find(text);
  if (k == std::string::npos) return kUnchanged;
  return std::strtod(line.c_str() + k + text.size(), nullptr);
}

struct LoopCase {
  const char* name;
  bool infeasible_model;  // the model of phase 1
  std::vector<tvtest::OptionSetting> options;
  std::function<void(Talvex_Model_Info&)> before;
  int32_t restart0, restart1, phase_out;
  double tol_feas_out;  // kUnchanged: as at entry
  std::vector<std::string> doc;     // in this order
  std::vector<std::string> absent;  // nowhere in the call's lines
  bool loss_on_screen;              // the loss-of-feasibility line
};

}  // namespace

TEST(TightenCases, LoopEndsTable) {
  const tvtest::OptionSetting exact{"MTD_STEP_TIGHT", 0.0, 1, 0};
  const std::vector<LoopCase> cases = {
      // The point meets the tolerances, but the driver asked for the
      // tightening: one Newton step is taken, and the epilogue factorizes
      // at the moved point.
      {"ForcedStepUnderDoTighten", false, {}, nullptr, 0, 0, 2, kUnchanged,
       {" FORCE turned on in Tighten. Moved= F",
        " Changing Xsol, StepMax_Column=", " Tighten converged.",
        " End of Tighten: NumSup=           1  LSGRES= T  LSINVN= T",
        "  Tighten produced a new and more accurate solution."},
       {"Loss of feasibility", "did not converge"}, false},
      // The exact step holds x on its bound (step 0) and no column can
      // enter: a failure, but the residual is within the minimal tolerance,
      // so it counts as convergence and the tolerance doubles.
      {"FailureWithinTheMinimalToleranceDoublesTolFeas", false,
       {exact, {"TOL_FEAS_MIN", 1e-5, 0, 0}},
       [](Talvex_Model_Info& t) { x_on_its_bound(t, 5e-6); }, 0, 0, 2, 2e-5,
       {" The maximal steplength=  0.0000000000E+00 Critical variable=      1",
        " Increasing Nbadin to           1", " Feasible but slow convergence.",
        " Turning Special Linesearch on from tighten.", " Tighten converged.",
        "  Tighten produced a new and more accurate solution."},
       {"Loss of feasibility", "Switch to phase-1"}, false},
      // The same with a residual above it: phase 2 is lost, the tolerance
      // drops to half the residual reached, restart from phase 0.
      {"ExactStepHeldOnItsBoundLosesPhase2", false, {exact},
       [](Talvex_Model_Info& t) {
         x_on_its_bound(t, 1e-3);
         t.TIM->Tol_Feas = 1e-2;
       },
       1, 0, 0, 5e-4,
       {" Increasing Nbadin to           1",
        "  An inversion is needed, but there is no suitable incoming "
        "variable.",
        " Switch to phase-1 with Tol_Feas=  5.0000000000E-04",
        "  Tighten did not converge.",
        "  Restart the procedure from a new first feasible solution.",
        kLossLine},
       {"Safe_Sinf redefined", "Update Tol_Piv_Deg",
        "Increasing Nbadin to           2"},
       true},
      // With the ratio test the zero step turns on degeneracy handling with
      // twice the blocked change as pivot tolerance, and the loop goes on.
      {"ZeroRatioStepTurnsOnDegeneracy", false, {},
       [](Talvex_Model_Info& t) { x_on_its_bound(t, 1e-3); }, 1, 0, 0,
       kUnchanged,
       {" The maximal steplength=  0.0000000000E+00 Critical variable=      1",
        " Increasing Nbadin to           1", " Update Tol_Piv_Deg to=",
        " The maximal steplength=  1.0000000000E+00",
        " Changing Xsol, StepMax_Column=    1.000000000000000", kLossLine},
       {"no suitable incoming"}, true},
      // Row 1 evaluates flat while its derivative does not: every step is
      // rejected; after the large basis change leaves the basis as it was
      // the steps are cut, and the eleventh cut of the series fails.
      {"EleventhCutFails", false, {},
       [](Talvex_Model_Info&) {
         g_rows.flat1 = true;
         g_rows.offset1 = 1e-3;
       },
       1, 0, 0, kUnchanged,
       {" BadPoint turned on.", " ** We will now try to cut the step.",
        " Cuting. Ncut=           0", " Cuting. Ncut=           9",
        " Cuting. Ncut=          10", " Failure - convergence too slow.",
        kLossLine},
       {"Ncut=          11", "Old point accepted"}, true},
      // A phase-1 failure restarts from phase 0 with a lower safe level of
      // the infeasibility and no line on the screen.
      {"Phase1FailureRestartsFromPhase0", true, {exact},
       [](Talvex_Model_Info& t) { x_on_its_bound(t, 1e-3); }, 1, 0, 0,
       kUnchanged,
       {"  Tighten did not converge.", " Safe_Sinf redefined as"},
       {"Loss of feasibility"}, false},
      // In phase 1 the slack update finds the tightened point feasible: the
      // call ends in phase 2 and asks the driver to go on there.
      {"Phase1FeasiblePointMovesToPhase2", true, {}, row2_just_satisfied, 0,
       1, 2, kUnchanged,
       {"  Tighten produced a new and more accurate solution.",
        " ** Feasible solution. Value of objective ="},
       {"Loss of feasibility", "did not converge"}, false},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Watch w;
    w.before = c.before;
    // The flat row is the host's fault of this call only.
    w.after = [](Talvex_Model_Info&) { g_rows.flat1 = false; };
    std::vector<tvtest::OptionSetting> options = c.options;
    auto h = tightentest::run(w, options,
                              c.infeasible_model ? cubic_model(0.0, 25.0, 20.0)
                                                 : cubic_model());
    ASSERT_TRUE(w.ran) << joined(h->doc);
    EXPECT_EQ(w.phase_in, c.infeasible_model ? 1 : 2);
    EXPECT_EQ(w.stop_level, 0) << joined(w.doc);
    EXPECT_EQ(w.restart0, c.restart0) << joined(w.doc);
    EXPECT_EQ(w.restart1, c.restart1) << joined(w.doc);
    EXPECT_EQ(w.phase_out, c.phase_out);
    EXPECT_EQ(w.in_tighten, 0);
    if (std::isnan(c.tol_feas_out))
      EXPECT_EQ(w.tol_feas_out, w.tol_feas_in);
    else
      EXPECT_DOUBLE_EQ(w.tol_feas_out, c.tol_feas_out);
    expect_in_order(w.doc, c.doc);
    for (const std::string& a : c.absent)
      EXPECT_EQ(find(w.doc, a), w.doc.size()) << a << "\n" << joined(w.doc);
    const size_t loss = find(w.screen, kLossLine);
    if (c.loss_on_screen) {
      ASSERT_LT(loss, w.screen.size()) << joined(w.screen);
      ASSERT_GT(loss, 0u);
      EXPECT_EQ(w.screen[loss - 1], "");  // after a blank line
    } else {
      EXPECT_EQ(loss, w.screen.size()) << joined(w.screen);
    }
    // The lost phase's maximal tolerance is the tolerance reached.
    if (c.restart0 != 0) {
      EXPECT_EQ(c.infeasible_model ? w.tol_feas_max_p1 : w.tol_feas_max_p2,
                w.tol_feas_out);
    }
  }
}

// The zero ratio-test step's degeneracy tolerance is twice the change that
// x was denied: the residual over row 1's derivative 3x^2 + 1 at x = 0.
// The special line search is switched on only by a failure within the
// minimal tolerance of a call that never moved the point.
TEST(TightenCases, ZeroStepToleranceAndSpecialLineSearch) {
  {
    Watch w;
    w.before = [](Talvex_Model_Info& t) { x_on_its_bound(t, 1e-3); };
    auto h = tightentest::run(w);
    ASSERT_TRUE(w.ran);
    const size_t k = find(w.doc, " Update Tol_Piv_Deg to=");
    ASSERT_LT(k, w.doc.size()) << joined(w.doc);
    EXPECT_NEAR(value_after(w.doc[k], "Update Tol_Piv_Deg to="), 2e-3, 1e-15);
  }
  {
    Watch w;
    w.before = [](Talvex_Model_Info& t) { x_on_its_bound(t, 5e-6); };
    auto h = tightentest::run(
        w, {{"MTD_STEP_TIGHT", 0.0, 1, 0}, {"TOL_FEAS_MIN", 1e-5, 0, 0}});
    ASSERT_TRUE(w.ran);
    // LFNOUI is 5: the special search lasts through the next four
    // iterations.
    EXPECT_EQ(w.lim_spclin, w.iterations + 4);
  }
}

// A stop raised after the phase-1 slack update has passed to phase 2 (here
// the storage of the best point cannot be had) leaves the call in phase 2:
// the point is feasible, and the host is told so. The presolve makes that
// storage; it is released first so that the passage has to make it again.
TEST(TightenCases, StopAfterThePassageToPhase2KeepsPhase2) {
  Watch w;
  w.before = [](Talvex_Model_Info& t) {
    row2_just_satisfied(t);
    talvex::deallocate_rvec(t, talvex::tum::Xbst, true);
    t.FailAllocAt = t.AllocRequests + 1;
  };
  auto h = tightentest::run(w, {}, cubic_model(0.0, 25.0, 20.0));
  ASSERT_TRUE(w.ran) << joined(h->doc);
  EXPECT_EQ(w.phase_in, 1);
  EXPECT_NE(w.stop_level, 0);
  EXPECT_EQ(w.restart0, 0);
  EXPECT_EQ(w.restart1, 0);
  EXPECT_EQ(w.phase_out, 2) << joined(w.doc);
  EXPECT_EQ(w.in_tighten, 0);
  EXPECT_LT(find(w.screen, "Insufficient memory"), w.screen.size())
      << joined(w.screen);
  ASSERT_EQ(h->statuses.size(), 1u);
  EXPECT_EQ(h->statuses.back().model_status, 7) << joined(h->doc);
}

// A discontinuous derivative found by the epilogue's factorization ends the
// epilogue there, but the phase is back first: no loss of feasibility is
// reported and no restart asked for.
TEST(TightenCases, DiscontinuityOnTheLastFactorizationKeepsThePhase) {
  Watch w;
  w.before = [](Talvex_Model_Info&) { tightentest::g_discontinuity = true; };
  auto h = tightentest::run(w);
  ASSERT_TRUE(w.ran) << joined(h->doc);
  EXPECT_EQ(w.disc_found, 1) << joined(w.doc);
  EXPECT_LT(find(w.doc, " Changing Xsol, StepMax_Column="), w.doc.size());
  // The rest of the epilogue (its trace, the nonbasic list) was skipped.
  EXPECT_EQ(find(w.doc, " End of Tighten: NumSup="), w.doc.size())
      << joined(w.doc);
  EXPECT_EQ(w.phase_out, 2);
  EXPECT_EQ(w.restart0, 0);
  EXPECT_EQ(w.restart1, 0);
  EXPECT_EQ(w.in_tighten, 0);
  EXPECT_EQ(find(w.doc, "Loss of feasibility"), w.doc.size())
      << joined(w.doc);
  EXPECT_EQ(find(w.screen, "Loss of feasibility"), w.screen.size());
}
