// The solve entry seen by a host: set-up errors and their messages, the
// Status call of a solve stopped before it started, thread counts, the
// option-file messages and the precedence of the return code.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"
#include "tveai/tveai.h"

namespace {

using tvtest::Cb;
using tvtest::Conv;
using tvtest::TestHost;

using Setting = tvtest::HostSetting;

// Standard output captured for a scope. The capture ends however the scope
// is left: a solve that ends the test early (an exception out of a callback
// called in the wrong form) leaves no capture behind, which would stop the
// whole test binary at the next capture.
class StdoutCapture {
 public:
  StdoutCapture() { ::testing::internal::CaptureStdout(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  ~StdoutCapture() {
    if (capturing_) ::testing::internal::GetCapturedStdout();
  }
  std::string text() {
    capturing_ = false;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool capturing_ = true;
};
using tvtest::describe;
using tvtest::kHostSettings;

bool has_exact_line(const std::vector<std::string>& lines,
                    const std::string& l) {
  for (const std::string& x : lines)
    if (x == l) return true;
  return false;
}

bool has_text(const std::vector<std::string>& lines, const std::string& t) {
  for (const std::string& x : lines)
    if (x.find(t) != std::string::npos) return true;
  return false;
}

struct SetupCase {
  const char* name;
  std::function<void(TestHost&)> change;
  int code;
  std::vector<std::string> lines;  // screen lines that must appear, in order
};

const std::string k4102 =
    " ** Fatal Error ** ReadMatrix routine was not supplied by modeler.";
const std::string k4103 =
    " ** Fatal Error ** FDEval was not supplied by modeler.";
const std::string k4104 =
    " ** Fatal Error ** ErrMsg routine was not supplied by modeler.";
const std::string k4109 =
    " ** Fatal Error ** Status routine was not supplied by modeler.";
const std::string k3042 =
    " ** Fatal Error **  The objective index is out of range.";
const std::string k4110 =
    " ** Fatal Error ** Solution routine was not supplied by modeler.";

std::vector<SetupCase> setup_cases() {
  return {
      {"ReadMatrixAndSolutionMissing",
       [](TestHost& h) {
         h.enable(Cb::ReadMatrix, false);
         h.enable(Cb::Solution, false);
       },
       1010,
       {k4102, k4110}},
      {"ErrMsgMissing",
       [](TestHost& h) { h.enable(Cb::ErrMsg, false); },
       1004,
       {k4104}},
      {"FDEvalMissingForNonlinearModel",
       [](TestHost& h) { h.enable(Cb::FDEval, false); },
       1003,
       {k4103}},
      {"FDEvalMissingWithFVforAllOnALinearModel",
       [](TestHost& h) {
         TVIDEF_NumNlNz(h.cv(), 0);
         TVIDEF_FVforAll(h.cv(), 1);
         h.enable(Cb::FDEval, false);
       },
       1003,
       {k4103}},
      {"ObjectiveRowAtTheLargestIndex",
       [](TestHost& h) { TVIDEF_ObjCon(h.cv(), 2147483647); },
       111,
       {k3042}},
      {"ObjectiveVariableAtTheLargestIndex",
       [](TestHost& h) { TVIDEF_ObjVar(h.cv(), 2147483647); },
       111,
       {k3042}},
      {"TooManyRows",
       [](TestHost& h) { TVIDEF_NumCon(h.cv(), 1073741824); },
       106,
       {" ** Fatal Error **  Too many rows.",
        "                    The upper limit is 1073741823."}},
      {"TooManyColumns",
       [](TestHost& h) { TVIDEF_NumVar(h.cv(), 2147483647); },
       107,
       {" ** Fatal Error **  Too many columns."}},
      {"TooManyRowsPlusColumnsWithoutOverflow",
       [](TestHost& h) {
         TVIDEF_NumVar(h.cv(), 1073741823);
         TVIDEF_NumCon(h.cv(), 1073741823);
       },
       108,
       {" ** Fatal Error **  Too many rows + columns."}},
      {"TooManyRowsPlusNonzeros",
       [](TestHost& h) { TVIDEF_NumNz(h.cv(), 1073741822); },
       109,
       {" ** Fatal Error **  Too many non zeros."}},
      {"ObjectiveVariableBeyondNumVar",
       [](TestHost& h) { TVIDEF_ObjVar(h.cv(), 2 + h.base()); },
       111,
       {k3042}},
      {"ObjectiveRowBeyondNumCon",
       [](TestHost& h) { TVIDEF_ObjCon(h.cv(), 5); },
       111,
       {k3042}},
      {"FewerNonzerosThanNonlinear",
       [](TestHost& h) { TVIDEF_NumNlNz(h.cv(), 5); },
       112,
       {" ** Fatal Error **  More Nonlinear Nonzeros (5) than Nonzeros (4)."}},
  };
}

TEST(SolveEntry, SetupErrorsGiveTheirCodeMessagesAndStatus13_9) {
  for (const Setting& s : kHostSettings) {
    for (const SetupCase& c : setup_cases()) {
      TestHost h(s.conv, s.base);
      h.set_model(tvtest::small_nlp(s.base));
      TVIDEF_ObjCon(h.cv(), s.base + 1);
      c.change(h);
      const int rc = h.solve();
      SCOPED_TRACE(describe(s) + " " + c.name);
      EXPECT_EQ(rc, c.code);
      EXPECT_EQ(h.cv()[31], c.code);
      EXPECT_EQ(h.calls[Cb::ReadMatrix], 0);
      for (const std::string& l : c.lines)
        EXPECT_TRUE(has_exact_line(h.screen, l)) << l;
      ASSERT_EQ(h.statuses.size(), 1u);
      EXPECT_EQ(h.statuses[0].model_status, 13);
      EXPECT_EQ(h.statuses[0].solver_status, 9);
      EXPECT_EQ(h.statuses[0].iterations, 0);
      EXPECT_EQ(h.statuses[0].objective, 0.0);
      EXPECT_TRUE(h.solutions.empty());
      EXPECT_TRUE(has_text(h.screen, "4.39.3")) << "banner";
    }
  }
}

// TVIDEF_Ini leaves the base and the convention undefined. Without a
// convention no callback can be called in a known form (a C routine called
// in the other form gets garbage or crashes): the solve ends with 1013, or
// with 1005 when Message is missing too, and calls nothing, whether or not
// the base was set again; with StdOut 1 the reasons go to standard output.
TEST(SolveEntry, UnsetConventionEndsBeforeAnyCallback) {
  const std::string no_base =
      " ** Fatal Error ** TVIDEF_Base has not been called to define a base.";
  const std::string no_convention =
      " ** Fatal error ** TVIDEF_Fortran or TVIDEF_C has not been called to "
      "define the interface.";
  const std::string no_message =
      " ** Fatal error ** Message routine was not supplied by modeler";
  for (const bool message : {true, false}) {
    for (const bool base_set : {false, true}) {
      for (Conv conv : {Conv::C, Conv::Fortran}) {
        for (int std_out : {0, 1}) {
          SCOPED_TRACE(std::string(message ? "Message" : "no Message") +
                       (base_set ? ", base set " : ", base unset ") +
                       (conv == Conv::C ? "C" : "Fortran") + " StdOut " +
                       std::to_string(std_out));
          TestHost h(conv, 1);
          h.set_model(tvtest::small_nlp(1));
          h.enable(Cb::Message, message);
          h.ini_only();
          if (base_set) TVIDEF_Base(h.cv(), 1);
          EXPECT_EQ(h.cv()[9], base_set ? 1 : -1);
          EXPECT_EQ(h.cv()[10], -1);
          TVIDEF_StdOut(h.cv(), std_out);
          StdoutCapture capture;
          const int rc = h.solve();
          const std::string out = capture.text();
          const int code = message ? 1013 : 1005;
          EXPECT_EQ(rc, code);
          EXPECT_EQ(h.cv()[31], code);
          EXPECT_TRUE(h.screen.empty());
          EXPECT_TRUE(h.message_calls.empty());
          EXPECT_TRUE(h.statuses.empty());
          EXPECT_TRUE(h.solutions.empty());
          EXPECT_TRUE(h.errmsgs.empty());
          EXPECT_EQ(h.calls[Cb::ReadMatrix], 0);
          const auto printed = [&out](const std::string& line) {
            return out.find(line) != std::string::npos;
          };
          EXPECT_EQ(printed(no_message), std_out == 1 && !message) << out;
          EXPECT_EQ(printed(no_convention), std_out == 1 && message) << out;
          EXPECT_EQ(printed(no_base), std_out == 1 && message && !base_set)
              << out;
        }
      }
    }
  }
}

// With the convention set again after TVIDEF_Ini and the base still
// undefined, the callbacks have a known form: message 4112 on the screen,
// Status(13, 9) and return code 1012.
TEST(SolveEntry, IniThenConventionOnlyReportsTheBaseWith1012) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 1);
    h.set_model(tvtest::small_nlp(1));
    h.ini_only();
    if (conv == Conv::C)
      TVIDEF_C(h.cv());
    else
      TVIDEF_Fortran(h.cv());
    EXPECT_EQ(h.solve(), 1012);
    EXPECT_TRUE(has_exact_line(
        h.screen,
        " ** Fatal Error ** TVIDEF_Base has not been called to define a "
        "base."));
    EXPECT_FALSE(has_text(h.screen, "TVIDEF_Fortran or TVIDEF_C"));
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_EQ(h.statuses[0].solver_status, 9);
    EXPECT_EQ(h.calls[Cb::ReadMatrix], 0);
  }
}

TEST(SolveEntry, MissingMessageCallbackEndsWith1005AndStatus) {
  for (const Setting& s : kHostSettings) {
    TestHost h(s.conv, s.base);
    h.set_model(tvtest::small_nlp(s.base));
    h.enable(Cb::Message, false);
    EXPECT_EQ(h.solve(), 1005) << describe(s);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 13);
    EXPECT_EQ(h.statuses[0].solver_status, 9);
  }
}

TEST(SolveEntry, MessageFailingOnBannerEndsQuietlyWithItsResult) {
  for (const Setting& s : kHostSettings) {
    for (int result : {7, -7}) {
      TestHost h(s.conv, s.base);
      h.set_model(tvtest::small_nlp(s.base));
      h.enable(Cb::ReadMatrix, false);  // would be a set-up error later
      h.fail(Cb::Message, 1, result);
      EXPECT_EQ(h.solve(), -7) << describe(s);
      EXPECT_EQ(h.calls[Cb::Message], 1);
      EXPECT_TRUE(h.statuses.empty());
      EXPECT_EQ(h.calls[Cb::ReadMatrix], 0);
    }
  }
}

TEST(SolveEntry, SetupErrorOutranksAFailingStatusCallback) {
  TestHost h(Conv::C, 0);
  h.set_model(tvtest::small_nlp(0));
  h.enable(Cb::ErrMsg, false);
  h.fail(Cb::Status, 1, 3);
  EXPECT_EQ(h.solve(), 1004);
  EXPECT_EQ(h.statuses.size(), 1u);
  EXPECT_TRUE(has_exact_line(
      h.screen, " ** Fatal Error ** Status routine returned Error=3"));
}

TEST(SolveEntry, ObjectiveIndexFollowsBaseAndSquareIgnoresIt) {
  struct Case {
    int base;
    int obj_row;
    int square;
    int code;
  };
  const Case cases[] = {
      {0, 0, 0, 400},                  // row 1 inside
      {1, 0, 0, 111},                  // index 0 in base 1: out of range
      {1, 2, 0, 0},   {0, 2, 0, 111},  // row 3 of 2
      {1, 99, 1, 0},                   // square system: objective ignored
  };
  for (const Case& c : cases) {
    TestHost h(Conv::C, c.base);
    h.set_model(tvtest::small_nlp(c.base));
    TVIDEF_ObjCon(h.cv(), c.obj_row);
    TVIDEF_Square(h.cv(), c.square);
    EXPECT_EQ(h.solve(), c.code) << c.base << " " << c.obj_row;
    EXPECT_EQ(has_exact_line(h.screen, k3042), c.code == 111);
    // A set-up error gets Status(13, 9) from the entry; a started run its
    // own status from the run driver, never both. The square case is not a
    // square system (one free row): it ends as a model not accepted.
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].solver_status, c.code == 111 || c.square ? 9
                                           : c.code == 0             ? 1
                                                                     : 13);
  }
}

TEST(SolveEntry, CompleteSolveReportsItsOwnStatusAndSolution) {
  for (const Setting& s : kHostSettings) {
    TestHost h(s.conv, s.base);
    h.set_model(tvtest::small_nlp(s.base));
    TVIDEF_ObjCon(h.cv(), s.base + 1);
    EXPECT_EQ(h.solve(), 0) << describe(s);
    EXPECT_EQ(h.cv()[31], 0);
    // The solve ran to its end: the run driver reports the status once and
    // delivers the point.
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    EXPECT_EQ(h.statuses[0].solver_status, 1);
    EXPECT_EQ(h.solutions.size(), 1u);
    EXPECT_TRUE(has_exact_line(h.screen, " Using default options."));
    // The model input allocated the user model: its peak is reported.
    EXPECT_GT(TVIGET_MaxHeapUsed(h.cv()), 0.0);
  }
}

TEST(SolveEntry, ThreadCBelowThreadSEndsWith115WithoutStatus) {
  // The runtime offers two threads whatever the machine has.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  TestHost h(Conv::C, 0);
  h.set_model(tvtest::small_nlp(0));
  TVIDEF_ThreadS(h.cv(), 0);  // all the runtime offers
  TVIDEF_ThreadC(h.cv(), 1);
  const int rc = h.solve();
  omp_set_num_threads(saved);
  EXPECT_EQ(rc, 115);
  EXPECT_TRUE(h.statuses.empty());
  EXPECT_EQ(h.calls[Cb::ReadMatrix], 0);
}

TEST(SolveEntry, ThreadCountsAreReportedAndLargeThreadCAccepted) {
  TestHost h(Conv::C, 0);
  h.set_model(tvtest::small_nlp(0));
  TVIDEF_ThreadS(h.cv(), 1);
  TVIDEF_ThreadC(h.cv(), 16);
  EXPECT_EQ(h.solve(), 0);
  EXPECT_TRUE(has_exact_line(
      h.screen, "    Will work as if using 16 threads for compatibility."));
}

TEST(SolveEntry, InsideHostParallelRegionEverySolverCountIsOne) {
  int rc = 0;
  std::vector<std::string> screen;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    {
      TestHost h(Conv::C, 0);
      h.set_model(tvtest::small_nlp(0));
      TVIDEF_ThreadS(h.cv(), 8);
      TVIDEF_ThreadF(h.cv(), 8);
      rc = h.solve();
      screen = h.screen;
    }
  }
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(has_text(screen, "Will use up to"));
}

TEST(SolveEntry, OptionFileMessages) {
  {  // a name that names no file and no Option callback: 4004 then 4003
    TestHost h(Conv::C, 0);
    h.set_model(tvtest::small_nlp(0));
    TVIDEF_Optfile(h.cv(), "/nonexistent/talvex.opt");
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(has_exact_line(
        h.screen, " Cannot find option file /nonexistent/talvex.opt"));
    EXPECT_TRUE(has_exact_line(h.screen, " Using default options."));
  }
  {  // with an Option callback no default-options message
    TestHost h(Conv::C, 0);
    h.set_model(tvtest::small_nlp(0));
    h.set_options({});
    TVIDEF_Optfile(h.cv(), "/nonexistent/talvex.opt");
    EXPECT_EQ(h.solve(), 0);
    EXPECT_FALSE(has_exact_line(h.screen, " Using default options."));
  }
  {  // an existing file is announced and read
    const std::string path = ::testing::TempDir() + "talvex_entry.opt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("* nothing but a comment\n", f);
    std::fclose(f);
    TestHost h(Conv::Fortran, 1);
    h.set_model(tvtest::small_nlp(1));
    TVIDEF_Optfile(h.cv(), path.c_str());
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(has_text(h.screen, " Using option file"));
    EXPECT_FALSE(has_exact_line(h.screen, " Using default options."));
    std::remove(path.c_str());
  }
  {  // a directory exists but cannot be read as a file
    TestHost h(Conv::C, 0);
    h.set_model(tvtest::small_nlp(0));
    TVIDEF_Optfile(h.cv(), "/");
    EXPECT_EQ(h.solve(), 0);
    EXPECT_TRUE(
        has_exact_line(h.screen, " Could not open option file for reading: /"));
    EXPECT_TRUE(has_exact_line(h.screen, " Continuing with default options"));
  }
}

TEST(SolveEntry, MaxHeapInMegabytesToByteLimit) {
  EXPECT_EQ(talvex::heap_limit_bytes(0.5), 524288);
  EXPECT_EQ(talvex::heap_limit_bytes(1.0e30), 922337203685477632LL);
  EXPECT_EQ(talvex::heap_limit_bytes(std::nan("")), INT64_MAX);
  EXPECT_EQ(talvex::heap_limit_bytes(0.0), INT64_MAX);
}

}  // namespace

namespace {

TEST(SolveEntry, StdOutCarriesTheFailuresNoCallbackCanReport) {
  struct Case {
    const char* name;
    std::function<void(TestHost&)> change;
    int code;
    std::string line;
  };
  const int m = omp_get_max_threads();
  std::vector<Case> cases = {
      {"NoMessageCallback", [](TestHost& h) { h.enable(Cb::Message, false); },
       1005, " ** Fatal error ** Message routine was not supplied by modeler"},
      {"MessageFails", [](TestHost& h) { h.fail(Cb::Message, 1, 9); }, -9,
       " ** Fatal error ** Message routine returned Error="},
  };
  if (m >= 2)
    cases.push_back({"ThreadCBelowThreadS",
                     [m](TestHost& h) {
                       TVIDEF_ThreadS(h.cv(), 0);
                       TVIDEF_ThreadC(h.cv(), m - 1);
                     },
                     115, "** Fatal Error ** Value of ThreadC < ThreadS"});
  for (const Case& c : cases) {
    for (int std_out : {0, 1}) {
      TestHost h(Conv::C, 0);
      h.set_model(tvtest::small_nlp(0));
      TVIDEF_StdOut(h.cv(), std_out);
      c.change(h);
      StdoutCapture capture;
      const int rc = h.solve();
      const std::string out = capture.text();
      EXPECT_EQ(rc, c.code) << c.name;
      EXPECT_EQ(out.find(c.line) != std::string::npos, std_out == 1)
          << c.name << " StdOut " << std_out << ": " << out;
    }
  }
}

}  // namespace

namespace {

TEST(SolveEntry, SizeDependentDefaults) {
  struct Freq {
    int64_t nv, nc;
    int32_t simple, slpsqp;
  };
  const Freq freqs[] = {{800, 600, 5, 1}, {100, 100, 10, 5},
                        {3001, 10, 1, 1}, {10, 2001, 1, 1},
                        {1001, 10, 5, 1}, {1000, 500, 10, 5}};
  for (const Freq& f : freqs) {
    int32_t simple = -1, slpsqp = -1;
    talvex::log_frequencies(f.nv, f.nc, simple, slpsqp);
    EXPECT_EQ(simple, f.simple) << f.nv << " " << f.nc;
    EXPECT_EQ(slpsqp, f.slpsqp) << f.nv << " " << f.nc;
  }
  struct Slim {
    int64_t nc;
    int32_t expected;
  };
  const Slim slims[] = {{150, 75}, {20, 16}, {200, 100}, {199, 99}, {0, 16}};
  for (const Slim& c : slims)
    EXPECT_EQ(talvex::lfslim_for(c.nc, 100), c.expected) << c.nc;
}

}  // namespace
