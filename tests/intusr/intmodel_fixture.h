// A root record with a small internal model built by hand: structural
// columns with their Jacobian elements, one slack per row, the row-wise
// cross reference, identity orders in the presolve record, a user model of
// the same shape, and a host that records Message and ErrMsg.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace inttest {

// Column j's elements: (internal row, value).
using Column = std::vector<std::pair<int, double>>;

// One recorded ErrMsg call, holding the three numbers exactly as the host callback received them,
// so tests compare them in host numbering.
struct ErrMsgCall {
  int row, col, pos;
  std::string text;
};

class IntModel {
 public:
  // Allocates the root record first, then sets the thread counts, index base and callbacks, and
  // calls build last because it writes into the records hanging off tmi_. Each entry of cols is
  // one structural column, with 1-based internal rows whatever base is.
  IntModel(int nrow, std::vector<Column> cols, int threads = 1, int base = 1)
      : cols_(std::move(cols)), base_(base) {
    int status = 0;
    talvex::tmi_allocate(tmi_, status);
    EXPECT_EQ(status, 0);
    talvex::Talvex_Model_Info& t = *tmi_;
    t.ThreadS = t.ThreadF = t.Thread2D = t.ThreadC = threads;
    // Gives 0 for a 1-based host and 1 for a 0-based one, so a 1-based index minus the shift is
    // the host index: 2 becomes 2 or 1.
    t.IndexShift = 1 - base;
    t.IndexBase0 = base == 0 ? 1 : 0;
    t.Callbacks[talvex::kMessage] = routine(&message);
    t.Callbacks[talvex::kErrMsg] = routine(&errmsg);
    // The callbacks are static and get this fixture back through their last argument, so the
    // object must stay at this address while the record lives.
    t.UsrMem = this;
    // Per-thread arrays cover at least 8 threads even when the model is set to run with fewer.
    EXPECT_TRUE(talvex::thread_arrays_allocate(t, std::max(threads, 8)));
    build(nrow);
  }
  ~IntModel() {
    int status = 0;
    talvex::thread_arrays_free_all(*tmi_);
    talvex::tmi_deallocate(tmi_, status);
  }
  // A copy would free the same root record twice, and UsrMem would still point at the first
  // object.
  IntModel(const IntModel&) = delete;
  IntModel& operator=(const IntModel&) = delete;

  talvex::Talvex_Model_Info& tmi() { return *tmi_; }
  talvex::Talvex_Internal_Model& m() { return *tmi_->TIM; }
  talvex::Talvex_Internal_Model_F& f() { return *tmi_->TIM_F; }
  talvex::Talvex_User_Model_F& u() { return *tmi_->TUM_F; }
  int ncol() const { return tmi_->TIM->NumCol; }
  int nrow() const { return tmi_->TIM->NumRow; }
  // Slacks follow the structural columns: with 2 columns, the slack of row 2 is column 4.
  int slack(int i) const { return ncol() + i; }

  // Documentation lines written so far (flushed first), trailing blanks cut.
  std::vector<std::string> lines() {
    // doc is never cleared here, so each call returns everything recorded since construction, not
    // just the newly flushed lines.
    talvex::tvnout(*tmi_);
    return doc;
  }
  bool has_line(const std::string& want) {
    const std::vector<std::string> l = lines();
    return std::find(l.begin(), l.end(), want) != l.end();
  }
  // Lines that contain `part`.
  int count_containing(const std::string& part) {
    int n = 0;
    for (const std::string& l : lines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

  std::vector<std::string> doc;
  std::vector<ErrMsgCall> errmsgs;

 private:
  template <class F>
  static talvex::HostRoutine routine(F* fn) {
    // The cast drops the signature, so the compiler no longer checks that message and errmsg match
    // what the caller passes.
    return reinterpret_cast<talvex::HostRoutine>(fn);
  }
  static IntModel& self(void* u) { return *static_cast<IntModel*>(u); }
  static int message(int s, int d, int, char** lines, void* u) {
    IntModel& fx = self(u);
    // Only the first d lines are kept: with s = 3 and d = 1, three lines are read and one is
    // stored.
    for (int k = 0; k < std::max(s, d); ++k) {
      std::string l = lines[k];
      while (!l.empty() && l.back() == ' ') l.pop_back();
      if (k < d) fx.doc.push_back(l);
    }
    return 0;
  }
  static int errmsg(int row, int col, int pos, const char* text, void* u) {
    // The text is copied into a std::string, so the record outlives the caller's buffer.
    self(u).errmsgs.push_back({row, col, pos, text});
    return 0;
  }

  void build(int nrow) {
    using namespace talvex;
    Talvex_Model_Info& t = *tmi_;
    Talvex_Internal_Model& m = *t.TIM;
    Talvex_Internal_Model_F& f = *t.TIM_F;
    const int ncol = static_cast<int>(cols_.size());
    const int tot = ncol + nrow;
    int nz = 0;
    for (const Column& c : cols_) nz += static_cast<int>(c.size());
    m.NumRow = nrow;
    m.NumCol = ncol;
    m.TotCol = tot;
    m.NumNz = nz;
    m.Model_Type = 3;
    // These vectors span structural columns and slacks; the groups below are sized by row or by
    // structural column, with a minimum of 1 so an empty model still requests an element.
    for (RvecMember h : {tim::Xmin, tim::XSol, tim::Xmax, tim::Omin, tim::Omax,
                         tim::Cscl, tim::Xbase, tim::ColAcc})
      allocate_rvec(t, h, tot);
    for (RvecMember h :
         {tim::Gres, tim::Grsl, tim::USol, tim::DelU, tim::WorkZ})
      allocate_rvec(t, h, std::max(nrow, 1));
    for (RvecMember h : {tim::Rgra, tim::Rgld, tim::Dir, tim::ObjNz})
      allocate_rvec(t, h, std::max(ncol, 1));
    allocate_rvec(t, tim::Jace, std::max(nz, 1));
    allocate_rvec(t, tim::AUrmat, std::max(nz, 1));
    // The packed reduced Hessian for at most 64 superbasics.
    const int rhes_cols = std::min(ncol, 64);
    // A packed triangle of n columns needs n(n+1)/2 entries: 3 columns take 6, and the cap of 64
    // takes 2080.
    allocate_rvec(t, tim::Rhes, std::max(rhes_cols * (rhes_cols + 1) / 2, 1));
    allocate_int(t, tim::Basc, tot);
    allocate_int(t, tim::SlackStatus, std::max(nrow, 1));
    allocate_int(t, tim::Rgfr, std::max(ncol, 1));
    allocate_int(t, tim::ObjColI, std::max(ncol, 1));
    allocate_int(t, tim::Stcl, ncol + 1);
    for (IntMember h : {tim::Rnum, tim::Cnum, tim::Rcnu, tim::JpR2C})
      allocate_int(t, h, std::max(nz, 1));
    allocate_int(t, tim::Stlr, nrow + 1);
    for (int j = 1; j <= tot; ++j) {
      f.Xmin(j) = f.Omin(j) = -1e15;
      f.Xmax(j) = f.Omax(j) = 1e15;
      f.XSol(j) = 1.0;
      f.Cscl(j) = 1.0;
      // Slacks get 2 and structural columns 0, in step with Rgfr below, which lists every
      // structural column as nonbasic.
      f.Basc(j) = j > ncol ? 2 : 0;
    }
    int k = 1;
    for (int j = 1; j <= ncol; ++j) {
      f.Stcl(j) = k;
      for (const auto& [row, value] : cols_[static_cast<size_t>(j - 1)]) {
        f.Rnum(k) = row;
        f.Cnum(k) = j;
        f.Jace(k) = value;
        ++k;
      }
    }
    // The closing entry lets column j span Stcl(j) to Stcl(j+1)-1. Two columns of one element each
    // give 1, 2, 3; an empty column repeats its start.
    f.Stcl(ncol + 1) = k;
    // Row-wise cross reference: elements of each row in column order.
    int p = 1;
    for (int i = 1; i <= nrow; ++i) {
      f.Stlr(i) = p;
      for (int e = 1; e < k; ++e) {
        // Rescanning all elements for each row keeps column order, because they are stored column
        // by column. JpR2C(p) then leads from the row-wise position back to the value in Jace.
        if (f.Rnum(e) != i) continue;
        f.Rcnu(p) = f.Cnum(e);
        f.JpR2C(p) = e;
        ++p;
      }
    }
    f.Stlr(nrow + 1) = p;
    for (int i = 1; i <= nrow; ++i) {
      f.SlackStatus(i) = 0;
      f.Gres(i) = f.Grsl(i) = f.USol(i) = f.WorkZ(i) = 0.0;
    }
    // Nonbasic list: the structural columns in order, no superbasics.
    for (int j = 1; j <= ncol; ++j) {
      f.Rgfr(j) = j;
      f.Rgra(j) = f.Rgld(j) = f.Dir(j) = f.ObjNz(j) = 0.0;
    }
    // User model of the same shape; identity orders.
    Talvex_User_Model& um = *t.TUM;
    Talvex_User_Model_F& uf = *t.TUM_F;
    um.NumVar = ncol;
    um.NumCon = nrow;
    for (RvecMember h : {tum::Xusr, tum::Xmin, tum::Xmax})
      allocate_rvec(t, h, tot);
    allocate_rvec(t, tum::Rhsv, std::max(nrow, 1));
    for (int j = 1; j <= tot; ++j) {
      // The user point starts at 0 while XSol starts at 1, so the two are distinguishable.
      uf.Xusr(j) = 0.0;
      uf.Xmin(j) = -1e15;
      uf.Xmax(j) = 1e15;
    }
    for (int i = 1; i <= nrow; ++i) uf.Rhsv(i) = 0.0;
    Talvex_Preproc_Info& p_info = *t.TPI;
    Talvex_Preproc_Info_F& pf = *t.TPI_F;
    p_info.NumPreRow = p_info.NumPreCol = 0;
    allocate_int(t, tpi::Order2Row, std::max(nrow, 1));
    allocate_int(t, tpi::Order2Col, std::max(ncol, 1));
    // Maps internal position to user row; tests may overwrite the entries afterwards to model a
    // reordering.
    for (int i = 1; i <= nrow; ++i) pf.Order2Row(i) = i;
    for (int j = 1; j <= ncol; ++j) pf.Order2Col(j) = j;
  }

  // Owned by the fixture: allocated in the constructor and released in the destructor after the
  // thread arrays, which need the record to be freed.
  talvex::Talvex_Model_Info* tmi_ = nullptr;
  std::vector<Column> cols_;
  int base_;
};

}  // namespace inttest
