// Room in the factor files: free room behind rows and columns, compression
// of a file, moves to the end of a file, reservation of room for the fill
// of a pivot, long rows and columns, and the merges after a pivot.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "invutil/invutil.h"
#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "lufactor/bump_trace.h"

namespace talvex {

using namespace bumpdetail;

namespace {

// Copy n positions of a file from s to d (up or down): the index, the
// value in the column file and the cross pointers of every non-empty
// position; empty slots are copied as 0.
template <class File>
void copy_span(Talvex_Model_Info& tmi, int32_t s, int32_t d, int32_t n) {
  IView& index = File::index(tmi);
  IView& to_other = File::to_other(tmi);
  IView& from_other = File::from_other(tmi);
  RView& amat = tmi.TIM_F->AUrmat;
  // The empty test comes after the index copy, so an empty slot passes on its 0 but leaves the
  // value and cross pointer at the target untouched. Such a position must be recognised by its
  // index before anything else there is read.
  auto one = [&](int32_t k) {
    const int32_t x = index(s + k);
    index(d + k) = x;
    if (x == 0) return;
    // Values exist once, in the column file. Row elements reach them through their cross pointer,
    // so moving a row moves no values.
    if constexpr (File::kValues) amat(d + k) = amat(s + k);
    const int32_t p = to_other(s + k);
    to_other(d + k) = p;
    // The partner position in the other file must point back to the new place, or the two files
    // would disagree about this element.
    from_other(p) = d + k;
  };
  // Source and target may overlap, so the order protects elements not yet read. With s=5, d=3,
  // n=4, position 5 is read first and overwritten only by the third copy; going down from the end
  // would destroy it. An upward move needs the reverse order.
  if (d < s) {
    for (int32_t k = 0; k < n; ++k) one(k);
  } else {
    for (int32_t k = n - 1; k >= 0; --k) one(k);
  }
}

// Row or column i becomes the last one of its file's order.
template <class File>
void append_to_chain(Talvex_Model_Info& tmi, int32_t i) {
  // Row or column i must already be out of the chain, because its old neighbours are not relinked
  // here. A 0 ends the chain in both directions, and an empty chain also gets i as its first
  // entry.
  int32_t& last = File::last(tmi);
  File::prev(tmi)(i) = last;
  File::next(tmi)(i) = 0;
  if (last != 0) {
    File::next(tmi)(last) = i;
  } else {
    File::first(tmi) = i;
  }
  last = i;
}

// Grow the column file so that position t exists (at least doubling).
bool grow_columns_for(Talvex_Model_Info& tmi, int64_t t) {
  // The request covers t in both ranges: with space 1000, t=1300 asks for 2000 and t=5000 asks for
  // 8000. It is capped at the largest 32-bit integer, and the result reports AllocOK even when no
  // growth was needed.
  const int32_t space = tmi.LUF->ColASpace;
  if (space < t)
    increase_aspace(tmi,
                    static_cast<int32_t>(std::min<int64_t>(
                        2 * std::max<int64_t>(space, t - space), 2147483647)),
                    true);
  return tmi.AllocOK != 0;
}

// Grow the row file so that U_elefirst passes position t.
bool grow_rows_for(Talvex_Model_Info& tmi, int64_t t) {
  // The files grow upward while U rows are written downward from U_elefirst, so a file position
  // has to stay below it. With U_elefirst=900, RowUSpace=1000 and t=950 the request is 2*max(1000,
  // 51)=2000.
  const Talvex_LUFactor& lu = *tmi.LUF;
  if (t >= lu.U_elefirst)
    increase_uspace(
        tmi,
        static_cast<int32_t>(std::min<int64_t>(
            2 * std::max<int64_t>(lu.RowUSpace, t - lu.U_elefirst + 1),
            2147483647)),
        true);
  return tmi.AllocOK != 0;
}

// A row-file compression with its timing line.
void timed_compres_rows(Talvex_Model_Info& tmi, BumpState& bs) {
  const double t0 = tvclck(tmi);
  compres_rows(tmi, bs);
  fmt_work(tmi, "('Row Compression time=',F10.3,' Seconds.')",
           {tvclck(tmi) - t0});
  tv2doc(tmi, 1);
}

void timed_compres_cols(Talvex_Model_Info& tmi, BumpState& bs) {
  const double t0 = tvclck(tmi);
  compres_cols(tmi, bs);
  if (tmi.LOINVL >= 1) {
    fmt_work(tmi, "('Col Compression time=',F10.3,' Seconds.')",
             {tvclck(tmi) - t0});
    tv2doc(tmi, 1);
  }
}

}  // namespace

// ---- free room

namespace {

// Close the gaps of a file in file order; each row or column keeps its
// share of room behind it.
template <class File>
void compress(Talvex_Model_Info& tmi, BumpState& bs) {
  IView& start = File::start(tmi);
  IView& next = File::next(tmi);
  const double f = tmi.RVLUFC;
  // c is the last position given out so far, including the room left behind the previous row or
  // column.
  int32_t c = 0;
  for (int32_t i = File::first(tmi); i > 0; i = next(i)) {
    const int32_t s = start(i);
    const int32_t n = File::span(tmi, bs, i);
    // Lines move only toward the start. With f=1.5, a line of 4 at position 11 sets c to 16 before
    // rounding; a next line starting at 15 then stays where it is, and c is counted on from its
    // own start.
    if (s - 1 > c) {
      copy_span<File>(tmi, s, c + 1, n);
      start(i) = c + 1;
      File::comp_elements(bs) += n;
    }
    c = File::round_end(trunc_pos(start(i) - 1 + n * f));
  }
  // The room behind the last line counts as used, so the next line placed at the end starts after
  // it.
  File::used(tmi) = c;
  File::comp_count(bs) += 1;
}

}  // namespace

// ---- compressions

void compres_rows(Talvex_Model_Info& tmi, BumpState& bs) {
  compress<RowFile>(tmi, bs);
}

void compres_cols(Talvex_Model_Info& tmi, BumpState& bs) {
  compress<ColFile>(tmi, bs);
}

// ---- moves to the end of a file

void row_to_top(Talvex_Model_Info& tmi, BumpState& bs, int32_t i, int32_t e) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  // The last row has no later place to go to; callers have to compress instead.
  if (i == tmi.IIN->Rplast) {
    doc_line(tmi, "Row_to_top: Cannot move last row up.");
    fail(tmi, 2031);
    return;
  }
  const int32_t n = RowFile::span(tmi, bs, i);
  // Unlinking comes before the copy, which still reads the elements from Rstr(i). The row rejoins
  // the chain as its last entry once it has its new start.
  remove_row_from_position(tmi, bs, i);
  // With RowFileUsed=100, n=6, e=2 and a factor of 1.5, t is 112: the row takes 101 to 106, and
  // 107 to 112 stay free behind it.
  const int32_t t = trunc_pos(lu.RowFileUsed + (n + e) * tmi.RVLUFC);
  if (!grow_columns_for(tmi, t)) return;
  const int32_t start = lu.RowFileUsed + 1;
  if (!inside_files(tmi, "Row_to_top: row", i,
                    static_cast<int64_t>(start) + n - 1, 2028))
    return;
  copy_span<RowFile>(tmi, lf.Rstr(i), start, n);
  lf.Rstr(i) = start;
  lu.RowFileUsed = t;
  bs.Ele_Top_Rows += n;
  append_to_chain<RowFile>(tmi, i);
}

void col_to_top(Talvex_Model_Info& tmi, BumpState& bs, int32_t j, int32_t e) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  if (j == tmi.IIN->CPlast) {
    doc_line(tmi, "Cannot move last column up.");
    fail(tmi, 2032);
    return;
  }
  const int32_t n = ColFile::span(tmi, bs, j);
  remove_col_from_position(tmi, bs, j);
  // The end is rounded before the start is derived from it, so a moved column starts on the same
  // kind of boundary as one placed by compress.
  lu.ColFileUsed = ColFile::round_end(lu.ColFileUsed);
  const int32_t u = trunc_pos(lu.ColFileUsed + (n + e) * tmi.RVLUFC);
  // Columns need both limits raised: the position must exist in the column file and stay below the
  // U rows.
  if (!grow_columns_for(tmi, u) || !grow_rows_for(tmi, u)) return;
  const int32_t start = lu.ColFileUsed + 1;
  if (!inside_files(tmi, "Col_to_top: column", j,
                    static_cast<int64_t>(start) + n - 1, 2037))
    return;
  copy_span<ColFile>(tmi, lf.Cstr(j), start, n);
  lf.Cstr(j) = start;
  lu.ColFileUsed = u;
  bs.Ele_Top_Cols += n;
  if (lu.ColFileUsed > active_capacity(tmi)) {
    doc_line(tmi, "Error in Col_To_Top. ColFileUsed updated to", lu.ColFileUsed,
             " in col=", j);
    doc_line(tmi, "with len=", lf.Clen(j), " Mcex=", tmi.IIN_F->Mcex(j),
             " ColASpace =", lu.ColASpace, " and U_elefirst=", lu.U_elefirst);
    fail(tmi, 2033);
    return;
  }
  append_to_chain<ColFile>(tmi, j);
}

// ---- reservations

void make_row_space_by_moving(Talvex_Model_Info& tmi, BumpState& bs, int32_t i,
                              int32_t n) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Inversion& w = *tmi.IIN;
  const double f = tmi.RVLUFC;
  // Tries the cheapest way to get n free positions behind row i: use what is there, compress, move
  // a shorter neighbour away, or move row i itself. Row starts can change, so callers must read
  // Rstr again afterwards.
  int32_t a = row_extra(tmi, bs, i);
  const int32_t p = bs.Semi_Dense ? 0 : tmi.IIN_F->Mrex(i);
  if (a < n) {
    // row_to_top refuses the last row, so compression is its way to gain room.
    if (i == w.Rplast) {
      if (tmi.LOINVL >= 1)
        doc_line(tmi, "Make_Row_Space before Compres: The last row", i,
                 " with Rstr=", lf.Rstr(i), " Rlen=", lf.Rlen(i),
                 " and Iextra=", n);
      timed_compres_rows(tmi, bs);
    } else {
      const int32_t m = lf.Rlen(i) + p;
      // Tests whether a move to the end would still fit. With RowFileUsed=900, f=1.5 and n+m=40
      // the end would be 960; if U_elefirst is 950, the file is compressed first.
      if (lu.RowFileUsed + f * (n + m) >=
          std::min(lu.U_elefirst, lu.ColASpace + 1)) {
        if (tmi.LOINVL >= 1) {
          doc_line(tmi,
                   "Make_Row_Space before Compres: This was not the "
                   "last row",
                   i, " but we need to compress.");
          doc_line(tmi, "RowFileUsed=", lu.RowFileUsed, " Rlen=", lf.Rlen(i),
                   " Mrexx=", p, " Iextra=", n);
          doc_line(tmi, "U_elefirst=", lu.U_elefirst,
                   " ColASpace=", lu.ColASpace);
        }
        timed_compres_rows(tmi, bs);
        // Compression changes the gaps, so the room behind the row is measured again before the
        // neighbour test below uses it.
        a = row_extra(tmi, bs, i);
      }
      // Row i is not the last one and compression keeps the order, so a next row k exists.
      const int32_t k = tmi.IIN_F->Rpnx(i);
      const int32_t mk = RowFile::span(tmi, bs, k);
      if (k == w.Rplast && mk < m) {
        // The shorter last neighbour moves behind the enlarged room.
        const int32_t o = trunc_pos(lf.Rstr(i) - 1 + f * (n + m));
        // With Rstr(i)=101, m=6, n=4, mk=4 and f=1.5, o is 115: row k starts at 116, RowFileUsed
        // becomes 121, and row i may grow into 107 to 115. The chain needs no change because k
        // remains last.
        const int32_t t = trunc_pos(o + f * mk);
        if (!grow_columns_for(tmi, t)) return;
        if (!inside_files(tmi, "Make_Row_Space: row", k,
                          static_cast<int64_t>(o) + mk, 2028))
          return;
        copy_span<RowFile>(tmi, lf.Rstr(k), o + 1, mk);
        lf.Rstr(k) = o + 1;
        lu.RowFileUsed = trunc_pos(lf.Rstr(k) - 1 + f * mk);
        bs.Ele_Top_Rows += mk;
      } else if (k != w.Rplast && mk < m &&
                 a + mk + row_extra(tmi, bs, k) >= n) {
        // Once k leaves, its span and its room fall to row i. With n=10, a=3, mk=5 and 2 free
        // positions behind k this just suffices, and fewer elements are copied than by moving row
        // i.
        row_to_top(tmi, bs, k, 0);
      } else {
        row_to_top(tmi, bs, i, n);
      }
      // A failed move leaves no room to count on, so nothing is reserved.
      if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return;
    }
  }
  reserve_behind<RowFile>(tmi, i, n, p, "Make_Row_Space: row", 2028);
}

// Column counterpart of make_row_space_by_moving, with the same choice of moves. It differs in
// that column starts are rounded and that growth has to satisfy the row file limit as well.
void make_col_space_by_moving(Talvex_Model_Info& tmi, BumpState& bs, int32_t j,
                              int32_t n) {
  Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Inversion& w = *tmi.IIN;
  const double f = tmi.RVLUFC;
  int32_t a = col_extra(tmi, bs, j);
  const int32_t p = tmi.IIN_F->Mcex(j);
  if (a < n) {
    if (j == w.CPlast) {
      if (tmi.LOINVL >= 1) {
        doc_line(tmi,
                 "Compres_Cols will be called from Make_Col_Space. "
                 "Last col needs more space");
        doc_line(tmi, "ColFileUsed=", lu.ColFileUsed,
                 " ColASPace=", lu.ColASpace, " U_elefirst=", lu.U_elefirst,
                 " Need=", n);
      }
      timed_compres_cols(tmi, bs);
    } else {
      const int32_t m = lf.Clen(j) + p;
      // This test adds 8 positions that the row test does not have. col_to_top rounds ColFileUsed
      // before placing the column, so the real end can differ from the plain sum.
      if (lu.ColFileUsed + 8 + f * (n + m) >=
          std::min(lu.U_elefirst - 1, lu.ColASpace)) {
        if (tmi.LOINVL >= 1) {
          doc_line(tmi,
                   "Compres_Cols will be called from Make_Col_Space. "
                   "Cannot move col to the end.");
          doc_line(tmi, "ColFileUsed=", lu.ColFileUsed,
                   " ColASPace=", lu.ColASpace, " U_elefirst=", lu.U_elefirst,
                   " Need=", trunc_pos(f * (n + m)));
        }
        timed_compres_cols(tmi, bs);
        a = col_extra(tmi, bs, j);
      }
      const int32_t k = tmi.IIN_F->Cpnx(j);
      const int32_t mk = ColFile::span(tmi, bs, k);
      if (k == w.CPlast && mk < m) {
        // The end of the enlarged room is rounded first, so column k starts at c+1 on a rounded
        // boundary.
        const int32_t c =
            ColFile::round_end(trunc_pos(lf.Cstr(j) - 1 + f * (n + m)));
        const int32_t t = trunc_pos(c + f * mk);
        if (!grow_columns_for(tmi, t) || !grow_rows_for(tmi, t)) return;
        if (!inside_files(tmi, "Make_Col_Space: column", k,
                          static_cast<int64_t>(c) + mk, 2037))
          return;
        copy_span<ColFile>(tmi, lf.Cstr(k), c + 1, mk);
        lf.Cstr(k) = c + 1;
        lu.ColFileUsed = trunc_pos(lf.Cstr(k) - 1 + f * mk);
        bs.Ele_Top_Cols += mk;
      } else if (k != w.CPlast && mk < m &&
                 a + mk + col_extra(tmi, bs, k) >= n) {
        col_to_top(tmi, bs, k, 0);
      } else {
        col_to_top(tmi, bs, j, n);
      }
      if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return;
    }
  }
  reserve_behind<ColFile>(tmi, j, n, p, "Make_Col_Space: column", 2037);
}

// ---- long rows and columns

// ---- merges after a pivot

void compres_after_piv(Talvex_Model_Info& tmi, BumpState& bs, int32_t r1,
                       int32_t r2, int32_t c1, int32_t c2) {
  // In semi-dense mode there are no separate parts to merge; make_row_space_by_moving likewise
  // takes Mrex as 0 there.
  if (bs.Semi_Dense) return;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  for (int32_t k = c1; k <= c2; ++k) {
    const int32_t j = wf.Lisc(k);
    // Columns of Length_Lim or more elements are left unmerged here, and the same limit holds for
    // the rows below.
    if (wf.Mcex(j) >= 1 && lf.Clen(j) < bs.Length_Lim) {
      compres_uncompressed_col(tmi, bs, j);
      if (tmi.StopLevel != 0) return;
    }
  }
  for (int32_t k = r1; k <= r2; ++k) {
    const int32_t i = wf.Lisr(k);
    if (wf.Mrex(i) >= 1 && lf.Rlen(i) < bs.Length_Lim) {
      compres_uncompressed_row(tmi, bs, i);
      if (tmi.StopLevel != 0) return;
    }
  }
  if (bs.Extra_Needed) do_extra_compression(tmi, bs, 1);
}

// Sweeps the count lists from length s upward and merges each listed row and column that still has
// an unmerged part. With DO_Squeeze the sweep repeats until a pass merges nothing; otherwise one
// pass is made.
void do_extra_compression(Talvex_Model_Info& tmi, BumpState& bs, int32_t s) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  bs.Extra_Done = false;
  // Lists at or above Length_Lim are not visited: with 500 rows and a limit of 64 the sweep ends
  // at length 63.
  const int32_t top = std::min(tmi.TIM->NumRow, bs.Length_Lim - 1);
  int32_t first = s;
  for (;;) {
    const double t0 = tvclck(tmi);
    if (tmi.LOINVL >= 3)
      doc_line(tmi, "Starting Do_Extra_Compression loop with Start=", first,
               " and Length_Lim=", bs.Length_Lim);
    int32_t merged = 0;
    int32_t scanned = 0;
    for (int32_t c = first; c <= top; ++c) {
      for (int32_t i = wf.Stcr(c); i > 0;) {
        // The successor is taken before the merge, so the walk does not depend on the links of row
        // i afterwards. The column loop does the same.
        const int32_t next = wf.Nxtr(i);
        scanned += 1;
        if (wf.Mrex(i) >= 1) {
          if (tmi.LOINVL >= 4)
            doc_line(tmi, "Do_Extra_Compression: row", i, " Rlen=", lf.Rlen(i),
                     " Mrex=", wf.Mrex(i));
          compres_uncompressed_row(tmi, bs, i);
          merged += 1;
          if (tmi.StopLevel != 0) return;
        }
        i = next;
      }
      for (int32_t j = wf.Stcc(c); j > 0;) {
        const int32_t next = wf.Nxtc(j);
        scanned += 1;
        if (wf.Mcex(j) >= 1) {
          if (tmi.LOINVL >= 4)
            doc_line(tmi, "Do_Extra_Compression: col", j, " Clen=", lf.Clen(j),
                     " Mcex=", wf.Mcex(j));
          compres_uncompressed_col(tmi, bs, j);
          merged += 1;
          if (tmi.StopLevel != 0) return;
        }
        j = next;
      }
    }
    if (tmi.LOINVL >= 3)
      doc_line(tmi, "After loop. NumComp=", merged, " NumScan=", scanned,
               " Time_Used=", tvclck(tmi) - t0);
    // If a first pass merges 3 lines and the second none, the loop ends here with Extra_Done still
    // true from the first.
    if (merged == 0) break;
    bs.Extra_Done = true;
    if (!bs.DO_Squeeze) break;
    // Repeated passes start at length 1 whatever s was, so lines now filed under shorter lengths
    // are met too.
    first = 1;
  }
  // Reached only on a normal end; an early return on StopLevel leaves the request standing.
  bs.Extra_Needed = false;
}

}  // namespace talvex
