// Reports on single rows, columns and Jacobian elements to ErrMsg.
#include "intusr/errreports.h"

#include <algorithm>

#include "callbacks/callbacks.h"
#include "intusr/maps.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// The text blank-padded (or cut) to the fixed width and passed on.
void send(Talvex_Model_Info& tmi, int32_t row, int32_t col, int32_t position,
          std::string_view text) {
  // The buffer has no terminating zero, so callf_errmsg must take exactly kErrTextWidth
  // characters. "abc" arrives as those three letters followed by 77 blanks.
  char line[kErrTextWidth];
  std::fill(line, line + kErrTextWidth, ' ');
  // The limit keeps a longer text from running past the end of line.
  const size_t n = std::min(text.size(), static_cast<size_t>(kErrTextWidth));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), line);
  callf_errmsg(tmi, row, col, position, line);
}

}  // namespace

void reportrowerror_usr(Talvex_Model_Info& tmi, int32_t row,
                        std::string_view text) {
  send(tmi, row, 0, 0, text);
}

void reportcolumnerror_usr(Talvex_Model_Info& tmi, int32_t col,
                           std::string_view text) {
  send(tmi, 0, col, 0, text);
}

void reportjacobianerror_usr(Talvex_Model_Info& tmi, int32_t col, int32_t row,
                             std::string_view text) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  // Stays 0 when col is out of range, Stcl is not associated or the column has no such row; the
  // report is still sent.
  int32_t position = 0;
  // The element's position among the column's elements in column order.
  if (col >= 1 && col <= tmi.TUM->NumVar && f.Stcl.associated()) {
    // Stcl(col + 1) is one past the column's last element, so Stcl needs an entry for NumVar + 1.
    for (int32_t k = f.Stcl(col); k < f.Stcl(col + 1); ++k) {
      if (f.Rnum(k) == row) {
        position = k;
        break;
      }
    }
  }
  send(tmi, row, col, position, text);
}

void reportelementerror_usr(Talvex_Model_Info& tmi, int32_t col, int32_t k,
                            std::string_view text) {
  send(tmi, 0, col, k, text);
}

void reportrowerror_int(Talvex_Model_Info& tmi, int32_t i,
                        std::string_view text) {
  // i must lie in 1..NumRow, because i2urow looks it up without a range test.
  send(tmi, i2urow(tmi, i), 0, 0, text);
}

void reportcolumnerror_int(Talvex_Model_Info& tmi, int32_t j,
                           std::string_view text) {
  // With NumCol = 5, j = 7 is the slack of internal row 2 and is reported as NumVar + the user row
  // of row 2.
  send(tmi, 0, i2ucol(tmi, j), 0, text);
}

}  // namespace talvex
