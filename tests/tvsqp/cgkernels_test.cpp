// The conjugate-gradient kernels of the SQP mode: the direction updates
// and the slope and curvature sums, one block below 65536 superbasics and
// blocks of at least 32768 positions from there, with sums added in block
// order so that the thread count never changes a bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tvsqp/sqp_internal.h"
#include "utilities/mem_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

enum class Kernel { kCG, kSCG, kCurveSlope };

struct Result {
  std::vector<double> dir;
  double slope = 0.0, curve = 0.0;
};

class CgKernels : public memtest::RootFixture {
 protected:
  // n superbasics with values of mixed sign and size (so that the order of
  // summation shows in the last bits), ThreadC parts, ThreadS threads.
  void make(int32_t n, int32_t parts, int32_t threads) {
    Talvex_Model_Info& t = tmi();
    for (RvecMember v : {tim::Rgra, tim::Dir, tim::Hdia, tim::Dhes})
      deallocate_rvec(t, v, false);
    thread_arrays_deallocate(t);
    t.ThreadC = parts;
    t.ThreadS = threads;
    ASSERT_TRUE(thread_arrays_allocate(t, parts + 1));
    for (RvecMember v : {tim::Rgra, tim::Dir, tim::Hdia, tim::Dhes})
      allocate_rvec(t, v, n + 1);
    Talvex_Internal_Model_F& f = *t.TIM_F;
    for (int32_t k = 1; k <= n + 1; ++k) {
      f.Rgra(k) = std::sin(0.37 * k) * (1.0 + (k % 97));
      f.Dir(k) = std::cos(0.11 * k) / (1.0 + (k % 13));
      f.Hdia(k) = 0.5 + (k % 7);
      f.Dhes(k) = std::sin(1.3 * k) * 1e3 / (1.0 + (k % 31));
    }
    t.TIM->NumSup = n;
    t.TIM->Slope = 123.0;
  }
  Result run(Kernel kernel, double beta, int32_t n) {
    Result r;
    switch (kernel) {
      case Kernel::kCG:
        cgloop(tmi(), beta);
        break;
      case Kernel::kSCG:
        scgloop(tmi(), beta);
        break;
      case Kernel::kCurveSlope:
        curveslope(tmi(), r.curve, n);
        break;
    }
    r.slope = tmi().TIM->Slope;
    for (int32_t k = 1; k <= n + 1; ++k) r.dir.push_back(tmi().TIM_F->Dir(k));
    return r;
  }
};

// The reference: the kernel written out, its sums formed per block of
// floor(k n / P) and added in block order.
Result reference(Kernel kernel, double beta, int32_t n, int32_t blocks,
                 const Talvex_Internal_Model_F& f) {
  Result r;
  for (int32_t k = 1; k <= n + 1; ++k) r.dir.push_back(f.Dir(k));
  int32_t start = 1;
  for (int32_t b = 1; b <= blocks; ++b) {
    const int32_t end =
        static_cast<int32_t>(static_cast<int64_t>(b) * n / blocks);
    double s = 0.0, c = 0.0;
    for (int32_t k = start; k <= end; ++k) {
      double& d = r.dir[k - 1];
      if (kernel == Kernel::kCG) d = beta * d - f.Rgra(k);
      if (kernel == Kernel::kSCG) d = beta * d - f.Rgra(k) / f.Hdia(k);
      s += (kernel == Kernel::kCurveSlope ? f.Rgra(k) * d : d * f.Rgra(k));
      c += d * f.Dhes(k);
    }
    r.slope += s;
    r.curve += c;
    start = end + 1;
  }
  if (kernel != Kernel::kCurveSlope) r.curve = 0.0;
  return r;
}

void expect_same_bits(const Result& a, const Result& b) {
  ASSERT_EQ(a.dir.size(), b.dir.size());
  for (size_t k = 0; k < a.dir.size(); ++k)
    ASSERT_EQ(a.dir[k], b.dir[k]) << "position " << k + 1;
  EXPECT_EQ(a.slope, b.slope);
  EXPECT_EQ(a.curve, b.curve);
}

TEST_F(CgKernels, BlocksFollowThreadCAndSumsDoNotDependOnThreads) {
  struct Case {
    int32_t n, parts, blocks;
  } cases[] = {
      {0, 4, 1},       // nothing: sums 0, Dir unchanged
      {7, 4, 1},       // small: one block
      {65535, 4, 1},   // below 2 x 32768: one block
      {65536, 4, 2},   // two blocks 1..32768, 32769..65536
      {65536, 1, 1},   // ThreadC 1: always one block
      {200003, 3, 3},  // ThreadC limits the blocks
      {200003, 8, 6},  // n div 32768 limits the blocks
  };
  const Kernel kernels[] = {Kernel::kCG, Kernel::kSCG, Kernel::kCurveSlope};
  for (const Case& c : cases) {
    for (Kernel kernel : kernels) {
      for (double beta : {0.0, 0.75}) {
        SCOPED_TRACE("n=" + std::to_string(c.n) +
                     " ThreadC=" + std::to_string(c.parts) +
                     " kernel=" + std::to_string(static_cast<int>(kernel)) +
                     " beta=" + std::to_string(beta));
        Result first;
        for (int32_t threads : {1, 2, 4}) {
          make(c.n, c.parts, threads);
          const Result want =
              reference(kernel, beta, c.n, c.blocks, *tmi().TIM_F);
          const Result got = run(kernel, beta, c.n);
          ASSERT_EQ(tmi().StopLevel, 0);
          expect_same_bits(got, want);
          if (threads == 1) first = got;
          expect_same_bits(got, first);
        }
      }
    }
  }
}

TEST_F(CgKernels, CurveSlopeCoversOnlyTheGivenPositions) {
  make(70000, 2, 2);
  Result want = reference(Kernel::kCurveSlope, 0.0, 65536, 2, *tmi().TIM_F);
  Result got = run(Kernel::kCurveSlope, 0.0, 65536);
  EXPECT_EQ(got.slope, want.slope);
  EXPECT_EQ(got.curve, want.curve);
  // A block-sized prefix still runs in one block when short of 65536.
  want = reference(Kernel::kCurveSlope, 0.0, 40000, 1, *tmi().TIM_F);
  got = run(Kernel::kCurveSlope, 0.0, 40000);
  EXPECT_EQ(got.slope, want.slope);
  EXPECT_EQ(got.curve, want.curve);
}

TEST_F(CgKernels, TraceNamesTheSequentialAndTheBlockedForm) {
  tmi().WRTPAR = 1;
  make(65535, 2, 2);
  cgloop(tmi(), 0.5);
  make(65536, 2, 2);
  scgloop(tmi(), 0.5);
  double curve = 0.0;
  curveslope(tmi(), curve, 65536);
  bool seq = false, scg = false, cs = false;
  for (const std::string& l : lines()) {
    if (l.find("CGLoop: len=") != std::string::npos &&
        l.find("65535") != std::string::npos &&
        l.find("Sequential") != std::string::npos)
      seq = true;
    if (l.find("EqualThread from Tvsqp_SCGLoop") != std::string::npos)
      scg = true;
    if (l.find("EqualThread from Tvsqp_CurveSlope") != std::string::npos)
      cs = true;
  }
  EXPECT_TRUE(seq);
  EXPECT_TRUE(scg);
  EXPECT_TRUE(cs);
  // The slots are freed on return.
  EXPECT_EQ(tmi().TIM->CGSumPart.Data, nullptr);
}

}  // namespace
