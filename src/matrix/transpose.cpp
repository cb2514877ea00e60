// Jacobian transpose: the row-wise cross reference of a column-wise
// Jacobian, with each row's linear-class elements first, sequential or in
// threaded phases that give the same result.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "lufactor/team.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/parts.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kMinRowDensity = 10;  // elements per row to thread

constexpr const char* kSpnlFormat = "(A,F10.3,' seconds. Delta=',F8.3)";

// Run part(t) for t = 1..parts on at most `parts` threads of the thread
// team, after the loop's "Parallel loop:" line.
template <class Part>
void run_parts(Talvex_Model_Info& tmi, std::string_view name, int32_t parts,
               Part part) {
  parallel_loop_line(tmi, name, parts);
  run_team(parts, [&](int32_t p) { part(p + 1); });
}

// Run body(first, last) over the `parts` static blocks of 1..n.
template <class Body>
void run_static_blocks(Talvex_Model_Info& tmi, std::string_view name,
                       int32_t parts, int32_t n, Body body) {
  run_parts(tmi, name, parts, [&](int32_t t) {
    int32_t first, last;
    part_range(1, n, parts, t - 1, first, last);
    body(first, last);
  });
}

// Row starts from the row ends (help_i) and the largest row length.
void row_starts(const IView& stlr, const IView& help_i, int32_t m,
                int32_t& max_row_len) {
  max_row_len = 1;
  stlr(1) = 1;
  for (int32_t i = 1; i <= m; ++i) {
    stlr(i + 1) = help_i(i);
    max_row_len = std::max(max_row_len, stlr(i + 1) - stlr(i));
  }
}

void transpose_sequential(Talvex_Model_Info& tmi, const IView& rnum,
                          const IView& jact, const IView& cnum,
                          const IView& stlr, const IView& lnlr,
                          const IView& jp_r2c, const IView& jp_c2r,
                          const IView& rcnu, const IView& help_i, int32_t nz,
                          int32_t m, int32_t& max_row_len, StepClock& clock) {
  (void)tmi;
  std::fill(stlr.at(1), stlr.at(stlr.size() + 1), 0);
  std::fill(help_i.at(1), help_i.at(help_i.size() + 1), 0);
  // Count the linear-class elements of each row into stlr, the others into
  // help_i.
  for (int32_t k = 1; k <= nz; ++k) {
    if (jt_is_linear(jact(k)))
      ++stlr(rnum(k));
    else
      ++help_i(rnum(k));
  }
  clock.line("Time after counting row nonzeros in Transpose      =");
  // Insertion pointers: linear elements from the row start, the others
  // behind them.
  int32_t s = 1;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t lin = stlr(i), nl = help_i(i);
    stlr(i) = s;
    help_i(i) = s + lin;
    s += lin + nl;
  }
  for (int32_t i = 1; i <= m; ++i) lnlr(i) = stlr(i);
  clock.line("Time after creating starting pointers in Transpose =");
  for (int32_t k = 1; k <= nz; ++k) {
    const int32_t r = rnum(k);
    const int32_t p = jt_is_linear(jact(k)) ? stlr(r)++ : help_i(r)++;
    jp_r2c(p) = k;
    rcnu(p) = cnum(k);
    jp_c2r(k) = p;
  }
  clock.line("Time after creating row copy in Transpose          =");
  for (int32_t i = 1; i <= m; ++i) lnlr(i) = stlr(i) - lnlr(i);
  row_starts(stlr, help_i, m, max_row_len);
}

// Four parallel phases over `parts` chunks of the elements. Part t keeps
// its counters of row i at stlr((t-1)m + i) (linear class) and
// help_i((t-1)m + i) (others).
void transpose_threaded(Talvex_Model_Info& tmi, const IView& rnum,
                        const IView& jact, const IView& cnum, const IView& stlr,
                        const IView& lnlr, const IView& jp_r2c,
                        const IView& jp_c2r, const IView& rcnu,
                        const IView& help_i, int32_t nz, int32_t m,
                        int32_t parts, int32_t& max_row_len, StepClock& clock) {
  std::fill(stlr.at(1), stlr.at(stlr.size() + 1), 0);
  std::fill(help_i.at(1), help_i.at(help_i.size() + 1), 0);
  auto chunk_range = [&](int32_t t, int32_t& first, int32_t& last) {
    part_range(1, nz, parts, t - 1, first, last);
  };
  auto block = [m](int32_t t) { return static_cast<int64_t>(t - 1) * m; };

  run_parts(tmi, "Transpose_SPNL_A", parts, [&](int32_t t) {
    int32_t first, last;
    chunk_range(t, first, last);
    const int64_t off = block(t);
    for (int32_t k = first; k <= last; ++k) {
      if (jt_is_linear(jact(k)))
        ++stlr(off + rnum(k));
      else
        ++help_i(off + rnum(k));
    }
  });
  clock.line("Time after counting row nonzeros in Transpose      =");

  // Starting pointers: each row holds the linear elements of chunk 1,
  // chunk 2, ..., then its other elements in the same chunk order, which is
  // the sequential order. The row's linear count goes to lnlr.
  int32_t s = 1;
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t row_start = s;
    for (int32_t t = 1; t <= parts; ++t) {
      int32_t& c = stlr(block(t) + i);
      const int32_t v = c;
      c = s;
      s += v;
    }
    lnlr(i) = s - row_start;
    for (int32_t t = 1; t <= parts; ++t) {
      int32_t& c = help_i(block(t) + i);
      const int32_t v = c;
      c = s;
      s += v;
    }
  }
  clock.line("Time after creating starting pointers in Transpose =");

  run_parts(tmi, "Transpose_SPNL_B", parts, [&](int32_t t) {
    int32_t first, last;
    chunk_range(t, first, last);
    const int64_t off = block(t);
    for (int32_t k = first; k <= last; ++k) {
      const int64_t r = off + rnum(k);
      jp_c2r(k) = jt_is_linear(jact(k)) ? stlr(r)++ : help_i(r)++;
    }
  });
  clock.line("Time after JpC2R loop in Transpose                 =");

  run_static_blocks(tmi, "Transpose_SPNL_C", parts, nz,
                    [&](int32_t first, int32_t last) {
                      for (int32_t k = first; k <= last; ++k)
                        jp_r2c(jp_c2r(k)) = k;
                    });
  clock.line("Time after JpR2C loop in Transpose                 =");

  run_static_blocks(tmi, "Transpose_SPNL_D", parts, nz,
                    [&](int32_t first, int32_t last) {
                      for (int32_t p = first; p <= last; ++p)
                        rcnu(p) = cnum(jp_r2c(p));
                    });
  clock.line("Time after Rcnu loop in Transpose                  =");

  // Row ends: the largest advanced pointer of the row's other elements.
  for (int32_t i = 1; i <= m; ++i) {
    int32_t row_end = 0;
    for (int32_t t = 1; t <= parts; ++t)
      row_end = std::max(row_end, help_i(block(t) + i));
    help_i(i) = row_end;
  }
  clock.line("Time after Stlr/Lnlr loops in Transpose            =");
  row_starts(stlr, help_i, m, max_row_len);
}

}  // namespace

void transpose_spnl(Talvex_Model_Info& tmi, const IView& rnum,
                    const IView& jact, const IView& cnum, const IView& stlr,
                    const IView& lnlr, const IView& jp_r2c, const IView& jp_c2r,
                    const IView& rcnu, const IView& help_i, int32_t nz,
                    int32_t m, int32_t& max_row_len) {
  StepClock clock(tmi, tmi.LOREDI > 0 || tmi.LOSETP > 0, kSpnlFormat);
  int32_t parts = loop_threads(tmi, nz);
  // Each part needs its own block of m counters in stlr and help_i.
  if (m > 0) {
    const int64_t room = std::min(stlr.size(), help_i.size()) / m;
    parts = static_cast<int32_t>(std::min<int64_t>(parts, room));
  }
  if (parts >= 2 &&
      static_cast<int64_t>(nz) > static_cast<int64_t>(kMinRowDensity) * m) {
    transpose_threaded(tmi, rnum, jact, cnum, stlr, lnlr, jp_r2c, jp_c2r, rcnu,
                       help_i, nz, m, parts, max_row_len, clock);
  } else {
    transpose_sequential(tmi, rnum, jact, cnum, stlr, lnlr, jp_r2c, jp_c2r,
                         rcnu, help_i, nz, m, max_row_len, clock);
  }
}

void tum_transpose(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t nz = tum.NumNz;
  StepClock clock(tmi, tmi.LOREDI > 0 || tmi.LOCNPT > 0);

  deallocate_int(tmi, tum::Rcnu, false);
  deallocate_int(tmi, tum::JpC2R, false);
  if (tum.RJac.Storage != nullptr) deallocate_rvec(tmi, tum::RJac, true);
  deallocate_int(tmi, tum::JpR2C, false);
  allocate_int(tmi, tum::Rcnu, nz);
  allocate_int(tmi, tum::JpC2R, nz);
  allocate_rvec(tmi, tum::RJac, nz);
  allocate_int(tmi, tum::JpR2C, nz);
  if (tmi.StopLevel != 0) return;

  transpose_spnl(tmi, f.Rnum, f.Jact, f.Cnum, f.Stlr, f.Lnlr, f.JpR2C, f.JpC2R,
                 f.Rcnu, f.HelpI, nz, tum.NumCon, tum.MaxRowLen);
  clock.line("Time after Transp. mat. structure   =");

  const int32_t threads = loop_threads(tmi, nz);
  const RView& rjac = f.RJac;
  const RView& jace = f.Jace;
  const IView& jp_r2c = f.JpR2C;
  run_static_blocks(tmi, "TUM_Transpose_Rjac", threads, nz,
                    [&](int32_t first, int32_t last) {
                      for (int32_t p = first; p <= last; ++p)
                        rjac(p) = jace(jp_r2c(p));
                    });
  clock.line("Time after Transp. mat. values      =");
}

}  // namespace talvex
