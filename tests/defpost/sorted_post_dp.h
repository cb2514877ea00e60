// NumPostDP of a hand-built layout as a solve gets it: from the post
// ordering's count over the post-triangular columns, with the nonlinear
// elements of each user column counted from the Jacobian types.
#pragma once

#include <algorithm>

#include "sortpost/sortpost.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace dptest {

// The layout's post rows with a column come first (NumPostTria of them).
inline void sort_post_dp(talvex::Talvex_Model_Info& t) {
  using namespace talvex;
  Talvex_User_Model& u = *t.TUM;
  if (!t.TUM_F->Vari.associated())
    allocate_int(t, tum::Vari, std::max(1, static_cast<int>(u.NumVar)));
  const Talvex_User_Model_F& f = *t.TUM_F;
  for (int32_t c = 1; c <= u.NumVar; ++c) {
    f.Vari(c) = 0;
    for (int32_t q = f.Stcl(c); q < f.Stcl(c + 1); ++q)
      if (f.Jact(q) != 0) ++f.Vari(c);
  }
  t.TPI->NumPostTria = t.TPI->NumPostCol;
  countpostdp(t);
}

}  // namespace dptest
