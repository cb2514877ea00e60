// The column copy of U after real factorizations (sparse, semi-dense and
// dense blocks, threads), its growth, the removal of bump-singular columns,
// and the triangular thread ranges.
#include "invutil/colcopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../updtinv/factored_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using factortest::Sparse;
using updtest::BasisModel;
using updtest::Element;
using updtest::FactoredFixture;
using updtest::full;

class ColumnCopyTest : public FactoredFixture {
 protected:
  // Every column lists its pivot first, then rows of decreasing pivot
  // position; the copy fills ColFileUsed..ColUSpace exactly; nothing is
  // left below the copy or below the U rows.
  void expect_layout() {
    const talvex::Talvex_LUFactor& lu = *tmi().LUF;
    const talvex::Talvex_LUFactor_F& lf = *tmi().LUF_F;
    const talvex::Talvex_Internal_Model_F& f = *tmi().TIM_F;
    const int32_t m = tmi().TIM->NumRow;
    EXPECT_EQ(lu.ColFileUsed, lu.ColUSpace + 1 - lu.U_numele);
    int32_t next = lu.ColFileUsed;
    for (int32_t c = 1; c <= m; ++c) {
      ASSERT_EQ(lf.Cstr(c), next) << "column " << c;
      next += lf.Clen(c);
      ASSERT_EQ(lf.Ir(lf.Cstr(c)), f.Rnto(f.Cotn(c))) << "column " << c;
      for (int32_t q = lf.Cstr(c) + 1; q < lf.Cstr(c) + lf.Clen(c); ++q)
        ASSERT_LT(f.Rotn(lf.Ir(q)), f.Rotn(lf.Ir(q - 1))) << "column " << c;
    }
    EXPECT_EQ(next, lu.ColUSpace + 1);
    for (int32_t q = 1; q < lu.ColFileUsed; ++q) ASSERT_EQ(lf.Ir(q), 0);
    for (int32_t q = 1; q < lu.U_elefirst; ++q) ASSERT_EQ(lf.Ic(q), 0);
    expect_copies_agree();
  }
};

struct CopyCase {
  const char* name;
  Sparse a;
  int32_t threads;
  bool dense;  // a final dense block is expected
};

TEST_F(ColumnCopyTest, CopyOfRealFactorsAgreesWithTheRowFile) {
  const CopyCase cases[] = {
      {"Sparse300", factortest::random_sparse(300, 1, 11), 1, false},
      {"Banded200", factortest::banded(200, 3, 12), 1, false},
      {"HeavyFill600", factortest::random_sparse(600, 6, 31), 1, true},
      {"Full120", full(120, 32), 1, true},
      {"Full400FourThreads", full(400, 33), 4, true},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines_.all.clear();
    SetUp();
    factor(c.a, 0, 5, c.threads);
    EXPECT_EQ(tmi().TIM->Num_Sing, 0);
    EXPECT_EQ(tmi().LUF->Dense_Size > 0, c.dense);
    expect_layout();
    // The copy is what the U solve reads: B x = a_j for every basic column.
    for (int32_t j : {1, c.a.n / 2, c.a.n})
      EXPECT_LT(column_residual(j, solve_column(j)), 1e-12);
  }
}

// The dense block copied on one thread and on several gives the same copy.
TEST_F(ColumnCopyTest, ThreadedDenseCopyEqualsTheSerialOne) {
  const Sparse a = full(400, 40);
  std::vector<int32_t> ir[2];
  std::vector<double> uc[2];
  int32_t k = 0;
  for (int32_t threads : {1, 4}) {
    TearDown();
    SetUp();
    factor(a, 0, 5, threads);
    // 400 * 401 / 65536 allows two threads.
    if (threads > 1) {
      EXPECT_EQ(tmi().NumThread, 2);
    }
    const talvex::Talvex_LUFactor_F& lf = *tmi().LUF_F;
    for (int32_t q = tmi().LUF->ColFileUsed; q <= tmi().LUF->ColUSpace; ++q) {
      ir[k].push_back(lf.Ir(q));
      uc[k].push_back(lf.Ucmat(q));
    }
    ++k;
  }
  EXPECT_EQ(ir[0], ir[1]);
  EXPECT_EQ(uc[0], uc[1]);
}

TEST_F(ColumnCopyTest, RoomExactlyTheFillAndGrowthWhenShort) {
  factor(factortest::random_sparse(200, 3, 21), 0, 5);
  talvex::Talvex_LUFactor& lu = *tmi().LUF;
  // Exactly the fill: the copy starts at position 1, nothing grows.
  const int32_t ir_len = tmi().LUF_F->Ir.n;
  lu.ColUSpace = lu.U_numele;
  talvex::createcolumnu(tmi());
  EXPECT_EQ(lu.ColFileUsed, 1);
  EXPECT_EQ(tmi().LUF_F->Ir.n, ir_len);
  expect_layout();
  // One short: the column file grows and the copy fills its new top.
  lu.ColUSpace = lu.U_numele - 1;
  talvex::createcolumnu(tmi());
  EXPECT_GE(lu.ColUSpace, lu.U_numele);
  EXPECT_EQ(lu.ColUSpace, std::min(tmi().LUF_F->Ir.n, tmi().LUF_F->Ucmat.n));
  expect_layout();
}

TEST_F(ColumnCopyTest, FailedGrowthStopsBeforeTheCopy) {
  factor(factortest::random_sparse(100, 3, 22), 0, 5);
  talvex::Talvex_LUFactor& lu = *tmi().LUF;
  const int32_t used = lu.ColFileUsed;
  lu.ColUSpace = lu.U_numele - 1;
  tmi().FailAllocAt = tmi().AllocRequests + 1;
  talvex::createcolumnu(tmi());
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_NE(tmi().StopLevel, 0);
  EXPECT_EQ(lu.ColFileUsed, used);  // no copy was built
}

// Columns that gave way to slacks in the bump lose their off-diagonal
// entries in both copies; the factors then solve with the new basis.
TEST_F(ColumnCopyTest, BumpSingularColumnsAreStripped) {
  struct SingCase {
    const char* name;
    Sparse a;
  };
  Sparse dense = full(12, 7);
  dense.cols[4] = dense.cols[2];
  Sparse sparse = factortest::random_sparse(150, 4, 8);
  sparse.cols[99] = sparse.cols[40];
  sparse.cols[120] = sparse.cols[41];
  const SingCase cases[] = {{"DenseBlock", dense}, {"SparseBump", sparse}};
  for (const SingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines_.all.clear();
    SetUp();
    tmi().LOINVL = 1;
    // Factor without the copy to see the counts before the stripping.
    BasisModel b;
    b.m = c.a.n;
    for (int32_t k = 1; k <= c.a.n; ++k) {
      std::vector<Element> col;
      for (const auto& [r, v] : c.a.cols[k - 1]) col.push_back({r, v});
      b.columns.push_back(col);
      b.basic_columns.push_back(k);
    }
    build(b);
    talvex::Talvex_Model_Info& t = tmi();
    talvex::lufactor(t);
    ASSERT_EQ(t.StopLevel, 0);
    const int32_t sing = t.TIM->Num_Sing;
    ASSERT_GT(sing, t.TIM->Num_SingTria);
    std::vector<int32_t> gone;
    int64_t stripped = 0;
    // Entries of the replaced columns in earlier U rows.
    for (int32_t k = t.TIM->Num_SingTria + 1; k <= sing; ++k) {
      const int32_t u = t.TIM_F->HelpZ(k);
      gone.push_back(u);
      for (int32_t r = 1; r <= b.m; ++r)
        for (int32_t q = t.LUF_F->Rstr(r) + 1;
             q < t.LUF_F->Rstr(r) + t.LUF_F->Rlen(r); ++q)
          if (t.LUF_F->Ic(q) == u) ++stripped;
    }
    const int32_t fill = t.IIN->RowFill, numele = t.LUF->U_numele;
    talvex::createcolumnu(t);
    ASSERT_EQ(t.StopLevel, 0) << dump();
    EXPECT_EQ(t.LUF->U_numele, numele - stripped);
    EXPECT_EQ(t.IIN->RowFill, fill - stripped);
    for (int32_t u : gone) EXPECT_EQ(t.LUF_F->Clen(u), 1);
    for (int32_t k = 1; k <= b.m; ++k) EXPECT_EQ(t.TIM_F->HelpZ(k), 0);
    char want[96];
    std::snprintf(want, sizeof want,
                  " Fill reduced to%10d after removal of%7d singular columns.",
                  t.IIN->RowFill, sing);
    EXPECT_TRUE(has_line(want)) << dump();
    expect_copies_agree();
    // The factors describe the basis with the slacks in place: B x = a_j
    // for every basic column j (relative residual; the dense case is a
    // full random matrix of order 12).
    for (int32_t i = 1; i <= b.m; ++i) {
      const int32_t j = t.TIM_F->Rwcl(i);
      EXPECT_LT(column_residual(j, solve_column(j)), 1e-12) << "row " << i;
    }
  }
}

TEST_F(ColumnCopyTest, NoSingularColumnNoFillLine) {
  tmi().LOINVL = 1;
  factor(factortest::random_sparse(80, 3, 23), 0, 5);
  for (const std::string& l : lines())
    EXPECT_EQ(l.find("Fill reduced"), std::string::npos) << l;
}

struct RangeCase {
  int32_t n, threads, numthread;
  std::vector<int32_t> ends;
};

TEST_F(ColumnCopyTest, BalanceTriarRangesAsTable) {
  ASSERT_TRUE(talvex::thread_arrays_allocate(tmi(), 8));
  const RangeCase cases[] = {
      {300, 8, 1, {300}},  // 300 * 301 / 65536 = 1
      {0, 4, 1, {0}},
      {362, 2, 2, {255, 362}},
      {512, 4, 4, {256, 362, 443, 512}},
      {1000, 8, 8, {353, 500, 612, 707, 790, 866, 935, 1000}},
      {1000, 3, 3, {577, 816, 1000}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.n);
    talvex::balancetriar(tmi(), c.n, c.threads);
    ASSERT_EQ(tmi().NumThread, c.numthread);
    const talvex::IView s = talvex::thread_array_view(tmi(), tmi().Th_Start);
    const talvex::IView e = talvex::thread_array_view(tmi(), tmi().Th_End);
    for (int32_t t = 1; t <= c.numthread; ++t) {
      EXPECT_EQ(e(t), c.ends[t - 1]) << t;
      EXPECT_EQ(s(t), t == 1 ? 1 : c.ends[t - 2] + 1) << t;
    }
  }
  tmi().WRTPAR = 1;
  talvex::balancetriar(tmi(), 362, 2);
  EXPECT_TRUE(
      has_line(lutest::line({"BalanceTriaR: NumThread=", 2, " and Len=", 362})))
      << dump();
}

}  // namespace
