// talvex_lu_bench: factorize a square sparse matrix read from a Matrix
// Market file with the library's LU factorization and time the factors and
// one solve with B and one with B^T. Prints one line of key=value fields:
//   n nnz nnz_l nnz_u factor_s factor_cpu solve_s resid resid_t singular
//   threads
// and, with --updates K, K random column replacements by LU updates (the
// slack of a random row enters for a random basic structural column), each
// followed by a solve:
//   updates update_s (mean seconds of one update) update_cpu (its CPU
//   seconds: steadier on a shared machine) upd_fail (updates that
//   failed) upd_refused (updates refused for room or count); after either
//   the basis is factorized afresh
//   resid_upd (resid after the last replacement)
//   upd_hash (order and factor hash of the factors after the last one)
// With --warm, the same basis is factorized once more on the record that
// has just factorized it, as a solve refactorizes its bases:
//   refactor_s refactor_cpu (that second factorization) refactor_same (1
//   when its order and factor hashes equal the first one's)
// order_hash and factor_hash are FNV-1a hashes of the first factorization's
// pivot order (Rnto, Cnto) and of its factors (L file, U rows with their
// values bit for bit): equal hashes across builds and thread counts show
// that a change left the factors as they were. --parts P sets the number of
// loop parts (ThreadC) apart from the thread count (default: the threads);
// the hashes must not change with the threads at the same parts.
// resid = max|B x - b| / max|b| for b = B 1; resid_t the same for
// B^T y = c with c = B^T 1. Times are the minimum of --repeat runs, each on
// a fresh root record. B is the basis the factorization ends with: a
// singular column given way to the slack of its row counts as that unit
// column.
//
// usage: talvex_lu_bench FILE [--threads T] [--parts P] [--repeat R]
//                        [--log L] [--updates K] [--sequence OUT] [--warm]
// --log L sets the trace level of the factorization and of the updates.
// --sequence OUT writes the replacements of the first run, one line
// "entering_slack_row leaving_column" each, for talvex_coin_lu_bench to
// replay on the same bases.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "invutil/colcopy.h"
#include "invutil/invutil.h"
#include "lufactor/lufactor.h"
#include "matrix/solves.h"
#include "mm_read.h"
#include "updtinv/updtinv.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace {

using talvex::IView;
using talvex::Rvec;
using talvex::Talvex_Model_Info;

// Message callback: library lines go to stderr.
int print_lines(int screen, int doc, int status, char** lines, void*) {
  const int n = std::max({screen, doc, status});
  for (int k = 0; k < n; ++k) {
    std::string line = lines[k];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 0;
}

// CPU seconds of the whole process (every thread) so far. On a shared
// machine the CPU time of a one-thread run varies less than its wall time.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) +
         1e-9 * static_cast<double>(ts.tv_nsec);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
}

// The internal model of a square matrix whose every column is basic, with
// the work vectors and (small) factor files the setup of a model gives.
bool build_model(Talvex_Model_Info& t, const bench::SparseMatrix& a,
                 int32_t threads, int32_t parts) {
  using namespace talvex;
  t.Callbacks[kMessage] = reinterpret_cast<HostRoutine>(&print_lines);
  t.CallConv = 0;
  t.ThreadS = t.ThreadF = t.Thread2D = threads;
  t.ThreadC = parts;
  t.ThreadFactor = std::pow(static_cast<double>(parts), -0.333);
  if (!thread_arrays_allocate(t, threads)) return false;
  Talvex_Internal_Model& tim = *t.TIM;
  Talvex_Internal_Model_F& f = *t.TIM_F;
  Talvex_LUFactor& luf = *t.LUF;
  Talvex_LUFactor_F& lf = *t.LUF_F;
  Talvex_Internal_Invers_F& g = *t.IIN_F;
  const int32_t n = a.n;
  const int32_t nz = static_cast<int32_t>(a.row.size());
  tim.NumRow = n;
  tim.NumCol = n;
  tim.TotCol = 2 * n;
  t.TUM->NumVar = n;
  t.TUM->NumCon = n;
  tim.NumNz = nz;
  allocate_int(t, tpi::Order2Row, n);
  allocate_int(t, tpi::Order2Col, n);
  ident_int(t, t.TPI_F->Order2Row);
  ident_int(t, t.TPI_F->Order2Col);
  allocate_int(t, tim::Stcl, n + 1);
  allocate_int(t, tim::Rnum, std::max(nz, 1));
  allocate_rvec(t, tim::Jace, std::max(nz, 1));
  if (t.StopLevel != 0) return false;
  for (int32_t j = 1; j <= n + 1; ++j) f.Stcl(j) = a.start[j - 1] + 1;
  for (int32_t k = 1; k <= nz; ++k) {
    f.Rnum(k) = a.row[k - 1] + 1;
    f.Jace(k) = a.value[k - 1];
  }
  allocate_int(t, tim::Basc, 2 * n);
  clear_int(t, f.Basc);
  for (int32_t j = 1; j <= n; ++j) f.Basc(j) = 2;
  for (auto m :
       {tim::Cbto, tim::Rwcl, tim::Rnto, tim::Rotn, tim::Cnto, tim::Cotn})
    allocate_int(t, m, n);
  allocate_int(t, tim::HelpZ, n + 1);
  allocate_int(t, tim::HelpI, threads * n + 1);
  allocate_int(t, tim::Heap, n);
  for (auto m : {tim::Work1, tim::Gres}) allocate_rvec(t, m, n);
  allocate_rvec(t, tim::WorkZ, n + 1);
  allocate_int(t, luf::Lstr, 2);
  for (auto m : {tim::XSol, tim::Xmin, tim::Xmax, tim::ColAcc})
    allocate_rvec(t, m, 2 * n);
  if (t.StopLevel != 0) return false;
  for (int32_t j = 1; j <= 2 * n; ++j) {
    f.Xmin(j) = -10.0;
    f.Xmax(j) = 10.0;
  }
  for (auto m : {luf::Rstr, luf::Rlen, luf::Cstr, luf::Clen})
    allocate_int(t, m, n);
  allocate_int(t, luf::Lsor, n + 1);
  allocate_int(t, luf::Leta, n);
  for (auto m :
       {iin::Cpnx, iin::Cppr, iin::Rpnx, iin::Rppr, iin::Mcex, iin::Mrex,
        iin::Nxtc, iin::Prvc, iin::Nxtr, iin::Prvr, iin::Mact, iin::Mlow,
        iin::Mrow, iin::Indc, iin::Indx, iin::Stcc, iin::Stcr})
    allocate_int(t, m, n);
  allocate_rvec(t, iin::Clmx, n);
  allocate_log(t, iin::Clok, n);
  // The files start small; the factorization sizes them.
  allocate_rvec(t, tim::AUrmat, 8);
  for (auto m : {luf::Ic, luf::Ir, iin::C2rp, iin::R2cp, luf::Lrow, luf::Lpiv})
    allocate_int(t, m, 8);
  allocate_rvec(t, luf::Ucmat, 8);
  allocate_rvec(t, luf::Lmat, 8);
  if (t.StopLevel != 0) return false;
  luf.RowUSpace = luf.ColASpace = luf.ColUSpace = 8;
  for (IView* v :
       {&f.Cbto,  &f.Rwcl, &f.Rnto,  &f.Rotn,  &f.Cnto,  &f.Cotn,  &f.HelpZ,
        &f.HelpI, &f.Heap, &lf.Rstr, &lf.Rlen, &lf.Cstr, &lf.Clen, &lf.Lsor,
        &g.Cpnx,  &g.Cppr, &g.Rpnx,  &g.Rppr,  &g.Mcex,  &g.Mrex})
    clear_int(t, *v);
  for (Rvec* v : {&tim.WorkZ, &tim.Work1, &tim.XSol, &tim.ColAcc, &tim.Gres})
    clear_rvec(t, *v);
  luf.U_elefirst = 9;
  tim.Tol_Piv_Rel = t.RTPIVR;
  tim.MaxJacLastScaling = 1.0;
  tim.DegLevel = 1;
  return true;
}

struct RunResult {
  bool ok = false;
  double factor_s = 0.0, factor_cpu = 0.0, solve_s = 0.0, resid = 0.0,
         resid_t = 0.0, refactor_s = 0.0, refactor_cpu = 0.0;
  bool refactor_same = false;
  int64_t nnz_l = 0, nnz_u = 0;
  int32_t singular = 0;
  double update_s = 0.0, update_cpu = 0.0, resid_upd = 0.0;
  int32_t upd_fail = 0, upd_refused = 0;
  uint64_t order_hash = 0, factor_hash = 0, upd_order_hash = 0,
           upd_factor_hash = 0;
  // The replacements made: the row of the entering slack and the leaving
  // structural column (1-based).
  std::vector<std::pair<int32_t, int32_t>> sequence;
};

// FNV-1a over 64-bit words.
struct Fnv {
  uint64_t h = 1469598103934665603ULL;
  void add(uint64_t v) {
    for (int k = 0; k < 8; ++k) {
      h ^= (v >> (8 * k)) & 0xFFu;
      h *= 1099511628211ULL;
    }
  }
  void add(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    add(bits);
  }
};

// The hashes of the pivot order and of the present factors.
void hash_factors(const Talvex_Model_Info& t, int32_t n, uint64_t& order_hash,
                  uint64_t& factor_hash) {
  const auto& f = *t.TIM_F;
  const auto& lf = *t.LUF_F;
  Fnv order;
  for (int32_t p = 1; p <= n; ++p) {
    order.add(static_cast<uint64_t>(f.Rnto(p)));
    order.add(static_cast<uint64_t>(f.Cnto(p)));
  }
  Fnv fac;
  for (int32_t k = 1; k <= t.LUF->LFileUsed; ++k) {
    fac.add(static_cast<uint64_t>(lf.Lrow(k)));
    fac.add(static_cast<uint64_t>(lf.Lpiv(k)));
    fac.add(lf.Lmat(k));
  }
  for (int32_t r = 1; r <= n; ++r) {
    const int32_t s = lf.Rstr(r);
    fac.add(static_cast<uint64_t>(lf.Rlen(r)));
    for (int32_t q = s; q < s + lf.Rlen(r); ++q) {
      fac.add(static_cast<uint64_t>(lf.Ic(q)));
      fac.add(f.AUrmat(q));
    }
  }
  order_hash = order.h;
  factor_hash = fac.h;
}

// Column j of the factored basis applied to v: structural column j of the
// matrix or, past NumCol, the unit column of its row.
template <typename Fn>
void for_column(const Talvex_Model_Info& t, int32_t j, Fn fn) {
  const auto& tim = *t.TIM;
  const auto& f = *t.TIM_F;
  if (j > tim.NumCol) {
    fn(j - tim.NumCol, 1.0);
    return;
  }
  for (int32_t e = f.Stcl(j); e < f.Stcl(j + 1); ++e) fn(f.Rnum(e), f.Jace(e));
}

// b = B 1 and c = B^T 1 for the current basis B, one solve with each and
// their relative residuals.
void solve_and_check(Talvex_Model_Info& t, int32_t n, double& solve_s,
                     double& resid, double& resid_t) {
  // b = B 1 by row (B the factored basis), c = B^T 1 by column.
  const auto& f = *t.TIM_F;
  std::vector<double> b(n + 1, 0.0), c(2 * n + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t j = f.Rwcl(i);
    double s = 0.0;
    for_column(t, j, [&](int32_t r, double v) {
      b[r] += v;
      s += v;
    });
    c[j] = s;
  }
  std::vector<double> x(b.begin() + 1, b.end()), u(n, 0.0), w(n, 0.0);
  int64_t ops = 0;
  auto t0 = std::chrono::steady_clock::now();
  talvex::update_colvec(t, x.data(), ops);
  talvex::rowmultipliers(t, c.data() + 1, u.data(), w.data(), 0, ops);
  solve_s = seconds_since(t0);
  talvex::tvnout(t);

  // x(i) is the value of the basic column of row i; u is by row.
  std::vector<double> bx(n + 1, 0.0);
  double bmax = 0.0, rmax = 0.0, cmax = 0.0, tmax = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t j = f.Rwcl(i);
    const double xi = x[i - 1];
    double s = 0.0;
    for_column(t, j, [&](int32_t r, double v) {
      bx[r] += v * xi;
      s += v * u[r - 1];
    });
    tmax = std::max(tmax, std::fabs(s - c[j]));
    cmax = std::max(cmax, std::fabs(c[j]));
  }
  for (int32_t r = 1; r <= n; ++r) {
    rmax = std::max(rmax, std::fabs(bx[r] - b[r]));
    bmax = std::max(bmax, std::fabs(b[r]));
  }
  resid = bmax > 0.0 ? rmax / bmax : rmax;
  resid_t = cmax > 0.0 ? tmax / cmax : tmax;
}

// Room for updates behind the factors, as the storage of a solve would
// leave it: the factorization sizes its files to what it needs.
void make_update_room(Talvex_Model_Info& t, int32_t n) {
  const int64_t l_need = static_cast<int64_t>(t.LUF->LFileUsed) + 4LL * n;
  const int64_t u_need = static_cast<int64_t>(t.TIM_F->AUrmat.n) + 4LL * n;
  if (t.LUF_F->Lmat.n < l_need && l_need < INT32_MAX)
    talvex::increase_lspace(t, static_cast<int32_t>(l_need));
  if (t.TIM_F->AUrmat.n < static_cast<int64_t>(t.LUF->U_numele) + 2LL * n &&
      u_need < INT32_MAX)
    talvex::increase_uspace(t, static_cast<int32_t>(u_need));
}

// Factorizes the present basis on t and makes the column file of U; false
// with a message when that fails. Adds the wall and CPU seconds it took.
bool factorize(Talvex_Model_Info& t, double& wall, double& cpu) {
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_seconds();
  talvex::lufactor(t);
  if (t.StopLevel == 0 && t.TIM->NoBasis == 0) talvex::createcolumnu(t);
  wall += seconds_since(t0);
  cpu += process_cpu_seconds() - cpu0;
  talvex::tvnout(t);
  if (t.StopLevel != 0 || t.TIM->NoBasis != 0) {
    std::fprintf(stderr,
                 "talvex_lu_bench: factorization failed (stop level %d, "
                 "IntStat %d)\n",
                 t.StopLevel, t.IntStat);
    return false;
  }
  return true;
}

RunResult run_once(const bench::SparseMatrix& a, int32_t threads, int32_t parts,
                   int32_t log, int32_t updates, bool warm) {
  RunResult res;
  Talvex_Model_Info* tp = nullptr;
  int status = 0;
  talvex::tmi_allocate(tp, status);
  if (status != 0 || tp == nullptr) return res;
  Talvex_Model_Info& t = *tp;
  t.LOINVL = log;
  t.LOUPDT = log;
  if (!build_model(t, a, threads, parts)) {
    std::fprintf(stderr, "talvex_lu_bench: the model could not be built\n");
    talvex::tvnout(t);
    talvex::tmi_deallocate(tp, status);
    return res;
  }
  const int32_t n = a.n;

  if (!factorize(t, res.factor_s, res.factor_cpu)) {
    talvex::tmi_deallocate(tp, status);
    return res;
  }
  res.singular = t.TIM->Num_Sing;
  res.nnz_l = t.LUF->LFileUsed;
  res.nnz_u = t.LUF->U_numele;
  hash_factors(t, n, res.order_hash, res.factor_hash);
  if (warm) {
    // A factorization with large growth raises the pivot tolerance for the
    // next one; the first one's tolerance keeps the pivots comparable.
    t.TIM->Tol_Piv_Rel = t.RTPIVR;
    if (!factorize(t, res.refactor_s, res.refactor_cpu)) {
      talvex::tmi_deallocate(tp, status);
      return res;
    }
    uint64_t order_again = 0, factor_again = 0;
    hash_factors(t, n, order_again, factor_again);
    res.refactor_same =
        order_again == res.order_hash && factor_again == res.factor_hash;
  }

  solve_and_check(t, n, res.solve_s, res.resid, res.resid_t);
  if (updates > 0) {
    // Random replacements: a basic structural column leaves, the slack of a
    // row whose slack is not basic enters.
    t.LFNUPD = std::max(t.LFNUPD, updates);
    make_update_room(t, n);
    uint64_t seed = 12345;
    auto draw = [&seed](int32_t m) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<int32_t>((seed >> 33) % static_cast<uint64_t>(m)) + 1;
    };
    const auto& tim = *t.TIM;
    auto& f = *t.TIM_F;
    double total = 0.0, total_cpu = 0.0;
    int32_t done = 0;
    std::vector<double> spike(n, 0.0);
    std::vector<int32_t> rows;
    for (int32_t k = 0; k < updates; ++k) {
      // The entering slack's column through the current factors; the leaving
      // column is a random structural basic one among the rows within a
      // factor 4 of the largest entry, so the new basis stays regular.
      int32_t in_row = 0;
      for (int32_t tries = 0; tries < 64 && in_row == 0; ++tries) {
        const int32_t r = draw(n);
        if (f.Basc(tim.NumCol + r) != 2) in_row = r;
      }
      if (in_row == 0) break;
      std::fill(spike.begin(), spike.end(), 0.0);
      spike[in_row - 1] = 1.0;
      int64_t ops = 0;
      talvex::update_colvec(t, spike.data(), ops);
      double big = 0.0;
      for (int32_t i = 1; i <= n; ++i)
        if (f.Rwcl(i) <= tim.NumCol)
          big = std::max(big, std::fabs(spike[i - 1]));
      rows.clear();
      for (int32_t i = 1; i <= n; ++i)
        if (f.Rwcl(i) <= tim.NumCol && big > 0.0 &&
            std::fabs(spike[i - 1]) >= 0.25 * big)
          rows.push_back(i);
      if (rows.empty()) break;
      const int32_t out_row = rows[draw(static_cast<int32_t>(rows.size())) - 1];
      const int32_t leaving = f.Rwcl(out_row);
      // The position of the leaving column, as a solve's choice of the basis
      // change passes it.
      t.TIM->CritIndx_Basic = f.Rotn(out_row);
      const int32_t incoming = tim.NumCol + in_row;
      res.sequence.emplace_back(in_row, leaving);
      int32_t fail = 1;
      if (!talvex::lu_update_space(t)) {
        ++res.upd_refused;
      } else {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = process_cpu_seconds();
        talvex::update_inverse(t, incoming, leaving, fail);
        total += seconds_since(t0);
        total_cpu += process_cpu_seconds() - c0;
        ++done;
        if (fail != 0) ++res.upd_fail;
      }
      if (t.StopLevel != 0) break;
      f.Basc(incoming) = 2;
      f.Basc(leaving) = 0;
      if (fail != 0) {
        talvex::lufactor(t);
        if (t.StopLevel == 0 && t.TIM->NoBasis == 0) talvex::createcolumnu(t);
        if (t.StopLevel != 0 || t.TIM->NoBasis != 0) break;
        t.TIM->Updated = 0;
        t.TIM->Cnt_InvUpd = 0;
        make_update_room(t, n);
      }
      double solve_s = 0.0, rt = 0.0;
      solve_and_check(t, n, solve_s, res.resid_upd, rt);
    }
    talvex::tvnout(t);
    res.update_s = done > 0 ? total / done : 0.0;
    res.update_cpu = done > 0 ? total_cpu / done : 0.0;
    hash_factors(t, n, res.upd_order_hash, res.upd_factor_hash);
  }
  res.ok = true;
  talvex::tmi_deallocate(tp, status);
  return res;
}

int usage() {
  std::fprintf(stderr,
               "usage: talvex_lu_bench FILE [--threads T] [--parts P] "
               "[--repeat R] [--log L] [--updates K] [--sequence OUT] "
               "[--warm]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  const char* sequence_path = nullptr;
  int32_t threads = 1, parts = 0, repeat = 1, log = 0, updates = 0;
  bool warm = false;
  for (int k = 1; k < argc; ++k) {
    auto value = [&](int32_t& out) {
      if (k + 1 >= argc) return false;
      char* end = nullptr;
      const long v = std::strtol(argv[++k], &end, 10);
      if (*end != '\0' || v < 0 || v > 100000) return false;
      out = static_cast<int32_t>(v);
      return true;
    };
    if (std::strcmp(argv[k], "--threads") == 0) {
      if (!value(threads) || threads < 1) return usage();
    } else if (std::strcmp(argv[k], "--parts") == 0) {
      if (!value(parts) || parts < 1) return usage();
    } else if (std::strcmp(argv[k], "--repeat") == 0) {
      if (!value(repeat) || repeat < 1) return usage();
    } else if (std::strcmp(argv[k], "--updates") == 0) {
      if (!value(updates)) return usage();
    } else if (std::strcmp(argv[k], "--log") == 0) {
      if (!value(log)) return usage();
    } else if (std::strcmp(argv[k], "--warm") == 0) {
      warm = true;
    } else if (std::strcmp(argv[k], "--sequence") == 0) {
      if (k + 1 >= argc) return usage();
      sequence_path = argv[++k];
    } else if (argv[k][0] == '-' || path != nullptr) {
      return usage();
    } else {
      path = argv[k];
    }
  }
  if (path == nullptr) return usage();
  if (parts == 0) parts = threads;

  bench::SparseMatrix a;
  std::string error;
  if (!bench::read_matrix_market(path, a, error)) {
    std::fprintf(stderr, "talvex_lu_bench: %s: %s\n", path, error.c_str());
    return 1;
  }
  RunResult best;
  for (int32_t r = 0; r < repeat; ++r) {
    const RunResult one = run_once(a, threads, parts, log, updates, warm);
    if (!one.ok) return 1;
    if (r == 0) {
      best = one;
      if (sequence_path != nullptr) {
        std::FILE* out = std::fopen(sequence_path, "w");
        if (out == nullptr) {
          std::fprintf(stderr, "talvex_lu_bench: cannot write %s\n",
                       sequence_path);
          return 1;
        }
        for (const auto& [row, col] : one.sequence)
          std::fprintf(out, "%d %d\n", row, col);
        std::fclose(out);
      }
    } else {
      best.factor_s = std::min(best.factor_s, one.factor_s);
      best.factor_cpu = std::min(best.factor_cpu, one.factor_cpu);
      best.solve_s = std::min(best.solve_s, one.solve_s);
      best.update_s = std::min(best.update_s, one.update_s);
      best.update_cpu = std::min(best.update_cpu, one.update_cpu);
      best.refactor_s = std::min(best.refactor_s, one.refactor_s);
      best.refactor_cpu = std::min(best.refactor_cpu, one.refactor_cpu);
      best.refactor_same = best.refactor_same && one.refactor_same;
    }
  }
  std::printf(
      "n=%d nnz=%lld nnz_l=%lld nnz_u=%lld factor_s=%.6f factor_cpu=%.6f "
      "solve_s=%.6f resid=%.3e resid_t=%.3e singular=%d threads=%d parts=%d "
      "order_hash=%016llx factor_hash=%016llx",
      a.n, static_cast<long long>(a.row.size()),
      static_cast<long long>(best.nnz_l), static_cast<long long>(best.nnz_u),
      best.factor_s, best.factor_cpu, best.solve_s, best.resid, best.resid_t,
      best.singular, threads, parts,
      static_cast<unsigned long long>(best.order_hash),
      static_cast<unsigned long long>(best.factor_hash));
  if (warm)
    std::printf(" refactor_s=%.6f refactor_cpu=%.6f refactor_same=%d",
                best.refactor_s, best.refactor_cpu, best.refactor_same ? 1 : 0);
  if (updates > 0)
    std::printf(
        " updates=%d update_s=%.6f update_cpu=%.6f upd_fail=%d upd_refused=%d "
        "resid_upd=%.3e upd_hash=%016llx/%016llx",
        updates, best.update_s, best.update_cpu, best.upd_fail,
        best.upd_refused, best.resid_upd,
        static_cast<unsigned long long>(best.upd_order_hash),
        static_cast<unsigned long long>(best.upd_factor_hash));
  std::printf("\n");
  return 0;
}
