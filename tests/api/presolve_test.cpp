// The presolve seen by a host: fixed, empty and near-fixed columns and free
// rows leave the model with their messages, a free objective row is solved
// after the model, and a presolve that decides the run delivers its output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::OptionSetting;
using tvtest::TestHost;

using Setting = tvtest::HostSetting;
using tvtest::describe;
using tvtest::kHostSettings;

bool has(const std::vector<std::string>& lines, const std::string& l) {
  return tvtest::contains(lines, l);
}

bool has_part_message(const std::vector<std::string>& lines) {
  for (const std::string& x : lines) {
    if (x.find("-triangular part of the model has") != std::string::npos ||
        x.find("penalty and minimax constraints") != std::string::npos)
      return true;
  }
  return false;
}

// min x3 with x3 = x1^2 + x2 (row 2, an equality) and x1 + x2 >= 1 (row 1):
// the optimum is x1 = x2 = 0.5, x3 = 0.75. Further columns are appended
// with `extra` (bounds, start, element in row 1 or none).
struct Extra {
  double lower, start, upper;
  bool in_row1;
};

Model objective_variable_model(int base, const std::vector<Extra>& extra,
                               double rhs1 = 1.0) {
  Model m;
  const int n = 3 + static_cast<int>(extra.size());
  m.num_var = n;
  m.num_con = 2;
  m.lower = {-10.0, -10.0, -1e30};
  m.initial = {1.0, 1.0, 0.0};
  m.upper = {10.0, 10.0, 1e30};
  m.row_type = {1, 0};
  m.rhs = {rhs1, 0.0};
  m.row_status = {0, 0};
  m.col_start = {base};
  auto element = [&](int row, double v, int nl) {
    m.row_index.push_back(base + row - 1);
    m.value.push_back(v);
    m.nl_flag.push_back(nl);
  };
  element(1, 1.0, 0);
  element(2, 0.0, 1);
  m.col_start.push_back(base + m.num_nz());
  element(1, 1.0, 0);
  element(2, 1.0, 0);
  m.col_start.push_back(base + m.num_nz());
  element(2, -1.0, 0);
  m.col_start.push_back(base + m.num_nz());
  for (const Extra& e : extra) {
    m.lower.push_back(e.lower);
    m.initial.push_back(e.start);
    m.upper.push_back(e.upper);
    if (e.in_row1) element(1, 1.0, 0);
    m.col_start.push_back(base + m.num_nz());
  }
  m.var_status.assign(n, 0);
  const int row2 = base + 1;
  m.g = [row2](int row, const double* x) {
    return row == row2 ? x[0] * x[0] : 0.0;
  };
  m.jac = [row2](int row, const double* x, const int*, int, double* jac) {
    if (row == row2) jac[0] = 2.0 * x[0];
  };
  return m;
}

void minimise_variable(TestHost& h, int var) {
  TVIDEF_ObjVar(h.cv(), h.base() + var - 1);
  TVIDEF_OptDir(h.cv(), -1);
}

// x3 lies in row 2 only and is free: row 2 is solved for it after the
// model; nothing else is removed.
TEST(PresolveApi, FreeObjectiveVariableOfOneEqualityIsSolvedAfterTheModel) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(objective_variable_model(s.base, {}));
    minimise_variable(h, 3);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_EQ(tvtest::count_lines(h.screen, "-triangular part of the model has"), 1);
    EXPECT_TRUE(has(h.screen, "    The post-triangular part of the model has 1 constraints and variables."));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_NEAR(h.solutions[0].x[0], 0.5, 1e-6);
    EXPECT_NEAR(h.solutions[0].x[2], 0.75, 1e-6);
  }
}

TEST(PresolveApi, FixedAndEmptyColumnsArePreTriangular) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    // x4 fixed at 3 in row 1 (rhs 4 keeps the optimum), x5 empty.
    h.set_model(objective_variable_model(
        s.base, {{3.0, 3.0, 3.0, true}, {0.0, 2.0, 5.0, false}}, 4.0));
    minimise_variable(h, 3);
    h.set_options({{"LSAZCL", 0, 0, 1}});  // empty columns are allowed
    h.enable(Cb::TriOrd);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(has(h.screen,
                    "    The pre-triangular part of the model has 0 "
                    "constraints and 2 variables."));
    // Each fixed column is reported to TriOrd once, in column order, with
    // its value and no row.
    ASSERT_EQ(h.triords.size(), 2u);
    const double value[2] = {3.0, 2.0};
    for (int k = 0; k < 2; ++k) {
      const tvtest::TriOrdCall& t = h.triords[static_cast<size_t>(k)];
      EXPECT_EQ(t.mode, 1);
      EXPECT_EQ(t.type, 2);  // fixed column
      EXPECT_EQ(t.status, 0);
      EXPECT_EQ(t.row, s.base - 1);
      EXPECT_EQ(t.col, s.base + 3 + k);
      EXPECT_EQ(t.inf_bnd, 0);
      EXPECT_EQ(t.value, value[k]);
      EXPECT_EQ(t.resid, 0.0);
    }
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_NEAR(h.solutions[0].x[0], 0.5, 1e-6);
    EXPECT_EQ(h.solutions[0].x[3], 3.0);
    EXPECT_EQ(h.solutions[0].x[4], 2.0);
  }
}

// An empty objective variable is not fixed: it carries the objective.
TEST(PresolveApi, EmptyObjectiveVariableStays) {
  TestHost h(Conv::C, 1);
  h.set_model(objective_variable_model(1, {{0.0, 1.0, 5.0, false}}));
  minimise_variable(h, 4);
  h.set_options({{"LSAZCL", 0, 0, 1}});
  EXPECT_EQ(h.solve(), 0);
  // Row 2 is solved for the free x3 after the model.
  EXPECT_TRUE(has(h.screen, "    The post-triangular part of the model has 1 constraints and variables."));
  ASSERT_EQ(h.solutions.size(), 1u);
  EXPECT_EQ(h.solutions[0].x[3], 0.0);
}

TEST(PresolveApi, ElevenNearFixedColumnsAreReportedTenTimes) {
  const std::string text =
      "Variable considered fixed at the initial value projected on the "
      "bounds.";
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    std::vector<Extra> near(11, Extra{1.0, 1.0, 1.0 + 5e-11, true});
    h.set_model(objective_variable_model(s.base, near, 12.0));
    minimise_variable(h, 3);
    EXPECT_EQ(h.solve(), 0);
    EXPECT_EQ(tvtest::count_lines(
                  h.screen,
                  " ** Warning **  Some variables are considered fixed "
                  "because their"),
              1);
    EXPECT_EQ(tvtest::count_lines(
                  h.doc,
                  "                The critical limit may be decreased with "
                  "the line:"),
              1);
    EXPECT_EQ(tvtest::count_lines(
                  h.screen,
                  "                The critical limit may be decreased with "
                  "the line:"),
              0);
    int reports = 0;
    for (const tvtest::ErrMsgCall& e : h.errmsgs) {
      if (e.text == text) {
        ++reports;
        EXPECT_GE(e.col, s.base + 3);
        EXPECT_EQ(e.row, s.base - 1);
      }
    }
    EXPECT_EQ(reports, 10);
    EXPECT_TRUE(has(h.screen,
                    "    The pre-triangular part of the model has 0 "
                    "constraints and 11 variables."));
    ASSERT_EQ(h.solutions.size(), 1u);
    for (int j = 3; j < 14; ++j) EXPECT_EQ(h.solutions[0].x[j], 1.0);
  }
}

// ErrMsg fails on the first near-fixed column's report: the solve ends at
// once with the callback's result, and the presolve still settles its
// return code on the way out (the run's trace shows it after the presolve).
TEST(PresolveApi, FailedNearFixedReportStillSettlesTheReturnCode) {
  const std::string text =
      "Variable considered fixed at the initial value projected on the "
      "bounds.";
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    std::vector<Extra> near(2, Extra{1.0, 1.0, 1.0 + 5e-11, true});
    // The input reports come first (x3's infinite bounds): the call that
    // fails is the first near-fixed report.
    size_t first = 0;
    {
      TestHost probe(s.conv, s.base);
      probe.set_model(objective_variable_model(s.base, near, 12.0));
      minimise_variable(probe, 3);
      EXPECT_EQ(probe.solve(), 0);
      while (first < probe.errmsgs.size() && probe.errmsgs[first].text != text)
        ++first;
      ASSERT_LT(first, probe.errmsgs.size());
    }
    TestHost h(s.conv, s.base);
    h.set_model(objective_variable_model(s.base, near, 12.0));
    minimise_variable(h, 3);
    h.set_options({{"LOCNPT", 1.0, 1, 0}});
    h.fail(Cb::ErrMsg, static_cast<int>(first) + 1, 3);
    EXPECT_EQ(h.solve(), -3);
    ASSERT_EQ(h.errmsgs.size(), first + 1);
    EXPECT_EQ(h.errmsgs[first].text, text);
    EXPECT_TRUE(tvtest::contains(h.doc, "TPI%Return_Code=OK"))
        << TestHost::joined(h.doc);
    EXPECT_FALSE(tvtest::contains(h.doc, "TPI%Return_Code=Unknown"));
    EXPECT_TRUE(h.solutions.empty());
  }
}

// min x1^2 + x2 s.t. x1 + x2 >= 1 with the objective a free row, and a
// free row that is not the objective.
TEST(PresolveApi, FreeObjectiveRowIsPostTriangularOtherFreeRowsRedundant) {
  for (const Setting& s : kHostSettings) {
    for (bool other_free_row : {false, true}) {
      SCOPED_TRACE(describe(s) + (other_free_row ? " with a free row" : ""));
      TestHost h(s.conv, s.base);
      Model m = tvtest::small_nlp(s.base);
      if (other_free_row) {
        // Row 3: x1 - x2, free; it binds nothing.
        m.num_con = 3;
        m.row_type.push_back(3);
        m.rhs.push_back(0.0);
        m.row_status.push_back(0);
        m.row_index = {s.base, s.base + 1, s.base + 2,
                       s.base, s.base + 1, s.base + 2};
        m.value = {1.0, 0.0, 1.0, 1.0, 1.0, -1.0};
        m.nl_flag = {0, 1, 0, 0, 0, 0};
        m.col_start = {s.base, s.base + 3, s.base + 6};
      }
      h.set_model(m);
      TVIDEF_ObjCon(h.cv(), s.base + 1);
      TVIDEF_OptDir(h.cv(), -1);
      EXPECT_EQ(h.solve(), 0);
      EXPECT_TRUE(has(h.screen,
                      "    The post-triangular part of the model has 1 "
                      "constraints and 0 variables."));
      EXPECT_EQ(has(h.screen,
                    "    The pre-triangular part of the model has 1 "
                    "constraints and 0 variables."),
                other_free_row);
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].solver_status, 1);
      EXPECT_NEAR(h.statuses[0].objective, 0.75, 1e-6);
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_NEAR(h.solutions[0].x[0], 0.5, 1e-6);
      EXPECT_NEAR(h.solutions[0].row_value[1], 0.75, 1e-6);
    }
  }
}

TEST(PresolveApi, StopAfterThePresolve) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(objective_variable_model(s.base, {}));
    minimise_variable(h, 3);
    h.set_options({{"LSPRES", 0, 0, 1}});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(has(h.screen, " ** Stop after pre-processing."));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, 2);
    EXPECT_EQ(h.statuses[0].iterations, 0);
    EXPECT_EQ(h.solutions.size(), 1u);
  }
}

// A presolve that cannot start (no iterations allowed, an interrupt
// pending) delivers the input point, which violates row 2: model status 6,
// solver status 2 for the limit and 8 for the interrupt.
TEST(PresolveApi, PresolveThatCannotStartDeliversThePoint) {
  for (const Setting& s : kHostSettings) {
    for (bool interrupt : {false, true}) {
      SCOPED_TRACE(describe(s) + (interrupt ? " interrupt" : " iteration limit"));
      TestHost h(s.conv, s.base);
      h.set_model(objective_variable_model(s.base, {}));
      minimise_variable(h, 3);
      if (interrupt) {
        tvtest::enable_evaluation(h, false);
        h.fail(Cb::Progress, 1, 1);
      } else {
        h.set_options({{"LIM_ITERATION", 0, 0, 0}});
      }
      h.solve();
      EXPECT_TRUE(has(h.screen, interrupt
                                    ? " ** User Interrupt."
                                    : " ** The iteration limit has been "
                                      "reached."));
      EXPECT_FALSE(has_part_message(h.screen));
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 6);
      EXPECT_EQ(h.statuses[0].solver_status, interrupt ? 8 : 2);
      ASSERT_EQ(h.solutions.size(), 1u);
      EXPECT_EQ(h.solutions[0].x[0], 1.0);
    }
  }
}

// A row that cannot be evaluated at the presolve's final point: the
// presolve ends with a function error and its output is delivered.
TEST(PresolveApi, EvaluationErrorAtTheFinalPointDeliversAFunctionError) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(describe(s));
    TestHost h(s.conv, s.base);
    Model m = objective_variable_model(s.base, {});
    // Row 2 evaluates at the input point, then returns NaN.
    auto calls = std::make_shared<int>(0);
    auto g = m.g;
    m.g = [g, calls](int row, const double* x) {
      return ++*calls == 1 ? g(row, x)
                           : std::numeric_limits<double>::quiet_NaN();
    };
    h.set_model(m);
    minimise_variable(h, 3);
    h.solve();
    EXPECT_TRUE(has(h.screen, "    The post-triangular part of the model has 1 constraints and variables."));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 6);
    EXPECT_EQ(h.statuses[0].solver_status, 5);
    EXPECT_EQ(h.solutions.size(), 1u);
  }
}

// Only linear rows left: the linear-feasibility models are all settled and
// the method is the first.
TEST(PresolveApi, LinearRemainderSettlesTheLinearFeasibilityModels) {
  TestHost h(Conv::C, 0);
  Model m = objective_variable_model(0, {});
  m.nl_flag = {0, 0, 0, 0, 0};
  m.value = {1.0, 1.0, 1.0, 1.0, -1.0};
  h.set_model(m);
  minimise_variable(h, 3);
  h.set_options({{"LOSETP", 0, 1, 0}, {"LIN_METHOD", 0, 2, 0}});
  EXPECT_EQ(h.solve(), 0);
  EXPECT_TRUE(has(h.doc,
                  " LinFeasSolved(0:Max)=           0           1           "
                  "1           1           1"));
  EXPECT_TRUE(has(h.doc,
                  " Before Setup: Round=           1  and LinFeasObj=         "
                  "  0"));
}

}  // namespace
