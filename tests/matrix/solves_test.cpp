// The solves with the basis factors on factors from the factorization of
// random triangular bases, checked against the basis itself: B x = a_j,
// B'u = c_B, the row of B^-1 of a basic column, the sparse U' solve against
// the dense one, and the tangent J T = 0.
#include "matrix/solves.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "invutil/selfchecks.h"
#include "lufactor/lufactor.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/run_stats.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;
using lutest::Element;

// A random basis that the triangular pre-pass factorizes completely: the
// basic column of step s has its diagonal in row perm[s] and further
// elements in rows of later steps only; some steps take the slack. `extra`
// nonbasic columns with random elements follow.
BasisModel random_triangular(int32_t m, int32_t extra, uint32_t seed,
                             bool slacks = true) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  std::uniform_int_distribution<int32_t> coin(0, 9);
  std::vector<int32_t> perm(m);
  for (int32_t i = 0; i < m; ++i) perm[i] = i + 1;
  std::shuffle(perm.begin(), perm.end(), gen);
  BasisModel b;
  b.m = m;
  for (int32_t s = 0; s < m; ++s) {
    if (coin(gen) == 0 && slacks) {
      b.basic_slacks.push_back(perm[s]);
      continue;
    }
    std::vector<Element> col{{perm[s], coin(gen) < 5 ? val(gen) : -val(gen)}};
    std::uniform_int_distribution<int32_t> later(s + 1, std::max(s + 1, m - 1));
    for (int32_t e = 0; e < 3 && s + 1 < m; ++e) {
      const int32_t r = perm[later(gen)];
      bool dup = false;
      for (const Element& x : col) dup = dup || x.row == r;
      if (!dup) col.push_back({r, val(gen) - 1.25});
    }
    b.columns.push_back(col);
    b.basic_columns.push_back(static_cast<int32_t>(b.columns.size()));
  }
  std::uniform_int_distribution<int32_t> any(1, m);
  for (int32_t k = 0; k < extra; ++k) {
    std::vector<Element> col;
    for (int32_t e = 0; e < 4; ++e) {
      const int32_t r = any(gen);
      bool dup = false;
      for (const Element& x : col) dup = dup || x.row == r;
      if (!dup) col.push_back({r, val(gen) - 1.25});
    }
    b.columns.push_back(col);
  }
  return b;
}

class SolvesTest : public lutest::LuFixture {
 protected:
  void factorize(const BasisModel& b, int32_t threads = 1) {
    using namespace talvex;
    build(b, threads);
    Talvex_Model_Info& t = tmi();
    lufactor(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    ASSERT_EQ(t.TIM->Num_Sing, 0);
    build_column_copy();
    const int32_t m = t.TIM->NumRow, tot = t.TIM->TotCol;
    allocate_int(t, tim::Heap, m + 1);
    allocate_rvec(t, tim::Work2, m, std::max(threads, 1));
    allocate_rvec(t, tim::Tangent, tot);
    allocate_rvec(t, tim::Dir, tot);
    allocate_int(t, tim::Rgfr, tot);
    clear_rvec(t, t.TIM->Work2);
    clear_rvec(t, t.TIM->Tangent);
    for (int32_t p = 1; p <= t.TIM->Work2.NumThread; ++p)
      for (int32_t i = 1; i <= m; ++i)
        t.TIM_F->Work2((p - 1) * int64_t{t.TIM->Work2.Offset} + i) = 0.0;
  }

  // Give the factors an L: ncol column etas (distinct pivot rows that no
  // eta changes) and nrow row etas of `len` elements each, and replace the
  // basic columns by L times the old ones, so that L U is the new basis.
  // The basis must hold no slacks.
  void add_l_etas(int32_t ncol, int32_t nrow, int32_t len, uint32_t seed) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int32_t m = t.TIM->NumRow, n = t.TIM->NumCol;
    ASSERT_TRUE(model.basic_slacks.empty());
    ASSERT_LT(ncol + len, m);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> val(-0.9, 0.9);
    std::vector<int32_t> rows(m);
    for (int32_t i = 0; i < m; ++i) rows[i] = i + 1;
    std::shuffle(rows.begin(), rows.end(), gen);
    struct Eta {
      int32_t piv, row;
      double l;
    };
    std::vector<Eta> file;
    std::vector<int32_t> lsor{1}, lstr;
    for (int32_t e = 0; e < ncol; ++e) {  // pivots rows[0..ncol-1]
      std::vector<int32_t> others(rows.begin() + ncol, rows.end());
      std::shuffle(others.begin(), others.end(), gen);
      for (int32_t q = 0; q < len; ++q)
        file.push_back({rows[e], others[q], val(gen)});
      lsor.push_back(static_cast<int32_t>(file.size()) + 1);
    }
    lstr.push_back(static_cast<int32_t>(file.size()) + 1);
    std::uniform_int_distribution<int32_t> any(1, m);
    for (int32_t r = 0; r < nrow; ++r) {
      const int32_t row = any(gen);
      for (int32_t q = 0; q < len; ++q) {
        int32_t piv = any(gen);
        while (piv == row) piv = any(gen);
        file.push_back({piv, row, val(gen)});
      }
      lstr.push_back(static_cast<int32_t>(file.size()) + 1);
    }
    const int32_t used = static_cast<int32_t>(file.size());
    for (IntMember mem : {luf::Lrow, luf::Lpiv}) deallocate_int(t, mem, true);
    deallocate_rvec(t, luf::Lmat, true);
    deallocate_int(t, luf::Lstr, false);
    allocate_int(t, luf::Lrow, std::max(used, 1));
    allocate_int(t, luf::Lpiv, std::max(used, 1));
    allocate_rvec(t, luf::Lmat, std::max(used, 1));
    allocate_int(t, luf::Lstr, nrow + 1);
    Talvex_LUFactor_F& lf = *t.LUF_F;
    for (int32_t p = 1; p <= used; ++p) {
      lf.Lrow(p) = file[p - 1].row;
      lf.Lpiv(p) = file[p - 1].piv;
      lf.Lmat(p) = file[p - 1].l;
    }
    for (int32_t e = 1; e <= ncol + 1; ++e) lf.Lsor(e) = lsor[e - 1];
    for (int32_t r = 1; r <= nrow + 1; ++r) lf.Lstr(r) = lstr[r - 1];
    t.LUF->L_Cols = ncol;
    t.LUF->L_Rows = nrow;
    t.LUF->LFileUsed = used;
    // L v: the inverse of each eta, the etas in reverse order.
    auto times_l_exact = [&](std::vector<double>& v) {
      for (int32_t r = nrow; r >= 1; --r) {
        double s = 0.0;
        for (int32_t p = lstr[r - 1]; p < lstr[r]; ++p)
          s += file[p - 1].l * v[file[p - 1].piv];
        v[file[lstr[r - 1] - 1].row] += s;
      }
      for (int32_t p = lstr[0] - 1; p >= 1; --p) {
        const Eta& e = file[p - 1];
        v[e.row] += e.l * v[e.piv];
      }
    };
    for (int32_t j : model.basic_columns) {
      std::vector<double> v(m + 1, 0.0);
      for (const Element& e : model.columns[j - 1]) v[e.row] += e.value;
      times_l_exact(v);
      model.columns[j - 1].clear();
      for (int32_t i = 1; i <= m; ++i)
        if (v[i] != 0.0) model.columns[j - 1].push_back({i, v[i]});
    }
    int32_t nz = 0;
    for (const auto& c : model.columns) nz += static_cast<int32_t>(c.size());
    deallocate_int(t, tim::Rnum, true);
    deallocate_rvec(t, tim::Jace, true);
    allocate_int(t, tim::Rnum, nz);
    allocate_rvec(t, tim::Jace, nz);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    int32_t k = 1;
    for (int32_t j = 1; j <= n; ++j) {
      f.Stcl(j) = k;
      for (const Element& e : model.columns[j - 1]) {
        f.Rnum(k) = e.row;
        f.Jace(k) = e.value;
        ++k;
      }
    }
    f.Stcl(n + 1) = k;
    t.TIM->NumNz = nz;
  }

  // a_j as a dense vector by row (1-based).
  std::vector<double> column(int32_t j) { return expected_column(j); }

  // sum_i x(i) a_{Rwcl(i)}: B times a result by row.
  std::vector<double> times_basis(const std::vector<double>& x) {
    const int32_t m = tmi().TIM->NumRow;
    std::vector<double> y(m + 1, 0.0);
    for (int32_t i = 1; i <= m; ++i) {
      const std::vector<double> a = column(tmi().TIM_F->Rwcl(i));
      for (int32_t r = 1; r <= m; ++r) y[r] += x[i] * a[r];
    }
    return y;
  }
};

TEST_F(SolvesTest, UpdateColumnSolvesBxEqualsAjOnRandomBases) {
  for (int32_t m : {1, 7, 60, 2000}) {
    SCOPED_TRACE(m);
    factorize(random_triangular(m, 5, 11u + m));
    talvex::Talvex_Model_Info& t = tmi();
    const int32_t tot = t.TIM->TotCol;
    std::vector<double> x(m + 1, 0.0);
    int64_t ops = 0;
    for (int32_t j : {1, tot - m, tot - m + 1, tot}) {  // structural, slack
      x.assign(m + 1, 7.0);  // not cleared: update_column clears
      talvex::update_column(t, j, x.data() + 1, false, ops);
      const std::vector<double> back = times_basis(x);
      const std::vector<double> want = column(j);
      for (int32_t r = 1; r <= m; ++r)
        ASSERT_NEAR(back[r], want[r], 1e-9) << "column " << j << " row " << r;
      // The nonzero list names exactly the nonzero rows of the result.
      int32_t nz = 0;
      for (int32_t r = 1; r <= m; ++r) nz += x[r] != 0.0;
      EXPECT_EQ(t.TIM->NumNzUpCol, nz);
    }
    EXPECT_GT(ops, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(SolvesTest, RowMultipliersSolveTheTransposeAndOneRowOfTheInverse) {
  const int32_t m = 300;
  factorize(random_triangular(m, 3, 5u));
  talvex::Talvex_Model_Info& t = tmi();
  const int32_t tot = t.TIM->TotCol;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> c(tot + 1), u(m + 1), w(m + 1, 0.0);
  for (double& v : c) v = val(gen);
  int64_t ops = 0;
  talvex::rowmultipliers(t, c.data() + 1, u.data() + 1, w.data() + 1, 0, ops);
  double norm = 0.0;
  for (int32_t k = 1; k <= m; ++k) {
    const int32_t j = t.TIM_F->Cbto(k);
    const std::vector<double> a = column(j);
    double s = 0.0;
    for (int32_t r = 1; r <= m; ++r) s += u[r] * a[r];
    ASSERT_NEAR(s, c[j], 1e-9) << "basic column " << j;
    norm += std::fabs(c[j]);
  }
  EXPECT_NEAR(t.TIM->CBas1Norm, norm, 1e-12);

  // One row of B^-1, twice for the same column (the remembered position).
  const int32_t icol = t.TIM_F->Cbto(m / 2);
  for (int pass = 0; pass < 2; ++pass) {
    u.assign(m + 1, 5.0);
    talvex::rowmultipliers(t, c.data() + 1, u.data() + 1, w.data() + 1, icol,
                           ops);
    EXPECT_EQ(t.TIM->IcolcrPos, m / 2);
    for (int32_t k = 1; k <= m; ++k) {
      const int32_t j = t.TIM_F->Cbto(k);
      const std::vector<double> a = column(j);
      double s = 0.0;
      for (int32_t r = 1; r <= m; ++r) s += u[r] * a[r];
      ASSERT_NEAR(s, j == icol ? c[icol] : 0.0, 1e-9) << "basic column " << j;
    }
    for (int32_t c2 = 1; c2 <= m; ++c2) ASSERT_EQ(t.TIM_F->HelpZ(c2), 0);
  }
}

TEST_F(SolvesTest, RowMultipliersOfANonbasicColumnIsInternalError1006) {
  factorize(random_triangular(20, 2, 9u));
  talvex::Talvex_Model_Info& t = tmi();
  const int32_t nonbasic = t.TIM->NumCol;  // the last extra column
  ASSERT_NE(t.TIM_F->Basc(nonbasic), 2);
  std::vector<double> c(t.TIM->TotCol + 1, 1.0), u(21), w(21);
  int64_t ops = 0;
  talvex::rowmultipliers(t, c.data() + 1, u.data() + 1, w.data() + 1, nonbasic,
                         ops);
  EXPECT_GE(t.StopLevel, 99);
  EXPECT_NE(dump().find(lutest::line({"RowMultipliers with Icolcr=", nonbasic,
                                      " not found in Cbto."})),
            std::string::npos)
      << dump();
}

TEST_F(SolvesTest, SparseTransposedUSolveEqualsTheDenseOne) {
  const int32_t m = 1500;
  factorize(random_triangular(m, 0, 21u));
  talvex::Talvex_Model_Info& t = tmi();
  // Starting positions: first, middle, last; and a heap start of three.
  struct Start {
    int32_t start;
    std::vector<int32_t> heap;
  };
  const Start starts[] = {{1, {}},
                          {m / 2, {}},
                          {m, {}},
                          {-3, {m - 5, m / 3, m - 1}},
                          {-1, {m - 2}}};
  for (const Start& s : starts) {
    std::vector<double> w1(m + 1, 0.0), y1(m + 1, 0.0), w2, y2(m + 1, 0.0);
    std::vector<int32_t> positions = s.heap;
    if (s.start >= 1) positions = {s.start};
    double v = 1.0;
    for (int32_t p : positions) w1[t.TIM_F->Cnto(p)] = v++;
    w2 = w1;
    int64_t ops = 0;
    talvex::tvsxuy(t, y1.data() + 1, w1.data() + 1, ops);
    for (size_t q = 0; q < s.heap.size(); ++q) t.TIM_F->Heap(q + 1) = s.heap[q];
    talvex::tvsxuy_sp(t, y2.data() + 1, w2.data() + 1, s.start);
    for (int32_t r = 1; r <= m; ++r)
      ASSERT_NEAR(y2[r], y1[r], 1e-12) << "start " << s.start << " row " << r;
    for (int32_t c = 1; c <= m; ++c) ASSERT_EQ(t.TIM_F->HelpZ(c), 0);
  }
}

TEST_F(SolvesTest, EmptyLFileAndZeroRightHandSide) {
  BasisModel b;  // slacks only: no L etas, U the identity
  b.m = 4;
  b.columns = {{{1, 1.0}}};
  b.basic_slacks = {1, 2, 3, 4};
  factorize(b);
  talvex::Talvex_Model_Info& t = tmi();
  std::vector<double> x{0.0, 1.0, -2.0, 3.0, 0.5}, keep = x;
  int64_t ops = 0;
  talvex::tvslx(t, x.data() + 1, ops);
  talvex::tvsxl(t, x.data() + 1, ops);
  EXPECT_EQ(x, keep);
  std::vector<double> z(5, 0.0);
  z[2] = -0.0;
  talvex::tvsuxy(t, z.data() + 1, ops);
  EXPECT_EQ(t.TIM->NumNzUpCol, 0);
  EXPECT_EQ(t.TIM->Max_UpCol, 0.0);
  EXPECT_FALSE(std::signbit(z[2]));
}

TEST_F(SolvesTest, NanInTheUSolveCallsDefNan) {
  factorize(random_triangular(10, 0, 4u));
  talvex::Talvex_Model_Info& t = tmi();
  t.LOINVL = 1;
  std::vector<double> x(11, 0.0);
  x[3] = std::nan("");
  int64_t ops = 0;
  talvex::tvsuxy(t, x.data() + 1, ops);
  EXPECT_NE(dump().find("DefNan called from Tvsuxy. Max_UpCol="),
            std::string::npos)
      << dump();
}

// The tangent: J T = 0 on every row, through the general and the
// one-superbasic path, with 1 and 4 threads.
TEST_F(SolvesTest, TangentKeepsTheLinearisedConstraints) {
  for (int32_t threads : {1, 4}) {
    for (int32_t nsup : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, superbasics " +
                   std::to_string(nsup));
      const int32_t m = 400;
      factorize(random_triangular(m, 6, 8u), threads);
      talvex::Talvex_Model_Info& t = tmi();
      t.ThreadC = threads;
      const int32_t n = t.TIM->NumCol;
      t.TIM->NumSup = nsup;
      for (int32_t k = 1; k <= nsup; ++k) {
        t.TIM_F->Rgfr(k) = n - k + 1;  // nonbasic extra columns
        t.TIM_F->Dir(k) = k == 2 ? 0.0 : 0.5 * k;
      }
      t.TEST_UPDATE = 1;
      int64_t ops = 0;
      talvex::find_tangent(t, true, ops);
      const std::string out = dump();
      EXPECT_NE(out.find("Test_Tangent: Testing Jac*Dir = 0."),
                std::string::npos);
      EXPECT_EQ(out.find("Residual large"), std::string::npos) << out;
      for (int32_t k = 1; k <= nsup; ++k)
        EXPECT_EQ(t.TIM_F->Tangent(n - k + 1), t.TIM_F->Dir(k));
      EXPECT_EQ(t.InFindTangent, 0);
      TearDown();
      SetUp();
    }
  }
}

// Many superbasic columns: the column adds run in four parts; on one
// thread and on four the tangent is the same bit for bit and keeps J T = 0.
TEST_F(SolvesTest, ThreadedColumnAddsGiveTheTangentOfOneThread) {
  constexpr int32_t m = 50, extra = 30000;
  std::vector<double> tangents[2];
  for (int32_t run = 0; run < 2; ++run) {
    factorize(random_triangular(m, extra, 12u), 4);
    talvex::Talvex_Model_Info& t = tmi();
    t.ThreadC = 4;
    t.ThreadS = run == 0 ? 1 : 4;
    t.WRTPAR = 1;
    t.TEST_UPDATE = 1;
    talvex::allocate_int(t, talvex::tum::HelpI, extra + 1);  // work counts
    const int32_t n = t.TIM->NumCol, tot = t.TIM->TotCol;
    t.TIM->NumSup = extra;
    for (int32_t k = 1; k <= extra; ++k) {
      t.TIM_F->Rgfr(k) = n - k + 1;  // the nonbasic extra columns
      t.TIM_F->Dir(k) = k % 7 == 0 ? 0.0 : 1.0 / k;
    }
    int64_t ops = 0;
    talvex::find_tangent(t, true, ops);
    const std::string out = dump();
    EXPECT_EQ(out.find("Residual large"), std::string::npos) << out;
    EXPECT_EQ(out.find("Parallel loop: Find_Tangent_A") != std::string::npos,
              run == 1);
    int32_t unset = 0;  // superbasics whose tangent entry is not Dir
    for (int32_t k = 1; k <= extra; ++k)
      if (t.TIM_F->Tangent(t.TIM_F->Rgfr(k)) != t.TIM_F->Dir(k)) ++unset;
    EXPECT_EQ(unset, 0);
    for (int32_t j = 1; j <= tot; ++j)
      tangents[run].push_back(t.TIM_F->Tangent(j));
    TearDown();
    SetUp();
  }
  EXPECT_TRUE(tangents[0] == tangents[1]);
}

// The one-superbasic tangent feeds its column-solve timer and the timers of
// its parts: clearing, loading, and the solve with its L and U parts. A
// clock that ticks once per reading makes every timed step take time.
TEST_F(SolvesTest, OneSuperbasicTangentTimesEachPartOfItsColumnSolve) {
  factorize(random_triangular(40, 3, 9u));
  talvex::Talvex_Model_Info& t = tmi();
  int32_t ticks = 0;
  t.ClockSource = [](void* data, int32_t& count, int32_t& rate, int32_t& max) {
    count = ++*static_cast<int32_t*>(data);
    rate = 1000;
    max = INT32_MAX;
  };
  t.ClockSourceData = &ticks;
  t.DOTIME = 1;
  const int32_t n = t.TIM->NumCol;
  t.TIM->NumSup = 1;
  t.TIM_F->Rgfr(1) = n;
  t.TIM_F->Dir(1) = 0.5;
  using namespace talvex;
  const int slots[] = {kTmTan2,  kTmTan2a, kTmTan2b,
                       kTmTan2c, kTmTan2d, kTmTan2e};
  for (int s : slots) t.TimeAcc[s] = 0.0;
  int64_t ops = 0;
  find_tangent(t, true, ops);
  t.ClockSource = nullptr;
  for (int s : slots) EXPECT_GT(t.TimeAcc[s], 0.0) << s;
  // Parts lie inside the step they belong to (half a tick of slack for
  // the rounding of the sums).
  const double* a = t.TimeAcc;
  EXPECT_GE(a[kTmTan2] + 5e-4, a[kTmTan2a] + a[kTmTan2b] + a[kTmTan2c]);
  EXPECT_GE(a[kTmTan2c] + 5e-4, a[kTmTan2d] + a[kTmTan2e]);
  EXPECT_EQ(t.TIM_F->Tangent(n), 0.5);
}

TEST_F(SolvesTest, SlopeOfTheObjectiveAlongTheTangent) {
  factorize(random_triangular(3, 1, 2u));
  talvex::Talvex_Model_Info& t = tmi();
  using namespace talvex;
  allocate_rvec(t, tim::ObjNz, 2);
  allocate_int(t, tim::ObjColI, 2);
  t.TIM->NumObjNz = 2;
  t.TIM_F->ObjNz(1) = 2.0;
  t.TIM_F->ObjNz(2) = -1.0;
  t.TIM_F->ObjColI(1) = 2;
  t.TIM_F->ObjColI(2) = 1;
  t.TIM_F->Tangent(1) = 3.0;
  t.TIM_F->Tangent(2) = 0.5;
  for (int8_t dense : {0, 1}) {
    t.TIM->Obj_Seq = dense;
    test_slope(t);
    const std::string& last = lines().back();
    const size_t at = last.find("Test_Slope computed Slope=");
    ASSERT_NE(at, std::string::npos) << dump();
    EXPECT_EQ(std::stod(last.substr(at + 26)), dense ? 6.0 - 0.5 : 1.0 - 3.0);
  }
}

TEST_F(SolvesTest, TangentWithoutRowsCopiesTheDirection) {
  BasisModel b;
  b.m = 0;
  b.columns = {{}, {}};
  factorize(b);
  talvex::Talvex_Model_Info& t = tmi();
  t.TIM->NumSup = 2;
  t.TIM_F->Rgfr(1) = 2;
  t.TIM_F->Rgfr(2) = 1;
  t.TIM_F->Dir(1) = 3.0;
  t.TIM_F->Dir(2) = -1.0;
  int64_t ops = 0;
  talvex::find_tangent(t, true, ops);
  EXPECT_EQ(t.TIM_F->Tangent(1), -1.0);
  EXPECT_EQ(t.TIM_F->Tangent(2), 3.0);
}

// The factor checks: silent (test_lufactor) or one line per position and
// the end line (lueqb) on valid factors, their errors on seeded faults.
TEST_F(SolvesTest, FactorChecksPassOnValidFactors) {
  const int32_t m = 80;
  factorize(random_triangular(m, 2, 31u));
  talvex::Talvex_Model_Info& t = tmi();
  const size_t before = lines().size();
  talvex::test_lufactor(t);
  EXPECT_EQ(lines().size(), before) << dump();
  talvex::lueqb(t);
  EXPECT_EQ(t.StopLevel, 0) << dump();
  int32_t testing = 0;
  for (const std::string& l : lines()) testing += l.find("LueqB. Testing") == 0;
  EXPECT_EQ(testing, m);
  EXPECT_NE(dump().find(lutest::line({"End of L*U test: Nerror=", 0})),
            std::string::npos);
}

TEST_F(SolvesTest, FactorChecksReportSeededFaults) {
  enum Fault { kUValue, kLValue, kTinyPivot, kStatus };
  const struct {
    const char* name;
    Fault fault;
    bool product_test;
    const char* line;
    int32_t error;
  } cases[] = {
      {"U entry changed: product test", kUValue, true,
       "End of L*U test: Nerror=", 222},
      {"L entry changed: product test", kLValue, true,
       "End of L*U test: Nerror=", 222},
      {"L entry changed: solve test", kLValue, false, "In Test_LUFactor of",
       121},
      {"tiny pivot", kTinyPivot, false,
       "The U-factor of the basis has zero elements on the diagonal", 119},
      {"basic column not basic", kStatus, false,
       "Rwcl and Basc are inconsistent: indx=", 109},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    factorize(random_triangular(40, 0, 77u, false));
    talvex::Talvex_Model_Info& t = tmi();
    talvex::Talvex_Internal_Model_F& f = *t.TIM_F;
    talvex::Talvex_LUFactor_F& lf = *t.LUF_F;
    const int32_t r = f.Rnto(20);
    switch (c.fault) {
      case kUValue:
        f.AUrmat(lf.Rstr(r)) *= 1.5;
        break;
      case kLValue:
        add_l_etas(5, 0, 3, 2u);
        lf.Lmat(4) += 0.5;
        break;
      case kTinyPivot:
        f.AUrmat(lf.Rstr(r)) = 1e-16;
        break;
      case kStatus:
        f.Basc(f.Rwcl(r)) = 0;
        break;
    }
    if (c.product_test)
      talvex::lueqb(t);
    else
      talvex::test_lufactor(t);
    EXPECT_GE(t.StopLevel, 99);
    char fatal[64];
    std::snprintf(fatal, sizeof fatal, " **** Fatal System Error Number%6d",
                  c.error);
    EXPECT_NE(dump().find(fatal), std::string::npos) << dump();
    EXPECT_NE(dump().find(c.line), std::string::npos) << dump();
    TearDown();
    SetUp();
  }
}

// Factors with L column etas and update row etas, in both loop forms of
// each part: the solves and the checks against the basis L U.
TEST_F(SolvesTest, SolvesAndChecksWithBothFormsOfTheLFile) {
  const struct {
    const char* name;
    int32_t ncol, nrow, len;
  } cases[] = {{"short column etas", 30, 0, 1},
               {"long column etas", 8, 0, 6},
               {"short row etas", 0, 20, 1},
               {"long row etas", 0, 6, 9},
               {"both", 10, 7, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t m = 120;
    factorize(random_triangular(m, 3, 41u, false));
    add_l_etas(c.ncol, c.nrow, c.len, 7u);
    talvex::Talvex_Model_Info& t = tmi();
    const int32_t tot = t.TIM->TotCol;
    int64_t ops = 0;
    std::vector<double> x(m + 1);
    for (int32_t j : {1, 17, tot - m, tot - m + 3}) {
      talvex::update_column(t, j, x.data() + 1, false, ops);
      const std::vector<double> back = times_basis(x);
      const std::vector<double> want = column(j);
      for (int32_t r = 1; r <= m; ++r)
        ASSERT_NEAR(back[r], want[r], 1e-9) << "column " << j << " row " << r;
    }
    std::vector<double> cost(tot + 1), u(m + 1), w(m + 1, 0.0);
    for (int32_t j = 0; j <= tot; ++j) cost[j] = std::sin(j);
    talvex::rowmultipliers(t, cost.data() + 1, u.data() + 1, w.data() + 1, 0,
                           ops);
    for (int32_t k = 1; k <= m; ++k) {
      const int32_t j = t.TIM_F->Cbto(k);
      const std::vector<double> a = column(j);
      double sum = 0.0;
      for (int32_t r = 1; r <= m; ++r) sum += u[r] * a[r];
      ASSERT_NEAR(sum, cost[j], 1e-9) << "basic column " << j;
    }
    // The sparse forward L solve equals the dense one and lists every row
    // it makes nonzero.
    std::vector<double> dense(m + 1, 0.0), sparse;
    dense[t.LUF_F->Lpiv(1)] = 1.0;
    dense[5] = -2.0;
    sparse = dense;
    std::vector<int32_t> list(m + 1, 0), mark(m + 1, 0);
    int32_t count = 0;
    for (int32_t i = 1; i <= m; ++i)
      if (sparse[i] != 0.0) {
        list[++count] = i;
        mark[i] = 1;
      }
    talvex::tvslx(t, dense.data() + 1, ops);
    talvex::tvslxs(t, sparse.data() + 1, list.data() + 1, mark.data() + 1,
                   count);
    for (int32_t i = 1; i <= m; ++i) {
      ASSERT_NEAR(sparse[i], dense[i], 1e-14) << i;
      if (dense[i] != 0.0) {
        ASSERT_EQ(mark[i], 1) << i;
      }
    }
    const size_t before = lines().size();
    talvex::test_lufactor(t);
    EXPECT_EQ(lines().size(), before) << dump();
    if (c.nrow == 0) {
      talvex::lueqb(t);
      EXPECT_EQ(t.StopLevel, 0) << dump();
    }
    TearDown();
    SetUp();
  }
}

// The column solve visits only the pivot positions its column reaches: the
// result, the nonzero list in its order, the maximum and the count of
// applied elements equal those of the full loops to the bit, with every L
// form (a long flat L file takes the full U loop), and with a NaN in the L
// file that the full loop spreads through a zero multiplier.
TEST_F(SolvesTest, ColumnSolveEqualsTheFullLoopsBitForBit) {
  const struct {
    const char* name;
    int32_t ncol, nrow, len;
    bool nan;
  } cases[] = {{"no L", 0, 0, 0, false},
               {"short column etas", 30, 0, 1, false},
               {"long column etas", 8, 0, 6, false},
               {"short row etas", 0, 20, 1, false},
               {"long row etas", 0, 6, 9, false},
               {"both", 10, 7, 4, false},
               {"flat L beyond the sparse budget", 200, 0, 1, false},
               {"NaN in a flat column eta", 30, 0, 1, true},
               {"NaN in a flat row eta", 0, 20, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t m = 900;
    factorize(random_triangular(m, 8, 43u, false));
    if (c.ncol + c.nrow > 0) add_l_etas(c.ncol, c.nrow, c.len, 9u);
    talvex::Talvex_Model_Info& t = tmi();
    if (c.nan) t.LUF_F->Lmat(t.LUF->LFileUsed) = std::nan("");
    const int32_t tot = t.TIM->TotCol, n = t.TIM->NumCol;
    std::vector<int32_t> cols;
    for (int32_t j = 1; j <= n; j += 97) cols.push_back(j);
    for (int32_t j = n + 1; j <= tot; j += 89) cols.push_back(j);
    cols.push_back(tot);
    for (int32_t j : cols) {
      // The full loops on the loaded column.
      std::vector<double> want(m + 1, 0.0);
      const std::vector<double> a = column(j);
      for (int32_t r = 1; r <= m; ++r) want[r] = a[r];
      if (j > n) want[j - n] = 1.0;
      int64_t want_ops = 0;
      talvex::update_colvec(t, want.data() + 1, want_ops);
      const int32_t want_nz = t.TIM->NumNzUpCol;
      const double want_max = t.TIM->Max_UpCol;
      const std::vector<int32_t> want_list(t.TIM_F->HelpI.base,
                                           t.TIM_F->HelpI.base + want_nz);
      std::vector<double> got(m + 1, 3.0);
      int64_t ops = 0;
      talvex::update_column(t, j, got.data() + 1, false, ops);
      ASSERT_EQ(t.TIM->NumNzUpCol, want_nz) << "column " << j;
      for (int32_t q = 0; q < want_nz; ++q)
        ASSERT_EQ(t.TIM_F->HelpI(q + 1), want_list[q]) << "column " << j;
      for (int32_t r = 1; r <= m; ++r) {
        ASSERT_EQ(std::memcmp(&got[r], &want[r], sizeof(double)), 0)
            << "column " << j << " row " << r << ": " << got[r] << " against "
            << want[r];
      }
      EXPECT_EQ(std::memcmp(&t.TIM->Max_UpCol, &want_max, sizeof(double)), 0);
      EXPECT_EQ(ops, want_ops) << "column " << j;
      if (c.nan) {
        bool any_nan = false;
        for (int32_t r = 1; r <= m; ++r)
          any_nan = any_nan || std::isnan(got[r]);
        EXPECT_TRUE(any_nan) << "column " << j;
      }
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
