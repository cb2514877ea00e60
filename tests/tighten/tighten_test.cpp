// The tolerance tightening: the calls that return at once, and the loop on
// a small curved model evaluated through the host callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../tvnedm/search_fixture.h"
#include "../utilities/mem_fixture.h"
#include "tighten/tighten.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

using namespace talvex;
using memtest::RootFixture;

namespace {

class TightenEntry : public RootFixture {};

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  });
}

}  // namespace

// At the minimal tolerances, or for a trace model, the call changes nothing
// but the two result words: no restart, the phase and the loop flag as
// they were, and the line that says why under LOCNPT.
TEST_F(TightenEntry, ImmediateReturnsLeaveTheStateAlone) {
  struct Case {
    const char* name;
    bool min_tol, trace;
    const char* why;
  };
  const Case cases[] = {
      {"MinimalTolerances", true, false,
       " Tighten is not called. Was called with minimal tolerances in same "
       "point."},
      {"TraceModel", false, true,
       " Tighten is not called. The model is a TraceCNS model."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Talvex_Model_Info& t = tmi();
    Talvex_Internal_Model& tim = *t.TIM;
    t.LOCNPT = 1;
    t.Opt_Phase = 2;
    t.Eval_Context = 5;
    tim.Tighten_MinTol = c.min_tol ? 1 : 0;
    t.TRACECNS = c.trace ? 1 : 0;
    tim.Tigh_Same = 0;
    tim.Tigh_NoMove = 0;
    tim.In_Tighten = 0;
    tim.Tol_Feas = 1e-6;
    tim.Res_AbsMax = 1e-3;  // misses the tolerance: the reason lines
    int32_t restart0 = 7, restart1 = 7;
    decreasetolerances(t, restart0, restart1);
    EXPECT_EQ(restart0, 0);
    EXPECT_EQ(restart1, 0);
    EXPECT_EQ(tim.Tigh_Same, 1);
    EXPECT_EQ(tim.Tigh_NoMove, 1);
    EXPECT_EQ(t.Opt_Phase, 2);
    EXPECT_EQ(t.Eval_Context, 5);
    EXPECT_EQ(tim.In_Tighten, 0);
    EXPECT_DOUBLE_EQ(tim.Tol_Feas, 1e-6);
    EXPECT_EQ(t.StopLevel, 0);
    EXPECT_TRUE(mentions(lines(), " The current maximum residual ="));
    EXPECT_TRUE(mentions(lines(), c.why));
  }
}

// ---- the loop on the curved model y = x^2 with the objective y - 2x

namespace {

using nedmtest::CurvedModel;

// The curved model at the point (x, y) in phase 2, with the tolerances
// loose enough that a point on the curve meets them.
void prepare(CurvedModel& p, double x, double y) {
  Talvex_Model_Info& t = p.im.tmi();
  Talvex_Internal_Model& m = p.im.tim();
  p.im.set_point({x, y});
  m.Tol_Feas = 1e-5;
  m.Object_Tol = 1e-3;
  m.DObject_Slow = 0.0;
  m.Object_Tol_Fac_P2 = 1e-8;
  m.Degenerate = 0;
  m.DO_Tighten = 0;
  m.Tighten_MinTol = 0;
  t.IntStat = 22;
  t.Opt_Phase = 2;
  t.LSINVN = 1;
  t.LOCNPT = 1;
}

bool doc_has(CurvedModel& p, const std::string& text) {
  tvnout(p.im.tmi());
  return std::any_of(p.fx.doc.begin(), p.fx.doc.end(),
                     [&](const std::string& l) {
                       return l.find(text) != std::string::npos;
                     });
}

}  // namespace

// A point that already meets both tolerances is accepted as it is: no
// Newton step, no counted iteration, the objective and its tolerances
// afresh, and the loop's flags cleared.
TEST(TightenLoop, PointMeetingTheTolerancesIsAcceptedWithoutAStep) {
  CurvedModel p;
  prepare(p, 1.0, 1.0);
  Talvex_Model_Info& t = p.im.tmi();
  Talvex_Internal_Model& m = p.im.tim();
  const int iterations = t.IterCount;
  int32_t restart0 = 1, restart1 = 1;
  decreasetolerances(t, restart0, restart1);
  ASSERT_EQ(t.StopLevel, 0);
  EXPECT_EQ(restart0, 0);
  EXPECT_EQ(restart1, 0);
  EXPECT_EQ(m.Tigh_Same, 1);
  EXPECT_EQ(m.Tigh_NoMove, 1);
  EXPECT_EQ(t.IterCount, iterations);
  EXPECT_DOUBLE_EQ(p.x(), 1.0);
  EXPECT_DOUBLE_EQ(p.y(), 1.0);
  // f = y - 2x = -1 with no error estimate (the multipliers are 0).
  EXPECT_DOUBLE_EQ(m.Object_Acc, 0.0);
  EXPECT_DOUBLE_EQ(m.Object_Val, -1.0);
  EXPECT_DOUBLE_EQ(m.Object_Size, 1.0);
  EXPECT_DOUBLE_EQ(m.DObject_Slow, t.RTOBJR);
  EXPECT_DOUBLE_EQ(m.Object_TolMin, 1e-8);
  EXPECT_EQ(t.Opt_Phase, 2);
  EXPECT_EQ(t.Eval_Context, 8);
  EXPECT_EQ(m.In_Tighten, 0);
  EXPECT_EQ(m.Tighten_MinTol, 0);
  EXPECT_TRUE(doc_has(p, " The old solution satisfied the stricter criteria."));
}

// A stop raised inside the loop (here an evaluation error at its first
// evaluation) leaves at once, but with the phase of the iteration and the
// loop flag back: an interrupted phase-2 solve stays a phase-2 solve for
// the driver.
TEST(TightenLoop, StopInsideTheLoopRestoresThePhaseAndTheFlag) {
  CurvedModel p;
  prepare(p, 1.0, 1.0);
  Talvex_Model_Info& t = p.im.tmi();
  Talvex_Internal_Model& m = p.im.tim();
  m.DO_Tighten = 1;
  p.fx.value_flag.insert(1);
  int32_t restart0 = 1, restart1 = 1;
  decreasetolerances(t, restart0, restart1);
  EXPECT_NE(t.StopLevel, 0);
  EXPECT_EQ(restart0, 0);
  EXPECT_EQ(restart1, 0);
  EXPECT_EQ(t.Opt_Phase, 2);
  EXPECT_EQ(m.In_Tighten, 0);
}
