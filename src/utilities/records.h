// The seven model records and their companions, generated from one member
// table per record (records_*.def): the record holds the named vectors, the
// address words of the plain arrays and the scalars; the companion holds the
// 1-based view of every member, through which algorithms index it:
// tmi.TUM_F->Xmin(j), tmi.TIM_F->Basc(j); lengths from the record.
#pragma once

#include <cstdint>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Callback uses counted in the user model (CbCalls, CbTime).
enum CbStat : int {
  kStatFDEvalFnc,
  kStatFDEvalDrv,
  kStat2DDir,
  kStat2DDirLagr,
  kStat2DLagrVal,
  kStatIntvalFnc,
  kStatIntvalDrv,
  kNumCbStats
};

// ---- the records: members and scalars in declared order
#define TV_M(kind, name) TV_REC_##kind(name)
#define TV_S(type, name) type name{};
#define TV_REC_RVEC(name) Rvec name;
#define TV_REC_IVEC(name) Ivec name;
#define TV_REC_INT(name) int32_t* name = nullptr;
#define TV_REC_LINT(name) int64_t* name = nullptr;
#define TV_REC_LOG(name) int32_t* name = nullptr;

struct Talvex_User_Model {
#include "utilities/records_tum.def"
};
struct Talvex_Internal_Model {
#include "utilities/records_tim.def"
};
struct Talvex_Preproc_Info {
#include "utilities/records_tpi.def"
};
struct Talvex_LUFactor {
#include "utilities/records_luf.def"
};
struct Talvex_Internal_Inversion {
#include "utilities/records_iin.def"
};
struct Talvex_DefPost_Data {
#include "utilities/records_tdp.def"
};
struct Talvex_Bending_Info {
#include "utilities/records_bnd.def"
};

#undef TV_M
#undef TV_S
#undef TV_REC_RVEC
#undef TV_REC_IVEC
#undef TV_REC_INT
#undef TV_REC_LINT
#undef TV_REC_LOG

// ---- the companions: one view per member, in declared order
#define TV_M(kind, name) TV_VIEW_##kind(name)
#define TV_S(type, name)
#define TV_VIEW_RVEC(name) RView name;
#define TV_VIEW_IVEC(name) IView name;
#define TV_VIEW_INT(name) IView name;
#define TV_VIEW_LINT(name) I8View name;
#define TV_VIEW_LOG(name) LogView name;

struct Talvex_User_Model_F {
#include "utilities/records_tum.def"
};
struct Talvex_Internal_Model_F {
#include "utilities/records_tim.def"
};
struct Talvex_Preproc_Info_F {
#include "utilities/records_tpi.def"
};
struct Talvex_LUFactor_F {
#include "utilities/records_luf.def"
};
struct Talvex_Internal_Invers_F {
#include "utilities/records_iin.def"
};
struct Talvex_DefPost_Data_F {
#include "utilities/records_tdp.def"
};
struct Talvex_Bending_Info_F {
#include "utilities/records_bnd.def"
};

#undef TV_M
#undef TV_S
#undef TV_VIEW_RVEC
#undef TV_VIEW_IVEC
#undef TV_VIEW_INT
#undef TV_VIEW_LINT
#undef TV_VIEW_LOG

// ---- member tables

enum class MemberKind : int8_t { kReal, kIntVec, kInt, kLInt, kLog };

// Name and kind of one member: "TUM%Xmin" and its companion form "TUM_F%Xmin".
struct MemberInfo {
  MemberKind kind;
  const char* name;
  const char* view_name;
};

// One member with its place in the record (R) and in the companion (F).
template <class R, class F>
struct MemberRef {
  MemberInfo info;
  Rvec R::*rvec = nullptr;      // kReal
  Ivec R::*ivec = nullptr;      // kIntVec
  int32_t* R::*iadr = nullptr;  // kInt, kLog
  int64_t* R::*ladr = nullptr;  // kLInt
  RView F::*rview = nullptr;    // kReal
  IView F::*iview = nullptr;    // kIntVec, kInt, kLog
  I8View F::*lview = nullptr;   // kLInt
};

// A record's table: its members in declared order, its handles in the root
// record and the headings of its dumps.
template <class R, class F>
struct RecordTable {
  const MemberRef<R, F>* members;
  int count;
  R* Talvex_Model_Info::*handle;
  F* Talvex_Model_Info::*companion;
  const char* type_name;       // "TALVEX_User_Model"
  const char* companion_name;  // "TALVEX_User_Model_F"
  bool ivec_view_first;        // the companion lists the Ivec view first
};

enum class RecordId : int { kTUM, kTIM, kTPI, kLUF, kIIN, kTDP, kBND };
inline constexpr int kNumRecords = 7;

// ---- member handles: one per member, generated from the tables
//
// A handle names a member once: the record, the place in its table and,
// through its type, its kind. The memory manager finds the storage word in
// the record, the view in the companion and the qualified name ("TUM%Xmin")
// from it, so a call cannot pair the storage of one member with the view or
// name of another: allocate_int(tmi, tum::Stlr, m). The handles live in one
// namespace per record (tum, tim, tpi, luf, iin, tdp, bnd).

template <MemberKind K>
struct Member {
  RecordId record;
  int16_t index;  // 0-based place among the record's members
};

using RvecMember = Member<MemberKind::kReal>;
using IvecMember = Member<MemberKind::kIntVec>;
using IntMember = Member<MemberKind::kInt>;
using LIntMember = Member<MemberKind::kLInt>;
using LogMember = Member<MemberKind::kLog>;

#define TV_KIND_RVEC MemberKind::kReal
#define TV_KIND_IVEC MemberKind::kIntVec
#define TV_KIND_INT MemberKind::kInt
#define TV_KIND_LINT MemberKind::kLInt
#define TV_KIND_LOG MemberKind::kLog
#define TV_S(type, name)

// Places of the members in each record's table.
#define TV_M(kind, name) name,
enum class TumPlace : int16_t {
#include "utilities/records_tum.def"
  kCount
};
enum class TimPlace : int16_t {
#include "utilities/records_tim.def"
  kCount
};
enum class TpiPlace : int16_t {
#include "utilities/records_tpi.def"
  kCount
};
enum class LufPlace : int16_t {
#include "utilities/records_luf.def"
  kCount
};
enum class IinPlace : int16_t {
#include "utilities/records_iin.def"
  kCount
};
enum class TdpPlace : int16_t {
#include "utilities/records_tdp.def"
  kCount
};
enum class BndPlace : int16_t {
#include "utilities/records_bnd.def"
  kCount
};
#undef TV_M

#define TV_M(kind, name)                        \
  inline constexpr Member<TV_KIND_##kind> name{ \
      TV_RECORD_ID, static_cast<int16_t>(TV_PLACE::name)};
#define TV_RECORD_ID RecordId::kTUM
#define TV_PLACE TumPlace
namespace tum {
#include "utilities/records_tum.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#define TV_RECORD_ID RecordId::kTIM
#define TV_PLACE TimPlace
namespace tim {
#include "utilities/records_tim.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#define TV_RECORD_ID RecordId::kTPI
#define TV_PLACE TpiPlace
namespace tpi {
#include "utilities/records_tpi.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#define TV_RECORD_ID RecordId::kLUF
#define TV_PLACE LufPlace
namespace luf {
#include "utilities/records_luf.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#define TV_RECORD_ID RecordId::kIIN
#define TV_PLACE IinPlace
namespace iin {
#include "utilities/records_iin.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#define TV_RECORD_ID RecordId::kTDP
#define TV_PLACE TdpPlace
namespace tdp {
#include "utilities/records_tdp.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#define TV_RECORD_ID RecordId::kBND
#define TV_PLACE BndPlace
namespace bnd {
#include "utilities/records_bnd.def"
}
#undef TV_RECORD_ID
#undef TV_PLACE
#undef TV_M
#undef TV_S
#undef TV_KIND_RVEC
#undef TV_KIND_IVEC
#undef TV_KIND_INT
#undef TV_KIND_LINT
#undef TV_KIND_LOG

// What a handle resolves to: the storage word of the record (the named
// vector, or the address word of a plain array), the view of the companion
// and the member's name. The record and its companion must exist.
template <class S, class V>
struct MemberSlot {
  S* stored;
  V* view;
  const char* name;  // "TUM%Xmin"
};

MemberSlot<Rvec, RView> member_slot(Talvex_Model_Info& tmi, RvecMember m);
MemberSlot<Ivec, IView> member_slot(Talvex_Model_Info& tmi, IvecMember m);
MemberSlot<int32_t*, IView> member_slot(Talvex_Model_Info& tmi, IntMember m);
MemberSlot<int64_t*, I8View> member_slot(Talvex_Model_Info& tmi, LIntMember m);
MemberSlot<int32_t*, LogView> member_slot(Talvex_Model_Info& tmi, LogMember m);

// Name and kind of the member a handle names.
const MemberInfo& member_info(RecordId id, int16_t index);
template <MemberKind K>
const MemberInfo& member_info(Member<K> m) {
  return member_info(m.record, m.index);
}

// Number of members of a record, and member i (1-based, declared order).
int record_member_count(RecordId id);
const MemberInfo& record_member(RecordId id, int i);

// ---- constructors and destructors

// Create a record or companion with every member empty and every vector
// named; status 0, or 5020 (handle empty) when no storage is available.
void tum_allocate(Talvex_Model_Info& tmi, Talvex_User_Model*& h, int& status);
void tim_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Model*& h,
                  int& status);
void tpi_allocate(Talvex_Model_Info& tmi, Talvex_Preproc_Info*& h, int& status);
void luf_allocate(Talvex_Model_Info& tmi, Talvex_LUFactor*& h, int& status);
void iin_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Inversion*& h,
                  int& status);
void tdp_allocate(Talvex_Model_Info& tmi, Talvex_DefPost_Data*& h, int& status);
void bnd_allocate(Talvex_Model_Info& tmi, Talvex_Bending_Info*& h, int& status);
void tum_f_allocate(Talvex_Model_Info& tmi, Talvex_User_Model_F*& h,
                    int& status);
void tim_f_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Model_F*& h,
                    int& status);
void luf_f_allocate(Talvex_Model_Info& tmi, Talvex_LUFactor_F*& h, int& status);
void iin_f_allocate(Talvex_Model_Info& tmi, Talvex_Internal_Invers_F*& h,
                    int& status);
void tpi_f_allocate(Talvex_Model_Info& tmi, Talvex_Preproc_Info_F*& h,
                    int& status);
void tdp_f_allocate(Talvex_Model_Info& tmi, Talvex_DefPost_Data_F*& h,
                    int& status);
void bnd_f_allocate(Talvex_Model_Info& tmi, Talvex_Bending_Info_F*& h,
                    int& status);

// Free every member of the record (must_exist false), then the record; an
// empty handle is a no-op. status is left as it is.
void tum_deallocate(Talvex_Model_Info& tmi, int& status);
void tim_deallocate(Talvex_Model_Info& tmi, int& status);
void tpi_deallocate(Talvex_Model_Info& tmi, int& status);
void luf_deallocate(Talvex_Model_Info& tmi, int& status);
void iin_deallocate(Talvex_Model_Info& tmi, int& status);
void tdp_deallocate(Talvex_Model_Info& tmi, int& status);
void bnd_deallocate(Talvex_Model_Info& tmi, int& status);

// Create the option table record, the seven records and their companions
// in the root record, then set the cross defaults; status 0 or 5020 (what
// was created stays attached).
void tmi_create_records(Talvex_Model_Info& tmi, int& status);
// Free the seven companions and empty their handles.
void tmi_free_companions(Talvex_Model_Info& tmi);

// Mark the Def/Post row and column data as out of date.
void dp_clear(Talvex_Model_Info& tmi);

// ---- address dumps (one line per member with storage)

// Address line of a vector or array: name, address, length and kind.
void pa_rvec(Talvex_Model_Info& tmi, const Rvec& v);
void pa_ivec(Talvex_Model_Info& tmi, const Ivec& v);
void pa_int(Talvex_Model_Info& tmi, const IView& view, const char* name);
void pa_lint(Talvex_Model_Info& tmi, const I8View& view, const char* name);
void pa_log(Talvex_Model_Info& tmi, const LogView& view, const char* name);

// Address dump of a record's vectors / of its companion's integer and
// logical arrays; nothing when the handle is empty.
void tum_printadr(Talvex_Model_Info& tmi);
void tim_printadr(Talvex_Model_Info& tmi);
void tpi_printadr(Talvex_Model_Info& tmi);
void luf_printadr(Talvex_Model_Info& tmi);
void iin_printadr(Talvex_Model_Info& tmi);
void tdp_printadr(Talvex_Model_Info& tmi);
void bnd_printadr(Talvex_Model_Info& tmi);
void tum_f_printadr(Talvex_Model_Info& tmi);
void tim_f_printadr(Talvex_Model_Info& tmi);
void tpi_f_printadr(Talvex_Model_Info& tmi);
void luf_f_printadr(Talvex_Model_Info& tmi);
void iin_f_printadr(Talvex_Model_Info& tmi);
void tdp_f_printadr(Talvex_Model_Info& tmi);
void bnd_f_printadr(Talvex_Model_Info& tmi);

// Memory statistics and the address dumps of six records (level 1); the
// value dumps of higher levels are not part of this build.
void memorydump(Talvex_Model_Info& tmi, int level);

}  // namespace talvex
