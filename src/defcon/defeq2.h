// Two-variable (equivalence) definitions and the membership of defined
// columns: the pair test, the record of a two-variable definition and the
// test whether a defined variable reaches rows in front of the block.
// Internal to src/defcon.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Result of the pair test of one (row, column).
struct Eq2Test {
  // 1: the row ties the column to one other column that got a derived
  // bound from this row; -1: two columns otherwise; 0: one or more than
  // two columns outside the pre-triangle.
  int32_t IsEQ2 = 0;
  int32_t other_col = 0;  // user number of the other column
  int32_t other_ele = 0;  // its column-wise element
  int32_t pivot_pos = 0;  // row-wise position of the column's own element
};

// Test user row `row` with its user column `col` as a two-variable
// definition (reads the orders and the derived bounds).
Eq2Test checkdefeq2(const Talvex_Model_Info& tmi, int32_t row, int32_t col);

// Append the four integers of a two-variable definition to DefEQ2IData
// (the elements are column-wise indices, stored as row-wise positions),
// doubling the array when full; nothing is written when the doubling
// raises the stop level.
void recorddefeq2(Talvex_Model_Info& tmi, int32_t other_col,
                  int32_t defined_col, int32_t pivot_ele, int32_t other_ele);

// true when the defined column of definition k (block position) has an
// element in a row before the block or in the row of a definition flagged
// in DefRemoved.
bool isdefincontrol(const Talvex_Model_Info& tmi, int32_t k);

}  // namespace talvex
