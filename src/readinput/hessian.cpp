// Hessian structure of the Lagrangian: its size, the memory limit, the
// structure from the host, six checks and the column starts.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "callbacks/callbacks.h"
#include "intusr/errreports.h"
#include "messages/messages.h"
#include "readinput/input_internal.h"
#include "readinput/readinput.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

using inputdetail::any_fault;
using inputdetail::shift_to_base1;
using inputdetail::text_with_int;


// Registered address of a callback as an integer (0 when absent).
int64_t address(const Talvex_Model_Info& tmi, Callback c) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(tmi.Callbacks[c]));
}

class HessianBuilder {
 public:
  explicit HessianBuilder(Talvex_Model_Info& tmi)
      : tmi_(tmi), tum_(*tmi.TUM), f_(*tmi.TUM_F) {}
  void run(int& structure_error, int& num_nl_vars);

 private:
  void trace_routines();
  void free_hessian();
  bool obtain_size(int32_t limit);
  bool obtain_structure();
  void structure_fault(bool flush);
  void check_range(const IView& index, int not_set_msg, int bad_msg,
                   std::string_view name);
  bool check_order();
  bool check_nonlinear();
  bool check_absent(int32_t& num_nl_vars);
  void column_starts();
  int32_t host(int32_t k) const {
    return inputdetail::host_index(k, tmi_.IndexShift);
  }
  bool in_range(int32_t v) const { return v >= 1 && v <= tum_.NumVar; }

  Talvex_Model_Info& tmi_;
  Talvex_User_Model& tum_;
  Talvex_User_Model_F& f_;
  bool error_ = false;        // a structure error was found
  bool index_error_ = false;  // an index outside 1..NumVar was found
};

// The second-derivative routines the host registered.
void HessianBuilder::trace_routines() {
  Talvex_Model_Info& tmi = tmi_;
  if (tmi.LOREDI < 1 && tmi.LOCNPT < 1) return;
  doc_free(tmi, {"The following 2nd derivative routines are available:"});
  doc_free(tmi, {"2DLagrVal =", address(tmi, k2DLagrVal)});
  doc_free(tmi, {"2DLagrStr =", address(tmi, k2DLagrStr)});
  doc_free(tmi, {"2DLagrSize=", address(tmi, k2DLagrSize),
                 " and NumHes=", tum_.NumHess});
  doc_free(tmi, {"  HessianMemFac=", tmi.RVHESS});
  doc_free(tmi, {"2DDirLagr =", address(tmi, k2DDirLagr)});
  doc_free(tmi, {"2DDirIni  =", address(tmi, k2DDirIni)});
  doc_free(tmi, {"2DDir     =", address(tmi, k2DDir)});
  doc_free(tmi, {"2DDirEnd  =", address(tmi, k2DDirEnd)});
}

// Drop the Hessian: the solve goes on without second derivatives of the
// Lagrangian. NumHess is kept.
void HessianBuilder::free_hessian() {
  Talvex_Model_Info& tmi = tmi_;
  tmi.Has_2DLagr = 0;
  tmi.Callbacks[k2DLagrSize] = nullptr;
  tmi.Callbacks[k2DLagrStr] = nullptr;
  tmi.Callbacks[k2DLagrVal] = nullptr;
  deallocate_rvec(tmi, tum::HesVal, false);
  deallocate_int(tmi, tum::HesStc, false);
  deallocate_int(tmi, tum::HesCol, false);
  deallocate_int(tmi, tum::HesRow, false);
  tmi.AllocOK = true;
}

// NumHess from 2DLagrSize when the control vector left it open. false: the
// Hessian was declined or the callback failed (stop level raised).
bool HessianBuilder::obtain_size(int32_t limit) {
  Talvex_Model_Info& tmi = tmi_;
  if (tum_.NumHess != -1) return true;
  tum_.NumHess = 0;
  int nodrv = 0;
  tvnout(tmi);
  call_2dlagrsize_(tmi.Callbacks[k2DLagrSize], tmi.CallConv, nodrv, tum_.NumVar,
                   tum_.NumCon, tum_.NumHess, limit, tmi.Usrerr, tmi.UsrMem);
  if (nodrv != 0 || tmi.Usrerr == -1) {
    tmi.Has_2DLagr = 0;
    tmi.Callbacks[k2DLagrSize] = nullptr;
    tmi.Callbacks[k2DLagrStr] = nullptr;
    tmi.Callbacks[k2DLagrVal] = nullptr;
    tmi.Usrerr = 0;
    return false;
  }
  if (tmi.Usrerr != 0) {
    tvnmsg(tmi, 4007, 0.0, 0.0, tmi.Usrerr, 0, true, true);
    tmi.raise_stop(98);
    return false;
  }
  return true;
}

// The structure from 2DLagrStr, in internal numbering. false: the callback
// failed (stop level raised) or declined (Hessian dropped).
bool HessianBuilder::obtain_structure() {
  Talvex_Model_Info& tmi = tmi_;
  if (tum_.NumHess > 0) {
    const int32_t unset = 1 - tmi.IndexShift - 2;  // Base - 2
    define_int(tmi, f_.HesRow, unset);
    define_int(tmi, f_.HesCol, unset);
    int nodrv = 0;
    tvnout(tmi);
    call_2dlagrstr_(tmi.Callbacks[k2DLagrStr], tmi.CallConv, f_.HesRow.at(1),
                    f_.HesCol.at(1), nodrv, tum_.NumVar, tum_.NumCon,
                    tum_.NumHess, tmi.Usrerr, tmi.UsrMem);
    if (tmi.Usrerr != 0) {
      tvnmsg(tmi, 4032, 0.0, 0.0, tmi.Usrerr, 0, true, true);
      tmi.raise_stop(98);
      return false;
    }
    if (nodrv != 0) {
      tvnmsg(tmi, 4031, 0.0, 0.0, nodrv, 0, true, true);
      free_hessian();
      return false;
    }
  }
  if (tmi.IndexBase0 != 0) {
    shift_to_base1(tmi, f_.HesRow);
    shift_to_base1(tmi, f_.HesCol);
  }
  return true;
}

// The first structure error gives message 3130.
void HessianBuilder::structure_fault(bool flush) {
  if (!error_) tvnmsg(tmi_, 3130, 0.0, 0.0, 0, 0, true, flush);
  error_ = true;
}

// Checks 1 and 2: every index in 1..NumVar; every bad element is reported.
void HessianBuilder::check_range(const IView& index, int not_set_msg,
                                 int bad_msg, std::string_view name) {
  auto bad = [&](int32_t k) { return !in_range(index(k)); };
  if (!any_fault(tmi_, 1, tum_.NumHess, name, bad)) return;
  structure_fault(false);
  index_error_ = true;
  for (int32_t k = 1; k <= tum_.NumHess; ++k) {
    if (!bad(k)) continue;
    if (index(k) == -1)
      tvnmsg(tmi_, not_set_msg, 0.0, 0.0, host(k), 0, false, true);
    else
      tvnmsg(tmi_, bad_msg, 0.0, 0.0, host(k), host(index(k)), false, true);
  }
}

// Checks 3 to 5 on a structure whose indices are in range: columns
// non-decreasing, rows increasing within a column, lower triangle. The
// first fault of each is reported. false: a fault was found.
bool HessianBuilder::check_order() {
  const IView& row = f_.HesRow;
  const IView& col = f_.HesCol;
  const int32_t nh = tum_.NumHess;
  // A fault among k = first..nh: the structure error and message `msg` on
  // the first faulty element, with second(k) as its second argument.
  auto reported = [&](int32_t first, std::string_view name, auto fault, int msg,
                      auto second) {
    if (!any_fault(tmi_, first, nh, name, fault)) return false;
    structure_fault(false);
    for (int32_t k = first; k <= nh; ++k) {
      if (fault(k)) {
        tvnmsg(tmi_, msg, 0.0, 0.0, host(k), second(k), false, true);
        break;
      }
    }
    return true;
  };
  auto col_back = [&](int32_t k) { return col(k) < col(k - 1); };
  auto row_back = [&](int32_t k) {
    return col(k) == col(k - 1) && row(k) <= row(k - 1);
  };
  auto upper = [&](int32_t k) { return row(k) < col(k); };
  auto host_col = [&](int32_t k) { return host(col(k)); };
  auto nothing = [](int32_t) { return 0; };
  return !reported(2, "ReadInput_Check_HesCol_B", col_back, 3135, host_col) &&
         !reported(2, "ReadInput_Check_HesRow/Col_A", row_back, 3136,
                   host_col) &&
         !reported(1, "ReadInput_Check_HesRow/Col_B", upper, 3137, nothing);
}

// Check 6: mark the variables of the Hessian in HesStc, count the diagonal
// elements and report linear variables that occur in it. Indices outside
// 1..NumVar (already reported) are passed over. false: ErrMsg failed.
bool HessianBuilder::check_nonlinear() {
  Talvex_Model_Info& tmi = tmi_;
  const IView& row = f_.HesRow;
  const IView& col = f_.HesCol;
  const IView& stc = f_.HesStc;
  const IView& vari = f_.Vari;
  const int32_t nh = tum_.NumHess;
  clear_int(tmi, f_.HesStc);
  auto linear = [&](int32_t v) { return in_range(v) && vari(v) <= 0; };
  const int32_t threads = loop_threads(tmi, nh);
  parallel_loop_line(tmi, "ReadInput_Check_Hes/Nl", threads);
  // An integer count and a flag over the parts: any order.
  std::atomic<int32_t> diagonal{0};
  std::atomic<int> flagged{0};
  run_ranges(
      threads, 1, nh,
      [&](int32_t, int32_t lo, int32_t hi) {
        int32_t my_diagonal = 0;
        int my_flag = 0;
        for (int32_t k = lo; k <= hi; ++k) {
          const int32_t r = row(k), c = col(k);
          for (const int32_t v : {r, c}) {
            if (!in_range(v)) continue;
            if (vari(v) > 0) {
              std::atomic_ref<int32_t>(stc(v)).store(1,
                                                     std::memory_order_relaxed);
            } else {
              my_flag = 1;
            }
          }
          if (r == c && in_range(r)) ++my_diagonal;
        }
        diagonal.fetch_add(my_diagonal);
        flagged.fetch_or(my_flag);
      },
      nh);
  tum_.NumHesDiag = diagonal.load();
  if (flagged.load() == 0) return true;
  structure_fault(true);
  for (int32_t k = 1; k <= nh; ++k) {
    if (linear(row(k))) {
      reportcolumnerror_usr(
          tmi, row(k),
          text_with_int("Linear variable appear in Hessian row in element ",
                        host(k)));
      if (tmi.StopLevel != 0) return false;
    }
    if (linear(col(k))) {
      reportcolumnerror_usr(
          tmi, col(k),
          text_with_int("Linear variable appear in Hessian column in element ",
                        host(k)));
      if (tmi.StopLevel != 0) return false;
    }
  }
  return true;
}

// Count the nonlinear variables; without a structure error and unless the
// model may be discontinuous, each one absent from the Hessian is an error.
// false: ErrMsg failed.
bool HessianBuilder::check_absent(int32_t& num_nl_vars) {
  Talvex_Model_Info& tmi = tmi_;
  num_nl_vars = 0;
  for (int32_t j = 1; j <= tum_.NumVar; ++j)
    if (f_.Vari(j) > 0) ++num_nl_vars;
  if (error_ || tmi.LSDNLP != 0) return true;
  for (int32_t j = 1; j <= tum_.NumVar; ++j) {
    if (f_.Vari(j) <= 0 || f_.HesStc(j) != 0) continue;
    structure_fault(true);
    reportcolumnerror_usr(tmi, j,
                          "Nonlinear variable does not appear in Hessian.");
    if (tmi.StopLevel != 0) return false;
  }
  return true;
}

// HesStc as column starts of the column-sorted element list.
void HessianBuilder::column_starts() {
  const IView& col = f_.HesCol;
  const IView& stc = f_.HesStc;
  const int32_t nh = tum_.NumHess;
  int32_t c = 0;  // last column handled
  for (int32_t k = 1; k <= nh; ++k) {
    for (; c < col(k); ++c) stc(c + 1) = k;
  }
  for (; c <= tum_.NumVar; ++c) stc(c + 1) = nh + 1;
}

void HessianBuilder::run(int& structure_error, int& num_nl_vars) {
  Talvex_Model_Info& tmi = tmi_;
  trace_routines();
  structure_error = 0;
  num_nl_vars = 0;
  if (tmi.Has_2DLagr == 0) return;

  // Element limit from the memory factor; 0 means no limit.
  const double product = static_cast<double>(tum_.NumNlNz) * tmi.RVHESS;
  int32_t limit = 0;
  if (product >= 2147483647.0)
    limit = 2147483647;
  else if (product >= 1.0)
    limit = static_cast<int32_t>(product);

  if (!obtain_size(limit)) return;
  // A size that cannot describe a list of elements (negative, or too large
  // for the column starts NumHess + 1) makes the structure unusable.
  if (tum_.NumHess < 0 || tum_.NumHess > kSizeLimit) {
    structure_fault(true);
    free_hessian();
    structure_error = 1;
    return;
  }
  if (limit > 0 && limit < tum_.NumHess) {
    tvnmsg(tmi, 3021, 0.0, 0.0, 0, 0, true, true);
    free_hessian();
    return;
  }

  tmi.MemoryMode = 2;
  allocate_int(tmi, tum::HesRow, tum_.NumHess);
  allocate_int(tmi, tum::HesCol, tum_.NumHess);
  allocate_int(tmi, tum::HesStc, tum_.NumVar + 1);
  allocate_rvec(tmi, tum::HesVal, tum_.NumHess);
  tmi.MemoryMode = 1;
  if (!tmi.AllocOK) {
    tvnmsg(tmi, 3020, 0.0, 0.0, 0, 0, true, true);
    free_hessian();
    return;
  }
  if (!obtain_structure()) return;

  check_range(f_.HesRow, 3131, 3132, "ReadInput_Check_HesRow");
  check_range(f_.HesCol, 3133, 3134, "ReadInput_Check_HesCol");
  if (!error_) check_order();
  if (!check_nonlinear()) {
    structure_error = 1;
    return;
  }
  if (!check_absent(num_nl_vars)) {
    structure_error = 1;
    return;
  }
  if (!error_) column_starts();
  tum_.HesType = tum_.NumHesDiag == tum_.NumHess ? 2 : 1;
  structure_error = error_ ? 1 : 0;
}

}  // namespace

void make_hessian(Talvex_Model_Info& tmi, int& structure_error,
                  int& num_nl_vars) {
  HessianBuilder(tmi).run(structure_error, num_nl_vars);
}

}  // namespace talvex
