// Control rows and columns. The detection of defined variables is not in
// place yet, so no internal row or column is a control row or column; a
// call here means that a control index was set without its structures,
// which is reported as an internal error.
#include "defcon/control.h"

#include <string_view>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kNoControlStructures = 9872;

void no_control_structures(Talvex_Model_Info& tmi, std::string_view routine,
                           int32_t l) {
  free_work(tmi, {"** Systems Error ** ", routine, ": control index", l,
                  " has no control structures."});
  tv2doc(tmi, 1);
  tvsyse(tmi, kNoControlStructures, true);
}

}  // namespace

void countcontrolrow(Talvex_Model_Info& tmi, int32_t l, int32_t, int32_t) {
  no_control_structures(tmi, "CountControlRow", l);
}

void countcontrolcol(Talvex_Model_Info& tmi, int32_t l, int32_t, int32_t& count,
                     int32_t& nonlinear) {
  count = 0;
  nonlinear = 0;
  no_control_structures(tmi, "CountControlCol", l);
}

void updateconcolstr(Talvex_Model_Info& tmi, int32_t l, int32_t, int32_t,
                     int32_t) {
  no_control_structures(tmi, "UpdateConColStr", l);
}

void updateconrowval(Talvex_Model_Info& tmi, int32_t l, int32_t) {
  no_control_structures(tmi, "UpdateConRowVal", l);
}

void updateconcolval(Talvex_Model_Info& tmi, int32_t l, int32_t, int32_t) {
  no_control_structures(tmi, "UpdateConColVal", l);
}

}  // namespace talvex
