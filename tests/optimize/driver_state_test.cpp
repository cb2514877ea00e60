// The iteration driver's state machine driven through TVI_Solve with
// scripted doubles of the line search, the tightening and the optimality
// test: each case scripts what those calls report and checks where the
// driver goes (its ends, its messages, the status the host gets).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "inversion/inversion.h"
#include "optimize/driver_internal.h"
#include "superbasis/superbasis.h"
#include "talvex.h"
#include "tighten/tighten.h"
#include "tvnedm/tvnedm.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using talvex::Talvex_Model_Info;
using tvtest::Conv;
using tvtest::TestHost;

constexpr int kFullModel = 3;

// What the doubles do on their k-th call (1-based); an empty function makes
// the real call. Only calls made for the full model are scripted: the
// doubles make the real call for any other sub-model.
struct Script {
  std::function<void(Talvex_Model_Info&, int k)> line_search;
  std::function<void(Talvex_Model_Info&, int k, int32_t& r0, int32_t& r1)>
      tighten;
  std::function<void(Talvex_Model_Info&, int k, int32_t& o1, int32_t& o2)>
      optimality;
  int line_search_calls = 0, tighten_calls = 0, optimality_calls = 0;
};

Script* g_script = nullptr;

bool scripted(Talvex_Model_Info& tmi) {
  return g_script != nullptr && tmi.TIM->Model_Type == kFullModel;
}

void line_search_double(Talvex_Model_Info& tmi) {
  if (!scripted(tmi) || !g_script->line_search) {
    talvex::tvnedm(tmi);
    return;
  }
  g_script->line_search(tmi, ++g_script->line_search_calls);
}

void tighten_double(Talvex_Model_Info& tmi, int32_t& r0, int32_t& r1) {
  if (!scripted(tmi) || !g_script->tighten) {
    talvex::decreasetolerances(tmi, r0, r1);
    return;
  }
  r0 = r1 = 0;
  g_script->tighten(tmi, ++g_script->tighten_calls, r0, r1);
}

void optimality_double(Talvex_Model_Info& tmi, int32_t& o1, int32_t& o2) {
  if (!scripted(tmi) || !g_script->optimality) {
    talvex::testforoptimal(tmi, o1, o2);
    return;
  }
  g_script->optimality(tmi, ++g_script->optimality_calls, o1, o2);
}

// Installs the doubles for one solve.
class Doubles {
 public:
  explicit Doubles(Script& s) {
    g_script = &s;
    talvex::driver_doubles.line_search = line_search_double;
    talvex::driver_doubles.tighten = tighten_double;
    talvex::driver_doubles.optimality = optimality_double;
  }
  ~Doubles() {
    talvex::driver_doubles = talvex::DriverDoubles{};
    g_script = nullptr;
  }
  Doubles(const Doubles&) = delete;
  Doubles& operator=(const Doubles&) = delete;
};

// min (x1-1)^2 + (x2-2)^2 + (x3-3)^2 s.t. x1 + x2 + x3 <= 20, x in
// [-10, 10], from 0: feasible from the start, optimum (1, 2, 3) inside.
// The row can bind within the bounds, so the presolve keeps it.
tvtest::Model quadratic(int base) {
  tvtest::Model m;
  m.num_var = 3;
  m.num_con = 2;
  m.lower = {-10.0, -10.0, -10.0};
  m.initial = {0.0, 0.0, 0.0};
  m.upper = {10.0, 10.0, 10.0};
  m.var_status = {0, 0, 0};
  m.row_type = {2, 3};
  m.rhs = {20.0, 0.0};
  m.row_status = {0, 0};
  for (int j = 0; j < 3; ++j) {
    m.col_start.push_back(base + 2 * j);
    m.row_index.push_back(base + 0);
    m.value.push_back(1.0);
    m.nl_flag.push_back(0);
    m.row_index.push_back(base + 1);
    m.value.push_back(0.0);
    m.nl_flag.push_back(1);
  }
  m.col_start.push_back(base + 6);
  const int obj = base + 1;
  m.g = [obj](int row, const double* x) {
    if (row != obj) return 0.0;
    double s = 0.0;
    for (int j = 0; j < 3; ++j) s += (x[j] - (j + 1)) * (x[j] - (j + 1));
    return s;
  };
  m.jac = [obj](int row, const double* x, const int*, int, double* jac) {
    if (row != obj) return;
    for (int j = 0; j < 3; ++j) jac[j] = 2.0 * (x[j] - (j + 1));
  };
  return m;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// What a case observed besides the host's records.
struct Seen {
  std::vector<double> best;  // the best point when the tightening was called
  std::vector<int> lsinvn;   // LSINVN at each call of the optimality test
};

struct DriverCase {
  const char* name;
  bool trace;  // the driver's trace (LOCNPT 1)
  std::function<void(Script&, Seen&)> script;
  std::function<void(const TestHost&, const Script&, const Seen&)> check;
};

// The optimality test finds the point optimal while the objective error and
// the residuals exceed their minimal tolerances: the driver calls the
// tightening (call A).
void optimal_above_minimal_tolerances(Script& s) {
  s.optimality = [](Talvex_Model_Info& tmi, int, int32_t& o1, int32_t& o2) {
    tmi.TIM->Object_Acc = 1.0;
    tmi.TIM->Res_AbsMax = 1.0;
    o1 = o2 = 1;
  };
}

void record_best(Talvex_Model_Info& tmi, Seen& seen) {
  const auto& xbst = tmi.TUM_F->Xbst;
  seen.best.clear();
  for (int j = 1; j <= tmi.TUM->NumVar; ++j) seen.best.push_back(xbst(j));
}

// Tightening call A, whose double ends with `intstat` (back in phase 1
// when `to_phase1`).
std::function<void(Script&, Seen&)> tighten_ends_with(int intstat,
                                                      bool to_phase1) {
  return [intstat, to_phase1](Script& s, Seen& seen) {
    optimal_above_minimal_tolerances(s);
    s.tighten = [intstat, to_phase1, &seen](Talvex_Model_Info& tmi, int,
                                            int32_t&, int32_t&) {
      record_best(tmi, seen);
      if (to_phase1) tmi.Opt_Phase = 1;
      tmi.IntStat = intstat;
    };
  };
}

void expect_status(const TestHost& h, int model, int solver) {
  ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
  EXPECT_EQ(h.statuses[0].model_status, model) << TestHost::joined(h.screen);
  EXPECT_EQ(h.statuses[0].solver_status, solver)
      << TestHost::joined(h.screen);
}

// The host got the best point recorded when the tightening was called.
void expect_best_point(const TestHost& h, const Seen& seen) {
  ASSERT_EQ(h.solutions.size(), 1u);
  ASSERT_EQ(seen.best.size(), 3u);
  for (size_t j = 0; j < 3; ++j)
    EXPECT_DOUBLE_EQ(h.solutions[0].x[j], seen.best[j]) << j;
}

// A search asked to tighten ends at the bound of a superbasic (at the
// largest step; with `bad` inside, after as many bad searches as
// LFONEB allows): the critical variable has no basic position to give.
std::function<void(Script&, Seen&)> superbasic_critical_under_tightening(
    bool bad) {
  return [bad](Script& s, Seen&) {
    s.optimality = [](Talvex_Model_Info&, int, int32_t& o1, int32_t& o2) {
      o1 = o2 = 0;
    };
    s.line_search = [bad](Talvex_Model_Info& tmi, int k) {
      talvex::Talvex_Internal_Model& m = *tmi.TIM;
      m.StepOpt = 0.5;
      m.OneDim_Max = bad ? 0 : 1;
      m.OneDim_OK = 0;
      m.InvertMode = talvex::kInvReinvert;
      m.DO_Tighten = 1;
      if (bad) m.Cnt_OneDim_Bad = tmi.LFONEB;
      m.Critical_Column = m.NumSup > 0 ? tmi.TIM_F->Rgfr(1) : 0;
      if (k >= 3) tmi.UserInterrupt = 1;
    };
  };
}

void no_superbasic_exchange(const TestHost& h, const Script& s, const Seen&) {
  EXPECT_GE(s.line_search_calls, 2);
  EXPECT_FALSE(has(h.doc, "is superbasic")) << TestHost::joined(h.doc);
  EXPECT_FALSE(has(h.doc, "Fatal System Error"));
  expect_status(h, 7, 8);
}

const DriverCase kCases[] = {
    {"QuickModeFeasibleStopsWith2904", false,
     tighten_ends_with(17, false),
     [](const TestHost& h, const Script& s, const Seen&) {
       EXPECT_EQ(s.tighten_calls, 1);
       EXPECT_TRUE(has(h.screen, " ** Quick Mode Termination - Feasible."));
       expect_status(h, 7, 5);
     }},
    {"QuickModeInfeasibleStopsWith2903", false,
     tighten_ends_with(16, false),
     [](const TestHost& h, const Script& s, const Seen&) {
       EXPECT_EQ(s.tighten_calls, 1);
       EXPECT_TRUE(has(h.screen, " ** Quick Mode Termination - Infeasible."));
       expect_status(h, 6, 5);
     }},
    {"InterruptInPhase2KeepsThePoint", false,
     tighten_ends_with(1, false),
     [](const TestHost& h, const Script&, const Seen&) {
       EXPECT_FALSE(has(h.screen, "Best feasible solution recovered"));
       ASSERT_EQ(h.statuses.size(), 1u);
       EXPECT_EQ(h.statuses[0].model_status, 7);
     }},
    {"InterruptInPhase1RecoversTheBestPoint", false,
     tighten_ends_with(1, true),
     [](const TestHost& h, const Script&, const Seen& seen) {
       EXPECT_TRUE(has(h.screen, "Best feasible solution recovered"));
       expect_status(h, 7, 4);
       expect_best_point(h, seen);
     }},
    {"UserInterruptAfterFeasibilityLostDeliversTheBestPoint", false,
     [](Script& s, Seen& seen) {
       optimal_above_minimal_tolerances(s);
       // The tightening moves the point, loses feasibility, and the host
       // asks to stop meanwhile.
       s.tighten = [&seen](Talvex_Model_Info& tmi, int, int32_t&, int32_t&) {
         record_best(tmi, seen);
         tmi.TIM_F->XSol(1) += 0.5;
         tmi.XusrCurrent = 0;
         tmi.LSGRES = 0;
         tmi.TIM->Tigh_NoMove = 0;
         tmi.Opt_Phase = 1;
         tmi.UserInterrupt = 1;
       };
     },
     [](const TestHost& h, const Script&, const Seen& seen) {
       EXPECT_TRUE(has(h.screen, " ** User Interrupt."));
       EXPECT_TRUE(has(h.screen, "Best feasible solution recovered"));
       expect_status(h, 7, 4);
       expect_best_point(h, seen);
     }},
    {"UnknownStatusIsAnInternalError", false,
     tighten_ends_with(6, false),
     [](const TestHost& h, const Script&, const Seen&) {
       EXPECT_TRUE(
           has(h.doc, "**** Fatal Error **** Unknown termination code. "
                      "IntStat="));
       EXPECT_TRUE(has(h.screen, "Fatal System Error Number 99800"));
     }},
    {"StaleReducedGradientIsNeverOptimal", false,
     [](Script& s, Seen& seen) {
       // The first test finds the point optimal with a reduced gradient
       // that no longer belongs to it.
       s.optimality = [&seen](Talvex_Model_Info& tmi, int k, int32_t& o1,
                              int32_t& o2) {
         seen.lsinvn.push_back(tmi.LSINVN);
         if (k == 1) tmi.LSINVN = 0;
         tmi.TIM->Object_Acc = 0.0;
         o1 = o2 = 1;
       };
     },
     [](const TestHost& h, const Script& s, const Seen& seen) {
       ASSERT_EQ(s.optimality_calls, 2) << TestHost::joined(h.doc);
       EXPECT_EQ(seen.lsinvn[1], 1);
       EXPECT_EQ(s.line_search_calls, 0);
       expect_status(h, 2, 1);
     }},
    {"FourthLargePivotChangeBuildsAMaximalBasis", true,
     [](Script& s, Seen&) {
       // Never optimal; every search fails without a better point at
       // minimal tolerances, until the host interrupts.
       s.optimality = [](Talvex_Model_Info&, int, int32_t& o1, int32_t& o2) {
         o1 = o2 = 0;
       };
       s.line_search = [](Talvex_Model_Info& tmi, int k) {
         talvex::Talvex_Internal_Model& m = *tmi.TIM;
         m.StepOpt = 0.0;
         m.OneDim_Max = 0;
         m.OneDim_OK = 0;
         m.Critical_Column = 0;
         m.Tighten_MinTol = 1;
         m.Inv_BCLrg_Fail = 0;
         if (k >= 12) tmi.UserInterrupt = 1;
       };
     },
     [](const TestHost& h, const Script&, const Seen&) {
       // The maximal basis follows a large-pivot count above 3, and only
       // such a count.
       int last = 0;
       bool built = false;
       for (const std::string& l : h.doc) {
         const size_t at = l.find("Cnt_BCLrg increased to");
         if (at != std::string::npos) {
           last = std::atoi(l.c_str() + at + 22);
         } else if (l.find("Cnt_BCLrg reset to 0 after MaximalBasis") !=
                    std::string::npos) {
           EXPECT_GT(last, 3) << l;
           built = true;
         }
       }
       EXPECT_TRUE(built) << TestHost::joined(h.doc);
       expect_status(h, 7, 8);
     }},
    {"SuperbasicCriticalUnderTighteningIsNoExchange", true,
     superbasic_critical_under_tightening(false), no_superbasic_exchange},
    {"BadSearchesWithSuperbasicCriticalAreNoExchange", true,
     superbasic_critical_under_tightening(true), no_superbasic_exchange},
};

class DriverState : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverState, EndsAsScripted) {
  const DriverCase& c = GetParam();
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 1);
    h.set_model(quadratic(1));
    TVIDEF_ObjCon(h.cv(), 2);
    TVIDEF_OptDir(h.cv(), -1);
    std::vector<tvtest::OptionSetting> options = {{"NEWPHASE0", 0.0, 0, 0}};
    if (c.trace) options.push_back({"LOCNPT", 0.0, 1, 0});
    h.set_options(options);
    Script s;
    Seen seen;
    c.script(s, seen);
    {
      Doubles d(s);
      h.solve();
    }
    c.check(h, s, seen);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverState, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// A square system is solved by phase 0 alone: the driver returns after it
// and none of the three calls is made.
TEST(DriverStateSquare, SquareSystemEndsAfterPhase0) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    TestHost h(conv, 0);
    // x1 + x2 = 3, x1 - x2 = 1.
    tvtest::Model m;
    m.num_var = 2;
    m.num_con = 2;
    m.lower = {-10.0, -10.0};
    m.initial = {0.0, 0.0};
    m.upper = {10.0, 10.0};
    m.var_status = {0, 0};
    m.row_type = {0, 0};
    m.rhs = {3.0, 1.0};
    m.row_status = {0, 0};
    m.col_start = {0, 2, 4};
    m.row_index = {0, 1, 0, 1};
    m.value = {1.0, 1.0, 1.0, -1.0};
    m.nl_flag = {0, 0, 0, 0};
    m.g = [](int, const double*) { return 0.0; };
    m.jac = [](int, const double*, const int*, int, double*) {};
    h.set_model(m);
    TVIDEF_Square(h.cv(), 1);
    Script s;
    auto never = [](Talvex_Model_Info&, int) { ADD_FAILURE(); };
    s.line_search = never;
    s.tighten = [](Talvex_Model_Info&, int, int32_t&, int32_t&) {
      ADD_FAILURE();
    };
    s.optimality = [](Talvex_Model_Info&, int, int32_t&, int32_t&) {
      ADD_FAILURE();
    };
    {
      Doubles d(s);
      h.solve();
    }
    ASSERT_EQ(h.statuses.size(), 1u) << TestHost::joined(h.screen);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    EXPECT_GE(h.statuses[0].model_status, 15);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_NEAR(h.solutions[0].x[0], 2.0, 1e-9);
    EXPECT_NEAR(h.solutions[0].x[1], 1.0, 1e-9);
  }
}

}  // namespace
