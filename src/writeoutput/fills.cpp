// Values, marginals and statuses of the post-triangular rows, of columns
// whose dual is recomputed after the solve, and of the definitional part.
#include "writeoutput/fills.h"

#include <algorithm>
#include <cmath>

#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/listing.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fill_internal.h"

namespace talvex {

namespace {

constexpr int32_t kPostTria = 1, kNonBinding = 2, kPostObj = 3, kPostEQ2 = 4;
constexpr int32_t kFixedDual = 18;
constexpr int kSyserrPostAction = 99998;

// Post-action n is not one of the four kinds of the post-triangular part.
void unknown_post_action(Talvex_Model_Info& tmi, int32_t kind) {
  doc_fmt(tmi, "('Postprocessing action',I4,' not recognized.')", {kind});
  tvsyse(tmi, kSyserrPostAction, true);
}

// Walk the post-actions from the last to the first with the row and column
// each one owns; `visit(kind, r, c)` gets c = 0 for a row-only action and
// returns false to stop. False when an unknown kind stopped the walk.
template <class Visit>
bool walk_post_actions(Talvex_Model_Info& tmi, Visit visit) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  // Columns are taken from the last NumPostCol positions of the column order, going forward while
  // the actions go backward. With NumVar = 20 and NumPostCol = 3 the first one taken is at
  // position 18.
  int32_t col_pos = tum.NumVar - tpi.NumPostCol;
  int32_t k = 0;
  for (int32_t n = tpi.NumPostAction; n >= 1; --n) {
    ++k;
    const int32_t kind = p.PstActionList(n);
    // The last action owns the first of the post rows. With NumCon = 10 and three actions and post
    // rows, n = 3 gives position 8 and n = 1 gives position 10.
    const int32_t r = p.Order2Row(tum.NumCon - tpi.NumPostRow + k);
    int32_t c = 0;
    // Only these two kinds use up a column. Advancing col_pos for a row-only kind would pair every
    // later action with the wrong column.
    if (kind == kPostTria || kind == kPostEQ2) {
      c = p.Order2Col(++col_pos);
    } else if (kind != kNonBinding && kind != kPostObj) {
      unknown_post_action(tmi, kind);
      return false;
    }
    if (!visit(kind, r, c)) return false;
  }
  return true;
}

}  // namespace

double row_col_element(const Talvex_Model_Info& tmi, int32_t r, int32_t c,
                       bool& found) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // Stcl and Rnum describe the elements column by column, while RJac holds the values in row
  // order, so JpC2R translates the position before a value is read.
  for (int32_t k = u.Stcl(c); k <= u.Stcl(c + 1) - 1; ++k) {
    if (u.Rnum(k) == r) {
      found = true;
      return u.RJac(u.JpC2R(k));
    }
  }
  // The flag tells an absent element from a stored element whose value is 0.
  found = false;
  return 0.0;
}

double column_row_sum(const Talvex_Model_Info& tmi, int32_t c, int32_t skip) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tmi.TUM->NumVar;
  double s = 0.0;
  for (int32_t k = u.Stcl(c); k <= u.Stcl(c + 1) - 1; ++k) {
    const int32_t i = u.Rnum(k);
    // Rows count from 1, so skip = 0 matches none and the sum covers the whole column.
    if (i == skip) continue;
    s += u.RJac(u.JpC2R(k)) * u.Xmrg(nvar + i);
  }
  return s;
}

double removed_row_tolerance(const Talvex_Model_Info& tmi) {
  return tmi.Opt_Phase < 2 ? tmi.RTNWMI : tmi.TIM->Tol_Feas;
}

void dump_user_vectors(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  pv_rvec(tmi, tum.Xusr);
  pv_rvec(tmi, tum.Gres);
  pv_rvec(tmi, tum.Xmrg);
  pv_int(tmi, u.Basc, "TUM%Basc");
  pv_int(tmi, u.Esta, "TUM%Esta");
}

double rhsv_int(const Talvex_Model_Info& tmi, int32_t i) {
  // Internal rows follow the NumPreRow pre-triangular rows in the row order: with NumPreRow = 2,
  // internal row 1 is at position 3.
  return tmi.TUM_F->Rhsv(tmi.TPI_F->Order2Row(tmi.TPI->NumPreRow + i));
}

void define_basc_for_slack(Talvex_Model_Info& tmi, int32_t k) {
  const Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // Only row entries stop here; a column goes on to the sign test in every phase. When duals are
  // wanted, int2user later replaces the 3 of an equality row that is not marked infeasible.
  if (k > tum.NumVar && tmi.Opt_Phase < 2) {
    u.Basc(k) = 3;
  } else if (tum.NegDir == 0) {
    u.Basc(k) = 0;
  } else {
    // The marginal must be final before the call, since the status is read off its sign: positive
    // gives lower (0), negative gives upper (1).
    const double m = u.Xmrg(k);
    // A NaN fails both comparisons and lands at 0, not at 3.
    if (m > 0.0)
      u.Basc(k) = 0;
    else if (m < 0.0)
      u.Basc(k) = 1;
    else if (m == 0.0)
      // An equality row is at its limits, never between them.
      u.Basc(k) = k > tum.NumVar && u.Rowt(k - tum.NumVar) == 0 ? 0 : 3;
    else
      u.Basc(k) = 0;
  }
}

double define_objective_in_u(const Talvex_Model_Info& tmi, int32_t c) {
  const Talvex_User_Model& tum = *tmi.TUM;
  // A row objective has its column past NumVar: no user column matches.
  if (tmi.Opt_Phase == 2 && tum.NegDir != 0 && tum.ObjRow == 0 &&
      c == tum.ObjCol)
    return -static_cast<double>(tum.NegDir);
  return 0.0;
}

void define_post_row_data(Talvex_Model_Info& tmi, int32_t r, int32_t k,
                          double tol) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // On entry Gres(r) is the residual, activity - rhs + slack; on exit it is the row value. A
  // second call for the same row would take that value for a residual.
  const double res = u.Gres(r);
  if (std::fabs(res) > rowsize(tmi, r) * tol) {
    u.Esta(k) = 2;
    u.Basc(k) = 2;
    // Solves the residual for the activity: rhs 10, residual 0.5 and slack 2 give 8.5.
    u.Gres(r) = u.Rhsv(r) + res - u.Xusr(k);
  } else {
    // Within the tolerance the residual is dropped, so the same row gives 8. Basc(k) is left alone
    // and must already be set by the caller.
    u.Esta(k) = 0;
    u.Gres(r) = u.Rhsv(r) - u.Xusr(k);
  }
}

double residual_at_limits(double wanted, double lo, double up) {
  // The residual grows one for one with the slack. For wanted = 5 in [0, 3] the slack stops at 3
  // and leaves -2; for wanted = -1 it stops at 0 and leaves 1. NaN is tested first because it
  // would fail both comparisons and come out as 0.
  return std::isnan(wanted) ? wanted
         : wanted > up      ? up - wanted
         : wanted < lo      ? lo - wanted
                            : 0.0;
}

void tria_infeas(Talvex_Model_Info& tmi, int32_t r, int32_t k) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  // The sign has to be taken before Gres(r) is overwritten with the row value below. A zero
  // residual leaves the marginal as it was.
  if (u.Gres(r) > 0.0)
    u.Xmrg(k) = -1.0;
  else if (u.Gres(r) < 0.0)
    u.Xmrg(k) = 1.0;
  u.Gres(r) = u.Gres(r) + u.Rhsv(r) - u.Xusr(k);
  u.Esta(k) = 2;
}

void repricerow(Talvex_Model_Info& tmi, int32_t r, int32_t c, double mult) {
  Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t p = u.Stlr(r); p <= u.Stlr(r + 1) - 1; ++p) {
    const int32_t f = u.Rcnu(p);
    // RJac is in row order, so p indexes it directly, without JpC2R.
    if (f != c) u.Xmrg(f) -= mult * u.RJac(p);
  }
}

void posttria_ini(Talvex_Model_Info& tmi) {
  const int32_t nvar = tmi.TUM->NumVar;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  walk_post_actions(tmi, [&](int32_t, int32_t r, int32_t c) {
    // Each action makes one entry basic: its column, or the row's own slack when it has no column.
    // posttria_fill relies on this, as it sets no basis status for the column or for a row-only
    // action.
    u.Basc(c != 0 ? c : nvar + r) = 2;
    return true;
  });
}

void posttria_fill(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t nvar = tmi.TUM->NumVar;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  if (tmi.LOWRIT >= 2) {
    doc_fmt(tmi, "('Inside PostTria_Fill. NumPostAction=',I8)",
            {tpi.NumPostAction});
    doc_fmt(tmi, "('NumPostRow=',I8,' NumPostCol=',I8)",
            {tpi.NumPostRow, tpi.NumPostCol});
    pv_int(tmi, tmi.TPI_F->PstActionList, "TPI%PstActionList");
    dump_user_vectors(tmi);
  }
  const double tol = removed_row_tolerance(tmi);
  const bool done = walk_post_actions(tmi, [&](int32_t kind, int32_t r,
                                               int32_t c) {
    if (c != 0) {
      // The status from the marginal comes first, so that a violated row can still be turned basic
      // by the next call.
      define_basc_for_slack(tmi, nvar + r);
      define_post_row_data(tmi, r, nvar + r, tol);
      u.Esta(c) = 0;
      if (tmi.LOWRIT >= 2)
        doc_fmt(tmi, "('PostTria: PostAction=',I3,' IrowU=',I8,' IcolU=',I8)",
                {kind, r, c});
    } else {
      define_post_row_data(tmi, r, nvar + r, tol);
      if (tmi.LOWRIT >= 2)
        doc_fmt(tmi, "('NonBinding: PostAction=',I3,' IrowU=',I8)", {kind, r});
    }
    return true;
  });
  if (done && tmi.LOWRIT >= 2) {
    doc_fmt(tmi, "('End of PostTria_Fill.')", {});
    dump_user_vectors(tmi);
  }
}

void left_out_rows(const Talvex_Model_Info& tmi, int32_t& first,
                   int32_t& last) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  // With NumPreRow = 2, NumRow = 5, LastFulRow = 10, NumCon = 12 and NumPostRow = 1 the range is 8
  // to 10. The minimum keeps it clear of the definitional rows after LastFulRow and of the post
  // rows at the end.
  first = tpi.NumPreRow + tmi.TIM->NumRow + 1;
  last = std::min(tpi.LastFulRow, tmi.TUM->NumCon - tpi.NumPostRow);
}

void left_out_rows_fill(Talvex_Model_Info& tmi) {
  int32_t first = 0, last = 0;
  left_out_rows(tmi, first, last);
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tmi.TUM->NumVar;
  // The residual is the activity less the right-hand side plus the slack.
  for (int32_t pos = first; pos <= last; ++pos) {
    const int32_t r = p.Order2Row(pos);
    u.Gres(r) = u.Rhsv(r) + u.Gres(r) - u.Xusr(nvar + r);
  }
}

void fixeddual_fill(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  if (tmi.LOWRIT >= 1)
    doc_fmt(tmi,
            "('Inside FixedDual_Fill. NumPreAction=',I8,' NumPreRow=',I8,"
            "' and NumPreCol=',I8)",
            {tpi.NumPreAction, tpi.NumPreRow, tpi.NumPreCol});
  for (int32_t n = tpi.NumPreAction; n >= 1; --n) {
    // Only the unbroken run of this kind at the end of the list is handled; the first other kind
    // ends the loop.
    if (p.PreActionlist(n) != kFixedDual) break;
    // Matches the last action with the last pre column, one column per action: with 7 actions and
    // 5 columns, n = 7 takes position 5 and n = 6 position 4.
    const int32_t c = p.Order2Col(n + tpi.NumPreCol - tpi.NumPreAction);
    if (tmi.LOWRIT >= 2)
      doc_fmt(tmi,
              "('Preaction no',I8,' = ',A,' with Col=',I8,' with Basc=',A)",
              {n, "FixedDual", c, basname(u.Basc(c))});
    // A basic column keeps its marginal and status.
    if (u.Basc(c) == 2) continue;
    const double d = define_objective_in_u(tmi, c) + column_row_sum(tmi, c, 0);
    // For the objective column with NegDir = 1 and a row sum of 0.4, d is -0.6 and the marginal
    // 0.6. It is stored before define_basc_for_slack, which reads it.
    u.Xmrg(c) = -d;
    u.Esta(c) = 0;
    define_basc_for_slack(tmi, c);
  }
}

void defcon_fill(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tpi.NumDef == 0) return;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tmi.TUM->NumVar;
  if (tmi.LOWRIT >= 1)
    doc_fmt(tmi,
            "('Start of DefCon_Fill. NumDef=',I8,' LastFulCol=',I8,"
            "' LastFulRow=',I8)",
            {tpi.NumDef, tpi.LastFulCol, tpi.LastFulRow});
  if (tmi.LOWRIT >= 2) dump_user_vectors(tmi);
  // The row value is the activity, found from the residual as for the
  // post-triangular rows; a row off by more than the tolerance is marked.
  const double tol = removed_row_tolerance(tmi);
  for (int32_t i = 1; i <= tpi.NumDef; ++i) {
    // Defined variable i and its row sit at the same offset after LastFulCol and LastFulRow.
    const int32_t c = p.Order2Col(tpi.LastFulCol + i);
    u.Basc(c) = 2;
    u.Xmrg(c) = 0.0;
    u.Esta(c) = 0;
    const int32_t r = p.Order2Row(tpi.LastFulRow + i);
    const int32_t k = nvar + r;
    // int2user has already negated this marginal, so its sign can be used here. The status must be
    // set before the next call, which overrides it with basic when the row is violated.
    u.Basc(k) = u.Xmrg(k) < 0.0 ? 1 : 0;
    define_post_row_data(tmi, r, k, tol);
  }
  if (tmi.LOWRIT >= 1)
    doc_fmt(tmi,
            "('End of DefCon_Fill. NumDef=',I8,' LastFulCol=',I8,"
            "' LastFulRow=',I8)",
            {tpi.NumDef, tpi.LastFulCol, tpi.LastFulRow});
}

}  // namespace talvex
