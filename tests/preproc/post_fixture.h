// The trial-point fixture with the gradient and derivative intervals that
// the post-action recorders read, and readers of the post-action list, its
// data and the post parts of the row and column orders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "trial_fixture.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {

class PostFixture : public TrialFixture {
 protected:
  // The model `u` with row types, right-hand sides and host rows (linear
  // rows when none are given), evaluated at its point; every gradient
  // interval [0, 0].
  void post_begin(const UserModel& u, std::vector<int32_t> rowt,
                  std::vector<double> rhs = {},
                  std::vector<HostRow> rows = {}) {
    if (rows.empty()) rows.resize(static_cast<size_t>(u.m));
    begin(u, std::move(rows), std::move(rhs), std::move(rowt));
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    allocate_rvec(t, tpi::GradMin, u.n);
    allocate_rvec(t, tpi::GradMax, u.n);
    allocate_rvec(t, tpi::Jmin, u.n);
    allocate_rvec(t, tpi::Jmax, u.n);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t c = 1; c <= u.n; ++c) {
      tpi_f().GradMin(c) = tpi_f().GradMax(c) = 0.0;
      tpi_f().Jmin(c) = tpi_f().Jmax(c) = 0.0;
    }
    tpi().NumPostCol = tpi().NumPostTria = tpi().NumNonBinding = 0;
    tpi().NumPenRow = tpi().NumPenCol = 0;
    evaluate_all();
  }

  void grad(int32_t c, double lo, double hi) {
    tpi_f().GradMin(c) = lo;
    tpi_f().GradMax(c) = hi;
  }
  std::pair<double, double> grad(int32_t c) {
    return {tpi_f().GradMin(c), tpi_f().GradMax(c)};
  }

  std::vector<int32_t> kinds() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= tpi().NumPostAction; ++k)
      v.push_back(tpi_f().PstActionList(k));
    return v;
  }
  std::vector<int32_t> idata() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= tpi().NumPostIData; ++k)
      v.push_back(tpi_f().PstActionIData(k));
    return v;
  }
  std::vector<double> ddata() {
    std::vector<double> v;
    for (int32_t k = 1; k <= tpi().NumPostDData; ++k)
      v.push_back(tpi_f().PstActionDData(k));
    return v;
  }
  // The post columns in placing order (positions NumVar, NumVar - 1, ...),
  // each checked against Col2Order.
  std::vector<int32_t> post_cols() {
    std::vector<int32_t> v;
    const int32_t n = tmi().TUM->NumVar;
    for (int32_t k = 0; k < tpi().NumPostCol; ++k) {
      const int32_t c = tpi_f().Order2Col(n - k);
      EXPECT_EQ(tpi_f().Col2Order(c), n - k);
      v.push_back(c);
    }
    return v;
  }
  // The post rows in recording order (positions NumCon, NumCon - 1, ...).
  std::vector<int32_t> post_rows() {
    std::vector<int32_t> v;
    const int32_t m = tmi().TUM->NumCon;
    for (int32_t k = 0; k < tpi().NumPostRow; ++k)
      v.push_back(tpi_f().Order2Row(m - k));
    return v;
  }
  // Lines handed to the host holding `s`, the pending ones handed over first.
  int doc_count(const std::string& s) {
    talvex::tvnout(tmi());
    int k = 0;
    for (const std::string& l : lines_.all)
      if (l.find(s) != std::string::npos) ++k;
    return k;
  }
};

}  // namespace presolvetest
