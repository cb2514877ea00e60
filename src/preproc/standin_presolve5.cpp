// Stand-ins for presolve operations whose own builds are not in place yet.
// Each does the least its contract asks and never claims a reduction it has
// not made: a class processor files the rows of its class in Keep (they
// stay in the model).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/runstate.h"
#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// -- Class processors: the rows of the class are kept as they are.

void PresolveState::processrc0() { int32_t n = 0; renameclass(kRC0, kKeep, n); }
void PresolveState::processrc2lneqp() {
  int32_t n = 0;
  renameclass(kRC2LnEqP, kKeep, n);
}
void PresolveState::ProcessRC2LnMoP() {
  int32_t n = 0;
  renameclass(kRC2LnMoP, kKeep, n);
}
void PresolveState::ProcessRCDefU() {
  int32_t n = 0;
  renameclass(kRCDefU, kKeep, n);
}
void PresolveState::ProcessRC2LnEqU() {
  int32_t n = 0;
  renameclass(kRC2LnEqU, kKeep, n);
}
void PresolveState::ProcessRC2LnMoU() {
  int32_t n = 0;
  renameclass(kRC2LnMoU, kKeep, n);
}
void PresolveState::processrcpu(int32_t in_class, int32_t) {
  int32_t n = 0;
  renameclass(in_class, kKeep, n);
}
void PresolveState::ProcessRCLPostN() {
  int32_t n = 0;
  renameclass(kRCLPostN, kKeep, n);
}
void PresolveState::processrcmpostn() {
  int32_t n = 0;
  renameclass(kRCMPostN, kKeep, n);
}
void PresolveState::processrcnpostn() {
  int32_t n = 0;
  renameclass(kRCNPostN, kKeep, n);
}
void PresolveState::processrcnnlt2_3(int32_t nl_type) {
  int32_t n = 0;
  renameclass(nl_type, kKeep, n);
}
void PresolveState::processrcnlnut() {
  int32_t n = 0;
  renameclass(kRCnLnUt, kKeep, n);
}
void PresolveState::processrcnmout() {
  int32_t n = 0;
  renameclass(kRCnMoUt, kKeep, n);
}
void PresolveState::processrcnnlut() {
  int32_t n = 0;
  renameclass(kRCnNlUt, kKeep, n);
}
void PresolveState::processrcnnlte() {
  int32_t n = 0;
  renameclass(kRCnNlTe, kKeep, n);
}

// Only the first pass: unordered columns (not the objective variable) whose
// rows are all pre-triangular, or that have none, are fixed. Columns held
// only by post rows stay in the model.
void PresolveState::removeemptycolumns() {
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) return;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t n = tmi.TUM->NumVar;
  const int32_t obj = objectivecolumn();
  for (int32_t j = 1; j <= n; ++j) {
    const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
    if (p.Col2Order(j) != 0 || j == obj) continue;
    bool all_pre = true;
    for (int32_t e = u.Stcl(j); e < u.Stcl(j + 1) && all_pre; ++e)
      all_pre = p.Row2Order(u.Rnum(e)) <= tmi.TPI->NumPreRow;
    if (all_pre) reportpreorder(2, 0, j);
    if (tmi.StopLevel != 0) return;
  }
}

}  // namespace talvex
