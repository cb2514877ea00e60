// The working state of one call of lufactor, shared by the entry and its
// triangular pre-pass (internal to the factorization module).
#pragma once

#include <cstdint>

#include "lufactor/neighbour_standin.h"
#include "messages/messages.h"

namespace talvex {

struct Talvex_Model_Info;

class LuFactor {
 public:
  explicit LuFactor(Talvex_Model_Info& t) : tmi(t) {}
  // The whole factorization, restarts included.
  void run();
  // Collect the basis and size the files and lists (the steps before the
  // pre-pass); false when the basis is not square or the stop level is set.
  bool prepare();
  // The triangular pre-pass: pivot the column and row singletons, lay out
  // the triangular U rows, the pre-triangular L etas and the bump files.
  void extractbasis();

 private:
  // ---- steps of the entry
  void markowitz_lists();
  bool collect_basis();  // false when the basis is not square
  void first_lists();
  void space_trace();
  bool size_files();     // false when a growth raised the stop level
  void not_square();
  void bump_trace();
  void run_bump();
  bool tolerance_control();  // true: factorize again
  void raise_tolerance(double t);
  void statistics();
  void write_back();
  void clear_singular_list();
  void time_line();
  bool give_up_on_singular() const;

  // ---- steps of the pre-pass
  // Test the triangular pivot of basis-list index k in `row` (kind 0 post-,
  // 1 pre-triangular); elem is its Jacobian position (found for kind 1).
  void test_tr_pivot(int32_t& elem, int32_t row, int32_t k, int32_t pivno,
                     int kind);
  void count_columns(int32_t threads);
  void fill_row_patterns(int32_t threads);
  bool post_triangular();  // false: stopped on a singular pivot
  bool pre_triangular();   // false: stopped on a singular pivot
  void bump_positions();
  int64_t triangular_space();  // returns the number of bump elements
  void triangular_entries();
  void bump_column_space();
  void bump_elements(int64_t bump_elements);
  void file_order();
  // Threads of a per-thread-slice loop: limited by the slices HelpI holds.
  int32_t slice_threads(int64_t work) const;

  Talvex_Model_Info& tmi;
  double clock_start = 0.0;
  int64_t nnz = 0;            // elements of the basic columns
  int32_t num_basic = 0;      // basic columns found
  int32_t zeros_removed = 0;  // Jacobian elements below RTMINA skipped
  int32_t l_entries = 0;      // L entries of the pre-pass
};

}  // namespace talvex
