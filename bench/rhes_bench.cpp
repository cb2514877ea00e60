// talvex_rhes_bench: time of the packed reduced-Hessian kernels against one
// read-and-write pass over the triangle. One quasi-Newton update (rank-one
// update by rotations, forward solve and rank-one downdate) plus one solve
// (forward with the diagonal of R'R, backward) on a random factor of order
// --order (default 500); the minimum of --runs runs (default 200); --lanes
// fixes the kernels' vector width (2, or 4 where the processor has AVX2).
// Prints one line of key=value fields; ratio = (update + solve) / pass,
// and the minimum time of each kernel: add (rotations in), subfw (forward
// solve of the downdate), subrot (rotations out), fw and bw (the solve's
// two halves).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "redhess/packed.h"
#include "utilities/tmi.h"

namespace {

using talvex::pk;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  int32_t e = 500;
  int runs = 200;
  int threads = 1;
  int lanes = 0;  // vector lanes of the kernels, 0: by the processor
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string arg = argv[a];
    if (arg == "--order") {
      e = std::atoi(argv[a + 1]);
    } else if (arg == "--runs") {
      runs = std::atoi(argv[a + 1]);
    } else if (arg == "--threads") {
      threads = std::atoi(argv[a + 1]);
    } else if (arg == "--lanes") {
      lanes = std::atoi(argv[a + 1]);
    } else {
      std::fprintf(stderr,
                   "usage: talvex_rhes_bench [--order E] [--runs N] "
                   "[--threads T] [--lanes 2|4]\n");
      return 2;
    }
  }
  if (e < 1 || runs < 1 || threads < 1) return 2;
  talvex::Talvex_Model_Info tmi;
  tmi.ThreadS = threads;
  lanes = talvex::rhes_use_width(lanes);
  const int64_t len = pk(e, e) + 1;
  std::vector<double> r0(static_cast<size_t>(len), 0.0), r(r0.size());
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t j = 1; j <= e; ++j) {
    for (int32_t i = 1; i < j; ++i) r0[pk(i, j)] = 0.1 * u(gen);
    r0[pk(j, j)] = 2.0 + u(gen);
  }
  std::vector<double> y(e + 1), g(e + 1), x(e + 1);
  for (int32_t k = 1; k <= e; ++k) {
    y[k] = u(gen);
    g[k] = u(gen);
    x[k] = u(gen);
  }
  {
    // Scale g so that the downdate runs (rho = 0.5 after the update).
    std::copy(r0.begin(), r0.end(), r.begin());
    std::vector<double> vy(y), vg(g);
    talvex::rhes_rotate_in(tmi, r.data(), vy.data(), e, tmi.TinyTol);
    double rho0 = 0.0;
    talvex::rhes_forward(tmi, r.data(), vg.data(), e, false, "bench",
                         [&](int32_t j, double) { rho0 += vg[j] * vg[j]; });
    const double scale = std::sqrt(0.5 / rho0);
    for (int32_t k = 1; k <= e; ++k) g[k] *= scale;
  }
  double best_update = 1e30, best_solve = 1e30, best_pass = 1e30;
  double best_add = 1e30, best_subfw = 1e30, best_subrot = 1e30;
  double best_fw = 1e30, best_bw = 1e30;
  double check = 0.0, rho = 0.0;
  for (int run = 0; run < runs; ++run) {
    std::copy(r0.begin(), r0.end(), r.begin());
    std::vector<double> vy(y), vg(g), vx(x);
    auto t0 = Clock::now();
    talvex::rhes_rotate_in(tmi, r.data(), vy.data(), e, tmi.TinyTol);
    auto ta = Clock::now();
    rho = 0.0;
    talvex::rhes_forward(tmi, r.data(), vg.data(), e, false, "bench",
                         [&](int32_t j, double) { rho += vg[j] * vg[j]; });
    auto tb = Clock::now();
    if (1.0 - rho > tmi.TinyTol)
      talvex::rhes_rotate_out(tmi, r.data(), vg.data(), e, rho);
    auto t1 = Clock::now();
    double sumlog = 0.0;
    talvex::rhes_forward(tmi, r.data(), vx.data(), e, true, "bench",
                         [&](int32_t, double d) { sumlog += std::log(d); });
    auto tc = Clock::now();
    talvex::rhes_backward(tmi, r.data(), vx.data(), e);
    auto t2 = Clock::now();
    // One read and one write of every element of the triangle.
    double* p = r.data();
    for (int64_t k = 1; k < len; ++k) p[k] = p[k] * 1.0000001;
    auto t3 = Clock::now();
    best_update = std::min(best_update, seconds(t0, t1));
    best_solve = std::min(best_solve, seconds(t1, t2));
    best_pass = std::min(best_pass, seconds(t2, t3));
    best_add = std::min(best_add, seconds(t0, ta));
    best_subfw = std::min(best_subfw, seconds(ta, tb));
    best_subrot = std::min(best_subrot, seconds(tb, t1));
    best_fw = std::min(best_fw, seconds(t1, tc));
    best_bw = std::min(best_bw, seconds(tc, t2));
    check += vx[1] + sumlog + r[len - 1];
  }
  std::printf(
      "order=%d runs=%d threads=%d lanes=%d update_us=%.2f solve_us=%.2f "
      "pass_us=%.2f ratio=%.2f add_us=%.2f subfw_us=%.2f subrot_us=%.2f "
      "fw_us=%.2f bw_us=%.2f downdate=%d check=%.6g\n",
      e, runs, threads, lanes, best_update * 1e6, best_solve * 1e6,
      best_pass * 1e6, (best_update + best_solve) / best_pass, best_add * 1e6,
      best_subfw * 1e6, best_subrot * 1e6, best_fw * 1e6, best_bw * 1e6,
      1.0 - rho > tmi.TinyTol ? 1 : 0, check);
  return 0;
}
