// The end-of-run report: time messages, memory lines, the statistics groups
// that options switch on, their exact layouts, and the "Returning with" lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/messages.h"
#include "tverun/run_bench.h"
#include "utilities/run_stats.h"
#include "utilities/output.h"
#include "utilities/records.h"

namespace {

using tvrun::Bench;
using namespace talvex;

// The documentation lines of the report of a bench.
std::vector<std::string> report(Bench& b) {
  // The lines are read from the bench only after tvnout, the same order message() uses, so both
  // sides of a comparison are collected alike.
  end_of_run_report(b.tmi());
  tvnout(b.tmi());
  return b.doc;
}

// The documentation lines that tvnmsg gives for message n.
std::vector<std::string> message(int n, double r1, double r2) {
  // A fresh bench for each call keeps the result to the lines of this one message. Expected text
  // thus comes from tvnmsg itself, and the tests built on it check which messages the report
  // gives, in which order and with which numbers, not their wording.
  Bench r;
  tvnmsg(r.tmi(), n, r1, r2, 0, 0, false, false);
  tvnout(r.tmi());
  return r.doc;
}

void append(std::vector<std::string>& to,
            const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

// The second number of a time message is the share of the total in percent: 2 of 8 seconds gives
// 25 for 1014, and 1 of 8 gives 12.5 for 1015. The memory lines count a megabyte as 1048576 bytes,
// so 1572864 prints as 1.50. The whole document is compared, so a line from a statistics group
// that should be off would fail here.
TEST(RunReport, DefaultReportIsTheTimeMessagesAndTheMemoryLines) {
  Bench b;
  Talvex_User_Model& tum = *b.tmi().TUM;
  tum.CbCalls[kStatFDEvalFnc] = 3;
  tum.CbTime[kStatFDEvalFnc] = 2.0;
  tum.CbCalls[kStatFDEvalDrv] = 2;
  tum.CbTime[kStatFDEvalDrv] = 1.0;
  b.tmi().PeakBytes = 1572864;   // 1.5 MB
  b.tmi().TotalBytes = 3407872;  // 3.25 MB
  b.ticks = 8000;                // 8 seconds
  std::vector<std::string> expected;
  append(expected, message(1013, 8.0, 0.0));
  append(expected, message(1014, 2.0, 25.0));
  append(expected, message(1015, 1.0, 12.5));
  append(expected, message(1018, 0.0, 0.0));
  append(expected, {"", " Memory: Max used =      1.50 Mbytes",
                    "  Total Allocated =      3.25 Mbytes", ""});
  EXPECT_EQ(report(b), expected);
  EXPECT_TRUE(b.screen.empty());
}

// A switch and a call count are set separately, because neither is enough alone: calls without the
// switch give no message, and a registered interval callback that was never called gives none
// either. The last case fixes the order of the messages, which is not numeric: 1021 stands before
// 1019.
TEST(RunReport, TimeMessagesOfSecondOrderAndIntervalCallbacks) {
  struct Case {
    const char* name;
    bool has_2dlagr, use_2ddir, interval;
    int64_t lagrval, dir, dirlagr, intfnc, intdrv;  // call counts
    std::vector<int> messages;                      // between 1015 and 1018
  };
  const Case cases[] = {
      {"HessianUsed", true, false, false, 1, 0, 0, 0, 0, {1016}},
      {"HessianOffDespiteCalls", false, false, false, 5, 0, 0, 0, 0, {}},
      {"DirLagrWithoutDir", false, true, false, 0, 0, 5, 0, 0, {1021}},
      {"DirWithoutDirLagr", false, true, false, 0, 2, 0, 0, 0, {1017}},
      {"DirectionalOffDespiteCalls", false, false, false, 0, 2, 2, 0, 0, {}},
      {"IntervalNeverCalled", false, false, true, 0, 0, 0, 0, 0, {}},
      {"IntervalCalled", false, false, true, 0, 0, 0, 1, 1, {1019, 1020}},
      {"IntervalNotRegistered", false, false, false, 0, 0, 0, 1, 1, {}},
      {"AllInTableOrder",
       true,
       true,
       true,
       1,
       1,
       1,
       1,
       1,
       {1016, 1017, 1021, 1019, 1020}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    Talvex_Model_Info& t = b.tmi();
    Talvex_User_Model& tum = *t.TUM;
    t.Has_2DLagr = c.has_2dlagr;
    t.UseDir2D = c.use_2ddir;
    // Registering the interval callback is what switches its messages on; the call counts are set
    // by hand below.
    if (c.interval)
      t.Callbacks[kFDInterval] =
          reinterpret_cast<HostRoutine>(&tvrun::detail::d_range);
    // The position in this array is the CbStat index, which is not the order of the columns in
    // Case: dir and dirlagr come before lagrval. The first two entries belong to the function and
    // derivative evaluations. A new statistic needs an entry here, or the loop below would read
    // past the end.
    const int64_t counts[] = {0,         0,        c.dir,   c.dirlagr,
                              c.lagrval, c.intfnc, c.intdrv};
    for (int k = 0; k < kNumCbStats; ++k) {
      tum.CbCalls[k] = counts[k];
      // Every statistic gets a different time, so a message that takes its time from the wrong
      // slot fails. Index 0 gives 0.5 and index 1 gives 1.0, the times expected in 1014 and 1015.
      tum.CbTime[k] = 0.5 * (k + 1);
    }
    b.ticks = 10000;
    // This array and number_of are parallel: entry k of one belongs to entry k of the other, and
    // the loop below searches them for the message number.
    const CbStat stat_of[] = {kStat2DLagrVal, kStat2DDir, kStat2DDirLagr,
                              kStatIntvalFnc, kStatIntvalDrv};
    const int number_of[] = {1016, 1017, 1021, 1019, 1020};
    std::vector<std::string> expected;
    append(expected, message(1013, 10.0, 0.0));
    append(expected, message(1014, 0.5, 5.0));
    append(expected, message(1015, 1.0, 10.0));
    for (int n : c.messages) {
      for (int k = 0; k < 5; ++k) {
        if (number_of[k] != n) continue;
        const double time = tum.CbTime[stat_of[k]];
        // With a total of 10 seconds the percentage is 100 * time / 10, hence the factor 10.
        append(expected, message(n, time, 10.0 * time));
      }
    }
    append(expected, message(1018, 0.0, 0.0));
    std::vector<std::string> got = report(b);
    // Cuts off what follows the time messages, such as the memory lines, which are not the subject
    // here. A report that is too short is filled up with empty lines instead.
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
  }
}

// The bench's ticks are left alone and message 1013 is expected with a total of 0. The share is
// still taken of 0.001 seconds, so 0.0005 seconds count as 100 * 0.0005 / 0.001 = 50 percent and
// nothing is divided by zero.
TEST(RunReport, TotalTimeBelowAMillisecondCountsAsOne) {
  Bench b;
  b.tmi().TUM->CbTime[kStatFDEvalFnc] = 0.0005;
  std::vector<std::string> expected = message(1013, 0.0, 0.0);
  append(expected, message(1014, 0.0005, 50.0));
  std::vector<std::string> got = report(b);
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
}

// Which statistics groups a report holds, by a marker line of each.
std::vector<int> groups(const std::vector<std::string>& doc) {
  // A group's number is its place in this list plus one, and the case table below uses these
  // numbers. The loop bound 12 must follow the length of the list.
  const char* markers[] = {" Internal2User translations:",
                           " Statistics for Rhes_Ini ",
                           " Statistics for ReadInput ",
                           " Statistics for TVFFS Major Iters:",
                           " Statistics for SQP ",
                           "  of which TmSqp1:",
                           " Statistics for SLP ",
                           "  of which TmSlp1:",
                           " Statistics for TVNEDM ",
                           " Statistics for Inversions ",
                           " Statistics for Find_Tangent ",
                           " Timing for Function Evaluations:"};
  std::vector<int> found;
  for (const std::string& line : doc)
    for (int g = 0; g < 12; ++g)
      if (line.rfind(markers[g], 0) == 0) found.push_back(g + 1);
  // The numbers stand in document order and a repeated marker is listed again, so comparing with
  // the table also checks the order of the groups and that none is printed twice.
  return found;
}

TEST(RunReport, OptionsSwitchOnTheirStatisticsGroups) {
  struct Case {
    const char* name;
    int dotime, locnpt, lorhes, loffs, losqp, loslp, looned;
    std::vector<int> groups;
  };
  // DOTIME and LOCNPT switch on separate sets of groups, and a level of one part adds its own
  // group and the callback timing, group 12. In NegativeLevelsCancel, LOCNPT 1 and LOFFS -1 add up
  // to 0, which removes groups 4 and 12 while the other LOCNPT groups stay.
  const Case cases[] = {
      {"Default", 0, 0, 0, 0, 0, 0, 0, {}},
      {"DoTimeAlone", 1, 0, 0, 0, 0, 0, 0, {1, 2, 6, 8, 11}},
      {"LoRhesAlone", 0, 0, 1, 0, 0, 0, 0, {2, 12}},
      {"LoCnptAlone", 0, 1, 0, 0, 0, 0, 0, {3, 4, 5, 7, 9, 10, 12}},
      {"LoRhesAndLoCnpt", 0, 1, 1, 0, 0, 0, 0, {2, 3, 4, 5, 7, 9, 10, 12}},
      {"LoFfs", 0, 0, 0, 1, 0, 0, 0, {4, 12}},
      {"LoSqp", 0, 0, 0, 0, 1, 0, 0, {5, 12}},
      {"LoSlp", 0, 0, 0, 0, 0, 1, 0, {7, 12}},
      {"LoOned", 0, 0, 0, 0, 0, 0, 1, {9, 12}},
      {"NegativeLevelsCancel", 0, 1, 0, -1, 0, 0, 0, {3, 5, 7, 9, 10}},
      {"Everything",
       1,
       1,
       1,
       1,
       1,
       1,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    Talvex_Model_Info& t = b.tmi();
    t.DOTIME = c.dotime;
    t.LOCNPT = c.locnpt;
    t.LORHES = c.lorhes;
    t.LOFFS = c.loffs;
    t.LOSQP = c.losqp;
    t.LOSLP = c.loslp;
    t.LOONED = c.looned;
    const std::vector<std::string> doc = report(b);
    EXPECT_EQ(groups(doc), c.groups);
    // The callback statistics follow a blank line.
    for (size_t k = 1; k < doc.size(); ++k) {
      if (doc[k] == " Timing for Function Evaluations:") {
        EXPECT_EQ(doc[k - 1], "");
      }
    }
    // With LORHES and LOCNPT a blank line parts group 2 from group 3.
    for (size_t k = 2; k < doc.size(); ++k) {
      if (doc[k].rfind(" Statistics for ReadInput ", 0) != 0) continue;
      const bool parted = doc[k - 1].empty() &&
                          doc[k - 2].rfind(" Statistics for DObjec ", 0) == 0;
      EXPECT_EQ(parted, c.lorhes >= 1);
    }
  }
}

// The inputs are chosen so that derived numbers show. The backward solve is 2.5 - 1.0 = 1.5, and
// the Rhes total is 2.5 + 1.0 + 2.0 + 0.5 + 0.25 = 6.25, without the forward and backward parts
// already inside the solve time. Find_Tangent is 1.0 + 2.0 + 0.5 = 3.5, with neither TmTan2a nor
// TmTan2d added.
TEST(RunReport, StatisticsLinesKeepTheirLayouts) {
  Bench b;
  Talvex_Model_Info& t = b.tmi();
  t.DOTIME = 1;
  t.LOCNPT = 1;
  t.CallCount[kCntRhesSolve] = 4;
  t.TimeAcc[kTmRhesSolve] = 2.5;
  t.TimeAcc[kTmRhesSlvFw] = 1.0;
  t.TimeAcc[kTmRhesSlvBw] = 99.0;  // replaced by the report
  t.TimeAcc[kTmRhesIni] = 1.0;
  t.TimeAcc[kTmRhesAdd] = 2.0;
  t.TimeAcc[kTmRhesMult] = 0.5;
  t.TimeAcc[kTmRhesDelCol] = 0.25;
  // This one count serves two lines: I2UDel, with 0.5 / 10 = 0.05 per call, and H_Price, which
  // also shows 10 calls.
  t.CallCount[kCntDelRgra] = 10;
  t.TimeAcc[kTmI2UDel] = 0.5;
  // No calls are counted for this time. The line then shows the time itself, 0.25, as the time per
  // call, so the divisor is at least 1.
  t.TimeAcc[kTmHesVect] = 0.25;
  t.CallCount[kCntTvprc2] = 1000;
  t.TimeAcc[kTmTvprc2] = 12.5;
  t.CallCount[kCntTvffs] = 7;
  t.TimeAcc[kTmTvffs] = 0.7;
  t.TimeAcc[kTmSqp0] = 0.125;
  t.TimeAcc[kTmTan1] = 1.0;
  t.TimeAcc[kTmTan2] = 2.0;
  t.TimeAcc[kTmTan2a] = 1.5;  // a part of TmTan2, not added again
  t.TimeAcc[kTmTan2d] = 3.0;
  t.TimeAcc[kTmTan8] = 0.5;
  t.TmReadInput = 2.0;
  t.TmReadMatrix = 0.5;
  t.TmPreproc = 0.75;
  t.TmSetup = 1.25;
  t.TmOptimize = 4.0;
  t.TmWriteOutput = 0.125;
  t.TUM->CbCalls[kStatFDEvalFnc] = 3;
  t.TUM->CbTime[kStatFDEvalFnc] = 2.0;
  const std::vector<std::string> doc = report(b);
  // Compares whole lines, so a changed column width or blank fails as well as a wrong number.
  auto has = [&doc](const std::string& line) {
    for (const std::string& l : doc)
      if (l == line) return true;
    return false;
  };
  // Looks at the first match only. A line that is missing or is the last of the document gives
  // false.
  auto followed_by_blank = [&doc](const std::string& line) {
    for (size_t k = 0; k + 1 < doc.size(); ++k)
      if (doc[k] == line) return doc[k + 1].empty();
    return false;
  };
  // Nine blanks take the place of the call count, which keeps the Time column aligned with the
  // lines that have one.
  const std::string blanks9 = "         ";
  const char* lines[] = {
      " Statistics for Rhes_Solve  Calls:        4 Time:      2.500 T/C:    "
      "6.2500E-01",
      " Statistics for Rhes_Slv_Fw Calls:        4 Time:      1.000 T/C:    "
      "2.5000E-01",
      " Statistics for Rhes_Slv_Bw Calls:        4 Time:      1.500 T/C:    "
      "3.7500E-01",
      " Statistics for Rhes_Sub    Calls:        0 Time:      0.000 T/C:    "
      "0.0000E+00",
      " Statistics for I2UDel      Calls:       10 Time:      0.500 T/C:    "
      "5.0000E-02",
      " Statistics for Hes_Vect    Calls:        0 Time:      0.250 T/C:    "
      "2.5000E-01",
      " Tvprc2 operations:                    1000 Time:     12.500 T/C:    "
      "1.2500E-02",
      " Statistics for TVFFS Major Iters:        7 Time:      0.700 T/C:    "
      "1.0000E-01",
      "  of which TmSqp0:      0.125",
      "  of which TmTan2a:          1.500",
      "  of which TmTan2d:              3.000",
      "       of which ReadMatrix callback         Time:      0.500",
      " Statistics for Initialization and Setup:   Time:      1.250",
      " Statistics for FDEval-Fnc Calls:           3 Time:      2.000 T/C:    "
      "6.6667E-01",
      "   of which:",
  };
  for (const char* l : lines) EXPECT_TRUE(has(l)) << l;
  const std::string time_lines[] = {
      " Time for all Rhes-type Calls:    " + blanks9 + " Time:      6.250",
      " Statistics for ReadInput         " + blanks9 + " Time:      2.000",
      " Statistics for Preprocessor      " + blanks9 + " Time:      0.750",
      " Total inside TALVEX calls        " + blanks9 + " Time:      4.000",
      " Statistics for WriteOutput       " + blanks9 + " Time:      0.125",
      " Statistics for Find_Tangent      " + blanks9 + " Time:      3.500",
  };
  for (const std::string& l : time_lines) EXPECT_TRUE(has(l)) << l;
  EXPECT_TRUE(followed_by_blank(time_lines[0]));
  EXPECT_TRUE(
      followed_by_blank(" Statistics for H_Price     Calls:       10 Time:     "
                        " 0.000 T/C:    0.0000E+00"));
  EXPECT_DOUBLE_EQ(t.TimeAcc[kTmRhesSlvBw], 1.5);  // kept in the root record
}

TEST(RunReport, ReturningLinesEndTheReport) {
  struct Case {
    const char* name;
    int syserr, usrerr, alloc_ok;
    std::vector<std::string> tail;
  };
  // The closing lines come in a fixed order: Syserr, Usrerr, memory. A negative Usrerr is reported
  // like a positive one, and a clean run ends with the blank line after the memory lines.
  const Case cases[] = {
      {"Clean", 0, 0, 1, {"  Total Allocated =      0.00 Mbytes", ""}},
      {"Syserr", 200, 0, 1, {"", " Returning with Syserr=         200"}},
      {"UsrerrThenMemory",
       0,
       7,
       0,
       {" Returning with Usrerr=           7",
        " Returning with insufficient memory"}},
      {"All",
       200,
       -3,
       0,
       {" Returning with Syserr=         200",
        " Returning with Usrerr=          -3",
        " Returning with insufficient memory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.tmi().Syserr = c.syserr;
    b.tmi().Usrerr = c.usrerr;
    b.tmi().AllocOK = c.alloc_ok;
    const std::vector<std::string> doc = report(b);
    // Must stop the test here, since a shorter document would put the start of the range below
    // before its beginning.
    ASSERT_GE(doc.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(
                  doc.end() - static_cast<long>(c.tail.size()), doc.end()),
              c.tail);
  }
}

}  // namespace
