// The depth-first searches through the definitional block, one iterative
// procedure with an explicit stack, and the evaluation levels of the
// definitions that one moved column reaches.
//
// Layout of IndxStack (NumDef + 2 elements): stack level l is element l
// (from the bottom up), finished-list position p is element p + 1 (from
// position NumDef down). A row search from an unmarked start enters the
// start a second time through its own pivot column and can finish NumDef + 1
// entries, down to position 0; the stack and the finished list together
// never hold more than NumDef + 1 entries, so they never meet.
#include <algorithm>

#include "defcon/control.h"
#include "defcon/control_internal.h"
#include "matrix/matrix.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace controldetail;

namespace {

constexpr int kSearchOverflow = 13010;

// Give IndxStack and EleStack the length the searches need, keeping what
// they hold; false when the storage cannot be had.
bool fit_stacks(Talvex_Model_Info& tmi) {
  const int32_t need = control_stack_length(tmi.TPI->NumDef);
  for (IntMember m : {tpi::IndxStack, tpi::EleStack}) {
    const IView& v = *member_slot(tmi, m).view;
    if (!v.associated()) {
      allocate_int(tmi, m, need);
    } else if (v.size() < need) {
      increase_int(tmi, m, need - v.size());
    }
    if (tmi.AllocOK == 0 || tmi.StopLevel > 0) return false;
  }
  return true;
}

// What a search scans for stack entry d and how it reads an element.
// Row searches: the row-wise elements of definitional row d; column
// searches: the elements of defined column d after its pivot, up to
// DefColEnd. The item of an element is its column (row) position less
// offset, in 1..range; item t stands for definition t - c when positive.
struct Scan {
  IView order, starts, index, back, def_col_end;
  int32_t first_def = 0;  // order position before definition 1
  int32_t offset = 0, c = 0, range = 0;
  bool by_row = true;
  bool lists = true;           // list the marked items in IndxSeen
  int64_t* counter = nullptr;  // visited nonzeros, when counted

  // User row (row search) or user column (column search) of definition d.
  int32_t line(int32_t d) const { return order(first_def + d); }
  int32_t first(int32_t d) const {
    return by_row ? starts(line(d)) : starts(line(d)) + 1;
  }
  int32_t last(int32_t d) const {
    return by_row ? starts(line(d) + 1) - 1 : def_col_end(d);
  }
  int32_t item(int32_t p) const { return back(index(p)) - offset; }
  // Nonzeros the visited counter takes for entering d.
  int32_t length(int32_t d) const {
    return by_row ? starts(line(d) + 1) - starts(line(d))
                  : def_col_end(d) - starts(line(d));
  }
};

// The same scans read from the definitions' item lists: the elements of
// definition d are items(start(d) .. stop(d + after) - 1), each an internal
// column (row) number, less shift to give the search's item. The whole
// list (stop = start, after = 1) holds exactly the elements the Jacobian
// scan visits; a row search over the defined columns alone reads the
// defined part of the split rows (stop = DefRowRest, after = 0), which
// holds every element it can mark, in the same order.
struct ItemScan {
  IView start, stop, items;
  int32_t after = 1;
  int32_t shift = 0;
  int32_t c = 0, range = 0;
  bool lists = true;
  int64_t* counter = nullptr;

  int32_t first(int32_t d) const { return start(d); }
  int32_t last(int32_t d) const { return stop(d + after) - 1; }
  int32_t item(int32_t p) const { return items(p) - shift; }
  // The visited count is the length of the whole list.
  int32_t length(int32_t d) const { return start(d + 1) - start(d); }
};

// Row search (over the row-wise user Jacobian) or column search (over the
// column-wise one), visits counted.
Scan make_scan(Talvex_Model_Info& tmi, bool by_row, int32_t offset, int32_t c) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  Scan s;
  s.by_row = by_row;
  s.order = by_row ? pf.Order2Row : pf.Order2Col;
  s.starts = by_row ? f.Stlr : f.Stcl;
  s.index = by_row ? f.Rcnu : f.Rnum;
  s.back = by_row ? pf.Col2Order : pf.Row2Order;
  s.def_col_end = f.DefColEnd;
  s.first_def = by_row ? tpi.LastFulRow : tpi.LastFulCol;
  s.offset = offset;
  s.c = c;
  s.range = c + tpi.NumDef;
  s.counter = by_row ? &tpi.NumRNzSeen : &tpi.NumCNzSeen;
  return s;
}

void report_overflow(Talvex_Model_Info& tmi, int32_t k) {
  doc_free(tmi,
           {"** Systems Error ** The search through the definitions from", k,
            " has no room for its stack. NumDefSeen=", tmi.TPI->NumDefSeen});
  tvsyse(tmi, kSearchOverflow, true);
}

// The search from definition k: mark and list each new item met, enter
// each new definition that is not masked, and put every definition whose
// scan is exhausted on the finished list. Masked (a mask is given) and
// Lists (the scan lists its items) are fixed per instance, out of the
// element loop.
template <bool Masked, bool Lists, class S>
void depth_first(Talvex_Model_Info& tmi, const S& scan, int32_t k,
                 const LogView& mask) {
  if (!fit_stacks(tmi)) return;
  // A local copy: the stores of marks and lists cannot reach it, so its
  // members stay in registers.
  const S s = scan;
  const LogView skip = mask;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView pattern = pf.Pattern, seen = pf.IndxSeen;
  const IView stack = pf.IndxStack, ele = pf.EleStack;
  const int32_t num_def = tpi.NumDef;
  // Items 1..range in one unsigned comparison.
  const auto range = static_cast<uint32_t>(s.range);
  // The counts stay in locals while the search runs (the marks and lists
  // it stores would make the compiler reload them after every store) and
  // are written back when it ends.
  int32_t listed = tpi.NumIndx, finished = tpi.NumDefSeen;
  int64_t visited = 0;
  auto write_back = [&] {
    tpi.NumIndx = listed;
    tpi.NumDefSeen = finished;
    if (s.counter != nullptr) *s.counter += visited;
  };
  auto overflow = [&] {
    write_back();
    report_overflow(tmi, k);
  };
  // Element of the lowest finished-list entry so far, less one: the
  // highest element the stack may use.
  auto stack_room = [&] { return num_def - finished + 1; };
  if (stack_room() < 1) {
    overflow();
    return;
  }
  // The top entry's definition, scan position and last element stay in
  // locals; the stack keeps the position of each entry below it.
  int32_t level = 1, d = k;
  int32_t p = s.first(k) - 1, last = s.last(k);
  stack(1) = k;
  if (s.counter != nullptr) visited += s.length(k);
  for (;;) {
    int32_t enter = 0;
    while (++p <= last) {
      const int32_t item = s.item(p);
      if (static_cast<uint32_t>(item - 1) >= range || pattern(item) != 0)
        continue;
      pattern(item) = 1;
      if constexpr (Lists) seen(++listed) = item;
      const int32_t def = item - s.c;
      if (def > 0 && !(Masked && skip(def) != 0)) {
        enter = def;
        break;
      }
    }
    if (enter != 0) {
      if (level + 1 > stack_room()) {
        overflow();
        return;
      }
      ele(level) = p;
      ++level;
      stack(level) = d = enter;
      p = s.first(d) - 1;
      last = s.last(d);
      if (s.counter != nullptr) visited += s.length(d);
      continue;
    }
    // Finished: the entry goes below the finished list, where its own
    // stack element may lie but none below it.
    const int32_t slot = stack_room();
    if (slot < level) {
      overflow();
      return;
    }
    stack(slot) = d;
    ++finished;
    if (--level < 1) break;
    d = stack(level);
    p = ele(level);
    last = s.last(d);
  }
  write_back();
}

// The instance of the search for this scan and mask.
template <class S>
void depth_first(Talvex_Model_Info& tmi, const S& s, int32_t k,
                 const LogView& mask) {
  if (mask.associated()) {
    if (s.lists) {
      depth_first<true, true>(tmi, s, k, mask);
    } else {
      depth_first<true, false>(tmi, s, k, mask);
    }
  } else if (s.lists) {
    depth_first<false, true>(tmi, s, k, mask);
  } else {
    depth_first<false, false>(tmi, s, k, mask);
  }
}

// The search over the item lists when they are built, else over the
// Jacobian; both visit the same elements in the same order.
void search(Talvex_Model_Info& tmi, const Scan& s, int32_t k,
            const LogView& mask) {
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView& start = s.by_row ? pf.DefRowStart : pf.DefColStart;
  if (!start.associated()) {
    depth_first(tmi, s, k, mask);
    return;
  }
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  ItemScan t;
  t.start = t.stop = start;
  t.items = s.by_row ? pf.DefRowItems : pf.DefColItems;
  if (s.by_row && s.c == 0 && s.offset == tpi.LastFulCol) {
    t.stop = pf.DefRowRest;
    t.after = 0;
    t.items = pf.DefRowSplit;
  }
  t.shift = s.offset - (s.by_row ? tpi.NumPreCol : tpi.NumPreRow);
  t.c = s.c;
  t.range = s.range;
  t.lists = s.lists;
  t.counter = s.counter;
  depth_first(tmi, t, k, mask);
}

}  // namespace

DefinitionItems::DefinitionItems(Talvex_Model_Info& tmi) : tmi_(tmi) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t nd = tpi.NumDef;
  int64_t row_len = 0, col_len = 0;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t row = def_row(tmi, d), col = def_col(tmi, d);
    row_len += f.Stlr(row + 1) - f.Stlr(row);
    col_len += f.DefColEnd(d) - f.Stcl(col);
  }
  // Both totals are element counts of the user Jacobian, whose positions
  // are 4-byte numbers.
  const auto row_items = static_cast<int32_t>(std::max<int64_t>(row_len, 1));
  allocate_int(tmi, tpi::DefRowStart, nd + 1);
  allocate_int(tmi, tpi::DefColStart, nd + 1);
  allocate_int(tmi, tpi::DefRowItems, row_items);
  allocate_int(tmi, tpi::DefColItems,
               static_cast<int32_t>(std::max<int64_t>(col_len, 1)));
  allocate_int(tmi, tpi::DefRowSplit, row_items);
  allocate_int(tmi, tpi::DefRowRest, std::max(nd, 1));
  if (tmi.AllocOK == 0 || tmi.StopLevel > 0) {
    release();
    return;
  }
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView rs = pf.DefRowStart, ri = pf.DefRowItems;
  const IView split = pf.DefRowSplit, rest = pf.DefRowRest;
  const IView cs = pf.DefColStart, ci = pf.DefColItems;
  // Internal columns of the defined columns.
  const int32_t low = tpi.NumFulCol + 1, high = tpi.NumFulCol + nd;
  int32_t q = 1, r = 1;
  for (int32_t d = 1; d <= nd; ++d) {
    rs(d) = q;
    const int32_t row = def_row(tmi, d);
    for (int32_t p = f.Stlr(row); p < f.Stlr(row + 1); ++p)
      ri(q++) = pf.Col2Order(f.Rcnu(p)) - tpi.NumPreCol;
    // The split copy: the defined columns, then the rest.
    int32_t t = rs(d);
    for (int32_t p = rs(d); p < q; ++p)
      if (ri(p) >= low && ri(p) <= high) split(t++) = ri(p);
    rest(d) = t;
    for (int32_t p = rs(d); p < q; ++p)
      if (ri(p) < low || ri(p) > high) split(t++) = ri(p);
    cs(d) = r;
    for (int32_t p = f.Stcl(def_col(tmi, d)) + 1; p <= f.DefColEnd(d); ++p)
      ci(r++) = pf.Row2Order(f.Rnum(p)) - tpi.NumPreRow;
  }
  rs(nd + 1) = q;
  cs(nd + 1) = r;
  ok_ = true;
}

DefinitionItems::~DefinitionItems() { release(); }

void DefinitionItems::release() {
  for (IntMember m : {tpi::DefRowStart, tpi::DefColStart, tpi::DefRowItems,
                      tpi::DefColItems, tpi::DefRowSplit, tpi::DefRowRest})
    deallocate_int(tmi_, m, false);
}

void controlrowdfs(Talvex_Model_Info& tmi, int32_t k, int32_t offset, int32_t c,
                   const LogView& mask) {
  search(tmi, make_scan(tmi, true, offset, c), k, mask);
}

void controlrowdfsl(Talvex_Model_Info& tmi, int32_t k, const LogView& mask) {
  controlrowdfs(tmi, k, tmi.TPI->LastFulCol, 0, mask);
}

void controlrowdfsi(Talvex_Model_Info& tmi, int32_t k, bool clear,
                    const LogView& mask) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  controlrowdfs(tmi, k, tpi.NumPreCol, tpi.NumFulCol, mask);
  if (clear) clear_seen_marks(tmi);
}

void controlcoldfs(Talvex_Model_Info& tmi, int32_t k, bool clear,
                   const LogView& mask) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  search(tmi, make_scan(tmi, false, tpi.NumPreRow, tpi.NumFulRow), k, mask);
  if (clear) clear_seen_marks(tmi);
}

void controllevdfs(Talvex_Model_Info& tmi, int32_t k) {
  Scan s = make_scan(tmi, false, tmi.TPI->LastFulRow, 0);
  s.lists = false;
  s.counter = nullptr;
  search(tmi, s, k, LogView{});
}

void updatecontrollevels(Talvex_Model_Info& tmi, int32_t j) {
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const IView& row2order = tmi.TPI_F->Row2Order;
  const int32_t num_def = tpi.NumDef, first = tpi.LastFulRow;
  // Definition of user row r, 0 for any other row.
  auto definition = [&](int32_t r) {
    const int32_t k = row2order(r) - first;
    return k >= 1 && k <= num_def ? k : 0;
  };

  // The definitions that use column j, and those that use them.
  tpi.NumDefSeen = 0;
  for (int32_t p = f.Stcl(j); p < f.Stcl(j + 1); ++p) {
    const int32_t k = definition(f.Rnum(p));
    if (k == 0 || tmi.TPI_F->Pattern(k) != 0) continue;
    tmi.TPI_F->Pattern(k) = 1;
    controllevdfs(tmi, k);
    if (tmi.StopLevel > 0) return;
  }
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  const IView pattern = pf.Pattern;
  const int32_t seen = tpi.NumDefSeen;

  // Levels in evaluation order: a linear link keeps the level of the
  // definition it comes from, a nonlinear one starts the next.
  int32_t levels = 1;
  for (int32_t m = 1; m <= seen; ++m) {
    const int32_t d = finished_definition(tmi, m);
    const int32_t level = pattern(d);
    for (int32_t p = f.Stcl(def_col(tmi, d)) + 1; p <= f.DefColEnd(d); ++p) {
      const int32_t r = definition(f.Rnum(p));
      if (r == 0) continue;
      if (d >= r) {
        doc_free(tmi, {"**ERROR in UpdateControlLevels * IrowI is not "
                       "increasing. IrowI=",
                       r, " Indx1=", d});
      }
      if (jt_is_efflin(f.Jact(p))) {
        pattern(r) = std::max(pattern(r), level);
      } else {
        pattern(r) = std::max(pattern(r), level + 1);
        levels = std::max(levels, pattern(r));
      }
    }
  }
  tpi.NumCCLevels = levels;

  // Counts per level into starts; then each definition at the next place
  // of its level, in evaluation order within the level.
  const IView start = pf.CCStLevel;
  for (int32_t l = 1; l <= levels + 1; ++l) start(l) = 0;
  for (int32_t m = 1; m <= seen; ++m)
    start(pattern(finished_definition(tmi, m))) += 1;
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"UpdateControlLevels: The number of rows in each level "
                   "and NumCCLevels=",
                   levels});
    ps_int(tmi, start, "TPI%CCStLevel", levels);
  }
  int32_t next = 1;
  for (int32_t l = 1; l <= levels; ++l) {
    const int32_t count = start(l);
    start(l) = next;
    next += count;
  }
  for (int32_t m = 1; m <= seen; ++m) {
    const int32_t d = finished_definition(tmi, m);
    const int32_t p = start(pattern(d))++;
    pf.DefList(p) = def_row(tmi, d);
    pf.ColList(p) = def_col(tmi, d);
    pattern(d) = 0;
  }
  for (int32_t l = levels; l >= 1; --l) start(l + 1) = start(l);
  start(1) = 1;
  if (tmi.LODEFC >= 3) {
    doc_free(tmi, {"UpdateControlLevels: The start of each level"});
    ps_int(tmi, start, "TPI%CCStLevel", levels + 1);
    doc_free(tmi, {"UpdateControlLevels: The definitional constraints in "
                   "sorted order (user-rows):"});
    ps_int(tmi, pf.DefList, "TPI%DefList", seen);
  }
}

}  // namespace talvex
