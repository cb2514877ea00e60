// Printouts of one row of the user or the internal Jacobian to the
// documentation file, for the diagnostics of the feasibility phases, the
// Newton steps and the initial basis.
#include <cmath>
#include <cstdint>

#include "constr/constr.h"
#include "intusr/maps.h"
#include "invutil/basis_index.h"
#include "utilities/fmt.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

void line(Talvex_Model_Info& tmi, std::string_view format,
          std::initializer_list<FmtArg> items) {
  // The text is built in the work area of tmi and tv2doc then writes it from there, so the two
  // calls must stay together and in this order.
  fmt_work(tmi, format, items);
  tv2doc(tmi, 1);
}

void free_line(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  tv2doc(tmi, 1);
}

// The heading lines of an internal row shared by tvjac2 and tvjaci; false
// (after the no-row line) when there is no row.
bool internal_row_head(Talvex_Model_Info& tmi, int32_t i) {
  // Row arrays are indexed from 1, so callers must return on false before they read anything for
  // row 0.
  if (i == 0) {
    free_line(tmi, {"Information about row with no critical row"});
    return false;
  }
  return true;
}

// The row-size line: with the slack status before phase 2 of a model that
// is not square.
void rwsz_line(Talvex_Model_Info& tmi, int32_t i) {
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  // Row scales follow the column scales in the same vector: with NumCol = 5, row 2 has its scale
  // in Cscl(7).
  const double scale = t.Cscl(tmi.TIM->NumCol + i);
  if (tmi.Opt_Phase <= 1 && tmi.LSSQRS == 0) {
    line(tmi, "('Rwsz=',1p,e15.8,' SlackStatus=',i2)",
         {scale, t.SlackStatus(i)});
  } else {
    line(tmi, "('Rwsz=',1p,e15.8)", {scale});
  }
}

// One element of internal row i (or its slack): the column, the user column
// and the linear flag.
struct RowElement {
  int32_t w;     // internal column
  int32_t u;     // user column
  char flag;     // 'L' linear, 'N' nonlinear
  double jac;    // scaled Jacobian value
};

// Elements p = 1 .. len(i) + 1 of internal row i; the last is the slack.
RowElement row_element(Talvex_Model_Info& tmi, int32_t i, int32_t p) {
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  const int32_t first = t.Stlr(i);
  const int32_t len = t.Stlr(i + 1) - first;
  // With Stlr(i) = 11 and Stlr(i + 1) = 14, p = 1..3 read positions 11..13 and p = 4 gives the
  // slack. The slack is not stored in the row; its column number follows the structural columns
  // and its coefficient is 1.
  if (p > len) {
    return {tmi.TIM->NumCol + i, tmi.TUM->NumVar + i2urow(tmi, i), 'L', 1.0};
  }
  const int32_t q = first + p - 1;
  const int32_t w = t.Rcnu(q);
  // The linear elements come first in an internal row, so comparing p with their number Lnlr(i) is
  // enough. Jace is held in column order, hence the step through JpR2C from the row position q.
  return {w, i2ucol(tmi, w), p <= t.Lnlr(i) ? 'L' : 'N', t.Jace(t.JpR2C(q))};
}

int32_t row_length(const Talvex_Model_Info& tmi, int32_t i) {
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  return t.Stlr(i + 1) - t.Stlr(i);
}

bool is_superbasic(const Talvex_Model_Info& tmi, int32_t w) {
  // A plain search through the superbasic list, repeated for each nonbasic element printed;
  // acceptable for a diagnostic printout but costly inside an iteration loop.
  const IView& rgfr = tmi.TIM_F->Rgfr;
  for (int32_t k = 1; k <= tmi.TIM->NumSup; ++k)
    if (rgfr(k) == w) return true;
  return false;
}

}  // namespace

void jac_usr(Talvex_Model_Info& tmi, int32_t user_row) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t r = user_row;
  line(tmi,
       "('Information about user row',I8,'. Rhs=',1P,E17.10,' Fval=',1P,"
       "E17.10,' Residual=',1P,E17.10)",
       {r, f.Rhsv(r), f.Fval(r), f.Gres(r)});
  line(tmi, "(A)", {"   IcolU   IcolI  nl        Jac                Xsol"});
  const int32_t num_col = tmi.TIM->NumCol;
  const int32_t num_def = tmi.TPI->NumDef;
  const int32_t first = f.Stlr(r);
  // Unlike the internal Jacobian, RJac is read here directly by row position, without a map to
  // column order.
  for (int32_t p = first; p < f.Stlr(r + 1); ++p) {
    const int32_t c = f.Rcnu(p);
    const int32_t w = u2icol(tmi, c);
    // The offset p - first starts at 0, so the test is a strict less-than where row_element,
    // counting from 1, uses less-or-equal.
    const char* flag = p - first < f.Lnlr(r) ? "L" : "N";
    // The mapped index w tells where the user column went, and the tests must run in ascending
    // order. With NumCol = 10 and NumDef = 3, w = 10 is printed as a number, 11..13 print Def, 14
    // and above print Post, and zero or less prints Pre.
    if (w <= 0) {
      line(tmi, "(I8,'   Pre  ',2x,A1,1P,E20.12,E20.12)",
           {c, flag, f.RJac(p), f.Xusr(c)});
    } else if (w <= num_col) {
      line(tmi, "(I8,I8, 2x,A1,1P,E20.12,E20.12)",
           {c, w, flag, f.RJac(p), f.Xusr(c)});
    } else if (w <= num_col + num_def) {
      line(tmi, "(I8,'   Def  ',2x,A1,1P,E20.12,E20.12)",
           {c, flag, f.RJac(p), f.Xusr(c)});
    } else {
      line(tmi, "(I8,'  Post  ',2x,A1,1P,E20.12,E20.12)",
           {c, flag, f.RJac(p), f.Xusr(c)});
    }
  }
  // Slacks follow the NumVar structural variables in Xusr, so the slack of user row r is variable
  // NumVar + r.
  const int32_t s = tmi.TUM->NumVar + r;
  line(tmi, "(I8,'  Slack   L',1P,E20.12,E20.12)", {s, 1.0, f.Xusr(s)});
}

void tvjac2(Talvex_Model_Info& tmi, int32_t internal_row, double step_length) {
  const int32_t i = internal_row;
  if (!internal_row_head(tmi, i)) return;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  free_line(tmi, {"Tvjac2"});
  const int32_t user_row = i2urow(tmi, i);
  line(tmi,
       "('Information about row',I8,' (User=',I8,'). Residual=',1P,E17.10,"
       "' u=',1P,E17.10)",
       {i, user_row, t.Gres(i), t.USol(i)});
  rwsz_line(tmi, i);
  line(tmi, "(A)",
       {"   icol    ucol  bs nl      Jac               Xbas                "
        "Xsol               Tang              Min              Max"});
  // Two predictions of the change in the row are built side by side, one from the tangent and one
  // from the actual move between X1Pt and XSol. The step length is printed but not multiplied into
  // the tangent sum, so the reader must do that before comparing them.
  double tangent_sum = 0.0, step_sum = 0.0;
  const int32_t len = row_length(tmi, i);
  for (int32_t p = 1; p <= len + 1; ++p) {
    const RowElement e = row_element(tmi, i, p);
    // The basic test comes first, so the superbasic list is searched just for columns that are not
    // in the basis.
    const char* status = t.Basc(e.w) == 2         ? "B"
                         : is_superbasic(tmi, e.w) ? "S"
                                                   : "N";
    // A nonbasic column counts as having no tangent, and its Tangent entry is not read. It can
    // still add to step_sum if its value has moved.
    const double tang = status[0] == 'N' ? 0.0 : t.Tangent(e.w);
    const char flag[2] = {e.flag, '\0'};
    line(tmi, "(I8,I8, 1X,A1,2X,A1,1P,E16.8,E20.12,E20.12,3E16.8)",
         {e.w, e.u, status, flag, e.jac, t.X1Pt(e.w), t.XSol(e.w), tang,
          t.Xmin(e.w), t.Xmax(e.w)});
    tangent_sum += tang * e.jac;
    // An element of 2 whose variable goes from 1.0 to 1.5 adds 1.0 here.
    step_sum += e.jac * (t.XSol(e.w) - t.X1Pt(e.w));
  }
  line(tmi, "('Steplength                  =',1P,E18.8)", {step_length});
  line(tmi, "('Expected change from tangent=',1P,E18.8)", {tangent_sum});
  line(tmi, "('Expected change from delta X=',1P,E18.8)", {step_sum});
  jac_usr(tmi, user_row);
}

// The value of ifdx selects the source of the step: 0 prints no step, 1 takes it from dx indexed
// by internal column, and any other value derives it from the row residuals. The view dx is read
// just for ifdx == 1, so its contents do not matter otherwise.
void tvjaci(Talvex_Model_Info& tmi, int32_t internal_row, int32_t ifdx,
            const RView& dx) {
  const int32_t i = internal_row;
  if (!internal_row_head(tmi, i)) return;
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Internal_Model_F& t = *tmi.TIM_F;
  free_line(tmi, {"TvjacI with Ifdx=", ifdx});
  const int32_t user_row = i2urow(tmi, i);
  line(tmi,
       "('Information about row',I8,' (User=',I8,'). Residual=',1P,E17.10,"
       "' u=',1P,E17.10,' Scale=',1p,E15.8)",
       {i, user_row, t.Gres(i), t.USol(i), t.Cscl(tim.NumCol + i)});
  rwsz_line(tmi, i);
  line(tmi, "(A)",
       {"   icol    ucol  bs nl      Jac               Xsol               Dx"
        "             Dxbnd          Scale"});
  double expected = 0.0, projected = 0.0, absolute = 0.0;
  const int32_t len = row_length(tmi, i);
  for (int32_t p = 1; p <= len + 1; ++p) {
    const RowElement e = row_element(tmi, i, p);
    const bool basic = t.Basc(e.w) == 2;
    const char flag[2] = {e.flag, '\0'};
    // Just basic columns get a step; the others, and all columns when ifdx is 0, are printed
    // without one and add nothing to the sums.
    if (basic && ifdx != 0) {
      double d = 0.0;
      if (ifdx == 1) {
        d = dx(e.w);
      } else {
        // The residual of the row in which w is basic.
        const int32_t q = basis_pos_of(tmi, e.w);
        d = q > 0 ? -t.Gres(t.Rnto(q)) : 0.0;
      }
      // The room is signed like the direction of the move: it runs to the upper bound for a
      // positive step and to the lower bound for a negative one. With d = -3, X1Pt = 1 and Xmin =
      // 0, room is -1 and the projected step g becomes -1, the larger of the two.
      const double room = d > 0.0   ? t.Xmax(e.w) - t.X1Pt(e.w)
                          : d < 0.0 ? t.Xmin(e.w) - t.X1Pt(e.w)
                                    : 0.0;
      const double g = d > 0.0   ? std::fmin(d, room)
                       : d < 0.0 ? std::fmax(d, room)
                                 : 0.0;
      expected += d * e.jac;
      projected += g * e.jac;
      // Summing magnitudes shows how much cancellation hides in the expected change.
      absolute += std::abs(d * e.jac);
      line(tmi, "(I8,I8,1X,A1,2X,A1,1P,E16.8,E20.12,E16.8,E16.8,2E16.8)",
           {e.w, e.u, "B", flag, e.jac, t.XSol(e.w), d, room, t.Cscl(e.w)});
    } else {
      line(tmi, "(I8,I8,1X,A1,2X,A1,1P,E16.8,E20.12,E16.8,E16.8,E16.8)",
           {e.w, e.u, basic ? "B" : "N", flag, e.jac, t.XSol(e.w)});
    }
  }
  if (ifdx != 0) {
    line(tmi, "('Expected change=',1P,E18.8,' Projected=',1P,E18.8)",
         {expected, projected});
    // The floor keeps the division defined when each term is zero. Terms 3 and -2 give an expected
    // change of 1 and an absolute sum of 5, so the ratio is 0.2; a ratio near 1 means that little
    // cancelled.
    const double denominator = absolute > 1e-30 ? absolute : 1e-30;
    line(tmi, "('Absolute sum   =',1P,E18.8,' Exp./Abss=',1P,E18.8)",
         {absolute, std::abs(expected) / denominator});
  }
  jac_usr(tmi, user_row);
}

}  // namespace talvex
