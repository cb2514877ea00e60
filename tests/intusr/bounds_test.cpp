// Column bounds of the internal model (derived bounds, relaxation, pre- and
// post-actions, scaling, errors) and the rim: start point, restart point,
// statuses, scale factors and NoBounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "intusr/build.h"
#include "intusr/intusr_fixture.h"
#include "utilities/memory.h"

namespace {

using intusrtest::kLinear;
using intusrtest::UserModel;

// Used with either sign as a column's missing bound: the NoBounds cases expect a column in [-1e15,
// 1e15] to count as unbounded.
constexpr double kFree = 1e15;

// Five columns, four rows. Rows: pre 4 | full 1, 2 | definition 3.
// Columns: pre 5 | full 1, 2, 3 | defined 4. Internal column j is user
// column j. Column c has user bounds [-10c, 10c]; row r's slack [r, r].
UserModel small_model() {
  UserModel u(5, 4);
  for (int32_t c = 1; c <= 5; ++c) {
    // One linear element per column, in row 1 + c % 4: columns 1 to 5 land in rows 2, 3, 4, 1, 2,
    // so no row is empty.
    u.cols[c - 1] = {{1 + (c % 4), kLinear, 1.0}};
    u.xmin[c - 1] = -10.0 * c;
    u.xmax[c - 1] = 10.0 * c;
    u.xusr[c - 1] = 0.5 * c;
    u.basc[c - 1] = c % 4;
  }
  // The xmin, xmax, xusr and basc vectors hold the five columns first and then the four slacks, so
  // row r sits at zero-based index 5 + r - 1. The slack value 100 lies outside [r, r] on purpose
  // for the rim tests: a slack that was copied without being clipped shows up at once.
  for (int32_t r = 1; r <= 4; ++r) {
    u.xmin[5 + r - 1] = r;
    u.xmax[5 + r - 1] = r;
    u.xusr[5 + r - 1] = 100.0;
    u.basc[5 + r - 1] = 2;
    u.gres[r - 1] = 0.25 * r;
  }
  return u;
}

// Sets up an internal model by hand, without u2i_size, so that u2i_bounds can be called directly.
// The helpers are public because the case tables' lambdas reach them through a BoundsTest
// reference; protected access from a TEST_F body works only through that test's own class.
class BoundsTest : public intusrtest::IntusrFixture {
 protected:
  void SetUp() override {
    IntusrFixture::SetUp();
    load(small_model());
    set_orders({4, 1, 2, 3}, {1, 2, 2, 2, 1, 0}, {5, 1, 2, 3, 4},
               {1, 3, 3, 3, 1, 0});
    tim().Model_Type = 3;
    tim().NumRow = 2;
    tim().NumCol = 3;
    // Three columns plus two row slacks; each vector allocated below has this length, with the
    // slacks at 4 and 5.
    tim().TotCol = 5;
    auto& f = tim_f();
    talvex::allocate_rvec(tmi(), talvex::tim::Xmin, 5);
    talvex::allocate_rvec(tmi(), talvex::tim::Xmax, 5);
    talvex::allocate_rvec(tmi(), talvex::tim::Omin, 5);
    talvex::allocate_rvec(tmi(), talvex::tim::Omax, 5);
    talvex::allocate_rvec(tmi(), talvex::tim::Cscl, 5);
    // Unit scales make a scaled call equal to an unscaled one until a test changes them.
    for (int32_t j = 1; j <= 5; ++j) f.Cscl(j) = 1.0;
  }

 public:
  using IntusrFixture::tpi_f;
  // Pre-actions: kinds with their integer and real data.
  void pre_actions(const std::vector<int32_t>& kinds,
                   const std::vector<int32_t>& idata,
                   const std::vector<double>& ddata) {
    // The integer and real data are running streams shared by all the actions, not indexed by
    // action. With idata {2, 5, 3} and ddata {3.5, 1, -2, 2}, column 2 gets 3.5, column 5 uses up
    // 1, and column 3 gets -2 and 2; if column 5 did not use up its entry, column 3 would read 1
    // and -2.
    auto& p = tpi();
    p.NumPreAction = static_cast<int32_t>(kinds.size());
    fill_int(talvex::tpi::PreActionlist, kinds);
    fill_int(talvex::tpi::PreActionIData, idata);
    fill_real(talvex::tpi::PreActionDData, ddata);
  }
  void post_actions(const std::vector<int32_t>& kinds,
                    const std::vector<int32_t>& idata,
                    const std::vector<double>& ddata, int32_t pen_rows) {
    auto& p = tpi();
    // The last pen_rows actions form the penalty part: three kinds with pen_rows 1 give a total of
    // 3 and NumPostAction 2. Actions must therefore be listed with the penalty ones last.
    p.TotPostAction = static_cast<int32_t>(kinds.size());
    p.NumPostAction = p.TotPostAction - pen_rows;
    fill_int(talvex::tpi::PstActionList, kinds);
    fill_int(talvex::tpi::PstActionIData, idata);
    fill_real(talvex::tpi::PstActionDData, ddata);
  }
  void fill_int(talvex::IntMember m, const std::vector<int32_t>& v) {
    // At least one element is allocated, so an empty list still has a valid view; the count set by
    // the caller, not the vector's length, tells how many actions exist. Views are one-based,
    // hence k + 1.
    talvex::allocate_int(tmi(), m,
                         std::max<int32_t>(1, static_cast<int32_t>(v.size())));
    const talvex::IView view = *talvex::member_slot(tmi(), m).view;
    for (size_t k = 0; k < v.size(); ++k) view(k + 1) = v[k];
  }
  void fill_real(talvex::RvecMember m, const std::vector<double>& v) {
    talvex::allocate_rvec(tmi(), m,
                          std::max<int32_t>(1, static_cast<int32_t>(v.size())));
    const talvex::RView view = *talvex::member_slot(tmi(), m).view;
    for (size_t k = 0; k < v.size(); ++k) view(k + 1) = v[k];
  }
  // Only the three structural columns; the slack bounds at 4 and 5 are left out.
  std::vector<double> lower() {
    return {tim_f().Xmin(1), tim_f().Xmin(2), tim_f().Xmin(3)};
  }
  std::vector<double> upper() {
    return {tim_f().Xmax(1), tim_f().Xmax(2), tim_f().Xmax(3)};
  }
};

// prepare runs after the fixture is rebuilt and before u2i_bounds; clears_no_bounds tells whether
// the call must reset a NoBounds flag that was set beforehand.
struct BoundsCase {
  const char* name;
  std::function<void(BoundsTest&)> prepare;
  double relaxation;
  std::vector<double> lower, upper;
  bool clears_no_bounds;
};

TEST_F(BoundsTest, BoundsFollowDerivedBoundsActionsAndRelaxation) {
  const std::vector<BoundsCase> cases = {
      {"user bounds",
       [](BoundsTest&) {},
       0.0,
       {-10, -20, -30},
       {10, 20, 30},
       false},
      {"derived from rows, never relaxed",
       [](BoundsTest& t) {
         t.tpi_f().DMin(1) = -5.0;
         // A nonzero source row marks the bound as derived from that row, and such a bound stays
         // exact: -5 is expected although the relaxation is 0.5.
         t.tpi_f().DMinFrom(1) = 2;
         t.tpi_f().DMax(2) = 7.0;
         t.tpi_f().DMaxFrom(2) = 1;
       },
       0.5,
       {-5, -20, -30},
       {10, 7, 30},
       false},
      {"relaxed within the user bounds",
       [](BoundsTest& t) {
         // No source row is set here, so both bounds move outward: -4 becomes -4 - 0.5 * 4 = -6,
         // and 0.5 becomes 0.5 + 0.5 * 1 = 1, which fits a step of relaxation times max(1,
         // |bound|). Columns 1 and 2 stay at their user bounds, which cap the relaxation.
         t.tpi_f().DMin(3) = -4.0;
         t.tpi_f().DMax(3) = 0.5;
       },
       0.5,
       {-10, -20, -6},
       {10, 20, 1.0},
       false},
      {"implied bounds of the pre-actions",
       [](BoundsTest& t) {
         // Column 5 is pre-triangular: its datum is consumed, not applied.
         t.pre_actions({1, 5, 2, 6, 7, 18}, {2, 5, 3}, {3.5, 1.0, -2.0, 2.0});
       },
       0.0,
       {-10, 3.5, -2},
       {10, 20, 2},
       true},
      {"two-variable post-actions outside the penalty part",
       [](BoundsTest& t) {
         // Kind 7 takes the integer 99, and each kind 4 takes two integers and two reals. The
         // first bounds column 3 to [1.5, 2.5]; the second, for column 1, is in the penalty part
         // and must not show in the full model.
         t.post_actions({7, 4, 4}, {99, 3, 0, 1, 0}, {1.5, 2.5, -1.0, 1.0}, 1);
       },
       0.0,
       {-10, -20, 1.5},
       {10, 20, 2.5},
       true},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once, so each case tears down first and rebuilds; otherwise
    // derived bounds and actions of the previous case would carry over. The last rebuild is left
    // to gtest's own TearDown.
    TearDown();
    SetUp();
    c.prepare(*this);
    // Preset so that a cleared flag can only come from the call under test.
    tim().NoBounds = 1;
    talvex::u2i_bounds(tmi(), c.relaxation, 0);
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(lower(), c.lower);
    EXPECT_EQ(upper(), c.upper);
    for (int32_t j = 1; j <= 3; ++j) {
      EXPECT_EQ(tim_f().Omin(j), tim_f().Xmin(j));
      EXPECT_EQ(tim_f().Omax(j), tim_f().Xmax(j));
    }
    EXPECT_EQ(tim().NoBounds == 0, c.clears_no_bounds);
  }
}

TEST_F(BoundsTest, PenaltyPostActionsApplyOnlyBelowTheFullModel) {
  post_actions({7, 4, 4}, {99, 3, 0, 1, 0}, {1.5, 2.5, -1.0, 1.0}, 1);
  // The same data as in the full model case, but now the penalty action counts too and column 1
  // narrows to [-1, 1].
  tim().Model_Type = 2;
  talvex::u2i_bounds(tmi(), 0.0, 0);
  EXPECT_EQ(lower(), (std::vector<double>{-1, -20, 1.5}));
  EXPECT_EQ(upper(), (std::vector<double>{1, 20, 2.5}));
}

TEST_F(BoundsTest, ScaledBoundsAreDividedByTheColumnScale) {
  // The scale divides: 10 / 4 = 2.5 for column 1 and 20 / 0.125 = 160 for column 2. The last
  // argument of u2i_bounds turns the scaling on.
  tim_f().Cscl(1) = 4.0;
  tim_f().Cscl(2) = 0.125;
  tim_f().Cscl(3) = 1.0;
  talvex::u2i_bounds(tmi(), 0.0, 1);
  EXPECT_EQ(lower(), (std::vector<double>{-2.5, -160, -30}));
  EXPECT_EQ(upper(), (std::vector<double>{2.5, 160, 30}));
  EXPECT_EQ(tim_f().Omin(2), -160.0);
  EXPECT_EQ(tim_f().Omax(1), 2.5);
}

struct ErrorCase {
  const char* name;
  std::vector<int32_t> pre_kinds, post_kinds;
  const char* line;
  int number;
};

TEST_F(BoundsTest, UnexpectedActionKindsAreInternalErrors) {
  const ErrorCase cases[] = {
      {"infeasibility left in the pre-triangle",
       {1, 14},
       {},
       " U2I_Bounds: Pretriangular PreActionType=PreTriaInfeasL  should not "
       "appear here.",
       99991},
      {"unknown pre-action",
       {19},
       {},
       " U2I_Bounds: Pretriangular PreActionType=          19  is not "
       "recognized.",
       99992},
      {"unknown post-action",
       {},
       {1, 11},
       " U2I_Bounds: Posttriangular PostActionType=          11  is not "
       "recognized.",
       99993},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Both lists are set even when empty, so a count of zero keeps the other list from interfering
    // and only the intended kind can raise the error.
    pre_actions(c.pre_kinds, {}, {});
    post_actions(c.post_kinds, {}, {}, 0);
    talvex::u2i_bounds(tmi(), 0.0, 0);
    EXPECT_TRUE(has_line(c.line));
    EXPECT_TRUE(syserr(c.number));
  }
}

// ---- the rim

class RimTest : public BoundsTest {
 protected:
  void SetUp() override {
    // The rim sizes its vectors itself: start from an empty internal model.
    intusrtest::IntusrFixture::SetUp();
    UserModel u = small_model();
    u.xmin[0] = -kFree;  // column 1 free
    u.xmax[0] = kFree;
    u.xmin[1] = 2.0;  // column 2 in [2, 5], host value 1.0
    u.xmax[1] = 5.0;
    u.xusr[1] = 1.0;
    u.xmin[2] = -5.0;  // column 3 in [-5, -1], host initial value -3
    u.xmax[2] = -1.0;
    // Column 5 is given an initial value of 42 as well, to show that a pre-triangular column
    // ignores it and keeps 7.
    u.init_cols = {3, 5};
    u.init_vals = {-3.0, 42.0};
    u.xusr[4] = 7.0;          // pre-triangular column keeps its value
    u.xmin[5 + 1 - 1] = 1.0;  // row 1 slack in [1, 2]
    u.xmax[5 + 1 - 1] = 2.0;
    load(u);
    set_orders({4, 1, 2, 3}, {1, 2, 2, 2, 1, 0}, {5, 1, 2, 3, 4},
               {1, 3, 3, 3, 1, 0});
    tim().NumRow = 2;
    tim().NumCol = 3;
    tim().TotCol = 5;
  }
  std::vector<double> xsol() {
    std::vector<double> x;
    for (int32_t j = 1; j <= 5; ++j) x.push_back(tim_f().XSol(j));
    return x;
  }
};

TEST_F(RimTest, LinearFeasibilityStartsFromZeroProjectedOnTheBounds) {
  tim().Model_Type = 1;
  // Zero projected on a range ending at -2 gives -2, so the expected start shows that derived
  // bounds are used, not just the user's.
  tpi_f().DMax(1) = -2.0;  // a derived bound clips the free column
  tpi_f().DMaxFrom(1) = 1;
  talvex::u2i_rim(tmi());
  EXPECT_TRUE(no_syserr());
  const auto& x = tum_f().Xusr;
  EXPECT_EQ(x(1), -2.0);
  EXPECT_EQ(x(2), 2.0);   // positive lower bound
  EXPECT_EQ(x(3), -3.0);  // host initial value
  EXPECT_EQ(x(4), 0.0);   // defined column: projection of zero
  EXPECT_EQ(x(5), 7.0);   // pre-triangular: untouched, initial value too
  // The slack's host value 100 plays no part: zero projected on [1, 2] gives 1, and on row 2's [2,
  // 2] gives 2.
  EXPECT_EQ(x(5 + 1), 1.0);
  EXPECT_EQ(x(5 + 2), 2.0);
  // Internal slacks 4, 5 are rows 1, 2.
  EXPECT_EQ(xsol(), (std::vector<double>{-2.0, 2.0, -3.0, 1.0, 2.0}));
  for (int32_t j = 1; j <= 5; ++j) EXPECT_EQ(tim_f().Cscl(j), 1.0);
  EXPECT_EQ(tim_f().Basc(1), 1);
  EXPECT_EQ(tim_f().Basc(4), 2);
  EXPECT_EQ(tim_f().Gres(1), 0.25);
  EXPECT_EQ(tim_f().Gres(2), 0.5);
  EXPECT_EQ(tim_f().Omin(4), 1.0);
  EXPECT_EQ(tim_f().Omax(4), 2.0);
}

TEST_F(RimTest, FullModelStartsFromTheHostPointClippedToTheBounds) {
  tim().Model_Type = 3;
  talvex::u2i_rim(tmi());
  // Column 1 keeps 0.5, column 2 rises from 1 to 2, and column 3 falls from 1.5 to -1, its host
  // initial value -3 being ignored here. Both slacks come down from 100 to 2.
  EXPECT_EQ(xsol(), (std::vector<double>{0.5, 2.0, -1.0, 2.0, 2.0}));
  EXPECT_EQ(tum_f().Xusr(2), 1.0);  // the user point is not changed
}

TEST_F(RimTest,
       RestartOfLinearFeasibilityUsesTheStoredPointWithinDerivedBounds) {
  tim().Model_Type = 1;
  tim().LinFeasSaved = 1;
  tmi().XusrCurrent = 1;
  talvex::allocate_rvec(tmi(), talvex::tim::XLinFeas, 5);
  const double saved[] = {9.0, 3.0, -4.0, 1.5, 1.75};
  for (int32_t j = 1; j <= 5; ++j) tim_f().XLinFeas(j) = saved[j - 1];
  tpi_f().DMax(1) = 6.0;
  tpi_f().DMaxFrom(1) = 2;
  talvex::u2i_rim(tmi());
  // Column 1 is clipped from 9 to its derived bound 6, and column 3 keeps the stored -4 rather
  // than the host initial value -3. The slacks are taken as stored, even 1.75 for row 2 with
  // bounds [2, 2].
  EXPECT_EQ(xsol(), (std::vector<double>{6.0, 3.0, -4.0, 1.5, 1.75}));
  EXPECT_EQ(tmi().XusrCurrent, 0);
}

struct NoBoundsCase {
  const char* name;
  int32_t type;
  bool bounded_column, inequality_row, strong_bound;
  bool expect;
};

TEST_F(RimTest, NoBoundsHoldsOnlyForEqualitiesAndUnboundedColumns) {
  const NoBoundsCase cases[] = {
      {"free columns, equality rows", 1, false, false, false, true},
      {"a bounded column", 1, true, false, false, false},
      {"an inequality row", 1, false, true, false, false},
      {"full model, bounds not strong", 3, true, false, false, true},
      {"full model, a strong bound", 3, true, false, true, false},
  };
  for (const NoBoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto& u = tum_f();
    // Every column is freed, since SetUp leaves several bounded, and the derived bounds are reset
    // to match; column 2 is the only one a case may bound.
    for (int32_t k = 1; k <= 5; ++k) {
      u.Xmin(k) = c.bounded_column && k == 2 ? 0.0 : -kFree;
      u.Xmax(k) = kFree;
      tpi_f().DMin(k) = u.Xmin(k);
      tpi_f().DMax(k) = kFree;
    }
    u.Xmin(5 + 1) = 1.0;
    // SetUp gives this slack the range [1, 2], so it must be closed to [1, 1] for the row to count
    // as an equality.
    u.Xmax(5 + 1) = c.inequality_row ? 2.0 : 1.0;
    // Matters only in the full model cases: there the lower bound 0 of column 2 ends NoBounds only
    // when marked strong, while in the linear feasibility model it does so unmarked.
    tpi_f().StrMin(2) = c.strong_bound;
    tim().Model_Type = c.type;
    talvex::u2i_rim(tmi());
    EXPECT_EQ(tim().NoBounds != 0, c.expect);
  }
}

}  // namespace
