// The option-file reader: the grammar of one line, its echo, its error
// reports, and files that end early, hold odd bytes or cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "options_fixture.h"
#include "utilities/output.h"

namespace {

using opttest::has_line_containing;
using opttest::OptionRoot;

// Tail shared by the rejection reports below. Its absence from the documentation shows that no
// line was rejected, whatever the reason would have been.
constexpr const char* kIgnored = "The line is ignored.";
// Start of an assignment's echo, cut before the line number, so a search for it finds an echo from
// any line of the file.
constexpr const char* kCellStart = "  ***  Line";

// Current value of an option by name, as a double.
double value_of(talvex::Talvex_Model_Info& tmi, const char* name) {
  const talvex::Option_info* e = talvex::find_option(*tmi.TCI, name);
  EXPECT_NE(e, nullptr) << name;
  // EXPECT_NE does not leave the function, so this return keeps the null entry from being
  // dereferenced. NaN equals nothing, so the caller's comparison fails as well.
  if (e == nullptr) return std::nan("");
  // The type tells which pointer of the entry to read: 1 is real, 2 is integer, and the rest are
  // read as logical. A logical becomes 1 or 0, which is how the tables write their expected
  // values.
  switch (e->type) {
    case 1:
      return *e->real_var;
    case 2:
      return *e->int_var;
    default:
      return *e->log_var;
  }
}

// One row of the grammar table. For a rejected line the expected value is the option's default,
// for instance 10000 for LFITER. Where an accepted value equals the default, as with 1e-7 for
// RTREDG, only the echo shows that the line was applied.
struct LineCase {
  const char* label;
  // A std::string, so that rows can build long texts from repeated characters.
  std::string text;    // the whole file
  const char* option;  // option inspected afterwards
  double expected;     // its value afterwards
  const char* cell;    // the echo of the assignment; "" when none
  const char* report;  // the error report; "" when none
};

// googletest finds this overload through the namespace of its argument and prints the label in
// failure messages. Without it the struct would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class OptionFileLine : public ::testing::TestWithParam<LineCase> {};

// Each row runs on a fresh root, so the options start at their defaults and the documentation
// holds only what this one text produced. The value, the echo and the report are checked
// separately, since a line could be stored correctly and still be echoed wrongly.
TEST_P(OptionFileLine, AppliesEchoesOrReportsTheLine) {
  const LineCase& c = GetParam();
  OptionRoot root;
  root.read(c.text);
  talvex::Talvex_Model_Info& tmi = root.tmi();
  // This holds for the rejected rows too: a bad line costs only itself and does not stop the run.
  EXPECT_EQ(tmi.StopLevel, 0);
  // The comparison is exact, so the reader must arrive at the same double as the literal in the
  // table.
  EXPECT_EQ(value_of(tmi, c.option), c.expected);

  const std::vector<std::string> doc = root.doc();
  if (*c.cell != '\0') {
    // The substring check comes first because it prints the whole documentation on failure. The
    // search after it demands equality with a full line, so extra text around the echo fails.
    EXPECT_TRUE(has_line_containing(doc, c.cell))
        << testing::PrintToString(doc);
    // The echo of the assignment is a documentation line of its own.
    EXPECT_NE(std::find(doc.begin(), doc.end(), std::string(c.cell)),
              doc.end());
  } else {
    EXPECT_FALSE(has_line_containing(doc, kCellStart));
  }
  if (*c.report != '\0') {
    EXPECT_TRUE(has_line_containing(doc, c.report))
        << testing::PrintToString(doc);
    // A report goes to the documentation and to the status output but stays off the screen, so all
    // three are checked.
    EXPECT_TRUE(has_line_containing(root.status(), c.report));
    EXPECT_FALSE(has_line_containing(root.screen(), c.report));
  } else {
    EXPECT_FALSE(has_line_containing(doc, kIgnored))
        << testing::PrintToString(doc);
  }
}

// Rows to keep in mind when changing the reader: integers pass through single precision, so
// 16777217 becomes 16777216, and halves round away from zero, so -2.5 becomes -3. Reals use their
// first sixteen characters, so the trailing zz after 0.50000000000000 does no harm. Eighty
// characters of a line are read: LFITER and 74 blanks fill them, and the 500 behind is lost.
// Twenty tabs leave room for just the L before column 132.
const LineCase kLineCases[] = {
    {"EqualsSign", "lfiter=500\n", "LFITER", 500,
     "  ***  Line    1  (SET)     LFITER =          500", ""},
    {"Blank", "LFITER 500\n", "LFITER", 500,
     "  ***  Line    1  (SET)     LFITER =          500", ""},
    {"SetWithColon", "set LFITER : 500\n", "LFITER", 500,
     "  ***  Line    1  SET       LFITER =          500", ""},
    {"TrailingComment", "LFITER 500 ! limit\n", "LFITER", 500,
     "  ***  Line    1  (SET)     LFITER =          500", ""},
    {"HashComment", "LFITER 500#600\n", "LFITER", 500,
     "  ***  Line    1  (SET)     LFITER =          500", ""},
    {"Separators", "LFITER,;:=500;\n", "LFITER", 500,
     "  ***  Line    1  (SET)     LFITER =          500", ""},
    {"Tabs", "\tLFITER\t500\n", "LFITER", 500,
     "  ***  Line    1  (SET)     LFITER =          500", ""},
    {"AliasEchoedAsWritten", "lim_iteration 70\n", "LFITER", 70,
     "  ***  Line    1  (SET)     LIM_ITERATION =           70", ""},
    {"StarComment", "* LFITER 500\n", "LFITER", 10000, "", ""},
    {"BlankThenStar", " * LFITER 500\n", "LFITER", 10000, "",
     "** Unknown Option \"*\". The line is ignored."},
    {"SetWithoutValue", "SET LFITER\n", "LFITER", 10000, "",
     "** The option definition must have exactly 2 parameters. The line is "
     "ignored."},
    {"TwoValues", "LFITER 500 600\n", "LFITER", 10000, "",
     "** The option definition must have exactly 2 parameters. The line is "
     "ignored."},
    {"ElevenWords", "SET LFITER 5 a b c d e f g h\n", "LFITER", 10000, "",
     "** The option definition must have exactly 2 parameters. The line is "
     "ignored."},
    {"UnknownName", "nosuchoption 5\n", "LFITER", 10000, "",
     "** Unknown Option \"NOSUCHOPTION\". The line is ignored."},
    {"UnknownNameAfterSet", "SET lfite 5\n", "LFITER", 10000, "",
     "** Unknown Option \"LFITE\". The line is ignored."},
    {"NameCutToTwentyCharacters", "lfiterxxxxxxxxxxxxxxxxxxxx 5\n", "LFITER",
     10000, "",
     "** Unknown Option \"LFITERXXXXXXXXXXXXXX\". The line is "
     "ignored."},
    {"IntegerRoundsUp", "LFITER 1.6\n", "LFITER", 2,
     "  ***  Line    1  (SET)     LFITER =            2", ""},
    {"IntegerHalfAwayFromZero", "LFITER -2.5\n", "LFITER", -3,
     "  ***  Line    1  (SET)     LFITER =           -3", ""},
    {"IntegerHalfUp", "LFITER 2.5\n", "LFITER", 3,
     "  ***  Line    1  (SET)     LFITER =            3", ""},
    {"IntegerReadAsSingle", "LFITER 16777217\n", "LFITER", 16777216,
     "  ***  Line    1  (SET)     LFITER =     16777216", ""},
    {"IntegerExponent", "LFITER 1e3\n", "LFITER", 1000,
     "  ***  Line    1  (SET)     LFITER =         1000", ""},
    {"IntegerBeyondFourBytes", "LFITER 3e9\n", "LFITER", 10000, "",
     "** Illegal value for LFITER: \"3E9\". The line is ignored."},
    {"IntegerBeyondFourBytesNamesTheOptionAsWritten",
     "set lim_iteration 1e12\n", "LFITER", 10000, "",
     "** Illegal value for LIM_ITERATION: \"1E12\". The line is ignored."},
    {"IntegerGarbage", "LFITER 12a\n", "LFITER", 10000, "",
     "** Illegal value: \"12A\". The line is ignored."},
    {"LoneSign", "LFITER -\n", "LFITER", 10000, "",
     "** Illegal value: \"-\". The line is ignored."},
    {"RealWithD", "RTREDG 1.0D-7\n", "RTREDG", 1e-7,
     "  ***  Line    1  (SET)     RTREDG =     1.0000000000E-07", ""},
    {"RealWithLowerE", "rtredg 1e-7\n", "RTREDG", 1e-7,
     "  ***  Line    1  (SET)     RTREDG =     1.0000000000E-07", ""},
    {"RealPlainRange", "RTREDG +.5\n", "RTREDG", 0.5,
     "  ***  Line    1  (SET)     RTREDG =     0.5000000000", ""},
    {"RealFirstSixteenCharacters", "RTREDG 0.12345678901234567\n", "RTREDG",
     0.12345678901234, "  ***  Line    1  (SET)     RTREDG =     0.1234567890",
     ""},
    {"RealTailBeyondSixteenIgnored", "RTREDG 0.50000000000000zz\n", "RTREDG",
     0.5, "  ***  Line    1  (SET)     RTREDG =     0.5000000000", ""},
    {"RealTwoPoints", "RTREDG 1.2.3\n", "RTREDG", 1e-7, "",
     "** Illegal value: \"1.2.3\". The line is ignored."},
    {"RealEmptyExponent", "RTREDG 1e\n", "RTREDG", 1e-7, "",
     "** Illegal value: \"1E\". The line is ignored."},
    {"RealOverflow", "RTREDG 1e999\n", "RTREDG", 1e-7, "",
     "** Illegal value: \"1E999\". The line is ignored."},
    {"LogicalOn", "LSSQRS on\n", "LSSQRS", 1,
     "  ***  Line    1  (SET)     LSSQRS = TRUE", ""},
    {"LogicalT", "flg_square t\n", "LSSQRS", 1,
     "  ***  Line    1  (SET)     FLG_SQUARE = TRUE", ""},
    {"LogicalFalse", "DOHESS False\n", "DOHESS", 0,
     "  ***  Line    1  (SET)     DOHESS = FALSE", ""},
    {"LogicalYesIsAName", "LSSQRS yes\n", "LSSQRS", 0, "",
     "** Unknown Option \"YES\". The line is ignored."},
    {"LogicalOneIsTrue", "LSSQRS 1\n", "LSSQRS", 1,
     "  ***  Line    1  (SET)     LSSQRS = TRUE", ""},
    {"LogicalZeroIsFalse", "DOHESS 0\n", "DOHESS", 0,
     "  ***  Line    1  (SET)     DOHESS = FALSE", ""},
    {"LogicalOtherNumberIsIllegal", "LSSQRS 2\n", "LSSQRS", 0, "",
     "** Illegal value for LSSQRS: \"2\". The line is ignored."},
    {"LogicalSignedNumberIsIllegal", "DOHESS -1\n", "DOHESS", 1, "",
     "** Illegal value for DOHESS: \"-1\". The line is ignored."},
    {"LogicalCopiesLogical", "LSSQRS DOHESS\n", "LSSQRS", 1,
     "  ***  Line    1  (SET)     LSSQRS = TRUE", ""},
    {"RealCopiesReal", "RTREDI 0.5\nRTREDG rtredi\n", "RTREDG", 0.5,
     "  ***  Line    2  (SET)     RTREDG =     0.5000000000", ""},
    {"RealFromIntegerName", "RTREDG LFITER\n", "RTREDG", 1e-7, "",
     "** Types for left and right hand sides do not match. The line is "
     "ignored."},
    {"IntegerFromUnknownName", "LFITER many\n", "LFITER", 10000, "",
     "** Unknown Option \"MANY\". The line is ignored."},
    {"LineNumbersCountEveryLine", "* one\n\n   \nLFITER 7\n", "LFITER", 7,
     "  ***  Line    4  (SET)     LFITER =            7", ""},
    {"TabsCannotPassColumn132", std::string(20, '\t') + "LFITER 5\n", "LFITER",
     10000, "", "** Unknown Option \"L\". The line is ignored."},
    {"OnlyEightyCharactersRead", "LFITER" + std::string(74, ' ') + "500\n",
     "LFITER", 10000, "",
     "** The option definition must have exactly 2 parameters. The line is "
     "ignored."},
};

// googletest needs a unique name for each row, made of letters, digits and underscores, from the
// generator passed last.
INSTANTIATE_TEST_SUITE_P(Lines, OptionFileLine, ::testing::ValuesIn(kLineCases),
                         opttest::ByLabel());

TEST(OptionFile, EveryLineIsEchoedToTheScreenWithItsNumber) {
  OptionRoot root;
  // The screen shows the line as written, trailing comment included, after a number five columns
  // wide and two blanks. The ten blanks expected before LFITER are those two plus the eight of the
  // first tab.
  root.read("* comment\n\tLFITER\t500 ! c\n");
  const std::vector<std::string> screen = root.screen();
  EXPECT_TRUE(has_line_containing(screen, "    1  * comment"));
  // The tab expands to column 9, the second to column 17.
  EXPECT_TRUE(has_line_containing(screen, "    2          LFITER  500 ! c"))
      << testing::PrintToString(screen);
  EXPECT_FALSE(has_line_containing(screen, kCellStart));
}

// Two options serve as probes for how far the reading got. Their defaults are 10000 and 5, so an
// expected value equal to the default means that the line setting it was not applied.
struct FileCase {
  const char* label;
  std::string text;
  int lfiter;  // LFITER afterwards
  int lfscal;  // LFSCAL afterwards
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

class OptionFileEnd : public ::testing::TestWithParam<FileCase> {};

TEST_P(OptionFileEnd, ReadsSafelyToTheEnd) {
  const FileCase& c = GetParam();
  OptionRoot root;
  root.read(c.text);
  EXPECT_EQ(root.tmi().LFITER, c.lfiter);
  EXPECT_EQ(root.tmi().LFSCAL, c.lfscal);
  EXPECT_EQ(root.tmi().StopLevel, 0);
}

// The texts with a NUL pass their length, 29 or 30, because a string built from a bare literal
// would stop at the NUL. In the long line, LFSCAL 9 starts at column 311, past what is read, and
// must be skipped rather than taken as a new line. A carriage return counts as part of the value,
// so 500 followed by one is illegal.
const FileCase kFileCases[] = {
    {"Empty", "", 10000, 5},
    {"NoFinalNewline", "LFSCAL 7\nLFITER 500", 500, 7},
    {"NulEndsTheFileAfterTheLine",
     std::string("LFITER 500\0LFSCAL 7\nLFSCAL 8\n", 29), 500, 5},
    {"NulAtLineStartEndsTheFile",
     std::string("LFITER 500\n\0LFSCAL 7\nLFSCAL 8\n", 30), 500, 5},
    {"LongLineRestSkipped",
     "LFITER 500" + std::string(300, ' ') + "LFSCAL 9" +
         std::string(5000, 'x') + "\nLFSCAL 7\n",
     500, 7},
    {"CarriageReturnsAndBinaryBytes",
     std::string("\x01\x02\xff\xfe LFITER\r\n\x7f\x80\x90 = 5\n\x1b[2J\n") +
         "LFSCAL 7\n",
     10000, 7},
    {"CrLfValueIsIllegal", "LFITER 500\r\nLFSCAL 7\n", 10000, 7},
};

INSTANTIATE_TEST_SUITE_P(Files, OptionFileEnd, ::testing::ValuesIn(kFileCases),
                         opttest::ByLabel());

TEST(OptionFile, RandomBytesAreReadWithoutHarm) {
  std::string bytes;
  unsigned x = 12345;
  for (int k = 0; k < 20000; ++k) {
    // A fixed seed gives the same bytes on every run, and unsigned arithmetic wraps by definition.
    // Bits 16 to 23 are used because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    const char c = static_cast<char>((x >> 16) & 0xff);
    // A NUL would end the file early and the closing assignment would never be reached.
    bytes.push_back(c == '\0' ? 'z' : c);
  }
  OptionRoot root;
  // The newline in front closes the last random line, so the assignment stands alone. LFSCAL at 7
  // then proves that the reader got through all the bytes.
  root.read(bytes + "\nLFSCAL 7\n");
  EXPECT_EQ(root.tmi().LFSCAL, 7);
  EXPECT_EQ(root.tmi().StopLevel, 0);
}

TEST(OptionFile, UnreadableFileEndsTheReadingQuietly) {
  // A directory opens for reading but every read fails.
  std::FILE* dir = std::fopen("/", "r");
  // Some platforms refuse to open a directory; the skip leaves the test before the null handle is
  // used.
  if (dir == nullptr) GTEST_SKIP() << "directories cannot be opened here";
  OptionRoot root;
  talvex::readoptions(root.tmi(), dir);
  std::fclose(dir);
  EXPECT_EQ(root.tmi().StopLevel, 0);
  EXPECT_TRUE(root.log().messages.empty());
}

TEST(OptionFile, NothingIsReadWhenTheStopLevelIsRaised) {
  OptionRoot root;
  root.tmi().StopLevel = 98;
  opttest::TextFile f("LFITER 500\n");
  talvex::readoptions(root.tmi(), f.get());
  // The position is still 0, so not even one byte was consumed before the stop level was looked
  // at.
  EXPECT_EQ(std::ftell(f.get()), 0);
  EXPECT_EQ(root.tmi().LFITER, 10000);
  EXPECT_TRUE(root.log().messages.empty());
}

TEST(OptionFile, FailingMessageCallbackEndsTheReading) {
  OptionRoot root;
  // The first message callback returns 7. That code lands in Usrerr, and the reading ends before
  // the first assignment is stored, with no second message sent.
  root.log().message_results = {7};
  root.read("LFITER 500\nLFSCAL 7\n");
  EXPECT_EQ(root.tmi().StopLevel, 100);
  EXPECT_EQ(root.tmi().Usrerr, 7);
  EXPECT_EQ(root.tmi().LFITER, 10000);
  EXPECT_EQ(root.tmi().LFSCAL, 5);
  EXPECT_EQ(root.log().messages.size(), 1u);
}

TEST(OptionFile, BadEntryTypeIsAFatalInternalError) {
  OptionRoot root;
  talvex::Talvex_Model_Info& tmi = root.tmi();
  // The damage is done to this root's own option table, before reading. Type 7 matches none of the
  // handled types, and unlike a bad line this stops the reading, so LFSCAL on the second line
  // keeps its default.
  for (int k = 0; k < tmi.TCI->NumEntries; ++k)
    if (talvex::option_name(tmi.TCI->entries[k]) == "LFITER")
      tmi.TCI->entries[k].type = 7;
  root.read("LFITER 500\nLFSCAL 7\n");
  EXPECT_TRUE(has_line_containing(
      root.doc(),
      "** Systems Error ** Unrecognized CellType = 7 in DecodeCell"));
  EXPECT_EQ(tmi.Syserr, 200);
  EXPECT_GE(tmi.StopLevel, 99);
  EXPECT_EQ(tmi.LFSCAL, 5);
}

TEST(PrintCell, ShowsRealsInTwentyColumnsWithTenDigits) {
  struct Case {
    double v;
    const char* field;
  };
  const Case cases[] = {
      {0.0, "     0.000000000"},          {1.0, "     1.000000000"},
      {-0.25, "   -0.2500000000"},        {123456.0, "     123456.0000"},
      {1e15, "    1.0000000000E+15"},     {-3e-5, "   -3.0000000000E-05"},
      {9999999999.0, "     9999999999."},
  };
  for (const Case& c : cases) {
    OptionRoot root;
    talvex::printcell(root.tmi(), 12, "SET", "RTBOX", 0, c.v, 0, 1);
    talvex::tvnout(root.tmi());
    const std::vector<std::string> doc = root.doc();
    // An ASSERT, because the indexing below needs both lines; a failure ends the test and skips
    // the remaining cases.
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0], " ");
    EXPECT_EQ(doc[1],
              std::string("  ***  Line   12  SET       RTBOX = ") + c.field)
        << c.v;
  }
}

TEST(PrintCell, UnknownTypeIsInternalError9874) {
  OptionRoot root;
  // Type 4 is reported under the name PrintCell, which tells it apart from the reader's DecodeCell
  // error, and no echo is written.
  talvex::printcell(root.tmi(), 1, "SET", "X", 0, 0.0, 0, 4);
  EXPECT_TRUE(has_line_containing(
      root.doc(),
      "** Systems Error ** Unrecognized CellType = 4 in PrintCell"));
  EXPECT_EQ(root.tmi().Syserr, 200);
  EXPECT_FALSE(has_line_containing(root.doc(), kCellStart));
}

}  // namespace
