// The entry of the tolerance tightening: the calls that return at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../utilities/mem_fixture.h"
#include "tighten/tighten.h"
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
    EXPECT_TRUE(has_line(c.why));
  }
}
