// The model records: member tables, constructors, destructors, the cross
// defaults set at creation of the root record, and their address dumps.
#include "utilities/records.h"

#include <iterator>
#include <new>
#include <string_view>

#include "options/option_table.h"
#include "utilities/dumps.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// ---- member tables, generated from records_*.def

#define TV_STR2(x) #x
// The extra level lets the argument expand before # is applied: TV_STR(TV_PREFIX) gives "TUM",
// while TV_STR2(TV_PREFIX) would give the text "TV_PREFIX".
#define TV_STR(x) TV_STR2(x)
// Adjacent literals join into one name: under the prefix TUM a member n becomes "TUM%n", and its
// view below becomes "TUM_F%n".
#define TV_NAME(n) TV_STR(TV_PREFIX) "%" #n
#define TV_VIEW_NAME(n) TV_STR(TV_PREFIX) "_F%" #n
#define TV_INFO(kind, n) .info = {MemberKind::kind, TV_NAME(n), TV_VIEW_NAME(n)}
// The kind word of a .def entry is pasted onto TV_REF_, so an entry of a new kind fails to compile
// until a row macro for it exists.
#define TV_M(kind, name) TV_REF_##kind(name)
// Entries written with TV_S expand to nothing. They take no row, so positions in a table count the
// TV_M entries alone.
#define TV_S(type, name)
// TV_R and TV_F are looked up when a row is expanded, so one set of row macros serves all seven
// records. Each row names only the member pointers of its kind; the others keep their defaults and
// must not be followed.
#define TV_REF_RVEC(n) {TV_INFO(kReal, n), .rvec = &TV_R::n, .rview = &TV_F::n},
#define TV_REF_IVEC(n) \
  {TV_INFO(kIntVec, n), .ivec = &TV_R::n, .iview = &TV_F::n},
#define TV_REF_INT(n) {TV_INFO(kInt, n), .iadr = &TV_R::n, .iview = &TV_F::n},
// 8-byte integers need a pointer pair of their own, ladr and lview, because their element type
// differs from that of the 4-byte kinds.
#define TV_REF_LINT(n) {TV_INFO(kLInt, n), .ladr = &TV_R::n, .lview = &TV_F::n},
// Logical arrays use the same two pointers as 4-byte integer arrays; only the kind in the row
// tells them apart.
#define TV_REF_LOG(n) {TV_INFO(kLog, n), .iadr = &TV_R::n, .iview = &TV_F::n},

// The three names must be defined before the .def is included and removed after it, as the next
// record defines them anew.
#define TV_PREFIX TUM
#define TV_R Talvex_User_Model
#define TV_F Talvex_User_Model_F
// The order of the .def entries becomes the row order, and that row number is the index a member
// handle carries.
constexpr MemberRef<TV_R, TV_F> kTumRefs[] = {
#include "utilities/records_tum.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#define TV_PREFIX TIM
#define TV_R Talvex_Internal_Model
#define TV_F Talvex_Internal_Model_F
constexpr MemberRef<TV_R, TV_F> kTimRefs[] = {
#include "utilities/records_tim.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#define TV_PREFIX TPI
#define TV_R Talvex_Preproc_Info
#define TV_F Talvex_Preproc_Info_F
constexpr MemberRef<TV_R, TV_F> kTpiRefs[] = {
#include "utilities/records_tpi.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#define TV_PREFIX LUF
#define TV_R Talvex_LUFactor
#define TV_F Talvex_LUFactor_F
constexpr MemberRef<TV_R, TV_F> kLufRefs[] = {
#include "utilities/records_luf.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#define TV_PREFIX IIN
#define TV_R Talvex_Internal_Inversion
#define TV_F Talvex_Internal_Invers_F
constexpr MemberRef<TV_R, TV_F> kIinRefs[] = {
#include "utilities/records_iin.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#define TV_PREFIX TDP
#define TV_R Talvex_DefPost_Data
#define TV_F Talvex_DefPost_Data_F
constexpr MemberRef<TV_R, TV_F> kTdpRefs[] = {
#include "utilities/records_tdp.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#define TV_PREFIX BND
#define TV_R Talvex_Bending_Info
#define TV_F Talvex_Bending_Info_F
constexpr MemberRef<TV_R, TV_F> kBndRefs[] = {
#include "utilities/records_bnd.def"
};
#undef TV_PREFIX
#undef TV_R
#undef TV_F

#undef TV_M
#undef TV_S
#undef TV_REF_RVEC
#undef TV_REF_IVEC
#undef TV_REF_INT
#undef TV_REF_LINT
#undef TV_REF_LOG
#undef TV_INFO
#undef TV_VIEW_NAME
#undef TV_NAME
#undef TV_STR
#undef TV_STR2

// Every name fits a vector header (19 characters) and occurs once.
template <class R, class F, size_t N>
constexpr bool names_valid(const MemberRef<R, F> (&refs)[N]) {
  // Each pair is compared once, a row against the rows before it. Only the record names are
  // tested, not the view names.
  for (size_t i = 0; i < N; ++i) {
    const std::string_view a = refs[i].info.name;
    // One of the kVecNameSize characters is kept back for the terminator.
    if (a.size() > kVecNameSize - 1) return false;
    for (size_t j = 0; j < i; ++j)
      if (a == std::string_view(refs[j].info.name)) return false;
  }
  return true;
}

// The counts are written out, so adding or removing a TV_M entry stops the build until the number
// here is changed as well.
static_assert(std::size(kTumRefs) == 62 && names_valid(kTumRefs));
static_assert(std::size(kTimRefs) == 110 && names_valid(kTimRefs));
static_assert(std::size(kTpiRefs) == 165 && names_valid(kTpiRefs));
static_assert(std::size(kLufRefs) == 13 && names_valid(kLufRefs));
static_assert(std::size(kIinRefs) == 35 && names_valid(kIinRefs));
static_assert(std::size(kTdpRefs) == 45 && names_valid(kTdpRefs));
static_assert(std::size(kBndRefs) == 7 && names_valid(kBndRefs));

// The handles count the members as the tables do.
static_assert(std::size(kTumRefs) == static_cast<size_t>(TumPlace::kCount));
// Only counts are compared here. The places must also follow the order of the table, because a
// handle's index selects the row directly.
static_assert(std::size(kTimRefs) == static_cast<size_t>(TimPlace::kCount));
static_assert(std::size(kTpiRefs) == static_cast<size_t>(TpiPlace::kCount));
static_assert(std::size(kLufRefs) == static_cast<size_t>(LufPlace::kCount));
static_assert(std::size(kIinRefs) == static_cast<size_t>(IinPlace::kCount));
static_assert(std::size(kTdpRefs) == static_cast<size_t>(TdpPlace::kCount));
static_assert(std::size(kBndRefs) == static_cast<size_t>(BndPlace::kCount));

// N is deduced from the array, so the stored count cannot differ from the real number of rows. The
// handle and companion are pointers to members of the root record, which lets one constant table
// serve every root.
template <class R, class F, size_t N>
constexpr RecordTable<R, F> table(const MemberRef<R, F> (&refs)[N],
                                  R* Talvex_Model_Info::*handle,
                                  F* Talvex_Model_Info::*companion,
                                  const char* type_name,
                                  const char* companion_name,
                                  bool ivec_view_first) {
  return {refs,      static_cast<int>(N), handle,         companion,
          type_name, companion_name,      ivec_view_first};
}

// The final argument is ivec_view_first: it moves the integer-vector views ahead of the 8-byte
// arrays in the companion dump. TUM and TIM set it, the other five records do not.
constexpr auto kTum =
    table(kTumRefs, &Talvex_Model_Info::TUM, &Talvex_Model_Info::TUM_F,
          "TALVEX_User_Model", "TALVEX_User_Model_F", true);
constexpr auto kTim =
    table(kTimRefs, &Talvex_Model_Info::TIM, &Talvex_Model_Info::TIM_F,
          "TALVEX_Internal_Model", "TALVEX_Internal_Model_F", true);
constexpr auto kTpi =
    table(kTpiRefs, &Talvex_Model_Info::TPI, &Talvex_Model_Info::TPI_F,
          "TALVEX_Preproc_Info", "TALVEX_Preproc_Info_F", false);
constexpr auto kLuf =
    table(kLufRefs, &Talvex_Model_Info::LUF, &Talvex_Model_Info::LUF_F,
          "TALVEX_LUFactor", "TALVEX_LUFactor_F", false);
constexpr auto kIin =
    table(kIinRefs, &Talvex_Model_Info::IIN, &Talvex_Model_Info::IIN_F,
          "TALVEX_Internal_Inversion", "TALVEX_Internal_Invers_F", false);
constexpr auto kTdp =
    table(kTdpRefs, &Talvex_Model_Info::TDP, &Talvex_Model_Info::TDP_F,
          "TALVEX_DefPost_Data", "TALVEX_DefPost_Data_F", false);
constexpr auto kBnd =
    table(kBndRefs, &Talvex_Model_Info::BND, &Talvex_Model_Info::BND_F,
          "TALVEX_Bending_Info", "TALVEX_Bending_Info_F", false);

// ---- generic constructors and destructors

// A record or companion from the system, or null (the test hook counts it).
template <class T>
T* new_record(Talvex_Model_Info& tmi) {
  // A refused request and a failed allocation look the same to the caller: both give null, which
  // the create functions turn into status 5020.
  if (!storage_request_allowed(tmi)) return nullptr;
  return new (std::nothrow) T();
}

template <class R, class F>
void create_record(Talvex_Model_Info& tmi, const RecordTable<R, F>& t,
                   R*& handle, int& status) {
  // The old value of the handle is overwritten and not freed, so it must not own a record on
  // entry.
  handle = new_record<R>(tmi);
  if (handle == nullptr) {
    status = 5020;
    return;
  }
  for (int i = 0; i < t.count; ++i) {
    const MemberRef<R, F>& m = t.members[i];
    // Only the two vector kinds have a header to name. The plain arrays stay as the record's
    // construction left them, and no member gets storage here.
    if (m.info.kind == MemberKind::kReal) {
      initialize_rvec(handle->*m.rvec, m.info.name);
    } else if (m.info.kind == MemberKind::kIntVec) {
      initialize_ivec(handle->*m.ivec, m.info.name);
    }
  }
  status = 0;
}

template <class F>
void create_companion(Talvex_Model_Info& tmi, F*& handle, int& status) {
  // A companion needs no loop over its members, since its views carry no name to set; their names
  // stay in the table.
  handle = new_record<F>(tmi);
  status = handle == nullptr ? 5020 : 0;
}

template <class R, class F>
void destroy_record(Talvex_Model_Info& tmi, const RecordTable<R, F>& t,
                    RecordId id) {
  // A reference, so that the reset at the end reaches the field in the root record and not a copy.
  R*& handle = tmi.*t.handle;
  if (handle == nullptr) return;
  // Storage is only ever given through the companion's views: without a
  // companion no member has storage.
  if (tmi.*t.companion != nullptr) {
    // The members go before the record itself because their handles are resolved through both the
    // record and its companion. If the companion has been deleted first, this loop is skipped and
    // the storage is not released.
    for (int i = 0; i < t.count; ++i) {
      // The place counts from 0, as in the handles, and not from 1 as in record_member.
      const auto place = static_cast<int16_t>(i);
      switch (t.members[i].info.kind) {
        case MemberKind::kReal:
          deallocate_rvec(tmi, RvecMember{id, place}, false);
          break;
        case MemberKind::kIntVec:
          deallocate_ivec(tmi, IvecMember{id, place}, false);
          break;
        case MemberKind::kInt:
          deallocate_int(tmi, IntMember{id, place}, false);
          break;
        case MemberKind::kLInt:
          deallocate_lint(tmi, LIntMember{id, place}, false);
          break;
        case MemberKind::kLog:
          deallocate_log(tmi, LogMember{id, place}, false);
          break;
      }
    }
  }
  delete handle;
  // With the handle null, a repeated call ends at the check near the top.
  handle = nullptr;
}

template <class R, class F>
void destroy_companion(Talvex_Model_Info& tmi, const RecordTable<R, F>& t) {
  F*& handle = tmi.*t.companion;
  // Deleting null does nothing, so this also works after a creation that stopped halfway. It
  // removes the views only, not the storage they refer to.
  delete handle;
  handle = nullptr;
}

// ---- generic address dumps

void dump_heading(Talvex_Model_Info& tmi, const char* type_name) {
  FmtText line;
  line.text("Vectors in ").text(type_name).text(" ");
  line.put_work(tmi);
  // Type 2 puts a blank line before the title, and type 4 below puts one on each side of the
  // column heads, so a heading takes five lines in all.
  tv2doc(tmi, 2);
  fmt_work(tmi, "('NAME            Address  Length in elements  Type')", {});
  tv2doc(tmi, 4);
}

// A record dump lists its members either as address lines or, for the
// members with storage, as their values.
enum class DumpMode { kAddress, kValue };

// One vector of a record: its address line, or its values when it has
// storage.
template <class V, class Address, class Values>
void vector_line(Talvex_Model_Info& tmi, const V& v, DumpMode mode,
                 Address address, Values values) {
  // No test for storage is made in address mode because the pa_ functions leave out such members
  // themselves.
  if (mode == DumpMode::kAddress) {
    address(tmi, v);
  } else if (v.Storage != nullptr) {
    values(tmi, v);
  }
}

template <class R, class F>
void print_record(Talvex_Model_Info& tmi, const RecordTable<R, F>& t,
                  DumpMode mode) {
  const R* r = tmi.*t.handle;
  // A record that does not exist is passed over without a heading, so dumps can run on a root that
  // is only partly built.
  if (r == nullptr) return;
  dump_heading(tmi, t.type_name);
  for (int i = 0; i < t.count; ++i) {
    const MemberRef<R, F>& m = t.members[i];
    // The plain array kinds match neither test: a record holds just their pointers, while their
    // lengths stand in the companion's views and are printed by print_companion.
    if (m.info.kind == MemberKind::kReal)
      vector_line(tmi, r->*m.rvec, mode, pa_rvec, pv_rvec);
    if (m.info.kind == MemberKind::kIntVec)
      vector_line(tmi, r->*m.ivec, mode, pa_ivec, pv_ivec);
  }
}

// The companion's order: the Ivec view first where the record says so,
// then the vector views (the 8-byte integer arrays stand among them), then
// the 4-byte integer arrays, then the logical arrays; real views are not
// listed.
template <class R, class F>
int companion_group(const RecordTable<R, F>& t, MemberKind kind) {
  // For TUM and TIM the groups are 0 for integer vectors, 1 for 8-byte arrays, 2 for 4-byte arrays
  // and 3 for logicals. For the other records integer vectors and 8-byte arrays share group 1 and
  // appear in table order.
  switch (kind) {
    case MemberKind::kIntVec:
      return t.ivec_view_first ? 0 : 1;
    // Real vectors get a group only so that each kind has one; print_companion writes nothing for
    // them.
    case MemberKind::kReal:
    case MemberKind::kLInt:
      return 1;
    case MemberKind::kInt:
      return 2;
    case MemberKind::kLog:
      break;
  }
  return 3;
}

// One companion array: its address line, or its values when allocated.
template <class V, class Address, class Values>
void array_line(Talvex_Model_Info& tmi, const V& v, const char* name,
                DumpMode mode, Address address, Values values) {
  // As in vector_line, address mode relies on the called function to drop an empty entry, here
  // through the null base test of address_line.
  if (mode == DumpMode::kAddress) {
    address(tmi, v, name);
  } else if (v.associated()) {
    values(tmi, v, name);
  }
}

template <class R, class F>
void print_companion(Talvex_Model_Info& tmi, const RecordTable<R, F>& t,
                     DumpMode mode) {
  const F* f = tmi.*t.companion;
  if (f == nullptr) return;
  dump_heading(tmi, t.companion_name);
  // Four passes over the table take the place of a sort and keep the table order within a group. A
  // table of 165 rows is therefore scanned 660 times, which is of no weight in a dump.
  for (int group = 0; group < 4; ++group) {
    for (int i = 0; i < t.count; ++i) {
      const MemberRef<R, F>& m = t.members[i];
      if (companion_group(t, m.info.kind) != group) continue;
      // The record's name would not do here, since the view name carries the "_F" that marks the
      // line as the companion's.
      const char* name = m.info.view_name;
      switch (m.info.kind) {
        case MemberKind::kReal:
          break;
        case MemberKind::kIntVec:
        case MemberKind::kInt:
          array_line(tmi, f->*m.iview, name, mode, pa_int, pv_inti);
          break;
        case MemberKind::kLInt:
          array_line(tmi, f->*m.lview, name, mode, pa_lint, pv_linti);
          break;
        case MemberKind::kLog:
          // The logical view is reached through iview, the same field as for integers; the kind
          // alone selects the logical printing routines.
          array_line(tmi, f->*m.iview, name, mode, pa_log, pv_logi);
          break;
      }
    }
  }
}

int64_t address_of(const void* p) {
  // The step through uintptr_t is needed because a pointer cannot be converted to a signed integer
  // of another type by static_cast.
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

// One address line; nothing for a member without storage.
void address_line(Talvex_Model_Info& tmi, const void* base, int32_t length,
                  std::string_view name, const char* kind_word) {
  if (base == nullptr) return;
  // A base with no elements still gets a line. Its fixed text is 33 characters wide, as are I11,
  // I15 and 7x together, so the 0 ends in the length column and the kind word starts where it does
  // on other lines.
  if (length < 1) {
    FmtText line;
    line.a(name, 14).text("    **NoAddress**        0       ").text(kind_word);
    line.put_work(tmi);
  } else {
    fmt_work(tmi, "(A14,I11,I15,7x,A)",
             {name, address_of(base), length, kind_word});
  }
  tv2doc(tmi, 1);
}

}  // namespace

// ---- member lists

namespace {

// f applied to the member table of record `id`.
template <class Fn>
decltype(auto) with_table(RecordId id, Fn f) {
  // The seven tables have different types, so f is compiled once for each and must return the same
  // type every time; a table cannot be chosen at run time and handed back instead.
  switch (id) {
    case RecordId::kTUM:
      return f(kTum);
    case RecordId::kTIM:
      return f(kTim);
    case RecordId::kTPI:
      return f(kTpi);
    case RecordId::kLUF:
      return f(kLuf);
    case RecordId::kIIN:
      return f(kIin);
    case RecordId::kTDP:
      return f(kTdp);
    case RecordId::kBND:
      // BND leaves the switch for the final return, which gives the function a return on every
      // path. An id outside the enumeration would end there too.
      break;
  }
  return f(kBnd);
}

}  // namespace

int record_member_count(RecordId id) {
  return with_table(id, [](const auto& t) { return t.count; });
}

const MemberInfo& record_member(RecordId id, int i) {
  // The spelled-out return type matters: without it the lambda would return a copy, and the caller
  // would receive a reference to a dead temporary. The tables themselves are static, so the
  // reference stays good.
  return with_table(id, [i](const auto& t) -> const MemberInfo& {
    // Callers count from 1, so i must lie in 1..record_member_count(id); no check is made.
    return t.members[i - 1].info;
  });
}

const MemberInfo& member_info(RecordId id, int16_t index) {
  // Handles count from 0: index 0 asks for member 1, which is row 0 again.
  return record_member(id, index + 1);
}

namespace {

// The storage word and view of handle m, picked from its table entry.
template <class S, class V, MemberKind K, class Pick>
MemberSlot<S, V> slot_of(Talvex_Model_Info& tmi, Member<K> m, Pick pick) {
  return with_table(m.record, [&](const auto& t) -> MemberSlot<S, V> {
    // The index must name a row of the handle's own kind. The kind is not compared here, and a row
    // of another kind has other pointers set.
    const auto& ref = t.members[m.index];
    // Both objects are dereferenced without a test, so a slot may be asked for only while the
    // record and its companion exist.
    auto& r = *(tmi.*t.handle);
    auto& f = *(tmi.*t.companion);
    return pick(ref, r, f);
  });
}

}  // namespace

// The slot holds addresses inside the record and the companion, so a caller can change storage and
// view together. It must not be kept after either of them is deleted.
MemberSlot<Rvec, RView> member_slot(Talvex_Model_Info& tmi, RvecMember m) {
  return slot_of<Rvec, RView>(tmi, m, [](const auto& ref, auto& r, auto& f) {
    return MemberSlot<Rvec, RView>{&(r.*ref.rvec), &(f.*ref.rview),
                                   ref.info.name};
  });
}

MemberSlot<Ivec, IView> member_slot(Talvex_Model_Info& tmi, IvecMember m) {
  return slot_of<Ivec, IView>(tmi, m, [](const auto& ref, auto& r, auto& f) {
    return MemberSlot<Ivec, IView>{&(r.*ref.ivec), &(f.*ref.iview),
                                   ref.info.name};
  });
}

// For a plain array the storage word is the bare pointer in the record; its length is known only
// to the view.
MemberSlot<int32_t*, IView> member_slot(Talvex_Model_Info& tmi, IntMember m) {
  return slot_of<int32_t*, IView>(
      tmi, m, [](const auto& ref, auto& r, auto& f) {
        return MemberSlot<int32_t*, IView>{&(r.*ref.iadr), &(f.*ref.iview),
                                           ref.info.name};
      });
}

MemberSlot<int64_t*, I8View> member_slot(Talvex_Model_Info& tmi, LIntMember m) {
  return slot_of<int64_t*, I8View>(
      tmi, m, [](const auto& ref, auto& r, auto& f) {
        // The one overload that goes through ladr and lview.
        return MemberSlot<int64_t*, I8View>{&(r.*ref.ladr), &(f.*ref.lview),
                                            ref.info.name};
      });
}

MemberSlot<int32_t*, LogView> member_slot(Talvex_Model_Info& tmi, LogMember m) {
  return slot_of<int32_t*, LogView>(
      tmi, m, [](const auto& ref, auto& r, auto& f) {
        // Same fields as for IntMember; the separate handle type picks the overload and with it
        // the view type.
        return MemberSlot<int32_t*, LogView>{&(r.*ref.iadr), &(f.*ref.iview),
                                             ref.info.name};
      });
}

// ---- constructors

void tum_allocate(Talvex_Model_Info& tmi, Talvex_User_Model*& h, int& status) {
  // All seven record constructors share this pattern: status becomes 0 or 5020, and on failure h
  // is null. Unlike the destructors, they write to the handle passed in.
  create_record(tmi, kTum, h, status);
}
void tim_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Model*& h,
                  int& status) {
  create_record(tmi, kTim, h, status);
}
void tpi_allocate(Talvex_Model_Info& tmi, Talvex_Preproc_Info*& h,
                  int& status) {
  create_record(tmi, kTpi, h, status);
}
void luf_allocate(Talvex_Model_Info& tmi, Talvex_LUFactor*& h, int& status) {
  create_record(tmi, kLuf, h, status);
}
void iin_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Inversion*& h,
                  int& status) {
  create_record(tmi, kIin, h, status);
}
void tdp_allocate(Talvex_Model_Info& tmi, Talvex_DefPost_Data*& h,
                  int& status) {
  create_record(tmi, kTdp, h, status);
}
void bnd_allocate(Talvex_Model_Info& tmi, Talvex_Bending_Info*& h,
                  int& status) {
  create_record(tmi, kBnd, h, status);
}
void tum_f_allocate(Talvex_Model_Info& tmi, Talvex_User_Model_F*& h,
                    int& status) {
  // The companion constructors report status in the same way, and the new views have no storage
  // behind them yet.
  create_companion(tmi, h, status);
}
void tim_f_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Model_F*& h,
                    int& status) {
  create_companion(tmi, h, status);
}
void luf_f_allocate(Talvex_Model_Info& tmi, Talvex_LUFactor_F*& h,
                    int& status) {
  create_companion(tmi, h, status);
}
void iin_f_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Invers_F*& h,
                    int& status) {
  create_companion(tmi, h, status);
}
void tpi_f_allocate(Talvex_Model_Info& tmi, Talvex_Preproc_Info_F*& h,
                    int& status) {
  create_companion(tmi, h, status);
}
void tdp_f_allocate(Talvex_Model_Info& tmi, Talvex_DefPost_Data_F*& h,
                    int& status) {
  create_companion(tmi, h, status);
}
void bnd_f_allocate(Talvex_Model_Info& tmi, Talvex_Bending_Info_F*& h,
                    int& status) {
  create_companion(tmi, h, status);
}

// ---- destructors

void tum_deallocate(Talvex_Model_Info& tmi, int&) {
  // The int argument has no name and is never written, here and in the six destructors that
  // follow, so a caller cannot read a result from it.
  destroy_record(tmi, kTum, RecordId::kTUM);
}
void tim_deallocate(Talvex_Model_Info& tmi, int&) {
  destroy_record(tmi, kTim, RecordId::kTIM);
}
void tpi_deallocate(Talvex_Model_Info& tmi, int&) {
  destroy_record(tmi, kTpi, RecordId::kTPI);
}
void luf_deallocate(Talvex_Model_Info& tmi, int&) {
  destroy_record(tmi, kLuf, RecordId::kLUF);
}
void iin_deallocate(Talvex_Model_Info& tmi, int&) {
  destroy_record(tmi, kIin, RecordId::kIIN);
}
void tdp_deallocate(Talvex_Model_Info& tmi, int&) {
  destroy_record(tmi, kTdp, RecordId::kTDP);
}
void bnd_deallocate(Talvex_Model_Info& tmi, int&) {
  destroy_record(tmi, kBnd, RecordId::kBND);
}

void tmi_create_records(Talvex_Model_Info& tmi, int& status) {
  status = 0;
  // TCI has neither a member table nor a companion, so it is requested directly and given its one
  // starting value here.
  tmi.TCI = new_record<Talvex_Compiler_Info>(tmi);
  if (tmi.TCI == nullptr) {
    status = 5020;
    return;
  }
  tmi.TCI->NumEntries = 0;
  // Each step returns at the first failure and leaves what was built before it in place. There are
  // 15 requests, TCI, seven records and seven companions: if the ninth gets nothing, all records
  // exist but TUM_F is null and status is 5020.
  tum_allocate(tmi, tmi.TUM, status);
  if (status != 0) return;
  tim_allocate(tmi, tmi.TIM, status);
  if (status != 0) return;
  tpi_allocate(tmi, tmi.TPI, status);
  if (status != 0) return;
  luf_allocate(tmi, tmi.LUF, status);
  if (status != 0) return;
  iin_allocate(tmi, tmi.IIN, status);
  if (status != 0) return;
  tdp_allocate(tmi, tmi.TDP, status);
  if (status != 0) return;
  bnd_allocate(tmi, tmi.BND, status);
  if (status != 0) return;
  // From here on the companions follow; their order differs from that of the records, which
  // matters only for which request a failure hits.
  tum_f_allocate(tmi, tmi.TUM_F, status);
  if (status != 0) return;
  tim_f_allocate(tmi, tmi.TIM_F, status);
  if (status != 0) return;
  luf_f_allocate(tmi, tmi.LUF_F, status);
  if (status != 0) return;
  iin_f_allocate(tmi, tmi.IIN_F, status);
  if (status != 0) return;
  tpi_f_allocate(tmi, tmi.TPI_F, status);
  if (status != 0) return;
  tdp_f_allocate(tmi, tmi.TDP_F, status);
  if (status != 0) return;
  bnd_f_allocate(tmi, tmi.BND_F, status);
  if (status != 0) return;

  // Cross defaults, set once every record exists.
  tmi.TUM->HesType = 1;
  tmi.TUM->ModSta = 13;
  tmi.TUM->SolSta = 13;
  tmi.TIM->Model_Type = 4;  // Undefined
  tmi.TIM->MaxJacLastEval = 1.0;
  tmi.TIM->MaxJacLastScaling = 1.0;
  // The three marks are consecutive, so MarkLarge and MarkBad cannot be mistaken for any value up
  // to MarkMax.
  tmi.IIN->MarkMax = 99;
  tmi.IIN->MarkLarge = 100;
  tmi.IIN->MarkBad = 101;
}

void tmi_free_companions(Talvex_Model_Info& tmi) {
  // Call this after the record destructors, which need the companions to release member storage.
  // Neither the records nor TCI are touched.
  destroy_companion(tmi, kTum);
  destroy_companion(tmi, kTim);
  destroy_companion(tmi, kLuf);
  destroy_companion(tmi, kIin);
  destroy_companion(tmi, kTpi);
  destroy_companion(tmi, kTdp);
  destroy_companion(tmi, kBnd);
}

void dp_clear(Talvex_Model_Info& tmi) {
  // A missing record is accepted. Only the two fields below return to 0; the vectors of the record
  // keep their storage and contents.
  if (tmi.TDP == nullptr) return;
  tmi.TDP->DPRCurrent = 0;
  tmi.TDP->DPCCurrent = 0;
}

// ---- address dumps

void pa_rvec(Talvex_Model_Info& tmi, const Rvec& v) {
  // Storage decides whether a vector is listed, while Data is the address shown; address_line
  // drops the vector as well if Data is null.
  if (v.Storage == nullptr) return;
  address_line(tmi, v.Data, v.TotalLength, c_f_string(v.Name), "Real");
}
void pa_ivec(Talvex_Model_Info& tmi, const Ivec& v) {
  if (v.Storage == nullptr) return;
  address_line(tmi, v.Data, v.TotalLength, c_f_string(v.Name), "Integer");
}
void pa_int(Talvex_Model_Info& tmi, const IView& view, const char* name) {
  // A view does not hold its own name, hence the extra argument. A null base prints nothing, and a
  // length below 1 prints the line without an address.
  address_line(tmi, view.base, view.n, name, "Integer");
}
void pa_lint(Talvex_Model_Info& tmi, const I8View& view, const char* name) {
  // The type word is what separates 8-byte integers from 4-byte ones in the listing.
  address_line(tmi, view.base, view.n, name, "Integer(TV_L)");
}
void pa_log(Talvex_Model_Info& tmi, const LogView& view, const char* name) {
  address_line(tmi, view.base, view.n, name, "Logical");
}

void tum_printadr(Talvex_Model_Info& tmi) {
  // The record dumps cover the vector members only; use the companion dumps further down to see
  // the plain arrays.
  print_record(tmi, kTum, DumpMode::kAddress);
}
void tim_printadr(Talvex_Model_Info& tmi) {
  print_record(tmi, kTim, DumpMode::kAddress);
}
void tpi_printadr(Talvex_Model_Info& tmi) {
  print_record(tmi, kTpi, DumpMode::kAddress);
}
void luf_printadr(Talvex_Model_Info& tmi) {
  print_record(tmi, kLuf, DumpMode::kAddress);
}
void iin_printadr(Talvex_Model_Info& tmi) {
  print_record(tmi, kIin, DumpMode::kAddress);
}
void tdp_printadr(Talvex_Model_Info& tmi) {
  print_record(tmi, kTdp, DumpMode::kAddress);
}
void bnd_printadr(Talvex_Model_Info& tmi) {
  print_record(tmi, kBnd, DumpMode::kAddress);
}
void tum_f_printadr(Talvex_Model_Info& tmi) {
  // Lists integer-vector views and plain arrays, grouped by kind. Real vectors appear only in the
  // record dump.
  print_companion(tmi, kTum, DumpMode::kAddress);
}
void tim_f_printadr(Talvex_Model_Info& tmi) {
  print_companion(tmi, kTim, DumpMode::kAddress);
}
void tpi_f_printadr(Talvex_Model_Info& tmi) {
  print_companion(tmi, kTpi, DumpMode::kAddress);
}
void luf_f_printadr(Talvex_Model_Info& tmi) {
  print_companion(tmi, kLuf, DumpMode::kAddress);
}
void iin_f_printadr(Talvex_Model_Info& tmi) {
  print_companion(tmi, kIin, DumpMode::kAddress);
}
void tdp_f_printadr(Talvex_Model_Info& tmi) {
  print_companion(tmi, kTdp, DumpMode::kAddress);
}
void bnd_f_printadr(Talvex_Model_Info& tmi) {
  print_companion(tmi, kBnd, DumpMode::kAddress);
}

void tum_printval(Talvex_Model_Info& tmi) {
  // Vectors without storage are left out, but the heading is written even when none has any.
  print_record(tmi, kTum, DumpMode::kValue);
}
void tim_printval(Talvex_Model_Info& tmi) {
  print_record(tmi, kTim, DumpMode::kValue);
}
void tpi_printval(Talvex_Model_Info& tmi) {
  print_record(tmi, kTpi, DumpMode::kValue);
}
void luf_printval(Talvex_Model_Info& tmi) {
  print_record(tmi, kLuf, DumpMode::kValue);
}
void iin_printval(Talvex_Model_Info& tmi) {
  print_record(tmi, kIin, DumpMode::kValue);
}
void tdp_printval(Talvex_Model_Info& tmi) {
  print_record(tmi, kTdp, DumpMode::kValue);
}
void bnd_printval(Talvex_Model_Info& tmi) {
  print_record(tmi, kBnd, DumpMode::kValue);
}
void tum_f_printval(Talvex_Model_Info& tmi) {
  // Whether an array is printed depends on associated() here, not on the null base test used for
  // addresses.
  print_companion(tmi, kTum, DumpMode::kValue);
}
void tim_f_printval(Talvex_Model_Info& tmi) {
  print_companion(tmi, kTim, DumpMode::kValue);
}
void tpi_f_printval(Talvex_Model_Info& tmi) {
  print_companion(tmi, kTpi, DumpMode::kValue);
}
void luf_f_printval(Talvex_Model_Info& tmi) {
  print_companion(tmi, kLuf, DumpMode::kValue);
}
void iin_f_printval(Talvex_Model_Info& tmi) {
  print_companion(tmi, kIin, DumpMode::kValue);
}
void tdp_f_printval(Talvex_Model_Info& tmi) {
  print_companion(tmi, kTdp, DumpMode::kValue);
}
void bnd_f_printval(Talvex_Model_Info& tmi) {
  print_companion(tmi, kBnd, DumpMode::kValue);
}

void memorydump(Talvex_Model_Info& tmi, int level) {
  memstat(tmi);
  tum_printadr(tmi);
  tpi_printadr(tmi);
  tim_printadr(tmi);
  luf_printadr(tmi);
  iin_printadr(tmi);
  bnd_printadr(tmi);
  // Level 1 and below stop after the addresses; a higher level adds the values. TDP and the
  // companions are not part of this dump and have their own print functions.
  if (level <= 1) return;
  fmt_work(tmi, "('Content of the Vectors:')", {});
  tv2doc(tmi, 4);
  // The records come in the same order as in the address part, so both parts can be read side by
  // side.
  tum_printval(tmi);
  tpi_printval(tmi);
  tim_printval(tmi);
  luf_printval(tmi);
  iin_printval(tmi);
  bnd_printval(tmi);
}

}  // namespace talvex
