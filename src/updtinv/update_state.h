// The state of one LU update, shared by the driver, the bump formation and
// singleton reduction, the elimination and the row storage. One object lives
// on the stack of update_inverse; its steps are the member functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model_F;
struct Talvex_Internal_Invers_F;
struct Talvex_LUFactor_F;

// The forward pass of the bump over the pivot order in f: positions
// l0+1..e whose rows are not reached from row r0 (through the row file of
// U, from the leaving position) move in front of the reached ones, which
// follow in their order behind row r0 and column spike (set aside in
// HelpI, Cpnx, Cppr of g). Flags positions in HelpZ (up to e + 1) and uses
// Heap; returns the first position of the bump.
int32_t bump_forward_pass(Talvex_Internal_Model_F& f,
                          Talvex_Internal_Invers_F& g,
                          const Talvex_LUFactor_F& lf, int32_t l0, int32_t e,
                          int32_t r0, int32_t spike);

class UpdateInverse {
 public:
  UpdateInverse(Talvex_Model_Info& tmi, int32_t incoming, int32_t leaving)
      : tmi_(tmi), incoming_(incoming), leaving_(leaving) {}
  ~UpdateInverse();
  UpdateInverse(const UpdateInverse&) = delete;
  UpdateInverse& operator=(const UpdateInverse&) = delete;
  // Carry out the update; the result (0 done, 1 refused).
  int32_t run();

 private:
  // ---- driver (update_inverse.cpp)
  void first_update_cleanup();
  void remove_empty_etas();
  void clear_work_after_failure();
  void removezerosfromu();
  // Drops the small off-pivot entries of U from both copies; their number.
  int32_t remove_small_u(double tiny);
  bool remove_small_l(int32_t* eta_of_row);
  bool find_leaving_position();
  bool remove_old_u_column();
  bool work_vectors_clean();
  int32_t form_spike();
  bool store_spike_column(int32_t n);
  bool store_spike_in_rows(int32_t n, int32_t& last, double& ratio);
  void diagonal_spike();
  void bump_write_back(int32_t from, int32_t to);
  void cleanup();
  void time_line();
  // Trace line of the update (documentation file, LOUPDT > level).
  void trace(int level, std::initializer_list<FmtArg> items);
  void trace_fmt(int level, std::string_view format,
                 std::initializer_list<FmtArg> items);

  // ---- bump formation and singleton reduction (update_bump.cpp)
  void forward_pass(int32_t e);
  void backward_pass(int32_t e);
  void hessenberg_shift();
  void update_columnbumpsingleton();
  void update_rowbumpsingleton();
  // Entries of idx(start..start+len-1) flagged in HelpZ; the last in found.
  int32_t count_flagged(const IView& idx, int32_t start, int32_t len,
                        int32_t& found);
  // The singleton at bump position p, by column (the one flagged row of
  // Cnto(p)) or by row (the one flagged column of Rnto(p)): row r, column
  // c, recorded as the k-th (HelpI(k) := c, Cpnx(k) := r) and unflagged;
  // false when the line holds more or fewer flagged entries than one.
  bool next_singleton(int32_t p, bool by_column, int32_t k, int32_t& r,
                      int32_t& c);
  // The entry of singleton (column c, row r) missing from a copy of U: the
  // trace lines (the span searched when start > 0, dumped when dump is
  // given) and internal error `number`.
  void singleton_missing(int32_t c, int32_t r, const char* copy, int32_t start,
                         int32_t len, const IView* dump, int number);
  // The k singletons found go to the front of the bump (first_ grows) or to
  // its end, the first found last (last_ shrinks); the rest keeps its order.
  void place_singletons(int32_t k, bool at_front);
  // The pivot tests of a singleton (row r, column c); false after setting
  // the flag of the failed test.
  bool singleton_pivot_ok(int32_t r, int32_t c, bool by_column);
  // Largest magnitude in row r other than its first entry.
  double row_max_off_first(int32_t r);
  // Move the entry of column c to the front of row r; false when missing.
  bool row_entry_to_front(int32_t r, int32_t c);
  // Move the entry of row r to the front of column c; false when missing.
  bool column_entry_to_front(int32_t c, int32_t r);

  // ---- elimination (update_elim.cpp)
  void update_elimination();
  void update_getrow(int32_t row, int32_t& len);
  void update_cancel(int32_t s, int32_t c, int32_t& len);
  void update_printurow(int32_t row);
  void update_printspikerow(int32_t row, int32_t len);
  bool add_l_entry(int32_t s, int32_t p, double mult);
  double spike_max_other(int32_t c, int32_t len);

  // ---- row storage and compression (update_storage.cpp)
  void update_storerow(int32_t row, int32_t col, int32_t len);
  void update_compressrow(int32_t need);
  void update_compresscolumn(int32_t need, int32_t& fail);
  // Give column c one more entry (row r, value v) as its first entry
  // (first true) or its last; false after a memory failure.
  bool column_add_entry(int32_t c, int32_t r, double v, bool first, int32_t pos,
                        int32_t len);
  // Move column c below ColFileUsed with one free slot before (first) or
  // after its entries; the slot's position, 0 after a memory failure.
  int32_t move_column_down(int32_t c, bool first, int32_t pos, int32_t len);
  // Index of row r among the entries of column c, 0 when missing; a long
  // column is looked up in the position index.
  int32_t find_in_column(int32_t c, int32_t r, int32_t from_second);
  // Room in the position index for len more slots: grown up to the size of
  // the column file or cleared when full; false when there is none.
  bool index_room(int32_t len);
  // Enter every entry of column c into the position index; the position of
  // row r, 0 when missing.
  int32_t index_column(int32_t c, int32_t r);
  // The entry at position q of column c has moved there: tell the index.
  void note_position(int32_t c, int32_t q);

  Talvex_Model_Info& tmi_;
  const int32_t incoming_;
  const int32_t leaving_;
  double pivmin_ = 0.0;    // smallest acceptable pivot
  double uumax_ = 0.0;     // growth limit
  double ldrop_ = 0.0;     // drop tolerance of multipliers
  int32_t first_ = 0;      // first position of the bump
  int32_t last_ = 0;       // last position of the bump
  int32_t l0_ = 0;         // leaving position
  int32_t r0_ = 0;         // leaving row
  int32_t spike_ = 0;      // U column of the spike (the leaving position's)
  int32_t old_clen_ = 0;   // length of the spike column before the update
  int32_t prev_lrow_ = 0;  // row of the previous L entry of this update
  // The first update's L clean-up waits for the spike's walk over L.
  bool l_pending_ = false;
  // What a refusal leaves in WorkZ and HelpZ: not known (all is cleared),
  // nothing, or flags on the rows and columns of the bump; and in every
  // case the columns HelpI(1..left_listed_) of the spike row.
  enum class Left { unknown, nothing, bump };
  Left left_ = Left::unknown;
  int32_t left_listed_ = 0;
  bool mem_fail_ = false;
  bool u_fail_ = false;
  bool piv_fail_ = false;
  int32_t fail_ = 0;
  double t_last_ = 0.0;  // time of the last time line
  // Position index of the long columns for this update (column_index.h):
  // its slots, their number (a power of two) and the slots in use.
  int32_t* idx_slots_ = nullptr;
  int32_t idx_nslots_ = 0;
  int32_t idx_used_ = 0;
};

}  // namespace talvex
