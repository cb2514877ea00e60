// Shared test host: recording callbacks in the C and the Fortran convention.
#include "host/test_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tvtest {
namespace {

// Plays the modelling side of a solver run: it hands out a Model's data, records what the solver
// reports and returns an error on a chosen call. The constructor sets up the control vector and
// registers the basic callbacks, and set_model then passes the sizes. Each callback has a C and a
// Fortran wrapper that find the TestHost through user memory, and most pairs unpack into a shared
// body. Their return values come from next_result, which counts the calls per callback and applies
// what fail has set. Small ready-made models and text helpers complete the host.
TestHost& host(void* usrmem) { return *static_cast<TestHost*>(usrmem); }

// Only trailing blanks go; leading and inner ones stay, and a text of blanks becomes empty.
std::string trimmed(const char* text, size_t length) {
  std::string s(text, length);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A null pointer or a count of zero or less gives an empty vector, so the recorders need no checks
// of their own.
template <class T>
std::vector<T> copy(const T* p, int n) {
  return p == nullptr || n <= 0 ? std::vector<T>() : std::vector<T>(p, p + n);
}

// ---- shared bodies, the conventions only unpack their arguments

int read_matrix(TestHost& h, double* lower, double* initial, double* upper,
                int* vsta, int* rtype, double* rhs, int* rsta, int* colsta,
                int* rowno, double* value, int* nlflag, int nv, int nc,
                int nz) {
  // The result is fetched first but does not stop the filling: a call told to fail still delivers
  // the whole model.
  const int result = h.next_result(Cb::ReadMatrix);
  fill_read_matrix(h.model, lower, initial, upper, vsta, rtype, rhs, rsta,
                   colsta, rowno, value, nlflag, nv, nc, nz);
  return result;
}

// Mode 1 asks for the value, 2 for the derivatives and 3 for both. A model without g yields 0, and
// one without jac leaves the array as it came. No evaluation error is ever reported through errcnt
// here; the fault-making variant is the one enable_evaluation registers.
int fdeval(TestHost& h, const double* x, double* g, double* jac, int row,
           const int* cols, int mode, int* errcnt, int ncols) {
  const int result = h.next_result(Cb::FDEval);
  (void)errcnt;
  const Model& m = h.model;
  if (mode == 1 || mode == 3) *g = m.g ? m.g(row, x) : 0.0;
  if ((mode == 2 || mode == 3) && m.jac) m.jac(row, x, cols, ncols, jac);
  return result;
}

int status_cb(TestHost& h, int ms, int ss, int it, double obj) {
  // Recorded before the result is chosen, so a call that returns a failure also appears in the
  // list.
  h.statuses.push_back({ms, ss, it, obj});
  return h.next_result(Cb::Status);
}

int errmsg(TestHost& h, int row, int col, int pos, std::string text) {
  h.errmsgs.push_back({row, col, pos, std::move(text)});
  return h.next_result(Cb::ErrMsg);
}

int triord(TestHost& h, int mode, int type, int status, int row, int col,
           int inf_bnd, double value, double resid) {
  h.triords.push_back({mode, type, status, row, col, inf_bnd, value, resid});
  return h.next_result(Cb::TriOrd);
}

int fdinterval(TestHost& h, const double* lo, const double* hi, double* g_lo,
               double* g_hi, double* jac_lo, double* jac_hi, int row,
               const int* cols, int mode, double infinity, int nv, int ncols) {
  IntervalCall call;
  call.row = row;
  call.mode = mode;
  call.num_var = nv;
  call.infinity = infinity;
  call.lo = copy(lo, nv);
  call.hi = copy(hi, nv);
  call.cols = copy(cols, ncols);
  // The bounds are both input and output. Their incoming values must be saved before the model's
  // interval function overwrites them.
  call.g_lo_in = *g_lo;
  call.g_hi_in = *g_hi;
  // The jac arrays are indexed by column but recorded packed. With base 1 and cols {1, 3},
  // elements 0 and 2 are read and stored as entries 0 and 1.
  for (int k = 0; k < ncols; ++k) {
    const int j = cols[k] - h.base();
    call.jac_lo_in.push_back(jac_lo[j]);
    call.jac_hi_in.push_back(jac_hi[j]);
  }
  h.intervals.push_back(std::move(call));
  const int result = h.next_result(Cb::FDInterval);
  // Runs even when the result is a failure; without an interval function the outputs keep their
  // incoming values.
  if (h.model.interval)
    h.model.interval(row, mode, lo, hi, cols, ncols, g_lo, g_hi, jac_lo,
                     jac_hi);
  return result;
}

int solution(TestHost& h, const double* xv, const double* xm, const int* xb,
             const int* xs, const double* rv, const double* rm, const int* rb,
             const int* rs, int nv, int nc) {
  // The initialiser follows the record's field order, not the parameter order: the four double
  // arrays come first, then the four integer arrays.
  h.solutions.push_back({copy(xv, nv), copy(xm, nv), copy(rv, nc), copy(rm, nc),
                         copy(xb, nv), copy(xs, nv), copy(rb, nc),
                         copy(rs, nc)});
  return h.next_result(Cb::Solution);
}

// Fill the next option answer; returns the name to hand back.
std::string option(TestHost& h, int call, double* rv, int* iv, int* lv) {
  // With base 1 and two options, calls 1 and 2 give positions 0 and 1. Call 3 gives position 2,
  // past the end, so the name is empty and the three outputs stay untouched.
  const int k = call - h.base();  // 0-based position of the answer
  if (k < 0 || k >= static_cast<int>(h.options.size())) return "";
  const OptionSetting& o = h.options[static_cast<size_t>(k)];
  *rv = o.real_value;
  *iv = o.int_value;
  *lv = o.logical_value;
  return o.name;
}

// ---- C convention

int c_readmatrix(double* lo, double* x0, double* up, int* vs, int* rt,
                 double* rhs, int* rs, int* cs, int* ri, double* v, int* nl,
                 int nv, int nc, int nz, void* u) {
  return read_matrix(host(u), lo, x0, up, vs, rt, rhs, rs, cs, ri, v, nl, nv,
                     nc, nz);
}
int c_fdeval(const double* x, double* g, double* jac, int row, const int* cols,
             int mode, int, int* errcnt, int, int ncols, int, void* u) {
  return fdeval(host(u), x, g, jac, row, cols, mode, errcnt, ncols);
}
int c_status(int ms, int ss, int it, double obj, void* u) {
  return status_cb(host(u), ms, ss, it, obj);
}
int c_solution(const double* xv, const double* xm, const int* xb, const int* xs,
               const double* rv, const double* rm, const int* rb, const int* rs,
               int nv, int nc, void* u) {
  return solution(host(u), xv, xm, xb, xs, rv, rm, rb, rs, nv, nc);
}
int c_message(int s, int d, int n, char** lines, void* u) {
  TestHost& h = host(u);
  std::vector<std::string> text;
  // Only the longer of the screen and document counts is read from lines, so the status list can
  // get no more than that, whatever n says.
  const int count = std::max(s, d);
  for (int k = 0; k < count; ++k) text.emplace_back(lines[k]);
  h.record_lines(s, d, n, text);
  return h.next_result(Cb::Message);
}
int c_errmsg(int row, int col, int pos, const char* text, void* u) {
  return errmsg(host(u), row, col, pos, text);
}
int c_triord(int mode, int type, int status, int row, int col, int inf_bnd,
             double value, double resid, void* u) {
  return triord(host(u), mode, type, status, row, col, inf_bnd, value, resid);
}
int c_option(int call, double* rv, int* iv, int* lv, char* name, void* u) {
  std::string n = option(host(u), call, rv, iv, lv);
  // At most 31 characters and the terminating zero are written, so a longer name is cut.
  std::snprintf(name, 32, "%s", n.c_str());
  return host(u).next_result(Cb::Option);
}
int c_progress(int, const int*, int, const double*, const double*, void* u) {
  return host(u).next_result(Cb::Progress);
}
int c_fdinterval(const double* lo, const double* hi, double* g_lo,
                 double* g_hi, double* jac_lo, double* jac_hi, int row,
                 const int* cols, int mode, double infinity, int nv, int ncols,
                 void* u) {
  return fdinterval(host(u), lo, hi, g_lo, g_hi, jac_lo, jac_hi, row, cols,
                    mode, infinity, nv, ncols);
}

// ---- Fortran convention

int f_readmatrix(double* lo, double* x0, double* up, int* vs, int* rt,
                 double* rhs, int* rs, int* cs, int* ri, double* v, int* nl,
                 const int* nv, const int* nc, const int* nz, void* u) {
  return read_matrix(host(u), lo, x0, up, vs, rt, rhs, rs, cs, ri, v, nl, *nv,
                     *nc, *nz);
}
int f_fdeval(const double* x, double* g, double* jac, const int* row,
             const int* cols, const int* mode, const int*, int* errcnt,
             const int*, const int* ncols, const int*, void* u) {
  return fdeval(host(u), x, g, jac, *row, cols, *mode, errcnt, *ncols);
}
int f_status(const int* ms, const int* ss, const int* it, const double* obj,
             void* u) {
  return status_cb(host(u), *ms, *ss, *it, *obj);
}
int f_solution(const double* xv, const double* xm, const int* xb, const int* xs,
               const double* rv, const double* rm, const int* rb, const int* rs,
               const int* nv, const int* nc, void* u) {
  return solution(host(u), xv, xm, xb, xs, rv, rm, rb, rs, *nv, *nc);
}
// The lines arrive as one block of fixed-width records without terminators, so line k starts at k
// * width and lengths[k] gives its used part. The width comes last and by value, as the hidden
// length of a Fortran character argument.
int f_message(const int* s, const int* d, const int* n, const int* lengths,
              void* u, const char* lines, int64_t width) {
  TestHost& h = host(u);
  std::vector<std::string> text;
  const int count = std::max(*s, *d);
  for (int k = 0; k < count; ++k)
    text.emplace_back(lines + static_cast<int64_t>(k) * width,
                      static_cast<size_t>(lengths[k]));
  h.record_lines(*s, *d, *n, text);
  return h.next_result(Cb::Message);
}
// The text has no terminating zero to rely on, so len decides how much is read.
int f_errmsg(const int* row, const int* col, const int* pos, const int* len,
             void* u, const char* text, int64_t) {
  return errmsg(host(u), *row, *col, *pos,
                trimmed(text, static_cast<size_t>(*len)));
}
int f_triord(const int* mode, const int* type, const int* status,
             const int* row, const int* col, const int* inf_bnd,
             const double* value, const double* resid, void* u) {
  return triord(host(u), *mode, *type, *status, *row, *col, *inf_bnd, *value,
                *resid);
}
int f_option(const int* call, double* rv, int* iv, int* lv, void* u, char* name,
             int64_t width) {
  std::string n = option(host(u), *call, rv, iv, lv);
  // Fortran strings are padded with blanks and carry no terminator, so the full width is written:
  // a two-character name in a width of 32 is followed by 30 blanks. A longer name is cut at the
  // width.
  for (int64_t k = 0; k < width; ++k)
    name[k] =
        k < static_cast<int64_t>(n.size()) ? n[static_cast<size_t>(k)] : ' ';
  return host(u).next_result(Cb::Option);
}
int f_progress(const int*, const int*, const int*, const double*, const double*,
               void* u) {
  return host(u).next_result(Cb::Progress);
}
int f_fdinterval(const double* lo, const double* hi, double* g_lo,
                 double* g_hi, double* jac_lo, double* jac_hi, const int* row,
                 const int* cols, const int* mode, const double* infinity,
                 const int* nv, const int* ncols, void* u) {
  return fdinterval(host(u), lo, hi, g_lo, g_hi, jac_lo, jac_hi, *row, cols,
                    *mode, *infinity, *nv, *ncols);
}

// The cast hides the signature from the type checker, so each call site must pair the routine with
// the right convention.
template <class F>
TVI_Routine r(F f) {
  return reinterpret_cast<TVI_Routine>(f);
}

}  // namespace

void fill_read_matrix(const Model& m, double* lower, double* initial,
                      double* upper, int* var_status, int* row_type,
                      double* rhs, int* row_status, int* col_start,
                      int* row_index, double* value, int* nl_flag, int nv,
                      int nc, int nz) {
  // Copies no more than the smaller of the requested count and the vector's size. A model vector
  // left empty or short therefore leaves the caller's values in the remaining places.
  auto put = [](auto* dst, const auto& src, int n) {
    for (int i = 0; i < n && i < static_cast<int>(src.size()); ++i)
      dst[i] = src[static_cast<size_t>(i)];
  };
  put(lower, m.lower, nv);
  put(initial, m.initial, nv);
  put(upper, m.upper, nv);
  put(var_status, m.var_status, nv);
  put(row_type, m.row_type, nc);
  put(rhs, m.rhs, nc);
  put(row_status, m.row_status, nc);
  // Column starts need one entry more than there are columns, to mark the end of the last: two
  // columns take three.
  put(col_start, m.col_start, nv + 1);
  put(row_index, m.row_index, nz);
  put(value, m.value, nz);
  put(nl_flag, m.nl_flag, nz);
}

// Only flags equal to exactly 1 count as nonlinear. set_model passes this number on and also uses
// it to decide whether FDEval is needed.
int Model::num_nlnz() const {
  return static_cast<int>(std::count(nl_flag.begin(), nl_flag.end(), 1));
}

// Counts lines, not occurrences: a line that holds s twice adds one.
int count_lines(const std::vector<std::string>& lines, const std::string& s) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.find(s) != std::string::npos) ++n;
  return n;
}

std::string describe(const HostSetting& s) {
  return std::string(s.conv == Conv::C ? "C" : "Fortran") + " base " +
         std::to_string(s.base);
}

bool contains(const std::vector<std::string>& lines, const std::string& s) {
  return count_lines(lines, s) > 0;
}

// mkstemp replaces the X characters in name itself, so path_ must be taken after the call for the
// destructor to remove the right file.
OptionFile::OptionFile(const std::string& text) {
  std::string name = "/tmp/talvex_options_XXXXXX";
  const int fd = mkstemp(name.data());
  path_ = name;
  std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

OptionFile::~OptionFile() { std::remove(path_.c_str()); }

// Minimised, this model reaches 0.75 at (0.5, 0.5), where the constraint is active. Only the x1
// entry of the objective row is nonlinear; x2 enters that row through its constant coefficient.
Model small_nlp(int base) {
  Model m;
  m.num_var = 2;
  m.num_con = 2;
  m.lower = {-10.0, -10.0};
  m.initial = {1.0, 1.0};
  m.upper = {10.0, 10.0};
  m.var_status = {0, 0};
  m.row_type = {1, 3};  // x1 + x2 >= 1; the objective row x1^2 + x2 is free
  m.rhs = {1.0, 0.0};
  m.row_status = {0, 0};
  m.col_start = {base + 0, base + 2, base + 4};
  m.row_index = {base + 0, base + 1, base + 0, base + 1};
  // The second entry is the nonlinear one and holds 0, as g and jac supply that part. The other
  // three are the linear coefficients.
  m.value = {1.0, 0.0, 1.0, 1.0};
  m.nl_flag = {0, 1, 0, 0};
  // Captured by value because the functions outlive this call inside the returned model.
  const int obj_row = base + 1;
  m.g = [obj_row](int row, const double* x) {
    return row == obj_row ? x[0] * x[0] : 0.0;
  };
  m.jac = [obj_row](int row, const double* x, const int* cols, int ncols,
                    double* jac) {
    (void)cols;
    (void)ncols;
    // jac is indexed from 0 whatever the base. At x1 = 1 this stores 2; other rows leave the array
    // untouched.
    if (row == obj_row) jac[0] = 2.0 * x[0];
  };
  return m;
}

// One variable and one free row with the value a(x - target)^2 + d. For a = 2, target = 3 and d =
// 1, x = 4 gives the value 3 and the derivative 4.
Model free_quadratic(int base, double start, double a, double target,
                     double d) {
  Model m;
  m.num_var = 1;
  m.num_con = 1;
  m.lower = {-1e30};
  m.initial = {start};
  m.upper = {1e30};
  m.var_status = {0};
  m.row_type = {3};
  m.rhs = {0.0};
  m.row_status = {0};
  m.col_start = {base + 0, base + 1};
  m.row_index = {base + 0};
  m.value = {0.0};
  m.nl_flag = {1};
  m.g = [a, target, d](int, const double* x) {
    return a * (x[0] - target) * (x[0] - target) + d;
  };
  m.jac = [a, target](int, const double* x, const int*, int, double* jac) {
    jac[0] = 2.0 * a * (x[0] - target);
  };
  return m;
}

// The vector is initialised before anything is registered in it. The address of this object is
// stored as user memory and each callback casts it back, so the host must stay at the same address
// while the control vector is in use.
TestHost::TestHost(Conv conv, int base) : conv_(conv), base_(base) {
  cv_ = new int[static_cast<size_t>(TVIDEF_Size())];
  if (conv == Conv::C) {
    TVIDEF_Ini(cv_);
    TVIDEF_C(cv_);
  } else {
    TVIDEF_IniFort(cv_);
  }
  TVIDEF_Base(cv_, base);
  TVIDEF_UsrMem(cv_, this);
  // FDEval is not among these; set_model adds it when the model has nonlinear entries.
  for (Cb cb :
       {Cb::ReadMatrix, Cb::Status, Cb::Solution, Cb::Message, Cb::ErrMsg})
    enable(cb);
}

TestHost::~TestHost() { delete[] cv_; }

// Keeps its own copy of the model for the callbacks to read later. A model without nonlinear
// entries leaves the FDEval registration as it was.
void TestHost::set_model(const Model& m) {
  model = m;
  TVIDEF_NumVar(cv_, m.num_var);
  TVIDEF_NumCon(cv_, m.num_con);
  TVIDEF_NumNz(cv_, m.num_nz());
  TVIDEF_NumNlNz(cv_, m.num_nlnz());
  if (m.num_nlnz() > 0) enable(Cb::FDEval);
}

// Initialises the existing vector again and restores user memory, callbacks and sizes, but does
// not repeat the constructor's convention and base calls. Routines from enable_evaluation are not
// tracked in enabled_, so they must be registered again afterwards.
void TestHost::ini_only() {
  TVIDEF_Ini(cv_);
  TVIDEF_UsrMem(cv_, this);
  // enable writes to enabled_, so the loop walks a copy.
  const std::map<Cb, bool> was = enabled_;
  for (const auto& [cb, on] : was) enable(cb, on);
  set_model(model);
}

// The evaluation start and end callbacks give null here, because their routines live with
// enable_evaluation.
TVI_Routine host_routine(Conv conv, Cb cb) {
  const bool c = conv == Conv::C;
  switch (cb) {
    case Cb::ReadMatrix:
      return c ? r(c_readmatrix) : r(f_readmatrix);
    case Cb::FDEval:
      return c ? r(c_fdeval) : r(f_fdeval);
    case Cb::Status:
      return c ? r(c_status) : r(f_status);
    case Cb::Solution:
      return c ? r(c_solution) : r(f_solution);
    case Cb::Message:
      return c ? r(c_message) : r(f_message);
    case Cb::ErrMsg:
      return c ? r(c_errmsg) : r(f_errmsg);
    case Cb::Option:
      return c ? r(c_option) : r(f_option);
    case Cb::Progress:
      return c ? r(c_progress) : r(f_progress);
    case Cb::FDInterval:
      return c ? r(c_fdinterval) : r(f_fdinterval);
    case Cb::TriOrd:
      return c ? r(c_triord) : r(f_triord);
    case Cb::FDEvalIni:
    case Cb::FDEvalEnd:
      break;  // registered by enable_evaluation
  }
  return nullptr;
}

void TestHost::enable(Cb cb, bool on) {
  // Remembered so that ini_only can replay the switches. Switching off registers a null routine.
  enabled_[cb] = on;
  const TVI_Routine routine = on ? host_routine(conv_, cb) : nullptr;
  switch (cb) {
    case Cb::ReadMatrix:
      TVIDEF_ReadMatrix(cv_, routine);
      break;
    case Cb::FDEval:
      TVIDEF_FDEval(cv_, routine);
      break;
    case Cb::Status:
      TVIDEF_Status(cv_, routine);
      break;
    case Cb::Solution:
      TVIDEF_Solution(cv_, routine);
      break;
    case Cb::Message:
      TVIDEF_Message(cv_, routine);
      break;
    case Cb::ErrMsg:
      TVIDEF_ErrMsg(cv_, routine);
      break;
    case Cb::Option:
      TVIDEF_Option(cv_, routine);
      break;
    case Cb::Progress:
      TVIDEF_Progress(cv_, routine);
      break;
    case Cb::FDInterval:
      TVIDEF_FDInterval(cv_, routine);
      break;
    case Cb::TriOrd:
      TVIDEF_TriOrd(cv_, routine);
      break;
    case Cb::FDEvalIni:
    case Cb::FDEvalEnd:
      break;  // registered by enable_evaluation
  }
}

// k counts calls from 1, and each callback holds one planned failure, so a later call replaces the
// earlier plan. After fail(Cb::Status, 3, 1), status calls 1 and 2 return 0, the third returns 1
// and the fourth returns 0 again.
void TestHost::fail(Cb cb, int k, int result) { failures_[cb] = {k, result}; }

void TestHost::set_options(std::vector<OptionSetting> o) {
  options = std::move(o);
  enable(Cb::Option);
}

// Every use counts as a call, so a callback must use it exactly once or planned failures shift.
// The lock guards the counter and the lookup against callbacks running on several threads.
int TestHost::next_result(Cb cb) {
  std::lock_guard<std::mutex> lock(calls_mu_);
  const int n = ++calls[cb];
  auto it = failures_.find(cb);
  if (it != failures_.end() && it->second.first == n) return it->second.second;
  return 0;
}

void TestHost::record_lines(int s, int d, int n,
                            const std::vector<std::string>& lines) {
  // The unnamed critical section is shared by all unnamed ones in the program, so a thread that
  // already holds it would block here. Built without OpenMP, both branches do the same.
  if (message_in_critical) {
#pragma omp critical
    store_lines(s, d, n, lines);
  } else {
    store_lines(s, d, n, lines);
  }
}

void TestHost::store_lines(int s, int d, int n,
                           const std::vector<std::string>& lines) {
  message_calls.push_back({s, d, n});
  for (int k = 0; k < static_cast<int>(lines.size()); ++k) {
    std::string line = lines[static_cast<size_t>(k)];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The three tests are independent, so one line can land in several lists. With s = 2, d = 3
    // and n = 1, the first line goes to all three, the second to screen and doc, and the third to
    // doc alone.
    if (k < s) screen.push_back(line);
    if (k < d) doc.push_back(line);
    if (k < n) status.push_back(line);
  }
}

std::string TestHost::joined(const std::vector<std::string>& lines) {
  std::string all;
  // Each line ends with a newline, the last one too, so a search can match whole lines.
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

}  // namespace tvtest
