// talvex_clp_bench: the yardstick of the LP models of talvex_nlp_bench.
// Reads the MPS file that talvex_nlp_bench --write-mps wrote and solves it
// with CLP, by default its primal simplex after its presolve (--dual: the
// dual simplex), each run on a freshly read model. Built only when CLP is
// installed; the library itself links none. Prints one key=value line:
//   file rows cols status (CLP's: 0 optimal) iterations objective
//   time_s (wall) and cpu_s (the process's CPU time, which the clp command
//   reports and a loaded machine changes less), each the minimum over
//   --repeat runs, the reading excluded
//
// usage: talvex_clp_bench FILE.mps [--dual] [--repeat R]
#include <algorithm>
#include <chrono>
#include <coin/ClpSimplex.hpp>
#include <coin/ClpSolve.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: talvex_clp_bench FILE.mps [--dual] [--repeat R]\n");
    return 2;
  }
  const char* file = argv[1];
  bool dual = false;
  int repeat = 1;
  for (int a = 2; a < argc; ++a) {
    if (std::strcmp(argv[a], "--dual") == 0) {
      dual = true;
    } else if (std::strcmp(argv[a], "--repeat") == 0 && a + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++a]));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[a]);
      return 2;
    }
  }
  double best = -1.0, best_cpu = -1.0, objective = 0.0;
  int status = -1, iterations = 0, rows = 0, cols = 0;
  for (int r = 0; r < repeat; ++r) {
    ClpSimplex model;
    model.setLogLevel(0);
    if (model.readMps(file, true) != 0) {
      std::fprintf(stderr, "%s: cannot read\n", file);
      return 1;
    }
    ClpSolve how;
    how.setSolveType(dual ? ClpSolve::useDual : ClpSolve::usePrimal);
    how.setPresolveType(ClpSolve::presolveOn);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    model.initialSolve(how);
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
    if (best < 0.0 || secs < best) best = secs;
    if (best_cpu < 0.0 || cpu < best_cpu) best_cpu = cpu;
    status = model.status();
    iterations = model.numberIterations();
    objective = model.objectiveValue();
    rows = model.numberRows();
    cols = model.numberColumns();
  }
  std::printf(
      "file=%s method=%s rows=%d cols=%d status=%d iterations=%d "
      "objective=%.12g time_s=%.3f cpu_s=%.3f\n",
      file, dual ? "dual" : "primal", rows, cols, status, iterations, objective,
      best, best_cpu);
  return 0;
}
