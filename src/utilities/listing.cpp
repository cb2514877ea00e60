// Plain listings of vectors for trace output.
#include "utilities/listing.h"

#include "utilities/fmt.h"
#include "utilities/output.h"

namespace talvex {

namespace {

void heading(Talvex_Model_Info& tmi, std::string_view name, int32_t n) {
  if (n < 1) {
    free_work(tmi, {name, " : Empty."});
  } else {
    free_work(tmi, {name, " :"});
  }
  tv2doc(tmi, 1);
}

}  // namespace

void list_reals(Talvex_Model_Info& tmi, std::string_view name, const RView& v,
                int32_t n) {
  heading(tmi, name, n);
  for (int32_t first = 1; first <= n; first += 5) {
    FmtText line;
    line.i(first, 8).text(":");
    for (int32_t k = first; k <= n && k < first + 5; ++k)
      line.e(v(k), 15, 6, 1);
    line.put_work(tmi);
    tv2doc(tmi, 1);
  }
}

void list_coded(Talvex_Model_Info& tmi, std::string_view name, const IView& v,
                int32_t n, std::string_view (*code_name)(int32_t)) {
  heading(tmi, name, n);
  for (int32_t first = 1; first <= n; first += 6) {
    FmtText line;
    line.i(first, 8).text(":");
    for (int32_t k = first; k <= n && k < first + 6; ++k)
      line.x(2).text(code_name(v(k)));
    line.put_work(tmi);
    tv2doc(tmi, 1);
  }
}

}  // namespace talvex

namespace talvex {

std::string_view basname(int32_t code) {
  static constexpr std::string_view kNames[5] = {"Lower ", "Upper ", "Basic ",
                                                 "Super ", "Unknwn"};
  return code >= 0 && code <= 4 ? kNames[code] : "??????";
}

}  // namespace talvex
