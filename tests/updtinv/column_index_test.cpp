// The position index of long U columns against a plain search of the column
// file: random files whose entries move, leave and return between look-ups.
#include "updtinv/column_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using talvex::colidx_find;
using talvex::colidx_put;
using talvex::colidx_slot;

// A column file: column c at start[c] with len[c] row indices in ir
// (positions 1-based), free positions 0.
struct ColumnFile {
  std::vector<int32_t> start, len, ir;

  int32_t search(int32_t c, int32_t r) const {
    for (int32_t q = start[c]; q < start[c] + len[c]; ++q)
      if (ir[q - 1] == r) return q;
    return 0;
  }
};

struct IndexCase {
  const char* name;
  int32_t columns, rows, length, slots, steps;
};

class ColumnIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ColumnIndex, GivesThePositionsOfTheSearchWhileEntriesMove) {
  const IndexCase& k = GetParam();
  std::mt19937 rng(91);
  auto below = [&](int32_t n) {
    return static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
  };
  ColumnFile f;
  f.start.assign(k.columns + 1, 0);
  f.len.assign(k.columns + 1, 0);
  // Room for every column twice, so that whole columns can move.
  f.ir.assign(2 * k.columns * k.rows + 1, 0);
  int32_t top = 1;
  for (int32_t c = 1; c <= k.columns; ++c) {
    std::vector<int32_t> rows(k.rows);
    for (int32_t i = 0; i < k.rows; ++i) rows[i] = i + 1;
    std::shuffle(rows.begin(), rows.end(), rng);
    f.start[c] = top;
    f.len[c] = k.length;
    for (int32_t i = 0; i < k.length; ++i) f.ir[top + i - 1] = rows[i];
    top += k.rows;
  }
  std::vector<int32_t> slots(3 * k.slots, 0);
  int32_t used = 0;
  auto enter_column = [&](int32_t c) {
    for (int32_t q = f.start[c]; q < f.start[c] + f.len[c]; ++q)
      if (2 * (used + 1) <= k.slots)
        used += colidx_put(slots.data(), k.slots, c, f.ir[q - 1], q);
  };
  for (int32_t c = 1; c <= k.columns; ++c) enter_column(c);
  int32_t hits = 0, misses = 0;
  for (int32_t step = 0; step < k.steps; ++step) {
    const int32_t c = 1 + below(k.columns);
    const int32_t s = f.start[c];
    switch (below(4)) {
      case 0:  // two entries exchange places (the index is not told)
        if (f.len[c] >= 2) {
          const int32_t a = s + below(f.len[c]), b = s + below(f.len[c]);
          std::swap(f.ir[a - 1], f.ir[b - 1]);
        }
        break;
      case 1:  // the last entry fills a dropped one's place
        if (f.len[c] >= 1) {
          const int32_t q = s + below(f.len[c]), last = s + f.len[c] - 1;
          f.ir[q - 1] = f.ir[last - 1];
          f.ir[last - 1] = 0;
          f.len[c] -= 1;
          if (q != last && 2 * (used + 1) <= k.slots)
            used += colidx_put(slots.data(), k.slots, c, f.ir[q - 1], q);
        }
        break;
      case 2:  // a row not in the column is appended behind it
        if (f.len[c] < k.rows) {
          for (int32_t r = 1 + below(k.rows);; r = r % k.rows + 1) {
            if (f.search(c, r) != 0) continue;
            f.ir[s + f.len[c] - 1] = r;
            f.len[c] += 1;
            break;
          }
        }
        break;
      default: {  // the whole column moves to the top of the file
        if (top + k.rows > static_cast<int32_t>(f.ir.size())) break;
        for (int32_t i = 0; i < f.len[c]; ++i) {
          f.ir[top + i - 1] = f.ir[s + i - 1];
          f.ir[s + i - 1] = 0;
        }
        f.start[c] = top;
        top += k.rows;
        break;
      }
    }
    // Every row of every column: the index gives the search's position or
    // nothing, and once the column is entered again, the position itself.
    const int32_t d = 1 + below(k.columns);
    for (int32_t r = 1; r <= k.rows; ++r) {
      const int32_t want = f.search(d, r);
      const int32_t got = colidx_find(slots.data(), k.slots, f.ir.data(), d, r,
                                      f.start[d], f.len[d]);
      ASSERT_TRUE(got == want || got == 0)
          << "column " << d << " row " << r << " step " << step;
      if (want != 0) (got != 0 ? hits : misses) += 1;
    }
    if (2 * (used + f.len[d]) <= k.slots) {
      enter_column(d);
      for (int32_t r = 1; r <= k.rows; ++r)
        ASSERT_EQ(colidx_find(slots.data(), k.slots, f.ir.data(), d, r,
                              f.start[d], f.len[d]),
                  f.search(d, r))
            << "column " << d << " row " << r << " step " << step;
    }
  }
  // Where the table holds every column, the index answered most look-ups
  // itself; a full table only answers fewer.
  if (2 * k.columns * k.length <= k.slots) {
    EXPECT_GT(hits, misses);
  }
  // A key that was never entered has no slot.
  EXPECT_EQ(colidx_slot(slots.data(), k.slots, k.columns + 1, 1), nullptr);
}

const IndexCase kIndexCases[] = {
    {"FewLongColumns", 4, 300, 200, 4096, 400},
    {"ManyColumns", 60, 80, 70, 16384, 600},
    {"TightTable", 20, 100, 90, 1024, 300},
};
INSTANTIATE_TEST_SUITE_P(Files, ColumnIndex, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
