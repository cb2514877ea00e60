// Stand-in of the transfers used by the internal
// evaluation (see maps_standin.h).
#include "constr/maps_standin.h"

#include "intusr/maps.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

void i2u_struc_primal(Talvex_Model_Info& tmi, const RView& xsol,
                      const RView& xusr, int64_t& work) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const RView& cscl = tmi.TIM_F->Cscl;
  const int32_t pre = tmi.TPI->NumPreCol;
  // The internal columns come after the NumPreCol leading positions of the user order. With
  // NumPreCol = 2, internal column 1 goes to user column 3 when the order is sequential, else to
  // user column Order2Col(3). Either way the value is multiplied by its column scale to undo the
  // scaling.
  if (tmi.TPI->PrimalSequential != 0) {
    for (int32_t j = 1; j <= tim.NumCol; ++j) xusr(pre + j) = xsol(j) * cscl(j);
  } else {
    const IView& order = tmi.TPI_F->Order2Col;
    for (int32_t j = 1; j <= tim.NumCol; ++j)
      xusr(order(pre + j)) = xsol(j) * cscl(j);
  }
  work += tim.NumCol;
}

void i2u_slack_primal(Talvex_Model_Info& tmi, const RView& xsol,
                      const RView& xusr) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const RView& cscl = tmi.TIM_F->Cscl;
  const int32_t n = tmi.TUM->NumVar;
  for (int32_t i = 1; i <= tim.NumRow; ++i) {
    const int32_t s = tim.NumCol + i;
    // Both sides keep slacks behind the structurals, but each with its own column count and row
    // numbering.
    xusr(n + i2urow(tmi, i)) = xsol(s) * cscl(s);
  }
}

void clear_def(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const RView& x = tmi.TUM_F->Xusr;
  const int32_t n = tmi.TUM->NumVar;
  // Without saved values the variables keep what they hold; structurals and slacks are tested
  // separately.
  if (p.DefIniStruc.associated()) {
    for (int32_t l = 1; l <= tpi.NumDef; ++l)
      x(p.Order2Col(tpi.LastFulCol + l)) = p.DefIniStruc(l);
  }
  if (p.DefIniSlack.associated()) {
    for (int32_t l = 1; l <= tpi.NumDef; ++l)
      x(n + p.Order2Row(tpi.LastFulRow + l)) = p.DefIniSlack(l);
  }
}

void clear_post(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const RView& x = tmi.TUM_F->Xusr;
  const int32_t n = tmi.TUM->NumVar;
  if (p.PostIniStruc.associated()) {
    // Columns and rows have separate counts here, whereas clear_def uses NumDef for both.
    for (int32_t l = 1; l <= tpi.NumPostCol; ++l)
      x(p.Order2Col(tpi.LastDefCol + l)) = p.PostIniStruc(l);
  }
  if (p.PostIniSlack.associated()) {
    for (int32_t l = 1; l <= tpi.NumPostRow; ++l)
      x(n + p.Order2Row(tpi.LastDefRow + l)) = p.PostIniSlack(l);
  }
}

void eliminatedefdual(Talvex_Model_Info& tmi, const RView& g, int64_t& work) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  // The order runs backwards because each elimination can change g for definitional columns with a
  // smaller l, which are then still to come.
  for (int32_t l = tpi.NumDef; l >= 1; --l) {
    const int32_t c = tmi.TPI_F->Order2Col(tpi.LastFulCol + l);
    if (g(c) == 0.0) continue;
    const int32_t first = f.Stcl(c);
    const int32_t r0 = f.Rnum(first);
    // The first element of column c serves as the pivot and must be nonzero. With g(c) = 6 and
    // pivot 2, mu is 3, and an element 4 elsewhere in the row lowers its column's g by 12. mu is
    // fixed before the loop, which also changes g(c).
    const double mu = g(c) / f.RJac(f.JpC2R(first));
    work += f.Stlr(r0 + 1) - f.Stlr(r0);
    for (int32_t q = f.Stlr(r0); q < f.Stlr(r0 + 1); ++q)
      g(f.Rcnu(q)) -= f.RJac(q) * mu;
    // Set explicitly, since the subtraction can leave a rounding residue.
    g(c) = 0.0;
  }
}

}  // namespace talvex
