// The factorization kernels on the library's thread team: at a fixed number
// of loop parts the factors are the same bit for bit on 1, 2 and 4 threads,
// whether a region ran on the team or in order on the calling thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "factor_fixture.h"
#include "utilities/thread_team.h"

namespace factortest {
namespace {

struct FactorFiles {
  std::vector<int32_t> ints;
  std::vector<double> reals;
  bool operator==(const FactorFiles&) const = default;
};

class TeamRegions : public BumpFixture {
 protected:
  // The pivot order, the U rows and the L etas of `a` factorized on
  // `threads` threads with four loop parts.
  FactorFiles run(const Sparse& a, int32_t threads) {
    fresh();
    tmi().ThreadS = threads;
    tmi().ThreadC = 4;
    load(a);
    factorize();
    EXPECT_EQ(tmi().StopLevel, 0);
    EXPECT_LT(factor_error(), 1e-9);
    FactorFiles out;
    const int32_t n = im().NumRow;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t r = imf().Rnto(k);
      out.ints.push_back(r);
      out.ints.push_back(imf().Cnto(k));
      for (int32_t q = lf().Rstr(r); q < lf().Rstr(r) + lf().Rlen(r); ++q) {
        out.ints.push_back(lf().Ic(q));
        out.reals.push_back(imf().AUrmat(q));
      }
    }
    for (int32_t c = 1; c <= lu().L_Cols + 1; ++c) {
      out.ints.push_back(lf().Lsor(c));
    }
    for (int64_t q = 1; q <= lu().LFileUsed; ++q) {
      out.ints.push_back(lf().Lrow(q));
      out.ints.push_back(lf().Lpiv(q));
      out.reals.push_back(lf().Lmat(q));
    }
    return out;
  }
};

// Small bumps whose regions all stay below the work of a second thread,
// sparse ones with general pivots and column scans split over threads, and
// a dense block whose blocked updates always go to the team.
TEST_F(TeamRegions, FactorsAtFourPartsDoNotDependOnTheThreads) {
  struct Case {
    const char* name;
    Sparse a;
    enum { kNever, kMaybe, kAlways } team;  // regions run on the team
  };
  const Case cases[] = {
      {"laplacian 12", laplacian(12), Case::kNever},
      {"random 1500", random_sparse(1500, 4, 21), Case::kMaybe},
      {"band 2000/60", banded(2000, 60, 5), Case::kMaybe},
      {"dense 300", banded(300, 300, 9), Case::kAlways},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FactorFiles one = run(c.a, 1);
    ASSERT_FALSE(one.reals.empty());
    for (int32_t threads : {2, 4}) {
      const int64_t before = talvex::team_regions();
      EXPECT_TRUE(run(c.a, threads) == one) << threads << " threads";
      const int64_t regions = talvex::team_regions() - before;
      if (c.team == Case::kNever) {
        EXPECT_EQ(regions, 0) << threads << " threads";
      } else if (c.team == Case::kAlways) {
        EXPECT_GT(regions, 0) << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace factortest
