// A real solve through the shared test host in which one call of the
// tightening is watched. Just before the real routine runs, the test may
// shape the state the driver handed over (a bound, a tolerance, how the host
// evaluates the constraint); afterwards the two restart words, the phase,
// the tolerance and the documentation and screen lines of the call are
// kept. The model is small and has the real setup, factors and evaluation:
//
//   min (z - 2)^2   subject to   x^3 + x = 0 (row 1),
//                                (z - c)^2 + x^2 + d <= 10 (row 2),
//
// objective row 3; x in [-10, 10], z in [-10, 100]. With c = d = 0 the
// model is feasible from the start; with c = 25, d = 20 it is infeasible
// and the driver works in phase 1 with z superbasic near 25. x is basic in
// row 1 and its only pivot there: z's element in row 1 has derivative 0
// throughout (it keeps the presolve from solving row 1 for x as a
// one-variable row), so no column that can enter has a pivot in its row,
// and the objective does not involve x, so the multiplier of row 1 is 0
// and no slack is brought in for a large dual-weighted residual.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "optimize/driver_internal.h"
#include "superbasis/superbasis.h"
#include "talvex.h"
#include "tighten/tighten.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace tightentest {

using talvex::Talvex_Model_Info;

// How the host evaluates the two constraints while a case runs.
struct Rows {
  double offset1 = 0.0;  // added to x^3 + x
  bool flat1 = false;    // row 1 stays at `offset1`; its derivative does not
  double offset2 = 0.0;  // added to row 2
};

// What one watched call saw.
struct Watch {
  // The driver asks for the tightening (DO_Tighten, as a line search does)
  // after this call of the optimality test; the next call of the
  // tightening is the one watched.
  int ask_at = 1;
  std::function<void(Talvex_Model_Info&)> before, after;
  // Seen.
  int optimality_calls = 0;
  bool asked = false, ran = false;
  int32_t restart0 = -1, restart1 = -1;
  int32_t phase_in = -1, phase_out = -1, in_tighten = -1, intstat = 0;
  int32_t stop_level = 0, lsinvn = 0, disc_found = 0;
  double tol_feas_in = 0.0, tol_feas_out = 0.0;
  double tol_feas_max_p1 = 0.0, tol_feas_max_p2 = 0.0;
  int32_t lim_spclin = 0, iterations = 0;
  std::vector<std::string> doc, screen;  // the lines the call wrote
};

inline Watch* g_watch = nullptr;
inline tvtest::TestHost* g_host = nullptr;
inline Rows g_rows;
inline Talvex_Model_Info* g_tmi = nullptr;  // the record of the watched call
// Set: the next derivative evaluation reports a discontinuous derivative
// (as the evaluation layer's own test does when it fires).
inline std::atomic<bool> g_discontinuity{false};

// The optimality test of the driver; at the chosen call the point counts as
// not optimal and the tightening is asked for, so that the driver's next
// step is a tightening (its call B) at a fresh factorization.
inline void asking_optimality(Talvex_Model_Info& tmi, int32_t& o1,
                              int32_t& o2) {
  talvex::testforoptimal(tmi, o1, o2);
  Watch* w = g_watch;
  if (w == nullptr || tmi.TIM->Model_Type != 3 ||
      ++w->optimality_calls != w->ask_at)
    return;
  tmi.TIM->DO_Tighten = 1;
  o1 = o2 = 0;
  w->asked = true;
}

// The driver's tightening: the first call after the request is watched.
inline void watched_tighten(Talvex_Model_Info& tmi, int32_t& r0,
                            int32_t& r1) {
  Watch* w = g_watch;
  if (w == nullptr || w->ran || !w->asked) {
    talvex::decreasetolerances(tmi, r0, r1);
    return;
  }
  talvex::tvnout(tmi);
  g_tmi = &tmi;
  const size_t doc0 = g_host->doc.size(), screen0 = g_host->screen.size();
  if (w->before) w->before(tmi);
  w->phase_in = tmi.Opt_Phase;
  w->tol_feas_in = tmi.TIM->Tol_Feas;
  talvex::decreasetolerances(tmi, r0, r1);
  w->ran = true;
  w->restart0 = r0;
  w->restart1 = r1;
  w->phase_out = tmi.Opt_Phase;
  w->in_tighten = tmi.TIM->In_Tighten;
  w->intstat = tmi.IntStat;
  w->stop_level = tmi.StopLevel;
  w->lsinvn = tmi.LSINVN;
  w->tol_feas_out = tmi.TIM->Tol_Feas;
  w->disc_found = tmi.TUM->TestLarge_Done;
  w->tol_feas_max_p1 = tmi.TIM->Tol_Feas_Max_P1;
  w->tol_feas_max_p2 = tmi.TIM->Tol_Feas_Max_P2;
  w->lim_spclin = tmi.TIM->Lim_SpcLin;
  w->iterations = tmi.IterCount;
  g_tmi = nullptr;
  talvex::tvnout(tmi);
  w->doc.assign(g_host->doc.begin() + static_cast<std::ptrdiff_t>(doc0),
                g_host->doc.end());
  w->screen.assign(
      g_host->screen.begin() + static_cast<std::ptrdiff_t>(screen0),
      g_host->screen.end());
  if (w->after) w->after(tmi);
}

// The model from (0, z0) with row 2 shaped by c and d.
inline tvtest::Model cubic_model(double z0 = 0.0, double c = 0.0,
                                 double d = 0.0) {
  tvtest::Model m;
  m.num_var = 2;
  m.num_con = 3;
  m.lower = {-10.0, -10.0};
  m.initial = {0.0, z0};
  m.upper = {10.0, 100.0};
  m.var_status = {0, 0};
  m.row_type = {0, 2, 3};
  m.rhs = {0.0, 10.0, 0.0};
  m.row_status = {0, 0, 0};
  // Every element nonlinear, column by column: x in rows 1, 2; z in 1, 2,
  // 3. z's element in row 1 has derivative 0 throughout.
  m.col_start = {0, 2, 5};
  m.row_index = {0, 1, 0, 1, 2};
  m.value = {0.0, 0.0, 0.0, 0.0, 0.0};
  m.nl_flag = {1, 1, 1, 1, 1};
  m.g = [c, d](int row, const double* v) {
    const double x = v[0], z = v[1];
    switch (row) {
      case 0:
        return g_rows.flat1 ? g_rows.offset1
                            : x * x * x + x + g_rows.offset1;
      case 1:
        return (z - c) * (z - c) + x * x + d + g_rows.offset2;
      default:
        return (z - 2.0) * (z - 2.0);
    }
  };
  m.jac = [c](int row, const double* v, const int*, int, double* jac) {
    const double x = v[0], z = v[1];
    if (g_tmi != nullptr && g_discontinuity.exchange(false))
      g_tmi->TUM->TestLarge_Done = 1;
    switch (row) {
      case 0:
        jac[0] = 3.0 * x * x + 1.0;
        break;
      case 1:
        jac[0] = 2.0 * x;
        jac[1] = 2.0 * (z - c);
        break;
      default:
        jac[1] = 2.0 * (z - 2.0);
        break;
    }
  };
  return m;
}

// One solve of the model with `watch` on the tightening, C convention,
// indices from 0, the classic phase 0, the tightening's traces at level 2
// and its closing lines on; `options` come after these.
inline std::unique_ptr<tvtest::TestHost> run(
    Watch& watch, std::vector<tvtest::OptionSetting> options = {},
    const tvtest::Model& model = cubic_model()) {
  auto h = std::make_unique<tvtest::TestHost>(tvtest::Conv::C, 0);
  h->set_model(model);
  TVIDEF_ObjCon(h->cv(), 2);
  TVIDEF_OptDir(h->cv(), -1);
  // The objective row is free and solved after the model; without it the
  // adjustment of single variables would carry z close to c before phase 0.
  options.insert(options.begin(), {{"NEWPHASE0", 0.0, 0, 0},
                                   {"LOCNPT", 0.0, 1, 0},
                                   {"LOTIGH", 0.0, 2, 0},
                                   {"LSEAIP", 0.0, 0, 0}});
  h->set_options(options);
  g_rows = Rows{};
  g_watch = &watch;
  g_host = h.get();
  talvex::driver_doubles.tighten = watched_tighten;
  talvex::driver_doubles.optimality = asking_optimality;
  h->solve();
  talvex::driver_doubles = talvex::DriverDoubles{};
  g_watch = nullptr;
  g_host = nullptr;
  g_rows = Rows{};
  g_discontinuity = false;
  return h;
}

}  // namespace tightentest
