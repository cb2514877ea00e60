// Element moves of the factor files: storing and removing single elements,
// unlinking rows and columns from the file order, the pivot row to U and
// the pivot column to L, and the merge of pending elements.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_trace.h"
#include "utilities/dumps.h"

namespace talvex {

using namespace bumpdetail;

namespace {

// Room that a row or column of s elements keeps behind its start when it
// is the last one of its file.
int64_t room_of(const Talvex_Model_Info& tmi, int64_t s) {
  // The room is at least one slot more than s. With RVLUFC at 1.5, ten elements get 15 slots,
  // while one element gets 2 because the product truncates to 1.
  return std::max<int64_t>(s + 1, static_cast<int64_t>(s * tmi.RVLUFC));
}

// Indx must be clean before and after a merge (checked with Dump_Pivot).
bool indx_clean(Talvex_Model_Info& tmi, const char* lead, int number) {
  // Indx maps a row or column to a file position during a merge. Positions count from 1, so 0
  // means "not present", and a leftover entry would make the next merge take an element for a
  // duplicate. Each bad entry is printed before the single failure is raised.
  const IView& indx = tmi.IIN_F->Indx;
  bool clean = true;
  for (int32_t k = 1; k <= std::min(tmi.TIM->NumRow, indx.n); ++k) {
    if (indx(k) != 0) {
      doc_line(tmi, lead, k, ")=", indx(k));
      clean = false;
    }
  }
  if (!clean) fail(tmi, number);
  return clean;
}

// Refile column c after one of its pending elements became regular or one
// of its elements was dropped: Markowitz keys scale from old_c1 = the old
// Clen - 1 to the new Clen - 1 (division first).
void refile_col_rescaled(Talvex_Model_Info& tmi, BumpState& bs, int32_t c,
                         int32_t old_c1, bool to_count_list) {
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t len = tmi.LUF_F->Clen(c);
  // A column filed by its count needs no scaling. It goes straight back under its new length, and
  // Mlow stays as it was.
  if (to_count_list) {
    remove_col_from_list(tmi, bs, c);
    store_col_in_c_list(tmi, bs, c, len);
    return;
  }
  // old_c1 can be 0 or -1 when the column had at most one regular element, so the divisor is held
  // at 1 or more.
  const int64_t div = std::max(old_c1, 1);
  // With Mlow at 12, an old length of 4 and a new length of 3, mark_product is handed 12 / 3 = 4
  // and 2.
  wf.Mlow(c) = mark_product(tmi, wf.Mlow(c) / div, len - 1);
  // A column whose Mact lies at or above MarkBad - 1 stays in the list where it is; only its Mlow
  // is rescaled.
  if (wf.Mact(c) < tmi.IIN->MarkBad - 1) {
    int32_t key = mark_product(tmi, wf.Mact(c) / div, len - 1);
    remove_col_from_list(tmi, bs, c);
    if (key >= 1) {
      store_col_in_m_list(tmi, bs, c, key);
    } else {
      store_col_in_c_list(tmi, bs, c, len);
    }
  }
}

// Call this after Rlen has changed, since the row is filed under the length it has at that moment.
void refile_row(Talvex_Model_Info& tmi, BumpState& bs, int32_t r) {
  remove_row_from_list(tmi, bs, r);
  store_row_in_c_list(tmi, bs, r, tmi.LUF_F->Rlen(r));
}

}  // namespace

// ---- storing and removing

void remove_ele_from_both(Talvex_Model_Info& tmi, BumpState& bs, int32_t p) {
  // Here p is a position in the column file, and C2rp gives the matching position in the row file.
  // In each file the last regular element fills the hole, so the regular part stays contiguous.
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  tmi.IIN->RowFill -= 1;
  const int32_t q = wf.C2rp(p);
  const int32_t j = lf.Ic(q);
  const int32_t i = lf.Ir(p);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Remove_ele_from_both: Irow=", i, " Icol=", j, " I=", p,
             " J=", q, " Rlen=", lf.Rlen(i), " Clen=", lf.Clen(j));
  lf.Rlen(i) -= 1;
  const int32_t g = lf.Rstr(i) + lf.Rlen(i);
  if (q != g) move_ele<RowFile>(tmi, g, q);
  lf.Clen(j) -= 1;
  const int32_t m = lf.Cstr(j) + lf.Clen(j);
  if (p != m) move_ele<ColFile>(tmi, m, p);
  // The pending parts are left out of account in semi-dense mode, just as remove_from_position
  // ignores them when it measures a line.
  if (bs.Semi_Dense) return;
  // Dropping a regular element leaves slot g empty between the regular and the pending part. The
  // last pending element closes it: with g = 12 and Mrex = 2 the pending ones sit at 13 and 14,
  // and 14 moves to 12.
  if (wf.Mrex(i) >= 1) move_ele<RowFile>(tmi, g + wf.Mrex(i), g);
  if (wf.Mcex(j) >= 1) move_ele<ColFile>(tmi, m + wf.Mcex(j), m);
}

// ---- file order

namespace {

// Unlink row or column i from the order of its file; when it was the last
// one, the file ends behind the new last one with its share of room.
template <class File>
void remove_from_position(Talvex_Model_Info& tmi, const BumpState& bs,
                          int32_t i) {
  // The order is a doubly linked list in which 0 means no neighbour. The links of i itself are not
  // reset, and its elements stay in the arrays, so callers can still read them after unlinking.
  IView& prev = File::prev(tmi);
  const int32_t r = prev(i);
  const int32_t n = File::next(tmi)(i);
  if (r == 0) {
    File::first(tmi) = n;
    if (n == 0) {
      File::last(tmi) = 0;
      return;
    }
  } else {
    File::next(tmi)(r) = n;
    if (n == 0) {
      File::last(tmi) = r;
      const int64_t s =
          File::len(tmi)(r) + (bs.Semi_Dense ? 0 : File::pending(tmi)(r));
      // The end is computed from the new last line r. If it starts at 101 and its s elements have
      // a room of 15, the file ends at 115.
      const int64_t end = File::start(tmi)(r) - 1 + room_of(tmi, s);
      int32_t& used = File::used(tmi);
      // The minimum lets the used length shrink but never grow, even if the room of r would reach
      // past the present end.
      used = static_cast<int32_t>(std::min<int64_t>(used, end));
      return;
    }
  }
  // Only reached with n nonzero, because both branches above return when i was the last line.
  prev(n) = r;
}

}  // namespace

void remove_row_from_position(Talvex_Model_Info& tmi, BumpState& bs,
                              int32_t i) {
  remove_from_position<RowFile>(tmi, bs, i);
}

void remove_col_from_position(Talvex_Model_Info& tmi, BumpState& bs,
                              int32_t j) {
  remove_from_position<ColFile>(tmi, bs, j);
}

// ---- pivot row to U, pivot column to L

namespace {

// The pivot column is missing from the pivot row that starts at s.
[[gnu::noinline, gnu::cold]] void pivot_col_not_found(Talvex_Model_Info& tmi,
                                                      const BumpState& bs,
                                                      int32_t s) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t cs = lf.Cstr(bs.Piv_Col);
  doc_line(tmi, "Pivot row=", bs.Piv_Row,
           " with length=", lf.Rlen(bs.Piv_Row));
  doc_line(tmi, "Pivot col=", bs.Piv_Col,
           " with length=", lf.Clen(bs.Piv_Col));
  doc_line(tmi, "The pivot row: Jstr=", s,
           " and jend=", s + bs.Len_Piv_Row - 1);
  pp_int(tmi, lf.Ic, "LUF_F%Ic", s - 1, bs.Len_Piv_Row);
  doc_line(tmi, "The pivot col: Jstr=", cs,
           " and jend=", cs + lf.Clen(bs.Piv_Col) - 1);
  pp_int(tmi, lf.Ir, "LUF_F%Ir", cs - 1, lf.Clen(bs.Piv_Col));
  fail(tmi, 63);
}

}  // namespace

// Brings the pivot column to the first slot of the pivot row by swapping two row-file entries.
// Values live in the column file and do not move, so only the cross links need repair.
void move_pivot_col(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t s = lf.Rstr(bs.Piv_Row);
  // Taking one off the base lets the raw pointer be indexed with the same positions, counted from
  // 1, as the views.
  const int32_t* ic = lf.Ic.base - 1;
  const int32_t piv_col = bs.Piv_Col;
  if (ic[s] == piv_col) return;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Move_pivot_col: Piv_Row=", bs.Piv_Row,
             " Piv_Col=", bs.Piv_Col, " Len_Piv_Row=", bs.Len_Piv_Row);
  int32_t k = 0;
  if (bs.Len_Piv_Row == 2) {
    // With two elements and the first one ruled out, the second is taken as the pivot without a
    // look at its column index.
    k = s + 1;
  } else {
    const int32_t last = s + bs.Len_Piv_Row - 1;
    for (int32_t q = s + 1; q <= last; ++q) {
      if (ic[q] == piv_col) {
        k = q;
        break;
      }
    }
  }
  // Since k starts at 0 and positions count from 1, 0 can only mean that the search failed. The
  // row is then left unchanged.
  if (k == 0) [[unlikely]] {
    pivot_col_not_found(tmi, bs, s);
    return;
  }
  std::swap(lf.Ic(s), lf.Ic(k));
  std::swap(wf.R2cp(s), wf.R2cp(k));
  // R2cp and C2rp must stay inverse to each other, so both swapped elements get their new row
  // position written back.
  wf.C2rp(wf.R2cp(s)) = s;
  wf.C2rp(wf.R2cp(k)) = k;
}

namespace {

// The pivot row's elements at s..s+len-1 to the U row at u, each removed
// from its column; the largest magnitude is the result. Traced removals
// write their lines, the others run on raw pointers (nothing here grows
// a file).
template <bool kTraced>
double row_to_u(Talvex_Model_Info& tmi, BumpState& bs, int32_t s, int32_t u,
                int32_t len, int64_t& work) {
  const RawLines<ColFile> cols(tmi);
  int32_t* ic = tmi.LUF_F->Ic.base - 1;
  const int32_t* r2cp = tmi.IIN_F->R2cp.base - 1;
  double* av = cols.values;
  const bool semi = bs.Semi_Dense;
  double big = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    // Column, position and value are read before the removal, because removing the element lets
    // another one of that column take over position p.
    const int32_t q = s + k;
    const int32_t col = ic[q];
    const int32_t p = r2cp[q];
    const double val = av[p];
    work += cols.len[col];
    // A U row keeps its column indices and its values at the same positions u + k of the two
    // arrays, so it needs no cross links.
    ic[u + k] = col;
    av[u + k] = val;
    big = std::max(big, std::fabs(val));
    if constexpr (kTraced) {
      remove_ele_from_col(tmi, bs, q);
    } else {
      cols.remove(col, p, semi);
    }
  }
  return big;
}

// The pivot column's elements from column-file position start on to the L
// entries behind e, each removed from its row; the last multiplier is the
// result.
template <bool kTraced>
double col_to_l(Talvex_Model_Info& tmi, BumpState& bs, int32_t start,
                int32_t e, double pivot, int64_t& work, int32_t& small) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const RawLines<RowFile> rows(tmi);
  const int32_t* ir = lf.Ir.base - 1;
  const int32_t* c2rp = tmi.IIN_F->C2rp.base - 1;
  const double* av = rows.values;
  int32_t* lisr = tmi.IIN_F->Lisr.base - 1;
  double* lmat = lf.Lmat.base - 1;
  int32_t* lrow = lf.Lrow.base - 1;
  int32_t* lpiv = lf.Lpiv.base - 1;
  // The pivot itself is not counted. It must already be out of its column, which move_to_u does,
  // so that the other Len_Piv_Col - 1 elements lie contiguously from start.
  const int32_t count = bs.Len_Piv_Col - 1;
  const double droptol = bs.L_Droptol;
  const int32_t piv_row = bs.Piv_Row;
  const bool semi = bs.Semi_Dense;
  double mult = 0.0;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t p = start + k - 1;
    const int32_t r = ir[p];
    lisr[k] = r;
    double l = av[p] / pivot;
    // A multiplier within the drop tolerance becomes zero but keeps its slot in L. It is counted
    // in small, so the number of L entries depends on the column length alone.
    if (std::fabs(l) <= droptol) l = 0.0;
    lmat[e + k] = l;
    small += std::fabs(l) > droptol ? 0 : 1;
    lrow[e + k] = r;
    lpiv[e + k] = piv_row;
    mult = l;
    work += rows.len[r];
    if constexpr (kTraced) {
      remove_ele_from_row(tmi, bs, p);
    } else {
      // Only the row side is updated. The column's own elements stay in place during the loop,
      // which is why p can simply step forward from start.
      rows.remove(r, c2rp[p], semi);
    }
  }
  return mult;
}

}  // namespace

// Must run before move_to_l, which expects the pivot to be gone from its column. Returns the
// largest magnitude in the row, pivot included.
double move_to_u(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  remove_row_from_position(tmi, bs, bs.Piv_Row);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Move_to_U: Piv_Row=", bs.Piv_Row,
             " Len_Piv_Row=", bs.Len_Piv_Row, " U_elefirst=", lu.U_elefirst);
  // U grows downwards: with U_elefirst at 901 and a row of 4, the new row takes positions 897 to
  // 900. The space below must already be free, as nothing is checked here.
  lu.U_elefirst -= bs.Len_Piv_Row;
  const int32_t s = lf.Rstr(bs.Piv_Row);
  const int32_t u = lu.U_elefirst;
  const int32_t len = bs.Len_Piv_Row;
  // From here on Rstr points into U, so the old start has to be saved in s first. Rlen is left
  // alone and still gives the length of the row.
  lf.Rstr(bs.Piv_Row) = u;
  int64_t work = len;
  const double big =
      bs.Dump_Pivot ? row_to_u<true>(tmi, bs, s, u, len, work)
                    : row_to_u<false>(tmi, bs, s, u, len, work);
  bs.Ele_Moved_U += work;
  return big;
}

// The pivot comes in as a value because its element has left the column by now. The result is the
// multiplier when the column had exactly two elements, otherwise 0.
double move_to_l(Talvex_Model_Info& tmi, BumpState& bs, double pivot) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const int32_t col = bs.Piv_Col;
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Move_to_L: Piv_Col=", col, " Len_Piv_Col=", bs.Len_Piv_Col,
             " LFileUsed=", lu.LFileUsed);
  remove_col_from_position(tmi, bs, col);
  lf.Clen(col) = 0;
  // A column holding just the pivot needs no eta, so neither L_Cols nor LFileUsed advances.
  if (bs.Len_Piv_Col < 2) return 0.0;
  const int32_t start = lf.Cstr(col);
  int64_t work = 0;
  int32_t small = 0;
  const int32_t e = lu.LFileUsed;
  const double mult =
      bs.Dump_Pivot ? col_to_l<true>(tmi, bs, start, e, pivot, work, small)
                    : col_to_l<false>(tmi, bs, start, e, pivot, work, small);
  lu.LFileUsed = e + bs.Len_Piv_Col - 1;
  lu.L_small += small;
  lu.L_Cols += 1;
  // Lsor always holds the start of the next eta as well. With LFileUsed at 40 and a column of 4,
  // entries 41 to 43 are written and the next start becomes 44.
  lf.Lsor(lu.L_Cols + 1) = lu.LFileUsed + 1;
  // Where the eta starts, by pivot row, for the sparse solves of updates.
  if (lf.Leta.size() >= tmi.TIM->NumRow)
    lf.Leta(bs.Piv_Row) = lf.Lsor(lu.L_Cols);
  bs.Ele_Moved_L += work + bs.Len_Piv_Col - 1;
  return bs.Len_Piv_Col == 2 ? mult : 0.0;
}

// ---- merging pending elements

void compres_uncompressed_col(Talvex_Model_Info& tmi, BumpState& bs,
                              int32_t j) {
  // Merges the pending elements of column j, stored right behind its regular ones, into the
  // regular part. Those whose row is already present are summed; the rest become regular in both
  // files. Afterwards Mcex(j) is 0 and Indx is zero again for the rows touched.
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  RView& amat = tmi.TIM_F->AUrmat;
  if (wf.Mcex(j) < 1 || bs.Semi_Dense) {
    doc_line(tmi, "Calling COMPRES_UNCOMPRESSED_COL with IIN_F%Mcex(", j,
             ")=", wf.Mcex(j), " and Semi_Dense=", bs.Semi_Dense);
    fail(tmi, bs.Dump_Pivot ? 2010 : 88103);
    return;
  }
  if (bs.Dump_Pivot &&
      !indx_clean(tmi, "COMPRES_UNCOMPRESSED_COL(A): IIN_F%Indx(", 2010))
    return;
  const int32_t start = lf.Cstr(j);
  const int32_t cold = lf.Clen(j);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Compres_Uncompressed_Col: Icol=", j, " Clen=", cold,
             " Mcex=", wf.Mcex(j));
  bs.Num_Merge_Cols += 1;
  bs.Ele_Merge_Cols += cold + wf.Mcex(j);
  for (int32_t p = start; p < start + cold; ++p) wf.Indx(lf.Ir(p)) = p;
  bool small = false;
  int32_t p = start + cold;
  int32_t e = start + cold + wf.Mcex(j) - 1;
  // Throughout the loop p is the first slot behind the regular part and e the last pending one.
  while (p <= e) {
    const int32_t r = lf.Ir(p);
    const int32_t d = wf.Indx(r);
    if (d != 0) {
      // A duplicate: sum it into the regular element and take it out of
      // the pending parts of its row and its column.
      amat(d) += amat(p);
      if (std::fabs(amat(d)) <= wf.Clmin(j)) small = true;
      wf.Mrex(r) -= 1;
      // Mrex is already reduced, so this is the row's last pending slot. With Rstr 20, Rlen 3 and
      // two pending at 23 and 24, it gives 20 + 3 + 1 = 24.
      const int32_t last = lf.Rstr(r) + lf.Rlen(r) + wf.Mrex(r);
      const int32_t q = wf.C2rp(p);
      if (q != last) move_ele<RowFile>(tmi, last, q);
      tmi.IIN->RowFill -= 1;
      if (p == e) {
        e -= 1;
        break;
      }
      // The last pending element takes the free slot and p does not advance, so the moved element
      // is examined in the next round.
      move_ele<ColFile>(tmi, e, p);
      e -= 1;
      continue;
    }
    // The element joins the regular parts of its column and its row.
    wf.Indx(r) = p;
    // In the column file the element already lies next to the regular part. In the row file it
    // must first trade places with the row's first pending element at f, so that raising Rlen
    // takes in the right one.
    const int32_t q = wf.C2rp(p);
    const int32_t f = lf.Rstr(r) + lf.Rlen(r);
    if (q != f) {
      std::swap(lf.Ic(q), lf.Ic(f));
      std::swap(wf.R2cp(q), wf.R2cp(f));
      wf.C2rp(wf.R2cp(q)) = q;
      wf.C2rp(wf.R2cp(f)) = f;
    }
    lf.Rlen(r) += 1;
    wf.Mrex(r) -= 1;
    lf.Clen(j) += 1;
    if (wf.Mrow(r) == 0) refile_row(tmi, bs, r);
    p += 1;
  }
  wf.Mcex(j) = 0;
  // Cleared before the squeeze, while every row entered in Indx can still be found through the
  // column.
  for (int32_t k = start; k < start + lf.Clen(j); ++k) wf.Indx(lf.Ir(k)) = 0;

  // Only a sum that came out small starts the squeeze, but the pass then tests all elements of the
  // column.
  if (small && bs.DO_Squeeze) {
    // Going backwards means that the element moved into a hole at k has already been tested.
    for (int32_t k = start + lf.Clen(j) - 1; k >= start; --k) {
      if (std::fabs(amat(k)) > wf.Clmin(j)) continue;
      const int32_t r = lf.Ir(k);
      // The only regular element of a row that still has pending ones is kept, however small, and
      // Extra_Needed is set instead.
      if (lf.Rlen(r) == 1 && wf.Mrex(r) >= 1) {
        bs.Extra_Needed = true;
        continue;
      }
      // This takes the element out of its row only; the column side follows below, where no
      // pending part has to be shifted because Mcex(j) is already 0.
      remove_ele_from_row(tmi, bs, k);
      if (wf.Mrow(r) == 0 || lf.Rlen(r) < 2) refile_row(tmi, bs, r);
      if (lf.Rlen(r) < bs.Length_Lim && wf.Mrex(r) >= 1) bs.Extra_Needed = true;
      lf.Clen(j) -= 1;
      const int32_t last = start + lf.Clen(j);
      if (k != last) move_ele<ColFile>(tmi, last, k);
      tmi.IIN->RowFill -= 1;
    }
  }
  if (bs.Dump_Pivot &&
      !indx_clean(tmi, "COMPRES_DENSE_COL(B): IIN_F%Indx(", 2011))
    return;

  const int32_t len = lf.Clen(j);
  if (len == cold) return;
  // A column with cold below 2 goes to the count list, which also keeps cold - 1 from being a zero
  // divisor below.
  if (wf.Mact(j) < 1 || cold < 2) {
    remove_col_from_list(tmi, bs, j);
    store_col_in_c_list(tmi, bs, j, len);
  } else if (wf.Mact(j) < tmi.IIN->MarkBad - 1) {
    wf.Mlow(j) = mark_product(tmi, len - 1, wf.Mlow(j) / (cold - 1));
    int32_t key = mark_product(tmi, len - 1, wf.Mact(j) / (cold - 1));
    remove_col_from_list(tmi, bs, j);
    if (key >= 1) {
      store_col_in_m_list(tmi, bs, j, key);
    } else {
      store_col_in_c_list(tmi, bs, j, len);
    }
  }
}

void compres_uncompressed_row(Talvex_Model_Info& tmi, BumpState& bs,
                              int32_t i) {
  // The counterpart of the column merge: Indx now maps a column to a position in the row file, and
  // values are reached through R2cp because they are stored by column.
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  RView& amat = tmi.TIM_F->AUrmat;
  if (wf.Mrex(i) < 1) {
    doc_line(tmi, "Compres_Uncompressed_Row: IIN_F%Mrex(", i, ")=", wf.Mrex(i),
             " and Semi_Dense=", bs.Semi_Dense);
    fail(tmi, 2020);
    return;
  }
  if (bs.Dump_Pivot &&
      !indx_clean(tmi, "Compres_Uncompressed_Row: Input error: IIN_F%Indx(",
                  2020))
    return;
  const int32_t start = lf.Rstr(i);
  const int32_t rold = lf.Rlen(i);
  if (bs.Dump_Pivot) [[unlikely]]
    doc_line(tmi, "Compres_Uncompressed_Row: Irow=", i, " Rlen=", rold,
             " Mrex=", wf.Mrex(i));
  bs.Num_Merge_Rows += 1;
  bs.Ele_Merge_Rows += rold + wf.Mrex(i);
  for (int32_t q = start; q < start + rold; ++q) wf.Indx(lf.Ic(q)) = q;
  bool small = false;
  int32_t q = start + rold;
  int32_t e = start + rold + wf.Mrex(i) - 1;
  while (q <= e) {
    const int32_t c = lf.Ic(q);
    const int32_t d = wf.Indx(c);
    const int32_t pq = wf.R2cp(q);
    if (d != 0) {
      const int32_t pd = wf.R2cp(d);
      amat(pd) += amat(pq);
      if (std::fabs(amat(pd)) <= wf.Clmin(c)) small = true;
      wf.Mcex(c) -= 1;
      const int32_t last = lf.Cstr(c) + lf.Clen(c) + wf.Mcex(c);
      if (pq != last) move_ele<ColFile>(tmi, last, pq);
      tmi.IIN->RowFill -= 1;
      if (q == e) {
        e -= 1;
        break;
      }
      move_ele<RowFile>(tmi, e, q);
      e -= 1;
      continue;
    }
    wf.Indx(c) = q;
    const int32_t f = lf.Cstr(c) + lf.Clen(c);
    if (pq != f) {
      std::swap(lf.Ir(pq), lf.Ir(f));
      // Unlike the swap in the column merge, this one works in the column file, so the values must
      // travel with the row indices.
      std::swap(amat(pq), amat(f));
      std::swap(wf.C2rp(pq), wf.C2rp(f));
      wf.R2cp(wf.C2rp(pq)) = pq;
      wf.R2cp(wf.C2rp(f)) = f;
    }
    lf.Clen(c) += 1;
    wf.Mcex(c) -= 1;
    lf.Rlen(i) += 1;
    // Clen has just been raised by one, so the old length minus one is Clen - 2.
    refile_col_rescaled(tmi, bs, c, lf.Clen(c) - 2, wf.Mact(c) < 1);
    q += 1;
  }
  wf.Mrex(i) = 0;
  bool left_over = false;
  for (int32_t k = start; k < start + lf.Rlen(i); ++k) {
    const int32_t c = lf.Ic(k);
    // A mismatch shows that a column occurs twice in the row or that its entry was overwritten.
    // The loop still clears the remaining entries before the failure is raised.
    if (wf.Indx(c) != k) {
      doc_line(tmi, "COMPRES_Uncompressed_ROW: I=", k, " IC=", c,
               " BUT Indx=", wf.Indx(c));
      left_over = true;
    }
    wf.Indx(c) = 0;
  }
  if (left_over) {
    fail(tmi, 2023);
    return;
  }

  if (small && bs.DO_Squeeze) {
    for (int32_t k = start + lf.Rlen(i) - 1; k >= start; --k) {
      const int32_t c = lf.Ic(k);
      if (std::fabs(amat(wf.R2cp(k))) > wf.Clmin(c)) continue;
      if (lf.Clen(c) == 1 && wf.Mcex(c) >= 1) {
        bs.Extra_Needed = true;
        continue;
      }
      remove_ele_from_col(tmi, bs, k);
      const int32_t len = lf.Clen(c);
      // The length is read after the removal, so len itself equals the old length minus one.
      refile_col_rescaled(tmi, bs, c, len, wf.Mact(c) < 1 || len < 2);
      if (len < bs.Length_Lim && wf.Mcex(c) >= 1) bs.Extra_Needed = true;
      lf.Rlen(i) -= 1;
      const int32_t last = start + lf.Rlen(i);
      if (k != last) move_ele<RowFile>(tmi, last, k);
      tmi.IIN->RowFill -= 1;
    }
  }
  if (bs.Dump_Pivot &&
      !indx_clean(tmi, "COMPRES_UNCOMPRESSED_ROW: IIN_F%Indx(", 2012)) {
    fail(tmi, 88104);
    return;
  }
  const int32_t len = lf.Rlen(i);
  // The row is refiled once at the end, and only if its length changed. A row with nonzero Mrow
  // keeps its place unless fewer than two elements remain.
  if (len != rold && (wf.Mrow(i) == 0 || len < 2)) refile_row(tmi, bs, i);
}

}  // namespace talvex
