// Shared test host: FDEval, FDEvalIni, FDEvalEnd and Progress in both
// conventions, with faults on demand, recording into TestHost::eval.
#include <limits>

#include "host/test_host.h"

namespace tvtest {
namespace {

// Answers function-evaluation and progress callbacks from the host's Model, adding requested
// faults to the answers. The C and Fortran wrappers only unpack their arguments, by value or
// through pointers, and hand them to one shared body per callback. Each body finds its TestHost
// through the user-memory pointer that the TestHost constructor registered, records the call in
// TestHost::eval and takes its return value from next_result. enable_evaluation registers the
// wrappers that match the host's convention.
TestHost& host(void* usrmem) { return *static_cast<TestHost*>(usrmem); }

int fdeval_body(TestHost& h, const double* x, double* g, double* jac, int row,
                const int* cols, int mode, int ign, int* errcnt, int ncols,
                int thread) {
  EvalHost& e = h.eval;
  const Model& m = h.model;
  const int base = h.base();
  {
    // The lock covers only the counter, so model evaluations can overlap. If a second call with
    // thread number 0 enters while the first still runs, it finds running[0] at 1 and
    // same_number_at_once goes up by one.
    std::lock_guard<std::mutex> lock(e.mu);
    if (e.running[thread]++ > 0) ++e.same_number_at_once;
  }
  FDEvalCall call;
  call.row = row;
  call.mode = mode;
  call.thread = thread;
  call.num_jac = ncols;
  call.ignore_error = ign;
  if (mode == 2) {
    call.cols.assign(cols, cols + ncols);
    // This must look at jac before the model writes to it: clean is cleared if a listed entry was
    // nonzero on entry.
    for (int k = 0; k < ncols; ++k)
      if (jac[cols[k] - base] != 0.0) call.clean = false;
  }
  if (mode == 1) *g = m.g ? m.g(row, x) : 0.0;
  if (mode == 2 && m.jac) m.jac(row, x, cols, ncols, jac);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (mode == 1) {
    // Faults come after the model's answer so that they override it. The error count is set, not
    // added to: a row matched by both tests still reports 1.
    if (e.value_flag.count(row) != 0) *errcnt = 1;
    if (e.value_flag_at && e.value_flag_at(row, x)) *errcnt = 1;
    if (e.value_nan.count(row) != 0) *g = nan;
  } else {
    if (e.deriv_flag.count(row) != 0) *errcnt = 1;
    if (e.deriv_flag_at && e.deriv_flag_at(row, x)) *errcnt = 1;
    // cols holds host numbering while jac is indexed from 0, so with base 1 a first column of 3
    // hits jac[2]. A row in both deriv_nan and deriv_large ends up with 1e30.
    if (ncols > 0 && e.deriv_nan.count(row) != 0) jac[cols[0] - base] = nan;
    if (ncols > 0 && e.deriv_large.count(row) != 0) jac[cols[0] - base] = 1e30;
    if (e.deriv_bad_g.count(row) != 0) *g = nan;
  }
  // Taken before e.mu is locked, because next_result locks a mutex of its own and the two are thus
  // not nested. Calls are recorded in the order they finish, not the order they start.
  const int result = h.next_result(Cb::FDEval);
  std::lock_guard<std::mutex> lock(e.mu);
  e.fdeval.push_back(std::move(call));
  --e.running[thread];
  return result;
}

int ini_body(TestHost& h, const int* rows, int mode, int nrows, int nth,
             int ign, int* err) {
  EvalHost& e = h.eval;
  FDEvalIniCall call;
  call.rows.assign(rows, rows + nrows);
  call.mode = mode;
  call.num_threads = nth;
  call.ignore_error = ign;
  e.ini.push_back(std::move(call));
  *err = e.ini_errors;
  return h.next_result(Cb::FDEvalIni);
}

int end_body(TestHost& h, int* err) {
  ++h.eval.end_calls;
  *err = h.eval.end_errors;
  return h.next_result(Cb::FDEvalEnd);
}

int progress_body(TestHost& h, int ni, const int* ii, int nr, const double* ri,
                  const double* x) {
  ProgressCall call;
  call.ints.assign(ii, ii + ni);
  call.reals.assign(ri, ri + nr);
  // No length is passed for x, so the model's variable count decides how much is copied.
  call.x.assign(x, x + h.model.num_var);
  h.eval.progress.push_back(std::move(call));
  return h.next_result(Cb::Progress);
}

// ---- C convention

int c_fdeval(const double* x, double* g, double* jac, int row, const int* cols,
             int mode, int ign, int* errcnt, int, int ncols, int thread,
             void* u) {
  return fdeval_body(host(u), x, g, jac, row, cols, mode, ign, errcnt, ncols,
                     thread);
}
int c_ini(const double*, const int* rows, int mode, int nrows, int nth, int ign,
          int* err, int, void* u) {
  return ini_body(host(u), rows, mode, nrows, nth, ign, err);
}
int c_end(int, int* err, void* u) { return end_body(host(u), err); }
int c_progress(int ni, const int* ii, int nr, const double* ri, const double* x,
               void* u) {
  return progress_body(host(u), ni, ii, nr, ri, x);
}

// ---- Fortran convention

int f_fdeval(const double* x, double* g, double* jac, const int* row,
             const int* cols, const int* mode, const int* ign, int* errcnt,
             const int*, const int* ncols, const int* thread, void* u) {
  return fdeval_body(host(u), x, g, jac, *row, cols, *mode, *ign, errcnt,
                     *ncols, *thread);
}
int f_ini(const double*, const int* rows, const int* mode, const int* nrows,
          const int* nth, const int* ign, int* err, const int*, void* u) {
  return ini_body(host(u), rows, *mode, *nrows, *nth, *ign, err);
}
int f_end(const int*, int* err, void* u) { return end_body(host(u), err); }
int f_progress(const int* ni, const int* ii, const int* nr, const double* ri,
               const double* x, void* u) {
  return progress_body(host(u), *ni, ii, *nr, ri, x);
}

// The cast drops the signature, so nothing checks that a routine fits the convention; the caller
// must choose the right one.
template <class F>
TVI_Routine r(F f) {
  return reinterpret_cast<TVI_Routine>(f);
}

}  // namespace

std::vector<int> EvalHost::rows(int mode) const {
  std::vector<int> out;
  for (const FDEvalCall& c : fdeval)
    if (c.mode == mode) out.push_back(c.row);
  return out;
}

std::set<int> EvalHost::threads() const {
  std::set<int> out;
  for (const FDEvalCall& c : fdeval) out.insert(c.thread);
  return out;
}

// Call this after set_model, which registers the plain FDEval callback for a model with nonlinear
// entries and would replace the one set here.
void enable_evaluation(TestHost& h, bool series) {
  const bool c = h.conv() == Conv::C;
  int* cv = h.cv();
  TVIDEF_FDEval(cv, c ? r(c_fdeval) : r(f_fdeval));
  TVIDEF_Progress(cv, c ? r(c_progress) : r(f_progress));
  if (series) {
    TVIDEF_FDEvalIni(cv, c ? r(c_ini) : r(f_ini));
    TVIDEF_FDEvalEnd(cv, c ? r(c_end) : r(f_end));
  }
}

}  // namespace tvtest
