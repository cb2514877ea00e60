// Run clock with wrap-around of the tick counter, the limit and stop tests,
// the iteration counter and the iteration-log headers.
#include "utilities/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "messages/messages.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr double kElapsedInterval = 30.0;  // seconds between elapsed lines

// The platform's monotonic clock as a 32-bit millisecond counter.
void platform_ticks(int32_t& count, int32_t& rate, int32_t& max) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const int64_t ms =
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
          .count();
  constexpr int64_t kSpan = int64_t{INT32_MAX} + 1;
  max = INT32_MAX;
  rate = 1000;
  count = static_cast<int32_t>(((ms % kSpan) + kSpan) % kSpan);
}

void read_ticks(Talvex_Model_Info& tmi, int32_t& count, int32_t& rate,
                int32_t& max) {
  if (tmi.ClockSource != nullptr) {
    tmi.ClockSource(tmi.ClockSourceData, count, rate, max);
  } else {
    platform_ticks(count, rate, max);
  }
}

// Time limit passed: with NOCLOCK only a negative limit counts.
bool time_limit_passed(Talvex_Model_Info& tmi) {
  if (tmi.NOCLOCK != 0) return tmi.RVTIME < 0.0;
  return tvclck(tmi) > tmi.RVTIME;
}

// Header counter for a header every `interval` calls; true when it is due.
bool header_due(int32_t& counter, int32_t interval) {
  if (counter < INT32_MAX) ++counter;
  if (counter < interval) return false;
  counter = 0;
  return true;
}

// The iteration-log header with the column title of the current phase.
void header_into_work(Talvex_Model_Info& tmi) {
  const char* title = "  Objective     ";
  if (tmi.Opt_Phase <= 1) {
    title = "Infeasibility   ";
  } else if (tmi.TIM != nullptr && tmi.TIM->Model_Type == 1) {
    title = "  Distance      ";
  }
  fmt_work(tmi, "(A,A,A)",
           {"    Iter Phase   Ninf   ", title,
            "RGmax      NSB   Step  InItr MX OK"});
}

// The header of one channel every `interval` calls, after the elapsed time
// when it last showed was more than kElapsedInterval ago; `write` sends the
// work line to the channel.
void iteration_header(Talvex_Model_Info& tmi, int32_t& counter,
                      int32_t interval, double& time_mark,
                      void (*write)(Talvex_Model_Info&, int)) {
  if (!header_due(counter, interval)) return;
  const double t = tvclck(tmi);
  if (t > time_mark + kElapsedInterval) {
    fmt_work(tmi, "('   Elapsed time',F11.1,' seconds.')", {t});
    write(tmi, 1);
    time_mark = t;
  }
  header_into_work(tmi);
  write(tmi, 2);
}

}  // namespace

void tvclcki(Talvex_Model_Info& tmi) {
  int32_t c = 0, r = 1, m = 0;
  read_ticks(tmi, c, r, m);
  tmi.ClockWrap = 0.0;
  tmi.ClockStart = static_cast<double>(c) / r;
  tmi.Count_Old = c;
  tmi.Count_Acc = std::max(10, std::min(m / 1000, r));
  if (tmi.ATHOME != 0) {
    free_work(tmi, {"Athome: Tvclcki: Count=", c, " Count_Rate=", r});
    tv2doc(tmi, 1);
    free_work(tmi,
              {"Athome:     Count_Max=", m, " Count_Acc =", tmi.Count_Acc});
    tv2doc(tmi, 1);
  }
}

double tvclck(Talvex_Model_Info& tmi) {
  if (tmi.NOCLOCK != 0) return 0.0;
  int32_t c = 0, r = 1, m = 0;
  read_ticks(tmi, c, r, m);
  const double t = static_cast<double>(c) / r;
  if (c < tmi.Count_Old) {
    // The counter went down: a wrap when going forward to c is shorter
    // than stepping back, else a small step back of the clock.
    const int64_t step_back = int64_t{tmi.Count_Old} - c;
    const int64_t step_frwd = int64_t{m} - tmi.Count_Old + c;
    if (tmi.ATHOME != 0) {
      free_work(tmi, {"Count_Now=", c, " Count_Old=", tmi.Count_Old,
                      " Count_Rate=", r});
      tv2sdoc(tmi, 1);
      const bool large = std::llabs(int64_t{c} - tmi.Count_Old) > tmi.Count_Acc;
      free_work(tmi, {"Count_Max=", m, " Count_Acc=", tmi.Count_Acc,
                      " Large stepback=", large});
      tv2sdoc(tmi, 1);
      free_work(tmi,
                {"Dist2Max =", static_cast<int32_t>(int64_t{m} - tmi.Count_Old),
                 " StepFrwd =", static_cast<int32_t>(step_frwd),
                 " StepBack  =", static_cast<int32_t>(step_back)});
      tv2sdoc(tmi, 1);
    }
    if (step_back > step_frwd) {
      tmi.ClockWrap += static_cast<double>(m) / r;
      if (tmi.ATHOME != 0) {
        free_work(tmi, {"Timer backstep counted as overflow."});
        tv2sdoc(tmi, 1);
      }
    }
  }
  tmi.Count_Old = c;
  return t - tmi.ClockStart + tmi.ClockWrap;
}

bool tvrslm(Talvex_Model_Info& tmi) { return time_limit_passed(tmi); }

bool stop_test(Talvex_Model_Info& tmi) {
  bool stop = false;
  if (tmi.IterCount >= tmi.LFITER) {
    stop = true;
    if (tmi.IterLimitReported == 0) {
      tvnmsg(tmi, 2901, 0.0, 0.0, 0, 0, true, true);
      tmi.IterLimitReported = 1;
    }
  }
  if (tmi.UserInterrupt != 0) {
    tvnmsg(tmi, 2902, 0.0, 0.0, 0, 0, true, true);
    stop = true;
  }
  if (time_limit_passed(tmi)) {
    stop = true;
    if (tmi.TimeLimitReported == 0) {
      tvnmsg(tmi, 2900, 0.0, 0.0, 0, 0, true, true);
      tmi.TimeLimitReported = 1;
    }
  }
  if (!stop) return false;
  tvnout(tmi);
  tmi.IntStat = 1;
  return true;
}

int increment_iter(Talvex_Model_Info& tmi) {
  if (tmi.IterCount < INT32_MAX) ++tmi.IterCount;
  if (tmi.Opt_Phase >= 0 && tmi.Opt_Phase <= 3)
    ++tmi.Counts.iterations[tmi.Opt_Phase];
  if (tmi.IterCount >= tmi.LKFLSH) tmi.LSFLSH = 1;
  return tmi.IterCount;
}

void screenheader(Talvex_Model_Info& tmi) {
  iteration_header(tmi, tmi.ScreenLines, tmi.LFSUMM, tmi.ScreenTimeMark,
                   tv2scr);
}

void logheader(Talvex_Model_Info& tmi) {
  iteration_header(tmi, tmi.LogLines, tmi.LFLOG, tmi.LogTimeMark, tv2doc);
}

StepClock::StepClock(Talvex_Model_Info& tmi, bool on, const char* format)
    : tmi_(tmi), on_(on), format_(format), last_(on ? tvclck(tmi) : 0.0) {}

void StepClock::line(std::string_view label) {
  if (!on_) return;
  const double now = tvclck(tmi_);
  fmt_work(tmi_, format_, {label, now, now - last_});
  tv2doc(tmi_, 1);
  last_ = now;
}

}  // namespace talvex
