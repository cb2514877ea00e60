// Access to the scalars of the internal-model and presolve records that the
// run driver and its stand-in stages read and write. Each accessor returns the
// record's own member when the record declares it, and otherwise the root
// record's PendingScalars holder; callers never name either directly.
#pragma once

#include <cstdint>

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// One accessor: fn(tmi) is a reference to Rec's member `name` (through the
// handle `handle` of the root record) or to PendingScalars.name.
#define TV_RUN_FIELD(fn, Rec, handle, name)      \
  template <class R = Rec>                       \
  inline auto& fn(Talvex_Model_Info& tmi) {      \
    if constexpr (requires(R & r) { r.name; }) { \
      return static_cast<R*>(tmi.handle)->name;  \
    } else {                                     \
      return tmi.PendingScalars.name;            \
    }                                            \
  }

TV_RUN_FIELD(prv_md_type, Talvex_Internal_Model, TIM, PrvMd_Type)
TV_RUN_FIELD(attempt_cns, Talvex_Internal_Model, TIM, AttemptCNS)
TV_RUN_FIELD(feasible_found, Talvex_Internal_Model, TIM, FeasibleFound)
TV_RUN_FIELD(num_pre_row, Talvex_Preproc_Info, TPI, NumPreRow)
TV_RUN_FIELD(num_pre_col, Talvex_Preproc_Info, TPI, NumPreCol)
TV_RUN_FIELD(num_post_row, Talvex_Preproc_Info, TPI, NumPostRow)
TV_RUN_FIELD(num_post_col, Talvex_Preproc_Info, TPI, NumPostCol)
TV_RUN_FIELD(num_pen_row, Talvex_Preproc_Info, TPI, NumPenRow)
TV_RUN_FIELD(num_pen_col, Talvex_Preproc_Info, TPI, NumPenCol)

#undef TV_RUN_FIELD

}  // namespace talvex
