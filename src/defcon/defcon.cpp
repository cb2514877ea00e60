// Defined variables. The detection is not in place yet: no row is taken as
// a definition, so the model keeps every row and column the presolve left,
// and no row is classified as linear for the linear-feasibility model.
#include "defcon/defcon.h"

#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void defcon(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model& tum = *tmi.TUM;
  // Sizes of the model parts without definitions.
  tpi.NumDef = 0;
  tpi.UpdateByCol = 1;
  tpi.NumConCol = 0;
  tpi.NumConRow = 0;
  tpi.LastDefRow = tum.NumCon - tpi.NumPostRow;
  tpi.LastDefCol = tum.NumVar - tpi.NumPostCol;
  tpi.LastFulRow = tpi.LastDefRow;
  tpi.LastFulCol = tpi.LastDefCol;
  tpi.NumFulRow = tpi.LastFulRow - tpi.NumPreRow;
  tpi.NumFulCol = tpi.LastFulCol - tpi.NumPreCol;
  tpi.NumNPRow = tpi.NumFulRow - tpi.NumPenRow;
  tpi.NumNpCol = tpi.NumFulCol - tpi.NumPenCol;
  tpi.NumLinRow = 0;
  tpi.NumLinCol = 0;
  tmi.TIM->NumRow = tpi.NumFulRow;
}

}  // namespace talvex
