// Shared test host: a model given in code, recording callbacks in either
// calling convention, and failures on demand.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "talvex.h"

namespace tvtest {

enum class Conv { C, Fortran };

// Callbacks the host can register, record and make fail.
enum class Cb {
  ReadMatrix, FDEvalIni, FDEval, FDEvalEnd, Status, Solution, Message,
  Progress, Option, ErrMsg
};

// A model in the host's own numbering (indices from the host's base).
struct Model {
  int num_var = 0;
  int num_con = 0;
  std::vector<double> lower, initial, upper;  // num_var each
  std::vector<int> var_status;                // num_var
  std::vector<int> row_type;                  // num_con: 0 =, 1 >=, 2 <=, 3 free
  std::vector<double> rhs;                    // num_con
  std::vector<int> row_status;                // num_con
  std::vector<int> col_start;                 // num_var + 1, from the base
  std::vector<int> row_index;                 // num_nz, from the base
  std::vector<double> value;                  // num_nz
  std::vector<int> nl_flag;                   // num_nz: 1 nonlinear
  // Nonlinear part of row `row` (host numbering): value and derivatives.
  std::function<double(int row, const double* x)> g;
  std::function<void(int row, const double* x, const int* cols, int ncols,
                     double* jac)> jac;
  int num_nz() const { return static_cast<int>(row_index.size()); }
  int num_nlnz() const;
};

// A two-variable, two-row model: min x1^2 + x2 s.t. x1 + x2 >= 1 (row 2 is
// the objective row), indices from `base`.
Model small_nlp(int base);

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
struct OptionSetting {  // one answer of the Option callback
  std::string name;
  double real_value = 0.0;
  int int_value = 0;
  int logical_value = 0;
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
  // Make callback `cb` return `result` on its k-th call (1-based).
  void fail(Cb cb, int k, int result);
  // Answers the Option callback gives, in order; then a blank name.
  void set_options(std::vector<OptionSetting> options);
  int solve() { return TVI_Solve(cv_); }

  // Recorded calls.
  std::vector<std::string> screen, doc, status;  // lines without trailing blanks
  std::vector<MessageCall> message_calls;
  std::vector<StatusCall> statuses;
  std::vector<ErrMsgCall> errmsgs;
  std::vector<SolutionCall> solutions;
  std::map<Cb, int> calls;  // number of calls of each callback
  std::vector<std::string> option_names_offered;

  // Every recorded line of one destination joined with newlines.
  static std::string joined(const std::vector<std::string>& lines);

  // Used by the callback functions.
  int next_result(Cb cb);
  void record_lines(int s, int d, int n, const std::vector<std::string>& lines);
  Model model;
  std::vector<OptionSetting> options;

 private:
  Conv conv_;
  int base_;
  int* cv_ = nullptr;
  std::map<Cb, std::pair<int, int>> failures_;
  std::map<Cb, bool> enabled_;
};

}  // namespace tvtest
