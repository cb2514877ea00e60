// The run driver's stages and rounds, driven through scripted stages: the
// sub-models each round builds, the stop-level rules, the memory areas and
// evaluation contexts, the run timers and the Status fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tverun/run_bench.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"

namespace {

using tvrun::Bench;
using tvrun::Outcome;

// A model with two penalty rows whose first non-penalty row is infeasible,
// so that testnopen asks for the model without penalty rows.
void with_infeasible_penalty_model(Bench& b) {
  // Row 1 carries a residual of 1.0 and lies ahead of the two penalty rows, which stand at the end
  // of the row order. An infeasible row that has no penalty is what turns the model without
  // penalty rows on.
  b.pen_row = 2;
  b.gres = {1.0, 0.0, 0.0, 0.0};
}

// One scripted run and what it must leave behind. In the stage string, setup1/vN names the variant
// N of the linear feasibility model, stage 2 is the model without penalty rows and stage 3 is the
// full model.
struct RoundCase {
  const char* name;
  std::function<void(Bench&)> script;
  const char* rounds;  // stage calls after the Def/Post data
  int intstat;         // IntStat handed to the output
  // Expected Cnt_Rounds after the run. It is 1 even when NROUNDS is 0 and no round stage ran, and
  // a round dropped for its variant does not add to it.
  int cnt_rounds;
};

// Each case scripts the result of successive optimisations and compares the whole stage string, so
// an extra, missing or reordered stage fails just as a wrong status does.
TEST(RunDriverRounds, EachRoundBuildsTheSubModelsItsStatusAsksFor) {
  const RoundCase cases[] = {
      {"DefaultOptionsFeasibleFullModelOneRound",
       [](Bench& b) {
         // Outcomes are used up in order, one for each opt call, whichever model it belongs to.
         // The first number is the status and the second the phase reached, so {3, 2} is a full
         // model that got to phase 2 and needs no further round.
         b.outcomes = {{3, 2}};
       },
       "setup3 opt3 output", 3, 1},
      {"NumRoundsZeroRunsNoRound", [](Bench& b) { b.tmi().NROUNDS = 0; },
       "output", 8, 1},
      {"LinMethod3UsesVariants2To4ThenStops",
       [](Bench& b) {
         // The pairs alternate between the linear model, {18, 2}, and the full model, {3, 1}.
         // Method 3 maps rounds 1, 2 and 3 to variants 2, 3 and 4; round 4 would map to variant 5,
         // which ends the rounds with the count still at 3.
         b.tmi().LMETHOD = 3;
         b.outcomes = {{18, 2}, {3, 1}, {18, 2}, {3, 1}, {18, 2}, {3, 1}};
       },
       "setup1/v2 opt1 setdown1 setup3 opt3 setup1/v3 opt1 setdown1 setup3 "
       "opt3 setup1/v4 opt1 setdown1 setup3 opt3 output",
       3, 3},
      {"LinMethod2StartsWithNoObjective",
       [](Bench& b) {
         // Method 2 gives variant 1 in round 1, so a linear model runs before the full one. The
         // full model then ends in phase 2 and the run stops after a single round.
         b.tmi().LMETHOD = 2;
         b.outcomes = {{18, 2}, {4, 2}};
       },
       "setup1/v1 opt1 setdown1 setup3 opt3 output", 4, 1},
      {"FailedLinearFeasibilityModelSetsUpButDoesNotOptimiseTheFullModel",
       [](Bench& b) {
         b.tmi().LMETHOD = 2;
         // The linear model stays in phase 1 with status 3. The full model is set up but gets no
         // opt3, and the output receives 19 instead of the 3 that the optimisation gave.
         b.outcomes = {{3, 1}};
       },
       "setup1/v1 opt1 setdown1 setup3 output", 19, 1},
      {"InfeasibleNoPenaltyModelSkipsToTheNextRound",
       [](Bench& b) {
         with_infeasible_penalty_model(b);
         // Seven outcomes serve four rounds: round 1 has variant 0 and so no linear model, leaving
         // one optimisation, and rounds 2 to 4 have two each. Rounds 1 to 3 skip the full model;
         // round 4 still sets it up, without optimising it, before the output.
         b.outcomes = {{21, 1}, {18, 2}, {21, 1}, {18, 2},
                       {21, 1}, {18, 2}, {21, 1}};
       },
       "setup2 opt2 setdown2 setup1/v2 opt1 setdown1 setup2 opt2 setdown2 "
       "setup1/v3 opt1 setdown1 setup2 opt2 setdown2 setup1/v4 opt1 setdown1 "
       "setup2 opt2 setdown2 setup3 output",
       21, 4},
      {"InfeasibleNoPenaltyModelOfRound4SkipsToTheEnd",
       [](Bench& b) {
         with_infeasible_penalty_model(b);
         // With a fifth round allowed, round 4 is no longer the last counted one, so its full
         // model is skipped like the earlier ones. Round 5 maps to variant 5 and runs no stage,
         // hence no setup3 before the output and a count of 4.
         b.tmi().NROUNDS = 5;
         b.outcomes = {{21, 1}, {18, 2}, {21, 1}, {18, 2},
                       {21, 1}, {18, 2}, {21, 1}};
       },
       "setup2 opt2 setdown2 setup1/v2 opt1 setdown1 setup2 opt2 setdown2 "
       "setup1/v3 opt1 setdown1 setup2 opt2 setdown2 setup1/v4 opt1 setdown1 "
       "setup2 opt2 setdown2 output",
       21, 4},
      {"InfeasibleNoPenaltyModelInTheLastCountedRoundKeepsTheFullModel",
       [](Bench& b) {
         with_infeasible_penalty_model(b);
         // Round 1 is now also the last counted round, so there is no later round to skip to and
         // the full model is set up for the output, though not optimised.
         b.tmi().NROUNDS = 1;
         b.outcomes = {{21, 1}};
       },
       "setup2 opt2 setdown2 setup3 output", 21, 1},
      {"FeasibleNoPenaltyModelGoesOnToTheFullModel",
       [](Bench& b) {
         with_infeasible_penalty_model(b);
         // The first pair is for the model without penalty rows, which reaches phase 2 and lets
         // the full model be both set up and optimised.
         b.outcomes = {{20, 2}, {3, 2}};
       },
       "setup2 opt2 setdown2 setup3 opt3 output", 3, 1},
      {"InterruptedNoPenaltyModelSetsUpTheFullModelOnly",
       [](Bench& b) {
         with_infeasible_penalty_model(b);
         // Status 1 from the model without penalty rows reaches the output unchanged, and neither
         // opt3 nor a second round follows.
         b.outcomes = {{1, 1}};
       },
       "setup2 opt2 setdown2 setup3 output", 1, 1},
      {"ConvexModelNeverSkipsTheFullModel",
       [](Bench& b) {
         with_infeasible_penalty_model(b);
         // The same {21, 1} outcome makes a model that is not convex move on to the next round.
         // With ISCONVEX set, the run stays in round 1 and sets up the full model.
         b.tmi().ISCONVEX = 1;
         b.outcomes = {{21, 1}};
       },
       "setup2 opt2 setdown2 setup3 output", 21, 1},
      {"FullModelStuckInPhase1StartsAnotherRound",
       [](Bench& b) {
         // Status 3 in phase 1 is the result that asks for another round. Round 2 uses variant 2,
         // and its full model reaches phase 2, which ends the rounds at a count of 2.
         b.outcomes = {{3, 1}, {18, 2}, {3, 2}};
       },
       "setup3 opt3 setup1/v2 opt1 setdown1 setup3 opt3 output", 3, 2},
      {"FullModelStuckInPhase1OfAConvexModelEndsTheRounds",
       [](Bench& b) {
         b.tmi().ISCONVEX = 1;
         b.outcomes = {{3, 1}};
       },
       "setup3 opt3 output", 3, 1},
      {"FullModelThatWasFeasibleOnceEndsTheRounds",
       [](Bench& b) {
         // Same status and phase as the outcome that starts another round above; the last field,
         // true, is the sole difference, and it is enough to end the rounds.
         b.outcomes = {{3, 1, 0, true}};
       },
       "setup3 opt3 output", 3, 1},
      {"FullModelInPhase1WithAnotherStatusEndsTheRounds",
       [](Bench& b) {
         // Phase 1 alone does not bring a new round: with status 9 in place of 3 the run goes
         // straight to the output.
         b.outcomes = {{9, 1}};
       },
       "setup3 opt3 output", 9, 1},
      {"LastCountedRoundEndsTheRounds",
       [](Bench& b) {
         b.tmi().NROUNDS = 2;
         // Three outcomes cover opt3 of round 1, then opt1 and opt3 of round 2. The status 2 of
         // the last one is handed on as it is.
         b.outcomes = {{3, 1}, {18, 2}, {2, 1}};
       },
       "setup3 opt3 setup1/v2 opt1 setdown1 setup3 opt3 output", 2, 2},
      {"UsedVariantsAreSkippedWithoutCountingUntilVariant5",
       [](Bench& b) {
         // The linear model of round 2 fails with status 5 in phase 1. This status reaches the
         // output unchanged, unlike the 3 that becomes 19, and the count stays at 2.
         b.outcomes = {{3, 1}, {5, 1}};
       },
       "setup3 opt3 setup1/v2 opt1 setdown1 setup3 output", 5, 2},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.script(b);
    // The value -1 is none of the expected statuses, so a run that does not reach the output fails
    // the comparison below.
    int intstat_at_output = -1;
    // IntStat is captured while the output stage runs, because the expectation is about what the
    // output is given and not about what remains after the run.
    b.hook["output"] = [&](talvex::Talvex_Model_Info& t) {
      intstat_at_output = t.IntStat;
    };
    b.run();
    EXPECT_EQ(b.rounds(), c.rounds);
    EXPECT_EQ(intstat_at_output, c.intstat);
    EXPECT_EQ(b.tmi().Cnt_Rounds, c.cnt_rounds);
  }
}

TEST(RunDriverRounds,
     FullModelLeftUnoptimisedWritesOneBlankLineToScreenAndFile) {
  Bench b;
  b.tmi().LMETHOD = 2;
  b.outcomes = {{3, 1}};
  std::vector<std::string> screen, doc;  // lines between setup3 and output
  // The tvnout call has to come before the clearing: it moves lines still held back into screen
  // and doc, so that they are wiped too and not counted as written after setup3.
  b.hook["setup3"] = [&](talvex::Talvex_Model_Info& t) {
    talvex::tvnout(t);
    b.screen.clear();
    b.doc.clear();
  };
  // Lines are flushed again and copied at the start of the output, since the end of the run adds
  // its report to the same lists.
  b.hook["output"] = [&](talvex::Talvex_Model_Info& t) {
    talvex::tvnout(t);
    screen = b.screen;
    doc = b.doc;
  };
  b.run();
  ASSERT_EQ(b.rounds(), "setup1/v1 opt1 setdown1 setup3 output");
  // A list holding one empty string means exactly one blank line; an empty list would mean that
  // nothing was written.
  EXPECT_EQ(screen, std::vector<std::string>{""});
  EXPECT_EQ(doc, std::vector<std::string>{""});
}

// Values below 1 act as method 1 and values above 3 as method 3, with one trace line naming both
// numbers. Integers are printed 12 wide, which is why the expected texts carry so many blanks.
TEST(RunDriverRounds, LinMethodOutsideItsRangeUsesTheNearestMethod) {
  struct Case {
    int lin_method;
    const char* first_setup;  // first stage of round 1
    const char* line;         // trace line, or "" for none
  };
  const Case cases[] = {
      {0, "setup3",
       " LIN_METHOD=           0 is outside 1 to 3; LIN_METHOD=           1 is "
       "used."},
      {-2147483647, "setup3",
       " LIN_METHOD= -2147483647 is outside 1 to 3; LIN_METHOD=           1 is "
       "used."},
      {4, "setup1/v2",
       " LIN_METHOD=           4 is outside 1 to 3; LIN_METHOD=           3 is "
       "used."},
      {2147483647, "setup1/v2",
       " LIN_METHOD=  2147483647 is outside 1 to 3; LIN_METHOD=           3 is "
       "used."},
      {3, "setup1/v2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lin_method);
    Bench b;
    b.tmi().LMETHOD = c.lin_method;
    b.tmi().NROUNDS = 1;
    // For method 3 the pairs go to opt1 and opt3. For method 1 the full model comes first and
    // takes {18, 2}. NROUNDS of 1 keeps either run to a single round.
    b.outcomes = {{18, 2}, {3, 2}};
    b.run();
    ASSERT_FALSE(b.rounds().empty());
    // Cuts the stage string at its first blank, so "setup1/v2 opt1 ..." gives "setup1/v2". That
    // first stage shows which method was really used.
    EXPECT_EQ(b.rounds().substr(0, b.rounds().find(' ')), c.first_setup);
    bool found = false;
    for (const std::string& l : b.doc)
      found = found || l.find("LIN_METHOD=") != std::string::npos;
    // Checks both ways: a value outside the range must write a line, and a value inside it must
    // write none that mentions LIN_METHOD=.
    EXPECT_EQ(found, *c.line != '\0');
    if (*c.line != '\0') {
      EXPECT_TRUE(b.has_doc(c.line));
    }
  }
}

TEST(RunDriverRounds, LinModTypeTableByMethodAndRound) {
  // Rows are rounds 1 to 5 and columns are methods 1 to 3. Method 3 in round 2 reads
  // expected[1][2], which is 3. Variant 0 means a round without a linear model, and variant 5 one
  // that runs no stage.
  const int expected[5][3] = {
      {0, 1, 2}, {2, 2, 3}, {3, 3, 4}, {4, 4, 5}, {5, 5, 5}};
  for (int r = 1; r <= 5; ++r)
    for (int m = 1; m <= 3; ++m)
      EXPECT_EQ(talvex::linmodtype(m, r), expected[r - 1][m - 1])
          << m << " " << r;
}

// ---- stop levels

// The full path through every stage: a linear-feasibility model, a model
// without penalty rows and the full model in round 1.
void full_path(Bench& b) {
  // Method 2 brings in the linear model with variant 1, and the infeasible first row brings in the
  // model without penalty rows. The three outcomes below then belong to opt1, opt2 and opt3, and
  // all reach phase 2.
  b.tmi().LMETHOD = 2;
  with_infeasible_penalty_model(b);
  b.outcomes = {{18, 2}, {20, 2}, {3, 2}};
}

// Tests cut this string by searching for a stage name, so each name searched for must first occur
// at its own stage.
constexpr const char* kFullPath =
    "options input range presolve defcon timinit dpcreate setup1/v1 opt1 "
    "setdown1 setup2 opt2 setdown2 setup3 opt3 output";

// Stops the full path at one stage with one level and checks how far the run gets. Levels 93 to
// 100 lie on both sides of the thresholds 96 and 97.
TEST(RunDriverStops, EachStageEndsTheRunFromItsOwnThreshold) {
  struct Stage {
    const char* name;
    int end_from;  // lowest stop level that ends the run without output
  };
  // The input ends at any stop; the presolve sends 94 and 95 to the output.
  const Stage stages[] = {
      {"input", 1},    {"range", 1},     {"presolve", 96},  {"defcon", 96},
      {"timinit", 96}, {"dpcreate", 96}, {"setup1/v1", 96}, {"opt1", 96},
      {"setup2", 96},  {"opt2", 97},     {"setup3", 96},    {"opt3", 97},
  };
  const std::string full = kFullPath;
  for (const Stage& s : stages) {
    for (int level = 93; level <= 100; ++level) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(level));
      Bench b;
      full_path(b);
      b.stop_at[s.name] = level;
      int intstat_at_output = -1;
      b.hook["output"] = [&](talvex::Talvex_Model_Info& t) {
        intstat_at_output = t.IntStat;
      };
      b.run();
      // The path up to and including the stopped stage. For "range" this gives "options input
      // range".
      const std::string upto =
          full.substr(0, full.find(s.name) + std::string(s.name).size());
      const bool presolve_error =
          std::string(s.name) == "presolve" && (level == 94 || level == 95);
      // The stop level stays until the next round starts: a stop of 96 in
      // the optimisation of the model without penalty rows lets it be set
      // down, and the setup of the full model then ends the run.
      const bool ends_at_next_setup =
          std::string(s.name) == "opt2" && level == 96;
      // The order of the branches matters. A level at or above the stage's threshold ends the run
      // there without output; the two exceptions below it are tested before the default, in which
      // the whole path runs and status 3 is handed over.
      if (level >= s.end_from) {
        EXPECT_EQ(b.joined(), upto);
      } else if (ends_at_next_setup) {
        // The 6 is the length of "setup3", so the expected path includes that setup and stops
        // before opt3.
        EXPECT_EQ(b.joined(), full.substr(0, full.find("setup3") + 6));
      } else if (presolve_error) {
        EXPECT_EQ(b.joined(), upto + " output");
        // A presolve error skips all the model stages, and the output is told status 10.
        EXPECT_EQ(intstat_at_output, 10);
      } else {
        EXPECT_EQ(b.joined(), full);
        EXPECT_EQ(intstat_at_output, 3);
      }
      // Every path reaches the end of the run: report and Status fallback.
      ASSERT_EQ(b.statuses.size(), 1u);
      EXPECT_EQ(b.statuses[0].model_status, 13);
      EXPECT_EQ(b.statuses[0].solver_status, 13);
    }
  }
}

TEST(RunDriverStops, EveryRoundStartsWithTheStopLevelAndErrorFlagsCleared) {
  Bench b;
  full_path(b);
  // Level 95 lies below the 96 that would end the run at dpcreate, so the run reaches round 1 with
  // a stop level still set, which the start of the round must then clear.
  b.stop_at["dpcreate"] = 95;
  b.hook["defcon"] = [](talvex::Talvex_Model_Info& t) {
    t.Eval_Failed = 1;
    t.Func_Error_Stop = 1;
  };
  b.run();
  // This must be an ASSERT: the loop below skips other stages and would pass without checking
  // anything if setup1/v1 had not run.
  ASSERT_EQ(b.joined(), kFullPath);
  for (const tvrun::Seen& s : b.seen) {
    if (s.stage != "setup1/v1") continue;
    EXPECT_EQ(s.stop_level, 0);
    EXPECT_EQ(s.eval_failed, 0);
    EXPECT_EQ(s.func_error_stop, 0);
  }
}

TEST(RunDriverStops, PresolveThatDecidesTheModelGoesStraightToTheOutput) {
  // Any of these return codes makes the run leave out defcon, timinit, dpcreate and the rounds.
  for (int code : {1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(code);
    Bench b;
    b.return_code = code;
    b.run();
    EXPECT_EQ(b.joined(), "options input range presolve output");
  }
}

TEST(RunDriverStops, FailingOptionCallbackReturnsWithoutReportFallbackOrFlush) {
  Bench b;
  b.stop_at["options"] = 98;
  // The hook supplies the user error that goes with stop level 98. The run must hand the 4 back
  // unchanged.
  b.hook["options"] = [](talvex::Talvex_Model_Info& t) { t.Usrerr = 4; };
  b.run();
  EXPECT_EQ(b.joined(), "options");
  EXPECT_TRUE(b.statuses.empty());
  EXPECT_EQ(b.flushes, 0);
  EXPECT_EQ(b.tmi().DocCount, 0);  // no report line was even formatted
  EXPECT_EQ(b.tmi().Usrerr, 4);
}

TEST(RunDriverStops, CallbackErrorDuringTheOutputReturnsAtOnce) {
  Bench b;
  b.outcomes = {{3, 2}};
  // Compare the callback error during the input, where the report and the Status fallback still
  // follow. Here the run returns with neither.
  b.hook["output"] = [](talvex::Talvex_Model_Info& t) { t.Usrerr = 9; };
  b.run();
  EXPECT_TRUE(b.statuses.empty());
  EXPECT_EQ(b.flushes, 0);  // no report flush, no final flush
  EXPECT_FALSE(b.has_doc(" Memory: Max used =      0.00 Mbytes"));
  EXPECT_EQ(b.tmi().Usrerr, 9);
}

// ---- root-record words around the stages

TEST(RunDriverStages, StagesRunWithTheirMemoryAreaEvalContextAndMode) {
  // Words recorded when a stage is entered: the memory area and mode, the evaluation context and
  // the flag that output is being written.
  struct Expect {
    const char* stage;
    int area, mode, context, writing;
  };
  const Expect expected[] = {
      {"input", 1, 1, 1, 0},     {"range", 1, 1, 1, 0},
      {"presolve", 2, 1, 2, 0},  {"defcon", 2, 1, 2, 0},
      {"timinit", 3, 1, 3, 0},   {"dpcreate", 3, 2, 3, 0},
      {"setup1/v1", 3, 1, 3, 0},  // keeps the words of the stage before
      {"opt1", 4, 1, 8, 0},      {"setdown1", 4, 1, 8, 0},
      {"setup2", 3, 1, 3, 0},    {"opt2", 4, 1, 8, 0},
      {"setdown2", 4, 1, 8, 0},  {"setup3", 3, 1, 3, 0},
      {"opt3", 4, 1, 8, 0},      {"output", 4, 1, 8, 1},
  };
  Bench b;
  full_path(b);
  b.run();
  // The recorded list also holds the options stage at index 0, so expected[k] is compared with
  // seen[k + 1]. The size has to match first, or the loop could read past the end.
  ASSERT_EQ(b.seen.size(), std::size(expected) + 1);  // and the options
  for (size_t k = 0; k < std::size(expected); ++k) {
    const tvrun::Seen& s = b.seen[k + 1];
    const Expect& e = expected[k];
    SCOPED_TRACE(e.stage);
    EXPECT_EQ(s.stage, e.stage);
    EXPECT_EQ(s.memory_area, e.area);
    EXPECT_EQ(s.memory_mode, e.mode);
    EXPECT_EQ(s.eval_context, e.context);
    EXPECT_EQ(s.writing_output, e.writing);
  }
  // The flag is 1 during the output and must be back to 0 when the run returns.
  EXPECT_EQ(b.tmi().Writing_Output, 0);
  EXPECT_EQ(b.tmi().MemoryMode, 1);
  EXPECT_EQ(b.tmi().LinFeasDone, 1);
}

TEST(RunDriverStages,
     LinearFeasibilitySetupOfALaterRoundKeepsTheOptimizeWords) {
  Bench b;
  // Round 1 has no linear model and ends with opt3, which leaves area 4 and context 8. No stage
  // resets them before the linear setup of round 2, whereas in round 1 that setup sees 3 and 3.
  b.outcomes = {{3, 1}, {18, 2}, {3, 2}};
  b.run();
  ASSERT_EQ(b.rounds(),
            "setup3 opt3 setup1/v2 opt1 setdown1 setup3 opt3 output");
  for (const tvrun::Seen& s : b.seen) {
    if (s.stage != "setup1/v2") continue;
    EXPECT_EQ(s.memory_area, 4);
    EXPECT_EQ(s.eval_context, 8);
  }
}

TEST(RunDriverStages, OptionsSwitchOffSecondOrderAndIntervalCallbacks) {
  using talvex::HostRoutine;
  // The pointer is just a non-null marker for the callback table. Calling a function through a
  // pointer of another function type is undefined, so no scripted stage may call it.
  auto fake = reinterpret_cast<HostRoutine>(&tvrun::detail::d_range);
  const int second_order[] = {talvex::k2DLagrSize, talvex::k2DLagrStr,
                              talvex::k2DLagrVal};
  const int directional[] = {talvex::k2DDirIni, talvex::k2DDir,
                             talvex::k2DDirEnd, talvex::k2DDirLagr};
  // Each pass switches off one option: 0 the second-order Lagrangian, 1 the directional second
  // derivatives, 2 the intervals. The other two groups must keep their entries in that pass.
  for (int off = 0; off < 3; ++off) {
    SCOPED_TRACE(off);
    Bench b;
    talvex::Talvex_Model_Info& t = b.tmi();
    // The range has to cover every index checked below, because an entry left null here would look
    // as if an option had switched it off.
    for (int c = talvex::kFDInterval; c <= talvex::k2DLagrVal; ++c)
      t.Callbacks[c] = fake;
    t.Has_2DLagr = 1;
    t.UseDir2D = 1;
    t.TUM->NumHess = 7;
    t.DOHESS = off != 0;
    t.DO2DIR = off != 1;
    t.DOINTV = off != 2;
    b.outcomes = {{3, 2}};
    b.run();
    for (int c : second_order) EXPECT_EQ(t.Callbacks[c] == nullptr, off == 0);
    EXPECT_EQ(t.Has_2DLagr, off == 0 ? 0 : 1);
    EXPECT_EQ(t.TUM->NumHess, off == 0 ? 0 : 7);
    for (int c : directional) EXPECT_EQ(t.Callbacks[c] == nullptr, off == 1);
    EXPECT_EQ(t.UseDir2D, off == 1 ? 0 : 1);
    EXPECT_EQ(t.Callbacks[talvex::kFDInterval] == nullptr, off == 2);
  }
}

TEST(RunDriverStages, ThreadReportNeedsThreadsAndWrtPar) {
  for (int threads : {1, 2}) {
    for (int wrtpar : {0, 1}) {
      SCOPED_TRACE(std::to_string(threads) + " " + std::to_string(wrtpar));
      Bench b;
      b.tmi().ThreadS = threads;
      b.tmi().WRTPAR = wrtpar;
      b.outcomes = {{3, 2}};
      b.run();
      // The two lines must be the first two of the documentation file, and they appear just for
      // two threads with WRTPAR set. In the other three combinations neither may stand in its
      // place.
      const int k = b.doc_index(
          " Multiple threads are used for simple loops larger than      "
          "262144");
      EXPECT_EQ(k == 0, threads > 1 && wrtpar == 1);
      EXPECT_EQ(b.doc_index(" Multiple threads are used for other loops larger "
                            "than        32768") == k + 1,
                k == 0);
    }
  }
}

// The stage times are distinct powers of two, so a wrong sum shows which stage was left out or
// charged to the wrong timer.
TEST(RunDriverStages, RunTimersHoldTheTimeOfTheirStages) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> script;
    double input, preproc, setup, optimize, output;
  };
  // Seconds per call: input 1, range 2, presolve 4, defcon 8, timinit 16,
  // dpcreate 32, each setup 64, each optimisation 128, each setdown 256,
  // output 512.
  const Case cases[] = {
      {"FullPath", full_path, 3, 12, 16 + 32 + 3 * 64 + 2 * 256, 3 * 128, 512},
      {"PresolveDecides", [](Bench& b) { b.return_code = 2; }, 3, 4, 0, 0, 512},
      {"PresolveError", [](Bench& b) { b.stop_at["presolve"] = 94; }, 3, 4, 0,
       0, 512},
      {"NoRound", [](Bench& b) { b.tmi().NROUNDS = 0; }, 3, 12, 48, 0, 512},
  };
  // In the full path, setup is 16 + 32 + 192 + 512 = 752 and optimise is 384; setdowns count as
  // setup time. Without a round, timinit and dpcreate still give a setup time of 48.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.script(b);
    b.seconds = {{"input", 1},      {"range", 2},      {"presolve", 4},
                 {"defcon", 8},     {"timinit", 16},   {"dpcreate", 32},
                 {"setup1/v1", 64}, {"setup2", 64},    {"setup3", 64},
                 {"opt1", 128},     {"opt2", 128},     {"opt3", 128},
                 {"setdown1", 256}, {"setdown2", 256}, {"output", 512}};
    b.run();
    const talvex::Talvex_Model_Info& t = b.tmi();
    EXPECT_DOUBLE_EQ(t.TmReadInput, c.input);
    EXPECT_DOUBLE_EQ(t.TmPreproc, c.preproc);
    EXPECT_DOUBLE_EQ(t.TmSetup, c.setup);
    EXPECT_DOUBLE_EQ(t.TmOptimize, c.optimize);
    EXPECT_DOUBLE_EQ(t.TmWriteOutput, c.output);
  }
}

// ---- square-model test and no-penalty test

TEST(RunDriverTests, TestCnsCountsTheVariablesThatCanMove) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> script;
    bool attempt;
  };
  const Case cases[] = {
      {"TenColumnsTenEqualityRows", [](Bench&) {}, true},
      {"OneInequalityRowGivesElevenMovingVariables",
       [](Bench& b) { b.row_upper[3] = 1.0; }, false},
      {"NaNBoundCountsAsDifferent",
       [](Bench& b) {
         // NaN compares unequal to every number, itself included, so this row counts as an
         // inequality and adds a moving slack.
         b.row_lower[0] = std::numeric_limits<double>::quiet_NaN();
       },
       false},
      {"SquareModelOption", [](Bench& b) { b.tmi().LSSQRS = 1; }, false},
      {"TraceCnsOption", [](Bench& b) { b.tmi().TRACECNS = 1; }, false},
      {"PenaltyRows", [](Bench& b) { b.pen_row = 1; }, false},
      {"PenaltyColumns", [](Bench& b) { b.pen_col = 1; }, false},
      // Pre-triangular row 1 and column 1 leave nine and nine.
      {"PreTriangularPartsLeaveTheRest",
       [](Bench& b) {
         b.pre_row = 1;
         b.pre_col = 1;
       },
       true},
      // A free pre-triangular row does not move; the others are equalities.
      {"SlackOfAPreTriangularRowDoesNotCount",
       [](Bench& b) {
         b.pre_row = 1;
         b.pre_col = 1;
         b.row_upper[0] = 5.0;
       },
       true},
      {"PostTriangularColumnsDoNotCount",
       [](Bench& b) {
         // Two columns and one row are taken away, which leaves 8 moving variables against 9 rows,
         // so the counts differ.
         b.post_col = 2;
         b.post_row = 1;
       },
       false},
      {"PostTriangularRowSlackDoesNotCount",
       [](Bench& b) {
         b.post_col = 1;
         b.post_row = 1;
         // Index 9 is row 10, the post-triangular one. Its open bound adds no slack, leaving 9
         // columns against 9 rows.
         b.row_upper[9] = 5.0;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(10, 10);
    b.row_lower.assign(10, 0.0);
    b.row_upper.assign(10, 0.0);
    c.script(b);
    bool seen = false;
    // The flag is read inside defcon because the square-model test must have been made by the time
    // that stage runs.
    b.hook["defcon"] = [&](talvex::Talvex_Model_Info& t) {
      seen = t.TIM->AttemptCNS != 0;
    };
    b.run();
    EXPECT_EQ(seen, c.attempt);
  }
}

// The rules are tried in a fixed order and the first that holds writes its line, so each case must
// pass the rules ahead of its own.
TEST(RunDriverTests, TestNoPenDecidesByTheFirstRuleThatHolds) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> script;
    const char* line;
    bool on;
  };
  // 100 rows in identity order: rows 1..88 without penalty, 11 penalty rows
  // 89..99 and one post-triangular row 100, unless a case says otherwise;
  // RAT_NOPEN 0.1, every rowsize 2.
  const Case cases[] = {
      {"OptionOff", [](Bench& b) { b.tmi().DONOPEN = 0; },
       "DoNoPen turned off => DefNoPen turned off.", false},
      {"SquareModel", [](Bench& b) { b.tmi().LSSQRS = 1; },
       "Square model => DefNoPen turned off.", false},
      {"TraceCns", [](Bench& b) { b.tmi().TRACECNS = 1; },
       "TraceCNS model => DefNoPen turned off.", false},
      {"LinearFeasibilityModelNotSolved",
       [](Bench& b) {
         b.tmi().LMETHOD = 2;
         b.outcomes = {{3, 1}};
       },
       "Linear Feasibility model not solved => DefNoPen turned off.", false},
      {"NoPenaltyRows", [](Bench& b) { b.pen_row = 0; },
       "No Penalty rows => DefNoPen turned off.", false},
      {"UserBasis", [](Bench& b) { b.tmi().UserBasis = 1; },
       "User has supplied existing basis => DefNoPen turned off.", false},
      {"FivePenaltyRowsOfHundredAreVeryFew",
       [](Bench& b) {
         b.pen_row = 5;
         b.post_row = 0;
       },
       "Very few penalty rows => DefNoPen turned off.", false},
      {"TenPenaltyRowsOfHundredAreVeryFew",
       [](Bench& b) {
         // Ten of 100 rows is exactly the ratio 0.1 and still counts as very few; the default of
         // eleven rows goes on to the scan.
         b.pen_row = 10;
         b.post_row = 0;
       },
       "Very few penalty rows => DefNoPen turned off.", false},
      {"NothingLeftWithoutPenalties",
       [](Bench& b) {
         // 60 penalty, 30 pre-triangular and 10 post-triangular rows add up to all 100, so no row
         // would remain.
         b.pen_row = 60;
         b.pre_row = 30;
         b.post_row = 10;
       },
       "Nothing left if penalties are removed => DefNoPen turned off.", false},
      {"ElevenPenaltyRowsAreScanned", [](Bench&) {},
       "No infeasible non-penalty rows => DefNoPen turned off.", false},
      {"InfeasibleNonPenaltyRow", [](Bench& b) { b.gres[87] = 1e-9; },
       "Infeasibilities in non-penalty rows => DefNoPen turned on.", true},
      {"ResidualAtItsToleranceIsFeasible",
       [](Bench& b) { b.gres[87] = 2.0 * 4e-10; },
       "No infeasible non-penalty rows => DefNoPen turned off.", false},
      {"NaNResidualIsNotCountedInfeasible",
       [](Bench& b) { b.gres[0] = std::numeric_limits<double>::quiet_NaN(); },
       "No infeasible non-penalty rows => DefNoPen turned off.", false},
      {"InfeasiblePenaltyRowIsNotScanned", [](Bench& b) { b.gres[88] = 1.0; },
       "No infeasible non-penalty rows => DefNoPen turned off.", false},
      {"InfeasiblePreTriangularRowIsNotScanned",
       [](Bench& b) {
         b.pre_row = 1;
         b.gres[0] = 1.0;
       },
       "No infeasible non-penalty rows => DefNoPen turned off.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(100, 100);
    b.pen_row = 11;
    b.post_row = 1;
    b.gres.assign(100, 0.0);
    b.rhs.assign(100, 2.0);  // rowsize 2
    b.tmi().LOSETP = 1;
    b.outcomes = {{20, 2}, {3, 2}};
    // The script runs after the common settings so that a case can replace them, for example the
    // penalty row count or the outcomes.
    c.script(b);
    b.run();
    EXPECT_TRUE(b.has_doc(std::string(" ") + c.line));
    // The decision is checked by its effect, whether setup2 runs, and by the T or F trace line, of
    // which exactly one may appear.
    EXPECT_EQ(b.rounds().find("setup2") != std::string::npos, c.on);
    EXPECT_EQ(b.has_doc(" Before Setup: DefNoPen= T"), c.on);
    EXPECT_EQ(b.has_doc(" Before Setup: DefNoPen= F"), !c.on);
  }
}

TEST(RunDriverTests, TraceLinesOfTheTestsAndTheRounds) {
  Bench b(10, 10);
  b.row_lower.assign(10, 0.0);
  b.row_upper.assign(10, 0.0);
  b.tmi().LOSETP = 1;
  // A value different from the bench's 10 rows shows that the trace line prints this field.
  // AttemptCNS is still T, so the comparison itself uses another row count.
  b.tmi().TIM->NumRow = 7;
  b.outcomes = {{3, 2}};
  b.run();
  const char* lines[] = {
      " TestCNS: Lssqrs= F , TraceCNS= F  NumPenRow=           0  NumPenCol=   "
      "        0",
      " MovingVar=          10  NumRow=           7",
      " AttemptCNS= T",
      " Before Setup: Round=           1  and LinFeasObj=           0",
      " LinFeasSolved(0:Max)=           0           0           0           0  "
      "         0",
      " No Penalty rows => DefNoPen turned off.",
      " Before Setup: DefNoPen= F",
  };
  // Starting at -1 lets the first line stand at index 0. Each later line must have a higher index
  // than the one before, which checks the order as well as the presence.
  int last = -1;
  for (const char* l : lines) {
    const int k = b.doc_index(l);
    EXPECT_GT(k, last) << l;
    last = k;
  }
}

TEST(RunDriverTests, PresolveTimeLineNamesTheReturnCode) {
  Bench b;
  b.tmi().LOCNPT = 1;
  b.return_code = 4;
  // Input 1 and presolve 2 seconds give the 3.0 in the expected line.
  b.seconds = {{"input", 1}, {"presolve", 2}};
  b.run();
  // The text is copied into a string at once, because the view refers to a temporary that is gone
  // at the end of this statement. The loop after it removes the padding of the return code text.
  std::string line(talvex::free_fmt({"Time after Preproc       =", 3.0,
                                     " seconds. TPI%Return_Code=",
                                     "Bad CNS - Feasible      "})
                       .view());
  while (line.back() == ' ') line.pop_back();
  EXPECT_TRUE(b.has_doc(line)) << line;
}

// ---- Status fallback

TEST(RunDriverFallback, StatusFallbackReportsTheUserModelStatuses) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> script;
    size_t status_calls;
    int usrerr;  // Usrerr after the run
  };
  const Case cases[] = {
      {"NothingDelivered", [](Bench&) {}, 1, 0},
      {"Delivered",
       [](Bench& b) {
         b.hook["output"] = [](talvex::Talvex_Model_Info& t) {
           // Delivered tells the end of the run that the statuses have already gone to the user,
           // so the fallback makes no call.
           t.Delivered = 1;
         };
       },
       0, 0},
      {"FallbackFailsWithoutEarlierError",
       [](Bench& b) { b.status_result = 5; }, 1, 5},
      {"EarlierCallbackErrorWins",
       [](Bench& b) {
         // The fallback fails with 5 here too, but the 7 set during the input must remain in
         // Usrerr.
         b.status_result = 5;
         b.stop_at["input"] = 98;
         b.hook["input"] = [](talvex::Talvex_Model_Info& t) { t.Usrerr = 7; };
       },
       1, 7},
      {"StopAfterTheInputStillReports",
       [](Bench& b) { b.stop_at["input"] = 97; }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.outcomes = {{3, 2}};
    b.tmi().IterCount = 12;
    c.script(b);
    b.run();
    // ASSERT is needed here, since statuses[0] is read below whenever one call is expected.
    ASSERT_EQ(b.statuses.size(), c.status_calls);
    if (c.status_calls == 1) {
      EXPECT_EQ(b.statuses[0].model_status, 13);
      EXPECT_EQ(b.statuses[0].solver_status, 13);
      // The count set before the run is passed on, while the statuses default to 13 and 13 and the
      // objective to 0.
      EXPECT_EQ(b.statuses[0].iterations, 12);
      EXPECT_EQ(b.statuses[0].objective, 0.0);
    }
    EXPECT_EQ(b.tmi().Usrerr, c.usrerr);
    // The report went out before the fallback, and the run ended flushed.
    EXPECT_TRUE(b.has_doc(" Memory: Max used =      0.00 Mbytes"));
    EXPECT_EQ(b.tmi().DocCount, 0);
  }
}

TEST(RunDriverFallback, FallbackSendsStatusesTheOutputLeft) {
  Bench b;
  b.outcomes = {{3, 2}};
  b.hook["output"] = [](talvex::Talvex_Model_Info& t) {
    // The output sets statuses but leaves Delivered alone, so the fallback still runs and sends 6
    // and 4 in place of its default 13 and 13.
    t.TUM->ModSta = 6;
    t.TUM->SolSta = 4;
  };
  b.run();
  ASSERT_EQ(b.statuses.size(), 1u);
  EXPECT_EQ(b.statuses[0].model_status, 6);
  EXPECT_EQ(b.statuses[0].solver_status, 4);
}

}  // namespace
