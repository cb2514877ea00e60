// Internal model build: the three count paths and the two fill paths on
// random models (large enough for four threads), the element acceptance
// rule, the set-up messages, the bounds and the rim.
#include "intusr/build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "defcon/defcon.h"
#include "intusr/intusr_fixture.h"
#include "intusr/maps.h"
#include "preproc/preproc.h"

namespace {

using intusrtest::Elem;
using intusrtest::kImpFre;
using intusrtest::kLinear;
using intusrtest::kNimpFr;
using intusrtest::kNonLin;
using intusrtest::Sections;
using intusrtest::UserModel;

constexpr int32_t kIncr = 7;

// One internal Jacobian element as the build leaves it.
using Element = std::tuple<int32_t, int32_t, int32_t, double, int32_t>;

struct Built {
  int32_t nz = 0, nlnz = 0;
  std::vector<int32_t> stcl, func, vari, impfr;
  std::vector<Element> elems;  // (column, row, type, value, user position)
  std::vector<std::string> lines;
};

class BuildTest : public intusrtest::IntusrFixture {
 protected:
  // A large random model with every section non-empty.
  void load_large(int32_t threads) {
    tmi().ThreadS = threads;
    tmi().WRTPAR = 1;
    const int32_t n = 52000, m = 41000;
    load(intusrtest::random_model(n, m, 7, 99));
    set_orders(intusrtest::shuffled(m, 5), {300, 9000, 30000, 40000, 200, 500},
               intusrtest::shuffled(n, 6), {400, 9000, 40000, 51000, 200, 400});
  }
  // u2i_size and u2i_body of model type `type` by rows or by columns.
  Built build(int32_t type, bool by_col, int32_t num_def = 0) {
    forget_lines();
    tim().Model_Type = type;
    tpi().UpdateByCol = by_col;
    const int32_t saved = tpi().NumDef;
    tpi().NumDef = num_def;
    talvex::u2i_size(tmi());
    Built b;
    b.nz = tim().NumNz;
    b.nlnz = tim().NumNlNz;
    const auto& f = tim_f();
    for (int32_t j = 1; j <= tim().NumCol + 1; ++j) b.stcl.push_back(f.Stcl(j));
    talvex::u2i_body(tmi());
    tpi().NumDef = saved;
    for (int32_t i = 1; i <= tim().NumRow; ++i) b.func.push_back(f.Func(i));
    for (int32_t j = 1; j <= tim().NumCol; ++j) {
      b.vari.push_back(f.Vari(j));
      b.impfr.push_back(f.NumImpFr(j));
      EXPECT_EQ(f.Stcl(j), b.stcl[j - 1]);
      for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p) {
        EXPECT_EQ(f.Cnum(p), j);
        b.elems.emplace_back(j, f.Rnum(p), f.Jact(p), f.Jace(p),
                             f.Jac_Int2Usr(p));
      }
    }
    b.lines = lines();
    return b;
  }
};

// Elements sorted by column, then row: the two fill paths visit a column's
// rows in different orders.
std::vector<Element> sorted(std::vector<Element> e) {
  std::sort(e.begin(), e.end());
  return e;
}

TEST_F(BuildTest, CountPathsAgreeWithABruteForceCount) {
  load_large(4);
  for (int32_t type : {1, 2, 3}) {
    const Built rows = build(type, false);
    const Built threaded = build(type, true);
    const Built control = build(type, true, 1);
    EXPECT_TRUE(memtest::contains(threaded.lines,
                                  "Parallel loop: U2I_Size with  4 threads."));
    EXPECT_EQ(rows.stcl, threaded.stcl) << "type " << type;
    EXPECT_EQ(rows.stcl, control.stcl) << "type " << type;
    EXPECT_EQ(rows.nz, threaded.nz);
    EXPECT_EQ(rows.nlnz, threaded.nlnz);
    EXPECT_EQ(rows.nlnz, control.nlnz);
    // Brute force over the user elements.
    const auto& u = tum_f();
    int64_t nz = 0, nl = 0;
    for (int32_t k = 1; k <= tmi().TUM->NumNz; ++k) {
      const int32_t i = talvex::u2irow(tmi(), u.Rnum(k));
      const int32_t j = talvex::u2icol(tmi(), u.Cnum(k));
      if (i < 1 || i > tim().NumRow || j < 1 || j > tim().NumCol) continue;
      const int32_t t = u.Jact(k);
      const bool lin = t != kNonLin;  // the random types: NonLin or linear
      if (lin && std::fabs(u.Jace(k)) < 1e-20) continue;
      ++nz;
      if (!lin) ++nl;
    }
    EXPECT_EQ(rows.nz, nz) << "type " << type;
    EXPECT_EQ(rows.nlnz, nl) << "type " << type;
    EXPECT_EQ(rows.stcl.back(), rows.nz + 1);
  }
}

TEST_F(BuildTest, FillByRowsMatchesFillByColumnsOnOneAndFourThreads) {
  load_large(4);
  const Built rows = build(3, false);
  const Built cols4 = build(3, true);
  EXPECT_TRUE(memtest::contains(
      cols4.lines, "Parallel loop: U2I_Body_ByCol with  4 threads."));
  tmi().ThreadS = 1;
  const Built cols1 = build(3, true);
  EXPECT_GT(rows.nz, 4 * 32768);
  EXPECT_EQ(cols1.elems, cols4.elems);
  EXPECT_EQ(cols1.func, cols4.func);
  EXPECT_EQ(sorted(rows.elems), sorted(cols4.elems));
  EXPECT_EQ(rows.func, cols4.func);
  EXPECT_EQ(rows.vari, cols4.vari);
  EXPECT_EQ(rows.impfr, cols4.impfr);
  // Every element carries its user element: same row, column and value.
  const auto& u = tum_f();
  for (const Element& e : rows.elems) {
    const int32_t k = std::get<4>(e);
    EXPECT_EQ(talvex::u2icol(tmi(), u.Rcnu(k)), std::get<0>(e));
    EXPECT_EQ(u.RJac(k), std::get<3>(e));
  }
}

// Column 1: a tiny linear element (dropped), a zero NonLin (kept).
// Column 2: a tiny ImpFre (dropped), a tiny Incr (kept), a NimpFr.
// Column 3: linear elements only.
UserModel acceptance_model() {
  UserModel u(3, 3);
  u.cols[0] = {{1, kLinear, 1e-21}, {2, kNonLin, 0.0}};
  u.cols[1] = {{1, kImpFre, -1e-22}, {2, kIncr, 1e-30}, {3, kNimpFr, 4.0}};
  u.cols[2] = {{1, kLinear, 2.0}, {3, kLinear, -1e-20}};
  return u;
}

TEST_F(BuildTest, TinyEffectivelyLinearElementsAreDroppedOthersKept) {
  load(acceptance_model());
  identity_orders(3, 3);
  for (bool by_col : {false, true}) {
    const Built b = build(3, by_col);
    const std::vector<Element> expect = {{1, 2, kNonLin, 0.0, 0},
                                         {2, 2, kIncr, 1e-30, 0},
                                         {2, 3, kNimpFr, 4.0, 0},
                                         {3, 1, kLinear, 2.0, 0},
                                         {3, 3, kLinear, -1e-20, 0}};
    std::vector<Element> got = sorted(b.elems);
    ASSERT_EQ(got.size(), expect.size());
    for (size_t k = 0; k < got.size(); ++k) {
      std::get<4>(got[k]) = 0;
      EXPECT_EQ(got[k], expect[k]) << "element " << k;
    }
    EXPECT_EQ(b.nlnz, 2);
    EXPECT_EQ(b.func, (std::vector<int32_t>{0, 2, 0}));
    EXPECT_EQ(b.vari, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(b.impfr, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_FALSE(tim().LinCon);
  }
}

TEST_F(BuildTest, LinearityFlagsFollowTheModelType) {
  UserModel u(2, 2);
  u.cols[0] = {{1, kLinear, 1.0}, {2, kImpFre, 1.0}};
  u.cols[1] = {{2, kLinear, 3.0}};
  load(u);
  identity_orders(2, 2);
  struct Case {
    int32_t type;
    int8_t post_linear;
    bool lin_obj, linear;
    int32_t obj_dir;
  };
  tmi().TUM->NegDir = -1;
  for (const Case& c :
       {Case{1, 1, false, false, 1}, Case{2, 0, true, true, 0},
        Case{3, 0, false, false, -1}, Case{3, 1, true, true, -1}}) {
    tpi().PostRLinear = c.post_linear;
    build(c.type, true);
    EXPECT_TRUE(tim().LinCon);
    EXPECT_EQ(tim().LinObj != 0, c.lin_obj) << "type " << c.type;
    EXPECT_EQ(tim().Linear != 0, c.linear) << "type " << c.type;
    EXPECT_EQ(tim().ObjDir, c.obj_dir);
  }
}

TEST_F(BuildTest, SizesSectionsAndSequentialFlagsFollowTheOrders) {
  load(intusrtest::random_model(10, 10, 3, 1));
  set_orders(intusrtest::shuffled(10, 2), {2, 2, 3, 4, 2, 2},
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 2, 3});
  tpi().NumPenRow = 1;
  tpi().NumPenCol = 1;
  const int32_t rows[] = {0, 2, 3, 4}, cols[] = {0, 2, 3, 4};
  for (int32_t type : {1, 2, 3}) {
    build(type, true);
    EXPECT_EQ(tim().NumRow, rows[type]);
    EXPECT_EQ(tim().NumCol, cols[type]);
    EXPECT_EQ(tim().TotCol, rows[type] + cols[type]);
    EXPECT_EQ(tim().NumPenRow, type == 3 ? 1 : 0);
    EXPECT_TRUE(tpi().PrimalSequential);
    EXPECT_FALSE(tpi().DualSequential);
    EXPECT_EQ(tmi().LogLines, tmi().LFLOG + 1);
    EXPECT_EQ(tmi().ScreenLines, tmi().LFSUMM + 1);
  }
}

TEST_F(BuildTest, UnknownModelTypeIsAnInternalError) {
  load(acceptance_model());
  identity_orders(3, 3);
  tim().Model_Type = 4;
  talvex::u2i_size(tmi());
  EXPECT_TRUE(
      has_line(" ** Systems Error ** Unrecognized model type"
               "           4  in Setup"));
  EXPECT_TRUE(syserr(9871));
}

// The phrase of each set-up message that tells which one was given.
const char* const kPhrases[] = {
    "Initial linear feasibility model has",
    "Reduced model without penalty",
    "Preprocessed model has",
    "Previous model terminated and penalty",
    "Restarting linear feasibility model.",
    "Restarting reduced model.",
    "Restarting preprocessed model from a new starting point."};

std::vector<std::string> phrases_in(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    for (const char* p : kPhrases)
      if (l.find(p) != std::string::npos) out.emplace_back(p);
  return out;
}

TEST_F(BuildTest, SetupMessagesTellFirstAndRestartedModels) {
  load(acceptance_model());
  identity_orders(3, 3);
  struct Step {
    int32_t type, int_stat, def_no_pen;
    const char* phrase;  // null: no message
  };
  const std::vector<std::vector<Step>> runs = {
      {{1, 22, 0, kPhrases[0]},
       {2, 22, 0, kPhrases[1]},
       {3, 22, 0, kPhrases[2]},
       {1, 22, 0, kPhrases[4]},
       {2, 22, 0, kPhrases[5]},
       {3, 22, 0, nullptr},
       {3, 18, 0, kPhrases[6]},
       {3, 20, 0, kPhrases[6]}},
      {{3, 22, 1, kPhrases[3]}, {3, 19, 1, nullptr}},
  };
  for (const auto& run : runs) {
    for (int k = 1; k <= 3; ++k) tmi().SetupSeen[k] = 0;
    for (const Step& s : run) {
      tmi().IntStat = s.int_stat;
      tmi().DefNoPen = s.def_no_pen;
      const Built b = build(s.type, true);
      const std::vector<std::string> got = phrases_in(b.lines);
      if (s.phrase == nullptr) {
        EXPECT_TRUE(got.empty()) << "type " << s.type;
      } else {
        EXPECT_EQ(got, std::vector<std::string>{s.phrase}) << "type " << s.type;
      }
    }
  }
}

TEST_F(BuildTest, FullModelWithoutNonlinearElementsPresetsTheRoundWords) {
  load(acceptance_model());
  identity_orders(3, 3);
  tmi().LinFeasSolved[0] = 1;
  build(3, true);  // nonlinear elements and NumLinRow 3: unchanged
  EXPECT_EQ(tmi().LinFeasSolved[0], 1);
  EXPECT_EQ(tmi().LinFeasSolved[1], 0);
  tpi().NumLinRow = 0;
  build(3, true);
  EXPECT_EQ(tmi().LinFeasSolved[0], 0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(tmi().LinFeasSolved[k], 1);
}

}  // namespace

namespace {

// A presolve with nothing to remove (bounded columns, equality rows of two
// or more linear elements) keeps every row and column in order: the maps
// are the identity and the full model is the user model.
TEST_F(BuildTest, PresolveWithNothingToRemoveGivesIdentityMapsAndTheWholeModel) {
  UserModel u(3, 3);
  u.cols[0] = {{1, kLinear, 1.0}, {2, kLinear, 2.0}};
  u.cols[1] = {{1, kLinear, 1.0}, {3, kLinear, 4.0}};
  u.cols[2] = {{2, kLinear, 2.0}, {3, kLinear, -1.0}};
  for (int32_t j = 0; j < 3; ++j) {
    u.xmin[j] = -10.0;
    u.xmax[j] = 10.0;
  }
  for (int32_t i = 3; i < 6; ++i) u.xmin[i] = u.xmax[i] = 0.0;
  u.xusr = {7.0, -1.0, 0.5, 0.0, 0.0, 0.0};
  load(u);
  talvex::Talvex_Model_Info& t = tmi();
  for (auto v : {talvex::tum::Rowt, talvex::tum::Func, talvex::tum::Esta})
    talvex::allocate_int(t, v, 3);
  talvex::allocate_int(t, talvex::tum::Vari, 3);
  talvex::allocate_log(t, talvex::tum::IsInitialized, 3);
  talvex::allocate_rvec(t, talvex::tum::Rhsv, 3);
  talvex::allocate_rvec(t, talvex::tum::Fval, 3);
  talvex::deallocate_rvec(t, talvex::tum::Jace, true);
  ASSERT_EQ(t.StopLevel, 0);
  // The rows hold at the point: the bounds the presolve derives from them
  // close in on it and leave it where it is.
  const double rhs[3] = {6.0, 15.0, -4.5};
  for (int32_t k = 1; k <= 3; ++k) {
    tum_f().Rowt(k) = tum_f().Func(k) = tum_f().Vari(k) = 0;
    tum_f().IsInitialized(k) = 0;
    tum_f().Rhsv(k) = rhs[k - 1];
    tum_f().Fval(k) = 0.0;
  }
  t.TUM->LinearModel = 1;
  t.TUM->NegDir = 0;
  t.TUM->ObjCol = 1;
  t.TPI->NumPenRow = 5;  // left over from nowhere: the presolve sets it
  t.LSPRES = 1;          // stop after the presolve: result 6 instead of 0
  talvex::preproc(t);
  ASSERT_EQ(t.StopLevel, 0);
  EXPECT_EQ(tpi().Return_Code, 6);
  EXPECT_EQ(tpi().NumPreRow + tpi().NumPreCol + tpi().NumPostRow +
                tpi().NumPostCol + tpi().NumPenRow + tpi().NumPenCol,
            0);
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(tpi_f().Order2Row(k), k);
    EXPECT_EQ(tpi_f().Order2Col(k), k);
  }
  talvex::defcon(t);
  ASSERT_EQ(t.StopLevel, 0);
  const Built b = build(3, tpi().UpdateByCol != 0);
  EXPECT_EQ(tim().NumRow, 3);
  EXPECT_EQ(tim().NumCol, 3);
  EXPECT_EQ(b.nz, 6);
  EXPECT_TRUE(tpi().PrimalSequential);
  EXPECT_TRUE(tpi().DualSequential);
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(talvex::u2icol(t, k), k);
    EXPECT_EQ(talvex::u2irow(t, k), k);
    EXPECT_EQ(talvex::i2ucol(t, 3 + k), 3 + k);
    EXPECT_EQ(std::string(talvex::rowtype(t, k)), "Internal");
  }
  talvex::u2i_rim(t);
  EXPECT_TRUE(no_syserr());
  EXPECT_EQ(tim_f().XSol(1), 7.0);
  EXPECT_EQ(tim_f().XSol(2), -1.0);
  EXPECT_EQ(tim_f().Xmin(1), -10.0);
}

}  // namespace

namespace {

// An integer field of width w.
std::string field(int64_t v, int w) {
  std::string s = std::to_string(v);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}
// The opening of a block line of a listing over positions a..b.
std::string head(const std::string& name, int a, int b) {
  return name + "(" + field(a, 7) + "-" + field(b, 7) + ") ";
}
std::string ints(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s += field(x, 8);
  return s;
}
// The lines that open with `name(`.
std::vector<std::string> listed(const std::vector<std::string>& lines,
                                const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(name + "(", 0) == 0) out.push_back(l);
  return out;
}

// The listings of the build under LOSETP: the orders at 2, the rim at 2,
// the Jacobian at 3, each with the values the build left.
TEST_F(BuildTest, SetupTraceListsOrdersRimAndJacobianByLevel) {
  UserModel u = acceptance_model();
  u.basc = {2, 0, 3, 1, 2, 4};
  load(u);
  identity_orders(3, 3);
  const std::vector<std::string> names = {
      "TPI%Order2Col", "TPI%Col2Order", "TPI%Order2Row", "TPI%Row2Order",
      "TIM%Xmin",      "TIM%XSol",      "TIM%Xmax",      "TIM%Basc",
      "TIM%Gres",      "TIM%Stcl",      "TIM%Rnum",      "TIM%Cnum",
      "TIM%Jact",      "TIM%Jace"};
  for (int32_t level : {1, 2, 3}) {
    SCOPED_TRACE("LOSETP " + std::to_string(level));
    tmi().LOSETP = level;
    forget_lines();
    tim().Model_Type = 3;
    tpi().UpdateByCol = 0;
    talvex::u2i_size(tmi());
    talvex::u2i_rim(tmi());
    talvex::u2i_body(tmi());
    ASSERT_TRUE(no_syserr());
    const std::vector<std::string> got = lines();
    for (size_t k = 0; k < names.size(); ++k) {
      const bool want = k < 9 ? level >= 2 : level >= 3;
      EXPECT_EQ(!listed(got, names[k]).empty(), want) << names[k];
    }
    if (level < 3) continue;
    const std::string id = ints({1, 2, 3});
    EXPECT_EQ(listed(got, "TPI%Order2Col")[0], head("TPI%Order2Col", 1, 3) + id);
    EXPECT_EQ(listed(got, "TPI%Row2Order")[0], head("TPI%Row2Order", 1, 3) + id);
    EXPECT_EQ(listed(got, "TIM%Basc")[0],
              head("TIM%Basc", 1, 6) + "Basic  Lower  Super  Upper  Basic  "
                                       "Unknwn");
    // Column order; within a column the order of the rows.
    EXPECT_EQ(listed(got, "TIM%Stcl")[0], head("TIM%Stcl", 1, 4) +
                                              ints({1, 2, 4, 6}));
    EXPECT_EQ(listed(got, "TIM%Rnum")[0], head("TIM%Rnum", 1, 5) +
                                              ints({2, 2, 3, 1, 3}));
    EXPECT_EQ(listed(got, "TIM%Cnum")[0], head("TIM%Cnum", 1, 5) +
                                              ints({1, 2, 2, 3, 3}));
    EXPECT_EQ(listed(got, "TIM%Jact")[0],
              head("TIM%Jact", 1, 5) + "NonLin Incr   NimpFr Linear Linear");
    // The headings come before their listings.
    const auto at = [&](const std::string& prefix) {
      for (size_t k = 0; k < got.size(); ++k)
        if (got[k].find(prefix) != std::string::npos) return k;
      return got.size();
    };
    EXPECT_LT(at("The row and column mappings"), at("TPI%Order2Col("));
    EXPECT_LT(at("U2I_Rim: The final bounds"), at("TIM%Xmin("));
    EXPECT_LT(at("In U2i_Body: The Jacobian"), at("TIM%Stcl("));
  }
}

}  // namespace
