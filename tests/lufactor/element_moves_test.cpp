// Element moves: stores and removals with pending elements, unlinking from
// the file order, the pivot row to U and column to L, and the merges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bump_fixture.h"

namespace talvex::bumptest {
namespace {

class ElementMoves : public BumpFixture {
 public:
  void SetUp() override {
    BumpFixture::SetUp();
    build(6, small_bump());
  }
  // Store a pending copy of (i, j) with value v behind both spans.
  void pending(int32_t i, int32_t j, double v) {
    make_row_space(tmi(), bs, i, 1);
    lf().Rlen(i) -= 1;
    make_col_space(tmi(), bs, j, 1);
    lf().Clen(j) -= 1;
    clear_clok(tmi(), bs, j, lf().Clen(j));
    store_ele_in_both(tmi(), bs, i, j, v, false);
    w().RowFill += 1;
    ref[{i, j}] += v;
  }
  // Regular value of (i, j) in the column file, 0 when absent.
  double regular(int32_t i, int32_t j) {
    for (int32_t p = lf().Cstr(j); p < lf().Cstr(j) + lf().Clen(j); ++p)
      if (lf().Ir(p) == i) return amat()(p);
    return 0.0;
  }
};

TEST_F(ElementMoves, PendingCopiesMergeIntoOneSum) {
  bs.Length_Lim = 2;
  // Three pending copies of (4, 2), whose regular value is 2.
  pending(4, 2, 0.25);
  pending(4, 2, 0.5);
  pending(4, 2, 1.0);
  EXPECT_EQ(wf().Mcex(2), 3);
  EXPECT_EQ(wf().Mrex(4), 3);
  expect_valid("pending");
  compres_uncompressed_col(tmi(), bs, 2);
  EXPECT_EQ(wf().Mcex(2), 0);
  EXPECT_EQ(wf().Mrex(4), 0);
  EXPECT_EQ(lf().Clen(2), 3);
  EXPECT_EQ(lf().Rlen(4), 3);
  EXPECT_EQ(regular(4, 2), 3.75);
  expect_valid("merged");
  expect_values("merged");
}

TEST_F(ElementMoves, CancelledSumIsDroppedOnlyWhenSqueezing) {
  for (bool squeeze : {true, false}) {
    fresh_root();
    bs.Length_Lim = 2;
    bs.DO_Squeeze = squeeze;
    pending(4, 2, -2.0);  // cancels the regular 2 exactly
    compres_uncompressed_row(tmi(), bs, 4);
    expect_valid(squeeze ? "squeeze" : "keep");
    EXPECT_EQ(lf().Clen(2), squeeze ? 2 : 3);
    EXPECT_EQ(lf().Rlen(4), squeeze ? 2 : 3);
    expect_values(squeeze ? "squeeze" : "keep");
  }
}

TEST_F(ElementMoves, NewPendingElementJoinsRegularPartsOfItsRowAndColumn) {
  bs.Length_Lim = 2;
  pending(5, 2, 1.5);  // a new position
  compres_uncompressed_col(tmi(), bs, 2);
  EXPECT_EQ(lf().Clen(2), 4);
  EXPECT_EQ(lf().Rlen(5), 3);
  EXPECT_EQ(regular(5, 2), 1.5);
  expect_valid("joined");
  expect_values("joined");
}

TEST_F(ElementMoves, RemovingTheLastRegularElementPullsPendingOnesDown) {
  bs.Length_Lim = 2;
  pending(2, 2, 1.0);
  const int32_t s = lf().Cstr(2);
  // Remove the last regular element of column 2 from the column only.
  const int32_t q = wf().C2rp(s + 2);
  remove_ele_from_col(tmi(), bs, q);
  EXPECT_EQ(lf().Clen(2), 2);
  EXPECT_EQ(lf().Ir(s + 2), 2);  // the pending copy, now right behind
  EXPECT_EQ(wf().R2cp(wf().C2rp(s + 2)), s + 2);
}

TEST_F(ElementMoves, StoreErrorsAndMergePreconditions) {
  using S = ElementMoves;
  struct Case {
    const char* name;
    void (*act)(S&);
    int number;
    const char* line;
  } cases[] = {
      {"merged store into a row and a column with pending elements",
       [](S& s) {
         s.bs.Length_Lim = 2;
         s.pending(4, 2, 1.0);
         s.pending(4, 6, 1.0);
         make_row_space(s.tmi(), s.bs, 2, 1);
         store_ele_in_both(s.tmi(), s.bs, 4, 6, 1.0, true);
       },
       2025, nullptr},
      {"column merge without pending elements",
       [](S& s) { compres_uncompressed_col(s.tmi(), s.bs, 3); }, 88103,
       " Calling COMPRES_UNCOMPRESSED_COL with IIN_F%Mcex(           3 )=    "
       "       0  and Semi_Dense= F"},
      {"column merge without pending elements, traced",
       [](S& s) {
         s.bs.Dump_Pivot = true;
         compres_uncompressed_col(s.tmi(), s.bs, 3);
       },
       2010, nullptr},
      {"row merge without pending elements",
       [](S& s) { compres_uncompressed_row(s.tmi(), s.bs, 3); }, 2020,
       " Compres_Uncompressed_Row: IIN_F%Mrex(           3 )=           0  "
       "and Semi_Dense= F"},
      {"pivot column not in the pivot row",
       [](S& s) {
         s.bs.Piv_Row = 5;
         s.bs.Piv_Col = 1;
         s.bs.Len_Piv_Row = 3;
         s.lf().Rlen(5) = 3;
         move_pivot_col(s.tmi(), s.bs);
       },
       63, " The pivot row: Jstr="},
  };
  for (const Case& c : cases) {
    fresh_root();
    forget_lines();
    c.act(*this);
    EXPECT_TRUE(syserr(c.number)) << c.name;
    if (c.line != nullptr) {
      EXPECT_TRUE(has_prefix(c.line)) << c.name << ": " << lines()[0];
    }
  }
}

TEST_F(ElementMoves, PivotRowGoesToUAndColumnToL) {
  // Pivot (2, 2) = 5: row 2 holds columns 1 and 2; column 2 rows 2, 3, 4.
  const int32_t u0 = lu().U_elefirst;
  bs.Piv_Row = 2;
  bs.Piv_Col = 2;
  bs.Len_Piv_Row = 2;
  bs.Len_Piv_Col = 3;
  increase_lspace(tmi(), 10);
  move_pivot_col(tmi(), bs);
  const double big = move_to_u(tmi(), bs);
  EXPECT_EQ(big, 5.0);
  EXPECT_EQ(lu().U_elefirst, u0 - 2);
  EXPECT_EQ(lf().Rstr(2), u0 - 2);
  EXPECT_EQ(lf().Ic(u0 - 2), 2);
  EXPECT_EQ(amat()(u0 - 2), 5.0);
  EXPECT_EQ(lf().Ic(u0 - 1), 1);
  EXPECT_EQ(lf().Clen(1), 1);  // column 1 lost the pivot row's element
  EXPECT_EQ(w().Rpfrst, 1);
  EXPECT_EQ(wf().Rpnx(1), 3);
  const double mult = move_to_l(tmi(), bs, 5.0);
  EXPECT_EQ(mult, 0.0);  // two multipliers: none is returned
  EXPECT_EQ(lf().Clen(2), 0);
  EXPECT_EQ(lu().LFileUsed, 2);
  EXPECT_EQ(lu().L_Cols, 1);
  EXPECT_EQ(lf().Lsor(2), 3);
  // The pivot's hole took the column's last element (row 4).
  EXPECT_EQ(lf().Lpiv(1), 2);
  EXPECT_EQ(lf().Lrow(1), 4);
  EXPECT_EQ(lf().Lmat(1), 2.0 / 5.0);
  EXPECT_EQ(lf().Lrow(2), 3);
  EXPECT_EQ(lf().Lmat(2), -2.0 / 5.0);
  EXPECT_EQ(lf().Rlen(3), 1);
  EXPECT_EQ(lf().Rlen(4), 2);
}

TEST_F(ElementMoves, LFileEdgeCases) {
  increase_lspace(tmi(), 10);
  // A pivot column holding only the pivot: no L entry, no eta.
  bs.Piv_Col = 1;
  bs.Piv_Row = 1;
  bs.Len_Piv_Col = 1;
  move_to_l(tmi(), bs, 4.0);
  EXPECT_EQ(lf().Clen(1), 0);
  EXPECT_EQ(lu().LFileUsed, 0);
  EXPECT_EQ(lu().L_Cols, 0);
  // Pivot (5, 5) = 2: column 5 keeps row 6 (value 1) for L.
  auto pivot_55 = [&]() {
    fresh_root();
    increase_lspace(tmi(), 10);
    bs.Piv_Col = 5;
    bs.Piv_Row = 5;
    bs.Len_Piv_Row = 2;
    bs.Len_Piv_Col = 2;
    move_pivot_col(tmi(), bs);
    move_to_u(tmi(), bs);
  };
  pivot_55();
  EXPECT_EQ(move_to_l(tmi(), bs, 2.0), 0.5);
  // A multiplier of magnitude exactly the drop tolerance is stored as 0
  // and keeps its entry.
  pivot_55();
  amat()(lf().Cstr(5)) = bs.L_Droptol;
  EXPECT_EQ(move_to_l(tmi(), bs, 1.0), 0.0);
  EXPECT_EQ(lu().LFileUsed, 1);
  EXPECT_EQ(lf().Lrow(1), 6);
  EXPECT_EQ(lf().Lmat(1), 0.0);
}

TEST_F(ElementMoves, UnlinkingFromTheFileOrder) {
  // The last of several rows: the file ends behind the new last row.
  const int32_t used = lu().RowFileUsed;
  remove_row_from_position(tmi(), bs, 6);
  EXPECT_EQ(w().Rplast, 5);
  EXPECT_EQ(wf().Rpnx(5), 0);
  const int32_t end =
      lf().Rstr(5) - 1 + std::max(3, static_cast<int32_t>(2 * tmi().RVLUFC));
  EXPECT_EQ(lu().RowFileUsed, std::min(used, end));
  EXPECT_LE(lu().RowFileUsed, used);
  // A middle row is bridged.
  remove_row_from_position(tmi(), bs, 3);
  EXPECT_EQ(wf().Rpnx(2), 4);
  EXPECT_EQ(wf().Rppr(4), 2);
  // The only row: both ends become 0, RowFileUsed stays.
  for (int32_t i : {1, 2, 4}) remove_row_from_position(tmi(), bs, i);
  const int32_t before = lu().RowFileUsed;
  remove_row_from_position(tmi(), bs, 5);
  EXPECT_EQ(w().Rpfrst, 0);
  EXPECT_EQ(w().Rplast, 0);
  EXPECT_EQ(lu().RowFileUsed, before);
}

}  // namespace
}  // namespace talvex::bumptest

namespace talvex::bumptest {
namespace {

TEST_F(ElementMoves, TracedPivotWritesItsStepsAndChecksTheScatterVector) {
  bs.Length_Lim = 2;
  pending(4, 2, 1.0);
  bs.Dump_Pivot = true;
  forget_lines();
  const int32_t q = wf().C2rp(lf().Cstr(2));
  remove_ele_from_col(tmi(), bs, q);
  EXPECT_TRUE(has_prefix(" Remove_ele_from_col: Icol=           2"));
  // A scatter vector left dirty is found before the merge.
  fresh_root();
  bs.Length_Lim = 2;
  pending(4, 2, 1.0);
  bs.Dump_Pivot = true;
  wf().Indx(3) = 7;
  forget_lines();
  compres_uncompressed_col(tmi(), bs, 2);
  EXPECT_TRUE(
      has_prefix(" COMPRES_UNCOMPRESSED_COL(A): IIN_F%Indx(           3 )="));
  EXPECT_TRUE(syserr(2010));
}

}  // namespace
}  // namespace talvex::bumptest

namespace talvex::bumptest {
namespace {

// The files after a pivot, for comparisons bit for bit.
struct PivotFiles {
  std::vector<int32_t> ints;
  std::vector<uint64_t> bits;  // values, as bits
  double umax = 0.0;
  double mult = 0.0;

  bool operator==(const PivotFiles&) const = default;
};

// The plain pivot row and column moves (raw loops) leave the files of the
// traced ones (one removal call per element), with pending elements behind
// the pivot row's columns and the pivot column's rows.
TEST_F(ElementMoves, PlainMovesToUAndLMatchTheTracedOnes) {
  auto add_view = [](std::vector<int32_t>& to, const IView& v) {
    to.insert(to.end(), v.base, v.base + v.size());
  };
  auto add_values = [](std::vector<uint64_t>& to, const RView& v) {
    for (int32_t k = 1; k <= v.size(); ++k) {
      uint64_t b = 0;
      std::memcpy(&b, &v(k), sizeof b);
      to.push_back(b);
    }
  };
  auto pivot = [&](bool traced, bool semi, int32_t piv_col) {
    fresh_root();
    increase_lspace(tmi(), 10);
    bs.Length_Lim = 2;
    pending(1, 1, 0.5);   // behind column 1 of the pivot row
    pending(3, 4, 0.25);  // behind row 3 of the pivot column
    pending(6, 5, -0.75);
    bs.Semi_Dense = semi;
    bs.Piv_Row = 2;
    bs.Piv_Col = piv_col;
    bs.Len_Piv_Row = lf().Rlen(2);
    bs.Len_Piv_Col = lf().Clen(piv_col);
    move_pivot_col(tmi(), bs);
    bs.Dump_Pivot = traced;
    PivotFiles out;
    out.umax = move_to_u(tmi(), bs);
    out.mult = move_to_l(tmi(), bs, 0.5);
    bs.Dump_Pivot = false;
    EXPECT_EQ(tmi().StopLevel, 0);
    for (const IView* v : {&lf().Ic, &lf().Ir, &lf().Clen, &lf().Rlen,
                           &lf().Rstr, &lf().Lrow, &lf().Lpiv, &lf().Lsor,
                           &wf().C2rp, &wf().R2cp, &wf().Lisr, &wf().Rpnx,
                           &wf().Rppr, &wf().Cpnx, &wf().Cppr})
      add_view(out.ints, *v);
    out.ints.insert(out.ints.end(),
                    {lu().U_elefirst, lu().LFileUsed, lu().L_Cols,
                     lu().L_small, lu().RowFileUsed, lu().ColFileUsed,
                     static_cast<int32_t>(bs.Ele_Moved_U),
                     static_cast<int32_t>(bs.Ele_Moved_L)});
    add_values(out.bits, amat());
    add_values(out.bits, lf().Lmat);
    return out;
  };
  struct Case {
    const char* name;
    bool semi;
    int32_t piv_col;  // in row 2: column 1 (two elements) or 2 (three)
  };
  const Case cases[] = {
      {"column of two", false, 1},
      {"column of three", false, 2},
      {"column of three, semi-dense", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PivotFiles traced = pivot(true, c.semi, c.piv_col);
    const PivotFiles plain = pivot(false, c.semi, c.piv_col);
    EXPECT_TRUE(plain == traced);
    EXPECT_GT(plain.umax, 0.0);
  }
}

}  // namespace
}  // namespace talvex::bumptest
