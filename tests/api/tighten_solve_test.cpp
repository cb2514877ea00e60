// The tightening seen by a host: a stop requested through Progress while
// the driver tightens the tolerances of a phase-2 point ends as a feasible
// interrupted solve, with a feasible point delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

constexpr double kInfBound = 1e30;

// A dense nonlinear model in 0-based terms: every row depends on every
// variable through its nonlinear part; row types 0 =, 1 >=, 2 <=, 3 free.
// The last row is the objective.
struct Dense {
  std::vector<double> lower, initial, upper;
  std::vector<int> type;
  std::vector<double> rhs;
  std::function<double(int, const double*)> g;
  std::function<void(int, const double*, double*)> grad;
};

// The model with the objective as a variable z (the last column, on
// [0, kObjMax]) and its row as the equality f(x) - z = 0. A free objective
// row would be solved after the model and take no part in the iterations;
// this row stays, as the tightening paths tested here need.
constexpr double kObjMax = 1000.0;

Model build(const Dense& d, int base) {
  Model m;
  const int n = static_cast<int>(d.lower.size());
  m.num_var = n + 1;
  m.num_con = static_cast<int>(d.type.size());
  m.lower = d.lower;
  m.initial = d.initial;
  m.upper = d.upper;
  m.var_status.assign(m.num_var, 0);
  m.row_type = d.type;
  m.row_type.back() = 0;
  m.rhs = d.rhs;
  m.rhs.back() = 0.0;
  m.row_status.assign(m.num_con, 0);
  for (int j = 0; j < n; ++j) {
    m.col_start.push_back(j * m.num_con + base);
    for (int i = 0; i < m.num_con; ++i) {
      m.row_index.push_back(i + base);
      m.value.push_back(0.0);
      m.nl_flag.push_back(1);
    }
  }
  m.col_start.push_back(n * m.num_con + base);
  m.row_index.push_back(m.num_con - 1 + base);
  m.value.push_back(-1.0);
  m.nl_flag.push_back(0);
  m.col_start.push_back(n * m.num_con + 1 + base);
  m.lower.push_back(0.0);
  m.upper.push_back(kObjMax);
  // z starts on its row.
  m.initial.push_back(d.g(m.num_con - 1, d.initial.data()));
  auto g = d.g;
  auto grad = d.grad;
  m.g = [g, base](int row, const double* x) { return g(row - base, x); };
  m.jac = [grad, base, n](int row, const double* x, const int*, int,
                          double* jac) {
    std::vector<double> v(n, 0.0);
    grad(row - base, x, v.data());
    for (int j = 0; j < n; ++j) jac[j] = v[j];
  };
  return m;
}

// ---- Progress: records the phase of every call and requests the stop at
// the first call the host sees while a phase-2 tightening runs.

struct ProgressLog {
  const TestHost* host = nullptr;
  std::vector<int> phases;
  std::vector<size_t> doc_lines;  // documentation lines the host had then
  int stop_at = 0;  // 1-based call that returns the stop request; 0: none
};

ProgressLog* g_log = nullptr;

int on_progress(int ni, const int* ii) {
  g_log->phases.push_back(ni > 1 ? ii[1] : -1);
  g_log->doc_lines.push_back(g_log->host->doc.size());
  return static_cast<int>(g_log->phases.size()) == g_log->stop_at ? 1 : 0;
}
int c_progress(int ni, const int* ii, int, const double*, const double*,
               void*) {
  return on_progress(ni, ii);
}
int f_progress(const int* ni, const int* ii, const int*, const double*,
               const double*, void*) {
  return on_progress(*ni, ii);
}

std::unique_ptr<TestHost> solve(const Dense& d, Conv conv, int base,
                                std::vector<OptionSetting> options,
                                ProgressLog& log) {
  auto h = std::make_unique<TestHost>(conv, base);
  h->set_model(build(d, base));
  TVIDEF_ObjVar(h->cv(), static_cast<int>(d.lower.size()) + base);
  TVIDEF_OptDir(h->cv(), -1);
  options.push_back({"NEWPHASE0", 0.0, 0, 0});
  h->set_options(options);
  TVIDEF_Progress(h->cv(), conv == Conv::C
                               ? reinterpret_cast<TVI_Routine>(c_progress)
                               : reinterpret_cast<TVI_Routine>(f_progress));
  log.host = h.get();
  g_log = &log;
  h->solve();
  g_log = nullptr;
  return h;
}

// min sum_j j (x_j - j)^2 + x_j^4 / 10 (j = 1..n) on the sphere
// sum x_j^2 = 4 (row 1; row 2 gives the objective): the point must follow the
// curved row all the way.
Dense sphere(int n) {
  Dense d;
  d.lower.assign(n, -10.0);
  d.upper.assign(n, 10.0);
  d.initial.assign(n, 0.0);
  d.initial[0] = 1.5;
  d.initial[1] = std::sqrt(4.0 - 1.5 * 1.5);
  d.type = {0, 3};
  d.rhs = {4.0, 0.0};
  d.g = [n](int row, const double* x) {
    double s = 0.0;
    for (int j = 0; j < n; ++j)
      s += row == 0 ? x[j] * x[j]
                    : (1.0 + j) * (x[j] - 1.0 - j) * (x[j] - 1.0 - j) +
                          x[j] * x[j] * x[j] * x[j] / 10.0;
    return s;
  };
  d.grad = [n](int row, const double* x, double* v) {
    for (int j = 0; j < n; ++j)
      v[j] = row == 0 ? 2.0 * x[j]
                      : 2.0 * (1.0 + j) * (x[j] - 1.0 - j) +
                            0.4 * x[j] * x[j] * x[j];
  };
  return d;
}

// The run with the stop request at Progress call `stop_at` (0: none);
// `step`: MTD_STEP_TIGHT.
std::unique_ptr<TestHost> run(Conv conv, ProgressLog& log, int step = 0) {
  return solve(sphere(5), conv, 1,
               {{"LOTIGH", 0.0, 1, 0},
                {"LOCNPT", 0.0, 1, 0},
                {"LFONEW", 0.0, 1, 0},
                {"MTD_STEP_TIGHT", 0.0, step, 0},
                {"TOL_FEAS_MAX", 1e-3, 0, 0}},
               log);
}

// Index of the first documentation line from `from` on that starts with
// `text`; the size of `doc` when there is none.
size_t find_line(const std::vector<std::string>& doc, const std::string& text,
                 size_t from = 0) {
  for (size_t k = from; k < doc.size(); ++k)
    if (doc[k].rfind(text, 0) == 0) return k;
  return doc.size();
}

// The first phase-2 tightening is asked for by the driver (the point does
// not count as moved, so a Newton step is forced). With either step rule it
// moves the point, ends with fresh factors in phase 2 without a restart,
// and the solve goes on to the optimum on the sphere.
TEST(TightenSolve, ForcedTighteningInPhase2MovesThePointAndTheSolveGoesOn) {
  for (int step : {0, 1}) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   " step rule " + std::to_string(step));
      ProgressLog log;
      auto h = run(conv, log, step);
      const std::vector<std::string>& doc = h->doc;
      const size_t call = find_line(doc, " Calling Tighten from B");
      ASSERT_LT(call, doc.size()) << TestHost::joined(doc);
      const size_t force = find_line(doc, " FORCE turned on in Tighten.", call);
      const size_t end = find_line(doc, " End of Tighten: NumSup=", call);
      const size_t moved = find_line(
          doc, "  Tighten produced a new and more accurate solution.", call);
      ASSERT_LT(end, doc.size()) << TestHost::joined(doc);
      ASSERT_LT(force, end) << TestHost::joined(doc);
      EXPECT_NE(doc[force].find("Moved= F"), std::string::npos) << doc[force];
      EXPECT_NE(doc[end].find("LSINVN= T"), std::string::npos) << doc[end];
      EXPECT_EQ(moved, end + 1) << TestHost::joined(doc);
      EXPECT_EQ(find_line(doc, " ** Loss of feasibility"), doc.size());
      EXPECT_EQ(find_line(doc, " Tighten did not converge."), doc.size());
      ASSERT_EQ(h->statuses.size(), 1u);
      EXPECT_EQ(h->statuses.back().model_status, 2) << TestHost::joined(doc);
      EXPECT_EQ(h->statuses.back().solver_status, 1);
      ASSERT_EQ(h->solutions.size(), 1u);
      EXPECT_NEAR(h->solutions.back().row_value[0], 4.0, 1e-7);
    }
  }
}

// Loose feasibility tolerances make the driver tighten them in phase 2.
// The host asks to stop at its last Progress call before the driver first
// announces such a tightening, or at its first call after that tightening
// ended: either way the solve ends as an interrupted feasible solve (model
// status 7, solver status 8) and delivers a point on the sphere.
TEST(TightenSolve, StopRequestedAroundAPhase2TighteningIsAFeasibleInterrupt) {
  const std::string calling = " Calling Tighten from";
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    ProgressLog probe;
    auto first = run(conv, probe);
    ASSERT_EQ(first->statuses.size(), 1u);
    ASSERT_EQ(first->statuses.back().model_status, 2)
        << TestHost::joined(first->doc);
    // The first tightening announced after the point became feasible.
    const size_t line = find_line(first->doc, calling);
    ASSERT_LT(line, first->doc.size()) << TestHost::joined(first->doc);
    int before = 0, after = 0;
    for (size_t k = 0; k < probe.phases.size(); ++k) {
      if (probe.phases[k] != 2) continue;
      if (probe.doc_lines[k] <= line) before = static_cast<int>(k) + 1;
      if (probe.doc_lines[k] > line && after == 0)
        after = static_cast<int>(k) + 1;
    }
    ASSERT_GT(before, 0) << TestHost::joined(first->doc);
    ASSERT_GT(after, 0) << TestHost::joined(first->doc);

    for (int stop_at : {before, after}) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C" : "Fortran") +
                   (stop_at == before ? " before" : " after"));
      ProgressLog log;
      log.stop_at = stop_at;
      auto h = run(conv, log);
      ASSERT_EQ(h->statuses.size(), 1u) << TestHost::joined(h->doc);
      EXPECT_EQ(h->statuses.back().model_status, 7) << TestHost::joined(h->doc);
      EXPECT_EQ(h->statuses.back().solver_status, 8)
          << TestHost::joined(h->doc);
      EXPECT_EQ(static_cast<int>(log.phases.size()), stop_at);
      ASSERT_EQ(h->solutions.size(), 1u);
      const tvtest::SolutionCall& sol = h->solutions.back();
      double r = 0.0;
      for (size_t j = 0; j + 1 < sol.x.size(); ++j) r += sol.x[j] * sol.x[j];
      EXPECT_NEAR(sol.row_value[0], 4.0, 1e-6);
      EXPECT_NEAR(r, 4.0, 1e-6);
    }
  }
}

}  // namespace
