// Hessian structure through make_hessian: the column starts, the storage
// type and diagonal count, the checks that pass, and the threaded checks
// reporting exactly what the sequential ones report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"
#include "readinput/readinput.h"

namespace {

using inputtest::InputFixture;

// The host's structure for 2DLagrStr, kept in the fixture's answers.
struct HessianFixture {
  InputFixture in;
  std::vector<int> rows, cols;  // host numbering

  // Builds just enough of a model for make_hessian: one row, one nonlinear Jacobian element and
  // the given Vari marks, without loading a full model first.
  HessianFixture(int base, std::vector<int> vari, int threads = 1) : in(base) {
    talvex::Talvex_Model_Info& t = in.tmi();
    talvex::Talvex_User_Model& u = in.tum();
    u.NumVar = static_cast<int>(vari.size());
    u.NumCon = 1;
    u.NumNlNz = 1;
    talvex::allocate_int(t, talvex::tum::Vari, u.NumVar);
    for (int j = 1; j <= u.NumVar; ++j)
      in.f().Vari(j) = vari[static_cast<size_t>(j - 1)];
    t.ThreadS = threads;
    t.Has_2DLagr = 1;
    // str() finds its way back through this pointer, so the fixture must stay at the address where
    // it was constructed; a copy would still answer from the original's rows and cols.
    in.extra = this;
    t.Callbacks[talvex::k2DLagrStr] =
        reinterpret_cast<talvex::HostRoutine>(&str);
    t.Callbacks[talvex::k2DLagrVal] =
        reinterpret_cast<talvex::HostRoutine>(&str);
  }
  // Internal 1-based pairs (row, col) given to the host in its numbering.
  void structure(const std::vector<std::pair<int, int>>& elems) {
    // Internal index i becomes i + base - 1 for the host: internal 1 is 0 at base 0 and stays 1 at
    // base 1. NumHess is set here too, so call this before run() whenever elements are expected.
    rows.clear();
    cols.clear();
    for (const auto& [r, c] : elems) {
      rows.push_back(r + in.base() - 1);
      cols.push_back(c + in.base() - 1);
    }
    in.tum().NumHess = static_cast<int>(elems.size());
  }
  void run(int& error, int& nl) { talvex::make_hessian(in.tmi(), error, nl); }

  static int str(int* r, int* c, int* nodrv, int, int, int nh, void* u) {
    auto& h =
        *static_cast<HessianFixture*>(static_cast<InputFixture*>(u)->extra);
    // Bounded by both the requested count and the stored one: neither the caller's arrays nor the
    // vectors are overrun, and positions without an answer are left untouched.
    for (int k = 0; k < nh && k < static_cast<int>(h.rows.size()); ++k) {
      r[k] = h.rows[static_cast<size_t>(k)];
      c[k] = h.cols[static_cast<size_t>(k)];
    }
    *nodrv = 0;
    return 0;
  }
};

struct StartsCase {
  const char* name;
  std::vector<int> vari;
  std::vector<std::pair<int, int>> elems;
  // Column c owns elements starts[c] to starts[c + 1] - 1, counted from 1. In EmptyColumns, column
  // 1 runs from 1 to 2 and column 2 has equal starts, 3 and 3, so it is empty.
  std::vector<int> starts;  // HesStc, NumVar + 1 entries
  // The diagonal count covers elements with row equal to column; type is 2 when nothing lies off
  // the diagonal and 1 otherwise; nl_vars is the number of nonzero Vari entries.
  int diagonal, type, nl_vars;
};

class HessianStarts : public ::testing::TestWithParam<StartsCase> {};

TEST_P(HessianStarts, ColumnStartsTypeAndCounts) {
  const StartsCase& c = GetParam();
  // The same expectations must hold for zero-based and one-based hosts, since results are compared
  // in internal numbering.
  for (int b : {0, 1}) {
    SCOPED_TRACE(b);
    HessianFixture h(b, c.vari);
    h.structure(c.elems);
    // Starting at -1 keeps an output that was never written from passing as a valid result.
    int error = -1, nl = -1;
    h.run(error, nl);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(nl, c.nl_vars);
    EXPECT_EQ(h.in.tmi().Has_2DLagr, 1);
    EXPECT_EQ(
        InputFixture::ints(h.in.f().HesStc, static_cast<int>(c.starts.size())),
        c.starts);
    EXPECT_EQ(h.in.tum().NumHesDiag, c.diagonal);
    EXPECT_EQ(h.in.tum().HesType, c.type);
    // Internal numbering from here on.
    for (size_t k = 0; k < c.elems.size(); ++k) {
      EXPECT_EQ(h.in.f().HesRow(static_cast<int>(k) + 1), c.elems[k].first);
      EXPECT_EQ(h.in.f().HesCol(static_cast<int>(k) + 1), c.elems[k].second);
    }
  }
}

// Elements are listed column by column with rows ascending, on or below the diagonal.
INSTANTIATE_TEST_SUITE_P(
    Structures, HessianStarts,
    ::testing::Values(
        // Columns 2 and 4 hold nothing; the last columns point past the end.
        StartsCase{"EmptyColumns",
                   {1, 0, 1, 0, 1},
                   {{1, 1}, {3, 1}, {3, 3}, {5, 5}},
                   {1, 3, 3, 4, 4, 5},
                   3,
                   1,
                   3},
        StartsCase{"SubdiagonalPasses",
                   {1, 1, 1},
                   {{1, 1}, {3, 1}, {2, 2}},
                   {1, 3, 4, 4},
                   2,
                   1,
                   3},
        StartsCase{
            "DiagonalOnly", {2, 1}, {{1, 1}, {2, 2}}, {1, 2, 3}, 2, 2, 2},
        StartsCase{"TrailingColumnsEmpty",
                   {1, 1, 0},
                   {{2, 1}, {2, 2}},
                   {1, 2, 3, 3},
                   1,
                   1,
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

// With no elements, each column starts at 1 and the type is the diagonal one, while both nonlinear
// variables are still counted.
TEST(MakeHessian, EmptyStructureOfADiscontinuousModelIsKept) {
  HessianFixture h(1, {1, 1});
  h.in.tmi().LSDNLP = 1;
  h.structure({});
  int error = -1, nl = -1;
  h.run(error, nl);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(nl, 2);
  EXPECT_EQ(InputFixture::ints(h.in.f().HesStc, 3),
            (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(h.in.tum().HesType, 2);
}

// Both variables are marked nonlinear, yet the count is 0 and the column starts stay unallocated,
// because the Hessian flag is off.
TEST(MakeHessian, WithoutHessianNothingIsCounted) {
  HessianFixture h(1, {1, 1});
  h.in.tmi().Has_2DLagr = 0;
  int error = -1, nl = -1;
  h.run(error, nl);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(nl, 0);
  EXPECT_FALSE(h.in.f().HesStc.associated());
}

// A large structure is checked by several threads; the faults found and
// the messages given are those of one thread.
TEST(MakeHessian, ThreadedChecksReportAsSequentialOnes) {
  constexpr int n = 100000;
  auto run = [](int threads, bool faulty, std::vector<std::string>& lines,
                std::vector<int>& starts) {
    HessianFixture h(0, std::vector<int>(n, 1), threads);
    h.in.tmi().WRTPAR = 1;
    std::vector<std::pair<int, int>> elems;
    for (int j = 1; j <= n; ++j) elems.push_back({j, j});
    if (faulty) {
      elems[69999].first = n + 5;  // out of range
      elems[80000].second = 0;     // never set (host: base - 2)
    }
    h.structure(elems);
    // Patched after structure(), which would have turned the internal 0 into -1 rather than base -
    // 2 = -2.
    if (faulty) h.cols[80000] = -2;
    int error = -1, nl = -1;
    h.run(error, nl);
    lines = h.in.all_lines();
    // Faulty runs leave starts alone; only the accepted structures are compared by their column
    // starts.
    if (!faulty) starts = InputFixture::ints(h.in.f().HesStc, n + 1);
    return error;
  };
  std::vector<std::string> seq, par;
  std::vector<int> seq_starts, par_starts;
  EXPECT_EQ(run(1, true, seq, seq_starts), 1);
  EXPECT_EQ(run(4, true, par, par_starts), 1);
  // Drops the lines announcing parallel loops, which depend on the thread count, so that only the
  // fault messages and their order are compared.
  auto messages = [](const std::vector<std::string>& l) {
    std::vector<std::string> out;
    for (const std::string& x : l)
      if (x.rfind("Parallel loop:", 0) != 0) out.push_back(x);
    return out;
  };
  EXPECT_EQ(messages(par), messages(seq));
  // Shows that the threaded path really ran; otherwise equal messages would prove little. Four
  // threads are requested, but the expected line names three.
  EXPECT_NE(std::find(par.begin(), par.end(),
                      "Parallel loop: ReadInput_Check_HesRow with  3 threads."),
            par.end());
  // These runs overwrite seq and par, so they must come after the message comparisons.
  EXPECT_EQ(run(1, false, seq, seq_starts), 0);
  EXPECT_EQ(run(4, false, par, par_starts), 0);
  EXPECT_EQ(par_starts, seq_starts);
}

}  // namespace
