// The packed reduced-Hessian factor: solve and product with R'R, rescale,
// removal of one superbasic, storage growth, new columns, the diagonal
// restart and the printout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "matrix/vecops.h"
#include "messages/messages.h"
#include "redhess/packed.h"
#include "redhess/redhess.h"
#include "redhess/redhess_internal.h"
#include "tvsetp/sizes.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Factor in use: the quasi-Newton or SQP mode with the estimate method.
bool factor_in_use(const Talvex_Internal_Model& tim) {
  return (tim.Src_Mode == 4 || tim.Src_Mode == 5) && tim.SQP_Mtd == 2;
}

// x_i += a_i y for i = 1..n-1.
void add_multiple(double* __restrict x, const double* __restrict a, double y,
                  int32_t n) {
  for (int32_t i = 1; i < n; ++i) x[i] += a[i] * y;
}

// Rotations k = k0..k1 of the row pairs (k-1, k) of column m, in order;
// rotation k is skipped where on[k - k0] is false (a zero radius).
void rotate_pairs(double* col, int32_t k0, int32_t k1, const double* c,
                  const double* s, const bool* on) {
  for (int32_t k = k0; k <= k1; ++k) {
    const int32_t q = k - k0;
    if (!on[q]) continue;
    const double x = col[k - 1], y = col[k];
    col[k - 1] = c[q] * x + s[q] * y;
    col[k] = s[q] * x - c[q] * y;
  }
}

// Removes column ir < e of the factor: rotation k = ir+1..e turns the pair
// of rows (k-1, k) so that column k becomes upper triangular one row up,
// and rows 1..k-1 of column k move into the slot of column k-1. Rotations
// go in groups of 64: each column of a group takes the group's earlier
// rotations, gives its own and moves; then every later column takes the
// group's rotations in order, walking its own contiguous rows.
void remove_column(double* r, int32_t ir, int32_t e) {
  constexpr int32_t kGroup = 64;
  double c[kGroup], s[kGroup];
  bool on[kGroup];
  for (int32_t k0 = ir + 1; k0 <= e; k0 += kGroup) {
    const int32_t k1 = std::min(e, k0 + kGroup - 1);
    for (int32_t k = k0; k <= k1; ++k) {
      double* col = r + pk(0, k);
      rotate_pairs(col, k0, k - 1, c, s, on);
      const double a = col[k - 1], b = col[k];
      const double rad = std::sqrt(a * a + b * b);
      col[k - 1] = rad;
      const int32_t q = k - k0;
      on[q] = rad != 0.0;  // both zero: nothing to rotate
      if (on[q]) {
        c[q] = a / rad;
        s[q] = b / rad;
      }
      double* to = r + pk(0, k - 1);
      for (int32_t i = 1; i < k; ++i) to[i] = col[i];
    }
    for (int32_t m = k1 + 1; m <= e; ++m)
      rotate_pairs(r + pk(0, m), k0, k1, c, s, on);
  }
}

// Does R have an exact zero on its diagonal?
bool zero_diagonal(const double* r, int32_t e) {
  for (int32_t j = 1; j <= e; ++j)
    if (r[pk(j, j)] == 0.0) return true;
  return false;
}

}  // namespace

void rhes_solve(Talvex_Model_Info& tmi, const RView& v) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t ns = tim.NumSup;
  if (ns < 1) return;
  const RhesTimer clock(tmi);
  if (ns < tim.ESize_Rhes) {
    doc_free(tmi, {"Rhes_Solve with NumSup=", ns, " and ESize_Rhes=",
                   tim.ESize_Rhes});
    tvsyse(tmi, 76767, true);
    return;
  }
  // A zero pivot makes the estimate singular: start again from the identity.
  if (tim.ESize_Rhes > 0 &&
      zero_diagonal(tmi.TIM_F->Rhes.at(0), tim.ESize_Rhes)) {
    doc_free(tmi, {"Rhes_Solve: zero diagonal element in the factor. "
                   "Reduced Hessian reset."});
    double one = 1.0;
    int32_t fail = 0;
    initreducedhessian(tmi, 0, one, fail);
  }
  const int32_t e = tim.ESize_Rhes;
  double* x = v.at(0);
  if (e == 0) {
    tim.Rhes_MaxDia = tim.Rhes_MinDia = tim.Rhes_GeoDia = tim.NewDia2;
  } else {
    const double* r = tmi.TIM_F->Rhes.at(0);
    double mx = 0.0, mn = 0.0, sumlog = 0.0;
    rhes_forward(tmi, r, x, e, true, "RedHess_D", [&](int32_t j, double d) {
      if (j == 1) {
        mx = mn = d;
      } else if (d > mx) {
        mx = d;
      } else if (d < mn) {
        mn = d;
      }
      sumlog += std::log(d);
    });
    clock.add(kTmRhesSlvFw, clock.elapsed());
    const double forward_end = clock.elapsed();
    tim.Rhes_MaxDia = mx;
    tim.Rhes_MinDia = mn;
    tim.Rhes_GeoDia = std::exp(sumlog / e);
    tim.NewDia2 = tmi.LMNDIA != 0 ? mn : tim.Rhes_GeoDia;
    rhes_backward(tmi, r, x, e);
    clock.add(kTmRhesSlvBw, clock.elapsed() - forward_end);
  }
  const double dia = tim.NewDia2;
  for (int32_t j = e + 1; j <= ns; ++j) x[j] /= dia;
  clock.stop(kCntRhesSolve, kTmRhesSolve);
}

void rhes_mult(Talvex_Model_Info& tmi, const RView& v) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t ns = tim.NumSup;
  if (ns < 1) return;
  const RhesTimer clock(tmi);
  const int32_t e = std::min(tim.ESize_Rhes, ns);
  const double* r = tmi.TIM_F->Rhes.at(0);
  double* x = v.at(0);
  // w := R v by columns: the sum of row i takes its terms in column order
  // (from 0.0) and lives in x_i, whose own value column i reads first.
  for (int32_t j = 1; j <= e; ++j) {
    const double* col = r + pk(0, j);
    const double xj = x[j];
    add_multiple(x, col, xj, j);
    x[j] = 0.0 + col[j] * xj;
  }
  // v := R' w column by column from the last: column j reads w_1..w_j.
  // Eight columns take the rows above the first of them jointly and are
  // written when all eight sums are done.
  for (int32_t hi = e; hi >= 1; hi -= kRhesLanes) {
    const int32_t lo = std::max(1, hi - kRhesLanes + 1);
    double s[kRhesLanes];
    rhes_dots(r, x, lo, hi - lo + 1, 1, lo, s, nullptr);
    for (int32_t j = lo; j <= hi; ++j) {
      const double* col = r + pk(0, j);
      for (int32_t i = lo; i <= j; ++i) s[j - lo] += col[i] * x[i];
    }
    for (int32_t j = lo; j <= hi; ++j) x[j] = s[j - lo];
  }
  const double dia = tim.NewDia2;
  for (int32_t j = e + 1; j <= ns; ++j) x[j] *= dia;
  clock.stop(kCntRhesMult, kTmRhesMult);
}

void rhes_scale(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.SQP_Mtd != 2) return;
  const int32_t e = tim.ESize_Rhes;
  if (tmi.LORHES > 0)
    doc_free(tmi, {"Scaling Hessian. ESize_Rhes=", e,
                   " and Rhes_MaxDia=", tim.Rhes_MaxDia});
  tim.HesIsDiag = 0;
  double* r = tmi.TIM_F->Rhes.at(0);
  for (int32_t j = 1; j <= e; ++j) {
    double* col = r + pk(0, j);
    double s = 0.0;
    for (int32_t i = 1; i < j; ++i) s += col[i] * col[i];
    const double d = col[j] * col[j] + s;
    if (d == 0.0) continue;  // an empty column keeps its zero norm
    const double q = std::sqrt(d);
    const double off = std::sqrt(q / (2.0 * d));
    for (int32_t i = 1; i < j; ++i) col[i] *= off;
    col[j] = std::copysign(std::sqrt(q - s * q / (2.0 * d)), col[j]);
  }
}

void rhes_delcol(Talvex_Model_Info& tmi, int32_t& ir, bool full) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t lorhes = tmi.LORHES;
  const RhesTimer clock(tmi, lorhes >= 1);
  if (lorhes >= 2) {
    doc_free(tmi, {"Enter Rhes_DelCol with Ir =", ir, " SQP_Mtd=",
                   mtd_name(tim.SQP_Mtd)});
    doc_free(tmi, {"NumSup=", tim.NumSup, " and ESize_Rhes=", tim.ESize_Rhes});
  }
  if (lorhes >= 4) tvprth(tmi);
  const bool hdia = tim.SQP_Mtd == 4;
  bool worked = false;
  if (factor_in_use(tim)) {
    const int32_t e = tim.ESize_Rhes;
    if (tim.NumSup < e) {
      doc_free(tmi, {"RHES_DelCol with NumSup=", tim.NumSup,
                     " and ESize_Rhes=", e});
      tvsyse(tmi, 76768, true);
      return;
    }
    worked = true;
    if (ir < e) {
      remove_column(f.Rhes.at(0), ir, e);
      slide_int(f.Rgfr.at(1), ir, e);
      slide_rvec(f.Rgra.at(1), ir, e);
      slide_rvec(f.Dir.at(1), ir, e);
      if (full) {
        slide_rvec(f.Rgld.at(1), ir, e);
        slide_rvec(f.Dhes.at(1), ir, e);
        if (hdia) slide_rvec(f.Hdia.at(1), ir, e);
      }
      ir = e;
    }
    tim.ESize_Rhes = std::max(e - 1, 0);
    if (lorhes >= 2)
      doc_free(tmi, {"Rhes_DelCol: Esize_Rhes reduced to", tim.ESize_Rhes});
    if (tim.ESize_Rhes == 0) {
      tim.HesIsDiag = 1;
      tim.Rhes_Age = 0;
      tim.NewDia2 = 1.0;
      if (lorhes >= 2) doc_free(tmi, {"Rhes_DelCol: NewDia2 redefined as 1.0"});
    }
  }
  const int32_t ns = tim.NumSup;
  if (ir != ns) {
    swap_irpair(f.Rgfr.at(1), f.Rgra.at(1), ir, ns);
    swap_inrvec(f.Dir.at(1), ir, ns);
    if (full) {
      swap_inrvec(f.Rgld.at(1), ir, ns);
      swap_inrvec(f.Dhes.at(1), ir, ns);
      if (hdia) swap_inrvec(f.Hdia.at(1), ir, ns);
    }
  }
  ir = ns;
  tim.NumSup = ns - 1;
  tim.ESize_Rhes = std::min(tim.ESize_Rhes, tim.NumSup);
  if (worked) clock.stop(kCntRhesDelCol, kTmRhesDelCol);
  if (lorhes >= 2) {
    doc_free(tmi, {"After Rhes_DelCol: NumSup=", tim.NumSup,
                   " and Esize_Rhes=", tim.ESize_Rhes});
    doc_free(tmi, {"Leave with Ir =", ir});
  }
  if (lorhes >= 4) tvprth(tmi);
}

void increasereducedhessian(Talvex_Model_Info& tmi, int32_t need,
                            int32_t& fail) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t mode = tmi.MemoryMode;  // the caller's mode comes back
  tmi.MemoryMode = 2;  // a refused request is silent: we fall back
  int32_t want = static_cast<int32_t>(static_cast<float>(tim.Rhes_Cap) *
                                      1.4142135f);
  want = std::min(std::max(want, need), tim.Lim_SuperInt);
  // Storage for `cols` superbasics; the packed length is taken in 64 bits
  // and must fit one vector.
  auto grow = [&](int32_t cols) {
    const int64_t len = rhes_length(cols);
    if (len > std::numeric_limits<int32_t>::max()) return false;
    const int64_t by = len - tim.Rhes.Length;
    if (by > 0) {
      increase_rvec(tmi, tim::Rhes, static_cast<int32_t>(by));
      if (tmi.AllocOK == 0) {
        tmi.AllocOK = 1;
        return false;
      }
    }
    tim.Rhes_Cap = cols;
    return true;
  };
  if (want < need) {
    // The working limit is below the request: no storage would serve it.
    tmi.MemoryMode = mode;
    if (tmi.LORHES > 0)
      doc_free(tmi, {"IncreaseReducedHessian: Need=", need,
                     " exceeds Lim_SuperInt=", tim.Lim_SuperInt});
    fail = 1;
    return;
  }
  bool ok = grow(want);
  if (!ok && want != need) ok = grow(need);
  tmi.MemoryMode = mode;
  if (ok) {
    fail = 0;
    return;
  }
  tim.Lim_SuperInt = tim.Rhes_Cap;
  tvnmsg(tmi, 3310, 0.0, 0.0, tim.Lim_SuperInt, 0, true, true);
  fail = 1;
}

void definereducedhessian(Talvex_Model_Info& tmi, int32_t from, double diag) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t ns = tim.NumSup;
  if (tim.Rhes_Cap < ns) {
    int32_t fail = 0;
    increasereducedhessian(tmi, ns, fail);
    if (fail != 0) {
      tim.SQP_Mtd = 3;
      return;
    }
  }
  if (ns <= from) return;
  // Storage holds at most 2^31 - 1 elements, so the positions fit 32 bits.
  clearp_rvec(tmi, tim.Rhes, static_cast<int32_t>(pk(0, from + 1) + 1),
              static_cast<int32_t>(pk(ns, ns)));
  double* r = tmi.TIM_F->Rhes.at(0);
  for (int32_t j = from + 1; j <= ns; ++j) r[pk(j, j)] = diag;
}

void initreducedhessian(Talvex_Model_Info& tmi, int32_t from,
                        double& step_scale, int32_t& fail) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const RhesTimer clock(tmi);
  tim.ESize_Rhes = std::min(from, tim.ESize_Rhes);
  double delta = std::sqrt(1.0 / step_scale);
  if (delta > 1000.0) delta = 1000.0;  // the diagonal stays below 1e6
  if (from == 0) tim.Rhes_Age = 2;
  tim.Cnt_NoHesUpd = 0;
  if (tim.Rhes_Cap < tim.NumSup) {
    increasereducedhessian(tmi, tim.NumSup, fail);
    if (fail != 0) return;
  }
  fail = 0;
  definereducedhessian(tmi, from, 0.0);
  tim.HesIsDiag = 1;
  tim.NewDia2 = delta * delta;
  const bool trace = tmi.LORHES > 0 || tmi.LOCNPT > 0;
  if (trace)
    doc_free(tmi, {"Reduced Hessian initialized to Diagonal=", delta,
                   " from superbasic", from + 1, " to", tim.NumSup});
  if (step_scale > 1000.0 || step_scale < 0.001) {
    tim.Old_Rgra_OK = 0;
    if (trace)
      doc_free(tmi, {"StepOpt not centered around 1. Turn first update off "
                     "with Old_Rgra_OK = .false."});
  } else if (step_scale != 1.0) {
    scalemc(tmi.TIM_F->Dir.at(1), step_scale, tim.NumSup);
    tim.Slope *= step_scale;
    tim.MaxDir *= step_scale;
    step_scale = 1.0;
  }
  clock.stop(kCntRhesIni, kTmRhesIni);
}

void tvprth(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Src_Mode == 2 || tim.Src_Mode == 3 || tim.SQP_Mtd != 2) return;
  const int32_t e = tim.ESize_Rhes;
  doc_free(tmi, {"The Cholesky factor of the estimated Hessian with NumSup=",
                 tim.NumSup, " and ESize_Rhes=", e});
  if (e < 1) {
    doc_free(tmi, {"Empty"});
    return;
  }
  const double* r = tmi.TIM_F->Rhes.at(0);
  for (int32_t j = 1; j <= e; ++j) {
    for (int32_t i0 = 1; i0 <= j; i0 += 7) {
      FmtText line;
      if (i0 == 1) {
        line.i(j, 5);
      } else {
        line.x(5);
      }
      for (int32_t i = i0; i <= std::min(j, i0 + 6); ++i)
        line.e(r[pk(i, j)], 18, 10, 1);
      line.put_work(tmi);
      tv2doc(tmi, 1);
    }
  }
}

}  // namespace talvex
