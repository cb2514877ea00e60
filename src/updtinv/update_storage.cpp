// Row storage of an LU update: a transformed spike row back into the row
// file with the column copy brought up to date, and the compression and
// growth of the row file and of the column copy.
#include <algorithm>
#include <cmath>

#include "invutil/invutil.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "updtinv/column_index.h"
#include "updtinv/update_state.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Columns at least this long are looked up in the position index: shorter
// ones are searched faster than a slot is reached.
constexpr int32_t kIndexedLength = 64;
// Searches of a long column in one update before it enters the index.
constexpr int32_t kSearchesBeforeIndex = 2;
// Largest number of index slots (three integers each).
constexpr int64_t kMaxIndexSlots = int64_t{1} << 28;

// Position of row r among ir(from..to-1), 0 when missing.
int32_t search_column(const int32_t* ir, int32_t from, int32_t to, int32_t r) {
  for (int32_t q = from; q < to; ++q)
    if (ir[q - 1] == r) return q;
  return 0;
}

int64_t power_of_two_at_least(int64_t n) {
  int64_t p = 1024;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

UpdateInverse::~UpdateInverse() {
  if (idx_slots_ != nullptr) release_storage(idx_slots_);
}

int32_t UpdateInverse::find_in_column(int32_t c, int32_t r,
                                      int32_t from_second) {
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const int32_t s = lf.Cstr(c), len = lf.Clen(c);
  if (len < kIndexedLength || from_second != 0)
    return search_column(lf.Ir.base, s + from_second, s + len, r);
  const int32_t q =
      colidx_find(idx_slots_, idx_nslots_, lf.Ir.base, c, r, s, len);
  if (q != 0) return q;
  // A column enters the index at its third search of this update: one
  // entry (column, row 0) counts the searches before.
  int32_t* count = colidx_slot(idx_slots_, idx_nslots_, c, 0);
  if (count != nullptr && count[2] >= kSearchesBeforeIndex)
    return index_column(c, r);
  if (count != nullptr)
    count[2] += 1;
  else if (index_room(1))
    idx_used_ += colidx_put(idx_slots_, idx_nslots_, c, 0, 1);
  return search_column(lf.Ir.base, s, s + len, r);
}

bool UpdateInverse::index_room(int32_t len) {
  if (2 * (static_cast<int64_t>(idx_used_) + len) > idx_nslots_) {
    // Full: grow up to the size of the column file, then start afresh; the
    // columns enter again as they are looked up.
    const int64_t limit =
        std::min(kMaxIndexSlots,
                 power_of_two_at_least(std::max(tmi_.LUF->ColUSpace, 1)));
    const int64_t want = std::min(
        limit, power_of_two_at_least(std::max(4 * static_cast<int64_t>(len),
                                              2 * int64_t{idx_nslots_})));
    if (want > idx_nslots_) {
      // A refused request leaves the index as it was.
      void* block = obtain_storage(tmi_, 3 * want * int64_t{sizeof(int32_t)});
      if (block != nullptr) {
        if (idx_slots_ != nullptr) release_storage(idx_slots_);
        idx_slots_ = static_cast<int32_t*>(block);
        idx_nslots_ = static_cast<int32_t>(want);
      }
    }
    std::fill(idx_slots_, idx_slots_ + 3 * int64_t{idx_nslots_}, 0);
    idx_used_ = 0;
  }
  return 2 * (static_cast<int64_t>(idx_used_) + len) <= idx_nslots_;
}

int32_t UpdateInverse::index_column(int32_t c, int32_t r) {
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const int32_t s = lf.Cstr(c), len = lf.Clen(c);
  const int32_t* ir = lf.Ir.base;
  if (!index_room(len + 1)) return search_column(ir, s, s + len, r);
  // The count of searches stays, so that a moved column enters again at once.
  if (colidx_slot(idx_slots_, idx_nslots_, c, 0) == nullptr)
    idx_used_ +=
        colidx_put(idx_slots_, idx_nslots_, c, 0, kSearchesBeforeIndex);
  int32_t found = 0;
  for (int32_t q = s; q < s + len; ++q) {
    const int32_t row = ir[q - 1];
    if (row == r && found == 0) found = q;
    idx_used_ += colidx_put(idx_slots_, idx_nslots_, c, row, q);
  }
  return found;
}

void UpdateInverse::note_position(int32_t c, int32_t q) {
  const Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  if (lf.Clen(c) < kIndexedLength ||
      2 * (static_cast<int64_t>(idx_used_) + 1) > idx_nslots_)
    return;
  const int32_t* count = colidx_slot(idx_slots_, idx_nslots_, c, 0);
  if (count == nullptr || count[2] < kSearchesBeforeIndex) return;
  idx_used_ += colidx_put(idx_slots_, idx_nslots_, c, lf.Ir(q), q);
}

int32_t UpdateInverse::move_column_down(int32_t c, bool first, int32_t pos,
                                        int32_t len) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  {
    const int32_t cl = tmi_.LUF_F->Clen(c);
    if (luf.ColFileUsed <= cl + 1) {
      if (first)
        trace(0, {"Compressing column structure."});
      else
        trace(0, {"Before Update_CompressColumn. Icol1=", c, " Cl=", cl,
                  " J=", pos, " and Len=", len});
      int32_t failed = 0;
      update_compresscolumn(cl + 1, failed);
      if (failed != 0) {
        mem_fail_ = true;
        return 0;
      }
    }
  }
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const int32_t s = lf.Cstr(c), cl = lf.Clen(c);
  const int32_t start = luf.ColFileUsed - cl - 1;
  const int32_t entries = first ? start + 1 : start;
  for (int32_t k = 0; k < cl; ++k) {
    lf.Ir(entries + k) = lf.Ir(s + k);
    lf.Ucmat(entries + k) = lf.Ucmat(s + k);
    lf.Ir(s + k) = 0;
  }
  lf.Cstr(c) = start;
  luf.ColFileUsed = start;
  return first ? start : start + cl;
}

bool UpdateInverse::column_add_entry(int32_t c, int32_t r, double v, bool first,
                                     int32_t pos, int32_t len) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  const int32_t s = lf.Cstr(c), cl = lf.Clen(c);
  const int32_t end = s + cl - 1;
  const bool below_free = s - 1 >= 1 && lf.Ir(s - 1) == 0;
  const bool above_free = end + 1 <= luf.ColUSpace && lf.Ir(end + 1) == 0;
  int32_t slot = 0;
  if (first ? below_free : (!above_free && below_free)) {
    // The position before the column: the new entry or the moved first one.
    lf.Cstr(c) = s - 1;
    luf.ColFileUsed = std::min(luf.ColFileUsed, s - 1);
    if (first) {
      slot = s - 1;
    } else {
      lf.Ir(s - 1) = lf.Ir(s);
      lf.Ucmat(s - 1) = lf.Ucmat(s);
      slot = s;
      note_position(c, s - 1);
    }
  } else if (above_free) {
    if (first) {
      lf.Ir(end + 1) = lf.Ir(s);
      lf.Ucmat(end + 1) = lf.Ucmat(s);
      slot = s;
      note_position(c, end + 1);
    } else {
      slot = end + 1;
    }
  } else {
    slot = move_column_down(c, first, pos, len);
    if (slot == 0) return false;
  }
  Talvex_LUFactor_F& lg = *tmi_.LUF_F;
  lg.Ir(slot) = r;
  lg.Ucmat(slot) = v;
  lg.Clen(c) += 1;
  note_position(c, slot);
  return true;
}

void UpdateInverse::update_storerow(int32_t row, int32_t col, int32_t len) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  const double tiny = tmi_.RTMINA;
  const int32_t nfill = len - tmi_.LUF_F->Rlen(row);
  // 1. Room for the row: in place when the positions behind it are free.
  for (int attempt = 0;; ++attempt) {
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const int32_t s = lf.Rstr(row), rl = lf.Rlen(row);
    bool stay = static_cast<int64_t>(s) + rl - 1 + nfill < luf.RowUSpace;
    for (int32_t q = s + rl; stay && q < s + rl + nfill; ++q)
      stay = lf.Ic(q) == 0;
    if (stay) break;
    if (rl + nfill < luf.RowFileUsed) {
      for (int32_t q = s; q < s + rl; ++q) lf.Ic(q) = 0;
      luf.RowFileUsed -= rl + nfill;
      lf.Rstr(row) = luf.RowFileUsed;
      break;
    }
    if (attempt > 0) {
      mem_fail_ = true;
      return;
    }
    update_compressrow(rl + nfill);
  }
  // 2. The row from the dense spike row, its pivot first.
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  {
    const int32_t k = std::abs(f.HelpZ(col));
    const int32_t c1 = f.HelpI(1);
    f.HelpI(1) = col;
    f.HelpI(k) = c1;
    if (k != 1) {
      f.HelpZ(c1) = f.HelpZ(c1) < 0 ? -k : k;
      f.HelpZ(col) = f.HelpZ(col) < 0 ? -1 : 1;
    }
  }
  const int32_t s = lf.Rstr(row);
  int32_t written = 0;
  for (int32_t k = 1; k <= len; ++k) {
    const int32_t c = f.HelpI(k);
    const double v = f.WorkZ(c);
    if (std::fabs(v) <= tiny) continue;
    lf.Ic(s + written) = c;
    f.AUrmat(s + written) = v;
    ++written;
  }
  lf.Rlen(row) = written;
  const int32_t ndrop = len - written;
  luf.U_numele += nfill - ndrop;
  for (int32_t q = s + written; q < s + len; ++q) lf.Ic(q) = 0;
  // 3. The pivot column: the row's entry first.
  int32_t col_fills = 0, col_drops = 0;
  if (f.HelpZ(col) < 0) {
    const int32_t q = find_in_column(col, row, 0);
    if (q == 0) {
      doc_free(tmi_,
               {"Irowsp=", row, " not found in Ir between Istr=", lf.Cstr(col),
                " and Iend=", lf.Cstr(col) + lf.Clen(col) - 1});
      pp_int(tmi_, lf.Ir, "LUF_F%Ir", lf.Cstr(col) - 1, lf.Clen(col));
      tvsyse(tmi_, 93, true);
      return;
    }
    const int32_t c0 = lf.Cstr(col);
    lf.Ir(q) = lf.Ir(c0);
    lf.Ucmat(q) = lf.Ucmat(c0);
    lf.Ir(c0) = row;
    lf.Ucmat(c0) = f.WorkZ(col);
    note_position(col, q);
    note_position(col, c0);
  } else {
    if (!column_add_entry(col, row, f.WorkZ(col), true, 1, len)) return;
    ++col_fills;
  }
  {
    Talvex_Internal_Model_F& g = *tmi_.TIM_F;
    g.WorkZ(col) = 0.0;
    g.HelpZ(col) = 0;
  }
  // 4. The other columns of the row.
  for (int32_t k = 2; k <= len; ++k) {
    Talvex_Internal_Model_F& g = *tmi_.TIM_F;
    const int32_t c = g.HelpI(k);
    const int32_t mark = g.HelpZ(c);
    const double v = g.WorkZ(c);
    g.HelpZ(c) = 0;
    g.WorkZ(c) = 0.0;
    if (mark < 0) {
      const int32_t q = find_in_column(c, row, 0);
      if (q == 0) {
        doc_free(tmi_, {"Row", row, " cannot be found in column", c});
        tvsyse(tmi_, 92, true);
        return;
      }
      Talvex_LUFactor_F& lh = *tmi_.LUF_F;
      if (std::fabs(v) > tiny) {
        lh.Ucmat(q) = v;
      } else {
        const int32_t last = lh.Cstr(c) + lh.Clen(c) - 1;
        lh.Ir(q) = lh.Ir(last);
        lh.Ucmat(q) = lh.Ucmat(last);
        lh.Ir(last) = 0;
        lh.Clen(c) -= 1;
        if (q != last) note_position(c, q);
        ++col_drops;
      }
    } else if (std::fabs(v) > tiny) {
      ++col_fills;
      if (!column_add_entry(c, row, v, false, k, len)) {
        // The marks of the columns not yet taken are cleared on the way out.
        Talvex_Internal_Model_F& h = *tmi_.TIM_F;
        for (int32_t j = k + 1; j <= len; ++j) {
          h.HelpZ(h.HelpI(j)) = 0;
          h.WorkZ(h.HelpI(j)) = 0.0;
        }
        return;
      }
    }
  }
  // 5. Both copies gained and lost the same entries.
  if (ndrop + col_fills != col_drops + nfill) {
    doc_free(tmi_, {"Nfill=", nfill, " Ndrop=", ndrop, " Ifill=", col_fills,
                    " Idrop=", col_drops});
    tvsyse(tmi_, 99, true);
  }
}

namespace {

// Squeeze the free positions (index 0) out of used..space of a file of n
// lines (rows or columns) with starts `start` and lengths `len`: everything
// moves to the top in order, the first position of each line found by a tag.
// Returns the number of positions freed at the bottom (given index 0).
int32_t squeeze_file(int32_t* start, const int32_t* len, int32_t n,
                     int32_t* idx, double* val, int32_t used, int32_t space) {
  for (int32_t l = 1; l <= n; ++l) {
    if (len[l - 1] <= 0) continue;
    const int32_t s = start[l - 1];
    start[l - 1] = idx[s - 1];
    idx[s - 1] = -l;
  }
  int32_t shift = 0;
  for (int32_t q = space; q >= used; --q) {
    const int32_t v = idx[q - 1];
    if (v == 0) {
      ++shift;
      continue;
    }
    const int32_t to = q + shift;
    if (v < 0) {
      idx[to - 1] = start[-v - 1];
      start[-v - 1] = to;
    } else {
      idx[to - 1] = v;
    }
    val[to - 1] = val[q - 1];
  }
  for (int32_t q = used; q < used + shift; ++q) idx[q - 1] = 0;
  return shift;
}

// After the occupied part moved up by d from `used`: the d positions freed
// get index 0 and the starts of the lines grow by d.
void lift_lines(int32_t* start, const int32_t* len, int32_t n, int32_t* idx,
                int32_t used, int32_t d) {
  for (int32_t q = used; q < used + d; ++q) idx[q - 1] = 0;
  for (int32_t l = 0; l < n; ++l)
    if (len[l] > 0) start[l] += d;
}

// After a compression: the free room below `used` holds more than `need`
// and more than (f - 1) times the occupied part, so no growth is needed.
bool room_enough(int32_t need, int32_t used, int32_t space, double f) {
  return need < used && static_cast<double>(space - used) * (f - 1.0) < used;
}

// An empty line has no place: its start lies beyond the file, so that its
// next entry puts it below the occupied part.
void park_empty_lines(int32_t* start, const int32_t* len, int32_t n,
                      int32_t space) {
  for (int32_t l = 0; l < n; ++l)
    if (len[l] <= 0) start[l] = space + 1;
}

}  // namespace

void UpdateInverse::update_compressrow(int32_t need) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  const int32_t m = tmi_.TIM->NumRow;
  trace_fmt(0, "('Before compressing row structure. RowFileUsed=',i9)",
            {luf.RowFileUsed});
  {
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const int32_t freed =
        squeeze_file(lf.Rstr.base, lf.Rlen.base, m, lf.Ic.base,
                     tmi_.TIM_F->AUrmat.base, luf.RowFileUsed, luf.RowUSpace);
    luf.RowFileUsed += freed;
    trace_fmt(0,
              "('After compressing row structure. Ndrop=',i9,' RowFileUsed=',"
              "i9)",
              {freed, luf.RowFileUsed});
  }
  // Grow when the room is short or small against the occupied part.
  if (!room_enough(need, luf.RowFileUsed, luf.RowUSpace, tmi_.RVLUFC)) {
    const int32_t space = luf.RowUSpace;
    const int64_t target = 2 * static_cast<int64_t>(space);
    if (sum64({tmi_.LOINVL, tmi_.LOUPDT}) > 1) {
      doc_free(tmi_, {"Increasing Row structure for U-factor Ic and Aurmat "
                      "(eqv Amat) by at least",
                      space});
      doc_free(tmi_, {"Original length Ic=", tmi_.LUF_F->Ic.n,
                      " AUrmat=", tmi_.TIM_F->AUrmat.n});
    }
    const int32_t alloc_ok = tmi_.AllocOK;
    const int32_t mode = tmi_.MemoryMode;
    tmi_.MemoryMode = 2;
    if (target > INT32_MAX) {
      tmi_.AllocOK = 0;
    } else {
      const int32_t ic_len = tmi_.LUF_F->Ic.n;
      if (ic_len < target)
        increase_int(tmi_, luf::Ic, static_cast<int32_t>(target - ic_len));
      const int32_t au_len = tmi_.TIM_F->AUrmat.n;
      if (tmi_.AllocOK != 0 && au_len < target)
        increase_rvec(tmi_, tim::AUrmat, static_cast<int32_t>(target - au_len));
    }
    tmi_.MemoryMode = mode;
    if (tmi_.AllocOK == 0) {
      if (sum64({tmi_.LOINVL, tmi_.LOUPDT}) > 0)
        doc_free(tmi_,
                 {"Memory failure when attempting to increase Ic and Aurmat"});
      // A tolerated failure must not hide one from before.
      tmi_.AllocOK = alloc_ok;
    } else {
      const int32_t grown = std::min(tmi_.LUF_F->Ic.n, tmi_.TIM_F->AUrmat.n);
      const int32_t d = grown - space;
      if (d > 0) {
        move_up_int(tmi_, luf::Ic, luf.RowFileUsed, space, d);
        move_up_rvec(tmi_, tim::AUrmat, luf.RowFileUsed, space, d);
        Talvex_LUFactor_F& lf = *tmi_.LUF_F;
        lift_lines(lf.Rstr.base, lf.Rlen.base, m, lf.Ic.base, luf.RowFileUsed,
                   d);
        luf.RowFileUsed += d;
      }
      luf.RowUSpace = grown;
      if (sum64({tmi_.LOINVL, tmi_.LOUPDT}) > 0)
        doc_fmt(tmi_,
                "('After increasing row structure. RowUSpace=',I9,' and "
                "RowFileUsed=',i9)",
                {luf.RowUSpace, luf.RowFileUsed});
    }
  }
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  park_empty_lines(lf.Rstr.base, lf.Rlen.base, m, luf.RowUSpace);
}

void UpdateInverse::update_compresscolumn(int32_t need, int32_t& fail) {
  Talvex_LUFactor& luf = *tmi_.LUF;
  const int32_t m = tmi_.TIM->NumRow;
  trace_fmt(0, "('Before compressing column structure. ColFileUsed=',i9)",
            {luf.ColFileUsed});
  {
    Talvex_LUFactor_F& lf = *tmi_.LUF_F;
    const int32_t freed =
        squeeze_file(lf.Cstr.base, lf.Clen.base, m, lf.Ir.base, lf.Ucmat.base,
                     luf.ColFileUsed, luf.ColUSpace);
    luf.ColFileUsed += freed;
    trace_fmt(0,
              "('After compressing column structure. Ndrop=',i9,' "
              "ColFileUsed=',i9)",
              {freed, luf.ColFileUsed});
  }
  if (!room_enough(need, luf.ColFileUsed, luf.ColUSpace, tmi_.RVLUFC)) {
    const int32_t space = luf.ColUSpace;
    const int32_t alloc_ok = tmi_.AllocOK;
    const int32_t mode = tmi_.MemoryMode;
    tmi_.MemoryMode = 2;
    if (2 * static_cast<int64_t>(space) > INT32_MAX)
      tmi_.AllocOK = 0;
    else
      increase_coluspace(tmi_, 2 * space, true);
    tmi_.MemoryMode = mode;
    if (tmi_.AllocOK == 0) {
      tmi_.AllocOK = alloc_ok;
    } else {
      const int32_t d = luf.ColUSpace - space;
      if (d > 0) {
        move_up_int(tmi_, luf::Ir, luf.ColFileUsed, space, d);
        move_up_rvec(tmi_, luf::Ucmat, luf.ColFileUsed, space, d);
        Talvex_LUFactor_F& lf = *tmi_.LUF_F;
        lift_lines(lf.Cstr.base, lf.Clen.base, m, lf.Ir.base, luf.ColFileUsed,
                   d);
        luf.ColFileUsed += d;
      }
      trace_fmt(0,
                "('After increase column structure. ColUSpace=',I9,' and "
                "ColFileUsed=',i9)",
                {luf.ColUSpace, luf.ColFileUsed});
    }
  }
  Talvex_LUFactor_F& lf = *tmi_.LUF_F;
  park_empty_lines(lf.Cstr.base, lf.Clen.base, m, luf.ColUSpace);
  if (luf.ColFileUsed <= need) {
    trace(0, {"Insufficient memory after Compressing columns."});
    fail = 1;
  } else {
    fail = 0;
  }
}

}  // namespace talvex
