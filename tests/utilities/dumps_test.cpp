// The debug dumps of vectors: the layouts by kind and length, the part,
// start and picked dumps, their error reports, the address line and the
// parallel-loop line.
#include "utilities/dumps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mem_fixture.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

using memtest::RootFixture;

// An integer field of width w.
std::string I(int64_t v, int w) {
  // The sign counts as part of the width: I(-3, 8) is six blanks and "-3". The text must not be
  // longer than w, because the difference is unsigned and would wrap to a huge blank count.
  std::string s = std::to_string(v);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}
// The opening of a block line.
std::string head(const std::string& name, int a, int b) {
  // Adds 18 columns to the name, so an eight-character name puts the first value in column 27. The
  // expected numbers of values to a line follow from this.
  return name + "(" + I(a, 7) + "-" + I(b, 7) + ") ";
}

// A vector record over test-owned storage.
void wrap(Rvec& v, std::vector<double>& data, const char* name) {
  // The record only points into data, so the vector must outlive it and must not be resized while
  // it is in use. The fields are set after initialize_rvec so that the values given here are the
  // ones that stand.
  initialize_rvec(v, name);
  v.Storage = data.data();
  v.Data = data.data();
  v.Length = static_cast<int32_t>(data.size());
  v.TotalLength = v.Length;
  v.NumThread = 1;
}

class Dumps : public RootFixture {
 protected:
  // The nonblank lines written by `dump`.
  template <class Fn>
  std::vector<std::string> written(Fn dump) {
    // Earlier lines are forgotten first, so a test can call this several times and compare each
    // dump on its own.
    forget_lines();
    dump();
    std::vector<std::string> out;
    // Blank lines are skipped, so the expected lists do not fix the spacing around a dump.
    for (const std::string& l : lines())
      if (!l.empty()) out.push_back(l);
    return out;
  }
};

// ---- layouts by kind, count of nonzeros and length

enum class Kind { kInt, kLInt, kReal, kLog };
// The values are kept as doubles for each kind, and want holds the complete list of nonblank
// lines, not just a part of it.
struct LayoutCase {
  const char* label;
  Kind kind;
  const char* name;
  std::vector<double> values;  // converted to the kind
  std::vector<std::string> want;
};
// GoogleTest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
  return os << c.label;
}

// Values i for positions 1..n (all nonzero).
std::vector<double> counting(int n) {
  // With no zero among the values, the share of nonzeros cannot lead to the pair layout, so these
  // cases test the line breaks alone.
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}
// The block lines of counting(n) as integers, k to a line.
std::vector<std::string> int_blocks(const std::string& name, int n, int k) {
  // The caller gives k because it depends on the name: eight characters leave room for 13
  // integers, 26 + 13 * 8 = 130 columns, and nineteen characters for 11.
  std::vector<std::string> out;
  for (int a = 1; a <= n; a += k) {
    // The last line may be short: for n = 27 and k = 13 the blocks are 1-13, 14-26 and 27-27. For
    // n = 26 the loop ends after two lines, with no empty third one.
    const int b = std::min(n, a + k - 1);
    std::string l = head(name, a, b);
    for (int i = a; i <= b; ++i) l += I(i, 8);
    out.push_back(l);
  }
  return out;
}
// Positions count from 1, as in the dumps, and must lie in 1..n: with(11, {{2, 7}}) puts 7 into
// v[1] and leaves ten zeros. If a position is given twice, the later value stays.
std::vector<double> with(int n, std::vector<std::pair<int, double>> set) {
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  for (auto [i, x] : set) v[static_cast<size_t>(i - 1)] = x;
  return v;
}

class Layout : public Dumps,
               public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, LinesAsTheKindAndTheNonzerosAsk) {
  const LayoutCase& c = GetParam();
  // The length is taken from the case before the padding element is added, so the views never
  // cover the padding. For the Empty case this gives length 0 with a real address, which is a
  // different thing from a view without data.
  const int32_t n = static_cast<int32_t>(c.values.size());
  std::vector<int32_t> ints;
  std::vector<int64_t> lints;
  std::vector<double> reals = c.values;
  // The integer copies are filled for each kind, and the switch below picks the one it needs.
  // Logicals use the four-byte integers too, with 0 shown as F and 1 as T.
  for (double x : c.values) {
    ints.push_back(static_cast<int32_t>(x));
    lints.push_back(static_cast<int64_t>(x));
  }
  // One element past the end, so that an empty array has storage too.
  ints.push_back(0);
  lints.push_back(0);
  reals.push_back(0.0);
  const std::vector<std::string> got = written([&] {
    switch (c.kind) {
      case Kind::kInt:
        pv_int(tmi(), IView{ints.data(), n}, c.name);
        break;
      case Kind::kLInt:
        pv_lint(tmi(), I8View{lints.data(), n}, c.name);
        break;
      case Kind::kReal:
        pv_rvecf(tmi(), RView{reals.data(), n}, c.name, n);
        break;
      case Kind::kLog:
        pv_log(tmi(), LogView{ints.data(), n}, c.name);
        break;
    }
  });
  // The whole list is compared, so an extra line fails the test as well as a wrong one.
  EXPECT_EQ(got, c.want);
  for (const std::string& l : got) EXPECT_LE(l.size(), 133u);
  EXPECT_TRUE(no_syserr());
}

// A real in a field of 26 columns.
const std::string kOne = "  1.000000000000000000E+00";
// The field is two blanks, a digit, the point, 18 decimals and four columns of exponent: 2 + 1 + 1
// + 18 + 4 = 26. A NaN is set to the right in the same width, after 23 blanks.
const std::string kTwo = "  2.000000000000000000E+00";
const std::string kZero = "  0.000000000000000000E+00";

// The cases sit on both sides of each switch of layout. For 11 integers the bound is 11 / 3 = 3 in
// whole numbers: three nonzeros give blocks, two give pairs. For 11 reals it is 11 / 2 = 5: five
// give blocks, four give pairs. Ten zeros are still written out in a block, while eleven shrink to
// the Zero line.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Layout,
    ::testing::Values(
        // A third of the elements nonzero: the block layout.
        LayoutCase{"IntBlockAtAThird",
                   Kind::kInt,
                   "IV",
                   with(11, {{2, 7}, {5, -3}, {11, 1}}),
                   {head("IV", 1, 11) + I(0, 8) + I(7, 8) + I(0, 8) + I(0, 8) +
                    I(-3, 8) + I(0, 8) + I(0, 8) + I(0, 8) + I(0, 8) + I(0, 8) +
                    I(1, 8)}},
        // Fewer: position:value pairs, seven to a line for a short name.
        LayoutCase{
            "IntPairsBelowAThird",
            Kind::kInt,
            "IV",
            with(11, {{3, 5}, {7, -2}}),
            {"IV " + I(3, 7) + ":" + I(5, 8) + " " + I(7, 7) + ":" + I(-2, 8)}},
        LayoutCase{"IntZero", Kind::kInt, "IV", with(11, {}), {" IV : Zero."}},
        LayoutCase{"TenZerosInBlock",
                   Kind::kInt,
                   "IV",
                   with(10, {}),
                   {head("IV", 1, 10) + std::string(80, ' ')
                                            .replace(7, 1, "0")
                                            .replace(15, 1, "0")
                                            .replace(23, 1, "0")
                                            .replace(31, 1, "0")
                                            .replace(39, 1, "0")
                                            .replace(47, 1, "0")
                                            .replace(55, 1, "0")
                                            .replace(63, 1, "0")
                                            .replace(71, 1, "0")
                                            .replace(79, 1, "0")}},
        LayoutCase{"Empty", Kind::kInt, "IV", {}, {"IV : Empty."}},
        // Thirteen integers to a line for an eight-character name: short,
        // an exact multiple and one past it.
        LayoutCase{"IntShort", Kind::kInt, "TUM%Stlr", counting(5),
                   int_blocks("TUM%Stlr", 5, 13)},
        LayoutCase{"IntExactMultiple", Kind::kInt, "TUM%Stlr", counting(26),
                   int_blocks("TUM%Stlr", 26, 13)},
        LayoutCase{"IntOnePast", Kind::kInt, "TUM%Stlr", counting(27),
                   int_blocks("TUM%Stlr", 27, 13)},
        // Eleven to a line for a nineteen-character name.
        LayoutCase{"IntLongName", Kind::kInt, "TIM%CandidateListXY",
                   counting(12), int_blocks("TIM%CandidateListXY", 12, 11)},
        LayoutCase{"EightByteLikeFourByte", Kind::kLInt, "TPI%Cnt8",
                   counting(14), int_blocks("TPI%Cnt8", 14, 13)},
        // Reals: half nonzero gives the block layout, four to a line.
        LayoutCase{"RealBlockAtAHalf",
                   Kind::kReal,
                   "TUM%Xusr",
                   with(11, {{1, 1}, {3, 1}, {5, 1}, {7, 2}, {9, 1}}),
                   {head("TUM%Xusr", 1, 4) + kOne + kZero + kOne + kZero,
                    head("TUM%Xusr", 5, 8) + kOne + kZero + kTwo + kZero,
                    head("TUM%Xusr", 9, 11) + kOne + kZero + kZero}},
        LayoutCase{"RealPairsBelowAHalf",
                   Kind::kReal,
                   "TUM%Xusr",
                   with(11, {{1, 1}, {3, 1}, {5, 2}, {9, 1}}),
                   {"TUM%Xusr " + I(1, 7) + ":" + kOne + " " + I(3, 7) + ":" +
                        kOne + " " + I(5, 7) + ":" + kTwo,
                    "TUM%Xusr " + I(9, 7) + ":" + kOne}},
        // A NaN counts as nonzero: five of eleven, the block layout.
        LayoutCase{"RealNaNCountsAsNonzero",
                   Kind::kReal,
                   "R",
                   with(11, {{1, 1},
                             {2, 1},
                             {3, 1},
                             {4, 1},
                             {5, std::numeric_limits<double>::quiet_NaN()}}),
                   {head("R", 1, 4) + kOne + kOne + kOne + kOne,
                    head("R", 5, 8) + std::string(23, ' ') + "NaN" + kZero +
                        kZero + kZero,
                    head("R", 9, 11) + kZero + kZero + kZero}},
        // Logicals: 53 to a line for an eight-character name, no pairs.
        LayoutCase{"LogicalOnePast",
                   Kind::kLog,
                   "TUM%Init",
                   with(54, {{54, 1}}),
                   {[] {
                      // The heading takes 26 columns and each logical two, so 53 of them fill 26 +
                      // 106 = 132. Element 54 moves to a second line, and with one true value in
                      // 54 the block layout is still kept.
                      std::string l = head("TUM%Init", 1, 53);
                      for (int i = 0; i < 53; ++i) l += " F";
                      return l;
                    }(),
                    head("TUM%Init", 54, 54) + " T"}}));

TEST_F(Dumps, EveryZeroShownWhenAsked) {
  std::vector<int32_t> zeros(1000, 0);
  // Without this option a vector of 1000 zeros would get the single Zero line.
  tmi().LSPRZE = 1;
  const std::vector<std::string> got = written([&] {
    pv_int(tmi(), IView{zeros.data(), 1000}, "TUM%Stlr");
  });
  // 76 full lines hold 988 elements, so a 77th line is needed, and it starts at 989.
  ASSERT_EQ(got.size(), 77u);  // 1000 in lines of 13
  // Searching back from position 0 can match only there, so this checks that the last line begins
  // with the heading.
  EXPECT_EQ(got.back().rfind(head("TUM%Stlr", 989, 1000), 0), 0u);
}

TEST_F(Dumps, HexadecimalCopyOfRealsAfterBlockAndPairLines) {
  tmi().DUMPHEX = 1;
  // The bits of the double 1.0: sign 0, biased exponent 1023 or 3FF, and a fraction of zeros.
  const std::string hex = "3FF0000000000000";
  std::vector<double> one = {1.0};
  EXPECT_EQ(written([&] {
              pv_rvecf(tmi(), RView{one.data(), 1}, "R", 1);
            }),
            (std::vector<std::string>{head("R", 1, 1) + kOne,
                                      head("R", 1, 1) + "  " + hex}));
  // Pairs: the value after one blank, the copy after one blank too.
  std::vector<double> sparse = with(11, {{4, 1.0}});
  EXPECT_EQ(written([&] {
              pv_rvecf(tmi(), RView{sparse.data(), 11}, "R", 11);
            }),
            (std::vector<std::string>{"R " + I(4, 7) + ":" + kOne,
                                      "R " + I(4, 7) + ": " + hex}));
  // The Zero line shows no values, so no hexadecimal copy follows it.
  std::vector<double> zeros(11, 0.0);
  EXPECT_EQ(written([&] {
              pv_rvecf(tmi(), RView{zeros.data(), 11}, "R", 11);
            }),
            (std::vector<std::string>{" R : Zero."}));
}

// ---- names, parts, starts

TEST_F(Dumps, CodesShownAsNamesOrReportedOutOfRange) {
  // The code picks the entry, counted from the lower bound 0. The names are padded to six
  // characters, because they are written one after the other with nothing between them.
  static const char* const kStatus[] = {"Lower ", "Upper ", "Basic ", "Super ",
                                        "Unknwn"};
  // Codes 2, 0 and 4 take the third, first and fifth name, so both ends of the range are covered.
  std::vector<int32_t> basc = {2, 0, 4};
  EXPECT_EQ(
      written([&] {
        pv_int_name(tmi(), IView{basc.data(), 3}, "TIM_F%Basc", kStatus, 0, 4);
      }),
      (std::vector<std::string>{head("TIM_F%Basc", 1, 3) +
                                "Basic  Lower  Unknwn"}));
  // Now -1 and 7 both lie outside 0..4. The report gives the position of the first of them, 2, and
  // the vector is then shown as plain integers, because a bad code has no name to look up.
  basc = {2, -1, 7};
  EXPECT_EQ(
      written([&] {
        pv_int_name(tmi(), IView{basc.data(), 3}, "TIM_F%Basc", kStatus, 0, 4);
      }),
      (std::vector<std::string>{
          " Vector TIM_F%Basc should have values between " + I(0, 11) +
              "  and " + I(4, 11),
          " Underflow has been found at " + I(2, 11),
          head("TIM_F%Basc", 1, 3) + I(2, 8) + I(-1, 8) + I(7, 8)}));
}

TEST_F(Dumps, PartAndStartDumpsKeepWholeVectorPositions) {
  std::vector<int32_t> a;
  for (int i = 1; i <= 10; ++i) a.push_back(10 * i);
  const IView v{a.data(), 10};
  // The base counts the elements to skip: base 5 and length 3 show elements 6 to 8, labelled with
  // their places in the whole vector and not as 1 to 3.
  EXPECT_EQ(written([&] { pp_int(tmi(), v, "A", 5, 3); }),
            (std::vector<std::string>{head("A", 6, 8) + I(60, 8) + I(70, 8) +
                                      I(80, 8)}));
  // PrintStart lives in tmi and outlasts the call, so a part dump has to leave it at 0. The start
  // dump below is numbered from 1 again.
  EXPECT_EQ(tmi().PrintStart, 0);
  // A part of length 0 counts as empty even though the vector has ten elements.
  EXPECT_EQ(written([&] { pp_int(tmi(), v, "A", 5, 0); }),
            (std::vector<std::string>{"A : Empty."}));
  // A start dump takes a length and no base: the first two of the ten elements.
  EXPECT_EQ(written([&] { ps_int(tmi(), v, "A", 2); }),
            (std::vector<std::string>{head("A", 1, 2) + I(10, 8) + I(20, 8)}));
  std::vector<int32_t> logs = {0, 1, 1};
  EXPECT_EQ(written([&] {
              pp_log(tmi(), LogView{logs.data(), 3}, "L", 1, 2);
            }),
            (std::vector<std::string>{head("L", 2, 3) + " T T"}));
  std::vector<double> r = {1.0, 2.0, 0.0};
  Rvec rv;
  // Dumps of a record take the name from the record, so the calls below pass none.
  wrap(rv, r, "TUM%Fval");
  EXPECT_EQ(written([&] { pp_rvec(tmi(), rv, 1, 1); }),
            (std::vector<std::string>{head("TUM%Fval", 2, 2) + kTwo}));
  EXPECT_EQ(
      written([&] { pv_rvec(tmi(), rv); }),
      (std::vector<std::string>{head("TUM%Fval", 1, 3) + kOne + kTwo + kZero}));
  EXPECT_TRUE(no_syserr());
}

TEST_F(Dumps, PickedElements) {
  std::vector<int32_t> v = {5, 6, 7, 8};
  // The index list counts from 1 and its order is kept: element 4 with value 8 comes before
  // element 2 with value 6.
  std::vector<int32_t> x = {4, 2};
  EXPECT_EQ(written([&] {
              ps_int_ind(tmi(), IView{v.data(), 4}, "V", IView{x.data(), 2}, 2);
            }),
            (std::vector<std::string>{"V: (" + I(4, 7) + ":" + I(8, 7) + ") (" +
                                      I(2, 7) + ":" + I(6, 7) + ")"}));
  std::vector<double> r = {1.0, 0.0, 2.0};
  Rvec rv;
  wrap(rv, r, "TUM%Gres");
  std::vector<int32_t> list = {3, 2};
  // A picked element is shown even when it is zero, as element 2 is here; the rules that leave out
  // zeros do not apply to a list.
  EXPECT_EQ(written([&] {
              pv_rveclist(tmi(), rv, IView{list.data(), 2});
            }),
            (std::vector<std::string>{"TUM%Gres " + I(3, 7) + ":" + kTwo + " " +
                                      I(2, 7) + ":" + kZero}));
  // The list has storage but length 0. The line names the index vector as the empty one, since the
  // real vector still has three elements.
  EXPECT_EQ(written([&] {
              pv_rveclist(tmi(), rv, IView{list.data(), 0});
            }),
            (std::vector<std::string>{" TUM%Gres : Index vector empty."}));
  // These numbers are labels and not positions: 12 and 13 would lie far outside a vector of three.
  // Label i stands beside real element i, so start 2 and length 2 pair 12 with 0 and 13 with 2.
  std::vector<int32_t> labels = {11, 12, 13};
  EXPECT_EQ(
      written([&] {
        pv_rvecindexed(tmi(), rv, IView{labels.data(), 3}, 2, 2);
      }),
      (std::vector<std::string>{
          "Vector TUM%Gres from element" + I(2, 10) + " to" + I(3, 10),
          "TUM%Gres " + I(12, 7) + ":" + kZero + " " + I(13, 7) + ":" + kTwo}));
  EXPECT_TRUE(no_syserr());
}

// ---- error reports

struct FailCase {
  const char* label;
  // The error number expected from the dump, or 0 when the run must go on.
  int number;
  std::vector<std::string> want;  // the report's lines before the error
};
std::ostream& operator<<(std::ostream& os, const FailCase& c) {
  return os << c.label;
}

class DumpFailure : public Dumps,
                    public ::testing::WithParamInterface<FailCase> {};

TEST_P(DumpFailure, ReportsAndStopsWithTheNumberUnlessTheVectorIsAbsent) {
  const FailCase& c = GetParam();
  std::vector<int32_t> a = {1, 2, 3};
  std::vector<double> r = {1.0, 2.0, 3.0};
  Rvec rv;
  wrap(rv, r, "TUM%Gres");
  // Made a std::string so that the comparisons below look at the text and not at pointers.
  const std::string label = c.label;
  // The label chooses the one call to make. A new case needs its own branch here; with a label
  // that matches none, nothing is written and the size check below fails.
  const std::vector<std::string> got = written([&] {
    // A view without data stands for an absent vector, unlike the view of length 0 over real
    // storage in the Empty case.
    if (label == "Unallocated") pv_int(tmi(), IView{}, "TUM_F%Func");
    if (label == "NegativeBase") pp_int(tmi(), IView{a.data(), 3}, "A", -1, 2);
    // Two elements after base 2 would end at element 4 of 3.
    if (label == "PartTooLong") pp_int(tmi(), IView{a.data(), 3}, "A", 2, 2);
    if (label == "StartTooLong") ps_rvec(tmi(), rv, 4);
    if (label == "ListOutside") {
      // An element may appear twice in the list, as 1 does. The fourth entry asks for element 9 of
      // a vector of 3, and the three pairs before it are expected ahead of the report.
      std::vector<int32_t> x = {1, 2, 1, 9};
      tmi().RealWidth = 100;  // one pair a line: the first lines stay
      pv_rveclist(tmi(), rv, IView{x.data(), 4});
    }
    if (label == "IndexedStart")
      pv_rvecindexed(tmi(), rv, IView{a.data(), 3}, 0, 1);
    if (label == "IndexedPastInts") {
      // The range 1 to 2 fits the real vector of three but not the single label, so the check of
      // the integer vector has to catch it.
      std::vector<int32_t> x = {1};
      pv_rvecindexed(tmi(), rv, IView{x.data(), 1}, 1, 2);
    }
    if (label == "IndirectMissing")
      ps_int_ind(tmi(), IView{a.data(), 3}, "V", IView{}, 1);
  });
  // The error itself may add lines after the report, so only the first lines are compared. The
  // size has to be checked before that, or the range would run past the end of got.
  ASSERT_GE(got.size(), c.want.size());
  EXPECT_EQ(std::vector<std::string>(
                got.begin(),
                got.begin() + static_cast<std::ptrdiff_t>(c.want.size())),
            c.want);
  // An absent vector only gets its line: a trace never ends the run.
  if (c.number == 0)
    EXPECT_TRUE(no_syserr());
  else
    EXPECT_TRUE(syserr(c.number));
}

// The function at the end makes each label part of the test name, so labels must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Checks, DumpFailure,
    ::testing::Values(
        FailCase{
            "Unallocated",
            0,
            {" ** Systems Error **  Undefined vector in PV_Int: TUM_F%Func"}},
        FailCase{"NegativeBase",
                 1425,
                 {" ** Systems Error **  Negative Base pointer in PP_Int: A "
                  "Ibase=      -1"}},
        FailCase{"PartTooLong",
                 1427,
                 {" ** Systems Error **  Illegal vector length in PP_Int for "
                  "vector A:",
                  std::string(22, ' ') + "Allocated length=       3 Ibase=  " +
                      "     2 and print length=       2"}},
        FailCase{"StartTooLong",
                 1415,
                 {" ** Systems Error **  Illegal vector length in PS_RVecfor "
                  "vector TUM%Gres:",
                  std::string(22, ' ') +
                      "Actual length=       3 and print length=       4"}},
        FailCase{"ListOutside",
                 1439,
                 {"TUM%Gres " + I(1, 7) + ":" + kOne,
                  "TUM%Gres " + I(2, 7) + ":" + kTwo,
                  "TUM%Gres " + I(1, 7) + ":" + kOne,
                  " ** Systems Error **  PV_RVecList with real vector TUM%Gres",
                  "                      List element         4 =          9 "
                  "exceeds real vector size."}},
        FailCase{"IndexedStart",
                 1442,
                 {" ** Systems Error **  Start of Vector TUM%Gres in "
                  "PV_RvecIndexed is not positive:         0"}},
        FailCase{"IndexedPastInts",
                 1443,
                 {" ** Systems Error **  Integer Vector in PV_RvecIndexed: "
                  "TUM%Gres has length       1",
                  std::string(22, ' ') +
                      "but Start=       1 and vector Length=       2"}},
        FailCase{"IndirectMissing",
                 1821,
                 {"  ** Fatal Error ** PS_Int_Ind: Indirect Vector is not "
                  "associated."}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- address and parallel-loop lines

TEST_F(Dumps, AddressLineOfEmptyStorageAndNoLineWithout) {
  // There is storage for one element, but the first view has length 0. It therefore gets a line
  // with a marker in place of the address, whereas a view without data gets no line at all.
  std::vector<int32_t> a(1);
  EXPECT_EQ(written([&] {
              pa_int(tmi(), IView{a.data(), 0}, "TUM_F%Func");
            }),
            (std::vector<std::string>{
                "    TUM_F%Func    **NoAddress**        0       Integer"}));
  EXPECT_TRUE(written([&] { pa_int(tmi(), IView{}, "TUM_F%Func"); }).empty());
  const std::vector<std::string> one = written([&] {
    pa_int(tmi(), IView{a.data(), 1}, "TUM_F%Func");
  });
  ASSERT_EQ(one.size(), 1u);
  // The address changes from run to run, so the first 25 columns, with the name and the address,
  // are not compared. The length is checked in the 15 columns after them, then the type.
  EXPECT_EQ(one[0].substr(25, 15), I(1, 15));
  EXPECT_EQ(one[0].substr(40), "       Integer");
}

TEST_F(Dumps, ParallelLoopLineOnlyForSeveralThreads) {
  // A loop run by one thread is not parallel, so it leaves no line.
  EXPECT_TRUE(written([&] { printpar(tmi(), "Loop_A", 1); }).empty());
  EXPECT_EQ(
      written([&] { printpar(tmi(), "Loop_A", 4); }),
      (std::vector<std::string>{"Parallel loop: Loop_A with  4 threads."}));
  // Length and work are written when they are passed, each in ten columns; the call above leaves
  // them out and its line ends after the threads. The thread count takes two columns, so 4 has a
  // blank before it and 12 fills the field.
  EXPECT_EQ(written([&] { printpar(tmi(), "Loop_A", 12, 100, 7); }),
            (std::vector<std::string>{
                "Parallel loop: Loop_A with 12 threads. Length=       100 "
                "Work=         7"}));
}

}  // namespace
}  // namespace talvex
