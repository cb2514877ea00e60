// talvex_coin_lu_bench: the yardstick of the LU update. Factorizes the
// Matrix Market file that talvex_lu_bench reads with CoinUtils'
// CoinFactorization and replays the column replacements that
// talvex_lu_bench wrote with --sequence: the slack of a row enters, a
// structural column leaves. Each update is the FTRAN of the entering column
// that saves the spike (updateColumnFT) and replaceColumn; a refused update
// (status 2 or 3) factorizes the new basis afresh, as talvex_lu_bench does.
// Built only when CoinUtils is installed; the library itself links none.
// Prints one key=value line:
//   lib n nnz nnz_lu factor_s updates update_s (mean seconds of one update,
//   refused ones included) upd_fail resid (max |x - 1| for B x = B 1 after
//   the last replacement)
//
// usage: talvex_coin_lu_bench FILE [--sequence IN] [--repeat R]
#include <coin/CoinFactorization.hpp>
#include <coin/CoinIndexedVector.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

struct Result {
  bool ok = false;
  double factor_s = 0.0, update_s = 0.0, resid = 0.0;
  long long nnz_lu = 0;
  int updates = 0, upd_fail = 0;
};

// The basis: variable 0..n-1 is a column of the matrix, n + i the slack of
// row i. var_at[p] is the variable at pivot row p of the factorization.
class Basis {
 public:
  explicit Basis(const bench::SparseMatrix& a) : a_(a), var_at_(a.n) {
    for (int j = 0; j < a.n; ++j) var_at_[j] = j;
  }

  // Factorizes the present basic variables; false when singular.
  bool factorize(CoinFactorization& f) {
    const int n = a_.n;
    std::vector<int> rows, cols;
    std::vector<double> vals;
    for (int k = 0; k < n; ++k) {
      const int v = var_at_[k];
      if (v >= n) {
        rows.push_back(v - n);
        cols.push_back(k);
        vals.push_back(1.0);
        continue;
      }
      for (int64_t e = a_.start[v]; e < a_.start[v + 1]; ++e) {
        rows.push_back(a_.row[e]);
        cols.push_back(k);
        vals.push_back(a_.value[e]);
      }
    }
    std::vector<int> perm(n);
    const int ne = static_cast<int>(vals.size());
    // Room for L and U: grown until the fill fits (status -99).
    int st = -99;
    for (double room = 4.0; st == -99 && room <= 1024.0; room *= 4.0) {
      const int most = static_cast<int>(std::min(room * ne, 2.0e9));
      st = f.factorize(n, n, ne, most, most, rows.data(), cols.data(),
                       vals.data(), perm.data());
    }
    if (st != 0) {
      std::fprintf(stderr, "talvex_coin_lu_bench: factorize status %d\n", st);
      return false;
    }
    // Column k of the triplets now sits at pivot row perm[k].
    std::vector<int> by_row(n);
    for (int k = 0; k < n; ++k) by_row[perm[k]] = var_at_[k];
    var_at_ = by_row;
    pos_of_.assign(2 * n, -1);
    for (int p = 0; p < n; ++p) pos_of_[var_at_[p]] = p;
    return true;
  }

  int position(int var) const { return pos_of_[var]; }
  int var_at(int p) const { return var_at_[p]; }
  void replace(int p, int var) {
    pos_of_[var_at_[p]] = -1;
    var_at_[p] = var;
    pos_of_[var] = p;
  }

 private:
  const bench::SparseMatrix& a_;
  std::vector<int> var_at_;
  std::vector<int> pos_of_;
};

Result run_once(const bench::SparseMatrix& a,
                const std::vector<std::pair<int, int>>& sequence) {
  Result res;
  const int n = a.n;
  CoinFactorization f;
  f.messageLevel(0);
  f.maximumPivots(std::max(200, static_cast<int>(sequence.size()) + 1));
  Basis basis(a);
  const auto t0 = std::chrono::steady_clock::now();
  if (!basis.factorize(f)) return res;
  res.factor_s = seconds_since(t0);
  res.nnz_lu = static_cast<long long>(f.numberElementsL()) +
               f.numberElementsU();
  // Work regions as long as the factorization's rows with their extra room.
  const int room = std::max(n, f.maximumRowsExtra()) + 1;
  CoinIndexedVector work(room), spike(room);
  double total = 0.0;
  for (const auto& [in_row, leaving] : sequence) {
    const int p = basis.position(leaving - 1);
    if (p < 0 || in_row < 1 || in_row > n) {
      std::fprintf(stderr, "talvex_coin_lu_bench: replacement %d %d does not "
                           "fit the basis\n", in_row, leaving);
      return res;
    }
    spike.clear();
    spike.insert(in_row - 1, 1.0);
    const auto t1 = std::chrono::steady_clock::now();
    f.updateColumnFT(&work, &spike);
    const double check = spike.denseVector()[p];
    const int st = f.replaceColumn(&work, p, check);
    total += seconds_since(t1);
    ++res.updates;
    basis.replace(p, n + in_row - 1);
    if (st >= 2) {
      ++res.upd_fail;
      if (!basis.factorize(f)) return res;
    }
  }
  res.update_s = res.updates > 0 ? total / res.updates : 0.0;
  // B x = B 1 through the updated factors: x at every pivot row is 1.
  CoinIndexedVector rhs(room);
  std::vector<double> b(n, 0.0);
  for (int p = 0; p < n; ++p) {
    const int v = basis.var_at(p);
    if (v >= n) {
      b[v - n] += 1.0;
      continue;
    }
    for (int64_t e = a.start[v]; e < a.start[v + 1]; ++e)
      b[a.row[e]] += a.value[e];
  }
  for (int i = 0; i < n; ++i)
    if (b[i] != 0.0) rhs.insert(i, b[i]);
  f.updateColumn(&work, &rhs);
  for (int p = 0; p < n; ++p)
    res.resid = std::max(res.resid, std::fabs(rhs.denseVector()[p] - 1.0));
  res.ok = true;
  return res;
}

bool read_sequence(const char* path, std::vector<std::pair<int, int>>& out) {
  std::FILE* in = std::fopen(path, "r");
  if (in == nullptr) return false;
  int r = 0, c = 0;
  while (std::fscanf(in, "%d %d", &r, &c) == 2) out.emplace_back(r, c);
  std::fclose(in);
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: talvex_coin_lu_bench FILE [--sequence IN] "
                       "[--repeat R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  const char* sequence_path = nullptr;
  int repeat = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--repeat") == 0 && k + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++k]));
    } else if (std::strcmp(argv[k], "--sequence") == 0 && k + 1 < argc) {
      sequence_path = argv[++k];
    } else if (argv[k][0] == '-' || path != nullptr) {
      return usage();
    } else {
      path = argv[k];
    }
  }
  if (path == nullptr) return usage();
  bench::SparseMatrix a;
  std::string error;
  if (!bench::read_matrix_market(path, a, error)) {
    std::fprintf(stderr, "talvex_coin_lu_bench: %s: %s\n", path,
                 error.c_str());
    return 1;
  }
  std::vector<std::pair<int, int>> sequence;
  if (sequence_path != nullptr && !read_sequence(sequence_path, sequence)) {
    std::fprintf(stderr, "talvex_coin_lu_bench: cannot read %s\n",
                 sequence_path);
    return 1;
  }
  Result best;
  for (int r = 0; r < repeat; ++r) {
    const Result one = run_once(a, sequence);
    if (!one.ok) {
      std::fprintf(stderr, "talvex_coin_lu_bench: the factorization failed\n");
      return 1;
    }
    if (r == 0) {
      best = one;
    } else {
      best.factor_s = std::min(best.factor_s, one.factor_s);
      best.update_s = std::min(best.update_s, one.update_s);
    }
  }
  std::printf("lib=coin n=%d nnz=%lld nnz_lu=%lld factor_s=%.6f updates=%d "
              "update_s=%.6f upd_fail=%d resid=%.3e\n",
              a.n, static_cast<long long>(a.row.size()), best.nnz_lu,
              best.factor_s, best.updates, best.update_s, best.upd_fail,
              best.resid);
  return 0;
}
