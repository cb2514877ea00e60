// Counts of one solve that explain where its time went: kept in the root
// record, read by the benchmark through tveai_counting. Counting never
// changes a result.
#pragma once

#include <cstdint>

namespace talvex {

struct SolveCounters {
  int64_t iterations[4] = {};  // iterations counted in phase 0, 1, 2, 3
  int64_t lu_updates = 0;      // basis changes made by an LU update
  // LU updates refused: memory, growth of U, small pivot, other reasons
  int64_t refused_memory = 0;
  int64_t refused_growth = 0;
  int64_t refused_pivot = 0;
  int64_t refused_other = 0;
  int64_t factorizations = 0;       // factorizations of the basis
  int64_t cg_steps = 0;             // conjugate-gradient steps
  int64_t difference_products = 0;  // Hessian-vector products by differences
};

}  // namespace talvex
