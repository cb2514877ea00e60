// The presolve's row structure: row element lists, counts and the 50 work
// classes the rows wait in.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Threads the elements of each row into a linked list, keeps a plain and a weighted count per row,
// and files the rows in doubly linked class lists that the presolve works through. createrowstruct
// builds it all from the column-wise model; afterwards reclass moves rows between classes and
// lowerrcnt lowers their counts. For four classes a histogram of row counts with a bitmap on top
// lets getrcmin find the smallest count without walking the list. The histogram is keyed by RClass
// and Rcnt, so these must change together with it. When it cannot be used, getrcmin falls back to
// the walk.
const char* const classname[kNumClasses] = {
    "RC0     ", "RC1Uk   ", "RC1Ln   ", "RC1Mo   ", "RC1Nl   ", "RC1NlTe ",
    "RC1LnBad", "RC1NlBad", "RC2LnEqT", "RC2LnEqU", "RC2LnEqP", "RC2LnMoT",
    "RC2LnMoU", "RC2LnMoP", "RCnUk   ", "RCnLnUt ", "RCnLnTe ", "RCnMoUt ",
    "RCnMoTe ", "RCnNlUt ", "RCnNlTe ", "RCnNlT2 ", "RCnNlT3 ", "RCnNlT4 ",
    "RCLPostU", "RCLPostN", "RCLPostB", "RCLPenU ", "RCLPenB ", "RCMPostU",
    "RCMPostN", "RCMPostB", "RCMPenU ", "RCMPenB ", "RCNPostU", "RCNPostN",
    "RCNPostB", "RCNPenU ", "RCNPenB ", "Keep    ", "CWLimit ", "RC1NlSc ",
    "RCnMoSc ", "RCnNlSc ", "RCnLnSc ", "RCDense ", "RemRednd", "RCDefU  ",
    "RCDefT  ", "RRemoved"};

// Parallel to classname: entry k - 1 belongs to class k, so a class inserted in one table must be
// inserted at the same place in the others.
const int8_t linrow[kNumClasses] = {
    1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

const int8_t monorow[kNumClasses] = {
    1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const char* const rtname[6] = {"Equal", "Greatr", "Less",
                               "NonBnd", "Range", "Undef"};

namespace {

// A class name without its trailing blanks.
std::string_view class_text(int32_t k) {
  // Class numbers start at 1 and the array at 0. A number outside the range gives "?" so that
  // trace output never reads past the table.
  if (k < 1 || k > kNumClasses) return "?";
  std::string_view s = classname[k - 1];
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A weighted-count contribution: 1 for the linear class, 10 otherwise.
int32_t element_weight(int32_t type) { return jt_is_linear(type) ? 1 : 10; }

// The classes whose smallest count the passes over rows of several
// variables ask for: their slot in the count buckets, -1 for the others.
constexpr int32_t kBucketClasses = 4;
// A slot number selects a stretch of RcBucket and RcBucketBits and an entry of RcBucketLow, so it
// must stay below kBucketClasses, which sizes the first two.
int32_t bucket_slot(int32_t k) {
  switch (k) {
    case kRCnLnUt:
      return 0;
    case kRCnMoUt:
      return 1;
    case kRCnNlUt:
      return 2;
    case kRCnNlTe:
      return 3;
    default:
      return -1;
  }
}

// 64-bit words of the bucket bits of one class.
int32_t bucket_words(int32_t top) { return top / 64 + 1; }

}  // namespace

PresolveState::PresolveState(Talvex_Model_Info& t) : tmi(t) {}

// The size is clamped to 100..1000 first, so the limit lies between 75000 and 750000 and fits 32
// bits. With 40 rows and 200 nonzeros it is 750 * 240 = 180000.
int32_t presolve_wlimit(int64_t rows, int64_t nonzeros) {
  return static_cast<int32_t>(
      750 * std::max<int64_t>(100, std::min<int64_t>(1000, rows + nonzeros)));
}

void PresolveState::createrowstruct() {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tum.NumVar, m = tum.NumCon;
  const IView strw = p.Strw, rlnk = p.Rlnk, rcnt = p.Rcnt;
  const I8View wrcnt = p.WRcnt;
  for (int32_t r = 1; r <= m; ++r) {
    strw(r) = 0;
    rcnt(r) = 0;
    wrcnt(r) = 0;
  }
  for (int32_t c = 1; c <= n; ++c) p.ColStatus(c) = 0;
  // Push every element at the head of its row: the lists run from the
  // highest column down.
  for (int32_t c = 1; c <= n; ++c) {
    for (int32_t e = u.Stcl(c); e < u.Stcl(c + 1); ++e) {
      const int32_t r = u.Rnum(e);
      rlnk(e) = strw(r);
      strw(r) = e;
      rcnt(r) += 1;
      // A row with three linear and two nonlinear elements ends with Rcnt 5 and WRcnt 3 + 20 = 23.
      wrcnt(r) += element_weight(u.Jact(e));
    }
  }
  std::fill(std::begin(ClassHead), std::end(ClassHead), 0);
  std::fill(std::begin(CountClass), std::end(CountClass), 0);
  RcBucketTop = 0;
  // The longest row sizes the buckets, and addtoclass writes to them, so the counts must be final
  // and the buckets started before the first row is filed.
  for (int32_t r = 1; r <= m; ++r) RcBucketTop = std::max(RcBucketTop, rcnt(r));
  if (!startrcbuckets()) return;
  const bool linear = tum.LinearModel != 0;
  for (int32_t r = 1; r <= m; ++r) {
    int32_t k;
    // The weight tests come before the count tests, so a heavy row goes to CWLimit or RCDense
    // whatever its length. Testing WLimit first also keeps the weight of the rows filed in RCDense
    // at or below it.
    if (wrcnt(r) > WLimit) {
      k = kCWLimit;
    } else if (wrcnt(r) > RCDLim) {
      k = kRCDense;
    } else if (rcnt(r) == 0) {
      k = kRC0;
    } else if (rcnt(r) == 1) {
      k = linear ? kRC1Ln : kRC1Uk;
    } else {
      k = linear ? kRCnLnUt : kRCnUk;
    }
    addtoclass(r, k);
    p.RowStatus(r) = 1;
  }
  if (tmi.LOTRIA >= 5) writestartclass("End of CreateRowStruct");
}

// Returns false only when the allocation failed or a stop is set. The flag RcBuckets is cleared
// first and set last, so no method uses arrays that are missing or not yet zeroed.
bool PresolveState::startrcbuckets() {
  RcBuckets = false;
  deallocate_int(tmi, tpi::RcBucket, false);
  deallocate_lint(tmi, tpi::RcBucketBits, false);
  // Counts only fall after the rows are filed: the longest row bounds them.
  const int64_t len = int64_t{kBucketClasses} * (RcBucketTop + 1);
  if (len > std::numeric_limits<int32_t>::max()) return true;  // scans only
  allocate_int(tmi, tpi::RcBucket, static_cast<int32_t>(len));
  allocate_lint(tmi, tpi::RcBucketBits,
                kBucketClasses * bucket_words(RcBucketTop));
  if (tmi.AllocOK == 0 || tmi.StopLevel != 0) return false;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  clear_int(tmi, p.RcBucket);
  clear_lint(tmi, p.RcBucketBits);
  // One past the largest count marks a slot without rows; rcbucketmin then finds no bit and
  // returns -1.
  std::fill(std::begin(RcBucketLow), std::end(RcBucketLow), RcBucketTop + 1);
  RcBuckets = true;
  return true;
}

// Adds by (1 or -1) to the number of rows with count v in slot t, and keeps bit v set exactly
// while that number is nonzero. With RcBucketTop 99, slot 2 and count 70 use counter 2 * 100 + 71
// = 271 and bit 6 of word 2 * 2 + 1 + 1 = 6.
void PresolveState::rcbucket(int32_t t, int32_t v, int32_t by) {
  // A count the buckets cannot hold: the classes are walked from here on.
  if (v < 0 || v > RcBucketTop) {
    RcBuckets = false;
    return;
  }
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t i = t * (RcBucketTop + 1) + v + 1;
  const int32_t w = t * bucket_words(RcBucketTop) + v / 64 + 1;
  const uint64_t bit = uint64_t{1} << (v % 64);
  const int32_t was = p.RcBucket(i);
  p.RcBucket(i) = was + by;
  const uint64_t word = static_cast<uint64_t>(p.RcBucketBits(w));
  if (was == 0) {
    p.RcBucketBits(w) = static_cast<int64_t>(word | bit);
  } else if (was + by == 0) {
    p.RcBucketBits(w) = static_cast<int64_t>(word & ~bit);
  }
  // Only additions move the bound down. A removal leaves it where it is, still a valid lower
  // bound, and rcbucketmin raises it later.
  if (by > 0 && v < RcBucketLow[t]) RcBucketLow[t] = v;
}

// Returns the smallest count in slot t, or -1 when the slot holds no rows, and stores the result
// as the new lower bound so that the next search starts there.
int32_t PresolveState::rcbucketmin(int32_t t) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t words = bucket_words(RcBucketTop);
  // Search up from the lower bound: it only rises as far as rows left.
  int32_t w = RcBucketLow[t] / 64;
  if (w >= words) return -1;
  // The mask drops the bits below the bound in the first word. For a bound of 70 the search starts
  // in the slot's second word at bit 6; if bit 9 is the first one set, the result is 64 + 9 = 73.
  uint64_t word = static_cast<uint64_t>(p.RcBucketBits(t * words + w + 1)) &
                  (~uint64_t{0} << (RcBucketLow[t] % 64));
  while (word == 0) {
    if (++w >= words) return -1;
    word = static_cast<uint64_t>(p.RcBucketBits(t * words + w + 1));
  }
  RcBucketLow[t] = 64 * w + std::countr_zero(word);
  return RcBucketLow[t];
}

// Moves the row one bucket down: it must leave its bucket under the old count and enter under the
// new one. WRcnt and the class stay as they are.
void PresolveState::lowerrcnt(int32_t row) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t t = RcBuckets ? bucket_slot(p.RClass(row)) : -1;
  if (t >= 0) rcbucket(t, p.Rcnt(row), -1);
  p.Rcnt(row) -= 1;
  if (t >= 0) rcbucket(t, p.Rcnt(row), 1);
}

// Pushes the row at the head of class k, with PrevRow 0 marking the head. It does not unlink the
// row from a former list, so a row already filed must go through reclass.
void PresolveState::addtoclass(int32_t row, int32_t k) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (RcBuckets && bucket_slot(k) >= 0)
    rcbucket(bucket_slot(k), p.Rcnt(row), 1);
  p.RClass(row) = k;
  p.NextRow(row) = ClassHead[k];
  if (ClassHead[k] != 0) p.PrevRow(ClassHead[k]) = row;
  p.PrevRow(row) = 0;
  CountClass[k] += 1;
  ClassHead[k] = row;
}

void PresolveState::reclass(int32_t row, int32_t k) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const int32_t o = p.RClass(row);
  if (tmi.LOTRIA >= 6) {
    doc_free(tmi, {"ReClass row", row, "from", class_text(o), "to",
                   class_text(k)});
  }
  // The old bucket entry and the old links are undone before addtoclass overwrites RClass, NextRow
  // and PrevRow.
  if (RcBuckets && bucket_slot(o) >= 0)
    rcbucket(bucket_slot(o), p.Rcnt(row), -1);
  const int32_t prev = p.PrevRow(row), next = p.NextRow(row);
  if (prev != 0) {
    p.NextRow(prev) = next;
  } else {
    ClassHead[o] = next;
  }
  if (next != 0) p.PrevRow(next) = prev;
  CountClass[o] -= 1;
  addtoclass(row, k);
}

// Each reclass takes the head off k1, so the loop ends when k1 is empty and the rows arrive in k2
// in reverse order. The classes must differ: otherwise the row returns to the same head and the
// loop never ends. The count is added to, not reset.
void PresolveState::renameclass(int32_t k1, int32_t k2, int32_t& count) {
  while (ClassHead[k1] >= 1) {
    count += 1;
    reclass(ClassHead[k1], k2);
  }
}

// For an empty class first becomes 0 and rmin and rmax keep their old values, so a caller must
// test first before using them.
void PresolveState::getrcmin(int32_t k, int32_t& first, int32_t& rmin,
                             int32_t& rmax) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  first = ClassHead[k];
  if (first == 0) {
    if (tmi.LOTRIA >= 3) doc_free(tmi, {"GetRCMin: class", class_text(k),
                                        "has no rows."});
    return;
  }
  const int32_t t = RcBuckets ? bucket_slot(k) : -1;
  rmin = t >= 0 ? rcbucketmin(t) : -1;
  if (rmin < 0) {
    rmin = std::numeric_limits<int32_t>::max();
    for (int32_t r = first; r != 0; r = p.NextRow(r))
      rmin = std::min(rmin, p.Rcnt(r));
  }
  // The product is cut to a whole number: 7 gives 9, while 3 gives 3, so for very short rows the
  // range is a single count.
  rmax = static_cast<int32_t>(static_cast<float>(rmin) * 1.3f);
  if (tmi.LOTRIA >= 3) {
    doc_free(tmi, {"GetRCMin: class", class_text(k), "RMin=", rmin,
                   "RMax=", rmax, "First=", first});
  }
}

// Raises the dense limit to one and a half times the lightest dense row and releases the rows at
// or below it to RCnUk. With a lightest weight of 4000 the limit becomes 6000: a row of 5500 is
// released and one of 7000 stays.
void PresolveState::updatercdlim() {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  // An element weighs at most 10, so a row with one element per column cannot weigh more than this
  // product, which is formed in 64 bits to avoid overflow.
  if (10 * static_cast<int64_t>(tmi.TUM->NumVar) < RCDLim) {
    doc_fmt(tmi, "('Error in UpdateRCDLim. Value larger than number of columns.')",
        {});
    for (int32_t r = ClassHead[kRCDense]; r != 0; r = p.NextRow(r)) {
      doc_free(tmi, {"RCDense Row", r, " has Rcnt=", p.Rcnt(r), " and WRcnt=",
                     p.WRcnt(r)});
    }
    tvsyse(tmi, kSyserrRcdLimTooLarge, true);
    return;
  }
  if (ClassHead[kRCDense] == 0) {
    if (tmi.LOTRIA >= 3) doc_free(tmi, {"UpdateRCDLim: no dense rows left."});
    tvsyse(tmi, kSyserrRcdNoDenseRow, true);
    return;
  }
  int64_t smallest = std::numeric_limits<int64_t>::max();
  for (int32_t r = ClassHead[kRCDense]; r != 0; r = p.NextRow(r))
    smallest = std::min(smallest, p.WRcnt(r));
  if (tmi.LOTRIA >= 3) {
    doc_free(tmi, {"UpdateRCDLim: old RCDLim=", RCDLim,
                   " smallest dense WRcnt=", smallest});
  }
  // Dense rows have WRcnt <= WLimit (at most 750000): the new limit fits.
  RCDLim = static_cast<int32_t>(static_cast<float>(smallest) * 1.5f);
  int32_t changes = 0;
  for (int32_t r = ClassHead[kRCDense]; r != 0;) {
    // The successor is read first because reclass relinks NextRow(r) into the other class.
    const int32_t next = p.NextRow(r);
    if (p.WRcnt(r) <= RCDLim) {
      reclass(r, kRCnUk);
      ++changes;
    }
    r = next;
  }
  if (tmi.LOTRIA >= 3) {
    doc_free(tmi, {"UpdateRCDLim: new RCDLim=", RCDLim, " rows released=",
                   changes});
  }
}

// Prints head and count of four classes to a line; the last line holds only classes 49 and 50.
void PresolveState::writestartclass(const char* title) {
  doc_free(tmi, {title, ": StartClass/CountClass="});
  for (int32_t k0 = 1; k0 <= kNumClasses; k0 += 4) {
    FmtText line;
    for (int32_t k = k0; k <= std::min(k0 + 3, kNumClasses); ++k) {
      line.x(2).a(classname[k - 1], 8).text(":").i(ClassHead[k], 8).text("/");
      line.i(CountClass[k], 8);
    }
    line.put_work(tmi);
    tv2doc(tmi, 1);
  }
  if (tmi.LOTRIA >= 5) {
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    for (int32_t r = 1; r <= tmi.TUM->NumCon; ++r)
      doc_free(tmi, {"RClass(", r, ")=", class_text(p.RClass(r))});
  }
}

void PresolveState::printrow(int32_t row, bool with_residual) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  const int32_t type = u.Rowt(row);
  doc_free(tmi, {"Row", row - shift, "Class=", class_text(p.RClass(row)),
                 "Rcnt=", p.Rcnt(row), "Length=", u.Stlr(row + 1) - u.Stlr(row),
                 "Type=", type >= 0 && type <= 5 ? rtname[type] : "?"});
  if (with_residual) doc_free(tmi, {"Residual=", u.Gres(row), "RowSize=", RowSize});
  int32_t counted = 0;
  // Walks the element list to check it against Rcnt; a differing length is printed, not corrected.
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) ++counted;
  if (counted != p.Rcnt(row)) doc_free(tmi, {"**** Length counted to", counted});
  if (tmi.LOTRIA >= 4) {
    for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
      const int32_t c = u.Cnum(e);
      const int32_t t = u.Jact(e);
      doc_free(tmi, {"  Col", c - shift, "Fixed=", p.FixedCol(c) != 0,
                     "Ccnt=", p.Ccnt(c),
                     t >= 0 && t < kNumJacTypes ? jt_name[t] : "?",
                     u.RJac(u.JpC2R(e)), "X=", u.Xusr(c)});
    }
  }
  if (tmi.LOTRIA >= 5) {
    // Unlike the list walk above, this covers the row's full stored stretch, so columns no longer
    // in the element list would show here too.
    for (int32_t q = u.Stlr(row); q < u.Stlr(row + 1); ++q) {
      const int32_t c = u.Rcnu(q);
      doc_free(tmi, {"  Col", c - shift, "DMin=", p.DMin(c), "X=", u.Xusr(c),
                     "DMax=", p.DMax(c)});
    }
  }
}

}  // namespace talvex
