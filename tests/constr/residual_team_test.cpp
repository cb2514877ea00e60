// The residuals of a value series on the library's thread team: the same
// values, bit for bit, and the same count of too-large residuals (with the
// same reports) on one thread and on four.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "eval_fixture.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;

struct TeamRun {
  std::vector<double> gres;
  int eval_failed, stop;
  std::vector<evaltest::ErrMsg> errmsgs;
};

// `limit` is RTMAXV: the rows whose residual reaches it are counted across
// the parts and reported.
TeamRun run_residuals(int threads, int all_rows, double limit) {
  Fixture fx(2000, evaltest::large_rows(), evaltest::large_point(), threads);
  fx.tmi().Eval_Context = 8;
  fx.tmi().LFEERR = 10;
  fx.tmi().RTMAXV = limit;
  fx.tmi().ThreadC = 4;
  fx.residual(all_rows);
  TeamRun r;
  for (int i = 1; i <= fx.m(); ++i) r.gres.push_back(fx.f().Gres(i));
  r.eval_failed = fx.tmi().Eval_Failed;
  r.stop = fx.tmi().StopLevel;
  r.errmsgs = fx.errmsgs;
  return r;
}

TEST(ResidualTeam, OneAndFourThreadsGiveTheSameResidualsAndReports) {
  struct Case {
    const char* name;
    int all_rows;
    double limit;
    bool large;  // some residual reaches the limit
  };
  const Case cases[] = {
      {"all rows", 1, 1e20, false},
      {"nonlinear rows", 0, 1e20, false},
      {"large residuals", 1, 40.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TeamRun one = run_residuals(1, c.all_rows, c.limit);
    const TeamRun four = run_residuals(4, c.all_rows, c.limit);
    ASSERT_EQ(one.gres.size(), 400u);
    EXPECT_EQ(one.gres, four.gres);  // bit for bit
    EXPECT_EQ(one.eval_failed, c.large ? 1 : 0);
    EXPECT_EQ(four.eval_failed, one.eval_failed);
    EXPECT_EQ(four.stop, one.stop);
    ASSERT_EQ(four.errmsgs.size(), one.errmsgs.size());
    EXPECT_EQ(one.errmsgs.empty(), !c.large);
    for (size_t k = 0; k < one.errmsgs.size(); ++k) {
      EXPECT_EQ(four.errmsgs[k].row, one.errmsgs[k].row);
      EXPECT_EQ(four.errmsgs[k].text, one.errmsgs[k].text);
    }
  }
}

}  // namespace
