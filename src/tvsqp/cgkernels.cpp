// The conjugate-gradient kernels of the SQP mode: the direction update,
// the update scaled by the reduced-Hessian diagonal, and the slope and
// curvature sums along the direction.
#include <cstdint>
#include <string_view>

#include "lufactor/team.h"
#include "matrix/vecops.h"
#include "tvsqp/sqp_internal.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kSlot = 8;          // reals of one 64-byte slot
constexpr int32_t kPerBlock = 32768;  // least positions of one block
constexpr int32_t kStackBlocks = 64;  // most blocks with slots on the stack

// Blocks of a kernel over n positions: min(n div 32768, ThreadC).
int32_t block_count(const Talvex_Model_Info& tmi, int32_t n) {
  const int32_t by_size = n / kPerBlock;
  return by_size < tmi.ThreadC ? by_size : tmi.ThreadC;
}

// Run block(first, last, sums) over P >= 2 contiguous blocks of 1..n on
// loop_threads threads; the `nsum` partial sums of block r go to a 64-byte
// slot of their own, and total(s) gets their sum in block order. Up to
// kStackBlocks blocks the slots live on the stack (no storage per CG step);
// beyond, in CGSumPart for the call. false when CGSumPart could not be
// allocated.
template <class Block>
bool run_blocks(Talvex_Model_Info& tmi, int32_t n, int32_t blocks,
                std::string_view name, int32_t nsum, double* total,
                Block block) {
  equalthread(tmi, n, blocks, name);
  // One slot per thread range of every run, at least one element.
  const int32_t ranges = tmi.ThreadC > blocks ? tmi.ThreadC : blocks;
  alignas(64) double stack_slots[kSlot * (2 * kStackBlocks + 1)];
  double* slots = stack_slots;
  const bool on_stack = blocks <= kStackBlocks;
  int32_t stride = kStackBlocks;
  if (!on_stack) {
    allocate_rvec(tmi, tim::CGSumPart, kSlot * ranges * nsum);
    if (!tmi.AllocOK) return false;
    slots = tmi.TIM_F->CGSumPart.at(0);
    stride = ranges;
  }
  const int32_t threads = loop_threads(tmi, n);
  if (tmi.WRTPAR) printpar(tmi, name, threads, n);
  const IView start = thread_array_view(tmi, tmi.Th_Start);
  const IView end = thread_array_view(tmi, tmi.Th_End);
  static_loop(
      threads, 1, blocks,
      [&](int32_t r) {
        double sums[2] = {0.0, 0.0};
        block(start(r), end(r), sums);
        for (int32_t s = 0; s < nsum; ++s)
          slots[kSlot * (s * stride + r)] = sums[s];
      },
      n);
  for (int32_t s = 0; s < nsum; ++s) {
    double sum = 0.0;
    for (int32_t r = 1; r <= blocks; ++r)
      sum += slots[kSlot * (s * stride + r)];
    total[s] = sum;
  }
  if (!on_stack) deallocate_rvec(tmi, tim::CGSumPart, true);
  return true;
}

void sequential_line(Talvex_Model_Info& tmi, std::string_view name, int32_t n) {
  free_work(tmi, {name, n, " Sequential"});
  tv2doc(tmi, 1);
}

}  // namespace

void cgloop_seq(Talvex_Internal_Model_F& f, double beta, int32_t first,
                int32_t last, double& slope) {
  double* dir = f.Dir.at(1);
  const double* rgra = f.Rgra.at(1);
  slope = 0.0;
  for (int32_t p = first - 1; p < last; ++p) {
    dir[p] = beta * dir[p] - rgra[p];
    slope += dir[p] * rgra[p];
  }
}

void scgloop_seq(Talvex_Internal_Model_F& f, double beta, int32_t first,
                 int32_t last, double& slope) {
  double* dir = f.Dir.at(1);
  const double* rgra = f.Rgra.at(1);
  const double* hdia = f.Hdia.at(1);
  double s = 0.0;
  for (int32_t p = first - 1; p < last; ++p) {
    dir[p] = beta * dir[p] - rgra[p] / hdia[p];
    s += dir[p] * rgra[p];
  }
  slope = s;
}

void curveslope_seq(Talvex_Internal_Model_F& f, int32_t first, int32_t last,
                    double& slope, double& curve) {
  const double* dir = f.Dir.at(1);
  const double* rgra = f.Rgra.at(1);
  const double* dhes = f.Dhes.at(1);
  double s = 0.0, c = 0.0;
  for (int32_t p = first - 1; p < last; ++p) {
    s += rgra[p] * dir[p];
    c += dir[p] * dhes[p];
  }
  slope = s;
  curve = c;
}

void cgloop(Talvex_Model_Info& tmi, double beta) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = m.NumSup;
  const int32_t blocks = block_count(tmi, n);
  if (blocks < 2) {
    if (tmi.WRTPAR) sequential_line(tmi, "CGLoop: len=", n);
    cgloop_seq(f, beta, 1, n, m.Slope);
    return;
  }
  double total[2] = {0.0, 0.0};
  if (run_blocks(tmi, n, blocks, "Tvsqp_CGLoop", 1, total,
                 [&f, beta](int32_t first, int32_t last, double* sums) {
                   cgloop_seq(f, beta, first, last, sums[0]);
                 }))
    m.Slope = total[0];
}

void scgloop(Talvex_Model_Info& tmi, double beta) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = m.NumSup;
  const int32_t blocks = block_count(tmi, n);
  double total[2] = {0.0, 0.0};
  if (blocks < 2) {
    if (tmi.WRTPAR) sequential_line(tmi, "SCGLoop: len=", n);
    scgloop_seq(f, beta, 1, n, total[0]);
  } else if (!run_blocks(tmi, n, blocks, "Tvsqp_SCGLoop", 1, total,
                         [&f, beta](int32_t first, int32_t last, double* sums) {
                           scgloop_seq(f, beta, first, last, sums[0]);
                         })) {
    return;
  }
  m.Slope = total[0];
}

void curveslope(Talvex_Model_Info& tmi, double& curve, int32_t n) {
  Talvex_Internal_Model& m = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t blocks = block_count(tmi, n);
  double total[2] = {0.0, 0.0};
  if (blocks < 2) {
    if (tmi.WRTPAR) sequential_line(tmi, "CurveSlope: len=", n);
    curveslope_seq(f, 1, n, total[0], total[1]);
  } else if (!run_blocks(tmi, n, blocks, "Tvsqp_CurveSlope", 2, total,
                         [&f](int32_t first, int32_t last, double* sums) {
                           curveslope_seq(f, first, last, sums[0], sums[1]);
                         })) {
    return;
  }
  m.Slope = total[0];
  curve = total[1];
}

}  // namespace talvex
