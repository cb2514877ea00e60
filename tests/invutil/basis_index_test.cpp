// The position indexes of Rwcl and Cbto against a plain search of the lists:
// random changes of a list through the index, and real LU updates whose
// leaving column the pivot-position hint misses.
#include "invutil/basis_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../updtinv/factored_fixture.h"
#include "updtinv/updtinv.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"

namespace {

using talvex::index_find;
using talvex::index_put;
using talvex::index_rebuild;
using talvex::int_lookup;
using talvex::IView;

IView view(std::vector<int32_t>& v) {
  IView out;
  out.set(v.data(), static_cast<int32_t>(v.size()));
  return out;
}

struct ListCase {
  const char* name;
  int32_t m;      // list length
  int32_t tot;    // values 1..tot
  int32_t steps;  // random changes
};

class PositionIndex : public ::testing::TestWithParam<ListCase> {
 protected:
  // Every value, present or not, where the search of list(1..m) finds it.
  static void expect_found(const IView& l, const IView& x, const ListCase& c,
                           int32_t step) {
    for (int32_t v = 0; v <= c.tot + 1; ++v)
      ASSERT_EQ(index_find(l, x, c.m, v), int_lookup(l, 1, c.m, v))
          << c.name << " step " << step << " value " << v;
  }
};

// Exchanges (a value leaves, a new one enters), reorders of a range as the
// LU update makes them, wholesale rewrites with a rebuild (some holding a
// value twice, where the first position must win), and values that left
// and came back elsewhere: after each change every value, present or not,
// is found where the search finds it.
TEST_P(PositionIndex, FindsWhatTheSearchFindsAfterEveryChange) {
  const ListCase& c = GetParam();
  std::mt19937 rng(7);
  auto below = [&](int32_t n) {
    return static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
  };
  std::vector<int32_t> values(c.tot);
  for (int32_t v = 0; v < c.tot; ++v) values[v] = v + 1;
  std::shuffle(values.begin(), values.end(), rng);
  std::vector<int32_t> list(values.begin(), values.begin() + c.m);
  // Stale garbage in the index must not matter.
  std::vector<int32_t> index(c.tot);
  for (int32_t& e : index) e = 1 + below(c.m);
  const IView l = view(list), x = view(index);
  index_rebuild(l, x, c.m);
  auto absent = [&]() {
    for (;;) {
      const int32_t v = 1 + below(c.tot);
      if (int_lookup(l, 1, c.m, v) == 0) return v;
    }
  };
  for (int32_t step = 0; step < c.steps; ++step) {
    const int32_t kind = below(5);
    if (kind <= 1) {
      index_put(l, x, 1 + below(c.m), absent());
    } else if (kind == 2) {
      // A range moves one place down, its first value goes last.
      const int32_t a = 1 + below(c.m), b = a + below(c.m - a + 1);
      const int32_t first = l(a);
      for (int32_t k = a; k < b; ++k) index_put(l, x, k, l(k + 1));
      index_put(l, x, b, first);
    } else if (kind == 3) {
      const int32_t a = 1 + below(c.m), b = 1 + below(c.m);
      const int32_t va = l(a), vb = l(b);
      index_put(l, x, a, vb);
      index_put(l, x, b, va);
    } else {
      // Rewritten behind the index's back, then rebuilt; a copy holding a
      // value twice and an empty entry is rebuilt and looked up, and the
      // list goes back to distinct values for the writes through the index.
      std::shuffle(list.begin(), list.end(), rng);
      if (c.m > 1) {
        const std::vector<int32_t> kept = list;
        list[below(c.m)] = list[below(c.m)];
        list[below(c.m)] = 0;
        index_rebuild(l, x, c.m);
        expect_found(l, x, c, step);
        list = kept;
      }
      index_rebuild(l, x, c.m);
    }
    expect_found(l, x, c, step);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PositionIndex,
    ::testing::Values(ListCase{"one entry", 1, 3, 40},
                      ListCase{"nearly full", 30, 31, 300},
                      ListCase{"sparse values", 50, 400, 300}),
    [](const ::testing::TestParamInfo<ListCase>& p) {
      std::string s = p.param.name;
      std::replace(s.begin(), s.end(), ' ', '_');
      return s;
    });

TEST(PositionIndexEmpty, AnEmptyIndexFallsBackToTheSearch) {
  std::vector<int32_t> list = {4, 2, 4};
  const IView l = view(list), none;
  EXPECT_EQ(index_find(l, none, 3, 4), 1);
  EXPECT_EQ(index_find(l, none, 3, 2), 2);
  EXPECT_EQ(index_find(l, none, 3, 5), 0);
}

using factortest::Rand;
using updtest::FactoredFixture;

class BasisIndexUpdates : public FactoredFixture {
 protected:
  talvex::Talvex_Internal_Model_F& imf() { return *tmi().TIM_F; }

  // Factors of a random basis with the indexes of a solve.
  void factor_with_index(const factortest::Sparse& a) {
    tmi().RTPIVR = 0.1;
    factor(a, a.n / 2, 5);
    const int32_t tot = tmi().TIM->TotCol;
    talvex::allocate_int(tmi(), talvex::tim::ColRow, tot);
    talvex::allocate_int(tmi(), talvex::tim::ColPos, tot);
    talvex::basis_index_stale(tmi());
  }

  // Every column, basic or not, where the searches of Rwcl and Cbto find
  // it.
  void expect_index_true(const char* when) {
    const int32_t m = tmi().TIM->NumRow, tot = tmi().TIM->TotCol;
    for (int32_t j = 1; j <= tot; ++j) {
      ASSERT_EQ(talvex::basis_row_of(tmi(), j), int_lookup(imf().Rwcl, 1, m, j))
          << when << " column " << j;
      ASSERT_EQ(talvex::basis_pos_of(tmi(), j), int_lookup(imf().Cbto, 1, m, j))
          << when << " column " << j;
    }
  }
};

// Updates with a right, a wrong and no pivot-position hint for the leaving
// column (the look-up goes to the index), refused updates that leave the
// lists half changed and refactorizations that reorder them.
TEST_F(BasisIndexUpdates, StaysTrueThroughUpdatesAndRefactorizations) {
  for (const auto& a : {factortest::random_sparse(80, 3, 21),
                        factortest::banded(200, 3, 22)}) {
    TearDown();
    SetUp();
    factor_with_index(a);
    expect_index_true("factorized");
    Rand r(17);
    int32_t done = 0, refused = 0;
    for (int32_t u = 0; u < 24; ++u) {
      int32_t in = 0;
      while (in == 0) {
        const int32_t j = 1 + r.below(tmi().TIM->TotCol);
        if (imf().Basc(j) != 2) in = j;
      }
      const std::vector<double> s = solve_column(in);
      // The leaving row: the largest entry, or now and then any nonzero
      // one (small pivots make the update refuse).
      int32_t row = 1;
      for (int32_t i = 1; i <= tmi().TIM->NumRow; ++i)
        if (std::fabs(s[i - 1]) > std::fabs(s[row - 1])) row = i;
      if (u % 5 == 4)
        for (int32_t i = 1; i <= tmi().TIM->NumRow; ++i)
          if (s[i - 1] != 0.0 && i != row) row = i;
      const int32_t out = imf().Rwcl(row);
      const int32_t pos = imf().Rotn(row);
      tmi().TIM->CritIndx_Basic =
          u % 3 == 0 ? pos : u % 3 == 1 ? 0 : 1 + pos % tmi().TIM->NumRow;
      int32_t fail = 1;
      talvex::update_inverse(tmi(), in, out, fail);
      ASSERT_EQ(tmi().StopLevel, 0) << dump();
      ASSERT_EQ(tmi().TIM->CritIndx_Basic, pos);
      expect_index_true(fail == 0 ? "updated" : "refused");
      if (fail == 0) {
        imf().Basc(in) = 2;
        imf().Basc(out) = 0;
        ++done;
      } else {
        ++refused;
        refactor();
        expect_index_true("refactorized");
      }
      if (u % 8 == 7) {
        refactor();
        expect_index_true("refactorized");
      }
    }
    EXPECT_GT(done, 10);
  }
}

// A leaving column that was basic before the last updates is not found,
// although the index still names the row it once held: internal error 71
// (not fatal) as from the search.
TEST_F(BasisIndexUpdates, ALeavingColumnThatLeftBeforeIsNotBasic) {
  factor_with_index(factortest::random_sparse(60, 3, 23));
  int32_t in = 0;
  for (int32_t j = 1; j <= tmi().TIM->TotCol && in == 0; ++j)
    if (imf().Basc(j) != 2) in = j;
  const std::vector<double> s = solve_column(in);
  int32_t row = 1;
  for (int32_t i = 1; i <= tmi().TIM->NumRow; ++i)
    if (std::fabs(s[i - 1]) > std::fabs(s[row - 1])) row = i;
  const int32_t out = imf().Rwcl(row);
  int32_t fail = 1;
  talvex::update_inverse(tmi(), in, out, fail);
  ASSERT_EQ(fail, 0) << dump();
  imf().Basc(in) = 2;
  imf().Basc(out) = 0;
  EXPECT_EQ(talvex::basis_row_of(tmi(), out), 0);
  EXPECT_EQ(talvex::basis_pos_of(tmi(), out), 0);
  int32_t next = 0;
  for (int32_t j = 1; j <= tmi().TIM->TotCol && next == 0; ++j)
    if (imf().Basc(j) != 2 && j != out) next = j;
  tmi().TIM->CritIndx_Basic = 0;
  talvex::update_inverse(tmi(), next, out, fail);
  EXPECT_EQ(fail, 1);
  EXPECT_NE(dump().find("Non-Fatal Internal Error Number    71"),
            std::string::npos)
      << dump();
}

}  // namespace
