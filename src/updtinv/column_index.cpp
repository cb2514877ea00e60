// Hash index of row positions in long U columns (see column_index.h).
#include "updtinv/column_index.h"

namespace talvex {

namespace {

// First slot of the probe sequence of (c, r).
int32_t home_slot(int32_t c, int32_t r, int32_t nslots) {
  uint32_t h = static_cast<uint32_t>(c) * 0x9E3779B1u ^
               static_cast<uint32_t>(r) * 0x85EBCA6Bu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<int32_t>(h & static_cast<uint32_t>(nslots - 1));
}

// The slot of (c, r) in a table of nslots slots, null when there is none.
template <class Int>
Int* find_slot(Int* slots, int32_t nslots, int32_t c, int32_t r) {
  if (nslots <= 0) return nullptr;
  const int32_t mask = nslots - 1;
  for (int32_t k = home_slot(c, r, nslots);; k = (k + 1) & mask) {
    Int* s = slots + 3 * static_cast<int64_t>(k);
    if (s[0] == 0) return nullptr;
    if (s[0] == c && s[1] == r) return s;
  }
}

}  // namespace

int32_t colidx_find(const int32_t* slots, int32_t nslots, const int32_t* ir,
                    int32_t c, int32_t r, int32_t start, int32_t len) {
  const int32_t* s = find_slot(slots, nslots, c, r);
  if (s == nullptr) return 0;
  const int32_t q = s[2];
  return q >= start && q < start + len && ir[q - 1] == r ? q : 0;
}

int32_t* colidx_slot(int32_t* slots, int32_t nslots, int32_t c, int32_t r) {
  return find_slot(slots, nslots, c, r);
}

int32_t colidx_put(int32_t* slots, int32_t nslots, int32_t c, int32_t r,
                   int32_t q) {
  const int32_t mask = nslots - 1;
  for (int32_t k = home_slot(c, r, nslots);; k = (k + 1) & mask) {
    int32_t* s = slots + 3 * static_cast<int64_t>(k);
    if (s[0] == 0) {
      s[0] = c;
      s[1] = r;
      s[2] = q;
      return 1;
    }
    if (s[0] == c && s[1] == r) {
      s[2] = q;
      return 0;
    }
  }
}

}  // namespace talvex
