// Numbered messages and text messages: rows, counts, flushes, unlisted numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "messages/messages.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

using Rows = std::vector<std::string>;

// For an all-blank string find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
// string is erased and the result is empty. That is why a blank row appears as "" in the expected
// rows. Leading blanks stay, since the indentation is part of what the tests compare.
std::string trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The host's Message callback: records every call, lines without trailing
// blanks (a blank line arrives as one blank).
struct Recorder {
  // One delivery. The three counts are kept as received, because the flush tests check them
  // separately from the text.
  struct Call {
    int screen, doc, status;
    Rows lines;
  };
  std::vector<Call> calls;
  // Value handed back to the library by record_message. Zero means success;
  // FailedFlushBeforeWritingWritesNothing sets 7 to play a host whose callback fails.
  int result = 0;
};

// The parameter list must match what the library calls through Callbacks[kMessage], since the
// pointer is stored with its type cast away. The address also serves as a convenient non-null
// value for the 2DDir and 2DDirLagr slots, where the tests need only that something is registered.
int record_message(int screen, int doc, int status, char** lines,
                   void* usrmem) {
  Recorder& r = *static_cast<Recorder*>(usrmem);
  Recorder::Call c{screen, doc, status, {}};
  // Each count says how many leading rows go to that destination, so the largest one is the number
  // of rows delivered: counts 2, 8 and 8 mean 8 rows. The clamp keeps a wrong count from reading
  // beyond the row table and turns a negative one into an empty call.
  const int n = std::clamp(std::max({screen, doc, status}), 0, kBufferLines);
  for (int k = 0; k < n; ++k) c.lines.push_back(trim(lines[k]));
  r.calls.push_back(c);
  return r.result;
}

// Each test gets a newly allocated model with record_message as its Message callback, so no state
// passes from one test to the next. Inside one test the model is shared by all cases, and loops
// must reset what a case changes.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    tmi_allocate(p_, status);
    ASSERT_EQ(status, 0);
    // HostRoutine is a common pointer type for all callbacks. Converting a function pointer and
    // back is well defined, but a call is only valid through the function's real signature.
    p_->Callbacks[kMessage] = reinterpret_cast<HostRoutine>(&record_message);
    // Comes back as the usrmem argument, which is how the free function record_message finds this
    // fixture's recorder. It points at a member, so it stays valid until after TearDown.
    p_->UsrMem = &rec_;
    p_->CallConv = 0;
  }
  void TearDown() override {
    // NaNJacobianElementChangesTheWording sets these vectors from an array local to the test body.
    // That array no longer exists when TearDown runs, so both vectors are emptied before the model
    // is released.
    if (p_->TUM_F != nullptr) {
      p_->TUM_F->RJac.clear();
      p_->TUM_F->Jace.clear();
    }
    int status = 0;
    tmi_deallocate(p_, status);
  }

  Talvex_Model_Info& tmi() { return *p_; }

  // Buffer rows from..to (1-based), trimmed; each must be a whole row:
  // printable text and blanks up to the last column.
  Rows rows(int from, int to) {
    // A range with to below from gives an empty list. The 4300 case with one thread relies on it:
    // the message writes nothing, StatusCount stays 0 and rows(1, 0) equals the expected {}.
    Rows out;
    for (int k = from; k <= to; ++k) {
      // Buffer rows are fixed-width and carry no terminating NUL, so the string is built with an
      // explicit length. The index is k - 1 because rows are numbered from 1 here and from 0 in
      // the buffer.
      const std::string row(tmi().Buffer[k - 1], kLineWidth);
      // The check runs before trimming and covers the full width, so a NUL or control character
      // behind the visible text is found too. EXPECT is used because the ASSERT macros need a
      // function returning void.
      for (char c : row) {
        EXPECT_TRUE(c >= ' ' && c <= '~') << "row " << k << ": " << row;
      }
      out.push_back(trim(row));
    }
    return out;
  }

  // Issue a numbered message for the documentation file without a flush on
  // an empty buffer; the rows it wrote.
  Rows issue(int n, double r1 = 0.0, double r2 = 0.0, int i1 = 0, int i2 = 0) {
    // Starting from zero counts puts the message in row 1 and makes StatusCount afterwards equal
    // to the number of rows it wrote. Without this, rows of earlier cases would be counted as well
    // and would in time cause a flush. The old text itself stays in the buffer, so a row that is
    // not fully overwritten shows up in the comparison.
    clear_counts();
    tvnmsg(tmi(), n, r1, r2, i1, i2, false, false);
    return rows(1, tmi().StatusCount);
  }
  // The same for a text message.
  Rows issue_text(int n, const std::string& text) {
    // The size is passed separately and includes trailing blanks, which the case "trailing blanks
    // do not count" needs in order to test that the library drops them.
    clear_counts();
    tvnmst(tmi(), n, text.data(), static_cast<int>(text.size()), false, false);
    return rows(1, tmi().StatusCount);
  }
  // Drops pending rows without delivering them: only the counts change, the row text stays and the
  // Message callback is not called.
  void clear_counts() {
    tmi().ScreenCount = tmi().DocCount = tmi().StatusCount = 0;
  }
  // Fakes a buffer with pending rows. The arguments are the screen, documentation and status
  // counts in that order, and they may differ, since each destination takes its own number of
  // leading rows.
  void set_counts(int s, int d, int n) {
    tmi().ScreenCount = s;
    tmi().DocCount = d;
    tmi().StatusCount = n;
    // All rows are tagged, not just the pending ones, so a test can also show that a row behind
    // the pending ones was left alone, as rows(26, 26) does with 25 rows pending. The blanks go in
    // first because the tag covers only the first few columns.
    for (int k = 0; k < kBufferLines; ++k) {
      std::memset(tmi().Buffer[k], ' ', kLineWidth);
      const std::string tag = "pending " + std::to_string(k + 1);
      std::memcpy(tmi().Buffer[k], tag.data(), tag.size());
    }
  }

  // Owned by the fixture: filled by tmi_allocate in SetUp and given back by tmi_deallocate in
  // TearDown.
  Talvex_Model_Info* p_ = nullptr;
  // Receives every Message call of the test. Loops clear its calls between cases so that the
  // number of calls belongs to one case.
  Recorder rec_;
};

using Setup = std::function<void(Talvex_Model_Info&)>;

// One row of the table test: setup is run on the model, then the number is issued with the two
// reals and two integers, and the trimmed rows must equal expected. The text in what only labels a
// failure.
struct MessageCase {
  const char* what;
  int number;
  double r1, r2;
  int i1, i2;
  Setup setup;
  Rows expected;
};

// Cases without preparation use this instead of an empty Setup, because calling an empty
// std::function throws std::bad_function_call.
void no_setup(Talvex_Model_Info&) {}

// Thread counts for message 4300: ts for internal computations, tf for function evaluations, td
// for 2nd derivatives and tc for the compatibility row. So (4, 4, 4, 8) prints "up to 4 threads"
// followed by "as if using 8 threads". The values are captured by copy because the returned
// function runs long after this call has ended.
Setup threads(int ts, int tf, int td, int tc, bool dir2d) {
  return [=](Talvex_Model_Info& t) {
    t.ThreadS = ts;
    t.ThreadF = tf;
    t.Thread2D = td;
    t.ThreadC = tc;
    // Whether 2DDir is registered decides if 4300 mentions 2nd derivatives: counts 4, 4, 1, 4 give
    // one short row without it and three rows with it. The slot is also set to null when dir2d is
    // false, so a later case cannot inherit it.
    t.Callbacks[k2DDir] =
        dir2d ? reinterpret_cast<HostRoutine>(&record_message) : nullptr;
  };
}

// Index base of the host: base 1 gives IndexShift 0, base 0 gives IndexShift 1. The undefined
// index in the 3042 cases is -1 for base 1 and -2 for base 0; with the shift added both are -1.
// Likewise 0 for base 1 and -1 for base 0 both become 0, which is out of range but not reported as
// uninitialized.
Setup base(int b) {
  return [=](Talvex_Model_Info& t) {
    t.IndexShift = 1 - b;
    t.IndexBase0 = b == 0 ? 1 : 0;
  };
}

// Sizes of the internal model for message 3203. Only rows and cols vary, since they select the
// wording: (0, 0) is "empty", (-1, 5) counts as no constraints, and (2, 3) gives the full text
// with element counts. The case loop does not reset these fields.
Setup internal_sizes(int rows, int cols) {
  return [=](Talvex_Model_Info& t) {
    t.TIM->NumRow = rows;
    t.TIM->NumCol = cols;
    t.TIM->NumNz = 9;
    t.TIM->NumNlNz = 1;
  };
}

// Internal-model element counts as printed: 9 and 1 once the record has them.
const char* kTimNz = "9";
// Must agree with the counts that internal_sizes stores, as the 3203 case with rows builds its
// expected text from both constants.
const char* kTimNlNz = "1";

// Table test over the ways a message can vary: number formats, text that depends on the arguments,
// and text that depends on the model. Exact rows are compared, so a changed blank, a missing empty
// row or a different line break fails.
TEST_F(Messages, RepresentativeMessagesWriteTheirExactRows) {
  // For the 3207 case. A NaN compares unequal to 0, so the leading blank row that belongs to R1 =
  // 0 must not appear.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Registers 2DDirLagr, which changes the routine name printed by 2809 and 2813. Any non-null
  // pointer will do for that.
  const auto dir_lagr = [](Talvex_Model_Info& t) {
    t.Callbacks[k2DDirLagr] = reinterpret_cast<HostRoutine>(&record_message);
  };
  // Distinct numbers, so a message that reads the wrong field is noticed. Message 3201 derives one
  // of its counts: with NumHess = 7 and 3 elements on the diagonal it prints 7 - 3 = 4 below it,
  // and with 7 on the diagonal it prints 0.
  const auto user_sizes = [](Talvex_Model_Info& t) {
    t.TUM->NumCon = 3;
    t.TUM->NumVar = 4;
    t.TUM->NumNz = 10;
    t.TUM->NumNlNz = 2;
    t.TUM->NumHess = 7;
  };
  // The numbers follow Fortran edit descriptors. F10.3 has ten columns: 12.3456 becomes 12.346,
  // while 1.0e6 would need the eleven characters of 1000000.000 and is shown as ten asterisks. A G
  // format with d digits uses fixed form from 0.1 up to, but not including, 10**d and exponent
  // form outside. With d = 4, 0.5 prints as 0.5000, whereas 12345 is not below 10**4 and prints as
  // 1.2345E+04.
  const std::vector<MessageCase> cases = {
      // advice and time report
      {"1002 residual in G18.8",
       1002,
       1.5e-3,
       1e-6,
       0,
       0,
       no_setup,
       {"    Residual=                  1.50000000E-03",
        "    Tolerance (Tol_Feas_Tria)= 1.00000000E-06", ""}},
      {"1013 total in F10.3 from column 42",
       1013,
       12.3456,
       0,
       0,
       0,
       no_setup,
       {"", " TALVEX time Total                           12.346 seconds"}},
      {"1014 time overflowing F10.3",
       1014,
       1.0e6,
       50.0,
       0,
       0,
       no_setup,
       {"   of which: Function evaluations        ********** = 50.0%"}},
      {"1018 closing row", 1018, 0, 0, 0, 0, no_setup, {""}},
      // model input
      {"2007 limit G8.1 behind the equals sign",
       2007,
       1e10,
       0,
       0,
       0,
       no_setup,
       {"",
        " ** At least one upper bound is too large (larger than "
        "Lim_Variable=1.0E+10).",
        "    Those upper bounds are considered infinity.",
        "    Note: The bound value may have been changed by scaling.", ""}},
      {"2035 with nothing removed",
       2035,
       1e-20,
       0,
       0,
       17,
       no_setup,
       {"    0 constant coefficients less than 1.0E-20 (=Tol_Zero) have "
        "been removed.",
        "    17 coefficients left."}},
      {"2030 ends with its text",
       2030,
       0,
       0,
       0,
       0,
       no_setup,
       {"",
        " ** An equation in the pre-triangular part of the model is "
        "linearly",
        "    dependent on previous equations. There are no non-fixed "
        "variables",
        "    left. The Jacobian is singular."}},
      // termination: G on both sides of its switch
      {"2100 threshold in exponent form",
       2100,
       1.2345e-7,
       0,
       12,
       0,
       no_setup,
       {"",
        " ** Optimal solution. Convergence too slow. The change in objective",
        "    has been less than 1.2345E-07 for 12 consecutive iterations", ""}},
      {"2102 threshold in fixed form",
       2102,
       0.5,
       0,
       20,
       0,
       no_setup,
       {"",
        " ** Infeasible solution. Convergence too slow. The change in "
        "infeasibility",
        "    has been less than 0.5000 for 20 consecutive iterations", ""}},
      {"2101 threshold at 10**d",
       2101,
       12345.0,
       0,
       3,
       0,
       no_setup,
       {"",
        " ** Feasible solution. Convergence too slow. The change in objective",
        "    has been less than 1.2345E+04 for 3 consecutive iterations", ""}},
      {"2125 two G10.2 values",
       2125,
       1e15,
       -2.5e16,
       0,
       0,
       no_setup,
       {"",
        " ** Infeasible solution. A free variable exceeds the allowable "
        "range.",
        "    Current value is -2.50E+16 and current upper bound "
        "(Lim_Variable) is 1.00E+15",
        ""}},
      {"2136 reads the user model's rows",
       2136,
       0,
       0,
       5,
       0,
       user_sizes,
       {"", " ** Error in Square System: The number of non-fixed variables (5)",
        "    is not equal to the number of equations (3)", ""}},
      {"2200 begins with its text",
       2200,
       123.456,
       1e6,
       0,
       0,
       no_setup,
       {" ** Scaled model is feasible, but some unscaled residuals are "
        "large due",
        "    to large scale factors.",
        "    Largest unscaled residual is 1.23E+02 based on scale factor "
        "1.00E+06",
        ""}},
      // evaluation errors and debuggers
      {"2800 NaN returned",
       2800,
       0,
       0,
       0,
       3,
       no_setup,
       {"", " ** Domain error(s) in nonlinear functions. NaN returned.",
        "    Check bounds on variables.", ""}},
      {"2800 plain",
       2800,
       0,
       0,
       0,
       0,
       no_setup,
       {"", " ** Domain error(s) in nonlinear functions.",
        "    Check bounds on variables.", ""}},
      {"2800 residuals too large",
       2800,
       0,
       0,
       0,
       -1,
       no_setup,
       {"", " ** Domain error(s) in nonlinear functions. Residuals too large.",
        "    Check bounds on variables.", ""}},
      {"2802 ends without a blank row",
       2802,
       0,
       0,
       0,
       0,
       no_setup,
       {"",
        " ** Limit on error messages from the function and derivative "
        "debugger."}},
      {"2809 names 2DDir",
       2809,
       0,
       0,
       0,
       0,
       no_setup,
       {"", " ** Error in the definition of subroutine 2DDir.", ""}},
      {"2809 names 2DDirLagr when registered",
       2809,
       0,
       0,
       0,
       0,
       dir_lagr,
       {"", " ** Error in the definition of subroutine 2DDirLagr.", ""}},
      {"2813 names 2DDirLagr when registered",
       2813,
       0,
       0,
       0,
       0,
       dir_lagr,
       {"",
        " ** Evaluation Error: The Hessian evaluation in subroutine "
        "2DLagrVal and the",
        "    2nd derivative evaluation in subroutine 2DDirLagr return "
        "inconsistent results.",
        ""}},
      {"2810 two G20.9 values",
       2810,
       1.0,
       2.5,
       0,
       0,
       no_setup,
       {"    in the interval between 1.00000000 and 2.50000000.", ""}},
      // warnings, sizes, input errors
      {"3004 eight rows, text follows the real",
       3004,
       1e-10,
       0,
       0,
       0,
       no_setup,
       {"",
        " ** Warning **  All Jacobian elements in the rows marked below are",
        "                less than the absolute pivot tolerance 1.0E-10 "
        "(Rtpiva)",
        "                in the final point. Only slacks or artificials can",
        "                be basic in these rows.",
        "                A better scaling or better bounds on the variables",
        "                may help the optimization.", ""}},
      {"3026 ten digits, no blank before the full stop",
       3026,
       0,
       0,
       1073741823,
       0,
       no_setup,
       {"", " ** Fatal Error **  Too many rows.",
        "                    The upper limit is 1073741823.", ""}},
      {"3042 undefined index, base 1",
       3042,
       0,
       0,
       -1,
       0,
       base(1),
       {"", " ** Fatal Error **  The objective index is out of range.",
        "                    It has probably not been initialized.", ""}},
      {"3042 index 0, base 1",
       3042,
       0,
       0,
       0,
       0,
       base(1),
       {"", " ** Fatal Error **  The objective index is out of range.", ""}},
      {"3042 undefined index, base 0",
       3042,
       0,
       0,
       -2,
       0,
       base(0),
       {"", " ** Fatal Error **  The objective index is out of range.",
        "                    It has probably not been initialized.", ""}},
      {"3042 index -1, base 0",
       3042,
       0,
       0,
       -1,
       0,
       base(0),
       {"", " ** Fatal Error **  The objective index is out of range.", ""}},
      {"3056 undefined first start",
       3056,
       0,
       0,
       -1,
       1,
       base(1),
       {"                    First element must be 1. Was -1.",
        "                    It has probably not been defined.", ""}},
      {"3057 base 1, undefined",
       3057,
       0,
       0,
       11,
       -1,
       base(1),
       {"                    Last element must be number of nonzeros+1 = "
        "11.",
        "                    Was -1. It has probably not been defined.", ""}},
      {"3057 base 0",
       3057,
       0,
       0,
       10,
       7,
       base(0),
       {"                    Last element must be number of nonzeros = 10.",
        "                    Was 7.", ""}},
      {"3069 completed by 3072",
       3069,
       0,
       0,
       0,
       0,
       no_setup,
       {"",
        " ** Feasible solution. Convergence is slow and a derivative is "
        "discontinuous."}},
      {"3072 G18.8 fixed and exponent",
       3072,
       0.5,
       1e20,
       0,
       0,
       no_setup,
       {"    Largest change in a variable in the constraint is 0.50000000",
        "    and the change in derivative is 1.00000000E+20.", ""}},
      {"3151 one row",
       3151,
       0,
       0,
       8,
       -1,
       no_setup,
       {"                    Initial basis value not defined for variable "
        "8."}},
      {"3200 user-model counts",
       3200,
       0,
       0,
       0,
       0,
       user_sizes,
       {"", "    The user model has 3 constraints and 4 variables",
        "    with 10 Jacobian elements, 2 of which are nonlinear."}},
      {"3201 elements below the diagonal",
       3201,
       0,
       0,
       2,
       3,
       user_sizes,
       {"    The Hessian of the Lagrangian has 3 elements on the diagonal,",
        "    4 elements below the diagonal, and 2 nonlinear variables."}},
      {"3201 all on the diagonal",
       3201,
       0,
       0,
       2,
       7,
       user_sizes,
       {"    The Hessian of the Lagrangian has 7 elements on the diagonal,",
        "    0 elements below the diagonal, and 2 nonlinear variables."}},
      {"3203 empty",
       3203,
       0,
       0,
       0,
       0,
       internal_sizes(0, 0),
       {"", "    Preprocessed model is empty."}},
      {"3203 columns only, negative rows",
       3203,
       0,
       0,
       0,
       0,
       internal_sizes(-1, 5),
       {"", "    Preprocessed model has no constraints and 5 variables."}},
      {"3203 rows",
       3203,
       0,
       0,
       0,
       0,
       internal_sizes(2, 3),
       {"", "    Preprocessed model has 2 constraints and 3 variables",
        std::string("    with ") + kTimNz + " Jacobian elements, " + kTimNlNz +
            " of which are nonlinear."}},
      {"3206 one number for both",
       3206,
       0,
       0,
       5,
       5,
       no_setup,
       {"",
        "    The pre-triangular part of the model has 5 constraints and "
        "variables."}},
      {"3207 blank row for R1 = 0",
       3207,
       0.0,
       0,
       2,
       3,
       no_setup,
       {"",
        "    The post-triangular part of the model has 2 constraints and 3 "
        "variables."}},
      {"3207 NaN counts as nonzero",
       3207,
       nan,
       0,
       2,
       3,
       no_setup,
       {"    The post-triangular part of the model has 2 constraints and 3 "
        "variables."}},
      {"3208 without blank row",
       3208,
       1.0,
       0,
       4,
       6,
       no_setup,
       {"    There are 4 penalty and minimax constraints with 6 variables."}},
      {"3400 G16.6",
       3400,
       1e15,
       9.9e14,
       3,
       0,
       no_setup,
       {"", " ** Warning ** 3 variables were initialized close to the internal",
        "               infinity = Lim_Variable =1.000000E+15. Were moved "
        "to 9.900000E+14.",
        ""}},
      // callbacks and threads
      {"4002 negative result",
       4002,
       0,
       0,
       -3,
       0,
       no_setup,
       {"", " ** Fatal Error ** ReadMatrix routine returned Error=-3", ""}},
      {"4033 constraint number",
       4033,
       0,
       0,
       5,
       0,
       no_setup,
       {"",
        " ** Fatal Error ** 2DLagrVal routine returned Error=5 for "
        "constraint 0",
        ""}},
      {"4113 lower-case error",
       4113,
       0,
       0,
       0,
       0,
       no_setup,
       {"",
        " ** Fatal error ** TVIDEF_Fortran or TVIDEF_C has not been called "
        "to define the interface.",
        ""}},
      {"4300 one thread", 4300, 0, 0, 0, 0, threads(1, 1, 1, 1, false), {}},
      {"4300 four threads",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 4, 4, 4, false),
       {"    Will use up to 4 threads.", ""}},
      {"4300 compatibility count",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 4, 4, 8, false),
       {"    Will use up to 4 threads.",
        "    Will work as if using 8 threads for compatibility.", ""}},
      {"4300 short form without 2DDir",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 4, 1, 4, false),
       {"    Will use up to 4 threads.", ""}},
      {"4300 split with 2DDir",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 4, 1, 4, true),
       {"    Will use up to 4 threads for internal computations.",
        "    Will use up to 4 threads for function evaluations.",
        "    Will use 1 thread for 2nd derivative evaluations.", ""}},
      {"4300 plural for one thread",
       4300,
       0,
       0,
       0,
       0,
       threads(1, 1, 4, 1, false),
       {"    Will use up to 1 threads.", ""}},
      {"4300 combined row",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 2, 2, 4, true),
       {"    Will use up to 4 threads for internal computations.",
        "    Will use up to 2 thread(s) for function and 2nd derivative "
        "evaluations.",
        ""}},
      {"4300 combined row, one thread",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 1, 1, 4, true),
       {"    Will use up to 4 threads for internal computations.",
        "    Will use 1 thread for function and 2nd derivative evaluations.",
        ""}},
      {"4300 functions alone",
       4300,
       0,
       0,
       0,
       0,
       threads(4, 1, 2, 4, false),
       {"    Will use up to 4 threads for internal computations.",
        "    Will use 1 thread for function evaluations.", ""}},
      {"4300 several function threads, two rows",
       4300,
       0,
       0,
       0,
       0,
       threads(2, 3, 4, 2, true),
       {"    Will use up to 2 threads for internal computations.",
        "    Will use up to 3 threads for function evaluations.",
        "    Will use up to 4 threads for 2nd derivative evaluations.", ""}},
      {"4300 only the compatibility count",
       4300,
       0,
       0,
       0,
       0,
       threads(1, 1, 1, 2, false),
       {"    Will work as if using 2 threads for compatibility.", ""}},
  };
  // All cases share one model, in table order. What a setup changes stays in force until something
  // resets it, so a new kind of setup needs its own reset at the end of the loop body.
  for (const MessageCase& c : cases) {
    c.setup(tmi());
    EXPECT_EQ(issue(c.number, c.r1, c.r2, c.i1, c.i2), c.expected) << c.what;
    // Matching rows alone would not show that no system error was raised on the way. An unlisted
    // number leaves Syserr at 200, a listed one must leave it at 0.
    EXPECT_EQ(tmi().Syserr, 0) << c.what;
    // Undo what the case set.
    threads(1, 0, 0, 1, false)(tmi());
    // Back to base 1, that is IndexShift 0 and IndexBase0 0. Otherwise the base 0 cases would
    // change how later index messages read their arguments.
    base(1)(tmi());
    // The threads reset clears only the 2DDir slot, so the slot filled by dir_lagr is cleared
    // separately.
    tmi().Callbacks[k2DDirLagr] = nullptr;
  }
}

// The rows of the numbers that the tests of other modules look for,
// written out from the catalogue's own text (I1 = 7, I2 = 3 where read), so
// that those tests compare against known text and not only against the
// library's output for the same number.
TEST_F(Messages, NumbersOtherTestsUseWriteTheCatalogueText) {
  // Smaller than MessageCase: these messages need no real arguments and no prepared model, so the
  // number and two integers are enough.
  struct Case {
    int number, i1, i2;
    Rows expected;
  };
  // For the messages with one blank behind the asterisks. Many of the 3000 numbers have two blanks
  // there, so they are spelled out in full instead of using this prefix.
  const std::string fatal = " ** Fatal Error ** ";
  // Continuation rows start below the text that follows " ** Fatal Error **  ", which is 20
  // characters long with its two closing blanks.
  const std::string indent(20, ' ');
  // The two integers differ on purpose, so exchanged arguments are caught: 3055 must print
  // "Illegal row number (3) in position 7", with I2 before I1. Where a message does not read an
  // integer the table has 0.
  const std::vector<Case> cases = {
      {3011,
       0,
       0,
       {"", " ** Major Error **  The internal model status is undefined.", ""}},
      {3020,
       0,
       0,
       {"",
        " ** Insufficient memory for the Hessian of Lagrangian. Will not be "
        "used.",
        ""}},
      {3021,
       0,
       0,
       {"", " ** Hessian of Lagrangian is too dense and will not be used.",
        ""}},
      {3023,
       0,
       0,
       {"", " ** Fatal Error **  Insufficient memory to read basic model.",
        ""}},
      {3027,
       7,
       0,
       {"", " ** Fatal Error **  Too many columns.",
        indent + "The upper limit is 7.", ""}},
      {3028,
       7,
       0,
       {"", " ** Fatal Error **  Too many rows + columns.",
        indent + "The upper limit is 7.", ""}},
      {3029,
       7,
       0,
       {"", " ** Fatal Error **  Too many non zeros.",
        indent + "The upper limit is 7.", ""}},
      {3032,
       0,
       0,
       {"", " ** Fatal Error **  Inconsistent bounds in input", ""}},
      {3041,
       0,
       0,
       {"",
        " ** Fatal Error **  The objective constraint is not a free "
        "equation.",
        ""}},
      {3043,
       7,
       3,
       {"",
        " ** Fatal Error **  More Nonlinear Nonzeros (7) than Nonzeros (3).",
        ""}},
      {3051,
       0,
       0,
       {"", " ** Fatal Error **  Illegal row number returned from ReadMatrix.",
        ""}},
      {3052,
       0,
       0,
       {"", " ** Fatal Error **  Inconsistent Start of Column pointers",
        indent + "returned from ReadMatrix.", ""}},
      {3053,
       0,
       0,
       {"", " ** Fatal Error **  Illegal row type returned from ReadMatrix.",
        ""}},
      {3054,
       0,
       0,
       {"", " ** Fatal Error **  Duplicate position in the Jacobian",
        indent + "returned from ReadMatrix.", ""}},
      {3055, 7, 3, {indent + "Illegal row number (3) in position 7.", ""}},
      {3058,
       0,
       0,
       {"",
        " ** Fatal Error **  Illegal basis value(s) returned from "
        "ReadMatrix.",
        ""}},
      {3061,
       7,
       3,
       {indent + "Duplicate (row,column) pair in column 7",
        indent + "and row 3.", ""}},
      {3071,
       0,
       0,
       {"", " ** Fatal Error **  There are empty rows in the model.", ""}},
      {3074, 7, 0, {indent + "Row number was not defined in position 7.", ""}},
      {3076,
       0,
       0,
       {"", " ** Fatal Error **  An initial Jacobian value was not",
        indent + "returned from ReadMatrix.", ""}},
      {3084, 7, 0, {"", "  The model has 7 empty column(s).", ""}},
      {3086,
       0,
       0,
       {"", "   ** Warning **    There are empty rows in the model.", ""}},
      {3087,
       0,
       0,
       {"", "   ** Warning **    There are empty columns in the model.", ""}},
      {3089, 7, 0, {"", "  The model has 7 empty row(s).", ""}},
      {3104,
       0,
       0,
       {"", " ** Fatal Error **  Illegal Nlflag returned from ReadMatrix.",
        ""}},
      {3105, 7, 0, {indent + "Nlflag was not defined in position 7.", ""}},
      {3106, 7, 3, {indent + "Illegal Nlflag (3) in position 7.", ""}},
      {3107,
       7,
       3,
       {"", " ** Fatal Error ** The number of nonlinear Jacobian elements",
        "                   defined in ReadMatrix is not correct.",
        "                   NlNz = 7 but 3 nonlinear elements",
        "                   were found.", ""}},
      {3130,
       0,
       0,
       {"",
        " ** Fatal Error **  The structure of the Hessian of the Lagrangian",
        indent + "is not correct.", ""}},
      {3131, 7, 0, {indent + "Row number in element (7) is not defined.", ""}},
      {3132,
       7,
       3,
       {indent + "Row number in element (7) = 3", indent + "is out of range.",
        ""}},
      {3133,
       7,
       0,
       {indent + "Column number in element (7) is not defined.", ""}},
      {3134,
       7,
       3,
       {indent + "Column number in element (7) = 3",
        indent + "is out of range.", ""}},
      {3135,
       7,
       3,
       {indent + "Column number in element (7) = 3", indent + "is decreasing.",
        ""}},
      {3136,
       7,
       3,
       {indent + "Row number in element (7) in column 3",
        indent + "is decreasing.", ""}},
      {3137,
       7,
       0,
       {indent + "Row number in element (7) is less than",
        indent + "column number.", ""}},
      {3152,
       7,
       3,
       {indent + "Illegal basis value (3) defined for variable 7."}},
      {3154,
       7,
       3,
       {indent + "Illegal basis value (3) defined for equation 7."}},
      {4003, 7, 0, {"", fatal + "FDEval returned Error=7", ""}},
      {4004, 7, 0, {"", fatal + "FDEvalIni returned Error=7", ""}},
      {4006, 7, 0, {"", fatal + "FDEvalEnd returned Error=7", ""}},
      {4007, 7, 0, {"", fatal + "2DLagrSize routine returned Error=7", ""}},
      {4012, 7, 0, {"", fatal + "ErrMsg routine returned Error=7", ""}},
      {4031,
       7,
       0,
       {"",
        " ** 2DLagrStr routine returned Nodrv=7. The Hessian of the "
        "Lagrangian will not be used.",
        ""}},
      {4032, 7, 0, {"", fatal + "2DLagrStr routine returned Error=7", ""}},
      {4102,
       0,
       0,
       {"", fatal + "ReadMatrix routine was not supplied by modeler.", ""}},
      {4103, 0, 0, {"", fatal + "FDEval was not supplied by modeler.", ""}},
      {4104,
       0,
       0,
       {"", fatal + "ErrMsg routine was not supplied by modeler.", ""}},
      {4109,
       0,
       0,
       {"", fatal + "Status routine was not supplied by modeler.", ""}},
      {4110,
       0,
       0,
       {"", fatal + "Solution routine was not supplied by modeler.", ""}},
  };
  // Runs on the model as SetUp left it, so the expected rows also hold for the default settings.
  // Syserr is checked after each number, which names the first one missing from the catalogue.
  for (const Case& c : cases) {
    EXPECT_EQ(issue(c.number, 0.0, 0.0, c.i1, c.i2), c.expected) << c.number;
    EXPECT_EQ(tmi().Syserr, 0) << c.number;
  }
  // Numbers below 3000 that the other tests use.
  EXPECT_EQ(issue(1004),
            (Rows{"    The allowable range can be changed with a line:", "",
                  "    Lim_Variable = x.xxe+xx", "",
                  "    in the TALVEX control program (Options file).", ""}));
  // I1 is left at 0, which names no Jacobian element, so the message takes its "too large"
  // wording. The NaN wording has its own test further down.
  EXPECT_EQ(issue(2006, 1.0e30),
            (Rows{"",
                  " ** An initial derivative is too large (larger than "
                  "1.0E+30).",
                  "    Scale the variables and/or equations or add bounds to "
                  "make",
                  "    sure the functions are defined and bounded.", ""}));
  EXPECT_EQ(issue(2005, 1.0e30),
            (Rows{"", " ** A derivative is too large (larger than 1.0E+30).",
                  "    Scale the variables and/or equations or add bounds to "
                  "make",
                  "    sure the functions are defined and bounded.", ""}));
  // Time report rows: R1 in F10.3, R2 in F5.1.
  EXPECT_EQ(
      issue(1016, 1.5, 25.0),
      (Rows{"             2nd Derivative evaluations       1.500 = 25.0%"}));
  EXPECT_EQ(
      issue(1017, 1.5, 25.0),
      (Rows{"             Directional 2nd Deriv(row)       1.500 = 25.0%"}));
  EXPECT_EQ(
      issue(1019, 1.5, 25.0),
      (Rows{"             Interval function evals          1.500 = 25.0%"}));
  EXPECT_EQ(
      issue(1021, 1.5, 25.0),
      (Rows{"             Directional 2nd Deriv(Hess)      1.500 = 25.0%"}));
  // The value is passed with its sign. The minus in "-Lim_Variable" is fixed text, and the one in
  // "-1.0E+10" comes from R1.
  EXPECT_EQ(issue(2008, -1.0e10),
            (Rows{"",
                  " ** At least one lower bound is too small (smaller than "
                  "-Lim_Variable = -1.0E+10).",
                  "    Those lower bounds are considered -infinity.",
                  "    Note: The bound value may have been changed by scaling.",
                  ""}));
  EXPECT_EQ(issue(2023, 1.0e10),
            (Rows{"",
                  " ** A right hand side (constant term) is too large "
                  "(larger than 1.0E+10).",
                  "    Scale the constraint.", ""}));
  EXPECT_EQ(
      issue(2811),
      (Rows{"", " ** Function Evaluation Errors in the initial point.", ""}));
  // I1 is written without padding directly in front of the equals sign, so 7 gives
  // "7=Lim_Msg_Large".
  EXPECT_EQ(issue(2013, 0.0, 0.0, 7),
            (Rows{"    (Messages beyond 7=Lim_Msg_Large are skipped.)", ""}));
  EXPECT_EQ(issue(2016),
            (Rows{"",
                  " ** A derivative in the initial point is very large or "
                  "NaN (Not a Number).",
                  ""}));
  EXPECT_EQ(issue(2017),
            (Rows{"",
                  " ** A variable was initialized below the internal value "
                  "of -Inf",
                  ""}));
  EXPECT_EQ(issue(2018),
            (Rows{"",
                  " ** A variable was initialized above the internal value "
                  "of +Inf",
                  ""}));
}

TEST_F(Messages, RowsAreBlankPaddedToTheLastColumn) {
  // Fills the rows with "pending" text before the message is written. If the message did not pad
  // its rows, remains of that text would show behind it, or in the blank first row.
  set_counts(0, 0, 0);
  tvnmsg(tmi(), 2002, 0, 0, 0, 0, false, false);
  ASSERT_EQ(tmi().StatusCount, 4);
  const std::string text =
      " ** An equation in the pre-triangular part of the model cannot";
  // Compared at full width and without rows(), because trimming would hide exactly the padding
  // under test.
  EXPECT_EQ(std::string(tmi().Buffer[1], kLineWidth),
            text + std::string(kLineWidth - text.size(), ' '));
  EXPECT_EQ(std::string(tmi().Buffer[0], kLineWidth),
            std::string(kLineWidth, ' '));
}

// With Lshesi set, one row is inserted between the message text and the closing blank row, so
// three rows become four and the extra one is at index 2.
TEST_F(Messages, RelaxedToleranceRowFollowsTheFlag) {
  for (int number : {2117, 2118}) {
    tmi().Lshesi = 0;
    EXPECT_EQ(issue(number).size(), 3u) << number;
    tmi().Lshesi = 1;
    const Rows r = issue(number);
    // Stops here if the row is missing, since r[2] would then be the closing blank row and the
    // failure harder to read.
    ASSERT_EQ(r.size(), 4u) << number;
    EXPECT_EQ(r[2], "    Tolerance is relaxed due to large 2nd derivatives.");
    tmi().Lshesi = 0;
  }
}

// Does not touch Lshesi, so it pins the value a newly allocated model starts with; the test above
// sets the flag itself in both directions.
TEST_F(Messages, RelaxedToleranceRowIsOffByDefault) {
  const Rows r = issue(2118);
  EXPECT_EQ(r, (Rows{"",
                     " ** Optimal solution. Reduced gradient less than "
                     "tolerance.",
                     ""}));
}

TEST_F(Messages, LinearFeasibilityObjectiveIsCopiedWhole) {
  tmi().LinFeasObj = 1;
  clear_counts();
  // Calls tvnmsg directly because the untrimmed row is needed below, while issue() returns trimmed
  // rows.
  tvnmsg(tmi(), 3510, 0, 0, 0, 0, false, false);
  ASSERT_EQ(tmi().StatusCount, 3);
  const std::string row(tmi().Buffer[2], kLineWidth);
  // The objective text fills a field of 48 columns behind the 15 columns of "    Objective: ". "No
  // Objective" takes 12 of them, so 36 blanks must follow.
  EXPECT_EQ(row.substr(0, 15 + 48),
            "    Objective: No Objective" + std::string(36, ' '));
  tmi().LinFeasObj = 3;
  EXPECT_EQ(issue(3510)[2],
            "    Objective: Distance to initial point (all variables)");
  tmi().LinFeasObj = 4;
  EXPECT_EQ(issue(3205)[3],
            "    Objective: Distance to point away from bounds");
  // A variant outside 1..4 shows no text.
  tmi().LinFeasObj = 0;
  // The label is still written for an unknown variant. The blanks behind it are removed by trim,
  // so the row ends with the colon.
  EXPECT_EQ(issue(3205)[3], "    Objective:");
}

TEST_F(Messages, NaNJacobianElementChangesTheWording) {
  // The NaN is the second element. I1 counts from 1, so I1 = 2 selects it, while 1 and 3 select
  // ordinary numbers. Even 1e40, far above the limit printed in the message, must not change the
  // wording to NaN.
  double values[3] = {1e40, std::numeric_limits<double>::quiet_NaN(), 2.0};
  tmi().TUM_F->RJac.set(values, 3);
  tmi().TUM_F->Jace.set(values, 3);
  struct Case {
    int number, i1;
    const char* row2;
  };
  // I1 = 0 and I1 = 4 lie just outside the three elements on either side. They must give the
  // ordinary wording, which needs a range check before the vector is read.
  const Case cases[] = {
      {2005, 1, " ** A derivative is too large (larger than 1.0E+30)."},
      {2005, 2, " ** A derivative is Nan (Not A Number)."},
      {2005, 0, " ** A derivative is too large (larger than 1.0E+30)."},
      {2005, 4, " ** A derivative is too large (larger than 1.0E+30)."},
      {2006, 2, " ** An initial derivative is Nan (Not A Number)."},
      {2006, 3,
       " ** An initial derivative is too large (larger than 1.0E+30)."},
      {2006, 0,
       " ** An initial derivative is too large (larger than 1.0E+30)."},
  };
  for (const Case& c : cases) {
    const Rows r = issue(c.number, 1.0e30, 0, c.i1, 0);
    // Both wordings have five rows, so only the text of the second one may differ.
    ASSERT_EQ(r.size(), 5u) << c.number << " " << c.i1;
    EXPECT_EQ(r[1], c.row2) << c.number << " " << c.i1;
  }
  // Without the vectors the element cannot be NaN.
  tmi().TUM_F->RJac.clear();
  // Jace is still set here and its second element is the NaN, yet clearing RJac alone is enough to
  // return to the ordinary wording.
  EXPECT_EQ(issue(2005, 1.0e30, 0, 2, 0)[1],
            " ** A derivative is too large (larger than 1.0E+30).");
}

// ---- flushes and counts

struct FlushCase {
  // Describes one call of tvnmsg on a prepared buffer and the state expected afterwards. The two
  // booleans are passed on unchanged as its last two arguments.
  const char* what;
  int s, d, n;  // counts on entry
  bool to_screen, flush;
  int calls;      // Message calls made
  // Equals n + 1 when the message is appended, such as 19 behind 18 pending rows, and 1 when the
  // pending rows were flushed first.
  int first_row;  // buffer row of the message's first row
  // Counts after the call. A screen message raises all three by its three rows, a documentation
  // message only the last two, and a flush after writing leaves zeros.
  int s_after, d_after, n_after;
};

// Two reasons for a flush before writing are covered. One is space: 18 pending rows are still
// extended to 21, 19 are not. The other is that each count means leading rows. With counts 2, 5, 5
// a screen message in rows 6 to 8 would need a screen count of 8 and would also show rows 3 to 5,
// so the buffer is emptied first. A documentation message can follow, giving 2, 8, 8.
TEST_F(Messages, FlushBeforeAndAfterFollowTheCounts) {
  // 2902 writes three rows.
  const FlushCase cases[] = {
      {"18 screen rows pending: appended", 18, 18, 18, true, false, 0, 19, 21,
       21, 21},
      {"19 rows pending: flushed first", 19, 19, 19, true, false, 1, 1, 3, 3,
       3},
      {"doc message behind screen rows", 2, 5, 5, false, false, 0, 6, 2, 8, 8},
      {"screen message behind doc rows: flushed first", 2, 5, 5, true, false, 1,
       1, 3, 3, 3},
      {"documentation-only lines pending: flushed first", 0, 3, 0, false, false,
       1, 1, 0, 3, 3},
      {"screen rows behind fewer pending: flushed first", 4, 2, 2, false, false,
       1, 1, 0, 3, 3},
      {"empty buffer, flush asked", 0, 0, 0, true, true, 1, 1, 0, 0, 0},
      {"empty buffer, documentation only, flush asked", 0, 0, 0, false, true, 1,
       1, 0, 0, 0},
      {"screen, no flush: stays pending", 0, 0, 0, true, false, 0, 1, 3, 3, 3},
  };
  for (const FlushCase& c : cases) {
    // Both the recorder and the buffer are set anew, so the number of calls and the tags belong to
    // this case alone.
    rec_.calls.clear();
    set_counts(c.s, c.d, c.n);
    tvnmsg(tmi(), 2902, 0, 0, 0, 0, c.to_screen, c.flush);
    EXPECT_EQ(static_cast<int>(rec_.calls.size()), c.calls) << c.what;
    EXPECT_EQ(tmi().ScreenCount, c.s_after) << c.what;
    EXPECT_EQ(tmi().DocCount, c.d_after) << c.what;
    EXPECT_EQ(tmi().StatusCount, c.n_after) << c.what;
    // After a closing flush the counts are zero and the buffer content no longer matters, so the
    // rows are examined only while they are still pending.
    if (!c.flush) {
      EXPECT_EQ(rows(c.first_row, c.first_row + 2),
                (Rows{"", " ** User Interrupt.", ""}))
          << c.what;
      // An appended message must leave the rows in front of it as they were.
      if (c.first_row > 1) {
        EXPECT_EQ(rows(1, 1)[0], "pending 1") << c.what;
      }
    }
    // With n above 0 the first call in this table is the flush before writing. With n = 0 the call
    // may be the one after writing, whose counts are those of the message and not those on entry.
    if (c.calls > 0 && c.n > 0) {
      // The pre-flush handed over the pending rows with their counts.
      EXPECT_EQ(rec_.calls[0].screen, c.s) << c.what;
      EXPECT_EQ(rec_.calls[0].doc, c.d) << c.what;
      EXPECT_EQ(rec_.calls[0].status, c.n) << c.what;
    }
  }
}

// The table test above counts calls; this one looks at what a closing flush delivers. The screen
// count stays 0 because the message goes to the documentation file only, yet all three rows
// arrive.
TEST_F(Messages, FlushAfterWritingHandsOverTheMessage) {
  set_counts(0, 0, 0);
  tvnmsg(tmi(), 2901, 0, 0, 0, 0, false, true);
  ASSERT_EQ(rec_.calls.size(), 1u);
  const Recorder::Call& c = rec_.calls[0];
  EXPECT_EQ(c.screen, 0);
  EXPECT_EQ(c.doc, 3);
  EXPECT_EQ(c.status, 3);
  EXPECT_EQ(c.lines,
            (Rows{"", " ** The iteration limit has been reached.", ""}));
}

// Two messages of three rows each reach the host in one call with six rows. Their texts are at
// indexes 1 and 4, each between its own blank rows.
TEST_F(Messages, PendingScreenMessageIsDeliveredByTheNextFlush) {
  set_counts(0, 0, 0);
  tvnmsg(tmi(), 2900, 0, 0, 0, 0, true, false);
  EXPECT_TRUE(rec_.calls.empty());
  tvnmsg(tmi(), 2901, 0, 0, 0, 0, true, true);
  ASSERT_EQ(rec_.calls.size(), 1u);
  EXPECT_EQ(rec_.calls[0].screen, 6);
  EXPECT_EQ(rec_.calls[0].lines[1], " ** The time limit has been reached.");
  EXPECT_EQ(rec_.calls[0].lines[4],
            " ** The iteration limit has been reached.");
}

TEST_F(Messages, FailedFlushBeforeWritingWritesNothing) {
  // With 19 rows pending a flush is needed before writing, which is the call that fails here.
  set_counts(19, 19, 19);
  rec_.result = 7;
  tvnmsg(tmi(), 2902, 0, 0, 0, 0, true, false);
  EXPECT_EQ(rec_.calls.size(), 1u);
  // A nonzero result from Message raises the stop level to 100. The pending rows count as gone
  // although the host refused them.
  EXPECT_EQ(tmi().StopLevel, 100);
  EXPECT_EQ(tmi().StatusCount, 0);
  // Message 2902 starts with a blank row, so the tag in row 1 shows that nothing was written after
  // the failed flush.
  EXPECT_EQ(rows(1, 1)[0], "pending 1");
}

TEST_F(Messages, AfterMessageFailedTheBufferNeverOverflows) {
  // Once Message has failed nothing is handed over: the pending rows stay.
  set_counts(25, 25, 25);
  // Puts the model directly in the state that a failed Message call leaves, without making such a
  // call.
  tmi().raise_stop(100);
  // With 25 rows pending this message would normally flush first. As nothing may be delivered any
  // more, it must be dropped, even though both screen output and a flush are asked for. The text
  // message in the next statement has to follow the same rule.
  tvnmsg(tmi(), 3004, 0, 0, 0, 0, true, true);
  tvnmst(tmi(), 4999, "version", 7, true, true);
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_LE(tmi().StatusCount, kBufferLines);
  EXPECT_EQ(tmi().StatusCount, 25);
  // Row 26 is where an appended message would begin. Its tag shows that neither message wrote
  // there, which the unchanged count alone would not prove.
  EXPECT_EQ(rows(26, 26)[0], "pending 26");
}

TEST_F(Messages, UnlistedNumbersReportInternalError14) {
  // A mix of gaps inside the listed ranges and values outside them. 4999 is a valid number for
  // tvnmst but not for tvnmsg, so the two lists must be kept apart.
  for (int number :
       {1005, 2000, 2020, 2799, 3059, 4001, 4017, 4999, 6000, -1}) {
    rec_.calls.clear();
    set_counts(1, 2, 2);
    // The previous number leaves StopLevel at 99 or more and Syserr at 200. Both are reset so that
    // the checks at the end of the loop speak for this number only.
    tmi().StopLevel = 0;
    tmi().Syserr = 0;
    tmi().LSFLSH = 0;
    tvnmsg(tmi(), number, 0, 0, 0, 0, false, false);
    // tvsyse first hands over the three rows: screen count unchanged.
    ASSERT_GE(rec_.calls.size(), 2u) << number;
    const Recorder::Call& c = rec_.calls[0];
    // Two pending rows plus a blank row, the text and another blank row make five. The screen
    // count stays at 1, while the documentation and status counts go from 2 to 5.
    ASSERT_EQ(c.lines.size(), 5u) << number;
    EXPECT_EQ(c.screen, 1) << number;
    EXPECT_EQ(c.doc, 5) << number;
    EXPECT_EQ(c.status, 5) << number;
    EXPECT_EQ(c.lines[2], "") << number;
    EXPECT_EQ(c.lines[3], " ** Unknown message number " +
                              std::to_string(number) + " in Tvnmsg.")
        << number;
    EXPECT_EQ(c.lines[4], "") << number;
    // The report is searched for in all calls and rows, so the test does not depend on where the
    // error routine places it.
    bool reported = false;
    for (const Recorder::Call& call : rec_.calls) {
      for (const std::string& line : call.lines) {
        // rfind with position 0 tests for a prefix. The error number stands at the end of the row,
        // and the blank in " 14" keeps a number such as 114 from matching.
        reported = reported ||
                   (line.rfind(" **** Fatal System Error Number", 0) == 0 &&
                    trim(line).ends_with(" 14"));
      }
    }
    EXPECT_TRUE(reported) << number;
    EXPECT_EQ(tmi().Syserr, 200) << number;
    EXPECT_GE(tmi().StopLevel, 99) << number;
  }
}

TEST_F(Messages, EveryListedNumberHasItsBody) {
  // With one thread everywhere message 4300 writes no row at all and would fail the lower limit
  // below, so the counts are set above 1.
  tmi().ThreadS = tmi().ThreadF = tmi().Thread2D = tmi().ThreadC = 4;
  // A positive row count gives 3203 its longer text with element counts rather than the form for
  // an empty model.
  tmi().TIM->NumRow = 2;
  for (int16_t number : msgcat::kListedNumbers) {
    clear_counts();
    tvnmsg(tmi(), number, 1.0, 2.0, 3, 4, false, false);
    EXPECT_EQ(tmi().Syserr, 0) << number;
    EXPECT_GE(tmi().StatusCount, 1) << number;
    // kMaxMessageRows is the catalogue's own limit for one message, so a body that grows beyond it
    // is caught here.
    EXPECT_LE(tmi().StatusCount, msgcat::kMaxMessageRows) << number;
    // Called only for its check that each row is printable over its full width; the returned rows
    // are not needed.
    rows(1, tmi().StatusCount);
  }
  for (int16_t number : msgcat::kListedTextNumbers) {
    clear_counts();
    // A long text makes the option file messages use their continuation rows, so the row limit is
    // tested near their largest size.
    const std::string name(256, 'n');
    tvnmst(tmi(), number, name.data(), 256, false, false);
    EXPECT_EQ(tmi().Syserr, 0) << number;
    EXPECT_GE(tmi().StatusCount, 1) << number;
    EXPECT_LE(tmi().StatusCount, msgcat::kMaxMessageRows) << number;
  }
}

// ---- text messages

std::string chars(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += static_cast<char>('a' + k % 26);
  return s;
}

TEST_F(Messages, OptionFileNamesContinueOnQuotedRows) {
  // Lengths on both sides of each limit. Up to 60 characters fit behind the text of 4002; longer
  // names are quoted and cut into pieces of 75. So 150 fills two rows, 151 needs a third for one
  // character, and 256 takes three full rows and one of 31.
  const std::string n60 = chars(60), n61 = chars(61), n150 = chars(150),
                    n151 = chars(151), n256 = chars(256);
  struct Case {
    const char* what;
    int number;
    std::string text;
    Rows expected;
  };
  // The limit for staying on the first row depends on the length of the message's own text: 60
  // characters for 4002, 55 for 4004 and 39 for 4008. Each is tested with one character more as
  // well.
  const std::vector<Case> cases = {
      {"60 characters behind the text",
       4002,
       n60,
       {" Using option file " + n60, ""}},
      {"61 characters quoted",
       4002,
       n61,
       {" Using option file", " \"" + n61 + "\"", ""}},
      {"150 characters on two rows",
       4002,
       n150,
       {" Using option file", " \"" + n150.substr(0, 75),
        "  " + n150.substr(75) + "\"", ""}},
      {"151 characters on three rows",
       4002,
       n151,
       {" Using option file", " \"" + n151.substr(0, 75),
        "  " + n151.substr(75, 75), "  " + n151.substr(150) + "\"", ""}},
      {"256 characters on four rows",
       4002,
       n256,
       {" Using option file", " \"" + n256.substr(0, 75),
        "  " + n256.substr(75, 75), "  " + n256.substr(150, 75),
        "  " + n256.substr(225) + "\"", ""}},
      {"trailing blanks do not count",
       4002,
       n60 + "     ",
       {" Using option file " + n60, ""}},
      {"4004 without a blank row",
       4004,
       chars(55),
       {" Cannot find option file " + chars(55)}},
      {"4004 quoted",
       4004,
       chars(56),
       {" Cannot find option file", " \"" + chars(56) + "\""}},
      {"4008 short",
       4008,
       chars(39),
       {" Could not open option file for reading: " + chars(39),
        " Continuing with default options", ""}},
      {"4008 quoted",
       4008,
       chars(40),
       {" Could not open option file for reading:", " \"" + chars(40) + "\"",
        " Continuing with default options", ""}},
      {"4003", 4003, "", {" Using default options.", ""}},
      {"4007 rejected line",
       4007,
       "Line 3 is ignored.",
       {"", " Line 3 is ignored.", ""}},
      {"4007 blank text is one blank", 4007, "    ", {"", "", ""}},
      {"4000 echo cut at 133", 4000, chars(200), {chars(133)}},
      {"4999 banner",
       4999,
       "version 4.39.3",
       {"", "", "    T A L V E X   version 4.39.3",
        "    A library for large sparse nonlinear optimisation by a "
        "generalized reduced gradient method.",
        "    Library version 4.39.3", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(issue_text(c.number, c.text), c.expected) << c.what;
  }
}

TEST_F(Messages, BlankTextCountsAsOneBlank) {
  clear_counts();
  // The middle row must exist although the text is blank, hence three rows and not two. The row is
  // read untrimmed below to see that it is blank to its last column.
  tvnmst(tmi(), 4007, "   ", 3, false, false);
  ASSERT_EQ(tmi().StatusCount, 3);
  EXPECT_EQ(std::string(tmi().Buffer[1], kLineWidth),
            std::string(kLineWidth, ' '));
  // A length beyond the characters that count is cut to `length`.
  clear_counts();
  // The length decides, not the end of the string: 3 of the 6 characters are used.
  tvnmst(tmi(), 4002, "abcdef", 3, false, false);
  EXPECT_EQ(rows(1, 1)[0], " Using option file abc");
}

// Text messages check the limit after writing, unlike the numbered ones, which check before. Here
// 16 + 2 = 18 rows cause a flush although none was asked for, while 15 + 2 = 17 stay pending.
TEST_F(Messages, TextMessageFlushesAtEighteenPendingRows) {
  set_counts(16, 16, 16);
  tvnmst(tmi(), 4002, "opt.txt", 7, true, false);
  ASSERT_EQ(rec_.calls.size(), 1u);
  EXPECT_EQ(rec_.calls[0].screen, 18);
  // Index 16 is row 17, directly behind the 16 pending rows, so the message was written before the
  // buffer was handed over.
  EXPECT_EQ(rec_.calls[0].lines[16], " Using option file opt.txt");
  EXPECT_EQ(tmi().StatusCount, 0);

  // The recorder still holds the first delivery, which would make the check for no calls fail.
  rec_.calls.clear();
  set_counts(15, 15, 15);
  tvnmst(tmi(), 4002, "opt.txt", 7, true, false);
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(tmi().StatusCount, 17);
}

// Message 4004 has no closing blank row, so the text of 4003 stands directly below it. One row
// plus two gives the screen count of 3.
TEST_F(Messages, TextMessageAfterFourThousandFourFollowsDirectly) {
  clear_counts();
  tvnmst(tmi(), 4004, "x.opt", 5, true, false);
  // 4003 prints fixed text only, so an empty string with length 0 is enough.
  tvnmst(tmi(), 4003, "", 0, true, false);
  EXPECT_EQ(rows(1, tmi().StatusCount), (Rows{" Cannot find option file x.opt",
                                              " Using default options.", ""}));
  EXPECT_EQ(tmi().ScreenCount, 3);
}

// The counterpart of the unlisted number test for tvnmst. The buffer starts empty, so the first
// delivery holds just the blank row, the text and the closing blank row. The screen count is 0
// because screen output was not asked for.
TEST_F(Messages, UnlistedTextNumberIsFlushedAndReported) {
  set_counts(0, 0, 0);
  tvnmst(tmi(), 4005, "x", 1, false, false);
  // Guards calls[0] below and requires a further call behind the one with the unknown number,
  // which leaves room for the system error report.
  ASSERT_GE(rec_.calls.size(), 2u);
  EXPECT_EQ(rec_.calls[0].screen, 0);
  EXPECT_EQ(rec_.calls[0].status, 3);
  EXPECT_EQ(rec_.calls[0].lines[1],
            " ** Unknown message number 4005 in Tvnmst.");
  EXPECT_EQ(tmi().Syserr, 200);
}

}  // namespace
}  // namespace talvex
