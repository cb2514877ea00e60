// The packed reduced-Hessian factor: solve and product against a dense
// reference, serial and blocked paths, thread-count independence, column
// removal, rescale, storage growth and the diagonal restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "redhess/redhess.h"
#include "utilities/fmt.h"
#include "rhes_fixture.h"

using namespace talvex;
using rhestest::Dense;
using rhestest::RhesFixture;

namespace {

class RhesFactor : public RhesFixture {};

// A free-format line as the library writes it, trailing blanks cut.
std::string line(std::initializer_list<FmtArg> items) {
  std::string l(free_fmt(items).view());
  while (!l.empty() && l.back() == ' ') l.pop_back();
  return l;
}

std::vector<double> random_vector(int32_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

}  // namespace

// rhes_mult is R'R (NewDia2 beyond the factor) and rhes_solve its inverse,
// on the serial path (below 320), at the first blocked order and on a
// blocked order with several blocks; superbasics beyond the factor too.
TEST_F(RhesFactor, SolveInvertsMultiplyAgainstDenseReference) {
  struct Case {
    int32_t ns, e;
  };
  for (const Case c : {Case{1, 1}, Case{7, 5}, Case{40, 40}, Case{325, 319},
                       Case{320, 320}, Case{400, 390}}) {
    SCOPED_TRACE(c.e);
    make(c.ns, c.e, 11u + c.e);
    const Dense h = dense();
    const std::vector<double> v = random_vector(c.ns, 5u + c.e);
    put(f().Dir, v);
    rhes_mult(tmi(), f().Dir);
    const std::vector<double> hv = take(f().Dir, c.ns);
    EXPECT_LT(rel_diff(hv, times(h, v)), 1e-13);
    rhes_solve(tmi(), f().Dir);
    // The solve refreshes NewDia2 from the factor; undo the product's tail.
    std::vector<double> back = take(f().Dir, c.ns);
    for (int32_t k = c.e + 1; k <= c.ns; ++k)
      back[k - 1] *= m().NewDia2 / 2.0;
    EXPECT_LT(rel_diff(back, v), 1e-10);
  }
}

// The product by columns keeps each sum of the row-by-row form in its order:
// bit for bit against that form, on the serial and the blocked orders.
TEST_F(RhesFactor, MultiplyMatchesRowByRowFormBitForBit) {
  for (const int32_t e : {1, 2, 9, 37, 130, 333}) {
    SCOPED_TRACE(e);
    make(e, e, 90u + e);
    const std::vector<double> v = random_vector(e, 7u + e);
    std::vector<double> x(e + 1);
    for (int32_t k = 1; k <= e; ++k) x[k] = v[k - 1];
    const auto rij = [&](int32_t i, int32_t j) { return f().Rhes(pk(i, j)); };
    for (int32_t i = 1; i <= e; ++i) {
      double s = 0.0;
      for (int32_t j = i; j <= e; ++j) s += rij(i, j) * x[j];
      x[i] = s;
    }
    for (int32_t j = e; j >= 1; --j) {
      double s = 0.0;
      for (int32_t i = 1; i <= j; ++i) s += rij(i, j) * x[i];
      x[j] = s;
    }
    put(f().Dir, v);
    rhes_mult(tmi(), f().Dir);
    const std::vector<double> got = take(f().Dir, e);
    EXPECT_EQ(std::memcmp(got.data(), x.data() + 1, e * sizeof(double)), 0);
  }
}

TEST_F(RhesFactor, SolveDiagonalStatistics) {
  make(3, 3, 3);
  // R = diag(1, -2, 3) with one off-diagonal element: d = (1, 4.25, 9).
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= j; ++i) r(i, j) = 0.0;
  r(1, 1) = 1.0;
  r(1, 2) = 0.5;
  r(2, 2) = -2.0;
  r(3, 3) = 3.0;
  put(f().Dir, {1.0, 1.0, 1.0});
  rhes_solve(tmi(), f().Dir);
  EXPECT_DOUBLE_EQ(m().Rhes_MaxDia, 9.0);
  EXPECT_DOUBLE_EQ(m().Rhes_MinDia, 1.0);
  EXPECT_NEAR(m().Rhes_GeoDia, std::cbrt(4.25 * 9.0), 1e-14);
  EXPECT_DOUBLE_EQ(m().NewDia2, m().Rhes_GeoDia);
  tmi().LMNDIA = 1;
  rhes_solve(tmi(), f().Dir);
  EXPECT_DOUBLE_EQ(m().NewDia2, 1.0);  // the smallest diagonal

  // Order 1: one division each way; the mean is R11^2.
  make(2, 1, 4);
  r(1, 1) = -3.0;
  put(f().Dir, {9.0, 4.0});
  rhes_solve(tmi(), f().Dir);
  EXPECT_DOUBLE_EQ(f().Dir(1), 1.0);
  EXPECT_DOUBLE_EQ(m().Rhes_GeoDia, 9.0);
  EXPECT_DOUBLE_EQ(f().Dir(2), 4.0 / 9.0);

  // No factor: every element divided by NewDia2, statistics := NewDia2.
  make(2, 0, 5);
  m().NewDia2 = 4.0;
  put(f().Dir, {8.0, -2.0});
  rhes_solve(tmi(), f().Dir);
  EXPECT_DOUBLE_EQ(f().Dir(1), 2.0);
  EXPECT_DOUBLE_EQ(f().Dir(2), -0.5);
  EXPECT_EQ(m().Rhes_MaxDia, 4.0);
  EXPECT_EQ(m().Rhes_MinDia, 4.0);
  EXPECT_EQ(m().Rhes_GeoDia, 4.0);
}

// A zero pivot would divide by zero: the estimate is reset to the identity
// and the solve goes on with it.
TEST_F(RhesFactor, ZeroPivotResetsTheEstimate) {
  make(4, 4, 6);
  r(3, 3) = 0.0;
  put(f().Dir, {1.0, -2.0, 3.0, -4.0});
  rhes_solve(tmi(), f().Dir);
  EXPECT_EQ(m().ESize_Rhes, 0);
  EXPECT_EQ(m().NewDia2, 1.0);
  EXPECT_EQ(m().Rhes_Age, 2);
  EXPECT_EQ(take(f().Dir, 4), (std::vector<double>{1.0, -2.0, 3.0, -4.0}));
  EXPECT_TRUE(no_syserr());
}

TEST_F(RhesFactor, MoreFactorColumnsThanSuperbasicsIsAnInternalError) {
  make(4, 4, 7);
  m().NumSup = 3;
  rhes_solve(tmi(), f().Dir);
  EXPECT_TRUE(has_line(
      line({"Rhes_Solve with NumSup=", 3, " and ESize_Rhes=", 4})));
  EXPECT_TRUE(syserr(76767));
}

// The blocked paths run the same arithmetic whatever the team: every bit of
// the results agrees for 1, 2, 4 and 8 threads. At order 2200 the later
// blocks have teams of several threads.
TEST_F(RhesFactor, BlockedPathsAreIdenticalForAnyThreadCount) {
  for (const int32_t e : {700, 2200}) {
    SCOPED_TRACE(e);
    std::vector<double> first_solve, first_r;
    for (const int32_t threads : {1, 2, 4, 8}) {
      make(e, e, 21);
      tmi().ThreadS = threads;
      const std::vector<double> v = random_vector(e, 22);
      put(f().Dir, v);
      rhes_solve(tmi(), f().Dir);
      std::vector<double> solved = take(f().Dir, e);
      // An update and a downdate through the blocked rotations.
      put(f().Drgra, random_vector(e, 23));
      rhes_add(tmi(), f().Drgra);
      std::vector<double> down = random_vector(e, 24);
      for (double& x : down) x *= 0.01;
      put(f().Drgra, down);
      int32_t fail = 1;
      rhes_sub(tmi(), f().Drgra, fail);
      EXPECT_EQ(fail, 0);
      std::vector<double> packed = take(f().Rhes, static_cast<int32_t>(pk(e, e)));
      if (threads == 1) {
        first_solve = solved;
        first_r = packed;
        continue;
      }
      EXPECT_EQ(std::memcmp(solved.data(), first_solve.data(),
                            solved.size() * sizeof(double)),
                0)
          << threads;
      EXPECT_EQ(std::memcmp(packed.data(), first_r.data(),
                            packed.size() * sizeof(double)),
                0)
          << threads;
    }
  }
}

// The removal walks the columns by groups of rotations; every element
// still takes the rotations of the row-by-row form in its order: bit for bit
// against that form over several groups, with a pair of zeros whose
// rotation is skipped.
TEST_F(RhesFactor, DeleteColumnMatchesRowByRowFormBitForBit) {
  struct Case {
    int32_t ir;
    bool zero_pair;  // R(ir, ir+1) = R(ir+1, ir+1) = 0
  };
  const int32_t e = 150;
  for (const Case c : {Case{1, false}, Case{2, true}, Case{70, false},
                       Case{100, true}, Case{149, false}}) {
    SCOPED_TRACE(c.ir);
    make(e, e, 51u + c.ir);
    if (c.zero_pair) {
      f().Rhes(pk(c.ir, c.ir + 1)) = 0.0;
      f().Rhes(pk(c.ir + 1, c.ir + 1)) = 0.0;
    }
    std::vector<double> want = take(f().Rhes, static_cast<int32_t>(pk(e, e)));
    double* r = want.data() - 1;
    for (int32_t k = c.ir + 1; k <= e; ++k) {
      const double a = r[pk(k - 1, k)], b = r[pk(k, k)];
      const double rad = std::sqrt(a * a + b * b);
      r[pk(k - 1, k)] = rad;
      if (rad != 0.0) {
        const double cs = a / rad, sn = b / rad;
        for (int32_t m = k + 1; m <= e; ++m) {
          const double x = r[pk(k - 1, m)], y = r[pk(k, m)];
          r[pk(k - 1, m)] = cs * x + sn * y;
          r[pk(k, m)] = sn * x - cs * y;
        }
      }
      for (int32_t i = 1; i < k; ++i) r[pk(0, k - 1) + i] = r[pk(0, k) + i];
    }
    int32_t ir = c.ir;
    rhes_delcol(tmi(), ir, false);
    ASSERT_EQ(m().ESize_Rhes, e - 1);
    const int32_t n = static_cast<int32_t>(pk(e - 1, e - 1));
    const std::vector<double> got = take(f().Rhes, n);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), n * sizeof(double)), 0);
  }
}

// Removing superbasic Ir leaves the factor of the estimate without row and
// column Ir, and moves Ir's entries behind the superbasics.
TEST_F(RhesFactor, DeleteColumnMatchesTheEstimateWithoutIt) {
  struct Case {
    int32_t ir;      // position removed
    int32_t e_after;
  };
  for (const Case c : {Case{1, 7}, Case{4, 7}, Case{8, 7}, Case{9, 7}}) {
    SCOPED_TRACE(c.ir);
    make(10, 8, 31);
    const Dense h = dense();
    std::vector<int32_t> rgfr(11);
    std::vector<double> rgra(11), dir(11), rgld(11);
    for (int32_t k = 1; k <= 10; ++k) {
      rgfr[k] = f().Rgfr(k);
      rgra[k] = f().Rgra(k);
      dir[k] = f().Dir(k);
      rgld[k] = f().Rgld(k);
    }
    const std::vector<double> packed =
        take(f().Rhes, static_cast<int32_t>(pk(8, 8)));
    int32_t ir = c.ir;
    rhes_delcol(tmi(), ir, true);
    EXPECT_EQ(ir, 10);
    EXPECT_EQ(m().NumSup, 9);
    EXPECT_EQ(m().ESize_Rhes, c.e_after);
    // The removed superbasic stands right behind the others, with its data.
    EXPECT_EQ(f().Rgfr(10), rgfr[c.ir]);
    EXPECT_EQ(f().Rgra(10), rgra[c.ir]);
    EXPECT_EQ(f().Dir(10), dir[c.ir]);
    EXPECT_EQ(f().Rgld(10), rgld[c.ir]);
    if (c.ir <= 8) {
      // The remaining factor columns keep their order; the estimate is the
      // old one without row and column Ir.
      Dense want;
      for (int32_t a = 1; a <= 8; ++a) {
        if (a == c.ir) continue;
        std::vector<double> row;
        for (int32_t b = 1; b <= 8; ++b)
          if (b != c.ir) row.push_back(h[a - 1][b - 1]);
        want.push_back(row);
      }
      Dense got = dense();
      got.resize(7);
      for (auto& row : got) row.resize(7);
      EXPECT_LT(rel_diff(got, want), 1e-14);
      int32_t q = 1;
      for (int32_t k = 1; k <= 8; ++k) {
        if (k == c.ir) continue;
        EXPECT_EQ(f().Rgfr(q), rgfr[k]);
        ++q;
      }
    } else {
      // Beyond the factor: R is untouched but loses its last column.
      EXPECT_EQ(take(f().Rhes, static_cast<int32_t>(pk(8, 8))), packed);
      Dense got = dense();
      for (int32_t a = 0; a < 7; ++a)
        for (int32_t b = 0; b < 7; ++b) EXPECT_EQ(got[a][b], h[a][b]);
    }
  }
}

TEST_F(RhesFactor, DeletingTheLastFactorColumnResetsTheDiagonal) {
  make(2, 1, 32);
  m().Rhes_Age = 4;
  int32_t ir = 1;
  rhes_delcol(tmi(), ir, false);
  EXPECT_EQ(m().ESize_Rhes, 0);
  EXPECT_EQ(m().NewDia2, 1.0);
  EXPECT_EQ(m().Rhes_Age, 0);
  EXPECT_EQ(m().HesIsDiag, 1);
  EXPECT_EQ(m().NumSup, 1);
}

// Outside the factor's modes only the superbasic list changes.
TEST_F(RhesFactor, DeleteOutsideTheFactorModesSwapsWithTheLast) {
  make(5, 3, 33);
  m().Src_Mode = 3;
  const std::vector<double> packed = take(f().Rhes, 6);
  const int32_t col2 = f().Rgfr(2), col5 = f().Rgfr(5);
  int32_t ir = 2;
  rhes_delcol(tmi(), ir, false);
  EXPECT_EQ(ir, 5);
  EXPECT_EQ(m().NumSup, 4);
  EXPECT_EQ(m().ESize_Rhes, 3);
  EXPECT_EQ(f().Rgfr(2), col5);
  EXPECT_EQ(f().Rgfr(5), col2);
  EXPECT_EQ(take(f().Rhes, 6), packed);
}

// Each diagonal element of R'R becomes its square root; the off-diagonal
// part of a column keeps its direction and the diagonal its sign.
TEST_F(RhesFactor, ScaleTakesTheSquareRootOfTheDiagonal) {
  make(6, 6, 41);
  const Dense h = dense();
  const double r12 = r(1, 2), r13 = r(1, 3), r23 = r(2, 3);
  const double sign = r(3, 3) > 0 ? 1.0 : -1.0;
  rhes_scale(tmi());
  const Dense g = dense();
  for (int32_t j = 0; j < 6; ++j)
    EXPECT_NEAR(g[j][j], std::sqrt(h[j][j]), 1e-14 * h[j][j]);
  EXPECT_NEAR(r(1, 3) / r(2, 3), r13 / r23, 1e-14);
  EXPECT_EQ(r(1, 2) > 0, r12 > 0);
  EXPECT_EQ(r(3, 3) > 0, sign > 0);
  EXPECT_EQ(m().HesIsDiag, 0);
  // Only the estimate method has a factor to scale.
  m().SQP_Mtd = 3;
  const std::vector<double> before = take(f().Rhes, 21);
  rhes_scale(tmi());
  EXPECT_EQ(take(f().Rhes, 21), before);
}

// Growth by sqrt(2) in single precision, bounded by the working limit; a
// refused allocation retries with exactly the need, and when that fails too
// the limit drops to the storage held and message 3310 reports it. Every way
// out gives the caller back its own memory mode.
TEST_F(RhesFactor, StorageGrowthAndItsFailure) {
  struct Case {
    int32_t cap, need, limit, fail_at;  // fail_at: refused requests (0 none)
    int32_t fail, new_cap, new_limit;
    bool message;
  };
  const Case cases[] = {
      {100, 101, 100000, 0, 0, 141, 100000, false},
      {100, 150, 100000, 0, 0, 150, 100000, false},
      {100, 101, 120, 0, 0, 120, 120, false},
      {100, 101, 100000, 1, 0, 101, 100000, false},  // the retry with Need works
      {100, 101, 100000, 2, 1, 100, 100, true},      // both refused
      // Need above the working limit: no storage would serve it.
      {100, 130, 120, 0, 1, 100, 120, false},
  };
  std::vector<std::pair<Case, int32_t>> runs;  // each case in either mode
  for (const Case& c : cases)
    for (const int32_t mode : {1, 2}) runs.emplace_back(c, mode);
  for (const auto& [c, mode] : runs) {
    SCOPED_TRACE(std::to_string(c.new_cap) + " mode " + std::to_string(mode));
    make(c.cap, c.cap, 51);
    m().Lim_SuperInt = c.limit;
    tmi().MemoryMode = mode;
    forget_lines();
    int32_t fail = -1;
    if (c.fail_at == 1) {
      tmi().AllocRequests = 0;
      tmi().FailAllocAt = 1;  // the first request is refused
    } else if (c.fail_at == 2) {
      tmi().HeapLimit = tmi().CurBytes + 8;  // every growth is refused
    }
    increasereducedhessian(tmi(), c.need, fail);
    tmi().FailAllocAt = 0;
    tmi().HeapLimit = INT64_MAX;
    EXPECT_EQ(fail, c.fail);
    EXPECT_EQ(m().Rhes_Cap, c.new_cap);
    EXPECT_EQ(m().Lim_SuperInt, c.new_limit);
    EXPECT_EQ(tmi().MemoryMode, mode);
    EXPECT_EQ(tmi().AllocOK, 1);
    EXPECT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(has_line(" ** The size of the Reduced Hessian is limited to 100 "
                       "superbasics"),
              c.message);
    if (c.fail == 0) {
      EXPECT_GE(int64_t{m().Rhes.Length}, pk(c.new_cap, c.new_cap));
    }
  }
}

TEST_F(RhesFactor, RestartToADiagonalWithTheStepScale) {
  struct Case {
    double scale;
    double delta;       // diagonal of R
    double scale_out;   // StepScale after the call
    double dir_factor;  // Dir, Slope and MaxDir multiplied by it
    int8_t old_ok;
  };
  const Case cases[] = {
      {1e-7, 1000.0, 1e-7, 1.0, 0},  // capped; the first update is off
      {2.0, std::sqrt(0.5), 1.0, 2.0, 1},
      {1.0, 1.0, 1.0, 1.0, 1},
      {2000.0, std::sqrt(1.0 / 2000.0), 2000.0, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    make(6, 6, 61);
    m().Old_Rgra_OK = 1;
    m().Slope = -3.0;
    m().MaxDir = 0.75;
    const std::vector<double> dir = take(f().Dir, 6);
    double scale = c.scale;
    int32_t fail = -1;
    initreducedhessian(tmi(), 2, scale, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_EQ(m().ESize_Rhes, 2);
    EXPECT_EQ(m().HesIsDiag, 1);
    EXPECT_NEAR(m().NewDia2, c.delta * c.delta, 1e-12 * c.delta * c.delta);
    EXPECT_EQ(scale, c.scale_out);
    EXPECT_EQ(m().Old_Rgra_OK, c.old_ok);
    EXPECT_EQ(m().Slope, -3.0 * c.dir_factor);
    EXPECT_EQ(m().MaxDir, 0.75 * c.dir_factor);
    for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(f().Dir(k), dir[k - 1] * c.dir_factor);
    // Columns 3..6 are cleared (they lie beyond the factor).
    for (int32_t j = 3; j <= 6; ++j)
      for (int32_t i = 1; i <= j; ++i) EXPECT_EQ(r(i, j), 0.0);
  }
  make(3, 3, 62);
  m().Rhes_Age = 7;
  double one = 1.0;
  int32_t fail = -1;
  initreducedhessian(tmi(), 0, one, fail);
  EXPECT_EQ(m().Rhes_Age, 2);
  EXPECT_EQ(m().ESize_Rhes, 0);
}

// The storage is grown first when the superbasics outgrew it.
TEST_F(RhesFactor, RestartGrowsTheStorage) {
  make(10, 4, 63, 4);
  double one = 1.0;
  int32_t fail = -1;
  initreducedhessian(tmi(), 0, one, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_GE(m().Rhes_Cap, 10);
  EXPECT_GE(int64_t{m().Rhes.Length}, pk(10, 10));
}

TEST_F(RhesFactor, PrintoutSevenElementsToALine) {
  make(9, 9, 71);
  forget_lines();
  tvprth(tmi());
  const std::vector<std::string>& l = lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[0], line({"The Cholesky factor of the estimated Hessian with "
                        "NumSup=",
                        9, " and ESize_Rhes=", 9}));
  // Columns 1..7 on one line each, 8 and 9 on two.
  EXPECT_EQ(l.size(), 1u + 7u + 2u + 2u);
  EXPECT_EQ(l[10].substr(0, 5), "    9");
  EXPECT_EQ(l[11].substr(0, 5), "     ");
  EXPECT_EQ(l[11].size(), 5u + 2u * 18u);
}
