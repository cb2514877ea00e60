// Rows with one nonlinear term: the bound narrowing by interval probes
// that files them again or ends the presolve as infeasible, and the
// safeguarded solve from the current point with its outcomes by row type,
// slope and path (descent, bracket, backtracks, turning point).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "probe_fixture.h"

namespace presolvetest {
namespace {

using talvex::PresolveState;

constexpr int32_t kPretri = PresolveState::kPretriangular;

// One row f(x) (type, rhs) in column 1 on [lo, hi] from x0, its slack at
// `slack0`; the host fails below `defined_from`.
struct NlRow {
  int32_t type;
  std::function<double(double)> f, df;
  double rhs, lo, hi, x0;
  double slack0 = 0.0;
  double defined_from = -kInf;
  Range fr = nullptr, dfr = nullptr;
};

class RC1Nl : public ProbeFixture {
 protected:
  // Rows `rows` over columns: row r in column cols[r - 1] (default: its
  // own column r), each on its row's box; filed in class k.
  void make(const std::vector<NlRow>& rows, int32_t k,
            std::vector<int32_t> cols = {}) {
    const int32_t m = static_cast<int32_t>(rows.size());
    if (cols.empty())
      for (int32_t r = 1; r <= m; ++r) cols.push_back(r);
    int32_t n = 0;
    for (int32_t c : cols) n = std::max(n, c);
    UserModel u(n, m);
    std::vector<int32_t> types;
    std::vector<double> rhs;
    std::vector<HostRow> host;
    std::vector<RowRange> ranges;
    for (int32_t r = 1; r <= m; ++r) {
      const NlRow& w = rows[r - 1];
      const int32_t c = cols[r - 1];
      u.cols[c - 1].push_back({r, kNonLin, 1.0});
      u.xmin[c - 1] = w.lo;
      u.xmax[c - 1] = w.hi;
      u.xusr[c - 1] = w.x0;
      u.xmin[n + r - 1] = w.type == kGreatr ? -kInf : 0.0;
      u.xmax[n + r - 1] = w.type == kLess ? kInf : 0.0;
      u.xusr[n + r - 1] = w.slack0;
      types.push_back(w.type);
      rhs.push_back(w.rhs);
      HostRow h = one_var(c, w.f, w.df);
      const double from = w.defined_from;
      h.defined = [from, c](const double* x) { return x[c - 1] >= from; };
      host.push_back(h);
      ranges.push_back({c, w.fr, w.dfr});
    }
    probe_begin(u, types, rhs, host, ranges);
    for (int32_t r = 1; r <= m; ++r) ps().reclass(r, k);
    calls.clear();
  }
  int32_t slack(int32_t row) { return tmi().TUM->NumVar + row; }
};

const auto kSq = [](double x) { return x * x; };
const auto kDSq = [](double x) { return 2.0 * x; };
const auto kExpF = [](double x) { return std::exp(x); };

// ---- processrc1nl ---------------------------------------------------------

struct NlRefileCase {
  const char* name;
  NlRow row;
  int32_t row_class;
  double lo, hi;  // the column's bounds afterwards (within 0.03)
};

class RC1NlRefile : public RC1Nl,
                    public ::testing::WithParamInterface<NlRefileCase> {};

TEST_P(RC1NlRefile, FilesTheRowByWhetherABoundChanged) {
  const NlRefileCase& c = GetParam();
  make({c.row}, talvex::kRC1Nl);
  ps().processrc1nl();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tpi().Return_Code, -1);
  EXPECT_EQ(cls(1), c.row_class);
  EXPECT_NEAR(tpi_f().DMin(1), c.lo, 0.03);
  EXPECT_NEAR(tpi_f().DMax(1), c.hi, 0.03);
  EXPECT_TRUE(actions().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RC1NlRefile,
    ::testing::Values(
        // x^2 = 4 on [0, 10]: the box shrinks about the root 2.
        NlRefileCase{"NarrowedBackToUnknown",
                   {kEqual, kSq, kDSq, 4.0, 0.0, 10.0, 1.0, 0.0, -kInf,
                    kSquareRange, kTwiceRange},
                   talvex::kRC1Uk, 2.0, 2.0},
        // x^2 <= 200 holds on all of [-10, 10].
        NlRefileCase{"UnchangedToSolve",
                   {kLess, kSq, kDSq, 200.0, -10.0, 10.0, 1.0, 0.0, -kInf,
                    kSquareRange, kTwiceRange},
                   talvex::kRC1NlTe, -10.0, 10.0}),
    [](const ::testing::TestParamInfo<NlRefileCase>& i) {
      return std::string(i.param.name);
    });

// x^2 + 1 = 0: the row's error goes to ErrMsg and the presolve ends
// infeasible with no pre-action and no TriOrd call; the next row waits.
TEST_F(RC1Nl, RowWithoutFeasibleValueEndsThePresolve) {
  const NlRow none{kEqual, kSq, kDSq, -1.0, -10.0, 10.0, 1.0, 0.0, -kInf,
                   kSquareRange, kTwiceRange};
  make({none, none}, talvex::kRC1Nl);
  ps().processrc1nl();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tpi().Return_Code, 1);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].text.substr(0, 45),
            "There is no feasible value within the bounds.");
  EXPECT_EQ(errs[0].text.find_first_not_of(' ', 45), std::string::npos);
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(tri.empty());
  EXPECT_EQ(tpi_f().DMin(1), -10.0);
  EXPECT_EQ(tpi_f().DMax(1), 10.0);
  EXPECT_EQ(cls(2), talvex::kRC1Nl);
}

// ---- processrc1nlte --------------------------------------------------------

struct SolveCase {
  const char* name;
  NlRow row;
  std::vector<int32_t> actions;
  int32_t row_class;  // afterwards (RRemoved when recorded)
  double x, tol;      // the column afterwards
  double slack;       // the slack afterwards
  int32_t evaluations;  // value calls after the row's base evaluation (-1: any)
  const char* line = nullptr;  // a documentation line written once
};

class RC1NlTe : public RC1Nl,
                public ::testing::WithParamInterface<SolveCase> {};

TEST_P(RC1NlTe, SolvesFromTheCurrentPoint) {
  const SolveCase& c = GetParam();
  make({c.row}, talvex::kRC1NlTe);
  ps().processrc1nlte();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tmi().Eval_Failed, 0);
  EXPECT_EQ(actions(), c.actions);
  EXPECT_EQ(cls(1), c.row_class);
  EXPECT_NEAR(tum_f().Xusr(1), c.x, c.tol);
  EXPECT_EQ(tum_f().Xusr(slack(1)), c.slack);
  if (c.evaluations >= 0) {
    EXPECT_EQ(value_calls(), 1 + c.evaluations);
  }
  if (c.line != nullptr) {
    EXPECT_EQ(count(c.line), 1);
  }
  EXPECT_EQ(tpi().PreUnique, 0);
  // The residual matches the column's value and the slack.
  EXPECT_NEAR(tum_f().Gres(1),
              c.row.f(tum_f().Xusr(1)) - c.row.rhs + tum_f().Xusr(slack(1)),
              1e-12);
}

// Flat below 0.99: every trial there has slope 0.
const auto kKnee = [](double x) { return x >= 0.99 ? x : 0.99; };
// |x| + 1: turns back at 0 with slopes of magnitude 1 on both sides, so
// the search for the turn narrows to a point without ever seeing it flat.
const auto kVee = [](double x) { return std::fabs(x) + 1.0; };
const auto kDVee = [](double x) { return x >= 0.0 ? 1.0 : -1.0; };
const auto kDKnee = [](double x) { return x >= 0.99 ? 1.0 : 0.0; };
const auto kFlatF = [](double x) { return 1e-6 * x; };
const auto kDFlatF = [](double) { return 1e-6; };
const auto kCube = [](double x) { return x * x * x; };
const auto kDCube = [](double x) { return 3.0 * x * x; };
const double kLog2 = std::log(2.0);

INSTANTIATE_TEST_SUITE_P(
    Table, RC1NlTe,
    ::testing::Values(
        SolveCase{"EqualSolved", {kEqual, kExpF, kExpF, 2.0, -5.0, 5.0, 3.0},
                  {kPretri}, talvex::kRRemoved, kLog2, 1e-8, 0.0, -1},
        SolveCase{"EqualSolvedUpwards",
                  {kEqual, kExpF, kExpF, 2.0, -5.0, 5.0, -4.0},
                  {kPretri}, talvex::kRRemoved, kLog2, 1e-8, 0.0, -1},
        // Solved within Eps already: recorded with no further evaluation,
        // or kept when the slope is below RTPIVT.
        SolveCase{"AlreadySolved", {kEqual, kSq, kDSq, 4.0, -5.0, 5.0, 2.0},
                  {kPretri}, talvex::kRRemoved, 2.0, 0.0, 0.0, 0},
        SolveCase{"AlreadySolvedFlat",
                  {kEqual, kFlatF, kDFlatF, 0.0, -5.0, 5.0, 0.0},
                  {}, talvex::kKeep, 0.0, 0.0, 0.0, 0},
        // An inequality is moved to where it holds and kept, slack at 0.
        SolveCase{"LessMovedAndKept",
                  {kLess, kExpF, kExpF, 2.0, -5.0, 5.0, 3.0},
                  {}, talvex::kKeep, kLog2, 1e-8, 0.0, -1},
        // An inequality its slack satisfies is left alone, slack included.
        SolveCase{"GreatrHeldBySlack",
                  {kGreatr, kExpF, kExpF, 0.001, -5.0, 5.0, 0.0, -0.5},
                  {}, talvex::kKeep, 0.0, 0.0, -0.5, 0},
        // A zero initial slope: the row is skipped untouched.
        SolveCase{"InitialSlopeTooSmall",
                  {kGreatr, kCube, kDCube, 1.0, -5.0, 5.0, 0.0, -3.0},
                  {}, talvex::kKeep, 0.0, 0.0, -3.0, 0,
                  "is too small. Skip the row"},
        // At its lower bound with the root below: no root between the
        // start and the bound proves nothing of the rest of the box, so
        // the row is kept, with a real slope as with a flat one.
        SolveCase{"AtBoundKept",
                  {kEqual, kExpF, kExpF, 0.001, 0.0, 5.0, 0.0},
                  {}, talvex::kKeep, 0.0, 0.0, 0.0, 0},
        SolveCase{"AtBoundFlatKept",
                  {kEqual, kFlatF, kDFlatF, -1e-3, 0.0, 5.0, 0.0},
                  {}, talvex::kKeep, 0.0, 0.0, 0.0, 0},
        // The bound reached on the way, the root beyond it: kept, and the
        // column back at its start, not left at a bound where the row
        // fails (the solve would start there).
        SolveCase{"BoundReachedKeptAtTheStart",
                  {kEqual, kExpF, kExpF, 1000.0, -5.0, 5.0, 0.0},
                  {}, talvex::kKeep, 0.0, 0.0, 0.0, -1},
        // |x| + 1 = 0 from 3: the turn at 0 is narrowed to a point where
        // the row still fails; kept, with the column back at its start.
        SolveCase{"TurnNarrowedKeptAtTheStart",
                  {kEqual, kVee, kDVee, 0.0, -10.0, 10.0, 3.0},
                  {}, talvex::kKeep, 3.0, 0.0, 0.0, -1},
        // Three weighted backtracks into the flat part: kept at the start.
        SolveCase{"BacktracksExhausted",
                  {kEqual, kKnee, kDKnee, 0.0, -5.0, 5.0, 1.0},
                  {}, talvex::kKeep, 1.0, 0.0, 0.0, 4}),
    [](const ::testing::TestParamInfo<SolveCase>& i) {
      return std::string(i.param.name);
    });

// The trials of the backtracks: the bound-limited Newton point, then the
// midpoint and the 3:1 and 5:1 points towards the start.
TEST_F(RC1Nl, BacktracksMidpointThenWeightedTowardsTheStart) {
  make({{kEqual, kKnee, kDKnee, 0.0, -5.0, 5.0, 1.0}}, talvex::kRC1NlTe);
  ps().processrc1nlte();
  const std::vector<double> t = value_points(1);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1], 0.0);
  EXPECT_EQ(t[2], 0.5);
  EXPECT_EQ(t[3], 0.875);
  EXPECT_DOUBLE_EQ(t[4], (5.0 + 0.875) / 6.0);
}

// A search that turns back before the row holds keeps the row with its
// column at the start; where the turning point nearly satisfies the row,
// it is kept there with a line saying so.
TEST_F(RC1Nl, TurningPointKeepsTheRowAtTheTurn) {
  // x^2 = -1 turns back at 0: a local minimum of the infeasibility is no
  // proof that the model is infeasible, so the row stays, from the start.
  make({{kEqual, kSq, kDSq, -1.0, -10.0, 10.0, 3.0}}, talvex::kRC1NlTe);
  ps().processrc1nlte();
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(cls(1), talvex::kKeep);
  EXPECT_EQ(tum_f().Xusr(1), 3.0);
  EXPECT_EQ(tum_f().Gres(1), 10.0);
  EXPECT_EQ(tpi().Return_Code, -1);
  EXPECT_EQ(count("cannot"), 0);

  TearDown();
  SetUp();
  // (x - 1)^2 + 1e-9 = 0 from 1.5: its minimum is within EpsTr of zero.
  const auto f = [](double x) { return (x - 1.0) * (x - 1.0) + 1e-9; };
  const auto df = [](double x) { return 2.0 * (x - 1.0); };
  make({{kEqual, f, df, 0.0, -10.0, 10.0, 1.5}}, talvex::kRC1NlTe);
  ps().processrc1nlte();
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(cls(1), talvex::kKeep);
  EXPECT_NEAR(tum_f().Xusr(1), 1.0, 1e-6);
  EXPECT_EQ(count("Initial value of variable"), 1);
  EXPECT_EQ(count("Xini="), 1);
}

// Rows sharing a column all go to RC1NlBad before any is solved; the
// column counters are clear afterwards. PreUnique goes off after the first
// row handled, and says so once.
TEST_F(RC1Nl, SharedColumnsAreSetAsideAndPreUniqueTurnsOff) {
  const NlRow r{kEqual, kExpF, kExpF, 2.0, -5.0, 5.0, 0.0};
  make({r, r, r, r}, talvex::kRC1NlTe, {1, 2, 1, 3});
  tmi().LOTRIA = 1;
  tpi().PreUnique = 1;
  ps().processrc1nlte();
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(cls(1), talvex::kRC1NlBad);
  EXPECT_EQ(cls(3), talvex::kRC1NlBad);
  EXPECT_EQ(cls(2), talvex::kRRemoved);
  EXPECT_EQ(cls(4), talvex::kRRemoved);
  EXPECT_EQ(tpi_f().Col2Order(1), 0);
  EXPECT_EQ(tpi().PreUnique, 0);
  EXPECT_EQ(count("PreUnique turned off at Row"), 1);
}

// A failing evaluation is the evaluation layer's to report: in the
// presolve it raises the stop level and the solve returns at once.
TEST_F(RC1Nl, EvaluationErrorStopsThePresolve) {
  NlRow r{kEqual, kExpF, kExpF, 2.0, -5.0, 5.0, 3.0};
  r.defined_from = 1.0;
  make({r}, talvex::kRC1NlTe);
  ps().processrc1nlte();
  EXPECT_EQ(tmi().StopLevel, 94);
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(count("Function Evaluation Errors during preprocessing."), 1);
}

}  // namespace
}  // namespace presolvetest
