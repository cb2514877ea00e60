// Growth that keeps only some parts of an array: the low part stays, one
// block moves up, the rest is free room that a copying growth leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

class KeptGrowth : public memtest::RootFixture {};

// Element i of an array before its growth.
double before(int32_t i) { return 0.5 * i + 1.0; }

struct KeptCase {
  const char* name;
  bool real;     // AUrmat (named vector) or Ic (plain array)
  int32_t n;     // length before the kept growth
  int32_t by;    // growth
  bool mapped;   // grown once before, so the kept growth is in place
  GrowKeep keep;
};

// Every path of a kept growth: a copy (small blocks, and the first growth
// of a large one) and a growth in place, whose block may move to a new
// address; both with and without a moved block.
TEST_F(KeptGrowth, KeepsTheLowPartAndMovesTheBlockOnEveryPath) {
  constexpr int32_t kBig = 600000;  // above 2 MB for both kinds
  const KeptCase cases[] = {
      {"small int, block moved", false, 40, 24, false, {10, 31, 40, 24}},
      {"small int, low only", false, 40, 8, false, {17, 1, 0, 0}},
      {"small real, block moved", true, 40, 24, false, {10, 31, 40, 24}},
      {"small real, nothing kept", true, 40, 8, false, {0, 1, 0, 0}},
      {"large int in place", false, kBig, kBig, true,
       {1000, kBig - 99, kBig, kBig}},
      {"large real in place", true, kBig, kBig, true,
       {1000, kBig - 99, kBig, kBig}},
      {"large real copied", true, kBig, 64, false,
       {1000, kBig - 99, kBig, 64}},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t first = c.mapped ? c.n / 2 : c.n;
    if (c.real) {
      allocate_rvec(tmi(), tim::AUrmat, first);
      if (c.mapped) increase_rvec(tmi(), tim::AUrmat, c.n - first);
    } else {
      allocate_int(tmi(), luf::Ic, first);
      if (c.mapped) increase_int(tmi(), luf::Ic, c.n - first);
    }
    RView& a = tmi().TIM_F->AUrmat;
    IView& ic = tmi().LUF_F->Ic;
    for (int32_t i = 1; i <= c.n; ++i) {
      if (c.real) {
        a(i) = before(i);
      } else {
        ic(i) = 3 * i;
      }
    }
    if (c.real) {
      increase_rvec_kept(tmi(), tim::AUrmat, c.by, c.keep);
    } else {
      increase_int_kept(tmi(), luf::Ic, c.by, c.keep);
    }
    ASSERT_EQ(tmi().AllocOK, 1);
    ASSERT_EQ(c.real ? a.n : ic.n, c.n + c.by);
    auto expect_old = [&](int32_t at, int32_t i) {
      if (c.real) {
        ASSERT_EQ(a(at), before(i)) << at;
      } else {
        ASSERT_EQ(ic(at), 3 * i) << at;
      }
    };
    for (int32_t i = 1; i <= c.keep.low; ++i) expect_old(i, i);
    for (int32_t i = c.keep.first; i <= c.keep.last; ++i)
      expect_old(i + c.keep.shift, i);
    if (c.real) {
      deallocate_rvec(tmi(), tim::AUrmat, true);
    } else {
      deallocate_int(tmi(), luf::Ic, true);
    }
    EXPECT_TRUE(no_syserr());
  }
  EXPECT_TRUE(memory_balanced(tmi()));
}

// Under the debugging fills a copying growth marks what it left out like
// new elements; the kept parts are not overwritten by the fill.
TEST_F(KeptGrowth, DebugFillsCoverTheElementsLeftOut) {
  tmi().TESTNA = 1;
  allocate_rvec(tmi(), tim::AUrmat, 20);
  allocate_int(tmi(), luf::Ic, 20);
  RView& a = tmi().TIM_F->AUrmat;
  IView& ic = tmi().LUF_F->Ic;
  for (int32_t i = 1; i <= 20; ++i) {
    a(i) = before(i);
    ic(i) = i;
  }
  const GrowKeep keep{5, 15, 20, 10};
  increase_rvec_kept(tmi(), tim::AUrmat, 10, keep);
  increase_int_kept(tmi(), luf::Ic, 10, keep);
  ASSERT_EQ(tmi().AllocOK, 1);
  for (int32_t p = 1; p <= 30; ++p) {
    const bool low = p <= 5;
    const bool moved = p >= 25;
    if (low || moved) {
      const int32_t i = low ? p : p - 10;
      EXPECT_EQ(a(p), before(i)) << p;
      EXPECT_EQ(ic(p), i) << p;
    } else {
      EXPECT_TRUE(std::isnan(a(p))) << p;
      EXPECT_EQ(ic(p), std::numeric_limits<int32_t>::max()) << p;
    }
  }
}

}  // namespace
}  // namespace talvex
