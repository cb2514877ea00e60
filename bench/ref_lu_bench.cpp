// talvex_ref_lu_bench: factorize the Matrix Market file that talvex_lu_bench
// reads with the reference sparse LU libraries found on the machine (KLU
// and UMFPACK of SuiteSparse), as a yardstick beside talvex_lu_bench. Built
// only when the libraries are installed; the library itself links none.
// Prints one key=value line per library:
//   lib n nnz nnz_lu (entries of L and U, unit diagonal of L not counted)
//   factor_s (minimum over --repeat runs: analysis and numeric factorization)
//
// usage: talvex_ref_lu_bench FILE [--repeat R] [--lib klu|umfpack]
#include <klu.h>
#include <umfpack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mm_read.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
}

// The matrix with 32-bit column starts, as both libraries' int interfaces
// take it.
struct Csc {
  int n = 0;
  std::vector<int> ap, ai;
  std::vector<double> ax;
};

bool run_klu(const Csc& a, int repeat) {
  double best = 1e300;
  long long nnz_lu = 0;
  for (int k = 0; k < repeat; ++k) {
    klu_common common;
    klu_defaults(&common);
    const auto t0 = std::chrono::steady_clock::now();
    klu_symbolic* sym = klu_analyze(a.n, const_cast<int*>(a.ap.data()),
                                    const_cast<int*>(a.ai.data()), &common);
    if (sym == nullptr) return false;
    klu_numeric* num = klu_factor(const_cast<int*>(a.ap.data()),
                                  const_cast<int*>(a.ai.data()),
                                  const_cast<double*>(a.ax.data()), sym, &common);
    const double t = seconds_since(t0);
    if (num == nullptr) {
      klu_free_symbolic(&sym, &common);
      return false;
    }
    best = std::min(best, t);
    // L holds its unit diagonal; off-diagonal blocks count as U.
    nnz_lu = static_cast<long long>(num->lnz) + num->unz + num->nzoff - a.n;
    klu_free_numeric(&num, &common);
    klu_free_symbolic(&sym, &common);
  }
  std::printf("lib=klu n=%d nnz=%d nnz_lu=%lld factor_s=%.6f\n", a.n,
              a.ap[a.n], nnz_lu, best);
  return true;
}

bool run_umfpack(const Csc& a, int repeat) {
  double best = 1e300;
  long long nnz_lu = 0;
  for (int k = 0; k < repeat; ++k) {
    void* sym = nullptr;
    void* num = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    if (umfpack_di_symbolic(a.n, a.n, a.ap.data(), a.ai.data(), a.ax.data(),
                            &sym, nullptr, nullptr) != UMFPACK_OK)
      return false;
    const int st = umfpack_di_numeric(a.ap.data(), a.ai.data(), a.ax.data(),
                                      sym, &num, nullptr, nullptr);
    const double t = seconds_since(t0);
    umfpack_di_free_symbolic(&sym);
    if (st != UMFPACK_OK) return false;
    best = std::min(best, t);
    int lnz = 0, unz = 0, nr = 0, nc = 0, nzud = 0;
    umfpack_di_get_lunz(&lnz, &unz, &nr, &nc, &nzud, num);
    nnz_lu = static_cast<long long>(lnz) + unz - a.n;  // L's unit diagonal
    umfpack_di_free_numeric(&num);
  }
  std::printf("lib=umfpack n=%d nnz=%d nnz_lu=%lld factor_s=%.6f\n", a.n,
              a.ap[a.n], nnz_lu, best);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  int repeat = 1;
  std::string lib;  // empty: both
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--repeat") == 0 && k + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++k]));
    } else if (std::strcmp(argv[k], "--lib") == 0 && k + 1 < argc) {
      lib = argv[++k];
    } else if (argv[k][0] == '-' || path != nullptr) {
      std::fprintf(stderr, "usage: talvex_ref_lu_bench FILE [--repeat R] "
                           "[--lib klu|umfpack]\n");
      return 2;
    } else {
      path = argv[k];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: talvex_ref_lu_bench FILE [--repeat R] "
                         "[--lib klu|umfpack]\n");
    return 2;
  }
  bench::SparseMatrix m;
  std::string error;
  if (!bench::read_matrix_market(path, m, error)) {
    std::fprintf(stderr, "talvex_ref_lu_bench: %s: %s\n", path, error.c_str());
    return 1;
  }
  Csc a;
  a.n = m.n;
  a.ap.assign(m.start.begin(), m.start.end());
  a.ai = m.row;
  a.ax = m.value;
  bool ok = true;
  if (lib.empty() || lib == "klu") ok = run_klu(a, repeat) && ok;
  if (lib.empty() || lib == "umfpack") ok = run_umfpack(a, repeat) && ok;
  return ok ? 0 : 1;
}
