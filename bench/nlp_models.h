// The model record of talvex_nlp_bench: bounds, start, rows, the
// column-wise Jacobian pattern and the nonlinear part of each row. Models
// kept in files of their own fill one through their make_ routine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvex_bench {

constexpr double kInf = 1e30;

struct Entry {
  int row;
  double value;
  bool nl;
};

// One element of the lower triangle of a row's Hessian (0-based columns,
// i >= j). A model lists the same elements at every point, zero or not.
struct HessEntry {
  int i, j;
  double value;
};

// A model: bounds, start, rows and the column-wise Jacobian pattern.
struct Bench {
  std::string name;
  int n = 0, m = 0;
  std::vector<double> lo, x0, up;
  std::vector<int> row_type;  // 0 =, 1 >=, 2 <=, 3 free
  std::vector<double> rhs;
  std::vector<std::vector<Entry>> cols;
  int obj_row = -1;  // 0-based, -1: a square system
  // --permute: the model's own number of each row the solve sees (empty:
  // the same numbers); g, dg and hess take the model's number.
  std::vector<int> model_row;
  int mrow(int row) const { return model_row.empty() ? row : model_row[row]; }
  // Nonlinear part of a row and its derivatives (dense by variable, only
  // the nonlinear columns of the row are read).
  double (*g)(const Bench&, int row, const double* x) = nullptr;
  void (*dg)(const Bench&, int row, const double* x, double* jac) = nullptr;
  // The row's Hessian elements at x, appended to out (null: no Hessian).
  void (*hess)(const Bench&, int row, const double* x,
               std::vector<HessEntry>& out) = nullptr;
  // Intervals of a row's nonlinear part (mode 1: into g_lo, g_hi) or of its
  // derivatives at the listed columns (mode 2: into jac_lo, jac_hi, dense
  // by variable) over the box [lo, hi]; a side it cannot bound is left as
  // preset. Null: the model registers no FDInterval.
  void (*interval)(const Bench&, int row, int mode, const double* lo,
                   const double* hi, double inf, double* g_lo, double* g_hi,
                   double* jac_lo, double* jac_hi) = nullptr;
  int k = 0;       // grid side (bratu), controls (control)
  double h = 0.0;  // step
  // Results. FDEval calls are counted per thread, one cache line each, so
  // that the count adds no shared write to the threaded series.
  struct alignas(64) Count {
    long n = 0;
  };
  static constexpr int kCountSlots = 256;
  Count fevals[kCountSlots];
  long total_fevals() const {
    long s = 0;
    for (const Count& c : fevals) s += c.n;
    return s;
  }
  int model_status = 0, solver_status = 0, iterations = 0;
  double objective = 0.0, max_resid = 0.0;
  uint64_t point_hash = 0;  // FNV-1a of the delivered values, bit for bit
  // Options handed over through the Option callback, and the next one.
  std::vector<std::pair<std::string, std::string>> options;
  size_t next_option = 0;
  // Sizes read from the messages of the removed parts (-1: not given).
  int pre_rows = -1, pre_cols = -1, post_rows = -1, post_cols = -1;
  int penalty_rows = -1, penalty_cols = -1, defs = -1;
  double presolve_s = -1.0;  // "Time in the presolve", when traced
  // --rows: the rows re-evaluated at the delivered point.
  bool check_rows = false;
  double row_resid = 0.0, row_objective = 0.0, row_mult_resid = 0.0;
  // The optimality conditions at the delivered point (-1: no point): the
  // largest row or bound violation, the largest error of a delivered
  // reduced cost against c - A'pi from the row marginals, and the largest
  // marginal of the wrong sign, each relative.
  double kkt_viol = -1.0, kkt_dual = -1.0, kkt_sign = -1.0;
};

// Models in files of their own.
void make_pathosc(Bench& b, int size);
void make_boxchain(Bench& b, int size);
void make_freeosc(Bench& b, int size);
void make_torsion(Bench& b, int size);
void make_local(Bench& b, int size);
void make_linchain(Bench& b, int size);
void make_nlchain(Bench& b, int size);
void make_ocp(Bench& b, int size);
void make_block(Bench& b, int size);
void make_corner(Bench& b, int size);
void make_postrows(Bench& b, int size);
// The structured models of the scaling runs (scale_models.cpp).
void make_forcing(Bench& b, int size);
void make_controlnl(Bench& b, int size);
void make_exprows(Bench& b, int size);
void make_staircase(Bench& b, int size);
void make_transport(Bench& b, int size);

// The common start of a model with an objective row: n free columns from
// 0, m equality rows with right-hand side 0 and no entries yet, and row
// obj_row free, the objective. A make_ routine then sets what differs.
void start_model(Bench& b, int n, int m, int obj_row);
// Rows given one entry at a time: add_entry appends (row, value, nl) to
// column col; sort_columns puts every column in row order.
void add_entry(Bench& b, int col, int row, double value, bool nl);
void sort_columns(Bench& b);
// Registers the host's Hessian of the Lagrangian from b.hess (the element
// structure taken at the start point); false when the model has none.
bool enable_hessian(Bench& b, int* cntvec);

}  // namespace talvex_bench
