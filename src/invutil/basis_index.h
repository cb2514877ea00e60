// Inverse position indexes of the basis lists: ColRow(j) is the row of Rwcl
// and ColPos(j) the pivot position of Cbto at which column j was last
// written. A look-up trusts an entry only where the list still holds the
// column there, so a column that leaves a list needs no write of the index.
// The factorization rewrites both lists wholesale and marks the indexes
// stale (ColIndexOK = 0); the next look-up of a list rebuilds its index in
// one pass. The LU update writes list and index together (index_put). The
// checked build compares every look-up with a search of the list.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// list(k) := v and index(v) := k (v outside the index is not indexed).
inline void index_put(const IView& list, const IView& index, int32_t k,
                      int32_t v) {
  list(k) = v;
  if (v >= 1 && v <= index.size()) index(v) = k;
}

// index(list(k)) := k for k = n down to 1, so that of two positions holding
// one value the first is indexed.
void index_rebuild(const IView& list, const IView& index, int32_t n);

// First k in 1..n with list(k) == v, 0 when none: the answer of a search
// when every write of list(1..n) since the last rebuild went through
// index_put and no value is held twice.
int32_t index_find(const IView& list, const IView& index, int32_t n,
                   int32_t v);

// The factorization is about to rewrite Rwcl and Cbto.
void basis_index_stale(Talvex_Model_Info& tmi);
// The first row r with Rwcl(r) == col and the first position p with
// Cbto(p) == col (1..NumRow); 0 when col is not in the list.
int32_t basis_row_of(Talvex_Model_Info& tmi, int32_t col);
int32_t basis_pos_of(Talvex_Model_Info& tmi, int32_t col);

}  // namespace talvex
