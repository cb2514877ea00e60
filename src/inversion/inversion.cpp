// The inversion driver: carries out the basis change that InvertMode asks
// for by an LU update or a fresh factorization (with a fresh Jacobian, a
// rescale where due and the growth tests), and runs the loop of large-pivot
// basis changes.
#include "inversion/inversion.h"

#include <algorithm>
#include <cstdint>

#include "constr/constr.h"
#include "inversion/inversion_internal.h"
#include "invutil/basis_change.h"
#include "invutil/colcopy.h"
#include "invutil/growth.h"
#include "invutil/invutil.h"
#include "invutil/selfchecks.h"
#include "utilities/output.h"
#include "lufactor/lufactor.h"
#include "redhess/redhess.h"
#include "scalemodel/scalemodel.h"
#include "utilities/run_stats.h"
#include "updtinv/updtinv.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/listing.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// clang-format off
const char* const invert_text[kNumInvertActions + 1] = {
    "",
    "Inv_Reinvert", "Inv_InSB_Sp ", "Upd_InSB_Sp ", "Inv_BCOK_Np ",
    "Upd_BCOK_Sp ", "Inv_InLrg   ", "Upd_BCOK_Ex ", "Upd_BCOK_Np ",
    "Upd_InSB_Np ", "Inv_Skip    ", "Inv_BCLrg   ", "Upd_BCLrg   ",
    "Inv_InLrgX  ", "Inv_SlackIn ", "Upd_InOK    "};
//  code:                                        0      1      2      3      4      5      6      7      8      9      10     11     12     13     14     15
const bool inv_update[kNumInvertActions + 1]  = {false, false, false, true,  false, true,  false, true,  true,  true,  false, true,  true,  false, false, true};
// Indexed by the action code, so entry 0 is a filler. True are 2, 3, 6, 9 and 13, and none of them
// is true in inv_baschok, so the two tables never claim the same action.
const bool inv_sbin[kNumInvertActions + 1]    = {false, false, true,  true,  false, false, true,  false, false, true,  false, false, false, true,  false, false};
// True are 4, 5, 7 and 8. Codes 14 and 15 are in neither table, nor are the plain factorizations 1
// and 10 and the loop actions 11 and 12.
const bool inv_baschok[kNumInvertActions + 1] = {false, false, false, false, true,  true,  false, true,  true,  false, false, false, false, false, false, false};
// clang-format on

const char* invert_name(int32_t mode) {
  // The range test comes before the table access, so a corrupt mode in a trace line reads no
  // memory outside the table. Mode 0 gives "Unknown" too, not the empty entry 0.
  return mode >= 1 && mode <= kNumInvertActions ? invert_text[mode] : "Unknown";
}

namespace {

constexpr int32_t kCnsSingular = 14;  // IntStat of a singular square system

// What a pass of the driver does next.
enum class Next {
  kUpdateDecision,  // try the update, else factorize
  kNewPass,         // the request was replaced: dispatch again
  kEnd,             // end processing
  kReturn,          // stop level or a fatal error: return at once
};

// One object lives for one call of inversion and holds what must survive from pass to pass. A pass
// goes from dispatch, which picks the change, to update_decision, which updates or factorizes, and
// to end_processing, which ends the call or asks for another pass. The methods talk to each other
// through InvertMode, the two column numbers and the flags in the model records, so a step that
// leaves these inconsistent misleads the next one.
class InversionDriver {
 public:
  explicit InversionDriver(Talvex_Model_Info& tmi)
      : tmi_(tmi), tim_(*tmi.TIM) {}
  void run();

 private:
  Next dispatch();
  Next large_pivot_step();
  Next update_decision();
  Next refactorize();
  bool fresh_jacobian();
  bool end_processing();  // true: the call returns
  void status_listing();
  void trace_mode_change() {
    if (tmi_.LOINVL > 0)
      doc_fmt(tmi_, "('InvertMode is changed to ',A)",
              {invert_name(tim_.InvertMode)});
  }
  bool stopped() const { return tmi_.StopLevel != 0; }
  // The factorization just made replaced singular columns by slacks and the
  // loop factorizes the repaired basis again, so its factors are not kept:
  // a first basis always goes back, and a bump's replaced columns still
  // have their U entries in the rows pivoted before them.
  bool factorized_again() const {
    // With FirstBasis off, Num_Sing 3 and Num_SingTria 3 give false, as the singular columns were
    // all counted in Num_SingTria; Num_Sing 4 with Num_SingTria 3 gives true. The answer has to
    // agree with the two places in refactorize that go round the loop for singular columns.
    return tim_.Num_Sing > 0 &&
           (tim_.FirstBasis != 0 || tim_.Num_Sing > tim_.Num_SingTria);
  }

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  // Set and read only at LOINVL > 0; otherwise it stays 0 and no time is reported.
  double start_ = 0.0;
  bool first_bclrg_ = false;  // the first pass of Inv_BCLrg is running
  // Set by refactorize when slacks came in, NewBasis was on or a growth test asked for a repeat.
  // Whoever runs defineincoming clears it.
  bool redo_incoming_ = false;
  // The verdict of the last growth test: nonzero asks for another factorization and also makes the
  // tests due on the next round of the loop in refactorize.
  int32_t repeat_ = 0;
};

void InversionDriver::run() {
  Talvex_Internal_Model& tim = tim_;
  if (tmi_.LOINVL > 0) start_ = tvclck(tmi_);
  tim.CritIndx_Super = 0;
  // Latched at entry because InvertMode changes during the loop. While it is on, dispatch skips
  // the search and update_decision refuses an update, so the loop starts from fresh factors.
  first_bclrg_ = tim.InvertMode == kInvBCLrg;
  tim.Update_Done = 0;
  tmi_.NaN_Flag = 0;
  // Without a basis there is nothing to exchange columns in, so the request is given up and the
  // pass becomes a plain factorization. Inv_BCLrg is exempt because its first pass factorizes
  // anyway.
  if (tim.InvertMode != kInvBCLrg && tim.NoBasis != 0) {
    drop_request(tmi_);
  }
  // Carried into refactorize, where a nonzero NewBasis makes the growth tests due.
  tim.NewBasis = tim.NoBasis;
  tim.NumLargePiv = 0;
  tim.Inv_BCLrg_Fail = 0;
  // The scans of findmaxpivot resume from this position. It is reset once per call and not per
  // step, so successive steps of the loop do not start at the same columns again.
  tim.FindMaxIndx = 0;

  // A large-pivot call takes several passes: factorize, then search, update, search, update, until
  // the search finds nothing. Other actions end after one pass, or two when the choice gave the
  // request up.
  for (;;) {
    if (tmi_.LOINVL > 0) {
      doc_free(tmi_, {""});
      doc_fmt(
          tmi_,
          "('Call of Inversion with InvertMode=',A,' LSINVN=',L2,' "
          "Updated=',L2)",
          {invert_name(tim.InvertMode), tmi_.LSINVN != 0, tim.Updated != 0});
    }
    Next next = dispatch();
    if (next == Next::kReturn) return;
    // InvertMode is Inv_Reinvert by now, so the next dispatch goes straight to the factorization
    // and does not come back here.
    if (next == Next::kNewPass) continue;
    if (next == Next::kUpdateDecision) {
      if (tmi_.LOINVL > 4) status_listing();
      next = update_decision();
      if (next == Next::kReturn) return;
    }
    // False means another pass. It is also reached directly from dispatch when the large-pivot
    // loop has ended; InvertMode is then Inv_Reinvert, which makes it return true.
    if (end_processing()) return;
  }
}

Next InversionDriver::dispatch() {
  Talvex_Internal_Model& tim = tim_;
  const int32_t mode = tim.InvertMode;
  // The actions here need no choice of columns. Inv_BCLrg is among them only in its first pass;
  // afterwards first_bclrg_ is off and the same code leads to the search below.
  if (mode < 1 || mode > kNumInvertActions || mode == kInvReinvert ||
      mode == kInvSkip || (mode == kInvBCLrg && first_bclrg_))
    return Next::kUpdateDecision;
  if (mode == kInvBCLrg || mode == kUpdBCLrg) return large_pivot_step();
  // Both outcomes that go on have left the request consistent: a recorded change is in the basis
  // lists already, and the factors only have to follow it.
  switch (choose_basis_change(tmi_)) {
    case ChoiceResult::kRecorded:
      return Next::kUpdateDecision;
    case ChoiceResult::kGivenUp:
      return Next::kNewPass;
    case ChoiceResult::kFatal:
      break;
  }
  return Next::kReturn;
}

// One step of the large-pivot loop: look for the best exchange and make it.
Next InversionDriver::large_pivot_step() {
  Talvex_Internal_Model& tim = tim_;
  // The flag can still be on here only after the first pass of Inv_BCLrg, since end_processing
  // returns early then; in later passes it does this work itself. It must come before the search,
  // which reads the list of superbasics.
  if (redo_incoming_) {
    defineincoming(tmi_);
    redo_incoming_ = false;
  }
  double pivot = 0.0;
  bool numeric_prob = false;
  {
    const bool timed = tmi_.LOCNPT > 0;
    const double t0 = timed ? tvclck(tmi_) : 0.0;
    findmaxpivot(tmi_, pivot, numeric_prob);
    if (timed) {
      ++tmi_.CallCount[kCntFindMaxPiv];
      tmi_.TimeAcc[kTmFindMaxPiv] += tvclck(tmi_) - t0;
    }
  }
  if (stopped()) return Next::kReturn;
  if (tmi_.LOINVL > 0)
    doc_free(tmi_, {"After FindMaxPivot: Pivot=", pivot,
                    " and NumericProb=", numeric_prob});

  // Tested before numeric_prob and the pivot, as neither means much once a NaN has been met.
  if (tmi_.NaN_Flag != 0) {
    // No exchange has been made in this call, so the NaN does not come from accumulated LU updates
    // and another factorization would bring nothing new. Setting Inv_Reinvert makes end_processing
    // finish the call.
    if (tim.NumLargePiv < 1) {
      if (tmi_.LOINVL > 0)
        doc_free(tmi_, {"Numerical problems with NaN in FindMaxPivot "
                        "immediately after re-inversion. Exit"});
      tim.Inv_BCLrg_Fail = 1;
      tim.InvertMode = kInvReinvert;
      return Next::kEnd;
    }
    if (tmi_.LOINVL > 0)
      doc_free(
          tmi_,
          {"Numerical problems with NaN in FindMaxPivot. Redo inversion."});
    // After some exchanges the factors may have degraded, so they are rebuilt and the loop goes
    // on. LSINVN = 1 keeps refactorize from evaluating the Jacobian again. The search has left
    // Incoming_Column at 0, which is why update_decision factorizes although the action permits an
    // update.
    tmi_.NaN_Flag = 0;
    tim.Rhes_Age = 0;
    tim.InvertMode = kUpdBCLrg;
    tmi_.LSINVN = 1;
    return Next::kUpdateDecision;
  }

  bool ended = false;
  if (numeric_prob) {
    // The table permits an update for this code as well; it is the cleared Incoming_Column that
    // sends update_decision to refactorize. Should the loop end below, this code also lets
    // was_bclrg report a failure when no exchange was made.
    tim.InvertMode = kInvBCLrg;
    tim.Critical_Column = 0;
    tim.Incoming_Column = 0;
    tim.Rhes_Age = 0;
    // The relative tolerance is raised first, the absolute one only when the relative one is at
    // its cap. The call gives up when both are high.
    if (tim.Tol_Piv_Rel > 0.89) {
      if (tmi_.RTPIVA >= 1e-10) {
        if (tmi_.LOINVL > 0)
          doc_fmt(tmi_,
                  "('Numerical problems in FindMaxPiv - But all pivot "
                  "tolerance are at largest values')",
                  {});
        ended = true;
      }
      // Doubles up to the first value of at least 1e-10: from 1e-11 it goes through 2e-11, 4e-11
      // and 8e-11 to 1.6e-10. As the test above ran before the raise, the new tolerance still gets
      // its factorization; the next numerical problem ends the loop.
      while (tmi_.RTPIVA < 1e-10) {
        tmi_.RTPIVA *= 2.0;
        if (tmi_.LOINVL > 0)
          doc_fmt(tmi_,
                  "('Numerical problems in FindMaxPiv - Absolute pivot "
                  "tolerance increased to',1p,e12.4)",
                  {tmi_.RTPIVA});
      }
    } else {
      // A start of 0.1 gives 0.2, 0.4, 0.8 and then 0.9, which is above the 0.89 tested before, so
      // the climb takes a bounded number of factorizations.
      tim.Tol_Piv_Rel = std::min(2.0 * tim.Tol_Piv_Rel, 0.9);
      if (tmi_.LOINVL > 0)
        doc_fmt(tmi_,
                "('Numerical problems in FindMaxPiv - Relative pivot "
                "tolerance increased to',1p,e12.4)",
                {tim.Tol_Piv_Rel});
    }
    if (!ended) {
      tim.Piv_Countdown = 25;
      return Next::kUpdateDecision;
    }
  }

  // The clock is asked only when there is a change to make. A time-out is then treated like a
  // search that found nothing, so the basis stays as it is and the loop closes in the normal way.
  const bool time_up = !ended && pivot > tmi_.RVIPIV && tvrslm(tmi_);
  if (!ended && pivot > tmi_.RVIPIV && !time_up) {
    // The search masks slack rows and skips slack superbasics, so a slack in the pair means the
    // lists are inconsistent. This is a fatal error, raised before anything is recorded.
    if (tim.Incoming_Column > tim.NumCol || tim.Critical_Column > tim.NumCol) {
      doc_free(tmi_,
               {"Basis change from FindMaxPivot involves a slack variable."});
      doc_free(tmi_, {"Incoming_Column=", tim.Incoming_Column,
                      " and Critical_Column=", tim.Critical_Column});
      tvsyse(tmi_, 23210, true);
      return Next::kReturn;
    }
    ++tim.NumLargePiv;
    recordbasischange(tmi_, tim.Incoming_Column, tim.Critical_Column);
    if (stopped()) return Next::kReturn;
    // The leaving column takes over the list position of the one that entered, so the list of
    // superbasics keeps its length and its other positions.
    tmi_.TIM_F->Rgfr(tim.CritIndx_Super) = tim.Critical_Column;
    tmi_.Pivot_Last = pivot;
    tim.Cnt_BCLrg = 0;
    // Keeps the loop alive: update_decision may try an LU update with the new pair, and
    // end_processing sees a loop action and asks for another pass.
    tim.InvertMode = kUpdBCLrg;
    tim.In_BCLrg = 1;
    trace_change(tmi_, pivot);
    return Next::kUpdateDecision;
  }

  // No change with a large enough pivot: the loop ends.
  if (time_up && tmi_.LOINVL > 0)
    doc_free(tmi_, {"Time limit in FindMaxPivot loop."});
  // Must be read before InvertMode is overwritten. It is true when the search right after a
  // factorization under Inv_BCLrg came up empty.
  const bool was_bclrg = tim.InvertMode == kInvBCLrg;
  tim.Cnt_ItrReinv = 0;
  tim.Critical_Column = 0;
  tim.Incoming_Column = 0;
  tim.InvertMode = kInvReinvert;
  tim.BCLrg_End = 1;
  tim.In_BCLrg = 0;
  // Exchanges already made count as success even if the loop was stopped by the time limit or the
  // tolerances. Failure is reported only if there were none.
  if (tim.NumLargePiv > 0) {
    tim.BCLrg_Done = 1;
    tim.Sup_Init = 0;
  } else if (was_bclrg) {
    tim.Inv_BCLrg_Fail = 1;
  }
  return Next::kEnd;
}

Next InversionDriver::update_decision() {
  Talvex_Internal_Model& tim = tim_;
  const int32_t mode = tim.InvertMode;
  // Update_No asks for one factorization and is used up by it. findmaxpivot sets it, for instance,
  // when a pivot above 1e10 is too extreme for an update.
  const bool allowed = !first_bclrg_ && mode >= 1 &&
                       mode <= kNumInvertActions && inv_update[mode] &&
                       tim.Update_No == 0 && tim.NoBasis == 0;
  if (!allowed) {
    tim.Update_No = 0;
    return refactorize();
  }
  // No column is entering, as after a numerical problem in the search, so there is nothing to
  // update with.
  if (tim.Incoming_Column < 1) {
    if (tmi_.LOINVL >= 2)
      doc_free(tmi_, {"Update aborted - no incoming column."});
    return refactorize();
  }
  // Refused when there is no room or the factors have become too dense. The change is recorded
  // already, so factorizing the new basis gives the same result at a higher cost.
  if (!lu_update_space(tmi_)) {
    if (tmi_.LOINVL > 0) {
      doc_free(tmi_, {"Update aborted - Basis too dense (or relative pivot "
                      "tolerance was just updated)."});
      if (tmi_.LOINVL >= 2) {
        const Talvex_LUFactor& luf = *tmi_.LUF;
        doc_fmt(tmi_,
                "('LFileIni=',I10,' LFileUsed=',i10,' and Size(Lmat)=',I10)",
                {luf.LFileIni, luf.LFileUsed, luf.Lmat.Length});
        doc_fmt(tmi_,
                "('U_numini=',I10,' U_numele=',i10,' and size(Amat)=',I10)",
                {luf.U_numini, luf.U_numele, tim.AUrmat.Length});
        doc_fmt(tmi_, "('Cnt_InvUpd=',I10,' LFNUPD=',i10,' and NumRow=',I10)",
                {tim.Cnt_InvUpd, tmi_.LFNUPD, tim.NumRow});
      }
    }
    if (stopped()) return Next::kReturn;
    return refactorize();
  }
  int32_t fail = 0;
  {
    const double t0 = tmi_.LOINVL > 0 ? tvclck(tmi_) : 0.0;
    update_inverse(tmi_, tim.Incoming_Column, tim.Critical_Column, fail);
    if (tmi_.LOINVL > 0)
      doc_fmt(tmi_, "('Time in Update_Inverse:',f8.3,' Seconds')",
              {tvclck(tmi_) - t0});
  }
  if (stopped()) return Next::kReturn;
  tim.Update_Done = fail == 0;
  if (fail != 0) {
    if (tmi_.LOINVL > 0)
      doc_free(tmi_, {"Inversion failure in Update_Inverse"});
    // The factors no longer match the recorded basis. The flag stays on until refactorize reaches
    // lufactor, so a return from fresh_jacobian before that leaves the model marked as having no
    // basis.
    tim.NoBasis = 1;
    // Counting goes first, because taking the change back may replace InvertMode with Inv_Reinvert
    // and the count is meant for the request as it was refused.
    note_refused_change(tmi_);
    take_back_refused_change(tmi_);
    // These codes are not dispatched again in this call, since the factorization follows at once.
    // They tell the caller which action was carried out in the end.
    if (tim.InvertMode == kUpdBCOKNp) tim.InvertMode = kUpdBCOKSp;
    if (tim.InvertMode == kUpdInSBNp) tim.InvertMode = kInvInSBSp;
    return refactorize();
  }
  if (tmi_.TEST_UPDATE != 0) {
    test_lufactor(tmi_);
    if (stopped()) return Next::kReturn;
  }
  return Next::kEnd;
}

// A fresh Jacobian at the point, and a rescale where one is due. False when
// the call must return.
bool InversionDriver::fresh_jacobian() {
  Talvex_Internal_Model& tim = tim_;
  {
    const double t0 = tmi_.LOINVL > 0 ? tvclck(tmi_) : 0.0;
    deriv_int(tmi_);
    if (tmi_.LOINVL > 0)
      doc_fmt(tmi_, "('Time in Deriv_Int:',f8.3,' Seconds')",
              {tvclck(tmi_) - t0});
  }
  // TestLarge_Done ends the call like a stop level does, before factors are built from the new
  // values.
  if (stopped() || tmi_.TUM->TestLarge_Done != 0) return false;
  if (tmi_.Opt_Phase > 1) {
    dobject_int(tmi_);
    if (stopped() || tmi_.TUM->TestLarge_Done != 0) return false;
  }
  // The priced row, the row multipliers and the reduced gradients were formed with the old
  // Jacobian, so their marks are cleared to keep later steps from reusing them.
  tim.Cnt_X1Row = 0;
  tim.UpdtWeightDefined = 0;
  tim.Rgin_Defined = 0;
  if (tmi_.Scale_Off == 0 && tim.In_OneDim == 0 && tim.In_LP == 0 &&
      tim.In_Check2nd == 0 && tim.In_Tighten == 0) {
    if (tmi_.LOSCAL > 1) {
      doc_free(tmi_, {"Scaling? Lkscal=", tmi_.RescaleCount, " Lfscal=",
                      tmi_.LFSCAL, " Test=", tmi_.RescaleCount >= tmi_.LFSCAL});
      doc_free(tmi_, {"Scaling? MaxJacLastEval=", tim.MaxJacLastEval,
                      " MaxJacLastScaling=", tim.MaxJacLastScaling, " Test=",
                      tim.MaxJacLastEval >= 128.0 * tim.MaxJacLastScaling});
    }
    // Counted before the test: with LFSCAL at 20, a count of 19 becomes 20 and the rescale is due.
    // Growth of the Jacobian makes it due earlier: with MaxJacLastScaling at 2, a largest element
    // above 256 is enough.
    ++tmi_.RescaleCount;
    if (tmi_.LFSCAL <= tmi_.RescaleCount ||
        tim.MaxJacLastEval > 128.0 * tim.MaxJacLastScaling ||
        tim.InvertMode == kInvBCLrg) {
      // The factors are rebuilt right after, so the scaling may overwrite
      // their values.
      tmi_.Refactor_Pending = 1;
      scalemodel(tmi_);
      tmi_.Refactor_Pending = 0;
      if (stopped()) return false;
      docolacc(tmi_);
    }
  }
  // Marks the Jacobian as current; refactorize skips this method while the flag is on.
  tmi_.LSINVN = 1;
  return true;
}

// Factorizes until the basis is nonsingular and passes the growth tests, or until the time limit
// or a special mode cuts the loop short. The column copy is then built once, from the last
// factors. The basis may come out different from the one requested, as lufactor can put slacks in
// place of singular columns; NewBasis and redo_incoming_ carry that news.
Next InversionDriver::refactorize() {
  Talvex_Internal_Model& tim = tim_;
  if (tmi_.LSINVN == 0 && tim.In_LP == 0 && tim.In_SQP == 0 &&
      tim.In_Check2nd == 0) {
    if (!fresh_jacobian()) return Next::kReturn;
  }
  tim.Cnt_InvUpd = 0;
  ++tmi_.Counts.factorizations;
  tim.Rgin_Defined = 0;
  repeat_ = 0;
  tim.Growth_Limit_Changes = 10;
  // Set while the basis repaired by slacks is factorized once more for the
  // column copy; its growth tests have been run already.
  bool refactor_repaired = false;

  for (;;) {
    // Cleared on each round so that the value tested after the loop tells about the last
    // factorization alone.
    tim.NoBasis = 0;
    lufactor(tmi_);
    if (stopped() || tmi_.IntStat == kCnsSingular) return Next::kReturn;
    tim.Updated = 0;
    // The first factorization is normally kept whatever the clock says, because LU_TimeCheck is
    // turned on before each repeat. A time-out leaves the loop with the factors just made, and the
    // column copy is still built from them.
    if (tim.LU_TimeCheck != 0 && tvrslm(tmi_)) {
      if (tmi_.LOINVL > 0) doc_free(tmi_, {"Time limit in LULoop."});
      break;
    }
    if (tmi_.TEST_LUFACTOR != 0) {
      if (tim.Num_Sing > 0 && tim.In_OneDim != 0) {
        if (tmi_.LOINVL > 0)
          doc_free(tmi_, {"Test of inversion bypassed. Inversion failure and "
                          "In_OneDim true."});
      } else if (!factorized_again()) {
        lueqb(tmi_);
        if (stopped()) return Next::kReturn;
      }
    }
    // The slacks that replaced singular columns changed the basis: NewBasis
    // stays on, so the caller rebuilds its nonbasic list; testing again
    // would clear it, as this factorization has no singular pivot left.
    if (refactor_repaired && tim.Num_Sing == 0) break;
    refactor_repaired = false;
    if (tim.Num_Sing > 0 || tim.NewBasis != 0) {
      redo_incoming_ = true;
      // end_processing updates the reduced Hessian only when this value is 2, so a changed basis
      // keeps it from updating across more than the one recorded exchange.
      tim.SQP_Mtd = 3;
      if (tim.InvertMode == kUpdInSBSp) {
        if (tmi_.LOINVL > 0)
          doc_free(tmi_, {"LUFactor changed basis: Turn degeneracy off"});
        turnoff_degeneracy(tmi_);
      }
      // Goes round at once, without growth tests, since these factors are dropped. The slacks are
      // in the basis now, so the next round factorizes the repaired one.
      if (tim.FirstBasis != 0 && tim.Num_Sing > 0) {
        if (tmi_.LOINVL > 0)
          doc_free(tmi_, {"FirstBasis is singular. Redo LuFactor before "
                          "testing L and U."});
        tim.LU_TimeCheck = 1;
        continue;
      }
    }
    // The growth tests cost extra solves, so a routine factorization with moderate U entries skips
    // them and leaves the loop here.
    const bool due = tim.Num_Sing > 0 || tim.NewBasis != 0 ||
                     tim.FirstBasis != 0 || repeat_ != 0 ||
                     tim.Max_UFac >= 1e15;
    if (!due) break;
    // During a line search no repeat is made. Extreme growth instead asks for a rescale and
    // returns with NoBasis on, leaving the caller to deal with it.
    if (tim.In_OneDim != 0) {
      if (tim.Max_UFac >= 1e15) {
        request_scaling(tmi_);
        tim.NoBasis = 1;
        tim.LU_TimeCheck = 0;
        return Next::kEnd;
      }
      break;
    }
    if (tmi_.LSSQRS != 0 || tmi_.TRACECNS != 0 || tim.AttemptCNS != 0) break;
    if (tmi_.LOINVL > 0) {
      if (tim.Num_Sing > 0)
        doc_free(tmi_, {"Checking L and U because Num_Sing > 0"});
      if (tim.NewBasis != 0)
        doc_free(tmi_, {"Checking L and U because NewBasis is on"});
      if (repeat_ != 0)
        doc_free(tmi_, {"Checking L and U because Repeat is on"});
      if (tim.FirstBasis != 0)
        doc_free(tmi_, {"Checking L and U because firstBasis is on"});
    }
    // Kept on while there are singular columns, so the caller still learns that the basis was
    // changed by slacks.
    if (tim.Num_Sing == 0) {
      tim.NewBasis = 0;
      tim.FirstBasis = 0;
    }
    // The L test runs only if U passed, as one failure is enough for a repeat.
    u_growth_factor(tmi_, repeat_);
    if (stopped()) return Next::kReturn;
    if (repeat_ == 0) {
      l_growth_factor(tmi_, repeat_);
      if (stopped()) return Next::kReturn;
    }
    if (repeat_ == 0) {
      // With Num_Sing 2 and Num_SingTria 2 the factors are kept; with Num_Sing 3 and Num_SingTria
      // 2 one column gave way in the bump and another round is needed.
      if (tim.Num_Sing <= tim.Num_SingTria) break;
      // The growth tests cleared the list of the bump columns that gave way
      // to slacks, which the column copy needs to strip their U entries:
      // factorize the repaired basis once more instead.
      if (tmi_.LOINVL > 0)
        doc_free(tmi_, {"Singular columns replaced by slacks. Redo LuFactor."});
      tim.LU_TimeCheck = 1;
      refactor_repaired = true;
      continue;
    }
    // A growth test failed. repeat_ stays nonzero, so the next factorization is tested again even
    // if nothing else makes it due.
    tim.LU_TimeCheck = 1;
    request_scaling(tmi_);
  }

  tim.LU_TimeCheck = 0;
  if (tim.NoBasis == 0) {
    // Still nonzero when the loop was left after a failed test without a new one, as at the time
    // limit.
    if (repeat_ != 0) redo_incoming_ = true;
    docolacc(tmi_);
    // The column copy strips the U entries of the columns the bump found
    // singular, so it needs Num_Sing before it is cleared.
    createcolumnu(tmi_);
    if (stopped()) return Next::kReturn;
    tim.Num_Sing = 0;
    if (tmi_.LKDUMM > 0) {
      update_test(tmi_);
      if (stopped()) return Next::kReturn;
    }
  }
  return Next::kEnd;
}

bool InversionDriver::end_processing() {
  Talvex_Internal_Model& tim = tim_;
  // Only the factors were wanted from this pass. InvertMode is still Inv_BCLrg, and with the flag
  // off the next dispatch starts the search.
  if (first_bclrg_) {
    first_bclrg_ = false;
    return false;
  }
  const int32_t mode = tim.InvertMode;
  if (mode != kInvBCLrg && mode != kUpdBCLrg) {
    tim.FirstBasis = 0;
    // A call that improved the basis takes one off the count of bad bases, which stops at 0.
    if (tim.NumLargePiv > 0) {
      tim.Cnt_BadBasis = std::max(0, tim.Cnt_BadBasis - 1);
      tim.QDiag = 0.0;
      if (tmi_.LOINVL > 0)
        doc_free(tmi_, {"Number of basis changes with large pivot=",
                        tim.NumLargePiv});
    }
    if (tmi_.LOINVL > 0) {
      doc_fmt(tmi_, "('Time in Inversion:',f8.3,' Seconds')",
              {tvclck(tmi_) - start_});
      if (tmi_.LOINVL > 3) {
        ps_int(tmi_, tmi_.TIM_F->Rwcl, "TIM_F%Rwcl", tim.NumRow);
        status_listing();
      }
    }
    return true;
  }
  if (tmi_.LOINVL > 0)
    doc_free(tmi_, {"Inv_BCLrg/Upd_BCLrg: Basis was improved. Try again. "
                    "RedoIncoming=",
                    redo_incoming_});
  // Has to precede the reduced Hessian step, which works on the list of superbasics.
  if (redo_incoming_) {
    defineincoming(tmi_);
    redo_incoming_ = false;
  }
  if (tim.Src_Mode == 5 && tim.SQP_Mtd == 2) {
    if (tmi_.LOINVL > 0 || tmi_.LORHES > 0)
      doc_free(tmi_, {"Consider Updating Reduced Hessian. CritIndx_Super=",
                      tim.CritIndx_Super, ", NumSup=", tim.NumSup,
                      " and Rhes_Age=", tim.Rhes_Age});
    // The limit is a third of NumSup, at most 30: 60 superbasics give 20 and 300 give 30. A
    // younger matrix holds too little to be worth updating and restarts as a diagonal. An age
    // reset to 0 by the search falls under the limit once NumSup is at least 3.
    if (tim.Rhes_Age < std::min(tim.NumSup / 3, 30)) {
      if (tmi_.LOINVL > 0 || tmi_.LORHES > 0)
        doc_free(tmi_, {"Rhes update skipped. Initialized to Diagonal"});
      tim.ESize_Rhes = 0;
      tim.Rhes_Age = 0;
      tim.HesIsDiag = 1;
    } else {
      // Tells the update about the single exchange just made. It is cleared before the stop test,
      // so the count does not leak out of a failed update.
      tim.Cnt_BasChng = 1;
      if (tmi_.LOINVL > 0 || tmi_.LORHES > 0)
        doc_free(tmi_, {"Rhes will be updated."});
      rhes_update_std(tmi_, true);
      tim.Cnt_BasChng = 0;
      if (stopped()) return true;
    }
  }
  return false;
}

void InversionDriver::status_listing() {
  ps_int_name(tmi_, tmi_.TIM_F->Basc, "TIM_F%Basc", tim_.TotCol,
              kBasisStatusNames, 0, 4);
}

}  // namespace

// The driver is a local object, so nothing but the model records passes from one call to the next.
void inversion(Talvex_Model_Info& tmi) { InversionDriver(tmi).run(); }

}  // namespace talvex
