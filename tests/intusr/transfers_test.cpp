// Transfers between user and internal vectors on a model with two
// definitions (the second uses the first) and one post-triangular row,
// under random power-of-two scale factors.
#include "intusr/transfers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "intusr/intusr_fixture.h"
#include "intusr/maps.h"
#include "utilities/run_stats.h"
#include "utilities/memory.h"

namespace {

using intusrtest::Elem;
using intusrtest::kLinear;
using intusrtest::kNonLin;
using talvex::IView;
using talvex::RView;

constexpr int32_t kNumVar = 6, kNumCon = 5;
constexpr double kTwoM26 = 1.4901161193847656e-8;

// Rows in order: full 3, 1 | definitions 5 (defines c6), 2 (defines c3,
// uses c6) | post-triangular 4 (solved for c4). Columns: full 2, 5, 1 |
// defined 6, 3 | post 4. Every defined or post column has its pivot first.
intusrtest::UserModel defpost_model() {
  intusrtest::UserModel u(kNumVar, kNumCon);
  u.cols[0] = {{1, kLinear, 1.0}, {3, kNonLin, 0.5}, {5, kLinear, 1.5}};
  u.cols[1] = {{1, kLinear, 2.0}, {4, kNonLin, 0.25}, {5, kLinear, -0.5}};
  u.cols[2] = {{2, kLinear, 4.0}, {3, kLinear, -1.0}, {4, kNonLin, 1.0}};
  u.cols[3] = {{4, kLinear, 8.0}, {1, kNonLin, 1.0}};
  u.cols[4] = {{2, kNonLin, 2.0}, {3, kLinear, 1.0}};
  u.cols[5] = {{5, kLinear, 2.0}, {2, kNonLin, 0.5}, {1, kLinear, 3.0}};
  return u;
}

// Position of the post-triangular pivot (row 4 in column 4) in column order.
constexpr int32_t kPostPivotPos = 10;

class TransferTest : public intusrtest::IntusrFixture {
 protected:
  void SetUp() override {
    IntusrFixture::SetUp();
    load(defpost_model());
    set_orders({3, 1, 5, 2, 4}, {0, 2, 2, 2, 2, 1}, {2, 5, 1, 6, 3, 4},
               {0, 3, 3, 3, 2, 1});
    tpi().NumPostDP = 1;
    talvex::allocate_int(tmi(), talvex::tpi::PostPivot, 1);
    tpi_f().PostPivot(1) = kPostPivotPos;
    tim().Model_Type = 3;
    tim().NumRow = 2;
    tim().NumCol = 3;
    tim().TotCol = 5;
    talvex::allocate_rvec(tmi(), talvex::tim::Cscl, 5);
    std::mt19937 gen(5);
    for (int32_t j = 1; j <= 5; ++j)
      tim_f().Cscl(j) = std::ldexp(1.0, static_cast<int>(gen() % 21) - 10);
    talvex::allocate_rvec(tmi(), talvex::tum::Delx, kNumVar);
    for (auto* v : {&store_a_, &store_b_, &store_c_})
      v->assign(kNumVar + kNumCon, 0.0);
    a_.set(store_a_.data(), kNumVar + kNumCon);
    b_.set(store_b_.data(), kNumVar + kNumCon);
    c_.set(store_c_.data(), kNumVar + kNumCon);
  }
  // Sum of a(k) * Jacobian(row, k) over the user row's elements.
  double row_product(int32_t row, const RView& x) {
    const auto& u = tum_f();
    double s = 0.0;
    for (int32_t k = u.Stlr(row); k < u.Stlr(row + 1); ++k)
      s += x(u.Rcnu(k)) * u.RJac(k);
    return s;
  }
  // Three scratch vectors over NumVar + NumCon.
  std::vector<double> store_a_, store_b_, store_c_;
  RView a_, b_, c_;
};

TEST_F(TransferTest, PrimalTransfersRoundTripExactlyWithAndWithoutOrders) {
  for (int8_t sequential : {0, 1}) {
    // The sequential shortcut is only valid for identity orders: compare
    // it on an identity order against the order path.
    if (sequential) {
      for (int32_t p = 1; p <= kNumVar; ++p) {
        tpi_f().Order2Col(p) = p;
        tpi_f().Col2Order(p) = p;
      }
    }
    for (int8_t flag : {0, 1}) {
      if (!sequential && flag) continue;
      tpi().PrimalSequential = flag;
      for (int32_t k = 1; k <= kNumVar; ++k) a_(k) = 0.1 * k - 0.37;
      talvex::u2i_struc_primal(tmi(), b_, a_);
      for (int32_t j = 1; j <= 3; ++j)
        EXPECT_EQ(b_(j), a_(talvex::i2ucol(tmi(), j)) / tim_f().Cscl(j));
      int64_t work = 0;
      for (int32_t k = 1; k <= kNumVar; ++k) c_(k) = -99.0;
      talvex::i2u_struc_primal(tmi(), b_, c_, work);
      EXPECT_EQ(work, 3);
      for (int32_t j = 1; j <= 3; ++j) {
        const int32_t col = talvex::i2ucol(tmi(), j);
        EXPECT_EQ(c_(col), a_(col)) << "column " << col;
      }
    }
  }
}

TEST_F(TransferTest, SlackAndDualTransfersUseTheRowScale) {
  for (int32_t j = 1; j <= 5; ++j) a_(j) = 1.0 + j;
  talvex::i2u_slack_primal(tmi(), a_, b_);
  // Internal rows 1, 2 are user rows 3, 1.
  EXPECT_EQ(b_(kNumVar + 3), a_(4) * tim_f().Cscl(4));
  EXPECT_EQ(b_(kNumVar + 1), a_(5) * tim_f().Cscl(5));
  int64_t work = 0;
  talvex::u2i_struc_dual(tmi(), c_, b_, work);
  EXPECT_EQ(work, 3);
  EXPECT_EQ(c_(1), b_(2) * tim_f().Cscl(1));
  // Row multipliers: user = -internal / slack scale.
  tpi().NumDef = 0;
  a_(1) = 3.0;
  a_(2) = -5.0;
  talvex::i2u_dual(tmi(), a_, b_);
  EXPECT_EQ(b_(kNumVar + 3), -3.0 / tim_f().Cscl(4));
  EXPECT_EQ(b_(kNumVar + 1), 5.0 / tim_f().Cscl(5));
}

// Reduced cost of user column c under marginals y and objective term.
double reduced_cost(const talvex::Talvex_User_Model_F& u, const RView& y,
                    int32_t c, double obj) {
  double s = obj;
  for (int32_t k = u.Stcl(c); k < u.Stcl(c + 1); ++k)
    s += y(kNumVar + u.Rnum(k)) * u.RJac(u.JpC2R(k));
  return s;
}

TEST_F(TransferTest, DualDefGivesEveryDefinedColumnAZeroReducedCost) {
  struct Case {
    int32_t phase, obj_col, neg_dir;
  };
  for (const Case& k : {Case{0, 0, 1}, Case{2, 6, -1}, Case{2, 3, 1}}) {
    tmi().Opt_Phase = k.phase;
    tmi().TUM->ObjCol = k.obj_col;
    tmi().TUM->NegDir = k.neg_dir;
    for (int32_t r = 1; r <= kNumCon; ++r) a_(kNumVar + r) = 0.5 * r - 1.0;
    talvex::dual_def(tmi(), a_);
    for (int32_t c : {6, 3}) {
      const double obj = (k.phase == 2 && c == k.obj_col) ? k.neg_dir : 0.0;
      EXPECT_NEAR(reduced_cost(tum_f(), a_, c, obj), 0.0, 1e-14)
          << "column " << c << " phase " << k.phase;
    }
    // Rows outside the definitions keep their multipliers.
    EXPECT_EQ(a_(kNumVar + 1), -0.5);
    EXPECT_EQ(a_(kNumVar + 4), 1.0);
  }
}

TEST_F(TransferTest, WithoutDefinitionsDualDefAndEliminationChangeNothing) {
  tpi().NumDef = 0;
  for (int32_t k = 1; k <= kNumVar + kNumCon; ++k) a_(k) = k * 0.25;
  talvex::dual_def(tmi(), a_);
  int64_t work = 0;
  talvex::eliminatedefdual(tmi(), a_, work);
  for (int32_t k = 1; k <= kNumVar + kNumCon; ++k) EXPECT_EQ(a_(k), k * 0.25);
  EXPECT_EQ(work, 0);
}

// A direction of the free columns completed by delx_defpost satisfies the
// definitional (and post) rows, and the eliminated gradient gives the same
// directional derivative as the full one.
TEST_F(TransferTest, EliminatedGradientMatchesDirectionsThroughDefinitions) {
  std::mt19937 gen(17);
  for (int trial = 0; trial < 20; ++trial) {
    const RView delx = tum_f().Delx;
    for (int32_t c = 1; c <= kNumVar; ++c) {
      delx(c) = static_cast<double>(gen() % 200) / 50.0 - 2.0;
      a_(c) = static_cast<double>(gen() % 200) / 25.0 - 4.0;
    }
    delx(6) = delx(3) = 0.0;
    int64_t work = 0;
    talvex::delx_defpost(tmi(), 2, work);
    EXPECT_NEAR(row_product(5, delx), 0.0, 1e-13);
    EXPECT_NEAR(row_product(2, delx), 0.0, 1e-13);
    EXPECT_EQ(work, 6);  // rows 5 and 2, three elements each
    double full = 0.0;
    for (int32_t c = 1; c <= kNumVar; ++c) full += a_(c) * delx(c);
    work = 0;
    talvex::eliminatedefdual(tmi(), a_, work);
    EXPECT_EQ(a_(6), 0.0);
    EXPECT_EQ(a_(3), 0.0);
    double reduced = 0.0;
    for (int32_t c = 1; c <= kNumVar; ++c) reduced += a_(c) * delx(c);
    EXPECT_NEAR(reduced, full, 1e-12 * std::fmax(1.0, std::fabs(full)));
  }
}

// The internal direction d maps to the user direction with the defined and
// post-triangular moves; the Hessian-vector product maps back so that
// h . Delx equals out . d.
TEST_F(TransferTest, HessianProductMapsBackConsistentlyWithTheDirection) {
  tmi().Opt_Phase = 2;
  std::mt19937 gen(3);
  for (int trial = 0; trial < 20; ++trial) {
    for (int32_t j = 1; j <= 3; ++j)
      b_(j) = static_cast<double>(gen() % 100) / 10.0 - 5.0;
    for (int32_t c = 1; c <= kNumVar; ++c) {
      a_(c) = static_cast<double>(gen() % 100) / 20.0 - 2.5;
      tum_f().Delx(c) = 123.0;  // cleared by the dense transfer
    }
    int64_t work = 0;
    talvex::i2udelx_dense(tmi(), b_, work);
    const RView delx = tum_f().Delx;
    EXPECT_NEAR(row_product(4, delx), 0.0, 1e-12);
    EXPECT_NEAR(row_product(2, delx), 0.0, 1e-12);
    double hd = 0.0;
    for (int32_t c = 1; c <= kNumVar; ++c) hd += a_(c) * delx(c);
    talvex::u2i_hv(tmi(), a_, c_, work);
    double od = 0.0;
    for (int32_t j = 1; j <= 3; ++j) od += c_(j) * b_(j);
    EXPECT_NEAR(od, hd, 1e-10 * std::fmax(1.0, std::fabs(hd)));
  }
}

// The dense transfer leaves 0 in every user variable that no internal
// column represents, whether or not it clears Delx first: the whole
// vector against the clear-and-scatter reference, with stale entries.
TEST_F(TransferTest, DenseDirectionClearsOnlyWhatTheTransferDoesNotWrite) {
  struct Case {
    const char* name;
    int32_t ncol, pre;
  } cases[] = {{"every variable is an internal column", kNumVar, 0},
               {"three variables placed by the presolve", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_orders({3, 1, 5, 2, 4}, {0, 5, 5, 5, 0, 0}, {4, 2, 6, 5, 1, 3},
               {c.pre, c.ncol, c.ncol, c.ncol, 0, 0});
    tpi().NumPostDP = 0;
    tim().NumCol = c.ncol;
    tim().NumRow = 0;
    tim().TotCol = c.ncol;
    talvex::deallocate_rvec(tmi(), talvex::tim::Cscl, true);
    talvex::allocate_rvec(tmi(), talvex::tim::Cscl, c.ncol);
    for (int32_t j = 1; j <= c.ncol; ++j) {
      tim_f().Cscl(j) = std::ldexp(1.0, j - 3);
      b_(j) = 0.25 * j - 1.0;
    }
    std::vector<double> want(kNumVar + 1, 0.0);
    for (int32_t j = 1; j <= c.ncol; ++j)
      want[talvex::i2ucol(tmi(), j)] = b_(j) * tim_f().Cscl(j);
    for (int32_t phase : {1, 2}) {
      tmi().Opt_Phase = phase;
      for (int32_t v = 1; v <= kNumVar; ++v) tum_f().Delx(v) = 123.0;
      int64_t work = 0;
      talvex::i2udelx_dense(tmi(), b_, work);
      for (int32_t v = 1; v <= kNumVar; ++v)
        EXPECT_EQ(tum_f().Delx(v), want[v]) << "variable " << v;
    }
  }
}

// The post-triangular elimination runs only in phase 2, for nonlinear
// post variables, and passes over a pivot that names a slack.
TEST_F(TransferTest, PostEliminationIsSkippedWhereItDoesNotApply) {
  struct Case {
    const char* name;
    int32_t phase;
    int8_t post_linear;
    int32_t pivot;
    bool eliminates;
  };
  const Case cases[] = {
      {"phase 2, nonlinear post variable", 2, 0, kPostPivotPos, true},
      {"phase 1", 1, 0, kPostPivotPos, false},
      {"linear post variables", 2, 1, kPostPivotPos, false},
      {"pivot on a slack", 2, 0, 16 + 4, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tmi().Opt_Phase = k.phase;
    tpi().PostVarLinear = k.post_linear;
    tpi_f().PostPivot(1) = k.pivot;
    for (int32_t c = 1; c <= kNumVar; ++c) a_(c) = 0.0;
    // Only the post column: row 4 carries it to columns 2 and 3, then the
    // definitions of 3 (row 2) and 6 (row 5) carry it on to column 2.
    a_(4) = 8.0;
    int64_t work = 0;
    talvex::u2i_hv(tmi(), a_, c_, work);
    EXPECT_EQ(a_(4), k.eliminates ? 0.0 : 8.0);
    EXPECT_EQ(a_(2), k.eliminates ? -0.25 + 0.03125 : 0.0);
    // Internal column 1 is user column 2.
    EXPECT_EQ(c_(1), a_(2) * tim_f().Cscl(1));
    EXPECT_EQ(work, k.eliminates ? 3 + 3 + 3 + 3 : 3);
  }
}

TEST_F(TransferTest, EliminationsAreTimedUnderDOTIME) {
  tmi().DOTIME = 1;
  for (int32_t c = 1; c <= kNumVar; ++c) a_(c) = 1.0;
  int64_t work = 0;
  talvex::eliminatedefdual(tmi(), a_, work);
  talvex::delx_defpost(tmi(), 2, work);
  EXPECT_EQ(tmi().CallCount[talvex::kCntInternal2Defined], 2);
  tmi().Opt_Phase = 2;
  a_(4) = 1.0;
  talvex::u2i_hv(tmi(), a_, c_, work);
  EXPECT_EQ(tmi().CallCount[talvex::kCntInternal2Post], 1);
}

TEST_F(TransferTest, SparseTransferListsTheColumnsThatMoved) {
  tmi().Opt_Phase = 2;
  std::vector<int32_t> lst(3), ulst(kNumVar);
  IView list, ulist;
  list.set(lst.data(), 3);
  ulist.set(ulst.data(), kNumVar);
  int64_t work = 0;
  int32_t ulen = -1;
  // Empty list and no direction anywhere: nothing moves.
  for (int32_t c = 1; c <= kNumVar; ++c) tum_f().Delx(c) = 0.0;
  talvex::i2udelx_sparse(tmi(), b_, work, list, 0, ulist, ulen);
  EXPECT_EQ(ulen, 0);
  // Internal column 3 (user column 1) enters definition 1 (row 5), whose
  // column 6 enters definition 2 (row 2), whose column 3 enters post row 4.
  b_(3) = 2.0;
  list(1) = 3;
  talvex::i2udelx_sparse(tmi(), b_, work, list, 1, ulist, ulen);
  ASSERT_EQ(ulen, 4);
  EXPECT_EQ(ulist(1), 1);
  EXPECT_EQ(ulist(2), 6);
  EXPECT_EQ(ulist(3), 3);
  EXPECT_EQ(ulist(4), 4);
  EXPECT_EQ(tum_f().Delx(1), 2.0 * tim_f().Cscl(3));
  EXPECT_EQ(tum_f().Delx(6), -1.5 * tum_f().Delx(1) / 2.0);
}

TEST_F(TransferTest, ClearDefAndClearPostRestoreTheStoredValues) {
  auto& f = tpi_f();
  talvex::allocate_rvec(tmi(), talvex::tpi::DefIniStruc, 2);
  talvex::allocate_rvec(tmi(), talvex::tpi::DefIniSlack, 2);
  talvex::allocate_rvec(tmi(), talvex::tpi::PostIniStruc, 1);
  talvex::allocate_rvec(tmi(), talvex::tpi::PostIniSlack, 1);
  f.DefIniStruc(1) = 61.0;
  f.DefIniStruc(2) = 31.0;
  f.DefIniSlack(1) = 65.0;
  f.DefIniSlack(2) = 62.0;
  f.PostIniStruc(1) = 41.0;
  f.PostIniSlack(1) = 44.0;
  const RView x = tum_f().Xusr;
  for (int32_t k = 1; k <= kNumVar + kNumCon; ++k) x(k) = -1.0;
  talvex::clear_def(tmi());
  EXPECT_EQ(x(6), 61.0);
  EXPECT_EQ(x(3), 31.0);
  EXPECT_EQ(x(kNumVar + 5), 65.0);
  EXPECT_EQ(x(kNumVar + 2), 62.0);
  EXPECT_EQ(x(4), -1.0);
  talvex::clear_post(tmi());
  EXPECT_EQ(x(4), 41.0);
  EXPECT_EQ(x(kNumVar + 4), 44.0);
  for (int32_t k : {1, 2, 5, kNumVar + 1, kNumVar + 3}) EXPECT_EQ(x(k), -1.0);
}

TEST_F(TransferTest, AdjustCriticalMovesBothPointsUnlessSuppressed) {
  talvex::allocate_rvec(tmi(), talvex::tim::XSol, 5);
  talvex::allocate_int(tmi(), talvex::tim::Vari, 3);
  tim_f().Vari(1) = 0;
  tim_f().Vari(2) = 1;
  tim_f().Vari(3) = 0;
  struct Case {
    int32_t column;
    int8_t in_lp, in_sqp;
    bool moves;
    int32_t user_index;  // Xusr entry written
    bool clears_lsinvn;
  };
  const Case cases[] = {
      {0, 0, 0, false, 0, false}, {2, 1, 0, false, 0, false},
      {2, 0, 1, false, 0, false}, {2, 0, 0, true, 5, true},
      {1, 0, 0, true, 2, false},  {4, 0, 0, true, kNumVar + 3, false},
  };
  for (const Case& k : cases) {
    for (int32_t j = 1; j <= 5; ++j) tim_f().XSol(j) = 0.0;
    for (int32_t c = 1; c <= kNumVar + kNumCon; ++c) tum_f().Xusr(c) = 0.0;
    tim().Critical_Column = k.column;
    tim().CritVal_Column = 0.75;
    tim().In_LP = k.in_lp;
    tim().In_SQP = k.in_sqp;
    tmi().LSGRES = tmi().LSINVN = 1;
    talvex::adjustcritical(tmi());
    const int32_t j = k.column == 0 ? 1 : k.column;
    EXPECT_EQ(tim_f().XSol(j), k.moves ? 0.75 : 0.0) << "column " << j;
    EXPECT_EQ(tmi().LSGRES, k.moves ? 0 : 1);
    EXPECT_EQ(tmi().LSINVN, k.clears_lsinvn ? 0 : 1);
    if (k.moves) {
      EXPECT_EQ(tum_f().Xusr(k.user_index), 0.75 * tim_f().Cscl(j));
    }
  }
}

TEST_F(TransferTest, PerturbStepsInsideTheBounds) {
  struct Case {
    double x, lo, up;
    double step;  // expected signed step
  };
  const Case cases[] = {
      {1.0, -10.0, 10.0, kTwoM26},  // room above
      {-1000.0, -1e4, 1e4, 1000.0 * kTwoM26},
      {5.0, 0.0, 5.0, -5.0 * kTwoM26},  // at upper, more room below
      {0.0, 0.0, 1e-9, 1e-9},           // to the upper bound
      {1.0, 1.0 - 1e-9, 1.0, -1e-9},    // down to the lower bound
      {3.0, 3.0, 3.0, 0.0},             // fixed: no step
  };
  for (const Case& k : cases) {
    tum_f().Xusr(2) = k.x;
    tum_f().Xmin(2) = k.lo;
    tum_f().Xmax(2) = k.up;
    double old = 0.0, step = -1.0;
    talvex::perturbxusr(tmi(), 2, old, step);
    EXPECT_EQ(old, k.x);
    EXPECT_NEAR(step, k.step, 1e-15 * std::fmax(1.0, std::fabs(k.x)))
        << "x=" << k.x;
    EXPECT_EQ(tum_f().Xusr(2), k.x + step);
    EXPECT_GE(tum_f().Xusr(2), k.lo);
    EXPECT_LE(tum_f().Xusr(2), k.up);
  }
}

TEST_F(TransferTest, ScaleKernelsRoundTripUnderPowersOfTwo) {
  std::mt19937 gen(29);
  std::vector<int32_t> idx(kNumVar);
  IView index;
  index.set(idx.data(), kNumVar);
  const std::vector<int32_t> perm = intusrtest::shuffled(kNumVar, 4);
  for (int32_t k = 1; k <= kNumVar; ++k) {
    index(k) = perm[k - 1];
    a_(k) = static_cast<double>(gen() % 1000) / 7.0 - 70.0;
    c_(k) = std::ldexp(1.0, static_cast<int>(gen() % 41) - 20);
  }
  talvex::scalevecdir(tmi(), b_, a_, c_, kNumVar);
  talvex::unscalevecdir(tmi(), b_, b_, c_, kNumVar);
  for (int32_t k = 1; k <= kNumVar; ++k) EXPECT_EQ(b_(k), a_(k));
  talvex::scalevecindr_l(tmi(), b_, a_, c_, index, kNumVar);
  for (int32_t k = 1; k <= kNumVar; ++k) EXPECT_EQ(b_(index(k)), a_(k) * c_(k));
  std::vector<double> back(kNumVar);
  RView bv;
  bv.set(back.data(), kNumVar);
  talvex::unscalevecindr_l(tmi(), bv, b_, c_, index, kNumVar);
  for (int32_t k = 1; k <= kNumVar; ++k) EXPECT_EQ(bv(k), a_(k));
  talvex::scalevecindr_r(tmi(), bv, a_, c_, index, kNumVar);
  for (int32_t k = 1; k <= kNumVar; ++k) EXPECT_EQ(bv(k), a_(index(k)) * c_(k));
  // n <= 0 touches nothing.
  bv(1) = 42.0;
  talvex::scalevecdir(tmi(), bv, a_, c_, 0);
  EXPECT_EQ(bv(1), 42.0);
}

}  // namespace
