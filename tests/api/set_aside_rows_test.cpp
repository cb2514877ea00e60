// Rows set aside after the model (the objective among them) are solved
// and evaluated only when the solver turns to the objective: at the end of
// a phase, after a phase-1 line search, at the start. Where the point the
// solver chose itself makes one of them pass the value limit there, the
// run ended "Domain error(s) in nonlinear functions. Residuals too large"
// (model status 6, solver status 5), while the host never fails and the
// runs without the presolve end optimal. Such a point is not the host's:
// a trial point where these rows fail is a failed trial, an initial-point
// move that makes them fail is not made, and a row whose solve for its
// pivot at the start makes them fail stays in the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/term_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::describe;
using tvtest::kHostSettings;

// Row 9 holds 0.774 log(x10): the phase-1 line search meets it with x10
// near 7.5e12, and the objective, -0.244 (x10 + 1.813)^2 among others, is
// -1.4e25 there.
termmodel::TermModel setaside_phase1_model() {
  // Row 1, -0.79 x0^3 - 0.697 x0 - 4.838 x2 = -6.19, is solved for x2 after
  // the model; x0 starts at 607, which puts x2 at -3.7e7 and the objective,
  // 1.949 (x2 + 2.019)^2 among others, at 2.6e15.
  termmodel::TermModel setaside_pivot_model() {
    // x3 is the minimax column of row 1 and row 0 is solved for x1 after the
    // model: the start of the penalty column moves x3 to -1.9e7, which puts
    // x1 at 1.3e8 and the objective, 0.635 (x1 + 1.526)^2 among others, at
    // 1.1e16.
    termmodel::TermModel setaside_penalty_model() {
      // Row 4, 1.091 x0 + 1.933 x5^2 + ... = 12.53, with x5 started at 2.1e7:
      // the first phase takes x0 to -1.2e13, where the objective, 1.944
      // (x0 - 0.53)^2 among others, is 2.6e26.
      termmodel::TermModel setaside_phase0_model() {
        // A run with or without the presolve and the exact interval evaluator.
        struct SetAsideRun {
          SetAsideRun(const tvtest::HostSetting& hs,
                      const termmodel::TermModel& s, bool prep, bool interval)
              : h(hs.conv, hs.base) {
            termmodel::load(h, s);
            if (interval) {
              termmodel::set_term_intervals(h.model, s, hs.base, true, 0.0);
              h.enable(tvtest::Cb::FDInterval);
            }
            if (!prep) h.set_options({{"DOPREP", 0.0, 0, 0}});
            TVIDEF_ThreadS(h.cv(), 1);
            rc = h.solve();
          }
          tvtest::TestHost h;
          int rc = 0;
        };

        struct SetAsideCase {
          const char* name;
          termmodel::TermModel (*model)();
          double shift;  // a second start: every column moved by this, into its
                         // box
        };

        const SetAsideCase kSetAsideCases[] = {
            {"phase-1 point, objective past the limit", setaside_phase1_model,
             0.25},
            {"pivot solved at a far start", setaside_pivot_model, -0.25},
            {"penalty start moves a column far out", setaside_penalty_model,
             0.25},
            {"first-phase point far out", setaside_phase0_model, 0.25},
        };

        // Every case in every host setting, with and without the presolve and
        // the interval evaluator, from the given start and from a start moved
        // inside the box: the solver finishes (1) with a model status of 1 or 2
        // at a point that holds the model.
        TEST(SetAsideRows, SolverPointsKeepThemWithinTheLimit) {
          for (const SetAsideCase& c : kSetAsideCases) {
            for (double shift : {0.0, c.shift}) {
              termmodel::TermModel s = c.model();
              for (size_t j = 0; j < s.x0.size(); ++j) {
                s.x0[j] += shift;
                s.x0[j] = std::min(std::max(s.x0[j], s.lo[j]), s.up[j]);
              }
              for (const tvtest::HostSetting& hs : kHostSettings) {
                for (bool prep : {true, false}) {
                  for (bool interval : {true, false}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + describe(hs) +
                                 (prep ? ", presolve" : ", no presolve") +
                                 (interval ? ", intervals" : "") +
                                 ", start shift " + std::to_string(shift));
                    SetAsideRun r(hs, s, prep, interval);
                    EXPECT_EQ(r.rc, 0);
                    if (r.h.statuses.size() != 1u ||
                        r.h.solutions.size() != 1u) {
                      ADD_FAILURE() << r.h.statuses.size() << " statuses";
                      continue;
                    }
                    const int ms = r.h.statuses[0].model_status;
                    EXPECT_TRUE(ms == 1 || ms == 2) << ms;
                    EXPECT_EQ(r.h.statuses[0].solver_status, 1);
                    termmodel::expect_feasible(s, r.h.solutions[0]);
                  }
                }
              }
            }
          }
        }

      }  // namespace
