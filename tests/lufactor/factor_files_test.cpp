// The factor files under random sequences of stores, removals, merges,
// moves, compressions, pivots and growth, with every self-check run after
// each step and the values compared with a reference copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bump_fixture.h"

namespace talvex::bumptest {
namespace {

// A random bump: every row and column has at least one element.
std::vector<Ele> random_bump(int32_t n, double density, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Ele> eles;
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i <= n; ++i) {
      // Testing the diagonal first keeps (i, i) whatever the density, so even a density of 0
      // leaves no row or column empty.
      if (i == j || u(rng) < density) {
        const double v = (1.0 + u(rng)) * (u(rng) < 0.5 ? -1.0 : 1.0);
        eles.push_back({i, j, v});
      }
    }
  }
  return eles;
}

// Applies one random operation per step to the files and mirrors its effect on the values in ref,
// keyed by (row, column). Steps that only move or relink data leave ref alone, so a later
// comparison shows that they kept the contents.
class RandomFiles : public BumpFixture {
 protected:
  std::mt19937 rng;

  // Both ends are included and lo must not exceed hi, so callers rule out an empty range first.
  int32_t pick(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  }
  double value() {
    std::uniform_real_distribution<double> u(1.0, 2.0);
    return pick(0, 1) == 0 ? -u(rng) : u(rng);
  }
  // Positions Piv_Indx to n of the orders hold the rows and columns not yet pivoted, because
  // op_pivot swaps its choice into position Piv_Indx and then advances it. With n = 12 and
  // Piv_Indx = 3, positions 3 to 12 can be drawn.
  int32_t active_row() { return mf().Rnto(pick(bs.Piv_Indx, n())); }
  int32_t active_col() { return mf().Cnto(pick(bs.Piv_Indx, n())); }
  int32_t n() { return tmi().TIM->NumRow; }

  // What the room manager of the driver guarantees before each step:
  // both files, and the U rows above them, have room for the next step.
  void ensure_room() {
    const int64_t used = std::max(lu().RowFileUsed, lu().ColFileUsed);
    // With 100 positions used and n = 12 the target is 200 + 192 + 64 = 456.
    const int64_t target = 2 * used + 16 * n() + 64;
    if (lu().ColASpace < target)
      increase_aspace(tmi(), static_cast<int32_t>(target));
    // Positions 1 to U_elefirst - 1 are free, and the space grows by exactly what is short: with
    // target 456 and U_elefirst 301, 300 are free and 156 are added.
    if (lu().U_elefirst - 1 < target)
      increase_uspace(
          tmi(),
          lu().RowUSpace + static_cast<int32_t>(target - lu().U_elefirst + 1));
    // A pivot adds at most n - 1 elements to the L file, so room for n covers one step.
    if (lu().LFileUsed + n() > lf().Lmat.n)
      increase_lspace(tmi(), lu().LFileUsed + n());
    ASSERT_EQ(tmi().AllocOK, 1);
  }

  // Merges after a step, as the elimination does for short rows and columns.
  void merge_short(const std::vector<int32_t>& rows,
                   const std::vector<int32_t>& cols) {
    // The lists start at 1, so an empty vector gives the empty range 1 to 0.
    for (size_t k = 0; k < cols.size(); ++k) wf().Lisc(k + 1) = cols[k];
    for (size_t k = 0; k < rows.size(); ++k) wf().Lisr(k + 1) = rows[k];
    compres_after_piv(tmi(), bs, 1, static_cast<int32_t>(rows.size()), 1,
                      static_cast<int32_t>(cols.size()));
  }

  // Refile a row whose count changed from ocnt.
  void refile_row(int32_t i, int32_t ocnt) {
    // The semi-dense refiling only records the decrease: the step refiles.
    const bool mine = bs.Semi_Dense || lf().Rlen(i) >= 2;
    // A row marked by op_scan_row is linked in the marked list, not in a count list, so it must
    // not be refiled here. Rlen already holds the new count, while ocnt is still the old one.
    if (wf().Mrow(i) == 0 && mine && lf().Rlen(i) != ocnt) {
      remove_row_from_list(tmi(), bs, i);
      store_row_in_c_list(tmi(), bs, i, lf().Rlen(i));
    }
    update_row_info(tmi(), bs, i, ocnt, 0, 0);
  }

  bool has_regular(int32_t i, int32_t j) {
    const int32_t s = lf().Rstr(i);
    for (int32_t q = s; q < s + lf().Rlen(i); ++q)
      if (lf().Ic(q) == j) return true;
    return false;
  }

  // Reserve one position behind row i and column j (released again).
  void reserve(int32_t i, int32_t j) {
    // make_row_space counts the new position in Rlen. Taking it off again restores the true length
    // but leaves the room for the store that follows.
    make_row_space(tmi(), bs, i, 1);
    lf().Rlen(i) -= 1;
    make_col_space(tmi(), bs, j, 1);
    lf().Clen(j) -= 1;
  }

  void op_pending() {
    const int32_t i = active_row();
    const int32_t j = active_col();
    if (lf().Rlen(i) < bs.Length_Lim || lf().Clen(j) < bs.Length_Lim) return;
    // The column's count before the change is passed here, so this comes ahead of the store. The
    // other operations that change elements keep the same order.
    clear_clok(tmi(), bs, j, lf().Clen(j));
    reserve(i, j);
    const double v = value();
    store_ele_in_both(tmi(), bs, i, j, v, false);
    w().RowFill += 1;
    // Adding, not assigning, is needed because (i, j) may already hold an element: 1.5 followed by
    // a pending -1.2 must compare as 0.3.
    ref[{i, j}] += v;
  }

  void op_merged() {
    const int32_t i = active_row();
    const int32_t j = active_col();
    // A pending element at (i, j) would show in both Mrex(i) and Mcex(j). If both are nonzero the
    // step is skipped without a search, even though the elements may lie elsewhere.
    if (has_regular(i, j) || (wf().Mrex(i) >= 1 && wf().Mcex(j) >= 1)) return;
    reserve(i, j);
    const int32_t oc = lf().Clen(j);
    const int32_t orl = lf().Rlen(i);
    const double v = value();
    clear_clok(tmi(), bs, j, oc);
    store_ele_in_both(tmi(), bs, i, j, v, true);
    w().RowFill += 1;
    ref[{i, j}] += v;
    // The last argument is the smallest count among the rows that became shorter. No row did here,
    // so n + 1, above any real count, stands for none.
    update_col_info(tmi(), bs, j, oc, n() + 1);
    refile_row(i, orl);
  }

  void op_remove() {
    const int32_t j = active_col();
    if (lf().Clen(j) < 1) return;
    const int32_t p = lf().Cstr(j) + pick(0, lf().Clen(j) - 1);
    const int32_t i = lf().Ir(p);
    const int32_t oc = lf().Clen(j);
    const int32_t orl = lf().Rlen(i);
    // The value is read before the removal, after which p no longer refers to this element. The
    // entry stays in ref with a value near zero.
    ref[{i, j}] -= amat()(p);
    clear_clok(tmi(), bs, j, oc);
    remove_ele_from_both(tmi(), bs, p);
    update_col_info(tmi(), bs, j, oc, lf().Rlen(i));
    refile_row(i, orl);
    merge_short({i}, {j});
  }

  void op_markowitz() {
    const int32_t j = active_col();
    if (wf().Mact(j) != 0 || lf().Clen(j) < 2 || wf().Mcex(j) != 0) return;
    remove_col_from_list(tmi(), bs, j);
    int32_t m = 0;
    int32_t low = 0;
    // The column is already out of its count list, so both outcomes must file it again: m >= 1
    // puts it in the m list with its low value, otherwise it returns to the list for its unchanged
    // count.
    scan_col_for_m(tmi(), bs, j, m, low);
    if (m >= 1) {
      store_col_in_m_list(tmi(), bs, j, m);
      wf().Mlow(j) = low;
    } else {
      store_col_in_c_list(tmi(), bs, j, lf().Clen(j));
    }
  }

  void op_scan_row() {
    const int32_t i = active_row();
    if (wf().Mrow(i) != 0 || lf().Rlen(i) < 2) return;
    remove_row_from_list(tmi(), bs, i);
    wf().Mrow(i) = 1;
    // Links the row in at the head of the marked list, where Prvr is -1 and 0 ends the chain. With
    // head 7 and new row 4, Nxtr(4) = 7, Prvr(7) = 4 and the head becomes 4.
    wf().Nxtr(i) = bs.Ptr_M_Rows;
    wf().Prvr(i) = -1;
    if (bs.Ptr_M_Rows != 0) wf().Prvr(bs.Ptr_M_Rows) = i;
    bs.Ptr_M_Rows = i;
    bs.Count_Mark_Row += 1;
  }

  void op_moves() {
    switch (pick(0, 5)) {
      case 0:
        compres_rows(tmi(), bs);
        break;
      case 1:
        compres_cols(tmi(), bs);
        break;
      case 2: {
        const int32_t i = active_row();
        if (i != w().Rplast) row_to_top(tmi(), bs, i, pick(0, 3));
        break;
      }
      case 3: {
        const int32_t j = active_col();
        if (j != w().CPlast) col_to_top(tmi(), bs, j, pick(0, 3));
        break;
      }
      case 4: {
        const int32_t i = active_row();
        const int32_t k = pick(1, 6);
        make_row_space(tmi(), bs, i, k);
        lf().Rlen(i) -= k;
        break;
      }
      default: {
        const int32_t j = active_col();
        const int32_t k = pick(1, 6);
        make_col_space(tmi(), bs, j, k);
        lf().Clen(j) -= k;
        break;
      }
    }
  }

  // Moves the row of a random element to U and its column, divided by the pivot, to L. The
  // remaining elements get no elimination update, so their reference values stay as they are.
  void op_pivot() {
    const int32_t j = active_col();
    if (lf().Clen(j) < 1 || wf().Mcex(j) != 0) return;
    const int32_t p = lf().Cstr(j) + pick(0, lf().Clen(j) - 1);
    const int32_t i = lf().Ir(p);
    // Rows and columns with pending elements are passed over, so the pivot row and column are
    // complete in the regular files.
    if (wf().Mrex(i) != 0) return;
    const double pivot = amat()(p);
    remove_col_from_list(tmi(), bs, j);
    remove_row_from_list(tmi(), bs, i);
    bs.Piv_Row = i;
    bs.Piv_Col = j;
    bs.Len_Piv_Row = lf().Rlen(i);
    bs.Len_Piv_Col = lf().Clen(j);
    std::vector<int32_t> cols, ocols;
    for (int32_t q = lf().Rstr(i); q < lf().Rstr(i) + lf().Rlen(i); ++q) {
      if (lf().Ic(q) == j) continue;
      cols.push_back(lf().Ic(q));
      // The old counts are saved now because the moves below shorten these columns, and
      // update_col_info needs the count from before.
      ocols.push_back(lf().Clen(lf().Ic(q)));
      clear_clok(tmi(), bs, cols.back(), ocols.back());
    }
    std::map<int32_t, int32_t> orows;  // count of each row of the column
    for (int32_t q = lf().Cstr(j); q < lf().Cstr(j) + lf().Clen(j); ++q)
      orows[lf().Ir(q)] = lf().Rlen(lf().Ir(q));
    move_pivot_col(tmi(), bs);
    const double big = move_to_u(tmi(), bs);
    // The U file grows downward, so after the move U_elefirst is the start of the new row, with
    // the pivot as its first element.
    const int32_t u = lu().U_elefirst;
    ASSERT_EQ(lf().Rstr(i), u);
    ASSERT_EQ(lf().Ic(u), j);
    ASSERT_EQ(amat()(u), pivot);
    double row_big = 0.0;
    for (int32_t k = 0; k < bs.Len_Piv_Row; ++k) {
      // Merged copies are summed in file order, the reference in store order.
      const double expect = ref[Key(i, lf().Ic(u + k))];
      ASSERT_NEAR(amat()(u + k), expect, 1e-12 * (1.0 + std::fabs(expect)));
      row_big = std::max(row_big, std::fabs(amat()(u + k)));
    }
    // Exact equality is right here, since both maxima are taken over the same stored numbers
    // without further arithmetic.
    ASSERT_EQ(big, row_big);
    const int32_t l0 = lu().LFileUsed;
    const int32_t etas = lu().L_Cols;
    move_to_l(tmi(), bs, pivot);
    // The pivot itself is not stored in L: a column of 4 adds 3 elements and one eta, a column of
    // 1 adds neither.
    ASSERT_EQ(lu().LFileUsed, l0 + bs.Len_Piv_Col - 1);
    ASSERT_EQ(lu().L_Cols, etas + (bs.Len_Piv_Col >= 2 ? 1 : 0));
    std::vector<int32_t> rows;
    int32_t rlmin = n() + 1;
    for (int32_t k = 1; k < bs.Len_Piv_Col; ++k) {
      // move_to_l leaves the rows of the column in Lisr. They are copied because merge_short
      // overwrites that list at the end.
      const int32_t r = wf().Lisr(k);
      rows.push_back(r);
      rlmin = std::min(rlmin, lf().Rlen(r));
      ASSERT_EQ(lf().Lrow(l0 + k), r);
      ASSERT_EQ(lf().Lpiv(l0 + k), i);
      const double expect = ref[Key(r, j)] / pivot;
      ASSERT_NEAR(lf().Lmat(l0 + k), expect, 1e-12 * (1.0 + std::fabs(expect)));
    }
    for (size_t k = 0; k < cols.size(); ++k)
      update_col_info(tmi(), bs, cols[k], ocols[k], rlmin);
    for (int32_t r : rows) refile_row(r, orows[r]);
    // The pivot lies in both the row and the column and is counted once: 5 + 4 - 1 = 8.
    pivoted += bs.Len_Piv_Row + bs.Len_Piv_Col - 1;
    for (auto it = ref.begin(); it != ref.end();) {
      it = it->first.first == i || it->first.second == j ? ref.erase(it)
                                                         : std::next(it);
    }
    // Record the pivot at position Piv_Indx of both orders.
    const int32_t k0 = bs.Piv_Indx;
    // Swaps the pivot row with the one at position k0 and keeps Rnto and Rotn inverse to each
    // other. If row 9 is at position 7 and row 5 at k0 = 3, row 9 goes to 3 and row 5 to 7. A
    // pivot already at k0 stays put.
    const int32_t r0 = mf().Rnto(k0), pr = mf().Rotn(i);
    mf().Rnto(pr) = r0;
    mf().Rotn(r0) = pr;
    mf().Rnto(k0) = i;
    mf().Rotn(i) = k0;
    const int32_t c0 = mf().Cnto(k0), pc = mf().Cotn(j);
    mf().Cnto(pc) = c0;
    mf().Cotn(c0) = pc;
    mf().Cnto(k0) = j;
    mf().Cotn(j) = k0;
    bs.Piv_Indx += 1;
    bs.Rowlft -= 1;
    merge_short(rows, cols);
  }

  void run(uint32_t seed, int32_t size, double density, int32_t steps,
           int32_t extra) {
    rng.seed(seed);
    build(size, random_bump(size, density, rng), extra);
    bs.Length_Lim = 3;  // short enough that pending elements occur
    bs.Semi_Dense = semi;
    expect_valid("start");
    // Stopping once all pivots are taken keeps the range drawn by active_row and active_col from
    // being empty.
    for (int32_t step = 0; step < steps && bs.Piv_Indx <= n(); ++step) {
      ensure_room();
      // In the semi-dense phase draws 0, 1, 4, 5 and 9 change nothing, but the checks still run.
      // Otherwise increase_stmc is reached in about one step of 40.
      const int32_t op = pick(0, 9);
      switch (op) {
        case 0:
        case 1:
          if (!semi) op_pending();
          break;
        case 2:
          op_merged();
          break;
        case 3:
          op_remove();
          break;
        case 4:
          if (!semi) op_markowitz();
          break;
        case 5:
          if (!semi) op_scan_row();
          break;
        case 6:
        case 7:
          op_moves();
          break;
        case 8:
          op_pivot();
          break;
        default:
          if (!semi && pick(0, 3) == 0) increase_stmc(tmi(), bs);
          break;
      }
      ASSERT_EQ(tmi().StopLevel, 0) << "seed " << seed << " step " << step
                                    << " op " << op << ": " << lines().back();
      char where[64];
      std::snprintf(where, sizeof where, "seed %u step %d op %d", seed, step,
                    op);
      expect_valid(where);
      expect_values(where);
      // An ASSERT in a helper only leaves that helper, so the failure is tested here to end the
      // run at the first bad step.
      if (HasFatalFailure()) return;
    }
  }

  bool semi = false;  // run in the semi-dense phase (no pending elements)

  // run() for the seeds first..last, each on a new root record.
  void run_seeds(uint32_t first, uint32_t last, int32_t size, double density,
                 int32_t steps, int32_t extra) {
    // run() reseeds the generator, so a failing seed can be repeated alone without the ones before
    // it.
    for (uint32_t seed = first; seed <= last; ++seed) {
      fresh_root();
      run(seed, size, density, steps, extra);
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(RandomFiles, EveryOperationKeepsTheFilesAndListsConsistent) {
  run_seeds(1, 12, 12, 0.35, 400, 64);
}

TEST_F(RandomFiles, GrowthFromTinyCapacitiesKeepsTheContents) {
  // No extra capacity and a larger bump than in the other tests make the growth calls in
  // ensure_room matter.
  run_seeds(101, 104, 20, 0.25, 300, 0);
}

TEST_F(RandomFiles, SemiDensePhaseKeepsTheFilesAndCountLists) {
  // Must be set before run_seeds, because run() copies it into the bump record for each seed.
  semi = true;
  run_seeds(201, 208, 12, 0.4, 300, 64);
}

}  // namespace
}  // namespace talvex::bumptest
