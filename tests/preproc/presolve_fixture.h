// A root record holding a small user model with its row-wise cross
// reference, the presolve vectors allocated as the presolve entry does, and
// a presolve work state whose row structure has been built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "../intusr/intusr_fixture.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {

using intusrtest::Elem;
using intusrtest::UserModel;

inline constexpr double kInf = 1e15;  // RTMAXV
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2,
                         kRange = 4;  // row types
inline constexpr int32_t kLinear = 0, kNonLin = 1, kImpFre = 2, kPosPen = 3,
                         kConst = 5, kZero = 6, kIncr = 7, kNimpFr = 9;

class PresolveFixture : public intusrtest::IntusrFixture {
 protected:
  // Load the model (row types default to Equal), allocate the presolve
  // vectors with the entry's lengths and initial values, and build the row
  // structure with the given limits (WLimit 0: the entry's formula).
  void start(const UserModel& u, bool linear, int32_t wlimit = 0,
             std::vector<int32_t> rowt = {}) {
    load(u);
    talvex::Talvex_Model_Info& t = tmi();
    // After the model input the values live in the row-wise copy only.
    talvex::deallocate_rvec(t, talvex::tum::Jace, true);
    talvex::Talvex_User_Model& tum = *t.TUM;
    const int32_t n = u.n, m = u.m, nz = u.nz();
    tum.LinearModel = linear ? 1 : 0;
    using namespace talvex;
    allocate_int(t, tum::Rowt, m);
    allocate_rvec(t, tum::Xmrg, n + m);
    for (int32_t r = 1; r <= m; ++r)
      tum_f().Rowt(r) = rowt.empty() ? 0 : rowt[r - 1];
    for (int32_t k = 1; k <= n + m; ++k) tum_f().Xmrg(k) = 0.0;
    allocate_int(t, tpi::Order2Row, m);
    allocate_int(t, tpi::Row2Order, m);
    allocate_int(t, tpi::Order2Col, n);
    allocate_int(t, tpi::Col2Order, n);
    allocate_int(t, tpi::PreActionlist, 100);
    allocate_int(t, tpi::PreActionIData, 50);
    allocate_rvec(t, tpi::PreActionDData, 50);
    allocate_int(t, tpi::PstActionList, 100);
    allocate_int(t, tpi::PstActionIData, 50);
    allocate_rvec(t, tpi::PstActionDData, 50);
    allocate_log(t, tpi::FixedCol, n);
    allocate_rvec(t, tpi::DMin, n);
    allocate_rvec(t, tpi::DMax, n);
    allocate_log(t, tpi::StrMin, n);
    allocate_log(t, tpi::StrMax, n);
    allocate_int(t, tpi::DMinFrom, n);
    allocate_int(t, tpi::DMaxFrom, n);
    allocate_int(t, tpi::WMinFrom, n);
    allocate_int(t, tpi::WMaxFrom, n);
    allocate_int(t, tpi::Strw, m);
    allocate_int(t, tpi::Rlnk, std::max(nz, 1));
    allocate_int(t, tpi::Rcnt, m);
    allocate_lint(t, tpi::WRcnt, m);
    allocate_int(t, tpi::RClass, m);
    allocate_int(t, tpi::RowStatus, m);
    allocate_int(t, tpi::ColStatus, n);
    allocate_int(t, tpi::NextRow, m);
    allocate_int(t, tpi::PrevRow, m);
    allocate_int(t, tpi::Ccnt, n);
    ASSERT_EQ(t.StopLevel, 0);
    talvex::Talvex_Preproc_Info_F& p = tpi_f();
    ident_int(t, p.Order2Row);
    ident_int(t, p.Row2Order);
    for (int32_t c = 1; c <= n; ++c) {
      p.Order2Col(c) = p.Col2Order(c) = 0;
      p.FixedCol(c) = 0;
      p.DMin(c) = tum_f().Xmin(c);
      p.DMax(c) = tum_f().Xmax(c);
      p.StrMin(c) = std::abs(p.DMin(c)) < t.RTMAXV;
      p.StrMax(c) = std::abs(p.DMax(c)) < t.RTMAXV;
      p.DMinFrom(c) = p.DMaxFrom(c) = 0;
      p.WMinFrom(c) = p.WMaxFrom(c) = 0;
    }
    tpi().NumPreAction = tpi().NumPreIData = tpi().NumPreDData = 0;
    tpi().NumPostAction = tpi().NumPostIData = tpi().NumPostDData = 0;
    tpi().NumPreCol = tpi().NumPostRow = 0;
    state = std::make_unique<talvex::PresolveState>(t);
    state->WLimit = wlimit > 0 ? wlimit : talvex::presolve_wlimit(m, nz);
    state->RCDLim = 40;
    state->createrowstruct();
    for (int32_t c = 1; c <= n; ++c)
      p.Ccnt(c) = tum_f().Stcl(c + 1) - tum_f().Stcl(c);
  }

  talvex::PresolveState& ps() { return *state; }
  int32_t cls(int32_t row) { return tpi_f().RClass(row); }

  // Rows of class k walked from its head, with the back links checked.
  std::vector<int32_t> class_rows(int32_t k) {
    std::vector<int32_t> rows;
    int32_t prev = 0;
    for (int32_t r = ps().ClassHead[k]; r != 0; r = tpi_f().NextRow(r)) {
      EXPECT_EQ(tpi_f().PrevRow(r), prev) << "row " << r;
      EXPECT_EQ(tpi_f().RClass(r), k) << "row " << r;
      rows.push_back(r);
      prev = r;
      if (rows.size() > 100000) break;
    }
    return rows;
  }

  // Recount everything the primitives keep and compare: every row in
  // exactly one class list with exact counts, Rcnt/WRcnt from the active
  // elements of the row list, Ccnt from the rows still in the model.
  void expect_consistent() {
    const talvex::Talvex_User_Model_F& u = tum_f();
    const talvex::Talvex_Preproc_Info_F& p = tpi_f();
    const int32_t m = tmi().TUM->NumCon, n = tmi().TUM->NumVar;
    std::vector<int32_t> seen(m + 1, 0);
    int32_t total = 0;
    for (int32_t k = 1; k <= talvex::kNumClasses; ++k) {
      const std::vector<int32_t> rows = class_rows(k);
      EXPECT_EQ(static_cast<int32_t>(rows.size()), ps().CountClass[k])
          << "class " << k;
      for (int32_t r : rows) seen[r] += 1;
      total += static_cast<int32_t>(rows.size());
    }
    EXPECT_EQ(total, m);
    for (int32_t r = 1; r <= m; ++r) EXPECT_EQ(seen[r], 1) << "row " << r;
    for (int32_t r = 1; r <= m; ++r) {
      int32_t active = 0;
      int64_t weight = 0;
      for (int32_t e = p.Strw(r); e != 0; e = p.Rlnk(e)) {
        EXPECT_EQ(u.Rnum(e), r);
        if (p.FixedCol(u.Cnum(e)) == 0) ++active;
      }
      for (int32_t c = 1; c <= n; ++c) {
        if (p.FixedCol(c) != 0) continue;
        for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e)
          if (u.Rnum(e) == r) weight += talvex::jt_is_linear(u.Jact(e)) ? 1 : 10;
      }
      EXPECT_EQ(p.Rcnt(r), active) << "row " << r;
      EXPECT_EQ(p.WRcnt(r), weight) << "row " << r;
    }
    for (int32_t c = 1; c <= n; ++c) {
      if (p.FixedCol(c) != 0) continue;
      int32_t rows = 0;
      for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e)
        if (u.Jact(e) != kZero && p.RClass(u.Rnum(e)) != talvex::kRRemoved)
          ++rows;
      EXPECT_EQ(p.Ccnt(c), rows) << "column " << c;
    }
  }

  std::unique_ptr<talvex::PresolveState> state;
};

// A model of one column per entry of `rows_of_col`, each element of the
// given type with value 1.
inline UserModel columns(int32_t m,
                         const std::vector<std::vector<Elem>>& cols) {
  UserModel u(static_cast<int32_t>(cols.size()), m);
  u.cols = cols;
  return u;
}

}  // namespace presolvetest
