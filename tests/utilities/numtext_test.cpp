// Number-to-text conversions of the numbered messages.
#include "utilities/numtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace talvex {
namespace {

// Covers three ways of placing a number in a fixed character field. int2char puts the digits first
// and blanks the rest, real2char writes stripped text and leaves the characters behind it alone,
// and real2charf right-justifies in w columns and blanks what follows. Most tests fill the field
// with a marker first, so that the treatment of unused characters can be checked as well as the
// digits.
TEST(NumText, Int2CharMovesTheDigitsToTheFront) {
  struct Case {
    int32_t value;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-3, "-3"},
      {1073741823, "1073741823"},
      {2147483647, "2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const Case& c : cases) {
    char text[12];
    std::fill(text, text + 12, 'x');
    int32_t length = -1;
    int2char(c.value, text, length, 12);
    const std::string expected = c.expected;
    EXPECT_EQ(length, static_cast<int32_t>(expected.size())) << c.value;
    EXPECT_EQ(std::string(text, 12),
              expected + std::string(12 - expected.size(), ' '))
        << c.value;
  }
}

// The width decides between text and asterisks. A three-digit exponent drops the E, so 1.0+300
// fits G8.1, but -1.0+300 needs 8 characters and fills a width of 6 with asterisks. In the last
// case 1.0e-5 with 15 decimals needs 21 characters: it would fit 25 columns but not the 20 that
// count.
TEST(NumText, Real2CharWritesOnePGeneralFormStripped) {
  struct Case {
    const char* what;
    double value;
    int32_t w, d;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"exponent form G8.1", 1.0e10, 8, 1, "1.0E+10"},
      {"negative limit G8.1", -1.0e10, 8, 1, "-1.0E+10"},
      {"fixed form G12.4", 0.5, 12, 4, "0.5000"},
      {"exponent form G12.4", 1.2345e-7, 12, 4, "1.2345E-07"},
      {"zero", 0.0, 12, 4, "0.000"},
      {"three-digit exponent", 1.0e300, 8, 1, "1.0+300"},
      {"too wide for the field", -1.0e300, 6, 1, "******"},
      {"G18.8", 1.5e-3, 18, 8, "1.50000000E-03"},
      {"G10.2 of the default limit", 1.0e15, 10, 2, "1.00E+15"},
      {"G16.6 fixed", 123.456, 16, 6, "123.456"},
      {"NaN", nan, 10, 2, "NaN"},
      {"w above 20 counts as 20", 1.0e-5, 25, 15, "********************"},
  };
  for (const Case& c : cases) {
    char text[20];
    std::fill(text, text + 20, '#');
    int32_t length = -1;
    real2char(c.value, text, c.w, c.d, length, 20);
    const std::string expected = c.expected;
    EXPECT_EQ(length, static_cast<int32_t>(expected.size())) << c.what;
    EXPECT_EQ(std::string(text, expected.size()), expected) << c.what;
    // The rest of the text is left as it was.
    EXPECT_EQ(std::string(text + expected.size(), 20 - expected.size()),
              std::string(20 - expected.size(), '#'))
        << c.what;
  }
}

// A width of zero or less comes back as the length, so -3 yields -3 and not 0.
TEST(NumText, Real2CharWithoutWidthCopiesNothing) {
  char text[20];
  std::fill(text, text + 20, '#');
  int32_t length = 99;
  real2char(1.5, text, 0, 2, length, 20);
  EXPECT_EQ(length, 0);
  real2char(1.5, text, -3, 2, length, 20);
  EXPECT_EQ(length, -3);
  EXPECT_EQ(std::string(text, 20), std::string(20, '#'));
}

// With three decimals 1.0e6 needs 11 characters, one more than its 10 columns, hence the
// asterisks.
TEST(NumText, Real2CharFRightJustifiesInWColumns) {
  struct Case {
    double value;
    int32_t w, d;
    const char* expected;  // all 20 characters
  };
  const Case cases[] = {
      {12.3456, 10, 3, "    12.346          "},
      {1.0e6, 10, 3, "**********          "},
      {50.0, 5, 1, " 50.0               "},
      {100.0, 5, 1, "100.0               "},
      {-0.25, 6, 2, " -0.25              "},
  };
  for (const Case& c : cases) {
    char text[20];
    std::fill(text, text + 20, '#');
    real2charf(c.value, text, c.w, c.d, 20);
    EXPECT_EQ(std::string(text, 20), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace talvex
