// tvsyse: the exit for internal inconsistencies.
#include <algorithm>
#include <cstring>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Written after the first report of a solve.
constexpr const char* kAdvice[] = {
    "      Please report this error to the maintainers of the library with",
    "      the error number, the options and settings of the run and, if",
    "      possible, a small program that reproduces it. The documentation",
    "      file of the run helps to locate the cause.",
};

void set_line(char* line, const char* text) {
  std::memset(line, ' ', kLineWidth);
  const size_t len = std::min<size_t>(std::strlen(text), kLineWidth);
  std::memcpy(line, text, len);
}

}  // namespace

void tvsyse(Talvex_Model_Info& tmi, int number, bool fatal) {
  const bool is_fatal = fatal || tmi.LSSYSE != 0;
  // After a failure of Message nothing more is written.
  if (tmi.StopLevel < 100) {
    tvnout(tmi);
    int n = 0;
    if (is_fatal) {
      tmi.LSFLSH = 1;
      fmt_line(tmi.Buffer[n++], kLineWidth,
               "(' **** Fatal System Error Number',I6)", {number});
    } else {
      fmt_line(tmi.Buffer[n++], kLineWidth,
               "(' **** Non-Fatal Internal Error Number',I6)", {number});
      set_line(tmi.Buffer[n++],
               "      The solution process will recover and continue "
               "correctly.");
    }
    if (tmi.AdviceGiven == 0) {
      tmi.AdviceGiven = 1;
      set_line(tmi.Buffer[n++], "");
      for (const char* text : kAdvice) set_line(tmi.Buffer[n++], text);
      set_line(tmi.Buffer[n++], "");
    }
    // The report goes to the screen, the documentation and the status file.
    tmi.ScreenCount = n;
    tmi.DocCount = n;
    tmi.StatusCount = n;
    tvnout(tmi);
  }
  if (is_fatal) {
    tmi.Syserr = 200;
    tmi.raise_stop(99);
  }
}

}  // namespace talvex
