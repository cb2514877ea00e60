// Debug self-checks of the factor files: every stored element of the active
// part against both files, and the two file-order chains. They only read
// the storage; a violation is written and ends in a fatal internal error.
#include <algorithm>
#include <cstdint>

#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "utilities/dumps.h"

namespace talvex {

using namespace bumpdetail;

namespace {

// Printed with the mode right behind it, so that a message tells which call of the test found the
// violation.
constexpr const char* kWhere = "Test_Row_Col_Structure: Where=";

// Ic at row-file position q, 0 outside the array.
int32_t ic_at(const Talvex_Model_Info& tmi, int64_t q) {
  // The cross pointers under test may themselves be wrong, so a position is checked before it is
  // used. The 0 returned instead matches no column, since the numbering starts at 1.
  const IView& ic = tmi.LUF_F->Ic;
  return q >= 1 && q <= ic.n ? ic(static_cast<int32_t>(q)) : 0;
}

// Lines of an element whose row is a finished U row (S2, P2).
void report_u_row(Talvex_Model_Info& tmi, int32_t mode, int32_t k, int32_t c,
                  int32_t first, int32_t last, int32_t i, int32_t r) {
  doc_free(tmi, {kWhere, mode});
  doc_free(tmi, {"Indx=", k, " -> column", c, " with elements from", first,
                 " to", last});
  doc_free(tmi, {"i=", i, " -> row=", r, " with rotn=", tmi.TIM_F->Rotn(r),
                 " has elements from", tmi.LUF_F->Rstr(r)});
  doc_free(tmi,
           {"but this is located in the final matrix starting at U_elefirst=",
            tmi.LUF->U_elefirst});
}

// The slices of Ic and R2cp of row positions from..to.
void report_row_slices(Talvex_Model_Info& tmi, int32_t from, int32_t to) {
  // pp_int() gets a zero-based offset and a count: positions 5 to 8 become offset 4 and count 4.
  // Both ends are clipped to the array, because a damaged row may reach beyond it.
  const int32_t lo = std::max(from, 1);
  doc_free(tmi, {"The columns in the row:"});
  pp_int(tmi, tmi.LUF_F->Ic, "LUF_F%Ic", lo - 1,
         std::min(to, tmi.LUF_F->Ic.n) - lo + 1);
  doc_free(tmi, {"The pointers in the row:"});
  pp_int(tmi, tmi.IIN_F->R2cp, "IIN_F%R2cp", lo - 1,
         std::min(to, tmi.IIN_F->R2cp.n) - lo + 1);
}

}  // namespace

// The phases build on one another: the starts and lengths must be in range before they are used as
// subscripts, and the counts are compared last. Most violations are collected first, so that one
// run shows as many as possible, and then the call ends in fail(). A run without violations writes
// nothing.
void test_row_col_structure(Talvex_Model_Info& tmi, BumpState& bs,
                            int32_t mode) {
  const Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  Talvex_Internal_Model_F& mf = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t first_k = lu.NumTria + 1;
  const int32_t size_ir = lf.Ir.n;
  const int32_t space = lu.RowUSpace;

  // Phase 1: ranges of the starts and spans.
  bool bad = false;
  for (int32_t k = first_k; k <= n; ++k) {
    const int32_t c = mf.Cnto(k);
    const int64_t s = lf.Cstr(c);
    // Start and length are added in 64 bits, so damaged values cannot wrap round into the valid
    // range.
    const int64_t last = s + lf.Clen(c) - 1;
    if (lf.Clen(c) != 0 && (s < 1 || s > size_ir)) {
      doc_free(tmi, {kWhere, mode, " Cstr out of range."});
      doc_free(tmi, {"LUF_F%Cstr(", c, ")=", s, " at indx=", k,
                     ". Size(Ir)  =", size_ir});
      bad = true;
    }
    if (lf.Clen(c) != 0 && (last < 1 || last > size_ir)) {
      doc_free(tmi, {kWhere, mode, " Cstr/Clen out of range."});
      doc_free(tmi, {"Cstr(", c, ")=", s, " Clen=", lf.Clen(c), " at indx=", k,
                     ". Size(Ir)  =", size_ir});
      bad = true;
    }
    // Columns start at 1, 9, 17 and so on; a start of 12 leaves 11 % 8 = 3 and is reported. Unlike
    // the range tests above, this one applies to empty columns too.
    if ((s - 1) % 8 != 0) {
      doc_free(tmi, {kWhere, mode, " Cstr not on a cache line."});
      doc_free(tmi, {"LUF_F%Cstr(", c, ")=", s, " at indx=", k,
                     ". Size(Ir)  =", size_ir});
      bad = true;
    }
  }
  for (int32_t k = first_k; k <= n; ++k) {
    const int32_t r = mf.Rnto(k);
    const int64_t s = lf.Rstr(r);
    const int64_t last = s + lf.Rlen(r) - 1;
    // The start of a row is tested even if the row is empty, which differs from the columns.
    if (s < 1 || s > space) {
      doc_free(tmi, {kWhere, mode, " Rstr out of range."});
      doc_free(tmi, {"LUF_F%Rstr(", r, ")=", s, " at indx=", k,
                     ". RowUspace=", space});
      bad = true;
    }
    if (lf.Rlen(r) != 0 && (last < 1 || last > space)) {
      doc_free(tmi, {kWhere, mode, " Rstr/Rlen out of range."});
      doc_free(tmi, {"LUF_F%Rstr(", r, ")=", s, " Rlen=", lf.Rlen(r),
                     " at indx=", k, ". size(Amat)=", space});
      bad = true;
    }
  }
  // Stops here because the next phases would use these starts and lengths as subscripts.
  if (bad) {
    pv_int(tmi, lf.Cstr, "LUF_F%Cstr");
    pv_int(tmi, lf.Rstr, "LUF_F%Rstr");
    fail(tmi, 91);
    return;
  }

  // Rows that start here or later are finished U rows. An element of an active column must not
  // point to one.
  const int64_t u_limit = std::min<int64_t>(size_ir + 1, lu.U_elefirst);
  // Phase 2: every regular element is found in its row.
  int64_t nzcol = 0;
  for (int32_t k = first_k; k <= n; ++k) {
    const int32_t c = mf.Cnto(k);
    const int32_t s = lf.Cstr(c);
    const int32_t last = s + lf.Clen(c) - 1;
    nzcol += lf.Clen(c);
    for (int32_t i = s; i <= last; ++i) {
      const int32_t r = lf.Ir(i);
      // Such a number cannot be used as a subscript, so the element is reported and skipped.
      if (r < 1 || r > n) {
        doc_free(tmi, {kWhere, mode, " Row number out of range =", r});
        doc_free(tmi, {"Indx=", k, " Piv_Indx=", bs.Piv_Indx, " Col=", c});
        doc_free(tmi, {"Istr=", s, " Iend=", last, " and I=", i});
        bad = true;
        continue;
      }
      // Ends the test at once, without collecting further violations.
      if (lf.Rstr(r) >= u_limit) {
        report_u_row(tmi, mode, k, c, s, last, i, r);
        fail(tmi, 117);
        return;
      }
      const int32_t rs = lf.Rstr(r);
      const int32_t re = rs + lf.Rlen(r) - 1;
      // The row is searched by column number instead of following C2rp, because C2rp is one of the
      // things being tested. The first hit counts, so a column that occurs twice in the row shows
      // up as inconsistent cross pointers.
      int32_t j = 0;
      for (int32_t q = rs; q <= re; ++q) {
        if (ic_at(tmi, q) == c) {
          j = q;
          break;
        }
      }
      if (j != 0) {
        // Both directions have to agree: the column position must lead to the row position and
        // that one back again.
        if (wf.C2rp(i) != j || wf.R2cp(j) != i) {
          doc_free(tmi, {kWhere, mode, " Cross pointers are inconsistent"});
          doc_free(tmi, {"Indx=", k, " Piv_Indx=", bs.Piv_Indx, " Row=", r,
                         " Col=", c});
          doc_free(tmi, {"I=", i, " and IIN_F%R2cp(j)=", wf.R2cp(j)});
          doc_free(tmi, {"J=", j, " and IIN_F%C2rp(i)=", wf.C2rp(i)});
          doc_free(tmi, {"Istr=", s, " and Iend=", last});
          doc_free(tmi, {"Jstr=", rs, " and Jend=", re});
          doc_free(tmi, {"Mact=", wf.Mact(c), " and Mrow=", wf.Mrow(r)});
          bad = true;
        }
        continue;
      }
      doc_free(tmi, {kWhere, mode, " A: Indx=", k, " Cstr=", s, " Iend=", last,
                     " I=", i, " U_elefirst=", lu.U_elefirst});
      doc_free(tmi, {"row=", r, " and column", c,
                     " does not exist in the row structure."});
      doc_free(tmi, {"Jstr=", rs, " Jend=", re, " C2rp=", wf.C2rp(i),
                     " and col=", ic_at(tmi, wf.C2rp(i))});
      report_row_slices(tmi, rs, re);
      bad = true;
    }
  }

  // Phase 3: every pending element is found among the row's pending ones.
  const bool pending = mode == 1 && !bs.Semi_Dense;
  int64_t nzucol = 0;
  if (pending) {
    for (int32_t k = first_k; k <= n; ++k) {
      const int32_t c = mf.Cnto(k);
      const int32_t s = lf.Cstr(c);
      const int32_t from = s + lf.Clen(c);
      const int32_t last = from + wf.Mcex(c) - 1;
      nzucol += wf.Mcex(c);
      for (int32_t i = from; i <= last; ++i) {
        const int32_t r = lf.Ir(i);
        if (r < 1 || r > n) {
          doc_free(tmi, {kWhere, mode, " Row number out of range =", r,
                         " uncompressed"});
          doc_free(tmi, {"Indx=", k, " Piv_Indx=", bs.Piv_Indx, " Col=", c});
          doc_free(tmi, {"Istr=", s, " Iend=", last, " and I=", i});
          bad = true;
          continue;
        }
        if (lf.Rstr(r) + lf.Rlen(r) >= u_limit) {
          report_u_row(tmi, mode, k, c, s, last, i, r);
          fail(tmi, 117);
          return;
        }
        const int32_t ps = lf.Rstr(r) + lf.Rlen(r);
        const int32_t pe = ps + wf.Mrex(r) - 1;
        bool found = false;
        bool seen = false;
        for (int32_t q = ps; q <= pe; ++q) {
          // Several pending elements of one column may stand in the same row, so a hit without
          // matching cross pointers does not end the search. It is noted in seen, which later
          // selects the message.
          if (ic_at(tmi, q) != c) continue;
          seen = true;
          if (wf.C2rp(i) == q && wf.R2cp(q) == i) {
            found = true;
            break;
          }
        }
        if (found) continue;
        doc_free(tmi, {kWhere, mode, " B: Indx=", k, " Cstr=", s, " Iend=",
                       last, " I=", i, " U_elefirst=", lu.U_elefirst});
        if (seen) {
          doc_free(tmi, {"row=", r, " and column", c,
                         " do exist in the uncompressed row structure but no "
                         "cross pointers."});
        } else {
          doc_free(tmi, {"row=", r, " and column", c,
                         " does not exist in the uncompressed row "
                         "structure."});
        }
        doc_free(tmi, {"Jstr=", ps, " Jend=", pe, " IIN_F%C2rp(i)=", wf.C2rp(i),
                       " and col=", ic_at(tmi, wf.C2rp(i))});
        report_row_slices(tmi, ps, pe);
        bad = true;
      }
    }
  }
  // Violations of phases 2 and 3 are reported together, because phase 3 can run even if phase 2
  // found some.
  if (bad) {
    fail(tmi, 118);
    return;
  }

  // Phase 4: equal element counts on both sides.
  int64_t nzrow = 0;
  int64_t nzurow = 0;
  for (int32_t k = first_k; k <= n; ++k) {
    const int32_t r = mf.Rnto(k);
    // Rows already pivoted within the bump still have a position in this range but belong to U, so
    // they are not counted.
    if (lf.Rstr(r) >= lu.U_elefirst) continue;
    nzrow += lf.Rlen(r);
    nzurow += wf.Mrex(r);
  }
  // The searches above go from the columns to the rows and cannot notice a row element that no
  // column holds. It shows here: 7 elements by columns against 8 by rows.
  if (nzcol == nzrow && (!pending || nzucol == nzurow)) return;
  doc_free(tmi, {kWhere, mode});
  doc_free(tmi, {"nzcol =", nzcol, " not equal to nzrow =", nzrow, " or"});
  doc_free(tmi, {"nzucol=", nzucol, " not equal to nzurow=", nzurow});
  doc_free(tmi, {"Computed from Clen and Rlen for (Rstr lt U_elefirst). "
                 "U_elefirst=",
                 lu.U_elefirst});
  pv_int(tmi, lf.Clen, "LUF_F%Clen");
  pv_int(tmi, lf.Rstr, "LUF_F%Rstr");
  pv_int(tmi, lf.Rlen, "LUF_F%Rlen");
  fail(tmi, 116);
}

void test_position(Talvex_Model_Info& tmi, BumpState&) {
  const Talvex_LUFactor& lu = *tmi.LUF;
  const Talvex_Internal_Inversion& w = *tmi.IIN;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  bool bad = false;

  // Walk one chain; `is_row` picks the row or the column arrays and texts.
  auto walk = [&](bool is_row) {
    const IView& nxt = is_row ? wf.Rpnx : wf.Cpnx;
    const IView& prv = is_row ? wf.Rppr : wf.Cppr;
    const IView& str = is_row ? lf.Rstr : lf.Cstr;
    const IView& len = is_row ? lf.Rlen : lf.Clen;
    // The first element of a chain must have 0 as its predecessor, so the walk starts with that
    // value.
    int32_t prev = 0;
    // Last file position taken by the elements walked so far. The next one must start behind it,
    // which shows both wrong order and overlap; gaps are allowed.
    int64_t iend = 0;
    int32_t steps = 0;
    for (int32_t e = is_row ? w.Rpfrst : w.CPfrst; e > 0; e = nxt(e)) {
      // A chain longer than the number of rows runs in a circle.
      if (e > n || ++steps > n) {
        doc_free(tmi, {is_row ? "Test_Position: Irow=" : "Test_Position: Icol=",
                       e, " Prev=", prev, " ends a chain that is not proper."});
        bad = true;
        break;
      }
      // The backward link must name the element the walk has just come from.
      if (prv(e) != prev) {
        doc_free(
            tmi,
            {is_row ? "Test_Position_RA: Irow=" : "Test_Position_CA: Icol=", e,
             " Prev=", prev, is_row ? " and RPpr=" : " and CPpr=", prv(e)});
        bad = true;
      }
      if (str(e) <= iend) {
        doc_free(
            tmi,
            {is_row ? "Test_Position_RB: Irow=" : "Test_Position_CB: Icol=", e,
             " Prev=", prev, " iend=", iend,
             is_row ? " and Rstr=" : " and Cstr=", str(e)});
        bad = true;
      }
      prev = e;
      // A start of 17 with length 8 gives 24, so the next start must be at least 25. An empty row
      // or column ends one position before its own start.
      iend = static_cast<int64_t>(str(e)) + len(e) - 1;
    }
    // The recorded end of the chain must be the element at which the walk stopped.
    const int32_t last = is_row ? w.Rplast : w.CPlast;
    if (last != prev) {
      doc_free(tmi, {is_row ? "Test_Position_RC: RPlast="
                            : "Test_Position_CC: CPlast=",
                     last, " and Prev=", prev});
      bad = true;
    }
    const int64_t end_limit = is_row ? lu.U_elefirst : lf.Ir.n;
    if (iend > end_limit) {
      if (is_row) {
        doc_free(tmi, {"Test_Position_RD: Iend=", iend,
                       " and U_elefirst=", lu.U_elefirst});
      } else {
        doc_free(tmi, {"Test_Position_CD: Iend=", iend,
                       " and Size(Ir)  =", lf.Ir.n});
      }
      bad = true;
    }
    // No entry may lie beyond the used part of its file, since new entries are placed behind that
    // mark and would overwrite it.
    const int32_t used = is_row ? lu.RowFileUsed : lu.ColFileUsed;
    if (iend > used) {
      doc_free(
          tmi,
          {is_row ? "Test_Position_RE: Iend=" : "Test_Position_CE: Iend=", iend,
           is_row ? " and RowFileUsed=" : " and ColFileUsed=", used});
      // The recorded last element may be the very thing that is wrong, so it is checked before it
      // serves as a subscript, and 0 is printed instead.
      const bool ok = last >= 1 && last <= n;
      doc_free(tmi, {is_row ? "RPlast=" : "Cplast=", last,
                     is_row ? " with Rstr=" : " with Cstr=", ok ? str(last) : 0,
                     is_row ? " and Rlen=" : " and Clen=", ok ? len(last) : 0});
      bad = true;
    }
  };
  walk(true);
  walk(false);
  // Both chains are walked before this decision, so a fault in the rows does not hide one in the
  // columns, and the dump shows the links of both.
  if (!bad) return;
  doc_free(tmi, {"Rpfrst=", w.Rpfrst, " Rplast=", w.Rplast});
  pv_int(tmi, wf.Rpnx, "IIN_F%Rpnx");
  pv_int(tmi, wf.Rppr, "IIN_F%Rppr");
  doc_free(tmi, {"CPfrst=", w.CPfrst, " CPlast=", w.CPlast});
  pv_int(tmi, wf.Cpnx, "IIN_F%Cpnx");
  pv_int(tmi, wf.Cppr, "IIN_F%Cppr");
  fail(tmi, 344);
}

}  // namespace talvex
