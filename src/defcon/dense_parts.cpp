// Removal of dense parts: definitions are flagged in decreasing order of the
// fill their elimination creates, while a running estimate of the weighted
// cost of the eliminated Jacobian decides when to stop.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "defcon/control.h"
#include "defcon/control_internal.h"
#include "defcon/defcon_state.h"
#include "heap/heap.h"
#include "utilities/clock.h"
#include "utilities/output.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kSyserrFillIncorrect = 99833;

}  // namespace

void DefconState::removedenseparts() {
  Talvex_Preproc_Info& tpi = *tmi_.TPI;
  Talvex_Preproc_Info_F& pf = *tmi_.TPI_F;
  const int32_t nd = tpi.NumDef;
  const double start = tmi_.LODEFC >= 2 ? tvclck(tmi_) : 0.0;

  // The block stays as it is until the call ends.
  const DefinitionItems items(tmi_);
  if (!items.ok()) return;

  // 1.
  clear_int(tmi_, pf.PrevCol);
  clear_int(tmi_, pf.Pattern);
  for (int32_t k = 1; k <= nd; ++k) pf.DefRemoved(k) = 0;
  tpi.NumRemoved = 0;
  double CCNzEst = CCNz;
  double NzObjEst = tmi_.RVNZW * CCNz - 2.0 * nd;
  LimFill = 2 * int64_t{LimLevel} * LimLevel;
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"RemoveDenseParts: NumDef=", nd, " NumConCol=", tpi.NumConCol,
                    " NumConRow=", tpi.NumConRow, " CCNz=", CCNz,
                    " NzObjEst=", NzObjEst, " NzObjIni=", NzObjIni});
    doc_free(tmi_, {"Forced continue until MaxFill less than LimFill=", LimFill});
  }

  // 2. The fills, once per run; later passes keep the compacted ones.
  if (FillInitPending) {
    FillInitPending = false;
    for (int32_t k = 1; k <= nd; ++k) {
      pf.NzRow(k) = fill_count(k, true);
      pf.NzCol(k) = fill_count(k, false);
      pf.Fill(k) = int64_t{pf.NzRow(k)} * pf.NzCol(k);
    }
  }

  // 3.
  for (int32_t k = 1; k <= nd; ++k) pf.Heap2Indx(k) = pf.Indx2Heap(k) = k;
  tpi.HeapSize = nd;
  for (int32_t s = nd / 2; s >= 1; --s) heapladjust(tmi_, s);

  const IView& help = tmi_.TUM_F->HelpI;
  // New fill of each definition the last search finished other than the
  // start, its NzRow (rows) or NzCol recounted; the heap follows.
  auto update = [&](bool rows) {
    const int32_t n = tpi.NumDefSeen;
    for (int32_t m = 2; m <= n; ++m) help(m) = finished_definition(tmi_, m);
    for (int32_t m = 2; m <= n; ++m) {
      const int32_t d = help(m);
      help(m) = 0;
      if (rows) {
        pf.NzRow(d) = fill_count(d, true);
      } else {
        pf.NzCol(d) = fill_count(d, false);
      }
      const int64_t old_fill = pf.Fill(d);
      pf.Fill(d) = int64_t{pf.NzRow(d)} * pf.NzCol(d);
      if (pf.Fill(d) < old_fill) {
        heapladjust(tmi_, pf.Indx2Heap(d));
      } else if (pf.Fill(d) > old_fill) {
        heaplgrow(tmi_, d);
      }
    }
  };

  int64_t MaxFill = 0, MaxMaxFill = 0;
  std::string_view reason = "empty heap";
  while (tpi.HeapSize >= 1) {
    // 4. The largest fill goes.
    const int32_t k = pf.Heap2Indx(1);
    if (pf.Fill(k) != int64_t{pf.NzRow(k)} * pf.NzCol(k)) {
      doc_free(tmi_, {"Fill is incorrect. Fill=", pf.Fill(k), " NzRow=", pf.NzRow(k),
                      " NzCol=", pf.NzCol(k)});
      tvsyse(tmi_, kSyserrFillIncorrect, true);
      return;
    }
    MaxFill = pf.Fill(k);
    pf.DefRemoved(k) = 1;
    tpi.NumRemoved += 1;
    pf.NzRow(k) = pf.NzCol(k) = 0;
    heaplremovetop(tmi_);

    // 5a. The definitions depending on k gain k's row as a control row.
    tpi.NumIndx = 0;
    tpi.NumDefSeen = 0;
    controlcoldfs(tmi_, k, true, pf.DefRemoved);
    update(true);
    // 5b. Those k depends on gain its column as a control column.
    tpi.NumIndx = 0;
    tpi.NumDefSeen = 0;
    controlrowdfsl(tmi_, k, pf.DefRemoved);
    controldetail::clear_seen_marks(tmi_);
    update(false);
    if (tmi_.StopLevel > 0) return;

    // 6. The running estimate of the control block and the cost.
    int32_t col_def = 0, col_con = 0, row_def = 0, row_con = 0, row_tot = 0;
    countdefcol(pf.Order2Col(tpi.LastFulCol + k), col_def, col_con);
    countdefrow(pf.Order2Row(tpi.LastFulRow + k), row_def, row_con, row_tot);
    const double DefEle = static_cast<double>(col_con) + row_con + 1;
    MaxMaxFill = std::max(MaxMaxFill, MaxFill);
    const float CCSize = static_cast<float>(tpi.NumConCol) * static_cast<float>(tpi.NumConRow);
    const double F = static_cast<double>(MaxFill);
    const double CCNew = std::max(
        2.0 * std::max({static_cast<double>(tpi.NumConCol),
                        static_cast<double>(tpi.NumConRow), F}),
        CCNzEst);
    // An empty control block gives 0 / 0: the floor then holds.
    double Overlapfactor = 1.0 - F / static_cast<double>(CCSize);
    if (!(Overlapfactor >= 0.1)) Overlapfactor = 0.1;
    const double CCold = std::max((CCNew - F) / Overlapfactor, 0.75 * CCNew);
    const double FillEst = CCNzEst - CCold;
    CCNzEst = CCold + DefEle;
    const double DNzObj = (DefEle - FillEst) * tmi_.RVNZW + 2.0;
    NzObjEst += DNzObj;
    tpi.NumConCol += 1;
    tpi.NumConRow += 1;
    if (tmi_.LODEFC >= 2) {
      doc_free(tmi_, {"Removed", k, " MaxFill=", MaxFill, " MaxMaxFill=", MaxMaxFill,
                      " DefEle=", DefEle, " CCSize=", static_cast<double>(CCSize)});
      doc_free(tmi_, {"  CCNew=", CCNew, " Overlapfactor=", Overlapfactor,
                      " CCold=", CCold, " FillEst=", FillEst});
      doc_free(tmi_, {"  CCNzEst=", CCNzEst, " DNzObj=", DNzObj, " NzObjEst=",
                      NzObjEst, " Time=", tvclck(tmi_) - start});
    }

    // 7. The stop rules, in this order; a large fill always goes on.
    const int64_t M = MaxMaxFill, L = LimFill;
    if (MaxFill <= std::min(M / 2, L)) {
      if (0.25 * NzObjIni > NzObjEst) {
        reason = "quarter";
        break;
      }
      if (MaxFill <= std::min(M / 3, L)) {
        if (0.5 * NzObjIni > NzObjEst) {
          reason = "half";
          break;
        }
        if (MaxFill < std::min(M / 20, L) && FillOverflow != 0) {
          reason = "re-estimate";
          break;
        }
        if (NumDefMin + tpi.NumRemoved > nd) {
          reason = "too few definitions";
          break;
        }
      }
    }
    reason = "empty heap";
  }

  // 8.
  if (tmi_.LODEFC >= 2) {
    doc_free(tmi_, {"RemoveDenseParts ended by the rule: ", reason});
  }
  if (tmi_.LODEFC >= 1) {
    doc_free(tmi_, {"RemoveDenseParts: NumDef=", nd, " NumRemoved=", tpi.NumRemoved});
  }
}

}  // namespace talvex
