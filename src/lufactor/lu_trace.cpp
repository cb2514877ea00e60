// Vector listings of the factorization traces and self-checks.
#include "lufactor/lu_trace.h"

#include "utilities/tmi.h"

namespace talvex {

// Builds each listing line in a FmtText, passes it through the work text of tmi to the
// documentation output, and starts afresh with an empty one. The last index also ends a line, so a
// short remainder is printed; first > last gives only the heading.
void doc_ivec(Talvex_Model_Info& tmi, std::string_view name, const IView& v,
              int32_t first, int32_t last) {
  doc_free(tmi, {"Vector ", name, " from", first, " to", last});
  FmtText line;
  int on_line = 0;
  for (int32_t k = first; k <= last; ++k) {
    line.text(" (").i(k, 7).text(")").i(v(k), 11);
    if (++on_line == 8 || k == last) {
      line.put_work(tmi);
      tv2doc(tmi, 1);
      line = FmtText();
      on_line = 0;
    }
  }
}

void doc_rvec(Talvex_Model_Info& tmi, std::string_view name, const RView& v,
              int32_t first, int32_t last, const IView* index) {
  doc_free(tmi, {"Vector ", name, " from", first, " to", last});
  FmtText line;
  int on_line = 0;
  for (int32_t k = first; k <= last; ++k) {
    // With an index view the label is its entry k, while the value is still v(k), so only the
    // printed name changes.
    const int32_t label = index != nullptr ? (*index)(k) : k;
    line.text(" (").i(label, 7).text(")").e(v(k), 18, 10, 1);
    if (++on_line == 4 || k == last) {
      line.put_work(tmi);
      tv2doc(tmi, 1);
      line = FmtText();
      on_line = 0;
    }
  }
}

}  // namespace talvex
