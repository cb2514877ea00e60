// Memory manager: moving a block of a vector or array up inside its own
// storage, as a file whose top part must stay at the top after a growth.
#include <algorithm>
#include <cstdint>

#include "utilities/memory.h"
#include "utilities/memory_internal.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace memdetail;

namespace {

constexpr int kBadMove = 33020;

// true when first..last moved up by d stays inside 1..n; otherwise the
// internal error is reported.
bool move_fits(Talvex_Model_Info& tmi, std::string_view name,
               std::string_view routine, int32_t n, int32_t first, int32_t last,
               int32_t d) {
  if (first > last) return false;
  const int64_t top = static_cast<int64_t>(last) + d;
  if (first < 1 || d < 0 || top > n) {
    systems_error(tmi, " ** Systems Error **  Vector ", name,
                  " cannot hold the moved block in ", routine, kBadMove);
    return false;
  }
  return d > 0;
}

template <class T>
void move_block(T* base, int32_t first, int32_t last, int32_t d) {
  // Element i is base[i-1]; copy from the top down.
  std::copy_backward(base + (first - 1), base + last, base + last + d);
}

}  // namespace

void move_up_rvec(Talvex_Model_Info& tmi, RvecMember m, int32_t first,
                  int32_t last, int32_t d) {
  const auto slot = member_slot(tmi, m);
  if (!move_fits(tmi, slot.name, "Move_Up_Rvec", slot.view->n, first, last, d))
    return;
  move_block(slot.view->base, first, last, d);
}

void move_up_int(Talvex_Model_Info& tmi, IntMember m, int32_t first,
                 int32_t last, int32_t d) {
  const auto slot = member_slot(tmi, m);
  if (!move_fits(tmi, slot.name, "Move_Up_Int", slot.view->n, first, last, d))
    return;
  move_block(slot.view->base, first, last, d);
}

}  // namespace talvex
