// The run driver seen by a host: the model is read, nothing is delivered
// that was not found, the end-of-run report reaches the documentation file,
// the Status fallback tells the host the statuses, and callback failures give
// their return codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::OptionSetting;
using tvtest::TestHost;

using Setting = tvtest::HostSetting;
using tvtest::kHostSettings;

// Compares whole lines, so padding and trailing blanks count: expected texts must reproduce the
// column layout of printed numbers exactly.
bool has_line(const std::vector<std::string>& lines, const std::string& l) {
  for (const std::string& x : lines)
    if (x == l) return true;
  return false;
}

// With position 0, rfind tests only the start of each line, so the prefix is not searched for
// further in. Used where the rest of the line varies, such as times and memory sizes.
bool has_line_starting(const std::vector<std::string>& lines,
                       const std::string& p) {
  for (const std::string& x : lines)
    if (x.rfind(p, 0) == 0) return true;
  return false;
}

// The second row becomes the objective, given to the library in the host's own numbering: row 1
// with base 0, row 2 with base 1.
void small_model(TestHost& h) {
  h.set_model(tvtest::small_nlp(h.base()));
  TVIDEF_ObjCon(h.cv(), h.base() + 1);
}

TEST(RunDriverApi, SolveReadsTheModelReportsAndFallsBackToStatus) {
  for (const Setting& s : kHostSettings) {
    SCOPED_TRACE(std::to_string(static_cast<int>(s.conv)) + " " +
                 std::to_string(s.base));
    TestHost h(s.conv, s.base);
    small_model(h);
    // No optimisation direction is set: a feasibility run, objective 0.
    EXPECT_EQ(h.solve(), 0);
    EXPECT_EQ(h.calls[Cb::ReadMatrix], 1);
    // ASSERT rather than EXPECT, because the checks below index element 0.
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    EXPECT_GT(h.statuses[0].iterations, 0);
    EXPECT_EQ(h.statuses[0].objective, 0.0);
    ASSERT_EQ(h.solutions.size(), 1u);
    EXPECT_TRUE(has_line_starting(h.doc, " Memory: Max used ="));
    EXPECT_TRUE(has_line_starting(h.doc, "  Total Allocated ="));
    // The memory report belongs to the documentation file alone and must not reach the screen.
    EXPECT_FALSE(has_line_starting(h.screen, " Memory: Max used ="));
  }
}

TEST(RunDriverApi, CallbackFailuresGiveTheirReturnCodes) {
  struct Case {
    const char* name;
    Cb cb;
    int result;
    size_t statuses;  // Status calls
    bool report;      // the end-of-run report reached the host
    int readmatrix;   // ReadMatrix calls
  };
  // How far each run gets: a failing Option ends it before ReadMatrix, with no Status call and no
  // report. A failing ReadMatrix still leads to both. A failing Status call is itself counted, but
  // the report is then missing.
  const Case cases[] = {
      {"OptionCallback", Cb::Option, 5, 0, false, 0},
      {"ReadMatrix", Cb::ReadMatrix, 3, 1, true, 1},
      {"StatusFallback", Cb::Status, 4, 1, false, 1},
      {"NegativeResult", Cb::ReadMatrix, -8, 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h(Conv::C, 1);
    small_model(h);
    h.set_options({});
    h.fail(c.cb, 1, c.result);
    // The return code is negative whatever the sign of the callback's value: 5 gives -5 and -8
    // stays -8.
    EXPECT_EQ(h.solve(), -std::abs(c.result));
    EXPECT_EQ(h.statuses.size(), c.statuses);
    EXPECT_EQ(has_line_starting(h.doc, " Memory: Max used ="), c.report);
    EXPECT_EQ(h.calls[Cb::ReadMatrix], c.readmatrix);
    if (c.cb == Cb::ReadMatrix) {
      // The number is right-aligned in 12 columns: 11 blanks before 3, 10 before -8. A new case
      // with more digits needs its own padding.
      EXPECT_TRUE(has_line(
          h.doc, " Returning with Usrerr=" +
                     std::string(c.result < 0 ? "          " : "           ") +
                     std::to_string(c.result)));
    }
  }
}

TEST(RunDriverApi, RoundOptionsFromTheOptionCallbackReachTheDriver) {
  struct Case {
    const char* name;
    std::vector<OptionSetting> options;
    std::vector<std::string> present, absent;
    int code;  // TVI_Solve's result
    // The nonlinear row stays a constraint (x1^2 + x2 >= 0, no objective):
    // with only linear rows left the presolve itself chooses LIN_METHOD 1.
    bool nonlinear_row = false;
  };
  // With NUM_ROUNDS 0 the first setup line still appears but the DefNoPen line does not. An
  // out-of-range LIN_METHOD is replaced, 9 by 3, and the solve still returns 0.
  const Case cases[] = {
      {"DefaultRound",
       {{"LOSETP", 0, 1, 0}},
       {" Before Setup: Round=           1  and LinFeasObj=           0",
        " Before Setup: DefNoPen= F"},
       {},
       0},
      {"NoRounds",
       {{"LOSETP", 0, 1, 0}, {"NUM_ROUNDS", 0, 0, 0}},
       {" Before Setup: Round=           1  and LinFeasObj=           0"},
       {" Before Setup: DefNoPen= F"},
       0},
      {"LinMethodOutOfRange",
       {{"LIN_METHOD", 0, 9, 0}},
       {" LIN_METHOD=           9 is outside 1 to 3; LIN_METHOD=           3 "
        "is used."},
       {},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h(Conv::Fortran, 0);
    if (c.nonlinear_row) {
      tvtest::Model m = tvtest::small_nlp(h.base());
      // The vector is indexed from 0 whatever the base, so this is the row small_model would make
      // the objective. Type 1 makes it a >= row, and TVIDEF_ObjCon is not called here.
      m.row_type[1] = 1;
      h.set_model(m);
    } else {
      small_model(h);
    }
    h.set_options(c.options);
    EXPECT_EQ(h.solve(), c.code);
    for (const std::string& l : c.present) EXPECT_TRUE(has_line(h.doc, l)) << l;
    for (const std::string& l : c.absent) EXPECT_FALSE(has_line(h.doc, l)) << l;
  }
}

TEST(RunDriverApi, PresolveStopGoesStraightToTheOutput) {
  TestHost h(Conv::C, 0);
  small_model(h);
  h.set_options({{"LSPRES", 0, 0, 1}, {"LOCNPT", 0, 1, 0}});
  EXPECT_EQ(h.solve(), 0);
  EXPECT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.solutions.size(), 1u);
  // Stays false if no timing line is printed; if several are, the last one decides.
  bool found = false;
  for (const std::string& l : h.doc) {
    if (l.rfind(" Time after Preproc       =", 0) != 0) continue;
    // "Interrupt" has 9 characters. The length test comes first because size() is unsigned and a
    // shorter line would wrap the subtraction.
    found = l.size() >= 9 && l.compare(l.size() - 9, 9, "Interrupt") == 0;
  }
  EXPECT_TRUE(found);
  // No DefCon timing shows that the later stage was skipped, while the ReadInput statistics show
  // that the closing output was still written.
  EXPECT_FALSE(has_line_starting(h.doc, " Time after DefCon"));
  EXPECT_TRUE(has_line_starting(h.doc, " Statistics for ReadInput "));
  ASSERT_EQ(h.statuses.size(), 1u);
}

}  // namespace
