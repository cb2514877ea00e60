// Index maps and section texts over hand-filled orders with every section
// non-empty, for the three model types.
#include <gtest/gtest.h>

#include <string>

#include "intusr/intusr_fixture.h"
#include "intusr/maps.h"

namespace {

using intusrtest::IntusrFixture;
using intusrtest::Sections;

// Rows: 2 pre, 2 lin, 3 np, 4 full, 2 defined, 2 post (10 rows).
// Columns: 1 pre, 2 lin, 3 np, 4 full, 2 defined, 3 post (10 columns).
constexpr Sections kRows{2, 2, 3, 4, 2, 2};
constexpr Sections kCols{1, 2, 3, 4, 2, 3};

struct TypeCase {
  int32_t type;
  int32_t num_row, num_col;
  // Section letter by order position: P pre, I internal, D defined,
  // T post, U beyond.
  const char* row_sections;
  const char* col_sections;
};

// The boundaries move with the model type; positions of a larger model
// fall into the next sections of a smaller one.
const TypeCase kTypes[] = {
    {1, 2, 2, "PPIIDDTTUU", "PIIDDTTTUU"},
    {2, 3, 3, "PPIIIDDTTU", "PIIIDDTTTU"},
    {3, 4, 4, "PPIIIIDDTT", "PIIIIDDTTT"},
};

std::string section_word(char s) {
  switch (s) {
    case 'P': return "PreTria ";
    case 'I': return "Internal";
    case 'D': return "Defined ";
    case 'T': return "PostTria";
    default: return "Unknown ";
  }
}

class MapsTest : public IntusrFixture,
                 public ::testing::WithParamInterface<TypeCase> {
 protected:
  void SetUp() override {
    IntusrFixture::SetUp();
    intusrtest::UserModel u(10, 10);
    u.cols[0].push_back({1, intusrtest::kLinear, 1.0});
    load(u);
    rows_ = intusrtest::shuffled(10, 7);
    cols_ = intusrtest::shuffled(10, 11);
    set_orders(rows_, kRows, cols_, kCols);
    const TypeCase& c = GetParam();
    tim().Model_Type = c.type;
    tim().NumRow = c.num_row;
    tim().NumCol = c.num_col;
    tim().TotCol = c.num_row + c.num_col;
  }
  std::vector<int32_t> rows_, cols_;
};

TEST_P(MapsTest, RowMapsFollowTheOrderAndItsSections) {
  const TypeCase& c = GetParam();
  for (int32_t p = 1; p <= 10; ++p) {
    const int32_t r = rows_[p - 1];
    const int32_t i = talvex::u2irow(tmi(), r);
    EXPECT_EQ(i, p - kRows.pre) << "row " << r;
    EXPECT_EQ(std::string(talvex::rowtype(tmi(), r)),
              section_word(c.row_sections[p - 1]))
        << "position " << p;
    if (i >= 1 && i <= c.num_row) {
      EXPECT_EQ(talvex::i2urow(tmi(), i), r);
      EXPECT_EQ(c.row_sections[p - 1], 'I');
    }
  }
}

TEST_P(MapsTest, ColumnMapsFollowTheOrderAndSlacksMapToUserRows) {
  const TypeCase& c = GetParam();
  for (int32_t p = 1; p <= 10; ++p) {
    const int32_t col = cols_[p - 1];
    const int32_t j = talvex::u2icol(tmi(), col);
    EXPECT_EQ(j, p - kCols.pre) << "column " << col;
    EXPECT_EQ(std::string(talvex::coltype(tmi(), col)),
              section_word(c.col_sections[p - 1]))
        << "position " << p;
    if (j >= 1 && j <= c.num_col) {
      EXPECT_EQ(talvex::i2ucol(tmi(), j), col);
    }
  }
  // The slack of internal row i is user index NumVar + its user row.
  for (int32_t i = 1; i <= c.num_row; ++i) {
    EXPECT_EQ(talvex::i2ucol(tmi(), c.num_col + i),
              10 + rows_[kRows.pre + i - 1]);
  }
}

INSTANTIATE_TEST_SUITE_P(ModelTypes, MapsTest, ::testing::ValuesIn(kTypes),
                         [](const auto& info) {
                           return "Type" + std::to_string(info.param.type);
                         });

TEST_F(IntusrFixture, IdentityOrdersWithoutPreTriangleMapEveryRowToItself) {
  intusrtest::UserModel u(3, 4);
  u.cols[0].push_back({1, intusrtest::kLinear, 1.0});
  load(u);
  identity_orders(0, 0);
  tim().NumRow = 4;
  tim().NumCol = 3;
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(talvex::u2irow(tmi(), r), r);
    EXPECT_EQ(talvex::i2urow(tmi(), talvex::u2irow(tmi(), r)), r);
  }
  EXPECT_EQ(talvex::i2ucol(tmi(), 3 + 2), 3 + 2);
}

}  // namespace
