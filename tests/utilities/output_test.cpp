// The output channel: counts and batches of the append routines, the
// hand-over to Message in both conventions, a failing Message, the buffer
// bound and the story decoration.
#include "utilities/output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../callbacks/host_log.h"
#include "utilities/tmi.h"

namespace {

using cbtest::HostLog;
using cbtest::Root;
using cbtest::set_work;
using talvex::kBufferLines;
using talvex::kLineWidth;

// Every test of the counts runs in the C and in the Fortran convention.
class OutputChannel : public ::testing::TestWithParam<int> {
 protected:
  // The parameter selects the calling convention of Message: 0 for C, 1 for Fortran.
  Root root{GetParam()};
  // Refers into root, like log below, so root has to stay the first member.
  talvex::Talvex_Model_Info& tmi = *root;
  HostLog& log = root.log;
};

INSTANTIATE_TEST_SUITE_P(BothConventions, OutputChannel,
                         ::testing::Values(0, 1), [](const auto& info) {
                           return info.param == 0 ? "C" : "Fortran";
                         });

TEST_P(OutputChannel, DocLinesGoOutInBatchesOfEighteen) {
  for (int k = 1; k <= 20; ++k) {
    set_work(tmi, "doc line " + std::to_string(k));
    talvex::tv2doc(tmi, 1);
  }
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].screen, 0);
  EXPECT_EQ(log.messages[0].doc, 18);
  EXPECT_EQ(log.messages[0].status, 0);
  EXPECT_EQ(log.messages[0].lines[0], "doc line 1");
  EXPECT_EQ(log.messages[0].lines[17], "doc line 18");
  EXPECT_EQ(tmi.DocCount, 2);
  EXPECT_EQ(std::string(tmi.Buffer[1], 11), "doc line 20");
}

// The count is checked after the whole frame has been appended, not after each line. The 17
// pending lines and the 3 of the frame leave as one batch of 20, so a frame is not torn across two
// Message calls.
TEST_P(OutputChannel, DocTypeFourBehindSeventeenLinesGoesOutAtOnce) {
  for (int k = 1; k <= 17; ++k) {
    set_work(tmi, "pending " + std::to_string(k));
    talvex::tv2doc1(tmi);
  }
  EXPECT_TRUE(log.messages.empty());
  set_work(tmi, "framed");
  talvex::tv2doc(tmi, 4);
  ASSERT_EQ(log.messages.size(), 1u);
  const HostLog::MessageCall& m = log.messages[0];
  EXPECT_EQ(m.doc, 20);
  EXPECT_EQ(m.screen, 0);
  EXPECT_EQ(m.lines[16], "pending 17");
  EXPECT_EQ(m.lines[17], " ");
  EXPECT_EQ(m.lines[18], "framed");
  EXPECT_EQ(m.lines[19], " ");
  EXPECT_EQ(tmi.DocCount, 0);
}

// Screen output does not wait for a full batch. The pending doc lines must leave before it, or the
// host would see the lines in a different order from the one in which they were written.
TEST_P(OutputChannel, ScreenLineHandsPendingDocLinesOverFirst) {
  set_work(tmi, "doc");
  talvex::tv2doc(tmi, 1);
  talvex::tv2doc(tmi, 1);
  set_work(tmi, "screen");
  talvex::tv2scr(tmi, 1);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0].screen, 0);
  EXPECT_EQ(log.messages[0].doc, 2);
  EXPECT_EQ(log.messages[1].screen, 1);
  EXPECT_EQ(log.messages[1].doc, 0);
  EXPECT_EQ(log.messages[1].status, 0);
  EXPECT_EQ(log.messages[1].lines, std::vector<std::string>{"screen"});
}

// The screen and doc counts cover the same two lines; they are not added together.
TEST_P(OutputChannel, ScreenAndDocTypeThreeEndsWithBlankLineOfLengthOne) {
  set_work(tmi, "both");
  talvex::tv2sdoc(tmi, 3);
  ASSERT_EQ(log.messages.size(), 1u);
  const HostLog::MessageCall& m = log.messages[0];
  EXPECT_EQ(m.screen, 2);
  EXPECT_EQ(m.doc, 2);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.lines, (std::vector<std::string>{"both", " "}));
  // The line lengths are compared only in the Fortran convention.
  if (GetParam() == 1) {
    EXPECT_EQ(m.lengths, (std::vector<int>{4, 1}));
  }
}

// Types 1 to 4 place the blank lines before, after or around the text. Types 0 and 5 append
// nothing and cause no Message call.
TEST_P(OutputChannel, EveryLineTypeFramesTheWorkLineAsDeclared) {
  struct Case {
    int type;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1, {"W"}},           {2, {" ", "W"}}, {3, {"W", " "}},
      {4, {" ", "W", " "}}, {0, {}},         {5, {}},
  };
  for (const Case& c : cases) {
    // The record and its log are shared by all cases, so earlier calls have to be dropped for
    // index 0 to mean the current case.
    log.messages.clear();
    set_work(tmi, "W");
    talvex::tv2scr(tmi, c.type);
    if (c.lines.empty()) {
      EXPECT_TRUE(log.messages.empty()) << "type " << c.type;
      continue;
    }
    ASSERT_EQ(log.messages.size(), 1u) << "type " << c.type;
    EXPECT_EQ(log.messages[0].lines, c.lines) << "type " << c.type;
    EXPECT_EQ(log.messages[0].screen, static_cast<int>(c.lines.size()));
  }
}

// With LSFLSH set, a single doc line leaves at once instead of waiting for a batch. A second call
// with all three counts at -1 follows it as the flush request, so each line costs two calls.
TEST_P(OutputChannel, FlushOptionSendsFlushRequestAfterEachLine) {
  tmi.LSFLSH = 1;
  set_work(tmi, "flushed");
  talvex::tv2doc(tmi, 1);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0].doc, 1);
  EXPECT_EQ(log.messages[1].screen, -1);
  EXPECT_EQ(log.messages[1].doc, -1);
  EXPECT_EQ(log.messages[1].status, -1);
  talvex::tv2doc(tmi, 1);
  EXPECT_EQ(log.messages.size(), 4u);
}

TEST_P(OutputChannel, FlushRequestResultReplacesThatOfTheLines) {
  tmi.LSFLSH = 1;
  // The results are handed out in call order: 4 answers the call with the lines, 0 the flush
  // request. The later 0 is what counts, so no stop is raised.
  log.message_results = {4, 0};
  set_work(tmi, "x");
  talvex::tv2doc(tmi, 1);
  EXPECT_EQ(tmi.StopLevel, 0);
  EXPECT_EQ(tmi.Usrerr, 0);
}

// The first nonzero result sets StopLevel to 100, and from then on the host is not called again by
// any append routine or by tvnout. The screen count is back at zero, so the failed line is not
// kept for another try.
TEST_P(OutputChannel, FailingMessageStopsAllFurtherOutput) {
  log.message_results = {7};
  set_work(tmi, "first");
  talvex::tv2scr(tmi, 1);
  EXPECT_EQ(tmi.Usrerr, 7);
  EXPECT_EQ(tmi.StopLevel, 100);
  EXPECT_EQ(tmi.ScreenCount, 0);
  for (int k = 0; k < 40; ++k) {
    talvex::tv2doc(tmi, 4);
    talvex::tv2scr(tmi, 4);
    talvex::tv2sdoc(tmi, 4);
    talvex::tv2doc1(tmi);
    talvex::tvnout(tmi);
  }
  EXPECT_EQ(log.messages.size(), 1u);
}

// The first callback error wins: Usrerr keeps 3, while the stop level is still raised for the 7.
TEST_P(OutputChannel, FailingMessageKeepsEarlierCallbackError) {
  tmi.Usrerr = 3;
  log.message_results = {7};
  set_work(tmi, "x");
  talvex::tv2scr(tmi, 1);
  EXPECT_EQ(tmi.Usrerr, 3);
  EXPECT_EQ(tmi.StopLevel, 100);
}

// Message itself has failed, so the report cannot go through it and is printed directly. The
// number is right-justified in 12 columns.
TEST_P(OutputChannel, FailingMessageIsWrittenToStandardOutputWhenAsked) {
  tmi.StdOut = 1;
  log.message_results = {-12};
  set_work(tmi, "x");
  ::testing::internal::CaptureStdout();
  talvex::tv2scr(tmi, 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n  ** Fatal error ** Message routine returned Error=         "
            "-12\n\n");
}

TEST_P(OutputChannel, BufferNeverGrowsPastThirtyLinesAfterMessageFailed) {
  // Raised by hand so that nothing is handed over and the lines pile up. The 50 rounds offer 200
  // lines, far more than the buffer holds.
  tmi.raise_stop(100);
  for (int k = 0; k < 50; ++k) {
    set_work(tmi, "line");
    talvex::tv2doc(tmi, 4);
    talvex::tv2doc1(tmi);
    ASSERT_LE(tmi.DocCount, kBufferLines);
  }
  EXPECT_EQ(tmi.DocCount, kBufferLines);
  // Appending to a full buffer is refused: the work line behind the last
  // buffer line keeps its text.
  set_work(tmi, "kept");
  talvex::tv2doc(tmi, 2);
  talvex::tv2doc(tmi, 4);
  EXPECT_EQ(std::string(tmi.WorkLine, 4), "kept");
  EXPECT_EQ(tmi.DocCount, kBufferLines);
  for (int k = 0; k < 50; ++k) {
    talvex::tv2scr(tmi, 4);
    talvex::tv2sdoc(tmi, 4);
    ASSERT_LE(tmi.ScreenCount, kBufferLines);
    ASSERT_LE(tmi.DocCount, kBufferLines);
  }
  EXPECT_EQ(std::string(tmi.WorkLine, 4), "kept");
  EXPECT_TRUE(log.messages.empty());
}

// The complaint goes to standard output and not through the buffer, so neither the doc count nor
// the host sees anything of it.
TEST_P(OutputChannel, IllegalDocTypeIsReportedAndAppendsNothing) {
  ::testing::internal::CaptureStdout();
  talvex::tv2doc(tmi, 9);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " Type Parameter is illegal in Tv2doc =           9\n");
  EXPECT_EQ(tmi.DocCount, 0);
  EXPECT_TRUE(log.messages.empty());
}

TEST_P(OutputChannel, NothingPendingCallsNoHost) {
  talvex::tvnout(tmi);
  EXPECT_TRUE(log.messages.empty());
}

// ---- story decoration

TEST(OutputStory, SixthShortScreenLineCarriesTheFirstPiece) {
  Root root;
  talvex::Talvex_Model_Info& tmi = *root;
  tmi.TELL_A_STORY = 1;
  for (int k = 1; k <= 6; ++k) {
    set_work(tmi, "short " + std::to_string(k));
    talvex::tv2scr(tmi, 1);
  }
  ASSERT_EQ(root.log.messages.size(), 6u);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(root.log.messages[k].lines[0], "short " + std::to_string(k + 1));
  const std::string sixth = root.log.messages[5].lines[0];
  ASSERT_GT(sixth.size(), 79u);
  EXPECT_EQ(sixth.substr(0, 7), "short 6");
  EXPECT_EQ(sixth.substr(7, 72), std::string(72, ' '));
  EXPECT_NE(sixth[79], ' ');
  EXPECT_LE(sixth.size(), 129u);
  EXPECT_EQ(tmi.StoryCounter, 6);
}

TEST(OutputStory, LongAndDocOnlyLinesAreNotDecorated) {
  Root root;
  talvex::Talvex_Model_Info& tmi = *root;
  tmi.TELL_A_STORY = 1;
  // The next decorated line would carry a piece, so an unchanged line and counter prove that these
  // lines were skipped, not that the story had not begun.
  tmi.StoryCounter = 5;
  set_work(tmi, std::string(80, 'x'));
  talvex::tv2scr(tmi, 1);
  set_work(tmi, "doc only");
  talvex::tv2doc(tmi, 1);
  talvex::tvnout(tmi);
  EXPECT_EQ(tmi.StoryCounter, 5);
  EXPECT_EQ(root.log.messages[0].lines[0], std::string(80, 'x'));
  EXPECT_EQ(root.log.messages[1].lines[0], "doc only");
}

// The counter rises by one on every call, blank pieces included. Text can appear from 5 to 202,
// which is 198 values; less the 14 breaks that leaves the 184 checked at the end. Running on to
// 260 shows that the pieces stay blank after the text is over.
TEST(OutputStory, PiecesAreBlankOutsideTheTextAndAtParagraphBreaks) {
  Root root;
  talvex::Talvex_Model_Info& tmi = *root;
  const std::set<int> breaks = {7,  13,  25,  41,  52,  66,  83,
                                91, 107, 115, 133, 149, 174, 200};
  int non_blank = 0;
  for (int counter = 0; counter <= 260; ++counter) {
    ASSERT_EQ(tmi.StoryCounter, counter);
    // Left uninitialized, so the comparison with blanks relies on the routine writing the full
    // width.
    char piece[talvex::kStoryPieceWidth];
    talvex::display_talvexstory(tmi, piece);
    const bool blank =
        std::string(piece, sizeof piece) == std::string(sizeof piece, ' ');
    const bool want_blank =
        counter < 5 || counter > 202 || breaks.count(counter);
    EXPECT_EQ(blank, want_blank) << "counter " << counter;
    if (!blank) {
      ++non_blank;
      EXPECT_NE(piece[0], ' ') << "counter " << counter;
    }
  }
  EXPECT_EQ(non_blank, 184);
}

}  // namespace
