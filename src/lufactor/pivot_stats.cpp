// The pivot size test and the statistics of the bump factorization, with
// the test that decides the switch to the semi-dense phase.
#include <algorithm>
#include <cmath>

#include "lufactor/bump_steps.h"
#include "lufactor/bump_trace.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Enters the chosen pivot in the statistics and tests its size. The pivot is passed by reference
// because one that is too small is replaced; t1 and t2 are optional timers, and null means there
// is none to correct.
void test_pivot(Talvex_Model_Info& tmi, BumpState& bs, double umax,
                double& pivot, double* t1, double* t2) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.LOINVL >= 3) {
    const double t0 = tvclck(tmi);
    doc_fmt(tmi,
            "('Piv no.',I8,' Row=',I8,' Col=',I8,' and Pivot=',1p,e20.10,"
            "' M=',i11,' Cc=',I8,' Rc=',I8)",
            {bs.Piv_Indx, bs.Piv_Row, bs.Piv_Col, pivot, bs.MarkBest,
             bs.Len_Piv_Col, bs.Len_Piv_Row});
    // The time spent on printing is taken out of the caller's timers and kept in Trace_Time, so
    // tracing does not distort the measured phases.
    const double d = tvclck(tmi) - t0;
    bs.Trace_Time += d;
    if (t1 != nullptr) *t1 -= d;
    if (t2 != nullptr) *t2 -= d;
  }
  // Added before any return, so singular pivots count here too. semidense_test relies on the
  // growth of this sum.
  bs.Markowitz_sum += bs.MarkBest;
  // A consistency check for dump runs: neither the pivot row nor the pivot column may still have
  // pending elements at this point.
  if (bs.Dump_Pivot && !bs.Semi_Dense) {
    const int32_t mrex = tmi.IIN_F->Mrex(bs.Piv_Row);
    const int32_t mcex = tmi.IIN_F->Mcex(bs.Piv_Col);
    if (mrex != 0 || mcex != 0) {
      doc_free(tmi, {"IIN_F%Mrex(", bs.Piv_Row, ")=", mrex,
                     " and IIN_F%Mcex(", bs.Piv_Col, ")=", mcex});
      tvsyse(tmi, 88105, true);
      return;
    }
  }
  // The pivot itself is left out of both lengths.
  bs.Acc_NonPiv_Cols += bs.Len_Piv_Row - 1;
  bs.Acc_NonPiv_Rows += bs.Len_Piv_Col - 1;
  const double apiv = std::fabs(pivot);
  if (apiv < tmi.RTPIVA) {
    if (tmi.LOINVL >= 1) {
      doc_fmt(tmi, "('Pivot too small. Pivot=',1p,e15.8,' and Pivmin=',e15.8)",
              {pivot, tmi.RTPIVA});
    }
    bs.Sing_Flag = true;
    // The value 1.0 keeps later divisions by the pivot defined. The return below leaves Min_Pivot
    // and Max_UFac unchanged, so they describe accepted pivots only.
    pivot = 1.0;
    tim.Num_Sing += 1;
    return;
  }
  tim.Min_Pivot = std::min(tim.Min_Pivot, apiv);
  tim.Max_UFac = std::max(tim.Max_UFac, umax / apiv);
  // Once set, the flag is not tested again, so the message below appears once, while Max_UFac goes
  // on being updated above.
  if (tim.Large_Ufac != 0) return;
  // The limit scales with the model: a MaxJacLastScaling of 2 allows ratios up to 2.2e15.
  if (tim.Max_UFac > 1.1e15 * tim.MaxJacLastScaling) {
    tim.Large_Ufac = 1;
    if (tmi.LOINVL >= 1) {
      doc_free(tmi, {"Large_Ufac set to .true. in Test_Pivot. Umax=", umax,
                     " and Pivot=", apiv});
    }
  }
}

namespace {

// Elements left in the active submatrix of the bump.
int64_t elements_left(const Talvex_Model_Info& tmi) {
  const Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_Internal_Inversion& iin = *tmi.IIN;
  // Starts from the initial elements plus fill and subtracts what has gone to U and to L since the
  // bump began: 1000 + 200 - 300 - 250 leaves 650. The terms are widened first, so the sum cannot
  // overflow 32 bits.
  return static_cast<int64_t>(iin.Bump_Nz) + iin.RowFill -
         (static_cast<int64_t>(luf.U_triafirst) - luf.U_elefirst) -
         (static_cast<int64_t>(luf.LFileUsed) - luf.LFileIni);
}

// Progress lines of the bump (LOINVL >= 2).
void progress_print(Talvex_Model_Info& tmi, BumpState& bs) {
  const int32_t rowfill = tmi.IIN->RowFill;
  const int64_t left = elements_left(tmi);
  float per_col = 0.0f;
  float density = 0.0f;
  // Without rows left both figures stay 0 instead of dividing by zero. Otherwise 650 elements in
  // 50 rows give 13 per column and a density of 26 percent.
  if (bs.Rowlft >= 1) {
    per_col = static_cast<float>(left) / static_cast<float>(bs.Rowlft);
    density = per_col * 100.0f / static_cast<float>(bs.Rowlft);
  }
  const double now = tvclck(tmi);
  const double dt = now - bs.Last_Print_Time;
  bs.Last_Print_Time = now;
  double per_fill = 0.0;
  double per_rows = 0.0;
  double per_mark = 0.0;
  // Rates need progress since the last print: without a new pivot the division by the index
  // difference would fail. Fill and Markowitz sum may stand still even with new pivots, so their
  // divisors are held at 1 or more.
  if (bs.Piv_Indx > bs.Last_Print_Indx) {
    per_fill = dt * 10000.0 / std::max(1, rowfill - bs.Last_Print_Fill);
    per_rows = dt * 1000.0 / (bs.Piv_Indx - bs.Last_Print_Indx);
    per_mark = dt * 10000.0 /
               static_cast<double>(std::max<int64_t>(
                   1, bs.Markowitz_sum - bs.Last_Print_Mark));
    // The baselines for fill and Markowitz sum move only when rates were computed; those for time
    // and index move on each call.
    bs.Last_Print_Fill = rowfill;
    bs.Last_Print_Mark = bs.Markowitz_sum;
  }
  const int32_t n = tmi.TIM->NumRow;
  const int64_t half = (static_cast<int64_t>(n) + bs.Piv_Indx) / 2;
  // The next print comes halfway to the end, but at most LFIST1 and at least LFIST2 pivots ahead,
  // the latter winning. For 10000 rows, LFIST1 = 1000 and LFIST2 = 100, index 2000 gives 3000, and
  // index 9900 gives 10000 because the halfway point 9950 is too near.
  const int64_t next =
      std::max(std::min(half, static_cast<int64_t>(bs.Piv_Indx) + tmi.LFIST1),
               static_cast<int64_t>(bs.Piv_Indx) + tmi.LFIST2);
  bs.Next_Print_Indx = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
  bs.Last_Print_Indx = bs.Piv_Indx;
  doc_fmt2(tmi,
           "('Rows processed:',i10,' and left:',i10,' Max. Markowitz:',i12)",
           {bs.Piv_Indx - tmi.LUF->NumTria - 1, bs.Rowlft, tmi.IIN->MarkHigh});
  doc_fmt(tmi, "('Element fill:',i12,' and left:',i12,' Per column      :',f10.1)",
          {rowfill, left, per_col});
  doc_fmt(tmi,
          "('Density:',f8.3,'% Time:',f10.3,' and time per 1000 rows:',f10.3)",
          {density, now - bs.Bump_Start_Time, per_rows});
  doc_fmt(tmi, "('Time per 10000 fill:',f10.3,' and per 10000 Mcount:',f10.3)",
          {per_fill, per_mark});
}

// The lines of the totals.
void totals_print(Talvex_Model_Info& tmi, BumpState& bs, bool final) {
  // The partial figures are differences from the Fold fields, so this has to run before
  // inversion_statistics moves those fields forward.
  if (tmi.LFIST1 <= 1 || tmi.LFIST2 <= 1) {
    doc_fmt(tmi,
            "('Part.: Scanned cols',i10,' Rows',i10,' Rescans',i10,' 2*P',i10,"
            "' Clmx',i10)",
            {bs.Num_Scan_Col - bs.Fold_Scan_Col,
             bs.Num_Scan_Row - bs.Fold_Scan_Row,
             bs.Num_Rescan - bs.Fold_Rescan, 0, bs.Num_Clmx - bs.Fold_Clmx});
  }
  doc_fmt(tmi,
          "('Total: Scanned cols',i10,' Rows',i10,' Rescans',i10,' 2*P',i10,"
          "' Clmx',i10)",
          {bs.Num_Scan_Col, bs.Num_Scan_Row, bs.Num_Rescan, 0, bs.Num_Clmx});
  doc_fmt(tmi,
          "('Elemt: Scanned cols',i14,' Rows',i14,' Rescans',i14,' 2*P',i14,"
          "' Clmx',i14)",
          {bs.Ele_Scan_Col, bs.Ele_Scan_Row, bs.Ele_Rescan, int64_t{0},
           bs.Ele_Clmx});
  doc_fmt(tmi,
          "('Extracted/Merged non-pivot elements by Column:',i14,"
          "' and by Row:',i14,' Total',i14)",
          {bs.Extr_By_Col, bs.Extr_By_Row, bs.Extr_By_Col + bs.Extr_By_Row});
  doc_fmt(tmi, "('of which executed in parallel by Column:',i14)",
          {bs.Extr_Par_Col});
  doc_fmt(tmi, "('do. with only Column structure:',i14,' or Row Str:',i14)",
          {bs.Col_Struct_Work, bs.Row_Struct_Work});
  doc_fmt(tmi, "('Markowitz revisions:',i10,' of which in Test_Mcount:',i10)",
          {bs.Num_Revise, bs.Num_Revise_Test});
  doc_fmt(tmi,
          "('Content of M-lists. Cols',i10,' and Rows',i10,' out of',i10)",
          {bs.Count_Mark_Col, bs.Count_Mark_Row, bs.Rowlft});
  // Count_Gen_Calls is printed beside the pivot counts but left out of the total, as it counts
  // calls and not pivots.
  const int64_t total = static_cast<int64_t>(bs.Count_RC1) + bs.Count_CC1 +
                        bs.Count_2by2 + bs.Count_RC2 + bs.Count_CC2 +
                        bs.Count_Gen + bs.Count_Dense;
  doc_fmt(tmi,
          "('Pivots: RC1',I8,' CC1',I8,' RC2*CC2',I8,' RC2',I8,' CC2',I8,"
          "' Gen',I8,' (calls',I8,') Dense',I6,'. Total',I8)",
          {bs.Count_RC1, bs.Count_CC1, bs.Count_2by2, bs.Count_RC2,
           bs.Count_CC2, bs.Count_Gen, bs.Count_Gen_Calls, bs.Count_Dense,
           total});
  doc_fmt(tmi, "('Markowitz: Current:',i10,' Max:',i10,' Sum',i16)",
          {bs.MarkBest, tmi.IIN->MarkHigh, bs.Markowitz_sum});
  // The sum stays 0 while all pivots are singletons, so the divisor is held at 1 or more.
  const double msum = static_cast<double>(std::max<int64_t>(1, bs.Markowitz_sum));
  const float extr =
      static_cast<float>(static_cast<double>(bs.Extr_By_Col + bs.Extr_By_Row) /
                         msum);
  const float scan = static_cast<float>(
      static_cast<double>(bs.Ele_Scan_Col + bs.Ele_Scan_Row + bs.Ele_Rescan) /
      msum);
  doc_fmt(tmi, "('Extracted/Merged per Markowitz_sum:',f10.3)", {extr});
  doc_fmt(tmi, "('Scanned elements per Markowitz_sum:',f10.3)", {scan});
  if (!final || tmi.LOINVL < 2) return;
  doc_free2(tmi, {"Statistics for General_Pivot"});
  doc_free(tmi, {"Count_ClmaxOK     =", bs.Count_ClmaxOK});
  doc_free(tmi, {"Count_RlmaxOK     =", bs.Count_RlmaxOK});
  doc_free(tmi, {"Count_CountExtRow =", bs.Count_CountExtRow});
  doc_free(tmi, {"Count_CountExtCol =", bs.Count_CountExtCol});
  doc_free(tmi, {"Count_ExtractCol  =", bs.Count_ExtractCol});
  doc_free(tmi, {"Count_AcceptCol   =", bs.Count_AcceptCol});
}

// The semi-dense test: the switch is due when the Markowitz counts of the
// recent pivots and the rescans of the lazy counts are both large at two
// consecutive checks.
void semidense_test(Talvex_Model_Info& tmi, BumpState& bs) {
  // Checks are at least 100 pivots apart, and further apart in large models: 1048576 rows give
  // 1024.
  const int32_t period = std::max(100, tmi.TIM->NumRow / 1024);
  if (!(bs.Piv_Indx >= static_cast<int64_t>(bs.Last_Check_Indx) + period &&
        !bs.Semi_Dense)) {
    return;
  }
  const int32_t dp = bs.Piv_Indx - bs.Last_Check_Indx;
  const int64_t dm = bs.Markowitz_sum - bs.Last_Check_Mark;
  const int64_t dr = bs.Ele_Rescan - bs.Last_Check_Rescan;
  // LFMARK x dP in 32 bits as the counts are kept; the rest in 64 bits.
  const int64_t lfmark_p = static_cast<int32_t>(
      static_cast<uint32_t>(tmi.LFMARK) * static_cast<uint32_t>(dp));
  // Both conditions look at the pivots since the last check. With LFMARK 50, LFRSCN 2 and 100
  // pivots, the Markowitz sum must have grown by more than 5000; if it grew by 6000, more than
  // 12000 elements must have been rescanned.
  const bool holds = lfmark_p < dm && static_cast<int64_t>(tmi.LFRSCN) * dm < dr;
  // pre_switch still holds the result of the previous check here, so it must be read before it is
  // overwritten below. One failed check clears it, and two new successes in a row are then needed.
  if (bs.pre_switch && holds) {
    bs.Switch_Indx = bs.Piv_Indx;
    if (tmi.LOINVL >= 1) doc_free(tmi, {"Turning switch on. Indx=", bs.Piv_Indx});
  }
  bs.pre_switch = holds;
  if (holds && tmi.LOINVL >= 1) {
    doc_free(tmi, {"Turning pre_switch on. Indx=", bs.Piv_Indx});
  }
  // The next check measures from here, whatever the result was.
  bs.Last_Check_Indx = bs.Piv_Indx;
  bs.Last_Check_Mark = bs.Markowitz_sum;
  bs.Last_Check_Rescan = bs.Ele_Rescan;
}

}  // namespace

// Handles the regular call during the bump and the closing call. A final call prints at most and
// returns early, without folding the counters or testing for the semi-dense switch.
void inversion_statistics(Talvex_Model_Info& tmi, BumpState& bs, bool final) {
  bool printed = false;
  if (tmi.LOINVL > 1) {
    // The second condition makes the progress lines appear after the last pivot even if the next
    // planned print lies further ahead.
    const bool due =
        bs.Piv_Indx >= bs.Next_Print_Indx || bs.Piv_Indx > tmi.TIM->NumRow;
    if (due) {
      progress_print(tmi, bs);
      printed = true;
    }
    if (final) {
      totals_print(tmi, bs, true);
      return;
    }
  } else if (final) {
    return;
  }
  // The counters run as totals; the partial counts are what they gained
  // since the last fold, which starts a new partial count.
  if (tmi.LOINVL >= 4 || printed) totals_print(tmi, bs, false);
  bs.Fold_Scan_Col = bs.Num_Scan_Col;
  bs.Fold_Scan_Row = bs.Num_Scan_Row;
  bs.Fold_Rescan = bs.Num_Rescan;
  bs.Fold_Clmx = bs.Num_Clmx;
  // Runs on every call that is not final, whatever the print level, so the choice of phase does
  // not depend on how much is printed.
  semidense_test(tmi, bs);
}

void final_stats(Talvex_Model_Info& tmi, BumpState& bs) {
  // Called before the level test because it checks LOINVL itself.
  inversion_statistics(tmi, bs, true);
  if (tmi.LOINVL < 1) return;
  const Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_Internal_Inversion& iin = *tmi.IIN;
  const int64_t initial = iin.Bump_Nz;
  // Counts the elements now in U and L, the same two differences that elements_left subtracts.
  const int64_t fin = (static_cast<int64_t>(luf.U_triafirst) - luf.U_elefirst) +
                      (static_cast<int64_t>(luf.LFileUsed) - luf.LFileIni);
  // An empty start would divide by zero and reports 0 instead. From 1000 to 1300 elements the fill
  // is 30 percent.
  const float fill_pct =
      initial == 0 ? 0.0f
                   : static_cast<float>(fin - initial) * 100.0f /
                         static_cast<float>(initial);
  // Markowitz work per element of fill; without fill it is reported as 0.
  const float per_fill =
      iin.RowFill < 1 ? 0.0f
                      : static_cast<float>(bs.Markowitz_sum) /
                            static_cast<float>(iin.RowFill);
  doc_fmt2(tmi, "('End of Factor_Bump: Total number of rows in block:',i8)",
           {bs.Bump_Rows});
  doc_fmt(tmi,
          "('Elements: Initial:',i10,' Final:',i10,' and Fill',i10,'=',f6.1,"
          "'%')",
          {initial, fin, iin.RowFill, fill_pct});
  doc_fmt(tmi, "('Markowitz: Max:',i10,' and Sum:',I16,' = ',F10.1,' * Fill')",
          {tmi.IIN->MarkHigh, bs.Markowitz_sum, per_fill});
  doc_fmt(tmi,
          "('Compressions: Row struct:',i8,' and Col struct:',i8,"
          "' Singularities:',i8)",
          {bs.Num_Comp_Rows, bs.Num_Comp_Cols, tmi.TIM->Num_Sing});
  doc_fmt(tmi, "('Compressions: Row ele:',i14,' and Col ele:',i14)",
          {bs.Ele_Comp_Rows, bs.Ele_Comp_Cols});
  doc_fmt(tmi, "('Movements   : Row ele:',i14,' and Col ele:',i14)",
          {bs.Ele_Top_Rows, bs.Ele_Top_Cols});
  // The row figure includes rescans, so it can exceed the scanned rows shown in the totals.
  doc_fmt(tmi, "('Number of scanned Columns',i10,' and rows',i10)",
          {bs.Num_Scan_Col, bs.Num_Scan_Row + bs.Num_Rescan});
  doc_fmt(tmi, "('Accumulated of non-pivot columns',i14,' and rows',i14)",
          {bs.Acc_NonPiv_Cols, bs.Acc_NonPiv_Rows});
  doc_fmt(tmi,
          "('Number of compressions of uncomp. rows',i10,' with',i14,"
          "' elements.')",
          {bs.Num_Merge_Rows, bs.Ele_Merge_Rows});
  doc_fmt(tmi,
          "('Number of compressions of uncomp. cols',i10,' with',i14,"
          "' elements.')",
          {bs.Num_Merge_Cols, bs.Ele_Merge_Cols});
  doc_fmt(tmi, "('Number of L-elements in blocks',i14)", {bs.L_In_Blocks});
  doc_fmt(tmi, "('Number of U-elements in blocks',i14)", {bs.U_In_Blocks});
  doc_fmt(tmi, "('Time in Factor_Bump:',f8.3,' Seconds')",
          {tvclck(tmi) - bs.Bump_Start_Time});
}

}  // namespace talvex
