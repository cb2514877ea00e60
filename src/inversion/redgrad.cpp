// Multipliers and reduced gradient: the gradient of the phase's objective,
// the multipliers u of B'u = g_B and the reduced gradients g_j - u'a_j of
// the listed nonbasic columns, their rank-one correction after a single
// superbasic exchange, and the removal of superbasic slacks that point the
// wrong way.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/listing.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kBasic = 2;
constexpr int32_t kSlpMode = 2;

// The sign of the phase-1 gradient of a slack by its slack status.
inline double phase1_gradient(int32_t status) {
  if (status == 1 || status == 2) return 1.0;
  if (status == -1 || status == -2) return -1.0;
  return 0.0;
}

// The multipliers USol of B'u = g_B from the gradient in Rgre: zero when
// no basic column carries the gradient, one row of the basis inverse when
// only icolcr does.
void multipliers(Talvex_Model_Info& tmi, bool nonbasis, int32_t icolcr) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (nonbasis) {
    clears_rvec(tmi, tim.USol, tim.NumRow);
    return;
  }
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  int64_t ops = 0;
  rowmultipliers(tmi, f.Rgre.base, f.USol.base, f.Work1.base, icolcr, ops);
}

// The cached pivot position of the single basic column that carries the
// gradient: cleared when there is no such column or it names another one.
void check_critindx_basic(Talvex_Model_Info& tmi, int32_t count,
                          int32_t& icolcr) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (count != 1) {
    icolcr = 0;
    tim.CritIndx_Basic = 0;
  } else if (tim.CritIndx_Basic < 1 || tim.CritIndx_Basic > tim.NumRow ||
             tmi.TIM_F->Cbto(tim.CritIndx_Basic) != icolcr) {
    tim.CritIndx_Basic = 0;
  }
}

// Rgre := the gradient of the phase's objective on every column; returns
// the number of basic columns with a nonzero entry, icolcr the last of them.
int32_t gradient_entries(Talvex_Model_Info& tmi, int32_t& icolcr) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tim.NumCol, m = tim.NumRow, tot = tim.TotCol;
  icolcr = 0;
  int32_t count = 0;
  if (tim.SlackStatusCount >= 1) {
    for (int32_t j = 1; j <= n; ++j) f.Rgre(j) = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t s = n + i;
      const double g = phase1_gradient(f.SlackStatus(i));
      f.Rgre(s) = g;
      if (g != 0.0 && f.Basc(s) == kBasic) {
        ++count;
        icolcr = s;
      }
    }
    if (tmi.LOREDG >= 7) {
      doc_fmt(tmi,
              "('Rtnwmi=',1p,E13.6,', Tol_Feas_Slack=',1p,e13.6,' and "
              "Tol_Feas =',1p,e13.6)",
              {tmi.RTNWMI, tim.Tol_Feas_Slack, tim.Tol_Feas});
      for (int32_t i = 1; i <= m; ++i) {
        if (f.SlackStatus(i) == 0) continue;
        const int32_t s = n + i;
        doc_fmt(
            tmi,
            "('Row=',i7,' Col=',i7,' Bs=',i2,' Min=',1p,e13.6,' "
            "X=',1p,e13.6,' Max=',1p,e13.6,' Clmx=',1p,e13.6)",
            {i, s, f.Basc(s), f.Xmin(s), f.XSol(s), f.Xmax(s), f.ColAcc(s)});
        if (tmi.LOREDG > 2) tvresi(tmi, i);
      }
    }
  } else {
    // Pricing subtracts u'a_j from Rgre(j) in place, so every structural
    // column starts from zero unless the gradient is stored by column and
    // overwrites them all. A row objective lists only its slack, even when
    // the model has a single structural column.
    const int32_t first = tim.Obj_Seq != 0 && tim.NumObjNz >= n ? n + 1 : 1;
    for (int32_t j = first; j <= tot; ++j) f.Rgre(j) = 0.0;
    auto set = [&](int32_t j, double v) {
      f.Rgre(j) = v;
      if (v != 0.0 && f.Basc(j) == kBasic) {
        ++count;
        icolcr = j;
      }
    };
    if (tim.Obj_Seq != 0) {
      for (int32_t j = 1; j <= tim.NumObjNz; ++j) set(j, f.ObjNz(j));
    } else {
      for (int32_t k = 1; k <= tim.NumObjNz; ++k) set(f.ObjColI(k), f.ObjNz(k));
    }
  }
  return count;
}

}  // namespace

void gradient(Talvex_Model_Info& tmi, bool& objective_nonbasis,
              int32_t& icolcr) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t count = gradient_entries(tmi, icolcr);
  objective_nonbasis = count == 0;
  check_critindx_basic(tmi, count, icolcr);
  if (tmi.LOREDG > 5) {
    doc_free(tmi, {" The gradient of the objective function"});
    pv_rvecf(tmi, tmi.TIM_F->Rgre, "TIM_F%Rgre", tim.TotCol);
  }
  if (tmi.LOREDG > 1)
    doc_free(tmi, {"ReducedGradient: ObjectiveNonbasis=", objective_nonbasis,
                   " Icolcr=", icolcr, " CritIndx_Basic=", tim.CritIndx_Basic});
}

void reducedgradient(Talvex_Model_Info& tmi, int32_t mode, double& slope,
                     int32_t count, int32_t residual) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  bool nonbasis = false;
  int32_t icolcr = 0;
  gradient(tmi, nonbasis, icolcr);
  slope = 0.0;
  const double t0 = tmi.LOREDG > 0 ? tvclck(tmi) : 0.0;
  const int32_t m = tim.NumRow, n = tim.NumCol;

  if (m == 0) {
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    if (mode == 0) {
      for (int32_t i = 1; i <= tim.NumSup; ++i)
        slope += f.Rgre(f.Rgfr(i)) * f.Dir(i);
    } else if (residual == 0) {
      compress(f.Rgra.base, f.Rgre.base, f.Rgfr.base, count);
    }
  } else {
    multipliers(tmi, nonbasis, icolcr);
    if (tmi.StopLevel != 0) return;
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    if (mode == 0) {
      for (int32_t i = 1; i <= tim.NumSup; ++i) {
        const double dir = f.Dir(i);
        if (dir == 0.0) continue;
        const int32_t j = f.Rgfr(i);
        double d, max_term;
        if (j > n) {
          d = f.Rgre(j) - f.USol(j - n);
          max_term = std::fabs(f.USol(j - n));
        } else {
          double sum = 0.0;
          max_term = 0.0;
          for (int32_t e = f.Stcl(j); e < f.Stcl(j + 1); ++e) {
            const double term = f.USol(f.Rnum(e)) * f.Jace(e);
            sum += term;
            max_term = std::max(max_term, std::fabs(term));
          }
          d = f.Rgre(j) - sum;
        }
        slope += d * dir;
        if (tmi.LOREDG > 5)
          doc_free(tmi, {"Superbasic", i, " col", j, " has Rgra=", d,
                         " Max_Term=", max_term});
      }
      if (tvisnan(slope)) {
        if (tmi.LOINVL > 0)
          doc_free(tmi, {"DefNan called from ReducedGradient. Slope=", slope});
        defnan(tmi);
      }
    } else if (nonbasis) {
      // No basic column carries the gradient: the reduced gradient is the
      // gradient itself, for either pricing variant.
      compress(f.Rgra.base, f.Rgre.base, f.Rgfr.base, count);
    } else if (residual == 0) {
      tvprc2(tmi, f.Rgre.base, f.USol.base, 1, count);
      Talvex_Internal_Model_F& g = *tmi.TIM_F;
      compress(g.Rgra.base, g.Rgre.base, g.Rgfr.base, count);
    } else {
      tvprc2res(tmi, f.Rgre.base, f.Rgra.base, f.USol.base);
    }
  }

  if (tmi.LOREDG > 3 && m > 0) {
    doc_free(tmi, {" The Lagrange Multipliers"});
    pv_rvecf(tmi, tmi.TIM_F->USol, "TIM_F%USol", m);
  }
  if (tmi.LOREDG > 4) {
    if (mode == 1) {
      doc_free(tmi, {" The updated gradient of the objective function"});
      pv_rvecf(tmi, tmi.TIM_F->Rgre, "TIM_F%Rgre", tim.TotCol);
    } else {
      doc_free(tmi, {"The slope along the direction DIR=", slope});
    }
  }
  if (tmi.LOREDG > 0)
    doc_fmt(tmi, "('Time in ReducedGradient = ',f10.3,' seconds.')",
            {tvclck(tmi) - t0});
}

namespace {

// The multipliers and reduced gradients after one superbasic replaced a
// basic column, from the pivot row of that change: the entering column's
// reduced gradient over its pivot is the weight of the row of the basis
// inverse added to u and of the pivot row added to the reduced gradients.
void rank_one_correction(Talvex_Model_Info& tmi, int32_t num_rgra) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LORHES > 0 || tmi.LOREDG > 0;
  if (trace)
    doc_free(tmi, {"In InvertAndRedGrad. Cnt_X1Row =", tim.Cnt_X1Row,
                   " and UpdtWeightDefined=", tim.UpdtWeightDefined != 0,
                   " NumCol=", tim.NumCol});
  if (tim.Cnt_X1Row < num_rgra) {
    if (trace)
      doc_free(tmi, {"Calling Tvprc1 with Cnt_X1Row=", tim.Cnt_X1Row,
                     " NumRgra=", num_rgra});
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    tvprc1(tmi, f.X1Row.base, f.UpdtWeight.base, tim.Cnt_X1Row + 1, num_rgra);
    tim.Cnt_X1Row = num_rgra;
  } else if (trace) {
    doc_free(tmi, {"Tvprc1 skipped. Cnt_X1Row=", tim.Cnt_X1Row,
                   " was greater than or equal to NumRgra=", num_rgra});
  }
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t k_in = tim.CritIndx_Super;
  const double pivot = f.X1Row(tim.Incoming_Column);
  const double w = -f.Rgra(k_in) / pivot;
  if (trace) {
    doc_free(tmi, {"Using update. Weight=", w, " Pivot=", pivot});
    doc_free(tmi, {"Cnt_Rgin=", tim.Cnt_Rgin,
                   " Uin_Defined=", tim.Uin_Defined != 0, " Rgin_Defined=",
                   tim.Rgin_Defined != 0, " CritIndx_Super=", k_in});
  }
  if (tim.Uin_Defined != 0) {
    for (int32_t q = 1; q <= tim.NumUin; ++q) {
      const int32_t i = f.Uin(q);
      f.USol(i) += w * f.UpdtWeight(i);
    }
  } else {
    for (int32_t i = 1; i <= tim.NumRow; ++i) f.USol(i) += w * f.UpdtWeight(i);
  }
  if (tim.Rgin_Defined != 0) {
    for (int32_t q = 1; q <= tim.Cnt_Rgin; ++q) {
      const int32_t k = f.Rgin(q);
      f.Rgra(k) += w * f.X1Row(f.Rgfr(k));
    }
  } else {
    for (int32_t k = 1; k <= num_rgra; ++k) f.Rgra(k) += w * f.X1Row(f.Rgfr(k));
  }
  f.Rgra(k_in) = w;
}

// Cnt_BasChng from what the inversion did: 0 no change, 1 exactly one
// superbasic took a basic column's place (Rgfr keeps its order), 2 else.
void classify_change(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOREDG > 0 || tmi.LOINVL > 0;
  if (tim.NewBasis != 0) {
    if (trace) doc_free(tmi, {"InvertAndRedGrad: NewBasis=.true."});
    tim.Cnt_BasChng = 2;
    tim.BCLrg_End = 0;
  } else if (tim.NumLargePiv > 0) {
    if (trace)
      doc_free(tmi, {"InvertAndRedGrad: NumLargePiv=", tim.NumLargePiv});
  } else if (tim.First_After_MaxBas != 0 && tmi.LSINVN != 0 &&
             tim.Count_MaxBas > 0) {
    // The exchanges of MaximalBasis were made by its own updates, the last
    // of which is still named by InvertMode while its columns are cleared:
    // the basis changed, but not by one superbasic.
    tim.Cnt_BasChng = 2;
  } else if (tim.Incoming_Column == 0 || tim.Critical_Column == 0 ||
             tim.InvertMode == kInvReinvert) {
    if (trace) {
      doc_free(tmi,
               {"InvertAndRedGrad: No basis change. Incoming_Column=",
                tim.Incoming_Column, " Critical_Column=", tim.Critical_Column});
      doc_free(tmi, {"NumSup=", tim.NumSup,
                     " and InvertMode=", invert_name(tim.InvertMode)});
    }
    if (!(tim.Incoming_Column == 0 && tim.InvertMode == kInvReinvert)) {
      tvsyse(tmi, 1010, false);
      tim.Cnt_BasChng = 2;
    }
  } else {
    tim.Cnt_BasChng = 1;
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    if (tim.CritIndx_Super == 0)
      tim.CritIndx_Super =
          int_lookup(f.Rgfr, 1, tim.NumCol, tim.Incoming_Column);
    if (tim.CritIndx_Super == 0) {
      doc_free(tmi, {"InvertAndRedGrad: Incoming_Column=", tim.Incoming_Column,
                     " not in Rgfr."});
      tvsyse(tmi, 1007, false);
      tim.Cnt_BasChng = 2;
    } else if (f.Rgfr(tim.CritIndx_Super) != tim.Incoming_Column) {
      doc_free(tmi, {"InvertAndRedGrad: Rgfr(", tim.CritIndx_Super,
                     ") not equal to", tim.Incoming_Column});
      tvsyse(tmi, 1008, false);
      tim.Cnt_BasChng = 2;
    } else {
      if (trace) {
        doc_free(tmi, {"InvertAndRedGrad: New basic=", tim.Incoming_Column,
                       " Out=", tim.Critical_Column, " at position",
                       tim.CritIndx_Super});
        doc_free(tmi, {"      Number of superbasics=", tim.NumSup});
      }
      f.Rgfr(tim.CritIndx_Super) = tim.Critical_Column;
      if (tim.CritIndx_Super > tim.NumSup) {
        if (tim.In_Tighten != 0) {
          tim.NumSup = 0;
        } else {
          tim.Cnt_BasChng = 2;
          if (trace)
            doc_free(tmi, {"InvertAndRedGrad: Leaving variable not "
                           "superbasic. Cnt_BasChng reset to 2"});
        }
      }
    }
  }
  if (tim.Cnt_BasChng != 1) {
    tim.Cnt_X1Row = 0;
    tim.UpdtWeightDefined = 0;
  }
}

}  // namespace

namespace {

// Step 1 of invertandredgrad: the inversion, unless the factorization at
// hand stays (after phase 0, after MaximalBasis, or from the line search);
// false when the call must return at once.
bool invert_or_keep(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace =
      tmi.LOCNPT > 0 || tmi.LOINVL > 0 || tmi.LORHES > 0 || tmi.LOREDG > 0;
  if (tim.First_After_FFS != 0 && tmi.LSINVN != 0) {
    if (trace)
      doc_free(tmi, {"InvertAndRedGrad: First call after FFS. No Inversion."});
    initializergfr(tmi);
  } else if (tim.First_After_MaxBas != 0 && tmi.LSINVN != 0) {
    if (trace)
      doc_free(
          tmi,
          {"InvertAndRedGrad: First call after MaximalBasis. No Inversion."});
    if (tim.Count_MaxBas > 0) initializergfr(tmi);
  } else if (tmi.LSINVN != 0 && tim.InvertMode == kInvReinvert) {
    if (trace)
      doc_free(tmi, {"InvertAndRedGrad: Basis inherited from Tvnedm."});
  } else {
    inversion(tmi);
    if (tmi.StopLevel != 0 || tmi.TUM->TestLarge_Done != 0 ||
        tmi.NaN_Reported != 0)
      return false;
  }
  return true;
}

// Before a full reduced gradient, Rgfr is rebuilt after any change but one
// superbasic exchange, and in the SLP mode outside its own subproblems.
bool rgfr_rebuild_wanted(const Talvex_Internal_Model& tim) {
  return tim.Cnt_BasChng >= 2 || tim.NumLargePiv > 0 ||
         (tim.Src_Mode == kSlpMode && tim.In_LP == 0 && tim.In_Check2nd == 0 &&
          tim.In_Tighten == 0 && tim.First_After_FFS == 0 && tim.SLP2SQP == 0);
}

// Steps 3 and 4: the multipliers and reduced gradients after the change,
// by the rank-one correction or in full; false when the solve stops.
bool redgrad_after_change(Talvex_Model_Info& tmi, int32_t num_rgra) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.UpdtWeightDefined != 0) {
    rank_one_correction(tmi, num_rgra);
    return true;
  }
  if (rgfr_rebuild_wanted(tim)) {
    if (tim.BCLrg_End != 0) {
      if (tmi.LOREDG > 0)
        doc_free(tmi, {"RgfrOK is true: InitializeRgfr skipped."});
    } else {
      initializergfr(tmi);
    }
  }
  if (tmi.LOREDG > 0)
    doc_free(tmi, {"UpdtWeightDefined turned off. Calling ReducedGradient. "
                   "NumRgra=",
                   num_rgra});
  double slope = 0.0;
  reducedgradient(tmi, 1, slope, num_rgra, 0);
  return tmi.StopLevel == 0;
}

// Step 5: the flags that live until the end of the call, and the traces.
void close_invertandredgrad(Talvex_Model_Info& tmi, int32_t num_rgra,
                            double t0) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.BCLrg_End = 0;
  if (tim.In_SQP == 0) {
    tim.Cnt_X1Row = 0;
    tim.UpdtWeightDefined = 0;
    tim.Rgin_Defined = 0;
    tim.Uin_Defined = 0;
  }
  tim.First_After_FFS = 0;
  tim.First_After_MaxBas = 0;
  if (tmi.LOREDG > 0)
    doc_fmt(tmi, "('Time in InvertAndRedGrad:',f8.3,' Seconds')",
            {tvclck(tmi) - t0});
  if (tmi.LOREDG > 1) {
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    ps_int(tmi, f.Rgfr, "TIM_F%Rgfr", num_rgra);
    pv_rvecf(tmi, f.Rgra, "TIM_F%Rgra", num_rgra);
  }
  if (tmi.LOREDG > 2) {
    doc_fmt(tmi,
            "('The number of new basic variables =',i6,' and the basis "
            "pattern is:')",
            {tim.Cnt_BasChng});
    ps_int_name(tmi, tmi.TIM_F->Basc, "TIM_F%Basc", tim.TotCol,
                kBasisStatusNames, 0, 4);
  }
}

}  // namespace

void invertandredgrad(Talvex_Model_Info& tmi, int32_t num_rgra) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const double t0 = tmi.LOREDG > 0 ? tvclck(tmi) : 0.0;
  tim.Cnt_BasChng = 0;
  if (!invert_or_keep(tmi)) return;
  classify_change(tmi);
  if (!redgrad_after_change(tmi, num_rgra)) return;
  close_invertandredgrad(tmi, num_rgra, t0);
}

namespace {

// The exchanges of removebadsuperbasicslacks, each what invertandredgrad
// makes of it, with one difference in how the work is done: the next
// slacks are judged by their reduced gradients g_j - u_i, so each exchange
// needs the new multipliers, but the other columns need theirs only after
// the last one. A plain exchange (one slack in for one basic column) solves
// for u and leaves the pricing pending, with the gradient kept in Rgre and
// the count of basic columns that carry it following the two columns that
// changed sides. Every value read is the one pricing after each exchange
// gives, bit for bit. With traces of the reduced gradient on, every
// exchange prices in full, so that the traces show each pricing.
class SlackExchanges {
 public:
  explicit SlackExchanges(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM), deferring_(tmi.LOREDG <= 0) {}

  // The reduced gradient of the superbasic slack at position k.
  double slack_rgra(int32_t k) {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    if (pending_) {
      const int32_t j = f.Rgfr(k);
      f.Rgra(k) = f.Rgre(j) - f.USol(j - tim_.NumCol);
    }
    return f.Rgra(k);
  }
  // The requested change (the slack at position k in for Critical_Column),
  // with Cnt_BasChng as invertandredgrad sets it.
  void exchange(int32_t k);
  // The pricing left pending after the last exchange.
  void finish() {
    if (!pending_) return;
    pending_ = false;
    double slope = 0.0;
    reducedgradient(tmi_, 1, slope, tim_.NumCol, 0);
  }

 private:
  void follow_gradient_count();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  const bool deferring_;
  bool pending_ = false;  // Rgra awaits pricing; Rgre holds the gradient
  int32_t count_ = 0;     // basic columns with a nonzero gradient entry
  int32_t single_ = 0;    // the one of them when count_ is 1
};

// count_ and single_ after Incoming_Column became basic and Critical_Column
// nonbasic, from their gradient entries in Rgre; the whole gradient again
// only when the count drops to one and the remaining column is unknown.
void SlackExchanges::follow_gradient_count() {
  const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const bool in = f.Rgre(tim_.Incoming_Column) != 0.0;
  const bool out = f.Rgre(tim_.Critical_Column) != 0.0;
  const int32_t before = count_;
  count_ += (in ? 1 : 0) - (out ? 1 : 0);
  if (count_ != 1) return;
  if (in) {
    single_ = tim_.Incoming_Column;
  } else if (before != 1) {
    count_ = gradient_entries(tmi_, single_);
  }
}

void SlackExchanges::exchange(int32_t k) {
  Talvex_Internal_Model& tim = tim_;
  if (!deferring_) {
    invertandredgrad(tmi_, tim.NumCol);
    return;
  }
  tim.Cnt_BasChng = 0;
  if (!invert_or_keep(tmi_)) return;
  // The inversion forgets the position of the entering column; it is the
  // one the lookup of classify_change would find.
  if (tim.CritIndx_Super == 0 && k <= tim.NumCol &&
      tmi_.TIM_F->Rgfr(k) == tim.Incoming_Column)
    tim.CritIndx_Super = k;
  classify_change(tmi_);
  const bool plain = tim.Cnt_BasChng == 1 && tim.UpdtWeightDefined == 0 &&
                     !rgfr_rebuild_wanted(tim);
  if (!plain) {
    // A correction would start from reduced gradients not yet priced:
    // compute them in full instead.
    if (pending_) {
      tim.UpdtWeightDefined = 0;
      tim.Cnt_X1Row = 0;
    }
    pending_ = false;
    if (!redgrad_after_change(tmi_, tim.NumCol)) return;
    close_invertandredgrad(tmi_, tim.NumCol, 0.0);
    return;
  }
  if (pending_)
    follow_gradient_count();
  else
    count_ = gradient_entries(tmi_, single_);
  int32_t icolcr = single_;
  check_critindx_basic(tmi_, count_, icolcr);
  multipliers(tmi_, count_ == 0, icolcr);
  if (tmi_.StopLevel != 0) return;
  pending_ = true;
  close_invertandredgrad(tmi_, tim.NumCol, 0.0);
}

// The superbasic direction after the exchanges: the one handed in was
// formed for the superbasics and reduced gradients before them, and a
// position that held a slack now holds the column that left the basis, so
// it can point uphill. The reset diagonal estimate gives steepest descent.
void steepest_after_exchanges(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double max_dir = 0.0, slope = 0.0;
  for (int32_t k = 1; k <= tim.NumSup; ++k) {
    const double g = f.Rgra(k);
    f.Dir(k) = -g;
    max_dir = std::max(max_dir, std::fabs(g));
    slope -= g * g;
  }
  tim.MaxDir = max_dir;
  tim.Slope = slope;
}

}  // namespace

void removebadsuperbasicslacks(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = sum64({tmi.LOINVL, tmi.LOSLP, tmi.LOSQP}) > 0;
  if (trace) doc_free(tmi, {"Enter RemoveBadSuperbasicSlacks"});
  SlackExchanges ex(tmi);
  bool changed = false;
  bool all_single = true;  // every exchange made one change
  for (int32_t round = 1; round <= 5 && all_single; ++round) {
    bool found = false;
    for (int32_t k = 1; k <= tim.NumSup && all_single; ++k) {
      const int32_t j = tmi.TIM_F->Rgfr(k);
      if (j <= tim.NumCol) continue;
      const double rgra = ex.slack_rgra(k);
      const Talvex_Internal_Model_F& f = *tmi.TIM_F;
      if (f.XSol(j) * rgra > 0.0) continue;
      if (trace)
        doc_free(tmi, {"Bad Superbasic Slack", k, " in row", j - tim.NumCol,
                       " has Xsol=", f.XSol(j), " and Rgra=", rgra});
      tim.Incoming_Column = j;
      tim.CritIndx_Super = k;
      tim.Critical_Column = 0;
      tmi.Pivot_Last = 0.0;
      bool improved = false, numeric_prob = false;
      bestincol(tmi, improved, tmi.Pivot_Last, numeric_prob);
      if (tmi.StopLevel != 0) return;
      if (numeric_prob) continue;
      if (tmi.LOINVL > 0)
        doc_free(tmi,
                 {"After BestInCol. Critical_Column=", tim.Critical_Column});
      if (tim.Critical_Column == 0 || !(tmi.Pivot_Last > 0.01)) continue;
      tim.InvertMode = kUpdBCOKSp;
      tim.UpdtWeightDefined = 0;
      ex.exchange(k);
      if (tmi.StopLevel != 0) return;
      if (tmi.LOINVL > 0)
        doc_free(tmi,
                 {"After InvertandRedGrad. Cnt_BasChng=", tim.Cnt_BasChng});
      if (tim.Cnt_BasChng != 1) {
        all_single = false;
      } else {
        found = true;
        changed = true;
      }
    }
    if (!all_single) break;
    if (trace) doc_free(tmi, {"Outer loop. Round=", round, " Found=", found});
    if (!found) break;
  }
  ex.finish();
  if (tmi.StopLevel != 0) return;
  if ((changed || !all_single) && tim.In_SQP != 0) {
    if (tmi.LOINVL > 0 || tmi.LORHES > 0)
      doc_free(tmi, {"Basis change(s) in RemoveBadSuperbasicSlacks. Rhes "
                     "update skipped. Initialized to Diagonal"});
    tim.HesIsDiag = 1;
    tim.ESize_Rhes = 0;
    tim.Rhes_Age = 0;
    steepest_after_exchanges(tmi);
  }
  tim.Critical_Column = 0;
  tim.Incoming_Column = 0;
  if (trace) doc_free(tmi, {"Leave RemoveBadSuperbasicSlacks"});
}

void tvresi(Talvex_Model_Info& tmi, int32_t row) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  doc_fmt(tmi,
          "('Information about row',I8,'. Residual=',1P,E17.10,' "
          "u=',1P,E17.10)",
          {row, f.Gres(row), f.USol(row)});
  doc_free(tmi, {"    col  bs nl        Jac              Xmin             "
                 "Xsol             Xmax"});
  const int32_t first = f.Stlr(row), end = f.Stlr(row + 1);
  for (int32_t p = first; p < end; ++p) {
    const int32_t j = f.Rcnu(p);
    doc_fmt(tmi, "(I8,L2,L3,1P,4E17.9)",
            {j, f.Basc(j) == kBasic, p >= first + f.Lnlr(row),
             f.Jace(f.JpR2C(p)), f.Xmin(j), f.XSol(j), f.Xmax(j)});
  }
  const int32_t s = tim.NumCol + row;
  doc_fmt(
      tmi, "(I8,L2,L3,1P,4E17.9)",
      {s, f.Basc(s) == kBasic, false, 1.0, f.Xmin(s), f.XSol(s), f.Xmax(s)});
}

}  // namespace talvex
