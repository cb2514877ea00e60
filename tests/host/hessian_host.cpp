// Shared test host: the Hessian-of-the-Lagrangian callbacks in both
// conventions, answering from TestHost::hessian.
#include <algorithm>

#include "host/test_host.h"

namespace tvtest {
namespace {

// Supplies the structure, the size and all-zero values of a Hessian from the settings in
// TestHost::hessian, and records what the caller passed. The C and Fortran size and structure
// wrappers share one body each, while the value callbacks use no host state. enable_hessian
// registers the set for the host's convention.
HessianHost& hess(void* usrmem) {
  return static_cast<TestHost*>(usrmem)->hessian;
}

int size_body(HessianHost& hh, int* nodrv, int* num_hess, int max_mem) {
  ++hh.size_calls;
  // num_hess is both input and output, so the incoming value is saved before it is overwritten.
  hh.size_in = *num_hess;
  hh.max_mem = max_mem;
  *nodrv = hh.size_nodrv;
  *num_hess = hh.size;
  return hh.size_result;
}

int str_body(HessianHost& hh, int* rows, int* cols, int* nodrv, int nh) {
  ++hh.str_calls;
  hh.str_num_hess = nh;
  // The shortest of nh, rows and cols limits the copy: with nh 5, three rows and four columns,
  // three entries are written and the rest stay untouched.
  const int given = static_cast<int>(std::min(hh.rows.size(), hh.cols.size()));
  for (int k = 0; k < nh && k < given; ++k) {
    rows[k] = hh.rows[static_cast<size_t>(k)];
    cols[k] = hh.cols[static_cast<size_t>(k)];
  }
  *nodrv = hh.str_nodrv;
  return hh.str_result;
}

int c_size(int* nodrv, int, int, int* num_hess, int max_mem, void* u) {
  return size_body(hess(u), nodrv, num_hess, max_mem);
}
int f_size(int* nodrv, const int*, const int*, int* num_hess,
           const int* max_mem, void* u) {
  return size_body(hess(u), nodrv, num_hess, *max_mem);
}
int c_str(int* rows, int* cols, int* nodrv, int, int, int nh, void* u) {
  return str_body(hess(u), rows, cols, nodrv, nh);
}
int f_str(int* rows, int* cols, int* nodrv, const int*, const int*,
          const int* nh, void* u) {
  return str_body(hess(u), rows, cols, nodrv, *nh);
}
// Values: all zero (the model-input tests read only the structure).
int c_val(const double*, const double*, const int*, const int*, double* val,
          int* nodrv, int, int, int nh, void*) {
  // A negative nh would put the end before the start, so it is raised to 0.
  std::fill(val, val + std::max(nh, 0), 0.0);
  *nodrv = 0;
  return 0;
}
int f_val(const double*, const double*, const int*, const int*, double* val,
          int* nodrv, const int*, const int*, const int* nh, void*) {
  std::fill(val, val + std::max(*nh, 0), 0.0);
  *nodrv = 0;
  return 0;
}

template <class F>
TVI_Routine r(F f) {
  return reinterpret_cast<TVI_Routine>(f);
}

}  // namespace

void enable_hessian(TestHost& h, bool with_size) {
  const bool c = h.conv() == Conv::C;
  TVIDEF_2DLagrStr(h.cv(), c ? r(c_str) : r(f_str));
  // enable_second sets this same slot, so whichever of the two runs last decides the value
  // routine.
  TVIDEF_2DLagrVal(h.cv(), c ? r(c_val) : r(f_val));
  TVIDEF_2DLagrSize(h.cv(), with_size ? (c ? r(c_size) : r(f_size)) : nullptr);
}

}  // namespace tvtest
