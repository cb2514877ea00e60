// talvex_ref_lu_bench: factorize the Matrix Market file that talvex_lu_bench
// reads with the reference sparse LU libraries found on the machine (KLU
// and UMFPACK of SuiteSparse), as a yardstick beside talvex_lu_bench. Built
// only when the libraries are installed; the library itself links none.
// Prints one key=value line per library:
//   lib n nnz nnz_lu (entries of L and U, unit diagonal of L not counted)
//   factor_s (minimum over --repeat runs: analysis and numeric factorization)
//   analyze_s (the analysis alone, in the run of factor_s)
//   rows (the order of the rows inside each column that the library got)
// KLU gets each column's entries in the order of the file, as a direct call
// reading the file passes them: its analysis (the maximum transversal of its
// block-triangular split) depends on that order, and on a permuted
// near-triangular matrix whose file lists the diagonal first, rows sorted
// make it search augmenting paths for seconds where the file order matches
// at once. --sorted gives KLU rows increasing instead. UMFPACK requires rows
// increasing and always gets them.
//
// usage: talvex_ref_lu_bench FILE [--repeat R] [--lib klu|umfpack] [--sorted]
#include <klu.h>
#include <umfpack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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
  bool sorted = true;
  std::vector<int> ap, ai;
  std::vector<double> ax;
};

bool run_klu(const Csc& a, int repeat) {
  double best = 1e300, best_analyze = 0.0;
  long long nnz_lu = 0;
  for (int k = 0; k < repeat; ++k) {
    klu_common common;
    klu_defaults(&common);
    const auto t0 = std::chrono::steady_clock::now();
    klu_symbolic* sym = klu_analyze(a.n, const_cast<int*>(a.ap.data()),
                                    const_cast<int*>(a.ai.data()), &common);
    const double t_analyze = seconds_since(t0);
    if (sym == nullptr) return false;
    klu_numeric* num =
        klu_factor(const_cast<int*>(a.ap.data()), const_cast<int*>(a.ai.data()),
                   const_cast<double*>(a.ax.data()), sym, &common);
    const double t = seconds_since(t0);
    if (num == nullptr) {
      klu_free_symbolic(&sym, &common);
      return false;
    }
    if (t < best) {
      best = t;
      best_analyze = t_analyze;
    }
    // L holds its unit diagonal; off-diagonal blocks count as U.
    nnz_lu = static_cast<long long>(num->lnz) + num->unz + num->nzoff - a.n;
    klu_free_numeric(&num, &common);
    klu_free_symbolic(&sym, &common);
  }
  std::printf(
      "lib=klu n=%d nnz=%d nnz_lu=%lld factor_s=%.6f analyze_s=%.6f rows=%s\n",
      a.n, a.ap[a.n], nnz_lu, best, best_analyze, a.sorted ? "sorted" : "file");
  return true;
}

bool run_umfpack(const Csc& a, int repeat) {
  double best = 1e300, best_analyze = 0.0;
  long long nnz_lu = 0;
  for (int k = 0; k < repeat; ++k) {
    void* sym = nullptr;
    void* num = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    if (umfpack_di_symbolic(a.n, a.n, a.ap.data(), a.ai.data(), a.ax.data(),
                            &sym, nullptr, nullptr) != UMFPACK_OK)
      return false;
    const double t_analyze = seconds_since(t0);
    const int st = umfpack_di_numeric(a.ap.data(), a.ai.data(), a.ax.data(),
                                      sym, &num, nullptr, nullptr);
    const double t = seconds_since(t0);
    umfpack_di_free_symbolic(&sym);
    if (st != UMFPACK_OK) return false;
    if (t < best) {
      best = t;
      best_analyze = t_analyze;
    }
    int lnz = 0, unz = 0, nr = 0, nc = 0, nzud = 0;
    umfpack_di_get_lunz(&lnz, &unz, &nr, &nc, &nzud, num);
    nnz_lu = static_cast<long long>(lnz) + unz - a.n;  // L's unit diagonal
    umfpack_di_free_numeric(&num);
  }
  std::printf(
      "lib=umfpack n=%d nnz=%d nnz_lu=%lld factor_s=%.6f analyze_s=%.6f "
      "rows=sorted\n",
      a.n, a.ap[a.n], nnz_lu, best, best_analyze);
  return true;
}

// The file's matrix with 32-bit column starts; false with a message when it
// cannot be read.
bool read_csc(const char* path, bool sorted, Csc& a) {
  bench::SparseMatrix m;
  std::string error;
  if (!bench::read_matrix_market(path, m, error, !sorted)) {
    std::fprintf(stderr, "talvex_ref_lu_bench: %s: %s\n", path, error.c_str());
    return false;
  }
  a.n = m.n;
  a.sorted = sorted;
  a.ap.assign(m.start.begin(), m.start.end());
  a.ai = std::move(m.row);
  a.ax = std::move(m.value);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: talvex_ref_lu_bench FILE [--repeat R] "
               "[--lib klu|umfpack] [--sorted]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  int repeat = 1;
  bool klu_sorted = false;
  std::string lib;  // empty: both
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--repeat") == 0 && k + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++k]));
    } else if (std::strcmp(argv[k], "--lib") == 0 && k + 1 < argc) {
      lib = argv[++k];
    } else if (std::strcmp(argv[k], "--sorted") == 0) {
      klu_sorted = true;
    } else if (argv[k][0] == '-' || path != nullptr) {
      return usage();
    } else {
      path = argv[k];
    }
  }
  if (path == nullptr) return usage();
  bool ok = true;
  if (lib.empty() || lib == "klu") {
    Csc a;
    ok = read_csc(path, klu_sorted, a) && run_klu(a, repeat) && ok;
  }
  if (lib.empty() || lib == "umfpack") {
    Csc a;
    ok = read_csc(path, true, a) && run_umfpack(a, repeat) && ok;
  }
  return ok ? 0 : 1;
}
