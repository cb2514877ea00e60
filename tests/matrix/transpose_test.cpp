// Row-wise cross reference of the user Jacobian: a hand-checked model, and
// the threaded transpose against the sequential one on random sparse
// matrices, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../utilities/mem_fixture.h"
#include "matrix/matrix.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using talvex::IView;
using talvex::RView;

// A column-wise Jacobian: per element its row, column, type and value,
// stored column after column.
struct Jacobian {
  int32_t n = 0, m = 0;
  std::vector<int32_t> stcl, rnum, cnum, jact;
  std::vector<double> jace;
  int32_t nz() const { return static_cast<int32_t>(rnum.size()); }
};

// The cross reference built by tum_transpose.
struct CrossRef {
  std::vector<int32_t> stlr, lnlr, rcnu, jp_r2c, jp_c2r;
  std::vector<double> rjac;
  int32_t max_row_len = 0;
  std::vector<std::string> lines;  // documentation lines written meanwhile
};

std::vector<int32_t> copy(const IView& v, int32_t n) {
  return std::vector<int32_t>(v.at(1), v.at(1) + n);
}

// Transpose `jac` in a fresh root record with ThreadS = threads and
// ThreadC = parts; WRTPAR on so that threaded loops announce themselves.
CrossRef transpose(const Jacobian& jac, int32_t threads, int32_t parts) {
  talvex::Talvex_Model_Info* tmi = nullptr;
  int status = -1;
  talvex::tmi_allocate(tmi, status);
  EXPECT_EQ(status, 0);
  memtest::Lines lines;
  memtest::attach(*tmi, lines);
  tmi->ThreadS = threads;
  tmi->ThreadC = parts;
  tmi->WRTPAR = 1;
  talvex::Talvex_User_Model& tum = *tmi->TUM;
  talvex::Talvex_User_Model_F& f = *tmi->TUM_F;
  tum.NumVar = jac.n;
  tum.NumCon = jac.m;
  tum.NumNz = jac.nz();
  const int32_t nz = jac.nz(), m = jac.m;
  talvex::allocate_int(*tmi, talvex::tum::Rnum, nz);
  talvex::allocate_int(*tmi, talvex::tum::Cnum, nz);
  talvex::allocate_int(*tmi, talvex::tum::Jact, nz);
  talvex::allocate_rvec(*tmi, talvex::tum::Jace, nz);
  talvex::allocate_int(*tmi, talvex::tum::Stlr, m * parts + 1);
  talvex::allocate_int(*tmi, talvex::tum::Lnlr, m);
  talvex::allocate_int(*tmi, talvex::tum::HelpI,
                       std::max(jac.n, m * parts + 1));
  // Scratch left dirty: the transpose must clear what it uses.
  std::fill(f.HelpI.at(1), f.HelpI.at(f.HelpI.size() + 1), 77);
  std::fill(f.Stlr.at(1), f.Stlr.at(f.Stlr.size() + 1), -5);
  std::copy(jac.rnum.begin(), jac.rnum.end(), f.Rnum.at(1));
  std::copy(jac.cnum.begin(), jac.cnum.end(), f.Cnum.at(1));
  std::copy(jac.jact.begin(), jac.jact.end(), f.Jact.at(1));
  std::copy(jac.jace.begin(), jac.jace.end(), f.Jace.at(1));

  talvex::tum_transpose(*tmi);
  talvex::tvnout(*tmi);
  EXPECT_EQ(tmi->StopLevel, 0);

  CrossRef out;
  out.stlr = copy(f.Stlr, m + 1);
  out.lnlr = copy(f.Lnlr, m);
  out.rcnu = copy(f.Rcnu, nz);
  out.jp_r2c = copy(f.JpR2C, nz);
  out.jp_c2r = copy(f.JpC2R, nz);
  out.rjac.assign(f.RJac.at(1), f.RJac.at(1) + nz);
  out.max_row_len = tum.MaxRowLen;
  out.lines = lines.all;
  talvex::tmi_deallocate(tmi, status);
  return out;
}

// The expected cross reference from its definition: per row, the
// linear-class elements in column order, then the others in column order.
CrossRef reference(const Jacobian& jac) {
  CrossRef r;
  const int32_t nz = jac.nz();
  std::vector<std::vector<int32_t>> lin(static_cast<size_t>(jac.m) + 1),
      other(static_cast<size_t>(jac.m) + 1);
  for (int32_t k = 1; k <= nz; ++k) {
    const size_t e = static_cast<size_t>(k - 1);
    auto& list = talvex::jt_is_linear(jac.jact[e]) ? lin : other;
    list[static_cast<size_t>(jac.rnum[e])].push_back(k);
  }
  r.stlr.assign(1, 1);
  r.jp_c2r.assign(static_cast<size_t>(nz), 0);
  r.max_row_len = 1;
  for (int32_t i = 1; i <= jac.m; ++i) {
    const size_t row = static_cast<size_t>(i);
    for (const auto* list : {&lin[row], &other[row]}) {
      for (const int32_t k : *list) {
        const size_t e = static_cast<size_t>(k - 1);
        r.jp_r2c.push_back(k);
        r.rcnu.push_back(jac.cnum[e]);
        r.rjac.push_back(jac.jace[e]);
        r.jp_c2r[e] = static_cast<int32_t>(r.jp_r2c.size());
      }
    }
    r.lnlr.push_back(static_cast<int32_t>(lin[row].size()));
    r.stlr.push_back(static_cast<int32_t>(r.jp_r2c.size()) + 1);
    r.max_row_len = std::max(r.max_row_len, r.stlr[row] - r.stlr[row - 1]);
  }
  return r;
}

// A random Jacobian: each column holds about `per_col` distinct rows in
// random order, element types drawn from all fifteen codes.
Jacobian random_jacobian(int32_t n, int32_t m, int32_t per_col, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(1, m), type(0, 14),
      count(0, 2 * per_col);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  Jacobian jac;
  jac.n = n;
  jac.m = m;
  jac.stcl.push_back(1);
  std::vector<int32_t> mark(static_cast<size_t>(m) + 1, 0);
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t c = std::min(count(gen), m);
    for (int32_t e = 0; e < c; ++e) {
      const int32_t r = row(gen);
      if (mark[static_cast<size_t>(r)] == j) continue;
      mark[static_cast<size_t>(r)] = j;
      jac.rnum.push_back(r);
      jac.cnum.push_back(j);
      jac.jact.push_back(type(gen));
      jac.jace.push_back(value(gen));
    }
    jac.stcl.push_back(jac.nz() + 1);
  }
  return jac;
}

bool has_line(const CrossRef& x, const std::string& line) {
  return std::find(x.lines.begin(), x.lines.end(), line) != x.lines.end();
}

void expect_same(const CrossRef& a, const CrossRef& b) {
  EXPECT_EQ(a.stlr, b.stlr);
  EXPECT_EQ(a.lnlr, b.lnlr);
  EXPECT_EQ(a.rcnu, b.rcnu);
  EXPECT_EQ(a.jp_r2c, b.jp_r2c);
  EXPECT_EQ(a.jp_c2r, b.jp_c2r);
  EXPECT_EQ(a.max_row_len, b.max_row_len);
  ASSERT_EQ(a.rjac.size(), b.rjac.size());
  EXPECT_EQ(0, std::memcmp(a.rjac.data(), b.rjac.data(),
                           a.rjac.size() * sizeof(double)));
}

// Three rows, three columns: row 1 has a nonlinear element in column 1 and
// linear ones in columns 2 and 3 (the nonlinear one goes last); row 2 only
// nonlinear elements; row 3 none.
TEST(TumTranspose, LinearElementsFirstAndEmptyRowKeepsLengthOne) {
  Jacobian jac;
  jac.n = 3;
  jac.m = 3;
  jac.stcl = {1, 3, 4, 5};
  jac.rnum = {1, 2, 1, 1};
  jac.cnum = {1, 1, 2, 3};
  jac.jact = {1, 1, 0, 12};
  jac.jace = {1.5, 2.5, 3.5, 4.5};
  const CrossRef x = transpose(jac, 1, 1);
  EXPECT_EQ(x.stlr, (std::vector<int32_t>{1, 4, 5, 5}));
  EXPECT_EQ(x.lnlr, (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(x.rcnu, (std::vector<int32_t>{2, 3, 1, 1}));
  EXPECT_EQ(x.jp_r2c, (std::vector<int32_t>{3, 4, 1, 2}));
  EXPECT_EQ(x.jp_c2r, (std::vector<int32_t>{3, 4, 1, 2}));
  EXPECT_EQ(x.rjac, (std::vector<double>{3.5, 4.5, 1.5, 2.5}));
  EXPECT_EQ(x.max_row_len, 3);
}

TEST(TumTranspose, ModelWithoutElementsHasEmptyRowsAndLengthOne) {
  Jacobian jac;
  jac.n = 2;
  jac.m = 3;
  jac.stcl = {1, 1, 1};
  const CrossRef x = transpose(jac, 1, 1);
  EXPECT_EQ(x.stlr, (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(x.lnlr, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(x.max_row_len, 1);
}

struct RandomCase {
  const char* name;
  int32_t n, m, per_col;
  int32_t threads, parts;
  bool threaded;  // large and dense enough for the threaded variant
};

class TransposeRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(TransposeRandom, ThreadedEqualsSequentialAndDefinition) {
  const RandomCase& c = GetParam();
  const Jacobian jac = random_jacobian(c.n, c.m, c.per_col, 4711u + c.n);
  const CrossRef seq = transpose(jac, 1, 1);
  const CrossRef par = transpose(jac, c.threads, c.parts);
  expect_same(seq, reference(jac));
  expect_same(par, seq);
  const bool announced =
      std::any_of(par.lines.begin(), par.lines.end(), [](const std::string& l) {
        return l.rfind("Parallel loop: Transpose_SPNL_A with", 0) == 0;
      });
  EXPECT_EQ(announced, c.threaded);
  EXPECT_FALSE(std::any_of(
      seq.lines.begin(), seq.lines.end(),
      [](const std::string& l) { return l.rfind("Parallel loop:", 0) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, TransposeRandom,
    ::testing::Values(
        // 4 threads, chunks of equal size.
        RandomCase{"FourThreads", 4000, 3000, 40, 4, 4, true},
        // 3 threads with ThreadC 5: the last chunk is shorter.
        RandomCase{"ThreeOfFiveParts", 3001, 2500, 37, 3, 5, true},
        // Too few elements per row: sequential despite 4 threads.
        RandomCase{"SparseRowsStaySequential", 5000, 20000, 20, 4, 4, false},
        // Too few elements in all: sequential.
        RandomCase{"SmallStaysSequential", 300, 200, 10, 4, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The per-thread counters need one block of m entries per part: when the
// scratch holds fewer blocks, fewer threads are used and the result stays.
TEST(TumTranspose, ShortScratchLimitsThreadsNotTheResult) {
  const Jacobian jac = random_jacobian(4000, 3000, 40, 99u);
  const CrossRef seq = transpose(jac, 1, 1);
  const CrossRef limited = transpose(jac, 8, 2);  // room for two blocks only
  expect_same(limited, seq);
  EXPECT_TRUE(
      has_line(limited, "Parallel loop: Transpose_SPNL_A with  2 threads."));
}

// A second transpose (after elements were removed) replaces the arrays of
// the first, keeps their names and sizes them to the new element count.
TEST(TumTranspose, RerunReplacesTheArrays) {
  memtest::Lines lines;
  talvex::Talvex_Model_Info* tmi = nullptr;
  int status = -1;
  talvex::tmi_allocate(tmi, status);
  ASSERT_EQ(status, 0);
  memtest::attach(*tmi, lines);
  talvex::Talvex_User_Model& tum = *tmi->TUM;
  talvex::Talvex_User_Model_F& f = *tmi->TUM_F;
  tum.NumVar = 2;
  tum.NumCon = 2;
  tum.NumNz = 3;
  talvex::allocate_int(*tmi, talvex::tum::Rnum, 3);
  talvex::allocate_int(*tmi, talvex::tum::Cnum, 3);
  talvex::allocate_int(*tmi, talvex::tum::Jact, 3);
  talvex::allocate_rvec(*tmi, talvex::tum::Jace, 3);
  talvex::allocate_int(*tmi, talvex::tum::Stlr, 3);
  talvex::allocate_int(*tmi, talvex::tum::Lnlr, 2);
  talvex::allocate_int(*tmi, talvex::tum::HelpI, 3);
  const int rows[] = {1, 2, 2}, cols[] = {1, 1, 2};
  const double vals[] = {1.0, 2.0, 3.0};
  for (int k = 1; k <= 3; ++k) {
    f.Rnum(k) = rows[k - 1];
    f.Cnum(k) = cols[k - 1];
    f.Jact(k) = 0;
    f.Jace(k) = vals[k - 1];
  }
  talvex::tum_transpose(*tmi);
  // The second element is gone: the others move up.
  tum.NumNz = 2;
  f.Rnum(2) = 2;
  f.Cnum(2) = 2;
  f.Jace(2) = 3.0;
  talvex::tum_transpose(*tmi);
  EXPECT_EQ(tmi->StopLevel, 0);
  EXPECT_EQ(f.RJac.size(), 2);
  EXPECT_EQ(f.Rcnu.size(), 2);
  EXPECT_EQ(talvex::c_f_string(tum.RJac.Name), "TUM%RJac");
  EXPECT_EQ(copy(f.Stlr, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(f.RJac(2), 3.0);
  EXPECT_TRUE(talvex::memory_balanced(*tmi));
  talvex::tmi_deallocate(tmi, status);
}

}  // namespace
