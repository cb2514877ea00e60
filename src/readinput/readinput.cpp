// Model input. Sizes the arrays that ReadMatrix fills, presets them with the
// values that mean never set, calls ReadMatrix and converts the host's
// numbering. The input checks, the initial evaluation and the Hessian
// structure are not in place yet: the model is taken as the host gave it.
#include "readinput/readinput.h"

#include <cstdint>

#include "callbacks/callbacks.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kRowTypeUndef = 5;   // row type never set
constexpr int32_t kJacTypeUndef = 14;  // nonlinear flag never set
constexpr int32_t kStatusUnset = -1;   // basis status never set

}  // namespace

void readinput(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t n = tum.NumVar, m = tum.NumCon, nz = tum.NumNz;
  const int32_t base = 1 - tmi.IndexShift;
  const double limit = tmi.RTMAXV;

  if (tmi.LOREDI >= 1) {
    fmt_work(tmi, "('Time on entry to Readmatrix =',F11.3,' seconds.')",
             {tvclck(tmi)});
    tv2doc(tmi, 1);
  }
  tmi.IntStat = 8;
  allocate_rvec(tmi, tum.Xmin, f.Xmin, n + m);
  allocate_rvec(tmi, tum.Xusr, f.Xusr, n + m);
  allocate_rvec(tmi, tum.Xmax, f.Xmax, n + m);
  allocate_int(tmi, tum.Basc, f.Basc, "TUM%Basc", n + m);
  allocate_int(tmi, tum.Rowt, f.Rowt, "TUM%Rowt", m);
  allocate_rvec(tmi, tum.Rhsv, f.Rhsv, m);
  allocate_int(tmi, tum.Stcl, f.Stcl, "TUM%Stcl", n + 1);
  allocate_int(tmi, tum.Rnum, f.Rnum, "TUM%Rnum", nz);
  allocate_rvec(tmi, tum.Jace, f.Jace, nz);
  allocate_int(tmi, tum.Jact, f.Jact, "TUM%Jact", nz);
  if (tmi.StopLevel != 0) return;

  define_rvec(tmi, tum.Xmin, -limit);
  define_rvec(tmi, tum.Xusr, 0.0);
  define_rvec(tmi, tum.Xmax, limit);
  define_int(tmi, f.Basc, kStatusUnset);
  define_int(tmi, f.Rowt, kRowTypeUndef);
  define_rvec(tmi, tum.Rhsv, 0.0);
  define_int(tmi, f.Stcl, base - 2);
  define_int(tmi, f.Rnum, base - 2);
  define_rvec(tmi, tum.Jace, tmi.UndefinedValue);
  define_int(tmi, f.Jact, kJacTypeUndef);
  const bool timed = tmi.LOREDI >= 1 || tmi.LOCNPT >= 1;
  const double before = tvclck(tmi);
  if (timed) {
    fmt_work(tmi, "('Time before Readmatrix in ReadInput =',f11.3,' seconds.')",
             {before});
    tv2doc(tmi, 1);
  }

  tvnout(tmi);
  call_readmatrix_(tmi.Callbacks[kReadMatrix], tmi.CallConv, f.Xmin.at(1),
                   f.Xusr.at(1), f.Xmax.at(1), f.Basc.at(1), f.Rowt.at(1),
                   f.Rhsv.at(1), f.Basc.at(n + 1), f.Stcl.at(1), f.Rnum.at(1),
                   f.Jace.at(1), f.Jact.at(1), n, m, nz, tmi.Usrerr,
                   tmi.UsrMem);
  if (tmi.Usrerr != 0) {
    tvnmsg(tmi, 4002, 0.0, 0.0, tmi.Usrerr, 0, true, true);
    tmi.raise_stop(98);
    return;
  }
  const double after = tvclck(tmi);
  tmi.TmReadMatrix = after - before;
  if (timed) {
    fmt_work(tmi,
             "('Time after  Readmatrix in ReadInput =',f11.3,' seconds. "
             "Delta=',f11.3)",
             {after, tmi.TmReadMatrix});
    tv2doc(tmi, 1);
  }

  if (tmi.IndexBase0 != 0) {
    incr_int(tmi, f.Rnum);
    incr_int(tmi, f.Stcl);
  }
  if (tum.LinearModel != 0) define_int(tmi, f.Jact, 0);
  tmi.VarLimitLow = 0.99 * limit;
  tmi.VarLimit = (1.0 - 0x1p-26) * limit;
}

}  // namespace talvex
