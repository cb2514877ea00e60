// Memory manager: fills, clears and copies of named vectors and arrays.
#include <algorithm>
#include <cstdint>

#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/memory_internal.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

using namespace memdetail;

namespace {

// A free-format documentation line, then fatal internal error `number`.
void fatal_line(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items,
                int number) {
  // The text goes out before the error number. Callers return right after this call, so they do
  // not go on to use a null base or a bad length if tvsyse comes back.
  free_work(tmi, items);
  doc(tmi);
  tvsyse(tmi, number, true);
}

// A free-format documentation line.
void line(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_work(tmi, items);
  doc(tmi);
}

// Bounds are 1-based and inclusive: from = 3 and to = 5 write base[2] to base[4]. from > to writes
// nothing, which covers empty arrays. Callers must check the bounds against the storage first.
template <class T>
void fill(T* base, int64_t from, int64_t to, T value) {
  if (from <= to) std::fill(base + (from - 1), base + to, value);
}

// Clear the n positions of `part` listed in ind; all of it when the list is
// long, which costs more than clearing everything.
template <class T>
void clear_listed(const View<T>& part, const IView& ind, int32_t n) {
  if (part.n < 1 || n < 1) return;
  // The shortcut also zeroes positions that are not in ind, so the unlisted elements must be zero
  // already or no longer needed. With part.n = 100 a list of 20 is followed, while one of 21
  // clears all 100. Below 5 elements the limit is 0, so the whole part is cleared.
  if (n > part.n / 5) {
    fill(part.base, 1, part.n, T{});
    return;
  }
  // Listed positions must lie in 1..part.n, as the loop does not test them. Duplicates do no harm.
  for (int32_t i = 1; i <= n; ++i) part(ind(i)) = T{};
}

// lead + name + " is not associated." as a documentation line, then fatal
// internal error `number`.
void not_associated(Talvex_Model_Info& tmi, std::string_view lead,
                    std::string_view name, int number) {
  FmtText text;
  text.text(lead).text(name).text(" is not associated.");
  text.put_work(tmi);
  doc(tmi);
  tvsyse(tmi, number, true);
}

}  // namespace

// ---- fills

void define_int(Talvex_Model_Info& tmi, IView& view, int32_t value) {
  // An allocated array of length 0 has a non-null base, so it passes this test and nothing is
  // filled; thread_arrays_allocate relies on that for n = 0.
  if (view.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Define_Int: Vector is not associated."},
               1822);
    return;
  }
  fill(view.base, 1, view.n, value);
}

void define_lint(Talvex_Model_Info& tmi, I8View& view, int64_t value) {
  if (view.base == nullptr) {
    tvsyse(tmi, 1822, true);
    return;
  }
  fill(view.base, 1, view.n, value);
}

void define_log(Talvex_Model_Info& tmi, LogView& view, int32_t value) {
  if (view.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Define_Log: Vector is not associated."},
               1822);
    return;
  }
  fill(view.base, 1, view.n, value);
}

// The loop is bounded by view.n alone, so a view without storage must have length 0. Elements must
// be below 2,147,483,647, the value the TESTNA fill gives new integers, since adding 1 to it
// overflows.
void incr_int(Talvex_Model_Info&, IView& view) {
  for (int32_t i = 1; i <= view.n; ++i) view(i) += 1;
}

void decr_int(Talvex_Model_Info&, IView& view) {
  for (int32_t i = 1; i <= view.n; ++i) view(i) -= 1;
}

void ident_int(Talvex_Model_Info& tmi, IView& view) {
  if (view.base == nullptr) {
    fatal_line(tmi, {" ** Fatal Error ** Ident_Int: Vector is not associated."},
               1823);
    return;
  }
  // Element i gets its own 1-based position: n = 4 gives 1, 2, 3, 4.
  for (int32_t i = 1; i <= view.n; ++i) view(i) = i;
}

// ---- clears

void clear_rvec(Talvex_Model_Info& tmi, Rvec& v) {
  if (v.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_Rvec: Vector ", c_f_string(v.Name),
                " is not associated."},
               1821);
    return;
  }
  fill(v.Data, 1, v.Length, 0.0);
}

void clear_ivec(Talvex_Model_Info& tmi, Ivec& v) {
  if (v.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_IVec: Vector ", c_f_string(v.Name),
                " is not associated."},
               1821);
    return;
  }
  fill(v.Data, 1, v.Length, 0);
}

void clear_int(Talvex_Model_Info& tmi, IView& view) {
  if (view.base == nullptr) {
    fatal_line(tmi, {" ** Fatal Error ** Clear_Int: Vector is not associated."},
               1822);
    return;
  }
  fill(view.base, 1, view.n, 0);
}

void clear_lint(Talvex_Model_Info& tmi, I8View& view) {
  if (view.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_LInt: Vector is not associated."},
               1822);
    return;
  }
  // The zero must be 64-bit, because fill deduces T from both the pointer and the value, and a
  // plain 0 would make them disagree.
  fill(view.base, 1, view.n, int64_t{0});
}

// n is held against TotalLength, not Length: a vector with Length 10 and TotalLength 50 accepts n
// = 30. With TotalLength 0, n = 5 is an error.
void clears_rvec(Talvex_Model_Info& tmi, Rvec& v, int32_t n) {
  if (v.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** ClearS_Rvec: Vector ", c_f_string(v.Name),
                " is not associated."},
               1834);
    return;
  }
  // The size test comes before the empty test here.
  if (n > v.TotalLength) {
    line(tmi, {" ** Fatal Error ** ClearS_Rvec: Length and size info are "
               "inconsistent."});
    fatal_line(tmi, {"    Size(vec)=", v.TotalLength, " Length=", n}, 1835);
    return;
  }
  if (v.TotalLength < 1 || n < 1) return;
  fill(v.Data, 1, n, 0.0);
}

void clears_int(Talvex_Model_Info& tmi, IView& view, int32_t n) {
  if (view.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** ClearS_Int: Vector is not associated."},
               1837);
    return;
  }
  // An empty array returns before the size test, so view.n = 0 with n = 5 passes silently, unlike
  // in clears_rvec.
  if (view.n < 1 || n < 1) return;
  if (n > view.n) {
    line(tmi, {" ** Fatal Error ** ClearS_Int: Length and size info are "
               "inconsistent."});
    fatal_line(tmi, {"    Size(vec)=", view.n, " Length=", n}, 1836);
    return;
  }
  fill(view.base, 1, n, 0);
}

// Neither base nor n is tested: the caller must pass an allocated array and n no larger than
// view.n. A zero or negative n does nothing.
void clear_linti(Talvex_Model_Info&, I8View& view, int32_t n) {
  for (int32_t i = 1; i <= n; ++i) view(i) = 0;
}

namespace {

// clearp of a named vector; `tag` is "ClearP_Rvec" or "ClearP_IVec".
template <class T>
void clearp_vec(Talvex_Model_Info& tmi, NamedVector<T>& v, int32_t from,
                int32_t to, const char* tag, int number) {
  const std::string_view name = c_f_string(v.Name);
  if (v.Data == nullptr) {
    fatal_line(
        tmi,
        {" ** Fatal Error ** ", tag, ": Vector", name, " is not associated."},
        1824);
    return;
  }
  // from = to + 1 denotes an empty part, so 6..5 returns quietly. The sum is done in 64 bits
  // because to + 1 would overflow at the largest 32-bit value. An empty vector returns here
  // whatever the bounds are.
  if (v.Length < 1 ||
      static_cast<int64_t>(from) == static_cast<int64_t>(to) + 1)
    return;
  // For Length = 10 the part 8..10 is cleared, while 8..12 and 8..5 are errors. The lower end is
  // not tested, so from must be at least 1.
  if (v.Length < std::max(from, to) ||
      static_cast<int64_t>(from) > static_cast<int64_t>(to) + 1) {
    line(tmi, {" ** Fatal Error ** ", tag, ": ", name,
               " Length and part info are inconsistent."});
    fatal_line(tmi,
               {"    Vec%Length=", v.Length, " Ifr=", from, " and Ito=", to},
               number);
    return;
  }
  fill(v.Data, from, to, T{});
}

}  // namespace

// An inconsistent part has its own number in each routine: 18251 here, 18252 in clearp_ivec and
// 18253 in clearp_int. A missing vector gives 1824 in all three.
void clearp_rvec(Talvex_Model_Info& tmi, Rvec& v, int32_t from, int32_t to) {
  clearp_vec(tmi, v, from, to, "ClearP_Rvec", 18251);
}

void clearp_ivec(Talvex_Model_Info& tmi, Ivec& v, int32_t from, int32_t to) {
  clearp_vec(tmi, v, from, to, "ClearP_IVec", 18252);
}

void clearp_int(Talvex_Model_Info& tmi, IView& view, int32_t from, int32_t to) {
  if (view.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** ClearP_Int: Vector is not associated."},
               1824);
    return;
  }
  // Same order of tests as in clearp_vec, with view.n as the length.
  if (view.n < 1 || static_cast<int64_t>(from) == static_cast<int64_t>(to) + 1)
    return;
  if (view.n < std::max(from, to) ||
      static_cast<int64_t>(from) > static_cast<int64_t>(to) + 1) {
    line(tmi, {" ** Fatal Error ** ClearP_Int: Length and part info are "
               "inconsistent."});
    fatal_line(tmi, {"    Size(vec)=", view.n, " Ifr=", from, " and Ito=", to},
               18253);
    return;
  }
  fill(view.base, from, to, 0);
}

void clear_rvec_ind(Talvex_Model_Info& tmi, Rvec& v, const IView& ind,
                    int32_t n) {
  if (v.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_Rvec_Ind: Vector ",
                c_f_string(v.Name), " is not associated."},
               1821);
    return;
  }
  if (ind.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_Rvec_Ind: Indirect Vector is not "
                "associated."},
               1821);
    return;
  }
  // The view is cut to Length, so a long list clears Length elements, listed or not, and leaves
  // any beyond that alone.
  clear_listed(RView{v.Data, v.Length}, ind, n);
}

void clear_log_ind(Talvex_Model_Info& tmi, LogView& view, const IView& ind,
                   int32_t n) {
  if (view.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_Log_Ind: Vector is not associated."},
               1827);
    return;
  }
  if (ind.base == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** Clear_Log_Ind: Indirect Vector is not "
                "associated."},
               1827);
    return;
  }
  clear_listed(view, ind, n);
}

// A bare view carries no name, so the caller supplies one for the message. n is not compared with
// view.n and must not exceed it.
void clear_rvecf(Talvex_Model_Info& tmi, RView& view, std::string_view name,
                 int32_t n) {
  if (view.base == nullptr) {
    not_associated(tmi, " ** Fatal Error **  Clear_RvecF: Vector ", name, 1821);
    return;
  }
  for (int32_t i = 1; i <= n; ++i) view(i) = 0.0;
}

// A reversed part such as 8..5 does nothing here, where clearp_rvec reports it. The caller must
// keep from >= 1 and to <= view.n.
void clearp_rvecf(Talvex_Model_Info& tmi, RView& view, std::string_view name,
                  int32_t from, int32_t to) {
  if (view.base == nullptr) {
    not_associated(tmi, " ** Fatal Error **  ClearP_RvecF: Vector ", name,
                   1824);
    return;
  }
  for (int32_t i = from; i <= to; ++i) view(i) = 0.0;
}

// ---- copies

void cp_rvec(Talvex_Model_Info& tmi, const Rvec& from, Rvec& to) {
  if (from.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** CP_Rvec: First vector ",
                c_f_string(from.Name), " is not associated."},
               1801);
    return;
  }
  if (to.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** CP_Rvec: Second vector ",
                c_f_string(to.Name), " is not associated."},
               1802);
    return;
  }
  // The vectors must agree in Length; TotalLength plays no part. cps_rvec copies a leading part
  // between vectors of different lengths.
  if (from.Length != to.Length) {
    fatal_line(
        tmi,
        {" ** Fatal Error ** CP_Rvec: the two vectors ", c_f_string(from.Name),
         " and ", c_f_string(to.Name), " do not have the same size."},
        1803);
    return;
  }
  // std::copy requires that the destination does not start inside the source range, so the two
  // vectors need separate storage.
  if (from.Length > 0) std::copy(from.Data, from.Data + from.Length, to.Data);
}

// Elements of `to` after the first n stay unchanged. With lengths 10 and 8, n = 8 is accepted and
// n = 9 is an error.
void cps_rvec(Talvex_Model_Info& tmi, const Rvec& from, Rvec& to, int32_t n) {
  if (from.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** CPS_Rvec: First vector",
                c_f_string(from.Name), " is not associated."},
               1861);
    return;
  }
  if (to.Data == nullptr) {
    fatal_line(tmi,
               {" ** Fatal Error ** CPS_Rvec: Second vector",
                c_f_string(to.Name), " is not associated."},
               1862);
    return;
  }
  if (n > from.Length || n > to.Length) {
    line(tmi, {" ** Fatal Error ** CPS_Rvec: Length info inconsistent with "
               "lengths of vectors."});
    fatal_line(tmi,
               {"    ", c_f_string(from.Name), "%Length=", from.Length, " and ",
                c_f_string(to.Name), "%Length=", to.Length,
                " and argument Length=", n},
               1854);
    return;
  }
  // A negative n passes the length test above and is stopped here, as it would give std::copy a
  // reversed range.
  if (n > 0) std::copy(from.Data, from.Data + n, to.Data);
}

namespace {

// cp_int and cp_log; `tag` is "CP_Int" or "CP_Log".
void cp_array(Talvex_Model_Info& tmi, const IView& from, IView& to,
              const char* tag, bool size_line) {
  if (from.base == nullptr) {
    fatal_line(
        tmi, {" ** Fatal Error ** ", tag, ": First vector is not associated."},
        1811);
    return;
  }
  if (to.base == nullptr) {
    fatal_line(
        tmi, {" ** Fatal Error ** ", tag, ": Second vector is not associated."},
        1812);
    return;
  }
  if (from.n != to.n) {
    // Both branches raise 1813 once. With size_line the lengths follow on a second line, so the
    // first goes out through line(), which raises no error itself.
    if (size_line) {
      line(tmi, {" ** Fatal Error ** ", tag,
                 ": Two vectors do not have the same size."});
      fatal_line(tmi, {" Size(VecF)=", from.n, " and Size(VecT)=", to.n}, 1813);
    } else {
      fatal_line(tmi,
                 {" ** Fatal Error ** ", tag,
                  ": Two vectors do not have the same size."},
                 1813);
    }
    return;
  }
  if (from.n > 0) std::copy(from.base, from.base + from.n, to.base);
}

}  // namespace

void cp_int(Talvex_Model_Info& tmi, const IView& from, IView& to) {
  cp_array(tmi, from, to, "CP_Int", true);
}

// Logicals are held as 4-byte integers, so the integer copy serves them too; false leaves out the
// line with the two sizes.
void cp_log(Talvex_Model_Info& tmi, const LogView& from, LogView& to) {
  cp_array(tmi, from, to, "CP_Log", false);
}

}  // namespace talvex
