// Consistency test of the two copies of U: shapes, element counts, and every
// entry of each copy found with the same value in the other.
#include <cstdint>

#include "utilities/output.h"
#include "updtinv/updtinv.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Rows and columns whose range lies inside the file are the only ones whose
// entries are read; a bad start or end was reported by the shape test.
inline bool range_ok(int32_t start, int32_t len, int32_t space) {
  // The sum is taken in 64 bits so that a corrupt start or length cannot overflow. With space 10,
  // start 8 and length 3 end at 10 and pass, while length 4 ends at 11 and fails. A length of zero
  // or less can pass too, but the loops over such a line then run zero times.
  return start >= 1 && static_cast<int64_t>(start) + len - 1 <= space;
}

}  // namespace

// Changes neither copy of U. Each entry is looked up by a linear scan of the matching line in the
// other copy, so the cost grows with the line lengths as well as with the number of entries.
void update_test(Talvex_Model_Info& tmi) {
  const int32_t m = tmi.TIM->NumRow;
  const Talvex_LUFactor& luf = *tmi.LUF;
  const Talvex_LUFactor_F& lf = *tmi.LUF_F;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t cspace = luf.ColUSpace, rspace = luf.RowUSpace;
  // Faults are only collected here, so one run prints all the findings before the error at the
  // end.
  bool fault = false;

  // 1. Shape of every row and column.
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t cs = lf.Cstr(i), cl = lf.Clen(i);
    const int32_t rs = lf.Rstr(i), rl = lf.Rlen(i);
    if (cs < 1) {
      doc_fmt(tmi, "('Illegal Column start: Cstr(',i9,') = ',i9)", {i, cs});
      fault = true;
    }
    if (rs < 1) {
      doc_fmt(tmi, "('Illegal Row start: Rstr(',i9,') = ',i9)", {i, rs});
      fault = true;
    }
    // An empty line is a fault by its length alone: one parked at start space + 1 with length 0
    // ends exactly at space and passes the end test.
    if (cl < 1) {
      doc_fmt(tmi, "('Illegal Column Length: Clen(',i9,') = ',i9)", {i, cl});
      fault = true;
    }
    if (rl < 1) {
      doc_fmt(tmi, "('Illegal Row Length: Rlen(',i9,') = ',i9)", {i, rl});
      fault = true;
    }
    if (static_cast<int64_t>(cs) + cl - 1 > cspace) {
      doc_fmt(tmi,
              "('Illegal Column end: Cstr(',i9,') = ',i9,', Clen=',i9,' and "
              "ColUSpace=',i9)",
              {i, cs, cl, cspace});
      fault = true;
    }
    if (static_cast<int64_t>(rs) + rl - 1 > rspace) {
      doc_fmt(tmi,
              "('Illegal Row end: Rstr(',i9,') = ',i9,', Rlen=',i9,' and "
              "RowUSpace=',i9)",
              {i, rs, rl, rspace});
      fault = true;
    }
  }

  // 2. Both copies hold U_numele entries.
  int64_t csum = 0, rsum = 0;
  // Lines with a bad range count here as well, since only their lengths are read.
  for (int32_t i = 1; i <= m; ++i) {
    csum += lf.Clen(i);
    rsum += lf.Rlen(i);
  }
  if (csum != luf.U_numele) {
    doc_fmt(tmi, "('Illegal sum of column lengths =',i9,' and U_numele=',i9)",
            {csum, luf.U_numele});
    fault = true;
  }
  if (rsum != luf.U_numele) {
    doc_fmt(tmi, "('Illegal sum of row lengths =',i9,' and U_numele=',i9)",
            {rsum, luf.U_numele});
    fault = true;
  }

  // 3. Column copy against the row file.
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t cs = lf.Cstr(i), cl = lf.Clen(i);
    if (!range_ok(cs, cl, cspace)) continue;
    for (int32_t k = cs; k < cs + cl; ++k) {
      const int32_t r = lf.Ir(k);
      // The row number indexes Rstr and Rlen below, so it must be checked first. Index 0 marks a
      // free position of the file, so a hole inside a column is reported here.
      if (r < 1 || r > m) {
        doc_fmt(tmi, "('Illegal row number=',i9,' in column',i9)", {r, i});
        doc_fmt(tmi, "('Istr=',i9,', Iend=',i9,' and I=',i9)",
                {cs, cs + cl - 1, k});
        fault = true;
        continue;
      }
      const int32_t rs = lf.Rstr(r), rl = lf.Rlen(r);
      if (!range_ok(rs, rl, rspace)) continue;
      int32_t found = 0;
      for (int32_t j = rs; j < rs + rl; ++j)
        if (lf.Ic(j) == i) {
          found = j;
          break;
        }
      if (found == 0) {
        doc_fmt(tmi,
                "('Nonzero(',i9,',',i9,') exist in column copy but not in row "
                "copy.')",
                {r, i});
        fault = true;
      } else if (lf.Ucmat(k) != f.AUrmat(found)) {
        // The comparison is exact because update_storerow writes the same double to both copies; a
        // tolerance would hide a missed update. A NaN differs even from itself and is reported.
        doc_fmt(tmi,
                "('Nonzero(',i9,',',i9,') has different value in column and "
                "row copy.')",
                {r, i});
        doc_free(tmi, {"I=", k, " Irow=", r, " and  Ucmat(i)=", lf.Ucmat(k)});
        doc_free(tmi, {"J=", found, " Icol=", i,
                       " and AUrmat(J)=", f.AUrmat(found)});
        fault = true;
      }
    }
  }

  // 4. Row file against the column copy.
  for (int32_t r = 1; r <= m; ++r) {
    const int32_t rs = lf.Rstr(r), rl = lf.Rlen(r);
    if (!range_ok(rs, rl, rspace)) continue;
    for (int32_t j = rs; j < rs + rl; ++j) {
      const int32_t c = lf.Ic(j);
      if (c < 1 || c > m) {
        doc_fmt(tmi, "('Illegal column number=',i9,' in row',i9)", {c, r});
        doc_fmt(tmi, "('Jstr=',i9,', Jend=',i9,' and J=',i9)",
                {rs, rs + rl - 1, j});
        fault = true;
        continue;
      }
      const int32_t cs = lf.Cstr(c), cl = lf.Clen(c);
      if (!range_ok(cs, cl, cspace)) continue;
      bool found = false;
      // Presence is enough here: step 3 has already compared the values of the pairs it found.
      for (int32_t k = cs; k < cs + cl && !found; ++k) found = lf.Ir(k) == r;
      if (!found) {
        doc_fmt(tmi,
                "('Nonzero(',i9,',',i9,') exist in row copy but not in column "
                "copy.')",
                {r, c});
        fault = true;
      }
    }
  }

  if (fault) tvsyse(tmi, 99999, true);
}

}  // namespace talvex
