// Numbered messages and text messages: the walker over the catalogue tables.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "messages/catalogue.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

using msgcat::CatalogueRow;
using msgcat::When;

constexpr int kUnlistedError = 14;  // internal error of an unlisted number
constexpr int kPendingLimit = 18;   // most rows pending when a message starts
constexpr int kQuoteChunk = 75;     // characters of a quoted name per row
constexpr int kLinObjWidth = 48;

// Objective variants of the linear-feasibility model, by LinFeasObj 1..4.
constexpr const char* kLinObjText[5] = {
    "",
    "No Objective",
    "Distance to initial point (nondefault variables)",
    "Distance to initial point (all variables)",
    "Distance to point away from bounds",
};

// The arguments of one message.
struct Args {
  double r1 = 0.0, r2 = 0.0;
  int32_t i1 = 0, i2 = 0;
  std::string_view text;  // text(1..L) of a text message
  int32_t trimmed = 0;    // T, the trimmed length of the text
};

// Rows a message writes before they go into the buffer.
struct Rows {
  char line[msgcat::kMaxMessageRows][kLineWidth];
  int count = 0;
  bool add(const FmtText& t) {
    if (count >= msgcat::kMaxMessageRows) return false;
    t.put(line[count++], kLineWidth);
    return true;
  }
};

// Rows of `number` in a table (grouped by increasing number), empty when it
// has none.
template <size_t N>
std::span<const CatalogueRow> body(const CatalogueRow (&rows)[N], int number) {
  const auto below = [](const CatalogueRow& r, int n) { return r.number < n; };
  const CatalogueRow* first = std::lower_bound(rows, rows + N, number, below);
  const CatalogueRow* last = first;
  while (last != rows + N && last->number == number) ++last;
  return {first, static_cast<size_t>(last - first)};
}

int32_t base(const Talvex_Model_Info& tmi) { return 1 - tmi.IndexShift; }

// True when element `i` of a user-model Jacobian view is a NaN.
bool nan_element(const RView& v, int32_t i) {
  return v.associated() && i >= 1 && i <= v.size() && std::isnan(v(i));
}

bool holds(const Talvex_Model_Info& tmi, When when, const Args& a, int limit) {
  const int32_t ts = tmi.ThreadS, tf = tmi.ThreadF, td = tmi.Thread2D,
                tc = tmi.ThreadC;
  const bool h = tmi.Callbacks[k2DDir] != nullptr;
  const bool none = ts <= 1 && tf <= 1 && td <= 1;
  const bool shortf = !none && ts == tf && (ts == td || !h);
  const bool split = !none && !shortf;
  const bool both = h && tf == td;  // one row for functions and 2nd derivatives
  const Talvex_Internal_Model* tim = tmi.TIM;
  const int32_t rows = tim != nullptr ? tim->NumRow : 0;
  const int32_t cols = tim != nullptr ? tim->NumCol : 0;
  const bool tum_f = tmi.TUM_F != nullptr;
  switch (when) {
    case When::kAlways:
      return true;
    case When::kI2Pos:
      return a.i2 > 0;
    case When::kI2Zero:
      return a.i2 == 0;
    case When::kI2Neg:
      return a.i2 < 0;
    case When::kRJacNaN:
      return tum_f && nan_element(tmi.TUM_F->RJac, a.i1);
    case When::kRJacOk:
      return !(tum_f && nan_element(tmi.TUM_F->RJac, a.i1));
    case When::kJaceNaN:
      return tum_f && nan_element(tmi.TUM_F->Jace, a.i1);
    case When::kJaceOk:
      return !(tum_f && nan_element(tmi.TUM_F->Jace, a.i1));
    case When::kHessNormOpt:
      return tmi.Lshesi != 0;
    case When::kI1BaseM2:
      return a.i1 == base(tmi) - 2;
    case When::kI2BaseM2:
      return a.i2 == base(tmi) - 2;
    case When::kI2NotBaseM2:
      return a.i2 != base(tmi) - 2;
    case When::kBase1:
      return base(tmi) == 1;
    case When::kBase0:
      return base(tmi) != 1;
    case When::kR1Zero:
      return a.r1 == 0.0;
    case When::kI1EqI2:
      return a.i1 == a.i2;
    case When::kI1NeI2:
      return a.i1 != a.i2;
    case When::kTimRows:
      return rows > 0;
    case When::kTimEmpty:
      return rows <= 0 && cols <= 0;
    case When::kTimColsOnly:
      return rows <= 0 && cols > 0;
    case When::kThrShort:
      return shortf;
    case When::kThrSplit:
      return split;
    case When::kThrBoth1:
      return split && both && tf == 1;
    case When::kThrBothN:
      return split && both && tf != 1;
    case When::kThrFunc1:
      return split && !both && tf == 1;
    case When::kThrFuncN:
      return split && !both && tf != 1;
    case When::kThr2d1:
      return split && h && tf != td && td == 1;
    case When::kThr2dN:
      return split && h && tf != td && td != 1;
    case When::kThrCompat:
      return ts != tc;
    case When::kThrBlank:
      return ts > 1 || tf > 1 || td > 1 || ts != tc;
    case When::kTextFits:
      return a.trimmed <= limit;
    case When::kTextLong:
    case When::kQuotedName:
      return a.trimmed > limit;
  }
  return false;
}

void put_int(FmtText& t, int32_t v) {
  char text[12];
  int32_t len = 0;
  int2char(v, text, len, 12);
  t.text({text, static_cast<size_t>(len)});
}

// The value of one token of a row template.
void put_token(const Talvex_Model_Info& tmi, std::string_view tok,
               const Args& a, FmtText& t) {
  char form = 0;
  int w = 0, d = 0;
  if (msgcat::real_token(tok, form, w, d)) {
    const double v = tok[1] == '1' ? a.r1 : a.r2;
    char text[20];
    if (form == 'G') {
      int32_t len = 0;
      real2char(v, text, w, d, len, 20);
      t.text({text, static_cast<size_t>(len > 0 ? len : 0)});
    } else {
      real2charf(v, text, w, d, 20);
      t.text({text, static_cast<size_t>(w)});
    }
    return;
  }
  const Talvex_User_Model* tum = tmi.TUM;
  const Talvex_Internal_Model* tim = tmi.TIM;
  if (tok == "I1") return put_int(t, a.i1);
  if (tok == "I2") return put_int(t, a.i2);
  if (tok == "TUM.NumRow") return put_int(t, tum ? tum->NumCon : 0);
  if (tok == "TUM.NumCol") return put_int(t, tum ? tum->NumVar : 0);
  if (tok == "TUM.NumNz") return put_int(t, tum ? tum->NumNz : 0);
  if (tok == "TUM.NumNlNz") return put_int(t, tum ? tum->NumNlNz : 0);
  if (tok == "NH-I2") return put_int(t, (tum ? tum->NumHess : 0) - a.i2);
  if (tok == "TIM.NumRow") return put_int(t, tim ? tim->NumRow : 0);
  if (tok == "TIM.NumCol") return put_int(t, tim ? tim->NumCol : 0);
  if (tok == "TIM.NumNz") return put_int(t, tim ? (tim)->NumNz : 0);
  if (tok == "TIM.NumNlNz") return put_int(t, tim ? (tim)->NumNlNz : 0);
  if (tok == "Ts") return put_int(t, tmi.ThreadS);
  if (tok == "Tf") return put_int(t, tmi.ThreadF);
  if (tok == "Td") return put_int(t, tmi.Thread2D);
  if (tok == "Tc") return put_int(t, tmi.ThreadC);
  if (tok == "Text") {
    t.text(a.text);
    return;
  }
  if (tok == "Dir2D") {
    t.text(tmi.Callbacks[k2DDirLagr] != nullptr ? "2DDirLagr" : "2DDir");
    return;
  }
  if (tok == "LinObj") {
    // The entry is copied whole; a variant outside 1..4 shows as blanks.
    const int32_t k = tmi.LinFeasObj;
    FmtText entry;
    entry.text(k >= 1 && k <= 4 ? kLinObjText[k] : "");
    entry.x(kLinObjWidth - entry.size());
    t.text(entry.view());
    return;
  }
}

// The quoted name: characters 1-75, 76-150 and 151-225 on rows of their own,
// the rest on a fourth row; a double quote before the first and after the
// last character.
void quoted_name(std::string_view name, Rows& rows) {
  constexpr int kMaxQuotedRows = 4;
  size_t start = 0;
  for (int r = 1; r <= kMaxQuotedRows; ++r) {
    const size_t take =
        r < kMaxQuotedRows ? kQuoteChunk : std::string_view::npos;
    FmtText t;
    t.text(r == 1 ? " \"" : "  ");
    t.text(name.substr(start, take));
    start = take == std::string_view::npos ? name.size() : start + take;
    if (start >= name.size()) t.text("\"");
    rows.add(t);
    if (start >= name.size()) break;
  }
}

// Format the rows of one body.
void write_body(const Talvex_Model_Info& tmi,
                std::span<const CatalogueRow> body, const Args& a, Rows& rows) {
  for (const CatalogueRow& row : body) {
    if (!holds(tmi, row.when, a, row.limit)) continue;
    if (row.when == When::kQuotedName) {
      quoted_name(a.text, rows);
      continue;
    }
    FmtText t;
    std::string_view s = row.text;
    size_t p = 0;
    while (p < s.size()) {
      size_t open = s.find('{', p);
      if (open == std::string_view::npos) open = s.size();
      t.text(s.substr(p, open - p));
      if (open == s.size()) break;
      size_t close = s.find('}', open);
      put_token(tmi, s.substr(open + 1, close - open - 1), a, t);
      p = close + 1;
    }
    rows.add(t);
  }
}

// The three rows of an unlisted number.
void unlisted_rows(int number, const char* routine, Rows& rows) {
  FmtText blank, text;
  text.text(" ** Unknown message number ");
  put_int(text, number);
  text.text(" in ").text(routine).text(".");
  rows.add(blank);
  rows.add(text);
  rows.add(blank);
}

// Flush the pending rows when the message cannot be appended behind them.
// False when that flush failed (the stop level changed).
bool flush_before(Talvex_Model_Info& tmi, bool to_screen) {
  const int32_t s = tmi.ScreenCount, d = tmi.DocCount, n = tmi.StatusCount;
  if (n != d || n > kPendingLimit || n < s || (n > s && to_screen)) {
    const int32_t before = tmi.StopLevel;
    tvnout(tmi);
    if (tmi.StopLevel != before) return false;
  }
  return true;
}

// Append the rows behind the pending ones. After a failed Message callback
// nothing is handed over any more and the buffer may still be full: then the
// rows are dropped rather than written past the buffer.
bool append(Talvex_Model_Info& tmi, const Rows& rows) {
  const int32_t n = tmi.StatusCount;
  if (n < 0 || n + rows.count > kBufferLines) return false;
  for (int k = 0; k < rows.count; ++k) {
    std::memcpy(tmi.Buffer[n + k], rows.line[k], kLineWidth);
  }
  tmi.StatusCount = n + rows.count;
  return true;
}

// The tail of every message: the rows go to the documentation file, and to
// the screen when asked.
void tail(Talvex_Model_Info& tmi, bool to_screen) {
  if (to_screen) tmi.ScreenCount = tmi.StatusCount;
  tmi.DocCount = tmi.StatusCount;
}

}  // namespace

void tvnmsg(Talvex_Model_Info& tmi, int n, double r1, double r2, int i1, int i2,
            bool to_screen, bool flush) {
  if (!flush_before(tmi, to_screen)) return;
  Rows rows;
  const std::span<const CatalogueRow> rows_of_n =
      body(msgcat::kNumberedRows, n);
  if (rows_of_n.empty()) {
    unlisted_rows(n, "Tvnmsg", rows);
    if (append(tmi, rows)) tmi.DocCount = tmi.StatusCount;
    tvsyse(tmi, kUnlistedError, true);
    return;
  }
  Args a;
  a.r1 = r1;
  a.r2 = r2;
  a.i1 = i1;
  a.i2 = i2;
  write_body(tmi, rows_of_n, a, rows);
  if (!append(tmi, rows)) return;
  tail(tmi, to_screen);
  if (flush) tvnout(tmi);
}

void tvnmst(Talvex_Model_Info& tmi, int n, const char* text, int length,
            bool to_screen, bool flush) {
  if (!flush_before(tmi, to_screen)) return;
  Rows rows;
  const std::span<const CatalogueRow> rows_of_n = body(msgcat::kTextRows, n);
  if (rows_of_n.empty()) {
    unlisted_rows(n, "Tvnmst", rows);
    if (append(tmi, rows)) tmi.DocCount = tmi.StatusCount;
    tvnout(tmi);
    tvsyse(tmi, kUnlistedError, true);
    return;
  }
  // T: the first `length` characters without trailing blanks; L = max(1, T).
  Args a;
  std::string_view s;
  if (text != nullptr && length > 0) s = {text, static_cast<size_t>(length)};
  const size_t last = s.find_last_not_of(' ');
  a.trimmed =
      last == std::string_view::npos ? 0 : static_cast<int32_t>(last + 1);
  a.text = a.trimmed > 0 ? s.substr(0, static_cast<size_t>(a.trimmed))
                         : std::string_view(" ");
  write_body(tmi, rows_of_n, a, rows);
  if (!append(tmi, rows)) return;
  tail(tmi, to_screen);
  if (flush || tmi.StatusCount > kPendingLimit - 1) tvnout(tmi);
}

}  // namespace talvex
