// The host's Hessian of the Lagrangian for talvex_nlp_bench (--hessian):
// the union of the models' row Hessians, taken once at the start point,
// in column order, and its values as the sum of the rows' Hessians
// weighted by their multipliers. Also the common start and the column
// builder of the models that give their rows one entry at a time.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "nlp_models.h"
#include "talvex.h"

namespace talvex_bench {
namespace {

// The structure (0-based, sorted by column, then row) and, row by row, the
// position in it of each element the row lists. One solve at a time: each
// enable_hessian starts it afresh.
struct HessianData {
  std::vector<int> rows, cols;
  std::vector<int> row_start, pos;
  std::vector<HessEntry> scratch;
};
HessianData hessian_data;

int lagr_str(int* hess_row, int* hess_col, int* nodrv, int, int, int num_hess,
             void*) {
  const HessianData& d = hessian_data;
  for (int k = 0; k < num_hess; ++k) {
    hess_row[k] = d.rows[k];
    hess_col[k] = d.cols[k];
  }
  *nodrv = 0;
  return 0;
}

int lagr_val(const double* x, const double* u, const int*, const int*,
             double* hess_val, int* nodrv, int, int num_con, int num_hess,
             void* usr) {
  const Bench& b = *static_cast<Bench*>(usr);
  HessianData& d = hessian_data;
  std::fill(hess_val, hess_val + num_hess, 0.0);
  for (int r = 0; r < num_con; ++r) {
    if (u[r] == 0.0 || d.row_start[r] == d.row_start[r + 1]) continue;
    d.scratch.clear();
    b.hess(b, b.mrow(r), x, d.scratch);
    for (size_t q = 0; q < d.scratch.size(); ++q)
      hess_val[d.pos[d.row_start[r] + q]] += u[r] * d.scratch[q].value;
  }
  *nodrv = 0;
  return 0;
}

}  // namespace

void start_model(Bench& b, int n, int m, int obj_row) {
  b.n = n;
  b.m = m;
  b.obj_row = obj_row;
  b.lo.assign(b.n, -kInf);
  b.up.assign(b.n, kInf);
  b.x0.assign(b.n, 0.0);
  b.row_type.assign(b.m, 0);
  b.rhs.assign(b.m, 0.0);
  b.row_type[b.obj_row] = 3;
  b.cols.assign(b.n, {});
}

void add_entry(Bench& b, int col, int row, double value, bool nl) {
  b.cols[col].push_back({row, nl ? 0.0 : value, nl});
}

void sort_columns(Bench& b) {
  for (auto& col : b.cols)
    std::stable_sort(
        col.begin(), col.end(),
        [](const Entry& a, const Entry& c) { return a.row < c.row; });
}

bool enable_hessian(Bench& b, int* cntvec) {
  if (b.hess == nullptr) return false;
  HessianData& d = hessian_data;
  d = HessianData{};
  std::map<std::pair<int, int>, int> where;  // (column, row) -> position
  std::vector<std::vector<HessEntry>> lists(b.m);
  for (int r = 0; r < b.m; ++r) {
    b.hess(b, b.mrow(r), b.x0.data(), lists[r]);
    for (const HessEntry& e : lists[r]) where[{e.j, e.i}] = 0;
  }
  int k = 0;
  for (auto& [key, p] : where) {
    p = k++;
    d.cols.push_back(key.first);
    d.rows.push_back(key.second);
  }
  d.row_start.assign(b.m + 1, 0);
  for (int r = 0; r < b.m; ++r) {
    d.row_start[r + 1] = d.row_start[r] + static_cast<int>(lists[r].size());
    for (const HessEntry& e : lists[r]) d.pos.push_back(where[{e.j, e.i}]);
  }
  TVIDEF_NumHess(cntvec, k);
  TVIDEF_2DLagrStr(cntvec, reinterpret_cast<TVI_Routine>(lagr_str));
  TVIDEF_2DLagrVal(cntvec, reinterpret_cast<TVI_Routine>(lagr_val));
  return true;
}

}  // namespace talvex_bench
