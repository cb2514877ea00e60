// Trace lines of the bump factorization that follow a blank line; the plain
// ones are doc_free and doc_fmt of the output channel.
#pragma once

#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/output.h"

namespace talvex {

inline void doc_fmt2(Talvex_Model_Info& tmi, std::string_view format,
                     std::initializer_list<FmtArg> items) {
  fmt_work(tmi, format, items);
  tv2doc(tmi, 2);
}
inline void doc_free2(Talvex_Model_Info& tmi,
                      std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 2);
}

// A plain trace line of a per-element or per-pivot service, formatted out
// of line: the service then builds no list of items in its own frame for a
// line it almost never writes.
template <class... A>
[[gnu::cold, gnu::noinline]] void doc_line(Talvex_Model_Info& tmi, A... items) {
  doc_free(tmi, {FmtArg(items)...});
}

}  // namespace talvex
