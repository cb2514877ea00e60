// The defined-variable detection: the block search, the pruning loop with
// its residual, growth, fill and path stages, and the sizes the internal
// model is built with.
#include "defcon/defcon.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "defcon/defcon_state.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Real work vectors by user row, for the whole call.
constexpr RvecMember kRowVectors[] = {tpi::RowSize, tpi::OldGres, tpi::GresExp,
                                      tpi::GresNew};
// 4-byte work arrays by definition, over the pruning loop (with Fill and
// DefRemoved).
constexpr IntMember kDefArrays[] = {tpi::NzRow,     tpi::NzCol,  tpi::Indx2Heap,
                                    tpi::Heap2Indx, tpi::Level,  tpi::PathIndx,
                                    tpi::MaxStack,  tpi::PrevCol};

}  // namespace

void defcon(Talvex_Model_Info& tmi) {
  DefconState state(tmi);
  state.run();
}

DefconState::DefconState(Talvex_Model_Info& tmi) : tmi_(tmi) {}

void DefconState::run() {
  start();
  if (tmi_.StopLevel > 0) return;
  finddefblock();
  if (tmi_.StopLevel > 0) return;
  timing("FindDefBlock");
  finish();
}

void DefconState::timing(std::string_view step, std::string_view label,
                         std::optional<FmtArg> value) {
  if (tmi_.LODEFC < 1) return;
  const double now = tvclck(tmi_);
  const double seconds = now - time_mark_;
  if (!value) {
    doc_fmt(tmi_, "('Time in ',A,':',F8.3,' Seconds')", {step, seconds});
  } else if (value->kind() == FmtArg::Kind::kLogical) {
    doc_fmt(tmi_, "('Time in ',A,':',F8.3,' Seconds',A,L2)",
            {step, seconds, label, *value});
  } else {
    doc_fmt(tmi_, "('Time in ',A,':',F8.3,' Seconds',A,I8)",
            {step, seconds, label, *value});
  }
  time_mark_ = now;
}

void DefconState::start() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  Talvex_User_Model& tum = *tmi_.TUM;
  if (tmi_.LODEFC >= 1) {
    start_time_ = tvclck(tmi_);
    time_mark_ = start_time_;
  }
  tpi.NumDef = 0;
  tpi.LastDefRow = tum.NumCon - tpi.NumPostRow;
  tpi.LastDefCol = tum.NumVar - tpi.NumPostCol;
  tpi.NumDefRow = tpi.LastDefRow - tpi.NumPreRow;
  tpi.NumDefCol = tpi.LastDefCol - tpi.NumPreCol;

  const int32_t m = tum.NumCon;
  for (RvecMember v : kRowVectors) allocate_rvec(tmi_, v, m);
  // The control columns of one pulled definition: at most every column of
  // the full model.
  allocate_int(tmi_, tpi::UCols, std::max(m, tpi.NumDefCol));
  if (tmi_.StopLevel > 0) return;

  // The start point is the last accepted one until a computed point is.
  cps_rvec(tmi_, tum.Gres, tpi.OldGres, m);
  cps_rvec(tmi_, tum.Xusr, tum.XBase, tum.NumVar);
  inirowsize();
  OldSinf = intsinf();

  // A square system keeps its equations unless the search is forced.
  if (tmi_.TIM->AttemptCNS != 0) tmi_.NODEFC = tmi_.FORDEFC != 0 ? 0 : 1;
  const int32_t rows = tpi.LastDefRow - tpi.NumPenRow - tpi.NumPreRow;
  const int32_t cols = tpi.LastDefCol - tpi.NumPenCol - tpi.NumPreCol;
  NumDefMin = std::max(5, std::min(rows, cols) / 10);
}

void DefconState::reset_counts() {
  NumNzIv = NumNzDv = NumNzCvB = NumNzCCB = NumNzIC = NumNzCCA = NumNzCvA = 0;
  DnsColIv = DnsColDV = DnsColCvB = DnsColCvA = 1;
}

void DefconState::finish() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  if (tpi.NumDef < NumDefMin || tmi_.NODEFC != 0) {
    clearnumdef();
  } else {
    defsizes();
  }

  // Per-definition vectors, of the length the block has now; removals
  // only lower NumDef.
  const int32_t n = tpi.NumDef;
  for (IntMember a : kDefArrays) allocate_int(tmi_, a, n);
  allocate_lint(tmi_, tpi::Fill, n);
  allocate_log(tmi_, tpi::DefRemoved, n);
  if (tmi_.StopLevel > 0) return;
  Talvex_Preproc_Info_F& f = *tmi_.TPI_F;
  clear_int(tmi_, f.NzCol);
  clear_int(tmi_, f.NzRow);
  define_log(tmi_, f.DefRemoved, 0);
  tpi.NumRemoved = 0;
  FirstPass = true;
  LongPathsPending = true;
  GrowthDone = false;
  FillInitPending = true;

  while (pass()) {
  }
  if (tmi_.StopLevel > 0) return;

  free_vectors();
  roworcolupdt();
  if (tmi_.StopLevel > 0) return;
  timing("RowOrColUpdt");
  definelinearity();
  if (tmi_.StopLevel > 0) return;
  timing("DefineLinearity");
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"NumLinRow=", tpi.NumLinRow, " NumLinCol=", tpi.NumLinCol});
    doc_free(tmi_, {"NumNzIv=", NumNzIv, " NumNzDv=", NumNzDv, " NumNzCvB=",
                    NumNzCvB, " NumNzCCB=", NumNzCCB, " NumNzIC=", NumNzIC,
                    " NumNzCCA=", NumNzCCA, " NumNzCvA=", NumNzCvA});
    doc_free(tmi_, {"DnsColIv=", DnsColIv, " DnsColDV=", DnsColDV,
                    " DnsColCvB=", DnsColCvB, " DnsColCvA=", DnsColCvA});
  }
  if (!final_sizes()) return;

  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"NumDefNL=", tpi.NumDefNL, " out of NumDef=", tpi.NumDef});
  }
  if (tmi_.LODEFC >= 4) {
    const Talvex_Preproc_Info_F& pf = *tmi_.TPI_F;
    doc_free(tmi_, {"Data at the end of DefCon:"});
    pv_int(tmi_, pf.Order2Row, "TPI%Order2Row");
    pv_int(tmi_, pf.Row2Order, "TPI%Row2Order");
    pv_int(tmi_, pf.Order2Col, "TPI%Order2Col");
    pv_int(tmi_, pf.Col2Order, "TPI%Col2Order");
    pv_inti(tmi_, tmi_.TUM_F->ConRowNo, "TUM%ConRowNo");
    pv_inti(tmi_, tmi_.TIM_F->ConRowIndx, "TIM%ConRowIndx");
    pv_inti(tmi_, tmi_.TUM_F->ConColNo, "TUM%ConColNo");
    pv_inti(tmi_, tmi_.TIM_F->ConColIndx, "TIM%ConColIndx");
  }
  deallocate_int(tmi_, tpi::DefCols, false);
  deallocate_int(tmi_, tpi::DefRows, false);
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"Total time in DefCon:", tvclck(tmi_) - start_time_});
  }
}

bool DefconState::pass() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  // a. Fresh counts for the block of this pass.
  reset_counts();
  RemoveDefs = false;
  // b, c. Levels and the layout of the defined columns.
  if (tpi.NumDef > 0) {
    FindDefOrder();
    if (tmi_.StopLevel > 0) return false;
    timing("FindDefOrder");
  }
  PermuteDefCols();
  if (tmi_.StopLevel > 0) return false;
  timing("PermuteDefCols");

  // d, e. Residuals, on the first pass only.
  if (FirstPass && !residual_stage()) return false;
  if (tpi.NumRemoved > 0)
    return next_pass(0, "large residuals.", "ComputeDefinedVariables");

  // f. Growth factors, once.
  if (!GrowthDone) {
    defgrowthfactor();
    if (tmi_.StopLevel > 0) return false;
    timing("DefGrowthFactor");
    if (tpi.NumRemoved > 0) {
      GrowthDone = true;
      return next_pass(0, "large growth factors.", "DefGrowthFactor");
    }
  }

  // g. Controls and the fill estimate: the loop ends once the fill is
  // acceptable.
  if (tmi_.LODEFC >= 4) {
    const Talvex_User_Model_F& u = *tmi_.TUM_F;
    pv_int(tmi_, u.Stcl, "TUM%Stcl");
    pv_int(tmi_, u.Rnum, "TUM%Rnum");
    pv_int(tmi_, u.Cnum, "TUM%Cnum");
    pv_int(tmi_, u.Stlr, "TUM%Stlr");
    pv_int(tmi_, u.Rcnu, "TUM%Rcnu");
  }
  findcontrols();
  if (tmi_.StopLevel > 0) return false;
  timing("FindControls");
  determinefill();
  if (tmi_.StopLevel > 0) return false;
  timing("DetermineFill");
  GrowthDone = RemoveDefs;
  if (!RemoveDefs) return false;

  // h. Long evaluation paths, once.
  if (LongPathsPending) {
    removelongpaths();
    if (tmi_.StopLevel > 0) return false;
    timing("RemoveLongPaths");
    if (tpi.NumRemoved > 0) {
      LongPathsPending = false;
      return next_pass(1, "long paths.");
    }
  }

  // i. Dense parts, on every pass until the fill is acceptable.
  removedenseparts();
  if (tmi_.StopLevel > 0) return false;
  timing("RemoveDenseParts");
  LongPathsPending = false;
  return next_pass(1, "large fill.");
}

bool DefconState::next_pass(int32_t ControlsBuilt, std::string_view Reason,
                            std::string_view stage) {
  if (!stage.empty() && tmi_.LODEFC >= 1) {
    doc_fmt(tmi_, "(A,' removes',I8,' defined variables with ',A)",
            {stage, tmi_.TPI->NumRemoved, Reason});
  }
  doremove(ControlsBuilt, Reason);
  FirstPass = false;
  return true;
}

bool DefconState::residual_stage() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  backtrackeq2();
  if (tmi_.StopLevel > 0) return false;
  timing("BackTrackEQ2");
  define_log(tmi_, tmi_.TPI_F->DefRemoved, 0);
  bool accepted = false;
  computedefinedvariables(accepted);
  if (tmi_.StopLevel > 0) return false;
  timing("ComputeDefinedVariables", " Accepted=", accepted);
  if (accepted) return true;

  // Push flagged definitions: try the point without them, then take back
  // those that the pull can keep.
  definedvariablepush();
  if (tmi_.StopLevel > 0) return false;
  timing("DefinedVariablePush", " NumRemoved=", tpi.NumRemoved);
  if (tpi.NumRemoved != 0) {
    computedefinedvariables(accepted);
    if (tmi_.StopLevel > 0) return false;
    timing("ComputeDefinedVariables", " Accepted=", accepted);
    if (accepted) {
      if (tpi.NumRemoved <= 0) return true;
      const int32_t flagged = tpi.NumRemoved;
      definedvariablepull();
      if (tmi_.StopLevel > 0) return false;
      timing("DefinedVariablePull", " NumRemoved=", tpi.NumRemoved);
      if (tpi.NumRemoved == flagged) return true;
      computedefinedvariables(accepted);
      if (tmi_.StopLevel > 0) return false;
      timing("ComputeDefinedVariables", " Accepted=", accepted);
      if (accepted) return true;
    }
  }
  RemoveInf();
  return tmi_.StopLevel == 0;
}

bool DefconState::final_sizes() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  Talvex_Internal_Model& tim = *tmi_.TIM;
  const int32_t n = tpi.NumDef;
  // The internal Jacobian is sized in 4 bytes: a larger count is a request
  // the memory cannot meet, never a wrapped size.
  auto set_nz = [&](int64_t nz) {
    if (nz <= std::numeric_limits<int32_t>::max()) {
      tim.NumNz = static_cast<int32_t>(nz);
      return true;
    }
    insufficientmemory(tmi_, "DefCon", "TIM%Jace", kRequestAllocate, nz,
                       kLimitExceeded);
    return false;
  };
  if (n == 0) {
    tpi.NumDefNL = 0;
    tpi.NumDCLevels = 0;
    deallocate_int(tmi_, tpi::DCStLevel, false);
    tim.DnsCol = std::max({DnsColCvB, DnsColIv, DnsColDV});
    return set_nz(NumNzCvB + NumNzIv + NumNzDv);
  }
  tvnmsg(tmi_, 3210, 0.0, 0.0, n, 0, true, true);
  if (tpi.CountByCol != 0) {
    tim.DnsCol = std::max(DnsColCvA, DnsColIv);
    if (!set_nz(NumNzCvA + NumNzIv)) return false;
  } else if (tpi.CountByRow != 0) {
    tim.DnsCol = tmi_.TUM->NumCon - tpi.NumPreRow - tpi.NumPostRow - n;
    if (!set_nz(NumNzCCA + NumNzIC)) return false;
  } else {
    doc_free(tmi_, {"**** Sizes have not been counted in DefCon."});
    tvsyse(tmi_, kSyserrSizesNotCounted, true);
    return false;
  }
  // The definitions up to the last nonlinear defined column need the
  // Def/Post rows; with nonlinear post-triangular rows all of them do.
  if (tpi.NumPostDP > 0) {
    tpi.NumDefNL = n;
  } else {
    const IView o2c = tmi_.TPI_F->Order2Col;
    const IView vari = tmi_.TUM_F->Vari;
    int32_t last = 0;
    for (int32_t i = n; i >= 1 && last == 0; --i)
      if (vari(o2c(tpi.LastFulCol + i)) != 0) last = i;
    tpi.NumDefNL = last;
  }
  return true;
}

void DefconState::free_vectors() {
  deallocate_int(tmi_, tpi::UCols, true);
  for (RvecMember v : kRowVectors) deallocate_rvec(tmi_, v, true);
  deallocate_lint(tmi_, tpi::Fill, true);
  deallocate_log(tmi_, tpi::DefRemoved, true);
  for (IntMember a : kDefArrays) deallocate_int(tmi_, a, true);
}

}  // namespace talvex
