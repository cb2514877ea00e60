// Presolve. The reductions are not in place yet: every row and column stays
// in the model, the orders are the identity and the iterative solve follows.
#include "preproc/preproc.h"

#include <algorithm>

#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

const char* const tpi_ret_text[9] = {
    "Unknown                 ", "OK                      ",
    "Infeasible              ", "Feasible                ",
    "Infeasible - NoTraceBck ", "Bad CNS - Feasible      ",
    "Bad CNS - InFeasible    ", "Interrupt               ",
    "Function Error          "};

const int8_t tpi_infeas_stop[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};

const char* tpi_ret_name(int32_t code) {
  if (code < -1 || code > 7) return tpi_ret_text[0];
  return tpi_ret_text[code + 1];
}

void preproc(Talvex_Model_Info& tmi) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Talvex_Preproc_Info_F& tpi_f = *tmi.TPI_F;
  const int32_t n = tmi.TUM->NumVar;
  const int32_t m = tmi.TUM->NumCon;
  tpi.Return_Code = -1;

  // The second-derivative work of the user model: the product Hv, one part
  // per thread of the larger thread count, and the base point XBase.
  allocate_rvec(tmi, tum::Hv, n, std::max({tmi.ThreadF, tmi.ThreadC, 1}));
  allocate_rvec(tmi, tum::XBase, n);
  if (tmi.AllocOK == 0 || tmi.StopLevel > 0) return;
  std::fill(tmi.TUM->Hv.Data, tmi.TUM->Hv.Data + tmi.TUM->Hv.TotalLength, 0.0);

  allocate_int(tmi, tpi::Row2Order, m);
  allocate_int(tmi, tpi::Order2Row, m);
  allocate_int(tmi, tpi::Col2Order, n);
  allocate_int(tmi, tpi::Order2Col, n);
  if (tmi.AllocOK == 0 || tmi.StopLevel > 0) return;
  ident_int(tmi, tpi_f.Row2Order);
  ident_int(tmi, tpi_f.Order2Row);
  ident_int(tmi, tpi_f.Col2Order);
  ident_int(tmi, tpi_f.Order2Col);

  // Derived bounds start as the user bounds; no row has derived any.
  allocate_rvec(tmi, tpi::DMin, n);
  allocate_rvec(tmi, tpi::DMax, n);
  allocate_int(tmi, tpi::DMinFrom, n);
  allocate_int(tmi, tpi::DMaxFrom, n);
  allocate_log(tmi, tpi::StrMin, n);
  allocate_log(tmi, tpi::StrMax, n);
  if (tmi.AllocOK == 0 || tmi.StopLevel > 0) return;
  cps_rvec(tmi, tmi.TUM->Xmin, tpi.DMin, n);
  cps_rvec(tmi, tmi.TUM->Xmax, tpi.DMax, n);
  clear_int(tmi, tpi_f.DMinFrom);
  clear_int(tmi, tpi_f.DMaxFrom);
  define_log(tmi, tpi_f.StrMin, 0);
  define_log(tmi, tpi_f.StrMax, 0);

  tmi.TPI->NumPreRow = 0;
  tmi.TPI->NumPreCol = 0;
  tmi.TPI->NumPostRow = 0;
  tmi.TPI->NumPostCol = 0;
  tmi.TPI->NumPenRow = 0;
  tmi.TPI->NumPenCol = 0;
  // A square or traced system is solved whole: its rounds build no
  // linear-feasibility model, whose rows could not form a square basis.
  if (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) {
    tmi.LinFeasSolved[0] = 0;
    for (int k = 1; k <= 4; ++k) tmi.LinFeasSolved[k] = 1;
    tmi.LMETHOD = 1;
  }
  tpi.Return_Code = 0;
  // Stop after the presolve when the options ask for it.
  if (tmi.LSPRES != 0) tpi.Return_Code = 6;
}

}  // namespace talvex
