// The reports after the postsolve as the host's ErrMsg receives them.
#include <gtest/gtest.h>

#include <algorithm>

#include "../intusr/intmodel_fixture.h"
#include "utilities/memory.h"
#include "writeoutput/fills.h"

namespace {

using inttest::IntModel;

class Reports : public ::testing::TestWithParam<int> {
 protected:
  // Four internal rows, internal row i is user row 5 - i; two columns.
  void make(IntModel& fx) {
    auto& t = fx.tmi();
    for (int i = 1; i <= 4; ++i) t.TPI_F->Order2Row(i) = 5 - i;
    talvex::allocate_int(t, talvex::tum::Basc, 6);
    talvex::allocate_int(t, talvex::tum::Rowt, 4);
    for (int k = 1; k <= 6; ++k) fx.u().Basc(k) = 0;
    for (int r = 1; r <= 4; ++r) fx.u().Rowt(r) = 1;
  }
  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_P(Reports, LargestResidualsInDescendingOrderInHostRows) {
  const int base = GetParam();
  IntModel fx(4, {{{1, 1.0}}, {{2, 1.0}}}, 1, base);
  make(fx);
  auto& t = fx.tmi();
  t.LFLERR = 2;
  t.RTNWMA = 1e-7;
  // Rows 2 and 3 tie for the largest; row 1 is third, row 4 below the
  // tolerance.
  fx.f().Gres(1) = 1e-3;
  fx.f().Gres(2) = -5e-3;
  fx.f().Gres(3) = 5e-3;
  fx.f().Gres(4) = 1e-9;
  talvex::postsolve_reports(t);
  ASSERT_EQ(fx.errmsgs.size(), 2u);
  const int none = base - 1;
  // Internal rows 2 and 3 are user rows 3 and 2; the earlier row first.
  EXPECT_EQ(fx.errmsgs[0].row, 3 - 1 + base);
  EXPECT_EQ(fx.errmsgs[1].row, 2 - 1 + base);
  EXPECT_EQ(fx.errmsgs[0].col, none);
  EXPECT_EQ(trimmed(fx.errmsgs[0].text),
            "Sorted residual no 1 = 5.00000000E-03");
  EXPECT_EQ(trimmed(fx.errmsgs[1].text),
            "Sorted residual no 2 = 5.00000000E-03");
  EXPECT_TRUE(fx.has_line("  The 2 largest (scaled) residuals are:"));
  // The work vectors are freed after the report.
  EXPECT_EQ(t.TUM->GResMax.Storage, nullptr);
  EXPECT_EQ(t.TUM->Gindex, nullptr);
}

TEST_P(Reports, ResidualsBelowTheToleranceAreNotListed) {
  const int base = GetParam();
  IntModel fx(4, {{{1, 1.0}}, {{2, 1.0}}}, 1, base);
  make(fx);
  auto& t = fx.tmi();
  t.LFLERR = 3;
  t.RTNWMA = 1e-7;
  fx.f().Gres(1) = 1e-8;
  fx.f().Gres(4) = 2e-3;
  talvex::postsolve_reports(t);
  ASSERT_EQ(fx.errmsgs.size(), 1u);
  EXPECT_EQ(fx.errmsgs[0].row, 1 - 1 + base);
  EXPECT_TRUE(fx.has_line("  The 1 largest (scaled) residuals are:"));
}

TEST_P(Reports, FixedBasicAndSuperbasicReports) {
  const int base = GetParam();
  IntModel fx(4, {{{1, 1.0}}, {{2, 1.0}}}, 1, base);
  make(fx);
  auto& t = fx.tmi();
  auto& u = fx.u();
  u.Xmin(1) = u.Xmax(1) = 1.0;  // fixed and basic: reported
  u.Basc(1) = 2;
  u.Xmin(2) = 0.0;
  u.Xmax(2) = 5.0;  // basic but not fixed: silent
  u.Basc(2) = 2;
  u.Rowt(3) = 0;  // equality row at upper: reported
  u.Basc(2 + 3) = 1;
  u.Rowt(4) = 0;  // equality row at lower: silent
  t.TIM->NumSup = 2;
  fx.f().Rgfr(1) = 2;              // structural column 2
  fx.f().Rgfr(2) = fx.ncol() + 1;  // slack of internal row 1 (user row 4)
  t.LSPFBS = 1;
  t.LSPSBS = 1;
  talvex::postsolve_reports(t);
  ASSERT_EQ(fx.errmsgs.size(), 4u);
  const int none = base - 1;
  EXPECT_EQ(fx.errmsgs[0].col, 1 - 1 + base);
  EXPECT_EQ(trimmed(fx.errmsgs[0].text), "Fixed Basic Variable.");
  EXPECT_EQ(fx.errmsgs[1].row, 3 - 1 + base);
  EXPECT_EQ(trimmed(fx.errmsgs[1].text), "Fixed Slack is Basic.");
  EXPECT_EQ(fx.errmsgs[2].col, 2 - 1 + base);
  EXPECT_EQ(fx.errmsgs[2].row, none);
  EXPECT_EQ(trimmed(fx.errmsgs[2].text), "The Variable is Superbasic.");
  EXPECT_EQ(fx.errmsgs[3].row, 4 - 1 + base);
  EXPECT_EQ(trimmed(fx.errmsgs[3].text), "The Slack is Superbasic.");
}

TEST_P(Reports, NothingWithTheOptionsOffOrAfterAStop) {
  const int base = GetParam();
  IntModel fx(4, {{{1, 1.0}}, {{2, 1.0}}}, 1, base);
  make(fx);
  auto& t = fx.tmi();
  fx.f().Gres(1) = 1.0;
  fx.u().Xmin(1) = fx.u().Xmax(1) = 1.0;
  fx.u().Basc(1) = 2;
  t.TIM->NumSup = 1;
  talvex::postsolve_reports(t);
  EXPECT_TRUE(fx.errmsgs.empty());
  t.LSPFBS = t.LSPSBS = 1;
  t.StopLevel = 1;
  talvex::postsolve_reports(t);
  EXPECT_TRUE(fx.errmsgs.empty());
}

INSTANTIATE_TEST_SUITE_P(Bases, Reports, ::testing::Values(0, 1));

}  // namespace
