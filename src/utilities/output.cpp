// Output channel: the 30-line message buffer, its append routines and the
// hand-over of pending lines to the host's Message callback.
#include "utilities/output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "callbacks/callbacks.h"
#include "utilities/fmt.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kStoryColumn = 80;      // first column of a story piece
constexpr int kStoryMaxLineLen = 79;  // longest line that gets a piece

// Length of a buffer line without trailing blanks, at least 1.
int trimmed_length(const char* line) {
  int len = kLineWidth;
  while (len > 1 && line[len - 1] == ' ') --len;
  return len;
}

// Put one line (the work line, or a blank line for null) behind line
// `count` and raise the count; a full buffer drops the line.
void put_line(Talvex_Model_Info& tmi, int32_t& count, const char* src) {
  if (count < 0 || count >= kBufferLines) return;
  char* dst = tmi.Buffer[count];
  if (src != nullptr) {
    std::memcpy(dst, src, kLineWidth);
  } else {
    std::memset(dst, ' ', kLineWidth);
  }
  ++count;
}

// Append the lines of line type `type` behind line `count`; false for a
// type other than 1..4, which appends nothing.
bool append_lines(Talvex_Model_Info& tmi, int type, int32_t& count) {
  if (type < 1 || type > 4) return false;
  if (type == 2 || type == 4) put_line(tmi, count, nullptr);
  put_line(tmi, count, tmi.WorkLine);
  if (type == 3 || type == 4) put_line(tmi, count, nullptr);
  return true;
}

// Write one line to standard output.
void write_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Put the next story piece into a short screen line from column 80.
void decorate(Talvex_Model_Info& tmi, char* line) {
  char piece[kStoryPieceWidth];
  display_talvexstory(tmi, piece);
  int len = kStoryPieceWidth;
  while (len > 0 && piece[len - 1] == ' ') --len;
  if (len > 0) std::memcpy(line + kStoryColumn - 1, piece, len);
}

}  // namespace

void tvnout(Talvex_Model_Info& tmi) {
  if (tmi.ScreenCount == 0 && tmi.DocCount == 0) return;
  // Nothing more is handed over once Message has failed.
  if (tmi.StopLevel >= 100) return;
  const int screen = std::clamp(tmi.ScreenCount, 0, kBufferLines);
  const int doc = std::clamp(tmi.DocCount, 0, kBufferLines);
  const int status = std::clamp(tmi.StatusCount, 0, kBufferLines);
  const int n = std::max({screen, doc, status});
  int lengths[kBufferLines] = {};
  for (int k = 0; k < n; ++k) {
    char* line = tmi.Buffer[k];
    lengths[k] = trimmed_length(line);
    if (tmi.TELL_A_STORY != 0 && k < screen && lengths[k] <= kStoryMaxLineLen) {
      decorate(tmi, line);
      lengths[k] = trimmed_length(line);
    }
  }
  int result = 0;
  // Without a Message callback (only before the solve entry has checked
  // for one) the lines are dropped.
  if (tmi.Callbacks[kMessage] != nullptr) {
    call_message_(tmi.Callbacks[kMessage], tmi.CallConv, screen, doc, status,
                  lengths, result, tmi.UsrMem, &tmi.Buffer[0][0], kLineWidth);
    if (tmi.LSFLSH != 0) {
      // The flush request; its result replaces that of the lines.
      const int flush = -1;
      call_message_(tmi.Callbacks[kMessage], tmi.CallConv, flush, flush, flush,
                    lengths, result, tmi.UsrMem, &tmi.Buffer[0][0], kLineWidth);
    }
  }
  tmi.ScreenCount = 0;
  tmi.DocCount = 0;
  tmi.StatusCount = 0;
  if (result != 0) {
    if (tmi.StdOut == 1) {
      write_stdout("");
      write_stdout(
          free_fmt(
              {" ** Fatal error ** Message routine returned Error=", result})
              .view());
      write_stdout("");
      std::fflush(stdout);
    }
    if (tmi.Usrerr == 0) tmi.Usrerr = result;
    tmi.raise_stop(100);
  }
}

void tv2doc(Talvex_Model_Info& tmi, int type) {
  if (tmi.ScreenCount > 0 || tmi.StatusCount > 0 || tmi.DocCount > 18) {
    tvnout(tmi);
  }
  if (!append_lines(tmi, type, tmi.DocCount)) {
    write_stdout(
        free_fmt({"Type Parameter is illegal in Tv2doc =", type}).view());
    std::fflush(stdout);
  }
  if (tmi.DocCount > 17 || tmi.LSFLSH != 0) tvnout(tmi);
}

void tv2doc1(Talvex_Model_Info& tmi) {
  if (tmi.ScreenCount > 0 || tmi.StatusCount > 0 || tmi.DocCount > 18) {
    tvnout(tmi);
  }
  put_line(tmi, tmi.DocCount, tmi.WorkLine);
  if (tmi.DocCount > 17 || tmi.LSFLSH != 0) tvnout(tmi);
}

void tv2scr(Talvex_Model_Info& tmi, int type) {
  if (tmi.ScreenCount > 18 || tmi.DocCount > 0) tvnout(tmi);
  append_lines(tmi, type, tmi.ScreenCount);
  tvnout(tmi);
}

void tv2sdoc(Talvex_Model_Info& tmi, int type) {
  if (tmi.ScreenCount > 18 || tmi.DocCount > 18 || tmi.StatusCount > 0 ||
      tmi.ScreenCount != tmi.DocCount) {
    tvnout(tmi);
  }
  append_lines(tmi, type, tmi.ScreenCount);
  tmi.DocCount = tmi.ScreenCount;
  tvnout(tmi);
}

void doc_free(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}

void doc_fmt(Talvex_Model_Info& tmi, std::string_view format,
             std::initializer_list<FmtArg> items) {
  fmt_work(tmi, format, items);
  tv2doc(tmi, 1);
}

}  // namespace talvex
