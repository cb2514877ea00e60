// Row and column scaling of the internal model, and the rescale of the
// superbasic quantities that follows a change of the factors.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;
struct Talvex_Internal_Model_F;

// Compute new row and column scale factors (powers of two) by the method
// LMSCAL and rescale the internal model and its iteration state. Overwrites
// AUrmat (the values of the factors): only callers that refactorize next
// may call it (ScaleFirstPoint or Refactor_Pending set).
void scalemodel(Talvex_Model_Info& tmi);

// The largest power of two not above f (f > 0 and finite).
double pow2_floor(double f);

// Trace: the decade histograms of n values (all, largest per column,
// largest per row) of the internal Jacobian's element layout.
void tvprsc(Talvex_Model_Info& tmi, int32_t n, const RView& values);

// Multiply Rgra, Rgld (all NumCol list positions) and Dir (the superbasics)
// by the change ratio OldScale of their column and recompute Slope, MaxDir
// and MaxRgra. Nothing in phase 0 or with Scale_Sup_Off set.
void scale_superbasis(Talvex_Model_Info& tmi);

// Dir(k) := OldScale(Rgfr(k)) Dir(k) for k = first..last; returns the
// slope sum of Dir(k) Rgra(k) and the largest |Dir(k)| and |Rgra(k)| over
// the range (all 0 for an empty range).
void scaledir_seq(Talvex_Internal_Model_F& f, int32_t first, int32_t last,
                  const IView& rgfr, double& slope, double& max_dir,
                  double& max_rgra);

}  // namespace talvex
