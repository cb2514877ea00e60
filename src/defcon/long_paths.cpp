// Removal of long evaluation paths: the levels of the definitions, and the
// cuts of every chain longer than LimLevel at the definition whose
// elimination creates the most fill, found by a branch-and-bound search over
// the admissible positions of the deepest chain.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "defcon/control.h"
#include "defcon/defcon_state.h"
#include "heap/heap.h"
#include "utilities/clock.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kSyserrLevelRose = 99911;
// Fills beyond this (in single precision) cannot be beaten: the search ends.
constexpr float kFillStop = 8.7622033e18F;
constexpr int32_t kMaxIntervals = 50;

// A stretch of path positions, the counts at its ends that bound the fill
// inside it, and that bound.
struct Interval {
  int32_t low, high;
  int32_t col_low, row_high;  // NzCol at low, NzRow at high
  int64_t bound;
};

}  // namespace

CutSearch largest_fill_search(int32_t v, int32_t w,
                              const std::function<ChainCounts(int32_t)>& evaluate) {
  CutSearch best{0, 0};
  auto consider = [&](int32_t pos) {
    const ChainCounts c = evaluate(pos);
    const int64_t fill = int64_t{c.nz_row} * c.nz_col;
    // Strictly larger: on equal fills the first evaluated stays.
    if (fill > best.fill) best = CutSearch{pos, fill};
    return c;
  };
  // The fill inside (low, high) is at most NzRow(high) * NzCol(low); no
  // position lies strictly inside when high <= low + 1.
  auto make = [](int32_t low, int32_t high, int32_t col_low, int32_t row_high) {
    return Interval{low, high, col_low, row_high,
                    high <= low + 1 ? 0 : int64_t{row_high} * col_low};
  };
  const ChainCounts at_v = consider(v);
  const ChainCounts at_w = consider(w);
  std::vector<Interval> table;
  table.reserve(kMaxIntervals);
  table.push_back(Interval{v, w, at_v.nz_col, at_w.nz_row,
                           int64_t{at_w.nz_row} * at_v.nz_col});
  while (static_cast<float>(best.fill) < kFillStop) {
    // MaxFill * 11 div 10 and * 6 div 5 without the 64-bit overflow.
    const int64_t m = best.fill;
    const int64_t T = m <= 10000 ? m + m / 10 : m + m / 5;
    for (int32_t i = static_cast<int32_t>(table.size()) - 1; i >= 0; --i) {
      if (table[i].bound > T) continue;
      table[i] = table.back();
      table.pop_back();
    }
    if (table.empty()) break;
    size_t big = 0, small = 0;
    for (size_t i = 1; i < table.size(); ++i) {
      if (table[i].bound > table[big].bound) big = i;
      if (table[i].bound < table[small].bound) small = i;
    }
    const Interval split = table[big];
    const int32_t mid = (split.low + split.high) / 2;
    const ChainCounts at_mid = consider(mid);
    table[big] = make(split.low, mid, split.col_low, at_mid.nz_row);
    const Interval upper = make(mid, split.high, at_mid.nz_col, split.row_high);
    // A full table loses the interval of smallest bound to the upper half,
    // even when that is the lower half just written.
    if (table.size() < kMaxIntervals) {
      table.push_back(upper);
    } else {
      table[small] = upper;
    }
  }
  return best;
}

int32_t long_path_limit(int32_t num_def, double defw) {
  const double log2n =
      num_def >= 1 ? std::log(static_cast<double>(num_def)) / std::log(2.0) : 0.0;
  return static_cast<int32_t>(std::max(10.0, std::min(28.0, log2n * defw)));
}

int32_t DefconState::fill_count(int32_t k, bool rows) {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const LogView& removed = tmi_.TPI_F->DefRemoved;
  tpi.NumIndx = 0;
  tpi.NumDefSeen = 0;
  if (rows) {
    controlrowdfsi(tmi_, k, true, removed);
  } else {
    controlcoldfs(tmi_, k, true, removed);
  }
  // Listed items less the definitions entered, the start not listed.
  return tpi.NumIndx - tpi.NumDefSeen + 1;
}

void DefconState::scanrowforlevels(int32_t k) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi_.TPI_F;
  const Talvex_User_Model_F& u = *tmi_.TUM_F;
  int32_t level = 1, prev = 0;
  auto consider = [&](int32_t d) {
    if (d < 1 || d > tpi.NumDef || d == k || pf.DefRemoved(d)) return;
    // The first strictly larger candidate wins: ties keep the earlier one.
    if (pf.Level(d) + 1 > level) {
      level = pf.Level(d) + 1;
      prev = d;
    }
  };
  if (pf.DefRowStart.associated()) {
    // The row's defined columns from its split item list, in row order.
    for (int32_t p = pf.DefRowStart(k); p < pf.DefRowRest(k); ++p)
      consider(pf.DefRowSplit(p) - tpi.NumFulCol);
  } else {
    const int32_t row = pf.Order2Row(tpi.LastFulRow + k);
    for (int32_t p = u.Stlr(row); p < u.Stlr(row + 1); ++p)
      consider(pf.Col2Order(u.Rcnu(p)) - tpi.LastFulCol);
  }
  pf.Level(k) = level;
  pf.PrevCol(k) = prev;
}

void DefconState::removelongpaths() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi_.TPI_F;
  const int32_t nd = tpi.NumDef;
  const double start = tmi_.LODEFC >= 2 ? tvclck(tmi_) : 0.0;

  // 1. The level limit: DEFW times log2 of the block size, within [10, 28].
  LimLevel = long_path_limit(nd, tmi_.DEFW);
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"RemoveLongPaths will use LimLevel=", LimLevel});
  }
  if (nd < 1) return;
  // The block stays as it is until the call ends.
  const DefinitionItems items(tmi_);
  if (!items.ok()) return;

  // 2, 3. Levels in block order, every row using only earlier definitions;
  // the heap by level.
  for (int32_t k = 1; k <= nd; ++k) scanrowforlevels(k);
  for (int32_t k = 1; k <= nd; ++k) pf.Heap2Indx(k) = pf.Indx2Heap(k) = k;
  tpi.HeapSize = nd;
  for (int32_t s = nd / 2; s >= 1; --s) heapiadjust(tmi_, s);
  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"RemoveLongPaths: levels and heap after", tvclck(tmi_) - start,
                    " seconds"});
  }

  const IView& path = pf.PathIndx;
  int64_t TotEval = 0;
  for (;;) {
    // 4. The deepest chain ends in the top of the heap.
    if (tpi.HeapSize < 1) break;
    const int32_t IndxLast = pf.Heap2Indx(1);
    const int32_t MaxLevel = pf.Level(IndxLast);
    if (MaxLevel <= LimLevel) break;
    if (tmi_.LODEFC >= 2) {
      doc_free(tmi_, {"MaxLevel=", MaxLevel, " IndxLast=", IndxLast});
    }
    // 5. The chain, last definition at position MaxLevel.
    path(MaxLevel) = IndxLast;
    for (int32_t c = MaxLevel - 1; c >= 1; --c) path(c) = pf.PrevCol(path(c + 1));
    // 6. The window of cut positions.
    const int32_t ML = MaxLevel, L = LimLevel;
    int32_t v = 0;
    if (ML >= 3 * L) {
      v = std::max(ML / 6, L);
    } else if (ML >= 2 * L) {
      v = (ML - L) / 2;
    } else {
      v = std::max(ML / 6, ML - L);
    }
    const int32_t w = ML + 1 - v;

    // 7. The position of largest fill.
    int32_t NumEval = 0;
    const CutSearch found = largest_fill_search(v, w, [&](int32_t pos) {
      const int32_t k = path(pos);
      pf.NzCol(k) = fill_count(k, false);
      pf.NzRow(k) = fill_count(k, true);
      ++NumEval;
      if (tmi_.LODEFC >= 3) {
        doc_free(tmi_, {"Candidate at", pos, " Indx=", k, " NzRow=", pf.NzRow(k),
                        " NzCol=", pf.NzCol(k),
                        " Fill=", int64_t{pf.NzRow(k)} * pf.NzCol(k)});
      }
      return ChainCounts{pf.NzRow(k), pf.NzCol(k)};
    });
    const int64_t MaxFill = found.fill;
    // No candidate with a positive fill: the middle of the window.
    const int32_t IndxCr = path(found.pos > 0 ? found.pos : (v + w) / 2);
    if (tmi_.LODEFC >= 2) {
      doc_free(tmi_, {"Selected: IndxCr=", IndxCr, " with MaxFill=", MaxFill,
                      " NumEval=", NumEval});
    }

    // 8. The cut, and new levels for the definitions that depend on it, in
    // evaluation order.
    TotEval += NumEval;
    tpi.NumIndx = 0;
    tpi.NumDefSeen = 0;
    controlcoldfs(tmi_, IndxCr, true, pf.DefRemoved);
    if (tmi_.StopLevel > 0) return;
    pf.DefRemoved(IndxCr) = 1;
    tpi.NumRemoved += 1;
    heapiremove(tmi_, IndxCr);
    for (int32_t m = 2; m <= tpi.NumDefSeen; ++m) {
      const int32_t d = finished_definition(tmi_, m);
      const int32_t old_level = pf.Level(d);
      scanrowforlevels(d);
      const int32_t new_level = pf.Level(d);
      if (new_level < old_level) {
        heapiadjust(tmi_, pf.Indx2Heap(d));
      } else if (new_level > old_level) {
        doc_free(tmi_, {"Indx1=", d, " OldLevel=", old_level, " and NewLevel=",
                        new_level});
        tvsyse(tmi_, kSyserrLevelRose, true);
        return;
      }
    }
  }

  // 9.
  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"MaxLevel less than LimLevel. Terminate RemoveLongPaths"});
    doc_free(tmi_, {"Statistics for RemoveLongPaths: NumRemoved=", tpi.NumRemoved,
                    " TotEval=", TotEval, " Time=", tvclck(tmi_) - start});
  }
}

}  // namespace talvex
