// Failures swept over a solve whose presolve has a pre-triangular part, a
// post-triangular part and a block of definitions: every storage request
// refused in turn, and FDInterval, TriOrd and ErrMsg each failing at every
// one of their calls. Each run must end with a return code a host can act
// on, the memory statistics in balance (the root record's destructor
// checks them) and, under the sanitizers, no leak.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "alloc_sweep.h"
#include "definition_models.h"
#include "host/test_host.h"
#include "term_models.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::TestHost;

// The five-definition model with two more columns in its objective: u with
// the row exp(u) = 2 (solved by the presolve with the interval evaluator)
// and e, fixed within 5e-11 (considered fixed, reported through ErrMsg).
// The free objective row is solved after the model.
tvtest::Model sweep_model(int base) {
  classic::Problem p = classic::squares(5);
  const int u = 10, e = 11;
  p.lower.insert(p.lower.end(), {-5.0, 1.0});
  p.initial.insert(p.initial.end(), {0.0, 1.0});
  p.upper.insert(p.upper.end(), {5.0, 1.0 + 5e-11});
  p.rows.back().entries.push_back({u, 1.0, false});
  p.rows.back().entries.push_back({e, 1.0, false});
  p.rows.insert(p.rows.end() - 1, classic::Row{0, 2.0, {{u, 0.0, true}}});
  const int exp_row = 9;
  auto g = p.g;
  auto grad = p.grad;
  p.g = [g, u](int row, const double* x) {
    return row == exp_row ? std::exp(x[u]) : g(row, x);
  };
  p.grad = [grad, u](int row, const double* x, double* d) {
    if (row == exp_row) {
      d[u] = std::exp(x[u]);
    } else {
      grad(row, x, d);
    }
  };
  tvtest::Model m = classic::build(p, base);
  m.interval = [base, u](int row, int mode, const double* lo,
                         const double* hi, const int*, int, double* g_lo,
                         double* g_hi, double* jac_lo, double* jac_hi) {
    if (row - base != exp_row) return;
    if (mode == 1) {
      *g_lo = std::exp(lo[u]);
      *g_hi = std::exp(hi[u]);
    } else {
      jac_lo[u] = std::exp(lo[u]);
      jac_hi[u] = std::exp(hi[u]);
    }
  };
  return m;
}

struct PresolveSweepCase {
  const char* name;
  Conv conv;
  int base;
};

void prepare_sweep(TestHost& h, const PresolveSweepCase& c) {
  h.set_model(sweep_model(c.base));
  TVIDEF_ObjCon(h.cv(), c.base + 10);
  TVIDEF_OptDir(h.cv(), -1);
  h.enable(Cb::TriOrd);
  h.enable(Cb::FDInterval);
}

class PresolveSweep : public ::testing::TestWithParam<PresolveSweepCase> {};

// The unbroken run reaches every part the sweeps are meant to cross.
TEST_P(PresolveSweep, ModelHasEveryPart) {
  const PresolveSweepCase& c = GetParam();
  TestHost h(c.conv, c.base);
  prepare_sweep(h, c);
  ASSERT_EQ(h.solve(), 0);
  const std::string screen = TestHost::joined(h.screen);
  EXPECT_NE(screen.find("    The pre-triangular part of the model has"),
            std::string::npos) << screen;
  EXPECT_NE(screen.find("    The post-triangular part of the model has"),
            std::string::npos) << screen;
  EXPECT_NE(screen.find("    There are 5 definitional constraints"),
            std::string::npos) << screen;
  EXPECT_GT(h.calls[Cb::FDInterval], 0);
  EXPECT_GT(h.calls[Cb::TriOrd], 1);
  EXPECT_GT(h.calls[Cb::ErrMsg], 0);
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 2);
  ASSERT_EQ(h.solutions.size(), 1u);
  EXPECT_NEAR(h.solutions[0].x[10], std::log(2.0), 1e-8);
}

TEST_P(PresolveSweep, EveryRefusedRequestEndsTheSolveCleanly) {
  const PresolveSweepCase& c = GetParam();
  tvtest::sweep_refused_requests(c.conv, c.base,
                                 [&c](TestHost& h) { prepare_sweep(h, c); });
}

// Each call of each callback failing with 6: the solve ends with -6.
TEST_P(PresolveSweep, EveryFailingCallbackCallEndsWithItsValue) {
  const PresolveSweepCase& c = GetParam();
  for (const Cb cb : {Cb::FDInterval, Cb::TriOrd, Cb::ErrMsg}) {
    int calls = 0;
    {
      TestHost h(c.conv, c.base);
      prepare_sweep(h, c);
      ASSERT_EQ(h.solve(), 0);
      calls = h.calls[cb];
    }
    ASSERT_GT(calls, 0);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("callback " + std::to_string(static_cast<int>(cb)) +
                   " failing at call " + std::to_string(k));
      TestHost h(c.conv, c.base);
      prepare_sweep(h, c);
      h.fail(cb, k, 6);
      EXPECT_EQ(h.solve(), -6);
      EXPECT_EQ(h.calls[cb], k);
      EXPECT_TRUE(h.solutions.empty());
    }
  }
}

// Storage the presolve and its undo take only on some models, each request
// refused in turn: the rounding errors of the columns solved for from
// one-column equalities (a singleton equality of the LP), and the index of
// the pre-actions that the undo of a forcing row searches when it hands a
// forced column's reduced cost on.
TEST(PresolveSweepModels, EveryRefusedRequestEndsTheSolveCleanly) {
  const struct {
    const char* name;
    termmodel::TermModel model;
  } kModels[] = {
      {"singleton equality", termmodel::lp_duals_model()},
      {"forced along a chain through an implied row",
       termmodel::forced_chain_through_implied_row_model()},
  };
  for (const auto& m : kModels) {
    SCOPED_TRACE(m.name);
    tvtest::sweep_refused_requests(
        Conv::C, 0, [&m](TestHost& h) { termmodel::load(h, m.model); });
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, PresolveSweep,
    ::testing::Values(PresolveSweepCase{"CBase0", Conv::C, 0},
                      PresolveSweepCase{"FortranBase1", Conv::Fortran, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
