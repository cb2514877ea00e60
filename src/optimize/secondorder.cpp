// The second-order check of a subproblem's step. Along the step the basic
// variables follow x(theta) ~ x + theta t + theta^2 s, with t the tangent
// and s obtained from the residuals at the trial point. The check finds the
// largest step up to 1 that keeps every basic variable within its bounds
// on that path and exchanges blocking basic variables with superbasics
// whose entry allows a longer step, one exchange at a time.
#include "optimize/secondorder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "inversion/inversion.h"
#include "utilities/output.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "matrix/stepgeom.h"
#include "maxstep/maxstep.h"
#include "redhess/redhess.h"
#include "utilities/run_stats.h"
#include "utilities/clock.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Tests whether a planned step survives the curvature of the constraints, and changes the basis if
// that lets the step grow. check2ndorder decides whether the test is worthwhile and times it; run
// then builds the second-order term, finds the first blocking column and repeats exchanges until
// nothing blocks or no candidate helps. solveqpmod supplies the bound crossings for both the ratio
// test and the exchanges. The term and the tangent are stored by column in Delx and Tangent, so
// they stay addressable when columns change places in the basis. The outcome goes back through
// StepTest and Critical_Column on the shared model.
constexpr int kErrNegativeStep = 95556;
constexpr int kErrNaNStep = 95557;
constexpr int32_t kSqpMode = 5;
// The largest finite double stands for "no bound met", so it loses every comparison with a real
// step.
constexpr double kNoCrossing = 1.7976931348623157e308;

// Meant for one run() per object: the pass counter and operation count start at zero and are not
// reset.
class SecondOrderCheck {
 public:
  explicit SecondOrderCheck(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM), f_(*tmi.TIM_F), s_(f_.Delx),
        t_(f_.Tangent) {}
  void run();

 private:
  // Returns false when the check has to be given up; the point and residuals are restored by then,
  // so the caller goes on with its first-order step.
  bool second_order_term();
  // Step 3: the first basic column that leaves its widened bounds on the
  // quadratic path before theta (in/out); 0 when none. false on an error.
  bool quadratic_ratio_test(double& theta, int32_t& critical);
  // Crossing of column c's path with second-order term a within theta_max.
  double crossing(double theta_max, int32_t c, double a) {
    double theta = kNoCrossing;
    // Both bounds are widened by ColAcc(c), so a variable lying on its bound or beyond it by less
    // than that does not block at step zero. The upper bound goes in before the coefficients, the
    // lower one after them.
    solveqpmod(tmi_, theta_max, f_.XSol(c), f_.Xmax(c) + f_.ColAcc(c), a,
               t_(c), theta, f_.Xmin(c) - f_.ColAcc(c), c);
    return theta;
  }
  bool moves(int32_t c, double a) const {
    return std::fabs(t_(c)) + std::fabs(a) > minpiv2_;
  }
  // One exchange pass; false when it ended the check (no candidate, or a
  // stop after the basis change), next_critical the next blocking column.
  bool exchange_pass(int32_t critical, double& best_theta,
                     int32_t& next_critical, bool& stop);
  double rms_s() const;
  bool halted() const {
    return tmi_.StopLevel != 0 || tmi_.NaN_Flag != 0 ||
           tmi_.NaN_Reported != 0;
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  Talvex_Internal_Model_F& f_;
  RView& s_;  // second-order term by column (basic columns)
  RView& t_;  // tangent by column
  double theta1_ = 1.0;
  double minpiv2_ = 0.0;
  double rms_t_ = 0.0;
  double rms_s_ = 0.0;
  int32_t passes_ = 0;
  int64_t ops_ = 0;
};

double SecondOrderCheck::rms_s() const {
  if (tim_.NumRow < 1) return 0.0;
  double sum = 0.0;
  for (int32_t i = 1; i <= tim_.NumRow; ++i) {
    const double v = s_(f_.Rwcl(i));
    sum += v * v;
  }
  return std::sqrt(sum / tim_.NumRow);
}

bool SecondOrderCheck::second_order_term() {
  const int32_t m = tim_.NumRow, tot = tim_.TotCol;
  // XSol and Gres are overwritten by the trial point, so both are kept here and put back by
  // restore() on each way out.
  for (int32_t j = 1; j <= tot; ++j) f_.Xbase(j) = f_.XSol(j);
  for (int32_t i = 1; i <= m; ++i) f_.Grsl(i) = f_.Gres(i);
  // The ratio test's critical column reaches its bound only at the full
  // step StepMax_Column; at a shorter trial step it moves with the others.
  const int32_t critical = tim_.Critical_Column;
  if (theta1_ < tim_.StepMax_Column) tim_.Critical_Column = 0;
  adjust_allvar(tmi_, theta1_);
  tim_.Critical_Column = critical;
  projectxsolonbounds(tmi_);
  tmi_.XusrCurrent = 0;
  const int32_t ignore = tmi_.IgnoreError;
  // Set only around this evaluation, so that a failure at the trial point comes back in
  // Eval_Failed; the caller's setting returns before any exit.
  tmi_.IgnoreError = 1;
  tmi_.Eval_Failed = 0;
  double ferror = 0.0;
  residual_int(tmi_, 1, 0, ferror);
  tmi_.IgnoreError = ignore;
  auto restore = [&] {
    for (int32_t j = 1; j <= tot; ++j) f_.XSol(j) = f_.Xbase(j);
    for (int32_t i = 1; i <= m; ++i) f_.Gres(i) = f_.Grsl(i);
    tmi_.XusrCurrent = 0;
  };
  if (tmi_.Eval_Failed != 0) {
    if (tmi_.LOCNPT >= 1) {
      doc_free(tmi_, {"Function evaluation error(s) in Check2ndOrder. Skip "
                      "the checks and restore."});
    }
    // Cleared so that a failed trial point only cancels this check and does not count against the
    // current point.
    tmi_.Eval_Failed = 0;
    restore();
    return false;
  }
  if (tmi_.StopLevel != 0) {
    restore();
    return false;
  }
  // Along the tangent the linear part of the residual cancels, leaving roughly a theta^2 term.
  // Dividing by -theta1^2 turns it into the right-hand side for s: with theta1 = 0.5, a residual
  // of 0.02 becomes -0.08.
  const double scale = -1.0 / (theta1_ * theta1_);
  for (int32_t i = 1; i <= m; ++i) f_.Gres(i) *= scale;
  for (int32_t j = 1; j <= tot; ++j) s_(j) = 0.0;
  update_colvec2brow(tmi_, f_.Gres.at(1), s_.at(1), ops_);
  double tsum = 0.0;
  for (int32_t j = 1; j <= tot; ++j) tsum += t_(j) * t_(j);
  const int32_t n = tim_.NumSup + m;
  rms_t_ = n > 0 ? std::sqrt(tsum / n) : 0.0;
  rms_s_ = rms_s();
  // Gres held the scaled right-hand side, so it can be restored only after the solve has used it.
  restore();
  return true;
}

bool SecondOrderCheck::quadratic_ratio_test(double& theta, int32_t& critical) {
  critical = 0;
  for (int32_t i = 1; i <= tim_.NumRow; ++i) {
    const int32_t c = f_.Rwcl(i);
    if (!moves(c, s_(c))) continue;
    const double th = crossing(theta, c, s_(c));
    // Only a NaN differs from itself. It must be caught here, since it would fail both comparisons
    // below and pass as a column that does not block.
    if (th != th) {
      tvsyse(tmi_, kErrNaNStep, true);
      return false;
    }
    if (th < 0.0) {
      tvsyse(tmi_, kErrNegativeStep, true);
      return false;
    }
    // Each hit shortens the range for the rows that follow: after a crossing at 0.7 the next row
    // is examined up to 0.7. The comparison is still needed, because a path with zero tangent can
    // report a crossing beyond that range.
    if (th < theta) {
      theta = th;
      critical = c;
      if (tmi_.LOCNPT >= 2) {
        doc_free(tmi_, {"Icol", c, " reduces ThetaMax to", th});
      }
    }
  }
  return true;
}

// Tries each superbasic as a replacement for the blocking column and remembers the best, then
// performs that one exchange. A candidate is followed through all basic rows, because its entry
// changes their second-order terms and may make another variable block sooner. The best column is
// kept in Work1 with its row list in HelpZ, since Work2 is overwritten by the next candidate.
bool SecondOrderCheck::exchange_pass(int32_t critical, double& best_theta,
                                     int32_t& next_critical, bool& stop) {
  const int32_t m = tim_.NumRow;
  RView& x1row = f_.X1Row;
  RView& col = f_.Work2;
  RView& saved = f_.Work1;
  IView& list = f_.HelpI;
  IView& saved_list = f_.HelpZ;
  tim_.Critical_Column = critical;
  x1row(critical) = -1.0;
  rowmultipliers(tmi_, x1row.at(1), f_.UpdtWeight.at(1), f_.Work1.at(1),
                 critical, ops_);
  if (halted()) {
    stop = true;
    return false;
  }
  tvprc1(tmi_, x1row.at(1), f_.UpdtWeight.at(1), 1, tim_.NumCol);
  tim_.Cnt_X1Row = tim_.NumCol;
  if (halted()) {
    stop = true;
    return false;
  }
  // The choice of pivot tolerance depends on whether curvature or the tangent dominates, measured
  // by their root mean squares.
  double pivtol = rms_t_ <= rms_s_ ? tmi_.RVIPIV : tmi_.RTPIVR;
  const double s_crit = s_(critical);
  int32_t best_pos = 0;
  int32_t saved_len = 0;
  for (int32_t k = 1; k <= tim_.NumSup; ++k) {
    const int32_t j = f_.Rgfr(k);
    const double p = x1row(j);
    // Written as a negation so that a NaN entry is skipped too.
    if (!(std::fabs(p) >= pivtol)) continue;
    // The entering column has to absorb the whole second-order term of the leaving one: a term of
    // 0.6 with a pivot of 2 gives 0.3.
    const double a = s_crit / p;
    if (!moves(j, a)) continue;
    const double th_j = crossing(theta1_, j, a);
    if (!(th_j > best_theta)) continue;
    // The gain is capped at the trial step; block = 0 means that nothing stops the path before it.
    double th_c = std::min(th_j, theta1_);
    int32_t block = th_j < theta1_ ? j : 0;
    update_column(tmi_, j, col.at(1), false, ops_);
    if (tmi_.StopLevel != 0) {
      for (int32_t q = 1; q <= saved_len; ++q) saved_list(q) = 0;
      stop = true;
      return false;
    }
    bool rejected = false;
    // The rows the entering column reaches change their second-order term.
    const int32_t listed = tim_.NumNzUpCol;
    for (int32_t q = 1; q <= listed && !rejected; ++q) {
      const int32_t r = list(q);
      const int32_t c = f_.Rwcl(r);
      if (c == critical) continue;
      // For example, a term of 0.1 with column entry 2 and a = 0.3 becomes -0.5, which can move
      // the variable towards the opposite bound.
      const double sc = s_(c) - col(r) * a;
      if (!moves(c, sc)) continue;
      const double th = crossing(theta1_, c, sc);
      // One row that blocks no later than the best step so far is enough to drop the candidate.
      if (th <= best_theta) {
        rejected = true;
      } else if (th < th_c) {
        th_c = th;
        block = c;
      }
    }
    // The other rows keep their term.
    for (int32_t r = 1; r <= m && !rejected; ++r) {
      if (col(r) != 0.0) continue;
      const int32_t c = f_.Rwcl(r);
      if (c == critical || !moves(c, s_(c))) continue;
      const double th = crossing(theta1_, c, s_(c));
      if (th <= best_theta) {
        rejected = true;
      } else if (th < th_c) {
        th_c = th;
        block = c;
      }
    }
    if (!rejected) {
      best_theta = th_c;
      best_pos = k;
      next_critical = block;
      // Later candidates need at least this pivot as well as a longer crossing. Once the full
      // trial step is reached, only stability is left to gain, so the pivot must double: after
      // 0.3, at least 0.6.
      pivtol = std::fabs(p) * (th_c >= theta1_ ? 2.0 : 1.0);
      // The previous winner's entries are cleared through its own list before the new ones are
      // copied, or stale rows would enter the update of s_.
      for (int32_t q = 1; q <= saved_len; ++q) {
        saved(saved_list(q)) = 0.0;
        saved_list(q) = 0;
      }
      saved_len = listed;
      for (int32_t q = 1; q <= listed; ++q) {
        saved_list(q) = list(q);
        saved(list(q)) = col(list(q));
      }
      if (tmi_.LOCNPT >= 2) {
        doc_free(tmi_, {"Superbasic", k, " = column", j,
                        " gives better Theta=", th_c, " with Pivot=", p});
      }
    }
  }
  for (int32_t i = 1; i <= m; ++i) col(i) = 0.0;
  if (best_pos == 0) {
    if (tmi_.LOCNPT >= 1) {
      doc_free(tmi_, {"No incoming superbasic variable gives a better step. "
                      "ThetaBest=", best_theta});
    }
    // Returns with stop still false, so run() finishes normally and limits the step to the best
    // one found.
    return false;
  }
  const int32_t incoming = f_.Rgfr(best_pos);
  const double pivot = x1row(incoming);
  if (tmi_.LOCNPT >= 1) {
    doc_free(tmi_, {"Best incoming superbasic is ", best_pos, " out of ",
                    tim_.NumSup, " with Theta=", best_theta});
    doc_free(tmi_, {"Critical column in next round=", next_critical,
                    ". Pivot=", pivot});
  }
  tim_.CritIndx_Super = best_pos;
  tim_.Incoming_Column = incoming;
  // The second-order terms of the basic variables after the exchange.
  const double ratio = s_crit / pivot;
  // Done before the basis change, while Rwcl still maps the saved rows to the columns they were
  // computed for. The leaving column's own term is set to zero afterwards.
  for (int32_t q = 1; q <= saved_len; ++q) {
    const int32_t r = saved_list(q);
    s_(f_.Rwcl(r)) -= saved(r) * ratio;
    saved(r) = 0.0;
    saved_list(q) = 0;
  }
  s_(incoming) = ratio;
  s_(critical) = 0.0;
  {
    double sum = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t c = f_.Rwcl(i);
      // The incoming column takes over the critical row, but Rwcl still names the old column here,
      // so its term is substituted by hand.
      const double v = c == critical ? s_(incoming) : s_(c);
      sum += v * v;
    }
    rms_s_ = m > 0 ? std::sqrt(sum / m) : 0.0;
  }
  if (tmi_.LOCNPT >= 1) {
    doc_free(tmi_, {"Avrg. Norm of Tangent=", rms_t_,
                    " and Arvg. Norm of x2b=", rms_s_});
  }
  ++passes_;
  tim_.UpdtWeightDefined = 1;
  tim_.Uin_Defined = 0;
  tim_.Rgin_Defined = 0;
  tim_.Cnt_X1Row = tim_.NumCol;
  tmi_.Pivot_Last = pivot;
  tim_.In_Check2nd = 1;
  tim_.InvertMode = kUpdBCOKSp;
  invertandredgrad(tmi_, tim_.NumSup);
  tim_.In_Check2nd = 0;
  // More than one basis change also ends the check, as s_ was updated for a single exchange.
  if (halted() || tmi_.TUM->TestLarge_Done != 0 || tim_.Cnt_BasChng > 1) {
    stop = true;
    return false;
  }
  tim_.UpdtWeightDefined = 0;
  tim_.Cnt_X1Row = 0;
  if (tim_.Src_Mode == kSqpMode) {
    if (tim_.SQP_Mtd == 2 && tim_.CritIndx_Super <= tim_.Fin_NumSup) {
      if (sum64({tmi_.LOCNPT, tmi_.LORHES}) >= 1) {
        doc_free(tmi_, {"Updating Reduced Hessian. CritIndx_Super=",
                        tim_.CritIndx_Super, " and Fin_NumSup=",
                        tim_.Fin_NumSup});
        doc_free(tmi_, {"NumSup temporarily changed from", tim_.NumSup,
                        " to", tim_.Fin_NumSup});
      }
      // NumSup is narrowed to Fin_NumSup only for the Hessian update and is put back before
      // StopLevel is tested, so an error exit leaves the true count.
      const int32_t numsup = tim_.NumSup;
      tim_.NumSup = tim_.Fin_NumSup;
      rhes_update_std(tmi_, true);
      tim_.NumSup = numsup;
      if (tmi_.StopLevel != 0) {
        stop = true;
        return false;
      }
    }
    tim_.SQP_BasChanged = 1;
  }
  return true;
}

void SecondOrderCheck::run() {
  theta1_ = std::min(1.0, tim_.StepMax_Column);
  minpiv2_ = 16.0 * tmi_.RTPIVS * tim_.Max_UpCol;
  if (tmi_.LOCNPT >= 1) doc_free(tmi_, {"Starting Check2ndOrder"});
  if (!second_order_term()) return;
  double theta = theta1_;
  int32_t critical = 0;
  if (!quadratic_ratio_test(theta, critical)) return;
  double best_theta = theta;
  // An accepted exchange with a remaining blocker has a strictly larger best_theta than before, so
  // the loop cannot cycle at one step length.
  while (critical != 0) {
    best_theta = theta;
    int32_t next_critical = 0;
    bool stop = false;
    const bool exchanged =
        exchange_pass(critical, best_theta, next_critical, stop);
    if (stop) return;
    if (!exchanged) break;
    theta = best_theta;
    critical = next_critical;
  }
  if (critical == 0) {
    // Nothing blocks up to theta1_, so this check sets no limit of its own, even if theta1_ was
    // below 1; StepMax_Column still applies.
    best_theta = 1.0;
    if (tmi_.LOCNPT >= 1) {
      doc_free(tmi_, {"The basis accepted a step of 1 including 2nd order "
                      "terms."});
    }
  }
  if (passes_ == 0) {
    if (tmi_.LOCNPT >= 1) {
      doc_free(tmi_, {"At the end of Check2ndOrder with original basis. "
                      "ThetaBest=", best_theta});
    }
    // Only a limit tighter than the linear one matters. With StepMax_Column 0.4, a best_theta of
    // 0.25 shortens StepTest to 0.25 and drops the critical column, which is no longer reached; a
    // best_theta of 1 changes nothing.
    if (best_theta < tim_.StepMax_Column) {
      tim_.StepTest = best_theta;
      tim_.Critical_Column = 0;
    }
  } else {
    if (tmi_.LOCNPT >= 1) {
      doc_free(tmi_, {"At the end of Check2ndOrder after basis changes. "
                      "ThetaBest=", best_theta});
    }
    // A floor, so that basis changes already made are not followed by a vanishing limit from this
    // check.
    best_theta = std::max(best_theta, 1e-5);
    // The exchanges changed which columns are superbasic, so the direction is gathered again in
    // the present Rgfr order.
    for (int32_t k = 1; k <= tim_.NumSup; ++k) f_.Dir(k) = t_(f_.Rgfr(k));
    tim_.NumNzUpCol = tim_.NumRow;
    double maxup = 0.0;
    for (int32_t i = 1; i <= tim_.NumRow; ++i) {
      // The row list becomes 1 to NumRow, so that maxstep looks at each basic row instead of the
      // last entering column's pattern.
      f_.HelpI(i) = i;
      maxup = std::max(maxup, std::fabs(t_(f_.Rwcl(i))));
    }
    tim_.Max_UpCol = maxup;
    maxstep(tmi_, f_.XSol, 1, 1, 1);
    // The linear limit is now that of the new basis. If it is 0.9 and best_theta is 0.6, the step
    // becomes 0.6; if it is 0.3 and StepTest was 1, the step becomes 0.3.
    if (tim_.StepMax_Column > best_theta) {
      tim_.StepTest = best_theta;
      tim_.Critical_Column = 0;
    } else if (tim_.StepMax_Column < tim_.StepTest) {
      tim_.StepTest = std::min(tim_.StepMax_Column, 1.0);
      // A zero step keeps the column that blocks it, so that the line
      // search does not step past its bound and the driver takes it out.
      if (tim_.StepMax_Column != 0.0) tim_.Critical_Column = 0;
    }
  }
  tim_.Incoming_Column = 0;
}

}  // namespace

void check2ndorder(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // A step of at most 0.1 is left as it is, without the cost of a trial evaluation.
  if (tim.StepMax_Column <= 0.1 || tmi.TRACECNS != 0) return;
  const bool timed = tmi.LOCNPT >= 1;
  const double t0 = timed ? tvclck(tmi) : 0.0;
  SecondOrderCheck check(tmi);
  check.run();
  if (timed) {
    ++tmi.CallCount[kCntCheck2ndOrd];
    tmi.TimeAcc[kTmCheck2ndOrd] += tvclck(tmi) - t0;
  }
}

// Finds where xs + b th + a th^2 first leaves [lo, hi], assuming that xs starts inside. The sign
// of b gives the bound approached first, and the slope at theta_max tells whether the path turns
// back within the range. theta_new stays at kNoCrossing when no bound is met.
void solveqpmod(Talvex_Model_Info& tmi, double theta_max, double xs,
                double hi, double a, double b, double& theta_new, double lo,
                int32_t col) {
  theta_new = kNoCrossing;
  if (tmi.LOCNPT >= 5) {
    doc_free(tmi, {"SolveQPMod: Icol=", col, " A=", a, " B=", b});
  }
  const auto at = [&](double th) { return xs + b * th + a * th * th; };
  // Roots in the form that avoids cancellation.
  const auto hi_root = [&] {
    // Both terms of the denominator are positive for b > 0, and a = 0 needs no special case. With
    // xs = 0, hi = 3, b = 2, a = 1 it gives 6 / (2 + 4) = 1.
    return -2.0 * (xs - hi) / (b + std::sqrt(b * b - 4.0 * a * (xs - hi)));
  };
  const auto lo_root = [&] {
    return -2.0 * (xs - lo) / (b - std::sqrt(b * b - 4.0 * a * (xs - lo)));
  };
  // This root is not compared with theta_max, so the caller has to do so.
  if (b == 0.0) {
    if (a > 0.0) {
      theta_new = std::sqrt((hi - xs) / a);
    } else if (a < 0.0) {
      theta_new = std::sqrt((lo - xs) / a);
    }
    return;
  }
  const double slope_end = 2.0 * a * theta_max + b;
  if (b > 0.0) {
    // The path rises over the whole range, so testing its end point is enough.
    if (slope_end >= 0.0) {
      if (at(theta_max) > hi) theta_new = hi_root();
      return;
    }
    // Here a is negative, since the slope fell from b > 0 to below zero, so the division is
    // defined. If the peak stays under hi, the path may still fall through lo: xs = 1, b = 1, a =
    // -1, hi = 2, lo = 0 peaks at 1.25 and meets lo at about 1.618.
    const double turn = -b / (2.0 * a);
    if (at(turn) >= hi) {
      theta_new = hi_root();
    } else if (at(theta_max) < lo) {
      theta_new = (-b - std::sqrt(b * b - 4.0 * a * (xs - lo))) / (2.0 * a);
    }
    return;
  }
  // The mirror case: the path falls first, so lo is tested before hi, and a turn inside the range
  // implies a > 0.
  if (slope_end <= 0.0) {
    if (at(theta_max) < lo) theta_new = lo_root();
    return;
  }
  const double turn = -b / (2.0 * a);
  if (at(turn) <= lo) {
    theta_new = lo_root();
  } else if (at(theta_max) > hi) {
    theta_new = (std::sqrt(b * b - 4.0 * a * (xs - hi)) - b) / (2.0 * a);
  }
}

}  // namespace talvex
