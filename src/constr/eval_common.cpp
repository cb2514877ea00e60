// Shared helpers of the user-row series: evaluation list, reaction tables,
// report cut-off.
#include <algorithm>
#include <cstring>

#include "constr/eval_internal.h"
#include "messages/messages.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/numtext.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex::evaldetail {

// An exact match returns at once, while a context 0 row is just remembered, so the specific row
// wins wherever it stands in the table. Among several context 0 rows the last one counts. The
// result points into the table, which must outlive it.
const Reaction* find_reaction(const Reaction* table, int n, int32_t context) {
  const Reaction* other = nullptr;
  for (int k = 0; k < n; ++k) {
    if (table[k].context == context) return &table[k];
    if (table[k].context == 0) other = &table[k];
  }
  return other;
}

bool apply_reaction(Talvex_Model_Info& tmi, const Reaction& r, double r1,
                    int32_t i1, bool flush) {
  // Tested before anything is changed, so a reaction that is passed over leaves no message and no
  // new status.
  if (tmi.StopLevel > r.bound) return false;
  int32_t message = r.message;
  if (message == 3038 && tmi.Opt_Phase != 2) message = 3039;
  tvnmsg(tmi, message, r1, 0.0, i1, 0, true, flush);
  if (r.int_stat != 0) tmi.IntStat = r.int_stat;
  tmi.raise_stop(r.stop);
  if (tmi.Eval_Context == 2) tmi.TPI->Return_Code = 7;
  return true;
}

ReportTurn next_report(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  // With LFEMSG = 3, calls one to three send, the fourth finds before == 3 and gives message 2013,
  // and later calls skip. The count keeps rising after the cut-off, which is why the message comes
  // just once.
  const int32_t before = tum.ErrMsgCount;
  tum.ErrMsgCount = before + 1;
  if (tum.ErrMsgCount <= tmi.LFEMSG) return ReportTurn::kSend;
  if (before == tmi.LFEMSG) {
    tvnmsg(tmi, 2013, 0.0, 0.0, tmi.LFEMSG, 0, false, true);
    return ReportTurn::kCutOff;
  }
  return ReportTurn::kSkip;
}

void large_value_text(std::string_view lead, double value, char* text80) {
  constexpr int kWidth = 80;
  // The buffer is filled to exactly 80 characters, padded with blanks and without a terminating
  // null, so callers must pass the length along.
  std::memset(text80, ' ', kWidth);
  const size_t n = std::min(lead.size(), static_cast<size_t>(kWidth));
  std::memcpy(text80, lead.data(), n);
  char number[20];
  int32_t length = 0;
  real2char(value < 0.0 ? -value : value, number, 20, 8, length, 20);
  // The lead has priority: with 75 characters of lead, just the first 5 characters of the number
  // fit.
  const int32_t room = kWidth - static_cast<int32_t>(n);
  if (length > room) length = room;
  if (length > 0) std::memcpy(text80 + n, number, static_cast<size_t>(length));
}

int32_t build_eval_list(Talvex_Model_Info& tmi, const IView& list,
                        int32_t count, bool all) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  int32_t k = 0;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t row = list(i);
    // Entries of Esta beyond the returned k keep their old contents, so readers must stop at k.
    if (all || f.Func(row) != 0) f.Esta(++k) = row;
  }
  return k;
}

void dump_row_list(Talvex_Model_Info& tmi, const IView& list, int32_t count) {
  ps_int(tmi, list, "RowList", count);
}

void dump_listed(Talvex_Model_Info& tmi, const Rvec& v, const IView& list,
                 int32_t count) {
  IView rows;
  // The dump call takes no count, so the view itself is cut to the first count entries.
  rows.set(list.base, count);
  pv_rveclist(tmi, v, rows);
}

void doc_text(Talvex_Model_Info& tmi, const char* text, int type) {
  free_work(tmi, {text});
  tv2doc(tmi, type);
}

}  // namespace talvex::evaldetail
