// A record that has factorized before factorizes as a fresh one does: its
// files keep what the last factorization left (longer rows, the column copy
// of U, lists and marks) in room sized for another basis, and a
// factorization that relied on their being clear or sized for it would pivot
// or store differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "invutil/colcopy.h"
#include "invutil/invutil.h"
#include "lu_fixture.h"
#include "lufactor/lufactor.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using lutest::BasisModel;
using lutest::Element;
using lutest::LuFixture;

// m structural columns: a diagonal of 10 and `others` entries in [-1, 1] in
// random rows, so every set of leading columns with the slacks of the other
// rows is regular; the bump of all of them fills.
BasisModel reuse_matrix(int32_t m, int32_t others, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(1, m);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  BasisModel b;
  b.m = m;
  for (int32_t j = 1; j <= m; ++j) {
    std::vector<int32_t> rows = {j};
    while (static_cast<int32_t>(rows.size()) < others + 1) {
      const int32_t r = row(gen);
      if (std::find(rows.begin(), rows.end(), r) == rows.end())
        rows.push_back(r);
    }
    std::vector<Element> col;
    for (int32_t r : rows) col.push_back({r, r == j ? 10.0 : val(gen)});
    b.columns.push_back(col);
  }
  return b;
}

// Everything a factorization leaves that a solve reads: the pivot order, the
// L file, the U rows and the column copy of U, values bit for bit.
struct ReuseFactors {
  std::vector<int32_t> ints;
  std::vector<double> reals;
  bool operator==(const ReuseFactors&) const = default;
};

class RecordReuse : public LuFixture {
 protected:
  // Make the first `structurals` columns basic and the slacks of the other
  // rows, at the starting pivot tolerance, and factorize.
  ReuseFactors factorize(int32_t structurals) {
    talvex::Talvex_Model_Info& t = tmi();
    auto& f = *t.TIM_F;
    const int32_t m = t.TIM->NumRow;
    for (int32_t j = 1; j <= m; ++j) {
      f.Basc(j) = j <= structurals ? 2 : 0;
      f.Basc(m + j) = j <= structurals ? 0 : 2;
    }
    t.TIM->Tol_Piv_Rel = t.RTPIVR;
    talvex::lufactor(t);
    if (t.StopLevel == 0 && t.TIM->NoBasis == 0) talvex::createcolumnu(t);
    EXPECT_TRUE(no_syserr()) << dump();
    ReuseFactors out;
    const auto& luf = *t.LUF;
    const auto& lf = *t.LUF_F;
    out.ints = {t.TIM->Num_Sing, luf.NumTria, luf.Dense_Size, luf.LFileUsed,
                luf.U_numele};
    for (int32_t p = 1; p <= m; ++p) {
      out.ints.push_back(f.Rnto(p));
      out.ints.push_back(f.Cnto(p));
      out.ints.push_back(f.Cbto(p));
    }
    for (int32_t q = 1; q <= luf.LFileUsed; ++q) {
      out.ints.push_back(lf.Lrow(q));
      out.ints.push_back(lf.Lpiv(q));
      out.reals.push_back(lf.Lmat(q));
    }
    for (int32_t r = 1; r <= m; ++r) {
      out.ints.push_back(lf.Rlen(r));
      for (int32_t q = lf.Rstr(r); q < lf.Rstr(r) + lf.Rlen(r); ++q) {
        out.ints.push_back(lf.Ic(q));
        out.reals.push_back(f.AUrmat(q));
      }
    }
    for (int32_t c = 1; c <= m; ++c) {
      out.ints.push_back(lf.Clen(c));
      for (int32_t q = lf.Cstr(c); q < lf.Cstr(c) + lf.Clen(c); ++q) {
        out.ints.push_back(lf.Ir(q));
        out.reals.push_back(lf.Ucmat(q));
      }
    }
    return out;
  }

  void fresh_record(const BasisModel& b) {
    TearDown();
    lines_.all.clear();
    SetUp();
    build(b);
  }
};

// A larger basis after a smaller one gives the factors of a fresh record. A
// smaller basis after a larger one may not: the elimination block of the
// general step takes its shape from the length of Mmat, which the larger
// basis grew and a solve keeps; it then gives the factors of every record
// with that Mmat, whatever else the files hold.
TEST_F(RecordReuse, SmallerAndLargerBasesGiveTheFactorsOfAFreshRecord) {
  const struct {
    const char* name;
    int32_t m, others;  // entries besides the diagonal, per column
    int32_t small;      // structurals of the smaller basis
    bool small_as_fresh;
  } cases[] = {
      {"sparse bump", 160, 3, 50, true},
      {"denser bump", 120, 10, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BasisModel b = reuse_matrix(c.m, c.others, 83);
    fresh_record(b);
    const ReuseFactors small = factorize(c.small);
    const ReuseFactors large_after_small = factorize(c.m);
    fresh_record(b);
    const ReuseFactors large = factorize(c.m);
    const ReuseFactors small_after_large = factorize(c.small);
    const ReuseFactors large_again = factorize(c.m);
    const ReuseFactors large_thrice = factorize(c.m);
    const ReuseFactors small_after_larges = factorize(c.small);
    // The bases are what they should be: a bump that fills, a smaller one.
    ASSERT_EQ(large.ints[0], 0);
    ASSERT_LT(large.ints[1], c.m / 2);
    EXPECT_GT(large.ints[3] + large.ints[4], (c.others + 1) * c.m);
    EXPECT_NE(small.ints, large.ints);
    EXPECT_TRUE(large_after_small == large);
    EXPECT_TRUE(large_again == large);
    EXPECT_TRUE(large_thrice == large);
    EXPECT_TRUE(small_after_larges == small_after_large);
    EXPECT_EQ(small_after_large == small, c.small_as_fresh);
  }
}

}  // namespace
