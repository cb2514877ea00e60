// The second-derivative debugger through the shared test host in both
// conventions and bases: a host whose second derivatives hold one wrong
// value, one second derivative the structure does not declare and one
// declared entry that no first derivative confirms; the verdicts, the
// detail of the second pass, the callback failures, and the state every
// way out leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../redhess/second_order_fixture.h"
#include "tvsqp/sqp_internal.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace sotest {
namespace {

using namespace talvex;

struct Faults {
  double wrong = 0.0;    // added to H33 of row 1
  double outside = 0.0;  // H32 of row 2 (x3 is not in row 2)
};

// Rows (1-based): g1 = x1^2 x2 + x3^3, g2 = x1 x4 + x2^2, g3 = x1 + x2.
tvtest::Model debug_model(int base, Faults faults) {
  tvtest::Model m;
  m.num_var = 4;
  m.num_con = 3;
  // Columns: x1 in rows 1, 2, 3; x2 in 1, 2, 3; x3 in 1; x4 in 2.
  m.col_start = {base, base + 3, base + 6, base + 7, base + 8};
  m.row_index = {base,     base + 1, base + 2, base,
                 base + 1, base + 2, base,     base + 1};
  m.value = {0, 0, 1, 0, 0, 1, 0, 0};
  m.nl_flag = {1, 1, 0, 1, 1, 0, 1, 1};
  auto d1 = [](int r, int c, const double* x) {
    if (r == 1)
      return c == 1 ? 2 * x[0] * x[1] : c == 2 ? x[0] * x[0] : 3 * x[2] * x[2];
    if (r == 2) return c == 1 ? x[3] : c == 2 ? 2 * x[1] : x[0];
    return 1.0;
  };
  m.g = [base](int row, const double* x) {
    const int r = row - base + 1;
    if (r == 1) return x[0] * x[0] * x[1] + x[2] * x[2] * x[2];
    if (r == 2) return x[0] * x[3] + x[1] * x[1];
    return x[0] + x[1];
  };
  m.jac = [base, d1](int row, const double* x, const int* cols, int n,
                     double* jac) {
    for (int k = 0; k < n; ++k) {
      const int c = cols[k] - base + 1;
      jac[c - 1] = d1(row - base + 1, c, x);
    }
  };
  m.hess = [base, faults](int row, int i, int j, const double* x) {
    const int r = row - base + 1, a = std::min(i, j) - base + 1,
              b = std::max(i, j) - base + 1;
    if (r == 1) {
      if (a == 1 && b == 1) return 2 * x[1];
      if (a == 1 && b == 2) return 2 * x[0];
      if (a == 3 && b == 3) return 6 * x[2] + faults.wrong;
    }
    if (r == 2) {
      if (a == 1 && b == 4) return 1.0;
      if (a == 2 && b == 2) return 2.0;
      if (a == 2 && b == 3) return faults.outside;
    }
    return 0.0;
  };
  return m;
}

// The lower triangle by columns: (1,1), (2,1), (2,2), (3,2), (3,3),
// (4,4); (4,1) of row 2 is left out unless `complete`.
struct Entry {
  int row, col;
};

class DebugRig : public Rig {
 public:
  DebugRig(Conv conv, int base, Faults faults, bool complete, bool lagr,
           bool rows, bool values)
      : Rig(conv, base, lagr, rows, values, 1, &model_for(base, faults)) {
    evaluation(true);
    Talvex_Model_Info& t = tmi();
    Talvex_User_Model& tum = *t.TUM;
    Talvex_User_Model_F& f = *t.TUM_F;
    std::vector<Entry> entries = {{1, 1}, {2, 1}, {2, 2},
                                  {3, 2}, {3, 3}, {4, 4}};
    if (complete) entries.insert(entries.begin() + 2, {4, 1});
    const int nh = static_cast<int>(entries.size());
    tum.NumHess = nh;
    tum.HesType = 1;
    allocate_int(t, tum::HesRow, nh);
    allocate_int(t, tum::HesCol, nh);
    allocate_rvec(t, tum::HesVal, nh);
    allocate_int(t, tum::HesStc, 5);
    for (int k = 1; k <= nh; ++k) {
      f.HesRow(k) = entries[k - 1].row;
      f.HesCol(k) = entries[k - 1].col;
    }
    for (int c = 1, k = 1; c <= 5; ++c) {
      f.HesStc(c) = k;
      while (k <= nh && f.HesCol(k) == c) ++k;
    }
    allocate_int(t, tum::HelpZ, 4);
    for (RvecMember v : {tum::JacBase, tum::NewRow, tum::JacNum})
      allocate_rvec(t, v, 4);
    allocate_int(t, tpi::Row2Order, 3);
    allocate_int(t, tpi::Col2Order, 4);
    ident_int(t, t.TPI_F->Row2Order);
    ident_int(t, t.TPI_F->Col2Order);
    t.TIM->NumRow = 3;
    EXPECT_EQ(t.AllocOK, 1);
    set_point({1.5, -0.5, 2.0, 0.75}, {0, 0, 0, 0}, {2.0, -1.5, 0.7});
    for (int j = 1; j <= 4; ++j) f.HelpZ(j) = 0;
  }

  // The documentation lines handed over, pending ones first.
  const std::vector<std::string>& doc() {
    tvnout(tmi());
    return host.doc;
  }
  bool has(const std::string& text) {
    for (const std::string& l : doc())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  bool on_screen(const std::string& text) {
    doc();
    for (const std::string& l : host.screen)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  bool exact(const std::string& line) {
    const std::vector<std::string>& d = doc();
    return std::find(d.begin(), d.end(), line) != d.end();
  }
  // What every way out must leave: the point, zero row multipliers, no
  // marks, the structure in internal numbering and no leftover values.
  void expect_restored(const std::vector<Entry>& entries) {
    Talvex_User_Model_F& f = *tmi().TUM_F;
    const double x[4] = {1.5, -0.5, 2.0, 0.75};
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(f.Xusr(j), x[j - 1]) << j;
      EXPECT_EQ(f.HelpZ(j), 0) << j;
    }
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(f.Xmrg(4 + r), 0.0) << r;
    for (int k = 1; k <= static_cast<int>(entries.size()); ++k) {
      EXPECT_EQ(f.HesRow(k), entries[k - 1].row) << k;
      EXPECT_EQ(f.HesCol(k), entries[k - 1].col) << k;
    }
  }

 private:
  static const tvtest::Model& model_for(int base, Faults faults) {
    static thread_local tvtest::Model m;
    m = debug_model(base, faults);
    return m;
  }
};

const std::vector<Entry> kDeclared = {{1, 1}, {2, 1}, {2, 2},
                                      {3, 2}, {3, 3}, {4, 4}};

// An I7 field.
std::string i7(int v) {
  std::string s = std::to_string(v);
  return std::string(7 - s.size(), ' ') + s;
}

TEST(Debug2DLagr, FindsTheWrongTheUndeclaredAndTheUnconfirmedEntries) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    DebugRig rig(s.conv, s.base, {0.5, 0.75}, false, false, false, true);
    const int b = s.base;
    debug_2dlagr(rig.tmi());
    EXPECT_TRUE(
        rig.exact("Calling the 2nd Derivative Debugger for 2DLagrVal."));
    // Row 1: found silently in pass 1, then listed in detail.
    EXPECT_TRUE(rig.exact("Checking 2DLagrVal for constraint" + i7(b)));
    EXPECT_TRUE(rig.has("*Error*"));
    EXPECT_TRUE(rig.has("Perturbing variable"));
    // Row 2: x1 moves dg2/dx4 with no declared (4,1) entry.
    EXPECT_TRUE(rig.exact("*** Undeclared Second derivative in constraint" +
                          i7(b + 1)));
    EXPECT_TRUE(
        rig.exact("    Hessian Row=" + i7(b + 3) + " Hessian Column=" + i7(b)));
    // Row 2: (3,2) is nonzero though x3 is not in the row.
    EXPECT_TRUE(
        rig.exact("*** Second derivative declared but no change in "
                  "first derivatives."));
    EXPECT_TRUE(rig.exact("    Constraint" + i7(b + 1) + "    Hessian Row=" +
                          i7(b + 2) + " Hessian Column=" + i7(b + 1)));
    // Structural errors: message 2807 without 2808.
    EXPECT_TRUE(
        rig.exact(" ** Error in the definition of the Hessian and/or "
                  "in subroutine 2DLagrVal."));
    EXPECT_FALSE(rig.has("The largest relative error was"));
    EXPECT_EQ(rig.tmi().StopLevel, 95);
    EXPECT_EQ(rig.tmi().IntStat, 10);
    EXPECT_TRUE(rig.host.errmsgs.empty());
    rig.expect_restored(kDeclared);
    for (int k = 1; k <= rig.tmi().TUM->NumHess; ++k)
      EXPECT_EQ(rig.tmi().TUM_F->HesVal(k), 0.0) << k;
  }
}

TEST(Debug2DLagr, VerdictsOfACorrectAndOfAWrongValueHost) {
  struct Case {
    const char* name;
    Faults faults;
    int phase, lodeb2;
    bool error;
  } cases[] = {
      {"correct", {}, 0, 2, false},
      {"correct in detail", {}, 0, 1, false},
      {"wrong value", {0.5, 0.0}, 0, 2, true},
      {"wrong value in phase 2", {0.5, 0.0}, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DebugRig rig(Conv::C, 1, c.faults, true, false, false, true);
    rig.tmi().Opt_Phase = c.phase;
    rig.tmi().LODEB2 = c.lodeb2;
    debug_2dlagr(rig.tmi());
    // Detail only at LODEB2 = 1 or in a second pass.
    EXPECT_EQ(rig.has("Checking 2DLagrVal for constraint"),
              c.lodeb2 == 1 || c.error);
    EXPECT_FALSE(rig.has("Undeclared"));
    EXPECT_FALSE(rig.has("declared but no change"));
    if (c.error) {
      EXPECT_EQ(rig.tmi().StopLevel, 95);
      EXPECT_EQ(rig.tmi().IntStat, c.phase == 2 ? 11 : 10);
      EXPECT_TRUE(rig.has("The largest relative error was"));
      EXPECT_TRUE(rig.has("The tolerance can be changed by changing Rt2drv."));
      // The verdict reaches the screen, its figures only the file.
      EXPECT_TRUE(rig.on_screen(" ** Error in the definition of the Hessian"));
      EXPECT_FALSE(rig.on_screen("The largest relative error was"));
      EXPECT_FALSE(rig.on_screen("Rt2drv"));
    } else {
      EXPECT_EQ(rig.tmi().StopLevel, 0);
      EXPECT_TRUE(
          rig.exact("No Errors were found in the 2nd derivatives "
                    "from 2DLagrVal."));
    }
    EXPECT_FALSE(rig.has("FDEval"));  // no evaluation failure reported
  }
}

TEST(Debug2DLagr, FailuresLeaveTheStateAsFound) {
  for (int base : {0, 1}) {
    SCOPED_TRACE(base);
    // 2DLagrVal returns an error: message 4033 and the stop, no verdict.
    DebugRig fail(Conv::C, base, {}, true, false, false, true);
    fail.host.second.val_result = 5;
    debug_2dlagr(fail.tmi());
    EXPECT_TRUE(fail.has("2DLagrVal routine returned Error="));
    EXPECT_GE(fail.tmi().StopLevel, 98);
    EXPECT_FALSE(fail.has("No Errors were found"));
    std::vector<Entry> all = kDeclared;
    all.insert(all.begin() + 2, {4, 1});
    fail.expect_restored(all);
    // Second derivatives not defined: the check stops without a verdict.
    DebugRig nodrv(Conv::Fortran, base, {}, true, false, false, true);
    nodrv.host.second.val_nodrv = 1;
    debug_2dlagr(nodrv.tmi());
    EXPECT_TRUE(nodrv.exact(
        "2D Debugger stopped. 2nd Derivatives not defined for constraint" +
        i7(base)));
    EXPECT_EQ(nodrv.tmi().StopLevel, 0);
    nodrv.expect_restored(all);
  }
}

TEST(Debug2DLagr, EvaluationErrorsEndTheCheckWithTheLimitRule) {
  struct Case {
    int end_errors, lfderr;
    bool limit;
  } cases[] = {{1, 10, false}, {12, 10, true}, {1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end_errors * 100 + c.lfderr);
    DebugRig rig(Conv::C, 1, {}, true, false, false, true);
    rig.tmi().LFDERR = c.lfderr;
    rig.host.eval.end_errors = c.end_errors;
    debug_2dlagr(rig.tmi());
    EXPECT_TRUE(rig.has("2nd Derivative Debugger terminated because FDEval"));
    EXPECT_EQ(rig.has("Limit on error messages from the function and "
                      "derivative debugger."),
              c.limit);
    // Both go to the documentation file only.
    EXPECT_FALSE(rig.on_screen("terminated because FDEval"));
    EXPECT_FALSE(rig.on_screen("Limit on error messages"));
    std::vector<Entry> all = kDeclared;
    all.insert(all.begin() + 2, {4, 1});
    rig.expect_restored(all);
  }
  // No evaluation error: 2802 only when LFDERR <= 0.
  DebugRig rig(Conv::C, 1, {}, true, false, false, true);
  rig.tmi().LFDERR = 0;
  debug_2dlagr(rig.tmi());
  EXPECT_TRUE(rig.has("Limit on error messages"));
  EXPECT_FALSE(rig.has("terminated because FDEval"));
}

TEST(Debug2DDir, ComparesTheProductsOfEitherCallback) {
  struct Case {
    const char* name;
    bool lagr;  // 2DDirLagr, else 2DDir row by row
    Faults faults;
    bool error, structural;
  } cases[] = {
      {"2DDir correct", false, {}, false, false},
      {"2DDirLagr correct", true, {}, false, false},
      {"2DDir wrong value", false, {0.5, 0.0}, true, false},
      {"2DDirLagr wrong value", true, {0.5, 0.0}, true, false},
      // x3 appears in the Lagrangian product of row 2 though not in the row
      {"2DDirLagr outside variable", true, {0.0, 0.75}, true, true},
  };
  for (const Setting& s : kSettings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tvtest::describe(s) + " " + c.name);
      DebugRig rig(s.conv, s.base, c.faults, true, c.lagr, !c.lagr, false);
      const std::string callback = c.lagr ? "2DDirLagr" : "2DDir";
      debug_2ddir(rig.tmi());
      EXPECT_TRUE(
          rig.exact("Calling the 2nd Derivative Debugger for " + callback));
      if (!c.error) {
        EXPECT_EQ(rig.tmi().StopLevel, 0);
        EXPECT_TRUE(
            rig.exact("No Errors were found in the 2nd derivatives "
                      "from " +
                      callback));
        EXPECT_FALSE(rig.has("Checking "));
      } else {
        EXPECT_EQ(rig.tmi().StopLevel, 95);
        EXPECT_TRUE(rig.exact(" ** Error in the definition of subroutine " +
                              callback + "."));
        EXPECT_TRUE(rig.exact("Checking " + callback + " for constraint" +
                              i7(s.base + (c.structural ? 1 : 0))));
        EXPECT_EQ(rig.has("The largest relative error was"), !c.structural);
        EXPECT_EQ(rig.has("*** Error in " + callback + " for constraint"),
                  c.structural);
        if (c.structural) {
          EXPECT_TRUE(
              rig.has(", but this variable does not appear in the "
                      "constraint."));
        }
      }
      const Talvex_User_Model_F& f = *rig.tmi().TUM_F;
      for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(f.Delx(j), 0.0);
        EXPECT_EQ(f.JacNum(j), 0.0);
      }
      std::vector<Entry> all = kDeclared;
      all.insert(all.begin() + 2, {4, 1});
      rig.expect_restored(all);
    }
  }
}

}  // namespace
}  // namespace sotest
