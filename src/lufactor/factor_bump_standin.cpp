// Stand-in of the bump factorization until its module is merged: it sets the
// bump's start values of the growth words and factorizes an empty bump (the
// triangular pre-pass pivoted every position); a bump with rows left is
// reported as an internal error, never as factorized.
#include "lufactor/lu_trace.h"
#include "lufactor/lufactor.h"
#include "utilities/clock.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void factor_bump(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.Max_UFac = 1.0;
  tim.Large_Ufac = 0;
  const int32_t rows = tim.NumRow - tmi.LUF->NumTria;
  if (rows == 0) return;
  doc_free(tmi, {"Factor_Bump: a bump of", rows,
                 " rows cannot be factorized in this build."});
  tvsyse(tmi, 2000, true);
}

}  // namespace talvex
