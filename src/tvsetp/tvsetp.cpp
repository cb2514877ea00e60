// Once-per-solve storage of the internal model, the setup of one model type
// and its setdown, and the callback statistics lines.
#include "tvsetp/tvsetp.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "constr/constr.h"
#include "intusr/build.h"
#include "intusr/maps.h"
#include "intusr/runstate.h"
#include "inversion/inversion.h"
#include "invutil/basis_change.h"
#include "invutil/basis_index.h"
#include "matrix/matrix.h"
#include "superbasis/superbasis.h"
#include "tvsetp/initpoint.h"
#include "tvsetp/sizes.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/numeric.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kIllegalModelType = 10300;   // internal error: unknown type
constexpr int kIllegalLinFeasObj = 33233;  // internal error: unknown objective
constexpr int kEvalErrorAtPrep = 12375;   // evaluation error at the XPrep point
constexpr int kIllegalPrvMdType = 12385;  // internal error: previous type

constexpr const char* kModelTypeText[5] = {
    "", "Linear Feasibility", "No Penalties", "Full Model", "Undefined"};
constexpr const char* kLinObjText[5] = {
    "", "No Objective", "Distance to initial point (nondefault variables)",
    "Distance to initial point (all variables)",
    "Distance to point away from bounds"};

const char* model_type_text(int32_t t) {
  return t >= 1 && t <= 4 ? kModelTypeText[t] : "Unknown";
}

// A length computed in 64 bits that a 4-byte length cannot hold is a memory
// failure of the request; otherwise the length itself.
int32_t checked(Talvex_Model_Info& tmi, std::string_view name, int64_t n) {
  if (n <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(n);
  insufficientmemory(tmi, "TIM_Initialize", name, kRequestAllocate, n,
                     kLimitExceeded);
  return -1;
}

void take(Talvex_Model_Info& tmi, RvecMember m, int64_t n, int32_t k = 1) {
  const int32_t len = checked(tmi, member_info(m).name, n);
  if (len >= 0) allocate_rvec(tmi, m, len, k);
}
void take(Talvex_Model_Info& tmi, IntMember m, int64_t n) {
  const int32_t len = checked(tmi, member_info(m).name, n);
  if (len >= 0) allocate_int(tmi, m, len);
}
void take(Talvex_Model_Info& tmi, LogMember m, int64_t n) {
  const int32_t len = checked(tmi, member_info(m).name, n);
  if (len >= 0) allocate_log(tmi, m, len);
}

// Value 0 moved into the user bounds of user column c.
double zero_in_bounds(const Talvex_Model_Info& tmi, int32_t c) {
  const Talvex_User_Model_F& uf = *tmi.TUM_F;
  return std::max(uf.Xmin(c), std::min(uf.Xmax(c), 0.0));
}

// Single nonlinear row outside the pre-triangular part: its nonlinear
// columns become the fixed evaluation list of every part of Jcnm.
void prepare_one_nlrow(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  tum.One_NlRow = 0;
  if (tum.NumCon < 1) return;
  int32_t row = 0;
  for (int32_t r = 1; r <= tum.NumCon; ++r) {
    if (tmi.TPI_F->Row2Order(r) <= tpi.NumPreRow || uf.Func(r) <= 0) continue;
    if (row != 0) return;
    row = r;
  }
  if (row == 0) return;
  tum.One_NlRow = 1;
  const int32_t first = uf.Stlr(row) + uf.Lnlr(row);
  const int32_t last = uf.Stlr(row + 1) - 1;
  const int32_t shift = tmi.IndexBase0 ? 1 : 0;
  const int64_t stride = tum.Jcnm.Offset;
  // Every part, so that any thread of the evaluation finds the list.
  for (int32_t p = 0; p < tum.Jcnm.NumThread; ++p)
    for (int32_t k = first; k <= last; ++k)
      uf.Jcnm(static_cast<int32_t>(p * stride) + k - first + 1) =
          uf.Rcnu(k) - shift;
}

// Sizes of the internal model from the user model and the presolve; the
// Jacobian bounds of a run without definitions.
void internal_sizes(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_User_Model& tum = *tmi.TUM;
  Talvex_Preproc_Info& tpi = *tmi.TPI;
  tim.OldRow = 0;
  tim.OldCol = 0;
  tim.SlackStatusCount = 0;
  tim.NumRow = tum.NumCon - tpi.NumPreRow - tpi.NumPostRow - tpi.NumDef;
  tim.NumCol = tum.NumVar - tpi.NumPreCol - tpi.NumPostCol - tpi.NumDef;
  tim.TotCol = tim.NumRow + tim.NumCol;
  // Without a definition pass the user Jacobian bounds the internal one.
  if (tim.NumNz <= 0) tim.NumNz = std::max(tum.NumNz, 0);
  if (tim.DnsCol <= 0) tim.DnsCol = std::max(tum.MaxColLen, 1);
  if (tmi.LOSETP >= 1) {
    doc_free(tmi, {"Basic sizes of the user model in TIM_Initialize:"});
    doc_free(tmi, {"NumRow=", tum.NumCon, " NumCol=", tum.NumVar,
                   " TotCol=", tum.NumVar + tum.NumCon});
    doc_free(tmi, {"NumNz =", tum.NumNz});
    doc_free(tmi, {"Basic sizes of the internal model in TIM_Initialize:"});
    doc_free(tmi, {"NumRow=", tim.NumRow, " NumCol=", tim.NumCol,
                   " TotCol=", tim.TotCol});
    doc_free(tmi, {"NumNz =", tim.NumNz, " DnsCol=", tim.DnsCol});
  }
}

// User-model vectors of the iterations and of the derivative checks.
void take_user_vectors(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  take(tmi, tum::Delx, tum.NumVar);
  take(tmi, tum::XPrep, tum.NumVar);
  take(tmi, tum::DelXmrg, int64_t{tum.NumVar} + tum.NumCon);
  // Column marks of the objective definition.
  if (tum.Xmrg.Storage == nullptr)
    take(tmi, tum::Xmrg, int64_t{tum.NumVar} + tum.NumCon);
  const bool lagr = tmi.Has_2DLagr != 0;
  const bool dir = tmi.UseDir2D != 0;
  if (tmi.LKDEB2 != 0 && lagr) take(tmi, tum::HelpZ, tum.NumVar);
  const bool jacnum = tmi.LKDEB2 != 0 && (lagr || dir);
  if (jacnum) take(tmi, tum::JacNum, tum.NumVar);
  if (jacnum || tmi.TESTLG) take(tmi, tum::NewRow, tum.NumVar);
  if (tmi.LKDEB2 != 0 && dir) take(tmi, tum::JacBase, tum.NumVar);
}

// The internal Jacobian, bounds, points and the row and column work
// arrays.
void take_model_vectors(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t m = tim.NumRow, n = tim.NumCol, tot = tim.TotCol;
  const int32_t nz = tim.NumNz;
  const int32_t tc = std::max(tmi.ThreadC, int32_t{1});
  const bool square = tmi.LSSQRS != 0;
  take(tmi, tim::Stcl, int64_t{n} + 1);
  take(tmi, tim::Jace, nz);
  for (IntMember a :
       {tim::Rnum, tim::Cnum, tim::Jac_Int2Usr, tim::JpR2C, tim::Rcnu})
    take(tmi, a, nz);
  for (RvecMember v :
       {tim::Xmin, tim::Xmax, tim::XSol, tim::Xbase, tim::X1Row, tim::X1Pt,
        tim::DelX1Row, tim::Tangent, tim::X2Pt, tim::XOptPt, tim::ColAcc,
        tim::Cscl, tim::Omin, tim::Omax})
    take(tmi, v, tot);
  for (IntMember a :
       {tim::Basc, tim::NumImpFr, tim::DropList, tim::ColRow, tim::ColPos})
    take(tmi, a, tot);
  take(tmi, tim::DropVar, tot);

  // Row and column work arrays.
  for (RvecMember v : {tim::Gres, tim::Grsl, tim::UpdtCol, tim::UpdtWeight,
                       tim::USol, tim::DelU})
    take(tmi, v, m);
  for (IntMember a : {tim::Func, tim::Rwcl, tim::Lnlr, tim::Cbto, tim::FMPCols})
    take(tmi, a, m);
  take(tmi, tim::FMPRows, m);
  if (!square) take(tmi, tim::SlackStatus, m);
  for (IntMember a : {tim::Vari, tim::Rgin, tim::FMPSups}) take(tmi, a, n);
  take(tmi, tim::Rgra, n);
  for (IntMember a : {tim::Cnto, tim::Cotn, tim::Rnto, tim::Rotn})
    take(tmi, a, m);
  // The second-order diagonal lists an updated column's rows, then every
  // Def/Post change after them (definitions and joining post rows).
  const int64_t helpi = std::max({int64_t{m} + 1 + tpi.NumDef + tpi.NumPostDP,
                                  int64_t{m} * tc, int64_t{tot}});
  take(tmi, tim::HelpI, helpi);
  take(tmi, tim::HelpZ, int64_t{m} + 1);
  take(tmi, tim::Stlr, int64_t{m} * tc + 1);
  take(tmi, tim::RgAdd, 500);
  take(tmi, tim::IrAdd, 500);
  const int32_t th = std::max(tmi.ThreadS, int32_t{1});
  take(tmi, tim::JacIC_Start, th);
  take(tmi, tim::JacIC_End, th);
}

// Work arrays of the factorization and the start values of the defined
// and post-triangular variables.
void take_inversion_arrays(Talvex_Model_Info& tmi) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t m = tmi.TIM->NumRow, tot = tmi.TIM->TotCol;
  take(tmi, iin::MarkCol, tot);
  for (IntMember a : {iin::Cpnx, iin::Cppr, iin::Rpnx, iin::Rppr, iin::Mact,
                      iin::Mlow, iin::Mcex, iin::Mrow, iin::Mrex, iin::Indc,
                      iin::Indx, iin::Stcc, iin::Stcr, iin::Nxtc, iin::Prvc,
                      iin::Nxtr, iin::Prvr, iin::C2rp, iin::R2cp})
    take(tmi, a, m);
  take(tmi, iin::Clmx, m);
  take(tmi, iin::Clok, m);

  // Start values of the defined and post-triangular variables.
  take(tmi, tpi::DefIniStruc, tpi.NumDef);
  take(tmi, tpi::DefIniSlack, tpi.NumDef);
  take(tmi, tpi::PostIniStruc, tpi.NumPostCol);
  take(tmi, tpi::PostIniSlack, tpi.NumPostRow);
}

// The factor files with their capacities, and the L rows of the updates
// sized by the number of basis changes between factorizations.
void take_factor_files(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t m = tim.NumRow, n = tim.NumCol;
  const int32_t nz = tim.NumNz;
  const bool square = tmi.LSSQRS != 0;
  take(tmi, tim::AUrmat, nz);
  const int64_t s1 = dense_bound(tim.DnsCol, m, nz);
  take(tmi, luf::Ic, s1);
  take(tmi, luf::Ir, s1);
  take(tmi, luf::Ucmat, m);
  for (IntMember a : {luf::Rstr, luf::Rlen, luf::Cstr, luf::Clen})
    take(tmi, a, m);
  const int64_t s2 = lfile_length(nz, n, m);
  take(tmi, luf::Lmat, s2);
  take(tmi, luf::Lrow, s2);
  take(tmi, luf::Lpiv, s2);
  take(tmi, luf::Lsor, int64_t{m} + 1);
  take(tmi, luf::Leta, m);
  if (tmi.AllocOK != 0) {
    Talvex_LUFactor& luf = *tmi.LUF;
    luf.RowUSpace = static_cast<int32_t>(std::min(int64_t{nz}, s1));
    luf.ColASpace = static_cast<int32_t>(std::min(s1, int64_t{m}));
    luf.ColUSpace = static_cast<int32_t>(std::min(s1, int64_t{m}));
  }

  // Basis changes between factorizations, before Lstr is sized.
  if (square) {
    tmi.LFNUPD = 1;
  } else if (tmi.LFNUPD == -1) {
    tmi.LFNUPD = lfnupd_default(m);
    if (tmi.LOINVL >= 1)
      doc_free(tmi, {"Lfnupd was default. Is set to", tmi.LFNUPD,
                     " based on model size."});
  }
  if (!square && tmi.LFSQPL == -1) {
    tmi.LFSQPL = tmi.LFNUPD;
    if (tmi.LOINVL >= 1)
      doc_free(tmi, {"Lfsqpl was default. Is set to Lfnudp=", tmi.LFSQPL});
  }
  take(tmi, luf::Lstr, lstr_length(m, tmi.LFNUPD, square));
}

// Vectors of the search: reduced gradients, directions, second-order
// data, candidate list, step geometry, objective list, reduced Hessian.
void take_search_vectors(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_User_Model& tum = *tmi.TUM;
  const int32_t m = tim.NumRow, n = tim.NumCol, tot = tim.TotCol;
  const int32_t tc = std::max(tmi.ThreadC, int32_t{1});
  const bool square = tmi.LSSQRS != 0;
  for (RvecMember v : {tim::Hdia, tim::Dhes}) take(tmi, v, n);
  take(tmi, tim::Rgre, tot);
  if (!square) {
    take(tmi, tim::Delx, tot);
    take(tmi, tim::Rgfr, n);
    take(tmi, tim::Uin, m);
    for (RvecMember v :
         {tim::Rgld, tim::Dir, tim::Dir2, tim::Step, tim::Drgra, tim::PivRow})
      take(tmi, v, n);
  }
  take(tmi, tim::WorkZ, int64_t{m} + 1);
  take(tmi, tim::Work1, int64_t{m} + 1);
  take(tmi, tim::Work2, m, tc);
  take(tmi, tim::Heap, m);
  if (tmi.ThreadC > 0) {
    initcandidatelist(tmi);
    const int32_t cap = std::max(tim.Lim_Candidates, int32_t{1});
    allocate_ivec(tmi, tim::CandidateList, cap, tc);
  }
  if (tmi.LMMXSF == 1 || tmi.LMMXST == 1) {
    for (IntMember a : {bnd::Cric, bnd::Crir}) take(tmi, a, m);
    for (RvecMember v : {bnd::Thec, bnd::Ther, bnd::Dgrs, bnd::Gbas, bnd::Gsgn})
      take(tmi, v, m);
  }
  take(tmi, tim::ObjColI, n);
  take(tmi, tim::ObjColU, n);
  for (RvecMember v : {tim::ObjNz, tim::XIni, tim::HesDia}) take(tmi, v, n);
  // No objective gradient exists before a model defines one; a first
  // factorization of a model that starts feasible may price with it.
  if (tmi.TIM->ObjNz.Data != nullptr) clear_rvec(tmi, tmi.TIM->ObjNz);
  take(tmi, tim::XLinFeas, tot);
  tim.LinFeasSaved = 0;
  tim.Rhes_Cap = std::min(n, int32_t{500});
  if (tum.LinearModel != 0 || square || tmi.TRACECNS != 0) tim.Rhes_Cap = 1;
  take(tmi, tim::Rhes, rhes_length(tim.Rhes_Cap));
}

// Lim_SuperInt and Lim_SuperMax from LFNSUP or the memory in use.
void superbasic_limits(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t tot = tim.TotCol;
  const SuperLimits lim =
      super_limits(tmi.LFNSUP, static_cast<double>(tmi.PeakBytes), tot);
  tim.Lim_SuperInt = lim.internal;
  tim.Lim_SuperMax = lim.max;
  if (sum64({tmi.LORHES, tmi.LOCNPT}) >= 1) {
    if (tmi.LFNSUP >= 0)
      fmt_work(tmi, "(' Lim_SuperInt(=Lfnsup) defined by user as',I5)",
               {tim.Lim_SuperInt});
    else
      fmt_work(tmi,
               "(' Value of Lim_SuperInt(=Lfnsup) defined as',I5,' based on "
               "max memory usage=',I12,' bytes and TotCol=',I10)",
               {tim.Lim_SuperInt, tmi.PeakBytes, tot});
    tv2doc(tmi, 1);
  }
}

// Start values: the presolved point, zero (or the nearest bound) for the
// defined and post-triangular variables, cleared multipliers, slack
// statuses and drop marks.
void first_values(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  const int32_t m = tim.NumRow, tot = tim.TotCol;
  const bool square = tmi.LSSQRS != 0;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  const Talvex_Preproc_Info_F& pf = *tmi.TPI_F;
  Talvex_Preproc_Info_F& pw = *tmi.TPI_F;
  for (int32_t j = 1; j <= tum.NumVar; ++j) uf.XPrep(j) = uf.Xusr(j);
  for (int32_t i = 1; i <= tpi.NumDef; ++i) {
    pw.DefIniStruc(i) = zero_in_bounds(tmi, pf.Order2Col(tpi.LastFulCol + i));
    pw.DefIniSlack(i) =
        zero_in_bounds(tmi, tum.NumVar + pf.Order2Row(tpi.LastFulRow + i));
  }
  for (int32_t i = 1; i <= tpi.NumPostCol; ++i)
    pw.PostIniStruc(i) = zero_in_bounds(tmi, pf.Order2Col(tpi.LastDefCol + i));
  for (int32_t i = 1; i <= tpi.NumPostRow; ++i)
    pw.PostIniSlack(i) =
        zero_in_bounds(tmi, tum.NumVar + pf.Order2Row(tpi.LastDefRow + i));

  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (!square) {
    clear_rvec(tmi, tim.WorkZ);
    for (int32_t i = 1; i <= m; ++i) f.SlackStatus(i) = 0;
    clear_rvec(tmi, tim.Rgra);
    clear_rvec(tmi, tim.Rgld);
  }
  clear_rvec(tmi, tim.USol);
  for (int32_t j = 1; j <= tot; ++j) f.DropVar(j) = 0;
  tim.NumDrop = 0;
}

}  // namespace

void tim_initialize(Talvex_Model_Info& tmi) {
  internal_sizes(tmi);
  take_user_vectors(tmi);
  take_model_vectors(tmi);
  take_inversion_arrays(tmi);
  take_factor_files(tmi);
  take_search_vectors(tmi);
  if (tmi.AllocOK == 0) return;
  superbasic_limits(tmi);
  first_values(tmi);
  prepare_one_nlrow(tmi);
}

namespace {

// Timing trace: seconds since the previous one of the same setup.
struct SetupClock {
  Talvex_Model_Info& tmi;
  double last;
  explicit SetupClock(Talvex_Model_Info& t) : tmi(t), last(tvclck(t)) {}
  void trace(const char* format) {
    const double now = tvclck(tmi);
    if (tmi.LOSETP >= 1) {
      fmt_work(tmi, format, {now - last});
      tv2doc(tmi, 1);
    }
    last = now;
  }
};

// The distance objective of a linear-feasibility model; false after an
// internal error.
bool linfeas_objective(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_User_Model_F& uf = *tmi.TUM_F;
  const int32_t n = tim.NumCol;
  const int32_t obj = tmi.LinFeasObj;
  auto clamp = [&](int32_t c, double v) {
    return std::max(f.Xmin(c), std::min(f.Xmax(c), v));
  };
  // Host-initialised columns that are internal structural columns.
  auto each_init = [&](auto&& body) {
    for (int32_t i = 1; i <= tum.NumInitCols; ++i) {
      const int32_t c = u2icol(tmi, uf.InitCols(i));
      if (c >= 1 && c <= n) body(c, uf.InitVals(i));
    }
  };
  if (obj == 1 || obj == 2) {
    int32_t count = 0;
    each_init([&](int32_t, double) { ++count; });
    tim.NumObjNz = count;
    tmi.Same1and2 = count == 0;
    tmi.Same2and3 = count == n;
    tim.Obj_Seq = count == n;
    if (tmi.LOSETP >= 2)
      doc_free(tmi, {"Same1and2=", tmi.Same1and2 != 0,
                     " Same2and3=", tmi.Same2and3 != 0});
  }
  switch (obj) {
    case 1:
      tim.Obj_Seq = 0;
      tim.NumObjNz = 0;
      if (tmi.Same1and2) tmi.LinFeasSolved[2] = 1;
      break;
    case 2: {
      int32_t k = 0;
      each_init([&](int32_t c, double v) {
        if (tim.Obj_Seq) {
          f.XIni(c) = clamp(c, v);
        } else {
          ++k;
          f.ObjColI(k) = c;
          f.XIni(k) = clamp(c, v);
        }
      });
      if (tmi.Same1and2) tmi.LinFeasSolved[1] = 1;
      if (tmi.Same2and3) tmi.LinFeasSolved[3] = 1;
      break;
    }
    case 3:
      for (int32_t c = 1; c <= n; ++c) f.XIni(c) = clamp(c, 0.0);
      each_init([&](int32_t c, double v) { f.XIni(c) = clamp(c, v); });
      tim.NumObjNz = n;
      tim.Obj_Seq = 1;
      if (tmi.Same2and3) tmi.LinFeasSolved[2] = 1;
      break;
    case 4:
      for (int32_t c = 1; c <= n; ++c)
        f.XIni(c) = away_from_bounds_target(f.Xmin(c), f.Xmax(c), tmi.RTMAXV,
                                            tmi.RTMINV);
      tim.NumObjNz = n;
      tim.Obj_Seq = 1;
      break;
    default:
      doc_free(tmi, {"Wrong objective in LinFeasMod:", obj});
      tvsyse(tmi, kIllegalLinFeasObj, true);
      return false;
  }
  if (tmi.LOSETP >= 1)
    doc_free(tmi, {"Creating SQP objective. NumCol=", n, " and NumObjNz=",
                   tim.NumObjNz, " Obj_Seq=", tim.Obj_Seq != 0});
  return true;
}

// The presolve's point into Xusr, with the slack values 0.
void take_prep_point(Talvex_Model_Info& tmi) {
  const Talvex_User_Model& tum = *tmi.TUM;
  Talvex_User_Model_F& uf = *tmi.TUM_F;
  for (int32_t j = 1; j <= tum.NumVar; ++j) uf.Xusr(j) = uf.XPrep(j);
  for (int32_t r = 1; r <= tum.NumCon; ++r) uf.Xusr(tum.NumVar + r) = 0.0;
}

// The restored presolved point: user residuals and derivatives of the rows
// outside the pre-triangular part. false: setup ends.
bool restore_prep_point(Talvex_Model_Info& tmi) {
  Talvex_User_Model& tum = *tmi.TUM;
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  take_prep_point(tmi);
  if (tmi.LOSETP >= 1) doc_free(tmi, {"Xusr redefined from Xprep solution."});
  // The rows after the pre-triangular part are read in place: they can
  // outnumber the internal model's work list when rows were removed.
  const int32_t count = tum.NumCon - tpi.NumPreRow;
  const IView list = sub_view(tmi.TPI_F->Order2Row, tpi.NumPreRow + 1, count);
  // The presolved point is the presolve's own: a row whose value passes
  // RTMAXV there without the slack that held it (a column moved into a
  // bound derived from a far solved value) is not the host's error, and the
  // linear-feasibility model starts there all the same. The host's own
  // failures are judged as anywhere.
  const int32_t errors_before = tmi.EvalErrCount;
  tmi.OwnTrialPoint = 1;
  residual_usr(tmi, list, count, 1);
  tmi.OwnTrialPoint = 0;
  if (tmi.StopLevel != 0) return false;
  if (tmi.Eval_Failed != 0 && tmi.EvalErrCount == errors_before)
    tmi.Eval_Failed = 0;
  deriv_usr(tmi, list, count);
  if (tmi.StopLevel != 0) return false;
  if (tmi.Eval_Failed != 0) {
    doc_free(tmi, {"EvalError is true after restoring the final point from "
                   "PreProc."});
    tvsyse(tmi, kEvalErrorAtPrep, true);
    return false;
  }
  return true;
}

void set_tolerances(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const bool linfeas = tim.Model_Type == 1;
  tim.Utol_OptFea = linfeas && !tmi.LinFeasDone ? 0.1 : tmi.RTREDG;
  tim.Utol_OptInf = linfeas ? tmi.RTRDLI : tmi.RTREDI;
  tim.Stol_Opt = tim.Utol_OptInf;
  tim.Tol_IniSuper = linfeas                             ? 1e-4
                     : (!tim.NoBounds && tim.NumRow > 0) ? tmi.RTSFC4
                                                         : 0.0;
  tim.StopNegCurve = linfeas ? 1 : 0;
  tim.Object_Tol_Fac_P1 = tmi.RTOBJL;
  tim.Object_Tol_Fac_P2 = tmi.RTOBJL;
  tim.Hdia_Speedup = 4.0;
  tim.QDiag = 0.0;
  tim.MaxBound_Defined = 0;
}

// The end of the model before the full one is a point the solve chose
// itself: true when a row at order positions after..last of the full model
// passes the value limit there (a failed evaluation of the host is left to
// the full model's set-up).
bool rows_overflow(Talvex_Model_Info& tmi, int32_t after, int32_t last) {
  const int32_t count = last - after;
  if (count <= 0 || !tmi.TUM_F->XPrep.associated()) return false;
  const IView list = sub_view(tmi.TPI_F->Order2Row, after + 1, count);
  return own_point(tmi, list, count, false, true) == OwnPoint::kPastLimit;
}

// Carry the previous model's basis over; only the new parts are set.
void carried_basis(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  for (int32_t c = tim.OldCol + 1; c <= tim.NumCol; ++c) f.Basc(c) = 0;
  for (int32_t i = tim.OldRow + 1; i <= tim.NumRow; ++i) {
    f.Basc(tim.NumCol + i) = 2;
    f.USol(i) = 0.0;
    if (f.SlackStatus.associated()) f.SlackStatus(i) = 0;
  }
}

}  // namespace

void setup(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  const int32_t type = tim.Model_Type;
  if (tmi.LOREDI >= 2) {
    doc_free(tmi, {"Content of core before Setup."});
    memorydump(tmi, 2);
    if (tmi.StopLevel != 0) return;
  }
  if (tmi.LOSETP >= 1) {
    doc_free(tmi, {"In Setup. Opt_Phase=", tmi.Opt_Phase,
                   " Model_type=", model_type_text(type)});
    doc_free(tmi, {"Time at start of Setup =", tvclck(tmi), " seconds."});
  }
  SetupClock clock(tmi);
  bool restart = false;  // the full model starts from the presolve's point
  initsubmodeltolerances(tmi);
  if (tmi.TPI->UpdtCon.Storage != nullptr) clear_rvec(tmi, tmi.TPI->UpdtCon);
  switch (type) {
    case 2:
      tmi.IntStat = 22;
      if (tmi.LOSETP >= 1)
        doc_free(tmi, {"Setup: Creating model without penalty components"});
      break;
    case 3:
      if (tmi.LOSETP >= 1) doc_free(tmi, {"Setup: Creating the Full model."});
      // Where the penalty rows pass the value limit at the end of the model
      // without them, or the model's rows at the end of a linear-feasibility
      // model (which moved the columns of its linear rows only), the full
      // model starts afresh from the presolve's point, where its rows were
      // finite.
      if ((tim.PrvMd_Type == 2 &&
           rows_overflow(tmi, tmi.TPI->LastNPRow, tmi.TPI->LastFulRow)) ||
          (tim.PrvMd_Type == 1 &&
           rows_overflow(tmi, tmi.TPI->NumPreRow, tmi.TPI->LastFulRow))) {
        take_prep_point(tmi);
        restart = true;
        if (tmi.LOSETP >= 1)
          doc_free(tmi, {"Rows overflow: Xusr redefined from Xprep."});
      }
      if (tmi.StopLevel != 0) return;
      break;
    case 1:
      tmi.IntStat = 22;
      if (tmi.LOSETP >= 1)
        doc_free(tmi,
                 {"Setup: Creating Linear Feasibility Model with objective ",
                  tmi.LinFeasObj >= 1 && tmi.LinFeasObj <= 4
                      ? kLinObjText[tmi.LinFeasObj]
                      : ""});
      tim.OldRow = 0;
      tim.OldCol = 0;
      if (tmi.LinFeasDone && !restore_prep_point(tmi)) return;
      break;
    default:
      doc_free(tmi, {"Setup called with an illegal Model_Type=", type});
      tvsyse(tmi, kIllegalModelType, true);
      return;
  }

  u2i_size(tmi);
  if (tmi.StopLevel != 0) return;
  tim.ExtraCol = tim.NumCol - tim.OldCol;
  clock.trace("('Time computing sizes in Setup:',f8.3,' Seconds')");
  if (tmi.LOSETP >= 2)
    doc_free(tmi, {"After U2I_Size: NumCol=", tim.NumCol,
                   " OldCol=", tim.OldCol, " and ExtraCol=", tim.ExtraCol});
  u2i_rim(tmi);
  if (tmi.StopLevel != 0) return;
  clock.trace("('Time computing bounds in Setup:',f8.3,' Seconds')");
  u2i_body(tmi);
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return;
  clock.trace("('Time creating internal model in Setup:',f8.3,' Seconds')");
  tmi.XusrCurrent = tmi.TPI->NumDef == 0;

  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  switch (type) {
    case 2:
      tim.Obj_Seq = 0;
      tim.NumObjNz = 0;
      tim.AttemptCNS = 0;
      for (int32_t j = 1; j <= tim.NumCol; ++j) f.ObjNz(j) = 0.0;
      break;
    case 3:
      def_object(tmi);
      if (tmi.AllocOK == 0) return;
      break;
    default:
      if (!linfeas_objective(tmi)) return;
      for (int32_t j = 1; j <= tim.NumCol; ++j) f.ObjNz(j) = 0.0;
      tim.AttemptCNS = 0;
      break;
  }

  setup_terminate(tmi);
  if (tmi.LOINIB >= 1) {
    const Talvex_Preproc_Info& tpi = *tmi.TPI;
    doc_free(tmi, {"The Pre-triangular transformations are unique= ",
                   tpi.PreUnique != 0});
    doc_free(tmi, {"The constraints are linear=                    ",
                   tim.LinCon != 0});
    doc_free(tmi, {"The Post-triangular equations are linear=      ",
                   tpi.PostRLinear != 0});
    doc_free(tmi, {"The Post-triangular variables are linear=      ",
                   tpi.PostVarLinear != 0});
  }
  clock.trace("('Time in Setup_Terminate:',f8.3,' Seconds')");
  initdegeneracy(tmi);
  set_tolerances(tmi);

  tim.InitBas = type != 3 || restart ||
                ((tmi.IntStat == 18 || tmi.IntStat == 20) && tmi.DefNoPen == 0);
  if (tmi.LOSETP >= 1 || tmi.LOINIB >= 1 || tmi.LOINVL >= 1)
    doc_free(tmi, {"InitBas=", tim.InitBas != 0});
  if (tim.InitBas)
    initial_basis(tmi);
  else
    carried_basis(tmi);
  basis_index_stale(tmi);  // the crash writes Rwcl directly
  if (tmi.StopLevel != 0 || tmi.AllocOK == 0) return;
  clock.trace("('Time in rest of Setup:',f8.3,' Seconds')");
  // Penalty rows (full model only) get satisfying basic variables and the
  // first factorization.
  if (tim.NumPenRow > 0 && tmi.StopLevel == 0) adjust_penalties(tmi);
}

void setup_terminate(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t m = tim.NumRow;
  for (int32_t i = 1; i <= m; ++i) {
    f.Rnto(i) = i;
    f.Rotn(i) = i;
  }
  allocate_int(tmi, tim::JpC2R, std::max(tim.NumNz, 1));
  if (tmi.AllocOK == 0) return;
  int32_t max_row_len = 0;
  transpose_spnl(tmi, f.Rnum, f.Jact, f.Cnum, f.Stlr, f.Lnlr, f.JpR2C, f.JpC2R,
                 f.Rcnu, f.HelpI, tim.NumNz, m, max_row_len);
  deallocate_int(tmi, tim::JpC2R, true);
  for (RvecMember v :
       {tim::X1Row, tim::X1Pt, tim::X2Pt, tim::XOptPt, tim::Tangent})
    clear_rvec(tmi, *member_slot(tmi, v).stored);
  clear_int(tmi, f.HelpZ);
  tmi.ScaleFirstPoint = 1;
  tmi.LSINVN = 0;
  tmi.RescaleCount = tmi.LFSCAL;
  if (tim.Model_Type == 1)
    for (int32_t i = 1; i <= m; ++i) f.SlackStatus(i) = 0;

  const int32_t saved_phase = tmi.Opt_Phase;
  tmi.Opt_Phase = -1;
  switch (tim.PrvMd_Type) {
    case 4:
      tmi.Eval_Context = 2;
      break;
    case 1:
      tmi.Eval_Context = 4;
      break;
    case 2:
      tmi.Eval_Context = 5;
      break;
    default:
      tmi.Opt_Phase = saved_phase;
      doc_free(tmi, {"In Setup_Terminate with TIM%PrvMd_Type=",
                     model_type_text(tim.PrvMd_Type)});
      tvsyse(tmi, kIllegalPrvMdType, true);
      return;
  }
  double ferror = 0.0;
  residual_int(tmi, 1, 0, ferror);
  tmi.Opt_Phase = saved_phase;
  if (tmi.StopLevel != 0) return;
  deriv_int(tmi);
  if (tmi.StopLevel != 0) return;

  tmi.ThreadINz = thread_inz(tmi.ThreadS, tim.NumNz);
  if (tmi.WRTPAR) {
    doc_free(tmi, {"Common thread-numbers for internal model:"});
    doc_free(tmi, {"  ThreadINz =", tmi.ThreadINz});
  }
  f.JacIC_Start(1) = 1;
  f.JacIC_End(1) = tim.NumCol;
  if (tmi.ThreadINz > 1) {
    for (int32_t c = 1; c <= tim.NumCol; ++c)
      f.HelpI(c) = f.Stcl(c + 1) - f.Stcl(c);
    balancethreads(tmi, tim.NumCol, tim.NumNz, f.HelpI, tmi.ThreadINz,
                   "Setup_Terminate");
    const IView start = thread_array_view(tmi, tmi.Th_Start);
    const IView end = thread_array_view(tmi, tmi.Th_End);
    tmi.ThreadINz = std::min(tmi.ThreadINz, tmi.NumThread);
    for (int32_t t = 1; t <= tmi.ThreadINz; ++t) {
      f.JacIC_Start(t) = start(t);
      f.JacIC_End(t) = end(t);
      if (tmi.WRTPAR)
        doc_free(tmi, {"T=", t, ": JacIC_Start=", start(t),
                       " and JacIC_End=", end(t)});
    }
  }
}

void initdegeneracy(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  if (tmi.LSSQRS == 0) {
    if (tmi.TIM_F->DegStack.associated()) {
      deallocate_rvec(tmi, tim::DegBnd, false);
      deallocate_int(tmi, tim::DegCol, false);
      deallocate_int(tmi, tim::DegStack, true);
    }
    const Talvex_Internal_Model_F& f = *tmi.TIM_F;
    int32_t n = tim.TotCol;
    for (int32_t i = 1; i <= tim.NumRow; ++i)
      if (f.Xmax(tim.NumCol + i) == f.Xmin(tim.NumCol + i)) ++n;
    allocate_int(tmi, tim::DegStack, 10);
    allocate_int(tmi, tim::DegCol, n);
    allocate_rvec(tmi, tim::DegBnd, n);
  }
  turnoff_degeneracy(tmi);
}

void setdown(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  if (tmi.LOSETP >= 1)
    doc_free(tmi, {"Calling Setdown with Model_Type=",
                   model_type_text(tim.Model_Type)});
  if (tim.Model_Type == 1) {
    if (tmi.IntStat == 18) {
      if (!tim.LinFeasSaved) {
        for (int32_t c = 1; c <= tim.TotCol; ++c)
          f.XLinFeas(c) = f.XSol(c) * f.Cscl(c);
        tim.LinFeasSaved = 1;
        if (tmi.LOSETP >= 1)
          doc_free(tmi, {"Solution to LinFeasMod model stored in XLinFeas:"});
      }
    } else {
      if (tmi.LOSETP >= 1) {
        std::string_view name =
            tmi.IntStat >= 1 && tmi.IntStat <= 26 ? stat_text[tmi.IntStat] : "";
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        doc_free(tmi, {"SetDown: LinFeas model not solved properly. IntStat=",
                       name});
      }
      // The linear-feasibility model failed: no later round builds one.
      if (tmi.IntStat == 3 || tmi.IntStat == 4) tmi.IntStat = 19;
      std::fill(tmi.LinFeasSolved, tmi.LinFeasSolved + 5, 1);
    }
  }
  tim.PrvMd_Type = tim.Model_Type;
  tim.Model_Type = 4;
  tim.OldRow = tim.NumRow;
  tim.OldCol = tim.NumCol;
  if (!tmi.TUM_F->Basc.associated() || !f.Basc.associated()) return;
  for (int32_t c = 1; c <= tim.TotCol; ++c)
    tmi.TUM_F->Basc(i2ucol(tmi, c)) = f.Basc(c);
}

void functimers(Talvex_Model_Info& tmi) {
  // In the order of CbStat.
  static constexpr const char* kLabels[kNumCbStats] = {
      "FDEval-Fnc", "FDEval-Drv", "2DDir     ", "2DDirLagr ",
      "2DLagrVal ", "Intval-Fnc", "Intval-Drv"};
  const Talvex_User_Model& tum = *tmi.TUM;
  free_work(tmi, {"Timing for Function Evaluations:"});
  tv2doc(tmi, 1);
  for (int k = 0; k < kNumCbStats; ++k) {
    const int64_t calls = tum.CbCalls[k];
    const double time = tum.CbTime[k];
    const double per_call =
        time / static_cast<double>(std::max<int64_t>(calls, 1));
    fmt_work(tmi,
             "(' Statistics for ',A,' Calls:',I12,' Time:',F11.3,' T/C:',1p,"
             "E14.4)",
             {kLabels[k], calls, time, per_call});
    const int type = kNumCbStats == 1       ? 4
                     : k == 0               ? 2
                     : k == kNumCbStats - 1 ? 3
                                            : 1;
    tv2doc(tmi, type);
  }
}

}  // namespace talvex
