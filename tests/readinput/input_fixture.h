// A root record set up as the solve entry leaves it before the model input,
// with C-convention callbacks that hand over a model given in code and
// record the message lines, ErrMsg reports and the FDEval and Progress
// calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callbacks/callbacks.h"
#include "host/test_host.h"
#include "messages/messages.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace inputtest {

class InputFixture {
 public:
  explicit InputFixture(int base = 1) : base_(base) {
    int status = -1;
    talvex::tmi_allocate(tmi_, status);
    EXPECT_EQ(status, 0);
    talvex::Talvex_Model_Info& t = *tmi_;
    t.CallConv = 0;
    t.UsrMem = this;
    t.IndexShift = 1 - base;
    t.IndexBase0 = base == 0;
    t.ThreadS = t.ThreadF = t.Thread2D = t.ThreadC = 1;
    t.MemoryArea = 1;
    t.Eval_Context = 1;
    t.TIM->Model_Type = 4;
    using talvex::HostRoutine;
    t.Callbacks[talvex::kReadMatrix] =
        reinterpret_cast<HostRoutine>(&read_matrix);
    t.Callbacks[talvex::kErrMsg] = reinterpret_cast<HostRoutine>(&errmsg);
    t.Callbacks[talvex::kMessage] = reinterpret_cast<HostRoutine>(&message);
    t.Callbacks[talvex::kFDEval] = reinterpret_cast<HostRoutine>(&fdeval);
    t.Callbacks[talvex::kProgress] = reinterpret_cast<HostRoutine>(&progress);
  }
  ~InputFixture() {
    int status = 0;
    talvex::tmi_deallocate(tmi_, status);
  }
  InputFixture(const InputFixture&) = delete;
  InputFixture& operator=(const InputFixture&) = delete;

  talvex::Talvex_Model_Info& tmi() { return *tmi_; }
  talvex::Talvex_User_Model& tum() { return *tmi_->TUM; }
  talvex::Talvex_User_Model_F& f() { return *tmi_->TUM_F; }
  int base() const { return base_; }

  // Take the model and set its sizes as the solve entry does.
  void load(const tvtest::Model& m) {
    model = m;
    talvex::Talvex_User_Model& u = tum();
    u.NumVar = m.num_var;
    u.NumCon = m.num_con;
    u.NumNz = m.num_nz();
    u.NumNlNz = m.num_nlnz();
    u.NumVarCon = m.num_var + m.num_con;
    u.LinearModel = m.num_nlnz() == 0;
  }
  // All lines handed over so far.
  const std::vector<std::string>& all_lines() {
    talvex::tvnout(*tmi_);
    return lines;
  }
  bool has_line(const std::string& l) {
    const auto& a = all_lines();
    return std::find(a.begin(), a.end(), l) != a.end();
  }
  // The lines of numbered message n in this fixture's base, as the
  // catalogue formats them.
  std::vector<std::string> render(int n, double r1, double r2, int i1, int i2) {
    InputFixture other(base_);
    talvex::tvnmsg(other.tmi(), n, r1, r2, i1, i2, true, true);
    return other.all_lines();
  }
  // The lines of `block` appear together among the lines handed over.
  bool has_block(const std::vector<std::string>& block) {
    const auto& a = all_lines();
    return std::search(a.begin(), a.end(), block.begin(), block.end()) !=
           a.end();
  }
  // Elements 1..n of an integer view.
  static std::vector<int> ints(const talvex::IView& v, int n) {
    return std::vector<int>(v.at(1), v.at(1) + n);
  }

  tvtest::Model model;
  std::vector<std::string> lines;
  std::vector<tvtest::ErrMsgCall> errmsgs;
  int errmsg_result = 0;  // what ErrMsg returns
  int fdeval_calls = 0, progress_calls = 0;
  void* extra = nullptr;  // a test's own data for further callbacks

 private:
  static InputFixture& self(void* u) { return *static_cast<InputFixture*>(u); }
  static int read_matrix(double* lo, double* x0, double* up, int* vs, int* rt,
                         double* rhs, int* rs, int* cs, int* ri, double* v,
                         int* nl, int nv, int nc, int nz, void* u) {
    tvtest::fill_read_matrix(self(u).model, lo, x0, up, vs, rt, rhs, rs, cs,
                             ri, v, nl, nv, nc, nz);
    return 0;
  }
  static int errmsg(int row, int col, int pos, const char* text, void* u) {
    self(u).errmsgs.push_back({row, col, pos, text});
    return self(u).errmsg_result;
  }
  static int message(int s, int d, int n, char** l, void* u) {
    const int count = std::max({s, d, n});
    for (int k = 0; k < count; ++k) {
      std::string line = l[k];
      while (!line.empty() && line.back() == ' ') line.pop_back();
      self(u).lines.push_back(line);
    }
    return 0;
  }
  static int fdeval(const double* x, double* g, double* jac, int row,
                    const int* cols, int mode, int, int*, int, int ncols, int,
                    void* u) {
    ++self(u).fdeval_calls;
    const tvtest::Model& m = self(u).model;
    if (mode == 1 || mode == 3) *g = m.g ? m.g(row, x) : 0.0;
    if ((mode == 2 || mode == 3) && m.jac) m.jac(row, x, cols, ncols, jac);
    return 0;
  }
  static int progress(int, const int*, int, const double*, const double*,
                      void* u) {
    ++self(u).progress_calls;
    return 0;
  }

  int base_;
  talvex::Talvex_Model_Info* tmi_ = nullptr;
};

}  // namespace inputtest
