// Run clock, time and iteration limits, log headers and the internal-error
// exit.
#pragma once

#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Start the run clock. Its tick counter is the root record's ClockSource,
// or when that is null the platform's monotonic clock in milliseconds,
// wrapping at 2^31 - 1.
void tvclcki(Talvex_Model_Info& tmi);
// Elapsed seconds since tvclcki; 0.0 when NOCLOCK is on.
double tvclck(Talvex_Model_Info& tmi);
// True when the time limit RVTIME has passed (a NaN limit never fires).
bool tvrslm(Talvex_Model_Info& tmi);
// True when the iterations must stop: iteration limit, user interrupt or
// time limit (messages 2901, 2902, 2900; IntStat 1).
bool stop_test(Talvex_Model_Info& tmi);
// Add one to the iteration count and return it; from LKFLSH on every line
// is flushed.
int increment_iter(Talvex_Model_Info& tmi);
// The iteration-log header on the screen every LFSUMM calls.
void screenheader(Talvex_Model_Info& tmi);
// The iteration-log header in the documentation file every LFLOG calls.
void logheader(Talvex_Model_Info& tmi);
// Report internal error `number`; a fatal one stops the solve with Syserr 200.
void tvsyse(Talvex_Model_Info& tmi, int number, bool fatal);

// Timing lines "<label> <clock> seconds. Delta=<since the previous line>"
// to the documentation file, written only when `on` (the clock is read only
// then). The format takes the label, the clock and the delta.
class StepClock {
 public:
  static constexpr const char* kDefaultFormat =
      "(A,f11.3,' seconds. Delta=',f11.3)";
  // The first delta counts from now.
  StepClock(Talvex_Model_Info& tmi, bool on,
            const char* format = kDefaultFormat);
  // The first delta counts from `start`.
  StepClock(Talvex_Model_Info& tmi, bool on, double start)
      : tmi_(tmi), on_(on), format_(kDefaultFormat), last_(start) {}
  bool on() const { return on_; }
  // The next delta counts from `now`.
  void restart(double now) { last_ = now; }
  void line(std::string_view label);

 private:
  Talvex_Model_Info& tmi_;
  bool on_;
  const char* format_;
  double last_;
};

}  // namespace talvex
