// Growing blocks of a few hundred kilobytes are mapped in whole huge pages:
// they grow inside their mapping without moving, beyond it by moving their
// pages, and keep every element on each path, as a copying growth does.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

class MappedGrowth : public memtest::RootFixture {};

struct MappedCase {
  const char* name;
  bool real;       // AUrmat (named vector) or Ic (plain array)
  int32_t first;   // allocated length (not mapped: allocations are not grown)
  int32_t by[3];   // three growths, kept and checked after each
  bool stays[3];   // the growth stays inside the mapping (same address)
};

// Elements 1..n written before a growth are all there after it; the last
// new element can be written (a mapping too short would fault).
TEST_F(MappedGrowth, GrowthKeepsEveryElementInsideAndBeyondTheMapping) {
  const MappedCase cases[] = {
      // 160 KB, mapped at 200 KB, grown to 600 KB inside the first huge
      // page, then beyond 2 MB.
      {"int", false, 40000, {10000, 100000, 500000}, {false, true, false}},
      {"real", true, 20000, {5000, 50000, 300000}, {false, true, false}},
      // Mapped straight above one huge page, then grown inside the second.
      {"int past one page", false, 1000, {600000, 10000, 10000},
       {false, true, true}},
  };
  for (const MappedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.real) {
      allocate_rvec(tmi(), tim::AUrmat, c.first);
    } else {
      allocate_int(tmi(), luf::Ic, c.first);
    }
    RView& a = tmi().TIM_F->AUrmat;
    IView& ic = tmi().LUF_F->Ic;
    auto length = [&] { return c.real ? a.n : ic.n; };
    auto address = [&]() -> const void* {
      return c.real ? static_cast<const void*>(a.base)
                    : static_cast<const void*>(ic.base);
    };
    auto write = [&](int32_t from, int32_t to) {
      for (int32_t i = from; i <= to; ++i) {
        if (c.real) {
          a(i) = 0.25 * i;
        } else {
          ic(i) = 7 * i;
        }
      }
    };
    write(1, c.first);
    for (int s = 0; s < 3; ++s) {
      const int32_t n = length();
      const void* before = address();
      if (c.real) {
        increase_rvec(tmi(), tim::AUrmat, c.by[s]);
      } else {
        increase_int(tmi(), luf::Ic, c.by[s]);
      }
      ASSERT_EQ(tmi().AllocOK, 1);
      ASSERT_EQ(length(), n + c.by[s]);
      EXPECT_EQ(address() == before, c.stays[s]) << "growth " << s;
      for (int32_t i = 1; i <= n; ++i) {
        if (c.real) {
          ASSERT_EQ(a(i), 0.25 * i) << "growth " << s << " at " << i;
        } else {
          ASSERT_EQ(ic(i), 7 * i) << "growth " << s << " at " << i;
        }
      }
      write(n + 1, length());
    }
    if (c.real) {
      deallocate_rvec(tmi(), tim::AUrmat, true);
    } else {
      deallocate_int(tmi(), luf::Ic, true);
    }
    EXPECT_TRUE(no_syserr());
  }
  EXPECT_TRUE(memory_balanced(tmi()));
}

// A kept growth inside the mapping moves the block up in place and keeps
// the low part, as the copying growth of a small block does.
TEST_F(MappedGrowth, KeptGrowthInsideTheMappingMovesTheBlockUp) {
  allocate_int(tmi(), luf::Ic, 100);
  increase_int(tmi(), luf::Ic, 60000);  // 240 KB: mapped
  IView& ic = tmi().LUF_F->Ic;
  const int32_t n = ic.n;
  for (int32_t i = 1; i <= n; ++i) ic(i) = i;
  const void* before = ic.base;
  const GrowKeep keep{1000, n - 499, n, 40000};
  increase_int_kept(tmi(), luf::Ic, 40000, keep);
  ASSERT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(static_cast<const void*>(ic.base), before);
  for (int32_t i = 1; i <= keep.low; ++i) ASSERT_EQ(ic(i), i) << i;
  for (int32_t i = keep.first; i <= keep.last; ++i)
    ASSERT_EQ(ic(i + keep.shift), i) << i;
  deallocate_int(tmi(), luf::Ic, true);
  EXPECT_TRUE(memory_balanced(tmi()));
}

// A freed mapping serves the next growing block of the same mapped length
// (the files of the next model): the block lies where the freed one lay and
// behaves as a fresh one, inside its mapping and beyond it.
TEST_F(MappedGrowth, FreedMappingServesTheNextBlockOfItsLength) {
  allocate_int(tmi(), luf::Ic, 100);
  increase_int(tmi(), luf::Ic, 60000);  // 240 KB: one huge page
  IView& ic = tmi().LUF_F->Ic;
  for (int32_t i = 1; i <= ic.n; ++i) ic(i) = -1;
  const void* freed = ic.base;
  deallocate_int(tmi(), luf::Ic, true);

  allocate_rvec(tmi(), tim::AUrmat, 8);
  increase_rvec(tmi(), tim::AUrmat, 40000);  // 320 KB: one huge page
  RView& a = tmi().TIM_F->AUrmat;
  ASSERT_EQ(tmi().AllocOK, 1);
  EXPECT_EQ(static_cast<const void*>(a.base), freed);
  // Its pages come back as they were left, not zeroed again by the system.
  uint64_t bits = 0;
  std::memcpy(&bits, &a(20000), sizeof bits);
  EXPECT_EQ(bits, ~uint64_t{0});
  const int32_t grow[] = {100000, 300000};  // inside the page, then beyond
  for (int32_t i = 1; i <= a.n; ++i) a(i) = 0.5 * i;
  for (const int32_t by : grow) {
    const int32_t n = a.n;
    increase_rvec(tmi(), tim::AUrmat, by);
    ASSERT_EQ(tmi().AllocOK, 1);
    for (int32_t i = 1; i <= n; ++i) ASSERT_EQ(a(i), 0.5 * i) << i;
    for (int32_t i = n + 1; i <= a.n; ++i) a(i) = 0.5 * i;
  }
  deallocate_rvec(tmi(), tim::AUrmat, true);
  EXPECT_TRUE(no_syserr());
  EXPECT_TRUE(memory_balanced(tmi()));
}

// Freed mappings are kept up to a bound: past it the oldest go back to the
// system, the latest stay.
TEST_F(MappedGrowth, KeptMappingsStayWithinTheirBound) {
  // Blocks of 16, 14, ..., 6 MB of mapping, 66 MB in all, freed in turn.
  std::vector<const void*> freed;
  for (int32_t mb = 16; mb >= 6; mb -= 2) {
    allocate_int(tmi(), luf::Ic, 8);
    increase_int(tmi(), luf::Ic, mb * (1 << 18) - 2048);
    ASSERT_EQ(tmi().AllocOK, 1) << mb;
    freed.push_back(tmi().LUF_F->Ic.base);
    deallocate_int(tmi(), luf::Ic, true);
  }
  auto mapped = [](const void* p) {
    return msync(const_cast<void*>(p), 4096, MS_ASYNC) == 0;
  };
  EXPECT_FALSE(mapped(freed.front()));
  for (size_t k = 1; k < freed.size(); ++k) EXPECT_TRUE(mapped(freed[k])) << k;
  EXPECT_TRUE(memory_balanced(tmi()));
}

}  // namespace
}  // namespace talvex
