// The factorization entry: collect the basis, size the files, run the
// triangular pre-pass and the bump factorization, replace singular columns
// by slacks, control the relative pivot tolerance and write the pivot order
// back.
#include "lufactor/lufactor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "invutil/basis_change.h"
#include "invutil/basis_index.h"
#include "invutil/invutil.h"
#include "lufactor/lu_internal.h"
#include "utilities/output.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Drives one fresh factorization as a loop that can restart. Each pass collects the basic columns
// from Basc, makes room in the files, runs the pre-pass and the bump, and then lets
// tolerance_control decide whether the factors stand or everything is redone with a larger pivot
// tolerance. The steps share their state through the tmi records and the LuFactor fields, such as
// nnz, which collect_basis sets and the sizing reads. Only after the loop are the statistics
// printed and the pivot order written into Cbto and Rwcl; early exits report through StopLevel,
// IntStat or NoBasis.
constexpr int kErrNotSquare = 36;
constexpr double kTwoM26 = 1.0 / 67108864.0;  // 2^-26
constexpr int32_t kBasic = 2;

}  // namespace

void up2prime(int32_t& n) {
  // An odd start and steps of 2 keep n odd, so trial divisors can begin at 3. The limit is tested
  // after this step: 7 returns at once, while 8 becomes 9, fails on 3 and ends as 11.
  if (n % 2 == 0) n += 1;
  if (n <= 8) return;
  for (;;) {
    bool prime = true;
    // The square is formed in 64 bits because d * d could overflow int32_t when n is near its
    // upper limit.
    for (int32_t d = 3; static_cast<int64_t>(d) * d <= n; d += 2) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return;
    n += 2;
  }
}

void reportsmallsquarepivot(Talvex_Model_Info& tmi, int32_t row, int32_t col) {
  tvnmsg(tmi, tmi.LSSQRS != 0 ? 2140 : 2145, 0.0, 0.0, 0, 0, true, true);
  constexpr char kText[] = "Pivot too small.";
  char text[81];
  // The message is padded with blanks to 80 characters, and the views passed on cover exactly
  // these 80, without the terminator.
  std::fill(text, text + 80, ' ');
  std::copy(kText, kText + sizeof kText - 1, text);
  text[80] = '\0';
  reportrowerror_int(tmi, row, std::string_view(text, 80));
  // The row report may raise the stop level; the column is then not reported, but IntStat and the
  // dependent pair are still set below.
  if (tmi.StopLevel == 0)
    reportcolumnerror_int(tmi, col, std::string_view(text, 80));
  tmi.IntStat = 14;
  tmi.TUM->Depend_Row = i2urow(tmi, row);
  tmi.TUM->Depend_Col = i2ucol(tmi, col);
}

// ---- the entry

bool LuFactor::give_up_on_singular() const {
  const Talvex_Model_Info& t = tmi;
  // A singular triangular column ends the run in these three modes instead of being replaced by a
  // slack.
  return t.LSSQRS != 0 || t.TRACECNS != 0 || t.TIM->In_OneDim != 0;
}

void LuFactor::time_line() {
  if (tmi.LOINVL > 0)
    doc_fmt(tmi, "('Time in LUFactor:',f8.3,' Seconds')",
            {tvclck(tmi) - clock_start});
}

void LuFactor::markowitz_lists() {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  // MarkBad never shrinks here and is at least twice the row count before it is raised to a prime.
  // With 10 rows and an old MarkBad of at most 20, the value goes 20, 21, 23, giving MarkMax 21
  // and MarkLarge 22. size_files uses MarkBad as a length, so this must run before prepare.
  int32_t mark = std::max(2 * std::max(1, tmi.TIM->NumRow), iin.MarkBad);
  up2prime(mark);
  iin.MarkBad = mark;
  iin.MarkMax = mark - 2;
  iin.MarkLarge = mark - 1;
}

// Fills Cbto with the basic slacks first and then the basic structurals, both by rising index. The
// place in this list is the basis-list index that Cnto and Cotn refer to until write_back. A slack
// adds one nonzero to nnz, a structural its column length from Stcl.
bool LuFactor::collect_basis() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_LUFactor& luf = *tmi.LUF;
  const int32_t n = tim.NumRow;
  int32_t count = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t s = tim.NumCol + j;
    if (f.Basc(s) != kBasic) continue;
    ++count;
    // Surplus columns are counted but not stored, so Cbto is not overrun and num_basic still holds
    // the true number for the report in not_square.
    if (count <= n) f.Cbto(count) = s;
    if (tmi.LOINVL > 2)
      doc_fmt(tmi,
              "('Piv no.',I8,' Row=',I8,' Col=',I8,' and Pivot=',1p,e20.10,"
              "1X,'Slack')",
              {count, j, count, 1.0});
  }
  luf.NumBasSlack = count;
  if (tmi.LOINVL > 1)
    doc_fmt(tmi, "(' Number of Basic Slacks            ',i8)", {count});
  nnz = count;
  for (int32_t j = 1; j <= tim.NumCol; ++j) {
    if (f.Basc(j) != kBasic) continue;
    ++count;
    if (count <= n) f.Cbto(count) = j;
    nnz += f.Stcl(j + 1) - f.Stcl(j);
  }
  num_basic = count;
  return count == n;
}

void LuFactor::first_lists() {
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  // Lists that exist are kept, so a restart or a later factorization does not allocate them again.
  if (g.Lisr.associated()) return;
  iin.Max_Mmat = 1;
  // The length is ten times the mean number of nonzeros per row plus one, at most n but at least
  // 16. For n = 1000 and nnz = 5000 it is 51; for n = 5 it is 16.
  if (n > 0)
    iin.Max_Mmat = std::max<int32_t>(
        16, static_cast<int32_t>(std::min<int64_t>(n, 10 * nnz / n + 1)));
  const int32_t len = iin.Max_Mmat;
  const int32_t parts = std::max(tmi.ThreadS, 1);
  allocate_int(tmi, iin::Lisr, len);
  allocate_ivec(tmi, iin::Rlin, len, parts);
  allocate_int(tmi, iin::Rlol, len);
  allocate_log(tmi, iin::Lngr, len);
  allocate_int(tmi, iin::Lisc, len);
  allocate_ivec(tmi, iin::Clin, len, parts);
  allocate_int(tmi, iin::Clol, len);
  allocate_log(tmi, iin::Lngc, len);
  allocate_rvec(tmi, iin::Mmat, std::max(n, 1));
  iin.Len_Lists = len;
}

void LuFactor::space_trace() {
  if (tmi.LOINVL <= 1) return;
  Talvex_LUFactor& luf = *tmi.LUF;
  doc_free(tmi, {"Space: U_numini=", luf.U_numini, " Elemnt=", nnz});
  doc_free(tmi, {"Space: size(AMAT)=", tmi.TIM_F->AUrmat.size(),
                 " and size(Ucmat)=", tmi.LUF_F->Ucmat.size()});
  doc_free(tmi, {"Space: LFileIni =", luf.LFileIni, " and Size(Lmat)=",
                 tmi.LUF_F->Lmat.size()});
  doc_free(tmi, {"Space: LFileUsed =", luf.LFileUsed, " and U_numele=",
                 luf.U_numele});
  doc_free(tmi, {"Space: MarkBad=", tmi.IIN->MarkBad});
}

// Estimates the room for the row, column and L files from the nonzeros, the fill factor RVLUFC and
// the sizes left by the previous factorization, and enlarges only what is too small. It needs nnz
// from collect_basis and MarkBad from markowitz_lists. False means that the stop level was raised.
bool LuFactor::size_files() {
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Inversion& iin = *tmi.IIN;
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  const double fill = tmi.RVLUFC;
  const double n = tmi.TIM->NumRow;
  const double nz = static_cast<double>(nnz);
  const double u0 = luf.U_numini;
  const bool capped = tmi.TIM->NumRow <= 32000;
  // The cap keeps small models from asking for far more than a dense matrix needs. With fill 1, n
  // = 100, nz = 500 and u0 = 0 the row estimate is 2.5 * 500 + 800 = 2050, well below the cap of
  // 20000.
  const double cap = 2.0 * std::max(fill * n, 8.0) * n;
  // Row file.
  double s_row = std::max({std::max(2.0 * fill, 2.5) * nz + 8.0 * n,
                           1.7 * u0, u0 + 2.0 * n});
  if (capped) s_row = std::min(s_row, cap);
  if (luf.RowUSpace < static_cast<int64_t>(s_row)) {
    // This makes the range U_elefirst .. RowUSpace empty before the row file grows; the old U is
    // not needed, as the basis is factorized afresh.
    luf.U_elefirst = luf.RowUSpace + 1;
    if (lf.Rstr.associated()) clears_int(tmi, lf.Rstr, tmi.TIM->NumRow);
    increase_uspace(tmi, static_cast<int32_t>(s_row));
    if (tmi.StopLevel != 0) return false;
  }
  // Column file.
  double s_col = std::max({1.5 * fill * (n + nz) + 8.0 * n, 1.2 * u0,
                           u0 + 2.0 * n});
  if (capped) s_col = std::min(s_col, cap);
  if (luf.ColASpace < static_cast<int64_t>(s_col)) {
    increase_aspace(tmi, static_cast<int32_t>(s_col));
    if (tmi.StopLevel != 0) return false;
  }
  // L file.
  double s_l = std::max({static_cast<double>(luf.LFileUsed) + n, nz,
                         1.2 * luf.LFileIni, luf.LFileIni + 2.0 * n});
  // A dense L has n(n-1)/2 entries below its diagonal, and n more are allowed for each of the
  // LFNUPD updates.
  if (capped)
    s_l = std::min(s_l, 0.5 * n * (n - 1.0) + n * static_cast<double>(tmi.LFNUPD));
  if (lf.Lmat.size() < static_cast<int64_t>(s_l)) {
    increase_lspace(tmi, static_cast<int32_t>(s_l));
    if (tmi.StopLevel != 0) return false;
  }
  // The column copy of U doubles as work space during the bump.
  const int32_t need_u = std::max(tmi.TIM->NumRow, 1) + iin.MarkBad;
  if (lf.Ucmat.size() < need_u) {
    const int32_t size = lf.Ucmat.size();
    // The amount requested is the larger of the shortfall and the present size, so repeated small
    // increases are avoided: size 100 and need 130 request 100, not 30.
    increase_rvec(tmi, luf::Ucmat, std::max(need_u - size, size));
    if (tmi.StopLevel != 0) return false;
  }
  luf.ColUSpace = std::min(lf.Ir.size(), lf.Ucmat.size());
  // Heads of the Markowitz lists.
  if (!g.Stmc.associated()) {
    allocate_int(tmi, iin::Stmc, iin.MarkBad);
  } else if (g.Stmc.size() < iin.MarkBad) {
    const int32_t size = g.Stmc.size();
    increase_int(tmi, iin::Stmc, std::max(iin.MarkBad - size, size));
  }
  return tmi.StopLevel == 0;
}

void LuFactor::not_square() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  doc_free(tmi, {"Basis is not Square: Number of Columns=", num_basic,
                 " and number of rows=", tim.NumRow});
  int32_t basic = 0;
  for (int32_t j = 1; j <= tim.TotCol; ++j)
    if (f.Basc(j) == kBasic) ++basic;
  doc_free(tmi, {"Columns with Basc=Basic:", basic});
  // Columns named by Rwcl are marked by a negative status while the report
  // runs and get their status back afterwards.
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t j = f.Rwcl(i);
    if (j < 1 || j > tim.TotCol) {
      doc_free(tmi, {"Rwcl(", i, ")=", j});
      continue;
    }
    // Status s is marked as -s-1, so that 0 also becomes negative: 2 gives -3 and 0 gives -1. A
    // column named by two rows is already marked at its second visit and is decoded here; the test
    // below keeps it from being flipped back.
    const int32_t status = f.Basc(j) < 0 ? -f.Basc(j) - 1 : f.Basc(j);
    if (status != kBasic)
      doc_free(tmi, {"Rwcl(", i, ")=", j, " but Basc(", j, ")=", status});
    if (f.Basc(j) >= 0) f.Basc(j) = -f.Basc(j) - 1;
  }
  // Columns that still show the basic status were not marked above, which means that no row names
  // them in Rwcl.
  for (int32_t j = 1; j <= tim.TotCol; ++j)
    if (f.Basc(j) == kBasic) doc_free(tmi, {"Column", j, " has Basc=", kBasic});
  for (int32_t j = 1; j <= tim.TotCol; ++j)
    if (f.Basc(j) < 0) f.Basc(j) = -f.Basc(j) - 1;
  tvsyse(tmi, kErrNotSquare, true);
}

void LuFactor::bump_trace() {
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  int64_t bump_nz = 0;
  for (int32_t p = luf.NumTria + 1; p <= n; ++p) bump_nz += lf.Rlen(f.Rnto(p));
  // Bump_Nz is stored before the trace level is tested, so run must call this method even when
  // nothing is printed.
  tmi.IIN->Bump_Nz = static_cast<int32_t>(bump_nz);
  if (tmi.LOINVL <= 1) return;
  const int32_t cols = n - luf.NumTria;
  doc_fmt(tmi, "(' Number of Structurals in Bump     ',I10)", {cols});
  doc_fmt(tmi, "(' Total number of columns in Basis  ',I10)", {n});
  doc_fmt(tmi, "(' Initial Number of nonzeros        ',I10)", {nnz});
  doc_fmt(tmi, "(' Number of zeros removed           ',I10)", {zeros_removed});
  doc_fmt(tmi, "(' Number of elements                ',I10)",
          {nnz - zeros_removed});
  doc_fmt(tmi, "(' Number of elements in L           ',I10)", {l_entries});
  doc_fmt(tmi, "(' Number of elements in U=          ',I10)",
          {luf.RowUSpace + 1 - luf.U_triafirst});
  const float mean =
      cols > 0 ? static_cast<float>(bump_nz) / static_cast<float>(cols) : 0.0f;
  doc_fmt(tmi, "(' Number of elements in the Bump    ',I10,' = ',F10.2,' Per "
          "column.')",
          {bump_nz, mean});
}

void LuFactor::run_bump() {
  Talvex_Internal_Invers_F& g = *tmi.IIN_F;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  // The storage of WorkZ and HelpI is lent to Clmin and Indr while the bump runs and is handed
  // back afterwards in reverse order. WorkZ is then cleared, since the bump used it as Clmin.
  reuse_rvec(tmi, tim::WorkZ, iin::Clmin);
  reuse_int(tmi, tim::HelpI, iin::Indr);
  factor_bump(tmi);
  // Ir and Ucmat are used side by side, so the usable length is the smaller of their sizes, taken
  // again after the bump.
  tmi.LUF->ColUSpace = std::min(lf.Ir.size(), lf.Ucmat.size());
  reuse_int(tmi, iin::Indr, tim::HelpI);
  reuse_rvec(tmi, iin::Clmin, tim::WorkZ);
  g.Clmin.clear();
  clear_rvec(tmi, tmi.TIM->WorkZ);
}

void LuFactor::raise_tolerance(double t) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // The tolerance doubles up to 0.9: 0.1 gives 0.2, and 0.5 gives 0.9. The countdown starts again,
  // so a raised tolerance is not lowered at once.
  tim.Tol_Piv_Rel = std::min(2.0 * t, 0.9);
  tim.Piv_Countdown = 25;
  request_scaling(tmi);
}

// Judges the finished factors and returns true when they must be computed again. A restart is
// asked for only while the tolerance t on entry is below 0.9. Because raise_tolerance doubles it,
// restarts from 0.1 pass 0.2, 0.4, 0.8 and 0.9 and then end.
bool LuFactor::tolerance_control() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const double r = tim.MaxJacLastScaling;
  const double s = std::min(kTwoM26, tmi.RTPIVA);
  const double t = tim.Tol_Piv_Rel;
  auto ufac_trace = [&] {
    if (tmi.LOINVL > 0 && tim.Tol_Piv_Rel != t)
      doc_fmt(tmi,
              "('Max_UFac large. Relative pivot tolerance increased to',1p,"
              "e12.4)",
              {tim.Tol_Piv_Rel});
  };
  // Lowers the tolerance slowly. Starting from 25, the first 24 calls only count down; the 25th
  // halves the tolerance, but not below RTPIVR, and sets the count to 25 again.
  auto countdown = [&](bool pivots_large) {
    const int32_t before = tim.Piv_Countdown;
    tim.Piv_Countdown = std::max(before - 1, 0);
    if (before > 1) return;
    tim.Tol_Piv_Rel = std::max(t / 2.0, tmi.RTPIVR);
    tim.Piv_Countdown = 25;
    if (pivots_large && tmi.LOINVL > 0)
      doc_free(tmi, {"Many inversions with InvertMode=Inv_InLrg, Inv_BCLrg, "
                     "and Upd_BCLrg."});
    if (tmi.LOINVL > 0 && tim.Tol_Piv_Rel != t)
      doc_fmt(tmi,
              pivots_large ? "('Pivots Large. Relative pivot tolerance "
                             "decreased to', 1p,e12.4)"
                           : "('Max_UFac small. Relative pivot tolerance "
                             "decreased to', 1p,e12.4)",
              {tim.Tol_Piv_Rel});
  };
  if (tim.LU_TimeCheck != 0) return false;
  if (tim.In_BCLrg != 0) {
    if (tim.Large_Ufac != 0 && t < 0.9) {
      raise_tolerance(t);
      ufac_trace();
      return true;
    }
    return false;
  }
  if (tim.Max_UFac > 1e7 * r) {
    raise_tolerance(t);
    ufac_trace();
    if (t < 0.9) {
      // Growth is measured against r, the largest Jacobian element of the last scaling. Up to 1e15
      // * r the factors are kept and Cnt_InvUpd is set to the update limit LFNUPD; beyond that the
      // factorization restarts. With r = 1, a Max_UFac of 1e9 is kept and 1e16 is not.
      if (tim.Max_UFac <= 1e15 * r) {
        tim.Cnt_InvUpd = tmi.LFNUPD;
        return false;
      }
      return true;
    }
    return false;
  }
  if (tim.Min_Pivot < s) {
    raise_tolerance(t);
    if (tmi.LOINVL > 0 && tim.Tol_Piv_Rel != t)
      doc_fmt(tmi,
              "('Min Pivot small=',1p,e12.4,' - Relative pivot tolerance "
              "increased to',1p,e12.4)",
              {tim.Min_Pivot, tim.Tol_Piv_Rel});
    return t < 0.9;
  }
  // Between this quiet case and the limits above, the countdown stays untouched unless InvertMode
  // is one of the three modes below.
  if (tim.Max_UFac < 1000.0 * r &&
      tim.Min_Pivot > std::min(100.0 * kTwoM26, tmi.RTPIVA)) {
    countdown(false);
  } else if (tim.InvertMode == 6 || tim.InvertMode == 11 ||
             tim.InvertMode == 12) {
    countdown(true);
  }
  return false;
}

void LuFactor::statistics() {
  if (tmi.LOINVL <= 0) return;
  Talvex_LUFactor& luf = *tmi.LUF;
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.Num_Sing > 0) doc_free(tmi, {"Inversion failure in LUFactor"});
  // The lower limit 1 avoids a division by zero for a model without rows.
  const float share = 100.0f * static_cast<float>(luf.L_Cols) /
                      static_cast<float>(std::max(1, tim.NumRow));
  doc_fmt(tmi, "('Number of columns  in L=',I10,' =',F5.1,'%')",
          {luf.L_Cols, share});
  doc_fmt(tmi, "('Number of elements in L=',I10)", {luf.LFileUsed});
  doc_fmt(tmi, "('Number of elements in U=',I10)", {luf.U_numele});
  doc_fmt(tmi, "('Largest U-factor =',1P,E18.8)", {tim.Max_UFac});
  doc_fmt(tmi, "('Smallest pivot   =',1P,E18.8)", {tim.Min_Pivot});
}

void LuFactor::write_back() {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  // Rwcl must be complete before Cbto is overwritten, because Cnto refers to the old list. With
  // Cbto = (7, 9), Cnto = (2, 1) and Rnto = (1, 2), Rwcl becomes (9, 7) and then Cbto becomes (9,
  // 7).
  for (int32_t i = 1; i <= n; ++i) f.Rwcl(f.Rnto(i)) = f.Cbto(f.Cnto(i));
  for (int32_t i = 1; i <= n; ++i) f.Cbto(i) = f.Rwcl(f.Rnto(i));
}

void LuFactor::clear_singular_list() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  // This needs the old Num_Sing and so must run before prepare sets it to zero; otherwise entries
  // of the dropped pass would stay in HelpZ.
  if (tim.Num_Sing > 0) clearp_int(tmi, tmi.TIM_F->HelpZ, 1, tim.Num_Sing);
}

bool LuFactor::prepare() {
  tmi.LUF->Dense_Size = 0;
  if (!collect_basis()) {
    not_square();
    return false;
  }
  first_lists();
  if (tmi.StopLevel != 0) return false;
  space_trace();
  if (!size_files()) return false;
  tmi.TIM->Num_Sing = 0;
  return true;
}

void LuFactor::run() {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_LUFactor& luf = *tmi.LUF;
  if (tmi.LOINVL >= 0) clock_start = tvclck(tmi);
  // Saved here because the singular branch below sets NewBasis itself; degeneracy is turned off
  // there only if the basis was not new on entry.
  const bool new_basis_on_entry = tim.NewBasis != 0;
  luf.Leta_Ok = 0;  // the column etas are written anew
  luf.U_clean = 0;  // and U: the column copy counts its small entries
  luf.L_small_tol = 0.0;
  basis_index_stale(tmi);  // Cbto and Rwcl are rewritten
  markowitz_lists();
  for (;;) {
    // Restart point: a larger tolerance or the slacks of singular columns.
    if (!prepare()) return;

    extractbasis();
    if (tmi.StopLevel != 0) return;
    // This is the boundary in HelpZ: entries up to Num_SingTria come from the pre-pass, later ones
    // from the bump.
    tim.Num_SingTria = tim.Num_Sing;
    if (tim.Num_Sing > 0 && give_up_on_singular()) {
      tim.NoBasis = 1;
      if (tmi.LOINVL >= 1) {
        doc_free(tmi, {"Singular triangular column(s) - give up. Lssqrs=",
                       tmi.LSSQRS != 0, " TraceCNS=", tmi.TRACECNS != 0,
                       " In_OneDim=", tim.In_OneDim != 0});
        time_line();
      }
      return;
    }
    bump_trace();

    run_bump();
    if (tmi.AllocOK == 0)
      doc_free(tmi, {"Factor_Bump returned with memory problems. We must stop."});
    if (tmi.StopLevel != 0) return;
    // This is the status that reportsmallsquarepivot sets, so the pivot has already been reported
    // and only the time is printed.
    if (tmi.IntStat == 14) {
      time_line();
      return;
    }

    if (tim.Num_Sing > 0) {
      // Here the list in HelpZ is cleared, but Num_Sing stays positive and NoBasis tells the
      // caller that the basis failed. The pivot order is still written back.
      if (tim.In_OneDim != 0) {
        clearp_int(tmi, tmi.TIM_F->HelpZ, 1, tim.Num_Sing);
        if (tmi.LOINVL > 1)
          doc_free(tmi, {"Singular in Factor_Bump - give up."});
        tim.NoBasis = 1;
        write_back();
        time_line();
        return;
      }
      if (tim.AttemptCNS != 0) {
        tim.AttemptCNS = 0;
        if (tmi.LOINVL > 0 || tmi.LOFFS > 0)
          doc_free(tmi, {"AttemptCNS set to false in LUFactor because "
                         "Num_Sing positive"});
      }
      tim.NewBasis = 1;
      if (!new_basis_on_entry) {
        turnoff_degeneracy(tmi);
        if (tmi.LOINVL > 0)
          doc_free(tmi, {"NewBasis=.true. in LUFactor so we reset Degenerate "
                         "to .false. and NumDegIter to 0"});
      }
    }

    // Bookkeeping of the finished factors.
    luf.L_Rows = 0;
    luf.RowFileUsed = luf.U_elefirst;
    // U fills the top of the row file, so with RowUSpace 1000 and U_elefirst 901 it has 100
    // entries. U_numini and LFileIni are also the starting sizes that size_files reads next time.
    luf.U_numele = luf.RowUSpace - luf.U_elefirst + 1;
    luf.U_numini = luf.U_numele;
    luf.LFileIni = luf.LFileUsed;
    // The writers of the column etas recorded where each one starts.
    luf.Leta_Ok = tmi.LUF_F->Leta.size() >= tim.NumRow && tim.NumRow > 0;
    // The first row eta of an LU update starts right behind the column etas.
    Talvex_LUFactor_F& lf = *tmi.LUF_F;
    if (lf.Lstr.size() < 1) {
      // A model without rows sized Lstr to no element at all.
      if (tmi.LUF->Lstr != nullptr) {
        increase_int(tmi, luf::Lstr, 1 - lf.Lstr.size());
      } else {
        allocate_int(tmi, luf::Lstr, 1);
      }
      if (tmi.StopLevel != 0) return;
    }
    lf.Lstr(1) = luf.LFileUsed + 1;

    // On a restart prepare rebuilds Cbto from Basc, so the pivot order of the rejected factors is
    // not written back.
    if (tolerance_control()) {
      if (tmi.LOINVL > 0)
        doc_free(tmi, {"Restarting inversion with new tolerance."});
      clear_singular_list();
      continue;
    }
    break;
  }
  statistics();
  write_back();
  time_line();
}

void lufactor(Talvex_Model_Info& tmi) {
  // Counts and clock live in this object, so nothing in it carries over from one factorization to
  // the next.
  LuFactor entry(tmi);
  entry.run();
}

}  // namespace talvex
