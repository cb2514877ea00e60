// Transfers between user and internal vectors, and the elimination of the
// defined and post-triangular variables through the rows that define them.
#include "intusr/transfers.h"

#include <cmath>

#include "intusr/maps.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// User column of internal structural column j.
inline int32_t user_col(const Talvex_Preproc_Info& tpi, const IView& o2c,
                        int32_t j) {
  // Positions 1..NumPreCol of the order come before the internal columns, so j is shifted past
  // them. With NumPreCol = 3, j = 2 reads position 5, which is itself the user column when
  // PrimalSequential is set.
  return tpi.PrimalSequential ? tpi.NumPreCol + j : o2c(tpi.NumPreCol + j);
}

// User row of internal row i.
inline int32_t user_row(const Talvex_Preproc_Info& tpi, const IView& o2r,
                        int32_t i) {
  return tpi.DualSequential ? tpi.NumPreRow + i : o2r(tpi.NumPreRow + i);
}

// What the transfers read: the orders, the scale factors and the sizes,
// taken once before the loop.
struct StrucMap {
  const Talvex_Preproc_Info& tpi;
  IView o2c, o2r;
  RView cscl;
  int32_t ncol, nrow, nvar;
  explicit StrucMap(const Talvex_Model_Info& tmi)
      : tpi(*tmi.TPI),
        o2c(tmi.TPI_F->Order2Col),
        o2r(tmi.TPI_F->Order2Row),
        cscl(tmi.TIM_F->Cscl),
        ncol(tmi.TIM->NumCol),
        nrow(tmi.TIM->NumRow),
        nvar(tmi.TUM->NumVar) {}
  // User column of structural column j.
  int32_t user(int32_t j) const { return user_col(tpi, o2c, j); }
  // User slack index of internal row i.
  int32_t slack(int32_t i) const { return nvar + user_row(tpi, o2r, i); }
  // Scale factor of internal row i.
  double row_scale(int32_t i) const { return cscl(ncol + i); }
};

// The pivot of user column c: the row and value of its first element.
struct Pivot {
  int32_t row;
  double value;
};
// Column c must have at least one element. Positions k run in column order while RJac is stored by
// rows, so the value is reached through JpC2R.
inline Pivot first_element(const Talvex_User_Model_F& u, int32_t c) {
  const int32_t k = u.Stcl(c);
  return {u.Rnum(k), u.RJac(u.JpC2R(k))};
}

// Remove column c from g through user row r with pivot a0:
// g(col) -= a * g(c) / a0 over the row's elements, then g(c) := 0.
inline void eliminate_through_row(const Talvex_User_Model_F& u,
                                  const RView& g, int32_t r, int32_t c,
                                  double a0, int64_t& work) {
  // Saved before the loop because row r also contains c, so the loop changes g(c) itself. With
  // g(c) = 6, a0 = 2 and another element a = 4, that element's column loses 4 * 6 / 2 = 12.
  const double t = g(c);
  const int32_t first = u.Stlr(r), last = u.Stlr(r + 1) - 1;
  work += last - first + 1;
  for (int32_t e = first; e <= last; ++e) g(u.Rcnu(e)) -= u.RJac(e) * t / a0;
  // The loop already brings this entry to about zero; the assignment removes the rounding residue,
  // so later tests against 0.0 are exact.
  g(c) = 0.0;
}

// Call count and elapsed time of one elimination under DOTIME.
class StatTimer {
 public:
  StatTimer(Talvex_Model_Info& tmi, int count_slot, int time_slot)
      : tmi_(tmi), count_(count_slot), time_(time_slot) {
    if (tmi_.DOTIME) start_ = tvclck(tmi_);
  }
  ~StatTimer() {
    // With DOTIME off the call count stays unchanged too, not just the time.
    if (!tmi_.DOTIME) return;
    tmi_.CallCount[count_] += 1;
    tmi_.TimeAcc[time_] += tvclck(tmi_) - start_;
  }
  // A copy would book the same call and its time a second time on destruction.
  StatTimer(const StatTimer&) = delete;
  StatTimer& operator=(const StatTimer&) = delete;

 private:
  Talvex_Model_Info& tmi_;
  int count_, time_;
  double start_ = 0.0;
};

}  // namespace

void u2i_struc_primal(Talvex_Model_Info& tmi, const RView& out,
                      const RView& in) {
  const StrucMap m(tmi);
  // The views must not share storage: under a permuted order a later j could read an entry already
  // overwritten.
  for (int32_t j = 1; j <= m.ncol; ++j) out(j) = in(m.user(j)) / m.cscl(j);
}

void i2u_struc_primal(Talvex_Model_Info& tmi, const RView& in, const RView& out,
                      int64_t& work) {
  const StrucMap m(tmi);
  // Writes only the user columns of internal columns; entries of defined and post-triangular
  // columns keep what they held.
  for (int32_t j = 1; j <= m.ncol; ++j) out(m.user(j)) = in(j)*m.cscl(j);
  work += m.ncol;
}

void i2u_slack_primal(Talvex_Model_Info& tmi, const RView& in,
                      const RView& out) {
  const StrucMap m(tmi);
  for (int32_t i = 1; i <= m.nrow; ++i)
    out(m.slack(i)) = in(m.ncol + i) * m.row_scale(i);
}

void u2i_struc_dual(Talvex_Model_Info& tmi, const RView& out, const RView& in,
                    int64_t& work) {
  const StrucMap m(tmi);
  // Derivatives scale opposite to values: user x = internal x * Cscl, so by the chain rule a user
  // derivative of 3 with scale 2 becomes 6.
  for (int32_t j = 1; j <= m.ncol; ++j) out(j) = in(m.user(j)) * m.cscl(j);
  work += m.ncol;
}

void i2u_dual(Talvex_Model_Info& tmi, const RView& in, const RView& out) {
  const StrucMap m(tmi);
  for (int32_t i = 1; i <= m.nrow; ++i)
    out(m.slack(i)) = -in(i) / m.row_scale(i);
  // Must come after the loop, since the multipliers of the defining rows are computed from those
  // just stored.
  dual_def(tmi, out);
}

void dual_def(Talvex_Model_Info& tmi, const RView& y) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const IView o2c = tmi.TPI_F->Order2Col;
  const int32_t nvar = tum.NumVar;
  // Last definition first: a defined variable may appear in the rows of
  // later definitions.
  for (int32_t l = tpi.NumDef; l >= 1; --l) {
    const int32_t c = o2c(tpi.LastFulCol + l);
    const Pivot p = first_element(u, c);
    double s = 0.0;
    // The objective column carries a cost of its own in phase 2; every other defined column starts
    // from zero.
    if (tmi.Opt_Phase == 2 && c == tum.ObjCol) s = tum.NegDir;
    // Starts one past the first element, which is the pivot and belongs to the multiplier being
    // solved for.
    for (int32_t k = u.Stcl(c) + 1; k <= u.Stcl(c + 1) - 1; ++k)
      s += y(nvar + u.Rnum(k)) * u.RJac(u.JpC2R(k));
    // Solves s + y * pivot = 0. With s = 6 and pivot 2, y = -3.
    y(nvar + p.row) = -s / p.value;
  }
}

void eliminatedefdual(Talvex_Model_Info& tmi, const RView& g, int64_t& work) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tpi.NumDef <= 0) return;
  StatTimer timer(tmi, kCntInternal2Defined, kTmInternal2Defined);
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const IView o2c = tmi.TPI_F->Order2Col;
  // Eliminating one definition can add to the entries of earlier ones in its row. Going downwards,
  // those are still to be visited; going upwards would refill entries already set to 0.
  for (int32_t l = tpi.NumDef; l >= 1; --l) {
    const int32_t c = o2c(tpi.LastFulCol + l);
    if (g(c) == 0.0) continue;
    const Pivot p = first_element(u, c);
    eliminate_through_row(u, g, p.row, c, p.value, work);
  }
}

void u2i_hv(Talvex_Model_Info& tmi, const RView& h, const RView& out,
            int64_t& work) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // The post-triangular rows go first because their elimination can add to defined columns, which
  // the later call then clears.
  if (tmi.Opt_Phase == 2 && !tpi.PostVarLinear && tpi.NumPostRow > 0) {
    // Scoped to this block, so the elimination of the defined variables, which has its own timer,
    // is not counted here.
    StatTimer timer(tmi, kCntInternal2Post, kTmInternal2Post);
    const IView post_pivot = tmi.TPI_F->PostPivot;
    const int32_t nz = tmi.TUM->NumNz;
    for (int32_t p = tpi.NumPostRow; p >= 1; --p) {
      const int32_t k = post_pivot(p);
      // A position beyond the elements names a slack: nothing to remove.
      if (k > nz) continue;
      const int32_t c = u.Cnum(k);
      if (h(c) == 0.0) continue;
      eliminate_through_row(u, h, u.Rnum(k), c, u.RJac(u.JpC2R(k)), work);
    }
  }
  if (tpi.NumDef > 0) eliminatedefdual(tmi, h, work);
  // Scaling comes last because the eliminations work with unscaled user Jacobian values. The
  // caller's h has been changed by then.
  u2i_struc_dual(tmi, out, h, work);
}

void delx_defpost(Talvex_Model_Info& tmi, int32_t n, int64_t& work,
                  int32_t* count, const IView* list) {
  if (n == 0) return;
  StatTimer timer(tmi, kCntInternal2Defined, kTmInternal2Defined);
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const IView o2r = tmi.TPI_F->Order2Row;
  const IView o2c = tmi.TPI_F->Order2Col;
  const RView delx = u.Delx;
  tmi.DoParallel = tmi.DPIDEF;
  // Ascending order lets a row use the directions already found for earlier variables. Indices
  // past NumDef run on into the post-triangular variables.
  for (int32_t l = 1; l <= n; ++l) {
    const int32_t r = o2r(tpi.LastFulRow + l);
    const int32_t first = u.Stlr(r), last = u.Stlr(r + 1) - 1;
    work += last - first + 1;
    // The column's own direction is 0 on entry: the row sum is the sum
    // over the other columns.
    double s = 0.0;
    for (int32_t k = first; k <= last; ++k) s += delx(u.Rcnu(k)) * u.RJac(k);
    // The direction stays at its entry value of 0 and the column is not listed.
    if (s == 0.0) continue;
    const int32_t c = o2c(tpi.LastFulCol + l);
    // Keeps the row's total change at zero: a sum of 6 with pivot 2 gives -3, and 6 + 2 * (-3) =
    // 0.
    delx(c) = -s / first_element(u, c).value;
    if (list != nullptr) (*list)(++*count) = c;
  }
  tmi.DoParallel = 1;
}

void i2udelx_sparse(Talvex_Model_Info& tmi, const RView& d, int64_t& work,
                    const IView& list, int32_t len, const IView& ulist,
                    int32_t& ulen) {
  const StrucMap m(tmi);
  const Talvex_Preproc_Info& tpi = m.tpi;
  // Delx is not cleared here, so entries outside the list must already be 0 or they would enter
  // the row sums.
  const RView delx = tmi.TUM_F->Delx;
  work += len;
  for (int32_t k = 1; k <= len; ++k) {
    const int32_t j = list(k);
    const int32_t c = m.user(j);
    delx(c) = m.cscl(j) * d(j);
    ulist(k) = c;
  }
  // Set before the call, which appends at ++ulen: with len = 3 the first added column lands in
  // ulist(4). The list needs room for len + n entries.
  ulen = len;
  const int32_t n = tpi.NumDef + (tmi.Opt_Phase == 2 ? tpi.NumPostDP : 0);
  delx_defpost(tmi, n, work, &ulen, &ulist);
}

void i2udelx_dense(Talvex_Model_Info& tmi, const RView& d, int64_t& work) {
  constexpr int32_t kHesNoPre = 7;
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  // With as many user variables as internal columns the transfer writes
  // every entry of Delx: the clear would only be overwritten.
  const bool covered =
      tum.Delx.Data != nullptr && tum.Delx.Length == tmi.TIM->NumCol;
  // The transfer fills only the structural entries, while delx_defpost relies on zeros in the
  // columns it solves for.
  if (tum.HesType != kHesNoPre && !covered) clear_rvec(tmi, tum.Delx);
  i2u_struc_primal(tmi, d, tmi.TUM_F->Delx, work);
  const int32_t n = tpi.NumDef + (tmi.Opt_Phase == 2 ? tpi.NumPostDP : 0);
  delx_defpost(tmi, n, work);
}

void clear_def(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  // Both arrays are needed; if either is absent nothing is restored.
  if (!f.DefIniStruc.associated() || !f.DefIniSlack.associated()) return;
  const RView xusr = tmi.TUM_F->Xusr;
  const int32_t nvar = tmi.TUM->NumVar;
  for (int32_t l = 1; l <= tpi.NumDef; ++l) {
    xusr(f.Order2Col(tpi.LastFulCol + l)) = f.DefIniStruc(l);
    xusr(nvar + f.Order2Row(tpi.LastFulRow + l)) = f.DefIniSlack(l);
  }
}

void clear_post(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& f = *tmi.TPI_F;
  const RView xusr = tmi.TUM_F->Xusr;
  const int32_t nvar = tmi.TUM->NumVar;
  if (f.PostIniStruc.associated()) {
    for (int32_t p = 1; p <= tpi.NumPostCol; ++p)
      xusr(f.Order2Col(tpi.LastDefCol + p)) = f.PostIniStruc(p);
  }
  // Handled apart from the columns: either array may be stored alone, and the two counts are
  // separate.
  if (f.PostIniSlack.associated()) {
    for (int32_t p = 1; p <= tpi.NumPostRow; ++p)
      xusr(nvar + f.Order2Row(tpi.LastDefRow + p)) = f.PostIniSlack(p);
  }
}

void adjustcritical(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t j = tim.Critical_Column;
  if (j == 0 || tim.In_LP || tim.In_SQP) return;
  // An exact comparison: when the value already matches, the status flags below stay as they are.
  if (tim.CritVal_Column == f.XSol(j)) return;
  f.XSol(j) = tim.CritVal_Column;
  tmi.LSGRES = 0;
  tmi.TUM_F->Xusr(i2ucol(tmi, j)) = tim.CritVal_Column * f.Cscl(j);
  // Moving a slack, or a column whose Vari is 0, leaves LSINVN unchanged.
  if (j <= tim.NumCol && f.Vari(j) != 0) tmi.LSINVN = 0;
}

void perturbxusr(Talvex_Model_Info& tmi, int32_t j, double& old_value,
                 double& step) {
  constexpr double kRelStep = 1.4901161193847656e-8;  // 2^-26
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double x = u.Xusr(j);
  const double lo = u.Xmin(j), up = u.Xmax(j);
  // Relative to |x| but never below 2^-26, so x = 0 still gets a usable step; x = 100 gives about
  // 1.5e-6.
  const double h = std::fmax(std::fabs(x), 1.0) * kRelStep;
  double next;
  old_value = x;
  if (x + h <= up) {
    next = x + h;
    step = h;
  } else {
    // No room for h upwards. If the upper bound is the nearer one, step down, stopping at lo;
    // otherwise go up to the bound, a step shorter than h. With bounds 0 and 1 and x = 1, the
    // result is 1 - h.
    next = (up - x <= x - lo) ? std::fmax(x - h, lo) : up;
    // Taken from the clamped point, so it is negative for a downward step and the quotient divides
    // by the distance really moved.
    step = next - x;
  }
  // Xusr stays perturbed on return; old_value is what the caller needs to undo it.
  u.Xusr(j) = next;
}

}  // namespace talvex
