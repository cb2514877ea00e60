// What a host gets for the lines of its option file: the echo of an
// accepted value, the report of a line that is ignored, and the warning of
// the range test for a value outside its range, all with their exact texts,
// in the documentation and status lines and never on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_problems.h"
#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

// min x + y s.t. x + y >= 1, x, y in [0, 5] from (2, 2).
tvtest::Model option_file_lp() {
  classic::Problem p;
  p.name = "OptionFileLP";
  p.lower = {0, 0};
  p.initial = {2, 2};
  p.upper = {5, 5};
  p.rows = {{1, 1.0, {{0, 1, false}, {1, 1, false}}},
            {3, 0.0, {{0, 1, false}, {1, 1, false}}}};
  p.objective = 1.0;
  return classic::build(p, 0);
}

struct FileCase {
  const char* line;
  // The documentation lines the line gives, in order (the echo of an
  // accepted value, or the report of an ignored line, then the warning of
  // the range test); none of them reaches the screen.
  std::vector<std::string> doc;
};

TEST(OptionFileApi, EachLineGivesItsExactTexts) {
  const FileCase cases[] = {
      // A word where a number or a logical is due names another option.
      {"TOL_OPTIMALITY abc",
       {" ** Unknown Option \"ABC\". The line is ignored."}},
      {"DOPREP yes", {" ** Unknown Option \"YES\". The line is ignored."}},
      {"TOL_OPTIMALITY TOL_FEAS_MAX",
       {"  ***  Line    1  (SET)     TOL_OPTIMALITY =     1.0000000000E-07"}},
      {"DOPREP LIM_ITERATION",
       {" ** Types for left and right hand sides do not match. The line is "
        "ignored."}},
      // A number the option's type cannot hold names the option.
      {"LIM_ITERATION 1e12",
       {" ** Illegal value for LIM_ITERATION: \"1E12\". The line is ignored."}},
      {"set doprep 2",
       {" ** Illegal value for DOPREP: \"2\". The line is ignored."}},
      {"TOL_OPTIMALITY 1e-7x",
       {" ** Illegal value: \"1E-7X\". The line is ignored."}},
      // Integers are rounded half away from zero.
      {"LIM_ITERATION 2.5",
       {"  ***  Line    1  (SET)     LIM_ITERATION =            3"}},
      {"DOPREP 0", {"  ***  Line    1  (SET)     DOPREP = FALSE"}},
      // Out of range: echoed as given, then moved to the range's end with
      // a warning under the option's short name.
      {"TOL_FEAS_MIN 1e-14",
       {"  ***  Line    1  (SET)     TOL_FEAS_MIN =     1.0000000000E-14",
        " ** Warning **  The value of RTNWMI is out of range.",
        "                RTNWMI is increased from 1.00000000E-14 to "
        "3.00021235E-14."}},
      {"LIM_ITERATION -5",
       {"  ***  Line    1  (SET)     LIM_ITERATION =           -5",
        " ** Warning **  The value of LFITER is out of range.",
        "                LFITER is increased from -5 to 0."}},
      {"TOL_OPTIMALITY 2",
       {"  ***  Line    1  (SET)     TOL_OPTIMALITY =      2.000000000",
        " ** Warning **  The value of RTREDG is out of range.",
        "                RTREDG is decreased from 2.0000000 to 1.0000000."}},
  };
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (const FileCase& c : cases) {
      SCOPED_TRACE(std::string(conv == Conv::C ? "C: " : "Fortran: ") +
                   c.line);
      TestHost h(conv, 0);
      h.set_model(option_file_lp());
      TVIDEF_ObjCon(h.cv(), 1);
      TVIDEF_OptDir(h.cv(), -1);
      TVIDEF_ThreadS(h.cv(), 1);
      tvtest::OptionFile file(std::string(c.line) + "\n");
      TVIDEF_Optfile(h.cv(), file.path());
      h.solve();
      // Every line of the file is echoed on the screen with its number.
      EXPECT_TRUE(tvtest::contains(h.screen, std::string("    1  ") + c.line))
          << TestHost::joined(h.screen);
      size_t from = 0;
      for (const std::string& text : c.doc) {
        size_t at = from;
        while (at < h.doc.size() && h.doc[at] != text) ++at;
        EXPECT_LT(at, h.doc.size())
            << "missing or out of order: " << text << "\n"
            << TestHost::joined(h.doc);
        from = at + 1;
        EXPECT_FALSE(tvtest::contains(h.screen, text));
      }
      const bool ignored = c.doc.size() == 1 && c.doc[0][1] == '*';
      EXPECT_EQ(tvtest::contains(h.status, "The line is ignored."), ignored);
    }
  }
}

}  // namespace
