// The indexed heaps over the definitions: tie rules, removal and addition,
// the do-nothing cases, random operation sequences checked after every
// step, and the consistency checks finding each kind of fault.
#include "heap/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../utilities/mem_fixture.h"
#include "heap/heap_kernels.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using namespace talvex;

// Tests heaps of definition indices ordered by a key, largest on top, kept in the pair of maps
// Heap2Indx and Indx2Heap, with HeapSize parting the slots in use from the parked ones behind
// them. The fixture lays out keys, maps and flags. The tests then run an operation, read the
// arrays themselves, and also run the heap's consistency checks. KeyKind picks the key vector, and
// with it the family of routines under test. One test drives the kernel on plain arrays, and the
// last group damages a sound heap to see that the checks report it.
enum class KeyKind { kFill, kLevel, kGrowth };

// A layout from start() is in heap order only if the keys already are, because the maps begin as
// the identity. Otherwise build() has to run before expect_heap() or check() can hold.
class HeapFixture : public memtest::RootFixture {
 protected:
  // Definitions 1..n (storage given afresh) with the given keys (in all
  // three key vectors), identity maps and `size` slots on the heap; the
  // others are flagged removed, and the heap ones flagged in DefInCon.
  void start(const std::vector<double>& keys, int32_t size) {
    Talvex_Model_Info& t = tmi();
    const int32_t n = static_cast<int32_t>(keys.size());
    // A test may call start() more than once and with another n, so the vectors of the earlier
    // layout are released before new ones are allocated.
    deallocate_int(t, tpi::Heap2Indx, false);
    deallocate_int(t, tpi::Indx2Heap, false);
    deallocate_lint(t, tpi::Fill, false);
    deallocate_int(t, tpi::Level, false);
    deallocate_rvec(t, tpi::GrowthDef, false);
    deallocate_log(t, tpi::DefRemoved, false);
    deallocate_log(t, tpi::DefInCon, false);
    allocate_int(t, tpi::Heap2Indx, n);
    allocate_int(t, tpi::Indx2Heap, n);
    allocate_lint(t, tpi::Fill, n);
    allocate_int(t, tpi::Level, n);
    allocate_rvec(t, tpi::GrowthDef, n);
    allocate_log(t, tpi::DefRemoved, n);
    allocate_log(t, tpi::DefInCon, n);
    // An ASSERT in a helper returns from the helper only. It keeps the loop below from writing to
    // the vectors, but the calling test still goes on.
    ASSERT_EQ(t.StopLevel, 0);
    t.TPI->NumDef = n;
    t.TPI->HeapSize = size;
    for (int32_t k = 1; k <= n; ++k) {
      p().Heap2Indx(k) = p().Indx2Heap(k) = k;
      // Definitions count from 1 and the keys vector from 0, hence k - 1.
      set_key(k, keys[k - 1]);
      // With n = 5 and size = 4, definition 5 is flagged removed and outside the controls, while 1
      // to 4 carry the opposite flags.
      p().DefRemoved(k) = k > size;
      p().DefInCon(k) = k <= size;
    }
  }
  Talvex_Preproc_Info_F& p() { return *tmi().TPI_F; }
  int32_t heap_size() { return tmi().TPI->HeapSize; }
  // The casts drop any fraction, so the three vectors agree only for whole keys: 2.7 would be 2 in
  // Fill and Level but 2.7 in GrowthDef. The tests pass whole numbers.
  void set_key(int32_t i, double v) {
    p().Fill(i) = static_cast<int64_t>(v);
    p().Level(i) = static_cast<int32_t>(v);
    p().GrowthDef(i) = v;
  }
  // Reads all NumDef slots, not just the first HeapSize, so a comparison also fixes where the
  // parked indices end up.
  std::vector<int32_t> slots() {
    std::vector<int32_t> s;
    for (int32_t k = 1; k <= tmi().TPI->NumDef; ++k)
      s.push_back(p().Heap2Indx(k));
    return s;
  }
  // The maps are inverse and slots 1..HeapSize are in heap order (by the
  // test's own reading of the arrays, independent of the checks).
  void expect_heap(KeyKind kind) {
    // Going through all n slots shows more than the heap part would: if each slot is found again
    // through its index, no index sits in two slots, and the parked ones are covered too.
    const int32_t n = tmi().TPI->NumDef;
    for (int32_t s = 1; s <= n; ++s)
      ASSERT_EQ(p().Indx2Heap(p().Heap2Indx(s)), s) << "slot " << s;
    for (int32_t s = 2; s <= heap_size(); ++s) {
      // The parent of slot s is slot s / 2, rounded down, so slots 4 and 5 both answer to slot 2.
      // Equal keys pass, since ties are allowed between parent and child.
      const int32_t c = p().Heap2Indx(s), q = p().Heap2Indx(s / 2);
      switch (kind) {
        case KeyKind::kFill:
          ASSERT_GE(p().Fill(q), p().Fill(c)) << "slot " << s;
          break;
        case KeyKind::kLevel:
          ASSERT_GE(p().Level(q), p().Level(c)) << "slot " << s;
          break;
        case KeyKind::kGrowth:
          ASSERT_GE(p().GrowthDef(q), p().GrowthDef(c)) << "slot " << s;
          break;
      }
    }
  }
  // Sift-down of slots HeapSize div 2 .. 1, as every user builds the heap.
  void build(KeyKind kind) {
    // Slots above HeapSize / 2 have no child and need no sift. Going downwards means both subtrees
    // of a slot are heaps by the time it is sifted: with 7 slots the order is 3, 2, 1. A heap of 0
    // or 1 slots makes no call.
    for (int32_t s = heap_size() / 2; s >= 1; --s) {
      if (kind == KeyKind::kFill) heapladjust(tmi(), s);
      if (kind == KeyKind::kLevel) heapiadjust(tmi(), s);
      if (kind == KeyKind::kGrowth) heapradjust(tmi(), s);
    }
  }
  // The caller value is a plain number that the check prints in its report line, so a test can
  // pass any marker, such as its step count.
  void check(KeyKind kind, int32_t caller) {
    if (kind == KeyKind::kFill) heapltest(tmi(), caller);
    if (kind == KeyKind::kLevel) heapitest(tmi(), caller);
    if (kind == KeyKind::kGrowth) heaprtest(tmi(), caller);
  }
};

// ---- One operation from a given layout --------------------------------

enum class Op {
  kLAdjust,
  kLGrow,
  kLRemoveTop,
  kIAdjust,
  kIBalance,
  kIRemove,
  kRAdjust,
  kRBalance,
  kRAdd,
  kRRemove
};

// One operation on a layout with identity maps. Since slot k holds definition k at the start, arg
// means the same thing whether the routine takes a slot or a definition. It is unused for
// kLRemoveTop.
struct OpCase {
  const char* what;
  std::vector<double> keys;  // key of definition k at k-1; slot k holds k
  int32_t size;              // HeapSize before
  Op op;
  int32_t arg;                 // slot or definition
  std::vector<int32_t> slots;  // Heap2Indx after
  int32_t size_after;
};

class HeapOpTest : public HeapFixture,
                   public ::testing::WithParamInterface<OpCase> {};

TEST_P(HeapOpTest, LayoutAfterOneOperation) {
  const OpCase& c = GetParam();
  start(c.keys, c.size);
  Talvex_Model_Info& t = tmi();
  // The real-key operations leave this default alone; the others set the kind whose vector they
  // reorder, so that expect_heap() compares the right keys.
  KeyKind kind = KeyKind::kGrowth;
  switch (c.op) {
    case Op::kLAdjust:
      heapladjust(t, c.arg);
      kind = KeyKind::kFill;
      break;
    case Op::kLGrow:
      heaplgrow(t, c.arg);
      kind = KeyKind::kFill;
      break;
    case Op::kLRemoveTop:
      heaplremovetop(t);
      kind = KeyKind::kFill;
      break;
    case Op::kIAdjust:
      heapiadjust(t, c.arg);
      kind = KeyKind::kLevel;
      break;
    case Op::kIBalance:
      heapibalance(t, c.arg);
      kind = KeyKind::kLevel;
      break;
    case Op::kIRemove:
      heapiremove(t, c.arg);
      kind = KeyKind::kLevel;
      break;
    case Op::kRAdjust:
      heapradjust(t, c.arg);
      break;
    case Op::kRBalance:
      heaprbalance(t, c.arg);
      break;
    case Op::kRAdd:
      heapradd(t, c.arg);
      break;
    case Op::kRRemove:
      heaprremove(t, c.arg);
      break;
  }
  // The exact layout is compared as well as the heap order, because several layouts can be valid
  // heaps and the tie rules decide which one results.
  EXPECT_EQ(slots(), c.slots);
  EXPECT_EQ(heap_size(), c.size_after);
  expect_heap(kind);
}

// Take "remove top" with keys 9, 8, 7, 6, 5. Definitions 1 and 5 swap slots and the size drops to
// 4, giving 5, 2, 3, 4 and the parked 1. Key 5 then sinks below 8 and below 6, which leaves 2, 4,
// 3, 5, 1. An addition swaps the parked index into the first slot behind the heap and lets it
// climb from there.
INSTANTIATE_TEST_SUITE_P(
    Heaps, HeapOpTest,
    ::testing::Values(
        // A heap of one slot.
        OpCase{"one slot, sift-down", {4}, 1, Op::kLAdjust, 1, {1}, 1},
        OpCase{"one slot, sift-up", {4}, 1, Op::kLGrow, 1, {1}, 1},
        OpCase{"one slot, remove top", {4}, 1, Op::kLRemoveTop, 0, {1}, 0},
        // Equal children: the left one is taken.
        OpCase{"tie, left child, 8-byte",
               {1, 5, 5},
               3,
               Op::kLAdjust,
               1,
               {2, 1, 3},
               3},
        OpCase{"tie, left child, 4-byte",
               {1, 5, 5},
               3,
               Op::kIAdjust,
               1,
               {2, 1, 3},
               3},
        OpCase{"tie, left child, real",
               {1, 5, 5},
               3,
               Op::kRAdjust,
               1,
               {2, 1, 3},
               3},
        OpCase{"right child strictly larger",
               {1, 5, 6},
               3,
               Op::kLAdjust,
               1,
               {3, 2, 1},
               3},
        // A key equal to the larger child's moves down, all the way.
        OpCase{"equal key sifts down",
               {5, 5, 3, 5},
               4,
               Op::kLAdjust,
               1,
               {2, 4, 3, 1},
               4},
        OpCase{"equal key sifts down, real",
               {5, 5, 3, 5},
               4,
               Op::kRAdjust,
               1,
               {2, 4, 3, 1},
               4},
        OpCase{"balance: an equal child keeps it",
               {5, 5, 3},
               3,
               Op::kIBalance,
               1,
               {1, 2, 3},
               3},
        // A key equal to the parent's does not climb.
        OpCase{"equal key does not climb, 8-byte",
               {5, 5, 3},
               3,
               Op::kLGrow,
               2,
               {1, 2, 3},
               3},
        OpCase{"equal key does not climb, 4-byte",
               {5, 3, 5},
               3,
               Op::kIBalance,
               3,
               {1, 2, 3},
               3},
        OpCase{"equal key does not climb, real",
               {5, 3, 5},
               3,
               Op::kRBalance,
               3,
               {1, 2, 3},
               3},
        OpCase{"larger key climbs to the top",
               {5, 3, 4, 6},
               4,
               Op::kLGrow,
               4,
               {4, 1, 3, 2},
               4},
        OpCase{"balance climbs",
               {5, 3, 4, 6},
               4,
               Op::kRBalance,
               4,
               {4, 1, 3, 2},
               4},
        OpCase{"balance sinks a shrunk key",
               {1, 3, 4, 2, 0},
               5,
               Op::kIBalance,
               1,
               {3, 2, 1, 4, 5},
               5},
        // Only a left child on the heap: the parked slot behind it does
        // not take part.
        OpCase{"lone left child smaller, parked larger",
               {10, 3, 9, 2, 100},
               4,
               Op::kRBalance,
               2,
               {1, 2, 3, 4, 5},
               4},
        OpCase{"lone left child larger",
               {10, 3, 9, 4, 100},
               4,
               Op::kRBalance,
               2,
               {1, 4, 3, 2, 5},
               4},
        OpCase{"lone left child, 4-byte",
               {10, 3, 9, 4, 100},
               4,
               Op::kIBalance,
               2,
               {1, 4, 3, 2, 5},
               4},
        OpCase{"sift-down ignores the parked slot",
               {10, 3, 9, 2, 100},
               4,
               Op::kLAdjust,
               2,
               {1, 2, 3, 4, 5},
               4},
        // Removal.
        OpCase{"remove top",
               {9, 8, 7, 6, 5},
               5,
               Op::kLRemoveTop,
               0,
               {2, 4, 3, 5, 1},
               4},
        OpCase{"remove the last slot only shrinks",
               {9, 8, 7, 6},
               4,
               Op::kIRemove,
               4,
               {1, 2, 3, 4},
               3},
        OpCase{"remove the last slot only shrinks, real",
               {9, 8, 7, 6},
               4,
               Op::kRRemove,
               4,
               {1, 2, 3, 4},
               3},
        OpCase{"removed slot refilled, the new one climbs",
               {10, 5, 9, 4, 3, 8, 7},
               7,
               Op::kIRemove,
               4,
               {1, 7, 3, 2, 5, 6, 4},
               6},
        OpCase{"removed slot refilled, the new one sinks",
               {10, 5, 9, 4, 3, 8, 2},
               7,
               Op::kRRemove,
               3,
               {1, 2, 6, 4, 5, 7, 3},
               6},
        // Addition of a parked index.
        OpCase{"add climbs to the top",
               {9, 8, 7, 6, 20},
               3,
               Op::kRAdd,
               5,
               {5, 1, 3, 2, 4},
               4},
        OpCase{"add with an equal key stays",
               {9, 8, 7, 6, 8},
               3,
               Op::kRAdd,
               5,
               {1, 2, 3, 5, 4},
               4},
        // The do-nothing cases.
        OpCase{"remove top of an empty heap",
               {3, 2},
               0,
               Op::kLRemoveTop,
               0,
               {1, 2},
               0},
        OpCase{"4-byte removal of a parked index",
               {3, 2, 1},
               2,
               Op::kIRemove,
               3,
               {1, 2, 3},
               2},
        OpCase{"real removal of a parked index",
               {3, 2, 1},
               2,
               Op::kRRemove,
               3,
               {1, 2, 3},
               2}),
    [](const ::testing::TestParamInfo<OpCase>& info) {
      // Test names may hold only letters, digits and underscores, so the rest is dropped: "one
      // slot, sift-down" becomes "oneslotsiftdown". Descriptions must therefore still differ after
      // this. The cast is needed because isalnum is undefined for negative char values.
      std::string name;
      for (const char* c = info.param.what; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// ---- Random sequences -------------------------------------------------

// Keys from a small range (many ties); every step is followed by the
// test's own reading of the invariants and by the heap check of the key,
// and the top is compared with a plain list of the members.
class HeapSequenceTest : public HeapFixture,
                         public ::testing::WithParamInterface<KeyKind> {
 protected:
  // Reading GrowthDef serves all three kinds, since set_key() writes the same whole number to each
  // key vector.
  double key(int32_t i) { return p().GrowthDef(i); }
  double largest_member() {
    // The keys here are 0 to 5, so -1 lies below them all and is what an empty heap returns.
    double best = -1.0;
    for (int32_t i = 1; i <= tmi().TPI->NumDef; ++i)
      if (p().Indx2Heap(i) <= heap_size()) best = std::max(best, key(i));
    return best;
  }
  // Parked indices keep a valid slot behind HeapSize, so comparing the slot with the size is
  // enough to tell membership.
  bool on_heap(int32_t i) { return p().Indx2Heap(i) <= heap_size(); }
};

TEST_P(HeapSequenceTest, RandomOperationsKeepEveryRule) {
  const KeyKind kind = GetParam();
  // The seed is fixed for each kind, so a failing step comes back on the next run.
  std::mt19937 rng(4711 + static_cast<int>(kind));
  // The sizes cover a lone slot, a single left child, a full tree of three levels, and 64, where
  // the last slot is the only one on its level.
  for (int32_t n : {1, 2, 7, 64}) {
    std::vector<double> keys(n);
    for (double& k : keys) k = static_cast<double>(rng() % 6);
    start(keys, n);
    build(kind);
    expect_heap(kind);
    for (int step = 0; step < 400; ++step) {
      const int32_t i = 1 + static_cast<int32_t>(rng() % n);
      const int what = static_cast<int>(rng() % 4);
      // A step whose draw fits no branch, such as a key change for a parked index, alters nothing
      // but is still checked below.
      if (what == 0 && on_heap(i)) {
        // A key change, repaired by the routine of its kind.
        const double old_key = key(i);
        double v = static_cast<double>(rng() % 6);
        // The key is stored before the repair, because the routines compare the values in the key
        // vector. Fill needs a different routine for each direction, and an unchanged key needs
        // neither. heaplgrow takes the definition, while heapladjust takes its slot, hence the
        // lookup.
        if (kind == KeyKind::kFill) {
          set_key(i, v);
          if (v > old_key) heaplgrow(tmi(), i);
          if (v < old_key) heapladjust(tmi(), p().Indx2Heap(i));
        } else {
          set_key(i, v);
          // The balance routines move an index either up or down, so the direction of the change
          // need not be known here.
          if (kind == KeyKind::kLevel) heapibalance(tmi(), i);
          if (kind == KeyKind::kGrowth) heaprbalance(tmi(), i);
        }
      } else if (what == 1) {
        // Remove the top (possibly of an empty heap).
        const int32_t before = heap_size();
        // The top and the largest key are taken before the removal, as afterwards the old top is
        // parked and no longer counts as a member. The 0 for an empty heap is never used as an
        // index.
        const int32_t top = before >= 1 ? p().Heap2Indx(1) : 0;
        const double largest = largest_member();
        // heaplremovetop is called on an empty heap too, to show that it does nothing there. The
        // other two kinds remove a named index, and an empty heap has no top to name.
        if (kind == KeyKind::kFill) {
          heaplremovetop(tmi());
        } else if (before >= 1) {
          if (kind == KeyKind::kLevel) heapiremove(tmi(), top);
          if (kind == KeyKind::kGrowth) heaprremove(tmi(), top);
        }
        if (before >= 1) {
          ASSERT_EQ(key(top), largest);
          // The removed index trades places with the last one, so it ends in the old last slot:
          // from 5 slots it goes to slot 5 while HeapSize becomes 4.
          ASSERT_EQ(p().Indx2Heap(top), before);
          // The test keeps the flags in step with membership itself. The check at the end of the
          // step counts removed definitions on the heap, and for growth also those outside the
          // controls.
          p().DefRemoved(top) = 1;
          p().DefInCon(top) = 0;
        }
        ASSERT_EQ(heap_size(), std::max(before - 1, 0));
      } else if (what == 2 && kind != KeyKind::kFill) {
        // Remove any index, on the heap or parked.
        const bool was_on = on_heap(i);
        const int32_t before = heap_size();
        if (kind == KeyKind::kLevel) heapiremove(tmi(), i);
        if (kind == KeyKind::kGrowth) heaprremove(tmi(), i);
        ASSERT_FALSE(on_heap(i));
        // Removing a parked index must leave the size as it was; only a member shortens the heap
        // by one.
        ASSERT_EQ(heap_size(), was_on ? before - 1 : before);
        p().DefRemoved(i) = 1;
        p().DefInCon(i) = 0;
      } else if (what == 3 && kind == KeyKind::kGrowth && !on_heap(i)) {
        heapradd(tmi(), i);
        ASSERT_TRUE(on_heap(i));
        // Both flags are turned back before the check runs, or the definition just added would be
        // reported as removed and outside the controls.
        p().DefRemoved(i) = 0;
        p().DefInCon(i) = 1;
      } else if (what == 3 && heap_size() == 0) {
        // Refill an empty heap as the users build it.
        start(keys, n);
        // Only the Fill and Level kinds get here, since with an empty growth heap each index is
        // parked and the branch above adds it. The refill starts from the original keys, so
        // earlier key changes are dropped.
        build(kind);
      }
      expect_heap(kind);
      if (heap_size() >= 1) {
        // Compared by key and not by index, because with so many ties several members may share
        // the largest key.
        ASSERT_EQ(key(p().Heap2Indx(1)), largest_member());
      }
      check(kind, step);
      ASSERT_TRUE(no_syserr()) << "step " << step;
      forget_lines();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Heaps, HeapSequenceTest,
                         ::testing::Values(KeyKind::kFill, KeyKind::kLevel,
                                           KeyKind::kGrowth));

// ---- The kernel on plain arrays ---------------------------------------

// Removing the top until the heap is empty leaves the parked indices in
// the slots by key, largest last; equal keys keep no particular order.
TEST(HeapKernel, RemovingTheTopParksTheIndicesByKey) {
  // The keys 9 and 3 each appear twice, so the run also covers ties.
  const std::vector<int64_t> keys = {3, 9, 1, 9, 4, 0, 7, 3, 8, 2, 6};
  const int32_t n = static_cast<int32_t>(keys.size());
  std::vector<int32_t> h2i(n), i2h(n);
  // The arrays are indexed from 0, but the slots and indices stored in them count from 1, hence
  // the - 1 on each access here and below.
  for (int32_t k = 1; k <= n; ++k) h2i[k - 1] = i2h[k - 1] = k;
  int32_t size = n;
  // The heap refers to the size through a pointer, so each removal lowers the local variable and
  // the loop below comes to an end.
  const IndexedHeap<int64_t> h{h2i.data(), i2h.data(), &size, keys.data(), n};
  for (int32_t s = n / 2; s >= 1; --s) heap_sift_down(h, s);
  while (size > 0) heap_remove_top(h);
  // One removal too many: on an empty heap it must leave the size at 0 and the maps intact.
  heap_remove_top(h);
  EXPECT_EQ(size, 0);
  std::vector<int64_t> parked;
  for (int32_t s = 1; s <= n; ++s) {
    EXPECT_EQ(i2h[h2i[s - 1] - 1], s);
    // Each removal parks the current largest in the last slot still in use. The two 9s land in
    // slots 11 and 10, the 8 in slot 9, and so on down to the 0 in slot 1, so reading the slots
    // upwards gives ascending keys.
    parked.push_back(keys[h2i[s - 1] - 1]);
  }
  std::vector<int64_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  // Comparing keys and not indices leaves the order of equal keys open.
  EXPECT_EQ(parked, sorted);
}

// ---- The checks -------------------------------------------------------

TEST_F(HeapFixture, SoundHeapPassesEveryCheckWithTheCallerLine) {
  // Descending keys are in heap order under the identity maps, so no build is needed. Size 4 of 5
  // leaves one parked definition, which the checks must accept.
  start({6, 5, 4, 3, 2}, 4);
  heapltest(tmi(), 17);
  heapitest(tmi(), 18);
  heaprtest(tmi(), 19);
  EXPECT_TRUE(no_syserr());
  // The caller number passed above has to appear in the report, next to the heap size and the
  // number of definitions.
  EXPECT_TRUE(has_line(
      "HeapLTest called from      17: HeapSize=         4 NumDef=         5"));
  EXPECT_TRUE(has_line(
      "HeapRTest called from      19: HeapSize=         4 NumDef=         5"));
}

// The kind selects the damage done to a sound heap. The counts stand in report order: map, order,
// removed, outside the controls. They are not read for the size fault, which has a message of its
// own.
struct Fault {
  const char* what;
  int kind;  // 0 map, 1 order, 2 removed on heap, 3 not in controls, 4 size
  int errors[4];  // the counts the report gives
};

class HeapCheckFaultTest : public HeapFixture,
                           public ::testing::WithParamInterface<Fault> {};

// Runs one fault through each check that knows the rule, expecting that check's own error number
// and report.
TEST_P(HeapCheckFaultTest, EveryCheckEndsTheRun) {
  const Fault& f = GetParam();
  const struct {
    void (*check)(Talvex_Model_Info&, int32_t);
    const char* name;
    int number;
  } checks[] = {{heapltest, "HeapLTest", 98121},
                {heapitest, "HeapITest", 98122},
                {heaprtest, "HeapRTest", 98123}};
  for (const auto& c : checks) {
    if (f.kind == 3 && c.number != 98123) continue;  // a growth-only rule
    SCOPED_TRACE(c.name);
    // The check of the previous round has left its error behind. Clearing it lets start() pass its
    // StopLevel test and makes sure the number found below comes from this round.
    tmi().StopLevel = 0;
    tmi().Syserr = 0;
    forget_lines();
    // A fresh layout also undoes the fault planted in the previous round, so the faults do not add
    // up.
    start({6, 5, 4, 3, 2}, 4);
    switch (f.kind) {
      case 0:
        // Slot 2 now names definition 3, whose own entry still says slot 3, so the round trip
        // fails for slot 2 alone. The order stays sound, as key 4 lies between the parent's 6 and
        // the 3 in slot 4. That gives 1 map error and 0 order errors.
        p().Heap2Indx(2) = 3;
        break;  // slot 3 holds 3 as well
      case 1:
        // Slot 4 hangs below slot 2 with key 5, so 8 breaks one pair. It has no children, and the
        // top is not its direct parent, so the count is 1.
        set_key(4, 8);
        break;  // child above its parent
      case 2:
        // DefInCon stays set for this definition, so only the removed count rises.
        p().DefRemoved(3) = 1;
        break;  // removed, still on
      case 3:
        p().DefInCon(2) = 0;
        break;  // not in a control
      case 4:
        // One more than the 5 definitions, so the maps have no entry for the last slot.
        tmi().TPI->HeapSize = 6;
        break;  // beyond NumDef
    }
    c.check(tmi(), 5);
    EXPECT_TRUE(syserr(c.number));
    // The size fault is expected to give this message, and the counts are not looked at.
    if (f.kind == 4) {
      EXPECT_TRUE(
          has_line(std::string(c.name) + ": HeapSize is outside 0..NumDef."));
      continue;
    }
    char line[2][200];
    std::snprintf(line[0], sizeof line[0],
                  "%s:%10d map errors and%10d order errors.", c.name,
                  f.errors[0], f.errors[1]);
    // The outside count is expected only from the growth check; the other two must print 0 there.
    std::snprintf(line[1], sizeof line[1],
                  "%s:%10d removed definitions and%10d definitions outside "
                  "the controls on the heap.",
                  c.name, f.errors[2], c.number == 98123 ? f.errors[3] : 0);
    EXPECT_TRUE(has_line(line[0])) << line[0];
    EXPECT_TRUE(has_line(line[1])) << line[1];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Heaps, HeapCheckFaultTest,
    ::testing::Values(Fault{"BrokenMap", 0, {1, 0, 0, 0}},
                      Fault{"Order", 1, {0, 1, 0, 0}},
                      Fault{"RemovedOnHeap", 2, {0, 0, 1, 0}},
                      Fault{"OutsideControls", 3, {0, 0, 0, 1}},
                      Fault{"SizeBeyondNumDef", 4, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<Fault>& info) {
      return std::string(info.param.what);
    });

}  // namespace
