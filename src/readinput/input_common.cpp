// Helpers shared by the routines of the model input.
#include <algorithm>

#include "lufactor/team.h"
#include "readinput/input_internal.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex::inputdetail {

void shift_to_base1(Talvex_Model_Info& tmi, IView& indices) {
  const int32_t n = indices.n;
  const int32_t threads = loop_threads(tmi, n);
  int32_t* const v = indices.base;
  // Each element changes in place and independently of the others, so the range can be split over
  // threads. With base 0, a row number left at its preset of -2 becomes -1, the value
  // check_row_numbers reports as not defined.
  static_loop(
      threads, 0, n - 1,
      [&](int32_t k) {
        if (v[k] != INT32_MAX) v[k] += 1;
      },
      n);
}

ReportText& ReportText::text(std::string_view s) {
  // Only the room left is filled: with n_ at 75, a piece of 10 characters adds 5.
  const auto k = static_cast<int32_t>(
      std::min<size_t>(s.size(), static_cast<size_t>(kSize - n_)));
  std::copy(s.data(), s.data() + k, buf_ + n_);
  n_ += k;
  return *this;
}

ReportText& ReportText::integer(int32_t v) {
  // The longest value, -2147483648, takes 11 characters.
  char digits[12];
  int32_t length = 0;
  int2char(v, digits, length, 12);
  // A negative length would turn into a huge size_t, so it counts as empty text.
  return text({digits, static_cast<size_t>(std::max(length, 0))});
}

ReportText text_with_int(std::string_view text, int32_t v) {
  ReportText r;
  r.text(text).integer(v);
  return r;
}

}  // namespace talvex::inputdetail
