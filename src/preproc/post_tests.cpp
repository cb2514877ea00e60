// The presolve's post-row tests and its interval arithmetic of duals and
// objective gradients: which column a post row can be solved for, the
// two-element equalities of a linear and a monotone term, the dual interval
// of a post row and its passage into the gradient intervals.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Codes as Rowt holds them; testpost treats any value outside these four, 3 included, as a system
// error.
constexpr int32_t kRowEqual = 0, kRowGreater = 1, kRowLess = 2,
                  kRowRange = 4;
// Column scores in testpost reach at most 4 + 2 + 1 = 7, so 8 keeps a slack in its role.
constexpr int32_t kSlackScore = 8;  // a slack is never replaced

bool monotone_type(int32_t t) { return t == kJtIncr || t == kJtDecr; }

// The best column of one role in a row: its score and |value|.
struct Candidate {
  int32_t col = 0;
  int32_t score = -1;
  double size = 0.0;
  void offer(int32_t c, int32_t s, double v) {
    // An empty candidate takes the first offer. After that a higher score wins, and on equal
    // scores only a strictly larger size does, so a full tie keeps the column met first.
    if (col != 0 && (s < score || (s == score && !(v > size)))) return;
    col = c;
    score = s;
    size = v;
  }
};

}  // namespace

// One walk along the row keeps the best candidate for each role. A free column is enough alone;
// otherwise a positive and a negative one are needed together. 0 means no candidate, and an
// unknown row type leaves all three at 0 with ok false.
void PresolveState::testpost(int32_t row, bool& ok, int32_t& freeCol,
                             int32_t& posCol, int32_t& negCol) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  freeCol = posCol = negCol = 0;
  ok = false;
  Candidate free_c, pos_c, neg_c;
  const int32_t type = u.Rowt(row);
  const int32_t slack = tmi.TUM->NumVar + row;
  // The slack of an inequality fills one signed role in advance, so one column of the opposite
  // role completes the pair. Equality and range rows start with both roles empty.
  if (type == kRowGreater) {
    neg_c = {slack, kSlackScore, 0.0};
  } else if (type == kRowLess) {
    pos_c = {slack, kSlackScore, 0.0};
  } else if (type != kRowEqual && type != kRowRange) {
    doc_free(tmi, {"Unknown RowType=", type, " in TestPost for row=",
                   row - tmi.IndexShift});
    tvsyse(tmi, kSyserrPostRowType, true);
    return;
  }
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t c = u.Cnum(e);
    if (p.Ccnt(c) != 1) continue;
    const int32_t t = u.Jact(e);
    Candidate* role = nullptr;
    if (t == kJtImpFre || t == kJtNimpFr) role = &free_c;
    if (t == kJtPosPen || t == kJtNPosPn) role = &pos_c;
    if (t == kJtNegPen || t == kJtNNegPn) role = &neg_c;
    if (role == nullptr) continue;
    // The weights rank the tests strictly: an uninitialized column with nothing else scores 4 and
    // beats an initialized one that passes both other tests with 2 + 1 = 3.
    const int32_t score = (u.IsInitialized(c) == 0 ? 4 : 0) +
                          (u.Vari(c) == 0 ? 2 : 0) +
                          (p.GradMax(c) > p.GradMin(c) ? 1 : 0);
    // Jact is indexed by element but RJac by row position, hence the mapping through JpC2R.
    role->offer(c, score, std::abs(u.RJac(u.JpC2R(e))));
  }
  freeCol = free_c.col;
  posCol = pos_c.col;
  negCol = neg_c.col;
  ok = freeCol != 0 || (posCol != 0 && negCol != 0);
}

// The columns are set only after every test has passed, so a false return leaves both at 0. With
// immediate true, the linear column has a count of 1.
bool PresolveState::isrowlnmo2(int32_t row, bool& immediate, int32_t& linCol,
                               int32_t& monoCol) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  immediate = false;
  linCol = monoCol = 0;
  if (u.Rowt(row) != kRowEqual || p.Rcnt(row) != 2) return false;
  const int32_t e1 = p.Strw(row);
  const int32_t e2 = p.Rlnk(e1);
  int32_t lin = 0, mono = 0;
  if (jt_is_efflin(u.Jact(e1)) && monotone_type(u.Jact(e2))) {
    lin = e1;
    mono = e2;
  } else if (jt_is_efflin(u.Jact(e2)) && monotone_type(u.Jact(e1))) {
    lin = e2;
    mono = e1;
  } else {
    return false;
  }
  // Written as a negated >= so that a NaN pivot is rejected along with the small ones.
  if (!(std::abs(u.RJac(u.JpC2R(lin))) >= tmi.RTPIVA)) return false;
  linCol = u.Cnum(lin);
  monoCol = u.Cnum(mono);
  immediate = p.Ccnt(linCol) == 1;
  if (tmi.LOTRIA >= 6 || (!immediate && tmi.LOBNDT >= 3)) {
    doc_free(tmi, {"Row", row - tmi.IndexShift,
                   immediate ? " is a post-triangular candidate now"
                             : " is a linear-monotone equality"});
    doc_free(tmi, {"  Linear column", linCol - tmi.IndexShift,
                   " monotone column", monoCol - tmi.IndexShift});
  }
  return true;
}

// Finds the duals that cancel the gradient of col, given its interval [g, h] and its element in
// the row. A slack column gives the dual 0, which updategrad then passes over.
void PresolveState::findduals(int32_t row, int32_t col, double& dLo,
                              double& dHi) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double inf = tmi.RTMAXV;
  if (col > tmi.TUM->NumVar) {
    dLo = dHi = 0.0;
    return;
  }
  const double g = p.GradMin(col), h = p.GradMax(col);
  if (g == -inf && h == inf) {
    dLo = -inf;
    dHi = inf;
    return;
  }
  int32_t e = p.Strw(row);
  while (e != 0 && u.Cnum(e) != col) e = p.Rlnk(e);
  if (e == 0) {
    doc_free(tmi, {"Error in the search for the pivot."});
    tvsyse(tmi, kSyserrDualPivot, true);
    return;
  }
  // The dual is -gradient / pivot.
  const double v = u.RJac(u.JpC2R(e));
  if (v == 0.0) {
    // A zero pivot bounds nothing.
    dLo = -inf;
    dHi = inf;
  } else if (v > 0.0) {
    // RTMAXV marks infinity, so each end is tested before the division. With g = -2, h = 6 and v =
    // 2 the dual lies in [-3, 1].
    dLo = h == inf ? -inf : std::max(-inf, -h / v);
    dHi = g == -inf ? inf : std::min(inf, -g / v);
  } else {
    // A negative pivot swaps the ends: g = -2, h = 6 and v = -2 give [-1, 3].
    dLo = g == -inf ? -inf : std::max(-inf, -g / v);
    dHi = h == inf ? inf : std::min(inf, -h / v);
  }
}

void PresolveState::multintervals(double& lo, double& hi, double a, double b,
                                  double c, double e) const {
  const double inf = tmi.RTMAXV;
  // Corner values P(a,c), P(a,e), P(b,c), P(b,e).
  double pac = 0.0, pae = 0.0, pbc = 0.0, pbe = 0.0;
  bool whole = false;
  if (a <= -inf) {
    // An infinite end times an interval with both signs reaches both infinities, so no corner
    // needs computing.
    if ((c < 0.0 && 0.0 < e) || b >= inf) {
      whole = true;
    } else {
      // Infinite corners are chosen by sign, not multiplied. For [-inf, 2] times [1, 3] these two
      // are -inf and the others 2 and 6, giving [-inf, 6].
      pac = pae = c < 0.0 ? inf : -inf;
      if (c <= -inf) {
        pbc = b > 0.0 ? -inf : inf;
        pbe = b * e;
      } else if (e < inf) {
        pbc = b * c;
        pbe = b * e;
      } else {
        pbc = b * c;
        pbe = b < 0.0 ? -inf : inf;
      }
    }
  } else if (c <= -inf) {
    pac = a < 0.0 ? inf : -inf;
    pae = a * e;
    if (b >= inf) {
      whole = e > 0.0;
      pbc = pbe = -inf;
    } else {
      pbc = b > 0.0 ? -inf : inf;
      pbe = b * e;
    }
  } else if (e >= inf) {
    pac = a * c;
    pae = -inf;
    if (b >= inf) {
      whole = c < 0.0;
      pbc = pbe = inf;
    } else {
      pbc = b * c;
      pbe = b < 0.0 ? -inf : inf;
    }
  } else {
    pac = a * c;
    pae = a * e;
    if (b >= inf) {
      if (c >= 0.0) {
        pbc = pbe = inf;
      } else if (e > 0.0) {
        whole = true;
      } else {
        pbc = pbe = -inf;
      }
    } else {
      pbc = b * c;
      pbe = b * e;
    }
  }
  if (whole) {
    lo = -inf;
    hi = inf;
    return;
  }
  // With finite ends the extremes lie at corners: [-2, 3] times [-1, 4] has 2, -8, -3 and 12,
  // hence [-8, 12].
  lo = std::min({pac, pae, pbc, pbe});
  hi = std::max({pac, pae, pbc, pbe});
}

// Eliminates the row from the gradients: each other column gains its derivative interval times the
// dual interval, while the pivot column ends at exactly zero.
void PresolveState::updategrad(int32_t row, int32_t col, double dLo,
                               double dHi) {
  const double inf = tmi.RTMAXV;
  if (dLo == 0.0 && dHi == 0.0) return;
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  if (dLo <= -inf && dHi >= inf) {
    for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
      const int32_t c = u.Cnum(e);
      p.GradMin(c) = c == col ? 0.0 : -inf;
      p.GradMax(c) = c == col ? 0.0 : inf;
    }
    return;
  }
  // This runs before the gradient loop, so a stop raised here leaves the row's gradients
  // unchanged.
  if (isrownl(row) && p.Rcnt(row) <= 100) {
    bool all_const = false, all_mono = false;
    testrowmono(row, all_const, all_mono);
    if (tmi.StopLevel != 0) return;
  }
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    const int32_t c = u.Cnum(e);
    if (c == col) {
      // The dual was chosen to cancel this gradient. Interval arithmetic would lose that link:
      // [-2, 6] plus 2 times [-3, 1] gives [-8, 8], not 0.
      p.GradMin(c) = p.GradMax(c) = 0.0;
      continue;
    }
    // The element's derivative interval.
    const int32_t t = u.Jact(e);
    double d_lo = 0.0, d_hi = 0.0;
    if (jt_is_efflin(t)) {
      d_lo = d_hi = u.RJac(u.JpC2R(e));
    } else if (monotone_type(t)) {
      d_lo = p.Jmin(c);
      d_hi = p.Jmax(c);
    } else {
      // Without a known sign or constant value the derivative has no usable interval, so the
      // gradient loses both limits.
      p.GradMin(c) = -inf;
      p.GradMax(c) = inf;
      continue;
    }
    double lo = 0.0, hi = 0.0;
    multintervals(lo, hi, d_lo, d_hi, dLo, dHi);
    // An infinite contribution is assigned and not added; finite sums are clamped so that they
    // never pass the infinity marker.
    p.GradMin(c) = lo == -inf ? -inf : std::max(-inf, p.GradMin(c) + lo);
    p.GradMax(c) = hi == inf ? inf : std::min(inf, p.GradMax(c) + hi);
  }
}

}  // namespace talvex
