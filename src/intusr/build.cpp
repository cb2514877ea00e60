// Build of the internal model of one model type: sizes and column starts,
// rim (bounds, point, statuses, scale factors) and the column-wise
// Jacobian, with the element acceptance rule shared by the count and the
// fill.
#include "intusr/build.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "defcon/control.h"
#include "intusr/actions.h"
#include "intusr/maps.h"
#include "lufactor/team.h"
#include "matrix/matrix.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/listing.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Element types as they stand in Jact. Control rows and columns are stored with the first two;
// elements of the last two are also tallied per column in NumImpFr.
constexpr int32_t kTypeLinear = 0, kTypeNonLin = 1, kTypeImpFre = 2,
                  kTypeNimpFr = 9;

// Control index of an internal row or column; 0 when the list is absent.
inline int32_t control_index(const IView& v, int32_t i) {
  return v.associated() ? v(i) : 0;
}

// The user Jacobian as the build reads it, with the orders and the
// acceptance tolerance, taken once before the element loops.
struct UserJacobian {
  // The user Jacobian is held in two orders. stcl, rnum and jact run by column position, while
  // stlr, rcnu and the values rjac run by row position. jpc2r turns a column position into a row
  // position and jpr2c does the reverse, so a column loop reads its value as rjac(jpc2r(k)) and a
  // row loop reads its type as jact(jpr2c(k)).
  IView stcl, rnum, jact, jpc2r, stlr, rcnu, jpr2c;
  RView rjac;
  IView row2order, col2order;
  int32_t pre_row, pre_col, nrow, ncol;
  double tol;

  // NumRow and NumCol are copied here, so the object must be made after set_type_sizes has set
  // them for the current model type.
  explicit UserJacobian(const Talvex_Model_Info& tmi)
      : stcl(tmi.TUM_F->Stcl),
        rnum(tmi.TUM_F->Rnum),
        jact(tmi.TUM_F->Jact),
        jpc2r(tmi.TUM_F->JpC2R),
        stlr(tmi.TUM_F->Stlr),
        rcnu(tmi.TUM_F->Rcnu),
        jpr2c(tmi.TUM_F->JpR2C),
        rjac(tmi.TUM_F->RJac),
        row2order(tmi.TPI_F->Row2Order),
        col2order(tmi.TPI_F->Col2Order),
        pre_row(tmi.TPI->NumPreRow),
        pre_col(tmi.TPI->NumPreCol),
        nrow(tmi.TIM->NumRow),
        ncol(tmi.TIM->NumCol),
        tol(tmi.RTMINA) {}

  // Internal row of user row r when it is one, else 0.
  int32_t irow(int32_t r) const {
    // The order position minus the leading pre-triangular rows gives the internal number. With
    // pre_row = 3 and nrow = 5, position 3 gives 0, position 4 gives row 1, position 8 gives row
    // 5, and position 9 falls outside the model and gives 0.
    const int32_t i = row2order(r) - pre_row;
    return (i >= 1 && i <= nrow) ? i : 0;
  }
  // Internal column of user column c when it is one, else 0.
  int32_t icol(int32_t c) const {
    const int32_t j = col2order(c) - pre_col;
    return (j >= 1 && j <= ncol) ? j : 0;
  }
  // An element enters unless it is effectively linear and below the
  // tolerance (a NaN value of such an element fails the test too).
  bool accepted(int32_t type, double value) const {
    // The count in u2i_size and the fill in u2i_body both rest on this test. Types, values and
    // tolerance must therefore stay unchanged between the two, or the elements no longer match the
    // column starts.
    return !jt_is_efflin(type) || std::fabs(value) >= tol;
  }
  // Accepted elements of user column c (in internal rows); nl counts
  // those that are not effectively linear.
  int32_t count_column(int32_t c, int64_t& nl) const {
    // The return value covers this column alone, while nl is added to and never reset, so a caller
    // can pass one running total through many columns.
    int32_t n = 0;
    for (int32_t k = stcl(c); k < stcl(c + 1); ++k) {
      const int32_t t = jact(k);
      if (irow(rnum(k)) == 0 || !accepted(t, rjac(jpc2r(k)))) continue;
      ++n;
      if (!jt_is_efflin(t)) ++nl;
    }
    return n;
  }
};

// Storage of at least n elements (contents not kept).
bool fit_int(Talvex_Model_Info& tmi, IntMember m, int32_t n) {
  const MemberSlot<int32_t*, IView> slot = member_slot(tmi, m);
  // A block that is already long enough is kept, so the view may be longer than the model needs;
  // loops must run to the model's counts and not to the view's size.
  if (slot.view->associated() && slot.view->size() >= n) return true;
  if (slot.view->associated()) deallocate_int(tmi, m, true);
  // At least one element is requested, so the member gets storage even when the model has no rows,
  // columns or elements.
  allocate_int(tmi, m, std::max(n, 1));
  return tmi.AllocOK != 0;
}
bool fit_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t n) {
  const MemberSlot<Rvec, RView> slot = member_slot(tmi, m);
  // Same policy as fit_int, but judged on the stored descriptor's pointer and length instead of
  // the view.
  if (slot.stored->Storage != nullptr && slot.stored->Length >= n) return true;
  if (slot.stored->Storage != nullptr) deallocate_rvec(tmi, m, true);
  allocate_rvec(tmi, m, std::max(n, 1));
  return tmi.AllocOK != 0;
}


// Internal error of an unexpected element count in one column.
void report_count(Talvex_Model_Info& tmi, int32_t j, int32_t c, int32_t n,
                  int32_t next, int number) {
  // next is the start of the following column, not a count: a column is consistent when its own
  // start plus n equals next.
  doc_free(tmi,
           {"IcolI=", j, " IcolU=", c, " NZ=", n, " and Stcl(next)", next});
  doc_free(tmi, {"** Inconsistent Nz and Stcl(Next)"});
  tvsyse(tmi, number, true);
}

// Sizes of the model type; false (after internal error 9871) for an
// unknown type.
bool set_type_sizes(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t type = tim.Model_Type;
  // The check must come first, because the type indexes the table of sizes below and later
  // SetupSeen.
  if (type < 1 || type > 3) {
    doc_free(tmi, {"** Systems Error ** Unrecognized model type", type,
                   " in Setup"});
    tvsyse(tmi, 9871, true);
    return false;
  }
  // Rows, columns, linear objective, objective direction and the penalty
  // part held, by model type.
  struct TypeWords {
    int32_t rows, cols;
    int8_t lin_obj;
    int32_t obj_dir, pen_rows, pen_cols;
  };
  // One line per model type 1, 2, 3. Only type 3 takes its objective linearity and direction from
  // the preprocessor and the user model, and only it holds penalty rows and columns; the other two
  // have fixed values there.
  const TypeWords words[3] = {{tpi.NumLinRow, tpi.NumLinCol, 0, 1, 0, 0},
                              {tpi.NumNPRow, tpi.NumNpCol, 1, 0, 0, 0},
                              {tpi.NumFulRow, tpi.NumFulCol, tpi.PostRLinear,
                               tmi.TUM->NegDir, tpi.NumPenRow, tpi.NumPenCol}};
  const TypeWords& w = words[type - 1];
  tim.NumRow = w.rows;
  tim.NumCol = w.cols;
  tim.LinObj = w.lin_obj;
  tim.ObjDir = w.obj_dir;
  tim.NumPenRow = w.pen_rows;
  tim.NumPenCol = w.pen_cols;
  return true;
}

// Counts by rows into Stcl (control rows through their structures).
void count_by_rows(Talvex_Model_Info& tmi, const UserJacobian& uj, int64_t& nz,
                   int64_t& nl) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const IView stcl = f.Stcl;
  // The row loop adds to Stcl in column order that jumps about, so every counter has to start at
  // zero. The extra slot ncol + 1 later receives the end position.
  clears_int(tmi, f.Stcl, uj.ncol + 1);
  for (int32_t i = 1; i <= uj.nrow; ++i) {
    const int32_t l = control_index(f.ConRowIndx, i);
    if (l == 0) {
      const int32_t u = i2urow(tmi, i);
      // k is a row position here, so the value is read directly and only the type needs the detour
      // through jpr2c.
      for (int32_t k = uj.stlr(u); k < uj.stlr(u + 1); ++k) {
        const int32_t j = uj.icol(uj.rcnu(k));
        const int32_t t = uj.jact(uj.jpr2c(k));
        if (j == 0 || !uj.accepted(t, uj.rjac(k))) continue;
        stcl(j) += 1;
        ++nz;
        if (!jt_is_efflin(t)) ++nl;
      }
      continue;
    }
    // The call leaves the internal columns of the row in IndxSeen and their number in NumIndx.
    // Both are shared work data that the next control row overwrites, so they are used up before
    // the loop goes on.
    countcontrolrow(tmi, l, true, uj.ncol);
    if (tmi.StopLevel > 0) return;
    const IView seen = tmi.TPI_F->IndxSeen;
    for (int32_t k = 1; k <= tpi.NumIndx; ++k) stcl(seen(k)) += 1;
    nz += tpi.NumIndx;
    // Elements of a control row are classed by the row's position, not one by one: past NumLinRow
    // the whole row counts as nonlinear. fill_control_rows applies the same split when it assigns
    // types.
    if (i > tpi.NumLinRow) nl += tpi.NumIndx;
  }
}

// Counts by columns on T threads in static contiguous blocks (no control
// columns).
void count_by_columns_threaded(Talvex_Model_Info& tmi, const UserJacobian& uj,
                               int64_t& nz, int64_t& nl) {
  // Each part writes only the Stcl entries of its own columns, so these need no locking. The
  // totals are gathered in locals and added to the atomics once per part, which keeps the threads
  // from contending on every column.
  const IView stcl = tmi.TIM_F->Stcl;
  const int32_t threads = loop_threads(tmi, tmi.TUM->NumNz);
  if (tmi.WRTPAR) printpar(tmi, "U2I_Size", threads);
  const int32_t ncol = uj.ncol;
  // Integer sums over the parts: any order.
  std::atomic<int64_t> all_nz{0}, all_nl{0};
  run_ranges(
      threads, 1, ncol,
      [&](int32_t, int32_t first, int32_t last) {
        int64_t my_nz = 0, my_nl = 0;
        for (int32_t j = first; j <= last; ++j) {
          const int32_t n = uj.count_column(i2ucol(tmi, j), my_nl);
          stcl(j) = n;
          my_nz += n;
        }
        all_nz.fetch_add(my_nz);
        all_nl.fetch_add(my_nl);
      },
      tmi.TUM->NumNz);
  nz += all_nz.load();
  nl += all_nl.load();
}

// Counts by columns, one after the other, control columns through their
// structures.
void count_by_columns(Talvex_Model_Info& tmi, const UserJacobian& uj,
                      int64_t& nz, int64_t& nl) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const IView stcl = f.Stcl;
  for (int32_t j = 1; j <= uj.ncol; ++j) {
    const int32_t l = control_index(f.ConColIndx, j);
    const int32_t c = i2ucol(tmi, j);
    int32_t n = 0;
    if (l == 0) {
      // Ordinary columns add their nonlinear elements to nl inside count_column; the control
      // branch gets separate counts back and adds the nonlinear one itself. The linear count is
      // required by the call but not used.
      n = uj.count_column(c, nl);
    } else {
      int32_t linear = 0, nonlinear = 0;
      countcontrolcol(tmi, l, true, n, linear, nonlinear);
      if (tmi.StopLevel > 0) return;
      nl += nonlinear;
    }
    stcl(j) = n;
    nz += n;
    if (tmi.LOSETP >= 2) {
      doc_free(tmi, {"User Column", c, " (control", l, ") included as", j,
                     ". NzCol=", n, " and NumNz=", nz});
    }
  }
}

// The set-up message of the model type: first or later set-up.
void setup_message(Talvex_Model_Info& tmi) {
  const int32_t type = tmi.TIM->Model_Type;
  // A reference, so the flag is tested with its old value below and then set for the next set-up
  // of the same type. A repeated set-up of type 3 stays silent unless IntStat is 18 or 20, since
  // number then remains 0.
  int32_t& seen = tmi.SetupSeen[type];
  int number = 0;
  if (type == 1) {
    number = seen ? 3510 : 3205;
  } else if (type == 2) {
    number = seen ? 3511 : 3202;
  } else if (!seen) {
    number = tmi.DefNoPen ? 3204 : 3203;
  } else if (tmi.IntStat == 18 || tmi.IntStat == 20) {
    number = 3512;
  }
  seen = 1;
  if (number != 0) tvnmsg(tmi, number, 0.0, 0.0, 0, 0, true, true);
}

}  // namespace

// Fixes the sizes, counts the accepted elements per column and turns the counts into starts.
// u2i_rim needs the resulting TotCol and u2i_body needs Stcl, NumNz and LinCon, so this has to run
// before either. An early return leaves the sizes only partly set, and StopLevel tells the caller
// when a count failed.
void u2i_size(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  if (!set_type_sizes(tmi)) return;
  tim.NumNz = 0;
  tim.NumNlNz = 0;
  if (tmi.LOSETP >= 1) {
    doc_free(tmi, {"U2I_Size. User    : NumVar=", tum.NumVar,
                   " NumCon=", tum.NumCon, " NumPreRow=", tpi.NumPreRow,
                   " NumPreCol=", tpi.NumPreCol, " NumPostRow=", tpi.NumPostRow,
                   " NumPostCol=", tpi.NumPostCol, " NumDef=", tpi.NumDef});
    doc_free(tmi,
             {"U2I_Size. Internal: NumRow=", tim.NumRow, " NumCol=", tim.NumCol,
              " NumLinRow=", tpi.NumLinRow, " NumLinCol=", tpi.NumLinCol});
  }
  if (tmi.LOSETP >= 2) {
    doc_free(tmi,
             {"The row and column mappings used to define the final model"});
    const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
    pv_int(tmi, pf.Order2Col, "TPI%Order2Col");
    pv_int(tmi, pf.Col2Order, "TPI%Col2Order");
    pv_int(tmi, pf.Order2Row, "TPI%Order2Row");
    pv_int(tmi, pf.Row2Order, "TPI%Row2Order");
    // The control indices exist only once definitions were found.
    if (tpi.NumDef > 0) {
      if (tpi.UpdateByCol && f.ConColIndx.associated())
        pv_int(tmi, f.ConColIndx, "TIM%ConColIndx");
      else if (!tpi.UpdateByCol && f.ConRowIndx.associated())
        pv_int(tmi, f.ConRowIndx, "TIM%ConRowIndx");
    }
  }
  if (tmi.TPI_F->Pattern.associated()) clear_int(tmi, tmi.TPI_F->Pattern);
  // One slot more than there are columns, because the end of column j is read as Stcl(j + 1) - 1,
  // also for the last column.
  if (!fit_int(tmi, tim::Stcl, tim.NumCol + 1)) return;

  const UserJacobian uj(tmi);
  int64_t nz = 0, nl = 0;
  // Definitions updated by row need the row-wise count. By column, the threaded count is taken
  // only when there are no definitions, since control columns must go through countcontrolcol one
  // at a time.
  if (!tpi.UpdateByCol) {
    count_by_rows(tmi, uj, nz, nl);
  } else if (tpi.NumDef == 0) {
    count_by_columns_threaded(tmi, uj, nz, nl);
  } else {
    count_by_columns(tmi, uj, nz, nl);
  }
  if (tmi.StopLevel > 0) return;
  // Every accepted element stands for one user element, or one element of
  // a control structure, so the totals fit the 32-bit counts.
  tim.NumNz = static_cast<int32_t>(nz);
  tim.NumNlNz = static_cast<int32_t>(nl);

  // Counts into starts.
  const IView stcl = f.Stcl;
  // Running sum, one-based. Counts 2, 0, 3 become starts 1, 3, 3 and the end position 6, so an
  // empty column shows as two equal starts. The count must be saved before its slot is
  // overwritten.
  int32_t start = 1;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    const int32_t n = stcl(j);
    stcl(j) = start;
    start += n;
  }
  stcl(tim.NumCol + 1) = start;

  // A model without any element also counts as having linear constraints. Type 1 never becomes
  // Linear, because its LinObj is 0.
  tim.LinCon = tim.NumNlNz == 0;
  tim.Linear = tim.LinCon && tim.LinObj;
  tim.TotCol = tim.NumCol + tim.NumRow;
  if (tmi.LOSETP >= 1) {
    doc_free(tmi, {"Basic sizes of the internal model in U2I_Size:"});
    doc_free(tmi, {"NumRow=", tim.NumRow, " NumCol =", tim.NumCol,
                   " TotCol  =", tim.TotCol});
    doc_free(tmi, {"NumNz =", tim.NumNz, " NumNlNz=", tim.NumNlNz});
  }

  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  // Each flag states that internal and user order coincide over the model's own range. The loops
  // stop at the first mismatch, and an empty range gives true.
  bool primal = true, dual = true;
  for (int32_t j = 1; j <= tim.NumCol && primal; ++j)
    primal = pf.Order2Col(tpi.NumPreCol + j) == tpi.NumPreCol + j;
  for (int32_t i = 1; i <= tim.NumRow && dual; ++i)
    dual = pf.Order2Row(tpi.NumPreRow + i) == tpi.NumPreRow + i;
  tpi.PrimalSequential = primal;
  tpi.DualSequential = dual;
  if (tmi.LOSETP >= 1) {
    doc_free(tmi, {"PrimalSequential =", primal, " DualSequential=", dual});
  }

  setup_message(tmi);
  // Either condition is enough: no nonlinear element at all, or no linear rows. This needs the
  // final NumNlNz, so it cannot move ahead of the count.
  if (tim.Model_Type == 3 && (tim.NumNlNz == 0 || tpi.NumLinRow == 0)) {
    tmi.LinFeasSolved[0] = 0;
    for (int k = 1; k <= 4; ++k) tmi.LinFeasSolved[k] = 1;
  }
  tmi.LogLines = tmi.LFLOG + 1;
  tmi.ScreenLines = tmi.LFSUMM + 1;
}

// Sets Xmin and Xmax of the columns, then copies them to Omin and Omax; row bounds are left to
// u2i_rim. After the first loop bounds are only tightened, so the order of the later sources does
// not change the result. With scaled nonzero, Cscl must already hold the column scales.
void u2i_bounds(Talvex_Model_Info& tmi, double relaxation, int32_t scaled) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t ncol = tim.NumCol;
  const RView xmin = f.Xmin, xmax = f.Xmax;

  // Derived bounds; those no row derived are relaxed, within the user's.
  for (int32_t j = 1; j <= ncol; ++j) {
    const int32_t c = i2ucol(tmi, j);
    double lo = pf.DMin(c), up = pf.DMax(c);
    // Relaxing moves the bound outwards by a relative amount but never past the user's own. If
    // realsize(lo) is 10, a derived lower bound of 10 with relaxation 0.01 becomes 9.9, yet a user
    // bound of 9.95 holds it at 9.95.
    if (pf.DMinFrom(c) == 0)
      lo = std::max(lo - relaxation * realsize(lo), u.Xmin(c));
    if (pf.DMaxFrom(c) == 0)
      up = std::min(up + relaxation * realsize(up), u.Xmax(c));
    xmin(j) = lo;
    xmax(j) = up;
  }

  // Implied bounds of the pre-actions, with cursors into their data.
  int32_t ki = 1, kd = 1;
  for (int32_t a = 1; a <= tpi.NumPreAction; ++a) {
    const int32_t kind = pf.PreActionlist(a);
    if (kind >= kImpliedLower && kind <= kImpliedRange) {
      // The cursors ki and kd move on before the column is tested, so an action on a column
      // outside this model still consumes its data and the following actions read the right words.
      const int32_t j = u2icol(tmi, pf.PreActionIData(ki++));
      // The 0.0 values are only fillers for the side that the action does not carry; the tests on
      // kind below keep them from being applied.
      const double lo = kind == kImpliedUpper ? 0.0 : pf.PreActionDData(kd);
      const double up = kind == kImpliedLower   ? 0.0
                        : kind == kImpliedUpper ? pf.PreActionDData(kd)
                                                : pf.PreActionDData(kd + 1);
      // A range stores two real words, lower then upper, and the single-sided kinds store one. A
      // range followed by an implied lower bound thus reads words 1 and 2, then word 3.
      kd += kind == kImpliedRange ? 2 : 1;
      if (j < 1 || j > ncol) continue;
      if (kind != kImpliedUpper) xmin(j) = std::max(xmin(j), lo);
      if (kind != kImpliedLower) xmax(j) = std::min(xmax(j), up);
      // Cleared whenever an implied bound reaches a column of the model, even if the bound turns
      // out no tighter than the present one.
      tim.NoBounds = 0;
    } else if (kind >= 13 && kind <= 17) {
      doc_free(tmi, {"U2I_Bounds: Pretriangular PreActionType=",
                     preaction_text[kind], " should not appear here."});
      tvsyse(tmi, 99991, true);
      return;
    } else if (kind < 1 || kind > kNumPreActionKinds) {
      doc_free(tmi, {"U2I_Bounds: Pretriangular PreActionType=", kind,
                     " is not recognized."});
      tvsyse(tmi, 99992, true);
      return;
    }
  }

  // Bounds of the two-variable post-actions of this model type (in the
  // full model the penalty rows are internal rows).
  const int32_t nposts =
      tim.Model_Type == 3 ? tpi.NumPostAction : tpi.TotPostAction;
  // The post-actions have data arrays of their own, so both cursors start again at 1.
  ki = 1;
  kd = 1;
  for (int32_t a = 1; a <= nposts; ++a) {
    const int32_t kind = pf.PstActionList(a);
    // The kind indexes the data-count tables at the end of the loop, so an unknown one has to stop
    // the scan: its data length is not known and the cursors could not be moved on.
    if (kind < 1 || kind > kNumPostActionKinds) {
      doc_free(tmi, {"U2I_Bounds: Posttriangular PostActionType=", kind,
                     " is not recognized."});
      tvsyse(tmi, 99993, true);
      return;
    }
    if (kind == kPostEQ2) {
      // The first integer word is the bounded column, and the two real words are its lower and
      // upper bound. The second integer word is not needed here but is still skipped below.
      const int32_t j = u2icol(tmi, pf.PstActionIData(ki));
      if (j >= 1 && j <= ncol) {
        xmin(j) = std::max(xmin(j), pf.PstActionDData(kd));
        xmax(j) = std::min(xmax(j), pf.PstActionDData(kd + 1));
        tim.NoBounds = 0;
      }
    }
    // The cursors advance for each kind, not just the one handled above. For PostEQ2, MiniMaxUp,
    // PostEQ2 the integer cursor goes 1, 3, 4 and the real cursor 1, 3, 3.
    ki += numpostidata[kind];
    kd += numpostddata[kind];
  }

  // Bounds that a two-variable definition derived for its other column.
  const int32_t ndef = pf.DefEQ2.associated() ? tpi.NumDef : 0;
  for (int32_t l = ndef; l >= 1; --l) {
    const int32_t e = pf.DefEQ2(l);
    if (e <= 0) continue;
    // Each entry holds four integer words and the first is the other column, so entry e = 2 starts
    // at word 5.
    const int32_t v = pf.DefEQ2IData(4 * (e - 1) + 1);
    // User row of definition l, found in the order right after the last row of the full model. A
    // derived bound is applied below only if this same row is recorded as its source.
    const int32_t r = pf.Order2Row(tpi.LastFulRow + l);
    const int32_t j = u2icol(tmi, v);
    if (j < 1 || j > ncol) continue;
    if (pf.DMaxFrom(v) == r) xmax(j) = std::min(xmax(j), pf.DMax(v));
    if (pf.DMinFrom(v) == r) xmin(j) = std::max(xmin(j), pf.DMin(v));
  }

  const RView omin = f.Omin, omax = f.Omax, cscl = f.Cscl;
  for (int32_t j = 1; j <= ncol; ++j) {
    if (scaled) {
      xmin(j) /= cscl(j);
      xmax(j) /= cscl(j);
    }
    // Copied after the optional scaling, so both pairs of bounds are in the same units.
    omin(j) = xmin(j);
    omax(j) = xmax(j);
  }
}

// Fills the vectors laid out as columns 1 to NumCol followed by rows up to TotCol. The start value
// goes through several projections, and their order matters: the user point, the model's bounds, a
// saved feasible point if there is one, and last the derived bounds.
void u2i_rim(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const int32_t ncol = tim.NumCol, nrow = tim.NumRow, tot = tim.TotCol;
  if (!fit_rvec(tmi, tim::Xmin, tot) || !fit_rvec(tmi, tim::Xmax, tot) ||
      !fit_rvec(tmi, tim::Omin, tot) || !fit_rvec(tmi, tim::Omax, tot) ||
      !fit_rvec(tmi, tim::XSol, tot) || !fit_rvec(tmi, tim::Cscl, tot) ||
      !fit_rvec(tmi, tim::Gres, nrow) || !fit_int(tmi, tim::Basc, tot))
    return;

  // Set before u2i_bounds, which may clear it. From here on the flag only goes from 1 to 0, so the
  // later searches can stop as soon as it is cleared.
  tim.NoBounds = 1;
  u2i_bounds(tmi, 0.0, 0);
  if (tmi.StopLevel > 0) return;

  const RView xusr = u.Xusr;
  if (tim.Model_Type == 1) {
    // Start point of the linear-feasibility model: zero projected on the
    // bounds, then the host's initial values, then the derived bounds;
    // pre-triangular columns keep their values.
    const int32_t nvar = tum.NumVar;
    for (int32_t c = 1; c <= nvar; ++c) {
      if (pf.Col2Order(c) > tpi.NumPreCol)
        xusr(c) = std::min(std::max(0.0, u.Xmin(c)), u.Xmax(c));
    }
    // The constraint values follow the variables in Xusr, from NumVar + 1, and are projected on
    // the user's bounds only.
    for (int32_t s = nvar + 1; s <= nvar + tum.NumCon; ++s)
      xusr(s) = std::min(std::max(0.0, u.Xmin(s)), u.Xmax(s));
    for (int32_t k = 1; k <= tum.NumInitCols; ++k) {
      // Initial values override the projected zero. If a column is listed twice the later entry
      // wins, and a value outside the derived bounds is pulled back by the next loop.
      const int32_t c = u.InitCols(k);
      if (pf.Col2Order(c) > tpi.NumPreCol) xusr(c) = u.InitVals(k);
    }
    for (int32_t c = 1; c <= nvar; ++c) {
      if (pf.Col2Order(c) > tpi.NumPreCol)
        xusr(c) = std::min(std::max(xusr(c), pf.DMin(c)), pf.DMax(c));
    }
  }

  const RView xmin = f.Xmin, xmax = f.Xmax, xsol = f.XSol, cscl = f.Cscl;
  const IView basc = f.Basc;
  for (int32_t j = 1; j <= ncol; ++j) {
    const int32_t c = i2ucol(tmi, j);
    xsol(j) = std::min(std::max(xusr(c), xmin(j)), xmax(j));
    basc(j) = u.Basc(c);
    cscl(j) = 1.0;
  }

  // RTMAXV serves as the infinite bound, so any other value means the side is really bounded. Type
  // 1 tests each column's bounds; the other types count only sides flagged in StrMin or StrMax,
  // and skip the test when those lists are absent.
  const double vlim = tmi.RTMAXV;
  if (tim.Model_Type == 1) {
    for (int32_t j = 1; j <= ncol && tim.NoBounds; ++j)
      if (xmin(j) != -vlim || xmax(j) != vlim) tim.NoBounds = 0;
  } else {
    const bool has_str = pf.StrMin.associated() && pf.StrMax.associated();
    for (int32_t j = 1; j <= ncol && tim.NoBounds && has_str; ++j) {
      const int32_t c = i2ucol(tmi, j);
      if ((pf.StrMin(c) && xmin(j) != -vlim) ||
          (pf.StrMax(c) && xmax(j) != vlim))
        tim.NoBounds = 0;
    }
  }

  for (int32_t i = 1; i <= nrow; ++i) {
    const int32_t r = i2urow(tmi, i);
    // s is the row's place in the user vectors and k its place in the internal ones. With NumVar =
    // 10, NumCol = 7, internal row 2 and user row 4, s is 14 and k is 9. Gres alone is indexed by
    // row without an offset.
    const int32_t s = tum.NumVar + r, k = ncol + i;
    xmin(k) = u.Xmin(s);
    xmax(k) = u.Xmax(s);
    xsol(k) = std::min(std::max(xusr(s), xmin(k)), xmax(k));
    basc(k) = u.Basc(s);
    cscl(k) = 1.0;
    f.Gres(i) = u.Gres(r);
    // Differing bounds, or bounds that are not numbers, make a row an
    // inequality.
    if (!(xmin(k) == xmax(k))) tim.NoBounds = 0;
  }
  if (tmi.LOSETP > 1)
    doc_free(tmi, {"After Setup: NoBounds=", tim.NoBounds != 0});

  if (tim.Model_Type == 1 && tim.LinFeasSaved) {
    // The saved point replaces columns and rows together, so the copy has to come after both loops
    // that set XSol. XSol then no longer stems from Xusr, which is why XusrCurrent is cleared.
    cps_rvec(tmi, tim.XLinFeas, tim.XSol, tot);
    if (tmi.LOSETP > 0) {
      doc_free(tmi, {"Had feasible solution to LinFeasMod: Xsol recovered "
                     "from XLinFeas"});
    }
    tmi.XusrCurrent = 0;
  }
  // Done last so that a restored point also ends within the derived bounds.
  for (int32_t j = 1; j <= ncol; ++j) {
    const int32_t c = i2ucol(tmi, j);
    xsol(j) = std::max(std::min(xsol(j), pf.DMax(c)), pf.DMin(c));
  }
  // u2i_bounds copied only the column part, so the row part of Omin and Omax is completed here.
  for (int32_t k = ncol + 1; k <= tot; ++k) {
    f.Omin(k) = xmin(k);
    f.Omax(k) = xmax(k);
  }
  if (tmi.LOSETP > 1) {
    doc_free(tmi, {"U2I_Rim: The final bounds and initial values for the "
                   "inner model. NoBounds=",
                   tim.NoBounds != 0});
    ps_rvec(tmi, tim.Xmin, tot);
    ps_rvec(tmi, tim.XSol, tot);
    ps_rvec(tmi, tim.Xmax, tot);
    ps_int_name(tmi, f.Basc, "TIM%Basc", tot, kBasisStatusNames, 0, 4);
    ps_rvec(tmi, tim.Gres, nrow);
  }
}

namespace {

// Elapsed seconds of one phase of the Jacobian fill at LOSETP >= 1.
class PhaseClock {
 public:
  // The clock is read only when timing will be printed; below that log level the start stays 0 and
  // report does nothing.
  explicit PhaseClock(Talvex_Model_Info& tmi)
      : tmi_(tmi), start_(tmi.LOSETP >= 1 ? tvclck(tmi) : 0.0) {}
  void report(std::string_view format) {
    if (tmi_.LOSETP < 1) return;
    const double now = tvclck(tmi_);
    fmt_work(tmi_, format, {now - start_});
    tv2doc(tmi_, 1);
    // Restarting here makes each report cover just the phase since the one before.
    start_ = now;
  }

 private:
  Talvex_Model_Info& tmi_;
  double start_;
};

// The element vectors of the internal Jacobian and its counts.
struct InternalJacobian {
  // Views onto the storage in place at construction, so the object must be made after the vectors
  // have been fitted to the model. Changing stcl through it changes the model's own Stcl.
  IView stcl, rnum, cnum, jact, int2usr, func, vari, impfr;
  RView jace;
  explicit InternalJacobian(const Talvex_Internal_Model_F& f)
      : stcl(f.Stcl),
        rnum(f.Rnum),
        cnum(f.Cnum),
        jact(f.Jact),
        int2usr(f.Jac_Int2Usr),
        func(f.Func),
        vari(f.Vari),
        impfr(f.NumImpFr),
        jace(f.Jace) {}
  // Store one element at position p.
  void put(int32_t p, int32_t i, int32_t j, int32_t type, double value,
           int32_t user_pos) const {
    // The caller keeps the position, the nonlinear tallies and the bounds check. user_pos is
    // always a row-order position in the user Jacobian, whichever way the fill runs, and 0 for a
    // control element that has no user element behind it.
    rnum(p) = i;
    cnum(p) = j;
    jact(p) = type;
    jace(p) = value;
    int2usr(p) = user_pos;
  }
};

// Elements of the control rows, filled at the running positions Stcl.
void fill_control_rows(Talvex_Model_Info& tmi, const UserJacobian& uj,
                       const InternalJacobian& ij, int32_t lin_limit) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView help = tmi.TUM_F->HelpI;
  for (int32_t l = 1; l <= tpi.NumConRow; ++l) {
    const int32_t u = tmi.TUM_F->ConRowNo(l);
    const int32_t i = uj.irow(u);
    if (i == 0) continue;
    // HelpI becomes a map from user column to the position of this row's element. It must be zero
    // on entry: columns that appear only through the control structure then read 0. The loop at
    // the end resets just the entries set here.
    for (int32_t k = uj.stlr(u); k < uj.stlr(u + 1); ++k) help(uj.rcnu(k)) = k;
    countcontrolrow(tmi, l, true, uj.ncol);
    if (tmi.StopLevel > 0) return;
    // Values are worked out only for linear rows, or for all control rows at a high log level;
    // otherwise the elements get their pattern with 0.0 as value.
    const bool values = i <= lin_limit || tmi.LOSETP > 2;
    if (values) updateconrowval(tmi, l, u);
    if (tmi.StopLevel > 0) return;
    const RView updt = pf.UpdtCon;
    for (int32_t k = 1; k <= tpi.NumIndx; ++k) {
      const int32_t j = pf.IndxSeen(k);
      const int32_t p = ij.stcl(j);
      const bool nonlin = i > lin_limit;
      ij.put(p, i, j, nonlin ? kTypeNonLin : kTypeLinear,
             values ? updt(j) : 0.0, help(i2ucol(tmi, j)));
      // UpdtCon is shared work space indexed by internal column, so each entry is zeroed once read
      // and the next control row starts from zeros.
      if (values) updt(j) = 0.0;
      if (nonlin) {
        ij.func(i) += 1;
        ij.vari(j) += 1;
      }
      ij.stcl(j) = p + 1;
    }
    for (int32_t k = uj.stlr(u); k < uj.stlr(u + 1); ++k) help(uj.rcnu(k)) = 0;
  }
}

// Elements of the control columns, at the starts Stcl.
void fill_control_columns(Talvex_Model_Info& tmi, const UserJacobian& uj,
                          const InternalJacobian& ij, int32_t lin_limit) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView help = tmi.TUM_F->HelpI;
  // In this routine HelpI is indexed by user row, hence the clearing over NumCon before the first
  // column.
  clears_int(tmi, tmi.TUM_F->HelpI, tmi.TUM->NumCon);
  for (int32_t l = 1; l <= tpi.NumConCol; ++l) {
    const int32_t c = tmi.TUM_F->ConColNo(l);
    const int32_t j = uj.icol(c);
    if (j == 0) continue;
    for (int32_t k = uj.stcl(c); k < uj.stcl(c + 1); ++k)
      help(uj.rnum(k)) = uj.jpc2r(k);
    updateconcolstr(tmi, c, false, true);
    if (tmi.StopLevel > 0) return;
    // A local position is used, so Stcl keeps the true starts. They are needed again for the
    // values and for the check against the next column.
    int32_t p = ij.stcl(j);
    for (int32_t k = 1; k <= tpi.NumIndx; ++k) {
      const int32_t r = pf.IndxSeen(k);
      // The structure may include rows beyond this model; they take no position.
      if (r > uj.nrow) continue;
      const bool nonlin = r > lin_limit;
      ij.put(p++, r, j, nonlin ? kTypeNonLin : kTypeLinear, 0.0,
             help(i2urow(tmi, r)));
      if (nonlin) {
        ij.func(r) += 1;
        ij.vari(j) += 1;
      }
    }
    for (int32_t k = uj.stcl(c); k < uj.stcl(c + 1); ++k) help(uj.rnum(k)) = 0;
    // Values are needed when the constraints are linear or this column has no nonlinear element.
    // vari(j) is complete only after the loop above, so the test cannot be made earlier.
    if (tim.LinCon || ij.vari(j) == 0 || tmi.LOSETP >= 3) {
      if (!updateconcolval(tmi, l, c, 0)) {
        report_unbuilt_control_column(tmi, l);
        return;
      }
      if (tmi.StopLevel > 0) return;
      const RView updt = pf.UpdtCon;
      // UpdtCon is indexed by internal row here. The values replace the 0.0 stored with the
      // pattern, and each entry is zeroed for the next control column.
      for (int32_t q = ij.stcl(j); q < p; ++q) {
        ij.jace(q) = updt(ij.rnum(q));
        updt(ij.rnum(q)) = 0.0;
      }
    }
    // The filled column must end exactly where the next one starts, which ties this fill to the
    // count made by countcontrolcol.
    if (p != ij.stcl(j + 1)) {
      report_count(tmi, j, c, p - ij.stcl(j), ij.stcl(j + 1), 22442);
      return;
    }
  }
}

}  // namespace

// Fills the element vectors at the starts made by u2i_size, ordinary rows or columns first and
// control ones afterwards. Func and Vari collect the nonlinear elements per row and per column,
// and NumImpFr those of two special types per column.
void u2i_body(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t nz = tim.NumNz;
  if (!fit_int(tmi, tim::Func, tim.NumRow) ||
      !fit_int(tmi, tim::Vari, tim.NumCol) ||
      !fit_int(tmi, tim::NumImpFr, tim.NumCol) ||
      !fit_int(tmi, tim::Rnum, nz) || !fit_int(tmi, tim::Cnum, nz) ||
      !fit_int(tmi, tim::Jact, nz) || !fit_int(tmi, tim::Jac_Int2Usr, nz) ||
      !fit_rvec(tmi, tim::Jace, nz))
    return;
  PhaseClock clock(tmi);
  // These three are built up by increments, and fitted storage may still hold the tallies of an
  // earlier model.
  clear_int(tmi, f.Func);
  clear_int(tmi, f.Vari);
  clear_int(tmi, f.NumImpFr);
  const UserJacobian uj(tmi);
  const InternalJacobian ij(f);
  // Last row whose control elements are stored as linear. With linear constraints throughout it is
  // the last row of the model.
  const int32_t lin_limit = tim.LinCon ? tim.NumRow : tpi.NumLinRow;
  const int32_t ncol = tim.NumCol;

  if (!tpi.UpdateByCol) {
    // By rows: Stcl(j) is the running fill position of column j.
    for (int32_t i = 1; i <= tim.NumRow; ++i) {
      // Control rows are added in a second pass, so within a column their elements come after
      // those of ordinary rows and row numbers need not ascend.
      if (control_index(f.ConRowIndx, i) != 0) continue;
      const int32_t r = i2urow(tmi, i);
      for (int32_t k = uj.stlr(r); k < uj.stlr(r + 1); ++k) {
        const int32_t j = uj.icol(uj.rcnu(k));
        const int32_t t = uj.jact(uj.jpr2c(k));
        if (j == 0 || !uj.accepted(t, uj.rjac(k))) continue;
        const int32_t p = ij.stcl(j);
        ij.put(p, i, j, t, uj.rjac(k), k);
        if (!jt_is_efflin(t)) {
          ij.func(i) += 1;
          ij.vari(j) += 1;
        }
        if (t == kTypeImpFre || t == kTypeNimpFr) ij.impfr(j) += 1;
        ij.stcl(j) = p + 1;
      }
    }
    clock.report(
        "('Time creating pattern for non-control constraints in Setup:',"
        "f8.3,' Seconds')");
    if (tpi.NumConRow > 0) {
      fill_control_rows(tmi, uj, ij, lin_limit);
      if (tmi.StopLevel > 0) return;
      clock.report(
          "('Time creating pattern for control constraints in Setup:',"
          "f8.3,' Seconds')");
    }
    // The running positions have reached the next starts: shift back.
    for (int32_t j = ncol; j >= 1; --j) ij.stcl(j + 1) = ij.stcl(j);
    // After the fill each start has moved to the end of its column: starts 1, 3, 3, 6 have become
    // 3, 3, 6, 6. The loop above moves them up one place and this line restores the first. It must
    // run downwards, or the first value would be copied into every slot.
    ij.stcl(1) = 1;
  } else {
    const int32_t threads = loop_threads(tmi, nz);
    if (tmi.WRTPAR) printpar(tmi, "U2I_Body_ByCol", threads);
    // First column whose count disagrees with its start, with its count, as
    // (column << 32) + count; kNoBadColumn: none. The smallest wins.
    constexpr int64_t kNoBadColumn = INT64_MAX;
    // The column sits in the high half, so comparing the codes compares columns first: column 3
    // with 5 elements beats column 4 with any count. The reported column therefore does not depend
    // on thread timing.
    std::atomic<int64_t> bad{kNoBadColumn};
    const IView concol = f.ConColIndx;
    // Columns differ in length: chunks taken as threads become free.
    run_chunks(
        threads, 1, ncol, std::max(16, ncol / (8 * threads)),
        [&](int32_t, int32_t lo, int32_t hi) {
          // A chunk holds max(16, ncol / (8 * threads)) columns, so 10000 columns on 4 threads are
          // handed out 312 at a time.
          for (int32_t j = lo; j <= hi; ++j) {
            if (control_index(concol, j) != 0) continue;
            const int32_t c = i2ucol(tmi, j);
            int32_t p = ij.stcl(j);
            for (int32_t k = uj.stcl(c); k < uj.stcl(c + 1); ++k) {
              const int32_t i = uj.irow(uj.rnum(k));
              const int32_t t = uj.jact(k);
              const int32_t pos = uj.jpc2r(k);
              if (i == 0 || !uj.accepted(t, uj.rjac(pos))) continue;
              // A column with more elements than counted must not write
              // into the next column's range.
              if (p < ij.stcl(j + 1)) ij.put(p, i, j, t, uj.rjac(pos), pos);
              // Counted even when the element was not stored, so that the check below sees the
              // true number and can report it.
              ++p;
              if (!jt_is_efflin(t)) {
                // Columns handled by different threads can meet in the same row, so the row tally
                // needs an atomic add. Relaxed order is enough for a plain sum that is read after
                // the loop. The column tallies belong to a single thread and need none.
                std::atomic_ref<int32_t>(ij.func(i))
                    .fetch_add(1, std::memory_order_relaxed);
                ij.vari(j) += 1;
              }
              if (t == kTypeImpFre || t == kTypeNimpFr) ij.impfr(j) += 1;
            }
            if (p != ij.stcl(j + 1)) {
              const int64_t mine = (int64_t{j} << 32) + (p - ij.stcl(j));
              int64_t seen = bad.load();
              // A failed exchange reloads seen, so the loop ends either when this column is
              // recorded or when a smaller one already is.
              while (mine < seen && !bad.compare_exchange_weak(seen, mine)) {
              }
            }
          }
        },
        nz);
    // Unpacks the code: the high half is the column, the low half its count. Both are meaningful
    // only if some column was recorded, which bad_col != 0 tests.
    const int32_t bad_col =
        bad.load() == kNoBadColumn ? 0 : static_cast<int32_t>(bad.load() >> 32);
    const int32_t bad_n = static_cast<int32_t>(bad.load() & 0xffffffff);
    if (bad_col != 0) {
      report_count(tmi, bad_col, i2ucol(tmi, bad_col), bad_n,
                   ij.stcl(bad_col + 1), 22441);
      return;
    }
    clock.report(
        "('Time creating pattern for non-control variables in Setup:',"
        "f8.3,' Seconds')");
    // Runs after the threaded loop and on one thread, because the control columns share HelpI,
    // IndxSeen and UpdtCon.
    if (tpi.NumConCol > 0) {
      fill_control_columns(tmi, uj, ij, lin_limit);
      if (tmi.StopLevel > 0) return;
      clock.report(
          "('Time creating pattern for control variables in Setup:',"
          "f8.3,' Seconds')");
    }
  }
  if (tmi.LOSETP >= 3) {
    doc_free(tmi, {"In U2i_Body: The Jacobian of the internal model:"});
    ps_int(tmi, f.Stcl, "TIM%Stcl", ncol + 1);
    ps_int(tmi, f.Rnum, "TIM%Rnum", nz);
    ps_int(tmi, f.Cnum, "TIM%Cnum", nz);
    ps_int_name(tmi, f.Jact, "TIM%Jact", nz, jt_name, 0, kNumJacTypes - 1);
    ps_rvec(tmi, tim.Jace, nz);
  }
}

}  // namespace talvex
