// What a host sees of the derivative debugger switched on from the option
// file: the element reports through ErrMsg, the numbered messages and the
// trace lines, in both calling conventions and both index bases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "callbacks/host_log.h"
#include "classic_problems.h"
#include "host/test_host.h"
#include "messages/messages.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

// The nonblank lines of numbered message `number` with reals r1, r2.
std::vector<std::string> message_lines(int number, double r1 = 0.0,
                                       double r2 = 0.0) {
  cbtest::Root root;
  talvex::tvnmsg(*root, number, r1, r2, 0, 0, true, true);
  std::vector<std::string> out;
  for (std::string l : root.log.doc_lines()) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

bool contains_run(const std::vector<std::string>& lines,
                  const std::vector<std::string>& want) {
  std::vector<std::string> have;
  for (const std::string& l : lines)
    if (!l.empty()) have.push_back(l);
  if (want.empty() || want.size() > have.size()) return false;
  for (size_t k = 0; k + want.size() <= have.size(); ++k)
    if (std::equal(want.begin(), want.end(), have.begin() + k)) return true;
  return false;
}

using tvtest::contains;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Five variables, three free rows, indices from `base`:
//   row 1: x1^2 at x1 = 3, its derivative returned as 6.06 (1% off); the
//          host also writes 5 for x2 and 0 for x3, outside the row;
//   row 2: x2^2 + x3 + x5^2 with only x2 and x5 in the pattern (x3 missing);
//          x5 is fixed and its derivative returned wrong;
//   row 3: |x4| + x3 at x4 = 0 (x3 linear), the derivative of |x4|
//          returned as 0.
Model debug_model(int base) {
  Model m;
  m.num_var = 5;
  m.num_con = 3;
  m.lower = {-10.0, -10.0, -10.0, -10.0, 1.0};
  m.initial = {3.0, 1.0, 2.0, 0.0, 1.0};
  m.upper = {10.0, 10.0, 10.0, 10.0, 1.0};
  m.var_status = {0, 0, 0, 0, 0};
  m.row_type = {3, 3, 3};
  m.rhs = {0.0, 0.0, 0.0};
  m.row_status = {0, 0, 0};
  // Columns x1 (row 1), x2 (row 2), x3 (row 3, linear), x4 (row 3), x5
  // (row 2).
  m.col_start = {base + 0, base + 1, base + 2, base + 3, base + 4, base + 5};
  m.row_index = {base + 0, base + 1, base + 2, base + 2, base + 1};
  m.value = {0.0, 0.0, 1.0, 0.0, 0.0};
  m.nl_flag = {1, 1, 0, 1, 1};
  m.g = [base](int row, const double* x) {
    switch (row - base) {
      case 0:
        return x[0] * x[0];
      case 1:
        return x[1] * x[1] + x[2] + x[4] * x[4];
      default:
        return std::fabs(x[3]);
    }
  };
  m.jac = [base](int row, const double* x, const int*, int, double* jac) {
    switch (row - base) {
      case 0:
        jac[0] = 6.06;
        jac[1] = 5.0;
        jac[2] = 0.0;
        break;
      case 1:
        jac[1] = 2.0 * x[1];
        jac[4] = 100.0;
        break;
      default:
        jac[3] = 0.0;
        break;
    }
  };
  return m;
}

struct HostCase {
  Conv conv;
  int base;
};

class Debugger : public ::testing::TestWithParam<HostCase> {};

TEST_P(Debugger, ReportsEachKindOfFindingToTheHost) {
  const HostCase& c = GetParam();
  TestHost h(c.conv, c.base);
  h.set_model(debug_model(c.base));
  enable_evaluation(h, true);
  tvtest::OptionFile opt("lim_dbg_1drv -1\n");
  TVIDEF_Optfile(h.cv(), opt.path());
  h.solve();

  // The element reports, in the order the rows and tests find them.
  struct Want {
    int row, col;  // host numbering less the base
    const char* text;
  };
  const Want want[] = {
      {0, 0, "Derivative Error: Computed = 6.060000 and Approx = 6.000000"},
      {0, 1, "Error: Derivative was defined, but should not exist."},
      {0, 2, "Warning: Derivative was defined as zero, but should not exist."},
      {1, 2, "Error: Dependency exists, but was not defined in Jacobian."},
      {2, 3, "The derivative is not continuous."},
  };
  ASSERT_EQ(h.errmsgs.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(h.errmsgs[k].row, want[k].row + c.base);
    EXPECT_EQ(h.errmsgs[k].col, want[k].col + c.base);
    EXPECT_EQ(trimmed(h.errmsgs[k].text), want[k].text);
  }

  EXPECT_TRUE(contains_run(h.doc, {" Calling the Function and Derivative "
                                   "Debugger. Size(List)=           3"}));
  EXPECT_TRUE(contains_run(h.doc, message_lines(1100)));
  EXPECT_TRUE(contains_run(h.doc, message_lines(1101)));
  // The wrong derivative with the computed and the approximated value.
  EXPECT_TRUE(contains(h.doc, "Testing the derivatives in Constraint     " +
                                  std::to_string(c.base)));
  EXPECT_TRUE(
      contains_run(h.doc, {" **** The following derivative may be wrong:"}));
  EXPECT_TRUE(contains(h.doc, "Variable    " + std::to_string(c.base) +
                                  ": Xbas= 3.00000000E+00"));
  // |x4| at 0: a kink of slope -1 to 1, in an interval around 0.
  EXPECT_TRUE(contains_run(h.doc, message_lines(2804, -2.0)));
  EXPECT_TRUE(contains(h.doc, "Differentiability test for variable"));
  EXPECT_TRUE(contains_run(h.doc, message_lines(2801)));
  EXPECT_TRUE(contains_run(h.screen, message_lines(2801)));
  EXPECT_FALSE(contains(h.doc, "did not find any errors"));
  // The fixed x5 is never reported.
  for (const tvtest::ErrMsgCall& e : h.errmsgs) EXPECT_NE(e.col, 4 + c.base);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, Debugger,
    ::testing::Values(HostCase{Conv::C, 0}, HostCase{Conv::C, 1},
                      HostCase{Conv::Fortran, 0}, HostCase{Conv::Fortran, 1}),
    [](const auto& info) {
      return std::string(info.param.conv == Conv::C ? "C" : "Fortran") +
             "Base" + std::to_string(info.param.base);
    });

// The debugger's switches: a model marked discontinuous is not tested, a
// model with correct derivatives passes, and a debugger due only at later
// iterations does not run at the initial point.
TEST(DebuggerSwitches, DiscontinuousModelCorrectModelAndLaterIterations) {
  struct Case {
    const char* name;
    const char* options;
    bool discontinuous;
    bool correct;
    const char* line;  // expected in the documentation; null: no debugger
  };
  const Case cases[] = {
      {"DisCont", "lim_dbg_1drv 1\n", true, false,
       " Aborting the Function and Derivative Debugger -- Potentially "
       "discontinuous model."},
      {"Correct", "LKDEBG -1\n", false, true,
       " FDEval debugger did not find any errors."},
      {"EveryFifth", "LKDEBG 5\n", false, false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestHost h(Conv::C, 1);
    Model m = tvtest::small_nlp(1);
    if (!k.correct) {
      m.jac = [](int row, const double* x, const int*, int, double* jac) {
        if (row == 2) jac[0] = 3.0 * x[0];
      };
    }
    h.set_model(m);
    enable_evaluation(h, false);
    if (k.discontinuous) TVIDEF_DisCont(h.cv(), 1);
    tvtest::OptionFile opt(k.options);
    TVIDEF_Optfile(h.cv(), opt.path());
    h.solve();
    EXPECT_TRUE(h.errmsgs.empty());
    if (k.line == nullptr) {
      EXPECT_FALSE(contains(h.doc, "Derivative Debugger"));
    } else {
      EXPECT_TRUE(contains_run(h.doc, {k.line}));
    }
  }
}

// The row's value at x from the host's own model (its linear entries and
// its nonlinear part).
double row_at(const classic::Problem& p, int row,
              const std::vector<double>& x) {
  double v = p.g(row, x.data());
  for (const classic::Entry& e : p.rows[row].entries)
    if (!e.nl) v += e.value * x[e.col];
  return v;
}

// The ball and saddle with the derivative of row 0 by x0 returned as 3 x0:
// with rhs1 = 0.5 the solve reaches phase 2 before iteration 2; with rhs1
// = 2 no point is feasible and it is still in phase 1 there. DebugFV 2
// looks at iteration 2, where the wrong derivative is found: the
// solve ends there as a function error at the point reached, delivered with
// solver status 5, the model status of its phase and no marginals; the
// objective and every row value are those of the delivered point.
TEST(DebuggerSwitches, FindingAtALaterIterationEndsWithThePointReached) {
  struct Case {
    const char* name;
    double rhs1;
    int model_status;
  };
  const Case cases[] = {{"PhaseTwo", 0.5, 7}, {"PhaseOne", 2.0, 6}};
  for (const Case& c : cases) {
    for (const tvtest::HostSetting& s : tvtest::kHostSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + tvtest::describe(s));
      const classic::Problem p = classic::ball_and_saddle(c.rhs1, 3.0);
      TestHost h(s.conv, s.base);
      h.set_model(classic::build(p, s.base));
      TVIDEF_ThreadS(h.cv(), 1);
      TVIDEF_ObjCon(h.cv(), s.base + 2);
      TVIDEF_OptDir(h.cv(), -1);
      TVIDEF_DebugFV(h.cv(), 2);
      EXPECT_EQ(h.solve(), 0) << TestHost::joined(h.screen);
      ASSERT_EQ(h.errmsgs.size(), 1u);
      EXPECT_EQ(h.errmsgs[0].row, s.base);
      EXPECT_EQ(h.errmsgs[0].col, s.base);
      EXPECT_EQ(
          trimmed(h.errmsgs[0].text).rfind("Derivative Error: Computed = ", 0),
          0u);
      EXPECT_TRUE(contains_run(h.screen, message_lines(2801)));
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, c.model_status);
      EXPECT_EQ(h.statuses[0].solver_status, 5);
      EXPECT_EQ(h.statuses[0].iterations, 2);
      ASSERT_EQ(h.solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h.solutions[0];
      // The delivered values are those of the delivered point, up to the
      // rounding of the library's own evaluation of the same rows.
      for (int r = 0; r < 3; ++r) {
        const double want = row_at(p, r, sol.x);
        EXPECT_NEAR(sol.row_value[r], want,
                    1e-9 * std::max(1.0, std::fabs(want)))
            << "row " << r;
      }
      const double f = row_at(p, 2, sol.x);
      EXPECT_NEAR(h.statuses[0].objective, f,
                  1e-9 * std::max(1.0, std::fabs(f)));
      for (double m : sol.x_marginal) EXPECT_EQ(m, 0.0);
      for (double m : sol.row_marginal) EXPECT_EQ(m, 0.0);
      for (int b : sol.x_basis) EXPECT_EQ(b, 3);
    }
  }
}

}  // namespace
