// The faster paths of the LU update against the paths they replace, on the
// same factors, bit for bit: the sparse L solve through the index of pivot
// rows against the walk over every column eta; the first-update clean-up of
// U against the row-by-row removal that searches each column; a sequence of
// updates with and without the index; the clean-up that trusts the counts
// of small entries made by the factorization against the full search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "factored_fixture.h"
#include "matrix/solves.h"
#include "updtinv/update_state.h"
#include "utilities/memory.h"

namespace {

using factortest::Rand;
using factortest::Sparse;
using updtest::FactoredFixture;

// A lower triangle with a few entries above the diagonal, under random
// permutations: the shape of a large model's basis.
Sparse near_triangular(int32_t n, uint32_t seed) {
  Sparse plain(n);
  Rand r(seed);
  for (int32_t k = 1; k <= n; ++k) {
    plain.add(k, k, 3.0 + r.value());
    // Two entries below the diagonal (distinct rows), one above in every
    // 17th column: small cycles.
    const int32_t i1 = k + 1 + r.below(3), i2 = k + 4 + r.below(3);
    if (i1 <= n) plain.add(i1, k, r.signed_value());
    if (i2 <= n) plain.add(i2, k, r.signed_value());
    if (k % 17 == 0) plain.add(k - 1 - r.below(4), k, r.signed_value());
  }
  std::vector<int32_t> prow(n), pcol(n);
  for (int32_t i = 0; i < n; ++i) prow[i] = pcol[i] = i + 1;
  for (int32_t i = n - 1; i > 0; --i) {
    std::swap(prow[i], prow[r.below(i + 1)]);
    std::swap(pcol[i], pcol[r.below(i + 1)]);
  }
  Sparse a(n);
  for (int32_t k = 1; k <= n; ++k)
    for (const auto& [row, v] : plain.cols[k - 1])
      a.add(prow[row - 1], pcol[k - 1], v);
  return a;
}

// A full matrix whose lower left quarter and part of a later upper half are
// zero: its dense block leaves exact zeros in U and in L.
Sparse holed_full(int32_t n, uint32_t seed) {
  Sparse a(n);
  const Sparse f = updtest::full(n, seed);
  for (int32_t k = 1; k <= n; ++k)
    for (const auto& [row, v] : f.cols[k - 1])
      if (k <= n / 2 ? row <= n / 2 : (k > n / 2 + 5 || row > n / 2))
        a.add(row, k, v);
  return a;
}

struct Case {
  const char* name;
  Sparse a;
  double tol_piv;  // relative pivot tolerance of the factorization
};

std::vector<Case> cases() {
  return {{"random 60", factortest::random_sparse(60, 3, 11), 0.1},
          {"near-triangular 300", near_triangular(300, 12), 0.1},
          {"random 500", factortest::random_sparse(500, 3, 13), 0.1},
          {"band 400", factortest::banded(400, 4, 14), 0.1},
          {"holed full 120", holed_full(120, 94), 0.5}};
}

uint64_t bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

class UpdatePaths : public FactoredFixture {
 protected:
  talvex::Talvex_LUFactor& lu() { return *tmi().LUF; }
  int32_t refused_ = 0;
  int32_t empty_eta_ = 0;  // empty etas inserted by update_sequence
  talvex::Talvex_LUFactor_F& lf() { return *tmi().LUF_F; }
  talvex::Talvex_Internal_Model_F& imf() { return *tmi().TIM_F; }

  void factor_case(const Case& c) {
    tmi().RTPIVR = c.tol_piv;
    factor(c.a, c.a.n / 4, 77);
  }

  // The case factorized in a fresh model, in four loop parts.
  void factor_fresh(const Case& c, int32_t threads) {
    TearDown();
    SetUp();
    tmi().ThreadC = 4;
    tmi().ThreadFactor = std::pow(4.0, -0.333);
    tmi().RTPIVR = c.tol_piv;
    factor(c.a, c.a.n / 4, 77, threads);
  }

  // The first-update clean-up alone: an update whose leaving column is not
  // basic stops (internal error 71, not fatal) right after it.
  void clean_up_only() {
    const int32_t m = tmi().TIM->NumRow;
    int32_t nonbasic = 0;
    for (int32_t j = 1; j <= tmi().TIM->NumCol && nonbasic == 0; ++j)
      if (imf().Basc(j) != 2) nonbasic = j;
    ASSERT_GT(nonbasic, 0);
    int32_t fail = 0;
    talvex::update_inverse(tmi(), tmi().TIM->NumCol + 1, nonbasic, fail);
    ASSERT_EQ(fail, 1);
    ASSERT_EQ(tmi().TIM->Updated, 1);
    ASSERT_GT(m, 0);
    ASSERT_EQ(tmi().StopLevel, 0) << dump();
    ready_index();
  }

  // The index of pivot rows is usable and right.
  void ready_index() { expect_index(); }

  // Where the column eta pivoted in each row starts, read from the L file
  // itself (by row, 0: none); empty etas have no start.
  std::vector<int32_t> eta_starts() {
    std::vector<int32_t> start(tmi().TIM->NumRow + 1, 0);
    for (int32_t e = 1; e <= lu().L_Cols; ++e) {
      const int32_t q = lf().Lsor(e);
      if (q >= lf().Lsor(e + 1)) continue;
      EXPECT_EQ(start[lf().Lpiv(q)], 0) << "two etas pivot in one row";
      start[lf().Lpiv(q)] = q;
    }
    return start;
  }

  // The index as the solves read it: an entry counts where the L file holds
  // an entry of a column eta pivoted in that row.
  std::vector<int32_t> index_as_read() {
    std::vector<int32_t> out(tmi().TIM->NumRow + 1, 0);
    const int32_t lo = lf().Lsor(1), end = lf().Lsor(lu().L_Cols + 1);
    for (int32_t r = 1; r <= tmi().TIM->NumRow; ++r) {
      const int32_t q = lf().Leta(r);
      out[r] = q >= lo && q < end && lf().Lpiv(q) == r ? q : 0;
    }
    return out;
  }

  // The index is marked usable and gives every eta's start.
  void expect_index() {
    ASSERT_EQ(lu().Leta_Ok, 1);
    const std::vector<int32_t> want = eta_starts(), got = index_as_read();
    for (int32_t r = 1; r <= tmi().TIM->NumRow; ++r)
      ASSERT_EQ(got[r], want[r]) << "row " << r;
  }

  // WorkZ and HelpZ are zero in 1..NumRow + 1.
  void expect_work_clean() {
    for (int32_t i = 1; i <= tmi().TIM->NumRow + 1; ++i) {
      ASSERT_EQ(imf().WorkZ(i), 0.0) << i;
      ASSERT_EQ(imf().HelpZ(i), 0) << i;
    }
  }

  // How update_sequence runs: `counted` false discards the counts of small
  // entries after each factorization, so that the first update searches L
  // at once and records the index of pivot rows while it compacts L;
  // `empty_eta` puts an eta without entries into the middle of the first
  // factorization's L (the same L: it changes no vector); `rtpiva` > 0 sets
  // the absolute pivot tolerance, `log` the trace level of the updates.
  struct Sequence {
    int32_t threads = 1;
    bool with_index = true;
    int32_t parts = 1;
    bool counted = true;
    bool empty_eta = false;
    double rtpiva = 0.0;
    int32_t log = 0;
  };

  // An empty eta after eta L_Cols / 2; false when Lsor has no room.
  bool insert_empty_eta() {
    const int32_t nc = lu().L_Cols, at = nc / 2;
    if (nc < 2 || lf().Lsor.size() < nc + 2) return false;
    for (int32_t e = nc + 1; e >= at + 1; --e) lf().Lsor(e + 1) = lf().Lsor(e);
    lu().L_Cols = nc + 1;
    lu().L_empty += 1;
    return true;
  }

  // A fresh factorization of the case, then twelve updates (a failed one
  // refactorizes): the factor images after the factorization and after each
  // update. After every update WorkZ and HelpZ are clear; refused updates
  // are counted in refused_.
  std::vector<std::vector<uint64_t>> update_sequence(const Case& c,
                                                     const Sequence& o) {
    const int32_t threads = o.threads, parts = o.parts;
    const bool with_index = o.with_index, counted = o.counted;
    std::vector<std::vector<uint64_t>> images;
    TearDown();
    SetUp();
    tmi().ThreadC = parts;
    tmi().ThreadFactor = std::pow(static_cast<double>(parts), -0.333);
    tmi().RTPIVR = c.tol_piv;
    if (o.rtpiva > 0.0) tmi().RTPIVA = o.rtpiva;
    factor(c.a, c.a.n / 4, 77, threads);
    tmi().LOUPDT = o.log;
    if (!with_index) talvex::deallocate_int(tmi(), talvex::luf::Leta, true);
    if (!counted) lu().L_small_tol = 0.0;
    if (o.empty_eta) empty_eta_ += insert_empty_eta() ? 1 : 0;
    images.push_back(factor_image());
    Rand r(31);
    for (int32_t u = 0; u < 12; ++u) {
      int32_t in = 0;
      while (in == 0) {
        const int32_t j = 1 + r.below(tmi().TIM->TotCol);
        if (imf().Basc(j) != 2) in = j;
      }
      const std::vector<double> s = solve_column(in);
      int32_t best = 1;
      for (int32_t i = 1; i <= tmi().TIM->NumRow; ++i)
        if (std::fabs(s[i - 1]) > std::fabs(s[best - 1])) best = i;
      const int32_t out = imf().Rwcl(best);
      int32_t fail = 1;
      talvex::update_inverse(tmi(), in, out, fail);
      EXPECT_EQ(tmi().StopLevel, 0) << dump();
      if (tmi().StopLevel != 0) return images;
      if (with_index) {
        expect_index();
      } else {
        EXPECT_EQ(lu().Leta_Ok, 0);
      }
      expect_work_clean();
      if (fail == 0) {
        imf().Basc(in) = 2;
        imf().Basc(out) = 0;
      }
      images.push_back(factor_image());
      if (fail != 0) {
        ++refused_;
        refactor();
        if (with_index) expect_index();
        if (!counted) lu().L_small_tol = 0.0;
      }
    }
    return images;
  }

  // Everything the update reads and writes of the factors, as bit patterns.
  std::vector<uint64_t> factor_image() {
    const int32_t m = tmi().TIM->NumRow;
    std::vector<uint64_t> out;
    for (int32_t p = 1; p <= m; ++p) {
      out.push_back(static_cast<uint64_t>(imf().Rnto(p)));
      out.push_back(static_cast<uint64_t>(imf().Cnto(p)));
      out.push_back(static_cast<uint64_t>(imf().Cbto(p)));
    }
    for (int32_t r = 1; r <= m; ++r) {
      out.push_back(static_cast<uint64_t>(lf().Rlen(r)));
      for (int32_t q = lf().Rstr(r); q < lf().Rstr(r) + lf().Rlen(r); ++q) {
        out.push_back(static_cast<uint64_t>(lf().Ic(q)));
        out.push_back(bits(imf().AUrmat(q)));
      }
      out.push_back(static_cast<uint64_t>(lf().Clen(r)));
      for (int32_t q = lf().Cstr(r); q < lf().Cstr(r) + lf().Clen(r); ++q) {
        out.push_back(static_cast<uint64_t>(lf().Ir(q)));
        out.push_back(bits(lf().Ucmat(q)));
      }
    }
    out.push_back(static_cast<uint64_t>(lu().L_Cols));
    for (int32_t e = 1; e <= lu().L_Cols + 1; ++e)
      out.push_back(static_cast<uint64_t>(lf().Lsor(e)));
    out.push_back(static_cast<uint64_t>(lu().L_Rows));
    for (int32_t k = 1; k <= lu().LFileUsed; ++k) {
      out.push_back(static_cast<uint64_t>(lf().Lrow(k)));
      out.push_back(static_cast<uint64_t>(lf().Lpiv(k)));
      out.push_back(bits(lf().Lmat(k)));
    }
    for (int32_t k = 1; k <= lu().L_Rows + 1; ++k)
      out.push_back(static_cast<uint64_t>(lf().Lstr(k)));
    return out;
  }
};

// The sparse L solve visits only the column etas whose pivot row is reached,
// through the index of pivot rows and a heap; values, marks and the order of
// the list equal those of the walk over every eta, before and after updates
// have appended row etas.
TEST_F(UpdatePaths, SparseLSolveThroughTheEtaIndexEqualsTheWalk) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    factor_case(c);
    clean_up_only();
    const int32_t m = tmi().TIM->NumRow;
    Rand r(5);
    for (int32_t round = 0; round < 2; ++round) {
      int32_t applied_some = 0;
      for (int32_t v = 0; v < 12; ++v) {
        // A unit vector, two entries or a model column, by row.
        std::vector<double> x(m + 1, 0.0);
        x[1 + r.below(m)] = 1.0;
        if (v % 3 == 1) x[1 + r.below(m)] -= 2.5;
        if (v % 3 == 2)
          for_each_element(1 + r.below(tmi().TIM->NumCol),
                           [&](int32_t row, double a) { x[row] += a; });
        std::vector<int32_t> list(m + 1, 0), mark(m + 1, 0);
        int32_t count = 0;
        for (int32_t i = 1; i <= m; ++i)
          if (x[i] != 0.0) {
            list[++count] = i;
            mark[i] = 1;
          }
        std::vector<double> x2 = x;
        std::vector<int32_t> list2 = list, mark2 = mark;
        int32_t count2 = count;
        talvex::tvslxs(tmi(), x.data() + 1, list.data() + 1, mark.data() + 1,
                       count);
        talvex::tvslxs(tmi(), x2.data() + 1, list2.data() + 1,
                       mark2.data() + 1, count2, lf().Leta.base);
        ASSERT_EQ(count2, count) << "vector " << v;
        for (int32_t k = 1; k <= count; ++k)
          ASSERT_EQ(list2[k], list[k]) << "vector " << v << " item " << k;
        for (int32_t i = 1; i <= m; ++i) {
          ASSERT_EQ(bits(x2[i]), bits(x[i])) << "vector " << v << " row " << i;
          ASSERT_EQ(mark2[i], mark[i]) << "vector " << v << " row " << i;
        }
        if (count > 3) ++applied_some;
      }
      EXPECT_GT(applied_some, 0);
      // Row etas of a few updates, then the same comparison.
      for (int32_t u = 0; u < 4 && round == 0; ++u) {
        for (int32_t tries = 0; tries < 20; ++tries) {
          const int32_t in = 1 + r.below(tmi().TIM->TotCol);
          if (imf().Basc(in) == 2) continue;
          const std::vector<double> s = solve_column(in);
          int32_t best = 1;
          for (int32_t i = 1; i <= m; ++i)
            if (std::fabs(s[i - 1]) > std::fabs(s[best - 1])) best = i;
          const int32_t out = imf().Rwcl(best);
          int32_t fail = 1;
          talvex::update_inverse(tmi(), in, out, fail);
          ASSERT_EQ(tmi().StopLevel, 0) << dump();
          if (fail != 0) {
            refactor();
            clean_up_only();
            continue;
          }
          imf().Basc(in) = 2;
          imf().Basc(out) = 0;
          break;
        }
      }
    }
    TearDown();
    SetUp();
  }
}

// The factorization records where each column eta starts by its pivot row
// as it writes the etas (triangular part, single pivots, dense blocks, on
// one thread and on three, and after singular columns made it drop etas
// written already), also over an index left from an earlier factorization:
// the index gives every eta's start.
TEST_F(UpdatePaths, FactorizationRecordsWhereEachEtaStarts) {
  std::vector<Case> all = cases();
  Sparse singular = factortest::random_sparse(200, 3, 15);
  singular.cols[59] = singular.cols[6];   // column 60 = column 7
  singular.cols[119] = singular.cols[6];  // and column 120
  all.push_back({"singular random 200", singular, 0.1});
  int32_t dropped = 0;
  for (const Case& c : all) {
    for (int32_t threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " +
                   std::to_string(threads));
      factor_fresh(c, threads);
      dropped += tmi().TIM->Num_Sing > 0 ? 1 : 0;
      expect_index();
      // The count of etas without entries, which the first update removes.
      int32_t empty = 0;
      for (int32_t e = 1; e <= lu().L_Cols; ++e)
        empty += lf().Lsor(e) == lf().Lsor(e + 1) ? 1 : 0;
      EXPECT_EQ(lu().L_empty, empty);
      // Again over an index that the file would confirm in part: the
      // second entry of each eta, or nothing.
      const std::vector<int32_t> start = eta_starts();
      for (int32_t r = 1; r <= c.a.n; ++r) {
        const int32_t q = start[r];
        lf().Leta(r) =
            q != 0 && q < lu().LFileUsed && lf().Lpiv(q + 1) == r ? q + 1 : 0;
      }
      refactor();
      expect_index();
    }
  }
  EXPECT_GT(dropped, 0);
  TearDown();
  SetUp();
}

// The forward pass of the bump visits only the positions reached from the
// leaving row and moves the runs between them as blocks. Against the scan
// of every position from the leaving one to the end of the spike, which
// moves each position not reached to the next free one, on the same
// factors and spans (short and long, up to the last position): the same
// pivot order and its inverses, the same items set aside, the same flags
// left.
TEST_F(UpdatePaths, ForwardPassOverTheReachedPositionsEqualsTheFullScan) {
  struct Order {
    std::vector<int32_t> rnto, cnto, cbto, rotn, cotn, colpos, flag;
    std::vector<int32_t> item_col, item_row, item_var;
    int32_t first = 0;
    bool operator==(const Order&) const = default;
  };
  int32_t moved_runs = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    factor_case(c);
    talvex::Talvex_Internal_Invers_F& g = *tmi().IIN_F;
    const int32_t m = tmi().TIM->NumRow;
    auto take = [&](int32_t* a, int32_t n) {
      return a == nullptr ? std::vector<int32_t>()
                          : std::vector<int32_t>(a, a + n);
    };
    auto read = [&](int32_t items) {
      Order o;
      o.rnto = take(imf().Rnto.base, m);
      o.cnto = take(imf().Cnto.base, m);
      o.cbto = take(imf().Cbto.base, m);
      o.rotn = take(imf().Rotn.base, m);
      o.cotn = take(imf().Cotn.base, m);
      o.colpos = take(imf().ColPos.base, tmi().TIM->TotCol);
      o.flag = take(imf().HelpZ.base, m + 1);
      o.item_col = take(imf().HelpI.base, items);
      o.item_row = take(g.Cpnx.base, items);
      o.item_var = take(g.Cppr.base, items);
      return o;
    };
    auto write = [&](const Order& o) {
      std::copy(o.rnto.begin(), o.rnto.end(), imf().Rnto.base);
      std::copy(o.cnto.begin(), o.cnto.end(), imf().Cnto.base);
      std::copy(o.cbto.begin(), o.cbto.end(), imf().Cbto.base);
      std::copy(o.rotn.begin(), o.rotn.end(), imf().Rotn.base);
      std::copy(o.cotn.begin(), o.cotn.end(), imf().Cotn.base);
      std::copy(o.colpos.begin(), o.colpos.end(), imf().ColPos.base);
      std::copy(o.flag.begin(), o.flag.end(), imf().HelpZ.base);
    };
    // The scan of every position, on a copy.
    auto scan = [&](Order o, int32_t l0, int32_t e) {
      auto put = [&](int32_t p, int32_t r, int32_t col, int32_t v) {
        o.rnto[p - 1] = r;
        o.cnto[p - 1] = col;
        o.cbto[p - 1] = v;
        if (!o.colpos.empty()) o.colpos[v - 1] = p;
        o.rotn[r - 1] = p;
        o.cotn[col - 1] = p;
      };
      auto mark_row = [&](int32_t r, int32_t from) {
        for (int32_t q = lf().Rstr(r) + from; q < lf().Rstr(r) + lf().Rlen(r);
             ++q)
          o.flag[std::min(o.cotn[lf().Ic(q) - 1], e + 1) - 1] = 1;
      };
      struct Item {
        int32_t col, row, var;
      };
      std::vector<Item> aside{{o.cnto[l0 - 1], o.rnto[l0 - 1], o.cbto[l0 - 1]}};
      mark_row(o.rnto[l0 - 1], 0);
      int32_t next = l0;
      for (int32_t p = l0 + 1; p <= e; ++p) {
        if (o.flag[p - 1] == 0) {
          put(next++, o.rnto[p - 1], o.cnto[p - 1], o.cbto[p - 1]);
          continue;
        }
        o.flag[p - 1] = 0;
        aside.push_back({o.cnto[p - 1], o.rnto[p - 1], o.cbto[p - 1]});
        mark_row(o.rnto[p - 1], 1);
      }
      o.flag[l0 - 1] = 0;
      o.flag[e] = 0;
      o.first = next;
      for (size_t k = 0; k < aside.size(); ++k) {
        put(next + static_cast<int32_t>(k), aside[k].row, aside[k].col,
            aside[k].var);
        o.item_col.push_back(aside[k].col);
        o.item_row.push_back(aside[k].row);
        o.item_var.push_back(aside[k].var);
      }
      return o;
    };
    const Order before = read(0);
    Rand r(17);
    for (int32_t t = 0; t < 16; ++t) {
      const int32_t l0 = 1 + r.below(m - 1);
      const int32_t e = t % 4 == 0 ? m : l0 + 1 + r.below(m - l0);
      SCOPED_TRACE("positions " + std::to_string(l0) + ".." +
                   std::to_string(e));
      const Order want = scan(before, l0, e);
      const int32_t first = talvex::bump_forward_pass(
          imf(), g, lf(), l0, e, before.rnto[l0 - 1], before.cnto[l0 - 1]);
      Order got = read(static_cast<int32_t>(want.item_col.size()));
      got.first = first;
      ASSERT_TRUE(got == want);
      moved_runs += first > l0 + 1 ? 1 : 0;
      write(before);
    }
    TearDown();
    SetUp();
  }
  EXPECT_GT(moved_runs, 0);
}

// The clean-up removes the off-pivot entries of U at most RTMINA: rows from
// their last entry down, the last entry filling the gap; each column in the
// order of the rows. The reference does it row by row and searches each
// column for the row, as the rows are met. The index of the etas by pivot
// row is filled while L is compacted.
TEST_F(UpdatePaths, FirstUpdateCleanupEqualsRowByRowRemoval) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    factor_case(c);
    const int32_t m = tmi().TIM->NumRow;
    const double tiny = tmi().RTMINA;
    std::vector<int32_t> rlen(m + 1), clen(m + 1);
    std::vector<int32_t> ic(lf().Ic.base, lf().Ic.base + lf().Ic.size());
    std::vector<double> au(imf().AUrmat.base,
                           imf().AUrmat.base + imf().AUrmat.size());
    std::vector<int32_t> ir(lf().Ir.base, lf().Ir.base + lf().Ir.size());
    std::vector<double> uc(lf().Ucmat.base,
                           lf().Ucmat.base + lf().Ucmat.size());
    for (int32_t i = 1; i <= m; ++i) {
      rlen[i] = lf().Rlen(i);
      clen[i] = lf().Clen(i);
    }
    int32_t removed = 0;
    for (int32_t row = 1; row <= m; ++row) {
      const int32_t s = lf().Rstr(row);
      for (int32_t q = s + rlen[row] - 1; q >= s + 1; --q) {
        if (std::fabs(au[q - 1]) > tiny) continue;
        const int32_t col = ic[q - 1];
        const int32_t last = s + rlen[row] - 1;
        ic[q - 1] = ic[last - 1];
        au[q - 1] = au[last - 1];
        ic[last - 1] = 0;
        --rlen[row];
        const int32_t cs = lf().Cstr(col), cend = cs + clen[col] - 1;
        --clen[col];
        if (ir[cend - 1] != row) {
          int32_t at = 0;
          for (int32_t k = cs + 1; k < cend && at == 0; ++k)
            if (ir[k - 1] == row) at = k;
          ASSERT_GT(at, 0);
          ir[at - 1] = ir[cend - 1];
          uc[at - 1] = uc[cend - 1];
        }
        ir[cend - 1] = 0;
        ++removed;
      }
    }
    if (std::string(c.name).rfind("holed", 0) == 0) {
      EXPECT_GT(removed, 0);
    }
    // L: multipliers at most the drop tolerance leave, the rest move up in
    // order; etas left without entries leave the list of starts.
    const double ldrop = std::max(tiny, 0x1p-52);
    std::vector<int32_t> lsor{1}, lrow, lpiv;
    std::vector<uint64_t> lmat;
    int32_t emptied = 0;
    for (int32_t e = 1; e <= lu().L_Cols; ++e) {
      const size_t before = lrow.size();
      for (int32_t q = lf().Lsor(e); q < lf().Lsor(e + 1); ++q) {
        if (!(std::fabs(lf().Lmat(q)) > ldrop)) continue;
        lrow.push_back(lf().Lrow(q));
        lpiv.push_back(lf().Lpiv(q));
        lmat.push_back(bits(lf().Lmat(q)));
      }
      if (lrow.size() == before) {
        ++emptied;
      } else {
        lsor.push_back(static_cast<int32_t>(lrow.size()) + 1);
      }
    }
    const int32_t numele = lu().U_numele;
    clean_up_only();
    ASSERT_EQ(lu().L_Cols + 1, static_cast<int32_t>(lsor.size()));
    ASSERT_EQ(lu().LFileUsed, static_cast<int32_t>(lrow.size()));
    for (size_t e = 0; e < lsor.size(); ++e)
      ASSERT_EQ(lf().Lsor(static_cast<int32_t>(e) + 1), lsor[e]) << e;
    for (size_t q = 0; q < lrow.size(); ++q) {
      const int32_t at = static_cast<int32_t>(q) + 1;
      ASSERT_EQ(lf().Lrow(at), lrow[q]) << q;
      ASSERT_EQ(lf().Lpiv(at), lpiv[q]) << q;
      ASSERT_EQ(bits(lf().Lmat(at)), lmat[q]) << q;
    }
    EXPECT_EQ(lu().U_numele, numele - removed);
    for (int32_t i = 1; i <= m; ++i) {
      ASSERT_EQ(lf().Rlen(i), rlen[i]) << "row " << i;
      ASSERT_EQ(lf().Clen(i), clen[i]) << "column " << i;
    }
    // Every position of both files, free ones included.
    for (size_t q = 0; q < ic.size(); ++q) ASSERT_EQ(lf().Ic.base[q], ic[q]) << q;
    for (size_t q = 0; q < au.size(); ++q)
      ASSERT_EQ(bits(imf().AUrmat.base[q]), bits(au[q])) << q;
    for (size_t q = 0; q < ir.size(); ++q) ASSERT_EQ(lf().Ir.base[q], ir[q]) << q;
    for (size_t q = 0; q < uc.size(); ++q)
      ASSERT_EQ(bits(lf().Ucmat.base[q]), bits(uc[q])) << q;
    // The index of column etas by pivot row, recorded by the factorization
    // or while L was compacted, gives the starts in the compacted L file.
    expect_index();
    int32_t indexed = 0;
    for (const int32_t q : eta_starts()) indexed += q != 0;
    EXPECT_EQ(indexed, lu().L_Cols);
    expect_work_clean();
    TearDown();
    SetUp();
  }
}

// The factorization counts the multipliers the first update drops and the
// column copy the small off-pivot entries of U; with none counted at the
// update's tolerance the clean-up skips its search. Against the full search
// on the same factors (counts discarded): the same factors and index of etas,
// for factors with small entries (holed), without them, after threaded
// factorizations, and with a tolerance raised after the factorization,
// where the counts no longer hold.
TEST_F(UpdatePaths, CountedCleanupEqualsTheFullSearch) {
  struct Run {
    std::vector<uint64_t> image;
    int32_t u_before = 0, l_before = 0;
  };
  auto run = [&](const Case& c, int32_t threads, double raised, bool counted) {
    Run out;
    factor_fresh(c, threads);
    const int32_t m = tmi().TIM->NumRow;
    if (!counted) {
      // The true counts, at the factorization's tolerance.
      const double tiny = tmi().RTMINA;
      const double ldrop = std::max(tiny, 0x1p-52);
      int32_t small_u = 0, small_l = 0;
      for (int32_t r = 1; r <= m; ++r)
        for (int32_t q = lf().Rstr(r) + 1; q < lf().Rstr(r) + lf().Rlen(r); ++q)
          small_u += std::fabs(imf().AUrmat(q)) > tiny ? 0 : 1;
      for (int32_t q = 1; q <= lu().LFileUsed; ++q)
        small_l += std::fabs(lf().Lmat(q)) > ldrop ? 0 : 1;
      EXPECT_EQ(lu().U_clean, small_u == 0 ? 1 : 0);
      EXPECT_EQ(lu().U_clean_tol, tiny);
      EXPECT_GE(lu().L_small, small_l);
      EXPECT_EQ(lu().L_small_tol, ldrop);
      if (small_l == 0) {
        EXPECT_EQ(lu().L_small, 0);
      }
      lu().U_clean = 0;
      lu().L_small_tol = 0.0;
    }
    if (raised > 0.0) tmi().RTMINA = raised;
    out.u_before = lu().U_numele;
    out.l_before = lu().LFileUsed;
    clean_up_only();
    out.image = factor_image();
    for (const int32_t q : index_as_read())
      out.image.push_back(static_cast<uint64_t>(q));
    return out;
  };
  int32_t skipped = 0, searched = 0;
  for (const Case& c : cases()) {
    for (int32_t threads : {1, 3}) {
      for (double raised : {0.0, 0.05}) {
        SCOPED_TRACE(std::string(c.name) + ", threads " +
                     std::to_string(threads) + ", tolerance " +
                     std::to_string(raised));
        const Run full = run(c, threads, raised, false);
        const Run fast = run(c, threads, raised, true);
        ASSERT_EQ(fast.u_before, full.u_before);
        ASSERT_EQ(fast.l_before, full.l_before);
        ASSERT_TRUE(fast.image == full.image);
        const bool dropped = lu().U_numele < full.u_before ||
                             lu().LFileUsed < full.l_before;
        if (raised > 0.0) {
          EXPECT_TRUE(dropped);
        }
        (dropped ? searched : skipped) += 1;
      }
    }
  }
  TearDown();
  SetUp();
  EXPECT_GT(skipped, 0);
  EXPECT_GT(searched, 0);
}

// The same sequence of updates on the same factors, once with the index of
// pivot rows and once without it (the walk over every eta): the factors
// after each update are the same bit for bit.
TEST_F(UpdatePaths, UpdatesGiveTheSameFactorsWithAndWithoutTheEtaIndex) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto with = update_sequence(c, {});
    const auto without = update_sequence(c, {.with_index = false});
    ASSERT_EQ(with.size(), without.size());
    for (size_t k = 0; k < with.size(); ++k)
      ASSERT_TRUE(with[k] == without[k]) << "after update " << k;
  }
}

// At a fixed number of loop parts the factors, and the factors after each
// update, do not depend on the number of threads.
TEST_F(UpdatePaths, ThreadCountLeavesTheFactorsAtFixedParts) {
  const Case big[] = {
      {"random 1500", factortest::random_sparse(1500, 4, 21), 0.1},
      {"near-triangular 1200", near_triangular(1200, 22), 0.1}};
  for (const Case& c : big) {
    SCOPED_TRACE(c.name);
    const auto one = update_sequence(c, {.parts = 4});
    for (int32_t threads : {2, 4}) {
      const auto more = update_sequence(c, {.threads = threads, .parts = 4});
      ASSERT_EQ(more.size(), one.size());
      for (size_t k = 0; k < one.size(); ++k)
        ASSERT_TRUE(more[k] == one[k])
            << threads << " threads, after update " << k;
    }
  }
}

// A first update whose L has nothing to drop leaves its clean-up of L to the
// spike's walk over every eta (empty etas leave the list afterwards) and the
// index of pivot rows to the next update. Against the clean-up done first,
// with the index recorded on the way (the counts discarded): the same
// factors, starts of the etas included, after every update of sequences
// with refused and accepted updates.
TEST_F(UpdatePaths, CleanupWithTheSpikeEqualsTheCleanupFirst) {
  refused_ = 0;
  empty_eta_ = 0;
  int32_t updates = 0;
  for (const Case& c : cases()) {
    for (bool empty_eta : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (empty_eta ? ", empty eta" : ""));
      const auto first =
          update_sequence(c, {.counted = false, .empty_eta = empty_eta});
      const auto with_spike = update_sequence(c, {.empty_eta = empty_eta});
      ASSERT_EQ(with_spike.size(), first.size());
      for (size_t k = 0; k < first.size(); ++k)
        ASSERT_TRUE(with_spike[k] == first[k]) << "after update " << k;
      updates += static_cast<int32_t>(first.size()) - 1;
    }
  }
  EXPECT_GT(empty_eta_, 0);
  EXPECT_GT(refused_, 0);
  EXPECT_LT(refused_, 2 * updates);
}

// A refused update clears only what the step that refused left in WorkZ
// and HelpZ: the spike's rows, the flags of the bump's rows and columns in
// the singleton reductions, the spike row of the elimination. Refusals at
// each of these steps (a band matrix refuses in the elimination for growth,
// larger absolute pivot tolerances refuse small pivots of the singletons
// and of the elimination) leave both vectors clear in 1..NumRow + 1.
TEST_F(UpdatePaths, RefusedUpdatesLeaveTheWorkVectorsClear) {
  struct Where {
    const char* line;  // start of the trace line of the refusal
    const char* step;
    int32_t seen = 0;
  };
  Where where[] = {{"Diagonal spike singular.", "diagonal"},
                   {"Hessenberg switch singular.", "singleton pivot"},
                   {"Position 3:", "elimination exchange"},
                   {"3: Pivot=", "last pivot of the elimination"}};
  for (const Case& c : cases()) {
    for (double rtpiva : {0.0, 0.05, 0.5, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + ", RTPIVA " + std::to_string(rtpiva));
      update_sequence(c, {.rtpiva = rtpiva, .log = 1});
      for (const std::string& l : lines()) {
        const size_t at = l.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        for (Where& w : where)
          if (l.compare(at, std::strlen(w.line), w.line) == 0) ++w.seen;
      }
    }
  }
  for (const Where& w : where) EXPECT_GT(w.seen, 0) << w.step;
}

}  // namespace
