// Debug dumps of vectors and arrays: one layout per kind of element (block,
// pair, logical, name), written line by line into the documentation file.
#include "utilities/dumps.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Writes vectors to the documentation file as text lines, sized so that name, positions and items
// fit a common line length. A public routine trims the name, checks storage and bounds where it
// has such checks, and hands a pointer to element 1 with an end position to the shared worker for
// its kind of element. These workers read their first position from PrintStart in the model
// record, which must be 0 unless a part dump is running. Dumps through an index array bypass
// PrintStart and check their own arguments. Each finished line goes through the record's work
// line, so it must be sent before the next is built.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Signed on purpose: in per_line a name longer than the room must give a negative difference,
// which unsigned arithmetic would turn into a huge count.
int32_t name_length(std::string_view name) {
  return static_cast<int32_t>(name.size());
}

// Items per line of a layout: (room - name length) div item width, at least 1.
int32_t per_line(int32_t room, std::string_view name, int32_t width) {
  // With room 114, a 4-letter name and width 12 this gives 110 / 12 = 9 items. A 120-letter name
  // gives -6 / 12 = 0, raised to 1. The callers step their loops by this value, so a result of 0
  // would keep them on the same line forever.
  return std::max<int32_t>(1, (room - name_length(name)) / std::max(width, 1));
}

// Puts the text in the work line and sends it at once. The error reports pass type 2 for their
// first line; other lines keep the default 1.
void doc_text(Talvex_Model_Info& tmi, const FmtText& t, int type = 1) {
  t.put_work(tmi);
  tv2doc(tmi, type);
}

// The line for a range without positions, so that an empty vector still leaves a trace in the
// dump.
void empty_line(Talvex_Model_Info& tmi, std::string_view name) {
  doc_text(tmi, FmtText().text(name).text(" : Empty."));
}

// " name : <what>" lines of the zero and empty-index cases.
void blank_name_line(Talvex_Model_Info& tmi, std::string_view name,
                     std::string_view what) {
  doc_text(tmi, FmtText().text(" ").text(name).text(what));
}

// Opening of a block line: name(a-b) .
FmtText block_head(std::string_view name, int64_t a, int64_t b) {
  // Both positions take 7 columns, so the head adds 18 columns to the name: two brackets, a dash,
  // a blank and 14 for the numbers. That is why block layouts count with room 114 and pair
  // layouts, which have no head, with 132.
  FmtText t;
  t.text(name).text("(").i(a, 7).text("-").i(b, 7).text(") ");
  return t;
}

uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }

// Cells of the value kinds.
void cell(FmtText& t, int32_t v) { t.i(v, 8); }
// The cell widths are fixed in these overloads; the width setting a caller passes to whole only
// decides how many cells share a line.
void cell(FmtText& t, int64_t v) { t.i(v, 8); }
void cell(FmtText& t, double v) { t.e(v, 26, 18, 1); }

// Lines of `k` position:value pairs under one name; the rest on flush.
class PairLines {
 public:
  // Keeps a view of the name, not a copy, so the caller's text must outlive the object. k must be
  // at least 1, which per_line ensures.
  PairLines(Talvex_Model_Info& tmi, std::string_view name, int32_t k)
      : tmi_(tmi), name_(name), k_(k) {
    line_.text(name_);
  }
  // One pair: the label, then what `value` writes; a full line goes out.
  template <class Fn>
  void add(int64_t pos, Fn value) {
    // The label takes 9 columns: a blank, 7 for the position and a colon. Callers add this 9 to
    // the value width when they compute k.
    line_.text(" ").i(pos, 7).text(":");
    value(line_);
    // Goes out as soon as k pairs are in. With k = 3 and 7 pairs, two lines are written here and
    // the last pair waits for the caller's flush; there is no destructor to write it.
    if (++in_line_ == k_) flush();
  }
  // Does nothing when no pair is waiting, so a pair count that is a multiple of k leaves no extra
  // line holding just the name.
  void flush() {
    if (in_line_ == 0) return;
    doc_text(tmi_, line_);
    line_ = FmtText();
    line_.text(name_);
    in_line_ = 0;
  }

 private:
  Talvex_Model_Info& tmi_;
  std::string_view name_;
  int32_t k_;
  int32_t in_line_ = 0;
  FmtText line_;
};

// Whole-vector dump of elements 1..n (a points at element 1), positions
// after PrintStart: block layout, pair layout of the nonzeros, or the Zero
// line; reals with DUMPHEX get a hexadecimal copy.
template <class T>
void whole(Talvex_Model_Info& tmi, const T* a, int32_t n, std::string_view name,
           int32_t width) {
  constexpr bool kReal = std::is_same_v<T, double>;
  name = trimmed(name);
  const int32_t s = tmi.PrintStart;
  // Also catches a part dump of length 0, where the end equals PrintStart.
  if (s >= n) {
    empty_line(tmi, name);
    return;
  }
  const int32_t m = n - s;
  // Up to 10 positions, or with LSPRZE on, zeros are printed too and nothing is counted.
  bool block = tmi.LSPRZE != 0 || m <= 10;
  int32_t count = 0;
  if (!block) {
    // A NaN compares unequal to zero and counts as nonzero.
    for (int32_t i = s + 1; i <= n; ++i)
      if (a[i - 1] != T{}) ++count;
    // Integer division: of 11 reals 5 nonzeros are enough for the block layout, of 11 integers 3.
    // As m is at least 11 here, the threshold is never 0, so an all-zero range always reaches the
    // Zero line below.
    block = count >= (kReal ? m / 2 : m / 3);
  }
  const bool hex = kReal && tmi.DUMPHEX != 0;
  if (block) {
    const int32_t k = per_line(114, name, width);
    // Positions are 1-based and inclusive. For s = 20, n = 45 and k = 10 the lines cover 21-30,
    // 31-40 and 41-45.
    for (int32_t lo = s + 1; lo <= n; lo += k) {
      const int32_t hi = std::min(n, lo + k - 1);
      FmtText t = block_head(name, lo, hi);
      for (int32_t i = lo; i <= hi; ++i) cell(t, a[i - 1]);
      doc_text(tmi, t);
    }
    // Integers have no hexadecimal copy, so this branch is compiled for reals alone.
    if constexpr (kReal) {
      if (!hex) return;
      // 16 hexadecimal digits in 18 columns leave two blanks between items. The copy has its own
      // line count, so its lines need not cover the same positions as the decimal ones.
      const int32_t kh = per_line(114, name, 18);
      for (int32_t lo = s + 1; lo <= n; lo += kh) {
        const int32_t hi = std::min(n, lo + kh - 1);
        FmtText t = block_head(name, lo, hi);
        for (int32_t i = lo; i <= hi; ++i) t.z(bits_of(a[i - 1]), 18);
        doc_text(tmi, t);
      }
    }
    return;
  }
  // Reached with count set, because a block layout has already returned.
  if (count == 0) {
    blank_name_line(tmi, name, " : Zero.");
    return;
  }
  PairLines pairs(tmi, name, per_line(132, name, width + 9));
  // The same test as in the count, so the pairs shown are exactly those counted. A -0.0 compares
  // equal to zero and is left out, here and in the hexadecimal copy.
  for (int32_t i = s + 1; i <= n; ++i)
    if (a[i - 1] != T{}) pairs.add(i, [&](FmtText& t) { cell(t, a[i - 1]); });
  pairs.flush();
  if constexpr (kReal) {
    if (!hex) return;
    // 26 is the 9 columns of the label plus 17 for the hexadecimal value.
    PairLines hpairs(tmi, name, per_line(132, name, 26));
    for (int32_t i = s + 1; i <= n; ++i)
      if (a[i - 1] != 0.0)
        hpairs.add(i, [&](FmtText& t) { t.z(bits_of(a[i - 1]), 17); });
    hpairs.flush();
  }
}

// Logical dump: always the block layout, T or F in two columns.
void logical(Talvex_Model_Info& tmi, const int32_t* a, int32_t n,
             std::string_view name) {
  name = trimmed(name);
  const int32_t s = tmi.PrintStart;
  if (s >= n) {
    empty_line(tmi, name);
    return;
  }
  // LogWidth sets the number of items per line; the cell itself stays two columns wide.
  const int32_t k = per_line(114, name, tmi.LogWidth);
  for (int32_t lo = s + 1; lo <= n; lo += k) {
    const int32_t hi = std::min(n, lo + k - 1);
    FmtText t = block_head(name, lo, hi);
    // Any nonzero integer shows as T, not just 1.
    for (int32_t i = lo; i <= hi; ++i) t.l(a[i - 1] != 0, 2);
    doc_text(tmi, t);
  }
}

// Name dump of codes low..high; a code out of range is reported in two
// free-format lines and the array is shown as plain integers.
void names(Talvex_Model_Info& tmi, const int32_t* a, int32_t n,
           std::string_view name, const char* const* table, int32_t low,
           int32_t high) {
  name = trimmed(name);
  const int32_t s = tmi.PrintStart;
  if (s >= n) {
    empty_line(tmi, name);
    return;
  }
  // All codes are tested before a line is written, since a code outside low..high would index
  // outside the table. The first bad one ends the search and the plain integer dump replaces the
  // names, so later bad codes show there without a report of their own.
  for (int32_t i = s + 1; i <= n; ++i) {
    if (a[i - 1] >= low && a[i - 1] <= high) continue;
    free_work(tmi, {"Vector ", name, " should have values between", low, " and",
                    high});
    tv2doc(tmi, 1);
    free_work(tmi, {a[i - 1] < low ? "Underflow has been found at"
                                   : "Overflow has been found at",
                    i});
    tv2doc(tmi, 1);
    whole(tmi, a, n, name, tmi.IntWidth);
    return;
  }
  // The first name stands for the width of all; a longer name elsewhere in the table would make
  // lines too long and columns uneven.
  const int32_t w = static_cast<int32_t>(std::strlen(table[0]));
  const int32_t k = per_line(114, name, w + 1);
  for (int32_t lo = s + 1; lo <= n; lo += k) {
    const int32_t hi = std::min(n, lo + k - 1);
    FmtText t = block_head(name, lo, hi);
    // The code is shifted by low: with low = -1, code 1 picks table[2].
    for (int32_t i = lo; i <= hi; ++i) t.text(table[a[i - 1] - low]).x(1);
    doc_text(tmi, t);
  }
}

// ---- error reports: the lines, then the fatal internal error

void fail(Talvex_Model_Info& tmi, const FmtText& first, int number) {
  doc_text(tmi, first, 2);
  tvsyse(tmi, number, true);
}

// For reports whose numbers need a second line. Both lines are written before tvsyse, so the
// details stand ahead of the internal error.
void fail(Talvex_Model_Info& tmi, const FmtText& first, const FmtText& second,
          int number) {
  doc_text(tmi, first, 2);
  doc_text(tmi, second, 1);
  tvsyse(tmi, number, true);
}

// Returned by value so that callers can append the routine and vector name before the text is
// written.
FmtText system_error(std::string_view what) {
  FmtText t;
  t.text(" ** Systems Error **  ").text(what);
  return t;
}

// A vector that does not exist in this run (a trace asks for the presolve's
// lists of a run without one): its line is written and the run goes on.
void undefined(Talvex_Model_Info& tmi, std::string_view routine,
               std::string_view name) {
  doc_text(
      tmi,
      system_error("Undefined vector in ").text(routine).text(": ").text(name),
      2);
}

// The checks of a part dump: storage, base, length. True when it may run.
bool part_checks(Talvex_Model_Info& tmi, bool allocated, int64_t length,
                 std::string_view routine, std::string_view name, int32_t b,
                 int32_t c) {
  // Missing storage is tested first and is the one refusal here that raises no internal error.
  if (!allocated) {
    undefined(tmi, routine, name);
    return false;
  }
  if (b < 0) {
    fail(tmi,
         system_error("Negative Base pointer in ")
             .text(routine)
             .text(": ")
             .text(name)
             .text(" Ibase=")
             .i(b, 8),
         1425);
    return false;
  }
  // Summed in 64 bits, so a large base plus count cannot wrap and pass. With length 100, b = 90
  // and c = 20 the end 110 is refused. c itself is not tested; 0 or less leads to the Empty line.
  if (length < static_cast<int64_t>(b) + c) {
    fail(tmi,
         system_error("Illegal vector length in ")
             .text(routine)
             .text(" for vector ")
             .text(name)
             .text(":"),
         fmt("(22X,'Allocated length=',I8,' Ibase=',I8,' and print "
             "length=',I8)",
             {length, b, c}),
         1427);
    return false;
  }
  return true;
}

// The checks of a start dump: storage, length. `lead` is the routine's text
// before the name in the length report. True when it may run.
bool start_checks(Talvex_Model_Info& tmi, bool allocated, int64_t length,
                  std::string_view routine, std::string_view lead,
                  std::string_view name, int32_t n) {
  if (!allocated) {
    undefined(tmi, routine, name);
    return false;
  }
  // n of 0 or less passes and ends in the Empty line.
  if (length < n) {
    fail(tmi,
         system_error("Illegal vector length in ")
             .text(lead)
             .text(name)
             .text(":"),
         fmt("(22X,'Actual length=',I8,' and print length=',I8)", {length, n}),
         1415);
    return false;
  }
  return true;
}

// A part dump: positions b+1..b+c through PrintStart.
template <class Fn>
void with_start(Talvex_Model_Info& tmi, int32_t b, Fn dump) {
  // The workers take their start from the record, not as an argument. It is set back to 0, not to
  // its earlier value, so these calls must not be nested; a value left behind would make later
  // whole dumps skip their first positions.
  tmi.PrintStart = b;
  dump();
  tmi.PrintStart = 0;
}

// Gives reports and dumps of a named vector the same trimmed name.
std::string_view stored_name(const char* name) {
  return trimmed(c_f_string(name));
}

// Lines of real pairs label:value for a list or an indexed dump.
PairLines real_pairs(Talvex_Model_Info& tmi, std::string_view name) {
  return PairLines(tmi, name, per_line(132, name, tmi.RealWidth + 9));
}

}  // namespace

// ---- whole arrays

void pv_inti(Talvex_Model_Info& tmi, const IView& a, std::string_view name) {
  whole(tmi, a.base, a.n, name, tmi.IntWidth);
}
// A missing array costs one line and the run goes on; pv_inti leaves out that test and hands the
// base straight to whole.
void pv_int(Talvex_Model_Info& tmi, const IView& a, std::string_view name) {
  if (!a.associated()) return undefined(tmi, "PV_Int", trimmed(name));
  pv_inti(tmi, a, name);
}
void pv_linti(Talvex_Model_Info& tmi, const I8View& a, std::string_view name) {
  whole(tmi, a.base, a.n, name, tmi.LIntWidth);
}
void pv_lint(Talvex_Model_Info& tmi, const I8View& a, std::string_view name) {
  if (!a.associated()) return undefined(tmi, "PV_LInt", trimmed(name));
  pv_linti(tmi, a, name);
}
// LSPRZE and the count of nonzeros play no part for logicals, so false entries are always printed.
void pv_logi(Talvex_Model_Info& tmi, const LogView& a, std::string_view name) {
  logical(tmi, a.base, a.n, name);
}
void pv_log(Talvex_Model_Info& tmi, const LogView& a, std::string_view name) {
  if (!a.associated()) return undefined(tmi, "PV_Log", trimmed(name));
  pv_logi(tmi, a, name);
}
void pv_inti_name(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
                  const char* const* table, int32_t low, int32_t high) {
  names(tmi, a.base, a.n, name, table, low, high);
}
void pv_int_name(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
                 const char* const* table, int32_t low, int32_t high) {
  if (!a.associated()) return undefined(tmi, "PV_Int_Name", trimmed(name));
  pv_inti_name(tmi, a, name, table, low, high);
}

// ---- named vectors and real views

void pv_ivec(Talvex_Model_Info& tmi, const Ivec& v) {
  const std::string_view name = stored_name(v.Name);
  if (v.Storage == nullptr) return undefined(tmi, "PV_IVec", name);
  whole(tmi, v.Data, v.TotalLength, name, tmi.IntWidth);
}
void pv_rvec(Talvex_Model_Info& tmi, const Rvec& v) {
  const std::string_view name = stored_name(v.Name);
  if (v.Storage == nullptr) return undefined(tmi, "PV_Rvec", name);
  whole(tmi, v.Data, v.Length, name, tmi.RealWidth);
}
// n is not compared with the view's length here; a caller that cannot vouch for it needs a checked
// routine such as ps_rvec, which takes an Rvec.
void pv_rvecif(Talvex_Model_Info& tmi, const RView& a, std::string_view name,
               int32_t n) {
  whole(tmi, a.base, n, name, tmi.RealWidth);
}
void pv_rvecf(Talvex_Model_Info& tmi, const RView& a, std::string_view name,
              int32_t n) {
  // Reports under the same routine name as pv_rvec, so the line alone does not tell which of the
  // two was called.
  if (!a.associated()) return undefined(tmi, "PV_Rvec", trimmed(name));
  pv_rvecif(tmi, a, name, n);
}

// ---- parts from a base

void pp_int(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
            int32_t b, int32_t c) {
  name = trimmed(name);
  if (!part_checks(tmi, a.associated(), a.n, "PP_Int", name, b, c)) return;
  // The worker wants an end position, not a count: b = 20 and c = 5 pass 25 and show 21 to 25.
  with_start(tmi, b, [&] { whole(tmi, a.base, b + c, name, tmi.IntWidth); });
}
void pp_log(Talvex_Model_Info& tmi, const LogView& a, std::string_view name,
            int32_t b, int32_t c) {
  name = trimmed(name);
  if (!part_checks(tmi, a.associated(), a.n, "PP_Log", name, b, c)) return;
  with_start(tmi, b, [&] { logical(tmi, a.base, b + c, name); });
}
// Measured against TotalLength, so a part may reach beyond Length, where ps_rvec would refuse.
void pp_rvec(Talvex_Model_Info& tmi, const Rvec& v, int32_t b, int32_t c) {
  const std::string_view name = stored_name(v.Name);
  if (!part_checks(tmi, v.Storage != nullptr, v.TotalLength, "PP_RVec", name, b,
                   c)) {
    return;
  }
  with_start(tmi, b, [&] { whole(tmi, v.Data, b + c, name, tmi.RealWidth); });
}

// ---- the first n positions

void ps_int(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
            int32_t n) {
  name = trimmed(name);
  if (!start_checks(tmi, a.associated(), a.n, "PS_Int", "PS_Int for vector ",
                    name, n)) {
    return;
  }
  whole(tmi, a.base, n, name, tmi.IntWidth);
}
void ps_log(Talvex_Model_Info& tmi, const LogView& a, std::string_view name,
            int32_t n) {
  name = trimmed(name);
  if (!start_checks(tmi, a.associated(), a.n, "PS_Log", "PS_Log for vector ",
                    name, n)) {
    return;
  }
  logical(tmi, a.base, n, name);
}
void ps_int_name(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
                 int32_t n, const char* const* table, int32_t low,
                 int32_t high) {
  name = trimmed(name);
  if (!start_checks(tmi, a.associated(), a.n, "PS_Int_Name",
                    "PS_Int_Name for vector ", name, n)) {
    return;
  }
  names(tmi, a.base, n, name, table, low, high);
}
// Limited by Length, while pv_ivec prints up to TotalLength.
void ps_ivec(Talvex_Model_Info& tmi, const Ivec& v, int32_t n) {
  const std::string_view name = stored_name(v.Name);
  if (!start_checks(tmi, v.Storage != nullptr, v.Length, "PS_IVec",
                    "PS_IVecfor vector ", name, n)) {
    return;
  }
  whole(tmi, v.Data, n, name, tmi.IntWidth);
}
void ps_rvec(Talvex_Model_Info& tmi, const Rvec& v, int32_t n) {
  const std::string_view name = stored_name(v.Name);
  if (!start_checks(tmi, v.Storage != nullptr, v.Length, "PS_RVec",
                    "PS_RVecfor vector ", name, n)) {
    return;
  }
  whole(tmi, v.Data, n, name, tmi.RealWidth);
}

// ---- picked elements

void ps_int_ind(Talvex_Model_Info& tmi, const IView& v, std::string_view name,
                const IView& x, int32_t n) {
  name = trimmed(name);
  const char* missing =
      !v.associated()
          ? " ** Fatal Error ** PS_Int_Ind: Vector is not associated."
      : !x.associated() ? " ** Fatal Error ** PS_Int_Ind: Indirect Vector is "
                          "not associated."
                        : nullptr;
  // Unlike the undefined-vector line of the other integer dumps, a missing array here is a fatal
  // internal error.
  if (missing != nullptr) {
    free_work(tmi, {missing});
    tv2doc(tmi, 2);
    tvsyse(tmi, 1821, true);
    return;
  }
  if (n < 1) {
    empty_line(tmi, name);
    return;
  }
  // Each item holds two numbers and 4 columns of punctuation. With IntWidth 8 and a 4-letter name,
  // 124 / 20 gives 6 items per line.
  const int32_t k = per_line(128, name, 2 * tmi.IntWidth + 4);
  for (int32_t lo = 1; lo <= n; lo += k) {
    const int32_t hi = std::min(n, lo + k - 1);
    FmtText t;
    t.text(name).text(":");
    for (int32_t i = lo; i <= hi; ++i)
      t.text(" (").i(x(i), 7).text(":").i(v(x(i)), 7).text(")");
    doc_text(tmi, t);
  }
}

void pv_rveclist(Talvex_Model_Info& tmi, const Rvec& r, const IView& x) {
  const std::string_view name = stored_name(r.Name);
  if (r.Storage == nullptr) {
    fail(tmi, system_error("Unallocated vector in PV_RVecList: ").text(name),
         1439);
    return;
  }
  if (!x.associated()) {
    fail(tmi,
         system_error("Unallocated index vector in PV_RVecList: ").text(name),
         1439);
    return;
  }
  if (x.n == 0) {
    blank_name_line(tmi, name, " : Index vector empty.");
    return;
  }
  PairLines pairs = real_pairs(tmi, name);
  for (int32_t i = 1; i <= x.n; ++i) {
    const int32_t j = x(i);
    // Tested entry by entry while printing, so full lines before a bad entry are already out.
    // Pairs waiting in an unfinished line are dropped: with 3 per line and entry 5 bad, entries 1
    // to 3 appear and entry 4 does not.
    if (j < 1 || j > r.TotalLength) {
      fail(tmi, system_error("PV_RVecList with real vector ").text(name),
           fmt("('                      List element',I10,' = ',I10,' "
               "exceeds real vector size.')",
               {i, j}),
           1439);
      return;
    }
    // Labelled with the position in r, not in the list. Zeros are shown too, since each listed
    // element was asked for.
    pairs.add(j, [&](FmtText& t) { cell(t, r.Data[j - 1]); });
  }
  pairs.flush();
}

void pv_rvecindexed(Talvex_Model_Info& tmi, const Rvec& r, const IView& x,
                    int32_t p, int32_t c) {
  const std::string_view name = stored_name(r.Name);
  if (r.Storage == nullptr) {
    fail(tmi,
         system_error("Unallocated real vector in PV_RvecIndexed: ").text(name),
         1439);
    return;
  }
  if (!x.associated()) {
    fail(tmi,
         system_error("Unallocated integer vector in PV_RvecIndexed: ")
             .text(name),
         1439);
    return;
  }
  // The signs of c and p are settled before the end is computed, so last is never below 0.
  if (c < 0) {
    fail(tmi,
         fmt("(' ** Systems Error **  Negative length of Vector ',A,' in "
             "PV_RvecIndexed ',I10)",
             {name, c}),
         1441);
    return;
  }
  if (p < 1) {
    fail(tmi,
         fmt("(' ** Systems Error **  Start of Vector ',A,' in PV_RvecIndexed "
             "is not positive:',I10)",
             {name, p}),
         1442);
    return;
  }
  // For p = 5 and c = 3 the last position is 7. The 64-bit sum keeps a large start and length from
  // wrapping below the limits tested next.
  const int64_t last = static_cast<int64_t>(p) + c - 1;
  const FmtText but =
      fmt("(22X,'but Start=',I8,' and vector Length=',I8)", {p, c});
  if (last > r.TotalLength) {
    fail(tmi,
         fmt("(' ** Systems Error **  Real Vector in PV_RvecIndexed: ',A,' "
             "has length',I8)",
             {name, r.TotalLength}),
         but, 1443);
    return;
  }
  if (last > x.n) {
    fail(tmi,
         fmt("(' ** Systems Error **  Integer Vector in PV_RvecIndexed: ',A,"
             "' has length',I8)",
             {name, x.n}),
         but, 1443);
    return;
  }
  // Comes after the range tests, so a start far outside is an error even for length 0: p = 20 with
  // 10 elements gives last = 19 and is refused, while p = 11 passes.
  if (c == 0) {
    blank_name_line(tmi, name, " : Length zero.");
    return;
  }
  doc_text(tmi,
           fmt("('Vector ',A,' from element',I10,' to',I10)", {name, p, last}));
  PairLines pairs = real_pairs(tmi, name);
  // x and r are read at the same position q, and x(q) is just the label, so its value needs no
  // range test. In pv_rveclist the entry of x selects the element instead.
  for (int32_t q = p; q <= last; ++q)
    pairs.add(x(q), [&](FmtText& t) { cell(t, r.Data[q - 1]); });
  pairs.flush();
}

}  // namespace talvex
