// Shared test host: a model given in code, recording callbacks in either
// calling convention, and failures on demand.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "talvex.h"

namespace tvtest {

enum class Conv { C, Fortran };

// Callbacks the host can register, record and make fail.
enum class Cb {
  ReadMatrix,
  FDEvalIni,
  FDEval,
  FDEvalEnd,
  Status,
  Solution,
  Message,
  Progress,
  Option,
  ErrMsg,
  FDInterval,
  TriOrd
};

// A model in the host's own numbering (indices from the host's base).
struct Model {
  int num_var = 0;
  int num_con = 0;
  std::vector<double> lower, initial, upper;  // num_var each
  std::vector<int> var_status;                // num_var
  std::vector<int> row_type;    // num_con: 0 =, 1 >=, 2 <=, 3 free
  std::vector<double> rhs;      // num_con
  std::vector<int> row_status;  // num_con
  std::vector<int> col_start;   // num_var + 1, from the base
  std::vector<int> row_index;   // num_nz, from the base
  std::vector<double> value;    // num_nz
  std::vector<int> nl_flag;     // num_nz: 1 nonlinear
  // Nonlinear part of row `row` (host numbering): value and derivatives.
  std::function<double(int row, const double* x)> g;
  std::function<void(int row, const double* x, const int* cols, int ncols,
                     double* jac)>
      jac;
  // Second derivative of the nonlinear part of row `row` with respect to
  // variables i and j (host numbering), for the second-derivative callbacks.
  std::function<double(int row, int i, int j, const double* x)> hess;
  // FDInterval answers for row `row` over the box [lo, hi] (num_var values
  // by column): mode 1 the interval of the row's nonlinear part into g_lo,
  // g_hi; mode 2 the intervals of the derivatives at the ncols listed
  // columns into jac_lo, jac_hi (whole vectors by column, element
  // col - base). Unset: the outputs stay as preset by the library.
  std::function<void(int row, int mode, const double* lo, const double* hi,
                     const int* cols, int ncols, double* g_lo, double* g_hi,
                     double* jac_lo, double* jac_hi)>
      interval;
  int num_nz() const { return static_cast<int>(row_index.size()); }
  int num_nlnz() const;
};

// Copy a model into the arrays ReadMatrix fills (at most the given sizes).
void fill_read_matrix(const Model& m, double* lower, double* initial,
                      double* upper, int* var_status, int* row_type,
                      double* rhs, int* row_status, int* col_start,
                      int* row_index, double* value, int* nl_flag, int nv,
                      int nc, int nz);

// A two-variable, two-row model: min x1^2 + x2 s.t. x1 + x2 >= 1 (row 2 is
// the objective row), indices from `base`.
Model small_nlp(int base);

// One free variable x from `start` and one free nonlinear row
// a (x - target)^2 + d, indices from `base`: with the row as the objective
// the objective list holds only the row's slack.
Model free_quadratic(int base, double start, double a, double target,
                     double d);

// The number of lines that hold `s`, and whether any does.
int count_lines(const std::vector<std::string>& lines, const std::string& s);
bool contains(const std::vector<std::string>& lines, const std::string& s);

// An option file with the given text in the temporary folder, removed with
// the object; give path() to TVIDEF_Optfile.
class OptionFile {
 public:
  explicit OptionFile(const std::string& text);
  ~OptionFile();
  OptionFile(const OptionFile&) = delete;
  OptionFile& operator=(const OptionFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Every (convention, base) pair a host can choose, and its name in traces.
struct HostSetting {
  Conv conv;
  int base;
};
inline const HostSetting kHostSettings[] = {
    {Conv::C, 0}, {Conv::C, 1}, {Conv::Fortran, 0}, {Conv::Fortran, 1}};
std::string describe(const HostSetting& s);

struct MessageCall {
  int screen, doc, status;  // the counts as passed (-1 for a flush request)
};
struct StatusCall {
  int model_status, solver_status, iterations;
  double objective;
};
struct ErrMsgCall {
  int row, col, position;
  std::string text;
};
struct SolutionCall {
  std::vector<double> x, x_marginal, row_value, row_marginal;
  std::vector<int> x_basis, x_status, row_basis, row_status;
};
struct TriOrdCall {
  int mode, type, status, row, col, inf_bnd;
  double value, resid;
};
// One FDInterval call as the library made it.
struct IntervalCall {
  int row = 0, mode = 0, num_var = 0;
  double infinity = 0.0;
  std::vector<double> lo, hi;  // the box, num_var values
  std::vector<int> cols;       // the listed columns
  double g_lo_in = 0.0, g_hi_in = 0.0;  // the presets of the outputs
  std::vector<double> jac_lo_in, jac_hi_in;  // presets at the listed columns
};
struct OptionSetting {  // one answer of the Option callback
  std::string name;
  double real_value = 0.0;
  int int_value = 0;
  int logical_value = 0;
};

// ---- Hessian of the Lagrangian: what 2DLagrSize and 2DLagrStr answer and
// what they were given (registered with enable_hessian below).
struct HessianHost {
  int size = 0;                 // 2DLagrSize: number of elements reported
  int size_nodrv = 0;           // 2DLagrSize: Nodrv it sets
  int size_result = 0;          // 2DLagrSize: its result
  std::vector<int> rows, cols;  // 2DLagrStr: the structure, host numbering
  int str_nodrv = 0;            // 2DLagrStr: Nodrv it sets
  int str_result = 0;           // 2DLagrStr: its result
  // Recorded.
  int size_calls = 0, str_calls = 0;
  int size_in = 0;        // the size 2DLagrSize was given
  int max_mem = -1;       // the limit 2DLagrSize was given
  int str_num_hess = -1;  // the size 2DLagrStr was given
};

// ---- Evaluation: what FDEval, FDEvalIni and FDEvalEnd do wrong on demand
// and what they and Progress were given (registered with enable_evaluation
// below). FDEval may run on several threads: its records are taken under
// `mu`; read them after the solve.
struct FDEvalCall {
  int row = 0, mode = 0, thread = 0, num_jac = 0, ignore_error = 0;
  std::vector<int> cols;  // the column list as given (mode 2)
  bool clean = true;      // mode 2: the Jacobian row was 0 at those columns
};
struct FDEvalIniCall {
  std::vector<int> rows;
  int mode = 0, num_threads = 0, ignore_error = 0;
};
struct ProgressCall {
  std::vector<int> ints;
  std::vector<double> reals;
  std::vector<double> x;  // the point, num_var values
};
struct EvalHost {
  // Faults on demand, by row in the host's numbering.
  std::set<int> value_flag;   // value mode: error flag set
  std::set<int> value_nan;    // value mode: NaN returned
  // Value mode: error flag set where this returns true for (row, x).
  std::function<bool(int row, const double* x)> value_flag_at;
  std::set<int> deriv_flag;   // derivative mode: error flag set
  // Derivative mode: error flag set where this returns true for (row, x).
  std::function<bool(int row, const double* x)> deriv_flag_at;
  std::set<int> deriv_nan;    // derivative mode: first listed element NaN
  std::set<int> deriv_large;  // derivative mode: first listed element 1e30
  std::set<int> deriv_bad_g;  // derivative mode: function value set to NaN
  int ini_errors = 0;         // error count FDEvalIni reports
  int end_errors = 0;         // error count FDEvalEnd reports
  // Recorded.
  std::vector<FDEvalCall> fdeval;
  std::vector<FDEvalIniCall> ini;
  int end_calls = 0;
  std::vector<ProgressCall> progress;
  // FDEval calls that began while another call with the same thread number
  // was running (the host is promised that this never happens).
  int same_number_at_once = 0;
  std::map<int, int> running;  // calls running now, by thread number
  std::mutex mu;
  // Calls of FDEval in `mode`, and the rows they were for, in call order.
  std::vector<int> rows(int mode) const;
  // Thread numbers FDEval was called with.
  std::set<int> threads() const;
};

// ---- Second derivatives: what 2DDirIni, 2DDir, 2DDirEnd, 2DDirLagr and
// 2DLagrVal do wrong on demand and what they were given (registered with
// enable_second below); answers come from Model::hess. 2DDir may run on
// several threads: its records are taken under `mu`.
struct SecondHost {
  // Faults on demand.
  std::set<int> dir_nodrv;   // 2DDir: rows (host numbering) that set NODRV
  std::set<int> dir_nan;     // 2DDir: rows whose first column gets NaN
  std::set<int> dir_fail;    // 2DDir: rows whose call returns 7
  int ini_nodrv = 0, ini_result = 0;
  int end_nodrv = 0, end_result = 0;
  int lagr_nodrv = 0, lagr_result = 0;
  double lagr_first = 0.0;   // nonzero: the first product entry returned
  int val_nodrv = 0, val_result = 0;
  double val_first = 0.0;    // nonzero: the first Hessian value returned
  // Recorded.
  std::vector<std::vector<int>> ini_rows;  // row list of each 2DDirIni call
  std::vector<int> ini_newpt, lagr_newpt, ini_threads;
  std::vector<int> dir_rows;               // rows of the 2DDir calls
  std::set<int> dir_thread_numbers;
  int end_calls = 0, lagr_calls = 0, val_calls = 0;
  std::vector<int> val_rows, val_cols;     // structure 2DLagrVal was given
  std::mutex mu;
};

class TestHost {
 public:
  // A control vector for the given convention and base, every required
  // callback registered, no model sizes yet.
  TestHost(Conv conv, int base);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  int* cv() { return cv_; }
  // Start the control vector afresh with TVIDEF_Ini alone (base and
  // convention undefined) and register the same callbacks again.
  void ini_only();
  Conv conv() const { return conv_; }
  int base() const { return base_; }

  // Set the sizes of the model into the control vector and keep the model
  // for ReadMatrix and FDEval.
  void set_model(const Model& model);
  // Register (or with false unregister) one callback in the host's convention.
  void enable(Cb cb, bool on = true);
  // Make callback `cb` return `result` on its k-th call (1-based); the
  // evaluation callbacks of enable_evaluation count their calls too.
  void fail(Cb cb, int k, int result);
  // Answers the Option callback gives, in order; then a blank name.
  void set_options(std::vector<OptionSetting> options);
  int solve() { return TVI_Solve(cv_); }

  // Recorded calls.
  std::vector<std::string> screen, doc,
      status;  // lines without trailing blanks
  std::vector<MessageCall> message_calls;
  std::vector<StatusCall> statuses;
  std::vector<ErrMsgCall> errmsgs;
  std::vector<IntervalCall> intervals;
  std::vector<SolutionCall> solutions;
  std::vector<TriOrdCall> triords;
  std::map<Cb, int> calls;  // number of calls of each callback
  std::vector<std::string> option_names_offered;
  // Message records its lines inside an unnamed critical section of the
  // host's own, as a host that logs from several threads does.
  bool message_in_critical = false;

  // Every recorded line of one destination joined with newlines.
  static std::string joined(const std::vector<std::string>& lines);

  // Used by the callback functions.
  int next_result(Cb cb);
  void record_lines(int s, int d, int n, const std::vector<std::string>& lines);
  Model model;
  std::vector<OptionSetting> options;
  // Hessian answers and records (enable_hessian).
  HessianHost hessian;
  // Evaluation faults and records (enable_evaluation).
  EvalHost eval;
  // Second-derivative faults and records (enable_second).
  SecondHost second;

 private:
  Conv conv_;
  int base_;
  int* cv_ = nullptr;
  void store_lines(int s, int d, int n, const std::vector<std::string>& lines);
  std::map<Cb, std::pair<int, int>> failures_;
  std::mutex calls_mu_;  // FDEval counts its calls from several threads
  std::map<Cb, bool> enabled_;
};

// The routine the host registers for `cb` in convention `conv` (for tests
// that hand callbacks to a root record directly, with the host as UsrMem).
TVI_Routine host_routine(Conv conv, Cb cb);

// Register 2DLagrStr and 2DLagrVal (and 2DLagrSize when with_size) in the
// host's convention; they answer from h.hessian. Without 2DLagrSize the
// size must be set with TVIDEF_NumHess.
void enable_hessian(TestHost& h, bool with_size);

// Register FDEval (evaluating h.model, then applying the faults of h.eval)
// and Progress, recording into h.eval, in the host's convention; with
// `series` also FDEvalIni and FDEvalEnd. Call after set_model, which
// registers a plain FDEval.
void enable_evaluation(TestHost& h, bool series);

// Register the second-derivative callbacks in the host's convention:
// 2DDirLagr with `lagr`, 2DDirIni, 2DDir and 2DDirEnd with `rows`, and
// 2DLagrVal with `values`; they answer from h.model.hess and h.second.
void enable_second(TestHost& h, bool lagr, bool rows, bool values);

}  // namespace tvtest
