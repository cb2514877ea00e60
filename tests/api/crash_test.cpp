// What a host sees of the crash basis through TVI_Solve: the square basis
// of a square system and the set-up errors of a square system and its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Conv;
using tvtest::TestHost;

// nrow linear equalities over nvar variables in [lo, 10] from 1: row i holds
// x_i and x_{i+1} (indices taken modulo nvar), right-hand side 1.
tvtest::Model linear_system(int base, int nrow, int nvar, double lo = 0.0) {
  tvtest::Model m;
  m.num_var = nvar;
  m.num_con = nrow;
  m.lower.assign(static_cast<size_t>(nvar), lo);
  m.initial.assign(static_cast<size_t>(nvar), 1.0);
  m.upper.assign(static_cast<size_t>(nvar), 10.0);
  m.var_status.assign(static_cast<size_t>(nvar), 0);
  m.row_type.assign(static_cast<size_t>(nrow), 0);
  m.rhs.assign(static_cast<size_t>(nrow), 1.0);
  m.row_status.assign(static_cast<size_t>(nrow), 0);
  std::vector<std::vector<int>> rows(static_cast<size_t>(nvar));
  for (int i = 0; i < nrow; ++i) {
    rows[static_cast<size_t>(i % nvar)].push_back(i);
    if (nvar > 1) rows[static_cast<size_t>((i + 1) % nvar)].push_back(i);
  }
  m.col_start.push_back(base);
  for (std::vector<int>& r : rows) {
    std::sort(r.begin(), r.end());
    for (int i : r) {
      m.row_index.push_back(base + i);
      m.value.push_back(1.0);
      m.nl_flag.push_back(0);
    }
    m.col_start.push_back(base + static_cast<int>(m.row_index.size()));
  }
  m.g = [](int, const double*) { return 0.0; };
  m.jac = [](int, const double*, const int*, int, double*) {};
  return m;
}

using tvtest::contains;

}  // namespace

TEST(CrashApi, SquareSystemStartsFromItsStructuralBasis) {
  for (Conv conv : {Conv::C, Conv::Fortran}) {
    for (int base : {0, 1}) {
      SCOPED_TRACE("base " + std::to_string(base));
      TestHost h(conv, base);
      h.set_model(linear_system(base, 3, 3));
      TVIDEF_Square(h.cv(), 1);
      h.set_options({{"LOSETP", 0.0, 1, 0}});
      h.solve();
      // Every variable is a basis candidate, one per row: no error message.
      EXPECT_TRUE(contains(h.doc, " SquareBasis. NumRow=           3  and "
                                  "number of basis candidates=           3"));
      EXPECT_FALSE(contains(h.screen, "Error in Square System"));
    }
  }
}

TEST(CrashApi, ModelJudgedSquareKeepsTheStructuralBasis) {
  // Three equations in three variables (no two of them alike), no square
  // flag: the run driver judges it square and the crash keeps the basis of
  // every variable.
  TestHost h(Conv::C, 1);
  h.set_model(linear_system(1, 3, 3));
  h.set_options({{"LOINIB", 0.0, 2, 0}});
  h.solve();
  EXPECT_TRUE(contains(h.doc, " The initial basic variables."));
  EXPECT_TRUE(contains(h.doc, "Basc(      1-      6) Basic  Basic  Basic  "
                              "Lower  Lower  Lower"))
      << tvtest::TestHost::joined(h.doc);
  EXPECT_TRUE(contains(h.doc, "Rwcl(      1-      3)        1       2       3"));
}

TEST(CrashApi, SetupErrorsOfSquareSystemsAndTheirTrace) {
  struct Case {
    const char* name;
    int nrow, nvar;
    bool square, trace;
    int obj;       // 0 none, 1 the last variable, -1 the first row
    int dir;       // optimisation direction
    double lower;  // lower bound of every variable
    const char* text;
  };
  const Case cases[] = {
      {"SquareOneVariableTooMany", 2, 3, true, false, 0, 0, 0.0,
       " ** Error in Square System: The number of non-fixed variables (3)"},
      {"TraceObjectiveIsARow", 2, 3, false, true, -1, -1, 0.0,
       " ** Error in TraceCNS: The objective must be a variable."},
      {"TraceWithoutObjective", 2, 3, false, true, 0, 0, 0.0,
       " ** Error in TraceCNS: The model must have an objective."},
      {"TraceObjectiveUnbounded", 2, 3, false, true, 1, -1, -1e20,
       " ** Error in TraceCNS: The objective must be bounded."},
      {"TraceOneVariableTooFew", 2, 2, false, true, 1, -1, 0.0,
       "    objective (1) is not equal to the number of equations (2)."},
  };
  for (const Case& c : cases) {
    for (Conv conv : {Conv::C, Conv::Fortran}) {
      for (int base : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + " base " + std::to_string(base));
        TestHost h(conv, base);
        tvtest::Model m = linear_system(base, c.nrow, c.nvar, c.lower);
        if (c.obj < 0) m.row_type[0] = 3;  // an objective row is free
        h.set_model(m);
        if (c.square) TVIDEF_Square(h.cv(), 1);
        if (c.trace) h.set_options({{"TRACECNS", 0.0, 0, 1}});
        if (c.obj > 0) TVIDEF_ObjVar(h.cv(), base + c.nvar - 1);
        if (c.obj < 0) TVIDEF_ObjCon(h.cv(), base);
        TVIDEF_OptDir(h.cv(), c.dir);
        h.solve();
        EXPECT_TRUE(contains(h.screen, c.text));
        EXPECT_TRUE(contains(h.doc, c.text));
        // Only the one error of the case.
        int errors = 0;
        for (const std::string& l : h.screen)
          if (l.find(" ** Error in") == 0) ++errors;
        EXPECT_EQ(errors, 1);
      }
    }
  }
}
