// Number-to-text conversions for the numbered messages.
#include "utilities/numtext.h"

#include <algorithm>
#include <cstring>

#include "utilities/fmt.h"

namespace talvex {

namespace {

constexpr int kRealField = 20;  // field of the real conversions

}  // namespace

void int2char(int32_t value, char* text, int32_t& length, int32_t text_len) {
  FmtText t;
  // The longest value, -2147483648, has 11 characters, so a field of 12 holds every int32_t and
  // leaves at least one leading blank to strip.
  t.i(value, 12);
  std::string_view v = t.view();
  size_t first = v.find_first_not_of(' ');
  v.remove_prefix(first == std::string_view::npos ? v.size() : first);
  // A text_len shorter than the number keeps only its leading characters, and length then reports
  // what was copied; a negative text_len counts as zero.
  int32_t n = std::min(static_cast<int32_t>(v.size()), std::max(text_len, 0));
  if (n > 0) std::memcpy(text, v.data(), static_cast<size_t>(n));
  if (text_len > n)
    std::memset(text + n, ' ', static_cast<size_t>(text_len - n));
  length = n;
}

void real2char(double value, char* text, int32_t w, int32_t d, int32_t& length,
               int32_t text_len) {
  if (w < 1) {
    length = w;
    return;
  }
  w = std::min(w, kRealField);
  d = std::clamp(d, 1, kRealField);
  FmtText t;
  t.g(value, w, d, 1);
  std::string_view v = t.view().substr(0, static_cast<size_t>(w));
  size_t first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    length = 0;
    return;
  }
  size_t last = v.find_last_not_of(' ');
  v = v.substr(first, last - first + 1);
  int32_t n = std::min(static_cast<int32_t>(v.size()), std::max(text_len, 0));
  if (n > 0) std::memcpy(text, v.data(), static_cast<size_t>(n));
  // Characters behind the first n keep their old content, so a caller must go by length and not
  // look for blanks.
  length = n;
}

void real2charf(double value, char* text, int32_t w, int32_t d,
                int32_t text_len) {
  // The inner max holds the upper bound at zero or above, as std::clamp needs; w = 25 with
  // text_len = 12 becomes 12.
  w = std::clamp(w, 0, std::min(kRealField, std::max(text_len, 0)));
  FmtText t;
  t.f(value, w, d);
  t.put(text, w);
  if (text_len > w)
    std::memset(text + w, ' ', static_cast<size_t>(text_len - w));
}

}  // namespace talvex
