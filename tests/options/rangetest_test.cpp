// The range test of the options: clamping with its warning lines, the
// special rules of single checks and the consistency fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "options_fixture.h"
#include "utilities/output.h"
#include "utilities/records.h"

namespace {

using opttest::has_line_containing;
using Tmi = talvex::Talvex_Model_Info;

// A root record as the run driver has it before the range test: the log
// frequencies set by the solve entry and a model of 10 rows.
class RangeRoot : public opttest::OptionRoot {
 public:
  // LFILOS starts at -1, which the range test would raise to 1 with a warning; values set here
  // keep the record quiet until a test changes something. The row count matters because some
  // bounds follow from it, such as the upper limit 10 of LFLERR.
  RangeRoot() {
    tmi().LFILOG = 10;
    tmi().LFILOS = 5;
    tmi().TUM->NumCon = 10;
  }
};

// One row of the table below. The two functions hide the member and its type, so integer and real
// options share one struct; expected can be a double for both because it holds each 32-bit integer
// exactly. The label becomes part of the test name and has to be unique and alphanumeric.
struct RangeCase {
  const char* label;
  std::function<void(Tmi&)> set;
  std::function<double(const Tmi&)> get;
  double expected;
  std::vector<std::string> warning;  // the two text lines; empty: none
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

class RangeCheck : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeCheck, ClampsToTheNearerBoundWithAWarning) {
  const RangeCase& c = GetParam();
  RangeRoot root;
  c.set(root.tmi());
  talvex::test_crcells(root.tmi());
  const double v = c.get(root.tmi());
  // NaN is unequal to itself, so an expected NaN needs its own branch.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(v));
  } else {
    EXPECT_EQ(v, c.expected);
  }
  const std::vector<std::string> doc = root.doc();
  // A silent case must produce no message at all, on no destination. The return also keeps the
  // code below from reading warning[0] of an empty vector.
  if (c.warning.empty()) {
    EXPECT_TRUE(root.log().messages.empty()) << testing::PrintToString(doc);
    return;
  }
  // A warning takes three lines, the first of them blank. They can be read without a call to
  // tvnout because test_crcells hands warnings over itself.
  const std::vector<std::string> expected = {" ", c.warning[0], c.warning[1]};
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(root.status(), expected);
  EXPECT_TRUE(root.screen().empty());
}

// A case that sets one option member (after `more`) and reads it back.
template <class T, class Block>  // Block: the part of the root record
RangeCase member_case(const char* label, T Block::*member,
                      std::type_identity_t<T> value, double expected,
                      std::vector<std::string> warning,
                      std::function<void(Tmi&)> more = {}) {
  // The lambdas capture by value because the case outlives this call. T is deduced from the member
  // alone; type_identity_t keeps the type of the literal out of it, so an integer literal would
  // also fit a real option. Block is separate from Tmi because a pointer to an inherited member
  // has the type of the class that declares it.
  return {label,
          [member, value, more](Tmi& t) {
            // Calling an empty std::function throws, hence the test. The extra setup runs first,
            // so the value under test is written last and cannot be overwritten by it.
            if (more) more(t);
            t.*member = value;
          },
          [member](const Tmi& t) { return static_cast<double>(t.*member); },
          expected, std::move(warning)};
}

std::vector<std::string> warned(const std::string& name,
                                const std::string& rest) {
  // Two lines, the second indented by 16 blanks. The name is used as given, so a case spells it
  // the way the warning does: Lim_MdlStep for the member LIM_MDLSTEP.
  return {" ** Warning **  The value of " + name + " is out of range.",
          std::string(16, ' ') + name + rest};
}

// Several bounds depend on other options. With RTPIVA = 1e-8, RTMINA may be at most a tenth of it,
// 1e-9, while RTPIVT must be at least 1e-8. RTOBJL passes two steps: 1e-20 is first raised
// silently to RTOBJR = 1e-13 and then, with a warning, to 3.00021235E-13, so the warning names
// 1e-13 as the old value. LFNUPD = 5 is raised to 10 normally but left alone when LSSQRS is 1.
// With 10 rows LFSTAL is limited to 120; with 1073741823 rows the limit must not wrap around.
const RangeCase kRangeCases[] = {
    member_case("IntegerAboveRange", &Tmi::LFCON3, 200, 100,
                warned("LFCON3", " is decreased from 200 to 100.")),
    member_case("IntegerBelowRange", &Tmi::LFITER, -3, 0,
                warned("LFITER", " is increased from -3 to 0.")),
    member_case("IterationLimitUpToInt32Max", &Tmi::LFITER, 2147483647,
                2147483647, {}),
    member_case(
        "OtherLimitsOnlyToSizeLimit", &Tmi::LFDEGI, 2147483647, 1073741823,
        warned("LFDEGI", " is decreased from 2147483647 to 1073741823.")),
    member_case("LongNameWarnsInMixedCase", &Tmi::LIM_MDLSTEP, 0, 1,
                warned("Lim_MdlStep", " is increased from 0 to 1.")),
    member_case("ReinversionLimitName", &Tmi::LIM_ITRREINV, 0, 1,
                warned("Lim_ItrReinv", " is increased from 0 to 1.")),
    member_case("MaxStepName", &Tmi::LIM_MAXSTEP, -5, 1,
                warned("Lim_MaxStep", " is increased from -5 to 1.")),
    member_case("LogFrequencyLoweredSilently", &Tmi::LFILOS, 99, 10, {}),
    member_case("LogFrequencyRaised", &Tmi::LFILOS, 0, 1,
                warned("LFILOS", " is increased from 0 to 1.")),
    member_case("UpdateLimitMinusOneIsLeft", &Tmi::LFNUPD, -1, -1, {}),
    member_case("UpdateLimitRaisedToTen", &Tmi::LFNUPD, 5, 10,
                warned("LFNUPD", " is increased from 5 to 10.")),
    member_case("UpdateLimitOfSquareSystem", &Tmi::LFNUPD, 5, 5, {},
                [](Tmi& t) { t.LSSQRS = 1; }),
    member_case("UpdateLimitOfTracedSystem", &Tmi::LFNUPD, -2, 0,
                warned("LFNUPD", " is increased from -2 to 0."),
                [](Tmi& t) { t.TRACECNS = 1; }),
    member_case("SuperbasicLimitNegativeIsLeft", &Tmi::LFNSUP, -7, -7, {}),
    member_case("SuperbasicLimitRaised", &Tmi::LFNSUP, 2, 5,
                warned("LFNSUP", " is increased from 2 to 5.")),
    member_case("StallLimitFromRows", &Tmi::LFSTAL, 200, 120,
                warned("LFSTAL", " is decreased from 200 to 120.")),
    member_case("StallLimitOfHugeModelDoesNotOverflow", &Tmi::LFSTAL,
                2147483647, 2147483647, {},
                [](Tmi& t) { t.TUM->NumCon = 1073741823; }),
    member_case("RowLimit", &Tmi::LFLERR, 11, 10,
                warned("LFLERR", " is decreased from 11 to 10.")),
    member_case("DebuggerMayBeMinusOne", &Tmi::LKDEBG, -2, -1,
                warned("LKDEBG", " is increased from -2 to -1.")),
    member_case("MarkowitzRelaxationZeroRaisedToOne", &Tmi::LFDLIM, 0, 1,
                warned("LFDLIM", " is increased from 0 to 1.")),
    member_case("MarkowitzRelaxationNegativeRaisedToOne", &Tmi::LFDLIM, -4, 1,
                warned("LFDLIM", " is increased from -4 to 1.")),
    member_case("MarkowitzRelaxationOneIsLeft", &Tmi::LFDLIM, 1, 1, {}),
    member_case("HistoryLengthNegativeRaised", &Tmi::LFAIPH, -1, 0,
                warned("LFAIPH", " is increased from -1 to 0.")),
    member_case("SelfCheckStartNegativeRaised", &Tmi::LKDUMI, -1, 0,
                warned("LKDUMI", " is increased from -1 to 0.")),
    member_case("SelfCheckPeriodNegativeRaised", &Tmi::LKDUMM, -3, 0,
                warned("LKDUMM", " is increased from -3 to 0.")),
    member_case("SelfCheckPivotNegativeRaised", &Tmi::LKDUM1, -1, 0,
                warned("LKDUM1", " is increased from -1 to 0.")),
    member_case("SelfCheckStructureNegativeRaised", &Tmi::LKDUM2, -1, 0,
                warned("LKDUM2", " is increased from -1 to 0.")),
    member_case("SelfCheckDumpNegativeRaised", &Tmi::LKDUM3, -1, 0,
                warned("LKDUM3", " is increased from -1 to 0.")),
    member_case("SelfCheckProductNegativeRaised", &Tmi::LKDUMP, -2, 0,
                warned("LKDUMP", " is increased from -2 to 0.")),
    member_case("SelfCheckPeriodHugeLowered", &Tmi::LKDUMM, 2147483647,
                1073741823,
                warned("LKDUMM",
                       " is decreased from 2147483647 to 1073741823.")),
    member_case("RealAboveRange", &Tmi::RTREDG, 2.0, 1.0,
                warned("RTREDG", " is decreased from 2.0000000 to 1.0000000.")),
    member_case("RealBelowRange", &Tmi::RTMINJ, 1e-9, 1e-7,
                warned("RTMINJ",
                       " is increased from 1.00000000E-09 to 1.00000000E-07.")),
    member_case("RealToInfBound", &Tmi::RTMAXV, 1e40, 1e30,
                warned("RTMAXV",
                       " is decreased from 1.00000000E+40 to 1.00000000E+30.")),
    member_case(
        "RealToZero", &Tmi::TRMINSTEP, -1.0, 0.0,
        warned("TRMINSTEP", " is increased from -1.0000000 to 0.0000000.")),
    member_case("TenthOfTinyTol", &Tmi::RTNWMI, 1e-20,
                3.000212345375522e-13 / 10,
                warned("RTNWMI",
                       " is increased from 1.00000000E-20 to 3.00021235E-14.")),
    member_case("RealNaNPasses", &Tmi::RTREDG, std::nan(""), std::nan(""), {}),
    member_case("ObjectiveChangeRaisedToAccuracySilently", &Tmi::RTOBJL, 1e-9,
                1e-8, {}, [](Tmi& t) { t.RTOBJR = 1e-8; }),
    member_case("ObjectiveChangeAtLeastTinyTol", &Tmi::RTOBJL, 1e-20,
                3.000212345375522e-13,
                warned("RTOBJL",
                       " is increased from 1.00000000E-13 to 3.00021235E-13."),
                [](Tmi& t) { t.RTOBJR = 1e-13; }),
    member_case("ZeroToleranceBelowTenthOfPivotTolerance", &Tmi::RTMINA, 1e-5,
                1e-9,
                warned("RTMINA",
                       " is decreased from 1.00000000E-05 to 1.00000000E-09."),
                [](Tmi& t) { t.RTPIVA = 1e-8; }),
    member_case("NonlinearPivotToleranceAtLeastPivotTolerance", &Tmi::RTPIVT,
                1e-9, 1e-8,
                warned("RTPIVT",
                       " is increased from 1.00000000E-09 to 1.00000000E-08."),
                [](Tmi& t) { t.RTPIVA = 1e-8; }),
    // Header intervals are used as divisors: at least 1.
    member_case("LogHeaderIntervalZeroRaisedToOne", &Tmi::LFLOG, 0, 1,
                warned("LFLOG", " is increased from 0 to 1.")),
    member_case("ScreenHeaderIntervalNegativeRaisedToOne", &Tmi::LFSUMM, -3, 1,
                warned("LFSUMM", " is increased from -3 to 1.")),
    member_case("SecondDerivativeErrorLimitNegativeRaised", &Tmi::LF2DRV, -1,
                0, warned("LF2DRV", " is increased from -1 to 0.")),
    member_case("HessianErrorLimitNegativeRaised", &Tmi::LFHSOK, -2, 0,
                warned("LFHSOK", " is increased from -2 to 0.")),
    member_case("SqpUpdateLimitMinusOneIsLeft", &Tmi::LFSQPL, -1, -1, {}),
    member_case("SqpUpdateLimitNegativeRaised", &Tmi::LFSQPL, -4, 0,
                warned("LFSQPL", " is increased from -4 to 0.")),
    member_case("RoundsNegativeRaised", &Tmi::NROUNDS, -1, 0,
                warned("NROUNDS", " is increased from -1 to 0.")),
};

// ByLabel turns the label of a case into its test name; GoogleTest refuses to register two cases
// with the same name.
INSTANTIATE_TEST_SUITE_P(Checks, RangeCheck, ::testing::ValuesIn(kRangeCases),
                         opttest::ByLabel());

// A default outside its own range would warn in every solve; this test catches one when a default
// or a bound is changed.
TEST(RangeTest, DefaultsOfASolvePassWithoutAnyLine) {
  RangeRoot root;
  talvex::test_crcells(root.tmi());
  EXPECT_TRUE(root.log().messages.empty());
}

TEST(RangeTest, ChecksRunInTheirOrderAndFlushAfterSeventeenLines) {
  RangeRoot root;
  Tmi& t = root.tmi();
  // The options are set in a mixed order on purpose, so the order of the names found below can
  // only come from the order of the checks: 1, 2, 35, 42, 58, 94.
  t.RTBOX = 1e9;   // check 58
  t.LFSQPP = -1;   // check 1
  t.RT2NRM = 1.0;  // check 42
  t.LFCON3 = -1;   // check 2
  t.RTDEFM = 1.0;  // check 94
  t.LFTEST = 1;    // check 35
  talvex::test_crcells(t);
  const std::string head = " ** Warning **  The value of ";
  std::vector<std::string> names;
  // Only the first text line of a warning starts with head, so each warning gives one name. The
  // name runs from the end of head to the next blank.
  for (const std::string& line : root.status())
    if (line.rfind(head, 0) == 0)
      names.push_back(
          line.substr(head.size(), line.find(' ', head.size()) - head.size()));
  EXPECT_EQ(names, (std::vector<std::string>{"LFSQPP", "LFCON3", "LFTEST",
                                             "RT2NRM", "RTBOX", "RTDEFM"}));
  // Eighteen lines: one hand-over after the sixth warning made 18.
  ASSERT_EQ(root.log().messages.size(), 1u);
  // Five warnings make 15 lines, still within 17; the sixth brings 18 and triggers the hand-over.
  // Nothing is left after it, so no second message follows.
  EXPECT_EQ(root.log().messages[0].doc, 18);
  EXPECT_EQ(root.log().messages[0].status, 18);
  EXPECT_EQ(root.log().messages[0].screen, 0);
}

TEST(RangeTest, PendingDocumentationLinesAreHandedOverBeforeTheWarning) {
  RangeRoot root;
  Tmi& t = root.tmi();
  cbtest::set_work(t, "pending documentation line");
  // The line is queued for the documentation file only and not yet handed over, which the count of
  // 1 confirms.
  talvex::tv2doc(t, 1);
  ASSERT_EQ(t.DocCount, 1);
  t.LFCON3 = 200;
  talvex::test_crcells(t);
  const std::vector<std::string> expected = {
      "pending documentation line", " ",
      " ** Warning **  The value of LFCON3 is out of range.",
      "                LFCON3 is decreased from 200 to 100."};
  EXPECT_EQ(root.doc(), expected);
  // The status file gets the warning without the queued line, so its expected lines start one
  // element later.
  EXPECT_EQ(root.status(),
            std::vector<std::string>(expected.begin() + 1, expected.end()));
}

TEST(RangeTest, MinimalFeasibilityToleranceNotBelowMaximalGivesMessage3012) {
  struct Case {
    double rtnwmi, rtnwma;
    double fixed;  // RTNWMA afterwards
  };
  // Equality counts as a violation too. The new RTNWMA is ten times RTNWMI: 1e-5 gives 1e-4 and
  // 1e-8 gives 1e-7.
  const Case cases[] = {
      {1e-5, 1e-6, 1e-4},  // above
      {1e-8, 1e-8, 1e-7},  // equal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtnwmi);
    // A new record for each case, so that neither messages nor corrected values carry over.
    RangeRoot root;
    Tmi& t = root.tmi();
    t.RTNWMI = c.rtnwmi;
    t.RTNWMA = c.rtnwma;
    talvex::test_crcells(t);
    // The corrected value may differ from the literal in its last digits through rounding, so this
    // comparison allows a few units in the last place. RTNWMI must stay exactly as it was set.
    EXPECT_DOUBLE_EQ(t.RTNWMA, c.fixed);
    EXPECT_EQ(t.RTNWMI, c.rtnwmi);
    // Unlike the range warnings, which leave the screen empty, this message also appears there.
    EXPECT_FALSE(root.screen().empty());
    EXPECT_FALSE(root.status().empty());
  }
}

TEST(RangeTest, ConvexModelSwitchesNegativeCurvatureOff) {
  RangeRoot root;
  Tmi& t = root.tmi();
  t.ISCONVEX = 1;
  talvex::test_crcells(t);
  EXPECT_EQ(t.DONEGCURVE, 0);
  // The second record has ISCONVEX left alone and keeps DONEGCURVE at 1, so the 0 above comes from
  // the convexity flag and not from the range test as such.
  RangeRoot other;
  talvex::test_crcells(other.tmi());
  EXPECT_EQ(other.tmi().DONEGCURVE, 1);
}

// The two flags are the input, testlg and lines the result; empty lines mean that the check stays
// silent.
struct SecondOrderCase {
  const char* label;
  int has_lagr;
  int use_dir;
  int testlg;  // afterwards
  std::vector<std::string> lines;
};

// Prints the label instead of the raw bytes of the struct when a case fails.
void PrintTo(const SecondOrderCase& c, std::ostream* os) { *os << c.label; }

class SecondOrderTest : public ::testing::TestWithParam<SecondOrderCase> {};

TEST_P(SecondOrderTest, IsTurnedOffWithoutItsDerivatives) {
  const SecondOrderCase& c = GetParam();
  RangeRoot root;
  Tmi& t = root.tmi();
  // The option has to be on before the range test, or there would be nothing to turn off.
  t.TESTLG = 1;
  t.Has_2DLagr = c.has_lagr;
  t.UseDir2D = c.use_dir;
  talvex::test_crcells(t);
  // These lines are only queued for the documentation file by the range test, so they must be
  // handed over before doc() can see them. The range warnings need no such call.
  talvex::tvnout(t);
  EXPECT_EQ(t.TESTLG, c.testlg);
  EXPECT_EQ(root.doc(), c.lines);
  // The notice goes to the documentation file alone, not to the status file.
  EXPECT_TRUE(root.status().empty());
}

// All four combinations of the two flags; TESTLG survives only when both are 1. When both are
// missing, one combined text of two lines replaces the two single notices.
INSTANTIATE_TEST_SUITE_P(
    TestLg, SecondOrderTest,
    ::testing::Values(
        SecondOrderCase{"NoHessianButDirections",
                        0,
                        1,
                        0,
                        {" ** TESTLG is turned off: The Hessian of the "
                         "Lagrangian is not available."}},
        SecondOrderCase{"Neither",
                        0,
                        0,
                        0,
                        {" ** TESTLG is turned off: Neither the Hessian of the "
                         "Lagrangian",
                         "    nor Directional 2nd derivatives are available."}},
        SecondOrderCase{"HessianButNoDirections",
                        1,
                        0,
                        0,
                        {" ** TESTLG is turned off: Directional 2nd "
                         "derivatives are not available."}},
        SecondOrderCase{"Both", 1, 1, 1, {}}),
    opttest::ByLabel());

}  // namespace
