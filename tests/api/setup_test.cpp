// What a host sees of the setup of the sub-models through TVI_Solve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

// min x1 + x2 s.t. x1 + x2 >= 1 (row 2 the objective row), 0 <= x <= 10.
tvtest::Model small_lp(int base) {
  tvtest::Model m = tvtest::small_nlp(base);
  for (int& f : m.nl_flag) f = 0;
  m.g = nullptr;
  m.jac = nullptr;
  return m;
}

int count_prefix(const std::vector<std::string>& lines, const std::string& p) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.rfind(p, 0) == 0) ++n;
  return n;
}

}  // namespace

TEST(SetupApi, HostSeesTheSizesOfThePreprocessedModel) {
  struct Case {
    const char* name;
    bool linear;
    const char* elements;
  };
  for (const Case c :
       {Case{"LP", true, "    with 3 Jacobian elements, 0 of which are "
                         "nonlinear."},
        Case{"NLP", false, "    with 4 Jacobian elements, 1 of which are "
                           "nonlinear."}}) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      for (int base : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + " base " + std::to_string(base));
        TestHost h(conv, base);
        h.set_model(c.linear ? small_lp(base) : tvtest::small_nlp(base));
        TVIDEF_ObjCon(h.cv(), base + 1);
        h.solve();
        // The free objective row is solved after the model; the message
        // comes once, from the setup of the first sub-model.
        const std::string sizes =
            "    Preprocessed model has 1 constraints and 2 variables";
        EXPECT_EQ(count_prefix(h.doc, sizes), 1);
        // The element line of the user model, then the internal one.
        EXPECT_EQ(count_prefix(h.doc, c.elements), 1);
        EXPECT_EQ(count_prefix(h.doc, "    with 2 Jacobian elements, 0 of "
                                      "which are nonlinear."),
                  1);
        // The run goes on to its end without an internal error.
        EXPECT_EQ(count_prefix(h.doc, " **** Fatal System Error Number"), 0);
      }
    }
  }
}

TEST(SetupApi, SetupTraceShowsTheSubModelAndItsObjective) {
  TestHost h(Conv::C, 1);
  h.set_model(tvtest::small_nlp(1));
  TVIDEF_ObjCon(h.cv(), 2);
  h.set_options({{"LOSETP", 0.0, 1, 0}});
  h.solve();
  // The sizes of the storage, then the steps of the full model's setup.
  EXPECT_EQ(count_prefix(h.doc, " Basic sizes of the internal model in "
                                "TIM_Initialize:"),
            1);
  EXPECT_EQ(count_prefix(h.doc, " In Setup. Opt_Phase=           0  "
                                "Model_type=Full Model"),
            1);
  EXPECT_EQ(count_prefix(h.doc, " Setup: Creating the Full model."), 1);
  EXPECT_EQ(count_prefix(h.doc, "Time in Setup_Terminate:"), 1);
  EXPECT_EQ(count_prefix(h.doc, " InitBas= T"), 1);
  EXPECT_EQ(count_prefix(h.doc, "Time in rest of Setup:"), 1);
}

// LOREDI 2 dumps the memory before each setup, and the solve still ends
// normally.
TEST(SetupApi, CoreIsDumpedBeforeEverySetup) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    SCOPED_TRACE(conv == Conv::C ? "C" : "Fortran");
    TestHost h(conv, 1);
    h.set_model(tvtest::small_nlp(1));
    TVIDEF_ObjCon(h.cv(), 2);
    h.set_options({{"LOREDI", 0.0, 2, 0}, {"LOSETP", 0.0, 1, 0}});
    EXPECT_EQ(h.solve(), 0);
    ASSERT_EQ(h.statuses.size(), 1u);
    EXPECT_EQ(h.statuses[0].model_status, 2);
    const std::vector<std::string>& d = h.doc;
    size_t at = 0;
    while (at < d.size() && d[at] != " Content of core before Setup.") ++at;
    ASSERT_LT(at + 2, d.size());
    // The dump follows the line, and the setup trace follows the dump.
    EXPECT_EQ(d[at + 2], "Totals for allocated vectors and elements:");
    size_t setup = at;
    while (setup < d.size() && d[setup].rfind(" In Setup.", 0) != 0) ++setup;
    EXPECT_LT(setup, d.size());
    EXPECT_EQ(count_prefix(d, " Content of core before Setup."),
              count_prefix(d, " In Setup. Opt_Phase="));
  }
}

TEST(SetupApi, InitialBasisTraceTellsWhichPartsAreLinear) {
  struct Case {
    const char* name;
    bool linear;
  };
  for (const Case c : {Case{"LP", true}, Case{"NLP", false}}) {
    SCOPED_TRACE(c.name);
    TestHost h(Conv::C, 1);
    h.set_model(c.linear ? small_lp(1) : tvtest::small_nlp(1));
    TVIDEF_ObjCon(h.cv(), 2);
    h.set_options({{"LOINIB", 0.0, 1, 0}});
    h.solve();
    // The free objective row is solved after the model: the remaining
    // row is linear, the post rows are linear when the objective is, and
    // no variable is solved for after the model.
    const std::string lin = c.linear ? " T" : " F";
    const std::vector<std::string> want = {
        " The Pre-triangular transformations are unique=  T",
        " The constraints are linear=                     T",
        " The Post-triangular equations are linear=      " + lin,
        " The Post-triangular variables are linear=       T"};
    for (const std::string& w : want) EXPECT_EQ(count_prefix(h.doc, w), 1) << w;
  }
  // Silent at level 0.
  TestHost h(Conv::C, 1);
  h.set_model(tvtest::small_nlp(1));
  TVIDEF_ObjCon(h.cv(), 2);
  h.solve();
  EXPECT_EQ(count_prefix(h.doc, " The constraints are linear="), 0);
}
