// Def/Post Hessian: the Hessian of the Lagrangian over the internal and the
// Def/Post columns (Def/Post numbering), kept per phase in one of three
// storage kinds chosen by density, and its products: y = H x for the
// Hessian-vector product through the eliminated variables and x'Hx for a
// sparse x for the diagonal of the reduced Hessian.
#include "defpost/dphessian.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "defpost/defpost.h"
#include "utilities/clock.h"
#include "utilities/dumps.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

// Builds a symmetric matrix of second-order terms in Def/Post column numbering and multiplies with
// it, separately for two phases. dp2_initialize marks the values stale, creates the current
// phase's structure if needed (count, allocate, fill) and copies in fresh user values. The product
// routines first call dphes_update, which returns at once while the valid flag is set, then branch
// on the storage kind that the count chose. Structure and flags live in the TDP record, reached
// through member pointers so that one body of code serves both phases. Vectors pass through the
// shared work arrays DPRWork and DPHesV, so callers must load DPRWork first.
const char* const dphestype_text[3] = {"HesSparse", "HesSemiSp", "HesDense "};

namespace {

using D = Talvex_DefPost_Data;

constexpr int kErrNoRank = 33445;
constexpr int kErrWrongColumn = 61111;

// One phase's scalars in the record and the handles of its arrays.
struct HesMembers {
  // Member pointers rather than values: the same table entry can be applied to whichever TDP
  // record the current model info holds.
  int32_t D::*type;
  int32_t D::*nzd;
  int32_t D::*nzo;
  int32_t D::*hmin;
  int32_t D::*hmax;
  int32_t D::*mino;
  int32_t D::*maxo;
  int32_t D::*numvars;
  int8_t D::*mapped;
  int8_t D::*allvar;
  int8_t D::*created;
  int8_t D::*off;
  int8_t D::*valid;
  IntMember vars, indxd, mapd, rowo, colo, mapo, stcl, from, to, mapv;
  RvecMember vald, valo, val;
};

// Initialized by position, so the order must match the declarations in HesMembers exactly.
// Neighbouring entries have the same pointer type, and two swapped ones would still compile.
constexpr HesMembers kPhase1{
    &D::DPHes1Type,  &D::HesNzD1,       &D::HesNzO1,    &D::HesMin1,
    &D::HesMax1,     &D::HesMinO1,      &D::HesMaxO1,   &D::NumHesVars1,
    &D::HesMapped1,  &D::HesAllVar1,    &D::DPHesCreated1, &D::DPHesOff1,
    &D::DPHesValid1, tdp::Hes1Vars,     tdp::DPHes1IndxD, tdp::DPHes1MapD,
    tdp::DPHes1RowO, tdp::DPHes1ColO,   tdp::DPHes1MapO, tdp::DPHes1Stcl,
    tdp::DPHes1From, tdp::DPHes1To,     tdp::DPHes1MapV, tdp::DPHes1ValD,
    tdp::DPHes1ValO, tdp::DPHes1Val};
constexpr HesMembers kPhase2{
    &D::DPHes2Type,  &D::HesNzD2,       &D::HesNzO2,    &D::HesMin2,
    &D::HesMax2,     &D::HesMinO2,      &D::HesMaxO2,   &D::NumHesVars2,
    &D::HesMapped2,  &D::HesAllVar2,    &D::DPHesCreated2, &D::DPHesOff2,
    &D::DPHesValid2, tdp::Hes2Vars,     tdp::DPHes2IndxD, tdp::DPHes2MapD,
    tdp::DPHes2RowO, tdp::DPHes2ColO,   tdp::DPHes2MapO, tdp::DPHes2Stcl,
    tdp::DPHes2From, tdp::DPHes2To,     tdp::DPHes2MapV, tdp::DPHes2ValD,
    tdp::DPHes2ValO, tdp::DPHes2Val};

// The scalars of phase p by reference and the views of its arrays, read at
// construction (build it again after an allocation).
struct Hes {
  // The scalars bind to the record, so a write through Hes changes the record at once. The views
  // are copies of what the slots held at this moment, which is why dphes_fill builds its own Hes
  // after allocate_kind has run.
  Hes(Talvex_Model_Info& tmi, int p)
      : m(p == 1 ? kPhase1 : kPhase2),
        phase(p),
        ncols(p == 1 ? tmi.TDP->DPCol1 : tmi.TDP->DPCol),
        type(tmi.TDP->*m.type),
        nzd(tmi.TDP->*m.nzd),
        nzo(tmi.TDP->*m.nzo),
        hmin(tmi.TDP->*m.hmin),
        hmax(tmi.TDP->*m.hmax),
        mino(tmi.TDP->*m.mino),
        maxo(tmi.TDP->*m.maxo),
        numvars(tmi.TDP->*m.numvars),
        mapped(tmi.TDP->*m.mapped),
        allvar(tmi.TDP->*m.allvar),
        created(tmi.TDP->*m.created),
        off(tmi.TDP->*m.off),
        valid(tmi.TDP->*m.valid),
        vars(*member_slot(tmi, m.vars).view),
        indxd(*member_slot(tmi, m.indxd).view),
        mapd(*member_slot(tmi, m.mapd).view),
        rowo(*member_slot(tmi, m.rowo).view),
        colo(*member_slot(tmi, m.colo).view),
        mapo(*member_slot(tmi, m.mapo).view),
        stcl(*member_slot(tmi, m.stcl).view),
        from(*member_slot(tmi, m.from).view),
        to(*member_slot(tmi, m.to).view),
        mapv(*member_slot(tmi, m.mapv).view),
        vald(*member_slot(tmi, m.vald).view),
        valo(*member_slot(tmi, m.valo).view),
        val(*member_slot(tmi, m.val).view) {}
  // Declared first because members are initialized in declaration order and all the references and
  // views below are looked up through m.
  const HesMembers& m;
  int phase;
  int32_t ncols;
  int32_t &type, &nzd, &nzo, &hmin, &hmax, &mino, &maxo, &numvars;
  int8_t &mapped, &allvar, &created, &off, &valid;
  IView vars, indxd, mapd, rowo, colo, mapo, stcl, from, to, mapv;
  RView vald, valo, val;

  // Off-diagonal entries of column c (mino <= c <= maxo): [first, end).
  int32_t first(int32_t c) const { return stcl(c - mino + 1); }
  // The end of a column is the start of the next one, so stcl carries one element more than there
  // are columns in mino..maxo. A column without off-diagonal entries has equal first and end, and
  // its loop runs zero times.
  int32_t end(int32_t c) const { return stcl(c - mino + 2); }
};

// Phase 1 structures serve only while Opt_Phase is 1 and DPC1Used is set. In every other case,
// including Opt_Phase 1 without DPC1Used, the phase 2 structures over all DPCol columns are taken.
int current_phase(const Talvex_Model_Info& tmi) {
  return tmi.Opt_Phase == 1 && tmi.TDP->DPC1Used != 0 ? 1 : 2;
}

// Def/Post number of user column j when it lies in 1..ncols, else 0.
int32_t dp_number(const Talvex_Model_Info& tmi, int32_t j, int32_t ncols) {
  // Positions are counted from the first column after the NumPreCol leading ones. With NumPreCol
  // 10 and ncols 5, order 12 gives 2, while orders 8 and 17 fall outside 1..5 and give 0, which
  // callers take as "skip this entry".
  const int32_t c = tmi.TPI_F->Col2Order(j) - tmi.TPI->NumPreCol;
  return c >= 1 && c <= ncols ? c : 0;
}

// Release every array of the phase that has storage.
void release(Talvex_Model_Info& tmi, const HesMembers& m) {
  for (IntMember a : {m.vars, m.indxd, m.mapd, m.rowo, m.colo, m.mapo, m.stcl,
                      m.from, m.to, m.mapv})
    deallocate_int(tmi, a, false);
  for (RvecMember a : {m.vald, m.valo, m.val}) deallocate_rvec(tmi, a, false);
}

// A failed allocation of the structure: the phase is off for the solve and
// the allocation switch on again.
void turn_off(Talvex_Model_Info& tmi, const HesMembers& m) {
  // The count may already have set type and sizes in the record, but the off flag keeps
  // dp2_initialize from creating or using this phase, so those scalars are not read for products.
  release(tmi, m);
  tmi.AllocOK = 1;
  tmi.TDP->*m.off = 1;
}

// Allocate the arrays of the counted kind; false when memory is short.
bool allocate_kind(Talvex_Model_Info& tmi, int p) {
  // Needs the results of dphes_count: type, nzd, nzo, numvars and the column ranges decide every
  // length below.
  Hes h(tmi, p);
  const HesMembers& m = h.m;
  if (h.type == kHesDense) {
    const int64_t n = h.numvars;
    const int64_t size = n * (n + 1) / 2;
    // The size is computed in 64 bits because allocation lengths are 32-bit. The largest n that
    // passes is 65535, with 2147450880 elements; 65536 would need 2147516416. The false return
    // leads to the same turn_off as a failed allocation.
    if (size > std::numeric_limits<int32_t>::max()) {
      if (tmi.LODEFP >= 1)
        doc_free(tmi, {"The dense Def/Post Hessian has", size,
                       " elements: too many."});
      return false;
    }
    allocate_rvec(tmi, m.val, static_cast<int32_t>(size));
    allocate_int(tmi, m.from, h.nzd + h.nzo);
    allocate_int(tmi, m.to, h.nzd + h.nzo);
    allocate_int(tmi, m.mapv, h.numvars);
    // Ranks are compressed column numbers, so gather and scatter are needed only if the range has
    // gaps. Columns 2, 3, 5 span 4 places but are 3 variables, so mapped is 1; columns 2, 3, 4
    // give 0 and the product can work in place.
    h.mapped = h.hmax - h.hmin + 1 != h.numvars ? 1 : 0;
    h.allvar = h.numvars == h.ncols ? 1 : 0;
  } else {
    // The diagonal has one place per column, not per entry, so it can be indexed directly by
    // column number; columns without a diagonal entry hold the zero set in fill_sparse.
    allocate_rvec(tmi, m.vald, h.ncols);
    allocate_int(tmi, m.indxd, h.nzd);
    allocate_int(tmi, m.mapd, h.nzd);
    allocate_rvec(tmi, m.valo, h.nzo);
    for (IntMember a : {m.rowo, m.colo, m.mapo}) allocate_int(tmi, a, h.nzo);
    // One start for each column of mino..maxo plus a closing one: mino 3 and maxo 5 need 4
    // elements.
    allocate_int(tmi, m.stcl, h.maxo - h.mino + 2);
  }
  return tmi.AllocOK != 0;
}

// The steps depend on each other: the count marks columns in vars and so needs that array first,
// allocation needs the counts, and the fill needs the arrays. The created flag is set last, so a
// failure on the way never leaves a phase marked as ready.
void dphes_create(Talvex_Model_Info& tmi, int p) {
  const HesMembers& m = p == 1 ? kPhase1 : kPhase2;
  const char* name = p == 1 ? "DPHes1_Create" : "DPHes2_Create";
  if (tmi.Has_2DLagr == 0) {
    if (tmi.LODEFP >= 1)
      doc_free(tmi, {name, " turned off: There is no Hessian available."});
    tmi.TDP->*m.off = 1;
    return;
  }
  // A refused request switches this phase off; the solve goes on.
  const int32_t mode = tmi.MemoryMode;
  // The caller's mode is saved above and must be put back on every path, including the early
  // return after the first allocation.
  tmi.MemoryMode = 2;
  allocate_int(tmi, m.vars, p == 1 ? tmi.TDP->DPCol1 : tmi.TDP->DPCol);
  if (tmi.AllocOK == 0) {
    tmi.MemoryMode = mode;
    turn_off(tmi, m);
    return;
  }
  dphes_count(tmi, p);
  const bool ok = allocate_kind(tmi, p);
  tmi.MemoryMode = mode;
  if (!ok) {
    turn_off(tmi, m);
    return;
  }
  dphes_fill(tmi, p);
  // The fill reports inconsistent indices through tvsyse; when the stop level is set, the phase
  // stays marked as not created.
  if (tmi.StopLevel != 0) return;
  Hes h(tmi, p);
  h.created = 1;
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {name, ": Final HesNzD=", h.nzd, ", and HesNzO=", h.nzo,
                   p == 1 ? " DPHes1Type=" : " DPHes2Type=",
                   dphestype_text[h.type - 1]});
}

// Trace of the counts of a phase.
void count_trace(Talvex_Model_Info& tmi, const Hes& h, double density) {
  doc_free(tmi, {"HesMin=", h.hmin, " HesMax=", h.hmax, " HesNzD=", h.nzd,
                 " HesNzO=", h.nzo});
  doc_free(tmi, {"NumHesVars=", h.numvars, " out of", h.hmax - h.hmin + 1,
                 " possible."});
  doc_free(tmi, {"Density=", density});
  if (h.type == kHesDense)
    doc_free(tmi, {"We will use a dense Hessian. NumHesVars is", h.numvars,
                   " Map-Dense=", h.hmax - h.hmin + 1 == h.numvars});
}

// The dense kind: rank the Hessian variables and map every used entry to
// its packed place.
void fill_dense(Talvex_Model_Info& tmi, Hes& h) {
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  // Positions of the packed triangle without a user entry are never written by dphes_update, so
  // they must be zero from here on.
  clear_rvec(tmi, *member_slot(tmi, h.m.val).stored);
  int32_t rank = 0;
  // Ranks follow increasing column number. This keeps rank = c - hmin + 1 when there are no gaps,
  // which the in-place product relies on. The flags 1 left by the count are overwritten by the
  // ranks, while 0 still means "not a Hessian variable".
  for (int32_t c = std::max(h.hmin, 1); c <= h.hmax; ++c) {
    if (h.vars(c) == 0) continue;
    h.vars(c) = ++rank;
    h.mapv(rank) = c;
  }
  int32_t k = 0;
  for (int32_t e = 1; e <= tum.NumHess; ++e) {
    const int32_t r = dp_number(tmi, u.HesRow(e), h.ncols);
    const int32_t c = dp_number(tmi, u.HesCol(e), h.ncols);
    if (r == 0 || c == 0) continue;
    const int32_t a = h.vars(r), b = h.vars(c);
    // The count marked both ends of every entry that passes the same filter, so a rank of 0 means
    // the count and the fill disagree. Continuing would compute a place outside the intended
    // triangle.
    if (a == 0 || b == 0) {
      doc_free(tmi, {"Hesmap error. Indx=", e});
      doc_free(tmi, {"IrowH=", u.HesRow(e), " IndxR=", r, " and IHesR=", a});
      doc_free(tmi, {"IcolH=", u.HesCol(e), " IndxC=", c, " and IHesC=", b});
      tv2doc(tmi, 1);
      tvsyse(tmi, kErrNoRank, true);
      return;
    }
    ++k;
    h.from(k) = e;
    // Renumbering can turn a lower-triangle user entry into an upper one, so the larger rank is
    // used as the row. Ranks 2 and 4 give the same place whichever of them was the user row.
    h.to(k) = static_cast<int32_t>(
        dphes_packed(std::max(a, b), std::min(a, b), h.numvars));
  }
}

// The sparse kinds: diagonal entries by column, off-diagonal entries in
// increasing column order with column starts.
void fill_sparse(Talvex_Model_Info& tmi, Hes& h) {
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  const Talvex_Preproc_Info& tp = *tmi.TPI;
  // dphes_update writes only columns that have a diagonal entry, yet dphes_diag_sparse_int may
  // read vald at any listed column, so the rest must be zero.
  clear_rvec(tmi, *member_slot(tmi, h.m.vald).stored);
  clear_int(tmi, h.stcl);
  h.valid = 0;
  const char* name = h.phase == 1 ? "DPHes1_Create" : "DPHes2_Create";
  if (tmi.LODEFP >= 1) {
    doc_free(tmi, {name, ": HesNzD=", h.nzd, " HesNzO=", h.nzo,
                   " and NumHes=", tmi.TUM->NumHess});
    doc_free(tmi, {h.phase == 1 ? "DPHes1MinO=" : "DPHes2MinO=", h.mino,
                   h.phase == 1 ? " DPHes1MaxO=" : " DPHes2MaxO=", h.maxo});
  }
  int32_t kd = 0, ko = 0;
  // Walking the columns in Def/Post order, rather than by user entry number, puts the off-diagonal
  // entries in increasing column order, as the column starts require.
  for (int32_t i = 1; i <= h.ncols; ++i) {
    const int32_t j = tmi.TPI_F->Order2Col(tp.NumPreCol + i);
    for (int32_t e = u.HesStc(j); e < u.HesStc(j + 1); ++e) {
      const int32_t r = dp_number(tmi, u.HesRow(e), h.ncols);
      if (r == 0) continue;
      const int32_t c = dp_number(tmi, u.HesCol(e), h.ncols);
      // An entry found through the starts HesStc of column j must carry that same column in
      // HesCol, and Order2Col and Col2Order must be inverse to each other; otherwise the entry
      // would be filed under the wrong column.
      if (c != i) {
        doc_free(tmi, {"IcolI=", i, " but IndxC=", c});
        tv2doc(tmi, 1);
        tvsyse(tmi, kErrWrongColumn, true);
        return;
      }
      if (r == c) {
        ++kd;
        h.indxd(kd) = i;
        h.mapd(kd) = e;
      } else {
        ++ko;
        // The row may lie above or below the column here, since the entry keeps its user
        // orientation. Each pair is stored once, and the products account for its mirror image.
        h.rowo(ko) = r;
        h.colo(ko) = i;
        h.mapo(ko) = e;
        // For now stcl holds the number of entries per column; the loop further down turns the
        // counts into starts.
        ++h.stcl(i - h.mino + 1);
      }
    }
  }
  const int32_t len = h.maxo - h.mino + 2;
  if (tmi.LODEFP >= 2) {
    doc_free(tmi, {"Counted elements in the DP columns from", h.mino, " to",
                   h.maxo});
    ps_int(tmi, h.stcl, "Stcl", len - 1);
  }
  int32_t s = 1;
  // Running sum in place: the count is saved before its slot is overwritten by the start. Counts
  // 2, 0, 1 become starts 1, 3, 3, and the closing element is then 4, that is nzo + 1.
  for (int32_t q = 1; q < len; ++q) {
    const int32_t n = h.stcl(q);
    h.stcl(q) = s;
    s += n;
  }
  h.stcl(len) = s;
  if (tmi.LODEFP >= 2) {
    doc_free(tmi, {"Start of column pointers in the DPHesO* vectors:"});
    ps_int(tmi, h.stcl, "Stcl", len);
  }
}

}  // namespace

// Place of (r, c), with r >= c, in a lower triangle stored column by column, counted from 1. For n
// = 4, (1,1) is 1, (2,2) is 1*8/2 + 1 = 5, (3,2) is 6 and (4,4) is 10. The division is exact
// because one of the two factors is always even. Arguments with r < c must be swapped first.
int64_t dphes_packed(int64_t r, int64_t c, int64_t n) {
  return (c - 1) * (2 * n + 2 - c) / 2 + r - c + 1;
}

// Counts in one pass over the user entries, keeping those with both ends in the phase's columns.
// The vars array must already be allocated, and it ends up holding 0/1 marks that fill_dense later
// turns into ranks.
int32_t dphes_count(Talvex_Model_Info& tmi, int p) {
  Hes h(tmi, p);
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& u = *tmi.TUM_F;
  clear_int(tmi, h.vars);
  h.nzd = h.nzo = 0;
  h.hmin = h.mino = std::numeric_limits<int32_t>::max();
  h.hmax = h.maxo = 1;
  for (int32_t e = 1; e <= tum.NumHess; ++e) {
    const int32_t r = dp_number(tmi, u.HesRow(e), h.ncols);
    const int32_t c = dp_number(tmi, u.HesCol(e), h.ncols);
    if (r == 0 || c == 0) continue;
    h.vars(r) = 1;
    h.vars(c) = 1;
    h.hmin = std::min({h.hmin, r, c});
    h.hmax = std::max({h.hmax, r, c});
    if (r == c) {
      ++h.nzd;
    } else {
      ++h.nzo;
      // Both ends widen the range, not just the column, so mino..maxo may include columns whose
      // own entry list is empty.
      h.mino = std::min({h.mino, r, c});
      h.maxo = std::max({h.maxo, r, c});
    }
  }
  // Replaces the huge starting value, so that with maxo still 1 the start array gets the harmless
  // length 1 - 0 + 2 = 3.
  if (h.nzo == 0) h.mino = 0;
  h.numvars = 0;
  double density = 0.0;
  if (h.nzd + h.nzo == 0) {
    h.hmin = 0;
  } else {
    for (int32_t c = h.hmin; c <= h.hmax; ++c)
      if (h.vars(c) != 0) ++h.numvars;
    const double n = h.numvars;
    // An off-diagonal entry stands for two elements of the full matrix. With 3 variables, 3
    // diagonal and 1 off-diagonal entries the density is (3 + 2) / 9 = 0.56, which selects the
    // dense kind.
    density = (h.nzd + 2.0 * h.nzo) / (n * n);
  }
  // Density is measured over the Hessian variables only, while the semi-sparse test compares with
  // all columns of the phase: 100 columns need at least 400 off-diagonal entries. With no entries
  // at all, the density stays 0 and the sparse kind results.
  if (density > 0.5)
    h.type = kHesDense;
  else if (h.nzo >= 4 * int64_t{h.ncols})
    h.type = kHesSemiSparse;
  else
    h.type = kHesSparse;
  if (tmi.LODEFP >= 1) count_trace(tmi, h, density);
  return h.type;
}

void dphes_fill(Talvex_Model_Info& tmi, int p) {
  Hes h(tmi, p);
  if (h.type == kHesDense)
    fill_dense(tmi, h);
  else
    fill_sparse(tmi, h);
}

void dphes1_create(Talvex_Model_Info& tmi) { dphes_create(tmi, 1); }
void dphes2_create(Talvex_Model_Info& tmi) { dphes_create(tmi, 2); }

// Copies values only; the maps from the fill stay valid as long as the user's entry positions do.
// The valid flag makes repeated calls cheap, so the products can call this every time.
void dphes_update(Talvex_Model_Info& tmi) {
  Hes h(tmi, current_phase(tmi));
  if (h.valid != 0) return;
  const RView hv = tmi.TUM_F->HesVal;
  if (h.type == kHesDense) {
    for (int32_t k = 1; k <= h.nzd + h.nzo; ++k) h.val(h.to(k)) = hv(h.from(k));
  } else {
    for (int32_t k = 1; k <= h.nzd; ++k) h.vald(h.indxd(k)) = hv(h.mapd(k));
    for (int32_t k = 1; k <= h.nzo; ++k) h.valo(k) = hv(h.mapo(k));
  }
  h.valid = 1;
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {h.phase == 1 ? "DPHes_Update finished (1)."
                                : "DPHes_Update finished (2)."});
}

// Expects y to be zero on entry over all columns of the phase. The diagonal loop assigns instead
// of adding, so it has to run before the off-diagonal part.
void dphes_vec_int(Talvex_Model_Info& tmi, int p, const RView& x, RView& y,
                   int64_t& work) {
  const Hes h(tmi, p);
  for (int32_t k = 1; k <= h.nzd; ++k) {
    const int32_t i = h.indxd(k);
    y(i) = h.vald(i) * x(i);
  }
  if (h.type == kHesSparse) {
    if (tmi.LODEFP >= 2)
      doc_free(tmi, {"Very-sparse DPHes_Vec. HesNzO=", h.nzo});
    for (int32_t k = 1; k <= h.nzo; ++k) {
      const int32_t r = h.rowo(k), c = h.colo(k);
      const double v = h.valo(k);
      // One stored entry acts for both (r, c) and (c, r), hence the two updates.
      y(c) += v * x(r);
      y(r) += v * x(c);
    }
    work += int64_t{h.nzd} + h.nzo;
    return;
  }
  if (tmi.LODEFP >= 2)
    doc_free(tmi, {"Semi-sparse DPHes_Vec. HesMinO=", h.mino,
                   " and HesMaxO=", h.maxo});
  if (h.nzo > 0) {
    for (int32_t c = h.mino; c <= h.maxo; ++c) {
      // Going by column reads x(c) once, gathers the sum for y(c) in a local, and skips the
      // updates of the other rows when x(c) is zero. The sum itself is still needed then, because
      // x(r) may be nonzero.
      const double xc = x(c);
      double s = 0.0;
      for (int32_t e = h.first(c); e < h.end(c); ++e) {
        const int32_t r = h.rowo(e);
        const double v = h.valo(e);
        s += v * x(r);
        if (xc != 0.0) y(r) += v * xc;
      }
      y(c) += s;
    }
  }
  work += h.nzo;
}

void dphes_vecd_int(Talvex_Model_Info& tmi, int p, const RView& x, RView& y,
                    int64_t& work) {
  const Hes h(tmi, p);
  const int32_t n = h.numvars;
  if (tmi.LODEFP >= 2)
    doc_free(tmi, {"Dense DPHes_VecD. HesMapped=", h.mapped != 0,
                   " HesMin=", h.hmin, " and HesMax=", h.hmax});
  // Mapped: gather into the compressed copies; else work in place on the
  // range HesMin..HesMax.
  const RView xi = h.mapped != 0 ? tmi.TDP_F->DPRWorkI : x;
  const RView yi = h.mapped != 0 ? tmi.TDP_F->DPHesVI : y;
  // Offset from rank to position in x and y: with hmin 4, rank 1 is column 4. The compressed
  // copies start at 1 and need none.
  const int32_t o = h.mapped != 0 ? 0 : h.hmin - 1;
  if (h.mapped != 0) {
    for (int32_t k = 1; k <= n; ++k) {
      xi(k) = x(h.mapv(k));
      yi(k) = 0.0;
    }
  }
  int64_t pos = 1;  // packed place of (k, k)
  for (int32_t k = 1; k <= n; ++k) {
    const double t = xi(o + k);
    yi(o + k) += h.val(pos) * t;
    double s = 0.0;
    for (int32_t r = k + 1; r <= n; ++r) {
      const double v = h.val(pos + r - k);
      if (t != 0.0) yi(o + r) += v * t;
      s += v * xi(o + r);
    }
    yi(o + k) += s;
    // Column k of the triangle has n - k + 1 elements, so for n = 4 the diagonal places run 1, 5,
    // 8, 10, matching dphes_packed without calling it.
    pos += n - k + 1;
  }
  if (h.mapped != 0)
    for (int32_t k = 1; k <= n; ++k) y(h.mapv(k)) = yi(k);
  work += int64_t{n} * (n - 1) / 2;
}

// Returns x'Hx and requires x to be zero outside the list. The diagonal and off-diagonal parts
// each loop over either the entries or the list, going by entries when they are fewer than len.
double dphes_diag_sparse_int(Talvex_Model_Info& tmi, int p, const RView& x,
                             const IView& list, int32_t len, int64_t& work) {
  const Hes h(tmi, p);
  const bool trace = tmi.LODEFP >= 1;
  double normd = 0.0;
  if (h.nzd == 0) {
    if (trace)
      doc_free(tmi, {"DPHes_Diag_Sparse_Int. Diag: No Diagonal elements"});
  } else if (h.nzd < len) {
    if (trace) doc_free(tmi, {"DPHes_Diag_Sparse_Int. Diag: Loop over HesNZD elements"});
    for (int32_t k = 1; k <= h.nzd; ++k) {
      const int32_t i = h.indxd(k);
      normd += x(i) * x(i) * h.vald(i);
    }
    work += h.nzd;
  } else {
    if (trace)
      doc_free(tmi, {"DPHes_Diag_Sparse_Int. Diag: Loop over Lenx=", len,
                     " elements"});
    for (int32_t k = 1; k <= len; ++k) {
      const int32_t i = list(k);
      normd += x(i) * x(i) * h.vald(i);
    }
    work += len;
  }
  double normo = 0.0;
  if (h.nzo == 0) {
    if (trace) doc_free(tmi, {"DPHes_Diag_Sparse_Int. No HesNzO elements"});
  } else if (h.nzo < len) {
    if (trace) doc_free(tmi, {"DPHes_Diag_Sparse_Int. Few HesNzO elements"});
    // Entries with an end outside the list contribute nothing because x is zero there, so no
    // membership test is needed.
    for (int32_t k = 1; k <= h.nzo; ++k)
      normo += h.valo(k) * x(h.rowo(k)) * x(h.colo(k));
    work += h.nzo;
  } else {
    if (trace)
      doc_free(tmi, {"DPHes_Diag_Sparse_Int. Off-diag: Looping over Lenx=",
                     len, " columns"});
    for (int32_t k = 1; k <= len; ++k) {
      const int32_t c = list(k);
      // stcl covers only mino..maxo; outside it there are no off-diagonal entries and the lookup
      // would leave the array.
      if (c < h.mino || c > h.maxo) continue;
      double s = 0.0;
      for (int32_t e = h.first(c); e < h.end(c); ++e)
        s += h.valo(e) * x(h.rowo(e));
      // Each pair is stored under one column only, so it is met at most once here; the factor 2
      // below adds its mirror image.
      normo += x(c) * s;
      work += h.end(c) - h.first(c);
    }
  }
  const double norm = normd + 2.0 * normo;
  if (trace) {
    doc_free(tmi, {"DPHes_Diag_Sparse_Int. NormD=", normd});
    doc_free(tmi, {"DPHes_Diag_Sparse_Int. NormO=", normo});
    doc_free(tmi, {"DPHes_Diag_Sparse_Int. Norm =", norm});
  }
  return norm;
}

double dphes_diag_sparsed_int(Talvex_Model_Info& tmi, int p, RView& x,
                              const IView& list, int32_t& len, int64_t& work) {
  const Hes h(tmi, p);
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"DPHes_Diag_SparseD_Int. Lenx=", len, ", NumHesVars=",
                   h.numvars, ", HesAllVar=", h.allvar != 0});
  if (h.allvar == 0) {
    int32_t q = 1;
    while (q <= len) {
      const int32_t pos = list(q);
      if (h.vars(pos) != 0) {
        ++q;
        continue;
      }
      // The caller clears x only over the shortened list, so a dropped position has to be zeroed
      // here.
      x(pos) = 0.0;
      // The last position moves into the gap and q stays put, so the moved one is tested too. List
      // order is not kept: with 7 dropped from 7, 2, 5 the list becomes 5, 2.
      list(q) = list(len);
      --len;
    }
  }
  // When every column is a Hessian variable the ranks equal the column numbers, and the lookup can
  // be saved.
  auto rank = [&](int32_t pos) { return h.allvar != 0 ? pos : h.vars(pos); };
  const int64_t n = h.numvars;
  double normd = 0.0, normo = 0.0;
  for (int32_t q = 1; q <= len; ++q) {
    const int32_t pp = list(q);
    const int32_t a = rank(pp);
    const double xp = x(pp);
    normd += xp * xp * h.val(dphes_packed(a, a, n));
    double s = 0.0;
    // Each pair is visited once, which is why the off-diagonal sum is doubled below. A list of 3
    // costs 3 diagonal and 3 pair terms, the 6 added to work.
    for (int32_t q2 = q + 1; q2 <= len; ++q2) {
      const int32_t b = rank(list(q2));
      s += x(list(q2)) * h.val(dphes_packed(std::max(a, b), std::min(a, b), n));
    }
    normo += xp * s;
  }
  const double norm = normd + 2.0 * normo;
  work += (int64_t{len} + 1) * len / 2;
  if (tmi.LODEFP >= 1) {
    doc_free(tmi, {"DPHes_Diag_SparseD_Int. NormD=", normd, " NormO=", normo});
    doc_free(tmi, {"DPHes_Diag_SparseD_Int. Norm =", norm});
  }
  return norm;
}

void dp2_initialize(Talvex_Model_Info& tmi) {
  Talvex_DefPost_Data& d = *tmi.TDP;
  // Must come before dphes_update below, which would otherwise keep the values of the previous
  // Hessian.
  d.DPHesValid1 = d.DPHesValid2 = 0;
  d.UseDefP2 = 0;
  if (d.DPActive != 0 && tmi.NODEFP2 == 0 && tmi.TIM->Model_Type != 1 &&
      tmi.TIM->Model_Type != 2) {
    d.UseDefP2 = 1;
    const int p = current_phase(tmi);
    const HesMembers& m = p == 1 ? kPhase1 : kPhase2;
    // The structure is built once per phase and then only refreshed; a phase that was turned off
    // is not tried again here.
    if (d.*m.off == 0 && d.*m.created == 0) {
      if (p == 1)
        dphes1_create(tmi);
      else
        dphes2_create(tmi);
      if (tmi.StopLevel != 0) return;
    }
    // A phase without a structure (no Hessian, no memory) keeps the path
    // off: its products would have nothing to work on.
    if (d.*m.off != 0 || d.*m.created == 0) d.UseDefP2 = 0;
    if (d.*m.created != 0) dphes_update(tmi);
  }
  if (tmi.LODEFP >= 1)
    doc_free(tmi, {"End of DP2_Initialize. UseDefp2=", d.UseDefP2 != 0});
}

void dphes_vec(Talvex_Model_Info& tmi, int64_t& work) {
  dphes_update(tmi);
  const int p = current_phase(tmi);
  Talvex_DefPost_Data_F& f = *tmi.TDP_F;
  const int32_t ncols = p == 1 ? tmi.TDP->DPCol1 : tmi.TDP->DPCol;
  RView y = f.DPHesV;
  // dphes_vec_int adds into y, and the mapped dense product writes only the Hessian variables, so
  // the remaining columns get their zeros here.
  for (int32_t k = 1; k <= ncols; ++k) y(k) = 0.0;
  if ((p == 1 ? tmi.TDP->DPHes1Type : tmi.TDP->DPHes2Type) == kHesDense)
    dphes_vecd_int(tmi, p, f.DPRWork, y, work);
  else
    dphes_vec_int(tmi, p, f.DPRWork, y, work);
  if (tmi.LODEFP >= 1) doc_free(tmi, {"DPHes_Vec finished."});
}

void dphes_diag_sparse(Talvex_Model_Info& tmi, const IView& list, int32_t& len,
                       double& result, int64_t& work) {
  dphes_update(tmi);
  const int p = current_phase(tmi);
  RView x = tmi.TDP_F->DPRWork;
  if ((p == 1 ? tmi.TDP->DPHes1Type : tmi.TDP->DPHes2Type) == kHesDense)
    result = dphes_diag_sparsed_int(tmi, p, x, list, len, work);
  else
    result = dphes_diag_sparse_int(tmi, p, x, list, len, work);
  // Uses the length as the dense kind may have shortened it; positions dropped there have already
  // been zeroed.
  for (int32_t k = 1; k <= len; ++k) x(list(k)) = 0.0;
}

void dphes_clear(Talvex_Model_Info& tmi) {
  if (tmi.TDP == nullptr) return;
  Talvex_DefPost_Data& d = *tmi.TDP;
  // The arrays and the created flags stay, so the next dp2_initialize only has to copy in new
  // values.
  d.DPHesValid1 = d.DPHesValid2 = 0;
  d.UseDefP2 = 0;
}

}  // namespace talvex
