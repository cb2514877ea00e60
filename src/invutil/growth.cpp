// Growth tests of a fresh factorization. Products of multipliers along the
// pivot sequence are measured as sums of logarithms, one pass over U (or L)
// in pivot order giving the largest accumulated growth of every entry and
// its predecessor on the path; the basic column at the upper end of the
// steepest part of the worst path leaves and the slack of its row enters.
// A further pass of the U test starts at the position of the entry the
// last change removed: the entries above it read only entries above it,
// so their values and the running maximum over them stand as they were.
#include "invutil/growth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "intusr/runstate.h"
#include "invutil/basis_change.h"
#include "invutil/invutil.h"
#include "lufactor/team.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kHuge = std::numeric_limits<double>::max();
constexpr int kErrRowBeforeU = 99111;
constexpr int kErrRowAfterU = 99112;
constexpr int kErrTinyPivot = 99113;
constexpr int32_t kLimitLChanges = 5;

// The first, every-level line of an error of the U test.
void u_error_head(Talvex_Model_Info& tmi, int32_t indx, int32_t row,
                  int32_t b) {
  doc_free(tmi, {"Indx=", indx, " Irow=", row, " IcolP=", b});
}

// Raise the relative pivot tolerance to min(2 Tol_Piv_Rel, 0.9); true when
// it changed.
bool raise_pivot_tolerance(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const double t = std::min(2.0 * tim.Tol_Piv_Rel, 0.9);
  const bool changed = t != tim.Tol_Piv_Rel;
  tim.Tol_Piv_Rel = t;
  return changed;
}

}  // namespace

void u_growth_factor(Talvex_Model_Info& tmi, int32_t& repeat) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& lu = *tmi.LUF;
  const bool tr = tmi.LOINVL > 0;
  const bool tr3 = tmi.LOINVL > 2;
  const double t0 = tvclck(tmi);
  repeat = 0;
  double lim = std::log(1e45);
  if (tr) doc_free(tmi, {"Enter U_Growth_factor. LimAccum=", lim});

  const int32_t shift = lu.U_elefirst - 1;
  const int32_t num_uele = lu.RowUSpace - lu.U_elefirst + 1;
  if (num_uele > lu.ColUSpace) {
    if (tr) {
      doc_free(tmi, {"Num_Uele=", num_uele, " and ColUSpace=", lu.ColUSpace});
    }
    increase_coluspace(tmi, num_uele, false);
    if (tr) {
      doc_free(tmi, {"After Increase_ColUSpace: ColUSpace=", lu.ColUSpace});
    }
    if (tmi.AllocOK == 0 || lu.ColUSpace < num_uele) return;
  }

  // Logarithms of every U element, once for all passes.
  {
    const double* a = f.AUrmat.base + shift;
    double* lg = tmi.LUF_F->Ucmat.base;
    const double floor = tmi.RTMINA;
    const int32_t threads =
        std::max(1, std::min<int32_t>(tmi.ThreadS, num_uele / 32768));
    if (threads > 1 && tmi.WRTPAR) {
      printpar(tmi, "U_Growth_Factor", threads, num_uele);
    }
    run_ranges(threads, 0, num_uele - 1, [&](int32_t, int32_t lo, int32_t hi) {
      for (int32_t k = lo; k <= hi; ++k) {
        lg[k] = std::log(std::max(std::fabs(a[k]), floor));
      }
    });
  }

  const RView& lg = tmi.LUF_F->Ucmat;
  const IView& ic = tmi.LUF_F->Ic;
  RView& accum = f.Work1;
  IView& prev = f.HelpZ;
  const int32_t n = tim.NumRow;
  const double min_log = std::log(std::ldexp(1.0, -52));
  // The positions at which the running maximum rose, the lowest last (in
  // HelpI, scratch between the factorization and the column copy). With the
  // per-entry trace on, every pass runs in full so that it shows each entry.
  const bool resumable = !tr3 && f.HelpI.n >= n;
  int32_t* rises = f.HelpI.base;
  int32_t num_rises = 0;
  int32_t start = n;
  int32_t count = 0;
  for (;;) {
    double max_accum = -kHuge;
    int32_t icolcr = 0;
    int32_t indxcr = 0;
    if (start < n) {
      while (num_rises > 0 && rises[num_rises - 1] <= start) --num_rises;
      if (num_rises > 0) {
        indxcr = rises[num_rises - 1];
        icolcr = ic(tmi.LUF_F->Rstr(f.Rnto(indxcr)));
        max_accum = accum(icolcr);
      }
    } else {
      num_rises = 0;
    }
    // The pass reads the files through local pointers (1-based indices on
    // 0-based data): nothing it calls moves them.
    const int32_t* rnto = f.Rnto.base;
    const int32_t* rstr = tmi.LUF_F->Rstr.base;
    const int32_t* rlen = tmi.LUF_F->Rlen.base;
    const int32_t* rwcl = f.Rwcl.base;
    const int32_t* icp = ic.base;
    const double* lgp = lg.base;  // lgp[k - shift - 1]: the logarithm at k
    double* acc = accum.base;
    int32_t* prv = prev.base;
    const int32_t num_col = tim.NumCol;
    for (int32_t indx = start; indx >= 1; --indx) {
      const int32_t row = rnto[indx - 1];
      const int32_t jstr = rstr[row - 1];
      const int32_t jend = jstr + rlen[row - 1] - 1;
      // A row outside the stored U part is reported before it is read.
      if (jstr - shift < 1 || jend - shift > num_uele) {
        const int32_t b = jstr >= 1 && jstr <= ic.n ? ic(jstr) : 0;
        u_error_head(tmi, indx, row, b);
        if (jstr - shift < 1) {
          doc_free(tmi, {"Jstr=", jstr, " Shift=", shift, " Negative"});
          tvsyse(tmi, kErrRowBeforeU, true);
        } else {
          doc_free(tmi, {"Jend=", jend, " Shift=", shift,
                         " overflows Num_Uele=", num_uele});
          tvsyse(tmi, kErrRowAfterU, true);
        }
        return;
      }
      const int32_t b = icp[jstr - 1];
      if (rwcl[row - 1] > num_col) {
        // No path runs through a row whose basic column is a slack.
        acc[b - 1] = -kHuge;
        if (tr3) {
          doc_fmt(tmi,
                  "('Indx=',I7,' Row=',I7,' has slack as basic variable.')",
                  {indx, row});
        }
        continue;
      }
      if (prv[b - 1] < 0) {
        if (tr3) {
          doc_free(tmi, {"Indx=", indx, " Icolp=", b,
                         " has been removed from the basis."});
        }
        continue;
      }
      prv[b - 1] = 0;
      double best = -kHuge;
      int32_t best_c = 0;
      for (int32_t k = jstr + 1; k <= jend; ++k) {
        const int32_t c = icp[k - 1];
        if (prv[c - 1] < 0) continue;
        const double v = lgp[k - shift - 1] + acc[c - 1];
        if (v > best) {
          best = v;
          best_c = c;
        }
      }
      const double log_piv = lgp[jstr - shift - 1];
      if (log_piv < min_log) {
        prv[b - 1] = best_c;
        u_error_head(tmi, indx, row, b);
        doc_free(tmi,
                 {"Jstr=", jstr, " Shift=", shift, " has log(piv)=", log_piv});
        tvsyse(tmi, kErrTinyPivot, true);
        return;
      }
      const double d = best - log_piv;
      double a = d;
      if (d <= 0.0) {
        a = 0.0;
        best_c = 0;
      }
      acc[b - 1] = a;
      prv[b - 1] = best_c;
      if (tr3) {
        doc_fmt(tmi,
                "('Indx=',I7,' Row=',I7,' Col=',I7,', Accum=',1p,e15.8,', "
                "MaxTerm=',1p,e15.8,' log(Piv)=',1p,e15.8,' and prev=',I7)",
                {indx, row, b, a, best, log_piv, best_c});
      }
      if (a > max_accum) {
        max_accum = a;
        icolcr = b;
        indxcr = indx;
        if (resumable) rises[num_rises++] = indx;
      }
    }
    if (tr) {
      doc_free(tmi, {"MaxAccum=", max_accum, " at IcolCr=", icolcr,
                     " and IndxCr=", indxcr});
    }
    if (max_accum <= lim) break;

    // Walk back along the worst path for the steepest drop between 3/4 and
    // 1/4 of its growth.
    double max_dif = 0.0;
    int32_t chosen = 0;
    int32_t upper = icolcr;
    int32_t c = prev(upper);
    bool blind = true;
    while (c > 0) {
      if (tr3) {
        doc_free(tmi, {"Backtrack to Icol2=", c, " with Accum=", accum(c),
                       " and AccumDif=", accum(upper) - accum(c)});
      }
      if (accum(c) <= (0.25 * max_accum) * 3.0) {
        const double drop = accum(upper) - accum(c);
        if (drop > max_dif) {
          chosen = upper;
          max_dif = drop;
          if (tr) doc_free(tmi, {"Maxdif=", max_dif, " at IcolCr=", chosen});
        }
      }
      if (accum(c) < 0.25 * max_accum) {
        blind = false;
        break;
      }
      upper = c;
      c = prev(c);
    }
    if (blind) {
      doc_free(tmi, {"Backtrack ended blind. Special AccumDiff computation"});
      if (accum(upper) > max_dif) {
        chosen = upper;
        max_dif = accum(upper);
      }
    }
    if (chosen == 0) break;

    const int32_t indx2 = f.Cotn(chosen);
    const int32_t row = f.Rnto(indx2);
    if (tr) {
      doc_free(tmi, {"Critical column", chosen, " row=", row, ", Indx2=", indx2,
                     " and MaxDif=", max_dif});
    }
    ++count;
    prev(chosen) = -1;
    const int32_t leaving = f.Rwcl(row);
    const int32_t entering = tim.NumCol + row;
    if (tr) {
      doc_free(tmi, {"Basis change due to large U-factor. Old2 Column out=",
                     leaving, " and in=", entering, " = slack in", row});
    }
    recordbasischange(tmi, entering, leaving);
    if (tmi.StopLevel != 0) return;
    test_large_slack(tmi, row);
    tim.NumSup = 0;
    repeat = 1;

    const double limit = tim.Growth_Limit_Changes * max_accum / lim;
    if (count >= limit) {
      tim.Growth_Limit_Changes = static_cast<int32_t>(limit * 4.0 / 3.0);
      break;
    }
    lim = std::log(1e36);
    // Only the entries below the removed one can read it.
    start = resumable && ic(tmi.LUF_F->Rstr(row)) == chosen ? indx2 : n;
  }

  clear_int(tmi, prev);
  if (count > 0) tim.NewBasis = 1;
  if (tr) {
    doc_free(tmi, {"End of U_Growth_Factor. Number of basis changes=", count});
    doc_fmt(tmi, "('Time in U_Growth_Factor',f10.3,' seconds.')",
            {tvclck(tmi) - t0});
  }
}

void l_growth_factor(Talvex_Model_Info& tmi, int32_t& repeat) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const bool tr = tmi.LOINVL > 0;
  const double lim = std::log(1e45);
  if (tr) doc_free(tmi, {"Enter L_Growth_factor. LimAccum=", lim});
  repeat = 0;
  const int32_t ncols = tmi.LUF->L_Cols;
  if (lf.Lsor(ncols + 1) == 1) {
    if (tr) doc_free(tmi, {"No L elements. Return."});
    return;
  }

  RView& accum = f.Work1;
  IView& prev = f.HelpZ;
  const int32_t n = tim.NumRow;
  int32_t count = 0;
  while (count < kLimitLChanges) {
    for (int32_t i = 1; i <= n; ++i) {
      accum(i) = 0.0;
      if (prev(i) > 0) prev(i) = 0;
    }
    double max_accum = 0.0;
    double max_single = 0.0;
    int32_t irowcr = 0;
    for (int32_t j = 1; j <= ncols; ++j) {
      const int32_t s = lf.Lsor(j);
      const int32_t e = lf.Lsor(j + 1);
      if (s >= e) continue;
      const int32_t p = lf.Lpiv(s);
      if (prev(p) < 0) continue;
      const double base = accum(p);
      for (int32_t k = s; k < e; ++k) {
        const int32_t r = lf.Lrow(k);
        if (prev(r) < 0 || lf.Lmat(k) == 0.0) continue;
        const double g = std::log(std::fabs(lf.Lmat(k)));
        if (base + g > accum(r)) {
          accum(r) = base + g;
          prev(r) = j;
          max_single = std::max(max_single, g);
        }
        if (accum(r) > max_accum) {
          max_accum = accum(r);
          irowcr = r;
        }
      }
    }
    if (max_accum <= lim) {
      if (tr) {
        doc_free(tmi, {"The largest accumulated L-factor was", max_accum,
                       ". Exit the search."});
      }
      break;
    }
    if (tr) {
      doc_free(tmi, {"The largest accumulated L-factor was", max_accum,
                     " and largest single contribution", max_single});
    }

    // Walk back along the worst path for the largest drop inside the middle
    // band of its growth.
    const double hi = std::max(0.6 * max_accum, 0.5 * max_accum + max_single);
    const double lo = std::min(0.4 * max_accum, 0.5 * max_accum - max_single);
    int32_t before = irowcr;
    double current = max_accum;
    double best_drop = 0.0;
    int32_t chosen = 0;
    for (int32_t j = prev(irowcr); j > 0;) {
      const int32_t r = lf.Lpiv(lf.Lsor(j));
      const double v = accum(r);
      if (lo <= v && v <= hi && current - v > best_drop) {
        chosen = r;
        best_drop = current - v;
      } else if (accum(before) < lo) {
        break;
      }
      j = prev(r);
      before = r;
      current = v;
    }
    // No pivot row in the band: nothing to change on this factorization.
    if (chosen == 0) break;

    const int32_t leaving = f.Rwcl(chosen);
    const int32_t entering = tim.NumCol + chosen;
    prev(chosen) = -1;
    if (tr) {
      doc_free(tmi, {"Basis change due to large L-factor. Column out=", leaving,
                     " and column in=", entering, " = slack in", chosen});
    }
    recordbasischange(tmi, entering, leaving);
    if (tmi.StopLevel != 0) return;
    test_large_slack(tmi, chosen);
    ++count;
  }

  clear_int(tmi, prev);
  if (count == 0) return;
  if (tr) doc_free(tmi, {"L_Growth_Factor made", count, " basischanges."});
  repeat = 1;
  tim.NewBasis = 1;
  tim.NumSup = 0;
  if (tim.Tol_Piv_Rel < 0.9) {
    raise_pivot_tolerance(tmi);
    if (tr) {
      doc_fmt(tmi, "('Relative pivot tolerance increased to',1p,e12.4)",
              {tim.Tol_Piv_Rel});
    }
    tim.Piv_Countdown = 25;
    request_scaling(tmi);
    if (tr) doc_free(tmi, {"Redoing inversion with new tolerance."});
  }
}

void reduce_large_factors(Talvex_Model_Info& tmi, int32_t& num_change) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const bool tr = sum64({tmi.LOINVL, tmi.LOFFS}) > 0;
  const double lim_factor = 1.0 / std::ldexp(1.0, -26);
  if (tr)
    doc_free(tmi, {"Enter Reduce_Large_Factors. Lim_Factor=", lim_factor});
  define_rvec(tmi, tim.WorkZ, 0.0);
  num_change = 0;
  double max_factor = 1.0;
  RView& fac = f.WorkZ;
  const int32_t n = tim.NumRow;
  for (int32_t indx = n; indx >= 1; --indx) {
    const int32_t row = f.Rnto(indx);
    const int32_t jstr = lf.Rstr(row);
    const int32_t len = lf.Rlen(row);
    double s = 0.0;
    for (int32_t k = jstr + 1; k < jstr + len; ++k) {
      s += std::fabs(f.AUrmat(k)) * fac(lf.Ic(k));
    }
    double fk = std::max(1.0, s / std::fabs(f.AUrmat(jstr)));
    fac(lf.Ic(jstr)) = fk;
    if (fk > lim_factor) {
      const int32_t slack = tim.NumCol + row;
      if (tr) {
        doc_free(tmi, {"Large accumulated factor =", fk, " at Indx=", indx,
                       " and row=", row});
      }
      if (f.Basc(slack) == 2) {
        if (tr) {
          doc_free(tmi, {"The candidate column", slack, " was already basic."});
        }
      } else {
        if (tr) {
          doc_free(tmi, {"Column", f.Rwcl(row), " leaves the basis and", slack,
                         " enters."});
        }
        recordbasischange(tmi, slack, f.Rwcl(row));
        if (tmi.StopLevel != 0) return;
        if (tmi.Opt_Phase == 0) {
          // In phase 0 the row's residual moves into the entering slack.
          f.XSol(slack) -= f.Gres(row);
          f.Gres(row) = 0.0;
          test_large_slack(tmi, row);
        }
        ++num_change;
        fk = 1.0;
        fac(lf.Ic(jstr)) = 1.0;
      }
    }
    max_factor = std::max(max_factor, fk);
  }
  if (tr) {
    doc_free(tmi, {"Leaving Reduce_Large_Factor. Num_Basis_Change=", num_change,
                   " and Max_Factor=", max_factor});
  }
  if (num_change > 0) {
    tim.Update_No = 1;
    doc_free(tmi, {"Update_No set to .true. in Reduce_Large_Factor."});
    tim.Piv_Countdown = 25;
    if (raise_pivot_tolerance(tmi) && tr) {
      doc_fmt(tmi,
              "('Basis inaccurate. Relative pivot tolerance increased to',1p,"
              "e12.4)",
              {tim.Tol_Piv_Rel});
    }
  }
  clear_rvec(tmi, tim.WorkZ);
}

}  // namespace talvex
