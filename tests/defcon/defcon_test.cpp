// The driver of the definition search: the entry (row sizes, start point,
// the square-system rule, the smallest block), the pruning loop on a block
// placed by hand, the final sizes with message 3210, and its trace.
#include "defcon/defcon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "defcon/defcon_state.h"
#include "defcon_fixture.h"
#include "matrix/matrix.h"
#include "utilities/memory.h"

namespace {

using defcontest::BlockModel;
using defcontest::DefconFixture;
using defcontest::Parts;
using intusrtest::Elem;
using intusrtest::kLinear;
using intusrtest::kNonLin;
using intusrtest::UserModel;

class DefconTest : public DefconFixture {
 protected:
  bool has_prefix(const std::string& prefix) {
    for (const std::string& l : lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  int count_containing(const std::string& text) {
    int n = 0;
    for (const std::string& l : lines())
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
  // On a fresh root record, the block of the final-size tests: 3
  // definitions in 4 + 3 + 1 rows with 2 pre- and 1 post-triangular rows;
  // TUM Vari cleared.
  BlockModel place_final_block() {
    TearDown();
    SetUp();
    const BlockModel b({2, 4, 3, 3, 1}, {1, 4, 0, 3, 1}, {}, 6);
    place(b, 3);
    talvex::allocate_int(tmi(), talvex::tum::Vari, b.user.n);
    talvex::clear_int(tmi(), tum_f().Vari);
    return b;
  }
};

// A run clock that counts its readings.
void counting_clock(void* data, int32_t& count, int32_t& rate, int32_t& max) {
  int32_t& reads = *static_cast<int32_t*>(data);
  ++reads;
  count = reads;
  rate = 1000;
  max = INT32_MAX;
}

TEST_F(DefconTest, RunWithoutDefinitionsSizesTheFullModelAndFreesItsWork) {
  // Pre- and post-triangular rows and columns and a penalty part around
  // the full model; the block search finds no definition.
  const Parts rp{2, 9, 2, 0, 3}, cp{3, 8, 1, 0, 2};
  BlockModel b(rp, cp, {}, 17);
  // The first full-model column gets elements in every row: two in the
  // pre-triangle and three in the post-triangle that do not count.
  std::vector<Elem>& first = b.user.cols[b.cols[cp.pre] - 1];
  first.clear();
  for (int32_t r = 1; r <= rp.total(); ++r) first.push_back({r, kLinear, 1.0});
  load_block(b, false);
  int32_t reads = 0;
  tmi().ClockSource = &counting_clock;
  tmi().ClockSourceData = &reads;
  forget_lines();
  talvex::defcon(tmi());
  ASSERT_TRUE(no_syserr());
  EXPECT_EQ(reads, 0);           // LODEFC = 0: the clock is not read
  EXPECT_TRUE(lines().empty());  // nor anything written

  const talvex::Talvex_Preproc_Info& p = tpi();
  EXPECT_EQ(p.NumDef, 0);
  EXPECT_EQ(p.NumDefRow, rp.np + rp.pen);
  EXPECT_EQ(p.NumDefCol, cp.np + cp.pen);
  EXPECT_EQ(p.LastNPRow, rp.pre + rp.np);
  EXPECT_EQ(p.LastNpCol, cp.pre + cp.np);
  expect_consistent_layout();
  EXPECT_EQ(p.NumDCLevels, 0);
  EXPECT_EQ(p.NumDefNL, 0);
  EXPECT_EQ(p.UpdateByCol, 1);
  // The linear no-penalty rows lead the row order.
  EXPECT_EQ(p.LastLinRow, p.NumPreRow + p.NumLinRow);
  EXPECT_EQ(p.LastLinCol, p.NumPreCol + p.NumLinCol);
  std::vector<bool> nonlinear(rp.total() + 1, false);
  for (int32_t c = 1; c <= cp.total(); ++c) {
    const int32_t cpos = tpi_f().Col2Order(c);
    if (cpos <= p.NumPreCol || cpos > p.LastDefCol) continue;
    for (const Elem& e : b.user.cols[c - 1])
      if (!talvex::jt_is_efflin(e.type)) nonlinear[e.row] = true;
  }
  for (int32_t pos = p.NumPreRow + 1; pos <= p.LastNPRow; ++pos)
    EXPECT_EQ(nonlinear[tpi_f().Order2Row(pos)], pos > p.LastLinRow) << pos;

  // The internal Jacobian: the elements of full-model columns in
  // full-model rows, and the longest such column.
  int32_t nz = 0, longest = 1;
  for (int32_t cpos = cp.pre + 1; cpos <= cp.pre + cp.np + cp.pen; ++cpos) {
    int32_t len = 0;
    for (const Elem& e : b.user.cols[b.cols[cpos - 1] - 1]) {
      const int32_t rpos = tpi_f().Row2Order(e.row);
      if (rpos > rp.pre && rpos <= rp.pre + rp.np + rp.pen) ++len;
    }
    nz += len;
    longest = std::max(longest, len);
  }
  EXPECT_EQ(tim().NumNz, nz);
  EXPECT_EQ(longest, rp.np + rp.pen);
  EXPECT_EQ(tim().DnsCol, longest);

  // Only what the rest of the run reads stays.
  const talvex::Talvex_Preproc_Info_F& f = tpi_f();
  EXPECT_FALSE(f.RowSize.associated());
  EXPECT_FALSE(f.OldGres.associated());
  EXPECT_FALSE(f.UCols.associated());
  EXPECT_FALSE(f.DefRemoved.associated());
  EXPECT_FALSE(f.Heap2Indx.associated());
  EXPECT_FALSE(f.DCStLevel.associated());
  EXPECT_FALSE(f.DefRows.associated());
  EXPECT_FALSE(f.DefCols.associated());
}

TEST_F(DefconTest, TraceLevelOneTimesEveryStepOnTheRunClock) {
  const BlockModel b({0, 6, 0, 0, 0}, {0, 6, 0, 0, 0}, {}, 4);
  load_block(b, false);
  int32_t reads = 0;
  tmi().ClockSource = &counting_clock;
  tmi().ClockSourceData = &reads;
  tmi().LODEFC = 1;
  talvex::defcon(tmi());
  ASSERT_TRUE(no_syserr());
  EXPECT_GT(reads, 0);
  for (const char* step :
       {"FindDefBlock", "PermuteDefCols", "BackTrackEQ2",
        "ComputeDefinedVariables", "DefGrowthFactor", "FindControls",
        "DetermineFill", "RowOrColUpdt", "DefineLinearity"}) {
    EXPECT_TRUE(has_prefix(std::string("Time in ") + step + ":")) << step;
  }
  EXPECT_EQ(count_containing("Total time in DefCon:"), 1);
  EXPECT_EQ(count_containing("definitional constraints and defined"), 0);
}

TEST_F(DefconTest, RowSizesUseTheValueOfEachColumnAndTheFloor) {
  // Row 1 pre-triangular, rows 2..4 in the middle, row 5 post-triangular.
  UserModel u(3, 5);
  u.cols[0] = {{2, kLinear, 3.0}};
  u.cols[1] = {{2, kLinear, 0.5}, {3, kLinear, 0.25}};
  u.cols[2] = {{3, kLinear, 2.0}, {4, kLinear, 0.5}};
  u.xusr = {-5.0, 4.0, 0.1, 0.0, 0.3, -1.2, 0.0, 0.0};
  u.gres = {50.0, 0.6, -1.0, 0.25, 9.0};
  load(u);
  talvex::allocate_rvec(tmi(), talvex::tum::Rhsv, 5);
  talvex::allocate_rvec(tmi(), talvex::tum::XBase, 3);
  const double rhs[5] = {100.0, 0.5, -1.5, 0.2, 100.0};
  for (int32_t r = 1; r <= 5; ++r) tum_f().Rhsv(r) = rhs[r - 1];
  set_orders({1, 2, 3, 4, 5}, {1, 0, 3, 3, 0, 1}, {1, 2, 3},
             {0, 0, 3, 3, 0, 0});
  talvex::DefconState s(tmi());
  s.start();
  ASSERT_TRUE(no_syserr());
  const talvex::RView size = tpi_f().RowSize;
  // Row 2: 3 * 1 from the column at -5 (not 3 * 5), above 0.5 * 4.
  EXPECT_EQ(size(2), 3.0);
  // Row 3: 2 * max(0.1, 1) above the slack 1.2, the right-hand side 1.5
  // and 0.25 * 4.
  EXPECT_EQ(size(3), 2.0);
  // Row 4: everything below the floor RTMINS = 1.
  EXPECT_EQ(size(4), 1.0);
  EXPECT_DOUBLE_EQ(s.OldSinf, 0.6 / 3.0 + 1.0 / 2.0 + 0.25 / 1.0);
  // The start point is saved.
  for (int32_t r = 1; r <= 5; ++r) EXPECT_EQ(tpi_f().OldGres(r), u.gres[r - 1]);
  for (int32_t c = 1; c <= 3; ++c) EXPECT_EQ(tum_f().XBase(c), u.xusr[c - 1]);
}

TEST_F(DefconTest, RowSizesAreTheSameOnOneAndFourThreads) {
  // More than 4 * 32768 elements, so that four threads are asked for.
  load(intusrtest::random_model(40000, 1500, 8, 77));
  ASSERT_GE(tmi().TUM->NumNz, 4 * 32768);
  const int32_t m = 1500;
  talvex::allocate_rvec(tmi(), talvex::tum::Rhsv, m);
  talvex::allocate_rvec(tmi(), talvex::tum::XBase, 40000);
  for (int32_t c = 1; c <= 40000; ++c) tum_f().Xusr(c) = (c % 7) - 2.5;
  identity_orders(0, 0);
  std::vector<double> sizes[2];
  int32_t k = 0;
  for (int32_t threads : {1, 4}) {
    tmi().ThreadS = threads;
    tmi().WRTPAR = 1;
    forget_lines();
    talvex::DefconState s(tmi());
    s.start();
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(has_prefix("Parallel loop: IniRowSize with  4 threads."),
              threads == 4);
    const talvex::RView size = tpi_f().RowSize;
    sizes[k++].assign(size.base, size.base + m);
    talvex::deallocate_rvec(tmi(), talvex::tpi::RowSize, true);
    talvex::deallocate_rvec(tmi(), talvex::tpi::OldGres, true);
    talvex::deallocate_rvec(tmi(), talvex::tpi::GresExp, true);
    talvex::deallocate_rvec(tmi(), talvex::tpi::GresNew, true);
    talvex::deallocate_int(tmi(), talvex::tpi::UCols, true);
  }
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_GT(*std::min_element(sizes[0].begin(), sizes[0].end()), 0.0);
}

// Without definitions the control scans and the linearity scan run as
// parallel loops: two threads each on 70000 rows and columns, with the
// orders, the linear part and the sizes of one thread.
TEST_F(DefconTest, ScansWithoutDefinitionsAreTheSameOnOneAndFourThreads) {
  const int32_t n = 70000, m = 70000;
  const intusrtest::UserModel u = intusrtest::random_model(n, m, 3, 31);
  struct Result {
    std::vector<int32_t> rows, cols;
    int32_t lin_rows, lin_cols, nz, dns;
  };
  std::vector<Result> results;
  for (int32_t threads : {1, 4}) {
    TearDown();
    SetUp();
    load(u);
    talvex::allocate_rvec(tmi(), talvex::tum::Rhsv, m);
    talvex::allocate_rvec(tmi(), talvex::tum::XBase, n);
    // Inequalities only: the block search finds no candidate.
    talvex::allocate_int(tmi(), talvex::tum::Rowt, m);
    talvex::allocate_log(tmi(), talvex::tum::IsInitialized, n);
    talvex::define_int(tmi(), tum_f().Rowt, 2);
    talvex::clear_int(tmi(), tum_f().IsInitialized);
    identity_orders(0, 0);
    tmi().ThreadS = threads;
    tmi().WRTPAR = 1;
    forget_lines();
    talvex::defcon(tmi());
    ASSERT_EQ(tmi().StopLevel, 0);
    for (const char* loop :
         {"FindControls_A", "FindControls_B", "DefineLinearity_A"}) {
      EXPECT_EQ(has_prefix(std::string("Parallel loop: ") + loop +
                           " with  2 threads."),
                threads == 4)
          << loop;
    }
    const talvex::IView o2r = tpi_f().Order2Row, o2c = tpi_f().Order2Col;
    results.push_back({std::vector<int32_t>(o2r.base, o2r.base + m),
                       std::vector<int32_t>(o2c.base, o2c.base + n),
                       tpi().NumLinRow, tpi().NumLinCol, tim().NumNz,
                       tim().DnsCol});
  }
  const Result& a = results[0];
  const Result& b = results[1];
  EXPECT_GT(a.lin_rows, 0);
  EXPECT_LT(a.lin_rows, m);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.cols, b.cols);
  EXPECT_EQ(a.lin_rows, b.lin_rows);
  EXPECT_EQ(a.lin_cols, b.lin_cols);
  EXPECT_EQ(a.nz, b.nz);
  EXPECT_EQ(a.dns, b.dns);
}

TEST_F(DefconTest, SmallestBlockAndSquareSystemRule) {
  struct Case {
    Parts rp, cp;
    int8_t cns;
    int32_t fordefc, nodefc;
    int32_t min;         // NumDefMin
    int32_t nodefc_out;  // NODEFC after the entry
  };
  const Case cases[] = {
      // min(no-penalty rows, columns) div 10, at least 5.
      {{2, 70, 3, 0, 1}, {0, 80, 0, 0, 0}, 0, 0, 0, 7, 0},
      {{0, 59, 0, 0, 0}, {0, 200, 0, 0, 0}, 0, 0, 0, 5, 0},
      {{0, 200, 0, 0, 0}, {3, 65, 4, 0, 2}, 0, 0, 1, 6, 1},
      {{0, 40, 9, 0, 0}, {0, 300, 0, 0, 0}, 0, 0, 0, 5, 0},
      // A square system keeps its equations unless the search is forced.
      {{0, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, 1, 0, 0, 5, 1},
      {{0, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, 1, 1, 1, 5, 0},
      {{0, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, 0, 1, 1, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min);
    TearDown();
    SetUp();
    load_block(BlockModel(c.rp, c.cp, {}, 8));
    tim().AttemptCNS = c.cns;
    tmi().FORDEFC = c.fordefc;
    tmi().NODEFC = c.nodefc;
    state().start();
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(state().NumDefMin, c.min);
    EXPECT_EQ(tmi().NODEFC, c.nodefc_out);
  }
}

// With NODEFC a block is dropped before any level sort and joins the model
// before the penalty rows. (A block the residual stage rejects is dropped
// the same way; that path needs the host's evaluations and is tested on an
// evaluated model in compute_defs_test.cpp.)
TEST_F(DefconTest, PruningLoopDropsAnUnacceptedBlockBeforeThePenaltyRows) {
  for (const int32_t nodefc : {1}) {
    SCOPED_TRACE(nodefc);
    TearDown();
    SetUp();
    const Parts rp{1, 5, 2, 6, 1}, cp{0, 6, 1, 6, 2};
    const BlockModel b(rp, cp, {{1, 4, kNonLin}, {2, 3, kLinear}}, 13);
    load_block(b);
    tmi().LODEFC = 2;
    tmi().NODEFC = nodefc;
    const std::vector<int32_t> rows_before = row_order();
    state().start();
    ASSERT_EQ(tmi().StopLevel, 0);
    tpi().NumDef = 6;  // as the block search leaves it
    forget_lines();
    state().finish();
    ASSERT_TRUE(no_syserr());
    EXPECT_EQ(tpi().NumDef, 0);
    expect_consistent_layout();
    // The definitions (in level order) join the model before the penalty
    // rows.
    std::vector<int32_t> expected(rows_before.begin(), rows_before.begin() + 6);
    for (int32_t i : {1, 2, 3, 5, 6, 4}) expected.push_back(b.def_row(i));
    if (nodefc != 0) {
      // Dropped before any level sort.
      expected.resize(6);
      for (int32_t i = 1; i <= 6; ++i) expected.push_back(b.def_row(i));
    }
    expected.insert(expected.end(), rows_before.begin() + 6,
                    rows_before.begin() + 8);
    expected.push_back(rows_before.back());
    // The linear rows of the model without penalties move to its front.
    std::vector<int32_t> got = row_order();
    const auto np_first = got.begin() + tpi().NumPreRow;
    const auto np_last = got.begin() + tpi().LastNPRow;
    std::sort(np_first, np_last);
    std::sort(expected.begin() + tpi().NumPreRow,
              expected.begin() + tpi().LastNPRow);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(count_containing(") removed from definitional set due to large "
                               "residuals."),
              nodefc != 0 ? 0 : 6);
    EXPECT_EQ(
        count_containing("ComputeDefinedVariables removes       6 defined "
                         "variables with large residuals."),
        nodefc != 0 ? 0 : 1);
    EXPECT_EQ(count_containing("definitional constraints and defined"), 0);
    EXPECT_FALSE(tpi_f().DCStLevel.associated());
  }
}

TEST_F(DefconTest, FinalSizesOfAKeptBlockFollowTheCountingDirection) {
  struct Case {
    const char* name;
    int8_t by_col, by_row;
    int32_t post_dp;
    std::vector<int32_t> nonlinear;  // definitions with a nonlinear column
    int32_t nz, dns, num_def_nl;     // -1: internal error 66366
  };
  // Block of 3 definitions in 4 + 3 + 1 rows with 2 pre- and 1
  // post-triangular rows.
  const Case cases[] = {
      {"ByColumns", 1, 0, 0, {1, 2}, 10 + 7, 6, 2},
      {"ByRows", 0, 1, 0, {}, 20 + 5, 4 + 3, 0},
      {"BothPrefersColumns", 1, 1, 0, {3}, 17, 6, 3},
      {"NonlinearPostRows", 1, 0, 1, {}, 17, 6, 3},
      {"NotCounted", 0, 0, 0, {}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockModel b = place_final_block();
    for (int32_t i : c.nonlinear) tum_f().Vari(b.def_col(i)) = 1;
    tpi().CountByCol = c.by_col;
    tpi().CountByRow = c.by_row;
    tpi().NumPostDP = c.post_dp;
    talvex::DefconState& s = state();
    s.NumNzCvA = 10;
    s.NumNzIv = 7;
    s.DnsColCvA = 4;
    s.DnsColIv = 6;
    s.NumNzCCA = 20;
    s.NumNzIC = 5;
    forget_lines();
    lines_.screen.clear();
    const bool ok = s.final_sizes();
    const std::vector<std::string> all = lines();
    const std::vector<std::string>& screen = lines_.screen;
    // The message comes first, on the screen, whatever follows.
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen[0],
              "    There are 3 definitional constraints and defined "
              "variables.");
    if (c.nz >= 0) {
      EXPECT_EQ(screen.size(), 1u);
    }
    if (c.nz < 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(tmi().Syserr, 200);
      EXPECT_TRUE(memtest::contains(all,
                                    " **** Sizes have not been counted in "
                                    "DefCon."));
      EXPECT_TRUE(memtest::contains(
          all, memtest::syserr_line(talvex::kSyserrSizesNotCounted)));
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(tim().NumNz, c.nz);
    EXPECT_EQ(tim().DnsCol, c.dns);
    EXPECT_EQ(tpi().NumDefNL, c.num_def_nl);
  }
}

// The sums behind TIM NumNz are formed in 8 bytes: a total that the 4-byte
// count cannot hold ends the run as a memory failure instead of wrapping to
// a small or negative size; the largest 4-byte total is still taken.
TEST_F(DefconTest, FinalSizesBeyondTheFourByteRangeAreReportedNotWrapped) {
  struct Case {
    const char* name;
    bool definitions;
    int8_t by_col, by_row;
    int64_t a, b;  // the two or three sums of the direction
    bool fits;
  };
  const int64_t big = INT32_MAX;
  const Case cases[] = {
      {"NoDefinitions", false, 0, 0, big - 5, 3, false},
      {"NoDefinitionsLargest", false, 0, 0, big - 6, 3, true},
      {"ByColumns", true, 1, 0, big, 1, false},
      {"ByColumnsLargest", true, 1, 0, big - 1, 1, true},
      {"ByRows", true, 0, 1, big - 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place_final_block();
    if (!c.definitions) tpi().NumDef = 0;
    tpi().CountByCol = c.by_col;
    tpi().CountByRow = c.by_row;
    tim().NumNz = 17;
    talvex::DefconState& s = state();
    // Without definitions: CvB + Iv + Dv (Dv = b), else Cv/CC + Iv/IC.
    s.NumNzCvB = c.a;
    s.NumNzIv = c.b;
    s.NumNzDv = c.b;
    s.NumNzCvA = c.a;
    s.NumNzCCA = c.a;
    s.NumNzIC = c.b;
    if (c.definitions) s.NumNzDv = 0;
    const int64_t want = c.a + c.b + (c.definitions ? 0 : c.b);
    const bool ok = s.final_sizes();
    EXPECT_EQ(ok, c.fits);
    if (c.fits) {
      EXPECT_EQ(tmi().StopLevel, 0);
      EXPECT_EQ(tim().NumNz, want);
    } else {
      EXPECT_EQ(tmi().StopLevel, 96);
      EXPECT_EQ(tim().NumNz, 17);
      EXPECT_EQ(tmi().AllocOK, 0);
    }
  }
}

}  // namespace
