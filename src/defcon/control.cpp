// Control rows and columns after the elimination of the defined variables:
// their structures, their stored definition lists and their values.
#include "defcon/control.h"

#include <omp.h>

#include <algorithm>

#include "defcon/control_internal.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/thread_team.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace controldetail;

namespace {

constexpr int kUnbuiltControlColumn = 13011;

// Where the definition lists of the control rows or the control columns
// are kept.
struct ListStore {
  IntMember from, to, list;
  int32_t Talvex_Preproc_Info::*used;
  int32_t Talvex_Preproc_Info::*dense;
  bool largest_first;  // dense form: From = -(largest index)
  const char* name;    // for the trace of a doubling
};

constexpr ListStore kRowLists = {tpi::ConRowFrom,
                                 tpi::ConRowTo,
                                 tpi::ConRowCols,
                                 &Talvex_Preproc_Info::LenConRowCols,
                                 &Talvex_Preproc_Info::DenseConRow,
                                 true,
                                 "ConRowCols"};
constexpr ListStore kColumnLists = {tpi::ConColFrom,
                                    tpi::ConColTo,
                                    tpi::ConColRows,
                                    &Talvex_Preproc_Info::LenConColRows,
                                    &Talvex_Preproc_Info::DenseConCol,
                                    false,
                                    "ConColRows"};

// Store the finished list of the last search as the list of control row or
// column i, unless it has one: as an index range when it holds more than
// the dense threshold, else appended to the list vector (grown when
// short). false when the growth failed.
bool store_list(Talvex_Model_Info& tmi, const ListStore& s, int32_t i) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  if ((*member_slot(tmi, s.from).view)(i) != 0) return true;
  const int32_t seen = tpi.NumDefSeen;
  if (seen > tpi.*s.dense) {
    // The finished list is one stretch of IndxStack: its extremes in one
    // pass over the stretch.
    const int32_t* list = &finished_definition_ref(tmi, 1);
    int32_t low = list[0], high = low;
    for (int32_t m = 1; m < seen; ++m) {
      low = std::min(low, list[m]);
      high = std::max(high, list[m]);
    }
    (*member_slot(tmi, s.from).view)(i) = s.largest_first ? -high : -low;
    (*member_slot(tmi, s.to).view)(i) = s.largest_first ? -low : -high;
    if (tmi.LODEFC >= 3) {
      doc_free(tmi, {": Indices dense. IndxMin=", low, " IndxMax=", high,
                     " Range=", high - low + 1, " and seen:", seen});
    }
    return true;
  }
  const int32_t used = tpi.*s.used;
  const int32_t need = used + seen;
  while (member_slot(tmi, s.list).view->size() < need) {
    const int32_t have = member_slot(tmi, s.list).view->size();
    if (tmi.LODEFC >= 3)
      doc_free(tmi, {s.name, " need", need, " elements but has only", have});
    if (have == 0) {
      allocate_int(tmi, s.list, need);
    } else {
      double_int(tmi, s.list);
    }
    if (tmi.AllocOK == 0 || tmi.StopLevel > 0) return false;
    if (tmi.LODEFC >= 3)
      doc_free(tmi, {"After doubling size=",
                     member_slot(tmi, s.list).view->size()});
  }
  const IView list = *member_slot(tmi, s.list).view;
  for (int32_t m = 1; m <= seen; ++m)
    list(used + m) = finished_definition(tmi, m);
  (*member_slot(tmi, s.from).view)(i) = used + 1;
  (*member_slot(tmi, s.to).view)(i) = need;
  tpi.*s.used = need;
  return true;
}

// Calls body(k) for each definition of the stored list of control row or
// column i, in list order.
template <class Body>
void for_each_listed(const IView& from, const IView& to, const IView& list,
                     int32_t i, Body body) {
  const int32_t a = from(i), b = to(i);
  if (a > 0) {
    for (int32_t p = a; p <= b; ++p) body(list(p));
  } else if (-a >= -b) {
    for (int32_t k = -a; k >= -b; --k) body(k);
  } else {
    for (int32_t k = -a; k <= -b; ++k) body(k);
  }
}

}  // namespace

void updateconrowstr(Talvex_Model_Info& tmi, int32_t i, bool dolin,
                     bool& linear) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const IView& col2order = tmi.TPI_F->Col2Order;
  // A column of the internal model or a defined column.
  auto in_model = [&](int32_t c) {
    const int32_t p = col2order(c);
    return p > tpi.NumPreCol && p <= tpi.LastDefCol;
  };
  // An element in such a column that enters nonlinearly.
  auto nonlinear_in = [&](int32_t u) {
    for (int32_t p = f.Stlr(u); p < f.Stlr(u + 1); ++p)
      if (in_model(f.Rcnu(p)) && !jt_is_efflin(f.Jact(f.JpR2C(p))))
        return true;
    return false;
  };
  linear = false;
  if (dolin) {
    if (nonlinear_in(i)) return;
    linear = true;
  }
  tpi.NumIndx = 0;
  tpi.NumDefSeen = 0;
  for (int32_t p = f.Stlr(i); p < f.Stlr(i + 1); ++p) {
    const int32_t k = col2order(f.Rcnu(p)) - tpi.LastFulCol;
    if (k < 1 || k > tpi.NumDef || tmi.TPI_F->Pattern(k) != 0) continue;
    tmi.TPI_F->Pattern(k) = 1;
    tmi.TPI_F->IndxSeen(++tpi.NumIndx) = k;
    controlrowdfs(tmi, k, tpi.LastFulCol, 0);
    if (tmi.StopLevel > 0) return;
  }
  if (!dolin) return;
  const IView& seen = tmi.TPI_F->IndxSeen;
  for (int32_t m = 1; m <= tpi.NumIndx && linear; ++m)
    if (nonlinear_in(def_row(tmi, seen(m)))) linear = false;
  clear_seen_marks(tmi);
}

void updateconcolstr(Talvex_Model_Info& tmi, int32_t j, bool dolin,
                     bool clear, const LogView& mask) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const IView& row2order = tmi.TPI_F->Row2Order;
  const int32_t num_def_row = tpi.NumFulRow + tpi.NumDef;
  // Internal row of user row r, 0 outside the full model and definitions.
  auto internal_row = [&](int32_t r) {
    const int32_t i = row2order(r) - tpi.NumPreRow;
    return i >= 1 && i <= num_def_row ? i : 0;
  };
  tpi.NumIndx = 0;
  tpi.NumDefSeen = 0;
  for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p) {
    const int32_t r = internal_row(f.Rnum(p));
    if (r == 0 || tmi.TPI_F->Pattern(r) != 0) continue;
    tmi.TPI_F->Pattern(r) = 1;
    tmi.TPI_F->IndxSeen(++tpi.NumIndx) = r;
    if (r > tpi.NumFulRow) {
      controlcoldfs(tmi, r - tpi.NumFulRow, false, mask);
      if (tmi.StopLevel > 0) return;
    }
  }
  const IView& pattern = tmi.TPI_F->Pattern;
  if (dolin) {
    // Mark 2 spreads from the nonlinear elements of column j and from every
    // nonlinear link; a linear link passes the mark of its definition on.
    for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p) {
      const int32_t r = internal_row(f.Rnum(p));
      if (r != 0 && !jt_is_efflin(f.Jact(p))) pattern(r) = 2;
    }
    for (int32_t m = 1; m <= tpi.NumDefSeen; ++m) {
      const int32_t u = finished_definition(tmi, m);
      const int32_t mark = pattern(tpi.NumFulRow + u);
      for (int32_t p = f.Stcl(def_col(tmi, u)) + 1; p <= f.DefColEnd(u); ++p) {
        const int32_t r = internal_row(f.Rnum(p));
        if (r == 0) continue;
        pattern(r) = jt_is_efflin(f.Jact(p)) ? std::max(pattern(r), mark) : 2;
      }
    }
  }
  if (clear) clear_seen_marks(tmi);
}

void countcontrolrow(Talvex_Model_Info& tmi, int32_t i, bool count,
                     int32_t limit) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const int32_t u = f.ConRowNo(i);
  bool linear = false;
  updateconrowstr(tmi, u, false, linear);
  if (tmi.StopLevel > 0) return;
  clear_seen_marks(tmi);
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"CountControlRow. Icon=", i, " with IrowU=", u,
                   " Length=", count});
  }
  if (!store_list(tmi, kRowLists, i)) return;
  if (!count) return;

  // The row's own internal columns, then those its definitions bring in,
  // until the row is full. A definition's row is read from its item list
  // (the same internal columns in the same order) while the lists live.
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView col2order = pf.Col2Order, pattern = pf.Pattern;
  const IView seen = pf.IndxSeen;
  int32_t listed = 0;
  auto take = [&](int32_t c) {
    if (c < 1 || c > limit || pattern(c) != 0) return;
    pattern(c) = 1;
    seen(++listed) = c;
  };
  auto take_row = [&](int32_t row) {
    for (int32_t p = f.Stlr(row); p < f.Stlr(row + 1) && listed < limit; ++p)
      take(col2order(f.Rcnu(p)) - tpi.NumPreCol);
  };
  take_row(u);
  // Up to the full model's columns only the rest of a split row can count.
  const IView start = pf.DefRowStart, rest = pf.DefRowRest;
  const IView item = pf.DefRowSplit;
  const bool items = start.associated() && limit <= tpi.NumFulCol;
  for (int32_t m = 1; m <= tpi.NumDefSeen && listed < limit; ++m) {
    const int32_t k = finished_definition(tmi, m);
    if (!items) {
      take_row(def_row(tmi, k));
      continue;
    }
    for (int32_t p = rest(k); p < start(k + 1) && listed < limit; ++p)
      take(item(p));
  }
  tpi.NumIndx = listed;
  clear_seen_marks(tmi);
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"Control row no", i, ": Updated row has", tpi.NumIndx,
                   " elements in internal model."});
  }
}

void countcontrolcol(Talvex_Model_Info& tmi, int32_t i, bool dolin,
                     int32_t& total, int32_t& linear, int32_t& nonlinear) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t j = tmi.TUM_F->ConColNo(i);
  total = linear = nonlinear = 0;
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"CountControlCol. Icon=", i, " with IcolU=", j,
                   " DoLin=", dolin});
  }
  updateconcolstr(tmi, j, dolin, false);
  if (tmi.StopLevel > 0) return;
  const bool stored = store_list(tmi, kColumnLists, i);
  const IView& pattern = tmi.TPI_F->Pattern;
  const IView& seen = tmi.TPI_F->IndxSeen;
  const int32_t num_row = tmi.TIM->NumRow;
  if (stored) {
    for (int32_t m = 1; m <= tpi.NumIndx; ++m) {
      const int32_t r = seen(m);
      if (r > num_row) continue;
      if (!dolin) {
        ++total;
      } else if (pattern(r) == 1) {
        ++linear;
      } else {
        ++nonlinear;
      }
    }
    if (dolin) total = linear + nonlinear;
  }
  clear_seen_marks(tmi);
}

void updateconrowval(Talvex_Model_Info& tmi, int32_t i, int32_t u) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tmi.TPI_F->ConRowFrom(i) == 0) {
    countcontrolrow(tmi, i, false, tmi.TIM->NumCol);
    if (tmi.StopLevel > 0) return;
  }
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView& col2order = pf.Col2Order;
  const RView& updt = pf.UpdtCon;
  const int32_t num_def_col = tpi.NumFulCol + tpi.NumDef;
  // Internal column of row-wise position p, 0 outside the full model and
  // the defined columns.
  auto column = [&](int32_t p) {
    const int32_t c = col2order(f.Rcnu(p)) - tpi.NumPreCol;
    return c >= 1 && c <= num_def_col ? c : 0;
  };
  for (int32_t p = f.Stlr(u); p < f.Stlr(u + 1); ++p) {
    const int32_t c = column(p);
    if (c != 0) updt(c) = f.RJac(p);
  }
  // Substitute each reached defined variable by the linearisation of its
  // definitional row; the list order reaches a definition before those it
  // brings in.
  for_each_listed(pf.ConRowFrom, pf.ConRowTo, pf.ConRowCols, i,
                  [&](int32_t k) {
                    const double a = updt(tpi.NumFulCol + k);
                    if (a == 0.0) return;
                    const double factor = -(a / pivot_value(tmi, k));
                    const int32_t row = def_row(tmi, k);
                    for (int32_t p = f.Stlr(row); p < f.Stlr(row + 1); ++p) {
                      const int32_t c = column(p);
                      if (c != 0) updt(c) += factor * f.RJac(p);
                    }
                    updt(tpi.NumFulCol + k) = 0.0;
                  });
}

bool updateconcolval(Talvex_Model_Info& tmi, int32_t i, int32_t j,
                     int64_t offset) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  if (tmi.TPI_F->ConColFrom(i) == 0) {
    // Building the list shares the search arrays: never beside other
    // threads.
    if (omp_in_parallel() || in_team_region()) return false;
    doc_free(tmi,
             {"UpdateConColVal called but without CountControlCol. Icon=", i});
    int32_t total = 0, linear = 0, nonlinear = 0;
    countcontrolcol(tmi, i, false, total, linear, nonlinear);
    if (tmi.StopLevel > 0) return true;
  }
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView& row2order = pf.Row2Order;
  const int32_t num_def_row = tpi.NumFulRow + tpi.NumDef;
  // This caller's part of UpdtCon, by internal row.
  RView updt;
  updt.set(tpi.UpdtCon.Data + offset, num_def_row);
  for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p) {
    const int32_t r = row2order(f.Rnum(p)) - tpi.NumPreRow;
    if (r >= 1 && r <= num_def_row) updt(r) = f.RJac(f.JpC2R(p));
  }
  // Carry each reached defined variable's change into the rows that use
  // it; the list order completes a definitional row before its variable
  // moves. A NaN entry is carried too.
  for_each_listed(
      pf.ConColFrom, pf.ConColTo, pf.ConColRows, i, [&](int32_t k) {
        const double w = updt(tpi.NumFulRow + k);
        if (w == 0.0) return;
        updt(tpi.NumFulRow + k) = 0.0;
        const double factor = -(w / pivot_value(tmi, k));
        for (int32_t p = f.Stcl(def_col(tmi, k)) + 1; p <= f.DefColEnd(k);
             ++p) {
          const int32_t r = row2order(f.Rnum(p)) - tpi.NumPreRow;
          updt(r) += factor * f.RJac(f.JpC2R(p));
        }
      });
  return true;
}

void report_unbuilt_control_column(Talvex_Model_Info& tmi, int32_t i) {
  doc_free(tmi,
           {"UpdateConColVal called but without CountControlCol. Icon=", i});
  tvsyse(tmi, kUnbuiltControlColumn, true);
}

}  // namespace talvex
