// Minimax columns of the presolve: which columns qualify in which
// direction, the repeated scan, and the layout of a recorded group with the
// dual intervals it passes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "post_fixture.h"
#include "utilities/records.h"

namespace presolvetest {
namespace {

using namespace talvex;

constexpr double kPiv = 1e-10;  // RTPIVA

enum class Part { kNone, kRow1Post, kRow1Pre };

struct MinimaxCase {
  const char* name;
  std::vector<std::vector<Elem>> cols;
  std::vector<int32_t> rowt;
  std::vector<std::pair<double, double>> bounds;  // per column
  Part row1;
  std::vector<int32_t> kinds, idata, post_cols, post_rows;
};

class FindMinimax : public PostFixture,
                    public ::testing::WithParamInterface<MinimaxCase> {};

TEST_P(FindMinimax, RecordsTheGroupsOfQualifyingColumns) {
  const MinimaxCase& c = GetParam();
  UserModel u = columns(static_cast<int32_t>(c.rowt.size()), c.cols);
  for (size_t j = 0; j < c.bounds.size(); ++j) {
    u.xmin[j] = c.bounds[j].first;
    u.xmax[j] = c.bounds[j].second;
    u.xusr[j] = c.bounds[j].first > -kInf ? c.bounds[j].first : 0.0;
  }
  post_begin(u, c.rowt);
  if (c.row1 == Part::kRow1Post) ps().removepostrow(1);
  if (c.row1 == Part::kRow1Pre) tpi().NumPreRow = 1;
  const int32_t post_before = tpi().NumPostRow;

  ps().findminimax();

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), c.kinds);
  EXPECT_EQ(idata(), c.idata);
  EXPECT_EQ(post_cols(), c.post_cols);
  std::vector<int32_t> rows = post_rows();
  rows.erase(rows.begin(), rows.begin() + post_before);
  EXPECT_EQ(rows, c.post_rows);
  EXPECT_EQ(tpi().NumPenRow, 0);
  EXPECT_EQ(tpi().NumPenCol, 0);
  EXPECT_EQ(tpi().NumPostTria, 0);
}

const std::pair<double, double> kFree{-kInf, kInf};
const std::pair<double, double> kBox{-1.0, 1.0};

INSTANTIATE_TEST_SUITE_P(
    Table, FindMinimax,
    ::testing::Values(
        // z >= x2 and -z + x3 <= 0: z grows; only the first action of the
        // group carries the column and the row count.
        MinimaxCase{"UpColumnTakesAllItsInequalities",
                    {{{1, kLinear, 1.0}, {2, kLinear, -1.0}},
                     {{1, kLinear, -1.0}},
                     {{2, kLinear, 1.0}}},
                    {kGreatr, kLess},
                    {kFree, kBox, kBox},
                    Part::kNone,
                    {7, 8},
                    {2},
                    {1},
                    {1, 2}},
        MinimaxCase{"ColumnOnlyInPostRowsIsNot",
                    {{{1, kLinear, 1.0}}, {{1, kLinear, -1.0}}},
                    {kGreatr},
                    {kFree, kBox},
                    Part::kRow1Post,
                    {},
                    {},
                    {},
                    {}},
        MinimaxCase{"EqualityDisqualifies",
                    {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                     {{1, kLinear, 1.0}, {2, kLinear, 1.0}}},
                    {kGreatr, 0},
                    {kFree, kBox},
                    Part::kNone,
                    {},
                    {},
                    {},
                    {}},
        MinimaxCase{"PreRowDisqualifies",
                    {{{1, kLinear, 1.0}, {2, kLinear, 1.0}},
                     {{2, kLinear, 1.0}}},
                    {kGreatr, kGreatr},
                    {kFree, kBox},
                    Part::kRow1Pre,
                    {},
                    {},
                    {},
                    {}},
        MinimaxCase{"VaryingCoefficientDisqualifies",
                    {{{1, kIncr, 1.0}}, {{1, kLinear, 1.0}}},
                    {kGreatr},
                    {kFree, kBox},
                    Part::kNone,
                    {},
                    {},
                    {},
                    {}},
        // The up test fails on the Less row's positive coefficient; the
        // down test of the same pass takes the column.
        MinimaxCase{"FreeColumnFailingUpIsTakenDown",
                    {{{1, kLinear, 1.0}}, {{1, kLinear, 1.0}}},
                    {kLess},
                    {kFree, kBox},
                    Part::kNone,
                    {9},
                    {1},
                    {1},
                    {1}},
        MinimaxCase{"BoundedAboveIsOnlyTriedDown",
                    {{{1, kLinear, -1.0}}, {{1, kLinear, 1.0}}},
                    {kGreatr},
                    {{-kInf, 5.0}, kBox},
                    Part::kNone,
                    {9},
                    {1},
                    {1},
                    {1}},
        MinimaxCase{"CoefficientOfExactlyRTPIVACounts",
                    {{{1, kLinear, kPiv}}, {{1, kLinear, 1.0}}},
                    {kGreatr},
                    {{0.0, kInf}, kBox},
                    Part::kNone,
                    {7},
                    {1},
                    {1},
                    {1}},
        MinimaxCase{"HalfRTPIVADoesNotCount",
                    {{{1, kLinear, 0.5 * kPiv}}, {{1, kLinear, 1.0}}},
                    {kGreatr},
                    {{0.0, kInf}, kBox},
                    Part::kNone,
                    {},
                    {},
                    {},
                    {}},
        // y (column 1) is held back by row 1 until z's group takes it; the
        // next scan finds y with row 2.
        MinimaxCase{"ColumnFreedByAGroupIsFoundInTheNextScan",
                    {{{1, kLinear, -1.0}, {2, kLinear, 1.0}},
                     {{1, kLinear, 1.0}}},
                    {kGreatr, kGreatr},
                    {{0.0, kInf}, kFree},
                    Part::kNone,
                    {7, 7},
                    {1, 1},
                    {2, 1},
                    {1, 2}}),
    [](const ::testing::TestParamInfo<MinimaxCase>& i) {
      return std::string(i.param.name);
    });

// The rows of a group pass the one-signed part of the dual interval from
// the minimax column: a Greater row [u-, 0], a Less row [0, u+].
TEST_F(PostFixture, MinimaxRowsPassOneSignedDuals) {
  post_begin(columns(2, {{{1, kLinear, 1.0}, {2, kLinear, -1.0}},
                         {{1, kLinear, -1.0}},
                         {{2, kLinear, 2.0}}}),
             {kGreatr, kLess});
  grad(1, -1.0, 1.0);  // dual from z: [-1, 1] in row 1, [-1, 1] in row 2

  ps().reportminimax(1, 1);

  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(kinds(), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(grad(2), std::make_pair(0.0, 1.0));  // -1 x [-1, 0]
  EXPECT_EQ(grad(3), std::make_pair(0.0, 2.0));  // 2 x [0, 1]
  EXPECT_EQ(tpi().NumPostRow, 2);
  EXPECT_EQ(tpi_f().Col2Order(1), 3);
}

}  // namespace
}  // namespace presolvetest
