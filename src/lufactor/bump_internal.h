// Helpers shared by the files of the bump services: the internal-error
// exit, the clamping of Markowitz counts, element moves and the two factor
// files seen alike (RowFile, ColFile).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "lufactor/bump_state.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex::bumpdetail {


// A fatal internal error of the factorization.
inline void fail(Talvex_Model_Info& tmi, int number) {
  tvsyse(tmi, number, true);
}

// A Markowitz count or bound computed in 64 bits: counts from MarkLarge up
// share one list, so they are kept at MarkLarge (and never reach the marker
// of a column without an eligible element).
inline int32_t clamp_key(const Talvex_Model_Info& tmi, int64_t v) {
  return static_cast<int32_t>(
      std::min<int64_t>(v, static_cast<int64_t>(tmi.IIN->MarkLarge)));
}

// (a - 1)(b - 1)-style products in 64 bits, clamped as above.
inline int32_t mark_product(const Talvex_Model_Info& tmi, int64_t a,
                            int64_t b) {
  return clamp_key(tmi, a * b);
}

// Capacity of the active files: positions below the U rows and inside the
// column file.
inline int32_t active_capacity(const Talvex_Model_Info& tmi) {
  return std::min(tmi.LUF->U_elefirst - 1, tmi.LUF->ColASpace);
}

// Indr and Indc must be clean after a block pivot (checked with
// Dump_Pivot): each non-zero entry is a line led by `who`, and any is
// internal error `number`.
inline void check_indices_clean(Talvex_Model_Info& tmi, const char* who,
                                int number) {
  const Talvex_Internal_Invers_F& ii = *tmi.IIN_F;
  bool clean = true;
  for (int32_t i = 1; i <= tmi.TIM->NumRow; ++i) {
    if (ii.Indr(i) != 0) {
      doc_free(tmi, {who, "IIN_F%Indr(", i, ")=", ii.Indr(i)});
      clean = false;
    }
    if (ii.Indc(i) != 0) {
      doc_free(tmi, {who, "IIN_F%Indc(", i, ")=", ii.Indc(i)});
      clean = false;
    }
  }
  if (!clean) fail(tmi, number);
}

// The row file and the column file as the routines that treat rows and
// columns alike see them: start, length, pending elements, the file order
// and its ends, the used length, the element index, the cross pointers to
// the other file and the compression counts. The column file also moves
// the element values, keeps its pending elements in the semi-dense phase
// and ends each compressed column on a multiple of 8.
struct ColFile;

struct RowFile {
  using Other = ColFile;
  static constexpr bool kValues = false;
  static IView& start(const Talvex_Model_Info& t) { return t.LUF_F->Rstr; }
  static IView& len(const Talvex_Model_Info& t) { return t.LUF_F->Rlen; }
  static IView& index(const Talvex_Model_Info& t) { return t.LUF_F->Ic; }
  static IView& pending(const Talvex_Model_Info& t) { return t.IIN_F->Mrex; }
  static IView& next(const Talvex_Model_Info& t) { return t.IIN_F->Rpnx; }
  static IView& prev(const Talvex_Model_Info& t) { return t.IIN_F->Rppr; }
  static IView& to_other(const Talvex_Model_Info& t) { return t.IIN_F->R2cp; }
  static IView& from_other(const Talvex_Model_Info& t) { return t.IIN_F->C2rp; }
  static int32_t& first(const Talvex_Model_Info& t) { return t.IIN->Rpfrst; }
  static int32_t& last(const Talvex_Model_Info& t) { return t.IIN->Rplast; }
  static int32_t& used(const Talvex_Model_Info& t) {
    return t.LUF->RowFileUsed;
  }
  static int32_t span(const Talvex_Model_Info& t, const BumpState& bs,
                      int32_t i) {
    return len(t)(i) + (bs.Semi_Dense ? 0 : pending(t)(i));
  }
  static int32_t round_end(int32_t c) { return c; }
  static int32_t& comp_count(BumpState& bs) { return bs.Num_Comp_Rows; }
  static int64_t& comp_elements(BumpState& bs) { return bs.Ele_Comp_Rows; }
};

struct ColFile {
  using Other = RowFile;
  static constexpr bool kValues = true;
  static IView& start(const Talvex_Model_Info& t) { return t.LUF_F->Cstr; }
  static IView& len(const Talvex_Model_Info& t) { return t.LUF_F->Clen; }
  static IView& index(const Talvex_Model_Info& t) { return t.LUF_F->Ir; }
  static IView& pending(const Talvex_Model_Info& t) { return t.IIN_F->Mcex; }
  static IView& next(const Talvex_Model_Info& t) { return t.IIN_F->Cpnx; }
  static IView& prev(const Talvex_Model_Info& t) { return t.IIN_F->Cppr; }
  static IView& to_other(const Talvex_Model_Info& t) { return t.IIN_F->C2rp; }
  static IView& from_other(const Talvex_Model_Info& t) { return t.IIN_F->R2cp; }
  static int32_t& first(const Talvex_Model_Info& t) { return t.IIN->CPfrst; }
  static int32_t& last(const Talvex_Model_Info& t) { return t.IIN->CPlast; }
  static int32_t& used(const Talvex_Model_Info& t) {
    return t.LUF->ColFileUsed;
  }
  static int32_t span(const Talvex_Model_Info& t, const BumpState&, int32_t j) {
    return len(t)(j) + pending(t)(j);
  }
  static int32_t round_end(int32_t c) {
    return static_cast<int32_t>((static_cast<int64_t>(c) + 7) / 8 * 8);
  }
  static int32_t& comp_count(BumpState& bs) { return bs.Num_Comp_Cols; }
  static int64_t& comp_elements(BumpState& bs) { return bs.Ele_Comp_Cols; }
};

// Move one element of a file from position a to b (index, value in the
// column file, and cross pointers).
template <class File>
inline void move_ele(Talvex_Model_Info& tmi, int32_t a, int32_t b) {
  IView& index = File::index(tmi);
  IView& to_other = File::to_other(tmi);
  index(b) = index(a);
  if constexpr (File::kValues) {
    RView& amat = tmi.TIM_F->AUrmat;
    amat(b) = amat(a);
  }
  to_other(b) = to_other(a);
  File::from_other(tmi)(to_other(b)) = b;
}

// A file's lines on raw pointers, for loops that remove many elements
// while nothing grows the files (the views would be read again after
// every store).
template <class File>
struct RawLines {
  explicit RawLines(const Talvex_Model_Info& t)
      : len(File::len(t).base - 1),
        start(File::start(t).base - 1),
        pending(File::pending(t).base - 1),
        index(File::index(t).base - 1),
        to_other(File::to_other(t).base - 1),
        from_other(File::from_other(t).base - 1),
        values(t.TIM_F->AUrmat.base - 1) {}

  // Element from position a to b, its cross pointer rewritten.
  void move(int32_t a, int32_t b) const {
    index[b] = index[a];
    if constexpr (File::kValues) values[b] = values[a];
    const int32_t h = to_other[a];
    to_other[b] = h;
    from_other[h] = b;
  }
  // Remove the element at position p from line x: the line's last element
  // fills its slot and, outside the semi-dense phase, the last pending one
  // the slot that frees.
  void remove(int32_t x, int32_t p, bool semi) const {
    const int32_t n = len[x] - 1;
    len[x] = n;
    const int32_t g = start[x] + n;
    if (p != g) move(g, p);
    const int32_t m = pending[x];
    if (!semi && m >= 1) move(g + m, g);
  }

  int32_t* len;
  const int32_t* start;
  const int32_t* pending;
  int32_t* index;
  int32_t* to_other;
  int32_t* from_other;
  double* values;
};

}  // namespace talvex::bumpdetail
