// Input errors name their place: a nonzero count that disagrees with the
// column starts is reported as the count, an element whose row is not a row
// of the model reaches ErrMsg with its column and position, and a NaN
// derivative at the start point with its row and column; a solve rejected
// at input ends with Status(13, 13) and return code 400.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"
#include "talvex.h"

namespace {

using tvtest::Cb;
using tvtest::HostSetting;
using tvtest::TestHost;

// The recorded ErrMsg text without its blank padding.
std::string places_text(const tvtest::ErrMsgCall& c) {
  std::string t = c.text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void places_expect_rejected(const TestHost& h, int rc) {
  EXPECT_EQ(rc, 400);
  ASSERT_EQ(h.statuses.size(), 1u);
  EXPECT_EQ(h.statuses[0].model_status, 13);
  EXPECT_EQ(h.statuses[0].solver_status, 13);
  EXPECT_TRUE(h.solutions.empty());
}

}  // namespace

// NumNz one above the entries the columns hold: the last column start is
// named, not the unset row number of the extra position.
TEST(InputPlacesApi, NonzeroCountBeyondTheColumnsIsReportedAsTheCount) {
  for (const HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(tvtest::small_nlp(s.base));
    TVIDEF_ObjCon(h.cv(), s.base + 1);
    TVIDEF_NumNz(h.cv(), 5);
    const int rc = h.solve();
    EXPECT_TRUE(tvtest::contains(
        h.screen, " ** Fatal Error **  Inconsistent Start of Column pointers"));
    const std::string last =
        "                    Last element must be number of nonzeros" +
        std::string(s.base == 1 ? "+1 = 6." : " = 5.");
    EXPECT_TRUE(tvtest::contains(h.doc, last)) << TestHost::joined(h.doc);
    EXPECT_TRUE(tvtest::contains(
        h.doc, "                    Was " + std::to_string(s.base + 4) + "."));
    EXPECT_FALSE(tvtest::contains(h.doc, "Illegal row number"));
    EXPECT_FALSE(tvtest::contains(h.doc, "Row number was not defined"));
    places_expect_rejected(h, rc);
  }
}

// A row index beyond the rows and one left unset: message 3055 or 3074 in
// the documentation lines, and an ErrMsg report with the element's column
// and position (row Base - 1: the element has no row of the model).
TEST(InputPlacesApi, BadRowNumberReachesErrMsgWithColumnAndPosition) {
  for (const HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    tvtest::Model m = tvtest::small_nlp(s.base);
    m.row_index[1] = s.base + 6;  // column 1, position 2 (1-based): row 7
    m.row_index[3] = s.base - 2;  // column 2, position 4: never set
    h.set_model(m);
    TVIDEF_ObjCon(h.cv(), s.base + 1);
    const int rc = h.solve();
    EXPECT_TRUE(tvtest::contains(
        h.doc, "                    Illegal row number (" +
                   std::to_string(s.base + 6) + ") in position " +
                   std::to_string(s.base + 1) + "."));
    EXPECT_TRUE(tvtest::contains(
        h.doc, "                    Row number was not defined in position " +
                   std::to_string(s.base + 3) + "."));
    ASSERT_EQ(h.errmsgs.size(), 2u);
    EXPECT_EQ(h.errmsgs[0].row, s.base - 1);
    EXPECT_EQ(h.errmsgs[0].col, s.base + 0);
    EXPECT_EQ(h.errmsgs[0].position, s.base + 1);
    EXPECT_EQ(places_text(h.errmsgs[0]),
              "Illegal row number = " + std::to_string(s.base + 6));
    EXPECT_EQ(h.errmsgs[1].row, s.base - 1);
    EXPECT_EQ(h.errmsgs[1].col, s.base + 1);
    EXPECT_EQ(h.errmsgs[1].position, s.base + 3);
    EXPECT_EQ(places_text(h.errmsgs[1]), "Row number was not defined.");
    places_expect_rejected(h, rc);
  }
}

// A NaN derivative at the start point stops the input with message 2016
// and names the element's row and column to ErrMsg.
TEST(InputPlacesApi, NanDerivativeAtStartNamesRowAndColumn) {
  for (const HostSetting& s : tvtest::kHostSettings) {
    SCOPED_TRACE(tvtest::describe(s));
    TestHost h(s.conv, s.base);
    h.set_model(tvtest::small_nlp(s.base));
    TVIDEF_ObjCon(h.cv(), s.base + 1);
    tvtest::enable_evaluation(h, false);
    h.eval.deriv_nan = {s.base + 1};  // the objective row's x1 element
    const int rc = h.solve();
    ASSERT_GE(h.errmsgs.size(), 1u);
    EXPECT_EQ(h.errmsgs[0].row, s.base + 1);
    EXPECT_EQ(h.errmsgs[0].col, s.base + 0);
    EXPECT_EQ(places_text(h.errmsgs[0]),
              "Jacobian element returned as very large or NaN");
    places_expect_rejected(h, rc);
  }
}
