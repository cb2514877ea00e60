// Undo of the presolve's pre-actions: values, marginals and statuses of the
// pre-triangular rows and columns, then the rows combined into ranges.
#include <algorithm>
#include <cmath>

#include "intusr/actions.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fill_internal.h"
#include "writeoutput/fills.h"

namespace talvex {

namespace {

enum PreKind : int32_t {
  kPretriangular = 1,
  kFixedColumn,
  kDependentRow,
  kRedundantRow,
  kImpLower,
  kImpUpper,
  kImpRange,
  kForcedLower,
  kForcedUpper,
  kForcedValue,
  kForcingLower,
  kForcingUpper,
  kPreTriaInfeasB,
  kPreTriaInfeasL,
  kForcingInfeas,
  kInconsistentRow,
  kWForcingInfeas,
  kFixedDualKind
};

constexpr int kSyserrUnknownPreAction = 99997;
constexpr int kSyserrRangeCode = 55667;
constexpr int kSyserrRangeRowType = 55668;
// A pivot element that the undo divides by is missing or zero.
constexpr int kSyserrPivotElement = 55669;

bool is_forced(int32_t kind) {
  return kind >= kForcedLower && kind <= kForcedValue;
}

// The side a column of kind fk was forced to by a forcing row of kind
// `kind` with coefficient a: a column forced to a value sits at a derived
// bound on the side the row pushed it to (its lower one where a raises the
// activity of a row at its minimum).
int32_t forced_side(int32_t fk, int32_t kind, double a) {
  if (fk != kForcedValue) return fk;
  return (kind == kForcingLower) == (a > 0.0) ? kForcedLower : kForcedUpper;
}

class PreTriaFill {
 public:
  explicit PreTriaFill(Talvex_Model_Info& tmi)
      : tmi_(tmi), u_(*tmi.TUM_F), p_(*tmi.TPI_F), nvar_(tmi.TUM->NumVar) {}
  ~PreTriaFill();
  PreTriaFill(const PreTriaFill&) = delete;
  PreTriaFill& operator=(const PreTriaFill&) = delete;

  void run();

 private:
  // The pivot a(r, c) that the undo divides by; false after an internal
  // error when it is missing or zero.
  bool pivot(int32_t r, int32_t c, double& a);
  // The binding case of an implied bound of row r on column c.
  bool implied_binding(int32_t r, int32_t c, double bound, const char* side);
  void implied_redundant(int32_t r, int32_t c, double bound, const char* side);
  // Forcing row r (kind 11 or 12) at action n: multiplier and forced columns.
  void forcing(int32_t n, int32_t kind, int32_t r);
  // Infeasible forcing row r at action n: statuses of its forced columns.
  void forcing_infeasible(int32_t n, int32_t r);
  // A column c forced by the forcing row at action n, or fixed by action n,
  // that keeps a reduced cost at a bound derived from a row whose undo has
  // passed (solved for a column, dependent, redundant or implying a bound on
  // a column) hands that reduced cost to the row, and the row's own column
  // on.
  void hand_to_deriving_row(int32_t n, int32_t c);
  // Row s's multiplier changes by delta: column c's reduced cost becomes
  // zero, the row's other columns are repriced.
  void move_to_row(int32_t s, int32_t c, double delta);
  // A column of the pre-triangular part.
  bool pre_column(int32_t f) const {
    return p_.Col2Order(f) <= tmi_.TPI->NumPreCol;
  }
  // An equality row s of the internal model can take the reduced cost of
  // column c at action n, its multiplier changing by delta: every other
  // column of the internal model in it is fixed or keeps a reduced cost a
  // bound allows (bound_allows).
  bool internal_row_takes(int32_t n, int32_t s, int32_t c, double delta);
  // Forcing rows, each taking the reduced cost of one column: row `row`
  // takes that of column `col`, its multiplier changing by delta. The
  // first takes the column handed on; each later one the reduced cost that
  // an earlier one left on its column `col`.
  static constexpr int32_t kMaxForcingLinks = 8;
  struct ForcingChain {
    struct Link {
      int32_t row, col;
      double delta;
    } link[kMaxForcingLinks];
    int32_t count = 0;
  };
  // A forcing row s (of kind `kind`, already undone) can take the reduced
  // cost of column c at action n, its multiplier changing by delta: the
  // multiplier keeps the sign the forcing side allows, and every other
  // column of s is fixed or keeps a reduced cost a bound allows, or sits
  // at a bound that another forcing row already undone derived and that
  // row can take its new reduced cost in turn. The rows are appended to
  // `chain`; no column but the one they pass on lies in two of them.
  bool forcing_row_takes(int32_t n, int32_t s, int32_t kind, int32_t c,
                         double delta, ForcingChain& chain);
  // The forcing row undone before action n that derived the bound column
  // f sits at on the side that reduced cost m points to (its lower one for
  // a positive m), with its kind and f's coefficient in it; 0 when none.
  int32_t forcing_row_of(int32_t n, int32_t f, double m, int32_t& kind,
                         double& a);
  // Column f lies in a row of `chain` other than s.
  bool in_other_link(const ForcingChain& chain, int32_t s, int32_t f) const;
  // Row s takes the reduced cost of column c (move_to_row), and its other
  // columns with a reduced cost (all of them, or those of the internal
  // model unless `all`) take bound statuses by its sign.
  void take_on_row(int32_t s, int32_t c, double delta, bool all);
  // Every column of row s but c (and, unless `pre`, but the pre-triangular
  // ones) is fixed or keeps, after the row's multiplier changed by delta, a
  // reduced cost a bound allows at action n.
  bool others_allow(int32_t n, int32_t s, int32_t c, double delta, bool pre);
  // Column f sits at a bound of its own that allows reduced cost m (a
  // positive one at its lower bound, a negative one at its upper bound).
  bool own_bound_allows(int32_t f, double m) const;
  // Column f sits at a bound of its own, or at a bound that a row implied
  // on it whose undo is still to come (an action before n), that allows
  // reduced cost m: that undo finds f at the bound and moves m onto its
  // row.
  bool bound_allows(int32_t n, int32_t f, double m);
  // The row that an action undone before this one (one after col_) solved
  // for column f (0 when none did).
  int32_t passed_pivot_row(int32_t f);
  // The column a row s of the post part was solved for when it is the only
  // column of s besides c (the column s passed a bound to) and the
  // pre-triangular ones; 0 for any other row.
  int32_t post_pair_column(int32_t s, int32_t c) const;
  // An action with the positions of what it took: its row and its column
  // in the orders, its integer and real data (each where it has one; a row
  // or column it does not take is the next position).
  struct ActionPlace {
    int32_t kind, row, col, idata, ddata;
  };
  // visit(m, place) for the actions from the last down to the first, with
  // the positions the undo takes them from; stops before an unknown kind.
  template <class Visit>
  void walk_actions(Visit&& visit) const;
  // Index the actions once for the searches below (TPI PreRowAct,
  // PreRowCol, PreColPivot, ImpStart, ImpAct, ImpRow, ImpData); false when
  // the storage could not be had (unindexed_, the memory stop is set).
  bool index_actions();
  // The row of an implied bound on column c, undone after action n, at
  // which c sits (the lower one when lower): 0 when there is none.
  int32_t implied_row_of(int32_t n, int32_t c, bool lower);
  // The bound of entry q of a column's implied bounds on the lower side
  // when lower, else the upper one, into b; false when its action bounds
  // only the other side.
  bool implied_bound(int32_t q, bool lower, double& b) const;
  // The kind of the action after n that removed row s, with the column it
  // was solved for or bounded (0 when it has none); 0 when no such action
  // removed it.
  int32_t undone_row_kind(int32_t n, int32_t s, int32_t& col);
  bool ranges();

  Talvex_Model_Info& tmi_;
  Talvex_User_Model_F& u_;
  const Talvex_Preproc_Info_F& p_;
  const int32_t nvar_;
  int32_t col_ = 0;    // column counter: the last column not yet taken
  int32_t row_ = 0;    // row counter: the last row not yet taken
  int32_t idata_ = 0;  // the last integer data word not yet taken
  int32_t ddata_ = 0;  // the last real data word not yet taken
  bool indexed_ = false;    // the index of the actions was asked for
  bool unindexed_ = false;  // its storage could not be had: the undo ends
};

PreTriaFill::~PreTriaFill() {
  if (!indexed_) return;
  for (IntMember m : {tpi::ImpData, tpi::ImpRow, tpi::ImpAct, tpi::ImpStart,
                      tpi::PreColPivot, tpi::PreRowCol, tpi::PreRowAct})
    deallocate_int(tmi_, m, false);
}

bool PreTriaFill::pivot(int32_t r, int32_t c, double& a) {
  bool found = false;
  a = row_col_element(tmi_, r, c, found);
  if (found && a != 0.0) return true;
  doc_fmt(tmi_,
           "('PreTria_Fill: Pivot element of row',I8,' in column',I8,"
           "' is missing or zero.')",
           {r, c});
  tvsyse(tmi_, kSyserrPivotElement, true);
  return false;
}

bool PreTriaFill::implied_binding(int32_t r, int32_t c, double bound,
                                  const char* side) {
  const int32_t big_r = nvar_ + r;
  double a = 0.0;
  if (!pivot(r, c, a)) return false;
  u_.Basc(c) = 2;
  u_.Xmrg(big_r) = u_.Xmrg(c) / a;
  u_.Xmrg(c) = 0.0;
  define_basc_for_slack(tmi_, big_r);
  u_.Esta(c) = 0;
  repricerow(tmi_, r, c, u_.Xmrg(big_r));
  if (tmi_.LOWRIT >= 2)
    doc_fmt(tmi_,
             "('Implied ',A,' bound in row',I8,' was binding for variable',I8,"
             "'. Implied Bound=',1P,E15.6)",
             {side, r, c, bound});
  return true;
}

void PreTriaFill::implied_redundant(int32_t r, int32_t c, double bound,
                                    const char* side) {
  u_.Basc(nvar_ + r) = 2;
  u_.Xmrg(nvar_ + r) = 0.0;
  if (tmi_.LOWRIT >= 2)
    doc_fmt(tmi_,
             "('Implied ',A,' bound in row',I8,' was redundant for variable',"
             "I8,'   Xusr=',1P,E15.6,' and Implied Bound=',E15.6)",
             {side, r, c, u_.Xusr(c), bound});
}

void PreTriaFill::forcing(int32_t n, int32_t kind, int32_t r) {
  const int32_t big_r = nvar_ + r;
  u_.Gres(r) = u_.Rhsv(r) - u_.Xusr(big_r);
  if (n == 1) {
    u_.Esta(big_r) = 0;
    u_.Basc(big_r) = 2;
    u_.Xmrg(big_r) = 0.0;
    return;
  }
  // First walk: reduced costs without row r and the multiplier that the
  // forced columns allow.
  double lambda = 0.0;
  int32_t chosen = 0;
  int32_t col = col_;
  int32_t last = n;  // the first walk ends before action `last`
  for (int32_t m = n - 1; m >= 1 && is_forced(p_.PreActionlist(m)); --m) {
    last = m;
    const int32_t fk = p_.PreActionlist(m);
    const int32_t c = p_.Order2Col(col--);
    bool found = false;
    const double a = row_col_element(tmi_, r, c, found);
    // The objective term takes the sign it has in every other reduced
    // cost here: Xmrg(c) = -(obj(c) + sum of a(i, c) y(i)).
    const double d =
        -define_objective_in_u(tmi_, c) - column_row_sum(tmi_, c, r);
    u_.Xmrg(c) = d;
    // A column forced to a value takes part as a column forced to the side
    // the row pushed it to; the undo of its bound's action moves its
    // reduced cost on.
    const int32_t side = forced_side(fk, kind, a);
    if (std::fabs(a) > tmi_.RTPIVA) {
      const double e = d - a * lambda;
      if ((side == kForcedLower && e < 0.0) ||
          (side == kForcedUpper && e > 0.0)) {
        lambda = d / a;
        chosen = c;
      }
    }
  }
  u_.Esta(big_r) = 0;
  const bool keep = chosen != 0 && ((kind == kForcingLower && lambda <= 0.0) ||
                                    (kind == kForcingUpper && lambda >= 0.0));
  if (keep) {
    u_.Basc(big_r) = kind == kForcingLower ? 1 : 0;
    u_.Xmrg(big_r) = lambda;
  } else {
    u_.Basc(big_r) = 2;
    u_.Xmrg(big_r) = 0.0;
    lambda = 0.0;
    chosen = 0;
  }
  // Second walk over the same columns: final marginals and statuses.
  col = col_;
  int32_t chosen_side = 0;
  for (int32_t m = n - 1; m >= last; --m) {
    const int32_t fk = p_.PreActionlist(m);
    const int32_t c = p_.Order2Col(col--);
    bool found = false;
    const double a = row_col_element(tmi_, r, c, found);
    u_.Xmrg(c) -= lambda * a;
    u_.Esta(c) = 0;
    if (c == chosen) {
      u_.Basc(c) = 2;
      u_.Xmrg(c) = 0.0;
      chosen_side = forced_side(fk, kind, a);
    } else {
      u_.Basc(c) = fk == kForcedLower ? 0 : fk == kForcedUpper ? 1 : 3;
    }
  }
  // Third walk: the reduced costs the columns keep at derived bounds go to
  // the rows of those bounds, once every forced column has its marginal: a
  // row handed a reduced cost reprices the chosen column too.
  col = col_;
  for (int32_t m = n - 1; m >= last; --m) {
    const int32_t c = p_.Order2Col(col--);
    if (c != chosen) hand_to_deriving_row(n, c);
  }
  if (chosen != 0 && u_.Xmrg(chosen) != 0.0) {
    // The chosen column stays at the side it was forced to when the sign of
    // its new reduced cost allows it; else it hands it on as the others do.
    const double d = u_.Xmrg(chosen);
    if ((chosen_side == kForcedLower && d > 0.0) ||
        (chosen_side == kForcedUpper && d < 0.0))
      u_.Basc(chosen) = chosen_side == kForcedLower ? 0 : 1;
    else
      hand_to_deriving_row(n, chosen);
  }
}

template <class Visit>
void PreTriaFill::walk_actions(Visit&& visit) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  int32_t row = tpi.NumPreRow, col = tpi.NumPreCol;
  int32_t idata = tpi.NumPreIData, ddata = tpi.NumPreDData;
  for (int32_t m = tpi.NumPreAction; m >= 1; --m) {
    const int32_t kind = p_.PreActionlist(m);
    if (kind < 1 || kind > kNumPreActionKinds) return;
    ActionPlace a{kind, removesrow[kind] != 0 ? row-- : row + 1,
                  removescol[kind] != 0 ? col-- : col + 1, idata + 1,
                  ddata + 1};
    if (kind >= kImpLower && kind <= kImpRange) {
      a.idata = idata--;
      ddata -= kind == kImpRange ? 2 : 1;
      a.ddata = ddata + 1;
    }
    visit(m, a);
  }
}

bool PreTriaFill::index_actions() {
  if (indexed_) return !unindexed_;
  indexed_ = true;
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t m_rows = tmi_.TUM->NumCon;
  const auto implied = [](int32_t kind) {
    return kind >= kImpLower && kind <= kImpRange;
  };
  int32_t count = 0;
  walk_actions([&](int32_t, const ActionPlace& a) {
    if (implied(a.kind)) ++count;
  });
  allocate_int(tmi_, tpi::PreRowAct, std::max(tpi.NumPreRow, 1));
  allocate_int(tmi_, tpi::PreRowCol, std::max(tpi.NumPreRow, 1));
  allocate_int(tmi_, tpi::PreColPivot, std::max(tpi.NumPreCol, 1));
  allocate_int(tmi_, tpi::ImpStart, nvar_ + 1);
  allocate_int(tmi_, tpi::ImpAct, std::max(count, 1));
  allocate_int(tmi_, tpi::ImpRow, std::max(count, 1));
  allocate_int(tmi_, tpi::ImpData, std::max(count, 1));
  if (tmi_.AllocOK == 0) {
    unindexed_ = true;
    return false;
  }
  Talvex_Preproc_Info_F& p = *tmi_.TPI_F;
  clear_int(tmi_, p.PreRowAct);
  clear_int(tmi_, p.PreRowCol);
  clear_int(tmi_, p.PreColPivot);
  clear_int(tmi_, p.ImpStart);
  const auto row_at = [&](int32_t pos) {
    return pos >= 1 && pos <= m_rows ? p_.Order2Row(pos) : 0;
  };
  // Each column's implied bounds in action order: counted, then placed
  // from the end of the column's part down as the actions go down.
  walk_actions([&](int32_t, const ActionPlace& a) {
    if (!implied(a.kind)) return;
    const int32_t c = p_.PreActionIData(a.idata);
    if (c >= 1 && c <= nvar_) ++p.ImpStart(c);
  });
  int32_t end = 1;
  for (int32_t c = 1; c <= nvar_; ++c) {
    end += p.ImpStart(c);
    p.ImpStart(c) = end;
  }
  p.ImpStart(nvar_ + 1) = end;
  walk_actions([&](int32_t m, const ActionPlace& a) {
    if (removesrow[a.kind] != 0 && a.row >= 1 && a.row <= tpi.NumPreRow) {
      p.PreRowAct(a.row) = m;
      int32_t col = removescol[a.kind] != 0 ? p_.Order2Col(a.col) : 0;
      if (implied(a.kind)) col = p_.PreActionIData(a.idata);
      p.PreRowCol(a.row) = col;
    }
    if (removescol[a.kind] != 0 && a.col >= 1 && a.col <= tpi.NumPreCol)
      p.PreColPivot(a.col) = a.kind == kPretriangular ? row_at(a.row) : 0;
    if (!implied(a.kind)) return;
    const int32_t c = p_.PreActionIData(a.idata);
    if (c < 1 || c > nvar_) return;
    const int32_t q = --p.ImpStart(c);
    p.ImpAct(q) = m;
    p.ImpRow(q) = row_at(a.row);
    p.ImpData(q) = a.ddata;
  });
  return true;
}

int32_t PreTriaFill::undone_row_kind(int32_t n, int32_t s, int32_t& col) {
  col = 0;
  const int32_t k = p_.Row2Order(s);
  if (k > tmi_.TPI->NumPreRow || !index_actions()) return 0;
  const int32_t m = p_.PreRowAct(k);
  if (m <= n) return 0;
  col = p_.PreRowCol(k);
  return p_.PreActionlist(m);
}

int32_t PreTriaFill::implied_row_of(int32_t n, int32_t c, bool lower) {
  if (c < 1 || c > nvar_ || !index_actions()) return 0;
  const double tol = tmi_.RTBND1;
  double b = 0.0;
  for (int32_t q = p_.ImpStart(c); q < p_.ImpStart(c + 1); ++q) {
    if (p_.ImpAct(q) <= n) continue;
    if (implied_bound(q, lower, b) && isclose(u_.Xusr(c), b, tol))
      return p_.ImpRow(q);
  }
  return 0;
}

bool PreTriaFill::implied_bound(int32_t q, bool lower, double& b) const {
  const int32_t kind = p_.PreActionlist(p_.ImpAct(q));
  if (kind != kImpRange && (kind == kImpLower) != lower) return false;
  // Range data hold the lower bound, then the upper one.
  const int32_t d = p_.ImpData(q);
  b = kind == kImpRange && !lower ? p_.PreActionDData(d + 1)
                                  : p_.PreActionDData(d);
  return true;
}

int32_t PreTriaFill::passed_pivot_row(int32_t f) {
  const int32_t k = p_.Col2Order(f);
  if (k <= col_ || k > tmi_.TPI->NumPreCol || !index_actions()) return 0;
  return p_.PreColPivot(k);
}

bool PreTriaFill::internal_row_takes(int32_t n, int32_t s, int32_t c,
                                     double delta) {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  const int32_t k = p_.Row2Order(s);
  if (k <= tpi.NumPreRow || k > tmi_.TUM->NumCon - tpi.NumPostRow) return false;
  if (u_.Rowt(s) != 0) return false;
  return others_allow(n, s, c, delta, false);
}

bool PreTriaFill::forcing_row_takes(int32_t n, int32_t s, int32_t kind,
                                    int32_t c, double delta,
                                    ForcingChain& chain) {
  const double lambda = u_.Xmrg(nvar_ + s) + delta;
  if ((kind == kForcingLower && lambda > 0.0) ||
      (kind == kForcingUpper && lambda < 0.0))
    return false;
  if (chain.count == kMaxForcingLinks) return false;
  for (int32_t q = 0; q < chain.count; ++q)
    if (chain.link[q].row == s) return false;
  chain.link[chain.count++] = {s, c, delta};
  for (int32_t g = u_.Stlr(s); g < u_.Stlr(s + 1); ++g) {
    const int32_t f = u_.Rcnu(g);
    if (f == c || u_.Xmin(f) == u_.Xmax(f)) continue;
    // A column shared with another row of the chain would be repriced by
    // both: its reduced cost here would not be the one it ends with.
    if (chain.count > 1 && in_other_link(chain, s, f)) return false;
    const double m = u_.Xmrg(f) - delta * u_.RJac(g);
    if (std::fabs(m) <= tmi_.RTREDG || bound_allows(n, f, m)) continue;
    if (unindexed_) return false;
    int32_t next_kind = 0;
    double a = 0.0;
    const int32_t next = forcing_row_of(n, f, m, next_kind, a);
    if (unindexed_ || next == 0 ||
        !forcing_row_takes(n, next, next_kind, f, m / a, chain))
      return false;
  }
  return true;
}

int32_t PreTriaFill::forcing_row_of(int32_t n, int32_t f, double m,
                                    int32_t& kind, double& a) {
  kind = 0;
  a = 0.0;
  if (f < 1 || f > nvar_) return 0;
  const double tol = tmi_.RTBND1;
  const double x = u_.Xusr(f);
  int32_t s = 0;
  if (m > 0.0 && p_.DMin(f) > u_.Xmin(f) && isclose(x, p_.DMin(f), tol))
    s = p_.DMinFrom(f);
  else if (m < 0.0 && p_.DMax(f) < u_.Xmax(f) && isclose(x, p_.DMax(f), tol))
    s = p_.DMaxFrom(f);
  if (s <= 0) return 0;
  int32_t pivot_col = 0;
  kind = undone_row_kind(n, s, pivot_col);
  if (kind != kForcingLower && kind != kForcingUpper) return 0;
  bool found = false;
  a = row_col_element(tmi_, s, f, found);
  return found && a != 0.0 ? s : 0;
}

bool PreTriaFill::in_other_link(const ForcingChain& chain, int32_t s,
                                int32_t f) const {
  for (int32_t q = 0; q < chain.count; ++q) {
    if (chain.link[q].row == s) continue;
    bool found = false;
    row_col_element(tmi_, chain.link[q].row, f, found);
    if (found) return true;
  }
  return false;
}

void PreTriaFill::take_on_row(int32_t s, int32_t c, double delta, bool all) {
  move_to_row(s, c, delta);
  for (int32_t g = u_.Stlr(s); g < u_.Stlr(s + 1); ++g) {
    const int32_t f = u_.Rcnu(g);
    if (f != c && (all || !pre_column(f)) && u_.Xmrg(f) != 0.0)
      u_.Basc(f) = u_.Xmrg(f) > 0.0 ? 0 : 1;
  }
}

bool PreTriaFill::others_allow(int32_t n, int32_t s, int32_t c, double delta,
                               bool pre) {
  for (int32_t g = u_.Stlr(s); g < u_.Stlr(s + 1); ++g) {
    const int32_t f = u_.Rcnu(g);
    if (f == c || (!pre && pre_column(f)) || u_.Xmin(f) == u_.Xmax(f))
      continue;
    const double m = u_.Xmrg(f) - delta * u_.RJac(g);
    if (std::fabs(m) <= tmi_.RTREDG || bound_allows(n, f, m)) continue;
    return false;
  }
  return true;
}

bool PreTriaFill::own_bound_allows(int32_t f, double m) const {
  const double tol = tmi_.RTBND1;
  const double x = u_.Xusr(f);
  return (m > 0.0 && isclose(x, u_.Xmin(f), tol)) ||
         (m < 0.0 && isclose(x, u_.Xmax(f), tol));
}

bool PreTriaFill::bound_allows(int32_t n, int32_t f, double m) {
  if (own_bound_allows(f, m)) return true;
  if (m == 0.0 || f < 1 || f > nvar_ || !index_actions()) return false;
  // The column must lie within the bound tolerance of the implied bound:
  // the undo then takes it as binding on the status of that side (the
  // test it makes of a range).
  double b = 0.0;
  for (int32_t q = p_.ImpStart(f); q < p_.ImpStart(f + 1); ++q) {
    if (p_.ImpAct(q) >= n) continue;
    if (implied_bound(q, m > 0.0, b) &&
        std::fabs(u_.Xusr(f) - b) <= tmi_.RTBND1)
      return true;
  }
  return false;
}

int32_t PreTriaFill::post_pair_column(int32_t s, int32_t c) const {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  if (p_.Row2Order(s) <= tmi_.TUM->NumCon - tpi.NumPostRow) return 0;
  // Besides c and the pre-triangular columns the row holds one column, of
  // the post part.
  int32_t q = 0;
  for (int32_t g = u_.Stlr(s); g < u_.Stlr(s + 1); ++g) {
    const int32_t f = u_.Rcnu(g);
    if (f == c || pre_column(f)) continue;
    if (q != 0) return 0;
    q = f;
  }
  if (q == 0 || p_.Col2Order(q) <= nvar_ - tpi.NumPostCol) return 0;
  return q;
}

void PreTriaFill::move_to_row(int32_t s, int32_t c, double delta) {
  u_.Xmrg(nvar_ + s) += delta;
  define_basc_for_slack(tmi_, nvar_ + s);
  u_.Xmrg(c) = 0.0;
  u_.Basc(c) = 2;
  repricerow(tmi_, s, c, delta);
}

void PreTriaFill::hand_to_deriving_row(int32_t n, int32_t c) {
  const double tol = tmi_.RTBND1;
  for (int32_t step = 0; c != 0 && step < tmi_.TPI->NumPreRow; ++step) {
    if (unindexed_) return;
    const double dc = u_.Xmrg(c);
    if (dc == 0.0) return;
    // At a bound of its own the reduced cost stays with the column.
    const double x = u_.Xusr(c);
    if (isclose(x, u_.Xmin(c), tol) || isclose(x, u_.Xmax(c), tol)) return;
    // A forced column keeps the row of the bound it was forced to; at both
    // derived bounds, the one the sign of its reduced cost points to.
    const bool at_min = p_.DMin(c) > u_.Xmin(c) && isclose(x, p_.DMin(c), tol);
    const bool at_max = p_.DMax(c) < u_.Xmax(c) && isclose(x, p_.DMax(c), tol);
    const bool lower = at_min && (!at_max || dc > 0.0);
    int32_t s = lower ? p_.DMinFrom(c) : 0;
    if (s == 0 && at_max && (!at_min || dc < 0.0)) s = p_.DMaxFrom(c);
    // A bound implied on the column itself, its row undone as redundant
    // while the column was basic, binds after all.
    bool own_implied = false;
    if (s == 0 && (at_min || at_max)) {
      s = implied_row_of(n, c, lower);
      if (unindexed_) return;
      own_implied = s > 0;
    }
    if (s <= 0) return;
    bool found = false;
    const double a = row_col_element(tmi_, s, c, found);
    if (!found || a == 0.0) return;
    int32_t pivot_col = 0;
    const int32_t kind = own_implied ? 0 : undone_row_kind(n, s, pivot_col);
    if (unindexed_) return;
    bool internal = false;
    const bool forcing_row = kind == kForcingLower || kind == kForcingUpper;
    ForcingChain chain;
    if (forcing_row) {
      // A forcing row undone before: its forced columns stay at their
      // bounds, now with the reduced costs those allow, or hand them on to
      // the forcing rows that derived those bounds.
      if (!forcing_row_takes(n, s, kind, c, dc / a, chain)) return;
    } else if (!own_implied && kind != kPretriangular &&
               kind != kDependentRow && kind != kRedundantRow &&
               (kind < kImpLower || kind > kImpRange)) {
      pivot_col = post_pair_column(s, c);
      internal = pivot_col == 0 && internal_row_takes(n, s, c, dc / a);
      if (pivot_col == 0 && !internal) return;
    }
    if (pivot_col == c) return;
    // The row's other columns (of the internal model, or all of a forcing
    // row's) stay at their bounds, now with the reduced costs those allow;
    // the forcing rows after the first take what the earlier ones left.
    if (internal) {
      take_on_row(s, c, dc / a, false);
    } else if (forcing_row) {
      for (int32_t q = 0; q < chain.count; ++q) {
        const ForcingChain::Link& l = chain.link[q];
        if (q > 0 && tmi_.LOWRIT >= 2)
          doc_fmt(tmi_,
                  "('Column',I8,' at a bound derived from row',I8,"
                  "' hands it the reduced cost',1P,E15.6)",
                  {l.col, l.row, u_.Xmrg(l.col)});
        take_on_row(l.row, l.col, l.delta, true);
      }
    } else {
      move_to_row(s, c, dc / a);
    }
    if (tmi_.LOWRIT >= 2)
      doc_fmt(tmi_,
              "('Column',I8,' at a bound derived from row',I8,"
              "' hands it the reduced cost',1P,E15.6)",
              {c, s, dc});
    // Another column of the row that a row already undone was solved for
    // hands its new reduced cost to that row, unless it sits at a bound
    // that allows it (its own, or one implied on it whose undo is still to
    // come and takes it on): there it stays, and the row it was solved for
    // keeps its multiplier (handing it on would reprice that row's other
    // columns, c among them when the two rows share it, at bounds of their
    // own whose sign it can break).
    for (int32_t g = u_.Stlr(s); g < u_.Stlr(s + 1); ++g) {
      const int32_t f = u_.Rcnu(g);
      if (f == c || f == pivot_col || u_.Xmrg(f) == 0.0) continue;
      const int32_t rf = passed_pivot_row(f);
      if (rf == 0 || rf == s) continue;
      if (bound_allows(n, f, u_.Xmrg(f))) {
        u_.Basc(f) = u_.Xmrg(f) > 0.0 ? 0 : 1;
        continue;
      }
      if (unindexed_) return;
      bool on = false;
      const double af = row_col_element(tmi_, rf, f, on);
      if (!on || af == 0.0) continue;
      move_to_row(rf, f, u_.Xmrg(f) / af);
    }
    // The row's pivot now carries a reduced cost: it sits at a bound, whose
    // own undo (or the row that derived it) takes the reduced cost on.
    if (pivot_col == 0 || u_.Xmrg(pivot_col) == 0.0) return;
    define_basc_for_slack(tmi_, pivot_col);
    c = pivot_col;
  }
}

void PreTriaFill::forcing_infeasible(int32_t n, int32_t r) {
  const int32_t big_r = nvar_ + r;
  int32_t col = col_;
  for (int32_t m = n - 1; m >= 1 && is_forced(p_.PreActionlist(m)); --m) {
    const int32_t fk = p_.PreActionlist(m);
    const int32_t c = p_.Order2Col(col--);
    if (fk == kForcedValue) continue;
    bool found = false;
    const double a = row_col_element(tmi_, r, c, found);
    u_.Xmrg(c) = -u_.Xmrg(big_r) * a;
    u_.Esta(c) = 0;
    u_.Basc(c) = fk == kForcedUpper ? 1 : 0;
  }
}

void PreTriaFill::run() {
  const Talvex_Preproc_Info& tpi = *tmi_.TPI;
  if (tmi_.LOWRIT >= 1)
    doc_fmt(tmi_,
             "('Inside PreTria_Fill. NumPreAction=',I8,' NumPreRow=',I8,"
             "' and NumPreCol=',I8)",
             {tpi.NumPreAction, tpi.NumPreRow, tpi.NumPreCol});
  if (tmi_.LOWRIT >= 2) {
    pv_int_name(tmi_, p_.PreActionlist, "TPI%PreActionlist", preaction_text, 1,
                kNumPreActionKinds);
    dump_user_vectors(tmi_);
    pv_int(tmi_, p_.Order2Row, "TPI%Order2Row");
    pv_int(tmi_, p_.Order2Col, "TPI%Order2Col");
  }
  row_ = tpi.NumPreRow;
  col_ = tpi.NumPreCol;
  idata_ = tpi.NumPreIData;
  ddata_ = tpi.NumPreDData;
  for (int32_t n = tpi.NumPreAction; n >= 1; --n) {
    const int32_t kind = p_.PreActionlist(n);
    if (kind < 1 || kind > kNumPreActionKinds) {
      doc_fmt(tmi_,
               "('PreTria_Fill: Preprocessing action ',I4,' not recognized.')",
               {kind});
      tvsyse(tmi_, kSyserrUnknownPreAction, true);
      return;
    }
    const int32_t r = removesrow[kind] != 0 ? p_.Order2Row(row_--) : 0;
    const int32_t c = removescol[kind] != 0 ? p_.Order2Col(col_) : 0;
    if (tmi_.LOWRIT >= 2)
      doc_fmt(tmi_,
               "('Preaction no',I8,' = ',A,' with Row=',I8,' and Col=',I8)",
               {n, preaction_text[kind], r, c});
    const int32_t big_r = nvar_ + r;
    switch (kind) {
      case kPretriangular: {
        double a = 0.0;
        if (!pivot(r, c, a)) return;
        const double d =
            define_objective_in_u(tmi_, c) + column_row_sum(tmi_, c, r);
        u_.Gres(r) = u_.Rhsv(r) - u_.Xusr(big_r);
        u_.Xmrg(big_r) = -d / a;
        u_.Esta(big_r) = 0;
        u_.Xmrg(c) = 0.0;
        u_.Basc(c) = 2;
        define_basc_for_slack(tmi_, big_r);
        u_.Esta(c) = 0;
        break;
      }
      case kFixedColumn:
        u_.Xmrg(c) =
            -(define_objective_in_u(tmi_, c) + column_row_sum(tmi_, c, 0));
        u_.Esta(c) = 0;
        define_basc_for_slack(tmi_, c);
        // A column fixed where two derived bounds met hands its reduced cost
        // to the row of the bound its sign points to.
        hand_to_deriving_row(n, c);
        if (unindexed_) return;
        break;
      case kDependentRow:
      case kRedundantRow:
        u_.Gres(r) = u_.Rhsv(r) + u_.Gres(r) - u_.Xusr(big_r);
        u_.Xmrg(big_r) = 0.0;
        u_.Esta(big_r) = 0;
        u_.Basc(big_r) = 2;
        break;
      case kImpLower:
      case kImpUpper: {
        const double b = p_.PreActionDData(ddata_--);
        const int32_t ic = p_.PreActionIData(idata_--);
        u_.Gres(r) = u_.Rhsv(r) + u_.Gres(r) - u_.Xusr(big_r);
        u_.Esta(big_r) = 0;
        const int32_t at = kind == kImpLower ? 0 : 1;
        const char* side = kind == kImpLower ? "lower" : "upper";
        const bool binding =
            u_.Basc(ic) == at ||
            (u_.Basc(ic) == 3 && std::fabs(u_.Xusr(ic) - b) <= tmi_.RTBND1);
        if (binding) {
          if (!implied_binding(r, ic, b, side)) return;
        } else {
          implied_redundant(r, ic, b, side);
        }
        break;
      }
      case kImpRange: {
        // Stored as column, lower bound, upper bound: read backwards.
        const double bu = p_.PreActionDData(ddata_--);
        const double bl = p_.PreActionDData(ddata_--);
        const int32_t ic = p_.PreActionIData(idata_--);
        u_.Gres(r) = u_.Rhsv(r) + u_.Gres(r) - u_.Xusr(big_r);
        u_.Esta(big_r) = 0;
        const int32_t bc = u_.Basc(ic);
        if ((bc == 1 || bc == 3) &&
            std::fabs(u_.Xusr(ic) - bu) <= tmi_.RTBND1) {
          if (!implied_binding(r, ic, bu, "upper")) return;
          break;
        }
        implied_redundant(r, ic, bu, "upper");
        if ((bc == 0 || bc == 3) &&
            std::fabs(u_.Xusr(ic) - bl) <= tmi_.RTBND1) {
          if (!implied_binding(r, ic, bl, "lower")) return;
        } else {
          implied_redundant(r, ic, bl, "lower");
        }
        break;
      }
      case kForcingLower:
      case kForcingUpper:
        forcing(n, kind, r);
        if (unindexed_) return;
        break;
      case kPreTriaInfeasB:
      case kPreTriaInfeasL: {
        tria_infeas(tmi_, r, big_r);
        define_basc_for_slack(tmi_, big_r);
        bool found = false;
        const double a = row_col_element(tmi_, r, c, found);
        u_.Xmrg(c) = -a * u_.Xmrg(big_r);
        u_.Basc(c) = kind == kPreTriaInfeasL ? 3 : (u_.Xmrg(c) < 0.0 ? 1 : 0);
        break;
      }
      case kForcingInfeas:
        tria_infeas(tmi_, r, big_r);
        define_basc_for_slack(tmi_, big_r);
        forcing_infeasible(n, r);
        break;
      case kInconsistentRow:
        tria_infeas(tmi_, r, big_r);
        define_basc_for_slack(tmi_, big_r);
        break;
      case kWForcingInfeas:
        // Its row value, like every other row's, is the row at the point.
        u_.Gres(r) = u_.Rhsv(r) + u_.Gres(r) - u_.Xusr(big_r);
        break;
      default:  // forced columns, FixedDual: filled elsewhere
        break;
    }
    if (removescol[kind] != 0) --col_;
  }
  ranges();
}

bool PreTriaFill::ranges() {
  const int32_t num = tmi_.TPI->NumRange;
  for (int32_t k = num; k >= 1; --k) {
    const int32_t a = p_.RangeIData(4 * k - 3);
    const int32_t b = p_.RangeIData(4 * k - 2);
    const int32_t code = p_.RangeIData(4 * k - 1);
    const int32_t flag = p_.RangeIData(4 * k);
    const int32_t ka = nvar_ + a, kb = nvar_ + b;
    const int32_t ba = u_.Basc(ka);
    if (ba == 2) continue;
    if (code != 1 && code != 2 && code != 4) {
      doc_fmt(tmi_,
               "('Range(A)=',I8,': RowTKeep=',I4,"
               "' is not Greater or Less as expected')",
               {k, code});
      tvsyse(tmi_, kSyserrRangeCode, true);
      return false;
    }
    const bool applies =
        (code == 2 && ba != 1) || (code == 1 && ba != 0) ||
        (code == 4 && ((flag == 1 && ba != 1) || (flag != 1 && ba != 0)));
    if (!applies) continue;
    const int32_t type = u_.Rowt(b);
    if (type != 1 && type != 2 && type != 4) {
      tvnmsg(tmi_, 2040, 0.0, 0.0, 0, 0, true, true);
      doc_fmt(tmi_,
               "('Range(B)=',I8,': RowTRelax=',I4,"
               "' is not Greater or Less as expected')",
               {k, type});
      tvsyse(tmi_, kSyserrRangeRowType, true);
      return false;
    }
    const double lambda = std::fabs(p_.RangeDData(k) * u_.Xmrg(ka));
    u_.Xmrg(ka) = 0.0;
    u_.Basc(ka) = 2;
    const bool at_lower =
        type == 1 ||
        (type == 4 && isclose(u_.Xusr(kb), u_.Xmin(kb), tmi_.RTBNDT));
    u_.Basc(kb) = at_lower ? 0 : 1;
    u_.Xmrg(kb) = at_lower ? lambda : -lambda;
  }
  return true;
}

}  // namespace

void pretria_fill(Talvex_Model_Info& tmi) { PreTriaFill(tmi).run(); }

}  // namespace talvex
