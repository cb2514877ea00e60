// The presolve's removal primitives: fixing columns, placing post rows,
// dropping zero elements, and the reclassification of the rows they touch.
#include <cstdint>

#include "lufactor/team.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Weight that one element takes out of WRcnt when its column is fixed: fixing a linear and a
// nonlinear element lowers it by 11. reclassrow compares the sum with RCDLim.
int32_t element_weight(int32_t type) { return jt_is_linear(type) ? 1 : 10; }

// The implied-free type of an effectively linear element.
int32_t implied_free_type(int32_t type) {
  return jt_is_linear(type) ? kJtImpFre : kJtNimpFr;
}

}  // namespace

// Takes e out of the row's linked list; prev is the last element kept before it, or 0 when e is
// the head. Only the link leading to e changes, so the column-wise storage still holds the
// element.
void PresolveState::unlink(int32_t row, int32_t prev, int32_t e) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (prev == 0) {
    p.Strw(row) = p.Rlnk(e);
  } else {
    p.Rlnk(prev) = p.Rlnk(e);
  }
}

// Unlinks the elements of fixed columns. No count is touched here, because reclassrow already
// lowered them when each column was fixed. RowStatus 1 marks the list as current, which makes
// repeated calls cheap; removeprecol sets it to 2 again.
void PresolveState::cleanrow(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (p.RowStatus(row) == 1) return;
  p.RowStatus(row) = 1;
  const IView& cnum = tmi.TUM_F->Cnum;
  int32_t prev = 0;
  for (int32_t e = p.Strw(row); e != 0;) {
    const int32_t next = p.Rlnk(e);
    if (p.FixedCol(cnum(e)) != 0) {
      // prev must stay put here, so that a run of fixed columns is bridged: in 4, 7, 9 with 4 and
      // 7 fixed, Strw becomes 7 and then 9.
      unlink(row, prev, e);
    } else {
      prev = e;
    }
    e = next;
  }
}

// Unlinks Zero elements and lowers the row and column counts for each. As the elements leave the
// list, a second call cannot count them twice. WRcnt keeps their weight until reclassrow subtracts
// it.
void PresolveState::remove_zero(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  int32_t prev = 0;
  for (int32_t e = p.Strw(row); e != 0;) {
    const int32_t next = p.Rlnk(e);
    if (u.Jact(e) == kJtZero) {
      unlink(row, prev, e);
      const int32_t col = u.Cnum(e);
      lowerrcnt(row);
      p.Ccnt(col) -= 1;
      if (p.Ccnt(col) == 1) ccntreducedtoone(col);
    } else {
      prev = e;
    }
    e = next;
  }
}

// With mark_only the columns are just flagged, which ccntreducedtoone later reads through
// ColStatus. Otherwise each column loses this row from its count, and one that falls to exactly
// one has its remaining rows re-examined. The row's own list is left intact.
void PresolveState::removerow(int32_t row, bool mark_only) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const IView& cnum = tmi.TUM_F->Cnum;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t col = cnum(e);
    if (mark_only) {
      p.ColStatus(col) = 1;
    } else {
      p.Ccnt(col) -= 1;
      if (p.Ccnt(col) == 1) ccntreducedtoone(col);
    }
  }
}

// Swaps two rows so that Order2Row and Row2Order stay inverse to each other. With row 7 at
// position 3 and row 2 at position 10, placing row 7 at 10 sends row 2 to 3.
void PresolveState::placerow(int32_t row, int32_t pos) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t other = p.Order2Row(pos);
  if (other == row) return;
  const int32_t old = p.Row2Order(row);
  p.Order2Row(pos) = row;
  p.Row2Order(row) = pos;
  p.Order2Row(old) = other;
  p.Row2Order(other) = old;
}

void PresolveState::removepostrow(int32_t row) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  // Post rows fill the order from the end backwards, so the position is taken before the count
  // rises: with 10 rows and 2 already placed, this one goes to 8 and position 7 becomes the last
  // open one.
  placerow(row, tmi.TUM->NumCon - tpi.NumPostRow);
  tpi.NumPostRow += 1;
  // Filed in RRemoved before the column counts fall, so that the rows
  // re-examined for a count of one pass this row over.
  reclass(row, kRRemoved);
  removerow(row, false);
}

// Fixes col at value as the next pre-triangular column and updates each row that holds it. It must
// run once per column: a second call would take another position and lower the row counts again.
void PresolveState::removeprecol(int32_t col, double value) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  tpi.NumPreCol += 1;
  p.Order2Col(tpi.NumPreCol) = col;
  p.Col2Order(col) = tpi.NumPreCol;
  // Set before the rows are visited, since both cleanrow and ccntreducedtoone recognise a fixed
  // column by this flag.
  p.FixedCol(col) = 1;
  p.DMin(col) = value;
  p.DMax(col) = value;
  p.StrMin(col) = 1;
  p.StrMax(col) = 1;
  u.Xusr(col) = value;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e) {
    const int32_t r = u.Rnum(e);
    if (p.Rcnt(r) >= 0) reclassrow(r, e);
    // The row's list still contains e; this status makes the next cleanrow unlink it.
    p.RowStatus(r) = 2;
  }
}

void PresolveState::unknown_class(int32_t row, int32_t k) {
  const int32_t host_row = row - tmi.IndexShift;
  // These two classes have a printable name but no case in reclassrow. The name table starts at 0
  // while classes start at 1, hence k - 1.
  if (k == kRCDefU || k == kRCDefT) {
    fmt_work(tmi, "('** Error ** ReClassRow: Unknown Class ',A8,' in row',I8)",
             {classname[k - 1], host_row});
  } else {
    fmt_work(tmi, "('** Error ** ReClassRow: Unknown Class',I8,' in row',I8)",
             {k, host_row});
  }
  tv2doc(tmi, 1);
  tvsyse(tmi, kSyserrUnknownClass, true);
}

// Updates row after the column of its element e was fixed: the counts fall first, then the new
// class follows from the old class, the remaining count and the type of the element lost.
void PresolveState::reclassrow(int32_t row, int32_t e) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t type = tmi.TUM_F->Jact(e);
  p.WRcnt(row) -= element_weight(type);
  // A Zero element was already taken out of Rcnt by remove_zero.
  if (type == kJtZero) return;
  lowerrcnt(row);
  const int32_t n = p.Rcnt(row);
  const int32_t k = p.RClass(row);
  const bool one = n == 1;
  const bool post = jt_post[type] != 0;
  int32_t to = 0;  // 0: the row stays
  switch (k) {
    case kRC0:
      fmt_work(tmi,
               "('** Error ** ReClassRow: Removing nonzero from empty row',I8)",
               {row - tmi.IndexShift});
      tv2doc(tmi, 1);
      tvsyse(tmi, kSyserrEmptyRowRemoval, true);
      return;
    case kRC1Uk: case kRC1Ln: case kRC1Mo: case kRC1Nl: case kRC1NlTe:
    case kRC1LnBad: case kRC1NlBad: case kRC1NlSc:
      to = kRC0;
      break;
    case kRC2LnEqT: case kRC2LnEqU: case kRC2LnEqP:
      to = kRC1Ln;
      break;
    case kRC2LnMoT: case kRC2LnMoU: case kRC2LnMoP:
      to = kRC1Uk;
      break;
    case kRCnUk: case kRCnNlUt:
      if (one) to = kRC1Uk;
      break;
    case kRCnLnUt:
      if (one) to = kRC1Ln;
      break;
    case kRCnLnTe: case kRCnLnSc:
      to = one ? kRC1Ln : kRCnLnUt;
      break;
    case kRCnMoUt:
      if (one) to = kRC1Mo;
      break;
    case kRCnMoTe: case kRCnMoSc:
      to = one ? kRC1Mo : kRCnMoUt;
      break;
    case kRCnNlTe: case kRCnNlT2: case kRCnNlT3: case kRCnNlT4: case kRCnNlSc:
      to = one ? kRC1Uk : kRCnUk;
      break;
    case kRCLPostU: case kRCLPostN: case kRCLPostB: case kRCLPenU:
    case kRCLPenB:
      // The linear, monotone and general post classes follow one pattern. With two or more
      // elements left, losing a post element sends the row back to its untested class; losing
      // another turns B into N and leaves the remaining classes alone.
      to = one ? kRC1Ln : post ? kRCnLnUt : k == kRCLPostB ? kRCLPostN : 0;
      break;
    case kRCMPostU: case kRCMPostN: case kRCMPostB: case kRCMPenU:
    case kRCMPenB:
      to = one ? kRC1Mo : post ? kRCnMoUt : k == kRCMPostB ? kRCMPostN : 0;
      break;
    case kRCNPostU: case kRCNPostN: case kRCNPostB: case kRCNPenU:
    case kRCNPenB:
      to = one ? kRC1Uk : post ? kRCnUk : k == kRCNPostB ? kRCNPostN : 0;
      break;
    case kKeep: case kRemRednd: case kRRemoved:
      break;
    case kCWLimit:
      if (one) {
        to = tmi.TUM->LinearModel != 0 ? kRC1Ln : kRC1Uk;
      } else if (n == 0) {
        to = kRC0;
      }
      break;
    case kRCDense:
      // A dense row returns to the ordinary classes once its weight fits the limit. Were the limit
      // 50, a row of weight 55 would stay dense after losing a linear element (54) but leave after
      // a nonlinear one (45).
      if (p.WRcnt(row) <= RCDLim) to = kRCnUk;
      break;
    default:
      unknown_class(row, k);
      return;
  }
  if (to != 0) reclass(row, to);
}

// Re-examines the rows of a column whose count has just become one. Column storage also holds rows
// that have already left, so the loop visits all its nonzero elements and lets position or class
// decide which rows to pass over.
void PresolveState::ccntreducedtoone(int32_t col) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // A fixed column has left the model: a row not yet cleaned can still
  // lower its count, but no row holds it any more.
  if (p.FixedCol(col) != 0) return;
  const int32_t last_open = tmi.TUM->NumCon - tpi.NumPostRow;
  // Free means both derived bounds at the presolve's infinity, exactly.
  const bool free_col = p.DMin(col) == -tmi.RTMAXV && p.DMax(col) == tmi.RTMAXV;
  const bool marked = p.ColStatus(col) >= 1;
  for (int32_t e = u.Stcl(col); e < u.Stcl(col + 1); ++e) {
    const int32_t type = u.Jact(e);
    if (type == kJtZero) continue;
    const int32_t r = u.Rnum(e);
    const int32_t k = p.RClass(r);
    // The row may be left with this column free: its element is then an
    // implied-free one.
    const bool implied_free = jt_is_efflin(type) && free_col && p.Rcnt(r) >= 2;
    if (CnsPostStage != 0) {
      // In this stage only rows not yet placed at the end, with a strictly linear element and at
      // least one other column, become candidates.
      if (p.Row2Order(r) <= last_open && type == kJtLinear && p.Rcnt(r) >= 2)
        reclass(r, kRCNPostU);
      continue;
    }
    // A column flagged by removerow's mark_only sends its candidate rows to kRCDefU instead of the
    // post classes used below.
    if (marked) {
      switch (k) {
        case kCWLimit: case kRemRednd: case kRRemoved:
          break;
        case kRCLPostN: case kRCLPostB: case kRCMPostN: case kRCMPostB:
        case kRCNPostN: case kRCNPostB:
          reclass(r, kRCDefU);
          break;
        default:
          if (implied_free) {
            reclass(r, kRCDefU);
            u.Jact(e) = implied_free_type(type);
          }
      }
      continue;
    }
    switch (k) {
      case kRRemoved: case kRemRednd:
        break;
      case kRC2LnEqT: case kRC2LnEqU:
        reclass(r, kRC2LnEqP);
        break;
      case kRC2LnMoT: case kRC2LnMoU:
        if (jt_is_efflin(type)) reclass(r, kRC2LnMoP);
        break;
      case kRCLPostN: case kRCLPostB:
        reclass(r, kRCLPostU);
        break;
      case kRCLPenB:
        reclass(r, kRCLPenU);
        break;
      case kRCMPostN: case kRCMPostB:
        reclass(r, kRCMPostU);
        break;
      case kRCMPenB:
        reclass(r, kRCMPenU);
        break;
      case kRCNPostN: case kRCNPostB:
        reclass(r, kRCNPostU);
        break;
      case kRCNPenB:
        reclass(r, kRCNPenU);
        break;
      default:
        if (implied_free) {
          reclass(r, kRCNPostU);
          u.Jact(e) = implied_free_type(type);
        }
    }
  }
}

// Deletes Zero elements from the column-wise storage for good. The derivatives are first gathered
// into column order, because JpC2R refers to positions that the compaction invalidates. If the
// allocation fails, nothing has been changed.
void PresolveState::removejt_zero() {
  Talvex_User_Model& tum = *tmi.TUM;
  const int32_t nz = tum.NumNz, n = tum.NumVar;
  allocate_rvec(tmi, tum::Jace, nz);
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return;
  {
    const Talvex_User_Model_F& u = *tmi.TUM_F;
    const RView jace = u.Jace, rjac = u.RJac;
    const IView jp_c2r = u.JpC2R;
    const int32_t parts = loop_threads(tmi, nz);
    if (tmi.WRTPAR != 0) parallel_loop_line(tmi, "RemoveJT_Zero", parts);
    // A plain copy in contiguous blocks: the result does not depend on the
    // number of threads.
    run_team(
        parts,
        [&](int32_t t) {
          // The product is formed in 64 bits because nz times the thread number can exceed 32
          // bits. For nz = 10 and 3 parts the blocks are 1-3, 4-6 and 7-10, without gap or
          // overlap.
          const int32_t first =
              static_cast<int32_t>(static_cast<int64_t>(nz) * t / parts) + 1;
          const int32_t last =
              static_cast<int32_t>(static_cast<int64_t>(nz) * (t + 1) / parts);
          for (int32_t e = first; e <= last; ++e) jace(e) = rjac(jp_c2r(e));
        },
        nz);
  }
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // Compact in place from the first column that holds a Zero element.
  int32_t first_col = n + 1;
  for (int32_t c = 1; c <= n && first_col > n; ++c) {
    for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
      if (u.Jact(e) == kJtZero) {
        first_col = c;
        break;
      }
    }
  }
  int32_t removed = 0;
  for (int32_t c = first_col; c <= n; ++c) {
    // Both ends are read before Stcl(c) is overwritten; Stcl(c + 1) still has its old value. With
    // starts 1, 4, 6 and a Zero at 2, element 3 moves to 2 and the starts become 1, 3, 5.
    const int32_t begin = u.Stcl(c), end = u.Stcl(c + 1);
    u.Stcl(c) = begin - removed;
    for (int32_t e = begin; e < end; ++e) {
      if (u.Jact(e) == kJtZero) {
        ++removed;
        continue;
      }
      if (removed == 0) continue;
      // The target lies below e, so only slots already read are overwritten.
      const int32_t to = e - removed;
      u.Rnum(to) = u.Rnum(e);
      u.Cnum(to) = u.Cnum(e);
      u.Jact(to) = u.Jact(e);
      u.Jace(to) = u.Jace(e);
    }
  }
  u.Stcl(n + 1) -= removed;
  tum.NumNz -= removed;
  if (tmi.LOTRIA >= 1 || tmi.LOCNPT >= 1) {
    free_work(tmi, {"RemoveJT_Zero removed", removed,
                    "zero elements. NumNz=", tum.NumNz});
    tv2doc(tmi, 1);
  }
  // The row-wise copy is built afresh from the compacted columns.
  tum_transpose(tmi);
  deallocate_rvec(tmi, tum::Jace, true);
}

// Walks the current list, so the elements of fixed columns count until cleanrow has dropped them.
// An empty row is not nonlinear.
bool PresolveState::isrownl(int32_t row) const {
  if (tmi.TUM->LinearModel != 0) return false;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const IView& jact = tmi.TUM_F->Jact;
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e))
    if (!jt_is_efflin(jact(e))) return true;
  return false;
}

// Marks the row's slack and its columns. It uses the full row-wise copy rather than the linked
// list, so columns already unlinked are marked too. Clearing the marks is left to the caller.
void PresolveState::markrowinxmrg(int32_t row) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  u.Xmrg(tmi.TUM->NumVar + row) = 1.0;
  for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1); ++q) u.Xmrg(u.Rcnu(q)) = 1.0;
}

}  // namespace talvex
