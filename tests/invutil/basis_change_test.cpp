// The basis-change record, the degenerate-column list, the column
// accuracies and the phase-0 incoming candidates on a small internal model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "invutil/basis_change.h"
#include "updtinv/updtinv.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;
using lutest::line;

// Three rows, four structural columns; columns 1 and 2 and the slack of row
// 3 (column 7) are basic.
BasisModel small_model() {
  BasisModel b;
  b.m = 3;
  b.columns = {{{1, 2.0}, {2, -0.05}},
               {{2, 3.0}, {3, 1.0}},
               {{1, 0.02}, {3, -0.01}},
               {}};
  b.basic_columns = {1, 2};
  b.basic_slacks = {3};
  return b;
}

class BasisBookkeeping : public lutest::LuFixture {
 protected:
  void SetUp() override {
    LuFixture::SetUp();
    build(small_model());
    using namespace talvex;
    allocate_int(tmi(), tim::DegCol, 4);
    allocate_rvec(tmi(), tim::DegBnd, 4);
    allocate_int(tmi(), tim::DegStack, 4);
    allocate_int(tmi(), tim::Rgfr, 4);
    allocate_rvec(tmi(), tim::USol, 3);
    for (int32_t j = 1; j <= 7; ++j) tmi().TIM_F->ColAcc(j) = 1e-6;
  }
  std::vector<int32_t> degcol() {
    const auto& f = *tmi().TIM_F;
    return std::vector<int32_t>(f.DegCol.at(1),
                                f.DegCol.at(tmi().TIM->NumDegVar + 1));
  }
};

TEST_F(BasisBookkeeping, RecordBasisChangeChecksInOrder) {
  const struct {
    int32_t in, out, error;
    std::string text;
  } cases[] = {
      {0, 99, 987,
       line({"** Error in RecordBasisChange. Entering column", 0,
        " is out of range."})},
      {8, 1, 987,
       line({"** Error in RecordBasisChange. Entering column", 8,
        " is out of range."})},
      {3, 0, 986,
       line({"** Error in RecordBasisChange. Leaving column", 0,
        " is out of range."})},
      {3, 4, 985,
       line({"** Error in RecordBasisChange. Leaving column", 4, " has Basc=", 0})},
      {2, 1, 984,
       line({"** Error in RecordBasisChange. Entering column", 2, " has Basc=",
        2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TearDown();
    lines_.all.clear();
    SetUp();
    const std::vector<int32_t> basc(tmi().TIM_F->Basc.at(1),
                                    tmi().TIM_F->Basc.at(8));
    talvex::recordbasischange(tmi(), c.in, c.out);
    EXPECT_TRUE(syserr(c.error));
    EXPECT_TRUE(has_line(c.text)) << dump();
    EXPECT_EQ(std::vector<int32_t>(tmi().TIM_F->Basc.at(1),
                                   tmi().TIM_F->Basc.at(8)),
              basc);
  }
}

TEST_F(BasisBookkeeping, RecordBasisChangeSetsTheTwoStatuses) {
  auto& f = *tmi().TIM_F;
  f.Basc(3) = 1;  // at its upper bound before entering
  talvex::recordbasischange(tmi(), 3, 1);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(f.Basc(3), 2);
  EXPECT_EQ(f.Basc(1), 0);
  EXPECT_EQ(tmi().TIM->NumDegVar, 0);  // degeneracy breaking is off
  EXPECT_TRUE(lines().empty());
}

TEST_F(BasisBookkeeping, EnteringColumnAtABoundJoinsTheDegenerateList) {
  auto& tim = *tmi().TIM;
  auto& f = *tmi().TIM_F;
  tim.Degenerate = 1;
  f.XSol(3) = -10.0;  // at its lower bound
  talvex::recordbasischange(tmi(), 3, 1);
  EXPECT_EQ(degcol(), std::vector<int32_t>{-3});
  EXPECT_EQ(f.DegBnd(1), 0.0);
  // Leaving its bound removes it again.
  f.XSol(3) = 0.5;
  talvex::testdegenerate(tmi(), f.XSol, 3, true, true);
  EXPECT_TRUE(degcol().empty());
}

TEST_F(BasisBookkeeping, DegenerateListAddsRemovesAndKeepsLevels) {
  auto& tim = *tmi().TIM;
  auto& f = *tmi().TIM_F;
  f.XSol(3) = 10.0;  // upper
  f.XSol(4) = -10.0; // lower
  f.XSol(5) = 0.0;   // interior
  // Search off: an entry is appended even when the column is listed.
  talvex::testdegenerate(tmi(), f.XSol, 3, false, true);
  talvex::testdegenerate(tmi(), f.XSol, 3, false, true);
  talvex::testdegenerate(tmi(), f.XSol, 5, false, true);
  EXPECT_EQ(degcol(), (std::vector<int32_t>{3, 3}));
  // A listed column still at its bound stays with its factor.
  f.DegBnd(1) = 1.5;
  talvex::testdegenerate(tmi(), f.XSol, 3, true, false);
  EXPECT_EQ(degcol(), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(f.DegBnd(1), 1.5);
  // Removal with a level boundary above the hole: the boundary entry fills
  // the hole, the last entry fills the boundary's place.
  talvex::testdegenerate(tmi(), f.XSol, 4, false, true);  // entry 3: -4
  tim.DegLevel = 2;
  f.DegStack(2) = 2;
  f.XSol(3) = 0.0;  // column 3 left its bound
  talvex::testdegenerate(tmi(), f.XSol, 3, true, true);
  EXPECT_EQ(degcol(), (std::vector<int32_t>{3, -4}));
  EXPECT_EQ(f.DegStack(2), 1);
}

TEST_F(BasisBookkeeping, RandomBoundFactorsFollowTheGenerator) {
  auto& f = *tmi().TIM_F;
  f.XSol(3) = 10.0;
  f.XSol(4) = 10.0;
  talvex::testdegenerate(tmi(), f.XSol, 3, false, false);
  talvex::testdegenerate(tmi(), f.XSol, 4, false, false);
  int64_t x = 12345;
  for (int k = 1; k <= 2; ++k) {
    x = (1027 * x + 25) % (1 << 20);
    EXPECT_DOUBLE_EQ(f.DegBnd(k),
                     1.0 + static_cast<double>(static_cast<float>(x) /
                                               static_cast<float>(1 << 20)));
  }
}

TEST_F(BasisBookkeeping, FullDegenerateListRefusesTheEntry) {
  auto& tim = *tmi().TIM;
  auto& f = *tmi().TIM_F;
  f.XSol(3) = 10.0;
  for (int k = 0; k < 5; ++k)
    talvex::testdegenerate(tmi(), f.XSol, 3, false, true);
  EXPECT_EQ(tim.NumDegVar, 4);
  EXPECT_TRUE(has_line(" **** Non-Fatal Internal Error Number   988")) << dump();
  EXPECT_EQ(tmi().StopLevel, 0);
}

TEST_F(BasisBookkeeping, TurnoffKeepsThePivotToleranceOnlyAfterANewBasis) {
  auto& tim = *tmi().TIM;
  for (bool new_basis : {true, false}) {
    tim.Degenerate = 1;
    tim.DegenMtd = 1;
    tim.NumDegVar = 3;
    tim.NumDegIter = 7;
    tim.DegLevel = 4;
    tim.Tol_Piv_Deg = 1e-3;
    tim.NewBasis = new_basis;
    talvex::turnoff_degeneracy(tmi());
    EXPECT_EQ(tim.Degenerate, 0);
    EXPECT_EQ(tim.DegenMtd, 0);
    EXPECT_EQ(tim.NumDegVar, 0);
    EXPECT_EQ(tim.NumDegIter, 0);
    EXPECT_EQ(tim.DegLevel, 1);
    EXPECT_EQ(tim.Tol_Piv_Deg, new_basis ? 1e-3 : 0.0);
  }
}

TEST_F(BasisBookkeeping, ColumnAccuraciesByBothRules) {
  auto& t = tmi();
  auto& tim = *t.TIM;
  auto& f = *t.TIM_F;
  t.RTNWMI = 4e-10;
  tim.Tol_Feas = 1e-6;
  tim.Res_AbsMax = 1e-4;
  tim.Object_Tol = 1e-8;
  tim.Tol_Feas_Slack = 1e-5;
  f.USol(1) = 4.0;
  f.USol(2) = -1e-9;
  f.USol(3) = 0.5;
  struct Case {
    int32_t phase;
    double tol_feas;
    std::vector<double> want;
  };
  // Feasibility rule: R3 = 0.1 max(min(0.1 Res_AbsMax, Tol_Feas), RTNWMI).
  const double r3f = 0.1 * 1e-6;
  // Objective rule, phase 2: R1 = Object_Tol / Tol_Feas, R2 = 0.1 R1,
  // R3 = 0.1 Object_Tol; an element counts |a| max(|u_i|, R1), so the 3.0
  // of column 2 in row 2 (u = 1e-9) loses to the 1.0 in row 3 (u = 0.5).
  const double r1 = 1e-8 / 1e-6, r2 = 0.1 * r1, r3 = 1e-9;
  const double r1p = 1e-8 / 1e-5, r2p = 0.1 * r1p;
  const Case cases[] = {
      {0, 1e-6, {r3f / 2.0, r3f / 3.0, r3f / 0.1, r3f / 0.1, r3f, r3f, r3f}},
      {2, 4e-10,  // at the smallest tolerance: the feasibility rule
       {0.1 * 4e-10 / 2.0, 0.1 * 4e-10 / 3.0, 0.1 * 4e-10 / 0.1,
        0.1 * 4e-10 / 0.1, 0.1 * 4e-10, 0.1 * 4e-10, 0.1 * 4e-10}},
      {2, 1e-6,
       {r3 / (2.0 * 4.0), r3 / (1.0 * 0.5), r3 / std::max(r2, 0.02 * 4.0),
        r3 / r2, r3 / 4.0, r3 / r1, r3 / 0.5}},
      {1, 1e-6,
       {r3 / (2.0 * 4.0), r3 / (1.0 * 0.5), r3 / std::max(r2p, 0.02 * 4.0),
        r3 / r2p, r3 / 4.0, r3 / r1p, r3 / 0.5}},
  };
  for (const Case& c : cases) {
    t.Opt_Phase = c.phase;
    tim.Tol_Feas = c.tol_feas;
    talvex::docolacc(t);
    for (int32_t j = 1; j <= 7; ++j)
      EXPECT_DOUBLE_EQ(f.ColAcc(j), c.want[j - 1])
          << "phase " << c.phase << " column " << j;
    EXPECT_EQ(t.DoParallel, 1);
  }
}

TEST_F(BasisBookkeeping, ColumnAccuraciesWithoutRowsAndOnThreads) {
  auto& t = tmi();
  auto& tim = *t.TIM;
  auto& f = *t.TIM_F;
  tim.Tol_Feas = 1e-6;
  tim.Object_Tol = 1e-8;
  f.USol(1) = 4.0;
  f.USol(3) = 0.5;
  t.Opt_Phase = 2;
  talvex::docolacc(t);
  const std::vector<double> one(f.ColAcc.at(1), f.ColAcc.at(8));
  // Two column blocks on two threads give the same values.
  thread_arrays_deallocate(t);
  ASSERT_TRUE(talvex::thread_arrays_allocate(t, 2));
  t.ThreadINz = 2;
  t.WRTPAR = 1;
  // The blocks come from the model's column split, not from any other
  // per-thread array: scribble over those to prove it.
  for (int32_t* a : {t.Th_Start, t.Th_End, t.Th_Work4, t.Th_Work5})
    a[0] = a[1] = -1000000;
  allocate_int(t, talvex::tim::JacIC_Start, 2);
  allocate_int(t, talvex::tim::JacIC_End, 2);
  f.JacIC_Start(1) = 1;
  f.JacIC_End(1) = 2;
  f.JacIC_Start(2) = 3;
  f.JacIC_End(2) = 4;
  forget_lines();
  talvex::docolacc(t);
  EXPECT_EQ(std::vector<double>(f.ColAcc.at(1), f.ColAcc.at(8)), one);
  EXPECT_TRUE(has_line("Parallel loop: DoColAcc_A with  2 threads. Length=         6"))
      << dump();
  // DPCOLA off: the calling thread, and the switch is on again afterwards.
  t.DPCOLA = 0;
  forget_lines();
  talvex::docolacc(t);
  EXPECT_TRUE(has_line(line({"DoColAcc_A", " loop run sequentially"})));
  EXPECT_EQ(t.DoParallel, 1);
  // Without rows the objective rule gives every column T.
  tim.NumRow = 0;
  talvex::docolacc(t);
  for (int32_t j = 1; j <= 7; ++j) EXPECT_DOUBLE_EQ(f.ColAcc(j), 1e-6);
}

TEST_F(BasisBookkeeping, IncomingCandidatesAreTheInteriorStructurals) {
  auto& t = tmi();
  auto& tim = *t.TIM;
  auto& f = *t.TIM_F;
  tim.Tol_Feas = 1e-6;
  t.Opt_Phase = 0;
  f.XSol(3) = 1.0;    // interior: superbasic
  f.XSol(4) = 2.0;    // interior, but the last structural column
  f.XSol(5) = -10.0;  // slacks go to the back
  f.XSol(6) = 0.0;
  t.LOFFS = 1;
  talvex::defineincoming(t);
  EXPECT_EQ(tim.NumSup, 1);
  EXPECT_EQ(f.Rgfr(1), 3);
  // The others from the back in the order met: 4, 5, 6.
  EXPECT_EQ(f.Rgfr(4), 4);
  EXPECT_EQ(f.Rgfr(3), 5);
  EXPECT_EQ(f.Rgfr(2), 6);
  EXPECT_TRUE(has_line(line({"DefineIncoming has defined", 1,
                             " potential incoming variables."})));
  EXPECT_EQ(f.Basc(3), 0);  // statuses unchanged
}

}  // namespace
