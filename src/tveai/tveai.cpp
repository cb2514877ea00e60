// Solve entry: control vector into the root record, set-up checks, thread
// counts, option file, run driver, and the return code of the solve.
#include "tveai/tveai.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "callbacks/callbacks.h"
#include "interface/cntvec.h"
#include "messages/messages.h"
#include "options/option_table.h"
#include "options/options.h"
#include "tverun/tverun.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {
namespace {

// Three lines on standard output for failures that no callback can report.
void stdout_fatal(const char* text) { std::printf("\n%s\n\n", text); }

// Set-up error: its message with the integers given, to the screen, flushed.
void setup_error(Talvex_Model_Info& tmi, int message, int code, int i1 = 0,
                 int i2 = 0) {
  tvnmsg(tmi, message, 0.0, 0.0, i1, i2, true, true);
  tmi.Syserr = code;
}

bool any_thread_count_above_one(const Talvex_Model_Info& tmi) {
  return tmi.ThreadS > 1 || tmi.ThreadF > 1 || tmi.Thread2D > 1 ||
         tmi.ThreadC > 1;
}

// The solve itself; the nested finalization works on these locals.
class SolveEntry {
 public:
  SolveEntry(int32_t* cv, int64_t fail_at) : cv_(cv), fail_at_(fail_at) {}
  // Test hook: the run clock's tick counter (null: the platform's clock).
  ClockTicks clock = nullptr;
  void* clock_data = nullptr;
  void run();
  int64_t requests() const { return requests_; }
  const SolveCounters& counts() const { return counts_; }

 private:
  int32_t w(int k) const { return cv_[k - 1]; }
  bool registered(Callback c) const { return tmi_->Callbacks[c] != nullptr; }
  bool setup();
  bool thread_counts();
  bool option_file();
  void finalize();
  // Free the root record, keeping the count of its storage requests.
  void release() {
    if (tmi_ != nullptr) {
      requests_ = tmi_->AllocRequests - created_;
      counts_ = tmi_->Counts;
    }
    int status = 0;
    tmi_deallocate(tmi_, status);
  }

  int32_t* cv_;
  int64_t fail_at_;            // test hook: the request to refuse, 0 none
  int64_t created_ = 0;        // storage requests of the root record's creation
  int64_t requests_ = 0;       // storage requests of the solve after it
  SolveCounters counts_;       // the solve's counts, kept past the root record
  Talvex_Model_Info* tmi_ = nullptr;
};

void SolveEntry::run() {
  int status = 0;
  tmi_allocate(tmi_, status);
  if (status != 0) {
    if (w(kWordStdOut) == 1)
      stdout_fatal(
          "** Fatal Error ** Basic data structures could not be allocated");
    cv_[kWordReturnCode - 1] = 113;
    release();
    return;
  }
  created_ = tmi_->AllocRequests;
  tmi_->ClockSource = clock;
  tmi_->ClockSourceData = clock_data;
  if (fail_at_ > 0) tmi_->FailAllocAt = created_ + fail_at_;
  if (!setup()) return;  // ended without finalization
  finalize();
}

// Steps up to the run driver. Returns false only when the solve ended
// without finalization (the thread checks); true means finalize.
bool SolveEntry::setup() {
  Talvex_Model_Info& tmi = *tmi_;
  for (int c = 0; c < kNumCallbacks; ++c)
    tmi.Callbacks[c] = reinterpret_cast<HostRoutine>(
        unpackaddr(cv_, kWordFirstCallback + 2 * c));
  tmi.UsrMem = unpackaddr(cv_, kWordUsrMem);
  tmi.CallConv = w(kWordCallConv);
  tmi.StdOut = w(kWordStdOut);
  tci_opt_ini(tmi);

  if (!registered(kMessage)) {
    if (tmi.StdOut == 1)
      stdout_fatal(
          " ** Fatal error ** Message routine was not supplied by modeler");
    tmi.Syserr = 1005;
    return true;
  }

  // Without a calling convention no callback can be called in a known form:
  // the solve ends with its set-up code before the banner, and no Status.
  if (tmi.CallConv == -1) {
    if (tmi.StdOut == 1) {
      if (w(kWordBase) == -1)
        stdout_fatal(
            " ** Fatal Error ** TVIDEF_Base has not been called to define a "
            "base.");
      stdout_fatal(
          " ** Fatal error ** TVIDEF_Fortran or TVIDEF_C has not been called "
          "to define the interface.");
    }
    tmi.Syserr = 1013;
    return true;
  }

  char banner[61];
  std::snprintf(banner, sizeof banner, "%-60s", "version 4.39.3");
  tvnmst(tmi, 4999, banner, 60, true, true);
  if (tmi.StopLevel > 0) return true;

  tvclcki(tmi);

  if (!registered(kReadMatrix)) setup_error(tmi, 4102, 1002);
  if (!registered(kErrMsg)) setup_error(tmi, 4104, 1004);
  if (!registered(kStatus)) setup_error(tmi, 4109, 1009);
  if (!registered(kSolution)) setup_error(tmi, 4110, 1010);
  const int32_t base = w(kWordBase);
  if (base == -1) setup_error(tmi, 4112, 1012);
  if (w(kWordCallConv) == -1) setup_error(tmi, 4113, 1013);
  if (tmi.Syserr != 0) {
    tmi.raise_stop(99);
    return true;
  }
  if (tmi.StopLevel > 0) return true;

  // Sizes and the settings that feed options.
  Talvex_User_Model& tum = *tmi.TUM;
  const int64_t num_var = w(kWordNumVar), num_con = w(kWordNumCon),
                num_nz = w(kWordNumNz), num_nlnz = w(kWordNumNlNz);
  tum.NumVar = static_cast<int32_t>(num_var);
  tum.NumCon = static_cast<int32_t>(num_con);
  tum.NumNz = static_cast<int32_t>(num_nz);
  tum.NumNlNz = static_cast<int32_t>(num_nlnz);
  // The sum is only kept when it fits; a larger one ends the solve below.
  tum.NumVarCon = num_var + num_con <= kSizeLimit
                      ? static_cast<int32_t>(num_var + num_con)
                      : 0;
  tum.NumHess = w(kWordNumHess);
  tmi.IndexBase0 = (base == 0);
  tmi.IndexShift = 1 - base;
  tmi.LFEERR = w(kWordErrLim);
  tmi.IniStat = w(kWordIniStat);
  tmi.UserBasis = (tmi.IniStat > 0);
  tmi.FVINCLIN = (w(kWordFVincLin) == 1);
  tmi.FVFORALL = (w(kWordFVforAll) == 1);
  tmi.LKDEBG = w(kWordDebugFV);
  tmi.LFNSUP = w(kWordMaxSup);
  tmi.LSSQRS = (w(kWordSquare) == 1);
  tmi.LSAZCL = (w(kWordEmptyCol) == 1);
  tmi.LSAZRW = (w(kWordEmptyRow) == 1);

  if (!thread_counts()) return false;

  tmi.Has_2DLagr = registered(k2DLagrVal) && registered(k2DLagrStr) &&
                   (tum.NumHess >= 0 || registered(k2DLagrSize));
  tmi.UseDir2D = registered(k2DDir) || registered(k2DDirLagr);
  tmi.LKDEB2 = w(kWordDebug2D);
  tmi.LSDNLP = (w(kWordDisCont) == 1);
  const double res_lim = unpackreal(cv_, kWordResLim);
  const double zero_noise = unpackreal(cv_, kWordZeroNoise);
  tmi.RVHESS = unpackreal(cv_, kWordHessFac);
  tmi.MaxHeap = unpackreal(cv_, kWordMaxHeap);
  tmi.HeapLimit = heap_limit_bytes(tmi.MaxHeap);

  // Objective index, 1-based from here on; -1 none. Shifted in 64 bits: the
  // host may give any index up to 2^31 - 1.
  int64_t obj_index = w(kWordObjIndex);
  if (tmi.LSSQRS)
    obj_index = -1;
  else if (tmi.IndexBase0 && obj_index != -1)
    obj_index = obj_index + 1;
  // An index beyond every model is reported as the largest 32-bit number.
  const auto obj_reported =
      static_cast<int32_t>(std::min<int64_t>(obj_index, INT32_MAX));

  log_frequencies(num_var, num_con, tmi.LFILOG, tmi.LFILOS);

  // FDEval is called for the nonlinear rows, and with FVforAll for every
  // row (FVincLin alone only changes how the residuals are formed).
  const bool calls_fdeval = num_nlnz > 0 || (tmi.FVFORALL && num_con > 0);
  if (calls_fdeval && !registered(kFDEval)) {
    setup_error(tmi, 4103, 1003);
    return true;
  }

  tum.LinearModel = (num_nlnz == 0);
  tmi.LFSLIM = lfslim_for(num_con, tmi.LFSLIM);
  tmi.LFITER = std::min(w(kWordItLim), kSizeLimit);
  tmi.RVTIME = res_lim;
  tmi.RTZERN = zero_noise;

  if (num_con > kSizeLimit) {
    setup_error(tmi, 3026, 106, kSizeLimit);
    return true;
  }
  if (num_var > kSizeLimit) {
    setup_error(tmi, 3027, 107, kSizeLimit);
    return true;
  }
  if (num_con + num_var > kSizeLimit) {
    setup_error(tmi, 3028, 108, kSizeLimit);
    return true;
  }
  if (num_con + num_nz > kSizeLimit) {
    setup_error(tmi, 3029, 109, kSizeLimit);
    return true;
  }

  tum.NegDir = -w(kWordOptDir);
  if (obj_index < 0) {
    tum.NegDir = 0;
    tum.ObjRow = 0;
    tum.ObjCol = 1;
  } else if (w(kWordObjKind) == 1) {
    if (obj_index == 0 || obj_index > num_var) {
      setup_error(tmi, 3042, 111, obj_reported);
      return true;
    }
    tum.ObjRow = 0;
    tum.ObjCol = obj_reported;
  } else {
    if (obj_index == 0 || obj_index > num_con) {
      setup_error(tmi, 3042, 111, obj_reported);
      return true;
    }
    tum.ObjRow = obj_reported;
    tum.ObjCol = tum.NumVar + obj_reported;
  }

  if (num_nz < num_nlnz) {
    setup_error(tmi, 3043, 112, tum.NumNlNz, tum.NumNz);
    return true;
  }

  if (!option_file()) return true;

  tmi.RunStarted = 1;
  tverun(tmi);
  return true;
}

// Effective thread counts and the per-thread arrays. False when the solve
// ended here without finalization.
bool SolveEntry::thread_counts() {
  Talvex_Model_Info& tmi = *tmi_;
  tmi.ThreadS = 1;
  tmi.ThreadF = 0;
  tmi.Thread2D = 0;
  tmi.ThreadC = 1;
  int32_t m = omp_get_max_threads();
  if (omp_in_parallel()) {
    tmi.ThreadF = 1;
    tmi.Thread2D = 1;
    m = 1;
  } else {
    const int32_t s = w(kWordThreadS);
    tmi.ThreadS = s == 0 ? m : (s > 1 ? std::min(s, m) : 1);
    const int32_t f = w(kWordThreadF), d = w(kWordThread2D);
    tmi.ThreadF = f == 0 ? tmi.ThreadS : std::min(f, m);
    tmi.Thread2D = d == 0 ? tmi.ThreadS : std::min(d, m);
  }
  const int32_t c = w(kWordThreadC);
  if (c > 0) {
    tmi.ThreadC = c;
    if (c < tmi.ThreadS) {
      if (tmi.StdOut == 1)
        stdout_fatal("** Fatal Error ** Value of ThreadC < ThreadS");
      cv_[kWordReturnCode - 1] = 115;
      release();
      return false;
    }
  } else {
    tmi.ThreadC = tmi.ThreadS;
  }
  if (any_thread_count_above_one(tmi)) {
    if (!thread_arrays_allocate(tmi, c > 0 ? c : m)) {
      if (tmi.StdOut == 1)
        stdout_fatal(
            "** Fatal Error ** Basic thread data structures could not be "
            "allocated");
      cv_[kWordReturnCode - 1] = 113;
      release();
      return false;
    }
  }
  tmi.ThreadINz = 1;
  tvnmsg(tmi, 4300, 0.0, 0.0, 0, 0, true, true);
  tmi.ThreadFactor = std::pow(static_cast<double>(tmi.ThreadC), -0.333);
  return true;
}

// The option file named in the control vector. False when the stop level
// was raised on the way (the solve then ends).
bool SolveEntry::option_file() {
  Talvex_Model_Info& tmi = *tmi_;
  char name[kOptFileChars];
  unpack_optfile(cv_, name);
  int len = kOptFileChars;
  while (len > 0 && name[len - 1] == ' ') --len;
  bool read = false;
  if (len > 0) {
    char path[kOptFileChars + 1];
    std::memcpy(path, name, static_cast<size_t>(len));
    path[len] = '\0';
    // A name with a NUL byte inside names no file: it would open another.
    const bool usable =
        std::memchr(name, '\0', static_cast<size_t>(len)) == nullptr;
    struct stat info;
    if (!usable || ::stat(path, &info) != 0) {
      tvnmst(tmi, 4004, name, kOptFileChars, true, false);
      if (tmi.StopLevel > 0) return false;
    } else {
      std::FILE* file = S_ISREG(info.st_mode) ? std::fopen(path, "r") : nullptr;
      if (file == nullptr) {
        tvnmst(tmi, 4008, name, kOptFileChars, true, true);
        if (tmi.StopLevel > 0) return false;
      } else {
        tvnmst(tmi, 4002, name, kOptFileChars, true, false);
        if (tmi.StopLevel == 0) readoptions(tmi, file);
        std::fclose(file);
        if (tmi.StopLevel > 0) return false;
        read = true;
      }
    }
  }
  if (!read && !registered(kOption)) {
    tvnmst(tmi, 4003, name, kOptFileChars, true, true);
    if (tmi.StopLevel > 0) return false;
  }
  return true;
}

void SolveEntry::finalize() {
  Talvex_Model_Info& tmi = *tmi_;
  storereal(cv_, kWordMaxHeapUsed,
            static_cast<double>(tmi.PeakBytes) / 1024.0 / 1024.0);
  int32_t code;
  if (tmi.Syserr != 0) {
    code = tmi.Syserr;
    // No callback is called in a convention the host did not choose: with
    // the convention unset (1013, or 1005 found before it) Status is not
    // called either.
    if (registered(kStatus) && !tmi.Delivered && tmi.RunStarted == 0 &&
        tmi.CallConv != -1)
      callf_status(tmi, 13, 9, 0.0);
  } else if (tmi.Usrerr != 0) {
    code = tmi.Usrerr == INT32_MIN ? INT32_MIN : -std::abs(tmi.Usrerr);
  } else if (!tmi.AllocOK) {
    code = 114;
  } else {
    code = tmi.Delivered ? 0 : 400;
  }
  cv_[kWordReturnCode - 1] = code;
  if (any_thread_count_above_one(tmi)) thread_arrays_deallocate(tmi);
  release();
}

}  // namespace

void log_frequencies(int64_t num_var, int64_t num_con, int32_t& simple,
                     int32_t& slpsqp) {
  if (num_con > 2000 || num_var > 3000)
    simple = 1;
  else if (num_var > 1000 || num_con > 500)
    simple = 5;
  else
    simple = 10;
  if (num_con > 500)
    slpsqp = 1;
  else if (num_var <= 1000)
    slpsqp = 5;
  else
    slpsqp = 1;
}

int32_t lfslim_for(int64_t num_con, int32_t lfslim) {
  if (num_con >= 2 * static_cast<int64_t>(lfslim)) return lfslim;
  return static_cast<int32_t>(std::max<int64_t>(num_con / 2, 16));
}

int64_t heap_limit_bytes(double max_heap_mb) {
  if (!(max_heap_mb > 0.0)) return INT64_MAX;  // NaN and 0 both mean no limit
  return static_cast<int64_t>(
      std::min(max_heap_mb * 1024.0 * 1024.0, 9.223372036854776e17));
}

void tveai(int32_t* cntvec) { tveai_failing_at(cntvec, 0); }

int64_t tveai_failing_at(int32_t* cntvec, int64_t fail_at) {
  SolveEntry entry(cntvec, fail_at);
  entry.run();
  return entry.requests();
}

void tveai_with_clock(int32_t* cntvec, ClockTicks clock, void* data) {
  SolveEntry entry(cntvec, 0);
  entry.clock = clock;
  entry.clock_data = data;
  entry.run();
}

void tveai_counting(int32_t* cntvec, SolveCounters& counts) {
  SolveEntry entry(cntvec, 0);
  entry.run();
  counts = entry.counts();
}

}  // namespace talvex
