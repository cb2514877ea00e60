// The candidate list: nonbasics whose reduced gradient is large and points
// away from their active bound, kept in Rgfr right behind the superbasics.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "lufactor/team.h"
#include "matrix/vecops.h"
#include "superbasis/superbasis.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/printpar.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Builds and then consumes a short list of nonbasic columns worth making superbasic.
// createcandidatelist exchanges qualifying columns to the positions right behind the superbasics,
// so membership is nothing but a position range ending at NumCandidates. selectfromcandidatelist
// rechecks that range against the stored Cand_Level, shrinks it and turns the best entry into the
// only superbasic. Both apply the same test, and initcandidatelist has to come first because
// creation reads Lim_Candidates.
constexpr int32_t kMinPerThread = 32768;  // positions per extra thread
constexpr int32_t kSlotInts = 16;         // one 64-byte count slot per part

// Does the nonbasic column j with reduced gradient rg qualify at level?
inline bool qualifies(const double* x, const double* lo, const double* up,
                      const double* acc, int32_t j, double rg, double level) {
  // With a positive reduced gradient the objective falls as x[j] decreases, so the column must
  // stand more than acc[j] above its lower bound; the next test mirrors this for the upper bound.
  // A value equal to level does not qualify.
  if (rg > level) return !(x[j] <= lo[j] + acc[j]);
  if (rg < -level) return !(x[j] >= up[j] - acc[j]);
  return false;
}

}  // namespace

void initcandidatelist(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.NumCandidates = 0;
  tim.Lim_Candidates =
      std::min(tim.NumCol, std::max(2 * tim.NumRow, int32_t{2000}));
  tim.UseCandidateList = 0;
  tim.HasCandidateList = 0;
}

void createcandidatelist(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double level = std::max(0.5 * tim.MaxRgra, tim.Stol_Opt);
  tim.Cand_Level = level;
  const int32_t first = tim.NumSup + 1;
  const int32_t last = tim.NumCol;
  const int32_t cap = tim.Lim_Candidates;
  const int32_t len = last - tim.NumSup;
  int32_t* rgfr = f.Rgfr.at(0);
  double* rgra = f.Rgra.at(0);
  const double* x = f.XSol.at(0);
  const double* lo = f.Xmin.at(0);
  const double* up = f.Xmax.at(0);
  const double* acc = f.ColAcc.at(0);
  int32_t count = tim.NumSup;
  // One part per full 32768 nonbasics, capped by ThreadS: 100000 positions with ThreadS = 8 give
  // 3, while fewer than 65536 stay serial.
  const int32_t team =
      std::max(1, std::min(tmi.ThreadS, len / kMinPerThread));

  if (team <= 1 || !tim.CandidateList.Storage) {
    if (tmi.WRTPAR) {
      free_work(tmi, {"CreateCandidateList run sequentially"});
      tv2doc(tmi, 1);
    }
    // count is a position that starts at NumSup, so cap limits superbasics and candidates
    // together. It never passes p, hence an exchange only sends an already rejected column back to
    // p.
    for (int32_t p = first; p <= last && count < cap; ++p) {
      if (qualifies(x, lo, up, acc, rgfr[p], rgra[p], level))
        swap_irpair(rgfr + 1, rgra + 1, p, ++count);
    }
    tim.NumCandidates = count;
    return;
  }

  // Each part scans its own range into its own part of CandidateList; the
  // exchanges are made afterwards in part order, as the serial scan would.
  const int32_t parts = std::min(
      {team, tim.CandidateList.NumThread, tmi.ThreadArrayLength});
  equalthread(tmi, len, parts, "CreateCandidateList");
  if (tmi.WRTPAR) printpar(tmi, "CreateCandidateList", parts, len);
  int32_t* slots = static_cast<int32_t*>(
      obtain_storage(tmi, int64_t{kSlotInts} * parts * 4));
  if (slots == nullptr) return;
  int32_t* list = f.CandidateList.at(0);
  const int64_t stride = tim.CandidateList.Offset;
  const int32_t part_len = tim.CandidateList.Length;
  const int32_t base = tim.NumSup;
  const IView th_start = thread_array_view(tmi, tmi.Th_Start);
  const IView th_end = thread_array_view(tmi, tmi.Th_End);
  run_team(
      parts,
      [&](int32_t part) {
        const int32_t e = part + 1;
        int32_t* mine = list + (e - 1) * stride;
        int32_t n = 0;
        // A single part could fill the whole list with cap - base entries, so more are useless;
        // part_len keeps the writes inside this part's stretch of CandidateList.
        const int32_t limit = std::min(cap - base, part_len);
        for (int32_t p = base + th_start(e);
             p <= base + th_end(e) && n < limit; ++p) {
          if (qualifies(x, lo, up, acc, rgfr[p], rgra[p], level))
            mine[++n] = p;
        }
        slots[(e - 1) * kSlotInts] = n;
      },
      len);
  // count never overtakes the recorded positions, so earlier exchanges leave later records valid.
  // With NumSup = 2 and records 4 and 7, position 4 goes to 3, then 7 to 4.
  for (int32_t e = 1; e <= parts && count < cap; ++e) {
    const int32_t* mine = list + (e - 1) * stride;
    const int32_t n = slots[(e - 1) * kSlotInts];
    for (int32_t k = 1; k <= n && count < cap; ++k)
      swap_irpair(rgfr + 1, rgra + 1, mine[k], ++count);
  }
  release_storage(slots);
  tim.NumCandidates = count;
}

void selectfromcandidatelist(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tim.NumSup != 0) return;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  int32_t* rgfr = f.Rgfr.at(0);
  double* rgra = f.Rgra.at(0);
  const double* x = f.XSol.at(0);
  const double* lo = f.Xmin.at(0);
  const double* up = f.Xmax.at(0);
  const double* acc = f.ColAcc.at(0);
  const double level = tim.Cand_Level;
  const int32_t n = tim.NumCandidates;
  int32_t kept = 0;
  int32_t best = 0;
  double maxrg = 0.0;
  for (int32_t p = 1; p <= n; ++p) {
    if (!qualifies(x, lo, up, acc, rgfr[p], rgra[p], level)) continue;
    swap_irpair(rgfr + 1, rgra + 1, p, ++kept);
    if (std::abs(rgra[kept]) > maxrg) {
      maxrg = std::abs(rgra[kept]);
      best = kept;
    }
  }
  tim.NumCandidates = kept;
  tim.MaxRgra = maxrg;
  // Nothing qualified any more: NumSup stays 0, and MaxRgra has already been set to 0.
  if (best == 0) return;
  tim.NumSup = 1;
  swap_irpair(rgfr + 1, rgra + 1, best, 1);
  // A unit step against the sign of the reduced gradient: rgra[1] = -3 gives Dir = 1 and Slope =
  // -3.
  f.Dir(1) = rgra[1] > 0.0 ? -1.0 : 1.0;
  tim.MaxDir = 1.0;
  tim.Slope = -maxrg;
}

}  // namespace talvex
