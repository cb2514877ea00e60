// Model input. Sizes the arrays that ReadMatrix fills, presets them with the
// values that mean never set, calls ReadMatrix, converts the host's
// numbering, checks everything the host gave in a fixed order, removes the
// zero linear coefficients and hands over to the initial point.
#include "readinput/readinput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "callbacks/callbacks.h"
#include "intusr/errreports.h"
#include "messages/messages.h"
#include "options/options.h"
#include "readinput/initpoint.h"
#include "readinput/input_internal.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kRowTypeUndef = 5;   // row type never set
constexpr int32_t kJacTypeUndef = 14;  // nonlinear flag never set
constexpr int32_t kStatusUnset = -1;   // basis status never set
constexpr int32_t kRowTypeFree = 3;    // NonBnd
constexpr double kLargeJac = 1e30;     // a larger constant value is refused
constexpr int32_t kInputStop = 97;

using inputdetail::any_fault;
using inputdetail::host_index;
using inputdetail::ReportText;
using inputdetail::shift_to_base1;
using inputdetail::text_with_int;

class ModelInput {
 public:
  explicit ModelInput(Talvex_Model_Info& tmi)
      : tmi_(tmi),
        tum_(*tmi.TUM),
        f_(*tmi.TUM_F),
        n_(tmi.TUM->NumVar),
        m_(tmi.TUM->NumCon),
        nz_(tmi.TUM->NumNz),
        limit_(tmi.RTMAXV),
        clock_(tmi, tmi.LOREDI >= 1 || tmi.LOCNPT >= 1, 0.0) {}
  void run();

 private:
  bool allocate();
  void preset();
  bool read_matrix();
  bool check_columns();
  bool check_rhs();
  bool check_row_numbers();
  bool check_nl_flags();
  bool check_column_starts();
  bool check_start_ends();
  bool check_row_types();
  bool check_duplicates();
  bool check_empty_rows();
  bool check_objective();
  void count_nonlinear();
  bool check_constant_values();
  bool check_basis();
  void removeconstzeros();

  // Host numbering of an internal index.
  int32_t host(int32_t i) const { return host_index(i, tmi_.IndexShift); }
  // Stop the input: level 97, and the caller returns.
  bool stop() {
    tmi_.raise_stop(kInputStop);
    return false;
  }
  // After a report to ErrMsg: false when it failed.
  bool reported() const { return tmi_.StopLevel == 0; }
  void msg(int n, double r1, double r2, int i1, int i2, bool screen,
           bool flush) {
    tvnmsg(tmi_, n, r1, r2, i1, i2, screen, flush);
  }

  Talvex_Model_Info& tmi_;
  Talvex_User_Model& tum_;
  Talvex_User_Model_F& f_;
  const int32_t n_, m_;
  int32_t nz_;
  const double limit_;  // L, the internal infinity
  StepClock clock_;     // the "Time after" lines of the checks
};

// The arrays ReadMatrix fills and the work arrays of the input.
bool ModelInput::allocate() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t n = n_, m = m_;
  // HelpI also holds the per-thread row counters of the transpose.
  const int64_t parts = tmi.ThreadC >= 2 ? tmi.ThreadC : 1;
  const int64_t help =
      std::max<int64_t>(n, parts * static_cast<int64_t>(m) + 1);
  allocate_rvec(tmi, tum::Xmin, n + m);
  allocate_rvec(tmi, tum::Xusr, n + m);
  allocate_rvec(tmi, tum::Xmax, n + m);
  allocate_int(tmi, tum::Basc, n + m);
  allocate_int(tmi, tum::Rowt, m);
  allocate_rvec(tmi, tum::Rhsv, m);
  allocate_int(tmi, tum::Stcl, n + 1);
  allocate_int(tmi, tum::Rnum, nz_);
  allocate_rvec(tmi, tum::Jace, nz_);
  allocate_int(tmi, tum::Jact, nz_);
  allocate_int(tmi, tum::Vari, n);
  allocate_int(tmi, tum::Cnum, nz_);
  allocate_int(tmi, tum::Func, m);
  allocate_log(tmi, tum::IsInitialized, n);
  if (help > INT32_MAX) {
    // More than one array can describe: no storage for it.
    insufficientmemory(tmi, "ReadInput", member_info(tum::HelpI).name,
                       kRequestAllocate, help, kAllocatorFailed);
  } else {
    allocate_int(tmi, tum::HelpI, static_cast<int32_t>(help));
  }
  return tmi.StopLevel == 0 && tmi.AllocOK;
}

// Values that mean never set, so that what the host left alone is seen.
void ModelInput::preset() {
  Talvex_Model_Info& tmi = tmi_;
  const int32_t base = 1 - tmi.IndexShift;
  define_rvec(tmi, tum_.Xmin, -limit_);
  define_rvec(tmi, tum_.Xusr, 0.0);
  define_rvec(tmi, tum_.Xmax, limit_);
  define_int(tmi, f_.Basc, kStatusUnset);
  define_int(tmi, f_.Rowt, kRowTypeUndef);
  define_rvec(tmi, tum_.Rhsv, 0.0);
  define_int(tmi, f_.Stcl, base - 2);
  define_int(tmi, f_.Rnum, base - 2);
  define_rvec(tmi, tum_.Jace, tmi.UndefinedValue);
  define_int(tmi, f_.Jact, kJacTypeUndef);
}

bool ModelInput::read_matrix() {
  Talvex_Model_Info& tmi = tmi_;
  Talvex_User_Model_F& f = f_;
  const double before = tvclck(tmi);
  if (clock_.on()) {
    fmt_work(tmi, "('Time before Readmatrix in ReadInput =',f11.3,' seconds.')",
             {before});
    tv2doc(tmi, 1);
  }
  tvnout(tmi);
  call_readmatrix_(tmi.Callbacks[kReadMatrix], tmi.CallConv, f.Xmin.at(1),
                   f.Xusr.at(1), f.Xmax.at(1), f.Basc.at(1), f.Rowt.at(1),
                   f.Rhsv.at(1), f.Basc.at(n_ + 1), f.Stcl.at(1), f.Rnum.at(1),
                   f.Jace.at(1), f.Jact.at(1), n_, m_, nz_, tmi.Usrerr,
                   tmi.UsrMem);
  if (tmi.Usrerr != 0) {
    msg(4002, 0.0, 0.0, tmi.Usrerr, 0, true, true);
    tmi.raise_stop(98);
    return false;
  }
  const double after = tvclck(tmi);
  tmi.TmReadMatrix = after - before;
  if (clock_.on()) {
    fmt_work(tmi,
             "('Time after  Readmatrix in ReadInput =',f11.3,' seconds. "
             "Delta=',f11.3)",
             {after, tmi.TmReadMatrix});
    tv2doc(tmi, 1);
  }
  clock_.restart(after);

  if (tmi.IndexBase0 != 0) {
    shift_to_base1(tmi, f.Rnum);
    shift_to_base1(tmi, f.Stcl);
  }
  if (tum_.LinearModel != 0) define_int(tmi, f.Jact, 0);
  tmi.VarLimitLow = 0.99 * limit_;
  tmi.VarLimit = (1.0 - 0x1p-26) * limit_;
  return true;
}

// Bounds and initial values of the variables.
bool ModelInput::check_columns() {
  Talvex_Model_Info& tmi = tmi_;
  const RView& xmin = f_.Xmin;
  const RView& xmax = f_.Xmax;
  const RView& xusr = f_.Xusr;
  const double big = limit_, inner = 0.99 * limit_;

  // A NaN bound or value fails its check as a value beyond its limit does
  // (every comparison with a NaN is false, so it is tested by itself).
  auto nan = [](double v) { return v != v; };
  // Pre-pass: is anything to be reported or moved?
  auto to_see = [&](int32_t j) {
    const double lo = xmin(j), up = xmax(j), x = xusr(j);
    return ((up > big || lo < -big) && up != lo) || lo > up ||
           x < std::max(lo, -inner) || x > std::min(up, inner) || nan(lo) ||
           nan(up) || nan(x);
  };
  if (!any_fault(tmi, 1, n_, "ReadInput_Check_Sol/Bnd", to_see)) return true;

  bool upper_seen = false, lower_seen = false, inconsistent = false;
  bool below_seen = false, above_seen = false;
  int32_t moved = 0;
  for (int32_t j = 1; j <= n_; ++j) {
    if ((xmax(j) > big || nan(xmax(j))) && xmax(j) != xmin(j)) {
      if (!upper_seen) {
        upper_seen = true;
        msg(2007, big, 0.0, 0, 0, true, false);
        msg(1004, 0.0, 0.0, 0, 0, false, true);
      }
      reportcolumnerror_usr(tmi, j, "Upper bound too large.");
      if (!reported()) return false;
      xmax(j) = big;
    }
    bool check_order = true;
    if (xmin(j) < -big || nan(xmin(j))) {
      if (xmin(j) != xmax(j)) {
        if (!lower_seen) {
          lower_seen = true;
          msg(2008, -big, 0.0, 0, 0, true, false);
          msg(1004, 0.0, 0.0, 0, 0, false, true);
        }
        reportcolumnerror_usr(tmi, j, "Lower bound too small.");
        if (!reported()) return false;
        xmin(j) = -big;
      } else {
        check_order = false;
      }
    }
    if (check_order && xmin(j) > xmax(j)) {
      if (!inconsistent) msg(3032, 0.0, 0.0, 0, 0, true, true);
      inconsistent = true;
      reportcolumnerror_usr(tmi, j, "Inconsistent lower and upper bounds.");
      if (!reported()) return false;
      continue;
    }
    const double x = xusr(j);
    const double lo = std::max(xmin(j), -inner);
    const double up = std::min(xmax(j), inner);
    if (x < lo) {
      if (x < -big) {
        if (!below_seen) msg(2017, 0.0, 0.0, 0, 0, true, true);
        below_seen = true;
        reportcolumnerror_usr(tmi, j,
                              "Variable initialized below internal -Inf.");
        if (!reported()) return false;
      } else if (x < xmin(j)) {
        reportcolumnerror_usr(tmi, j,
                              "Variable initialized below lower bound.");
        if (!reported()) return false;
      } else {
        ++moved;
      }
      xusr(j) = lo;
    } else if (x > up || nan(x)) {
      if (x > big || nan(x)) {
        if (!above_seen) msg(2018, 0.0, 0.0, 0, 0, true, true);
        above_seen = true;
        reportcolumnerror_usr(tmi, j,
                              "Variable initialized above internal +Inf.");
        if (!reported()) return false;
      } else if (x > xmax(j)) {
        reportcolumnerror_usr(tmi, j,
                              "Variable initialized above upper bound.");
        if (!reported()) return false;
      } else {
        ++moved;
      }
      xusr(j) = up;
    }
  }
  if (inconsistent) return stop();
  if (moved > 0) msg(3400, big, inner, moved, 0, false, true);
  return true;
}

// Right-hand sides within the internal infinity.
bool ModelInput::check_rhs() {
  const RView& rhs = f_.Rhsv;
  bool any = false;
  // Written as "not within" so that a NaN right-hand side fails too.
  auto too_large = [&](int32_t i) { return !(std::fabs(rhs(i)) < limit_); };
  for (int32_t i = 1; i <= m_ && !any; ++i) any = too_large(i);
  if (!any) return true;
  bool first = true;
  for (int32_t i = 1; i <= m_; ++i) {
    if (!too_large(i)) continue;
    if (first) {
      first = false;
      msg(2023, limit_, 0.0, 0, 0, true, false);
      msg(1004, 0.0, 0.0, 0, 0, false, true);
    }
    reportrowerror_usr(tmi_, i, "Right hand side too large.");
    if (!reported()) return false;
  }
  return stop();
}

// Row numbers of the elements in 1..m; every bad element is reported, and
// up to LFEMSG of them also to ErrMsg with their column and position.
bool ModelInput::check_row_numbers() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& rnum = f_.Rnum;
  const int32_t m = m_;
  auto bad = [&](int32_t k) { return rnum(k) < 1 || rnum(k) > m; };
  if (!any_fault(tmi, 1, nz_, "ReadInput_Chech_Rnum", bad)) return true;
  // When the column starts do not end at NumNz, the count is wrong rather
  // than the rows past the last element the host gave: say so first.
  if (!check_start_ends()) return false;
  msg(3051, 0.0, 0.0, 0, 0, true, false);
  tum_.ErrMsgCount = 0;
  int32_t col = 1;  // the column of position k, when the starts rise
  for (int32_t k = 1; k <= nz_; ++k) {
    const int32_t r = rnum(k);
    if (r >= 1 && r <= m) continue;
    if (r == -1)
      msg(3074, 0.0, 0.0, host(k), 0, false, true);
    else
      msg(3055, 0.0, 0.0, host(k), host(r), false, true);
    while (col <= n_ && f_.Stcl(col + 1) <= k) ++col;
    const bool known = col <= n_ && f_.Stcl(col) <= k;
    if (++tum_.ErrMsgCount <= tmi.LFEMSG) {
      const int32_t c = known ? col : 0;
      if (r == -1)
        reportelementerror_usr(tmi, c, k, "Row number was not defined.");
      else
        reportelementerror_usr(tmi, c, k,
                               text_with_int("Illegal row number = ", host(r)));
      if (!reported()) return false;
    } else if (tum_.ErrMsgCount == tmi.LFEMSG + 1) {
      msg(2013, 0.0, 0.0, tmi.LFEMSG, 0, false, true);
    }
  }
  return stop();
}

// First and last column start. True when both are where NumNz puts them.
bool ModelInput::check_start_ends() {
  const IView& stcl = f_.Stcl;
  const int32_t base = 1 - tmi_.IndexShift;
  if (stcl(1) != 1) {
    msg(3052, 0.0, 0.0, 0, 0, true, false);
    msg(3056, 0.0, 0.0, host(stcl(1)), base, false, true);
    return stop();
  }
  if (stcl(n_ + 1) != nz_ + 1) {
    msg(3052, 0.0, 0.0, 0, 0, true, false);
    msg(3057, 0.0, 0.0, nz_ + base, host(stcl(n_ + 1)), false, true);
    return stop();
  }
  return true;
}

// Nonlinear flags 0 or 1, as many 1 as declared nonlinear elements.
bool ModelInput::check_nl_flags() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& jact = f_.Jact;
  const int32_t threads = loop_threads(tmi, nz_);
  parallel_loop_line(tmi, "ReadInput_Check_Jact", threads);
  // A flag and an integer count over the parts: any order.
  std::atomic<int> found{0};
  std::atomic<int64_t> count{0};
  run_ranges(
      threads, 1, nz_,
      [&](int32_t, int32_t lo, int32_t hi) {
        int mine = 0;
        int64_t my_count = 0;
        for (int32_t k = lo; k <= hi; ++k) {
          const int32_t t = jact(k);
          if (t == 1)
            ++my_count;
          else if (t != 0)
            mine = 1;
        }
        found.fetch_or(mine);
        count.fetch_add(my_count);
      },
      nz_);
  if (found.load() != 0) {
    msg(3104, 0.0, 0.0, 0, 0, true, false);
    for (int32_t k = 1; k <= nz_; ++k) {
      const int32_t t = jact(k);
      if (t == kJacTypeUndef)
        msg(3105, 0.0, 0.0, host(k), 0, false, true);
      else if (t != 0 && t != 1)
        msg(3106, 0.0, 0.0, host(k), t, false, true);
    }
    return stop();
  }
  if (count.load() != tum_.NumNlNz) {
    msg(3107, 0.0, 0.0, tum_.NumNlNz, static_cast<int32_t>(count.load()), true,
        true);
    return stop();
  }
  return true;
}

// First and last column start, then the column lengths.
bool ModelInput::check_column_starts() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& stcl = f_.Stcl;
  if (!check_start_ends()) return false;
  // A column length below 0, or 0 where empty columns need reporting.
  const bool allow_empty = tmi.LSAZCL != 0;
  auto length = [&](int32_t j) {
    return static_cast<int64_t>(stcl(j + 1)) - stcl(j);
  };
  bool any = false;
  for (int32_t j = 1; j <= n_ && !any; ++j)
    any = length(j) < 0 || (length(j) == 0 && m_ >= 1);
  if (!any) return true;

  bool error = false;
  int32_t empty = 0;
  for (int32_t j = 1; j <= n_; ++j) {
    const int64_t c = length(j);
    const char* text = nullptr;
    if (c < 0) {
      text = !allow_empty && m_ >= 1 ? "Implied column count is not positive."
                                     : "Implied column count is negative.";
    } else if (c == 0 && m_ >= 1) {
      if (!allow_empty) {
        text = "Implied column count is not positive.";
      } else {
        if (empty == 0) {
          msg(3087, 0.0, 0.0, 0, 0, true, true);
          tum_.ErrMsgCount = 0;
        }
        ++empty;
        if (++tum_.ErrMsgCount <= tmi.LFEMSG) {
          reportcolumnerror_usr(tmi, j, "Column is empty.");
          if (!reported()) return false;
        }
        continue;
      }
    } else {
      continue;
    }
    if (!error) msg(3052, 0.0, 0.0, 0, 0, true, true);
    error = true;
    reportcolumnerror_usr(tmi, j, text);
    if (!reported()) return false;
  }
  if (empty > 0) msg(3084, 0.0, 0.0, empty, 0, false, true);
  return error ? stop() : true;
}

// Row types 0..3 and the slack bounds they give.
bool ModelInput::check_row_types() {
  Talvex_Model_Info& tmi = tmi_;
  const double big = limit_;
  bool illegal = false;
  for (int32_t i = 1; i <= m_; ++i) {
    const int32_t s = n_ + i;
    f_.Xusr(s) = 0.0;
    const int32_t t = f_.Rowt(i);
    double lo = 0.0, up = 0.0;
    switch (t) {
      case 0:
        break;
      case 1:
        lo = -big;
        break;
      case 2:
        up = big;
        break;
      case 3:
        lo = -big;
        up = big;
        break;
      default: {
        if (!illegal) msg(3053, 0.0, 0.0, 0, 0, true, true);
        illegal = true;
        if (t == kRowTypeUndef)
          reportrowerror_usr(tmi, i, "Row type was not defined.");
        else
          reportrowerror_usr(tmi, i, text_with_int("Illegal row type = ", t));
        if (!reported()) return false;
        continue;
      }
    }
    f_.Xmin(s) = lo;
    f_.Xmax(s) = up;
  }
  return illegal ? stop() : true;
}

// No row twice in one column. HelpI(r) ends as the last column holding
// row r, 0 for a row without elements.
bool ModelInput::check_duplicates() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& help = f_.HelpI;
  const IView& stcl = f_.Stcl;
  const IView& rnum = f_.Rnum;
  clears_int(tmi, f_.HelpI, m_);
  for (int32_t j = 1; j <= n_; ++j) {
    for (int32_t k = stcl(j); k < stcl(j + 1); ++k) {
      const int32_t r = rnum(k);
      if (help(r) != j) {
        help(r) = j;
        continue;
      }
      // Report every duplicate, from the start.
      clears_int(tmi, f_.HelpI, m_);
      msg(3054, 0.0, 0.0, 0, 0, true, false);
      for (int32_t jj = 1; jj <= n_; ++jj) {
        for (int32_t kk = stcl(jj); kk < stcl(jj + 1); ++kk) {
          const int32_t rr = rnum(kk);
          if (help(rr) == jj)
            msg(3061, 0.0, 0.0, host(jj), host(rr), false, true);
          help(rr) = jj;
        }
      }
      return stop();
    }
  }
  return true;
}

// Rows without elements: an error, or with EmptyRow allowed and counted.
bool ModelInput::check_empty_rows() {
  Talvex_Model_Info& tmi = tmi_;
  if (n_ < 1 || m_ < 1) return true;
  const bool allowed = tmi.LSAZRW != 0;
  bool first = true;
  int32_t count = 0;
  for (int32_t i = 1; i <= m_; ++i) {
    if (f_.HelpI(i) != 0) continue;
    if (first) {
      first = false;
      msg(allowed ? 3086 : 3071, 0.0, 0.0, 0, 0, true, true);
      tum_.ErrMsgCount = 0;
    }
    if (allowed) ++count;
    if (++tum_.ErrMsgCount <= tmi.LFEMSG) {
      reportrowerror_usr(tmi, i, "Row is empty.");
      if (!reported()) return false;
    }
  }
  if (count > 0) msg(3089, 0.0, 0.0, count, 0, false, true);
  return (!first && !allowed) ? stop() : true;
}

// An objective row must be free.
bool ModelInput::check_objective() {
  const int32_t obj = tum_.ObjRow;
  if (obj > 0 && f_.Rowt(obj) != kRowTypeFree) {
    msg(3041, 0.0, 0.0, 0, 0, true, true);
    return stop();
  }
  return true;
}

// Column of every element and the nonlinear counts of rows and columns.
void ModelInput::count_nonlinear() {
  Talvex_Model_Info& tmi = tmi_;
  clear_int(tmi, f_.Func);
  clear_int(tmi, f_.Vari);
  const bool linear = tum_.LinearModel != 0;
  for (int32_t j = 1; j <= n_; ++j) {
    for (int32_t k = f_.Stcl(j); k < f_.Stcl(j + 1); ++k) {
      f_.Cnum(k) = j;
      if (!linear && f_.Jact(k) == 1) {
        ++f_.Vari(j);
        ++f_.Func(f_.Rnum(k));
      }
    }
  }
}

// Constant Jacobian values: NaN, never set or too large. Nothing stops
// here; the initial point refuses the input afterwards.
bool ModelInput::check_constant_values() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& jact = f_.Jact;
  const IView& cnum = f_.Cnum;
  const RView& jace = f_.Jace;
  const bool linear = tum_.LinearModel != 0;
  const double undefined = tmi.UndefinedValue;
  auto bad = [&](double v) {
    return tvisnan(v) || v == undefined || std::fabs(v) >= kLargeJac;
  };

  int found = 0;
  if (linear) {
    found = any_fault(tmi, 1, nz_, "ReadInput_Check_JacE_A",
                      [&](int32_t k) { return bad(jace(k)); });
    tum_.FirstNlCol = 1;
    tum_.LastNlCol = 0;
    tum_.NlColSpan = 0;
  } else {
    const int32_t threads = loop_threads(tmi, nz_);
    parallel_loop_line(tmi, "ReadInput_Check_Jace_B", threads);
    // A flag, a smallest and a largest column over the parts: any order.
    std::atomic<int> any_bad{0};
    std::atomic<int32_t> first_nl{n_}, last_nl{0};
    run_ranges(
        threads, 1, nz_,
        [&](int32_t, int32_t lo, int32_t hi) {
          int mine = 0;
          int32_t my_first = n_, my_last = 0;
          for (int32_t k = lo; k <= hi; ++k) {
            if (jact(k) == 0) {
              if (bad(jace(k))) mine = 1;
            } else {
              my_first = std::min(my_first, cnum(k));
              my_last = std::max(my_last, cnum(k));
            }
          }
          any_bad.fetch_or(mine);
          int32_t seen = first_nl.load();
          while (my_first < seen &&
                 !first_nl.compare_exchange_weak(seen, my_first)) {
          }
          seen = last_nl.load();
          while (my_last > seen &&
                 !last_nl.compare_exchange_weak(seen, my_last)) {
          }
        },
        nz_);
    found = any_bad.load();
    tum_.FirstNlCol = first_nl.load();
    tum_.LastNlCol = last_nl.load();
    tum_.NlColSpan = tum_.LastNlCol - tum_.FirstNlCol + 1;
  }
  if (found == 0) return true;

  bool undefined_seen = false;
  for (int32_t k = 1; k <= nz_; ++k) {
    if (!linear && jact(k) != 0) continue;
    const double v = jace(k);
    ReportText text;
    if (tvisnan(v)) {
      if (tmi.NaN_Jac_Seen == 0) {
        tmi.NaN_Jac_Seen = 1;
        msg(2016, 0.0, 0.0, 0, 0, true, false);
        tum_.ErrMsgCount = 0;
      }
      text.text("Initial Jacobian element was NaN.");
    } else if (v == undefined) {
      if (!undefined_seen) {
        undefined_seen = true;
        msg(3076, 0.0, 0.0, 0, 0, true, true);
        tum_.ErrMsgCount = 0;
      }
      tmi.Undef_Jac_Seen = 1;
      text.text("Initial Jacobian element was not defined.");
    } else if (std::fabs(v) >= kLargeJac) {
      if (tmi.Large_Jac_Seen == 0) {
        tmi.Large_Jac_Seen = 1;
        tum_.ErrMsgCount = 0;
        msg(2006, kLargeJac, 0.0, 0, 0, true, true);
      }
      char number[20];
      int32_t length = 0;
      real2char(std::fabs(v), number, 8, 1, length, 20);
      text.text("Initial Jacobian element too large = ")
          .text({number, static_cast<size_t>(std::max(length, 0))});
    } else {
      continue;
    }
    ++tum_.ErrMsgCount;
    if (tum_.ErrMsgCount <= tmi.LFEMSG) {
      reportjacobianerror_usr(tmi, cnum(k), f_.Rnum(k), text);
      if (!reported()) return false;
    } else if (tum_.ErrMsgCount == tmi.LFEMSG + 1) {
      msg(2013, 0.0, 0.0, tmi.LFEMSG, 0, false, true);
    }
  }
  return true;
}

// Basis statuses by IniStat; an illegal one is recorded and refuses the
// input after the initial point. Afterwards Basc is 1 basic, 0 nonbasic.
bool ModelInput::check_basis() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& basc = f_.Basc;
  const int32_t total = n_ + m_;
  if (tmi.IniStat <= 0) {
    if (tmi.LOINIB >= 2) {
      free_work(tmi, {"No basis information provided by the user:"});
      tv2doc(tmi, 1);
    }
    clear_int(tmi, f_.Basc);
    return true;
  }
  if (tmi.LOINIB >= 2) {
    free_work(tmi, {"Basis information provided by the user with IniStat=",
                    tmi.IniStat});
    tv2doc(tmi, 1);
    pv_int(tmi, f_.Basc, member_info(tum::Basc).view_name);
  }
  const uint32_t highest = tmi.IniStat == 1 ? 1u : 3u;
  auto legal = [&](int32_t k) {
    return static_cast<uint32_t>(basc(k)) <= highest;
  };
  bool any = false;
  for (int32_t k = 1; k <= total && !any; ++k) any = !legal(k);
  if (any) {
    msg(3058, 0.0, 0.0, 0, 0, true, false);
    tum_.ErrMsgCount = 0;
    tmi.Basis_Error = 1;
    for (int32_t k = 1; k <= total; ++k) {
      if (legal(k)) continue;
      if (++tum_.ErrMsgCount <= tmi.LFEMSG) {
        const bool column = k <= n_;
        const int32_t index = host(column ? k : k - n_);
        if (basc(k) == kStatusUnset)
          msg(column ? 3151 : 3153, 0.0, 0.0, index, 0, false, true);
        else
          msg(column ? 3152 : 3154, 0.0, 0.0, index, basc(k), false, true);
      } else if (tum_.ErrMsgCount == tmi.LFEMSG + 1) {
        msg(2013, 0.0, 0.0, tmi.LFEMSG, 0, false, true);
      }
    }
    return true;
  }
  if (tmi.IniStat == 2) {
    for (int32_t k = 1; k <= total; ++k) basc(k) = basc(k) == 2 ? 1 : 0;
  }
  return true;
}

// Delete the linear coefficients of magnitude at most TOL_ZERO, keeping the
// order of the others, and record the largest column length. The range test
// runs after the input: TOL_ZERO is taken at the value it will allow.
void ModelInput::removeconstzeros() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& stcl = f_.Stcl;
  const IView& rnum = f_.Rnum;
  const IView& cnum = f_.Cnum;
  const IView& jact = f_.Jact;
  const RView& jace = f_.Jace;
  const double tol = range_allowed(tmi, &TmiOptions::RTMINA);
  const bool linear = tum_.LinearModel != 0;
  auto removable = [&](int32_t k) {
    return std::fabs(jace(k)) <= tol && (linear || jact(k) == 0);
  };

  int32_t max_len = 0;
  int32_t first = n_ + 1;  // first column with a removable element
  for (int32_t j = 1; j <= n_ && first > n_; ++j) {
    for (int32_t k = stcl(j); k < stcl(j + 1); ++k) {
      if (removable(k)) {
        first = j;
        break;
      }
    }
    if (first > n_) max_len = std::max(max_len, stcl(j + 1) - stcl(j));
  }
  if (first > n_) {
    tum_.MaxColLen = max_len;
    return;
  }

  int32_t r = 0;
  for (int32_t j = first; j <= n_; ++j) {
    const int32_t start = stcl(j), end = stcl(j + 1);
    stcl(j) = start - r;
    for (int32_t k = start; k < end; ++k) {
      if (removable(k)) {
        ++r;
      } else if (r >= 1) {
        rnum(k - r) = rnum(k);
        cnum(k - r) = cnum(k);
        jact(k - r) = jact(k);
        jace(k - r) = jace(k);
      }
    }
    max_len = std::max(max_len, (end - r) - stcl(j));
  }
  stcl(n_ + 1) -= r;
  tum_.MaxColLen = max_len;
  if (r > 0) {
    tum_.NumNz -= r;
    nz_ = tum_.NumNz;
    msg(2035, tol, 0.0, r, tum_.NumNz, true, true);
  }
}

void ModelInput::run() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.LOREDI >= 2) {
    FmtText().text(" Content of core at entry to ReadInput.").put_work(tmi);
    tv2doc(tmi, 1);
    memorydump(tmi, 2);
  }
  if (tmi.LOREDI >= 1) {
    fmt_work(tmi, "('Time on entry to Readmatrix =',F11.3,' seconds.')",
             {tvclck(tmi)});
    tv2doc(tmi, 1);
  }
  tmi.IntStat = 8;
  if (!allocate()) return;
  preset();
  if (!read_matrix()) return;

  if (!check_columns()) return;
  clock_.line("Time after Column checks            =");
  if (!check_rhs()) return;
  clock_.line("Time after Right hand side checks   =");
  if (!check_row_numbers()) return;
  clock_.line("Time after Row number checks        =");
  if (tum_.LinearModel == 0) {
    if (!check_nl_flags()) return;
    clock_.line("Time after Nonzero checks           =");
  }
  if (!check_column_starts()) return;
  clock_.line("Time after Start of column checks   =");
  if (!check_row_types()) return;
  clock_.line("Time after Row type checks          =");
  if (!check_duplicates()) return;
  clock_.line("Time after Duplication checks       =");
  if (!check_empty_rows()) return;
  if (!check_objective()) return;
  clock_.line("Time after Empty row checks         =");
  count_nonlinear();
  clock_.line("Time after defining Cnum/Func/Vari  =");
  if (!check_constant_values()) return;
  clock_.line("Time after checking initial Jacobian=");
  if (!check_basis()) return;
  clock_.line("Time after checking initial basis   =");
  removeconstzeros();
  clock_.line("Time after RemoveConstZeros         =");
  if (tmi.StopLevel != 0) return;
  initial_point(tmi);
}

}  // namespace

void readinput(Talvex_Model_Info& tmi) { ModelInput(tmi).run(); }

}  // namespace talvex
