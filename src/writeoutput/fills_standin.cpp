// Stand-ins for the fills of the removed parts and the reports after the
// postsolve: an empty part needs no fill; a part that is not empty cannot be
// filled yet and is internal error 9873, so no solution is passed off as
// complete.
#include "writeoutput/fills_standin.h"

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kFillMissing = 9873;

void missing(Talvex_Model_Info& tmi, const char* routine) {
  free_work(tmi, {routine, ": this part of the solution cannot be filled yet."});
  tv2doc(tmi, 1);
  tvsyse(tmi, kFillMissing, true);
}

}  // namespace

void posttria_ini(Talvex_Model_Info&) {}

void defcon_fill(Talvex_Model_Info& tmi) {
  if (tmi.TPI->NumDef > 0) missing(tmi, "DefCon_Fill");
}

void posttria_fill(Talvex_Model_Info& tmi) {
  if (tmi.TPI->NumPostRow > 0) missing(tmi, "PostTria_Fill");
}

void fixeddual_fill(Talvex_Model_Info& tmi) {
  if (tmi.TPI->NumFixedDual > 0) missing(tmi, "FixedDual_Fill");
}

void pretria_fill(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& p = *tmi.TPI;
  if (p.NumPreRow > 0 || p.NumPreCol > 0 || p.NumPreAction > 0)
    missing(tmi, "PreTria_Fill");
}

void preproc_output(Talvex_Model_Info& tmi, bool) {
  missing(tmi, "Preproc_Output");
}

void postsolve_reports(Talvex_Model_Info& tmi) {
  if (tmi.LFLERR > 0 || tmi.LSPFBS != 0 || tmi.LSPSBS != 0)
    missing(tmi, "Postsolve reports");
}

}  // namespace talvex
