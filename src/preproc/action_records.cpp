// The presolve's action records: appends to the pre- and post-action kinds
// and data lists, which grow by doubling.
#include <cstdint>
#include <type_traits>

#include "preproc/presolve_state.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Append `value` to the list of `member` holding `count` entries: a full
// list is doubled first; when that fails nothing is appended.
template <class Member, class T>
void append(Talvex_Model_Info& tmi, Member member, int32_t& count, T value) {
  const auto slot = member_slot(tmi, member);
  if (count >= slot.view->size()) {
    if constexpr (std::is_same_v<T, double>) {
      double_rvec(tmi, member);
    } else {
      double_int(tmi, member);
    }
    if (tmi.StopLevel != 0 || count >= slot.view->size()) return;
  }
  count += 1;
  (*slot.view)(count) = value;
}

}  // namespace

void PresolveState::addpreaction(int32_t kind) {
  append(tmi, tpi::PreActionlist, tmi.TPI->NumPreAction, kind);
}

void PresolveState::addpreidata(int32_t v) {
  append(tmi, tpi::PreActionIData, tmi.TPI->NumPreIData, v);
}

void PresolveState::addpreddata(double x) {
  append(tmi, tpi::PreActionDData, tmi.TPI->NumPreDData, x);
}

void PresolveState::addpostaction(int32_t kind) {
  append(tmi, tpi::PstActionList, tmi.TPI->NumPostAction, kind);
}

void PresolveState::addpostidata(int32_t v) {
  append(tmi, tpi::PstActionIData, tmi.TPI->NumPostIData, v);
}

void PresolveState::addpostddata(double x) {
  append(tmi, tpi::PstActionDData, tmi.TPI->NumPostDData, x);
}

}  // namespace talvex
