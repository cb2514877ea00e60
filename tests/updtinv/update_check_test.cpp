// The consistency test of the two copies of U: silent on factors from the
// factorization, each seeded inconsistency reported with its line and one
// fatal internal error, and no read outside the files for bad ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "factored_fixture.h"

namespace {

using updtest::FactoredFixture;

// Builds a small factorized basis for each test, damages one spot in the row file or column copy
// of U, and compares what the consistency test writes with a line computed from the damage. Every
// seed starts from a fresh factorization, since damage from an earlier one would add lines of its
// own. The seeds reach the storage through the accessors at the time they run, so they see the
// arrays of the latest setup.
class UpdateCheck : public FactoredFixture {
 protected:
  void SetUp() override {
    FactoredFixture::SetUp();
    factor(factortest::random_sparse(30, 3, 3), 0, 5);
  }
  talvex::Talvex_LUFactor& lu() { return *tmi().LUF; }
  talvex::Talvex_LUFactor_F& lf() { return *tmi().LUF_F; }
  // A column with at least one off-diagonal entry.
  int32_t long_column() {
    // Each U column starts with its pivot, so a length of 2 guarantees an off-diagonal entry at
    // Cstr(c) + 1, the position the seeds change.
    for (int32_t c = 1; c <= tmi().TIM->NumRow; ++c)
      if (lf().Clen(c) >= 2) return c;
    return 0;
  }
};

// The format must match the expected line down to the field widths. Formats with fewer than four
// numbers ignore the trailing zeros.
std::string fmt(const char* format, int a, int b = 0, int c = 0, int d = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

TEST_F(UpdateCheck, ConsistentCopiesWriteNothing) { expect_copies_agree(); }

// The expected line is returned by the function because it holds rows, positions or lengths known
// only after the factorization.
struct Seed {
  const char* name;
  // Spoils the copies; returns the line that must be written.
  std::function<std::string()> spoil;
};

TEST_F(UpdateCheck, SeededFaultsAreReportedThenFatal) {
  const Seed seeds[] = {
      {"ValueDiffers",
       [this]() {
         const int32_t c = long_column();
         const int32_t q = lf().Cstr(c) + 1;
         lf().Ucmat(q) += 1.0;
         return fmt(
             "Nonzero(%9d,%9d) has different value in column and row "
             "copy.",
             lf().Ir(q), c);
       }},
      {"RowNumberOutOfRange",
       [this]() {
         const int32_t c = long_column();
         const int32_t q = lf().Cstr(c) + 1;
         lf().Ir(q) = tmi().TIM->NumRow + 5;
         return fmt("Illegal row number=%9d in column%9d",
                    tmi().TIM->NumRow + 5, c);
       }},
      {"ColumnNumberOutOfRange",
       [this]() {
         const int32_t r = 3;
         // Rstr(r) is the place of the row's pivot entry, which exists in every row.
         lf().Ic(lf().Rstr(r)) = -2;
         return fmt("Illegal column number=%9d in row%9d", -2, r);
       }},
      {"EntryOnlyInTheColumnCopy",
       [this]() {
         // Move one off-diagonal entry of a column to a row that has no
         // entry in that column.
         const int32_t c = long_column();
         const int32_t q = lf().Cstr(c) + 1;
         // The search runs before Ir(q) changes, so r also differs from the entry's old row. That
         // old row now lacks its partner in the column copy, but only the line for r is demanded.
         int32_t r = 1;
         auto in_column = [&](int32_t row) {
           for (int32_t k = lf().Cstr(c); k < lf().Cstr(c) + lf().Clen(c); ++k)
             if (lf().Ir(k) == row) return true;
           return false;
         };
         while (in_column(r)) ++r;
         lf().Ir(q) = r;
         return fmt(
             "Nonzero(%9d,%9d) exist in column copy but not in row "
             "copy.",
             r, c);
       }},
      {"EntryOnlyInTheRowFile",
       [this]() {
         const int32_t c = long_column();
         const int32_t q = lf().Cstr(c) + 1;
         // The old row must be saved first: the expected line names it, and the next statement
         // overwrites it.
         const int32_t r = lf().Ir(q);
         lf().Ir(q) = lf().Ir(lf().Cstr(c));  // duplicates the pivot
         return fmt(
             "Nonzero(%9d,%9d) exist in row copy but not in column "
             "copy.",
             r, c);
       }},
      {"IllegalColumnStart",
       [this]() {
         // Positions are 1-based, so 0 is the nearest illegal start.
         lf().Cstr(4) = 0;
         return fmt("Illegal Column start: Cstr(%9d) = %9d", 4, 0);
       }},
      {"IllegalRowStart",
       [this]() {
         lf().Rstr(5) = -7;
         return fmt("Illegal Row start: Rstr(%9d) = %9d", 5, -7);
       }},
      {"IllegalColumnEnd",
       [this]() {
         // With start and old length at least 1, the end must pass the file: start 1, length 1 and
         // space 100 give last position 101.
         lf().Clen(6) += lu().ColUSpace;
         return fmt(
             "Illegal Column end: Cstr(%9d) = %9d, Clen=%9d and "
             "ColUSpace=%9d",
             6, lf().Cstr(6), lf().Clen(6), lu().ColUSpace);
       }},
      {"IllegalRowEnd",
       [this]() {
         lf().Rlen(7) += lu().RowUSpace;
         return fmt(
             "Illegal Row end: Rstr(%9d) = %9d, Rlen=%9d and "
             "RowUSpace=%9d",
             7, lf().Rstr(7), lf().Rlen(7), lu().RowUSpace);
       }},
      {"ZeroLength",
       [this]() {
         lf().Clen(8) = 0;
         return fmt("Illegal Column Length: Clen(%9d) = %9d", 8, 0);
       }},
      {"CountDiffers",
       [this]() {
         lu().U_numele += 1;
         // The row lengths are untouched, so their sum is still the old count, one below the
         // raised U_numele.
         return fmt("Illegal sum of row lengths =%9d and U_numele=%9d",
                    lu().U_numele - 1, lu().U_numele);
       }},
  };
  for (const Seed& s : seeds) {
    SCOPED_TRACE(s.name);
    // The framework has already run SetUp once, and its final TearDown pairs with the last SetUp
    // here.
    TearDown();
    // Otherwise a line left by an earlier seed could satisfy the check of this one.
    lines_.all.clear();
    SetUp();
    const std::string want = s.spoil();
    talvex::update_test(tmi());
    EXPECT_TRUE(has_line(want)) << want << "\n" << dump();
    EXPECT_TRUE(syserr(99999)) << dump();
  }
}

}  // namespace
