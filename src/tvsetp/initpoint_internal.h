// Helpers shared by the files of the initial-point adjustment.
#pragma once

#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/output.h"

namespace talvex::initpoint {

// One free-format line to the documentation file.
inline void doc(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}
// One formatted line to the documentation file.
inline void doc_fmt(Talvex_Model_Info& tmi, std::string_view format,
                    std::initializer_list<FmtArg> items) {
  fmt_work(tmi, format, items);
  tv2doc(tmi, 1);
}

}  // namespace talvex::initpoint
