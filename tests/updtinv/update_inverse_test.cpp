// The LU update: random sequences of basis changes checked by solves
// against the basis, a dense reference and a fresh factorization; the spike
// cases; the first-update clean-up; growth of tight files and the failure
// of each growth; the work vectors clean after every exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "factored_fixture.h"
#include "invutil/selfchecks.h"
#include "utilities/memory.h"

namespace {

using factortest::Rand;
using factortest::Sparse;
using updtest::BasisModel;
using updtest::Element;
using updtest::FactoredFixture;

class UpdateTest : public FactoredFixture {
 protected:
  talvex::Talvex_LUFactor& lu() { return *tmi().LUF; }
  talvex::Talvex_LUFactor_F& lf() { return *tmi().LUF_F; }
  talvex::Talvex_Internal_Model& im() { return *tmi().TIM; }
  talvex::Talvex_Internal_Model_F& imf() { return *tmi().TIM_F; }

  // Replace basic column `leaving` by `incoming`; on success the statuses
  // follow. Returns the result of the update.
  int32_t change(int32_t incoming, int32_t leaving) {
    int32_t fail = -1;
    tmi().LKDUMM = check_copies_ ? 1 : 0;
    talvex::update_inverse(tmi(), incoming, leaving, fail);
    tmi().LKDUMM = 0;
    if (fail == 0) {
      imf().Basc(incoming) = 2;
      imf().Basc(leaving) = 0;
    }
    return fail;
  }

  // A leaving column for `incoming` with a large entry of B^-1 a: a random
  // row among those within a factor 4 of the largest.
  int32_t leaving_for(int32_t incoming, Rand& r) {
    const std::vector<double> x = solve_column(incoming);
    double big = 0.0;
    for (double v : x) big = std::max(big, std::fabs(v));
    std::vector<int32_t> rows;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::fabs(x[i]) >= 0.25 * big)
        rows.push_back(static_cast<int32_t>(i) + 1);
    return imf().Rwcl(rows[r.below(static_cast<int32_t>(rows.size()))]);
  }

  // A random nonbasic column (structural or slack).
  int32_t random_nonbasic(Rand& r) {
    for (;;) {
      const int32_t j = 1 + r.below(im().TotCol);
      if (imf().Basc(j) != 2) return j;
    }
  }

  // WorkZ and HelpZ are zero in 1..NumRow + 1.
  void expect_work_clean() {
    for (int32_t i = 1; i <= im().NumRow + 1; ++i) {
      ASSERT_EQ(imf().WorkZ(i), 0.0) << i;
      ASSERT_EQ(imf().HelpZ(i), 0) << i;
    }
  }

  // The factors solve with the present basis: residuals of a few columns.
  void expect_solves(Rand& r, double tol = 1e-10) {
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t j = 1 + r.below(im().TotCol);
      EXPECT_LT(column_residual(j, solve_column(j)), tol) << "column " << j;
    }
  }

  // The pivot order and the basis lists describe each other.
  void expect_orders() {
    const int32_t m = im().NumRow;
    for (int32_t p = 1; p <= m; ++p) {
      ASSERT_EQ(imf().Rotn(imf().Rnto(p)), p);
      ASSERT_EQ(imf().Cotn(imf().Cnto(p)), p);
      ASSERT_EQ(imf().Rwcl(imf().Rnto(p)), imf().Cbto(p));
      ASSERT_EQ(imf().Basc(imf().Cbto(p)), 2);
      // Every U row and U column starts with its pivot.
      ASSERT_EQ(lf().Ic(lf().Rstr(imf().Rnto(p))), imf().Cnto(p)) << p;
      ASSERT_EQ(lf().Ir(lf().Cstr(imf().Cnto(p))), imf().Rnto(p)) << p;
    }
    ASSERT_EQ(lf().Lstr(lu().L_Rows + 1), lu().LFileUsed + 1);
  }

  bool check_copies_ = false;  // update_test inside the update

  // Pack U rows, the column copy and the L file into arrays with only
  // `room` free places (the U files) and `lroom` (the L file), so that the
  // next updates must compress and grow them.
  void tighten_files(int32_t room, int32_t lroom) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int32_t m = im().NumRow;
    const int32_t ne = lu().U_numele;
    struct Entry {
      int32_t idx;
      double v;
    };
    std::vector<std::vector<Entry>> rows(m + 1), cols(m + 1);
    for (int32_t r = 1; r <= m; ++r)
      for (int32_t q = lf().Rstr(r); q < lf().Rstr(r) + lf().Rlen(r); ++q)
        rows[r].push_back({lf().Ic(q), imf().AUrmat(q)});
    for (int32_t c = 1; c <= m; ++c)
      for (int32_t q = lf().Cstr(c); q < lf().Cstr(c) + lf().Clen(c); ++q)
        cols[c].push_back({lf().Ir(q), lf().Ucmat(q)});
    deallocate_int(t, luf::Ic, true);
    deallocate_rvec(t, tim::AUrmat, true);
    deallocate_int(t, luf::Ir, true);
    deallocate_rvec(t, luf::Ucmat, true);
    allocate_int(t, luf::Ic, ne + room);
    allocate_rvec(t, tim::AUrmat, ne + room);
    allocate_int(t, luf::Ir, ne + room);
    allocate_rvec(t, luf::Ucmat, ne + room);
    clear_int(t, lf().Ic);
    clear_int(t, lf().Ir);
    int32_t q = room + 1;
    for (int32_t r = 1; r <= m; ++r) {
      lf().Rstr(r) = q;
      for (const Entry& e : rows[r]) {
        lf().Ic(q) = e.idx;
        imf().AUrmat(q++) = e.v;
      }
    }
    q = room + 1;
    for (int32_t c = 1; c <= m; ++c) {
      lf().Cstr(c) = q;
      for (const Entry& e : cols[c]) {
        lf().Ir(q) = e.idx;
        lf().Ucmat(q++) = e.v;
      }
    }
    lu().RowUSpace = lu().ColUSpace = ne + room;
    lu().ColASpace =
        std::min({lf().Ir.n, tmi().IIN_F->C2rp.n, tmi().IIN_F->R2cp.n});
    lu().RowFileUsed = lu().U_elefirst = lu().ColFileUsed = room + 1;
    // The L file: copy, then shrink to LFileUsed + lroom.
    const int32_t used = lu().LFileUsed;
    std::vector<double> lm(used);
    std::vector<int32_t> lr(used), lp(used);
    for (int32_t e = 1; e <= used; ++e) {
      lm[e - 1] = lf().Lmat(e);
      lr[e - 1] = lf().Lrow(e);
      lp[e - 1] = lf().Lpiv(e);
    }
    deallocate_rvec(t, luf::Lmat, true);
    deallocate_int(t, luf::Lrow, true);
    deallocate_int(t, luf::Lpiv, true);
    allocate_rvec(t, luf::Lmat, used + lroom);
    allocate_int(t, luf::Lrow, used + lroom);
    allocate_int(t, luf::Lpiv, used + lroom);
    for (int32_t e = 1; e <= used; ++e) {
      lf().Lmat(e) = lm[e - 1];
      lf().Lrow(e) = lr[e - 1];
      lf().Lpiv(e) = lp[e - 1];
    }
    const int32_t first = lf().Lstr(1);
    deallocate_int(t, luf::Lstr, true);
    allocate_int(t, luf::Lstr, lu().L_Rows + 1);
    lf().Lstr(1) = first;
    ASSERT_EQ(lu().L_Rows, 0);
  }
};

struct SequenceCase {
  const char* name;
  Sparse (*matrix)();
  int32_t extra;
  int32_t changes;
  bool dense_reference;
};

class UpdateSequence : public UpdateTest,
                       public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(UpdateSequence, RandomChangesKeepTheFactorsExact) {
  const SequenceCase& c = GetParam();
  const Sparse a = c.matrix();
  // A firm relative pivot tolerance keeps the growth of random bases,
  // and with it the failures of the growth tests, small.
  tmi().RTPIVR = 0.5;
  factor(a, c.extra, 71);
  check_copies_ = a.n <= 300;  // the copies checked inside too
  Rand r(72);
  int32_t done = 0;
  for (int32_t k = 0; k < c.changes; ++k) {
    SCOPED_TRACE(k);
    const int32_t in = random_nonbasic(r);
    const int32_t out = leaving_for(in, r);
    const int32_t fail = change(in, out);
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    expect_work_clean();
    if (fail != 0) {
      refactor();
      continue;
    }
    ++done;
    expect_orders();
    // The copies test costs the cube of the dense block: every change on the
    // smaller bases, once at the end on the larger ones.
    if (check_copies_) expect_copies_agree();
    expect_solves(r);
  }
  expect_copies_agree();
  // Nearly every change of a well chosen pivot is an update.
  EXPECT_GE(done, c.changes * 9 / 10);
  EXPECT_GT(lu().L_Rows, 0);
  // Against a dense reference and against a fresh factorization.
  const int32_t m = a.n;
  std::vector<int32_t> js = {1 + r.below(im().TotCol), im().NumCol + 1,
                             1 + r.below(im().NumCol)};
  std::vector<std::vector<double>> updated;
  for (int32_t j : js) updated.push_back(solve_column(j));
  std::vector<double> cost(im().TotCol);
  for (double& v : cost) v = r.signed_value();
  std::vector<double> u_upd;
  EXPECT_LT(multiplier_residual(cost, &u_upd), 1e-10);
  if (c.dense_reference) {
    const auto basis = basis_by_row();
    for (size_t k = 0; k < js.size(); ++k) {
      const std::vector<double> ref =
          updtest::dense_solve(basis, column(js[k]));
      double err = 0.0, size = 0.0;
      for (int32_t i = 0; i < m; ++i) {
        err = std::max(err, std::fabs(updated[k][i] - ref[i]));
        size = std::max(size, std::fabs(ref[i]));
      }
      EXPECT_LT(err, 1e-10 * std::max(1.0, size)) << "column " << js[k];
    }
  }
  // The fresh factors name the basic variables of each row the same way.
  std::vector<int32_t> rwcl(m);
  for (int32_t i = 0; i < m; ++i) rwcl[i] = imf().Rwcl(i + 1);
  refactor();
  for (size_t k = 0; k < js.size(); ++k) {
    const std::vector<double> fresh = solve_column(js[k]);
    double err = 0.0, size = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      // Row i's basic variable in the fresh factors, found in the old map.
      const int32_t var = imf().Rwcl(i + 1);
      const int32_t old_row = static_cast<int32_t>(
          std::find(rwcl.begin(), rwcl.end(), var) - rwcl.begin());
      ASSERT_LT(old_row, m);
      err = std::max(err, std::fabs(updated[k][old_row] - fresh[i]));
      size = std::max(size, std::fabs(fresh[i]));
    }
    EXPECT_LT(err, 1e-10 * std::max(1.0, size)) << "column " << js[k];
  }
  std::vector<double> u_fresh;
  multiplier_residual(cost, &u_fresh);
  double err = 0.0, size = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    err = std::max(err, std::fabs(u_upd[i] - u_fresh[i]));
    size = std::max(size, std::fabs(u_fresh[i]));
  }
  EXPECT_LT(err, 1e-10 * std::max(1.0, size));
}

const SequenceCase kSequences[] = {
    {"Sparse200", [] { return factortest::random_sparse(200, 3, 61); }, 60, 60,
     true},
    {"Banded300", [] { return factortest::banded(300, 3, 62); }, 60, 50, false},
    {"HeavyFill600", [] { return factortest::random_sparse(600, 6, 63); }, 40,
     40, false},
    {"Full60", [] { return updtest::full(60, 64); }, 30, 40, true},
    // Columns long enough for the position index of the update.
    {"Full150", [] { return updtest::full(150, 66); }, 30, 30, true},
    {"Sparse2000", [] { return factortest::random_sparse(2000, 3, 65); }, 100,
     40, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, UpdateSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return info.param.name; });

// Updates on files with almost no free room: the row file, the column copy,
// the L file and the row-eta starts all grow, and the factors stay exact.
TEST_F(UpdateTest, TightFilesAreCompressedAndGrown) {
  tmi().RTPIVR = 0.5;
  factor(factortest::random_sparse(80, 3, 81), 30, 82);
  tighten_files(2, 1);
  tmi().LOUPDT = 1;
  check_copies_ = true;
  Rand r(83);
  const int32_t ic0 = lf().Ic.n, ir0 = lf().Ir.n, l0 = lf().Lmat.n;
  int32_t done = 0;
  for (int32_t k = 0; k < 30; ++k) {
    const int32_t in = random_nonbasic(r);
    if (change(in, leaving_for(in, r)) != 0) continue;
    ++done;
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    expect_orders();
    expect_solves(r);
    // The solve checks of the factors see nothing wrong either.
    talvex::test_lufactor(tmi());
    ASSERT_TRUE(no_syserr()) << dump();
  }
  EXPECT_GE(done, 25);
  EXPECT_GT(lf().Ic.n, ic0);
  EXPECT_GT(lf().Ir.n, ir0);
  EXPECT_GT(lf().Lmat.n, l0);
  EXPECT_GT(lf().Lstr.n, 1);
  bool row_grown = false, col_grown = false;
  for (const std::string& l : lines()) {
    row_grown = row_grown || l.rfind("After increasing row structure.", 0) == 0;
    col_grown =
        col_grown || l.rfind("After increase column structure.", 0) == 0;
  }
  EXPECT_TRUE(row_grown && col_grown) << dump();
}

// Every storage request of a run of updates on tight files fails in turn: a
// failed growth of the U files ends the update with the memory failure and
// leaves the allocation switch as it was; a failed growth of the L file
// stops the run. The work vectors are clean after every exit.
TEST_F(UpdateTest, EachFailedGrowthEndsCleanly) {
  int32_t memory_fails = 0, stops = 0;
  for (int32_t k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    TearDown();
    lines_.all.clear();
    SetUp();
    tmi().RTPIVR = 0.5;
    tmi().LOINVL = 1;
    factor(factortest::random_sparse(60, 3, 84), 20, 85);
    tighten_files(2, 1);
    tmi().FailAllocAt = tmi().AllocRequests + k;
    Rand r(86);
    for (int32_t u = 0; u < 10; ++u) {
      const int32_t in = random_nonbasic(r);
      const int32_t fail = change(in, leaving_for(in, r));
      if (tmi().StopLevel != 0) {
        // Only the L file grows under the normal memory rules.
        EXPECT_EQ(tmi().AllocOK, 0);
        EXPECT_EQ(tmi().StopLevel, 96) << dump();
        ++stops;
        break;
      }
      expect_work_clean();
      if (fail != 0) {
        EXPECT_TRUE(
            has_line(" Failure in Update_Inverse. Insufficient memory."))
            << dump();
        EXPECT_EQ(tmi().AllocOK, 1);
        ++memory_fails;
        break;
      }
      expect_solves(r);
    }
  }
  EXPECT_GT(memory_fails, 0);
  EXPECT_GT(stops, 0);
}

// A failed growth must not switch an earlier allocation failure off.
TEST_F(UpdateTest, FailedGrowthKeepsAnEarlierAllocationFailure) {
  tmi().RTPIVR = 0.5;
  factor(factortest::random_sparse(60, 3, 87), 20, 88);
  tighten_files(0, 200);
  tmi().LOINVL = 1;
  tmi().AllocOK = 0;  // some earlier request failed
  Rand r(89);
  int32_t fail = 0;
  for (int32_t u = 0; u < 10 && fail == 0; ++u) {
    const int32_t in = random_nonbasic(r);
    fail = change(in, leaving_for(in, r));
  }
  EXPECT_EQ(fail, 1);
  EXPECT_TRUE(has_line(" Failure in Update_Inverse. Insufficient memory."))
      << dump();
  EXPECT_EQ(tmi().AllocOK, 0);
  EXPECT_EQ(tmi().StopLevel, 0);
}

// The first update after a factorization removes the zero entries of U and
// the zero multipliers of L, and the column etas they leave empty, once.
// A dense block whose lower left quarter is zero, and five of whose later
// columns are zero in the upper half, leaves exact zeros in both.
TEST_F(UpdateTest, FirstUpdateCleansSmallEntriesOnce) {
  tmi().RTPIVR = 0.5;
  const int32_t n = 120;
  Sparse a(n);
  {
    const Sparse f = updtest::full(n, 94);
    for (int32_t k = 1; k <= n; ++k)
      for (const auto& [row, v] : f.cols[k - 1])
        if (k <= n / 2 ? row <= n / 2 : (k > n / 2 + 5 || row > n / 2))
          a.add(row, k, v);
  }
  factor(a, 20, 92);
  ASSERT_GT(lu().Dense_Size, 0);
  // What the clean-up must find.
  int32_t zero_u = 0, zero_l = 0, empty_etas = 0;
  for (int32_t r = 1; r <= im().NumRow; ++r)
    for (int32_t q = lf().Rstr(r) + 1; q < lf().Rstr(r) + lf().Rlen(r); ++q)
      if (std::fabs(imf().AUrmat(q)) <= tmi().RTMINA) ++zero_u;
  for (int32_t j = 1; j <= lu().L_Cols; ++j) {
    int32_t kept = 0;
    for (int32_t e = lf().Lsor(j); e < lf().Lsor(j + 1); ++e) {
      if (std::fabs(lf().Lmat(e)) > std::max(tmi().RTMINA, 0x1p-52))
        ++kept;
      else
        ++zero_l;
    }
    if (kept == 0) ++empty_etas;
  }
  ASSERT_GT(zero_l, 0);
  ASSERT_GT(zero_u, 0);
  ASSERT_GT(empty_etas, 0);
  const int32_t cols = lu().L_Cols, used = lu().LFileUsed;
  tmi().LOUPDT = 1;
  check_copies_ = true;
  Rand r(93);
  int32_t in = random_nonbasic(r);
  ASSERT_EQ(change(in, leaving_for(in, r)), 0) << dump();
  char want[80];
  std::snprintf(want, sizeof want,
                "Removing small elements from U. Number removed=%10d", zero_u);
  EXPECT_TRUE(has_line(want)) << dump();
  std::snprintf(want, sizeof want,
                "Removing small elements from L. Number removed=%10d", zero_l);
  EXPECT_TRUE(has_line(want)) << dump();
  EXPECT_EQ(lu().L_Cols, cols - empty_etas);
  EXPECT_EQ(lf().Lstr(1), used - zero_l + 1);
  EXPECT_EQ(im().Updated, 1);
  expect_orders();
  expect_solves(r);
  forget_lines();
  in = random_nonbasic(r);
  ASSERT_EQ(change(in, leaving_for(in, r)), 0);
  for (const std::string& l : lines())
    EXPECT_EQ(l.find("Removing small"), std::string::npos) << l;
  expect_solves(r);
}

// The spike cases, on one basis whose pivot order is known: the incoming
// column is built from the columns at chosen positions around the leaving
// position 20.
TEST_F(UpdateTest, SpikeCasesAsTable) {
  enum Kind {
    kDiagonal,
    kEarlier,
    kLater,
    kHuge,
    kEmpty,
    kSlack,
    kStale,
    kNotBasic
  };
  struct SpikeCase {
    const char* name;
    Kind kind;
    int32_t fail;
    const char* line;
  };
  const SpikeCase cases[] = {
      {"SpikeEndsOnTheDiagonal", kDiagonal, 0, " Spike ends on the Diagonal"},
      {"NothingAtOrAfterTheLeavingPosition", kEarlier, 1,
       " Failure in Update_Inverse. Pivot too small."},
      {"DependentThroughTheBump", kLater, 1,
       " Failure in Update_Inverse. Pivot too small."},
      {"SpikeOverPivotTooLarge", kHuge, 1,
       " Failure in Update_Inverse. U-factor too large."},
      {"EmptyColumn", kEmpty, 1,
       " Failure in Update_Inverse. Pivot too small."},
      {"SlackOfTheLeavingRow", kSlack, 0, nullptr},
      {"StaleHintAndABump", kStale, 0, nullptr},
      {"LeavingColumnNotBasic", kNotBasic, 1,
       " **** Non-Fatal Internal Error Number    71"},
  };
  const int32_t m = 40;
  const Sparse a = factortest::random_sparse(m, 3, 95);
  tmi().RTPIVR = 0.5;
  factor(a, 0, 1);
  const int32_t leave = imf().Cbto(20), early = imf().Cbto(5),
                late = imf().Cbto(35);
  ASSERT_LE(std::max({leave, early, late}), m);
  auto scaled = [&](int32_t j, double f, std::vector<Element>& col) {
    for (const auto& [row, v] : a.cols[j - 1]) {
      bool found = false;
      for (Element& e : col)
        if (e.row == row) {
          e.value += f * v;
          found = true;
        }
      if (!found) col.push_back({row, f * v});
    }
  };
  for (const SpikeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines_.all.clear();
    SetUp();
    BasisModel b;
    b.m = m;
    for (int32_t k = 1; k <= m; ++k) {
      std::vector<Element> col;
      scaled(k, 1.0, col);
      b.columns.push_back(col);
      b.basic_columns.push_back(k);
    }
    std::vector<Element> extra;
    if (c.kind == kDiagonal) scaled(leave, 2.0, extra);
    if (c.kind == kEarlier) scaled(early, 1.0, extra);
    if (c.kind == kLater) scaled(late, 1.0, extra);
    if (c.kind == kHuge) {
      scaled(leave, 1.0, extra);
      scaled(early, 1e12, extra);
    }
    if (c.kind == kStale || c.kind == kSlack || c.kind == kNotBasic) {
      scaled(leave, 1.0, extra);
      scaled(late, 0.5, extra);
    }
    b.columns.push_back(extra);
    tmi().RTPIVR = 0.5;
    factor_model(b);
    ASSERT_EQ(imf().Cbto(20), leave);
    tmi().LOUPDT = 1;
    check_copies_ = true;
    int32_t in = m + 1, out = leave;
    im().CritIndx_Basic = 20;
    if (c.kind == kStale) im().CritIndx_Basic = 1;
    if (c.kind == kSlack) in = m + 1 + imf().Rnto(20);
    if (c.kind == kNotBasic) {
      in = m + 2;
      out = m + 1;
    }
    const int32_t fail = change(in, out);
    EXPECT_EQ(fail, c.fail);
    EXPECT_EQ(tmi().StopLevel, 0);
    if (c.line != nullptr) {
      EXPECT_TRUE(has_line(c.line)) << dump();
    }
    expect_work_clean();
    Rand r(96);
    if (fail == 0) {
      // The hint names the leaving position the update used.
      EXPECT_EQ(im().CritIndx_Basic, 20);
      expect_orders();
      expect_copies_agree();
      for (int32_t j = 1; j <= im().TotCol; ++j)
        EXPECT_LT(column_residual(j, solve_column(j)), 1e-12) << j;
    } else {
      refactor();
      expect_solves(r);
    }
  }
}

// An upper bidiagonal basis is its own U in natural order. Replacing the
// first column by (0, 1, 1, 0) couples rows 1..3; the leaving row then has
// one entry in the bump, a row singleton, and the rest is eliminated.
TEST_F(UpdateTest, RowSingletonOfTheHessenbergBump) {
  BasisModel b;
  b.m = 4;
  b.columns = {{{1, 2.0}},
               {{1, 1.0}, {2, 2.0}},
               {{2, 1.0}, {3, 2.0}},
               {{3, 1.0}, {4, 2.0}},
               {{2, 1.0}, {3, 1.0}}};
  b.basic_columns = {1, 2, 3, 4};
  factor_model(b);
  for (int32_t p = 1; p <= 4; ++p) ASSERT_EQ(imf().Cbto(p), p);
  ASSERT_EQ(lu().LFileUsed, 0);
  tmi().LOUPDT = 1;
  check_copies_ = true;
  ASSERT_EQ(change(5, 1), 0) << dump();
  EXPECT_TRUE(has_line(lutest::line({"Number of Hessenberg single row=", 1})))
      << dump();
  EXPECT_TRUE(has_line(lutest::line({"Number of rows/columns in bump =", 2})))
      << dump();
  expect_orders();
  for (int32_t j = 1; j <= im().TotCol; ++j)
    EXPECT_LT(column_residual(j, solve_column(j)), 1e-15) << j;
}

// Storage that contradicts itself: a dirty work vector under the debug
// switch is fatal error 100; an entry of the old U column missing in its
// row is the non-fatal error 72 and a refused update.
TEST_F(UpdateTest, InconsistentStorageIsReported) {
  tmi().RTPIVR = 0.5;
  factor(factortest::random_sparse(40, 3, 97), 10, 98);
  // A second update, so that the first-update clean-up has run.
  Rand r(99);
  int32_t in = random_nonbasic(r);
  ASSERT_EQ(change(in, leaving_for(in, r)), 0);
  imf().HelpZ(3) = 7;
  check_copies_ = true;
  in = random_nonbasic(r);
  int32_t fail = -1;
  tmi().LKDUMM = 1;
  talvex::update_inverse(tmi(), in, imf().Cbto(20), fail);
  EXPECT_EQ(fail, 0);
  EXPECT_TRUE(
      has_line(lutest::line({"1: TIM_F%WorkZ(", 3, ") =", 0.0, " HelpZ=", 7})))
      << dump();
  EXPECT_TRUE(syserr(100));

  TearDown();
  lines_.all.clear();
  SetUp();
  tmi().RTPIVR = 0.5;
  factor(factortest::random_sparse(40, 3, 97), 10, 98);
  // One off-diagonal entry of the leaving column's U column is renamed in
  // its row, so the row no longer holds it.
  check_copies_ = false;
  int32_t p = im().NumRow;
  while (p > 1 && lf().Clen(imf().Cnto(p)) < 2) --p;
  const int32_t c = imf().Cnto(p);
  ASSERT_GE(lf().Clen(c), 2);
  const int32_t row = lf().Ir(lf().Cstr(c) + 1);
  const int32_t other = imf().Cnto(1) == c ? imf().Cnto(2) : imf().Cnto(1);
  for (int32_t q = lf().Rstr(row); q < lf().Rstr(row) + lf().Rlen(row); ++q)
    if (lf().Ic(q) == c) lf().Ic(q) = other;
  in = random_nonbasic(r);
  EXPECT_EQ(change(in, imf().Cbto(p)), 1);
  EXPECT_TRUE(has_line(" **** Non-Fatal Internal Error Number    72"))
      << dump();
  EXPECT_EQ(tmi().StopLevel, 0);
  expect_work_clean();
}

}  // namespace
