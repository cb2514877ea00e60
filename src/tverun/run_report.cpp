// End-of-run report: where the time and the memory went and why the run
// returns. Every line goes to the documentation lines only.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "messages/messages.h"
#include "utilities/run_stats.h"
#include "tverun/tverun.h"
#include "tvsetp/tvsetp.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The two widths are chosen so that both kinds of line reach the same column: 16 characters of "
// Statistics for ", 12 of label and 6 of "Calls:" make 34, as do one blank and 33 of text. Change
// one and the counts no longer line up.
constexpr int kCallLabelWidth = 12;  // " Statistics for <label>Calls:"
constexpr int kTextWidth = 33;       // operation and time lines after one blank

// Kinds of statistics lines.
enum class Line : int8_t {
  kCall,  // " Statistics for " label(12) "Calls:" I9 " Time:" F11.3 " T/C:" 1P
          // E14.4
  kOperation,  // " " label(33) I9 " Time:" F11.3 " T/C:" 1P E14.4
  kPart,       // "  of which " name ":" F11.3
  kPart15,     // the same with F15.3
  kPart19,     // the same with F19.3
  kHeading,    // "   of which:"
  kBlank,      // an empty line
};

// One line: kind, label, count slot (0: none), time slot, line type of tv2doc
// (1 the line, 3 the line and a blank line).
struct StatLine {
  Line kind;
  const char* label;
  int count;
  int time;
  // Of the tables below only H_Price sets 3, to get an empty line after the parts of DelRgra. A
  // kBlank line ignores this value.
  int type = 1;
};

// The text has to be in the shared work line before tv2doc is called, since tv2doc gets only tmi
// and the line type.
void put(Talvex_Model_Info& tmi, const FmtText& t, int type) {
  t.put_work(tmi);
  tv2doc(tmi, type);
}

void blank_line(Talvex_Model_Info& tmi) {
  // The work line still holds whatever was written last, so it is cleared first; without this the
  // previous text would be sent again.
  std::fill(tmi.WorkLine, tmi.WorkLine + kLineWidth, ' ');
  tv2doc(tmi, 1);
}

// Count, time and time per call of a call or operation line.
void append_values(FmtText& t, int64_t count, double time) {
  // A count of 0 is divided as 1, so an operation that never ran prints its time unchanged instead
  // of dividing by zero. With 4 calls and 6.0 seconds the result is 1.5.
  const double per_call =
      time / static_cast<double>(std::max<int64_t>(count, 1));
  // The values take 9 + 6 + 11 + 5 + 14 = 45 characters, which with the 34 before them gives a
  // line of 79.
  t.i(count, 9)
      .text(" Time:")
      .f(time, 11, 3)
      .text(" T/C:")
      .e(per_call, 14, 4, 1);
}

// Text left-justified in `width` characters.
void left(FmtText& t, std::string_view s, int width) {
  t.text(s);
  // A text of the full width or longer is neither padded nor cut; a longer one pushes the columns
  // after it to the right. "Superbasis." has 11 characters and gets one blank in a 12-wide field.
  if (static_cast<int>(s.size()) < width)
    t.x(width - static_cast<int>(s.size()));
}

void write_line(Talvex_Model_Info& tmi, const StatLine& s) {
  FmtText t;
  // Slot 0 stands for "no value", so entry 0 of CallCount and TimeAcc is not read here. The values
  // are fetched at print time, so a derived slot must be filled before its line is written.
  const int64_t count = s.count > 0 ? tmi.CallCount[s.count] : 0;
  const double time = s.time > 0 ? tmi.TimeAcc[s.time] : 0.0;
  switch (s.kind) {
    case Line::kCall:
      t.text(" Statistics for ");
      left(t, s.label, kCallLabelWidth);
      t.text("Calls:");
      append_values(t, count, time);
      break;
    case Line::kOperation:
      t.text(" ");
      left(t, s.label, kTextWidth);
      append_values(t, count, time);
      break;
    case Line::kPart:
    case Line::kPart15:
    case Line::kPart19: {
      // The wider fields set nested parts off to the right. With the labels of kGroup11 the number
      // ends in column 29 for TmTan1, 34 for TmTan2a and 38 for TmTan2d.
      const int width =
          s.kind == Line::kPart ? 11 : (s.kind == Line::kPart15 ? 15 : 19);
      t.text("  of which ").text(s.label).text(":").f(time, width, 3);
      break;
    }
    case Line::kHeading:
      t.text("   of which:");
      break;
    case Line::kBlank:
      // blank_line has already sent its line, so this case returns and skips the put below.
      blank_line(tmi);
      return;
  }
  put(tmi, t, s.type);
}

// Taking the table by reference to an array lets the compiler deduce its length, so a line can be
// added to a table without changing a count elsewhere.
template <size_t N>
void write_lines(Talvex_Model_Info& tmi, const StatLine (&lines)[N]) {
  for (const StatLine& s : lines) write_line(tmi, s);
}

// Time line: " " text(33) 9X " Time:" F11.3.
void time_line(Talvex_Model_Info& tmi, std::string_view text, double time,
               int type = 1) {
  FmtText t;
  t.text(" ");
  left(t, text, kTextWidth);
  // The 9 blanks stand where other lines print their count, which keeps " Time:" starting in
  // column 44 throughout.
  t.x(9).text(" Time:").f(time, 11, 3);
  put(tmi, t, type);
}

// ---- the groups of statistics lines

constexpr StatLine kGroup1[] = {
    {Line::kOperation, "Internal2User translations:", kCntInternal2User,
     kTmInternal2User},
    {Line::kOperation, "Internal2Defined translations:", kCntInternal2Defined,
     kTmInternal2Defined},
    {Line::kOperation, "Internal2Post translations:", kCntInternal2Post,
     kTmInternal2Post},
    {Line::kOperation, "Tvprc2 operations:", kCntTvprc2, kTmTvprc2},
    {Line::kOperation, "DoColAcc operations:", kCntDoColAcc, kTmDoColAcc},
    {Line::kOperation, "ScaleModel_RowSiz:", kCntScaleRowSiz, kTmScaleRowSiz},
    {Line::kOperation, "ScaleModel_JacMax:", kCntScaleJacMax, kTmScaleJacMax},
    {Line::kOperation, "ScaleModel_L:", kCntScaleL, kTmScaleL},
    {Line::kOperation, "Deriv_Int_ByCol_A:", kCntDerivIntByColA,
     kTmDerivIntByColA},
    {Line::kOperation, "UpdateDef (excl functions):", kCntUpdateDef,
     kTmUpdateDef},
    {Line::kOperation, "UpdateXusr (excl UpdateDef):", kCntUpdateXusr,
     kTmUpdateXusr},
    {Line::kCall, "Tvsxl", kCntTvsxl, kTmTvsxl},
    {Line::kCall, "Tvslx", kCntTvslx, kTmTvslx},
    {Line::kCall, "Tvslxs", kCntTvslxs, kTmTvslxs},
    {Line::kCall, "Tvsxuy", kCntTvsxuy, kTmTvsxuy},
    {Line::kCall, "Tvsxuy_sp", kCntTvsxuySp, kTmTvsxuySp},
    {Line::kCall, "Tvsuxy", kCntTvsuxy, kTmTvsuxy},
};

// Group 2 before its total line. The two solve parts print the count of
// Rhes_Solve.
constexpr StatLine kGroup2Rhes[] = {
    {Line::kCall, "Rhes_Ini", kCntRhesIni, kTmRhesIni},
    {Line::kCall, "Rhes_Add", kCntRhesAdd, kTmRhesAdd},
    {Line::kCall, "Rhes_Sub", kCntRhesSub, kTmRhesSub},
    {Line::kCall, "Rhes_Proj", kCntRhesProj, kTmRhesProj},
    {Line::kCall, "Rhes_Solve", kCntRhesSolve, kTmRhesSolve},
    {Line::kCall, "Rhes_Slv_Fw", kCntRhesSolve, kTmRhesSlvFw},
    {Line::kCall, "Rhes_Slv_Bw", kCntRhesSolve, kTmRhesSlvBw},
    {Line::kCall, "Rhes_Mult", kCntRhesMult, kTmRhesMult},
    {Line::kCall, "Rhes_DelCol", kCntRhesDelCol, kTmRhesDelCol},
};

// The Rhes-type calls whose times make up the total line.
constexpr int kRhesTotalParts[] = {kTmRhesIni,   kTmRhesAdd,   kTmRhesSub,
                                   kTmRhesProj,  kTmRhesSolve, kTmRhesMult,
                                   kTmRhesDelCol};

// Group 2 after its total line. The parts of DelRgra print its count.
constexpr StatLine kGroup2DelRgra[] = {
    {Line::kCall, "DelRgra", kCntDelRgra, kTmDelRgra},
    {Line::kHeading, "", 0, 0},
    {Line::kCall, "I2UDel", kCntDelRgra, kTmI2UDel},
    {Line::kCall, "Hes_Vect", kCntHesVect, kTmHesVect},
    {Line::kCall, "Dir_2nd_Drv", kCntDir2ndDrv, kTmDir2ndDrv},
    {Line::kCall, "U2IHV", kCntDelRgra, kTmU2IHV},
    {Line::kCall, "H_RowMult", kCntDelRgra, kTmHRowMult},
    {Line::kCall, "H_Price", kCntDelRgra, kTmHPrice, 3},
    {Line::kCall, "DObjec", kCntDObjec, kTmDObjec},
};

// These parts have no call counts, so their count slot is 0. They print in table order, which puts
// 0 after 9 and before A.
constexpr StatLine kGroup6[] = {
    {Line::kPart, "TmSqp1", 0, kTmSqp1}, {Line::kPart, "TmSqp2", 0, kTmSqp2},
    {Line::kPart, "TmSqp3", 0, kTmSqp3}, {Line::kPart, "TmSqp4", 0, kTmSqp4},
    {Line::kPart, "TmSqp5", 0, kTmSqp5}, {Line::kPart, "TmSqp6", 0, kTmSqp6},
    {Line::kPart, "TmSqp7", 0, kTmSqp7}, {Line::kPart, "TmSqp8", 0, kTmSqp8},
    {Line::kPart, "TmSqp9", 0, kTmSqp9}, {Line::kPart, "TmSqp0", 0, kTmSqp0},
    {Line::kPart, "TmSqpA", 0, kTmSqpA}, {Line::kPart, "TmSqpB", 0, kTmSqpB},
    {Line::kPart, "TmSqpC", 0, kTmSqpC}, {Line::kPart, "TmSqpD", 0, kTmSqpD},
    {Line::kPart, "TmSqpE", 0, kTmSqpE}, {Line::kPart, "TmSqpF", 0, kTmSqpF},
    {Line::kPart, "TmSqpG", 0, kTmSqpG}, {Line::kPart, "TmSqpH", 0, kTmSqpH},
    {Line::kPart, "TmSqpI", 0, kTmSqpI},
};

constexpr StatLine kGroup8[] = {
    {Line::kPart, "TmSlp1", 0, kTmSlp1}, {Line::kPart, "TmSlp2", 0, kTmSlp2},
    {Line::kPart, "TmSlp3", 0, kTmSlp3}, {Line::kPart, "TmSlp4", 0, kTmSlp4},
    {Line::kPart, "TmSlp5", 0, kTmSlp5}, {Line::kPart, "TmSlp6", 0, kTmSlp6},
    {Line::kPart, "TmSlp7", 0, kTmSlp7}, {Line::kPart, "TmSlp8", 0, kTmSlp8},
    {Line::kPart, "TmSlp9", 0, kTmSlp9}, {Line::kPart, "TmSlp0", 0, kTmSlp0},
    {Line::kPart, "TmSlpA", 0, kTmSlpA}, {Line::kPart, "TmSlpB", 0, kTmSlpB},
};

// Labels must fit kCallLabelWidth. "Check2ndOrd." fills all 12 characters, so "Calls:" follows it
// without a blank.
constexpr StatLine kGroup10[] = {
    {Line::kCall, "Inversions", kCntInversions, kTmInversions},
    {Line::kCall, "MaximalBas.", kCntMaximalBas, kTmMaximalBas},
    {Line::kCall, "FindMaxPiv.", kCntFindMaxPiv, kTmFindMaxPiv},
    {Line::kCall, "Superbasis.", kCntSuperbasis, kTmSuperbasis},
    {Line::kCall, "Rhes_Updt.", kCntRhesUpdt, kTmRhesUpdt},
    {Line::kCall, "Check2ndOrd.", kCntCheck2ndOrd, kTmCheck2ndOrd},
    {Line::kCall, "Tighten", kCntTighten, kTmTighten},
    {Line::kCall, "Neg.Curve", kCntNegCurve, kTmNegCurve},
};

// TmTan2a to TmTan2e are parts of TmTan2, which is why they have wider fields and are left out of
// kTangentParts; adding them to the total would count that time twice.
constexpr StatLine kGroup11[] = {
    {Line::kPart, "TmTan1", 0, kTmTan1},
    {Line::kPart, "TmTan2", 0, kTmTan2},
    {Line::kPart15, "TmTan2a", 0, kTmTan2a},
    {Line::kPart15, "TmTan2b", 0, kTmTan2b},
    {Line::kPart15, "TmTan2c", 0, kTmTan2c},
    {Line::kPart19, "TmTan2d", 0, kTmTan2d},
    {Line::kPart19, "TmTan2e", 0, kTmTan2e},
    {Line::kPart, "TmTan3", 0, kTmTan3},
    {Line::kPart, "TmTan4", 0, kTmTan4},
    {Line::kPart, "TmTan5", 0, kTmTan5},
    {Line::kPart, "TmTan6", 0, kTmTan6},
    {Line::kPart, "TmTan7", 0, kTmTan7},
    {Line::kPart, "TmTan8", 0, kTmTan8},
};

// The Find_Tangent total: its steps without the parts of TmTan2.
constexpr int kTangentParts[] = {kTmTan1, kTmTan2, kTmTan3, kTmTan4,
                                 kTmTan5, kTmTan6, kTmTan7, kTmTan8};

// Call line of a named count and time that does not follow the label rule.
void tvffs_line(Talvex_Model_Info& tmi) {
  // "TVFFS Major Iters:" has 18 characters, the same as a 12-wide label and "Calls:", so the count
  // still lands in the common column although the text bypasses write_line.
  FmtText t;
  t.text(" Statistics for TVFFS Major Iters:");
  append_values(t, tmi.CallCount[kCntTvffs], tmi.TimeAcc[kTmTvffs]);
  put(tmi, t, 1);
}

void time_messages(Talvex_Model_Info& tmi, double total) {
  const Talvex_User_Model& tum = *tmi.TUM;
  // The floor of 0.001 seconds keeps the percentages finite when the clock has hardly moved. A
  // callback time of 0.5 in a total of 2.0 gives 25 percent.
  const double base = std::max(total, 0.001);
  auto share = [&](int message, CbStat stat) {
    const double t = tum.CbTime[stat];
    tvnmsg(tmi, message, t, 100.0 * t / base, 0, 0, false, false);
  };
  tvnmsg(tmi, 1013, total, 0.0, 0, 0, false, false);
  // The function and derivative evaluations are listed even with a time of 0. The callbacks below
  // appear only when they are in use and were called at least once.
  share(1014, kStatFDEvalFnc);
  share(1015, kStatFDEvalDrv);
  // switch_off_callbacks clears Has_2DLagr, UseDir2D and the interval callback when the options
  // turn them off, so those lines then disappear here too.
  if (tmi.Has_2DLagr != 0 && tum.CbCalls[kStat2DLagrVal] >= 1)
    share(1016, kStat2DLagrVal);
  if (tmi.UseDir2D != 0 && tum.CbCalls[kStat2DDir] >= 1)
    share(1017, kStat2DDir);
  if (tmi.UseDir2D != 0 && tum.CbCalls[kStat2DDirLagr] >= 1)
    share(1021, kStat2DDirLagr);
  const bool interval = tmi.Callbacks[kFDInterval] != nullptr;
  if (interval && tum.CbCalls[kStatIntvalFnc] >= 1) share(1019, kStatIntvalFnc);
  if (interval && tum.CbCalls[kStatIntvalDrv] >= 1) share(1020, kStatIntvalDrv);
  tvnmsg(tmi, 1018, 0.0, 0.0, 0, 0, false, true);
}

// Megabytes of a byte count, computed in single precision.
float megabytes(int64_t bytes) {
  // Scaling by a power of two loses no digits at these sizes, so the only rounding is in the
  // conversion to float, which keeps 24 significant bits. For example, 3145728 bytes become 3072
  // and then 3.0.
  constexpr float kPerKilo = 0.0009765625f;  // 2^-10
  float mb = static_cast<float>(bytes);
  mb = mb * kPerKilo;
  mb = mb * kPerKilo;
  return mb;
}

void memory_lines(Talvex_Model_Info& tmi) {
  fmt_work(tmi, "(' Memory: Max used =',f10.2,' Mbytes')",
           {megabytes(tmi.PeakBytes)});
  tv2doc(tmi, 2);
  // Both memory texts are 19 characters long, so the two numbers stand under each other.
  fmt_work(tmi, "('  Total Allocated =',f10.2,' Mbytes')",
           {megabytes(tmi.TotalBytes)});
  tv2doc(tmi, 3);
}

void statistics_groups(Talvex_Model_Info& tmi) {
  const bool dotime = tmi.DOTIME != 0;
  const int32_t locnpt = tmi.LOCNPT, lorhes = tmi.LORHES;

  if (dotime) write_lines(tmi, kGroup1);

  // The Rhes lines have two triggers, the timing switch or their own log level, so they can appear
  // without the other timing tables.
  if (dotime || lorhes >= 1) {
    // Rhes_Slv_Bw is the part of Rhes_Solve that Rhes_Slv_Fw leaves.
    tmi.TimeAcc[kTmRhesSlvBw] =
        tmi.TimeAcc[kTmRhesSolve] - tmi.TimeAcc[kTmRhesSlvFw];
    // This must come after the subtraction above, because write_line reads the Rhes_Slv_Bw time
    // from TimeAcc.
    write_lines(tmi, kGroup2Rhes);
    // Rhes_Slv_Fw and Rhes_Slv_Bw are left out of the sum because Rhes_Solve already contains
    // them: with 5 seconds in Rhes_Solve, 3 of them forward, the backward part is 2 and the total
    // takes 5, not 10.
    double total = 0.0;
    for (int slot : kRhesTotalParts) total += tmi.TimeAcc[slot];
    time_line(tmi, "Time for all Rhes-type Calls:", total, 3);
    write_lines(tmi, kGroup2DelRgra);
  }
  if (lorhes >= 1 && locnpt >= 1) blank_line(tmi);

  if (locnpt >= 1) {
    time_line(tmi, "Statistics for ReadInput", tmi.TmReadInput);
    // The 8X brings " Time:" to column 44, in line with the lines from time_line; the three blanks
    // in the Setup text below do the same.
    fmt_work(tmi, "('       of which ReadMatrix callback',8X,' Time:',F11.3)",
             {tmi.TmReadMatrix});
    tv2doc(tmi, 1);
    // The driver adds the square-model test and defcon to this timer as well as the presolve,
    // unless the presolve already decided the model.
    time_line(tmi, "Statistics for Preprocessor", tmi.TmPreproc);
    fmt_work(tmi, "(' Statistics for Initialization and Setup:   Time:',F11.3)",
             {tmi.TmSetup});
    tv2doc(tmi, 1);
  }
  // The levels are summed rather than tested one by one: 1 and 0 print the line, while 1 and -1
  // cancel and do not.
  if (sum64({locnpt, tmi.LOFFS}) >= 1) tvffs_line(tmi);
  if (sum64({locnpt, tmi.LOSQP}) >= 1)
    write_line(tmi, {Line::kCall, "SQP", kCntSqp, kTmSqp});
  // The parts depend on the timing switch alone, so they can print without the SQP line above
  // them; the SLP parts work the same way.
  if (dotime) write_lines(tmi, kGroup6);
  if (sum64({tmi.LOSLP, locnpt}) >= 1)
    write_line(tmi, {Line::kCall, "SLP", kCntSlp, kTmSlp});
  if (dotime) write_lines(tmi, kGroup8);
  if (sum64({locnpt, tmi.LOONED}) >= 1)
    write_line(tmi, {Line::kCall, "TVNEDM", kCntTvnedm, kTmTvnedm});
  if (locnpt >= 1) {
    write_lines(tmi, kGroup10);
    // This timer accumulates over the optimize calls of the rounds, so it can cover several
    // sub-models.
    time_line(tmi, "Total inside TALVEX calls", tmi.TmOptimize);
    time_line(tmi, "Statistics for WriteOutput", tmi.TmWriteOutput);
  }
  if (dotime) {
    double tangent = 0.0;
    for (int slot : kTangentParts) tangent += tmi.TimeAcc[slot];
    time_line(tmi, "Statistics for Find_Tangent", tangent);
    write_lines(tmi, kGroup11);
  }
  // The timing switch is not among these levels, so on its own it does not bring out the function
  // timers.
  if (sum64({lorhes, locnpt, tmi.LOFFS, tmi.LOSQP, tmi.LOSLP, tmi.LOONED}) >=
      1) {
    blank_line(tmi);
    functimers(tmi);
  }
}

void returning_lines(Talvex_Model_Info& tmi) {
  // The three tests are independent, so one run can print several reasons, or none. An error
  // raised by the driver's later Status fallback is not seen here, because the report comes first.
  if (tmi.Syserr != 0) {
    free_work(tmi, {"Returning with Syserr=", tmi.Syserr});
    tv2doc(tmi, 1);
  }
  if (tmi.Usrerr != 0) {
    free_work(tmi, {"Returning with Usrerr=", tmi.Usrerr});
    tv2doc(tmi, 1);
  }
  if (tmi.AllocOK == 0) {
    free_work(tmi, {"Returning with insufficient memory"});
    tv2doc(tmi, 1);
  }
}

}  // namespace

void end_of_run_report(Talvex_Model_Info& tmi) {
  // The clock is read once, before any line is written, so the total leaves out the time spent on
  // the report itself and all percentages share one base.
  const double total = tvclck(tmi);
  time_messages(tmi, total);
  memory_lines(tmi);
  statistics_groups(tmi);
  returning_lines(tmi);
}

}  // namespace talvex
