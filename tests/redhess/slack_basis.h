// A factorized all-slack basis (B = I) under structural nonbasic columns,
// with the superbasic vectors, the selection heap and the drop list: basis
// solves give a column's own elements by row, and the row of B^-1 of the
// slack of row r is e_r.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../lufactor/lu_fixture.h"
#include "lufactor/lufactor.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace slacktest {

class SlackBasis : public lutest::LuFixture {
 protected:
  // m rows; columns[j-1] the elements of structural column j.
  void make(int32_t m, const std::vector<std::vector<lutest::Element>>& columns) {
    using namespace talvex;
    lutest::BasisModel b;
    b.m = m;
    b.columns = columns;
    for (int32_t i = 1; i <= m; ++i) b.basic_slacks.push_back(i);
    build(b, 1);
    Talvex_Model_Info& t = tmi();
    lufactor(t);
    ASSERT_EQ(t.StopLevel, 0);
    // The column copy of U: one pivot per column.
    deallocate_int(t, luf::Ir, true);
    deallocate_rvec(t, luf::Ucmat, true);
    allocate_int(t, luf::Ir, m);
    allocate_rvec(t, luf::Ucmat, m);
    Talvex_LUFactor_F& lf = *t.LUF_F;
    for (int32_t r = 1; r <= m; ++r) {
      const int32_t q = lf.Rstr(r);
      ASSERT_EQ(lf.Rlen(r), 1);
      const int32_t c = lf.Ic(q);
      lf.Cstr(c) = c;
      lf.Clen(c) = 1;
      lf.Ir(c) = r;
      lf.Ucmat(c) = t.TIM_F->AUrmat(q);
    }
    Talvex_Internal_Model& tim = *t.TIM;
    const int32_t n = tim.NumCol, tot = tim.TotCol;
    allocate_int(t, tim::Heap, m + 1);  // the sparse transposed U solve
    allocate_rvec(t, tim::Work2, m);
    clear_rvec(t, tim.Work2);
    for (RvecMember v : {tim::X1Row, tim::Tangent})
      allocate_rvec(t, v, tot);
    allocate_rvec(t, tim::UpdtWeight, m);
    for (RvecMember v : {tim::Rgra, tim::Rgld, tim::Dir, tim::Drgra,
                         tim::PivRow, tim::Dhes, tim::Hdia})
      allocate_rvec(t, v, n);
    allocate_int(t, tim::Rgfr, n);
    allocate_rvec(t, tim::RgAdd, 500);
    allocate_int(t, tim::IrAdd, 500);
    allocate_log(t, tim::DropVar, tot);
    allocate_int(t, tim::DropList, tot);
    for (int32_t j = 1; j <= n; ++j) {
      t.TIM_F->Rgfr(j) = j;
      t.TIM_F->Rgra(j) = 0.0;
    }
    for (int32_t j = 1; j <= tot; ++j) t.TIM_F->DropVar(j) = 0;
    tim.Lim_SuperInt = 1000;
    t.Opt_Phase = 2;
  }
};

}  // namespace slacktest
