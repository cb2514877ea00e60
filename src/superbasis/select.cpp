// Selection of new superbasics: the bounded min-heap of the largest reduced
// gradients that can move, the cutoff against the best, the exclusion of
// degenerate candidates in the SQP mode, the append to the superbasic set,
// the drop list, and the per-iteration decision of superbasis_add.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "invutil/basis_change.h"
#include "utilities/output.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "redhess/redhess.h"
#include "superbasis/superbasis.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Chooses which nonbasic columns join the superbasic set and when. superbasis_add, run once per
// iteration, picks one of four decisions and with it a gradient level; unless it skips,
// superbasis_select runs a Selection at that level. A Selection scans the nonbasics into a bounded
// heap, trims weak entries, in SQP mode may drop those blocked at once, and appends the rest. Its
// stages share k_ and the arrays IrAdd and RgAdd, which hold positions in Rgfr and absolute
// gradients, so no column may move in Rgfr before the append.
constexpr int32_t kHeapMax = 500;  // largest heap of one selection

// Tells whether a reduced Hessian factor has to grow along with the set; append would otherwise
// use a unit diagonal.
bool hessian_modes(const Talvex_Internal_Model& tim) {
  return (tim.Src_Mode == 4 || tim.Src_Mode == 5) && tim.SQP_Mtd == 2;
}

// Is a step along the candidate (reduced gradient g, column j) blocked at
// once by a basic variable at a bound? The column is solved into Work2; the
// examined entries are zeroed, so a false result leaves Work2 clean.
bool step_will_be_degenerate(Talvex_Model_Info& tmi, double g, int32_t j,
                             bool& work_clean) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  int64_t ops = 0;
  double* w = f.Work2.at(1);
  // work_clean carries the state of Work2 from one test to the next: it goes into the solve here
  // and is set again on both exits.
  update_column(tmi, j, w, work_clean, ops);
  // A negative reduced gradient means the objective falls as the column increases.
  const bool up = g < 0.0;
  const double tiny = tmi.TinyTol;
  const bool trace = sum64({tmi.LORHES, tmi.LOSQP}) > 0;
  for (int32_t q = tim.NumNzUpCol; q >= 1; --q) {
    const int32_t r = f.HelpI(q);
    const double t = w[r - 1];
    w[r - 1] = 0.0;
    const int32_t b = f.Rwcl(r);
    const double x = f.XSol(b);
    // The basic variable changes by -t per unit move up of the candidate.
    const bool blocked =
        up ? (t > tiny && atlower(f, b, x)) || (t < -tiny && atupper(f, b, x))
           : (t > tiny && atupper(f, b, x)) || (t < -tiny && atlower(f, b, x));
    if (blocked) {
      // The entries not yet examined are still nonzero, so the next solve must not take Work2 as
      // clean.
      work_clean = false;
      if (trace) doc_free(tmi, {"Column", j, " is degenerate."});
      return true;
    }
  }
  work_clean = true;
  if (trace) doc_free(tmi, {"Column", j, " is not degenerate."});
  return false;
}

// One selection: the heap, the cutoff, the degeneracy exclusion, the append.
class Selection {
 public:
  Selection(Talvex_Model_Info& tmi, double& level, bool no_cutoff)
      : tmi_(tmi), m_(*tmi.TIM), f_(*tmi.TIM_F), level_(level),
        no_cutoff_(no_cutoff) {
    superbasis_counts(tmi, n_, cap_);
  }

  void run() {
    scan();
    if (k_ == 0) return;
    cutoff();
    if (m_.Src_Mode == 5 && m_.NumDegIter > 0) exclude_degenerate();
    append();
  }

 private:
  int32_t lorhes() const { return tmi_.LORHES; }

  void scan() {
    if (lorhes() > 0)
      doc_fmt(tmi_, "(' Before calling Superbasis_Select with Rlevel=',1p,e20.8)",
              {level_});
    // The pointers are shifted by one so that positions, columns and heap slots all count from 1.
    const int32_t* rgfr = f_.Rgfr.at(1) - 1;
    const double* rgra = f_.Rgra.at(1) - 1;
    int32_t* ir = f_.IrAdd.at(1) - 1;
    double* rg = f_.RgAdd.at(1) - 1;
    const int32_t* drop = f_.DropVar.at(1) - 1;
    for (int32_t p = m_.NumSup + 1; p <= m_.NumCol; ++p) {
      const int32_t j = rgfr[p];
      const double g = rgra[p];
      // Eligible when the objective falls by moving off the active bound;
      // the level rises as the heap fills.
      bool ok;
      if (g > level_) {
        ok = !atlower(f_, j, f_.XSol(j));
      } else if (g < -level_) {
        ok = !atupper(f_, j, f_.XSol(j));
      } else {
        continue;
      }
      if (!ok) continue;
      // Dropped columns are skipped before vmax_ is updated, so they cannot raise the cutoff for
      // the others.
      if (drop[j] != 0) {
        if (lorhes() > 1)
          doc_free(tmi_, {"Variable", j, " not selected. Is in Droplist."});
        continue;
      }
      const double v = std::fabs(g);
      vmax_ = std::max(vmax_, v);
      if (k_ < cap_) {
        ++k_;
        ir[k_] = p;
        rg[k_] = v;
        if (lorhes() > 1) {
          doc_fmt(tmi_,
                  "(' Nonbasic',I7,' (=column',I7,') added as candidate',I6)",
                  {p, j, k_});
          doc_fmt(tmi_, "(' Rgra=',1P,E18.10,' abs(Rgra)=',1P,E18.10)", {g, v});
        }
        // Until it is full the list is unordered and the level stays as given. Once full, it is
        // made a heap and its smallest value becomes the level, so a later column must beat that
        // one. With cap_ = 3 and values 5, 2, 4, 3 the level becomes 2, then 3 replaces 2 and the
        // level is 3.
        if (k_ == cap_) {
          if (n_ > 1) {
            for (int32_t i = cap_ / 2; i >= 1; --i)
              min_heap_adjust(tmi_, i, cap_);
            level_ = rg[1];
          } else {
            level_ = v;
          }
        }
      } else {
        if (lorhes() > 1) {
          doc_fmt(tmi_,
                  "(' Nonbasic',I7,' (=column',I7,') replaces nonbasic',I7)",
                  {p, j, ir[1]});
          doc_fmt(tmi_, "(' Rgra=',1P,E18.10,' abs(Rgra)=',1P,E18.10)", {g, v});
        }
        // The root is the weakest entry kept, and the newcomer has just exceeded it, so
        // overwriting the root loses nothing better.
        ir[1] = p;
        rg[1] = v;
        if (n_ >= 2) {
          min_heap_adjust(tmi_, 1, cap_);
          level_ = rg[1];
        } else {
          level_ = v;
        }
      }
    }
  }

  void cutoff() {
    int32_t* ir = f_.IrAdd.at(1) - 1;
    double* rg = f_.RgAdd.at(1) - 1;
    if (no_cutoff_) {
      if (lorhes() > 0) doc_free(tmi_, {"New superbasics selected   =", k_});
      return;
    }
    const double cut = tmi_.RTSFC1 * vmax_;
    if (lorhes() > 0) doc_fmt(tmi_, "('Cutoff level set to',1p,e18.10)", {cut});
    const int32_t initial = k_;
    // Running downwards makes the fill-in from slot k_ an entry that was already accepted. With
    // cut = 3 and values 5, 2, 4, slot 3 stays, slot 2 receives the 4 and k_ becomes 2. Heap order
    // is lost here, but the later stages don't rely on it.
    for (int32_t i = k_; i >= 1; --i) {
      const int32_t j = f_.Rgfr(ir[i]);
      if (rg[i] < cut) {
        if (lorhes() > 1)
          doc_fmt(tmi_,
                  "('Candidate',i6,' (column',i7,') rejected: Reduced "
                  "gradient too small')",
                  {i, j});
        ir[i] = ir[k_];
        rg[i] = rg[k_];
        --k_;
      } else if (lorhes() > 1) {
        doc_fmt(tmi_, "('Candidate',i6,' (column',i7,') selected: Rgra=',1p,e18.10)",
                {i, j, f_.Rgra(ir[i])});
      }
    }
    if (lorhes() > 0)
      doc_free(tmi_, {"Initially selected   =", initial,
                      " and finally selected=", k_});
  }

  // Swap the largest RgAdd(t..k) (the first of equals) into slot t.
  void bring_largest(int32_t t) {
    int32_t* ir = f_.IrAdd.at(1) - 1;
    double* rg = f_.RgAdd.at(1) - 1;
    int32_t best = t;
    for (int32_t i = t + 1; i <= k_; ++i)
      if (rg[i] > rg[best]) best = i;
    std::swap(ir[t], ir[best]);
    std::swap(rg[t], rg[best]);
  }

  // Test candidate t; a degenerate one is marked by a negated position.
  bool degenerate(int32_t t, bool& clean) {
    int32_t* ir = f_.IrAdd.at(1) - 1;
    const int32_t p = ir[t];
    const bool deg = step_will_be_degenerate(tmi_, f_.Rgra(p), f_.Rgfr(p), clean);
    // Positions start at 1, so the sign is free to serve as a mark. Each negated entry must be
    // restored or removed before append uses it as an index.
    if (deg) ir[t] = -p;
    return deg;
  }

  void exclude_degenerate() {
    const bool trace = sum64({lorhes(), tmi_.LOSQP}) > 0;
    if (lorhes() > 0)
      doc_free(tmi_, {"Going to call Exclude_Degenerate. Added=", k_});
    // A lone candidate is accepted untested, since there is nothing to replace it with.
    if (k_ < 2) return;
    int32_t* ir = f_.IrAdd.at(1) - 1;
    double* rg = f_.RgAdd.at(1) - 1;
    int32_t maxtest = cap_;
    // Repeated degenerate iterations shorten the trial phase: with cap_ = 50 and NumDegIter = 3
    // the limit goes from 50 to 25 to 12. Halving stops once the limit is below 6.
    for (int32_t d = 2; d <= m_.NumDegIter && maxtest >= 6; ++d) maxtest /= 2;
    maxtest = std::min(maxtest, k_);
    if (trace)
      doc_free(tmi_, {"Exclude_Degenerate called from Tvsqp/degenerate: "
                      "Maxtest =",
                      maxtest});
    bring_largest(1);
    // Nothing is known about Work2 at this point, so the first solve may not assume it is clean.
    bool clean = false;
    bool good = false;
    int32_t tests = 1;
    double sum = 0.0;
    // The largest value is the yardstick: giving up a blocked best candidate pays only if the
    // unblocked ones together reach at least its value.
    double v1 = rg[1];
    if (!degenerate(1, clean)) {
      good = true;
      sum = rg[1];
      if (trace) doc_free(tmi_, {"First candidate was non degenerate. Best Case."});
    } else {
      if (trace) doc_free(tmi_, {"First candidate was     degenerate. Bad  Case."});
      for (int32_t t = 2; t <= maxtest; ++t) {
        // rg[t] is now the largest value left, so multiplying it by the remaining tests bounds
        // what they can add. With v1 = 10, maxtest = 4, t = 3, sum = 2 and rg[3] = 3 the bound is
        // 2 * 3 + 2 = 8, and the search ends.
        bring_largest(t);
        // The rest cannot add up to the first candidate's value.
        if ((maxtest - t + 1) * rg[t] + sum < v1) break;
        // Set only after the bound check, so tests counts the candidates really solved for; the
        // second pass resumes right behind them.
        tests = t;
        if (!degenerate(t, clean)) {
          sum += rg[t];
          if (sum >= v1) {
            good = true;
            break;
          }
        }
      }
    }
    if (trace)
      doc_free(tmi_, {"GoodCase=", good, " established after", tests, " tests."});
    if (!good) {
      // Slot 1 was negated by its own test, so this restores the position. Marks in later slots
      // don't matter once k_ is 1.
      ir[1] = -ir[1];
      k_ = 1;
      if (trace)
        doc_free(tmi_, {"One degenerate superbasic is selected. Rgra=", v1});
    } else {
      // In the good case the remaining candidates are tested as well, even beyond maxtest, at the
      // cost of one column solve each, so no blocked column reaches append.
      for (int32_t t = tests + 1; t <= k_; ++t)
        if (!degenerate(t, clean)) sum += rg[t];
      const int32_t before = k_;
      int32_t kept = 0;
      // Unmarked entries are packed forward. At least one exists, because good is set only after a
      // test found an unblocked candidate.
      for (int32_t t = 1; t <= k_; ++t) {
        if (ir[t] < 0) continue;
        ++kept;
        ir[kept] = ir[t];
        rg[kept] = rg[t];
      }
      k_ = kept;
      if (trace)
        doc_fmt(tmi_,
                "(I7,' non-degenerate superbasics out of ',i7,' selected. "
                "Sum(Rgra)=',1p,e12.5)",
                {kept, before, sum});
    }
    if (lorhes() > 0)
      doc_free(tmi_, {"After call to Exclude_Degenerate. Added=", k_});
  }

  void append() {
    // This switch has to precede the call of hessian_modes below: with SQP_Mtd = 3 the factor is
    // neither enlarged nor extended for the new columns.
    if (k_ + m_.NumSup > m_.Lim_SuperInt && m_.SQP_Mtd == 2) {
      m_.SQP_Mtd = 3;
      if (lorhes() > 0)
        doc_free(tmi_, {"NumSup exceeds Lim_SuperInt. Continue without a "
                        "Reduced Hessian using Mtd_CG"});
    }
    m_.Same_Subspace = 0;
    const bool factor = hessian_modes(m_);
    if (factor) {
      // Room for the enlarged factor is obtained before any column moves, so a failure returns
      // with NumSup and the order of Rgfr unchanged.
      if (m_.Rhes_Cap < k_ + m_.NumSup) {
        int32_t fail = 0;
        increasereducedhessian(tmi_, k_ + m_.NumSup, fail);
        if (fail != 0) return;
      }
    } else {
      // Without a factor a unit diagonal makes the new direction entries plain steepest descent.
      m_.Rhes_MaxDia = m_.Rhes_GeoDia = m_.Rhes_MinDia = m_.NewDia2 = 1.0;
    }
    if (lorhes() > 0)
      doc_free(tmi_, {"Adding new diagonal=", std::sqrt(m_.NewDia2),
                      ", squared=", m_.NewDia2});
    int32_t* ir = f_.IrAdd.at(1) - 1;
    // Increasing positions: moving one to the end of the superbasics never
    // displaces a later one.
    for (int32_t i = 1; i < k_; ++i) {
      int32_t low = i;
      for (int32_t q = i + 1; q <= k_; ++q)
        if (ir[q] < ir[low]) low = q;
      std::swap(ir[i], ir[low]);
    }
    int32_t* rgfr = f_.Rgfr.at(1);
    double* rgra = f_.Rgra.at(1);
    const double dia = m_.NewDia2;
    for (int32_t i = 1; i <= k_; ++i) {
      const int32_t ns = ++m_.NumSup;
      swap_irpair(rgfr, rgra, ir[i], ns);
      // In SQP mode Rgld is exchanged in step, so the three arrays keep describing the same column
      // at each position.
      if (m_.In_SQP) swap_inrvec(f_.Rgld.at(1), ir[i], ns);
      const double g = rgra[ns - 1];
      // A new entry is scaled by the squared diagonal: g = -6 with NewDia2 = 4 gives Dir = 1.5 and
      // adds -9 to Slope. MaxDir, MaxRgra and Slope are extended rather than recomputed, so they
      // must already describe the old superbasics.
      f_.Dir(ns) = -g / dia;
      m_.MaxDir = std::max(m_.MaxDir, std::fabs(g / dia));
      m_.MaxRgra = std::max(m_.MaxRgra, std::fabs(g));
      m_.Slope += f_.Dir(ns) * g;
      if (m_.DegenMtd) testdegenerate(tmi_, f_.XSol, rgfr[ns - 1], false, true);
    }
    // NumSup - k_ is the size before the append; the factor is extended only after all new columns
    // are in place.
    if (factor) definereducedhessian(tmi_, m_.NumSup - k_, 0.0);
    if (lorhes() > 0) {
      doc_fmt(tmi_, "(' Max Dir=',21x,1p,e18.10)", {m_.MaxDir});
      doc_fmt(tmi_, "(' Max Rgra=',20x,1p,e18.10)", {m_.MaxRgra});
      doc_fmt(tmi_, "(' Slope=',23x,1p,e18.10)", {m_.Slope});
    }
    if (lorhes() > 2) {
      IView sup = f_.Rgfr;
      sup.n = m_.NumSup;
      pv_int(tmi_, sup, "TIM%Rgfr");
      pv_rvecf(tmi_, f_.Rgra, "TIM%Rgra", m_.NumSup);
    }
    if (lorhes() > 3) tvprth(tmi_);
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& m_;
  Talvex_Internal_Model_F& f_;
  double& level_;
  bool no_cutoff_;
  int32_t n_ = 1, cap_ = 1;
  int32_t k_ = 0;      // candidates kept
  double vmax_ = 0.0;  // the largest eligible value met
};

}  // namespace

void superbasis_counts(const Talvex_Model_Info& tmi, int32_t& n,
                       int32_t& cap) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t cols = tim.NumCol;
  // Linear, degenerate and phase 0 models take a single column at a time, whatever LFMXNS says.
  if (tim.Linear || tim.Degenerate || tmi.Opt_Phase == 0) {
    n = cap = 1;
  } else if (tmi.LFMXNS >= 1) {
    // A user limit above 500 keeps its value in n, while the heap itself stops at kHeapMax.
    n = tmi.LFMXNS;
    cap = std::min(n, kHeapMax);
  } else if (tim.Src_Mode == 5) {
    if (!tim.NoBounds && tim.NumRow > 0) {
      // The count grows with the square root of the columns: 10000 columns give 141, and up to 50
      // columns give 10.
      const double base = std::max(2.0 * cols, 100.0);
      n = static_cast<int32_t>(std::sqrt(base));
    } else {
      n = cols;
    }
    cap = std::min(n, kHeapMax);
  } else if (tim.Src_Mode == 2 && tim.UseCandidateList) {
    n = cap = 1;
  } else {
    // The rounded square root, at most 50: 100 columns give 10, and from about 2500 on the count
    // stays at 50.
    const float s = std::sqrt(static_cast<float>(cols));
    n = std::min(static_cast<int32_t>(s + 0.5f), int32_t{50});
    cap = n;
  }
  // The heap holds at least one candidate and never more than its storage.
  cap = std::max(cap, int32_t{1});
}

// The raised level goes back through the reference, so callers that need their own value
// afterwards must pass a copy, as superbasis_add does.
void superbasis_select(Talvex_Model_Info& tmi, double& level, bool no_cutoff) {
  Selection(tmi, level, no_cutoff).run();
}

// Both subtrees below i must already be heaps, which is why scan builds from cap_ / 2 down to 1.
// The entry is held aside while smaller children move up, and is written once into the final gap,
// slot c / 2.
void min_heap_adjust(Talvex_Model_Info& tmi, int32_t i, int32_t n) {
  int32_t* ir = tmi.TIM_F->IrAdd.at(1) - 1;
  double* rg = tmi.TIM_F->RgAdd.at(1) - 1;
  const double x = rg[i];
  const int32_t id = ir[i];
  int32_t c = 2 * i;
  while (c <= n) {
    if (c < n && rg[c + 1] < rg[c]) ++c;  // the left child wins ties
    if (x < rg[c]) break;
    rg[c / 2] = rg[c];
    ir[c / 2] = ir[c];
    c *= 2;
  }
  rg[c / 2] = x;
  ir[c / 2] = id;
}

void markindropvar(Talvex_Model_Info& tmi, int32_t j) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The early return keeps each column at most once in DropList, so NumDrop cannot exceed the
  // number of columns.
  if (f.DropVar(j) != 0) return;
  tim.NumDrop += 1;
  f.DropList(tim.NumDrop) = j;
  f.DropVar(j) = 1;
}

void clear_dropvar(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  // The call needs the old count, so NumDrop may be zeroed only after it.
  clear_log_ind(tmi, f.DropVar, f.DropList, tim.NumDrop);
  tim.NumDrop = 0;
}

void superbasis_add(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t lorhes = tmi.LORHES;
  const double start = lorhes >= 1 ? tvclck(tmi) : 0.0;
  const int32_t n0 = tim.NumSup;
  const double m0 = tim.MaxRgra;
  const int32_t all = tim.NumCol;
  if (lorhes >= 1)
    doc_free(tmi, {"Superbasis_Add: NumSup=", n0, " MaxRgra=", m0,
                   " Rgra_Lim=", tim.Rgra_Lim});
  enum class Decision { kReset, kOptimality, kStandard, kSkipped };
  Decision d;
  // A degenerate model with a gradient still above tolerance bypasses the progress and optimality
  // tests: it resets in a new phase or with an empty set, and otherwise keeps its superbasics.
  if (tim.Degenerate && tim.MaxRgra >= tim.Stol_Opt) {
    d = tmi.Phase_SB_Reset == tmi.Opt_Phase && tim.NumSup > 0
            ? Decision::kSkipped
            : Decision::kReset;
  } else {
    // A falling reduced gradient counts as progress only after a line
    // search that was accepted. After a failed one the point has not moved
    // and the fall comes from the basis change that followed: a search that
    // fails again and again on a basis that swaps the same two columns back
    // and forth would otherwise never reach the slow-progress limit.
    if (tmi.LSONDS && tim.OneDim_OK != 0 &&
        tim.MaxRgra <= 0.8 * tim.MaxRgra_Old && !tim.In_Tighten &&
        !tim.In_SQP && !tim.In_LP)
      tim.Cnt_SlowPrg = std::max(tim.Cnt_SlowPrg - 1, 0);
    // Besides a new phase or an empty set, a tenfold fall also forces a reset: with MaxRgra_Old =
    // 5, a MaxRgra of 0.5 or less is enough.
    const bool reset = (tim.Src_Mode == 5 && tim.SQP_NormOK && !tim.In_SQP) ||
                       tmi.Phase_SB_Reset != tmi.Opt_Phase ||
                       tim.NumSup == 0 ||
                       tim.MaxRgra <= 0.1 * tim.MaxRgra_Old;
    if (reset) {
      d = Decision::kReset;
    } else if (tim.NumSup == all) {
      d = Decision::kSkipped;
    } else {
      int32_t optim1 = 0, optim2 = 0;
      // Reached only when no reset is due. The call also rewrites Stol_Opt, which the Optimality
      // and Standard cases below depend on.
      testforoptimal(tmi, optim1, optim2);
      if (optim2 || tim.Cnt_OneDim_Bad > tmi.LFONEB ||
          tim.Cnt_SlowPrg >= tmi.LFNICR - 2) {
        d = Decision::kOptimality;
      } else if (tim.Rgra_Lim <= tim.MaxRgra) {
        // The present superbasics still carry a gradient at or above the limit, so work goes on
        // with them before new ones are admitted.
        d = Decision::kSkipped;
      } else {
        d = Decision::kStandard;
      }
    }
  }
  const char* name = "Skipped";
  switch (d) {
    case Decision::kReset: {
      name = "Reset";
      if (tim.NumSup < all) {
        double level = std::max(tim.Stol_Opt, tim.MaxRgra) * tmi.RTSFC1;
        superbasis_select(tmi, level, false);
      }
      // Taken after the selection on purpose: append may have raised MaxRgra, and the limit should
      // reflect the enlarged set.
      tim.Rgra_Lim = tim.Rgra_Lim_Save =
          std::max(tim.Stol_Opt, tim.MaxRgra) * tmi.RTSFC2;
      // Remembering the phase keeps the next call from resetting for the same phase change again.
      tmi.Phase_SB_Reset = tmi.Opt_Phase;
      break;
    }
    case Decision::kOptimality: {
      // Near the optimum every reduced gradient above the tolerance counts:
      // no cutoff against the best one.
      name = "Optimality";
      double level = tim.Stol_Opt;
      superbasis_select(tmi, level, true);
      tim.Rgra_Lim = tim.Rgra_Lim_Save =
          std::max(tim.Stol_Opt, tim.MaxRgra) * tmi.RTSFC2;
      break;
    }
    case Decision::kStandard: {
      name = "Standard";
      tim.Rgra_Lim_Save = tim.Rgra_Lim;
      // The limit moves towards half of Stol_Opt by a geometric mean, but shrinks by no more than
      // the factor RTSFC2. Were that 0.1, a limit of 1e-2 with Stol_Opt = 2e-6 would give
      // max(1e-3, 1e-4) = 1e-3.
      tim.Rgra_Lim = std::max(tmi.RTSFC2 * tim.Rgra_Lim,
                              std::sqrt(0.5 * tim.Stol_Opt * tim.Rgra_Lim));
      double level = tim.Rgra_Lim;
      superbasis_select(tmi, level, false);
      // After the selection the limit can only fall further, following the new MaxRgra but not
      // below RTSFC3 times itself.
      tim.Rgra_Lim = std::min(
          tim.Rgra_Lim,
          std::max(tmi.RTSFC2 * tim.MaxRgra, tmi.RTSFC3 * tim.Rgra_Lim));
      break;
    }
    case Decision::kSkipped:
      break;
  }
  if (lorhes >= 1) {
    doc_free(tmi, {"Superbasis_Add decision: ", name, ". NumSup=", tim.NumSup,
                   " MaxRgra=", tim.MaxRgra, " Rgra_Lim=", tim.Rgra_Lim});
    doc_free(tmi, {"Superbasis_Add time=", tvclck(tmi) - start});
  }
}

}  // namespace talvex
