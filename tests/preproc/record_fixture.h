// The trial-point fixture with the host's TriOrd and ErrMsg recorded: the
// pre-action recorder and the processors that call it are driven on small
// linear models whose rows are filed by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "preproc/presolve_state.h"
#include "trial_fixture.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace presolvetest {

struct TriCall {
  int mode, type, status, row, col, infbnd;
  double value, resid;
};

struct ErrCall {
  int row, col;
  std::string text;
};

class RecordFixture : public TrialFixture {
 protected:
  // The model `u` with the given row types and right-hand sides, evaluated
  // at its point; TriOrd registered unless `triord` is false. The rows are
  // linear unless host rows are given.
  void record_begin(const UserModel& u, std::vector<int32_t> rowt,
                    std::vector<double> rhs, bool triord = true,
                    std::vector<HostRow> rows = {}) {
    if (rows.empty()) rows.resize(static_cast<size_t>(u.m));
    begin(u, std::move(rows), rhs, rowt);
    talvex::Talvex_Model_Info& t = tmi();
    talvex::allocate_rvec(t, talvex::tpi::RelPivot, u.m);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t r = 1; r <= u.m; ++r) tpi_f().RelPivot(r) = 0.0;
    t.Callbacks[talvex::kErrMsg] =
        reinterpret_cast<talvex::HostRoutine>(&errmsg);
    if (triord)
      t.Callbacks[talvex::kTriOrd] =
          reinterpret_cast<talvex::HostRoutine>(&triord_cb);
    evaluate_all();
  }

  // Mode 1 calls and critical-set calls (mode -2 or 2) recorded so far.
  std::vector<TriCall> calls_of(bool critical) const {
    std::vector<TriCall> out;
    for (const TriCall& c : tri)
      if ((c.mode != 1) == critical) out.push_back(c);
    return out;
  }
  // The pre-action list, and its data lists, as recorded.
  std::vector<int32_t> actions() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= tpi().NumPreAction; ++k)
      v.push_back(tpi_f().PreActionlist(k));
    return v;
  }
  std::vector<int32_t> idata() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= tpi().NumPreIData; ++k)
      v.push_back(tpi_f().PreActionIData(k));
    return v;
  }
  std::vector<double> ddata() {
    std::vector<double> v;
    for (int32_t k = 1; k <= tpi().NumPreDData; ++k)
      v.push_back(tpi_f().PreActionDData(k));
    return v;
  }
  // Lines holding `s`, the pending ones handed over first.
  int count(const std::string& s) {
    int n = 0;
    for (const std::string& l : lines())
      if (l.find(s) != std::string::npos) ++n;
    return n;
  }

  std::vector<TriCall> tri;
  std::vector<ErrCall> errs;
  int triord_result = 0;   // returned by TriOrd at call triord_fail_at
  int triord_fail_at = 0;  // 1-based; 0: never
  int errmsg_result = 0;   // returned by every ErrMsg call

 private:
  static RecordFixture& self(void* u) {
    return *static_cast<RecordFixture*>(static_cast<TrialFixture*>(u));
  }
  static int triord_cb(int mode, int type, int status, int row, int col,
                       int infbnd, double value, double resid, void* u) {
    RecordFixture& f = self(u);
    f.tri.push_back({mode, type, status, row, col, infbnd, value, resid});
    return static_cast<int>(f.tri.size()) == f.triord_fail_at
               ? f.triord_result
               : 0;
  }
  static int errmsg(int row, int col, int, const char* text, void* u) {
    RecordFixture& f = self(u);
    f.errs.push_back({row, col, text});
    return f.errmsg_result;
  }
};

}  // namespace presolvetest
