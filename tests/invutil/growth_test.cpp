// Growth tests of a fresh factorization on factors laid out by hand: the U
// test along its paths and passes, its limit on the changes of one call, the
// L test with its cap of five changes and the tolerance raise, and the
// large-factor reduction of phase 0.
#include "invutil/growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

struct UEntry {
  int32_t b;  // basis-list index (pivot position)
  double value;
};

struct LEntry {
  int32_t pivot_row, row;
  double value;
};

// A basis of m structural columns (column j basic in row j, identity pivot
// order) whose factors the tests write directly.
class Growth : public lutest::LuFixture {
 protected:
  // A new root record for the next case of a table.
  void fresh_root() {
    TearDown();
    lines_.all.clear();
    SetUp();
  }
  void make(int32_t m) {
    lutest::BasisModel b;
    b.m = m;
    for (int32_t j = 1; j <= m; ++j) {
      b.columns.push_back({{j, 1.0}});
      b.basic_columns.push_back(j);
    }
    build(b);
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    for (int32_t p = 1; p <= m; ++p) {
      f.Cbto(p) = p;
      f.Rwcl(p) = p;
      f.Cnto(p) = f.Cotn(p) = f.Rnto(p) = f.Rotn(p) = p;
    }
    tmi().TIM->Growth_Limit_Changes = 10;
    tmi().TIM->Tol_Piv_Rel = 0.01;
  }

  // U row p (pivot first) holds `rows[p-1]`; the rows fill the top of the
  // row file.
  void set_u(const std::vector<std::vector<UEntry>>& rows) {
    Talvex_Model_Info& t = tmi();
    int32_t total = 0;
    for (const auto& r : rows) total += static_cast<int32_t>(r.size());
    const int32_t cap = total + 5;
    deallocate_rvec(t, tim::AUrmat, true);
    deallocate_int(t, luf::Ic, true);
    allocate_rvec(t, tim::AUrmat, cap);
    allocate_int(t, luf::Ic, cap);
    ASSERT_EQ(t.AllocOK, 1);
    t.LUF->RowUSpace = cap;
    t.LUF->U_elefirst = cap - total + 1;
    int32_t q = t.LUF->U_elefirst;
    for (size_t p = 0; p < rows.size(); ++p) {
      t.LUF_F->Rstr(static_cast<int32_t>(p + 1)) = q;
      t.LUF_F->Rlen(static_cast<int32_t>(p + 1)) =
          static_cast<int32_t>(rows[p].size());
      for (const UEntry& e : rows[p]) {
        t.LUF_F->Ic(q) = e.b;
        t.TIM_F->AUrmat(q) = e.value;
        ++q;
      }
    }
  }

  // One L column eta per entry, in order.
  void set_l(const std::vector<LEntry>& cols) {
    Talvex_Model_Info& t = tmi();
    const int32_t n = static_cast<int32_t>(cols.size());
    deallocate_rvec(t, luf::Lmat, true);
    deallocate_int(t, luf::Lrow, true);
    deallocate_int(t, luf::Lpiv, true);
    allocate_rvec(t, luf::Lmat, n + 1);
    allocate_int(t, luf::Lrow, n + 1);
    allocate_int(t, luf::Lpiv, n + 1);
    ASSERT_EQ(t.AllocOK, 1);
    t.LUF->L_Cols = n;
    for (int32_t j = 1; j <= n; ++j) {
      t.LUF_F->Lsor(j) = j;
      t.LUF_F->Lpiv(j) = cols[j - 1].pivot_row;
      t.LUF_F->Lrow(j) = cols[j - 1].row;
      t.LUF_F->Lmat(j) = cols[j - 1].value;
    }
    t.LUF_F->Lsor(n + 1) = n + 1;
  }

  // Rows whose slack entered, in increasing order; each such row's column
  // left the basis.
  std::vector<int32_t> slacks_in() {
    const Talvex_Internal_Model& tim = *tmi().TIM;
    const Talvex_Internal_Model_F& f = *tmi().TIM_F;
    std::vector<int32_t> out;
    for (int32_t r = 1; r <= tim.NumRow; ++r) {
      if (f.Basc(tim.NumCol + r) == 2) {
        out.push_back(r);
        EXPECT_EQ(f.Basc(r), 0) << "row " << r;
      }
    }
    return out;
  }

  void expect_work_clean() {
    const Talvex_Internal_Model_F& f = *tmi().TIM_F;
    for (int32_t r = 1; r <= tmi().TIM->NumRow; ++r) {
      ASSERT_EQ(f.HelpZ(r), 0) << "HelpZ(" << r << ")";
      ASSERT_EQ(f.WorkZ(r), 0.0) << "WorkZ(" << r << ")";
    }
  }
};

// A chain of U rows: row p holds pivot 1 and 10^g[p-1] in entry p+1.
std::vector<std::vector<UEntry>> u_chain(const std::vector<double>& g) {
  const int32_t m = static_cast<int32_t>(g.size()) + 1;
  std::vector<std::vector<UEntry>> rows(m);
  for (int32_t p = 1; p <= m; ++p) {
    rows[p - 1].push_back({p, 1.0});
    if (p < m) rows[p - 1].push_back({p + 1, std::pow(10.0, g[p - 1])});
  }
  return rows;
}

TEST_F(Growth, UTestFollowsTheWorstPathPassByPass) {
  struct Case {
    const char* name;
    std::vector<double> decades;  // growth of each link of the chain
    std::vector<int32_t> slacks;  // rows whose slack entered
  } cases[] = {
      // 44 decades stay below the first limit of 45.
      {"below the limit", {11, 11, 11, 11}, {}},
      // 50 decades: the drop from 40 to 10 lies in the band: row 3 goes;
      // what remains (10) is below the limit of the next pass.
      {"one drop", {5, 5, 30, 5, 5}, {3}},
      // 83 decades: row 2 goes; the second pass measures 42 decades, above
      // 36 though below 45, and row 4 goes too.
      {"further passes use the lower limit", {1, 40, 1, 40, 1}, {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    const int32_t m = static_cast<int32_t>(c.decades.size()) + 1;
    make(m);
    set_u(u_chain(c.decades));
    tmi().TIM->NumSup = 3;
    tmi().LOINVL = 3;  // every trace line of the test is written
    int32_t repeat = -1;
    u_growth_factor(tmi(), repeat);
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_TRUE(no_syserr());
    EXPECT_EQ(has_line(lutest::line(
                  {"End of U_Growth_Factor. Number of basis changes=",
                   static_cast<int32_t>(c.slacks.size())})),
              true);
    EXPECT_EQ(slacks_in(), c.slacks);
    EXPECT_EQ(repeat, c.slacks.empty() ? 0 : 1);
    EXPECT_EQ(tmi().TIM->NumSup, c.slacks.empty() ? 3 : 0);
    EXPECT_EQ(tmi().TIM->NewBasis, c.slacks.empty() ? 0 : 1);
    EXPECT_EQ(tmi().TIM->Growth_Limit_Changes, 10);
    expect_work_clean();
  }
}

// A U of more than 65536 elements takes the logarithms in parts on four
// threads: every element is done, so the changes are those of one thread.
TEST_F(Growth, UTestOnFourThreadsMakesTheChangesOfOne) {
  std::vector<double> decades(40000, 0.0);
  const std::vector<double> drop = {5, 5, 30, 5, 5};
  std::copy(drop.begin(), drop.end(), decades.begin() + 30000);
  std::vector<std::vector<int32_t>> slacks;
  for (int32_t threads : {1, 4}) {
    fresh_root();
    make(static_cast<int32_t>(decades.size()) + 1);
    set_u(u_chain(decades));
    tmi().ThreadS = threads;
    int32_t repeat = -1;
    u_growth_factor(tmi(), repeat);
    ASSERT_EQ(tmi().StopLevel, 0);
    slacks.push_back(slacks_in());
  }
  EXPECT_EQ(slacks[0], std::vector<int32_t>{30003});
  EXPECT_EQ(slacks[1], slacks[0]);
}

// What one call of the U test leaves: the rows whose slack entered, the
// accumulated growth of every entry (bit for bit), the limit on the changes
// and the line of each pass with its largest growth and where it lies.
struct GrowthOutcome {
  std::vector<int32_t> slacks;
  std::vector<double> accum;
  std::vector<std::string> pass_lines;
  int32_t repeat = 0, limit = 0;
};

// The U test on a band of m rows in a shuffled pivot order: the row at
// position k holds its pivot and entries towards positions k+1 and k+2 of
// moderate growth, so the worst path runs over most of the band and the
// passes cut it again and again, rerouted around each removed entry; every
// 37th row holds a basic slack.
TEST_F(Growth, UTestLaterPassesGiveWhatFullPassesGive) {
  const int32_t m = 700;
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xffff) / 65536.0;
  };
  std::vector<int32_t> row_of(m + 1);
  for (int32_t k = 1; k <= m; ++k) row_of[k] = k;
  for (int32_t k = m; k >= 2; --k)
    std::swap(row_of[k], row_of[1 + static_cast<int32_t>(next() * k)]);
  std::vector<std::vector<UEntry>> rows(m);
  for (int32_t k = 1; k <= m; ++k) {
    std::vector<UEntry>& r = rows[row_of[k] - 1];
    r.push_back({k, 0.5 + next()});
    for (int32_t d = 1; d <= 2 && k + d <= m; ++d)
      r.push_back({k + d, (next() < 0.5 ? -1.0 : 1.0) * (1.0 + 2.0 * next())});
  }
  auto run = [&](int32_t trace) {
    fresh_root();
    make(m);
    set_u(rows);
    Talvex_Internal_Model& tim = *tmi().TIM;
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    for (int32_t k = 1; k <= m; ++k) {
      f.Rnto(k) = row_of[k];
      f.Rotn(row_of[k]) = k;
    }
    for (int32_t r = 37; r <= m; r += 37) {
      f.Basc(r) = 0;
      f.Basc(tim.NumCol + r) = 2;
      f.Rwcl(r) = tim.NumCol + r;
    }
    tmi().LOINVL = trace;
    GrowthOutcome out;
    u_growth_factor(tmi(), out.repeat);
    EXPECT_EQ(tmi().StopLevel, 0);
    for (int32_t r = 1; r <= m; ++r)
      if (f.Basc(tim.NumCol + r) == 2 && r % 37 != 0) out.slacks.push_back(r);
    for (int32_t b = 1; b <= m; ++b) out.accum.push_back(f.Work1(b));
    for (const std::string& l : lines())
      if (l.find("MaxAccum=") != std::string::npos) out.pass_lines.push_back(l);
    out.limit = tim.Growth_Limit_Changes;
    expect_work_clean();
    return out;
  };
  // At trace level 3 every pass runs over all entries and traces each.
  const GrowthOutcome full = run(3);
  ASSERT_GT(full.slacks.size(), 20u);  // many passes, each with a change
  for (int32_t trace : {0, 1}) {
    SCOPED_TRACE(trace);
    const GrowthOutcome later = run(trace);
    EXPECT_EQ(later.slacks, full.slacks);
    EXPECT_EQ(later.repeat, 1);
    EXPECT_EQ(later.limit, full.limit);
    ASSERT_EQ(later.accum.size(), full.accum.size());
    for (size_t b = 0; b < full.accum.size(); ++b) {
      ASSERT_EQ(std::memcmp(&later.accum[b], &full.accum[b], sizeof(double)), 0)
          << "Work1(" << b + 1 << ")";
    }
    if (trace == 1) {
      EXPECT_EQ(later.pass_lines, full.pass_lines);
    }
  }
}

TEST_F(Growth, UTestSkipsRowsWithBasicSlacks) {
  // Row 3 holds a basic slack: the 50-decade chain is cut there and no
  // path reaches the limit.
  make(6);
  set_u(u_chain({5, 5, 30, 5, 5}));
  Talvex_Internal_Model_F& f = *tmi().TIM_F;
  f.Basc(3) = 0;
  f.Basc(tmi().TIM->NumCol + 3) = 2;
  f.Rwcl(3) = tmi().TIM->NumCol + 3;
  int32_t repeat = -1;
  u_growth_factor(tmi(), repeat);
  EXPECT_EQ(repeat, 0);
  EXPECT_EQ(f.Basc(tmi().TIM->NumCol + 2), 0);
  expect_work_clean();
}

TEST_F(Growth, UTestStopsOnItsLimitAndRaisesIt) {
  // Fifteen independent two-row paths: the first of 54 decades (1.2 times
  // the first limit: 12 changes allowed), fourteen of 44.28 decades (1.23
  // times the later limit: 12.3). A limit of 10 stops at the 13th change and
  // becomes trunc(12.3 * 4/3) = 16; a limit of 20 removes every path.
  struct Case {
    int32_t limit_in, changes, limit_out;
  } cases[] = {{10, 13, 16}, {20, 15, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit_in);
    fresh_root();
    make(30);
    std::vector<std::vector<UEntry>> rows(30);
    for (int32_t k = 1; k <= 15; ++k) {
      const double g = k == 1 ? 54.0 : 44.28;
      rows[2 * k - 2] = {{2 * k - 1, 1.0}, {2 * k, std::pow(10.0, g)}};
      rows[2 * k - 1] = {{2 * k, 1.0}};
    }
    set_u(rows);
    tmi().TIM->Growth_Limit_Changes = c.limit_in;
    int32_t repeat = 0;
    u_growth_factor(tmi(), repeat);
    ASSERT_EQ(tmi().StopLevel, 0);
    const std::vector<int32_t> in = slacks_in();
    EXPECT_EQ(static_cast<int32_t>(in.size()), c.changes);
    EXPECT_EQ(in.front(), 1);  // the largest path goes first
    for (int32_t r : in) EXPECT_EQ(r % 2, 1);
    EXPECT_EQ(tmi().TIM->Growth_Limit_Changes, c.limit_out);
    expect_work_clean();
  }
}

TEST_F(Growth, UTestGrowsTheScratchSpaceForItsLogarithms) {
  make(6);
  set_u(u_chain({5, 5, 30, 5, 5}));
  ASSERT_LT(tmi().LUF->ColUSpace, 11);
  int32_t repeat = 0;
  u_growth_factor(tmi(), repeat);
  EXPECT_GE(tmi().LUF->ColUSpace, 11);
  EXPECT_EQ(repeat, 1);
}

TEST_F(Growth, UTestRejectsATinyPivotAndRowsOutsideU) {
  struct Case {
    const char* name;
    int number;
    void (*spoil)(Talvex_Model_Info&);
  } cases[] = {
      {"tiny pivot", 99113,
       [](Talvex_Model_Info& t) { t.TIM_F->AUrmat(t.LUF_F->Rstr(4)) = 1e-17; }},
      {"row before U", 99111,
       [](Talvex_Model_Info& t) { t.LUF_F->Rstr(5) = t.LUF->U_elefirst - 1; }},
      {"row past U", 99112, [](Talvex_Model_Info& t) { t.LUF_F->Rlen(5) = 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    make(6);
    set_u(u_chain({5, 5, 30, 5, 5}));
    c.spoil(tmi());
    int32_t repeat = 0;
    u_growth_factor(tmi(), repeat);
    EXPECT_TRUE(syserr(c.number)) << lines().back();
    EXPECT_EQ(repeat, 0);
  }
}

TEST_F(Growth, LTestMakesAtMostFiveChangesAndRaisesTheTolerance) {
  struct Case {
    const char* name;
    int32_t pairs;  // independent L paths of 50 decades
    double tol_in, tol_out;
    int32_t changes;
  } cases[] = {
      {"below the cap", 3, 0.6, 0.9, 3},
      {"capped at five", 7, 0.6, 0.9, 5},
      {"tolerance at its top", 2, 0.9, 0.9, 2},
      {"no path above the limit", 0, 0.6, 0.6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    make(16);
    std::vector<LEntry> cols;
    for (int32_t k = 1; k <= c.pairs; ++k)
      cols.push_back({2 * k - 1, 2 * k, 1e50});
    cols.push_back({15, 16, 1e40});  // 40 decades: never a change
    set_l(cols);
    tmi().TIM->Tol_Piv_Rel = c.tol_in;
    tmi().TIM->NumSup = 2;
    tmi().RescaleCount = -1;
    tmi().LOINVL = 1;
    int32_t repeat = -1;
    l_growth_factor(tmi(), repeat);
    ASSERT_EQ(tmi().StopLevel, 0);
    const std::vector<int32_t> in = slacks_in();
    ASSERT_EQ(static_cast<int32_t>(in.size()), c.changes);
    for (int32_t k = 0; k < c.changes; ++k) EXPECT_EQ(in[k], 2 * k + 1);
    EXPECT_EQ(repeat, c.changes > 0 ? 1 : 0);
    EXPECT_EQ(tmi().TIM->NumSup, c.changes > 0 ? 0 : 2);
    EXPECT_DOUBLE_EQ(tmi().TIM->Tol_Piv_Rel, c.tol_out);
    const bool raised = c.tol_out != c.tol_in;
    EXPECT_EQ(tmi().TIM->Piv_Countdown, raised ? 25 : 0);
    EXPECT_EQ(tmi().RescaleCount, raised ? tmi().LFSCAL : -1);
    EXPECT_EQ(has_line(lutest::line({"Redoing inversion with new tolerance."})),
              raised);
    expect_work_clean();
  }
}

TEST_F(Growth, LTestTakesTheLargestDropInsideTheBand) {
  // Links along rows 1..13 reach 4, 8, 12, 16, 20, 23, 28, 32, ... 48
  // decades; the largest single link is 5, so the band is [19, 29]. Rows 8
  // (drop 4), 7 (drop 5) and 6 (drop 3) lie in it: row 7 goes. The walk
  // stops below the band, at row 4.
  make(14);
  const double links[12] = {4, 4, 4, 4, 4, 3, 5, 4, 4, 4, 4, 4};
  std::vector<LEntry> cols;
  for (int32_t r = 1; r <= 12; ++r)
    cols.push_back({r, r + 1, std::pow(10.0, links[r - 1])});
  set_l(cols);
  int32_t repeat = 0;
  l_growth_factor(tmi(), repeat);
  EXPECT_EQ(slacks_in(), std::vector<int32_t>{7});
  EXPECT_EQ(repeat, 1);
}

TEST_F(Growth, LTestWithoutLElementsReturnsAtOnce) {
  make(4);
  set_l({});
  int32_t repeat = -1;
  tmi().LOINVL = 1;
  l_growth_factor(tmi(), repeat);
  EXPECT_EQ(repeat, 0);
  EXPECT_TRUE(has_line(lutest::line({"No L elements. Return."})));
}

TEST_F(Growth, LargeFactorsLeaveForTheirSlacks) {
  // U rows 1..4 of a chain with multipliers 2^14 build the factors 1,
  // 2^14, 2^28 (above 2^26: row 2 goes, its factor restarts at 1), then
  // 2^14 again. When row 2's slack is already basic its factor stays and
  // row 1 reaches 2^42: row 1 goes instead.
  struct Case {
    const char* name;
    int32_t phase;
    bool slack2_basic;
    std::vector<int32_t> slacks;
    int32_t changes;
  } cases[] = {
      {"phase 0 moves the residual", 0, false, {2}, 1},
      {"later phases keep it", 2, false, {2}, 1},
      {"slack already basic", 0, true, {1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    make(4);
    const double g = std::ldexp(1.0, 14);
    set_u(u_chain({std::log10(g), std::log10(g), std::log10(g)}));
    Talvex_Internal_Model& tim = *tmi().TIM;
    Talvex_Internal_Model_F& f = *tmi().TIM_F;
    if (c.slack2_basic) {
      f.Basc(tim.NumCol + 2) = 2;
      f.Basc(2) = 0;
    }
    tmi().Opt_Phase = c.phase;
    f.Gres(2) = 0.5;
    f.XSol(tim.NumCol + 2) = 1.0;
    tim.Tol_Piv_Rel = 0.3;
    tmi().LOFFS = 1;
    int32_t changes = -1;
    reduce_large_factors(tmi(), changes);
    ASSERT_EQ(tmi().StopLevel, 0);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(slacks_in(), c.slacks);
    const bool moved = !c.slack2_basic && c.phase == 0;
    EXPECT_EQ(f.Gres(2), moved ? 0.0 : 0.5);
    EXPECT_EQ(f.XSol(tim.NumCol + 2), moved ? 0.5 : 1.0);
    EXPECT_EQ(tim.Update_No, 1);
    EXPECT_EQ(tim.Piv_Countdown, 25);
    EXPECT_DOUBLE_EQ(tim.Tol_Piv_Rel, 0.6);
    EXPECT_TRUE(has_line(
        lutest::line({"Update_No set to .true. in Reduce_Large_Factor."})));
    EXPECT_EQ(has_line(lutest::line({"The candidate column", tim.NumCol + 2,
                                     " was already basic."})),
              c.slack2_basic);
    expect_work_clean();
  }
}

}  // namespace
