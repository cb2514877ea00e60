// The definition search seen by a host: it runs in every solve, times its
// steps in the documentation file when traced, and when it keeps no
// definition the solve reports none and reaches the usual answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/square_models.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::count_lines;
using tvtest::TestHost;

TEST(DefconApi, SolvesWithoutDefinitionsReportNoneAndTimeTheSearchWhenTraced) {
  struct Case {
    const char* name;
    bool square;
    int lodefc, fordefc;
  };
  const Case cases[] = {
      {"Nlp", false, 0, 0},
      {"NlpTraced", false, 1, 0},
      {"SquareForced", true, 1, 1},
      {"Square", true, 0, 0},
  };
  for (const Conv conv : {Conv::C, Conv::Fortran}) {
    for (const int base : {0, 1}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (conv == Conv::C ? " C" : " Fortran") + " base " +
                     std::to_string(base));
        TestHost h(conv, base);
        if (c.square) {
          h.set_model(tvtest::circle_line(base, 1.5, 0.2));
          TVIDEF_Square(h.cv(), 1);
        } else {
          h.set_model(tvtest::small_nlp(base));
          TVIDEF_ObjCon(h.cv(), base + 1);
        }
        h.set_options(
            {{"LODEFC", 0.0, c.lodefc, 0}, {"FLG_FORDEFC", 0.0, 0, c.fordefc}});
        EXPECT_EQ(h.solve(), 0);
        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].solver_status, 1);
        EXPECT_EQ(h.statuses[0].model_status, c.square ? 16 : 2);
        ASSERT_EQ(h.solutions.size(), 1u);
        EXPECT_EQ(count_lines(h.screen, "definitional constraints"), 0);
        EXPECT_EQ(count_lines(h.doc, "definitional constraints"), 0);
        EXPECT_EQ(count_lines(h.doc, "Time in FindDefBlock:"),
                  c.lodefc >= 1 ? 1 : 0);
        EXPECT_EQ(count_lines(h.doc, "Total time in DefCon:"),
                  c.lodefc >= 1 ? 1 : 0);
      }
    }
  }
}

}  // namespace
