// The bookkeeping after negative-curvature line searches and the models
// for which the search does nothing.
#include "redhess/negcurve.h"

#include <gtest/gtest.h>

#include <vector>

#include "../utilities/mem_fixture.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

class EvalNegCurve : public memtest::RootFixture {};

// A StepOpt of zero or below counts as a failure, and a positive one sets the count back to 0. The
// sixth failure in a row sets StopNegCurve, which a later success does not clear: after six zeros
// and a step of 1.0 the count is 0 but the search stays off.
TEST_F(EvalNegCurve, SixFailedSearchesInARowSwitchTheSearchOff) {
  struct Case {
    const char* what;
    std::vector<double> steps;  // StepOpt of consecutive line searches
    int count;
    bool stop;
  };
  const Case cases[] = {
      {"five failures", {0, 0, 0, 0, 0}, 5, false},
      {"six failures", {0, 0, 0, 0, 0, -1e-3}, 6, true},
      {"a positive step resets", {0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0}, 5, false},
      {"success after the switch keeps it off", {0, 0, 0, 0, 0, 0, 1.0}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Talvex_Internal_Model& tim = *tmi().TIM;
    // The cases share one record, so the count and the switch left by the previous case have to be
    // cleared.
    tim.Cnt_NegCurve = 0;
    tim.StopNegCurve = 0;
    for (double s : c.steps) {
      tim.StepOpt = s;
      evalnegcurve(tmi());
    }
    EXPECT_EQ(tim.Cnt_NegCurve, c.count);
    EXPECT_EQ(tim.StopNegCurve != 0, c.stop);
  }
}

class NegativeCurvature : public memtest::RootFixture {};

// Each case blocks the search for one reason only and sets the other three to allow it, so losing
// any single check shows up.
TEST_F(NegativeCurvature, ModelsWithoutASearchAreLeftAlone) {
  // Nothing is allocated: a search that started would fail at once.
  struct Case {
    const char* what;
    int model_type, linear, option, discontinuous;
  };
  const Case cases[] = {{"linear-feasibility model", 1, 0, 1, 0},
                        {"linear model", 3, 1, 1, 0},
                        {"option off", 3, 0, 0, 0},
                        {"discontinuous derivative", 3, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Talvex_Internal_Model& tim = *tmi().TIM;
    tim.Model_Type = c.model_type;
    tmi().TUM->LinearModel = c.linear;
    tmi().DONEGCURVE = c.option;
    tmi().TUM->TestLarge_Done = static_cast<int8_t>(c.discontinuous);
    // Marker values: NumSup, ESize_Rhes and Src_Mode must come back unchanged.
    tim.NumSup = 4;
    tim.ESize_Rhes = 3;
    tim.Src_Mode = 4;
    negativecurvature(tmi());
    EXPECT_EQ(tim.NumSup, 4);
    EXPECT_EQ(tim.ESize_Rhes, 3);
    EXPECT_EQ(tim.Src_Mode, 4);
    EXPECT_EQ(tim.NegCurveDir, 0);
  }
  EXPECT_TRUE(no_syserr());
}

}  // namespace
