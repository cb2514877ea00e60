// Output of a run that the presolve ended: statuses from its return code,
// row values, and marginals where the presolve kept enough to rebuild them.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "intusr/actions.h"
#include "preproc/preproc.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fill_internal.h"
#include "writeoutput/fills.h"

namespace talvex {

namespace {

constexpr int kSyserrPreKind = 99995;
constexpr int kSyserrPostKind = 99996;

std::string_view trimmed(const char* text) {
  std::string_view s(text);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Model and solver status of a presolve result, and whether the
// pre-triangular marginals can be rebuilt.
struct PresolveOutcome {
  int32_t modsta, solsta;
  bool full;
  bool infeasible_unique;  // model status 4 through PreUnique
};

// rows_violated: a row the presolve left unsolved is violated at the point.
PresolveOutcome outcome_of(int32_t code, bool unique, bool rows_violated,
                           bool interrupt) {
  const int32_t infeas = unique ? 4 : 5;
  switch (code) {
    case 1:
    case 3:
    case 5:
      return {infeas, 1, true, unique};
    case 2:
      return {unique ? 15 : 16, 1, true, false};
    case 4:
      return {rows_violated ? 5 : 17, 1, true, false};
    case 6:
      // Stopped, not decided (LSPRES, the iteration limit, an interrupt):
      // the point is feasible when every row it left holds.
      return {rows_violated ? 6 : 7, interrupt ? 8 : 2, false, false};
    case 7:
      return {6, 5, false, false};
    default:
      return {5, 11, false, false};
  }
}

// Row value of a row that an action owns, from its slack.
void row_value(Talvex_User_Model_F& u, int32_t nvar, int32_t r) {
  u.Gres(r) = u.Gres(r) - u.Xusr(nvar + r) + u.Rhsv(r);
}

// Statuses of the pre-triangular part without marginals, actions forwards.
bool pre_statuses(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tmi.TUM->NumVar;
  int32_t row = 0, col = 0;
  for (int32_t k = 1; k <= tpi.NumPreAction; ++k) {
    const int32_t kind = p.PreActionlist(k);
    if (kind < 1 || kind > kNumPreActionKinds) {
      doc_fmt(tmi, "('Preprocessing action',I4,' not recognized.')", {kind});
      tvsyse(tmi, kSyserrPreKind, true);
      return false;
    }
    const bool has_row = removesrow[kind] != 0;
    const bool has_col = removescol[kind] != 0;
    const int32_t r = has_row ? p.Order2Row(++row) : 0;
    const int32_t c = has_col ? p.Order2Col(++col) : 0;
    if (has_row) row_value(u, nvar, r);
    switch (kind) {
      case 1:
        u.Basc(c) = 2;
        break;
      case 3:
      case 4:
        u.Basc(nvar + r) = 2;
        break;
      // Forced columns stay at the bound that forced them; the forcing row
      // without a multiplier is basic, as the full fill leaves it.
      case 8:
        u.Basc(c) = 0;
        break;
      case 9:
        u.Basc(c) = 1;
        break;
      case 10:
        u.Basc(c) = 3;
        break;
      case 11:
      case 12:
        u.Basc(nvar + r) = 2;
        break;
      default:
        break;
    }
  }
  return true;
}

// Statuses and row values of the post-triangular part, actions forwards.
bool post_statuses(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  int32_t col = tum.NumVar;
  for (int32_t k = 1; k <= tpi.NumPostAction; ++k) {
    const int32_t kind = p.PstActionList(k);
    const int32_t r = p.Order2Row(tum.NumCon - k + 1);
    if (kind < 1 || kind > kNumPostActionKinds) {
      doc_fmt(tmi, "('Postprocessing action',I4,' not recognized.')", {kind});
      tvsyse(tmi, kSyserrPostKind, true);
      return false;
    }
    // An action with columns makes the first of them (at the higher
    // position) basic; one without makes its row's slack basic.
    if (numpostcolrm[kind] > 0) {
      u.Basc(p.Order2Col(col)) = 2;
      col -= numpostcolrm[kind];
    } else {
      u.Basc(tum.NumVar + r) = 2;
    }
    row_value(u, tum.NumVar, r);
  }
  return true;
}

// The rows the presolve owns (pre- and post-triangular) are solved only as
// far as the run got: a run it ended can deliver one of them violated (an
// inconsistent row, a post-triangular row never solved). Such a row is
// reported infeasible, like the rows that stayed in the model, rather than
// normal. Rows carry their activity here; the test allows the larger of the
// presolve's own tolerance and the one of the rows that stayed.
void mark_violated_owned_rows(Talvex_Model_Info& tmi, double tol) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const double t = std::max(tol, tmi.RTNWTR);
  auto test = [&](int32_t pos) {
    const int32_t r = tmi.TPI_F->Order2Row(pos);
    const int32_t k = tum.NumVar + r;
    if (u.Esta(k) != 0) return;
    // The slack for residual 0 is the right-hand side less the activity.
    const double res =
        residual_at_limits(u.Rhsv(r) - u.Gres(r), u.Xmin(k), u.Xmax(k));
    if (!(std::fabs(res) <= rowsize(tmi, r) * t)) u.Esta(k) = 2;
  };
  for (int32_t pos = 1; pos <= tpi.NumPreRow; ++pos) test(pos);
  for (int32_t pos = tum.NumCon - tpi.NumPostRow + 1; pos <= tum.NumCon; ++pos)
    test(pos);
}

}  // namespace

void preproc_output(Talvex_Model_Info& tmi, bool rows_violated) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tum.NumVar, ncon = tum.NumCon;
  if (tmi.LOWRIT >= 1) {
    doc_fmt(tmi,
             "('Terminated in preprocessor. Using PreProc_Output. "
             "PreUnique=',L2)",
             {tpi.PreUnique != 0});
    doc_fmt(tmi, "('TPI%Return_Code=',A)",
             {trimmed(tpi_ret_name(tpi.Return_Code))});
  }
  const PresolveOutcome out =
      outcome_of(tpi.Return_Code, tpi.PreUnique != 0, rows_violated,
                 tmi.UserInterrupt != 0);
  tum.ModSta = out.modsta;
  tum.SolSta = out.solsta;
  if (out.infeasible_unique && (tum.Depend_Row != 0 || tum.Depend_Col != 0)) {
    doc_fmt(tmi, "('Depend_Row=',I10)", {tum.Depend_Row});
    doc_fmt(tmi, "('Depend_Col=',I10)", {tum.Depend_Col});
  }
  const bool full = out.full && tum.NegDir != 0;

  for (int32_t j = 1; j <= nvar; ++j)
    u.Basc(j) = u.Xmin(j) == u.Xmax(j) ? 0 : 3;
  for (int32_t r = 1; r <= ncon; ++r) u.Basc(nvar + r) = u.Rowt(r) == 0 ? 0 : 3;
  for (int32_t k = 1; k <= nvar + ncon; ++k) u.Esta(k) = 0;

  const double tol = removed_row_tolerance(tmi);
  for (int32_t pos = tpi.NumPreRow + 1; pos <= ncon - tpi.NumPostRow; ++pos) {
    const int32_t r = tmi.TPI_F->Order2Row(pos);
    define_post_row_data(tmi, r, nvar + r, tol);
  }

  for (int32_t k = 1; k <= nvar + ncon; ++k) u.Xmrg(k) = 0.0;
  if (full) {
    // No iteration ran, so the phase word still says 0; the marginals
    // rebuilt here are those of the final (optimal) phase.
    const int32_t phase = tmi.Opt_Phase;
    tmi.Opt_Phase = 2;
    pretria_fill(tmi);
    tmi.Opt_Phase = phase;
    if (tmi.StopLevel >= 99) return;
  } else if (!pre_statuses(tmi)) {
    return;
  }
  if (!post_statuses(tmi)) return;
  mark_violated_owned_rows(tmi, tol);
  if (tmi.LOWRIT >= 1) doc_fmt(tmi, "('End of PreProc_Output:')", {});
  if (tmi.LOWRIT >= 2) dump_user_vectors(tmi);
}

}  // namespace talvex
