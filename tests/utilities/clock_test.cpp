// Run clock with a fake tick counter, limit and stop tests, the iteration
// counter, the log headers and the internal-error exit.
#include "utilities/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../callbacks/host_log.h"
#include "messages/messages.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using cbtest::HostLog;
using cbtest::Root;

// A tick counter the test sets by hand.
struct FakeTicks {
  // With rate 1000 one tick is a millisecond, so a count of 2500 after a start at 0 reads as 2.5
  // seconds.
  int32_t count = 0;
  int32_t rate = 1000;
  int32_t max = 1000000;
  // Goes up with each call of fake_source, so a test can prove that the clock was left alone.
  int reads = 0;
};

// The data pointer is the one stored in ClockSourceData and must point to a live FakeTicks. The
// values are copied afresh on each call, so a test may change rate or max between two readings as
// well as count.
void fake_source(void* data, int32_t& count, int32_t& rate, int32_t& max) {
  FakeTicks& t = *static_cast<FakeTicks*>(data);
  count = t.count;
  rate = t.rate;
  max = t.max;
  ++t.reads;
}

// Elapsed times are differences of quotients count / rate with counts up to
// 2^31: their rounding stays far below a nanosecond.
constexpr double kTickTol = 1e-9;

// tmi and log are references into root, so root has to be declared before them. The constructor
// only connects the tick source and does not start the clock: a test that needs a start point
// calls tvclcki itself, after setting ticks.count.
class Clock : public ::testing::Test {
 protected:
  Clock() {
    tmi.ClockSource = &fake_source;
    tmi.ClockSourceData = &ticks;
  }
  Root root;
  talvex::Talvex_Model_Info& tmi = *root;
  HostLog& log = root.log;
  FakeTicks ticks;
};

TEST_F(Clock, ElapsedTimeCountsFromStart) {
  // A start count other than 0 shows that the start is subtracted: (7500 - 5000) / 1000 = 2.5
  // seconds.
  ticks.count = 5000;
  talvex::tvclcki(tmi);
  EXPECT_EQ(tmi.Count_Old, 5000);
  EXPECT_EQ(tmi.Count_Acc, 1000);  // max(10, min(1000000 / 1000, 1000))
  ticks.count = 7500;
  EXPECT_DOUBLE_EQ(talvex::tvclck(tmi), 2.5);
  EXPECT_EQ(tmi.Count_Old, 7500);
}

TEST_F(Clock, CounterDroppingFarIsCountedAsWrap) {
  // The clock starts at 999900 and is read at 999995. The next count, 3, is either 999992 ticks
  // back or 1000000 - 999995 + 3 = 8 ticks forward through the wrap. The shorter way is taken, so
  // time grows by 0.008 seconds.
  ticks.count = ticks.max - 100;
  talvex::tvclcki(tmi);
  ticks.count = ticks.max - 5;
  const double before = talvex::tvclck(tmi);
  ticks.count = 3;  // StepBack max - 8 > StepFrwd 8
  const double after = talvex::tvclck(tmi);
  EXPECT_NEAR(after - before, 8.0 / ticks.rate, kTickTol);
  // One wrap is worth the whole counter range in seconds, here 1000000 / 1000 = 1000.
  EXPECT_DOUBLE_EQ(tmi.ClockWrap, double(ticks.max) / ticks.rate);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(Clock, SmallStepBackIsUsedUnchanged) {
  ticks.count = 0;
  talvex::tvclcki(tmi);
  ticks.count = 1000;
  const double before = talvex::tvclck(tmi);
  // Going forward from 1000 to 990 through the wrap would take 999990 ticks, so the drop of 10 is
  // the shorter way. Elapsed time then really falls by 0.01 seconds, and Count_Old follows the
  // counter down.
  ticks.count = 990;  // StepBack 10, no wrap
  const double after = talvex::tvclck(tmi);
  EXPECT_NEAR(after - before, -10.0 / ticks.rate, kTickTol);
  EXPECT_EQ(tmi.ClockWrap, 0.0);
  EXPECT_EQ(tmi.Count_Old, 990);
}

TEST_F(Clock, WrapAtTheLargestCountKeepsTimeGrowing) {
  // From INT32_MAX - 1 there is one tick to the maximum and one more to the count of 1, hence 2
  // ticks. The counts lie at the edge of int32_t, so adding the range to a count in 32 bits would
  // overflow.
  ticks.max = INT32_MAX;
  ticks.count = INT32_MAX - 1;
  talvex::tvclcki(tmi);
  ticks.count = 1;
  EXPECT_NEAR(talvex::tvclck(tmi), 2.0 / ticks.rate, kTickTol);
}

TEST_F(Clock, DeveloperLinesDescribeStartAndBackstep) {
  tmi.ATHOME = 1;
  ticks.count = 995;
  talvex::tvclcki(tmi);
  // Writes out the two lines of the start before the clock is read again, so they come first in
  // the doc lines.
  talvex::tvnout(tmi);
  ticks.count = 3;
  // The maximum shrinks after the start to get small distances: 1000 - 995 = 5 to the top, 5 + 3 =
  // 8 forward and 995 - 3 = 992 back. Count_Acc still shows 1000 in the later lines, because it
  // was worked out at the start from the old maximum.
  ticks.max = 1000;
  talvex::tvclck(tmi);
  const std::vector<std::string> doc = log.doc_lines();
  ASSERT_EQ(doc.size(), 6u);
  // Free-format lines: a blank between a text and a number, numbers in
  // 11 columns.
  EXPECT_EQ(doc[0],
            " Athome: Tvclcki: Count=         995  Count_Rate=        1000");
  EXPECT_EQ(doc[1],
            " Athome:     Count_Max=     1000000  Count_Acc =        1000");
  EXPECT_EQ(doc[2],
            " Count_Now=           3  Count_Old=         995  "
            "Count_Rate=        1000");
  EXPECT_EQ(doc[3],
            " Count_Max=        1000  Count_Acc=        1000  "
            "Large stepback= F");
  EXPECT_EQ(doc[4],
            " Dist2Max =           5  StepFrwd =           8  "
            "StepBack  =         992");
  EXPECT_EQ(doc[5], " Timer backstep counted as overflow.");
  // Two of the six doc lines do not go to the screen as well.
  EXPECT_EQ(log.screen_lines().size(), 4u);
}

TEST_F(Clock, NoClockReadsNothingAndOnlyNegativeLimitFires) {
  // With NOCLOCK set the elapsed time stays 0, and the limit test compares that 0 with RVTIME: 0
  // is not above 0, but it is above -1. The clock is never started here, and the final check on
  // reads proves that the source was not called.
  tmi.NOCLOCK = 1;
  ticks.count = 500000;
  EXPECT_EQ(talvex::tvclck(tmi), 0.0);
  tmi.RVTIME = 0.0;
  EXPECT_FALSE(talvex::tvrslm(tmi));
  tmi.RVTIME = -1.0;
  EXPECT_TRUE(talvex::tvrslm(tmi));
  EXPECT_EQ(ticks.reads, 0);
  // No elapsed-time line, however often the header prints.
  for (int k = 0; k < 25; ++k) talvex::screenheader(tmi);
  for (const std::string& line : log.screen_lines())
    EXPECT_EQ(line.find("Elapsed"), std::string::npos);
}

TEST_F(Clock, TimeLimitTestTable) {
  struct Case {
    double limit;
    int32_t count;  // ticks after start at rate 1000
    bool passed;
  };
  // The limit has to be exceeded, not just reached: 1000 ticks are exactly 1.0 second and do not
  // pass it, 1001 ticks do. A NaN limit never fires, even at 900 seconds, since a comparison with
  // NaN is false.
  const Case cases[] = {
      {1.0, 1000, false}, {1.0, 1001, true},    {0.0, 0, false},
      {0.0, 1, true},     {NAN, 900000, false}, {-1.0, 0, true},
  };
  for (const Case& c : cases) {
    ticks.count = 0;
    // Each row restarts the clock at count 0. Without this the return from a row's count to 0
    // would be judged as a step back or a wrap.
    talvex::tvclcki(tmi);
    ticks.count = c.count;
    tmi.RVTIME = c.limit;
    EXPECT_EQ(talvex::tvrslm(tmi), c.passed)
        << "limit " << c.limit << " ticks " << c.count;
  }
}

// ---- stop test

TEST_F(Clock, IterationLimitStopsOnceWithMessageThenSilently) {
  talvex::tvclcki(tmi);
  // No iteration has been counted yet, so a limit of 0 is met at once: reaching the limit is
  // enough to stop.
  tmi.LFITER = 0;
  EXPECT_TRUE(talvex::stop_test(tmi));
  EXPECT_EQ(tmi.IntStat, 1);
  EXPECT_EQ(tmi.IterLimitReported, 1);
  const size_t calls = log.messages.size();
  EXPECT_GE(calls, 1u);
  EXPECT_FALSE(log.status_lines().empty());
  // Another value is put in so that the second call must set IntStat to 1 again, although it sends
  // no message.
  tmi.IntStat = 22;
  EXPECT_TRUE(talvex::stop_test(tmi));
  EXPECT_EQ(tmi.IntStat, 1);
  EXPECT_EQ(log.messages.size(), calls);
}

TEST_F(Clock, NothingPassedDoesNotStop) {
  talvex::tvclcki(tmi);
  tmi.IterCount = 5;
  tmi.LFITER = 10;
  EXPECT_FALSE(talvex::stop_test(tmi));
  EXPECT_EQ(tmi.IntStat, 26);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(Clock, IterationAndTimeLimitMessagesComeInOrderEachAtOnce) {
  talvex::tvclcki(tmi);
  tmi.LFITER = 0;
  tmi.RVTIME = 1.0;
  // Five seconds against a limit of one, together with the iteration limit of 0, makes both limits
  // pass in one call. Finding the first does not keep the second from being tested and reported.
  ticks.count = 5000;
  EXPECT_TRUE(talvex::stop_test(tmi));
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(tmi.IterLimitReported, 1);
  EXPECT_EQ(tmi.TimeLimitReported, 1);
  // The same messages issued one by one give the same lines in this order.
  Root alone;
  // A second Root serves as the reference, so the expected text comes from tvnmsg itself and a
  // change of wording does not break the test. Only the order, 2901 before 2900, is fixed here.
  talvex::tvnmsg(*alone, 2901, 0.0, 0.0, 0, 0, true, true);
  talvex::tvnmsg(*alone, 2900, 0.0, 0.0, 0, 0, true, true);
  EXPECT_EQ(log.status_lines(), alone.log.status_lines());
}

TEST_F(Clock, UserInterruptIsReportedOnEveryStopTest) {
  talvex::tvclcki(tmi);
  // Unlike the two limits, an interrupt is not silenced after its first report: two stop tests
  // give message 2902 twice.
  tmi.UserInterrupt = 1;
  EXPECT_TRUE(talvex::stop_test(tmi));
  EXPECT_TRUE(talvex::stop_test(tmi));
  Root alone;
  talvex::tvnmsg(*alone, 2902, 0.0, 0.0, 0, 0, true, true);
  talvex::tvnmsg(*alone, 2902, 0.0, 0.0, 0, 0, true, true);
  EXPECT_EQ(log.status_lines(), alone.log.status_lines());
  EXPECT_EQ(tmi.IntStat, 1);
}

TEST_F(Clock, IncrementIterSwitchesFlushingOnAtLkflsh) {
  // Flushing starts with the iteration that reaches LKFLSH: LSFLSH is still 0 after the second and
  // becomes 1 with the third.
  tmi.LKFLSH = 3;
  EXPECT_EQ(talvex::increment_iter(tmi), 1);
  EXPECT_EQ(talvex::increment_iter(tmi), 2);
  EXPECT_EQ(tmi.LSFLSH, 0);
  EXPECT_EQ(talvex::increment_iter(tmi), 3);
  EXPECT_EQ(tmi.LSFLSH, 1);
  EXPECT_EQ(tmi.IterCount, 3);
}

// ---- headers

TEST_F(Clock, ScreenHeaderPrintsFirstThenEveryTenthCall) {
  talvex::tvclcki(tmi);
  std::vector<int> printed;
  for (int call = 1; call <= 21; ++call) {
    const size_t before = log.messages.size();
    talvex::screenheader(tmi);
    // The screen header reaches the host within the call, so a grown message count shows that it
    // was printed. The ticks stand still, which keeps the elapsed-time line out of the count.
    if (log.messages.size() > before) printed.push_back(call);
  }
  EXPECT_EQ(printed, (std::vector<int>{1, 11, 21}));
  ASSERT_FALSE(log.messages.empty());
  const HostLog::MessageCall& m = log.messages[0];
  EXPECT_EQ(m.screen, 2);
  EXPECT_EQ(m.doc, 0);
  EXPECT_EQ(m.lines[0], " ");
  EXPECT_EQ(m.lines[1],
            "    Iter Phase   Ninf   Infeasibility   RGmax      NSB   Step  "
            "InItr MX OK");
}

TEST_F(Clock, HeaderTitleFollowsPhaseAndModelType) {
  struct Case {
    int phase;
    int model_type;
    const char* title;
  };
  // Below phase 2 the model type does not matter. In phase 2 type 1 gives the distance title, and
  // types 2 and 3 the objective. Each title fills 16 columns, so the columns after it stay in
  // place.
  const Case cases[] = {
      {0, 3, "Infeasibility   "}, {1, 1, "Infeasibility   "},
      {2, 1, "  Distance      "}, {2, 3, "  Objective     "},
      {2, 2, "  Objective     "},
  };
  talvex::tvclcki(tmi);
  for (const Case& c : cases) {
    log.messages.clear();
    tmi.Opt_Phase = c.phase;
    tmi.TIM->Model_Type = c.model_type;
    // A line count past LFLOG makes the next logheader call print, whatever the case before left
    // behind.
    tmi.LogLines = tmi.LFLOG + 1;
    talvex::logheader(tmi);
    // logheader leaves its lines in the buffer; tvnout turns them into the one message checked
    // below.
    talvex::tvnout(tmi);
    ASSERT_EQ(log.messages.size(), 1u);
    const HostLog::MessageCall& m = log.messages[0];
    EXPECT_EQ(m.screen, 0);
    ASSERT_EQ(m.doc, 2);
    EXPECT_EQ(m.lines[1], std::string("    Iter Phase   Ninf   ") + c.title +
                              "RGmax      NSB   Step  InItr MX OK");
  }
}

TEST_F(Clock, LogHeaderPrintsEveryLflogCalls) {
  talvex::tvclcki(tmi);
  tmi.LFLOG = 3;
  tmi.LogLines = 4;
  int headers = 0;
  for (int call = 1; call <= 7; ++call) {
    const int before = tmi.DocCount;
    talvex::logheader(tmi);
    // Doc lines can wait in the buffer without a host message, so the header is detected by
    // DocCount and not by the number of messages.
    if (tmi.DocCount > before) ++headers;
  }
  EXPECT_EQ(headers, 3);  // calls 1, 4 and 7
}

TEST_F(Clock, ElapsedTimeLineAfterThirtySeconds) {
  ticks.count = 0;
  talvex::tvclcki(tmi);
  ticks.count = 30000;  // exactly 30 s: not yet
  talvex::screenheader(tmi);
  EXPECT_EQ(log.screen_lines().size(), 2u);
  ticks.count = 31500;
  // Setting ScreenLines to LFSUMM makes the header due at once. The time line needs more than 30
  // seconds since the last mark: 31.5 - 0 passes and adds one line to the two of the header, 40 -
  // 31.5 = 8.5 does not.
  tmi.ScreenLines = tmi.LFSUMM;
  talvex::screenheader(tmi);
  const std::vector<std::string> screen = log.screen_lines();
  ASSERT_EQ(screen.size(), 5u);
  EXPECT_EQ(screen[2], "   Elapsed time       31.5 seconds.");
  EXPECT_DOUBLE_EQ(tmi.ScreenTimeMark, 31.5);
  ticks.count = 40000;  // within 30 s of the mark
  tmi.ScreenLines = tmi.LFSUMM;
  talvex::screenheader(tmi);
  EXPECT_EQ(log.screen_lines().size(), 7u);
  // The log keeps its own mark.
  tmi.LogLines = tmi.LFLOG;
  talvex::logheader(tmi);
  talvex::tvnout(tmi);
  const std::vector<std::string> doc = log.doc_lines();
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc[0], "   Elapsed time       40.0 seconds.");
  EXPECT_DOUBLE_EQ(tmi.LogTimeMark, 40.0);
}

// ---- internal-error exit

TEST_F(Clock, NonFatalErrorGivesAdviceOnceAndLeavesSyserr) {
  talvex::tvsyse(tmi, 17, false);
  ASSERT_EQ(log.messages.size(), 1u);
  const HostLog::MessageCall& first = log.messages[0];
  EXPECT_EQ(first.screen, 8);
  EXPECT_EQ(first.doc, 8);
  EXPECT_EQ(first.status, 8);
  EXPECT_EQ(first.lines[0], " **** Non-Fatal Internal Error Number    17");
  EXPECT_EQ(first.lines[1],
            "      The solution process will recover and continue "
            "correctly.");
  EXPECT_EQ(first.lines[2], " ");
  EXPECT_EQ(first.lines[7], " ");
  // The four advice lines are only required to have text, so their wording can change freely. The
  // second error leaves them out and sends two status lines instead of eight.
  for (int k = 3; k <= 6; ++k) EXPECT_NE(first.lines[k], " ");
  talvex::tvsyse(tmi, 18, false);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[1].status, 2);
  EXPECT_EQ(log.messages[1].lines[0],
            " **** Non-Fatal Internal Error Number    18");
  EXPECT_EQ(tmi.Syserr, 0);
  EXPECT_EQ(tmi.StopLevel, 0);
  EXPECT_EQ(tmi.LSFLSH, 0);
}

TEST_F(Clock, FatalErrorStopsWithSyserr200AndFlushesEveryLine) {
  // An earlier Syserr does not survive a fatal error: 1005 is replaced by 200.
  tmi.Syserr = 1005;
  talvex::tvsyse(tmi, 9999, true);
  ASSERT_EQ(log.messages.size(), 2u);  // the report and the flush request
  EXPECT_EQ(log.messages[0].lines[0], " **** Fatal System Error Number  9999");
  EXPECT_EQ(log.messages[0].status, 7);
  // A screen count of -1 marks the host call that asks for a flush; it follows the report.
  EXPECT_EQ(log.messages[1].screen, -1);
  EXPECT_EQ(tmi.Syserr, 200);
  EXPECT_EQ(tmi.StopLevel, 99);
  EXPECT_EQ(tmi.LSFLSH, 1);
}

TEST_F(Clock, SyseOptionMakesEveryErrorFatal) {
  // With LSSYSE set, the false passed for the fatal flag has no effect.
  tmi.LSSYSE = 1;
  talvex::tvsyse(tmi, 12, false);
  EXPECT_EQ(log.messages[0].lines[0], " **** Fatal System Error Number    12");
  EXPECT_EQ(tmi.Syserr, 200);
  EXPECT_EQ(tmi.StopLevel, 99);
}

TEST_F(Clock, ReportStartsOnAnEmptyBuffer) {
  cbtest::set_work(tmi, "pending doc line");
  talvex::tv2doc(tmi, 1);
  talvex::tvsyse(tmi, 3, false);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0].lines[0], "pending doc line");
  EXPECT_EQ(log.messages[1].lines[0],
            " **** Non-Fatal Internal Error Number     3");
}

TEST_F(Clock, AfterMessageFailedErrorWritesNothingButStillStops) {
  // Stop level 100 is what a failed message leaves, as the next test shows. The fatal error still
  // sets Syserr, but must not lower the level to 99, and AdviceGiven stays 0 because no advice
  // went out.
  tmi.raise_stop(100);
  talvex::tvsyse(tmi, 5, true);
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(tmi.Syserr, 200);
  EXPECT_EQ(tmi.StopLevel, 100);
  EXPECT_EQ(tmi.AdviceGiven, 0);
  talvex::tvsyse(tmi, 6, false);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(Clock, MessageFailingOnTheReportEndsOutput) {
  // The fatal report is followed by a flush request, whose result counts.
  log.message_results = {0, 0, 9};
  talvex::tvsyse(tmi, 1, false);  // first report goes out
  talvex::tvsyse(tmi, 2, true);   // flush request fails: stop level 100
  EXPECT_EQ(tmi.StopLevel, 100);
  EXPECT_EQ(tmi.Usrerr, 9);
  EXPECT_EQ(tmi.Syserr, 200);
  talvex::tvsyse(tmi, 3, false);
  EXPECT_EQ(log.messages.size(), 3u);
}

}  // namespace
