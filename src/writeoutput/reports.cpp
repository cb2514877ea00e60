// Diagnostic reports after the postsolve, to the host's ErrMsg callback and
// the documentation file: largest residuals, fixed columns and equality rows
// that are not at "Lower", and the superbasics.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "intusr/errreports.h"
#include "intusr/maps.h"
#include "messages/messages.h"
#include "utilities/clock.h"
#include "utilities/memory.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"
#include "writeoutput/fill_internal.h"
#include "writeoutput/fills.h"

namespace talvex {

namespace {

// Turns final residuals and basis statuses into messages for the host, each kind switched on by
// its own option. postsolve_reports is the entry; WriteOutput::run calls it after int2user and
// before send_output releases the internal model, because Gres and Rgfr are read from there while
// Basc, the bounds and Rowt come from the user model. Solution values are only read, and the
// residual list lives in two temporary vectors. Loops that message the host test StopLevel before
// each call, so a stop raised meanwhile ends the remaining messages.
constexpr int kSyserrTooMany = 998;

// "Sorted residual no <k> = <value>" into an 80-character text.
void sorted_residual_text(int32_t k, double value,
                          char (&text)[kErrTextWidth]) {
  std::memset(text, ' ', sizeof text);
  const char head[] = "Sorted residual no ";
  int32_t pos = static_cast<int32_t>(sizeof head) - 1;
  std::memcpy(text, head, static_cast<size_t>(pos));
  char num[20];
  int32_t len = 0;
  int2char(k, num, len, 12);
  std::memcpy(text + pos, num, static_cast<size_t>(len));
  pos += len;
  std::memcpy(text + pos, " = ", 3);
  pos += 3;
  // Blanks out the digits left from k before the buffer is reused for the value.
  std::memset(num, ' ', sizeof num);
  real2char(value, num, 18, 8, len, 20);
  std::memcpy(text + pos, num, static_cast<size_t>(len));
}

// The LFLERR largest scaled residuals above TOL_FEAS_MAX, largest first;
// among equal values the earlier internal row stays first.
void largest_residuals(Talvex_Model_Info& tmi) {
  const int32_t limit = tmi.LFLERR;
  allocate_rvec(tmi, tum::GResMax, limit);
  allocate_int(tmi, tum::Gindex, limit);
  if (tmi.AllocOK != 0) {
    const Talvex_Internal_Model& tim = *tmi.TIM;
    const RView g = tmi.TIM_F->Gres;
    RView vmax = tmi.TUM_F->GResMax;
    IView irow = tmi.TUM_F->Gindex;
    int32_t held = 0;
    for (int32_t i = 1; i <= tim.NumRow; ++i) {
      const double v = std::fabs(g(i));
      // Written as a negated comparison so that a NaN residual is skipped too.
      if (!(v > tmi.RTNWMA)) continue;
      if (held == limit && !(v > vmax(held))) continue;
      // Insertion into a list kept in descending order; when it is full, the last entry is
      // overwritten. With limit 3 and 5, 4, 2 held, a new 4 starts at place 3, does not pass the
      // equal 4, and leaves 5, 4, 4.
      int32_t at = held < limit ? held + 1 : limit;
      while (at > 1 && v > vmax(at - 1)) {
        vmax(at) = vmax(at - 1);
        irow(at) = irow(at - 1);
        --at;
      }
      vmax(at) = v;
      irow(at) = i;
      if (held < limit) ++held;
    }
    if (held > limit) {
      tvsyse(tmi, kSyserrTooMany, true);
    } else {
      tvnmsg(tmi, 3085, 0.0, 0.0, held, 0, false, true);
      // Rows become user numbers only after the sort, and for the whole list, since the table
      // below prints them even if the host messages stop early.
      for (int32_t k = 1; k <= held; ++k) irow(k) = i2urow(tmi, irow(k));
      double sum = 0.0;
      for (int32_t k = 1; k <= held && tmi.StopLevel == 0; ++k) {
        char text[kErrTextWidth];
        sorted_residual_text(k, vmax(k), text);
        reportrowerror_usr(tmi, irow(k), {text, sizeof text});
      }
      // Summed apart from the message loop, which a stop can cut short.
      for (int32_t k = 1; k <= held; ++k) sum += vmax(k);
      doc_fmt(tmi, "(I3,' residuals listed; their sum is',1P,E14.5)",
               {held, sum});
      for (int32_t k = 1; k <= held; k += 10) {
        const int32_t e = std::min(held, k + 9);
        FmtText line;
        line.text("Irow=");
        for (int32_t j = k; j <= e; ++j) line.i(irow(j), 7);
        line.put_work(tmi);
        tv2doc(tmi, 1);
      }
      for (int32_t k = 1; k <= held; k += 5) {
        const int32_t e = std::min(held, k + 4);
        FmtText line;
        line.text("Gres=");
        for (int32_t j = k; j <= e; ++j) line.e(vmax(j), 14, 5, 1);
        line.put_work(tmi);
        tv2doc(tmi, 1);
      }
      // Shares of the listed sum, not of all residuals: 3 and 1 give 75.000 and 25.000. With
      // nothing held the loop is skipped, so the zero sum is never a divisor.
      for (int32_t k = 1; k <= held; k += 5) {
        const int32_t e = std::min(held, k + 4);
        FmtText line;
        line.text("Gr% =");
        for (int32_t j = k; j <= e; ++j)
          line.f(100.0 * vmax(j) / sum, j == k ? 10 : 14, 3);
        line.put_work(tmi);
        tv2doc(tmi, 1);
      }
    }
  }
  deallocate_rvec(tmi, tum::GResMax, false);
  deallocate_int(tmi, tum::Gindex, false);
}

// Works in user numbering, where the status of row r's slack follows the variables at NumVar + r.
void fixed_basic(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  for (int32_t j = 1; j <= tum.NumVar && tmi.StopLevel == 0; ++j)
    if (u.Basc(j) > 0 && u.Xmin(j) == u.Xmax(j))
      reportcolumnerror_usr(tmi, j, "Fixed Basic Variable.");
  for (int32_t r = 1; r <= tum.NumCon && tmi.StopLevel == 0; ++r)
    if (u.Basc(tum.NumVar + r) > 0 && u.Rowt(r) == 0)
      reportrowerror_usr(tmi, r, "Fixed Slack is Basic.");
}

// The first NumSup entries of Rgfr are the superbasics, in internal numbering. An index above
// NumCol is a slack: with NumCol 10, entry 12 means row 2.
void superbasics(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const IView rgfr = tmi.TIM_F->Rgfr;
  for (int32_t k = 1; k <= tim.NumSup && tmi.StopLevel == 0; ++k) {
    const int32_t j = rgfr(k);
    if (j > tim.NumCol)
      reportrowerror_int(tmi, j - tim.NumCol, "The Slack is Superbasic.");
    else
      reportcolumnerror_int(tmi, j, "The Variable is Superbasic.");
  }
}

}  // namespace

void postsolve_reports(Talvex_Model_Info& tmi) {
  // The test also guarantees room for one entry; with a limit of 0 the full-list comparison would
  // read vmax(0).
  if (tmi.LFLERR > 0) largest_residuals(tmi);
  if (tmi.LSPFBS != 0) fixed_basic(tmi);
  if (tmi.LSPSBS != 0) superbasics(tmi);
}

}  // namespace talvex
