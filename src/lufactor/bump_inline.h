// The bump services that run a few times per element of every pivot: the
// element moves, the count-list links and the long-line tests. They are
// defined here, inline, so that the pivot steps pay no call for them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "lufactor/bump_internal.h"
#include "lufactor/bump_state.h"
#include "lufactor/bump_trace.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void make_row_space_by_moving(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                              int32_t n);
void make_col_space_by_moving(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                              int32_t n);
void rescan_row_for_m(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                      int32_t e, int32_t skip_e, int32_t skip_c);

namespace bumpdetail {

// Remove from a file the element whose place in the other file is o: the
// line's last element fills its slot and, outside the semi-dense phase,
// the last pending element fills the slot the line gave up. `what`,
// `len_name` and `pending_name` label the trace line.
template <class File>
inline void remove_ele(Talvex_Model_Info& tmi, const BumpState& bs, int32_t o,
                       const char* what, const char* len_name,
                       const char* pending_name) {
  IView& len = File::len(tmi);
  IView& pending = File::pending(tmi);
  const int32_t p = File::Other::to_other(tmi)(o);
  const int32_t x = File::Other::index(tmi)(o);
  // Moves change neither lengths nor pending counts: read them once.
  const int32_t n = len(x) - 1;
  len(x) = n;
  const int32_t g = File::start(tmi)(x) + n;
  const int32_t m = pending(x);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, what, x, " from", g, " to", p, len_name, n, pending_name, m);
  if (p != g) move_ele<File>(tmi, g, p);
  if (!bs.Semi_Dense && m >= 1) move_ele<File>(tmi, g + m, g);
}

// A Markowitz count not yet known.
constexpr int32_t kUndefinedCount = 1073741823;  // 2^30 - 1

// Link column j first into the list whose head is `head`, key k.
inline void link_col_first(Talvex_Internal_Invers_F& wf, int32_t& head,
                           int32_t j, int32_t k) {
  const int32_t old = head;
  head = j;
  wf.Nxtc(j) = old;
  wf.Prvc(j) = -k;
  if (old != 0) wf.Prvc(old) = j;
}

// int(x): truncation toward zero of a real position.
inline int32_t trunc_pos(double x) { return static_cast<int32_t>(x); }

// Positions from..to of a file must lie below the U rows and inside the
// column file; a breach is internal error `number` and nothing is written.
inline bool inside_files(Talvex_Model_Info& tmi, const char* what,
                         int32_t index, int64_t to, int number) {
  const int32_t cap = active_capacity(tmi);
  if (to <= cap) [[likely]]
    return true;
  doc_line(tmi, what, index, " would end at", to,
           " ColASpace=", tmi.LUF->ColASpace,
           " U_elefirst=", tmi.LUF->U_elefirst);
  fail(tmi, number);
  return false;
}

// Free room behind row or column i: up to the next one in file order, or
// for the last one up to the U rows and the end of the column file.
template <class File>
inline int32_t extra(const Talvex_Model_Info& tmi, const BumpState& bs,
                     int32_t i) {
  const Talvex_LUFactor& lu = *tmi.LUF;
  const int32_t next = File::next(tmi)(i);
  const int32_t end = next != 0 ? File::start(tmi)(next)
                                : std::min(lu.U_elefirst, lu.ColASpace + 1);
  return end - File::start(tmi)(i) - File::span(tmi, bs, i);
}

// Reserve n empty slots directly behind the span of row or column i (p
// pending elements); the last one of its file keeps its share of room.
template <class File>
inline void reserve_behind(Talvex_Model_Info& tmi, int32_t i, int32_t n,
                           int32_t p, const char* what, int number) {
  IView& len = File::len(tmi);
  IView& index = File::index(tmi);
  const int32_t from = File::start(tmi)(i) + len(i) + p;
  if (!inside_files(tmi, what, i, static_cast<int64_t>(from) + n - 1, number))
    return;
  // One slot is the common case: a store, not a call to a block fill.
  if (n == 1) {
    index(from) = 0;
  } else {
    for (int32_t q = from; q < from + n; ++q) index(q) = 0;
  }
  len(i) += n;
  if (i == File::last(tmi))
    File::used(tmi) =
        trunc_pos(File::start(tmi)(i) - 1 + tmi.RVLUFC * (len(i) + p));
}

}  // namespace bumpdetail

// Remove the element at row-file position q from its column only.
inline void remove_ele_from_col(Talvex_Model_Info& tmi, BumpState& bs,
                                int32_t q) {
  bumpdetail::remove_ele<bumpdetail::ColFile>(
      tmi, bs, q, "Remove_ele_from_col: Icol=", " Clen=", " Mcex=");
}

// Remove the element at column-file position p from its row only.
inline void remove_ele_from_row(Talvex_Model_Info& tmi, BumpState& bs,
                                int32_t p) {
  bumpdetail::remove_ele<bumpdetail::RowFile>(
      tmi, bs, p, "Remove_ele_from_row: Irow=", " Rlen=", " Mrex=");
}

// Store element (i, j, v) behind row i and column j: regular when merged,
// else pending. Room must have been reserved.
inline void store_ele_in_both(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                              int32_t j, double v, bool merged) {
  using bumpdetail::ColFile;
  using bumpdetail::RowFile;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  int32_t g = 0;
  int32_t h = 0;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Store_ele_in_both: Irow=", i, " Icol=", j, " Value=", v,
             " Merged=", merged);
  if (merged) {
    g = lf.Cstr(j) + lf.Clen(j);
    h = lf.Rstr(i) + lf.Rlen(i);
    if (!bs.Semi_Dense) {
      const int32_t mr = wf.Mrex(i);
      const int32_t mc = wf.Mcex(j);
      if (mr >= 1 && mc >= 1) [[unlikely]] {
        bumpdetail::fail(tmi, 2025);
        return;
      }
      // A pending element in the way moves behind the pending block.
      if (mr >= 1) bumpdetail::move_ele<RowFile>(tmi, h, h + mr);
      if (mc >= 1) bumpdetail::move_ele<ColFile>(tmi, g, g + mc);
    }
    lf.Clen(j) += 1;
    lf.Rlen(i) += 1;
  } else {
    g = lf.Cstr(j) + lf.Clen(j) + wf.Mcex(j);
    h = lf.Rstr(i) + lf.Rlen(i) + wf.Mrex(i);
    wf.Mcex(j) += 1;
    wf.Mrex(i) += 1;
    wf.Clok(j) = 0;
  }
  lf.Ir(g) = i;
  tmi.TIM_F->AUrmat(g) = v;
  lf.Ic(h) = j;
  wf.C2rp(g) = h;
  wf.R2cp(h) = g;
}

// File column j first in the count list of count k (k = 0: zero-count list).
inline void store_col_in_c_list(Talvex_Model_Info& tmi, BumpState& bs,
                                int32_t j, int32_t k) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Store_col_in_c_list: Icol=", j, " ncnt=", k);
  if (k == 0) {
    bumpdetail::link_col_first(wf, bs.Ptr_Zero_Cols, j, 0);
    if (wf.Mcex(j) > 0) {
      doc_line(tmi, "Store_Col_in_C_List with Ncnt=0 but Mcex=", wf.Mcex(j));
      bumpdetail::fail(tmi, 80199);
    }
    return;
  }
  bumpdetail::link_col_first(wf, wf.Stcc(k), j, k);
  if (k < bs.MIN_CC_List) {
    bs.MIN_CC_List = k;
    if (bs.Searching) bs.List_Lowered = true;
  }
}

// File row i first in the count list of count k (k = 0: zero-count list).
inline void store_row_in_c_list(Talvex_Model_Info& tmi, BumpState& bs,
                                int32_t i, int32_t k) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Store_row_in_c_list: Irow=", i, " ncnt=", k);
  int32_t& head = k == 0 ? bs.Ptr_Zero_Rows : wf.Stcr(k);
  const int32_t old = head;
  head = i;
  wf.Nxtr(i) = old;
  wf.Prvr(i) = -k;
  if (old != 0) wf.Prvr(old) = i;
  if (k == 0) {
    if (!bs.Semi_Dense && wf.Mrex(i) != 0) {
      doc_line(tmi, "Store_Row_in_C_List with Irow=", i, " Ncnt=", k,
               " and Mrex=", wf.Mrex(i));
      bumpdetail::fail(tmi, 80210);
    }
    return;
  }
  if (k < bs.MIN_RC_List) {
    bs.MIN_RC_List = k;
    if (bs.Searching) bs.List_Lowered = true;
  }
}

// Unlink column j from whichever list holds it.
inline void remove_col_from_list(Talvex_Model_Info& tmi, BumpState& bs,
                                 int32_t j) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t nxt = wf.Nxtc(j);
  const int32_t prv = wf.Prvc(j);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Remove_col_from_list: Icol=", j, " nxt=", nxt, " Prv=", prv,
             " Ma=", wf.Mact(j));
  wf.Nxtc(j) = 0;
  wf.Prvc(j) = 0;
  const int32_t m = bs.Semi_Dense ? 0 : wf.Mact(j);
  if (m >= 1) {
    wf.Mact(j) = 0;
    bs.Count_Mark_Col -= 1;
    if (prv < 1) {
      wf.Stmc(m) = nxt;
      if (prv != -m) {
        doc_line(tmi, "Remove_col_from_list. Icol=", j, " M=", m, " Prv=", prv);
        bumpdetail::fail(tmi, 88106);
        return;
      }
    } else {
      wf.Nxtc(prv) = nxt;
    }
  } else if (prv >= 1) {
    wf.Nxtc(prv) = nxt;
  } else if (prv < 0) {
    wf.Stcc(-prv) = nxt;
  } else {
    bs.Ptr_Zero_Cols = nxt;
  }
  if (nxt != 0) wf.Prvc(nxt) = prv;
}

// Unlink row i from whichever list holds it.
inline void remove_row_from_list(Talvex_Model_Info& tmi, BumpState& bs,
                                 int32_t i) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t nxt = wf.Nxtr(i);
  const int32_t prv = wf.Prvr(i);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Remove_row_from_list: Irow=", i, " nxt=", nxt, " Prv=", prv,
             " Mrow=", wf.Mrow(i));
  wf.Nxtr(i) = 0;
  wf.Prvr(i) = 0;
  const int32_t mrow = bs.Semi_Dense ? 0 : wf.Mrow(i);
  if (mrow >= 1) {
    wf.Mrow(i) = 0;
    bs.Count_Mark_Row -= 1;
    if (prv < 1) {
      bs.Ptr_M_Rows = nxt;
      if (prv != -1) {
        doc_line(tmi, "Remove_Row_From_List: Irow=", i, " Mrow=", mrow,
                 " and Prev=", prv);
        bumpdetail::fail(tmi, 88109);
        return;
      }
    } else {
      wf.Nxtr(prv) = nxt;
    }
  } else if (prv >= 1) {
    wf.Nxtr(prv) = nxt;
  } else if (prv < 0) {
    wf.Stcr(-prv) = nxt;
  } else {
    bs.Ptr_Zero_Rows = nxt;
  }
  if (nxt != 0) wf.Prvr(nxt) = prv;
}

// File column j first in the Markowitz list for count m; m returns the key.
inline void store_col_in_m_list(Talvex_Model_Info& tmi, BumpState& bs,
                                int32_t j, int32_t& m) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const Talvex_Internal_Inversion& w = *tmi.IIN;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Store_col_in_m_list: Icol=", j, " M=", m);
  if (m < 1) {
    doc_line(tmi, "Attempting to store an M-column with M=0. Column=", j);
    bumpdetail::fail(tmi, 2027);
    return;
  }
  bs.Count_Mark_Col += 1;
  bs.Num_Revise += 1;
  int32_t key = m;
  if (m == bumpdetail::kUndefinedCount || m == w.MarkBad) {
    key = w.MarkBad;
  } else if (m >= w.MarkLarge) {
    key = w.MarkLarge;
  } else {
    // Below MarkLarge a key is a multiple of Clen - 1; a column of one
    // element has no divisor and is reported the same way.
    const int32_t c1 = tmi.LUF_F->Clen(j) - 1;
    if (c1 < 1 || m % c1 != 0) [[unlikely]] {
      doc_line(tmi, "**** Illegal M-Clen pair in column", j, ": Mbst=", m,
               " Clen=", tmi.LUF_F->Clen(j));
      if (tmi.ATHOME != 0) bumpdetail::fail(tmi, 27777);
    }
  }
  m = key;
  if (key < bs.Min_M_InList) {
    if (bs.Searching) bs.List_Lowered = true;
    bs.Min_M_InList = key;
  }
  wf.Mact(j) = key;
  bumpdetail::link_col_first(wf, wf.Stmc(key), j, key);
}

// Take column j, the head of count list k, out of that list.
inline void remove_col_from_c_head(Talvex_Model_Info& tmi, BumpState& bs,
                                   int32_t j, int32_t k) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Remove_col_from_c_head: Icol=", j, " ncnt=", k);
  if (k < 1) {
    doc_line(tmi, "Remove_Col_from_C_Head(", j, ",", k,
             "). Count = 0 is wrong");
    bumpdetail::fail(tmi, 88107);
    return;
  }
  const bool head_ok = wf.Stcc(k) == j;
  const bool prv_ok = wf.Prvc(j) == -k;
  if (!head_ok)
    doc_line(tmi, "Remove_Col_from_C_Head(", j, ",", k, "). Stcc=", wf.Stcc(k));
  if (!prv_ok)
    doc_line(tmi, "Remove_Col_from_C_Head(", j, ",", k, "). Prvc=", wf.Prvc(j));
  if (!head_ok || !prv_ok) {
    bumpdetail::fail(tmi, 88107);
    return;
  }
  const int32_t h = wf.Nxtc(j);
  wf.Nxtc(j) = 0;
  wf.Prvc(j) = 0;
  wf.Stcc(k) = h;
  if (h != 0) wf.Prvc(h) = -k;
}

// Take column j, the head of Markowitz list m, out of that list.
inline void remove_col_from_m_head(Talvex_Model_Info& tmi, BumpState& bs,
                                   int32_t j, int32_t m) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  bool ok = true;
  if (wf.Mact(j) != m) {
    doc_line(tmi, "Error in Remove_Col_From_M_Head. Icol=", j, " M=", m,
             " but, Mact=", wf.Mact(j));
    ok = false;
  }
  if (wf.Stmc(m) != j) {
    doc_line(tmi, "Remove_Row_from_M_Head(", j, ",", m, "). Stmc=", wf.Stmc(m));
    ok = false;
  }
  if (wf.Prvc(j) != -m) {
    doc_line(tmi, "Remove_Row_from_M_Head(", j, ",", m, "). Prvc=", wf.Prvc(j));
    ok = false;
  }
  if (!ok) {
    bumpdetail::fail(tmi, 88108);
    return;
  }
  bs.Count_Mark_Col -= 1;
  wf.Mact(j) = 0;
  wf.Mlow(j) = 0;
  const int32_t h = wf.Nxtc(j);
  wf.Nxtc(j) = 0;
  wf.Prvc(j) = 0;
  wf.Stmc(m) = h;
  if (h != 0) wf.Prvc(h) = -m;
}

// Unfile and file again under count k (one call for the frequent move).
inline void move_col_to_c_list(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                               int32_t k) {
  remove_col_from_list(tmi, bs, j);
  store_col_in_c_list(tmi, bs, j, k);
}

inline void move_row_to_c_list(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                               int32_t k) {
  remove_row_from_list(tmi, bs, i);
  store_row_in_c_list(tmi, bs, i, k);
}

// Refile column j after a pivot changed it from count ocnt; rlmin is the
// smallest new count among the pivot's rows (NumRow + 1 when none).
inline void update_col_info(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                            int32_t ocnt, int32_t rlmin) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t c = tmi.LUF_F->Clen(j);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Update_Col_Info: Icol=", j, " Clen=", c,
             " Mcex=", wf.Mcex(j), "Mact=", wf.Mact(j), " Mlow=", wf.Mlow(j),
             " Rlmin=", rlmin, " Ocnt=", ocnt);
  if (bs.Semi_Dense) {
    wf.Mact(j) = 0;
    wf.Mlow(j) = 0;
    if (c != ocnt) {
      move_col_to_c_list(tmi, bs, j, c);
      bs.MaxDecC = std::max(bs.MaxDecC, ocnt - c);
    }
    return;
  }
  if (c >= 2 && wf.Mact(j) < 1) {
    if (c != ocnt) {
      move_col_to_c_list(tmi, bs, j, c);
    }
    return;
  }
  if (c >= 2 && rlmin >= 2) {
    const Talvex_Internal_Inversion& w = *tmi.IIN;
    // A column of a Markowitz list had at least two elements. The keys and
    // the divisor fit in 32 bits: divide there (a 64-bit divide is slower).
    const int32_t div = std::max(ocnt - 1, 1);
    wf.Mlow(j) = bumpdetail::mark_product(
        tmi, std::min<int64_t>(rlmin - 1, wf.Mlow(j) / div), c - 1);
    int32_t next = 0;
    if (wf.Clok(j) != 0) {
      if (wf.Mact(j) == w.MarkBad) return;
      next = bumpdetail::mark_product(
          tmi, c - 1, std::min<int64_t>(rlmin - 1, wf.Mact(j) / div));
      if (wf.Mact(j) == w.MarkLarge) next = std::max(next, wf.Mlow(j));
    } else {
      next = wf.Mlow(j);
    }
    if (next != wf.Mact(j)) {
      remove_col_from_list(tmi, bs, j);
      store_col_in_m_list(tmi, bs, j, next);
    }
    return;
  }
  if (c == 0 && wf.Mcex(j) >= 1) {
    wf.Mlow(j) = 0;
    return;
  }
  move_col_to_c_list(tmi, bs, j, c);
  wf.Mlow(j) = 0;
}

// Mark Clmx(j) as stale and refile j under its lower bound; clength is the
// count of j before the coming update.
inline void clear_clok(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                       int32_t clength) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  IView& clen = tmi.LUF_F->Clen;
  wf.Clok(j) = 0;
  if (bs.Semi_Dense || wf.Mact(j) < 1) return;
  const int32_t mact = wf.Mact(j);
  const int32_t mlow = wf.Mlow(j);
  // Refile under the lower bound, filed with the count before the update;
  // a bound of 0 or a column of fewer than two elements goes to a count
  // list (no Markowitz key exists for it).
  auto refile = [&]() {
    remove_col_from_list(tmi, bs, j);
    if (mlow == 0 || clength < 2) {
      store_col_in_c_list(tmi, bs, j, clength);
      return;
    }
    const int32_t saved = clen(j);
    clen(j) = clength;
    int32_t key = mlow;
    store_col_in_m_list(tmi, bs, j, key);
    clen(j) = saved;
  };
  if (mact >= tmi.IIN->MarkLarge) {
    if (mlow >= tmi.IIN->MarkLarge) return;
    refile();
    return;
  }
  if (mact == mlow) return;
  if (mact < mlow) {
    doc_line(tmi, "CLEAR_Clok(", j, ") at B with Mact=", mact, " Mlow=", mlow,
             " and Clength=", clength);
    doc_line(tmi, "Mact is less than Mlow. STOP.");
    bumpdetail::fail(tmi, 2026);
    return;
  }
  refile();
}

// Refile row i after a pivot changed it from count ocnt; skip_e elements
// just appended and column skip_c (0: none) are not examined.
inline void update_row_info(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                            int32_t ocnt, int32_t skip_e, int32_t skip_c) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t c = tmi.LUF_F->Rlen(i);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Update_Row_Info: Irow=", i, " Rlen=", c,
             " Mrow=", wf.Mrow(i), " Ocnt=", ocnt);
  if (bs.Semi_Dense) {
    wf.Mrow(i) = 0;
    wf.Mrex(i) = 0;
    if (c != ocnt) bs.MaxDecR = std::max(bs.MaxDecR, ocnt - c);
    return;
  }
  if (c <= 1) {
    if (wf.Mrow(i) != 0 || c != ocnt) {
      move_row_to_c_list(tmi, bs, i, c);
    }
    return;
  }
  if (wf.Mrow(i) == 0 || c >= ocnt) return;
  rescan_row_for_m(tmi, bs, i, c - 1, skip_e, skip_c);
}

// Free positions behind row i / column j.
inline int32_t row_extra(Talvex_Model_Info& tmi, const BumpState& bs,
                         int32_t i) {
  return bumpdetail::extra<bumpdetail::RowFile>(tmi, bs, i);
}

inline int32_t col_extra(Talvex_Model_Info& tmi, const BumpState& bs,
                         int32_t j) {
  return bumpdetail::extra<bumpdetail::ColFile>(tmi, bs, j);
}

// Reserve n empty slots behind row i / column j (counted in Rlen / Clen);
// only when the room behind is short does a line move or a file compress.
inline void make_row_space(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                           int32_t n) {
  if (row_extra(tmi, bs, i) < n) {
    make_row_space_by_moving(tmi, bs, i, n);
    return;
  }
  const int32_t p = bs.Semi_Dense ? 0 : tmi.IIN_F->Mrex(i);
  bumpdetail::reserve_behind<bumpdetail::RowFile>(tmi, i, n, p,
                                                  "Make_Row_Space: row", 2028);
}

inline void make_col_space(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                           int32_t n) {
  if (col_extra(tmi, bs, j) < n) {
    make_col_space_by_moving(tmi, bs, j, n);
    return;
  }
  bumpdetail::reserve_behind<bumpdetail::ColFile>(
      tmi, j, n, tmi.IIN_F->Mcex(j), "Make_Col_Space: column", 2037);
}

// Fill of row i / column j goes in as pending elements.
inline bool long_row(Talvex_Model_Info& tmi, const BumpState& bs, int32_t i) {
  if (bs.Semi_Dense) return false;
  if (tmi.IIN_F->Mrex(i) >= 1) return true;
  const int32_t len = tmi.LUF_F->Rlen(i);
  if (len <= bs.Length_Lim ||
      static_cast<float>(len) <= 1.2f * static_cast<float>(bs.Len_Piv_Row))
    return false;
  return row_extra(tmi, bs, i) > std::min(bs.Len_Piv_Row - 1, bs.Extra_Crit);
}

inline bool long_col(Talvex_Model_Info& tmi, const BumpState& bs, int32_t j) {
  if (bs.Semi_Dense) return false;
  if (tmi.IIN_F->Mcex(j) >= 1) return true;
  const int64_t len = tmi.LUF_F->Clen(j);
  // Most columns are short: that test comes first, as it decides at once.
  if (len <= bs.Length_Lim) return false;
  const int64_t mlow = tmi.IIN_F->Mlow(j);
  const bool bound_ok = mlow < 1 || (len - 2) * mlow >= (len - 1) * bs.MarkBest;
  return bound_ok &&
         static_cast<float>(len) > 1.2f * static_cast<float>(bs.Len_Piv_Col) &&
         col_extra(tmi, bs, j) > std::min(bs.Extra_Crit, bs.Len_Piv_Col - 1);
}

}  // namespace talvex
