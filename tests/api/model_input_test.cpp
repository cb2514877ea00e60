// The model input seen by a host: every input check with its numbered
// messages, its ErrMsg reports in the host's numbering and the end of the
// solve; the checks that only record an error; the removal of zero linear
// coefficients; the Hessian structure of the Lagrangian. Each case runs in
// both calling conventions and both index bases.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "messages/messages.h"
#include "talvex.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::Model;
using tvtest::TestHost;

// The cases scale bounds, start values and right hand sides by this number and expect it back as
// an argument of messages such as 2007 and 2023, so it must equal the limit the solver applies
// when no option changes it.
constexpr double kL = 1e15;  // LIM_VARIABLE by default
// Written into a coefficient to mark it as not defined. It lies above the 1e30 limit named in
// message 2006, yet the case that uses it expects the "not defined" report, so the solver has to
// tell this number apart from a merely large one.
constexpr double kUndefined = 1.234e34;

using Setting = tvtest::HostSetting;
using tvtest::kHostSettings;

// A numbered message with its arguments.
struct Msg {
  // The cases fill this by position: number, two reals, two integers. A message with integer
  // arguments alone therefore needs two zeros first, as in {3107, 0, 0, 2, 1}, where 2 and 1 are
  // i1 and i2.
  int n;
  double r1 = 0.0, r2 = 0.0;
  int i1 = 0, i2 = 0;
};

// An ErrMsg report in internal 1-based numbering (0: does not apply).
struct Report {
  // Written 1-based whatever the setting; check() moves the three numbers to the host's base.
  // Numbers inside the text are not moved, so a case whose text quotes an index has to build it
  // with host().
  int row, col, pos;
  std::string text;
};

// What a solve must show.
struct Expect {
  // The default 400 stands for refused input. It also makes check() demand exactly one status call
  // with model and solver status 13.
  int code = 400;            // return code; kAsClean: as the clean model
  bool accepted = false;     // the input was accepted (the model line)
  // Other lines may stand between two messages, but each message must come behind the one listed
  // before it. Listing a message twice asks for two separate occurrences.
  std::vector<Msg> present;  // in this order in the documentation lines
  std::vector<Msg> absent;
  // Left empty, it demands that no ErrMsg call was made, so a case that triggers reports must list
  // them even when it is about something else.
  std::vector<Report> reports;  // every ErrMsg call, in order
};
// A marker for a code known only at run time: check() replaces it with the code the clean model
// gave in the same setting.
constexpr int kAsClean = 1 << 30;

// Lines of message `m` as the catalogue formats them for index base b.
std::vector<std::string> render(const Msg& m, int b) {
  // The expected text comes from the solver's own message code, run on a private object whose
  // message callback stores the lines. The tests thus pin message numbers, arguments and index
  // base, while the wording may change in the catalogue without touching them.
  struct Sink {
    std::vector<std::string> lines;
  } sink;
  // The lambda captures nothing, since it must convert to a plain function pointer; it reaches the
  // sink through the user pointer u instead.
  auto record = [](int s, int d, int n, char** lines, void* u) {
    auto* k = static_cast<Sink*>(u);
    // The three counts refer to the same array of lines, so the largest one covers each line that
    // goes to at least one of the destinations.
    const int count = std::max({s, d, n});
    for (int i = 0; i < count; ++i) {
      // find_block compares whole lines exactly, so padding at the end is stripped first. A line
      // of blanks becomes an empty string but still counts as a line of the block.
      std::string l = lines[i];
      while (!l.empty() && l.back() == ' ') l.pop_back();
      k->lines.push_back(l);
    }
    return 0;
  };
  talvex::Talvex_Model_Info* tmi = nullptr;
  int status = 0;
  talvex::tmi_allocate(tmi, status);
  // The inner cast turns the lambda into a function pointer; reinterpret_cast can convert that to
  // the generic routine type, but not the lambda object itself.
  tmi->Callbacks[talvex::kMessage] = reinterpret_cast<talvex::HostRoutine>(
      static_cast<int (*)(int, int, int, char**, void*)>(record));
  // The object only borrows the address of a local variable, so it has to be finished with before
  // render returns.
  tmi->UsrMem = &sink;
  // Base 1 gives shift 0 and base 0 gives shift 1. Both fields must describe the same base, or the
  // indices in the expected lines would not match those the host sees.
  tmi->IndexShift = 1 - b;
  tmi->IndexBase0 = b == 0;
  // The message is issued first and then put out by tvnout; the sink is read after the object has
  // been released, because it lives outside it.
  talvex::tvnmsg(*tmi, m.n, m.r1, m.r2, m.i1, m.i2, true, true);
  talvex::tvnout(*tmi);
  talvex::tmi_deallocate(tmi, status);
  return sink.lines;
}

// Position just behind `block` in `lines` from `from`, or npos.
size_t find_block(const std::vector<std::string>& lines,
                  const std::vector<std::string>& block, size_t from) {
  // A message that renders to no lines counts as found at once, without moving the position
  // forward.
  if (block.empty()) return from;
  // Adding on the left avoids the unsigned wrap-around that lines.size() - block.size() would give
  // for a block longer than the text. With 5 lines and a block of 2, the last start tried is 3.
  for (size_t i = from; i + block.size() <= lines.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < block.size() && same; ++k)
      same = lines[i + k] == block[k];
    // Returning the position behind the match lets the caller go on from there, so the same lines
    // cannot satisfy two expected messages.
    if (same) return i + block.size();
  }
  return std::string::npos;
}

// Searching backwards from position 0 can match only at the very start of the line. This serves
// lines whose tail holds model-dependent counts.
bool has_prefix(const std::vector<std::string>& lines, const std::string& p) {
  for (const std::string& x : lines)
    if (x.rfind(p, 0) == 0) return true;
  return false;
}

// Names the message in a failure by its number and integer arguments; the real arguments are left
// out.
std::string msg_name(const Msg& m) {
  return "message " + std::to_string(m.n) + " (" + std::to_string(m.i1) + ", " +
         std::to_string(m.i2) + ")";
}

// Host number of an internal index; 0 (does not apply) becomes base - 1.
int host(int i, int b) { return i + b - 1; }

// Compares one finished solve with its expectation: return code, documentation messages,
// acceptance line, ErrMsg calls and, for refused input, the final status. The host must have run a
// single solve, since its recordings are counted as a whole.
void check(TestHost& h, int code, const Expect& e, int clean_code) {
  EXPECT_EQ(code, e.code == kAsClean ? clean_code : e.code);
  size_t at = 0;
  for (const Msg& m : e.present) {
    // The search starts behind the previous match, which is what enforces the order.
    const size_t next = find_block(h.doc, render(m, h.base()), at);
    EXPECT_NE(next, std::string::npos)
        << msg_name(m) << " missing or out of order";
    // After a miss the position stays put, so the messages that follow are still looked for and
    // one missing message gives one failure instead of a chain.
    if (next != std::string::npos) at = next;
  }
  // Unlike the expected messages, the unwanted ones are looked for from the first line, so they
  // fail the case wherever they appear.
  for (const Msg& m : e.absent)
    EXPECT_EQ(find_block(h.doc, render(m, h.base()), 0), std::string::npos)
        << msg_name(m) << " given";
  // This works both ways: accepted input must show the model line, and refused input must not.
  EXPECT_EQ(has_prefix(h.doc, "    The user model has"), e.accepted);
  // The calls are collected as text first, so that a wrong count prints what was reported rather
  // than two numbers.
  std::string got;
  for (const auto& r : h.errmsgs)
    got += "(" + std::to_string(r.row) + "," + std::to_string(r.col) + "," +
           std::to_string(r.position) + ") " + r.text + "\n";
  // The assertion has to come before the loop, which indexes errmsgs by the expected count. It
  // leaves check() only; the calling test goes on with its next setting.
  ASSERT_EQ(h.errmsgs.size(), e.reports.size()) << got;
  const int b = h.base();
  for (size_t k = 0; k < e.reports.size(); ++k) {
    const Report& r = e.reports[k];
    SCOPED_TRACE("report " + std::to_string(k));
    EXPECT_EQ(h.errmsgs[k].row, host(r.row, b));
    EXPECT_EQ(h.errmsgs[k].col, host(r.col, b));
    EXPECT_EQ(h.errmsgs[k].position, host(r.pos, b));
    EXPECT_EQ(h.errmsgs[k].text, r.text);
  }
  // Other codes, such as -5 or 114, make no demand on the status calls here.
  if (e.code == 400) {
    // Guards the element access below: with no status call recorded, statuses[0] would read past
    // the end.
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_EQ(h.statuses[0].solver_status, 13);
  }
}

// Return code of a solve of `m` as it stands, in setting s.
int clean_code(const Setting& s, const Model& m) {
  // The reference is solved in the same calling convention and base as the case, with none of the
  // case's extra settings, so that a difference in code comes from the case itself.
  TestHost clean(s.conv, s.base);
  clean.set_model(m);
  return clean.solve();
}

// Three variables in [0, 10] starting at 1, two rows:
//   row 1: x1 + 3 x2 = 1, row 2: 2 x1 + 4 x3 <= 2;
// elements 1 (1,1), 2 (2,1), 3 (1,2), 4 (2,3).
Model linear_model(int b) {
  Model m;
  m.num_var = 3;
  m.num_con = 2;
  m.lower = {0.0, 0.0, 0.0};
  m.initial = {1.0, 1.0, 1.0};
  m.upper = {10.0, 10.0, 10.0};
  m.var_status = {0, 0, 0};
  // Type 0 is the equality row and type 2 the <= row.
  m.row_type = {0, 2};
  m.rhs = {1.0, 2.0};
  m.row_status = {0, 0};
  // One entry more than there are columns: column j owns the elements from its start up to the one
  // before the next start. In base 1 this is {1, 3, 4, 5}, so column 1 has elements 1 and 2, and
  // the last entry is the element count plus the base.
  m.col_start = {b, b + 2, b + 3, b + 4};
  m.row_index = {b, b + 1, b, b + 1};
  m.value = {1.0, 2.0, 3.0, 4.0};
  m.nl_flag = {0, 0, 0, 0};
  return m;
}

// The linear model with element 2 (x1 in row 2) nonlinear: row 2 is
// x1^2 + 4 x3 <= 2.
Model nonlinear_model(int b) {
  Model m = linear_model(b);
  m.nl_flag[1] = 1;
  // The callbacks are given row numbers in the host's base. The number is captured by value
  // because the lambdas outlive this function.
  const int row2 = b + 1;
  // Only the nonlinear term is returned; the linear term 4 x3 stays in the coefficient list, and
  // rows without nonlinear terms give 0.
  m.g = [row2](int row, const double* x) {
    return row == row2 ? x[0] * x[0] : 0.0;
  };
  // The derivative goes to the variable's 0-based position in both bases. Entries of linear
  // variables are left untouched.
  m.jac = [row2](int row, const double* x, const int*, int, double* jac) {
    if (row == row2) jac[0] = 2.0 * x[0];
  };
  return m;
}

// The linear model with k more variables, each with one coefficient of
// exactly TOL_ZERO in row 1: they are removed after the checks, so that
// whatever value these variables take leaves the residuals alone.
Model with_spare_columns(int b, int k) {
  // The spare variables get 0-based positions from 3 on, which the reports call columns 4, 5 and
  // so on. A case can give them extreme bounds or values and still expect the clean model's return
  // code.
  Model m = linear_model(b);
  m.num_var += k;
  for (int j = 0; j < k; ++j) {
    m.lower.push_back(0.0);
    m.initial.push_back(1.0);
    m.upper.push_back(10.0);
    m.var_status.push_back(0);
    m.row_index.push_back(b);
    m.value.push_back(1e-20);
    m.nl_flag.push_back(0);
    // Each new column holds one element, so its end is the previous end plus one. With base 1 and
    // k = 2 the starts grow from {1, 3, 4, 5} to {1, 3, 4, 5, 6, 7}, still one more than the
    // number of variables.
    m.col_start.push_back(m.col_start.back() + 1);
  }
  return m;
}

// The linear model without x2's element in row 1: column 2 is empty.
Model empty_second_column(int b) {
  Model m = linear_model(b);
  // Two equal neighbouring starts, b + 2 and b + 2, are what makes column 2 empty; the last start
  // drops to b + 3 to match the three elements left.
  m.col_start = {b, b + 2, b + 2, b + 3};
  m.row_index = {b, b + 1, b + 1};
  m.value = {1.0, 2.0, 4.0};
  m.nl_flag = {0, 0, 0};
  return m;
}

// The model and the expectation are functions of the index base, because one case is run in both
// bases and its row numbers and messages depend on it. The name becomes part of the test name, so
// it must be unique and made of letters and digits.
struct InputCase {
  const char* name;
  std::function<Model(int b)> model;
  // Running after set_model lets a case override values that the model has just registered, such
  // as the number of nonlinear elements.
  std::function<void(TestHost&)> settings;  // after set_model
  std::function<Expect(int b)> expect;
};

void no_settings(TestHost&) {}

// Builds the table once for the test suite; nothing is solved here. A new case needs only an entry
// in this list, as the test body treats the entries alike.
std::vector<InputCase> input_cases() {
  std::vector<InputCase> c;
  // The baseline for the rest: an untouched model must be accepted without a single ErrMsg call.
  c.push_back(
      {"CleanLinearModelIsAccepted", linear_model, no_settings, [](int) {
         Expect e;
         e.code = kAsClean;
         e.accepted = true;
         return e;
       }});
  // The callback's result 5 must come back negated as the return code and be quoted as it is in
  // message 4002. No status is checked, since the code is not 400.
  c.push_back({"ReadMatrixErrorGivesMinusResult", linear_model,
               [](TestHost& h) { h.fail(Cb::ReadMatrix, 1, 5); },
               [](int) {
                 Expect e;
                 e.code = -5;
                 e.present = {{4002, 0, 0, 5, 0}};
                 return e;
               }});
  // Both bad columns must be reported, so the column check may not stop at the first one.
  c.push_back({"TwoInconsistentColumnsStopBeforeRhs",
               [](int b) {
                 Model m = linear_model(b);
                 m.lower[0] = 5.0;
                 m.upper[0] = 4.0;
                 m.lower[2] = 1.0;
                 m.upper[2] = 0.5;
                 // This right hand side would draw message 2023 if it were looked at; the absence
                 // of that message shows that the column errors end the solve earlier.
                 m.rhs[0] = 2 * kL;
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.present = {{3032}};
                 e.absent = {{2023, kL}, {3400, kL, 0.99 * kL, 1}};
                 e.reports = {
                     {0, 1, 0, "Inconsistent lower and upper bounds."},
                     {0, 3, 0, "Inconsistent lower and upper bounds."}};
                 return e;
               }});
  // Positions 3, 4 and 5 are the spare columns 4, 5 and 6, so the cut bounds cannot influence the
  // solve, and the three spare coefficients are the ones counted in message 2035 with 4 left.
  c.push_back({"BoundsBeyondLimitAreCutAndValuesMoved",
               [](int b) {
                 Model m = with_spare_columns(b, 3);
                 m.upper[3] = 3 * kL;   // cut to L
                 m.lower[4] = -3 * kL;  // cut to -L
                 // Still below the bound after the cut to -L, which gives column 5 a second report
                 // besides the one for its bound.
                 m.initial[4] = -2 * kL;
                 // Within the limit, so the bound is not cut, but the start value lies above 0.99
                 // L. Only the count in message 3400 shows the move; there is no report for column
                 // 6.
                 m.upper[5] = 0.995 * kL;
                 m.initial[5] = 0.995 * kL;  // moved silently to 0.99 L
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.present = {{2007, kL},
                              {1004},
                              {2008, -kL},
                              {1004},
                              {2017},
                              {3400, kL, 0.99 * kL, 1},
                              {2035, 1e-20, 0, 3, 4}};
                 e.reports = {
                     {0, 4, 0, "Upper bound too large."},
                     {0, 5, 0, "Lower bound too small."},
                     {0, 5, 0, "Variable initialized below internal -Inf."}};
                 return e;
               }});
  // Values outside their bounds are corrected and reported but do not refuse the input, so the
  // case ends with the clean model's code.
  c.push_back({"ValuesOutsideBoundsAreMovedWithReports",
               [](int b) {
                 Model m = with_spare_columns(b, 1);
                 m.initial[0] = -1.0;  // below its lower bound 0
                 m.initial[1] = 11.0;  // above its upper bound 10
                 // Equal bounds mark a fixed variable. At 2 L both would be cut if the limit
                 // applied to them, hence message 2007 is listed as absent, while the start value
                 // is still reported.
                 m.lower[3] = 2 * kL;  // fixed beyond L: bounds kept
                 m.upper[3] = 2 * kL;
                 m.initial[3] = 2 * kL;
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.present = {{2018}};
                 e.absent = {{2007, kL}, {3400, kL, 0.99 * kL, 1}};
                 e.reports = {
                     {0, 1, 0, "Variable initialized below lower bound."},
                     {0, 2, 0, "Variable initialized above upper bound."},
                     {0, 4, 0, "Variable initialized above internal +Inf."}};
                 return e;
               }});
  // Row 1 sits exactly on the limit and row 2 lies beyond it with a negative sign: equality
  // already fails, and the test is on the magnitude. Unlike bounds, these are not cut; the input
  // is refused.
  c.push_back({"RightHandSidesTooLarge",
               [](int b) {
                 Model m = linear_model(b);
                 m.rhs = {kL, -2 * kL};
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.present = {{2023, kL}, {1004}};
                 e.reports = {{1, 0, 0, "Right hand side too large."},
                              {2, 0, 0, "Right hand side too large."}};
                 return e;
               }});
  // Ordered comparisons with NaN are false, so a test written as "too large, then report" would
  // let NaN through. The expectations hold only if the tests are phrased so that NaN fails them.
  c.push_back({"NaNBoundsAndValuesFailAsBeyondTheLimit",
               [](int b) {
                 const double nan = std::numeric_limits<double>::quiet_NaN();
                 Model m = with_spare_columns(b, 3);
                 m.upper[3] = nan;    // cut to L
                 m.lower[4] = nan;    // cut to -L
                 m.initial[5] = nan;  // moved to its upper bound
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.present = {{2007, kL}, {2008, -kL}, {2018}};
                 e.reports = {
                     {0, 4, 0, "Upper bound too large."},
                     {0, 5, 0, "Lower bound too small."},
                     {0, 6, 0, "Variable initialized above internal +Inf."}};
                 return e;
               }});
  // The other right hand side stays valid, so the single report shows that just the NaN row is
  // blamed.
  c.push_back({"NaNRightHandSideFailsAsTooLarge",
               [](int b) {
                 Model m = linear_model(b);
                 m.rhs[1] = std::numeric_limits<double>::quiet_NaN();
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.present = {{2023, kL}, {1004}};
                 e.reports = {{2, 0, 0, "Right hand side too large."}};
                 return e;
               }});
  c.push_back({"RowNumbersUnsetAndOutOfRange",
               [](int b) {
                 Model m = linear_model(b);
                 // The mark for an unset row is -1 in base 1 and -2 in base 0, which is -1 in
                 // internal numbering both times.
                 m.row_index[1] = b - 2;  // never set
                 m.row_index[3] = b + 6;  // row 7 of 2
                 return m;
               },
               no_settings,
               [](int b) {
                 // The unset row must be reported as unset and not a second time as out of range,
                 // which is what the absent message stands for. The illegal row is quoted in the
                 // host's numbering: 7 in base 1 and 6 in base 0.
                 Expect e;
                 e.present = {{3051},
                              {3074, 0, 0, host(2, b)},
                              {3055, 0, 0, host(4, b), host(7, b)}};
                 e.absent = {{3055, 0, 0, host(2, b), host(-1, b)}};
                 // ErrMsg names each element's column and position.
                 e.reports = {
                     {0, 1, 2, "Row number was not defined."},
                     {0, 3, 4,
                      "Illegal row number = " + std::to_string(host(7, b))}};
                 return e;
               }});
  // The largest index cannot be shifted from base 0: it is reported as
  // given, with no overflow on the way.
  c.push_back({"RowNumberAtTheLargestIndex",
               [](int b) {
                 Model m = linear_model(b);
                 // Moving this from base 0 to internal numbering would add 1 and overflow a 32-bit
                 // integer, so the expected text is the same in both bases.
                 m.row_index[3] = INT32_MAX;
                 return m;
               },
               no_settings,
               [](int b) {
                 Expect e;
                 e.present = {{3051}, {3055, 0, 0, host(4, b), INT32_MAX}};
                 e.reports = {{0, 3, 4, "Illegal row number = 2147483647"}};
                 return e;
               }});
  // The last start should be 4 + b for four elements. Message 3057 gives that number first and
  // then the one found, unshifted, and no ErrMsg call is made.
  c.push_back({"LastColumnStartAtTheLargestIndex",
               [](int b) {
                 Model m = linear_model(b);
                 m.col_start[3] = INT32_MAX;
                 return m;
               },
               no_settings,
               [](int b) {
                 Expect e;
                 e.present = {{3052}, {3057, 0, 0, 4 + b, INT32_MAX}};
                 return e;
               }});
  // Flag 14 on element 1 must be taken as never set, and flag 3 on element 4 as an illegal value
  // that the message quotes. Element 2 keeps its valid flag 1 and must not be named.
  c.push_back({"NonlinearFlagsUnsetAndIllegal",
               [](int b) {
                 Model m = nonlinear_model(b);
                 m.nl_flag[0] = 14;
                 m.nl_flag[3] = 3;
                 return m;
               },
               no_settings,
               [](int b) {
                 Expect e;
                 e.present = {{3104},
                              {3105, 0, 0, host(1, b)},
                              {3106, 0, 0, host(4, b), 3}};
                 return e;
               }});
  // The model has one nonlinear element but 2 are declared after it is registered, so the message
  // carries the pair 2 and 1.
  c.push_back({"NonlinearCountDiffersFromDeclared", nonlinear_model,
               [](TestHost& h) { TVIDEF_NumNlNz(h.cv(), 2); },
               [](int) {
                 Expect e;
                 e.present = {{3107, 0, 0, 2, 1}};
                 return e;
               }});
  // The first start has to equal the base; the message names the b + 1 found and then the b
  // required.
  c.push_back({"FirstColumnStartWrong",
               [](int b) {
                 Model m = linear_model(b);
                 m.col_start[0] = b + 1;
                 return m;
               },
               no_settings,
               [](int b) {
                 Expect e;
                 e.present = {{3052}, {3056, 0, 0, b + 1, b}};
                 return e;
               }});
  c.push_back({"LastColumnStartNeverSet",
               [](int b) {
                 Model m = linear_model(b);
                 // With the entry missing from the host's list, the solver is left with the mark
                 // for an unset number, b - 2, and the message shows it next to the expected 4 +
                 // b.
                 m.col_start.pop_back();
                 return m;
               },
               no_settings,
               [](int b) {
                 Expect e;
                 e.present = {{3052}, {3057, 0, 0, 4 + b, b - 2}};
                 return e;
               }});
  // Without the option for empty columns the same situation is an error, with its own report text;
  // the next case turns the option on.
  c.push_back(
      {"EmptyColumnNotAllowed", empty_second_column, no_settings, [](int) {
         Expect e;
         e.present = {{3052}};
         e.reports = {{0, 2, 0, "Implied column count is not positive."}};
         return e;
       }});
  // Now the column is reported as a mere remark, and message 3084 counts the one empty column.
  c.push_back({"EmptyColumnAllowed", empty_second_column,
               [](TestHost& h) { TVIDEF_EmptyCol(h.cv(), 1); },
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.present = {{3087}, {3084, 0, 0, 1}};
                 e.reports = {{0, 2, 0, "Column is empty."}};
                 return e;
               }});
  // Value 5 must read as a type never defined and 7 as an illegal one; just the second text quotes
  // the value.
  c.push_back({"RowTypesUndefinedAndIllegal",
               [](int b) {
                 Model m = linear_model(b);
                 m.row_type = {5, 7};
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.present = {{3053}};
                 e.reports = {{1, 0, 0, "Row type was not defined."},
                              {2, 0, 0, "Illegal row type = 7"}};
                 return e;
               }});
  // The column starts are unchanged, so elements 1 and 2 both belong to column 1 and now both name
  // row 1. Row 2 keeps element 4, which prevents an additional complaint about an empty row.
  c.push_back({"DuplicateElements",
               [](int b) {
                 Model m = linear_model(b);
                 m.row_index = {b, b, b, b + 1};  // row 1 twice in column 1
                 return m;
               },
               no_settings,
               [](int b) {
                 Expect e;
                 e.present = {{3054}, {3061, 0, 0, host(1, b), host(1, b)}};
                 return e;
               }});
  // The third row gets a type and a right hand side but no element. Message 3089, which counts
  // empty rows, belongs to the allowed case and must not appear here.
  c.push_back({"EmptyRowNotAllowed",
               [](int b) {
                 Model m = linear_model(b);
                 m.num_con = 3;
                 m.row_type = {0, 2, 1};
                 m.rhs = {1.0, 2.0, 0.0};
                 m.row_status = {0, 0, 0};
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.present = {{3071}};
                 e.absent = {{3089, 0, 0, 1}};
                 e.reports = {{3, 0, 0, "Row is empty."}};
                 return e;
               }});
  // Rows 3 to 14 are empty, 12 in all. ErrMsg is called for the first ten, rows 3 to 12, while
  // message 3089 still gives the full count.
  c.push_back({"TwelveEmptyRowsAllowedTenReported",
               [](int b) {
                 Model m = linear_model(b);
                 m.num_con = 14;
                 m.row_type.assign(14, 3);
                 m.row_type[0] = 0;
                 m.row_type[1] = 2;
                 m.rhs.assign(14, 0.0);
                 m.row_status.assign(14, 0);
                 return m;
               },
               [](TestHost& h) { TVIDEF_EmptyRow(h.cv(), 1); },
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.present = {{3086}, {3089, 0, 0, 12}};
                 // The cut-off message given for illegal basis statuses is not expected when these
                 // reports stop at ten.
                 e.absent = {{2013, 0, 0, 10}};
                 for (int r = 3; r <= 12; ++r)
                   e.reports.push_back({r, 0, 0, "Row is empty."});
                 return e;
               }});
  // Points the objective at row 2, which is a <= row, so the choice must be refused.
  c.push_back({"ObjectiveRowNotFree", linear_model,
               [](TestHost& h) { TVIDEF_ObjCon(h.cv(), h.base() + 1); },
               [](int) {
                 Expect e;
                 e.present = {{3041}};
                 return e;
               }});
  c.push_back(
      {"UndefinedConstantValueFailsAfterEvaluation",
       [](int b) {
         Model m = nonlinear_model(b);
         m.value[2] = kUndefined;  // x2 in row 1, which starts at 0
         // Starting at 0 keeps the huge coefficient out of the row's starting value: 0 times
         // 1.234e34 is 0.
         m.initial[1] = 0.0;
         return m;
       },
       no_settings,
       [](int) {
         Expect e;
         e.present = {{3076}};
         e.reports = {{1, 2, 3, "Initial Jacobian element was not defined."}};
         return e;
       }});
  // The two sizes must be told apart: 1e200 is reported as NaN and -1e40 as too large. The text
  // quotes the magnitude, so the minus sign is gone. Both variables start at 0, which keeps the
  // row values small.
  c.push_back({"NaNAndLargeConstantValues",
               [](int b) {
                 Model m = linear_model(b);
                 m.value[0] = 1e200;  // counts as NaN; x1 starts at 0
                 m.value[3] = -1e40;  // x3 starts at 0
                 m.initial = {0.0, 1.0, 0.0};
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.present = {{2016}, {2006, 1e30}};
                 e.reports = {
                     {1, 1, 1, "Initial Jacobian element was NaN."},
                     {2, 3, 4, "Initial Jacobian element too large = 1.0E+40"}};
                 return e;
               }});
  c.push_back({"IllegalBasisStatusesCutOffAtTen",
               [](int b) {
                 Model m = linear_model(b);
                 m.num_var = 12;
                 m.lower.assign(12, 0.0);
                 m.initial.assign(12, 1.0);
                 m.upper.assign(12, 10.0);
                 // Columns 1 to 3 keep their four elements, and each of columns 4 to 12 adds one
                 // in row 1. For j = 4 the start appended is b + 5 and for j = 12 it is b + 13,
                 // matching 13 elements.
                 m.col_start = {b, b + 2, b + 3, b + 4};
                 for (int j = 4; j <= 12; ++j)
                   m.col_start.push_back(b + 4 + j - 3);
                 for (int j = 4; j <= 12; ++j) {
                   m.row_index.push_back(b);
                   m.value.push_back(1.0);
                   m.nl_flag.push_back(0);
                 }
                 m.var_status.assign(12, 2);  // illegal with IniStat 1
                 m.var_status[0] = -1;        // never set, in any base
                 // The -3 is illegal as well, but it comes after the variables and so falls behind
                 // the cut-off.
                 m.row_status = {1, -3};
                 return m;
               },
               [](TestHost& h) { TVIDEF_IniStat(h.cv(), 1); },
               [](int b) {
                 // Ten statuses are named: the unset one of column 1 and the illegal ones of
                 // columns 2 to 10. Message 2013 then closes the list, so neither column 11 nor
                 // row 2 may be mentioned.
                 Expect e;
                 e.present = {{3058}, {3151, 0, 0, host(1, b)}};
                 for (int j = 2; j <= 10; ++j)
                   e.present.push_back({3152, 0, 0, host(j, b), 2});
                 e.present.push_back({2013, 0, 0, 10});
                 e.absent = {{3152, 0, 0, host(11, b), 2},
                             {3154, 0, 0, host(2, b), -3}};
                 return e;
               }});
  // Status 2, illegal with setting 1 in the case before, is valid with setting 2, and so is 3.
  c.push_back({"IniStatTwoMapsBasicStatuses",
               [](int b) {
                 Model m = linear_model(b);
                 m.var_status = {0, 2, 3};
                 m.row_status = {1, 2};
                 return m;
               },
               [](TestHost& h) { TVIDEF_IniStat(h.cv(), 2); },
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.absent = {{3058}};
                 return e;
               }});
  c.push_back({"ZeroLinearCoefficientRemoved",
               [](int b) {
                 Model m = linear_model(b);
                 // Equality with the tolerance is enough for removal. Row 2 is left with 4 x3, and
                 // the message counts 1 removed and 3 kept.
                 m.value[1] = 1e-20;  // exactly TOL_ZERO
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.present = {{2035, 1e-20, 0, 1, 3}};
                 return e;
               }});
  // A value at a nonlinear element is no fixed coefficient, since its derivative changes with x1.
  // Removing it because of a stored 0 would lose the x1 term of row 2.
  c.push_back({"NonlinearZeroKept",
               [](int b) {
                 Model m = nonlinear_model(b);
                 m.value[1] = 0.0;
                 return m;
               },
               no_settings,
               [](int) {
                 Expect e;
                 e.code = kAsClean;
                 e.accepted = true;
                 e.absent = {{2035, 1e-20, 0, 1, 3}};
                 return e;
               }});
  // A valid model of 5000 columns with one element each, spread over the two rows so that neither
  // is empty. The only thing wrong is the heap limit, so code 114 can be put down to it.
  c.push_back({"HeapTooSmallForTheInput",
               [](int b) {
                 Model m = linear_model(b);
                 const int n = 5000;
                 m.num_var = n;
                 m.lower.assign(n, 0.0);
                 m.initial.assign(n, 1.0);
                 m.upper.assign(n, 10.0);
                 m.var_status.assign(n, 0);
                 m.col_start.clear();
                 m.row_index.clear();
                 m.value.clear();
                 m.nl_flag.clear();
                 for (int j = 0; j <= n; ++j) m.col_start.push_back(b + j);
                 for (int j = 0; j < n; ++j) {
                   m.row_index.push_back(b + j % 2);
                   m.value.push_back(1.0);
                   m.nl_flag.push_back(0);
                 }
                 return m;
               },
               [](TestHost& h) { TVIDEF_MaxHeap(h.cv(), 0.05); },
               [](int) {
                 Expect e;
                 e.code = 114;
                 e.present = {{3023}};
                 return e;
               }});
  return c;
}

class ModelInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(ModelInput, MessagesReportsAndReturnCode) {
  const InputCase& c = GetParam();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    // The reference is the plain linear model even for cases built on a nonlinear one, so those
    // rely on both ending with the same code.
    const int clean = clean_code(s, linear_model(s.base));
    // A fresh host for each setting keeps the recorded lines, reports and statuses of one solve
    // from mixing with the next.
    TestHost h(s.conv, s.base);
    h.set_model(c.model(s.base));
    // Must follow set_model and precede solve, as some cases change values the model has
    // registered.
    c.settings(h);
    const int code = h.solve();
    check(h, code, c.expect(s.base), clean);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelInput, ::testing::ValuesIn(input_cases()),
                         [](const auto& info) {
                           // Uses the case name instead of a running number, so a failure can be
                           // found and filtered by name.
                           return std::string(info.param.name);
                         });

// ---- Hessian structure of the Lagrangian

// Row 1: x1 + 3 x2 = 1; row 2: x1^2 + x2^2 + 4 x3 <= 2. Elements
// 1 (1,1), 2 (2,1) nonlinear, 3 (1,2), 4 (2,2) nonlinear, 5 (2,3): x1 and
// x2 are the nonlinear variables, x3 is linear.
Model hessian_model(int b) {
  Model m;
  m.num_var = 3;
  m.num_con = 2;
  m.lower = {0.0, 0.0, 0.0};
  m.initial = {0.5, 0.5, 0.0};
  m.upper = {10.0, 10.0, 10.0};
  m.var_status = {0, 0, 0};
  m.row_type = {0, 2};
  m.rhs = {1.0, 2.0};
  m.row_status = {0, 0};
  // In base 1 the starts are {1, 3, 5, 6}: two elements each for x1 and x2 and one for x3.
  m.col_start = {b, b + 2, b + 4, b + 5};
  m.row_index = {b, b + 1, b, b + 1, b + 1};
  m.value = {1.0, 0.0, 3.0, 0.0, 4.0};
  m.nl_flag = {0, 1, 0, 1, 0};
  const int row2 = b + 1;
  m.g = [row2](int row, const double* x) {
    return row == row2 ? x[0] * x[0] + x[1] * x[1] : 0.0;
  };
  // One call fills the whole gradient of row 2, with both entries at the variables' 0-based
  // positions. The entry of the linear x3 is left alone.
  m.jac = [row2](int row, const double* x, const int*, int, double* jac) {
    if (row == row2) {
      jac[0] = 2.0 * x[0];
      jac[1] = 2.0 * x[1];
    }
  };
  return m;
}

// Expected call counts are part of each case because a Hessian that is declined or too large must
// be dropped before the host is asked for its structure.
struct HessianCase {
  const char* name;
  bool with_size;               // 2DLagrSize registered (else NumHess is set)
  // Need not agree with the length of rows and cols: the cases on sizes give a number alone and
  // expect the structure callback never to be reached.
  int num_hess;                 // the size the host answers or sets
  std::vector<int> rows, cols;  // the structure, 1-based (0: never set)
  // Applied after the structure has been filled in, so it may also overwrite single entries, as
  // the case with the largest index does.
  std::function<void(tvtest::HessianHost&)> answers;  // further answers
  std::function<void(TestHost&)> settings;
  std::function<Expect(int b)> expect;
  // The number of diagonal elements expected in the documentation line, not the number of Hessian
  // elements.
  int kept_diagonal;  // -1: Hessian not in use after the input
  int size_calls, str_calls;
  // Compared only when the size callback is expected to be called.
  int max_mem;  // the limit 2DLagrSize is given
};

void no_answers(tvtest::HessianHost&) {}

Expect accepted_as_clean() {
  Expect e;
  e.code = kAsClean;
  e.accepted = true;
  return e;
}

// Leaves the code at its default 400, so check() also looks at the final status. The two callback
// error cases overwrite the code with their own negative result.
Expect refused(std::vector<Msg> present, std::vector<Report> reports = {}) {
  Expect e;
  e.present = std::move(present);
  e.reports = std::move(reports);
  return e;
}

std::vector<HessianCase> hessian_cases() {
  std::vector<HessianCase> c;
  // Elements (1,1) and (2,2), with the size answered by the callback. Without a memory factor the
  // limit handed over is 0.
  c.push_back({"DiagonalStructureKept",
               true,
               2,
               {1, 2},
               {1, 2},
               no_answers,
               no_settings,
               [](int) { return accepted_as_clean(); },
               2,
               1,
               1,
               0});
  // With the size set in the control vector, the size callback must not be called. The elements
  // (1,1), (2,1), (2,2) go down the columns of the lower triangle, and two of the three lie on the
  // diagonal.
  c.push_back({"SizeFromControlVector",
               false,
               3,
               {1, 2, 2},
               {1, 1, 2},
               no_answers,
               no_settings,
               [](int) { return accepted_as_clean(); },
               2,
               0,
               1,
               0});
  c.push_back({"DeclinedByNodrvOfSize",
               true,
               2,
               {1, 2},
               {1, 2},
               [](tvtest::HessianHost& a) { a.size_nodrv = 1; },
               no_settings,
               [](int) { return accepted_as_clean(); },
               -1,
               1,
               0,
               0});
  // A result of -1 declines the Hessian and the solve goes on, whereas the 7 in the next case is
  // an error and ends it with -7.
  c.push_back({"DeclinedBySizeResultMinusOne",
               true,
               2,
               {1, 2},
               {1, 2},
               [](tvtest::HessianHost& a) { a.size_result = -1; },
               no_settings,
               [](int) { return accepted_as_clean(); },
               -1,
               1,
               0,
               0});
  c.push_back({"SizeCallbackError",
               true,
               2,
               {1, 2},
               {1, 2},
               [](tvtest::HessianHost& a) { a.size_result = 7; },
               no_settings,
               [](int) {
                 Expect e = refused({{4007, 0, 0, 7}});
                 e.code = -7;
                 return e;
               },
               -1,
               1,
               0,
               0});
  // Factor 1.0 must give the callback a limit of 2 here. The answer 3 exceeds it, so the Hessian
  // is dropped with a message and the structure is not requested.
  c.push_back({"MemoryFactorDropsLargerHessian",
               true,
               3,
               {1, 2, 2},
               {1, 1, 2},
               no_answers,
               [](TestHost& h) { TVIDEF_HessFac(h.cv(), 1.0); },
               [](int) {
                 Expect e = accepted_as_clean();
                 e.present = {{3021}};
                 return e;
               },
               -1,
               1,
               0,
               2});
  // The limit itself is still allowed: with 2 elements against a limit of 2 the Hessian is kept.
  c.push_back({"MemoryFactorKeepsHessianAtTheLimit",
               true,
               2,
               {1, 2},
               {1, 2},
               no_answers,
               [](TestHost& h) { TVIDEF_HessFac(h.cv(), 1.0); },
               [](int) { return accepted_as_clean(); },
               2,
               1,
               1,
               2});
  c.push_back({"StructureCallbackError",
               true,
               2,
               {1, 2},
               {1, 2},
               [](tvtest::HessianHost& a) { a.str_result = 3; },
               no_settings,
               [](int) {
                 Expect e = refused({{4032, 0, 0, 3}});
                 e.code = -3;
                 return e;
               },
               -1,
               1,
               1,
               0});
  // Declining at this later point is allowed too, but unlike declining with the size it leaves a
  // message that quotes the value 2.
  c.push_back({"DeclinedByNodrvOfStructure",
               true,
               2,
               {1, 2},
               {1, 2},
               [](tvtest::HessianHost& a) { a.str_nodrv = 2; },
               no_settings,
               [](int) {
                 Expect e = accepted_as_clean();
                 e.present = {{4031, 0, 0, 2}};
                 return e;
               },
               -1,
               1,
               1,
               0});
  // Row 0 is turned into the mark for an unset number by the test body; row 4 is beyond the three
  // variables. Both columns are valid, so just the rows are blamed.
  c.push_back({"RowsNeverSetAndOutOfRange",
               true,
               2,
               {0, 4},
               {1, 1},
               no_answers,
               no_settings,
               [](int b) {
                 return refused({{3130},
                                 {3131, 0, 0, host(1, b)},
                                 {3132, 0, 0, host(2, b), host(4, b)}});
               },
               -1,
               1,
               1,
               0});
  // The largest index cannot be shifted from base 0: reported as given.
  c.push_back({"RowAtTheLargestIndex",
               true,
               2,
               {1, 2},
               {1, 1},
               [](tvtest::HessianHost& a) { a.rows[1] = INT32_MAX; },
               no_settings,
               [](int b) {
                 return refused({{3130}, {3132, 0, 0, host(2, b), INT32_MAX}});
               },
               -1,
               1,
               1,
               0});
  c.push_back({"ColumnsNeverSetAndOutOfRange",
               true,
               2,
               {1, 2},
               {0, 6},
               no_answers,
               no_settings,
               [](int b) {
                 return refused({{3130},
                                 {3133, 0, 0, host(1, b)},
                                 {3134, 0, 0, host(2, b), host(6, b)}});
               },
               -1,
               1,
               1,
               0});
  // Elements (2,2) and (1,1) are each legal, but the second goes back from column 2 to column 1.
  c.push_back({"ColumnsOutOfOrder",
               true,
               2,
               {2, 1},
               {2, 1},
               no_answers,
               no_settings,
               [](int b) {
                 return refused({{3130}, {3135, 0, 0, host(2, b), host(1, b)}});
               },
               -1,
               1,
               1,
               0});
  // Both elements are in column 1, where row 1 follows row 2; rows must increase within a column.
  c.push_back({"RowRepeatedOrDecreasingInColumn",
               true,
               2,
               {2, 1},
               {1, 1},
               no_answers,
               no_settings,
               [](int b) {
                 return refused({{3130}, {3136, 0, 0, host(2, b), host(1, b)}});
               },
               -1,
               1,
               1,
               0});
  // Row 1 in column 2 lies above the diagonal, and only the lower triangle is accepted.
  c.push_back({"ElementAboveDiagonal",
               true,
               1,
               {1},
               {2},
               no_answers,
               no_settings,
               [](int b) {
                 return refused({{3130}, {3137, 0, 0, host(1, b)}});
               },
               -1,
               1,
               1,
               0});
  // Element 3 is (3,2), which brings in x3 although it has no nonlinear element. The text quotes
  // the element number in the host's base: 3 or 2.
  c.push_back({"LinearVariableInHessian",
               true,
               3,
               {1, 2, 3},
               {1, 2, 2},
               no_answers,
               no_settings,
               [](int b) {
                 return refused(
                     {{3130}},
                     {{0, 3, 0,
                       "Linear variable appear in Hessian row in element " +
                           std::to_string(host(3, b))}});
               },
               -1,
               1,
               1,
               0});
  c.push_back(
      {"NonlinearVariableAbsent",
       true,
       1,
       {1},
       {1},
       no_answers,
       no_settings,
       [](int) {
         return refused(
             {{3130}},
             {{0, 2, 0, "Nonlinear variable does not appear in Hessian."}});
       },
       -1,
       1,
       1,
       0});
  // The same structure as in the case before, now accepted because of the setting; one diagonal
  // element is left to count.
  c.push_back({"AbsentVariableAllowedForDiscontinuousModel",
               true,
               1,
               {1},
               {1},
               no_answers,
               [](TestHost& h) { TVIDEF_DisCont(h.cv(), 1); },
               [](int) { return accepted_as_clean(); },
               1,
               1,
               1,
               0});
  // Size 0 set by the host is not a way to decline: the empty structure is checked like any other
  // and lacks both nonlinear variables.
  c.push_back(
      {"ZeroSizeReportsEveryNonlinearVariable",
       false,
       0,
       {},
       {},
       no_answers,
       no_settings,
       [](int) {
         return refused(
             {{3130}},
             {{0, 1, 0, "Nonlinear variable does not appear in Hessian."},
              {0, 2, 0, "Nonlinear variable does not appear in Hessian."}});
       },
       -1,
       0,
       0,
       0});
  // A negative size is an error, in contrast to a callback result of -1, which declines. It must
  // be caught before the structure is requested.
  c.push_back({"NegativeSizeIsAStructureError",
               true,
               -5,
               {},
               {},
               no_answers,
               no_settings,
               [](int) { return refused({{3130}}); },
               -1,
               1,
               0,
               0});
  c.push_back({"UnrepresentableSizeIsAStructureError",
               true,
               2147483647,
               {},
               {},
               no_answers,
               no_settings,
               [](int) { return refused({{3130}}); },
               -1,
               1,
               0,
               0});
  // 1 << 29 is 536870912 elements, a legal size that does not fit under the heap limit set here.
  // That costs the Hessian but not the solve, so the code is still that of the clean model.
  c.push_back({"NoStorageDropsHessian",
               true,
               1 << 29,
               {},
               {},
               no_answers,
               [](TestHost& h) { TVIDEF_MaxHeap(h.cv(), 64.0); },
               [](int) {
                 Expect e = accepted_as_clean();
                 e.present = {{3020}};
                 return e;
               },
               -1,
               1,
               0,
               0});
  return c;
}

class HessianStructure : public ::testing::TestWithParam<HessianCase> {};

TEST_P(HessianStructure, CheckedKeptOrDropped) {
  const HessianCase& c = GetParam();
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    const int b = s.base;
    // The reference is the same model with no Hessian offered, so kept and dropped Hessians alike
    // must end with its code.
    const int clean = clean_code(s, hessian_model(b));
    TestHost h(s.conv, b);
    h.set_model(hessian_model(b));
    tvtest::HessianHost& a = h.hessian;
    a.size = c.num_hess;
    // A 0 becomes b - 1 in host() and one less here, which gives b - 2, the mark for an unset
    // number. Without the extra step, base 1 would pass 0, an ordinary number out of range.
    for (int r : c.rows) a.rows.push_back(host(r, b) - (r == 0 ? 1 : 0));
    for (int col : c.cols) a.cols.push_back(host(col, b) - (col == 0 ? 1 : 0));
    c.answers(a);
    tvtest::enable_hessian(h, c.with_size);
    // Needed when no size callback is registered, as the solver then has no other source for the
    // element count.
    if (!c.with_size) TVIDEF_NumHess(h.cv(), c.num_hess);
    c.settings(h);
    const int code = h.solve();
    check(h, code, c.expect(b), clean);

    EXPECT_EQ(a.size_calls, c.size_calls);
    EXPECT_EQ(a.str_calls, c.str_calls);
    // The recorded arguments say something only if the callback ran.
    if (c.size_calls > 0) {
      EXPECT_EQ(a.size_in, 0);
      EXPECT_EQ(a.max_mem, c.max_mem);
    }
    if (c.str_calls > 0) {
      // The structure callback must be given the same count that the host announced.
      EXPECT_EQ(a.str_num_hess, c.num_hess);
    }
    const std::string diag_line = "    The Hessian of the Lagrangian has " +
                                  std::to_string(c.kept_diagonal) +
                                  " elements on the diagonal,";
    // The line must be there exactly when the Hessian is kept, so a dropped one that is still in
    // use shows up here.
    EXPECT_EQ(has_prefix(h.doc, "    The Hessian of the Lagrangian has"),
              c.kept_diagonal >= 0);
    if (c.kept_diagonal >= 0) {
      // Tested separately from the line's presence, so that a wrong diagonal count is not mistaken
      // for a dropped Hessian.
      EXPECT_TRUE(has_prefix(h.doc, diag_line));
    }
  }
}

// TOL_ZERO far above its range: the coefficients are tested against the
// value the range test allows (TOL_PIV_ABS/10), not the one the host gave,
// so the 0.5 of min x2 s.t. 0.5 x1 + x2 = 1, x1 in [0, 1], stays and the
// optimum is x = (1, 0.5). Removing it would give x2 = 1 with row 1 at 1
// in the model solved but at 1.5 in the host's.
TEST(ModelInputTolZero, OutOfRangeToleranceRemovesNoCoefficientAboveItsRange) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    const int b = s.base;
    Model m;
    m.num_var = 2;
    m.num_con = 2;
    m.lower = {0.0, 0.0};
    m.initial = {0.0, 1.0};
    m.upper = {1.0, 10.0};
    m.var_status = {0, 0};
    m.row_type = {0, 3};  // row 2 is the objective row
    m.rhs = {1.0, 0.0};
    m.row_status = {0, 0};
    // Column 1 has one element and column 2 has two, the second of them in the objective row.
    m.col_start = {b, b + 1, b + 3};
    m.row_index = {b, b, b + 1};
    m.value = {0.5, 1.0, 1.0};
    m.nl_flag = {0, 0, 0};
    TestHost h(s.conv, b);
    h.set_model(m);
    // The row number is in the host's base, so row 2 is b + 1.
    TVIDEF_ObjCon(h.cv(), b + 1);
    TVIDEF_OptDir(h.cv(), -1);
    // The tolerance 1.0 is above the coefficient 0.5, which would therefore be removed if the
    // value were used as given.
    h.set_options({{"RTMINA", 1.0, 0, 0}});
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(
        tvtest::contains(h.status, "The value of RTMINA is out of range."));
    // Checks the removal directly; the solution values below check its consequences.
    EXPECT_FALSE(tvtest::contains(h.doc, "(=Tol_Zero) have been removed."))
        << TestHost::joined(h.doc);
    // Guards the access to statuses[0]. In this plain test a failed assertion ends the whole loop,
    // so the remaining settings are not run.
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 1);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    // An LP vertex: exact up to rounding.
    EXPECT_NEAR(h.statuses[0].objective, 0.5, 1e-12);
    ASSERT_EQ(h.solutions.size(), 1u);
    const tvtest::SolutionCall& sol = h.solutions[0];
    EXPECT_NEAR(sol.x[0], 1.0, 1e-12);
    EXPECT_NEAR(sol.x[1], 0.5, 1e-12);
    // Recomputes the row from the host's own coefficients: 0.5 * 1 + 0.5 = 1. A solver working on
    // a model without the 0.5 would report a row value that disagrees with this sum.
    EXPECT_NEAR(sol.row_value[0], 0.5 * sol.x[0] + sol.x[1], 1e-12);
    EXPECT_NEAR(sol.row_value[0], 1.0, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HessianStructure,
                         ::testing::ValuesIn(hessian_cases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
