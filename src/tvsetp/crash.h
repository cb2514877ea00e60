// The crash basis: a structurally nonsingular first basis from a bucketed
// bipartite matching of rows and candidate columns (cheap assignment, then
// augmenting paths), completed by slacks; the fixed basis of a square system.
//
// The matching keeps its work data in storage that is idle before the first
// factorization of a model:
//   Basi           IIN%MarkCol  (TotCol)  entry statuses, then candidate flags
//   PivMin         TIM%Rgra     (NumCol)  pivot threshold of each column
//   PostRow        IIN%Clok     (NumRow)  the row is settled
//   accepted rows  LUF%Ir       (entries of the basic structural columns)
//   list start     TIM%Rgin     (NumCol)  first accepted entry of a column
//   list count     TIM%FMPSups  (NumCol)  accepted entries of a column
//   path stack     IIN%Nxtc, IIN%Prvc (NumRow)  column and entry position
//   visited rows   IIN%Nxtr     (NumRow)
//   dead rows      IIN%Prvr     (NumRow)  no augmenting path can pass the row
// Only the bucket lists TIM%PtrStart and TIM%PtrNext are allocated. Basi
// lives across the initial-point adjustment, which must leave MarkCol alone.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Number of crash buckets: int(int(ln(100/RTBND1) + 9) + maxlen + 6 +
// ln(100/RTIPVA)), at least 4 (the at-bound classes of the second pass).
int32_t crash_num_dist(double rtbnd1, double rtipva, int32_t max_col_len);
// A bucket number computed in reals, truncated and clamped to 1..num_dist
// (a NaN gives 1).
int32_t crash_bucket(double v, int32_t num_dist);

class CrashBasis {
 public:
  explicit CrashBasis(Talvex_Model_Info& tmi);

  // The whole crash of the model type (initial_basis).
  void run();

  // Steps that tests drive one by one on a model built by hand.
  // Entry statuses into Basi, Basc := 0, Rwcl := 0, nothing settled; the
  // penalty slacks basic and settled. false when the work storage is short.
  bool start();
  // Square basis of every non-fixed column (excluded column `skip` left
  // out): Basc := 2, the k-th candidate in row k. Returns the candidates.
  int32_t square_basis(int32_t skip);
  // Buckets, thresholds, both matching passes and the slack completion.
  void select_basis();
  // Cbto: the basic columns in increasing order.
  void basis_list();

  int32_t selected() const { return selected_; }
  void set_selected(int32_t s) { selected_ = s; }
  int32_t settled() const { return settled_; }
  int64_t accepted_nz() const { return accepted_; }
  int64_t rejected_nz() const { return rejected_; }
  double tested_nz() const { return tested_; }
  int32_t num_dist() const { return num_dist_; }

 private:
  void trace_timing(const char* format);
  void screen_line(const char* format);
  void residual_trace();
  void statistics();
  bool trace_square();  // the TRACECNS objective; false on a setup error
  void square_branch();
  void quality_simple();
  void quality_heuristic();
  void addcolloop();
  bool cheap_test(int32_t c);
  bool expensive_test(int32_t c);
  void settle(int32_t r, int32_t c);
  void restore_visited(int32_t nvisited);
  void free_work();

  Talvex_Model_Info& tmi_;
  int32_t selected_ = 0;
  int32_t settled_ = 0;
  int64_t accepted_ = 0;
  int64_t rejected_ = 0;
  double tested_ = 0.0;
  int32_t num_dist_ = 0;
  int32_t list_end_ = 0;  // last committed position of the accepted entries
  bool timing_ = false;
  double last_time_ = 0.0;
  // Views of the work data (see the top of this header).
  IView basi_, acc_, start_, count_, stack_col_, stack_pos_, visited_, dead_;
  RView pivmin_;
  LogView settled_row_;
};

}  // namespace talvex
