// The trace dumps of the value and derivative series at trace levels above
// 2: the row list, the point, the values, residuals and Jacobian, each in
// the shared dump layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "utilities/tmi.h"

namespace {

using evaltest::Fixture;
using evaltest::free_row;

// The documentation lines after the first line that contains `after`.
std::vector<std::string> following(const std::vector<std::string>& doc,
                                   const std::string& after, size_t count) {
  for (size_t k = 0; k < doc.size(); ++k) {
    if (doc[k].find(after) == std::string::npos) continue;
    std::vector<std::string> out;
    for (size_t j = k + 1; j < doc.size() && out.size() < count; ++j)
      if (!doc[j].empty()) out.push_back(doc[j]);
    return out;
  }
  return {};
}

TEST(EvalTrace, ValueSeriesDumpsListPointValuesAndResiduals) {
  Fixture fx(2,
             {free_row({{2, 1.0}}, {{1, 1.0}}, 1.0), free_row({{1, 3.0}}, {})},
             {2.0, 0.5});
  fx.tmi().LOCON3 = 3;
  fx.residual();
  talvex::tvnout(fx.tmi());
  EXPECT_EQ(
      following(fx.doc, "Residual_Usr called", 1),
      (std::vector<std::string>{"RowList(      1-      2)        1       2"}));
  const std::vector<std::string> point = following(
      fx.doc, "User variables passed to Residual_Usr, incl slacks:", 1);
  ASSERT_EQ(point.size(), 1u);
  EXPECT_EQ(point[0].rfind("TUM%Xusr(      1-      4)", 0), 0u);
  // The listed rows' values: row 1 is 4, row 2 has no nonlinear part.
  EXPECT_EQ(fx.doc.end() !=
                std::find(fx.doc.begin(), fx.doc.end(),
                          "TUM%Fval       1:  4.000000000000000000E+00       "
                          "2:  0.000000000000000000E+00"),
            true);
  // Residuals: 4 - 1 + 0.5 and 3 * 2.
  EXPECT_EQ(following(fx.doc, " Nonlinear terms + rhs + constant Jacobian", 1),
            (std::vector<std::string>{
                "TUM%Gres       1:  3.500000000000000000E+00       2:  "
                "6.000000000000000000E+00"}));
}

TEST(EvalTrace, DerivativeSeriesDumpsPointAndJacobian) {
  Fixture fx(2, {free_row({{2, 1.0}}, {{1, 1.0}})}, {2.0, 0.5});
  fx.tmi().LOCON4 = 3;
  fx.deriv();
  talvex::tvnout(fx.tmi());
  EXPECT_EQ(following(fx.doc, "User variables passed to FDEval_Deriv:", 1),
            (std::vector<std::string>{
                "TUM%Xusr(      1-      2)   2.000000000000000000E+00  "
                "5.000000000000000000E-01"}));
  const std::string jac =
      "TUM%RJac(      1-      2)   1.000000000000000000E+00  "
      "4.000000000000000000E+00";
  EXPECT_EQ(following(fx.doc, "The User Jacobian after calling derivatives", 1),
            (std::vector<std::string>{jac}));
  EXPECT_EQ(following(fx.doc, "The Unscaled User-Jacobian after updating", 1),
            (std::vector<std::string>{jac}));
}

}  // namespace
