// The large-pivot search: an exchange of a structural basic column with a
// structural superbasic whose pivot (an element of B^-1 N) exceeds RVIPIV,
// found by scanning columns, scanning rows or a probabilistic search that
// narrows a random direction towards a large element; and the pivot
// improvement that alternates the best entering and the best leaving column.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "inversion/inversion.h"
#include "matrix/pricing.h"
#include "matrix/solves.h"
#include "matrix/vecops.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Scales the pivot limits of the two scans: the product with the largest entry exceeds 1 only for
// entries above 2^26, about 6.7e7. Below that the limit is simply Tol_Piv_Rel.
constexpr double kRteps2 = 1.4901161193847656e-8;  // 2^-26
// Rounds of the probabilistic search; each starts from new random signs, so a round that narrowed
// to a poor spot does not decide the result.
constexpr int32_t kPasses = 5;

// Zero counts as positive, so a kept entry becomes 1 or -1 and the norm can be taken from the
// number of entries.
inline double sign1(double v) { return v < 0.0 ? -1.0 : 1.0; }

// A random member 1..n of a list, drawn in single precision.
inline int32_t random_member(Talvex_Model_Info& tmi, int32_t n) {
  // For n = 10 a draw of 0.37 gives 4.7 and so member 4. In single precision a draw just below 1
  // may round up to n + 1, which the last line brings back to n.
  const float r = static_cast<float>(n) * tvrndx(tmi) + 1.0f;
  const int32_t p = static_cast<int32_t>(r);
  return p < n ? p : n;
}

// Looks for one entry above RVIPIV and hands its row or column to improvepiv as a start. The
// candidates are kept in shared work arrays: FMPRows marks the usable rows, FMPCols lists their
// basic columns and FMPSups lists positions in Rgfr. The result goes out through the two
// references and through Critical_Column, Incoming_Column and CritIndx_Super.
class MaxPivotSearch {
 public:
  MaxPivotSearch(Talvex_Model_Info& tmi, double& pivot, bool& numeric_prob)
      : tmi_(tmi), tim_(*tmi.TIM), pivot_(pivot), numeric_(numeric_prob) {}
  void run();

 private:
  bool trace() const { return tmi_.LOINVL > 0 || tmi_.LOFMXP > 0; }
  void candidates();
  void column_scan();
  void row_scan();
  void probabilistic();
  // One pass of the probabilistic search; true when the search ends.
  bool pass();
  // Polish the start pair; true when it met no numerical problem.
  bool improve() {
    // Prices the whole list of superbasics, so the row search inside can pick any structural one.
    int32_t count = tim_.NumSup;
    improvepiv(tmi_, pivot_, count, numeric_);
    return !numeric_;
  }
  // Clears what a failed round left behind, so its columns cannot be taken for a result.
  void fail_pass() {
    pivot_ = 0.0;
    tim_.Critical_Column = 0;
    tim_.Incoming_Column = 0;
  }
  void nan_exit();

  Talvex_Model_Info& tmi_;
  Talvex_Internal_Model& tim_;
  double& pivot_;
  bool& numeric_;
  int32_t cand_rows_ = 0;
  int32_t slack_sups_ = 0;
  int32_t iters_ = 0;
  // Set when a solve of the probabilistic search came back with NoBasis on; run then goes through
  // nan_exit instead of its normal end.
  bool nan_ = false;
};

// Leaves the rows whose basic column is structural and whose own slack is not superbasic. The two
// passes are needed because the superbasic slacks must be marked before the rows are collected.
void MaxPivotSearch::candidates() {
  Talvex_Internal_Model_F& f = *tmi_.TIM_F;
  const int32_t m = tim_.NumRow, n = tim_.NumCol;
  for (int32_t i = 1; i <= m; ++i) f.FMPRows(i) = 1;
  slack_sups_ = 0;
  for (int32_t k = 1; k <= tim_.NumSup; ++k)
    if (f.Rgfr(k) > n) {
      ++slack_sups_;
      // Column n + i is the slack of row i: with n = 100, a superbasic column 103 takes row 3 out.
      f.FMPRows(f.Rgfr(k) - n) = 0;
    }
  cand_rows_ = 0;
  for (int32_t i = 1; i <= m; ++i) {
    if (f.Rwcl(i) > n || f.FMPRows(i) == 0) {
      f.FMPRows(i) = 0;
    } else {
      // Stores the column number and not the row, as Tangent and X1Row are indexed by column.
      f.FMPCols(++cand_rows_) = f.Rwcl(i);
    }
  }
}

void MaxPivotSearch::run() {
  const double t0 = trace() ? tvclck(tmi_) : 0.0;
  numeric_ = false;
  // Both marks must start at 0: improvepiv starts from a row whenever ImprovRow is on, so a stale
  // mark would make it use an old Safe_Leaving.
  tim_.ImprovRow = 0;
  tim_.ImprovCol = 0;
  pivot_ = 0.0;
  if (tim_.NumRow > 0) {
    candidates();
    // Between 4 and 20. With 150 candidate rows and 400 superbasics it is min(15, 20, 40) = 15;
    // with 30 rows and 50 superbasics the minimum is 3 and is raised to 4.
    iters_ = std::max(4, std::min({cand_rows_ / 10, 20, tim_.NumSup / 10}));
    // Sets how much work a full scan may cost before sampling is preferred. For the 150 rows above
    // it is 75, so up to 150 structural superbasics are scanned by column; with more of them, the
    // rows exceed 75 too and the probabilistic search is used.
    const int32_t limit = std::min(5 * iters_, cand_rows_);
    if (tim_.NumSup - slack_sups_ <= 2 * limit)
      column_scan();
    else if (cand_rows_ <= 5 * iters_)
      row_scan();
    else
      probabilistic();
    if (tmi_.StopLevel != 0) return;
  }
  if (nan_) {
    nan_exit();
    return;
  }
  // The pair is given out only with a sufficient pivot; the driver relies on the zeros to
  // factorize or to end its loop.
  if (pivot_ <= tmi_.RVIPIV) {
    tim_.Critical_Column = 0;
    tim_.Incoming_Column = 0;
  }
  // Such a pivot is still used, but Update_No sends the driver to a fresh factorization and
  // NewBasis makes its growth tests due.
  if (std::fabs(pivot_) > 1e10) {
    tim_.Update_No = 1;
    tim_.NewBasis = 1;
  }
  // The driver looks at numeric_prob before the pivot, so a problem met on the way must not hide a
  // usable exchange.
  if (pivot_ > tmi_.RVIPIV) numeric_ = false;
  if (trace()) {
    if (tim_.Critical_Column == 0) {
      doc_free(tmi_, {"In FindMaxPivot: No basis change."});
    } else {
      doc_fmt(tmi_,
              "('In FindMaxPivot: Critical column',I9,' leaves the basis')",
              {tim_.Critical_Column});
      doc_fmt(tmi_,
              "('Column',I9,' is a basis candidate.',:,' Pivot=',1p,e15.7)",
              {tim_.Incoming_Column, pivot_});
    }
    doc_fmt(tmi_, "('Time in FindMaxPivot:',f8.3,' Seconds.')",
            {tvclck(tmi_) - t0});
  }
}

// Leaves no pair and asks for a factorization. With numeric_ on, the driver also raises a pivot
// tolerance before it searches again.
void MaxPivotSearch::nan_exit() {
  fail_pass();
  tim_.Update_No = 1;
  tim_.NewBasis = 1;
  numeric_ = true;
  if (trace())
    doc_free(tmi_,
             {"In FindMaxPivot: No basis change because NaN was encountered."});
}

// One updated column per structural superbasic, continuing where the last
// scan of this inversion stopped.
void MaxPivotSearch::column_scan() {
  Talvex_Internal_Model& tim = tim_;
  if (trace())
    doc_free(tmi_, {"FindMaxPivot: Using column updates for columns. "
                    "FindMaxIndx=",
                    tim.NumSup - slack_sups_, tim.FindMaxIndx});
  const bool detail = tmi_.LOFMXP > 0 && tmi_.LOFFS > 0;
  for (int32_t it = 1; it <= tim.NumSup; ++it) {
    // Steps through the list as a ring: with 40 superbasics, 39 is followed by 40 and then by 1.
    // After a hit the next search starts behind it, so the work is spread over the columns.
    tim.FindMaxIndx = tim.FindMaxIndx >= tim.NumSup ? 1 : tim.FindMaxIndx + 1;
    const int32_t j = tmi_.TIM_F->Rgfr(tim.FindMaxIndx);
    if (j > tim.NumCol) return;
    int64_t ops = 0;
    update_column(tmi_, j, tmi_.TIM_F->UpdtCol.base, false, ops);
    if (tmi_.StopLevel != 0) return;
    // A NaN spoils this column alone, so the scan moves on to the next one.
    if (tvisnan(tim.Max_UpCol)) {
      if (trace()) doc_free(tmi_, {"Update_Column returned LsNan1 = .true."});
      continue;
    }
    const Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    // The largest entry bounds the others, so the loop over the rows is not needed here.
    if (tim.Max_UpCol <= tmi_.RVIPIV) {
      pivot_ = 0.0;
      if (detail)
        doc_free(tmi_,
                 {"Skipping column", j, " with Max_Upcol", tim.Max_UpCol});
      continue;
    }
    // A pivot must also be meaningful beside the largest entry of its column: with Max_UpCol at
    // 2^28 the limit is 4 times Tol_Piv_Rel.
    const double limit =
        tim.Tol_Piv_Rel * std::max(1.0, kRteps2 * tim.Max_UpCol);
    // HelpI lists the rows with nonzeros, which saves a pass over NumRow. Large entries in masked
    // rows are passed over, so the pivot can end below RVIPIV although Max_UpCol is above it.
    for (int32_t q = 1; q <= tim.NumNzUpCol; ++q) {
      const int32_t r = f.HelpI(q);
      const double v = std::fabs(f.UpdtCol(r));
      if (f.FMPRows(r) != 0 && v > std::max(pivot_, limit)) {
        pivot_ = v;
        tim.Safe_Super = tim.FindMaxIndx;
      }
    }
    if (pivot_ > tmi_.RVIPIV) {
      tim.ImprovCol = 1;
      if (trace())
        doc_free(tmi_, {"A: Safe improving pivot for superbasic",
                        tim.Safe_Super, " at least", pivot_});
      // A numerical problem in the polishing does not end the scan; the pivot is 0 again and the
      // next column gets its chance.
      if (improve() || tmi_.StopLevel != 0) return;
    } else {
      if (detail) doc_free(tmi_, {"Best pivot for column", j, " was", pivot_});
      pivot_ = 0.0;
    }
  }
}

// One row of the basis inverse per candidate row, priced over the
// superbasics.
void MaxPivotSearch::row_scan() {
  Talvex_Internal_Model& tim = tim_;
  if (trace())
    doc_free(tmi_, {"FindMaxPivot: Using row updates for rows. FindMaxIndx=",
                    cand_rows_, " and NumSup=", tim.NumSup});
  for (int32_t it = 1; it <= cand_rows_; ++it) {
    // The same ring as in column_scan, but over FMPCols, so here FindMaxIndx is a position among
    // the candidate rows.
    tim.FindMaxIndx = tim.FindMaxIndx >= cand_rows_ ? 1 : tim.FindMaxIndx + 1;
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    const int32_t c = f.FMPCols(tim.FindMaxIndx);
    // The entry of the leaving column is the right-hand side of the solve, which yields the row of
    // the inverse that belongs to it.
    f.X1Row(c) = -1.0;
    int64_t ops = 0;
    rowmultipliers(tmi_, f.X1Row.base, f.UpdtWeight.base, f.Work1.base, c, ops);
    if (tmi_.StopLevel != 0) return;
    const double uinf = infnorm(f.UpdtWeight.base, tim.NumRow);
    if (tvisnan(uinf)) {
      if (trace()) doc_free(tmi_, {"RowMultipliers returned LsNan1 = .true."});
      continue;
    }
    // Turns the multipliers into the row of pivots: afterwards X1Row(j) holds the pivot for
    // superbasic j.
    tvprc1(tmi_, f.X1Row.base, f.UpdtWeight.base, 1, tim.NumSup);
    const double limit = tim.Tol_Piv_Rel * std::max(1.0, kRteps2 * uinf);
    pivot_ = 0.0;
    // Only the size matters here. Which superbasic enters is left to improvepiv, which starts from
    // the leaving column and prices the row again.
    for (int32_t k = 1; k <= tim.NumSup; ++k) {
      const int32_t j = f.Rgfr(k);
      if (j > tim.NumCol) continue;
      const double v = std::fabs(f.X1Row(j));
      if (v > std::max(limit, pivot_)) pivot_ = v;
    }
    if (pivot_ > tmi_.RVIPIV) {
      tim.ImprovRow = 1;
      tim.Safe_Leaving = c;
      if (trace())
        doc_free(tmi_, {"Safe improving pivot for leaving variable=", c,
                        " at least", pivot_});
      if (improve() || tmi_.StopLevel != 0) return;
    }
  }
}

void MaxPivotSearch::probabilistic() {
  if (trace())
    doc_free(tmi_, {"FindMaxPivot: Using probabilistic search. NumSup=",
                    tim_.NumSup});
  // A round that ends without a result is wiped and a new one drawn. True from pass means a pivot
  // was found or that going on is pointless, as after a NaN or a stop.
  for (int32_t p = 1; p <= kPasses; ++p) {
    if (trace())
      doc_free(tmi_, {"FindMaxPivot: Starting Round", p, " of", kPasses});
    if (pass()) return;
    fail_pass();
  }
}

// Narrows a set of superbasics and a set of rows in turn. A combination of the columns with
// weights of total size 1 is solved, the rows with small results are dropped, the remaining rows
// are combined and priced, and the superbasics with small prices are dropped. Such an average
// cannot exceed the largest pivot in it, so a result above RVIPIV proves that a larger or equal
// pivot exists in that row or column.
bool MaxPivotSearch::pass() {
  Talvex_Internal_Model& tim = tim_;
  const int32_t nsup = tim.NumSup, ncol = tim.NumCol, m = tim.NumRow;
  int32_t old_sup = 0;
  {
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    for (int32_t i = 1; i <= nsup; ++i) {
      if (f.Rgfr(i) <= ncol) {
        // Random signs make it unlikely that large pivots cancel in the sum on every round. Slack
        // superbasics get 0 and stay out.
        f.Dir(i) = tvrndx(tmi_) < 0.5f ? -1.0 : 1.0;
        f.FMPSups(++old_sup) = i;
      } else {
        f.Dir(i) = 0.0;
      }
    }
    for (int32_t i = nsup + 1; i <= ncol; ++i) f.Dir(i) = 0.0;
  }
  // The entries are 1 or -1, so their count is the 1-norm.
  tim.Dir1Norm = old_sup;
  // Starts again from the full candidate set: earlier rounds only rearranged FMPCols by swaps, so
  // its first cand_rows_ entries are still the same columns.
  int32_t old_rows = cand_rows_;
  int32_t new_rows = old_rows;
  for (int32_t it = 1; it <= iters_; ++it) {
    if (trace()) {
      doc_free(tmi_, {"FindMaxPivot. Starting Iteration", it, " of", iters_});
      doc_free(tmi_, {"OldSup=", old_sup, " OldStructRow=", old_rows,
                      " and NumSup=", nsup});
    }
    // 1. The tangent of the current direction.
    {
      Talvex_Internal_Model_F& f = *tmi_.TIM_F;
      // Dir is zero off the listed positions, so only they change.
      for (int32_t k = 1; k <= old_sup; ++k)
        f.Dir(f.FMPSups(k)) /= tim.Dir1Norm;
      // The entries now add up to 1 in size: four superbasics have 0.25 or -0.25 each.
      tim.Dir1Norm = 1.0;
      int64_t ops = 0;
      find_tangent(tmi_, true, ops);
      if (tmi_.StopLevel != 0) return true;
      if (tim.NoBasis != 0) {
        nan_ = true;
        return true;
      }
    }
    Talvex_Internal_Model_F& f = *tmi_.TIM_F;
    // 2. The largest tangent over the candidate rows; only they keep one.
    tim.TanInfNorm = 0.0;
    // Runs over the candidate rows including those dropped in earlier iterations, since a large
    // tangent proves a pivot there just as well.
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t c = f.Rwcl(i);
      if (f.FMPRows(i) == 0) {
        f.Tangent(c) = 0.0;
        continue;
      }
      const double v = std::fabs(f.Tangent(c));
      if (v > tim.TanInfNorm) {
        tim.TanInfNorm = v;
        tim.Safe_Leaving = c;
        tim.CritIndx_Basic = f.Rotn(i);
      }
    }
    // Tangent becomes the row combination in step 5, so nothing of the superbasic part may remain
    // in it.
    for (int32_t i = 1; i <= nsup; ++i) f.Tangent(f.Rgfr(i)) = 0.0;
    if (trace())
      doc_free(tmi_, {"Dir1Norm=", tim.Dir1Norm, " TanInfNorm=", tim.TanInfNorm,
                      " Max_UpCol=", tim.Max_UpCol});
    // 3. A tangent above RVIPIV proves a large pivot in its row.
    if (tim.TanInfNorm > tmi_.RVIPIV * tim.Dir1Norm) {
      // Large enough for RVIPIV but tiny beside the largest entry of the solve, so it may be
      // rounding error. The round is dropped instead of trusting it.
      if (tim.TanInfNorm < tmi_.TinyTol * tim.Max_UpCol) return false;
      tim.ImprovRow = 1;
      if (trace())
        doc_free(tmi_, {"Safe improving pivot for leaving variable=",
                        tim.Safe_Leaving, " at least", tim.TanInfNorm});
      return improve() || tmi_.StopLevel != 0;
    }
    // 4. Nothing left to narrow.
    if (old_sup < 2) return false;
    // The direction does not reach the candidate rows, so there is no basis for choosing among
    // them.
    if (tim.TanInfNorm == 0.0) return false;
    // 5. Keep the rows with the largest tangents.
    double min_t = tim.TanInfNorm;
    for (int32_t k = 1; k <= old_rows; ++k)
      min_t = std::min(min_t, std::fabs(f.Tangent(f.FMPCols(k))));
    // With nearly equal tangents the threshold below could drop nothing or make an arbitrary cut,
    // so one random row goes and the set still shrinks.
    if (min_t >= 0.99 * tim.TanInfNorm) {
      const int32_t p = random_member(tmi_, old_rows);
      f.Tangent(f.FMPCols(p)) = 0.0;
      if (trace()) doc_free(tmi_, {"Removing random row", p, " of", old_rows});
      swap_intv(f.FMPCols.base, p, old_rows);
      new_rows = old_rows - 1;
      for (int32_t k = 1; k <= new_rows; ++k) {
        double& t = f.Tangent(f.FMPCols(k));
        t = sign1(t);
      }
    } else {
      // Halfway between the extremes: 0.2 and 0.8 give 0.5. The smallest tangent lies below it, so
      // at least one row goes.
      const double threshold = (min_t + tim.TanInfNorm) / 2.0;
      if (trace())
        doc_free(tmi_, {"Removing rows with Tangent less than", threshold,
                        "; Max=", tim.TanInfNorm});
      new_rows = 0;
      for (int32_t k = 1; k <= old_rows; ++k) {
        double& t = f.Tangent(f.FMPCols(k));
        if (std::fabs(t) >= threshold) {
          t = sign1(t);
          // Moves the kept columns to the front of the list. Since new_rows never passes k, no
          // entry is overwritten before it has been looked at.
          swap_intv(f.FMPCols.base, ++new_rows, k);
        } else {
          t = 0.0;
        }
      }
      if (trace())
        doc_free(tmi_,
                 {"OldStructRow=", old_rows, " and NewStructRow=", new_rows});
    }
    // Gives the row combination a 1-norm of 1, which is what CBas1Norm states below and what the
    // proof in step 7 needs. With no rows left the loop does not run, so there is no division by
    // zero.
    for (int32_t k = 1; k <= new_rows; ++k) f.Tangent(f.FMPCols(k)) /= new_rows;
    for (int32_t k = new_rows + 1; k <= cand_rows_; ++k)
      f.Tangent(f.FMPCols(k)) = 0.0;
    old_rows = new_rows;
    if (trace()) doc_free(tmi_, {"Number of Rows in Tangent=", new_rows});

    // 6. Price the superbasics with the row combination B^-T c.
    tim.CBas1Norm = 1.0;
    {
      int64_t ops = 0;
      rowmultipliers(tmi_, f.Tangent.base, f.DelU.base, f.Work1.base, 0, ops);
      if (tmi_.StopLevel != 0) return true;
      if (tim.NoBasis != 0) {
        nan_ = true;
        return true;
      }
    }
    Talvex_Internal_Model_F& g = *tmi_.TIM_F;
    const double uinf = infnorm(g.DelU.base, m);
    tvprc2(tmi_, g.Tangent.base, g.DelU.base, 1, nsup);
    // Ends the whole search and not just the round; the driver reads NaN_Flag and decides whether
    // to factorize again.
    if (tmi_.NaN_Flag != 0 || tvisnan(tim.UJacInfNorm)) {
      fail_pass();
      return true;
    }
    tim.Safe_Super = tim.UJacInfPos;
    if (trace())
      doc_free(tmi_, {"CBas1Norm=", tim.CBas1Norm, " and UJacInfNorm=",
                      tim.UJacInfNorm, " UInfNorm=", uinf});
    // 7. A price above RVIPIV proves a large pivot in its column.
    if (tim.UJacInfNorm > tmi_.RVIPIV * tim.CBas1Norm && tim.CBas1Norm > 0.0) {
      // The counterpart of the test in step 3: a price that is tiny beside the multipliers may be
      // cancellation error.
      if (tim.UJacInfNorm < tmi_.TinyTol * uinf) return false;
      tim.ImprovCol = 1;
      if (trace())
        doc_free(tmi_, {"B: Safe improving pivot for superbasic",
                        tim.Safe_Super, " at least", tim.UJacInfNorm});
      return improve() || tmi_.StopLevel != 0;
    }
    // 8. Too few rows left.
    if (new_rows < 2) return false;
    // 9. Keep the superbasics with the largest prices. Dir is zero off the
    // listed positions and each of those is written below.
    double min_p = tim.UJacInfNorm;
    for (int32_t k = 1; k <= old_sup; ++k) {
      const int32_t i = g.FMPSups(k);
      // The pricing wrote its results into Tangent at the superbasic columns, and Dir is indexed
      // by list position, hence the step through Rgfr.
      g.Dir(i) = g.Tangent(g.Rgfr(i));
      min_p = std::min(min_p, std::fabs(g.Dir(i)));
    }
    int32_t kept = 0;
    // As for the rows: nearly equal prices lose one random member, so the set shrinks in this case
    // too.
    if (min_p >= 0.99 * tim.UJacInfNorm) {
      const int32_t p = random_member(tmi_, old_sup);
      g.Dir(g.FMPSups(p)) = 0.0;
      if (trace())
        doc_free(tmi_, {"Removing random superbasic", p, " of", old_sup});
      swap_intv(g.FMPSups.base, p, old_sup);
      kept = old_sup - 1;
      for (int32_t k = 1; k <= kept; ++k) {
        double& d = g.Dir(g.FMPSups(k));
        d = sign1(d);
      }
    } else {
      const double threshold = (min_p + tim.UJacInfNorm) / 2.0;
      if (trace())
        doc_free(tmi_, {"Removing superbasics with Dir less than", threshold,
                        "; Max=", tim.UJacInfNorm});
      for (int32_t k = 1; k <= old_sup; ++k) {
        double& d = g.Dir(g.FMPSups(k));
        if (std::fabs(d) >= threshold) {
          d = sign1(d);
          swap_intv(g.FMPSups.base, ++kept, k);
        } else {
          d = 0.0;
        }
      }
    }
    // The kept entries are 1 or -1 again, so the count is both the new set size and the norm by
    // which the next iteration divides.
    old_sup = kept;
    tim.Dir1Norm = kept;
    if (trace()) doc_free(tmi_, {"Number of superbasics in Dir=", kept});
    // Possible when the largest price belongs to a superbasic dropped before: with 0.9 there and
    // 0.1 and 0.3 in the list, the threshold 0.5 drops both. Leaving here avoids a division by a
    // zero norm.
    if (kept == 0) return false;
  }
  return false;
}

}  // namespace

void findmaxpivot(Talvex_Model_Info& tmi, double& pivot, bool& numeric_prob) {
  MaxPivotSearch(tmi, pivot, numeric_prob).run();
}

// Starts with one side of the pair fixed and lets the other side be searched, then fixes that one
// and searches the first. The reference pivot carries the best size so far between the two
// searches, and improved tells whether the last one changed the pair.
void improvepiv(Talvex_Model_Info& tmi, double& pivot, int32_t& count,
                bool& numeric_prob) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool trace = tmi.LOINVL > 0 || tmi.LOFMXP > 0;
  if (trace)
    doc_free(tmi, {"Calling ImprovePiv with ImprovRow=", tim.ImprovRow != 0});
  numeric_prob = false;
  // The size that proved the start is discarded; the first search measures the pivot itself, and
  // from 0 it can accept what it finds.
  pivot = 0.0;
  bool improved = false;
  const bool by_row = tim.ImprovRow != 0;
  if (by_row) {
    tim.Incoming_Column = 0;
    // There is no superbasic to compare with yet; bestinrow reads this 0 as such.
    tim.CritIndx_Super = 0;
    tim.Critical_Column = tim.Safe_Leaving;
    if (trace)
      doc_free(tmi, {"Basis change with ImprovRow. Critical column=",
                     tim.Critical_Column,
                     " and InvertMode=", invert_name(tim.InvertMode)});
  } else {
    tim.CritIndx_Super = tim.Safe_Super;
    tim.Critical_Column = 0;
    tim.Incoming_Column = tmi.TIM_F->Rgfr(tim.Safe_Super);
    if (trace)
      doc_free(tmi, {"Basis change with ImprovCol. Incoming column=",
                     tim.Incoming_Column,
                     " and InvertMode=", invert_name(tim.InvertMode)});
  }
  // Alternate the two one-sided searches until neither improves.
  for (bool row_turn = by_row;; row_turn = !row_turn) {
    if (row_turn)
      bestinrow(tmi, count, improved, pivot, numeric_prob);
    else
      bestincol(tmi, improved, pivot, numeric_prob);
    // The loop ends because each improvement raises the pivot, and a search that keeps its side
    // unchanged reports no improvement.
    if (!improved || numeric_prob || tmi.StopLevel != 0) return;
  }
}

void bestinrow(Talvex_Model_Info& tmi, int32_t& count, bool& improved,
               double& pivot, bool& numeric_prob) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  improved = false;
  {
    Talvex_Internal_Model_F& f = *tmi.TIM_F;
    f.X1Row(tim.Critical_Column) = -1.0;
    int64_t ops = 0;
    rowmultipliers(tmi, f.X1Row.base, f.UpdtWeight.base, f.Work1.base,
                   tim.Critical_Column, ops);
    if (tmi.StopLevel != 0) return;
    // Tells later steps that UpdtWeight holds the multipliers of the current Critical_Column.
    tim.UpdtWeightDefined = 1;
  }
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double winf = infnorm(f.UpdtWeight.base, tim.NumRow);
  if (tim.Price_ByRow != 0) {
    tvprc4(tmi, f.X1Row.base, f.UpdtWeight.base);
    // Records how much of X1Row is filled: the row-wise pricing covers the structural columns, the
    // other one the first count entries of Rgfr.
    tim.Cnt_X1Row = tim.NumCol;
  } else {
    tvprc1(tmi, f.X1Row.base, f.UpdtWeight.base, 1, count);
    tim.Cnt_X1Row = count;
  }
  // The present superbasic sets the mark to beat, so a tie keeps it and does not cause a pointless
  // exchange.
  int32_t k = tim.CritIndx_Super;
  double best = k > 0 ? std::fabs(f.X1Row(f.Rgfr(k))) : 0.0;
  for (int32_t i = 1; i <= tim.NumSup; ++i) {
    const int32_t j = f.Rgfr(i);
    if (j > tim.NumCol) continue;
    const double v = std::fabs(f.X1Row(j));
    if (v > best) {
      best = v;
      k = i;
    }
  }
  // Written as a negated comparison so that a NaN, such as 0/0, counts as a problem too. A row
  // without a nonzero pivot is also caught here, before k = 0 could be used as an index.
  if (!(best / winf >= tmi.TinyTol)) {
    if (tmi.LOINVL > 0 || tmi.LOFMXP > 0)
      doc_free(tmi, {"BestInRow: Return with Numerical problems. WInfNorm=",
                     winf, ", and Ratio=", best / winf});
    numeric_prob = true;
    pivot = 0.0;
    return;
  }
  // Asks for a gain of more than 0.1 percent: a pivot of 2 must be beaten by more than 2.002. This
  // keeps rounding differences between the row and the column solve from prolonging the
  // alternation.
  if (f.Rgfr(k) != tim.Incoming_Column && best > 1.001 * pivot) {
    tim.Incoming_Column = f.Rgfr(k);
    tim.CritIndx_Super = k;
    pivot = best;
    improved = true;
  }
}

void bestincol(Talvex_Model_Info& tmi, bool& improved, double& pivot,
               bool& numeric_prob) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  improved = false;
  {
    int64_t ops = 0;
    update_column(tmi, tim.Incoming_Column, tmi.TIM_F->UpdtCol.base, false,
                  ops);
    if (tmi.StopLevel != 0) return;
  }
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  int32_t best_row = 0;
  double best = 0.0;
  for (int32_t q = 1; q <= tim.NumNzUpCol; ++q) {
    const int32_t r = f.HelpI(q);
    // Basic slacks may not leave in this search, so their rows are passed over.
    if (f.Rwcl(r) > tim.NumCol) continue;
    const double v = std::fabs(f.UpdtCol(r));
    if (v > best) {
      best = v;
      best_row = r;
    }
  }
  // A structural column reached here with a pivot already proved or found, so having no row
  // contradicts that and is fatal. For a slack it is an ordinary outcome and counts as no
  // improvement.
  if (best_row == 0) {
    if (tim.Incoming_Column <= tim.NumCol) {
      doc_free(tmi, {"BestInCol: Incoming Column=", tim.Incoming_Column,
                     " but no critical row."});
      ps_int(tmi, f.HelpI, "TIM_F%HelpI", tim.NumNzUpCol);
      pv_rvec(tmi, tim.UpdtCol);
      tvsyse(tmi, 87655, true);
    }
    return;
  }
  // The best structural pivot is compared with the largest entry of the whole column, slack rows
  // included, so a pivot that is negligible beside them is refused.
  if (best / tim.Max_UpCol < tmi.TinyTol) {
    if (tmi.LOINVL > 0)
      doc_free(tmi, {"BestInCol: Return with Numerical problems. Max_UpCol=",
                     tim.Max_UpCol, ", and Ratio=", best / tim.Max_UpCol});
    numeric_prob = true;
    pivot = 0.0;
    return;
  }
  // The present leaving column is not reported as an improvement, which is what lets the
  // alternation in improvepiv stop.
  if (f.Rwcl(best_row) != tim.Critical_Column && best > pivot) {
    tim.Critical_Column = f.Rwcl(best_row);
    tim.CritIndx_Basic = f.Rotn(best_row);
    pivot = best;
    improved = true;
  }
}

}  // namespace talvex
