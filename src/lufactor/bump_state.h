// The state of one bump factorization that the bump driver and every
// service it calls (count and Markowitz lists, element moves, space and
// compression, elimination steps, dense phases, statistics, self-checks)
// read and write. One object lives on the stack of the bump driver for the
// length of one bump; the storage itself stays in the model records.
#pragma once

#include <cstdint>

namespace talvex {

struct BumpState {
  // ---- pivot position and current pivot
  int32_t Piv_Indx = 0;  // position of the next pivot; Piv_Indx..NumRow active
  int32_t Rowlft = 0;    // rows not yet pivoted, NumRow - Piv_Indx + 1
  int32_t Piv_Row = 0;   // row of the current pivot
  int32_t Piv_Col = 0;   // column (basis-list index) of the current pivot
  int32_t Len_Piv_Row = 0;  // elements of the pivot row, pivot included
  int32_t Len_Piv_Col = 0;  // elements of the pivot column, pivot included
  int32_t MarkBest = 0;     // Markowitz count of the chosen pivot

  // ---- phases and switches
  // semi-dense phase: no pending elements, no Markowitz lists
  bool Semi_Dense = false;
  // pivot position where the semi-dense phase started
  int32_t Semi_Dense_Indx = 0;
  // position from which the semi-dense phase is due
  int32_t Switch_Indx = 2147483647;
  bool pre_switch = false;  // the semi-dense test held at the previous check
  bool Dense_On = false;  // the whole bump passed the density test at the start
  bool Dense_Flag = false;    // forcing flag: factorize the rest densely
  bool Sing_Flag = false;     // the current pivot was singular
  bool Searching = false;     // the sparse pivot search is running
  bool List_Lowered = false;  // a list minimum was lowered during the search
  bool Dump_Pivot = false;  // detailed traces and checks for the current pivot

  // ---- storage control
  // L multipliers of magnitude at most this are stored as 0
  double L_Droptol = 0.0;
  // shorter rows and columns get pending elements merged
  int32_t Length_Lim = 8;
  // free room above which a row or column counts as long
  int32_t Extra_Crit = 2;
  // search limit set with Extra_Crit by the raise of MarkHigh
  int32_t Len_Crit = 8;
  // small elements are dropped; extra compression repeats
  bool DO_Squeeze = true;
  bool Extra_Needed = false;  // an extra compression pass is due
  bool Extra_Done = false;  // the last extra compression pass merged something

  // ---- count and Markowitz lists
  int32_t Ptr_Zero_Cols = 0;   // first column of the zero-count column list
  int32_t Ptr_Zero_Rows = 0;   // first row of the zero-count row list
  int32_t Ptr_M_Rows = 0;      // first row of the scanned-row list
  int32_t Count_Mark_Col = 0;  // columns in Markowitz lists
  int32_t Count_Mark_Row = 0;  // rows in the scanned-row list
  int32_t MIN_CC_List = 0;     // column count lists below this count are empty
  int32_t MIN_RC_List = 0;     // row count lists below this count are empty
  int32_t Min_M_InList = 0;    // Markowitz lists below this key are empty
  // 1 + 1/LFDLIM: accepted factor over the lowest count possible
  double Mark_Accept = 1.0;
  // largest column-count decrease seen in the semi-dense phase
  int32_t MaxDecC = 0;
  // largest row-count decrease seen in the semi-dense phase
  int32_t MaxDecR = 0;

  // ---- dense block shapes
  int32_t Mmat_Rows = 0;  // rows of the dense block of the general step
  int32_t Mmat_Cols = 0;  // columns of the dense block of the general step
  int32_t Mr = 0;         // rows (leading dimension) handed to the general step
  int32_t Mc = 0;         // columns handed to the general step
  int32_t Ld = 0;         // leading dimension of the final dense block

  // ---- search statistics
  int32_t Num_Scan_Col = 0;     // columns scanned for their Markowitz count
  int64_t Ele_Scan_Col = 0;     // elements of those columns
  int32_t Num_Scan_Row = 0;     // rows scanned by the search
  int64_t Ele_Scan_Row = 0;     // elements of those rows
  int32_t Num_Rescan = 0;       // rescans of shortened scanned rows
  int64_t Ele_Rescan = 0;       // elements visited by the rescans
  int32_t Num_Clmx = 0;         // computations of a column maximum
  int64_t Ele_Clmx = 0;         // elements read by them
  int32_t Num_Revise = 0;       // columns filed into a Markowitz list
  int32_t Num_Revise_Test = 0;  // of these, the refilings made by the list scan
  // sum of the Markowitz counts of the chosen pivots
  int64_t Markowitz_sum = 0;
  int64_t Acc_NonPiv_Cols = 0;  // sum of Len_Piv_Row - 1 over the pivots
  int64_t Acc_NonPiv_Rows = 0;  // sum of Len_Piv_Col - 1 over the pivots

  // ---- pivot counters
  int32_t Count_RC1 = 0;        // row singletons
  int32_t Count_CC1 = 0;        // column singletons
  int32_t Count_2by2 = 0;       // two-by-two pivots
  int32_t Count_RC2 = 0;        // pivots on a row of two
  int32_t Count_CC2 = 0;        // pivots on a column of two
  int32_t Count_Gen = 0;        // pivots of the general step
  int32_t Count_Gen_Calls = 0;  // calls of the general step
  int32_t Count_Dense = 0;      // pivots of the dense phase

  // ---- work counters of the general step
  int32_t Count_ClmaxOK = 0;
  int32_t Count_RlmaxOK = 0;
  int32_t Count_CountExtRow = 0;
  int32_t Count_CountExtCol = 0;
  int32_t Count_ExtractCol = 0;
  int32_t Count_AcceptCol = 0;
  int64_t Extr_By_Col = 0;   // non-pivot elements extracted or merged by column
  int64_t Extr_By_Row = 0;   // the same by row
  int64_t Extr_Par_Col = 0;  // of those by column, done in parallel
  int64_t Col_Struct_Work = 0;  // work done with only the column structure
  int64_t Row_Struct_Work = 0;  // work done with only the row structure
  int64_t U_In_Blocks = 0;      // U elements written by multi-pivot steps
  int64_t L_In_Blocks = 0;      // L elements written by multi-pivot steps

  // ---- compressions, moves and merges
  int32_t Num_Comp_Rows = 0;   // compressions of the row file
  int32_t Num_Comp_Cols = 0;   // compressions of the column file
  int64_t Ele_Comp_Rows = 0;   // elements moved by row-file compressions
  int64_t Ele_Comp_Cols = 0;   // elements moved by column-file compressions
  int64_t Ele_Top_Rows = 0;    // elements moved to the end of the row file
  int64_t Ele_Top_Cols = 0;    // elements moved to the end of the column file
  int32_t Num_Merge_Rows = 0;  // merges of the pending elements of a row
  int32_t Num_Merge_Cols = 0;  // merges of the pending elements of a column
  int64_t Ele_Merge_Rows = 0;  // elements involved in row merges
  int64_t Ele_Merge_Cols = 0;  // elements involved in column merges
  // elements of pivot rows moved to U, with their columns
  int64_t Ele_Moved_U = 0;
  int64_t Ele_Moved_L = 0;  // L entries written, with the rows they touched

  // ---- clocks and progress trace
  // clock at the start of the running compression
  double Comp_Time_Start = 0.0;
  double Bump_Start_Time = 0.0;  // clock at the start of the bump
  double Trace_Time = 0.0;       // time spent in traces and checks
  int32_t Bump_Rows = 0;         // rows of the bump, NumRow - NumTria
  int32_t Next_Print_Indx = 0;   // pivot position of the next progress print
  int32_t Last_Print_Indx = 0;  // pivot position of the previous progress print
  int32_t Last_Print_Fill = 0;  // RowFill at the previous progress print
  int64_t Last_Print_Mark = 0;  // Markowitz_sum at the previous progress print
  double Last_Print_Time = 0.0;   // clock at the previous progress print
  int32_t Last_Check_Indx = 0;    // Piv_Indx at the previous semi-dense check
  int64_t Last_Check_Rescan = 0;  // Ele_Rescan at the previous semi-dense check
  // Markowitz_sum at the previous semi-dense check
  int64_t Last_Check_Mark = 0;
  int32_t Fold_Scan_Col = 0;     // Num_Scan_Col at the last fold of the partial counts
  int32_t Fold_Scan_Row = 0;     // Num_Scan_Row at the last fold
  int32_t Fold_Rescan = 0;       // Num_Rescan at the last fold
  int32_t Fold_Clmx = 0;         // Num_Clmx at the last fold

  // ---- self-check schedule
  int32_t Hdr_Interval = 0;  // pivots between two full self-check runs
  int32_t Hdr_Next = 0;      // pivot position of the next full self-check run
  int32_t Last_Test = 0;     // pivot position of the last self-check run

  // ---- semi-dense pivot search
  int32_t SD_Count = 0;  // semi-dense pivot counter, raised at every search
  // sums of the row (column) count decreases of the last d pivots, d=1..16
  int32_t SD_Win_R[16] = {};
  int32_t SD_Win_C[16] = {};
  int32_t Num_Cand = 0;        // candidates kept across searches
  int32_t Cand_M[10] = {};     // their Markowitz counts
  int32_t Cand_C[10] = {};     // their columns
};

}  // namespace talvex
