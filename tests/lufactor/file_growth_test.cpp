// Factor files that grow in the middle of the bump keep only the files and
// the U rows, not the free room between them: the factors must be those of
// files large enough never to grow.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "factor_fixture.h"

namespace factortest {
namespace {

class FileGrowth : public BumpFixture {
 protected:
  // The factors of `a` with files scaled by `room`; grew: a file grew.
  Factors run(const Sparse& a, double room, bool& grew) {
    fresh();
    load(a, room);
    const int32_t cols = lu().ColASpace;
    const int32_t rows = lu().RowUSpace;
    factorize();
    EXPECT_EQ(tmi().StopLevel, 0) << testing::PrintToString(lines());
    EXPECT_LT(factor_error(), 1e-9);
    EXPECT_EQ(elements_left(), 0);
    grew = lu().ColASpace > cols || lu().RowUSpace > rows;
    return snapshot(tmi());
  }
};

TEST_F(FileGrowth, GrownFilesGiveTheFactorsOfRoomyFiles) {
  struct Case {
    const char* name;
    std::function<Sparse()> make;
  } cases[] = {
      {"grid 12", [] { return laplacian(12); }},
      {"grid 30", [] { return laplacian(30); }},
      {"random 600", [] { return random_sparse(600, 3, 7); }},
      {"random 300, 5 a column", [] { return random_sparse(300, 5, 11); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sparse a = c.make();
    bool grew_tight = false;
    bool grew_roomy = false;
    const Factors tight = run(a, 0.2, grew_tight);
    const Factors roomy = run(a, 8.0, grew_roomy);
    EXPECT_TRUE(grew_tight);
    EXPECT_FALSE(grew_roomy);
    EXPECT_TRUE(tight == roomy);
  }
}

}  // namespace
}  // namespace factortest
