// Postsolve driver: the prepared internal state into the user model, the
// fills of the removed parts, unbounded marks and bound statuses.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "constr/row_tolerance.h"
#include "constr/constr.h"
#include "intusr/maps.h"
#include "messages/messages.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fills.h"
#include "writeoutput/postsolve.h"

namespace talvex {

namespace {

constexpr std::array<std::string_view, 20> kModelStatus = {
    "",
    "1 OPTIMAL                   ",
    "2 LOCALLY OPTIMAL           ",
    "3 UNBOUNDED                 ",
    "4 INFEASIBLE                ",
    "5 LOCALLY INFEASIBLE        ",
    "6 INTERMEDIATE INFEASIBLE   ",
    "7 INTERMEDIATE NONOPTIMAL   ",
    "8 INTEGER SOLUTION          ",
    "9 INTERMEDIATE NON-INTEGER  ",
    "10 INTEGER INFEASIBLE       ",
    "",
    "12 ERROR UNKNOWN            ",
    "13 NO SOLUTION              ",
    "14 NO SOLUTION              ",
    "15 SOLVED UNIQUE            ",
    "16 SOLVED                   ",
    "17 SOLVED SINGULAR          ",
    "18 UNBOUNDED - NO SOLUTION  ",
    "19 INFEASIBLE - NO SOLUTION "};

constexpr std::array<std::string_view, 16> kSolverStatus = {
    "",
    "1 NORMAL COMPLETION             ",
    "2 ITERATION INTERRUPT           ",
    "3 RESOURCE INTERRUPT            ",
    "4 TERMINATED BY SOLVER          ",
    "5 EVALUATION ERROR LIMIT        ",
    "6 CAPABILITY PROBLEM            ",
    "",
    "8 USER INTERRUPT                ",
    "9 ERROR SETUP FAILURE           ",
    "10 ERROR  SOLVER FAILURE        ",
    "11 ERROR INTERNAL SOLVER FAILURE",
    "12 ERROR POST-PROCESSOR ERROR(S)",
    "13 ERROR SYSTEM FAILURE         ",
    "14 Future 2                     ",
    "15 QUICK MODE TERMINATION       "};

static_assert(kModelStatus[19].size() == 28 && kModelStatus[1].size() == 28);
static_assert(kSolverStatus[11].size() == 32 && kSolverStatus[1].size() == 32);

constexpr std::string_view kBlankModel = "                            ";
constexpr std::string_view kBlankSolver = "                                ";

// Value at or beyond which a variable at the variable limit is unbounded:
// 1e15 * (1 - 2^-26).
constexpr double kUnboundedThreshold = 1e15 * (1.0 - 1.0 / 67108864.0);

// Status letters of one internal column or slack into the user model.
void copy_statuses(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t nvar = tmi.TUM->NumVar;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    const int32_t c = i2ucol(tmi, j);
    u.Basc(c) = f.Basc(j);
    u.Esta(c) = f.Esta(j);
  }
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t t = nvar + i2urow(tmi, i);
    u.Basc(t) = f.Basc(tim.NumCol + i);
    u.Esta(t) = f.Esta(tim.NumCol + i);
  }
}

void unbounded_marks(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double lim = tmi.RTMAXV;
  const double th = kUnboundedThreshold;
  auto mark = [&](int32_t k) {
    u.Esta(k) = 3;
    u.Basc(k) = 3;
  };
  for (int32_t c = 1; c <= tum.NumVar; ++c) {
    if ((u.Xmin(c) == -lim && u.Xusr(c) <= -th) ||
        (u.Xmax(c) == lim && u.Xusr(c) >= th))
      mark(c);
  }
  for (int32_t r = 1; r <= tum.NumCon; ++r) {
    const int32_t t = tum.NumVar + r;
    const int32_t type = u.Rowt(r);
    if (((type == 1 || type == 3) && u.Xusr(t) <= -th) ||
        ((type == 2 || type == 3) && u.Xusr(t) >= th))
      mark(t);
  }
}

// In phases 0 and 1 a column reported at a bound must sit at it.
void bound_statuses(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const double tol = tmi.RTBND1;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    const int32_t c = i2ucol(tmi, j);
    const double x = u.Xusr(c);
    if (u.Basc(c) == 1 && !isclose(x, u.Xmax(c), tol)) {
      u.Basc(c) = 3;
      if (!isclose(x, pf.DMax(c), tol)) {
        doc_free(tmi, {"**** IcolI=", j, " IcolU=", c, " AtUpper but Xusr=", x,
                       " Xmax=", u.Xmax(c)});
        doc_free(tmi, {"     Dmax=", pf.DMax(c),
                       " XmaxInt=", f.Xmax(j) * f.Cscl(j)});
        doc_free(tmi, {"     Cscl=", f.Cscl(j)});
      }
    } else if (u.Basc(c) == 0 && !isclose(x, u.Xmin(c), tol)) {
      u.Basc(c) = 3;
      if (!isclose(x, pf.DMin(c), tol)) {
        doc_free(tmi, {"**** IcolI=", j, " IcolU=", c, " AtLower but Xusr=", x,
                       " XMin=", u.Xmin(c)});
        doc_free(tmi, {"     DMin=", pf.DMin(c),
                       " XminInt=", f.Xmin(j) * f.Cscl(j)});
        doc_free(tmi, {"     Cscl=", f.Cscl(j)});
      }
    }
  }
}

// With marginals, an equality row that is not basic is reported at its
// limits in every phase: a row the fills gave 3 before phase 2 (one the
// internal model did not hold and that its activity does not violate), or
// one at its upper limit with a zero marginal, takes the status its
// marginal gives. A 3 of the internal model's rows keeps its meaning (a
// violated row, a row the linear feasibility model left out).
void equality_rows_at_limits(Talvex_Model_Info& tmi) {
  // At the upper limit only with a negative marginal (and an objective).
  const auto limit = [&](int32_t t) {
    return tmi.TUM->NegDir != 0 && tmi.TUM_F->Xmrg(t) < 0.0 ? 1 : 0;
  };
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t first = tpi.NumPreRow + 1,
                last = tpi.NumPreRow + tmi.TIM->NumRow;
  for (int32_t r = 1; r <= tum.NumCon; ++r) {
    const int32_t t = tum.NumVar + r;
    if (u.Rowt(r) != 0) continue;
    const int32_t pos = tmi.TPI_F->Row2Order(r);
    const bool filled = pos < first || pos > last;
    if ((u.Basc(t) == 1 && u.Xmrg(t) == 0.0) ||
        (u.Basc(t) == 3 && filled && u.Esta(t) != 2))
      u.Basc(t) = limit(t);
  }
}

// The unscaled part of internal row i's residual that its slack cannot take
// within the slack's bounds. A nonbasic slack keeps its value while the
// row moves: an inequality that moved inside its limits leaves a residual
// there, and the row holds.
double slack_left_residual(const Talvex_Model_Info& tmi, int32_t i) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t s = tmi.TIM->NumCol + i;
  const double g = f.Gres(i);
  const double y = f.XSol(s) - g;
  const double off = y > f.Xmax(s)   ? y - f.Xmax(s)
                     : y < f.Xmin(s) ? f.Xmin(s) - y
                                     : 0.0;
  return std::abs(f.Cscl(s) * std::min(off, std::abs(g)));
}

// A row whose unscaled residual is large against the row's own terms does
// not hold, however small its scaled residual: a row scale factor far above
// those terms (a large Jacobian element at a column near zero) hides the
// violation from the solve. Such a row is reported infeasible, and so is
// the point: a solved system as locally infeasible, any other run as
// stopped at an infeasible point.
void unscaled_violations(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double tol = unscaled_residual_tol(tmi);
  bool violated = false;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t r = i2urow(tmi, i);
    const int32_t s = tim.NumCol + i;
    const double res = slack_left_residual(tmi, i);
    // x_j a_ij of a nonlinear element far out (a sine of a column at 2e7)
    // makes a large row size and a large scale factor alike: a row the
    // solve left beyond the largest feasibility tolerance in its scaled
    // terms as well is measured by the values of its terms.
    const bool off_scaled =
        res > tmi.RTNWMA * f.Cscl(s) &&
        res > tol * rowsize_by_value(tmi, r, f.Cscl(s) * f.Gres(i));
    if (!(res > tol * rowsize(tmi, r)) && !off_scaled) continue;
    violated = true;
    const int32_t t = tum.NumVar + r;
    u.Esta(t) = 2;
    if (u.Basc(t) != 2) u.Basc(t) = 3;
  }
  if (!violated) return;
  tum.ModSta = tmi.LSSQRS != 0 ? 5 : 6;
  if (tum.SolSta == 1) tum.SolSta = 4;
}

}  // namespace

bool isfeasible(int32_t s) {
  return s == 1 || s == 2 || s == 7 || s == 8 || s == 9 || s == 15 || s == 16 ||
         s == 17;
}

bool checkstatus(int32_t s) { return s == 1 || s == 2 || s == 4 || s == 5; }

std::string_view mst_text(int32_t s) {
  if (s < 1 || s > 19 || kModelStatus[s].empty()) return kBlankModel;
  return kModelStatus[s];
}

std::string_view sst_text(int32_t s) {
  if (s < 1 || s > 15 || kSolverStatus[s].empty()) return kBlankSolver;
  return kSolverStatus[s];
}

double int2user(Talvex_Model_Info& tmi, bool duals) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const int32_t nvar = tum.NumVar;
  const int32_t ncol = tim.NumCol;
  if (tmi.LOWRIT >= 2) {
    doc_free(tmi, {"Solution Values from OUTPUT -- Internal model:"});
    pv_rvecf(tmi, f.XSol, "TIM%XSol", tim.TotCol);
    pv_rvecf(tmi, f.Rgre, "TIM%Rgre", tim.TotCol);
    pv_rvecf(tmi, f.Work2, "TIM%Work2", tim.NumRow);
    pv_rvecf(tmi, f.Cscl, "TIM%Cscl", tim.TotCol);
    pv_int(tmi, f.Basc, "TIM%Basc");
    pv_int(tmi, f.Esta, "TIM%Esta");
  }
  const int32_t nvc = nvar + tum.NumCon;
  // Entries that no step fills stay "Unknwn" and stand out.
  for (int32_t k = 1; k <= nvc; ++k) {
    u.Esta(k) = 0;
    u.Basc(k) = 4;
  }

  // Row values and the largest unscaled residual.
  double max_res = 0.0;
  double max_scale = 0.0;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const double scale = f.Cscl(ncol + i);
    u.Gres(i2urow(tmi, i)) = scale * f.Work2(i);
    const double res = std::abs(scale * f.Gres(i));
    if (res > max_res) {
      max_res = res;
      max_scale = scale;
    }
  }
  if (isfeasible(tum.ModSta) && max_res > unscaled_residual_tol(tmi)) {
    tvnmsg(tmi, 2200, max_res, max_scale, 0, 0, false, true);
  }
  // Rows of the full model that a model without penalty rows left out.
  left_out_rows_fill(tmi);

  for (int32_t j = 1; j <= ncol; ++j)
    u.Xmrg(i2ucol(tmi, j)) = f.Rgre(j) / f.Cscl(j);
  // Post-triangular and definitional rows carry their multipliers negated.
  for (int32_t k = tpi.NumPostRow; k >= 1; --k) {
    const int32_t p = pf.PostPivot(k);
    const int32_t row = p > tum.NumNz ? p - tum.NumNz : u.Rnum(p);
    u.Xmrg(nvar + row) = -u.Xmrg(nvar + row);
  }
  for (int32_t k = 1; k <= tpi.NumDef; ++k) {
    const int32_t row = pf.Order2Row(tpi.LastFulRow + k);
    u.Xmrg(nvar + row) = -u.Xmrg(nvar + row);
  }
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = ncol + i;
    u.Xmrg(nvar + i2urow(tmi, i)) = f.Rgre(s) / f.Cscl(s);
  }
  copy_statuses(tmi);

  posttria_ini(tmi);
  defcon_fill(tmi);
  posttria_fill(tmi);
  fixeddual_fill(tmi);
  const double objective_change = originalbounds(tmi);
  pretria_fill(tmi);
  if (duals) repair_duals(tmi);

  unbounded_marks(tmi);
  if (tmi.Opt_Phase < 2) bound_statuses(tmi);
  if (duals) equality_rows_at_limits(tmi);
  reportsta(tmi);
  if (isfeasible(tum.ModSta)) unscaled_violations(tmi);
  return objective_change;
}

}  // namespace talvex
