// Checks of the final user solution: the derived-bound repair (a column
// nonbasic at a bound the presolve derived hands its marginal to the row that
// derived it) and the audit of the column statuses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "constr/constr.h"
#include "constr/row_tolerance.h"
#include "intusr/actions.h"
#include "intusr/maps.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/listing.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/postsolve.h"

namespace talvex {

namespace {

constexpr int32_t kLinFeasInfeasible = 19;
// 1e-8 in single precision.
constexpr double kTinyCoefficient = 9.99999993922529e-09;
// The first pre-action kind that sets a row aside without solving a column
// from it (dependent row; redundant and bound rows follow).
constexpr int32_t kDependentRowKind = 3;


// Lower when close to lo, else Upper when close to up, else Super.
int32_t status_at(double x, double lo, double up, double tol) {
  if (isclose(x, lo, tol)) return 0;
  if (isclose(x, up, tol)) return 1;
  return 3;
}

// The repair of one row that derived bounds; err ends the walk.
class DerivedBoundCheck {
 public:
  // `place`: an optimal run may put columns on the bounds the repair
  // names (see place_on_corners).
  DerivedBoundCheck(Talvex_Model_Info& tmi, bool place)
      : tmi_(tmi),
        u_(*tmi.TUM_F),
        pf_(*tmi.TPI_F),
        strict_(checkstatus(tmi.TUM->ModSta)),
        optimal_(place) {}
  // checkderivedbounds for user row irow; true when it moved a column's
  // marginal onto the row. A later sweep passes over columns whose
  // marginal is zero: they hold at their derived bounds as they are.
  bool check(int32_t irow, int32_t& err, bool later = false);
  // Put the columns of the repaired rows on the bounds their new statuses
  // name, where a column the solve left basic beside a derived bound would
  // otherwise keep a marginal off its own bound (see place_on_corners).
  // False when columns took bound statuses that the placement could not
  // make true: the walk must then be made again without placing. The
  // change of the objective into objective_change.
  bool place_on_corners(double& objective_change);
  // Whether a column took a bound status by its row's tolerance alone.
  bool placing() const { return needed_; }

 private:
  // A column and the bound the repair puts it on.
  struct Placement {
    int32_t c;
    double bound;
  };
  void note_place(int32_t c, double bound) {
    if (u_.Xusr(c) != bound) places_.push_back({c, bound});
  }
  bool movable_rows(std::vector<int32_t>& rows, std::vector<char>& pre) const;
  static double beyond_limits(double activity, double rhs, double lo,
                              double up);
  bool pretriangular(int32_t c) const {
    const Talvex_Preproc_Info& p = *tmi_.TPI;
    return pf_.Col2Order(c) <= p.NumPreCol - p.NumFixedDual;
  }
  // The row that produced the derived lower (upper) bound in force on
  // column c: a weak bound, which the last strong one's row did not
  // produce, has its own row.
  int32_t lower_from(int32_t c) const {
    return weak_known() && !pf_.StrMin(c) ? pf_.WMinFrom(c) : pf_.DMinFrom(c);
  }
  int32_t upper_from(int32_t c) const {
    return weak_known() && !pf_.StrMax(c) ? pf_.WMaxFrom(c) : pf_.DMaxFrom(c);
  }
  bool weak_known() const {
    return pf_.StrMin.associated() && pf_.StrMax.associated() &&
           pf_.WMinFrom.associated() && pf_.WMaxFrom.associated();
  }
  bool skipped_in_linfeas(int32_t irow) const;
  void dump_row(int32_t irow);

  Talvex_Model_Info& tmi_;
  const Talvex_User_Model_F& u_;
  const Talvex_Preproc_Info_F& pf_;
  bool strict_;
  // Placements allowed (optimal runs only: the point of another status is
  // not a vertex).
  bool optimal_;
  std::vector<Placement> places_;
  // A basic column off its bound by more than the bound tolerance but
  // within its row's tolerance took a bound status: the placements are
  // made only then.
  bool needed_ = false;
};

bool DerivedBoundCheck::skipped_in_linfeas(int32_t irow) const {
  if (tmi_.IntStat != kLinFeasInfeasible) return false;
  const Talvex_Preproc_Info& p = *tmi_.TPI;
  const int32_t pos = pf_.Row2Order(irow);
  const int32_t e = p.NumPreRow + tmi_.TIM->NumRow;
  if (p.NumPreRow + p.NumLinRow < pos && pos <= e) {
    if (tmi_.LOWRIT >= 2)
      doc_free(tmi_, {"Infeasibel LinFeas: IrowU=", irow,
                      " is internal nonlinear -- ignored"});
    return true;
  }
  if (e < pos && pos <= e + p.NumDef && u_.Func(irow) > 0) {
    if (tmi_.LOWRIT >= 2)
      doc_free(tmi_, {"Infeasibel LinFeas: IrowU=", irow,
                      " is definitional nonlinear -- ignored"});
    return true;
  }
  return false;
}

void DerivedBoundCheck::dump_row(int32_t irow) {
  Talvex_Model_Info& tmi = tmi_;
  doc_free(tmi, {"Data for row", irow, " with RowType=", rowtype(tmi, irow)});
  for (int32_t j = u_.Stlr(irow); j < u_.Stlr(irow + 1); ++j) {
    const int32_t c = u_.Rcnu(j);
    const bool pre = pretriangular(c);
    doc_free(tmi, {"Icol=", c, " Xusr=", u_.Xusr(c), " Rjac=", u_.RJac(j),
                   " Basc=", pre ? "Pretriangular" : basname(u_.Basc(c))});
    if (pre) continue;
    doc_free(tmi, {"     Xmin=", u_.Xmin(c), " DMin=", pf_.DMin(c),
                   " Xmrg=", u_.Xmrg(c)});
    doc_free(tmi, {"     Xmax=", u_.Xmax(c), " DMax=", pf_.DMax(c)});
  }
  const int32_t t = tmi.TUM->NumVar + irow;
  doc_free(tmi, {"Slck=", t, " Xusr=", u_.Xusr(t), " Rjac=", 1.0,
                 " Basc=", basname(u_.Basc(t))});
  doc_free(tmi, {"     Xmin=", u_.Xmin(t), " Xmax=", u_.Xmax(t),
                 " Xmrg=", u_.Xmrg(t)});
}

bool DerivedBoundCheck::check(int32_t irow, int32_t& err, bool later) {
  Talvex_Model_Info& tmi = tmi_;
  const bool trace = tmi.LOWRIT >= 2;
  err = 0;
  if (skipped_in_linfeas(irow)) return false;
  if (trace) dump_row(irow);

  // The critical derived bound of the row.
  int32_t jstar = 0;
  double delta_star = 0.0;
  bool found_multi = false;
  for (int32_t j = u_.Stlr(irow); j < u_.Stlr(irow + 1); ++j) {
    const int32_t c = u_.Rcnu(j);
    if (pretriangular(c) || (later && u_.Xmrg(c) == 0.0)) continue;
    const bool crit_min =
        pf_.DMin(c) > u_.Xmin(c) && u_.Basc(c) == 0 && lower_from(c) == irow;
    const bool crit_max = !crit_min && pf_.DMax(c) < u_.Xmax(c) &&
                          u_.Basc(c) == 1 && upper_from(c) == irow;
    if (!crit_min && !crit_max) continue;
    const double delta = std::abs((pf_.DMax(c) - pf_.DMin(c)) * u_.RJac(j));
    if (trace)
      doc_free(tmi, {"CheckDerivedBounds with Irow=", irow, " has critical ",
                     crit_min ? "Dmin" : "Dmax", " in column", c});
    if (jstar == 0) {
      jstar = j;
      delta_star = delta;
    } else if (!strict_) {
      err = 1;
      jstar = j;
      delta_star = delta;
    } else if (delta_star > tmi.RTNWTR || delta > tmi.RTNWTR) {
      doc_free(tmi,
               {"Found more than one critical derived bound in row", irow});
      doc_free(tmi, {"DeltaBound*Jac for previous col=", delta_star});
      doc_free(tmi, {"DeltaBound*Jac for this     col=", delta});
      if (tmi.ATHOME != 0) {
        tvsyse(tmi, 62234, true);
      } else {
        err = 1;
      }
      return false;
    } else {
      found_multi = true;
      if (trace)
        doc_free(tmi, {"Found more than one critical derived bound in row",
                       irow, " but residuals small"});
      if (std::abs(u_.RJac(j)) > std::abs(u_.RJac(jstar))) {
        jstar = j;
        delta_star = delta;
      }
    }
  }
  if (jstar == 0) {
    if (trace)
      doc_free(tmi, {"CheckDerivedBounds with Irow=", irow,
                     " has no critical derived bounds."});
    return false;
  }
  const int32_t t = tmi.TUM->NumVar + irow;
  const int32_t s = u_.Esta(t);
  if (trace) {
    dump_row(irow);
    if (s == 2) doc_free(tmi, {"**** The row is infeasible"});
  }
  // A zero coefficient cannot carry the marginal: the row is left as it is.
  const double a_star = u_.RJac(jstar);
  if (a_star == 0.0) return false;
  const int32_t cstar = u_.Rcnu(jstar);
  if (optimal_)
    note_place(cstar, u_.Basc(cstar) == 0 ? pf_.DMin(cstar) : pf_.DMax(cstar));
  const double d = u_.Xmrg(cstar) / a_star;
  u_.Xmrg(cstar) = 0.0;
  u_.Basc(cstar) = 2;
  if (trace)
    doc_free(tmi,
             {"Column", cstar, " changed to Basic with Xmrg=0. Dxmrg=", -d});

  const double tol = tmi.RTBND1;
  // How far from a bound a basic column of this row may lie and still be
  // on it: its coefficient times the distance within the row's tolerance.
  // The derived bound was found with the row's other columns at such
  // bounds, so a column the solve left basic there is off its bound only
  // by the row's residual, which a small coefficient makes large.
  auto on_bound = [&](double x, double bound, double a) {
    if (isclose(x, bound, tol)) return true;
    if (!optimal_) return false;
    const double row_room = unscaled_residual_tol(tmi) * rowsize(tmi, irow);
    if (!(std::abs(a * (x - bound)) <= row_room)) return false;
    needed_ = true;
    return true;
  };
  // A column the repair cannot place ends the repair after this row, but
  // the row is revised to the end: the multiplier and every reduced cost of
  // the row change together.
  bool unexpected = false;
  for (int32_t j = u_.Stlr(irow); j < u_.Stlr(irow + 1); ++j) {
    if (j == jstar) continue;
    const int32_t c = u_.Rcnu(j);
    const double a = u_.RJac(j);
    u_.Xmrg(c) -= d * a;
    if (pretriangular(c)) continue;
    const double m = u_.Xmrg(c);
    const double x = u_.Xusr(c);
    const int32_t b = u_.Basc(c);
    if (b == 2) {
      int32_t now;
      if (m > 0.0) {
        now = on_bound(x, pf_.DMin(c), a) ? 0 : 3;
      } else if (m < 0.0) {
        now = on_bound(x, pf_.DMax(c), a) ? 1 : 3;
      } else {
        now = status_at(x, pf_.DMin(c), pf_.DMax(c), tol);
      }
      if (optimal_ && m != 0.0 && now != 3)
        note_place(c, now == 0 ? pf_.DMin(c) : pf_.DMax(c));
      u_.Basc(c) = now;
      if (trace)
        doc_free(tmi, {"Basic column", c, " changed to ", basname(now),
                       " with Xmrg=", m});
    } else if (b == 3) {
      if (strict_ && !unexpected && m != 0.0 &&
          std::abs(a) > kTinyCoefficient && std::abs(m) > tmi.RTREDG) {
        doc_free(tmi, {"SuperBasic column", c, " not expected with Xmrg=", m});
        doc_free(tmi, {"  and Coefficient=", a});
        if (s == 2) {
          err = 1;
        } else if (tmi.ATHOME != 0) {
          tvsyse(tmi, 62236, true);
        }
        unexpected = true;
      }
    } else {
      const int32_t now = m < 0.0 ? 1
                          : m > 0.0
                              ? 0
                              : status_at(x, pf_.DMin(c), pf_.DMax(c), tol);
      u_.Basc(c) = now;
      if (trace)
        doc_free(tmi, {"Column", c, " changed from ", basname(b), " to ",
                       basname(now), " with Xmrg=", m});
      // A column at both its bounds (derived ones within the bound
      // tolerance of each other) may change sides as a fixed column does.
      const bool fixed = u_.Xmin(c) == u_.Xmax(c) ||
                         (isclose(x, pf_.DMin(c), tol) &&
                          isclose(x, pf_.DMax(c), tol));
      if (strict_ && !unexpected && now != b && !fixed) {
        if (found_multi) {
          u_.Basc(c) = 3;
          if (trace)
            doc_free(tmi, {"FoundMulti revision: Column", c, " changed from ",
                           basname(b), " to ", basname(3), " with Xmrg=", m});
        } else {
          doc_free(tmi,
                   {"Bound status changed for a nonfixed variable. Strange"});
          if (tmi.ATHOME != 0) tvsyse(tmi, 62237, true);
          err = 1;
          unexpected = true;
        }
      }
    }
  }
  // The slack of the row takes the change of the multiplier.
  u_.Xmrg(t) += d;
  const double m = u_.Xmrg(t);
  const int32_t old = u_.Basc(t);
  const int32_t now = m < 0.0 ? 1
                      : m > 0.0
                          ? 0
                          : status_at(u_.Xusr(t), u_.Xmin(t), u_.Xmax(t), tol);
  u_.Basc(t) = now;
  if (trace)
    doc_free(tmi, {"Slack =  column", t, " changed from ", basname(old), " to ",
                   basname(now), " Xmrg=", m});
  return true;
}

// The rows of the placed columns (each once), when each is a row of the
// internal model, the objective row, or a row the presolve set aside
// without solving a column from it (a dependent or redundant row, a row
// turned into a bound): a solved row holds a column computed from the
// others. `pre` marks the set-aside rows, whose residuals stay as they are
// kept until their undo.
bool DerivedBoundCheck::movable_rows(std::vector<int32_t>& rows,
                                     std::vector<char>& pre) const {
  const Talvex_Preproc_Info& p = *tmi_.TPI;
  // Pre-action kind of each pre-triangular row position.
  std::vector<int32_t> kind_at(static_cast<size_t>(p.NumPreRow) + 1, 0);
  for (int32_t n = 1, pos = 0; n <= p.NumPreAction; ++n) {
    const int32_t kind = pf_.PreActionlist(n);
    if (kind < 1 || kind > kNumPreActionKinds) return false;
    if (removesrow[kind] == 0) continue;
    if (++pos > p.NumPreRow) return false;
    kind_at[static_cast<size_t>(pos)] = kind;
  }
  const int32_t last = p.NumPreRow + tmi_.TIM->NumRow;
  std::vector<char> listed(static_cast<size_t>(tmi_.TUM->NumCon) + 1, 0);
  for (const Placement& pl : places_) {
    for (int32_t e = u_.Stcl(pl.c); e < u_.Stcl(pl.c + 1); ++e) {
      const int32_t r = u_.Rnum(e);
      if (listed[static_cast<size_t>(r)] != 0) continue;
      listed[static_cast<size_t>(r)] = 1;
      const int32_t pos = pf_.Row2Order(r);
      const bool set_aside =
          pos >= 1 && pos <= p.NumPreRow &&
          kind_at[static_cast<size_t>(pos)] >= kDependentRowKind &&
          kind_at[static_cast<size_t>(pos)] <= kImpliedRange;
      if (r != tmi_.TUM->ObjRow && !set_aside &&
          (pos <= p.NumPreRow || pos > last))
        return false;
      rows.push_back(r);
      pre.push_back(set_aside ? 1 : 0);
    }
  }
  return true;
}

// How far a row's activity lies beyond the limits [lo, up] of its slack
// (the slack is the right-hand side less the activity).
double DerivedBoundCheck::beyond_limits(double activity, double rhs,
                                        double lo, double up) {
  const double slack = rhs - activity;
  return std::max({0.0, lo - slack, slack - up});
}

// A column nonbasic at a derived bound sits where the row that derived it
// meets the bounds of the row's other columns; the solve may leave one of
// those basic, off its own bound by the row's residual over its
// coefficient, and the repair then gives it that bound's marginal. The
// columns go onto the bounds named, the rows that hold them are evaluated
// there, and the move stands when no row ends beyond its limits by more
// than it was or than the row tolerance; otherwise everything goes back.
bool DerivedBoundCheck::place_on_corners(double& objective_change) {
  Talvex_Model_Info& tmi = tmi_;
  objective_change = 0.0;
  if (!needed_) return true;
  std::vector<int32_t> rows;
  std::vector<char> pre;
  if (places_.empty() || tmi.StopLevel != 0 || !movable_rows(rows, pre) ||
      rows.empty())
    return false;
  const int32_t nvar = tmi.TUM->NumVar;
  const int32_t n = static_cast<int32_t>(rows.size());
  // What the move changes, kept to put back: the columns, the rows' values
  // and residuals (a set-aside row keeps its residual) and derivatives.
  std::vector<double> x_old, gres_old, fval_old, act_old, jac_old;
  for (const Placement& pl : places_) x_old.push_back(u_.Xusr(pl.c));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t r = rows[i];
    gres_old.push_back(u_.Gres(r));
    fval_old.push_back(u_.Fval(r));
    act_old.push_back(pre[i] != 0 ? u_.Gres(r) + u_.Rhsv(r) - u_.Xusr(nvar + r)
                                  : u_.Gres(r));
    for (int32_t g = u_.Stlr(r); g < u_.Stlr(r + 1); ++g)
      jac_old.push_back(u_.RJac(g));
  }
  auto put_back = [&]() {
    for (size_t q = 0; q < places_.size(); ++q)
      u_.Xusr(places_[q].c) = x_old[q];
    size_t k = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const int32_t r = rows[i];
      u_.Gres(r) = gres_old[i];
      u_.Fval(r) = fval_old[i];
      for (int32_t g = u_.Stlr(r); g < u_.Stlr(r + 1); ++g)
        u_.RJac(g) = jac_old[k++];
    }
    if (tmi.LOWRIT >= 2)
      doc_free(tmi, {"Columns at derived-bound corners left where they are."});
  };
  for (const Placement& pl : places_) u_.Xusr(pl.c) = pl.bound;

  // The rows' values and derivatives at the placed point; the evaluation
  // list borrows the front of Esta, which holds statuses here.
  IView list;
  list.set(rows.data(), n);
  std::vector<int32_t> esta_old;
  for (int32_t i = 1; i <= n; ++i) esta_old.push_back(u_.Esta(i));
  const int32_t kept_ignore = tmi.IgnoreError;
  const int32_t kept_failed = tmi.Eval_Failed;
  const int32_t kept_context = tmi.Eval_Context;
  const int32_t entry = tmi.StopLevel;
  tmi.IgnoreError = 1;
  residual_usr(tmi, list, n, 1);
  bool ok = tmi.StopLevel == entry && tmi.Eval_Failed == 0;
  if (ok) {
    deriv_usr(tmi, list, n);
    ok = tmi.StopLevel == entry && tmi.Eval_Failed == 0;
  }
  tmi.IgnoreError = kept_ignore;
  tmi.Eval_Failed = kept_failed;
  tmi.Eval_Context = kept_context;
  for (int32_t i = 1; i <= n; ++i)
    u_.Esta(i) = esta_old[static_cast<size_t>(i - 1)];

  // Residuals into activities, tested against the row limits.
  std::vector<double> activity(static_cast<size_t>(n));
  const double row_tol = unscaled_residual_tol(tmi);
  const int32_t obj_row = tmi.TUM->ObjRow;
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    const int32_t r = rows[i];
    const int32_t t = nvar + r;
    activity[i] = u_.Gres(r) + u_.Rhsv(r) - u_.Xusr(t);
    ok = std::isfinite(activity[i]);
    if (!ok || r == obj_row) continue;
    const double lo = u_.Xmin(t), up = u_.Xmax(t), rhs = u_.Rhsv(r);
    ok = beyond_limits(activity[i], rhs, lo, up) <=
         std::max(beyond_limits(act_old[i], rhs, lo, up),
                  row_tol * rowsize(tmi, r));
  }
  if (!ok) {
    put_back();
    return false;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t r = rows[i];
    if (pre[i] != 0) continue;
    // The objective row's slack carries the objective value.
    if (r == obj_row) {
      objective_change = activity[i] - act_old[i];
      u_.Xusr(nvar + r) -= objective_change;
    }
    u_.Gres(r) = activity[i];
  }
  // An objective variable among the placed columns moves the objective.
  if (obj_row == 0)
    for (size_t q = 0; q < places_.size(); ++q)
      if (places_[q].c == tmi.TUM->ObjCol)
        objective_change = places_[q].bound - x_old[q];
  // A placed column's marginal is its reduced cost at the new derivatives.
  std::vector<char> placed(static_cast<size_t>(nvar) + 1, 0);
  for (const Placement& pl : places_) placed[static_cast<size_t>(pl.c)] = 1;
  size_t k = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t r = rows[i];
    for (int32_t g = u_.Stlr(r); g < u_.Stlr(r + 1); ++g, ++k) {
      const double change = u_.RJac(g) - jac_old[k];
      if (change == 0.0) continue;
      const int32_t c = u_.Rcnu(g);
      if (placed[static_cast<size_t>(c)] != 0)
        u_.Xmrg(c) -= change * u_.Xmrg(nvar + r);
    }
  }
  if (tmi.LOWRIT >= 2)
    doc_free(tmi, {"Columns placed on derived-bound corners:",
                   static_cast<int32_t>(places_.size())});
  return true;
}

// Which bound a reportsta line speaks of.
struct BoundSide {
  bool upper;
  const char* at;     // "Lower" / "Upper"
  const char* xname;  // " and Xmin=" / " and Xmax="
};

class StatusReport {
 public:
  explicit StatusReport(Talvex_Model_Info& tmi)
      : tmi_(tmi), u_(*tmi.TUM_F), pf_(*tmi.TPI_F) {}
  void run();

 private:
  // Internal column of user column i, 0 when it has none.
  int32_t internal_column(int32_t i) const {
    const int32_t k = pf_.Col2Order(i) - tmi_.TPI->NumPreCol;
    return k >= 1 && k <= tmi_.TIM->NumCol ? k : 0;
  }
  void at_bound(int32_t i, const BoundSide& side);
  void value_lines(int32_t i, const BoundSide& side);

  Talvex_Model_Info& tmi_;
  const Talvex_User_Model_F& u_;
  const Talvex_Preproc_Info_F& pf_;
  int32_t value_errors_ = 0;
  int32_t marginal_errors_ = 0;
  int32_t unknown_ = 0;
  int32_t not_exact_ = 0;
  double max_mrg_ = 0.0;
};

void StatusReport::value_lines(int32_t i, const BoundSide& side) {
  Talvex_Model_Info& tmi = tmi_;
  const double bound = side.upper ? u_.Xmax(i) : u_.Xmin(i);
  const int32_t from = side.upper ? pf_.DMaxFrom(i) : pf_.DMinFrom(i);
  doc_free(tmi, {"IcolU=", i, " is at ", side.at, " but Xusr=", u_.Xusr(i),
                 side.xname, bound});
  doc_free(tmi, {side.upper ? "Dmax=" : "Dmin=",
                 side.upper ? pf_.DMax(i) : pf_.DMin(i),
                 side.upper ? " and DMaxFrom=" : " and DMinFrom=", from,
                 " ColType=", coltype(tmi, i)});
  if (from != 0)
    doc_free(tmi, {side.upper ? "DMaxFrom row has RowType="
                              : "DminFrom row has RowType=",
                   rowtype(tmi, from)});
}

void StatusReport::at_bound(int32_t i, const BoundSide& side) {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double x = u_.Xusr(i);
  const double bound = side.upper ? u_.Xmax(i) : u_.Xmin(i);
  const double tol_b = tmi.RTBND1 * std::max(1.0, std::abs(bound));
  const int32_t k = internal_column(i);
  const bool off = side.upper ? x < bound - tol_b : x > bound + tol_b;
  if (off) {
    const bool inside = k != 0 && (side.upper ? atupper(f, k, f.XSol(k))
                                              : atlower(f, k, f.XSol(k)));
    if (!inside) {
      ++value_errors_;
      value_lines(i, side);
    }
    u_.Basc(i) = 3;
    return;
  }
  const double derived = side.upper ? pf_.DMax(i) : pf_.DMin(i);
  if (tmi.IntStat == kLinFeasInfeasible &&
      (side.upper ? x < bound && derived < bound
                  : x > bound && derived > bound)) {
    value_lines(i, side);
    u_.Basc(i) = 3;
    return;
  }
  const double limit = 10.0 * tmi.RTREDG;
  const double mrg = u_.Xmrg(i);
  if (side.upper ? mrg >= limit : mrg <= -limit) {
    doc_free(tmi, {"IcolU=", i, " is at ", side.at, " with Xusr=", x,
                   side.xname, bound});
    if (k == 0) {
      ++marginal_errors_;
      max_mrg_ = std::max(max_mrg_, std::abs(mrg));
      doc_free(tmi, {"IcolU=", i, " (", coltype(tmi, i), ") is at ", side.at,
                     " but Xmrg=", mrg});
    } else if (side.upper ? f.Rgre(k) >= limit : f.Rgre(k) <= -limit) {
      ++marginal_errors_;
      max_mrg_ = std::max(max_mrg_, std::abs(mrg));
      doc_free(tmi, {"IcolI=", k, " has internal Rgre=", f.Rgre(k),
                     " and TUM%Xmrg=", mrg});
      doc_free(tmi, {"TIM%Xmin=", f.Xmin(k), " Xsol=", f.XSol(k),
                     " Xmax=", f.Xmax(k)});
    }
  }
  if (tmi.ATHOME != 0 && x != bound) {
    ++not_exact_;
    doc_free(tmi, {"IcolU=", i, " (", coltype(tmi, i), ") is at ", side.at,
                   " but Xusr=", x,
                   side.upper ? " and XMax=" : " and Xmin=", bound});
    doc_free(tmi, {"Delta=", side.upper ? bound - x : x - bound,
                   side.upper ? " and Dmax=" : " and Dmin=", derived});
  }
}

void StatusReport::run() {
  Talvex_Model_Info& tmi = tmi_;
  const Talvex_User_Model& tum = *tmi.TUM;
  static constexpr BoundSide kLower{false, "Lower", " and Xmin="};
  static constexpr BoundSide kUpper{true, "Upper", " and Xmax="};
  for (int32_t i = 1; i <= tum.NumVar; ++i) {
    switch (u_.Basc(i)) {
      case 0:
        at_bound(i, kLower);
        break;
      case 1:
        at_bound(i, kUpper);
        break;
      case 2:
        if (std::abs(u_.Xmrg(i)) > tmi.RTREDG) {
          ++marginal_errors_;
          doc_free(tmi, {"IcolU=", i, " is at Basic but Xmrg=", u_.Xmrg(i)});
          u_.Basc(i) = 3;
        }
        break;
      case 4:
        ++unknown_;
        doc_free(tmi, {"IcolU=", i, " has Basc=Unknown.", u_.Xmrg(i)});
        u_.Basc(i) = 3;
        break;
      default:
        break;
    }
  }
  for (int32_t r = 1; r <= tum.NumCon; ++r) {
    const int32_t t = tum.NumVar + r;
    if (u_.Basc(t) != 4) continue;
    ++unknown_;
    doc_free(tmi, {"IrowU=", r, " has Basc=Unknown.", u_.Xmrg(t)});
    u_.Basc(t) = 3;
  }
  const bool home = tmi.ATHOME != 0;
  auto summary = [&](std::initializer_list<FmtArg> items) {
    free_work(tmi, items);
    if (home) {
      tv2sdoc(tmi, 1);
    } else {
      tv2doc(tmi, 1);
    }
  };
  if (home && not_exact_ > 0) {
    free_work(tmi, {"**** ReportSta has counted", not_exact_,
                    " variables with status Lower or Upper"});
    tv2sdoc(tmi, 1);
    free_work(tmi, {"     that are not exactly at bound."});
    tv2sdoc(tmi, 1);
  }
  if (value_errors_ > 0) {
    summary({"**** ReportSta has reported", value_errors_, " value errors."});
    if (tmi.LSSYSE != 0) tvsyse(tmi, 38280, true);
  }
  if (marginal_errors_ > 0) {
    summary(
        {"**** ReportSta has reported", marginal_errors_, " Marginal errors."});
    summary({"     MaxMrg=", max_mrg_});
    if (tmi.LSSYSE != 0) tvsyse(tmi, 38281, true);
  }
  if (unknown_ > 0) {
    summary({"**** ReportSta has reported", unknown_,
             " Basis status = Unknown errors."});
    if (tmi.LSSYSE != 0) tvsyse(tmi, 38282, true);
  }
}

}  // namespace

double originalbounds(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& p = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t mod = tmi.TUM->ModSta;
  if (tmi.LOWRIT >= 1) {
    doc_free(tmi, {"OriginalBounds -- Before calling CheckDerivedBounds. "
                   "NumRowOrder=",
                   p.NumRowOrder});
    doc_free(tmi, {"CheckStatus=", checkstatus(mod), " based on ModSta=", mod});
  }
  // An optimal run walks with placements first; the marginals and statuses
  // are kept to walk again without them where they cannot be made.
  const bool optimal = (mod == 1 || mod == 2) && tmi.Opt_Phase == 2;
  const int32_t nvc = tmi.TUM->NumVar + tmi.TUM->NumCon;
  std::vector<double> xmrg;
  std::vector<int32_t> basc;
  if (optimal && p.NumRowOrder > 0) {
    for (int32_t k = 1; k <= nvc; ++k) {
      xmrg.push_back(u.Xmrg(k));
      basc.push_back(u.Basc(k));
    }
  }
  for (const bool place : {optimal && p.NumRowOrder > 0, false}) {
    DerivedBoundCheck check(tmi, place);
    // Rows whose bounds rest on each other can each leave the other a
    // column at a bound it derived: a second sweep takes those on.
    bool ended = false;
    for (int32_t sweep = 1; sweep <= 2 && !ended; ++sweep) {
      bool moved = false;
      for (int32_t n = p.NumRowOrder; n >= 1; --n) {
        int32_t err = 0;
        moved =
            check.check(tmi.TPI_F->DrvBndRowOrder(n), err, sweep > 1) || moved;
        if (err == 1 || tmi.StopLevel != 0) {
          ended = true;
          break;
        }
      }
      if (!moved) break;
    }
    // A walk that gave no column a bound status by its row's tolerance
    // alone is the one without placements.
    double objective_change = 0.0;
    if (!place || tmi.StopLevel != 0 || !check.placing() ||
        (!ended && check.place_on_corners(objective_change)))
      return objective_change;
    for (int32_t k = 1; k <= nvc; ++k) {
      u.Xmrg(k) = xmrg[static_cast<size_t>(k - 1)];
      u.Basc(k) = basc[static_cast<size_t>(k - 1)];
    }
  }
  return 0.0;
}

void reportsta(Talvex_Model_Info& tmi) {
  if (!checkstatus(tmi.TUM->ModSta) || tmi.StopLevel != 0) return;
  StatusReport report(tmi);
  report.run();
}

}  // namespace talvex
