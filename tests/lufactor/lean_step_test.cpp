// The general step's lean path for one-pivot blocks gives the factors of the
// batched path bit for bit: each bump is factorized with the lean path off
// and on, on bases whose general steps take both paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "factor_fixture.h"
#include "lufactor/bump_steps.h"

namespace factortest {
namespace {

// Switches the lean path for the life of the guard, then back on.
class LeanStepSwitch {
 public:
  explicit LeanStepSwitch(bool on) { talvex::set_lean_general_step(on); }
  ~LeanStepSwitch() { talvex::set_lean_general_step(true); }
  LeanStepSwitch(const LeanStepSwitch&) = delete;
  LeanStepSwitch& operator=(const LeanStepSwitch&) = delete;
};

class LeanStep : public BumpFixture {
 protected:
  struct Run {
    Factors factors;
    int64_t general_calls = 0;  // general steps of the bump
    int64_t lean = 0;           // of which on the lean path
  };

  Run run(const Sparse& a, bool lean) {
    const LeanStepSwitch on(lean);
    fresh();
    tmi().LOINVL = 2;  // the final statistics give the general steps
    load(a);
    const int64_t before = talvex::lean_general_steps();
    factorize();
    Run out;
    out.lean = talvex::lean_general_steps() - before;
    EXPECT_EQ(tmi().StopLevel, 0);
    EXPECT_LT(factor_error(), 1e-9);
    EXPECT_EQ(elements_left(), 0);
    // The last statistics line holds the bump's totals.
    const std::vector<std::string> stats = lines_with("Pivots:");
    if (!stats.empty()) {
      const std::string& last = stats.back();
      out.general_calls = std::stoll(last.substr(last.find("(calls") + 6));
    }
    out.factors = snapshot(tmi());
    return out;
  }
};

TEST_F(LeanStep, FactorsEqualThoseOfTheBatchedPath) {
  struct Case {
    const char* name;
    Sparse a;
    bool all_lean;  // every general step is a one-pivot block of <= 8 rows
  };
  const Case cases[] = {
      {"random 1500/3", random_sparse(1500, 3, 7), false},
      {"random 400/6", random_sparse(400, 6, 13), false},
      {"grid 20", laplacian(20), false},
      {"band 800/3", banded(800, 3, 5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run batched = run(c.a, false);
    const Run lean = run(c.a, true);
    EXPECT_EQ(batched.lean, 0);
    EXPECT_GT(lean.lean, 0);
    if (c.all_lean) {
      EXPECT_EQ(lean.lean, lean.general_calls);
    } else {
      EXPECT_LT(lean.lean, lean.general_calls);
    }
    EXPECT_EQ(lean.general_calls, batched.general_calls);
    EXPECT_TRUE(lean.factors == batched.factors);
  }
}

}  // namespace
}  // namespace factortest
