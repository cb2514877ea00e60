// Formats, edit descriptors and free-format lines.
#include "utilities/fmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "utilities/tmi.h"

namespace talvex {
namespace {

// Formatted output is checked by comparing complete strings, blanks and asterisks included. The
// table cases go through run(), which hands their items to fmt() and copies the resulting view
// into a string. The other tests build the same kind of text with the field methods of FmtText,
// write it into fixed-width lines and the WorkLine of a model record, push it past the capacity,
// and join items in free format. Apart from these two constants the tests share no state, so they
// can run in any order.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row of the format table. The label is printed when the row fails, and the items are held by
// value, so the table owns them while the loop runs.
struct FormatCase {
  const char* what;
  const char* format;
  std::vector<FmtArg> items;
  const char* expected;
};

// fmt() takes an initializer list; the cases keep their items in a vector.
std::string run(const char* format, const std::vector<FmtArg>& items) {
  // The length of a braced list is fixed at compile time, hence one call per item count. The
  // string is built in the same expression as fmt(), while the temporary text behind view() still
  // exists.
  switch (items.size()) {
    case 0:
      return std::string(fmt(format, {}).view());
    case 1:
      return std::string(fmt(format, {items[0]}).view());
    case 2:
      return std::string(fmt(format, {items[0], items[1]}).view());
    case 3:
      return std::string(fmt(format, {items[0], items[1], items[2]}).view());
    case 4:
      return std::string(
          fmt(format, {items[0], items[1], items[2], items[3]}).view());
    case 5:
      return std::string(
          fmt(format, {items[0], items[1], items[2], items[3], items[4]})
              .view());
    // Exactly six items are passed here, so a longer case needs a branch of its own.
    default:
      return std::string(fmt(format, {items[0], items[1], items[2], items[3],
                                      items[4], items[5]})
                             .view());
  }
}

// Values are set to the right of their field, and one that needs too many columns turns the field
// into asterisks: -10 takes three columns, so I2 gives two asterisks. The zero before the point is
// given up first: 0.5 in F4.3 becomes .500.
TEST(Fmt, FormatsWriteEachDescriptorExactly) {
  // A scale factor moves digits across the point and corrects the exponent: 1234.56 is 0.1235E+04
  // in E12.4, 1.2346E+03 after 1P and 12.346E+02 after 2P. On F it multiplies the value, so 1.5
  // prints as 15.00 after 1P. G picks its form after rounding to d digits: 0.099996 becomes 0.1000
  // and stays fixed, while 9999.6 would need five digits before the point and goes to 9.9996E+03.
  // The fixed form leaves four blanks where the exponent would be.
  const std::vector<FormatCase> cases = {
      // texts
      {"quoted text", "('Hello, world')", {}, "Hello, world"},
      {"doubled quote", "('it''s')", {}, "it's"},
      {"double quotes", "(\"a\",I2)", {7}, "a 7"},
      {"A unchanged", "(A)", {"abc"}, "abc"},
      {"Aw pads on the left", "(A5)", {"abc"}, "  abc"},
      {"Aw keeps the first w", "(A2)", {"abc"}, "ab"},
      // integers
      {"Iw", "(I5)", {42}, "   42"},
      {"Iw negative", "(I5)", {-42}, "  -42"},
      {"Iw exact width", "(I3)", {-42}, "-42"},
      {"Iw overflow", "(I5)", {123456}, "*****"},
      {"Iw minus sign overflows", "(I2)", {-10}, "**"},
      {"Iw 8-byte",
       "(I20)",
       {int64_t{-9007199254740993}},
       "   -9007199254740993"},
      // fixed point
      {"format with text",
       "(' Memory: Max used =',f10.2,' Mbytes')",
       {1234.5678},
       " Memory: Max used =   1234.57 Mbytes"},
      {"Fw.d negative", "(F8.3)", {-0.5}, "  -0.500"},
      {"Fw.d drops the optional zero", "(F4.3)", {0.5}, ".500"},
      {"Fw.d negative without zero", "(F5.3)", {-0.5}, "-.500"},
      {"Fw.d rounds", "(F6.2)", {2.675e0 + 0.001}, "  2.68"},
      {"Fw.0", "(F5.0)", {123.4}, " 123."},
      {"Fw.d overflow", "(F3.1)", {100.0}, "***"},
      {"Fw.d one million", "(F10.3)", {1.0e6}, "**********"},
      {"Fw.d NaN", "(F8.2)", {kNaN}, "     NaN"},
      {"Fw.d minus infinity", "(F8.2)", {-kInf}, "    -Inf"},
      {"Fw.d infinity wide", "(F10.2)", {kInf}, "  Infinity"},
      {"Fw.d infinity too narrow", "(F2.0)", {kInf}, "**"},
      // exponent form
      {"Ew.d", "(E12.4)", {1234.56}, "  0.1235E+04"},
      {"Ew.d negative", "(E11.4)", {-1234.56}, "-0.1235E+04"},
      {"Ew.d drops the zero", "(E10.4)", {-1234.56}, "-.1235E+04"},
      {"Ew.d zero", "(E12.4)", {0.0}, "  0.0000E+00"},
      {"Ew.d overflow", "(E8.4)", {1234.56}, "********"},
      {"Ew.d NaN", "(E10.3)", {kNaN}, "       NaN"},
      {"Ew.d minus infinity wide", "(1P,E9.2)", {-kInf}, "-Infinity"},
      {"Ew.d infinity too narrow", "(E2.0)", {kInf}, "**"},
      {"1P,Ew.d", "(1P,E12.4)", {1234.56}, "  1.2346E+03"},
      {"1PEw.d without comma", "(1PE12.4)", {-0.000123456}, " -1.2346E-04"},
      {"2P,Ew.d", "(2P,E12.4)", {1234.56}, "  12.346E+02"},
      {"-1P,Ew.d", "(-1P,E12.4)", {1234.56}, "  0.0123E+05"},
      {"1P,Ew.d zero", "(1P,E12.4)", {0.0}, "  0.0000E+00"},
      {"three-digit exponent", "(1P,E12.4)", {1.5e-200}, "  1.5000-200"},
      {"three-digit positive exponent",
       "(1P,E12.4)",
       {1.0e100},
       "  1.0000+100"},
      {"three-digit exponent, no 1P", "(E10.3)", {1.0e100}, " 0.100+101"},
      {"exponent 99 keeps the letter", "(1P,E10.2)", {1.0e99}, "  1.00E+99"},
      {"scale factor switched off",
       "(1P,E10.2,0P,F6.2)",
       {12.5, 1.25},
       "  1.25E+01  1.25"},
      {"1P scales F", "(1P,F8.2)", {1.5}, "   15.00"},
      {"-1P scales F", "(-1P,F8.2)", {15.0}, "    1.50"},
      // general form: both sides of the switch to the exponent form
      {"G fixed", "(1P,G12.4)", {0.5}, "  0.5000    "},
      {"G fixed at 0.1", "(1P,G12.4)", {0.1}, "  0.1000    "},
      {"G rounds up into fixed", "(1P,G12.4)", {0.099996}, "  0.1000    "},
      {"G below 0.1", "(1P,G12.4)", {0.09}, "  9.0000E-02"},
      {"G largest fixed", "(1P,G12.4)", {9999.4}, "   9999.    "},
      {"G rounds up out of fixed", "(1P,G12.4)", {9999.6}, "  9.9996E+03"},
      {"G at 10**d", "(1P,G12.4)", {12345.0}, "  1.2345E+04"},
      {"G zero", "(1P,G12.4)", {0.0}, "   0.000    "},
      {"G negative fixed", "(1P,G12.4)", {-2.5}, "  -2.500    "},
      {"G without 1P", "(G12.4)", {12346.0}, "  0.1235E+05"},
      {"G overflow", "(1P,G8.4)", {12345.0}, "********"},
      {"G infinity", "(1P,G12.4)", {kInf}, "    Infinity"},
      {"G fixed overflow", "(1P,G6.4)", {-2.5}, "******"},
      {"G with an integer", "(G5.2)", {42}, "   42"},
      {"G with a logical", "(G3.1)", {true}, "  T"},
      // logicals, hexadecimal, blanks
      {"Lw true", "(L3)", {true}, "  T"},
      {"Lw false", "(L2)", {false}, " F"},
      {"Lw with an integer word", "(L2)", {1}, " T"},
      {"Zw", "(Z10)", {255}, "        FF"},
      {"Zw 4-byte negative", "(Z8)", {-1}, "FFFFFFFF"},
      {"Zw 8-byte negative", "(Z16)", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"Zw real", "(Z17)", {1.0}, " 3FF0000000000000"},
      {"Zw overflow", "(Z4)", {0x12345}, "****"},
      {"nX", "('a',3X,'b')", {}, "a   b"},
      // repeat counts, groups, the end of the items
      {"repeated descriptor", "(3I3)", {1, 2, 3}, "  1  2  3"},
      {"repeated group",
       "(A,2(1X,I2,':',I3))",
       {"v", 1, 10, 2, 20},
       "v  1: 10  2: 20"},
      {"nested groups", "(2(A,2(I1)))", {"a", 1, 2, "b", 3, 4}, "a12b34"},
      {"ends at a descriptor without item",
       "(A,10(1X,I7,':',I8))",
       {"v", 1, 2, 3},
       "v       1:       2       3:"},
      {"colon ends without items",
       "(A,':',15(' (',i2,':',i2,')':))",
       {"x", 1, 2},
       "x: ( 1: 2)"},
      {"items left over are not written", "(I2)", {1, 2}, " 1"},
      {"wrong kind gives asterisks", "(I5,F4.1)", {1.5, 2}, "*********"},
      {"upper and lower case",
       "(i3,F5.1,e9.2)",
       {7, 2.5, 250.0},
       "  7  2.5 0.25E+03"},
  };
  for (const FormatCase& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the label tells which row it was.
    EXPECT_EQ(run(c.format, c.items), c.expected) << c.what;
  }
}

TEST(Fmt, FieldBuilderMatchesTheFormat) {
  FmtText t;
  // The scale factor is the last argument of e() and g(). In the format below, 1P stays in force
  // from E10.3 on to G10.3, so both calls pass 1. It follows F5.2 there because it would turn 2.5
  // into 25.00.
  t.text("x=")
      .i(5, 3)
      .x(1)
      .f(2.5, 5, 2)
      .e(2.5, 10, 3, 1)
      .g(0.25, 10, 3, 1)
      .l(true, 2)
      .z(255, 3)
      .a("ab", 3);
  EXPECT_EQ(std::string(t.view()),
            std::string(fmt("('x=',I3,1X,F5.2,1P,E10.3,G10.3,L2,Z3,A3)",
                            {5, 2.5, 2.5, 0.25, true, 255, "ab"})
                            .view()));
  // The literal keeps both ways of writing from being wrong together. Five blanks precede T: four
  // end the G field and one pads L2.
  EXPECT_EQ(std::string(t.view()), "x=  5  2.50 2.500E+00 0.250     T FF ab");
}

TEST(Fmt, LineIsPaddedAndCutAtItsWidth) {
  char line[10];
  fmt_line(line, 10, "(A)", {"abc"});
  // The line has no terminating zero, so the comparison passes its length.
  EXPECT_EQ(std::string(line, 10), "abc       ");
  fmt_line(line, 10, "(A)", {"abcdefghijklmnop"});
  EXPECT_EQ(std::string(line, 10), "abcdefghij");

  Talvex_Model_Info tmi;
  fmt_work(tmi,
           "('Encountered NaN. Absolute pivot tolerance increased to',"
           "1p,e12.4)",
           {1e-9});
  const std::string text =
      "Encountered NaN. Absolute pivot tolerance increased to  1.0000E-09";
  // Comparing the full width shows that the blanks reach the last column. Two blanks follow "to"
  // because 1.0000E-09 takes ten of the twelve columns.
  EXPECT_EQ(std::string(tmi.WorkLine, kLineWidth),
            text + std::string(kLineWidth - text.size(), ' '));
}

TEST(Fmt, TextBeyondTheCapacityIsCut) {
  const std::string long_text(FmtText::kCapacity + 100, 'x');
  FmtText t = fmt("(A,I3)", {std::string_view(long_text), 5});
  // The A field has used up the room, so I3 adds nothing.
  EXPECT_EQ(t.size(), FmtText::kCapacity);
  FmtText wide;
  // A single field wider than the buffer is cut too, not just a sum of fields.
  wide.i(1, FmtText::kCapacity + 40);
  EXPECT_EQ(wide.size(), FmtText::kCapacity);
}

TEST(Fmt, FreeFormatSeparatesItemsAndJoinsTexts) {
  struct Case {
    const char* what;
    std::string got;
    const char* expected;
  };
  // A line opens with one blank, and neighbouring texts join without a gap. Other items get a
  // separating blank before their own width: 100000 takes one blank plus eleven columns after
  // "Len=".
  const Case cases[] = {
      {"texts joined", std::string(free_fmt({"a", "b"}).view()), " ab"},
      {"4-byte integer in 11 columns",
       std::string(free_fmt({"Len=", 100000, " TotWork=", 5}).view()),
       " Len=      100000  TotWork=           5"},
      {"8-byte integer in 20 columns",
       std::string(free_fmt({"n=", int64_t{7}}).view()),
       " n=                    7"},
      {"logicals", std::string(free_fmt({"x", true, false}).view()), " x T F"},
      {"real", std::string(free_fmt({"v=", 1.5}).view()),
       " v=    1.500000000000000    "},
      {"no items", std::string(free_fmt({}).view()), " "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  Talvex_Model_Info tmi;
  free_work(tmi, {"MemoryMode=", "Needed  "});
  // One opening blank, eleven characters and eight more make twenty; the 21st is already padding.
  EXPECT_EQ(std::string(tmi.WorkLine, 21), " MemoryMode=Needed   ");
  EXPECT_EQ(tmi.WorkLine[kLineWidth - 1], ' ');
}

}  // namespace
}  // namespace talvex
