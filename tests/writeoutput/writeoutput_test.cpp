// Final status mapping and delivery, driven with hand-built internal states
// that stand for each internal status, and the checks of the postsolve.
#include "writeoutput/writeoutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../host/test_host.h"
#include "../intusr/intmodel_fixture.h"
#include "constr/constr.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/postsolve.h"

namespace {

using namespace talvex;

// Two columns, two rows: row 1 = x1 + x2, row 2 = x2; the objective is x1.
// Column 1 sits at its lower bound 0, column 2 is basic; the slack of row 1
// is nonbasic at its lower bound, the slack of row 2 basic.
class Out : public inttest::IntModel {
 public:
  Out() : IntModel(2, {{{1, 1.0}}, {{1, 1.0}, {2, 1.0}}}) {
    Talvex_Model_Info& t = tmi();
    t.Callbacks[kStatus] = reinterpret_cast<HostRoutine>(&status_cb);
    t.Callbacks[kSolution] = reinterpret_cast<HostRoutine>(&solution_cb);
    const int tot = 4;
    allocate_rvec(t, tim::Work2, 2);
    allocate_rvec(t, tim::Work1, 2);
    allocate_rvec(t, tim::Rgre, tot);
    allocate_int(t, iin::MarkCol, tot);
    allocate_rvec(t, tum::Xmrg, tot);
    allocate_rvec(t, tum::Gres, 2);
    allocate_int(t, tum::Basc, tot);
    allocate_int(t, tum::Esta, tot);
    allocate_int(t, tum::Rowt, 2);
    for (RvecMember h : {tpi::DMin, tpi::DMax}) allocate_rvec(t, h, 2);
    for (IntMember h :
         {tpi::DMinFrom, tpi::DMaxFrom, tpi::Col2Order, tpi::Row2Order})
      allocate_int(t, h, 2);
    // The user Jacobian by rows, as the delivery finds it.
    allocate_int(t, tum::Stlr, 3);
    allocate_int(t, tum::Rcnu, 3);
    allocate_rvec(t, tum::RJac, 3);
    allocate_int(t, tum::Lnlr, 2);
    Talvex_Internal_Model_F& f = this->f();
    Talvex_User_Model_F& u = this->u();
    Talvex_Preproc_Info_F& p = *t.TPI_F;
    for (int j = 1; j <= tot; ++j) {
      f.Xmin(j) = f.Omin(j) = 0.0;
      f.Xmax(j) = f.Omax(j) = 10.0;
      f.XSol(j) = 0.0;
      f.ColAcc(j) = 1e-9;
      u.Xmin(j) = 0.0;
      u.Xmax(j) = 10.0;
    }
    f.XSol(2) = 1.0;
    f.Basc(1) = 0;
    f.Basc(2) = 2;
    f.Basc(3) = 0;
    f.Basc(4) = 2;
    f.Rgfr(1) = 1;
    f.Rgfr(2) = 3;
    // The objective is the nonbasic x1: the delivery evaluates its gradient
    // again, and without factors only a gradient on nonbasic columns can be
    // priced.
    m().NumObjNz = 1;
    m().Obj_Seq = 0;
    allocate_int(t, tim::ObjColU, 1);
    f.ObjColI(1) = 1;
    f.ObjColU(1) = 1;
    u.Stlr(1) = 1;
    u.Stlr(2) = 3;
    u.Stlr(3) = 4;
    u.Rcnu(1) = 1;
    u.Rcnu(2) = u.Rcnu(3) = 2;
    u.RJac(1) = u.RJac(2) = u.RJac(3) = 1.0;
    u.Lnlr(1) = 2;  // both rows linear
    u.Lnlr(2) = 1;
    for (int j = 1; j <= 2; ++j) {
      p.DMin(j) = 0.0;
      p.DMax(j) = 10.0;
      p.DMinFrom(j) = p.DMaxFrom(j) = 0;
      p.Col2Order(j) = p.Row2Order(j) = j;
      u.Rowt(j) = 2;
    }
    Talvex_User_Model& um = *t.TUM;
    um.NumNlNz = 1;  // not linear: no upgrade of a local status
    um.NegDir = 1;
    um.ObjRow = 0;
    um.ObjCol = 1;
    m().TotCol = tot;
    m().Tol_Feas = 1e-6;
    m().Stol_Opt = 1e-7;
    m().NoBasis = 0;
    t.Opt_Phase = 2;
  }

  // Deliver and return the callbacks in the order they came.
  void deliver() { writeoutput_(tmi()); }

  // Row 2 as the objective instead: its gradient is the one entry on the
  // row's slack (user column 4), made nonbasic in place of the slack of
  // row 1 so that no factors are needed.
  void objective_row_2() {
    tmi().TUM->ObjRow = 2;
    tmi().TUM->ObjCol = 4;
    f().ObjColI(1) = 4;
    f().ObjColU(1) = 4;
    f().Basc(3) = 2;
    f().Basc(4) = 0;
    f().Rgfr(2) = 4;
  }

  struct StatusCall {
    int mod, sol, iter;
    double obj;
  };
  std::vector<std::string> events;
  std::vector<StatusCall> statuses;
  std::vector<double> x_mrg, row_value, row_mrg;
  std::vector<int> x_basis, row_basis, row_status;
  int status_result = 0, solution_result = 0;

 private:
  static Out& me(void* u) {
    return static_cast<Out&>(*static_cast<inttest::IntModel*>(u));
  }
  static int status_cb(int mod, int sol, int iter, double obj, void* u) {
    Out& o = me(u);
    o.events.push_back("Status");
    o.statuses.push_back({mod, sol, iter, obj});
    return o.status_result;
  }
  static int solution_cb(const double*, const double* xm, const int* xb,
                         const int*, const double* rv, const double* rm,
                         const int* rb, const int* rs, int n, int m, void* u) {
    Out& o = me(u);
    o.events.push_back("Solution");
    o.x_mrg.assign(xm, xm + n);
    o.x_basis.assign(xb, xb + n);
    o.row_value.assign(rv, rv + m);
    o.row_mrg.assign(rm, rm + m);
    o.row_basis.assign(rb, rb + m);
    o.row_status.assign(rs, rs + m);
    return o.solution_result;
  }
};

struct StatusCase {
  int intstat, phase;
  bool square;
  int sol, mod;
};

// Readable case names: the padding after `square` would otherwise be
// printed as raw bytes and differ from build to build.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "IntStat " << c.intstat << " phase " << c.phase
      << (c.square ? " square" : "");
}

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, HostReceivesTheMappedStatusesOnceThenTheSolution) {
  const StatusCase& c = GetParam();
  Out o;
  Talvex_Model_Info& t = o.tmi();
  t.IntStat = c.intstat;
  t.Opt_Phase = c.phase;
  t.LSSQRS = c.square ? 1 : 0;
  o.m().Res_AbsMax = 1e-3;  // above Tol_Feas: a singular system is bad
  o.deliver();
  ASSERT_EQ(o.events, (std::vector<std::string>{"Status", "Solution"}));
  EXPECT_EQ(o.statuses[0].sol, c.sol);
  EXPECT_EQ(o.statuses[0].mod, c.mod);
  EXPECT_EQ(t.Delivered, 1);
  const bool internal_error = c.mod == 13 && c.sol == 13;
  EXPECT_EQ(t.Syserr != 0, internal_error);
  EXPECT_EQ(t.Usrerr, 0);
  // Nothing of the internal model outlives the delivery.
  EXPECT_EQ(t.TIM, nullptr);
  EXPECT_EQ(t.LUF, nullptr);
  EXPECT_EQ(t.TCI, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    IntStatByPhase, StatusTable,
    ::testing::Values(
        StatusCase{1, 2, false, 3, 7}, StatusCase{1, 1, false, 3, 6},
        StatusCase{1, 0, false, 3, 6}, StatusCase{2, 2, false, 4, 7},
        StatusCase{2, 1, true, 4, 5}, StatusCase{3, 2, false, 1, 2},
        StatusCase{4, 1, false, 1, 5}, StatusCase{5, 0, false, 4, 6},
        StatusCase{7, 2, false, 11, 7}, StatusCase{8, 0, false, 9, 13},
        StatusCase{25, 0, false, 9, 13}, StatusCase{9, 2, false, 1, 3},
        StatusCase{9, 1, false, 1, 5}, StatusCase{10, 0, false, 5, 6},
        StatusCase{11, 2, false, 5, 7}, StatusCase{12, 2, false, 1, 5},
        StatusCase{13, 2, true, 1, 16}, StatusCase{14, 1, true, 1, 5},
        StatusCase{15, 1, true, 1, 5}, StatusCase{16, 1, false, 5, 6},
        StatusCase{17, 2, false, 5, 7}, StatusCase{19, 1, false, 1, 5},
        StatusCase{21, 1, false, 1, 5}, StatusCase{22, 2, false, 2, 7},
        StatusCase{23, 2, false, 4, 7}, StatusCase{24, 2, false, 1, 2},
        // Normal ends of sub-models and unknown values are internal errors
        // and still deliver (13, 13).
        StatusCase{18, 2, false, 13, 13}, StatusCase{20, 2, false, 13, 13},
        StatusCase{0, 2, false, 13, 13}, StatusCase{31, 2, false, 13, 13}));

TEST(WriteOutput, UndefinedAndNoPointStatusesCallNoCallback) {
  for (int intstat : {26, 6}) {
    SCOPED_TRACE(intstat);
    Out o;
    o.tmi().IntStat = intstat;
    o.deliver();
    EXPECT_TRUE(o.events.empty());
    EXPECT_EQ(o.tmi().Delivered, 0);
    EXPECT_EQ(o.count_containing("The internal model status is undefined"),
              intstat == 26 ? 1 : 0);
  }
}

TEST(WriteOutput, InterruptFlagsAndLinearModelsUpgradeTheStatuses) {
  struct Case {
    int intstat, phase;
    bool iter_limit, interrupt, linear;
    int sol, mod;
  };
  const Case cases[] = {
      {1, 2, true, true, false, 8, 7},   // limit and host interrupt: 8
      {1, 2, false, true, false, 8, 7},  // host interrupt alone
      {3, 2, false, false, true, 1, 1},  // locally optimal linear: optimal
      {3, 1, false, false, true, 1, 4},  // locally infeasible linear: 4
  };
  for (const Case& c : cases) {
    Out o;
    Talvex_Model_Info& t = o.tmi();
    t.IntStat = c.intstat;
    t.Opt_Phase = c.phase;
    t.IterLimitReported = c.iter_limit;
    t.UserInterrupt = c.interrupt;
    if (c.linear) t.TUM->NumNlNz = 0;
    o.deliver();
    ASSERT_EQ(o.statuses.size(), 1u);
    EXPECT_EQ(o.statuses[0].sol, c.sol);
    EXPECT_EQ(o.statuses[0].mod, c.mod);
  }
}

TEST(WriteOutput, ShortColumnMarkArrayIsAnInternalErrorWithoutDelivery) {
  Out o;
  Talvex_Model_Info& t = o.tmi();
  t.IntStat = 3;
  deallocate_int(t, iin::MarkCol, true);
  allocate_int(t, iin::MarkCol, 3);  // TotCol is 4
  o.deliver();
  EXPECT_TRUE(o.events.empty());
  EXPECT_TRUE(o.has_line(" **** Fatal System Error Number 99981"));
  EXPECT_NE(t.Syserr, 0);
  EXPECT_EQ(t.Delivered, 0);
}

TEST(WriteOutput, NoDualRunReportsEveryEntrySuperAtEveryTraceLevel) {
  for (int lowrit : {0, 1}) {
    Out o;
    Talvex_Model_Info& t = o.tmi();
    t.IntStat = 7;  // intermediate: the status audit does not run
    t.LOWRIT = lowrit;
    o.u().Basc(1) = o.u().Basc(2) = o.u().Basc(3) = o.u().Basc(4) = 1;
    o.deliver();
    // Every entry of the model is filled from the internal state.
    EXPECT_EQ(o.x_basis, (std::vector<int>{3, 3})) << lowrit;
    EXPECT_EQ(o.row_basis, (std::vector<int>{3, 3})) << lowrit;
  }
}

// Marginals of one run in phase `phase` with direction neg_dir, the
// objective being x1 or row 2.
Out* run_direction(int neg_dir, int phase, bool objective_row) {
  Out* o = new Out;
  if (objective_row) o->objective_row_2();
  o->tmi().IntStat = 3;
  o->tmi().Opt_Phase = phase;
  // The gradient the iteration left, which the reduced gradients use: the
  // objective's in phase 2, one that does not depend on the direction in
  // phase 1.
  o->tmi().TUM->NegDir = phase == 2 ? neg_dir : 1;
  dobject_int(o->tmi());
  o->tmi().TUM->NegDir = neg_dir;
  o->deliver();
  return o;
}

TEST(WriteOutput,
     MaximisationNegatesEveryPhaseTwoMarginalAndZeroesTheObjectiveRow) {
  // The internal gradient of a maximised objective is the negated one; the
  // delivery negates the marginals back, so the host sees the marginals of
  // its own objective whichever the direction.
  std::unique_ptr<Out> lo(run_direction(1, 2, false)),
      hi(run_direction(-1, 2, false));
  ASSERT_EQ(lo->x_mrg.size(), 2u);
  ASSERT_EQ(hi->x_mrg.size(), 2u);
  EXPECT_NE(lo->x_mrg[0], 0.0);
  EXPECT_EQ(hi->x_mrg, lo->x_mrg);
  EXPECT_EQ(hi->row_mrg, lo->row_mrg);
  // The objective row's own marginal is a positive zero in either direction,
  // also when the row's gradient left a nonzero value there.
  std::unique_ptr<Out> lor(run_direction(1, 2, true)),
      hir(run_direction(-1, 2, true));
  ASSERT_EQ(hir->row_mrg.size(), 2u);
  ASSERT_EQ(lor->row_mrg.size(), 2u);
  EXPECT_EQ(lor->row_mrg[1], 0.0);
  EXPECT_FALSE(std::signbit(lor->row_mrg[1]));
  EXPECT_EQ(hir->row_mrg[1], 0.0);
  EXPECT_FALSE(std::signbit(hir->row_mrg[1]));
  // Ending in phase 1 the marginals are delivered as they are.
  std::unique_ptr<Out> lo1(run_direction(1, 1, false)),
      hi1(run_direction(-1, 1, false));
  EXPECT_EQ(hi1->x_mrg, lo1->x_mrg);
  EXPECT_EQ(hi1->row_mrg, lo1->row_mrg);
}

TEST(WriteOutput, SquareSystemReportsFreeColumnsBasicAndNoObjectiveOrMarginal) {
  Out o;
  Talvex_Model_Info& t = o.tmi();
  t.IntStat = 13;
  t.LSSQRS = 1;
  o.f().Xmax(1) = o.f().Xmin(1) = 0.0;  // column 1 fixed
  o.u().Xmrg(1) = 3.0;
  o.deliver();
  ASSERT_EQ(o.statuses.size(), 1u);
  EXPECT_EQ(o.statuses[0].obj, 0.0);
  EXPECT_EQ(o.x_basis, (std::vector<int>{0, 2}));
  EXPECT_EQ(o.row_basis, (std::vector<int>{2, 2}));
  EXPECT_EQ(o.x_mrg, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(o.row_mrg, (std::vector<double>{0.0, 0.0}));
}

TEST(WriteOutput,
     FailingStatusIsKeptAndFailingSolutionLeavesTheRunUndelivered) {
  struct Case {
    int status_result, solution_result;
    int usrerr;
    bool delivered;
  };
  const Case cases[] = {{5, 0, 5, true}, {0, 7, 7, false}, {5, 7, 5, false}};
  for (const Case& c : cases) {
    Out o;
    o.tmi().IntStat = 3;
    o.status_result = c.status_result;
    o.solution_result = c.solution_result;
    o.deliver();
    EXPECT_EQ(o.events, (std::vector<std::string>{"Status", "Solution"}));
    EXPECT_EQ(o.tmi().Usrerr, c.usrerr);
    EXPECT_EQ(o.tmi().Delivered, c.delivered ? 1 : 0);
    EXPECT_EQ(o.count_containing("Solution routine returned Error=7"),
              c.solution_result != 0 ? 1 : 0);
  }
}

// Row 2 (= x2 at 1) with a scaled residual of 1e-3 under a scale factor of
// 10: an unscaled residual of 1e-2.
TEST(WriteOutput, LargeUnscaledResidualWarnsAndBreaksTheRowAgainstItsSize) {
  struct Case {
    int intstat;
    double rhs;  // of row 2: 1e6 makes the row's size 1e6
    bool warned;
    int mod, sol, row2_status;  // row2_status -1: not looked at
  };
  const Case cases[] = {
      {3, 0.0, true, 6, 4, 2},     // 1e-2 against terms of 1: violated
      {3, 1e6, true, 2, 1, 0},     // 1e-2 against 1e6: holds
      {10, 0.0, false, 6, 5, -1},  // not feasible anyway: nothing to do
  };
  for (const Case& c : cases) {
    Out o;
    o.tmi().IntStat = c.intstat;
    o.u().Rhsv(2) = c.rhs;
    o.f().Gres(2) = 1e-3;
    o.f().Cscl(4) = 10.0;
    o.deliver();
    EXPECT_EQ(o.count_containing("Largest unscaled residual is"),
              c.warned ? 1 : 0);
    ASSERT_EQ(o.statuses.size(), 1u);
    EXPECT_EQ(o.statuses[0].mod, c.mod) << "IntStat " << c.intstat;
    EXPECT_EQ(o.statuses[0].sol, c.sol);
    ASSERT_EQ(o.row_status.size(), 2u);
    EXPECT_EQ(o.row_status[0], 0);
    if (c.row2_status >= 0) {
      EXPECT_EQ(o.row_status[1], c.row2_status);
    }
  }
}

// Row 2 holds at the point (zero residual) with a right-hand side `rhs`
// under a row scale factor `scale`: a scaled activity below the row
// tolerance is cleared only when it is small unscaled too.
TEST(WriteOutput, RowActivitySmallOnlyInScaledUnitsIsDeliveredAsItIs) {
  struct Case {
    double scale, rhs, delivered;
  };
  const Case cases[] = {
      {4294967296.0, -1.6, -1.6},  // scaled -3.7e-10: the row's value
      {1.0, -1e-8, 0.0},           // noise in both units: cleared
      {1.0, -1.6, -1.6},
  };
  for (const Case& c : cases) {
    Out o;
    o.tmi().IntStat = 3;
    o.u().Rhsv(2) = c.rhs;
    o.f().Cscl(4) = c.scale;
    o.deliver();
    ASSERT_EQ(o.row_value.size(), 2u);
    // Exact up to the scaling by a power of two and back.
    EXPECT_DOUBLE_EQ(o.row_value[1], c.delivered) << "scale " << c.scale;
    ASSERT_EQ(o.statuses.size(), 1u);
    EXPECT_EQ(o.statuses[0].mod, 2);
  }
}

// ---- derived-bound repair

// Row 1 = 2 x1 + 4 x2 derived both columns' lower bounds; both sit there.
class DerivedBounds : public Out {
 public:
  DerivedBounds() {
    Talvex_Model_Info& t = tmi();
    allocate_int(t, tum::Func, 2);
    allocate_int(t, tpi::DrvBndRowOrder, 1);
    Talvex_User_Model_F& uu = u();
    Talvex_Preproc_Info_F& p = *t.TPI_F;
    uu.Stlr(1) = 1;
    uu.Stlr(2) = 3;
    uu.Stlr(3) = 3;
    uu.Rcnu(1) = 1;
    uu.Rcnu(2) = 2;
    uu.RJac(1) = 2.0;
    uu.RJac(2) = 4.0;
    uu.Func(1) = uu.Func(2) = 0;
    t.TPI->NumRowOrder = 1;
    p.DrvBndRowOrder(1) = 1;
    t.TUM->ModSta = 2;
    for (int c = 1; c <= 2; ++c) {
      uu.Xmin(c) = 0.0;
      uu.Xmax(c) = 10.0;
      uu.Basc(c) = 0;
      p.DMinFrom(c) = 1;
    }
    uu.Basc(3) = 2;
    uu.Esta(3) = 0;
    uu.Xmrg(1) = 1.0;
    uu.Xmrg(2) = 2.0;
    uu.Xmrg(3) = 0.0;
  }
  // Column c at derived bound lo with width delta / |a_c|.
  void at_derived(int c, double lo, double delta) {
    u().Xusr(c) = lo;
    t_pf().DMin(c) = lo;
    t_pf().DMax(c) = lo + delta / std::abs(u().RJac(c));
  }
  Talvex_Preproc_Info_F& t_pf() { return *tmi().TPI_F; }
};

TEST(OriginalBounds, SmallTwinBoundsRepairOnTheLargerCoefficient) {
  DerivedBounds d;
  d.at_derived(1, 1.0, 0.5e-8);
  d.at_derived(2, 1.0, 0.9e-8);
  originalbounds(d.tmi());
  Talvex_User_Model_F& u = d.u();
  // Column 2 (coefficient 4) goes basic with a zero marginal; d = 2 / 4.
  EXPECT_EQ(u.Basc(2), 2);
  EXPECT_EQ(u.Xmrg(2), 0.0);
  EXPECT_DOUBLE_EQ(u.Xmrg(1), 1.0 - 0.5 * 2.0);
  EXPECT_DOUBLE_EQ(u.Xmrg(3), 0.5);
  EXPECT_EQ(u.Basc(3), 0);  // the slack with a positive marginal: Lower
  EXPECT_EQ(d.tmi().StopLevel, 0);
}

TEST(OriginalBounds, WideTwinBoundsAreReportedAndLeaveTheRowAlone) {
  DerivedBounds d;
  d.at_derived(1, 1.0, 2e-8);
  d.at_derived(2, 1.0, 2e-8);
  originalbounds(d.tmi());
  EXPECT_EQ(d.u().Basc(1), 0);
  EXPECT_EQ(d.u().Basc(2), 0);
  EXPECT_EQ(d.u().Xmrg(2), 2.0);
  EXPECT_EQ(
      d.count_containing("Found more than one critical derived bound in row"),
      1);
  EXPECT_EQ(d.count_containing("DeltaBound*Jac for"), 2);
}

TEST(OriginalBounds, BoundEqualToTheUserBoundIsNotCritical) {
  DerivedBounds d;
  d.u().Xusr(1) = d.u().Xusr(2) = 0.0;  // derived bounds 0 = user bounds
  originalbounds(d.tmi());
  EXPECT_EQ(d.u().Basc(1), 0);
  EXPECT_EQ(d.u().Basc(2), 0);
  EXPECT_EQ(d.u().Xmrg(1), 1.0);
}

// ---- status report

TEST(ReportSta, StatusesAreAuditedAgainstValuesAndMarginals) {
  struct Case {
    const char* name;
    int basc;
    double x, mrg;
    bool internal_at_bound;
    int basc_after;
    const char* summary;  // "" for none
  };
  const double tol_b = 1e-7, tol_r = 1e-7;
  const Case cases[] = {
      {"InsideTolerance", 0, 0.5 * tol_b, 0.0, false, 0, ""},
      {"OffBoundCounted", 0, 2 * tol_b, 0.0, false, 3, "value errors."},
      {"OffBoundInternallyAtBound", 0, 2 * tol_b, 0.0, true, 3, ""},
      {"SmallWrongMarginal", 0, 0.0, -5 * tol_r, false, 0, ""},
      {"WrongMarginal", 0, 0.0, -20 * tol_r, false, 0, "Marginal errors."},
      {"BasicWithMarginal", 2, 1.0, 2 * tol_r, false, 3, "Marginal errors."},
      {"Unknown", 4, 1.0, 0.0, false, 3, "Basis status = Unknown errors."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Out o;
    Talvex_Model_Info& t = o.tmi();
    t.TUM->ModSta = 2;
    Talvex_User_Model_F& u = o.u();
    for (int k = 1; k <= 4; ++k) {
      u.Basc(k) = 3;
      u.Xmrg(k) = 0.0;
    }
    u.Basc(1) = c.basc;
    u.Xusr(1) = c.x;
    u.Xmrg(1) = c.mrg;
    o.f().XSol(1) = c.internal_at_bound ? 0.0 : 1.0;
    o.f().Rgre(1) = c.mrg;
    reportsta(t);
    EXPECT_EQ(u.Basc(1), c.basc_after);
    const std::string s = c.summary;
    EXPECT_EQ(o.count_containing("**** ReportSta has reported"),
              s.empty() ? 0 : 1);
    if (!s.empty()) {
      EXPECT_EQ(o.count_containing(s), 1);
    }
  }
}

TEST(ReportSta, NothingHappensForUncheckedStatuses) {
  Out o;
  o.tmi().TUM->ModSta = 6;
  o.u().Basc(1) = 4;
  reportsta(o.tmi());
  EXPECT_EQ(o.u().Basc(1), 4);
  EXPECT_TRUE(o.lines().empty());
}

// ---- through the C interface: the presolve-decided route delivers

TEST(WriteOutputApi, SolutionFailureGivesMessageAndNegativeReturnCode) {
  for (tvtest::Conv conv : {tvtest::Conv::C, tvtest::Conv::Fortran}) {
    tvtest::TestHost h(conv, 0);
    h.set_model(tvtest::small_nlp(0));
    TVIDEF_ObjCon(h.cv(), 1);
    h.set_options({{"LSPRES", 0, 0, 1}});
    h.fail(tvtest::Cb::Solution, 1, 7);
    EXPECT_EQ(h.solve(), -7);
    EXPECT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.solutions.size(), 1u);
    bool found = false;
    for (const std::string& l : h.doc)
      found |= l.find("Solution routine returned Error=") != std::string::npos;
    EXPECT_TRUE(found);
  }
}

}  // namespace
