// The processors of the rows of several variables: untested nonlinear,
// linear and monotone rows, and nonlinear rows whose limits are to be
// tested. Each pass takes the rows with the smallest counts, delays what
// can be solved after the optimisation, derives bounds from the row's
// limits and files the rest by what was found out.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix/matrix.h"
#include "preproc/presolve_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int32_t kEqual = 0, kGreatr = 1, kLess = 2, kRange = 4;
constexpr int32_t kLongRow = 100;           // no more tests on longer rows
constexpr double kSlackWeight = 1e30;       // no column replaces a slack
constexpr int32_t kLnUtCallsPerCount = 20;  // calls that raise the window

// The count window of a pass: int(1.3 mincnt) in single precision.
int32_t window(int32_t mincnt) {
  return static_cast<int32_t>(static_cast<float>(mincnt) * 1.3f);
}

const char* start_text(int32_t k) {
  switch (k) {
    case kRCnNlUt: return "Start processing RCnNlUt rows.";
    case kRCnLnUt: return "Start processing RCnLnUt rows.";
    case kRCnMoUt: return "Start processing RCnMoUt rows.";
    default: return "Start processing RCnNlTe rows.";
  }
}

}  // namespace

void PresolveState::processrcnnlut() { rowsseveral(kRCnNlUt); }

void PresolveState::processrcnlnut() {
  LnUtCallCount += 1;
  rowsseveral(kRCnLnUt);
}

void PresolveState::processrcnmout() { rowsseveral(kRCnMoUt); }

void PresolveState::processrcnnlte() { rowsseveral(kRCnNlTe); }

void PresolveState::rowsseveral(int32_t k) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  if (tmi.LOTRIA >= 2) doc_free(tmi, {start_text(k)});
  int32_t prev = 0;
  for (;;) {
    int32_t first = 0, mincnt = 0, maxcnt = 0;
    getrcmin(k, first, mincnt, maxcnt);
    if (first == 0) return;
    if (k == kRCnLnUt && LnUtCallCount / kLnUtCallsPerCount > mincnt) {
      mincnt = LnUtCallCount / kLnUtCallsPerCount;
      maxcnt = window(mincnt);
    }
    if (k != kRCnNlUt && prev >= mincnt) {
      mincnt = prev + 1;
      maxcnt = window(mincnt);
    }
    prev = mincnt;
    bool forcing = false, productive = false;
    for (int32_t row = first; row != 0;) {
      const int32_t next = p.NextRow(row);
      if (infeasible()) return;
      if (p.Rcnt(row) > maxcnt) {
        row = next;
        continue;
      }
      // A recorded row is never set aside: it has left the model's work.
      if (k != kRCnNlUt && p.EstWork(row) > WLimit && !recorded(row)) {
        setaside(row);
        row = next;
        continue;
      }
      if (p.RClass(row) != k) break;
      if (!preparerow(row)) return;
      bool go_on = true;
      switch (k) {
        case kRCnNlUt: go_on = nlutstep(row, productive); break;
        case kRCnLnUt: go_on = lnutstep(row, forcing); break;
        case kRCnMoUt: go_on = moutstep(row); break;
        default: go_on = nltestep(row); break;
      }
      if (!go_on || tmi.StopLevel != 0) return;
      row = next;
    }
    if ((k == kRCnNlUt && productive) || (k == kRCnLnUt && forcing)) return;
  }
}

bool PresolveState::nlutstep(int32_t row, bool& productive) {
  Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t slack = tmi.TUM->NumVar + row;
  const double inf = tmi.RTMAXV;
  // Partners from the row type: the slack of an inequality absorbs any
  // violation on its side.
  int32_t raise = 0, lower = 0, pivot = 0;
  double raise_w = 0.0, lower_w = 0.0, pivot_w = 0.0;
  const int32_t type = u.Rowt(row);
  if (type == kGreatr) {
    lower = slack;
    lower_w = kSlackWeight;
  } else if (type == kLess) {
    raise = slack;
    raise_w = kSlackWeight;
  } else if (type != kEqual && type != kRange) {
    doc_free(tmi, {"Unknown RowType=", type, " in IsRowPost"});
    tvsyse(tmi, kSyserrNlRowType, true);
    return false;
  }
  for (int32_t e = p.Strw(row); e != 0; e = p.Rlnk(e)) {
    if (!jt_is_efflin(u.Jact(e))) continue;
    const double a = u.RJac(u.JpC2R(e));
    const double abs_a = std::abs(a);
    if (!(abs_a >= tmi.RTPIVA)) continue;
    const int32_t c = u.Cnum(e);
    const bool has_lo = p.DMin(c) != -inf, has_up = p.DMax(c) != inf;
    const bool one = p.Ccnt(c) == 1;
    if (!has_lo && !has_up) {
      retype(e, kJtImpFre, kJtNimpFr);
      if (one && abs_a > pivot_w) {
        pivot = c;
        pivot_w = abs_a;
      }
      continue;
    }
    if (has_lo && has_up) continue;
    // One bound: the column moves the activity without limit one way.
    const bool raises = has_up ? a < 0.0 : a > 0.0;
    if (raises) {
      retype(e, kJtPosPen, kJtNPosPn);
      if (one && abs_a > raise_w) {
        raise = c;
        raise_w = abs_a;
      }
    } else {
      retype(e, kJtNegPen, kJtNNegPn);
      if (one && abs_a > lower_w) {
        lower = c;
        lower_w = abs_a;
      }
    }
  }
  if (pivot != 0) {
    reportpostorder(row, pivot, raise, lower);
    return true;
  }
  if (raise != 0 && lower != 0) {
    reportpostorder(row, 0, raise, lower);
    return true;
  }
  if (p.Rcnt(row) > kLongRow) {
    setaside(row);
    return true;
  }
  bool is_linear = false, is_mono = false;
  testrowmono(row, is_linear, is_mono);
  if (tmi.StopLevel != 0) return false;
  const int32_t n = p.Rcnt(row);
  int32_t to;
  if (is_linear) {
    to = n == 0 ? kRC0 : n == 1 ? kRC1Ln : kRCnLnUt;
    productive = true;
  } else if (is_mono) {
    to = n == 1 ? kRC1Mo : kRCnMoUt;
    productive = true;
  } else {
    to = n == 1 ? kRC1NlTe : kRCnNlTe;
  }
  reclass(row, to);
  return true;
}

bool PresolveState::lnutstep(int32_t row, bool& forcing) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const int32_t shift = tmi.IndexShift;
  bool immediate = false, removed = false, redundant = false, small = false;
  int32_t free1 = 0, pos1 = 0, neg = 0;
  complimits(row, 1, immediate, free1, pos1, neg, removed, redundant, small);
  if (tmi.StopLevel != 0) return false;
  if (immediate) {
    reportpostorder(row, free1, pos1, neg);
    return true;
  }
  if (removed) {
    if (!redundant) forcing = true;
    return true;
  }
  bool post = false;
  const int32_t e1 = p.Strw(row);
  const int32_t e2 = e1 != 0 ? p.Rlnk(e1) : 0;
  const auto usable = [&](int32_t e) {
    return jt_is_efflin(u.Jact(e)) && std::abs(u.RJac(u.JpC2R(e))) >= tmi.RTPIVA;
  };
  if (u.Rowt(row) == kEqual && p.Rcnt(row) == 2 && usable(e1) && usable(e2)) {
    const int32_t c1 = u.Cnum(e1), c2 = u.Cnum(e2);
    if (p.Ccnt(c1) == 1 || p.Ccnt(c2) == 1) {
      if (tmi.LOTRIA > 5) {
        doc_fmt(tmi,
                "('Equation',i8,' is an equality with two linear terms with "
                "an immediate post-triangular candidate.')",
                {row - shift});
      }
      if (p.Ccnt(c1) == 1) {
        reportposteq2(row, c1, c2);
      } else {
        reportposteq2(row, c2, c1);
      }
      return true;
    }
    if (tmi.LOTRIA > 5 || tmi.LOBNDT > 2) {
      doc_fmt(tmi,
              "('Equation',i8,' is an equality with two linear terms. Bounds "
              "are transferred.')",
              {row - shift});
    }
    transfereq2(row, e1, e2);
    if (tmi.StopLevel != 0) return false;
    if (recorded(row)) return true;
    testlinlimits(row, post, free1, pos1, neg, redundant);
    if (tmi.StopLevel != 0) return false;
    if (!redundant && !recorded(row)) reclass(row, kRC2LnEqT);
    return true;
  }
  testlinlimits(row, post, free1, pos1, neg, redundant);
  if (tmi.StopLevel != 0) return false;
  if (recorded(row)) return true;
  if (post) {
    if (free1 > 0 || (pos1 > 0 && neg > 0)) {
      reportpostorder(row, free1, pos1, neg);
    } else {
      reclass(row, kRCLPostU);
    }
  } else if (!redundant) {
    reclass(row, kRCnLnTe);
  }
  return true;
}

void PresolveState::transfereq2(int32_t row, int32_t e1, int32_t e2) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const double inf = tmi.RTMAXV;
  const int32_t c[2] = {u.Cnum(e1), u.Cnum(e2)};
  const double a[2] = {u.RJac(u.JpC2R(e1)), u.RJac(u.JpC2R(e2))};
  // a1 x1 + a2 x2 = r at every point of the row; r carries the rounding
  // error of the row's evaluation and the error of the values solved for
  // in it, and each bound allows for both.
  const double r = a[0] * u.Xusr(c[0]) - u.Gres(row) + a[1] * u.Xusr(c[1]);
  const double err_r =
      rhs_error(row, a[0] * u.Xusr(c[0]), a[1] * u.Xusr(c[1])) +
      carried_error(row, 0);
  const bool same = a[0] * a[1] >= 0.0;
  // The lower bounds of c1 and c2 first, then their upper bounds; each
  // bounds the other column.
  for (const bool from_max : {false, true}) {
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t from = c[i], to = c[1 - i];
      const double b = from_max ? p.DMax(from) : p.DMin(from);
      if (from_max ? b == inf : b == -inf) continue;
      double v = (r - a[i] * b) / a[1 - i];
      const double err =
          (err_r + 2.0 * tmi.MachEps * (std::abs(a[i] * b) + std::abs(r))) /
          std::abs(a[1 - i]);
      // Same signs: a lower bound on one column caps the other. Loosened
      // by its rounding error, the bound keeps its strength.
      loosen(v, err, same != from_max);
      // Beyond the other bound of `to` within the row's tolerance the
      // column is put on that bound; by more the row cannot hold.
      if (!settlecrossing("TransferEq2", row, to, a[1 - i], same != from_max,
                          v, tmi.RTNWTR * RowSize))
        return;
      const bool strong = (from_max ? p.StrMax(from) : p.StrMin(from)) != 0;
      bool changed = false;
      if (same != from_max) {
        testnewmax(row, to, v, strong, 0.0, changed);
      } else {
        testnewmin(row, to, v, strong, 0.0, changed);
      }
      if (tmi.StopLevel != 0) return;
    }
  }
}

bool PresolveState::moutstep(int32_t row) {
  const Talvex_Preproc_Info_F& p = *tmi.TPI_F;
  bool immediate = false, removed = false, redundant = false, small = false;
  int32_t free1 = 0, pos1 = 0, neg = 0;
  complimits(row, 2, immediate, free1, pos1, neg, removed, redundant, small);
  if (tmi.StopLevel != 0) return false;
  if (immediate) {
    reportpostorder(row, free1, pos1, neg);
    return true;
  }
  // A forcing action ends the call at once.
  if (removed) return redundant;
  bool post = false;
  testlinlimits(row, post, free1, pos1, neg, redundant);
  if (tmi.StopLevel != 0) return false;
  if (redundant || recorded(row)) return true;
  if (post) {
    if (free1 > 0) {
      reportpostorder(row, free1, 0, 0);
    } else {
      reclass(row, kRCMPostN);
    }
    return true;
  }
  if (p.Rcnt(row) > kLongRow) {
    reclass(row, kRCnMoTe);
    return true;
  }
  testnllimits(row);
  if (tmi.StopLevel != 0) return false;
  bool now = false;
  int32_t lin = 0, mono = 0;
  if (!isrowlnmo2(row, now, lin, mono)) {
    reclass(row, kRCnMoTe);
  } else if (now) {
    reportpostmo2(row, lin, mono);
    if (tmi.StopLevel != 0) return false;
  } else {
    reclass(row, kRC2LnMoT);
  }
  // The monotone tests may have used up the row's work; a row just
  // recorded has left the class work already.
  if (!recorded(row) && p.EstWork(row) > WLimit) setaside(row);
  return true;
}

bool PresolveState::nltestep(int32_t row) {
  bool immediate = false, removed = false, redundant = false, small = false;
  int32_t free1 = 0, pos1 = 0, neg = 0;
  complimits(row, 3, immediate, free1, pos1, neg, removed, redundant, small);
  if (tmi.StopLevel != 0) return false;
  if (immediate) {
    reportpostorder(row, free1, pos1, neg);
    return true;
  }
  // A row found linear after all is decided on its linear limits.
  if (removed) return true;
  bool post = false;
  testlinlimits(row, post, free1, pos1, neg, redundant);
  if (tmi.StopLevel != 0) return false;
  if (redundant) return false;
  if (recorded(row)) return true;
  if (!post) {
    reclass(row, kRCnNlT2);
  } else if (free1 > 0) {
    reportpostorder(row, free1, 0, 0);
  } else {
    reclass(row, kRCNPostN);
  }
  return true;
}

}  // namespace talvex
