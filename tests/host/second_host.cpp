// Shared test host: the second-derivative callbacks in both conventions,
// answering from Model::hess with the faults of TestHost::second.
#include <cmath>
#include <limits>
#include <mutex>

#include "host/test_host.h"

namespace tvtest {
namespace {

// Computes second-derivative answers from Model::hess in three forms: products row by row,
// products for the whole Lagrangian, and single Lagrangian entries. The C and Fortran wrappers
// unpack their arguments into shared bodies, which record the call in TestHost::second and then
// apply the faults set there. Row and column numbers follow the host's base, while the arrays are
// indexed from 0. enable_second chooses which forms are registered.
TestHost& host(void* usrmem) { return *static_cast<TestHost*>(usrmem); }

// Sum over j of H_row(i, j) dx_j, i and j in host numbering.
double row_product(const TestHost& h, int row, int i, const double* x,
                   const double* dx) {
  const int b = h.base();
  double s = 0.0;
  // The sum runs over the full row, so hess is asked for entries on both sides of the diagonal and
  // must answer both.
  for (int j = b; j < b + h.model.num_var; ++j)
    s += h.model.hess(row, i, j, x) * dx[j - b];
  return s;
}

int ini_body(TestHost& h, const int* rows, int nrow, int nthread, int newpt,
             int* nodrv) {
  SecondHost& s = h.second;
  s.ini_rows.emplace_back(rows, rows + nrow);
  s.ini_newpt.push_back(newpt);
  s.ini_threads.push_back(nthread);
  *nodrv = s.ini_nodrv;
  return s.ini_result;
}

int dir_body(TestHost& h, const double* x, const double* dx, double* d2g,
             int row, const int* cols, int* nodrv, int n, int thread) {
  SecondHost& s = h.second;
  {
    // Only the recording is locked; the products are computed outside the lock.
    std::lock_guard<std::mutex> lock(s.mu);
    s.dir_rows.push_back(row);
    s.dir_thread_numbers.insert(thread);
  }
  // A failing row returns before d2g and nodrv are written, but the call has already been
  // recorded.
  if (s.dir_fail.count(row) != 0) return 7;
  const int b = h.base();
  // Results go to the column's own position, not to position k: with base 1 and cols {2, 5},
  // d2g[1] and d2g[4] are written and the others keep their contents.
  for (int k = 0; k < n; ++k) d2g[cols[k] - b] = row_product(h, row, cols[k], x, dx);
  if (s.dir_nan.count(row) != 0 && n > 0)
    d2g[cols[0] - b] = std::numeric_limits<double>::quiet_NaN();
  *nodrv = s.dir_nodrv.count(row) != 0 ? 1 : 0;
  return 0;
}

int end_body(TestHost& h, int* nodrv) {
  ++h.second.end_calls;
  *nodrv = h.second.end_nodrv;
  return h.second.end_result;
}

int lagr_body(TestHost& h, const double* x, const double* dx, const double* u,
              double* d2l, int newpt, int* nodrv) {
  SecondHost& s = h.second;
  ++s.lagr_calls;
  s.lagr_newpt.push_back(newpt);
  const int b = h.base();
  // Each entry is the multiplier-weighted sum of the row products. u is indexed from 0 but the
  // model wants host row numbers, hence r + b. With u = {1, 2} and row products 3 and 4, the entry
  // is 1*3 + 2*4 = 11.
  for (int i = b; i < b + h.model.num_var; ++i) {
    double v = 0.0;
    for (int r = 0; r < h.model.num_con; ++r)
      v += u[r] * row_product(h, r + b, i, x, dx);
    d2l[i - b] = v;
  }
  // Zero means no override, so this setting cannot force the first entry to 0.
  if (s.lagr_first != 0.0) d2l[0] = s.lagr_first;
  *nodrv = s.lagr_nodrv;
  return s.lagr_result;
}

int val_body(TestHost& h, const double* x, const double* u, const int* hr,
             const int* hc, double* val, int* nodrv, int nh) {
  SecondHost& s = h.second;
  ++s.val_calls;
  // assign replaces the earlier contents, so only the structure of the latest call is kept, while
  // val_calls counts them all.
  s.val_rows.assign(hr, hr + nh);
  s.val_cols.assign(hc, hc + nh);
  const int b = h.base();
  for (int k = 0; k < nh; ++k) {
    double v = 0.0;
    for (int r = 0; r < h.model.num_con; ++r)
      v += u[r] * h.model.hess(r + b, hr[k], hc[k], x);
    // Unlike the directional products, values are packed: val[k] belongs to the pair hr[k], hc[k].
    val[k] = v;
  }
  if (s.val_first != 0.0 && nh > 0) val[0] = s.val_first;
  *nodrv = s.val_nodrv;
  return s.val_result;
}

int c_ini(const double*, const double*, const int* rows, int nrow, int nth,
          int newpt, int* nodrv, int, void* u) {
  return ini_body(host(u), rows, nrow, nth, newpt, nodrv);
}
int f_ini(const double*, const double*, const int* rows, const int* nrow,
          const int* nth, const int* newpt, int* nodrv, const int*, void* u) {
  return ini_body(host(u), rows, *nrow, *nth, *newpt, nodrv);
}
int c_dir(const double* x, const double* dx, double* d2g, int row,
          const int* cols, int* nodrv, int, int n, int thread, void* u) {
  return dir_body(host(u), x, dx, d2g, row, cols, nodrv, n, thread);
}
int f_dir(const double* x, const double* dx, double* d2g, const int* row,
          const int* cols, int* nodrv, const int*, const int* n,
          const int* thread, void* u) {
  return dir_body(host(u), x, dx, d2g, *row, cols, nodrv, *n, *thread);
}
// This callback has only pointer arguments, so one routine serves both conventions.
int c_end(int* nodrv, void* u) { return end_body(host(u), nodrv); }
int c_lagr(const double* x, const double* dx, const double* uu, double* d2l,
           int newpt, int* nodrv, int, int, void* u) {
  return lagr_body(host(u), x, dx, uu, d2l, newpt, nodrv);
}
int f_lagr(const double* x, const double* dx, const double* uu, double* d2l,
           const int* newpt, int* nodrv, const int*, const int*, void* u) {
  return lagr_body(host(u), x, dx, uu, d2l, *newpt, nodrv);
}
int c_val(const double* x, const double* uu, const int* hr, const int* hc,
          double* val, int* nodrv, int, int, int nh, void* u) {
  return val_body(host(u), x, uu, hr, hc, val, nodrv, nh);
}
int f_val(const double* x, const double* uu, const int* hr, const int* hc,
          double* val, int* nodrv, const int*, const int*, const int* nh,
          void* u) {
  return val_body(host(u), x, uu, hr, hc, val, nodrv, *nh);
}

template <class F>
TVI_Routine r(F f) {
  return reinterpret_cast<TVI_Routine>(f);
}

}  // namespace

// A false flag registers null, so each call sets all five slots anew and does not add to an
// earlier one. The rows flag switches the start, product and end callbacks together. Use this
// after enable_hessian when real values are wanted, since that function registers the all-zero
// value routine.
void enable_second(TestHost& h, bool lagr, bool rows, bool values) {
  const bool c = h.conv() == Conv::C;
  TVIDEF_2DDirLagr(h.cv(), lagr ? (c ? r(c_lagr) : r(f_lagr)) : nullptr);
  TVIDEF_2DDirIni(h.cv(), rows ? (c ? r(c_ini) : r(f_ini)) : nullptr);
  TVIDEF_2DDir(h.cv(), rows ? (c ? r(c_dir) : r(f_dir)) : nullptr);
  TVIDEF_2DDirEnd(h.cv(), rows ? r(c_end) : nullptr);
  TVIDEF_2DLagrVal(h.cv(), values ? (c ? r(c_val) : r(f_val)) : nullptr);
}

}  // namespace tvtest
