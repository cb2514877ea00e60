// Helpers shared by the routines of the model input.
#include <algorithm>

#include "readinput/input_internal.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex::inputdetail {

namespace {
}  // namespace

void parallel_loop_line(Talvex_Model_Info& tmi, std::string_view name,
                        int32_t threads) {
  if (tmi.WRTPAR != 0) printpar(tmi, name, threads);
}

std::string text_with_int(std::string_view text, int32_t v) {
  char digits[12];
  int32_t length = 0;
  int2char(v, digits, length, 12);
  std::string s(text);
  s.append(digits, static_cast<size_t>(length));
  return s;
}

StepClock::StepClock(Talvex_Model_Info& tmi, bool on)
    : tmi_(tmi), on_(on), last_(on ? tvclck(tmi) : 0.0) {}

void StepClock::line(std::string_view label) {
  if (!on_) return;
  const double now = tvclck(tmi_);
  fmt_work(tmi_, "(A,f11.3,' seconds. Delta=',f11.3)",
           {label, now, now - last_});
  tv2doc(tmi_, 1);
  last_ = now;
}

}  // namespace talvex::inputdetail
