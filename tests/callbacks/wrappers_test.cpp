// The checked wrappers: hand-over first, arguments from the root record,
// index shifts, and what a nonzero result does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callbacks/callbacks.h"
#include "host_log.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using cbtest::HostLog;
using cbtest::log_of;
using cbtest::Root;
using talvex::HostRoutine;
using talvex::Talvex_Model_Info;

// Host routines have differing signatures but share one slot type, so the compiler cannot check an
// assignment. The wrapper must call each slot with exactly the argument list of the routine stored
// there.
template <class F>
HostRoutine as_routine(F* f) {
  return reinterpret_cast<HostRoutine>(f);
}

// ---- recording host routines (UsrMem is the HostLog)

int status_host(int ms, int ss, int it, double obj, void* u) {
  // The return value of record becomes the host routine's result. A test presets it by name in
  // log.results, and without a preset the wrappers see 0.
  return log_of(u).record({"Status", {ms, ss, it}, {obj}, "", nullptr});
}
// The C form gets a zero-terminated text, so the recorded string shows exactly where the wrapper
// ended it.
int errmsg_host_c(int row, int col, int pos, const char* text, void* u) {
  return log_of(u).record({"ErrMsg", {row, col, pos}, {}, text, nullptr});
}
// The Fortran form takes its numbers by address and the text's declared size as a trailing value.
// The text is read by *len, not up to a terminator, and both lengths are logged so that the tests
// can tell 10 used characters from the 80 of the buffer.
int errmsg_host_f(const int* row, const int* col, const int* pos,
                  const int* len, void* u, const char* text, int64_t size) {
  return log_of(u).record({"ErrMsg",
                           {*row, *col, *pos, *len, size},
                           {},
                           std::string(text, static_cast<size_t>(*len)),
                           nullptr});
}
int fdevalini_host(const double* x, const int* rows, int mode, int nrows,
                   int nth, int ign, int* err, int nv, void* u) {
  HostLog& log = log_of(u);
  // Only the address of x is kept, which lets a test check that the host got the root record's own
  // array. The five scalars come first, so row numbers start at index 5 of ints.
  HostLog::Call call{"FDEvalIni", {mode, nrows, nth, ign, nv}, {}, "", x};
  // The rows must be copied during the call, because the wrapper puts its own numbering back into
  // the same array afterwards.
  for (int k = 0; k < nrows; ++k) call.ints.push_back(rows[k]);
  *err = log.host_error_count;
  return log.record(call);
}
int fdevalend_host(int ign, int* err, void* u) {
  HostLog& log = log_of(u);
  *err = log.host_error_count;
  return log.record({"FDEvalEnd", {ign}, {}, "", nullptr});
}
// The error counter is incremented, not assigned, so a test sees whether the caller's own counter
// was passed through.
int fdeval_recording(const double* x, double* g, double* /*jac*/, int row,
                     const int* /*cols*/, int mode, int ign, int* err, int nv,
                     int nj, int th, void* u) {
  *g = 2.5;
  *err += 1;
  return log_of(u).record({"FDEval", {row, mode, ign, nv, nj, th}, {}, "", x});
}
// May run on several threads at once: touches nothing shared.
int fdeval_failing(const double*, double* g, double*, int, const int*, int, int,
                   int*, int, int, int, void*) {
  *g = 0.0;
  return 5;
}
// The counts ni and nr go in front of the values, so integer position p (1 to 10) ends up at
// ints[p + 1]. The loops use fixed lengths, so the wrapper must supply at least 10 integers and 4
// reals.
int progress_host(int ni, const int* ii, int nr, const double* ri,
                  const double* x, void* u) {
  HostLog::Call call{"Progress", {ni, nr}, {}, "", x};
  for (int k = 0; k < 10; ++k) call.ints.push_back(ii[k]);
  for (int k = 0; k < 4; ++k) call.reals.push_back(ri[k]);
  return log_of(u).record(call);
}

// An 80-character text, blank-padded.
std::string text80(const std::string& s) {
  std::string t = s;
  // Resizing also cuts longer input, so the result has exactly 80 characters; an empty string
  // becomes 80 blanks.
  t.resize(80, ' ');
  return t;
}

// The status-file lines of numbered message n with I1 = i1, issued `times`
// times on a fresh root record.
std::vector<std::string> reference_lines(int n, int i1, int times = 1) {
  // Expected lines are produced by the message system itself, so the tests depend on the message
  // number and its argument, not on the wording.
  Root ref;
  for (int k = 0; k < times; ++k)
    talvex::tvnmsg(*ref, n, 0.0, 0.0, i1, 0, true, true);
  EXPECT_EQ(ref->Syserr, 0) << "message " << n << " is not in the catalogue";
  // An empty reference would equal an empty log, and a test could then pass although no message
  // was issued.
  EXPECT_FALSE(ref.log.status_lines().empty());
  return ref.log.status_lines();
}

// Gives each test a fresh root record with a recording routine in every slot tested here, three
// variables and a known point. Tests change single slots or fields, call a wrapper, and then read
// the log and the record.
class Wrappers : public ::testing::Test {
 protected:
  Wrappers() {
    tmi.Callbacks[talvex::kStatus] = as_routine(status_host);
    tmi.Callbacks[talvex::kErrMsg] = as_routine(errmsg_host_c);
    tmi.Callbacks[talvex::kFDEvalIni] = as_routine(fdevalini_host);
    tmi.Callbacks[talvex::kFDEvalEnd] = as_routine(fdevalend_host);
    tmi.Callbacks[talvex::kFDEval] = as_routine(fdeval_recording);
    tmi.Callbacks[talvex::kProgress] = as_routine(progress_host);
    tmi.TUM->NumVar = 3;
    tmi.TUM->Xusr.Data = point;
  }
  // The array belongs to the fixture, and members are destroyed after this body, point before
  // root. Clearing the pointer keeps the record from referring to the array during its own
  // teardown.
  ~Wrappers() override { tmi.TUM->Xusr.Data = nullptr; }
  // Sets both fields together, since they must agree: base 0 gives IndexBase0 = 1 and IndexShift =
  // 1, base 1 gives 0 and 0. The host's index is the internal one minus the shift.
  void base(int b) {
    tmi.IndexBase0 = b == 0 ? 1 : 0;
    tmi.IndexShift = 1 - b;
  }
  // Leaves one documentation line waiting in the record. It reaches the host's message routine
  // only when something hands it over, which makes the hand-over visible in log.events and
  // DocCount.
  void pending_doc_line() {
    cbtest::set_work(tmi, "pending");
    talvex::tv2doc(tmi, 1);
  }
  // Must stay ahead of tmi and log, which are bound to it and are initialised in declaration
  // order.
  Root root;
  Talvex_Model_Info& tmi = *root;
  HostLog& log = root.log;
  double point[3] = {1.0, 2.0, 3.0};
};

// ---- ErrMsg

TEST_F(Wrappers, ErrMsgShiftsIndicesAndTrimsTheText) {
  struct Case {
    int conv, base, row, col, pos;
    std::string text;
    std::vector<long long> host_ints;
    std::string host_text;
  };
  // With base 0, row 5, column 7 and position 0 become 4, 6 and -1: zero is shifted like any other
  // value. The Fortran cases add the trimmed length and the buffer size. A blank text keeps one
  // blank, hence length 1, and a full one keeps all 80 characters.
  const Case cases[] = {
      {0, 0, 5, 7, 0, "Row is bad", {4, 6, -1}, "Row is bad"},
      {0, 1, 5, 7, 0, "Row is bad", {5, 7, 0}, "Row is bad"},
      {0, 1, 2, 0, 0, "", {2, 0, 0}, " "},
      {1, 0, 5, 7, 0, "Row is bad", {4, 6, -1, 10, 80}, "Row is bad"},
      {1, 1, 0, 9, 3, "", {0, 9, 3, 1, 80}, " "},
      {1,
       1,
       1,
       1,
       1,
       std::string(80, 'q'),
       {1, 1, 1, 80, 80},
       std::string(80, 'q')},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    tmi.CallConv = c.conv;
    // The routines must change together with CallConv, because the calling convention decides
    // which argument list the wrapper uses.
    tmi.Callbacks[talvex::kErrMsg] =
        c.conv == 0 ? as_routine(errmsg_host_c) : as_routine(errmsg_host_f);
    tmi.Callbacks[talvex::kMessage] = c.conv == 0
                                          ? as_routine(cbtest::message_c)
                                          : as_routine(cbtest::message_f);
    base(c.base);
    const std::string t = text80(c.text);
    talvex::callf_errmsg(tmi, c.row, c.col, c.pos, t.c_str());
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].ints, c.host_ints) << c.text;
    EXPECT_EQ(log.calls[0].text, c.host_text);
    EXPECT_EQ(tmi.Usrerr, 0);
  }
}

TEST_F(Wrappers, ErrMsgFailureGivesMessageAndStopLevel98) {
  log.results["ErrMsg"] = {6, 0};
  const std::string t = text80("text");
  talvex::callf_errmsg(tmi, 1, 0, 0, t.c_str());
  EXPECT_EQ(tmi.Usrerr, 6);
  EXPECT_EQ(tmi.StopLevel, 98);
  EXPECT_EQ(log.status_lines(), reference_lines(4012, 6));
  // Each call stores its own result.
  talvex::callf_errmsg(tmi, 1, 0, 0, t.c_str());
  EXPECT_EQ(tmi.Usrerr, 0);
  // A later success clears Usrerr but does not lower the stop level already raised.
  EXPECT_EQ(tmi.StopLevel, 98);
}

// ---- hand-over first

TEST_F(Wrappers, EveryWrapperButFDEvalHandsPendingLinesOverFirst) {
  struct Case {
    const char* name;
    void (*call)(Talvex_Model_Info&);
  };
  const Case cases[] = {
      {"Status",
       [](Talvex_Model_Info& t) { talvex::callf_status(t, 1, 1, 0.0); }},
      {"ErrMsg",
       [](Talvex_Model_Info& t) {
         const std::string s = text80("x");
         talvex::callf_errmsg(t, 1, 1, 1, s.c_str());
       }},
      {"FDEvalIni",
       [](Talvex_Model_Info& t) {
         int rows[1] = {1};
         int n = 1, err = 0;
         talvex::callf_fdevalini(t, rows, n, 1, 1, err);
       }},
      {"FDEvalEnd",
       [](Talvex_Model_Info& t) {
         int err = 0;
         talvex::callf_fdevalend(t, err);
       }},
      {"Progress", [](Talvex_Model_Info& t) { talvex::callf_progress(t); }},
  };
  for (const Case& c : cases) {
    log.events.clear();
    log.messages.clear();
    // Each case needs a new line, since the wrapper of the previous case has already handed its
    // line over.
    pending_doc_line();
    c.call(tmi);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Message", c.name}));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].lines[0], "pending");
  }
}

TEST_F(Wrappers, FDEvalLeavesPendingLinesAndPassesRootValues) {
  pending_doc_line();
  tmi.IgnoreError = 1;
  double g = 0.0;
  double jac[3] = {};
  const int cols[2] = {0, 2};
  int err = 0;
  talvex::callf_fdeval(tmi, g, jac, 4, cols, 2, err, 2, 7);
  EXPECT_EQ(log.events, (std::vector<std::string>{"FDEval"}));
  EXPECT_EQ(tmi.DocCount, 1);
  ASSERT_EQ(log.calls.size(), 1u);
  // Row 4, mode 2, thread count 7 and the 2 Jacobian columns come from the call; the ignore flag 1
  // and the 3 variables come from the root record.
  EXPECT_EQ(log.calls[0].ints, (std::vector<long long>{4, 2, 1, 3, 2, 7}));
  // This compares addresses: the host must see the record's point itself, not a copy.
  EXPECT_EQ(log.calls[0].point, point);
  EXPECT_EQ(g, 2.5);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(tmi.Usrerr, 0);
}

TEST_F(Wrappers, FDEvalFailingOnTwoThreadsReportsTwiceWithoutInterleaving) {
  // The recording routine writes to the shared log, so it cannot be used inside the parallel
  // region.
  tmi.Callbacks[talvex::kFDEval] = as_routine(fdeval_failing);
#pragma omp parallel num_threads(2)
  {
    double g = 0.0;
    double jac[3] = {};
    const int cols[1] = {0};
    int err = 0;
    talvex::callf_fdeval(tmi, g, jac, 1, cols, 1, err, 1, 1);
  }
  EXPECT_EQ(tmi.Usrerr, 5);
  EXPECT_EQ(tmi.StopLevel, 98);
  // Two messages issued one after the other give the reference, so mixed lines from the two
  // threads would differ. The count of 2 relies on the region really running with two threads.
  EXPECT_EQ(log.status_lines(), reference_lines(4003, 5, 2));
}

// ---- Status

TEST_F(Wrappers, StatusCarriesIterationCountAndReportsFailureWithoutStop) {
  tmi.IterCount = 42;
  log.results["Status"] = {3};
  talvex::callf_status(tmi, 2, 1, -7.5);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].ints, (std::vector<long long>{2, 1, 42}));
  EXPECT_EQ(log.calls[0].reals, (std::vector<double>{-7.5}));
  EXPECT_EQ(tmi.Usrerr, 3);
  // Unlike the other failing callbacks tested here, Status leaves the stop level at 0.
  EXPECT_EQ(tmi.StopLevel, 0);
  EXPECT_EQ(log.status_lines(), reference_lines(4009, 3));
}

// ---- FDEvalIni and FDEvalEnd

TEST_F(Wrappers, FDEvalIniShiftsRowsForTheHostAndRestoresThem) {
  struct Case {
    int base;
    int host_errors;
    std::vector<long long> host_rows;
    int rows_after;
  };
  // With base 0 the host sees rows 1, 2, 3 as 0, 1, 2. When the host reports 2 errors, the row
  // count drops to 0, yet the row numbers are still restored.
  const Case cases[] = {
      {0, 0, {0, 1, 2}, 3},
      {1, 0, {1, 2, 3}, 3},
      {0, 2, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    base(c.base);
    log.host_error_count = c.host_errors;
    int rows[3] = {1, 2, 3};
    int n = 3, err = 0;
    talvex::callf_fdevalini(tmi, rows, n, 2, 4, err);
    ASSERT_EQ(log.calls.size(), 1u);
    const std::vector<long long>& got = log.calls[0].ints;
    EXPECT_EQ(std::vector<long long>(got.begin(), got.begin() + 5),
              (std::vector<long long>{2, 3, 4, 0, 3}));
    EXPECT_EQ(std::vector<long long>(got.begin() + 5, got.end()), c.host_rows);
    EXPECT_EQ(log.calls[0].point, point);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 2);
    EXPECT_EQ(rows[2], 3);
    EXPECT_EQ(n, c.rows_after);
    EXPECT_EQ(err, c.host_errors);
  }
  // Errors counted by the host do not stop the run; only a nonzero return value does.
  EXPECT_EQ(tmi.StopLevel, 0);
}

TEST_F(Wrappers, FDEvalIniFailureGivesMessageAndStopLevel98) {
  // Base 0 makes the wrapper really shift the rows, so the check on rows[0] proves that they are
  // restored on the failure path too.
  base(0);
  log.results["FDEvalIni"] = {4};
  int rows[2] = {1, 2};
  int n = 2, err = 0;
  talvex::callf_fdevalini(tmi, rows, n, 1, 1, err);
  EXPECT_EQ(tmi.Usrerr, 4);
  EXPECT_EQ(tmi.StopLevel, 98);
  EXPECT_EQ(rows[0], 1);
  EXPECT_EQ(log.status_lines(), reference_lines(4004, 4));
}

TEST_F(Wrappers, FDEvalEndAddsTheHostsCountAndReportsFailure) {
  log.host_error_count = 4;
  int count = 1;
  // The wrapper returns the host's own count, 4, and adds it to the caller's: 1 + 4 = 5.
  EXPECT_EQ(talvex::callf_fdevalend(tmi, count), 4);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(tmi.Usrerr, 0);
  EXPECT_EQ(tmi.StopLevel, 0);
  // The list covers every FDEvalEnd call of this test, including the one already made, so the
  // coming call takes the second entry, -2.
  log.results["FDEvalEnd"] = {0, -2};
  log.host_error_count = 0;
  talvex::callf_fdevalend(tmi, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(tmi.Usrerr, -2);
  EXPECT_EQ(tmi.StopLevel, 98);
  EXPECT_EQ(log.status_lines(), reference_lines(4006, -2));
}

// ---- Progress

TEST_F(Wrappers, ProgressWithoutCallbackDoesNothing) {
  tmi.Callbacks[talvex::kProgress] = nullptr;
  pending_doc_line();
  // The missing callback is noticed before the hand-over, so the pending line stays in the record.
  talvex::callf_progress(tmi);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(tmi.DocCount, 1);
}

TEST_F(Wrappers, ProgressReportsTheIterationLogValues) {
  struct Case {
    int model_type, phase, src_mode;
    std::vector<long long> ints;  // positions 1..10
    std::vector<double> reals;    // positions 1..4
  };
  // Log values of the root record and the internal model used by all cases.
  tmi.IterCount = 17;
  tmi.Log_Ninf = 6;
  tmi.Log_Flag_MX = 1;
  tmi.Log_Flag_OK = 0;
  tmi.Log_InItr_Phase0 = 31;
  tmi.Log_InItr_SLP = 32;
  tmi.Log_InItr_SQP = 35;
  tmi.Log_Mark = 'S';
  tmi.Log_Res_AbsSum = 2.0;
  tmi.Log_Res_SlackSum = 0.5;
  tmi.Log_RGmax = 0.125;
  tmi.Log_ObjSign = -1.0;
  tmi.TIM->NumSup = 9;
  tmi.TIM->Object_Val = 40.0;
  tmi.TIM->StepOpt = 0.75;
  // Model type 4 reports few values, and its first real is the absolute sum alone, 2.0. Otherwise
  // phase 0 adds the slack sum, 2.0 + 0.5 = 2.5; phase 1 gives the objective unsigned, 40.0; phase
  // 2 moves it to position 2 with the sign applied, 40.0 * -1.0 = -40.0. Integer position 9
  // follows the source mode: 31, 32 or 35 for modes 1, 2 and 5, and 0 for mode 4.
  const Case cases[] = {
      {4, 0, 1, {17, 0, 0, 0, 0, 0, 0, 1, 0, 0}, {2.0, 0, 0, 0}},
      {1, 0, 1, {17, 0, 1, 1, 6, 9, 1, 0, 31, 1}, {2.5, 0, 0.125, 0.75}},
      {2, 1, 2, {17, 1, 2, 2, 6, 9, 1, 0, 32, 1}, {40.0, 0, 0.125, 0.75}},
      {3, 2, 5, {17, 2, 3, 5, 6, 9, 1, 0, 35, 1}, {0, -40.0, 0.125, 0.75}},
      {3, 2, 4, {17, 2, 3, 4, 6, 9, 1, 0, 0, 1}, {0, -40.0, 0.125, 0.75}},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    tmi.TIM->Model_Type = c.model_type;
    tmi.Opt_Phase = c.phase;
    tmi.TIM->Src_Mode = c.src_mode;
    talvex::callf_progress(tmi);
    ASSERT_EQ(log.calls.size(), 1u);
    std::vector<long long> want = {10, 4};
    want.insert(want.end(), c.ints.begin(), c.ints.end());
    EXPECT_EQ(log.calls[0].ints, want) << "model type " << c.model_type;
    EXPECT_EQ(log.calls[0].reals, c.reals) << "model type " << c.model_type;
    EXPECT_EQ(log.calls[0].point, point);
  }
  // A blank marker gives 0 in position 10.
  tmi.Log_Mark = ' ';
  log.calls.clear();
  talvex::callf_progress(tmi);
  // Index 11 is position 10, behind the two leading counts.
  EXPECT_EQ(log.calls[0].ints[11], 0);
}

TEST_F(Wrappers, ProgressAskingToStopOnlySetsTheInterruptFlag) {
  talvex::tvclcki(tmi);
  log.results["Progress"] = {1};
  talvex::callf_progress(tmi);
  EXPECT_EQ(tmi.UserInterrupt, 1);
  EXPECT_EQ(tmi.Usrerr, 0);
  EXPECT_EQ(tmi.StopLevel, 0);
  EXPECT_TRUE(log.messages.empty());
  // The wrapper only records the request; stop_test turns the flag into a stop, setting IntStat
  // and issuing message 2902.
  EXPECT_TRUE(talvex::stop_test(tmi));
  EXPECT_EQ(tmi.IntStat, 1);
  EXPECT_EQ(log.status_lines(), reference_lines(2902, 0));
}

}  // namespace
