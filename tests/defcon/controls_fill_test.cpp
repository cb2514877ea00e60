// Control detection, the fill estimate, the update choice and the linear
// part of the model on hand-placed definitional blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "defcon/control_fixture.h"
#include "defcon/defcon_state.h"
#include "host/test_host.h"
#include "intusr/build.h"
#include "utilities/memory.h"

namespace {

using controltest::Block;
using controltest::kImpFre;
using controltest::kLinear;
using controltest::kNonLin;

class ControlsFillTest : public controltest::ControlFixture {
 protected:
  // Place the block and free what the control detection allocates itself.
  void place_for_detection(const Block& b, uint32_t seed = 1) {
    place(b, seed);
    using namespace talvex;
    for (IntMember a :
         {tim::ConRowIndx, tim::ConColIndx, tum::ConRowNo, tum::ConColNo,
          tpi::ConRowFrom, tpi::ConRowTo, tpi::ConColFrom, tpi::ConColTo,
          tpi::ConRowCols, tpi::ConColRows})
      deallocate_int(tmi(), a, true);
    // The searches take one entry per definition and two more.
    for (IntMember a : {tpi::IndxStack, tpi::EleStack}) {
      deallocate_int(tmi(), a, true);
      allocate_int(tmi(), a, control_stack_length(b.nd));
    }
    tpi().NumDefRow = b.full_r + b.nd;
    tpi().NumDefCol = b.full_c + b.nd;
    tpi().NumConRow = tpi().NumConCol = -1;
  }
  talvex::DefconState& state() {
    if (!state_) state_ = std::make_unique<talvex::DefconState>(tmi());
    return *state_;
  }
  // Control block before the counts of a pass (sums 0, maxima 1).
  void detect() {
    state_.reset();
    talvex::DefconState& s = state();
    s.NumNzIv = s.NumNzDv = s.NumNzCvB = s.NumNzCCB = s.NumNzIC = 0;
    s.NumNzCCA = s.NumNzCvA = 0;
    s.DnsColIv = s.DnsColDV = s.DnsColCvB = s.DnsColCvA = 1;
    s.findcontrols();
  }
  std::unique_ptr<talvex::DefconState> state_;
};

// The counts of a placed block by brute force over its elements.
struct Counts {
  int32_t con_cols = 0, con_rows = 0, tria = 0, in = 0, out = 0, cc = 0;
  int32_t row_out = 0, col_out = 0, iv = 0, dns_iv = 1, cvb = 0, dns_cvb = 1;
  int32_t dv = 0, dns_dv = 1, ic = 0;
  std::vector<int32_t> col_index, row_index;  // by internal number, 0-based
};

Counts brute_force(const Block& b) {
  Counts c;
  auto full_row = [&](int32_t r) { return r > b.pre_r && r <= b.pre_r + b.full_r; };
  auto def_row = [&](int32_t r) {
    return r > b.pre_r + b.full_r && r <= b.pre_r + b.full_r + b.nd;
  };
  auto full_col = [&](int32_t k) { return k > b.pre_c && k <= b.pre_c + b.full_c; };
  auto def_col = [&](int32_t k) {
    return k > b.pre_c + b.full_c && k <= b.pre_c + b.full_c + b.nd;
  };
  std::vector<int32_t> col_def(b.cols() + 1), col_con(b.cols() + 1);
  for (const controltest::PosElem& e : b.elems) {
    if (def_row(e.row)) ++col_def[e.col];
    if (full_row(e.row)) ++col_con[e.col];
  }
  std::vector<bool> control_col(b.cols() + 1);
  for (int32_t j = 1; j <= b.full_c; ++j) {
    const int32_t k = b.full_col(j);
    if (col_def[k] >= 1) {
      control_col[k] = true;
      c.col_index.push_back(++c.con_cols);
      c.in += col_def[k];
      c.col_out += col_con[k];
      c.cvb += col_con[k] + 2 * col_def[k];
      c.dns_cvb = std::max(c.dns_cvb, col_con[k] + col_def[k]);
    } else {
      c.col_index.push_back(0);
      c.iv += col_con[k];
      c.dns_iv = std::max(c.dns_iv, col_con[k]);
    }
  }
  for (int32_t d = 1; d <= b.nd; ++d) {
    const int32_t k = b.def_col(d);
    c.tria += col_def[k];
    c.dv += col_con[k] + col_def[k];
    c.dns_dv = std::max(c.dns_dv, col_con[k] + col_def[k]);
  }
  for (int32_t i = 1; i <= b.full_r; ++i) {
    int32_t nz_def = 0, nz_con = 0, nz_tot = 0;
    for (const controltest::PosElem& e : b.elems) {
      if (e.row != b.full_row(i)) continue;
      if (def_col(e.col)) ++nz_def;
      if (full_col(e.col) && control_col[e.col]) ++nz_con;
      if (def_col(e.col) || full_col(e.col)) ++nz_tot;
    }
    if (nz_def >= 1) {
      c.row_index.push_back(++c.con_rows);
      c.out += nz_def;
      c.cc += nz_con;
      c.row_out += nz_tot - nz_def;
    } else {
      c.row_index.push_back(0);
      c.ic += nz_tot;
    }
  }
  return c;
}

TEST_F(ControlsFillTest, ClassificationAndCountsMatchABruteForceCount) {
  for (uint32_t seed : {3u, 9u, 21u}) {
    const Block b = controltest::random_block(11, 9, 7, seed, 35);
    place_for_detection(b, seed);
    detect();
    ASSERT_EQ(tmi().StopLevel, 0);
    const Counts want = brute_force(b);
    const talvex::DefconState& s = state();
    EXPECT_EQ(tpi().NumConCol, want.con_cols) << seed;
    EXPECT_EQ(tpi().NumConRow, want.con_rows) << seed;
    for (int32_t j = 1; j <= b.full_c; ++j) {
      EXPECT_EQ(tim_f().ConColIndx(j), want.col_index[j - 1]) << j;
      if (want.col_index[j - 1] >= 1) {
        EXPECT_EQ(tum_f().ConColNo(want.col_index[j - 1]),
                  user_col(b.full_col(j)));
      }
    }
    for (int32_t i = 1; i <= b.full_r; ++i) {
      EXPECT_EQ(tim_f().ConRowIndx(i), want.row_index[i - 1]) << i;
      if (want.row_index[i - 1] >= 1) {
        EXPECT_EQ(tum_f().ConRowNo(want.row_index[i - 1]),
                  user_row(b.full_row(i)));
      }
    }
    EXPECT_EQ(tpi().NumTriaNz, want.tria);
    EXPECT_EQ(tpi().NumInNz, want.in);
    EXPECT_EQ(tpi().NumOutNz, want.out);
    EXPECT_EQ(tpi().NumCCNz, want.cc);
    EXPECT_EQ(s.CtlRowOutNz, want.row_out);
    EXPECT_EQ(s.CtlColOutNz, want.col_out);
    EXPECT_EQ(s.NumNzIv, want.iv);
    EXPECT_EQ(s.DnsColIv, want.dns_iv);
    EXPECT_EQ(s.NumNzCvB, want.cvb);
    EXPECT_EQ(s.DnsColCvB, want.dns_cvb);
    EXPECT_EQ(s.NumNzDv, want.dv);
    EXPECT_EQ(s.DnsColDV, want.dns_dv);
    EXPECT_EQ(s.NumNzIC, want.ic);
    EXPECT_EQ(s.NumNzCCB, want.cc + want.out);
    // The per-definition counts add up to the block.
    int32_t by_col = 0, by_row = 0;
    for (int32_t k = 1; k <= b.nd; ++k) {
      by_col += tpi_f().DefColNzDef(k);
      by_row += tpi_f().DefRowNzDef(k);
    }
    EXPECT_EQ(by_col, want.tria);
    EXPECT_EQ(by_row, want.tria);
    EXPECT_TRUE(no_syserr());
  }
}

TEST_F(ControlsFillTest, WithoutDefinitionsTheParallelScansGiveTheSerialSums) {
  const Block b = controltest::random_block(9, 8, 0, 5, 40);
  struct Run {
    int64_t iv;
    int32_t dns_iv;
    int64_t ic;
  };
  std::vector<Run> runs;
  for (int32_t lodefc : {0, 3}) {
    place_for_detection(b, 5);
    tmi().LODEFC = lodefc;
    detect();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(tpi().NumConCol, 0);
    EXPECT_EQ(tpi().NumConRow, 0);
    runs.push_back({state().NumNzIv, state().DnsColIv, state().NumNzIC});
    // Nothing to estimate: the fill stage leaves the block alone.
    state().determinefill();
    EXPECT_FALSE(state().RemoveDefs);
  }
  const Counts want = brute_force(b);
  for (const Run& r : runs) {
    EXPECT_EQ(r.iv, want.iv);
    EXPECT_EQ(r.dns_iv, want.dns_iv);
    EXPECT_EQ(r.ic, want.ic);
  }
}

TEST_F(ControlsFillTest, DifferingBlockCountsAreAnInternalError) {
  Block b;
  b.full_r = 2;
  b.full_c = 2;
  b.nd = 2;
  b.pivot(1, 2.0);
  b.pivot(2, 3.0);
  b.add(b.def_row(2), b.def_col(1), kLinear, 1.0);
  b.add(b.full_row(1), b.def_col(2), kLinear, 1.0);
  place_for_detection(b);
  // The row-wise copy of definition 2's element in defined column 1 points
  // at a full column instead.
  const int32_t row = user_row(b.def_row(2));
  for (int32_t p = tum_f().Stlr(row); p < tum_f().Stlr(row + 1); ++p)
    if (tum_f().Rcnu(p) == user_col(b.def_col(1)))
      tum_f().Rcnu(p) = user_col(b.full_col(1));
  detect();
  EXPECT_TRUE(syserr(talvex::kSyserrBlockCounts));
}

// A block of two definitions: definition 1 uses full columns 1..a and is
// used by full rows 1..r1, definition 2 uses column a + 1 and is used by
// row r1 + 1. The eliminated control block has a r1 + 1 elements.
Block two_definitions(int32_t a, int32_t r1) {
  Block b;
  b.full_r = r1 + 1;
  b.full_c = a + 1;
  b.nd = 2;
  b.pivot(1, 2.0);
  b.pivot(2, 3.0);
  for (int32_t j = 1; j <= a; ++j)
    b.add(b.def_row(1), b.full_col(j), kLinear, 1.0);
  b.add(b.def_row(2), b.full_col(a + 1), kNonLin, 1.0);
  for (int32_t i = 1; i <= r1; ++i)
    b.add(b.full_row(i), b.def_col(1), kLinear, 1.0);
  b.add(b.full_row(r1 + 1), b.def_col(2), kLinear, 1.0);
  return b;
}

TEST_F(ControlsFillTest, FillEstimateCasesAndTheCountingDirection) {
  struct Case {
    const char* what;
    Block block;
    double weight;
    int32_t by_row, by_col;  // options FBYROW, FBYCOL
    bool counted_rows, counted_cols, overflow, remove;
    double ccnz;
  };
  // 3 x 4 (+1): S = 4 + 4 + 2 + 0 = 11, at weight 2 CCNzLim = 13 and the
  // count is 13: the cost after elimination equals the cost before.
  const Block equal = two_definitions(3, 4);
  // 4 x 4 (+1) by rows at weight 2: S = 12, CCNzLim = 14; the rows count
  // 4, 8, 12, 16 and the fourth of five overflows: 16 / 4 * 5.
  const Block over = two_definitions(4, 4);
  // One definition, 3 columns by 3 rows: S = 7 and a dense control block;
  // at weight 1 NzObjIni = NzObjMax = 7.
  Block dense;
  dense.full_r = 3;
  dense.full_c = 3;
  dense.nd = 1;
  dense.pivot(1, 2.0);
  for (int32_t j = 1; j <= 3; ++j) {
    dense.add(dense.def_row(1), dense.full_col(j), kLinear, 1.0);
    dense.add(dense.full_row(j), dense.def_col(1), kLinear, 1.0);
  }
  const Case cases[] = {
      {"equal cost, rows outnumber columns: by columns", equal, 2.0, 0, 0,
       false, true, false, false, 13.0},
      {"equal cost, forced by rows", equal, 2.0, 1, 0, true, false, false,
       false, 13.0},
      {"by columns wins over by rows", equal, 2.0, 1, 1, false, true, false,
       false, 13.0},
      {"overflow extrapolates", over, 2.0, 1, 0, true, false, true, true,
       20.0},
      {"dense block at NzObjMax: no counting", dense, 1.0, 0, 0, false, false,
       false, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place_for_detection(c.block);
    tmi().RVNZW = c.weight;
    tmi().FBYROW = c.by_row;
    tmi().FBYCOL = c.by_col;
    detect();
    ASSERT_EQ(tmi().StopLevel, 0);
    talvex::DefconState& s = state();
    s.determinefill();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(tpi().CountByRow != 0, c.counted_rows);
    EXPECT_EQ(tpi().CountByCol != 0, c.counted_cols);
    EXPECT_EQ(s.FillOverflow != 0, c.overflow);
    EXPECT_EQ(s.RemoveDefs, c.remove);
    if (c.counted_rows || c.counted_cols) {
      EXPECT_DOUBLE_EQ(s.CCNz, c.ccnz);
    }
    if (!c.counted_rows && !c.counted_cols) {
      EXPECT_DOUBLE_EQ(s.NzObjIni, s.NzObjMax);
      EXPECT_EQ(tpi().NumRNzSeen + tpi().NumCNzSeen, 0);
    }
  }
}

// Consistent counts keep the first control line at or below CCNzLim: its
// count is at most NumCCNz + NumConCol, below S. The counts before the
// elimination are lowered by hand so that the first row overflows.
TEST_F(ControlsFillTest, OverflowAtTheFirstControlRowExtrapolatesFromIt) {
  // Five control rows; each of rows 1..4 counts 5 after the elimination.
  place_for_detection(two_definitions(5, 4));
  tmi().FBYROW = 1;
  detect();
  ASSERT_EQ(tmi().StopLevel, 0);
  ASSERT_EQ(tpi().NumConRow, 5);
  tpi().NumInNz = tpi().NumOutNz = 0;  // S = NumTriaNz = 2, CCNzLim = 4
  talvex::DefconState& s = state();
  s.determinefill();
  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_DOUBLE_EQ(s.CCNzLim, 4.0);
  EXPECT_EQ(s.FillOverflow, 1);
  EXPECT_DOUBLE_EQ(s.CCNz, 5.0 * 5);  // 0 + (5 - 0) / 1 x 5
  EXPECT_EQ(s.NumNzCCA, 5);           // one row counted
  EXPECT_NE(tpi().CountByRow, 0);
  EXPECT_TRUE(s.RemoveDefs);
}

}  // namespace

namespace {

using tvtest::contains;

class UpdateChoiceTest : public ControlsFillTest {
 protected:
  // Place, detect and leave the fill stage without counting (a tiny
  // weight makes NzObjIni >= NzObjMax): the visited counts and the
  // CountBy flags start at zero.
  void prepare(const Block& b) {
    place_for_detection(b);
    tmi().RVNZW = 1e-9;
    detect();
    ASSERT_EQ(tmi().StopLevel, 0);
    state().determinefill();
    ASSERT_EQ(tmi().StopLevel, 0);
    ASSERT_EQ(tpi().CountByRow + tpi().CountByCol, 0);
    forget_lines();
  }
};

TEST_F(UpdateChoiceTest, DirectionByTheControlCountsAndTheOptions) {
  struct Case {
    const char* what;
    int32_t a, r1, by_row, by_col;
    const char* line;
    bool by_col_update;
  };
  // two_definitions(a, r1): a + 1 control columns, r1 + 1 control rows.
  const Case cases[] = {
      {"rows = 2 columns: a race", 1, 3, 0, 0, "close race", true},
      {"rows = 2 columns + 1", 1, 4, 0, 0, "Too many control constraints.",
       true},
      {"columns = 2 rows + 1", 4, 1, 0, 0, "Too many control variables.",
       false},
      {"forced by rows", 1, 3, 1, 0, "ForceByRow turned on.", false},
      {"too many constraints before forced by rows", 1, 4, 1, 0,
       "Too many control constraints.", true},
      {"forced by columns wins", 4, 1, 1, 1, "ForceByCol turned on.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(two_definitions(c.a, c.r1));
    tmi().LODEFC = 1;
    tmi().FBYROW = c.by_row;
    tmi().FBYCOL = c.by_col;
    state().roworcolupdt();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_TRUE(contains(lines(), c.line));
    if (std::string(c.line) == "close race") {
      EXPECT_EQ(tpi().UpdateByCol != 0,
                tpi().NumCNzSeen <= tpi().NumRNzSeen);
    } else {
      EXPECT_EQ(tpi().UpdateByCol != 0, c.by_col_update);
    }
    // The chosen direction is complete: every control line has its list.
    if (tpi().UpdateByCol != 0) {
      EXPECT_NE(tpi().CountByCol, 0);
      for (int32_t i = 1; i <= tpi().NumConCol; ++i)
        EXPECT_NE(tpi_f().ConColFrom(i), 0) << i;
      EXPECT_GT(state().NumNzCvA, 0);
    } else {
      EXPECT_NE(tpi().CountByRow, 0);
      for (int32_t i = 1; i <= tpi().NumConRow; ++i)
        EXPECT_NE(tpi_f().ConRowFrom(i), 0) << i;
      EXPECT_GT(state().NumNzCCA, 0);
    }
  }
}

TEST_F(UpdateChoiceTest, RaceStopsTheLosingSideAndGivesTiesToColumns) {
  const Block b = two_definitions(2, 3);
  // All rows and all columns: the visits of the rows alone.
  prepare(b);
  state().roworcolupdt();
  ASSERT_EQ(tmi().StopLevel, 0);
  ASSERT_EQ(tpi().CountByRow + tpi().CountByCol, 2);
  const int64_t rows_seen = tpi().NumRNzSeen;
  ASSERT_GT(rows_seen, 1);
  struct Case {
    int64_t cols_seen;  // as left by a column count of the fill stage
    bool rows_complete;
  };
  for (const Case& c : {Case{rows_seen, true}, Case{rows_seen - 1, false}}) {
    SCOPED_TRACE(c.cols_seen);
    prepare(b);
    tpi().CountByCol = 1;
    tpi().NumCNzSeen = c.cols_seen;
    state().roworcolupdt();
    EXPECT_EQ(tpi().CountByRow != 0, c.rows_complete);
    // A tie or the rows stopped: column-wise either way.
    EXPECT_EQ(tpi().UpdateByCol, 1);
  }
}

// The sizes the driver gives tim_initialize hold the internal model that
// u2i_size and u2i_body then build (too small a count would overrun its
// arrays); here no element is dropped, so they are exact.
TEST_F(UpdateChoiceTest, FinalSizesHoldTheBuiltInternalModel) {
  struct Case {
    const char* what;
    int32_t by_row, by_col;
  };
  const Case cases[] = {
      {"by columns", 0, 1}, {"by rows", 1, 0}, {"close race", 0, 0}};
  for (uint32_t seed : {4u, 17u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed));
      const Block b = controltest::random_block(12, 10, 8, seed, 35);
      prepare(b);
      tmi().FBYROW = c.by_row;
      tmi().FBYCOL = c.by_col;
      talvex::DefconState& s = state();
      s.roworcolupdt();
      talvex::deallocate_int(tmi(), talvex::tim::Func, false);
      talvex::deallocate_int(tmi(), talvex::tim::Vari, false);
      s.definelinearity();
      if (!tum_f().Vari.associated())
        talvex::allocate_int(tmi(), talvex::tum::Vari, b.cols());
      talvex::clear_int(tmi(), tum_f().Vari);
      ASSERT_EQ(tmi().StopLevel, 0);
      ASSERT_TRUE(s.final_sizes());
      const int32_t nz = tim().NumNz, dns = tim().DnsCol;
      talvex::u2i_size(tmi());
      ASSERT_EQ(tmi().StopLevel, 0);
      talvex::u2i_body(tmi());
      ASSERT_EQ(tmi().StopLevel, 0);
      EXPECT_EQ(tim().NumNz, nz);
      int32_t longest = 0;
      for (int32_t j = 1; j <= tim().NumCol; ++j)
        longest = std::max(longest, tim_f().Stcl(j + 1) - tim_f().Stcl(j));
      if (tpi().UpdateByCol != 0) {
        EXPECT_EQ(dns, longest);
      } else {
        EXPECT_EQ(dns, b.full_r);  // every row, a bound of any column
        EXPECT_LE(longest, dns);
      }
      EXPECT_TRUE(no_syserr());
    }
  }
}

// Full rows and columns 1..5, the fifth of each a penalty one; one
// definition using column 1. Row 1 uses the definition and column 2
// (linear), row 2 column 3 nonlinearly, row 3 columns 4 and 5 linearly,
// row 4 the definition nonlinearly, the penalty row 5 column 5 linearly.
Block linearity_block() {
  Block b;
  b.full_r = 5;
  b.full_c = 5;
  b.nd = 1;
  b.pivot(1, 2.0);
  b.add(b.def_row(1), b.full_col(1), kLinear, 1.0);
  b.add(b.full_row(1), b.def_col(1), kLinear, 1.0);
  b.add(b.full_row(1), b.full_col(2), kLinear, 1.0);
  b.add(b.full_row(2), b.full_col(3), kNonLin, 1.0);
  b.add(b.full_row(3), b.full_col(4), kLinear, 1.0);
  b.add(b.full_row(3), b.full_col(5), kLinear, 1.0);
  b.add(b.full_row(4), b.def_col(1), kNonLin, 1.0);
  b.add(b.full_row(5), b.full_col(5), kLinear, 1.0);
  return b;
}

TEST_F(UpdateChoiceTest, LinearRowsAndTheirColumnsMoveToTheFront) {
  const Block b = linearity_block();
  for (int8_t by_col : {int8_t{1}, int8_t{0}}) {
    SCOPED_TRACE(by_col);
    prepare(b);
    tpi().NumPenRow = tpi().NumPenCol = 1;
    tpi().NumNPRow = tpi().NumNpCol = 4;
    tpi().UpdateByCol = by_col;
    talvex::deallocate_int(tmi(), talvex::tim::Func, false);
    talvex::deallocate_int(tmi(), talvex::tim::Vari, false);
    tmi().LODEFC = 1;
    state().definelinearity();
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(tpi().NumLinRow, 2);
    EXPECT_EQ(tpi().NumLinCol, 3);
    EXPECT_EQ(tpi().LastLinRow, b.pre_r + 2);
    EXPECT_EQ(tpi().LastLinCol, b.pre_c + 3);
    EXPECT_TRUE(contains(lines(), "The LinFeas model has"));
    // Column 1 joins through the definition row 1 passes through.
    const std::vector<int32_t> rows = {1, 3, 2, 4, 5}, cols = {1, 2, 4, 3, 5};
    for (int32_t i = 1; i <= 5; ++i) {
      EXPECT_EQ(tpi_f().Order2Row(b.pre_r + i), user_row(b.full_row(rows[i - 1])))
          << i;
      EXPECT_EQ(tpi_f().Row2Order(user_row(b.full_row(rows[i - 1]))),
                b.pre_r + i);
      EXPECT_EQ(tpi_f().Order2Col(b.pre_c + i), user_col(b.full_col(cols[i - 1])))
          << i;
      EXPECT_EQ(tpi_f().Col2Order(user_col(b.full_col(cols[i - 1]))),
                b.pre_c + i);
    }
    // Control rows 1 and 4 are now at internal rows 1 and 4; control
    // column 1 stays first.
    EXPECT_EQ(tim_f().ConRowIndx(1), 1);
    EXPECT_EQ(tim_f().ConRowIndx(4), 2);
    EXPECT_EQ(tim_f().ConRowIndx(2) + tim_f().ConRowIndx(3), 0);
    EXPECT_EQ(tim_f().ConColIndx(1), 1);
    EXPECT_FALSE(tim_f().Func.associated());
    EXPECT_FALSE(tim_f().Vari.associated());
  }
}

TEST_F(UpdateChoiceTest, NoLinearRowLeavesTheOrders) {
  Block b;
  b.full_r = 2;
  b.full_c = 2;
  b.add(b.full_row(1), b.full_col(1), kNonLin, 1.0);
  b.add(b.full_row(2), b.full_col(2), kLinear, 1.0);
  b.add(b.full_row(2), b.full_col(1), kNonLin, 1.0);
  prepare(b);
  tpi().UpdateByCol = 1;
  talvex::deallocate_int(tmi(), talvex::tim::Func, false);
  talvex::deallocate_int(tmi(), talvex::tim::Vari, false);
  tmi().LODEFC = 1;
  auto rows = [&] {
    std::vector<int32_t> out;
    for (int32_t p = 1; p <= b.rows(); ++p) out.push_back(tpi_f().Order2Row(p));
    return out;
  };
  const std::vector<int32_t> before = rows();
  state().definelinearity();
  ASSERT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(tpi().NumLinRow, 0);
  EXPECT_EQ(tpi().NumLinCol, 0);
  EXPECT_TRUE(contains(lines(), "The LinFeas model is empty"));
  EXPECT_EQ(rows(), before);
}

}  // namespace
