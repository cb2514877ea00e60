// The nineteen trampolines in the C and the Fortran convention, side by side:
// each host routine records what it received, and every case is run in both
// conventions against the same expectations. Then the text handling of
// Message, Option and ErrMsg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callbacks/callbacks.h"
#include "talvex.h"
#include "utilities/output_state.h"

namespace {

using talvex::HostRoutine;
using Ptrs = std::vector<const void*>;
using Ints = std::vector<long long>;
using Reals = std::vector<double>;
using Texts = std::vector<std::string>;

// What a host routine received.
struct Rec {
  // The expected lists in Case are literals in this same order, so a recorder that pushes its
  // scalars in another order fails the comparison even when the call itself is right.
  Ints ints;    // integer scalars, in argument order (dereferenced in the
                // Fortran form), then the hidden text lengths
  Reals reals;  // real scalars, in argument order
  // Compared by identity, not by content: a copy of an array holding equal values would not match.
  // The Fortran recorders add the addresses of the scalars as well, while the C recorders of
  // Message, Option and ErrMsg leave the text pointer out, because there the host is given a
  // separate copy of the text.
  Ptrs addrs;   // every address received, in argument order
  // The C recorders read up to the terminator and the Fortran recorders take the given length, so
  // one expected list can serve both forms.
  Texts texts;  // texts as the host read them
  // Stays null unless a host routine ran with this record as its user pointer, which is what the
  // comparison with &r in the table test relies on.
  void* usrmem = nullptr;
  int calls = 0;
  // Empty means that Option writes no name of its own. Longer contents are cut to the size of the
  // buffer the host was given: 32 bytes in the C form, the passed length in the Fortran form.
  std::vector<char> option_bytes;  // what Option writes into its name
  // Has to be taken before the routine writes its name, otherwise it would show the host's own
  // bytes and not what the caller put there.
  std::string option_seen;         // the name field as Option found it
};

// Each host routine starts with this call. The user pointer must be the address of a Rec, since
// the cast is unchecked. Counting here lets the table test demand exactly one host call per
// trampoline call.
Rec& rec(void* u) {
  Rec& r = *static_cast<Rec*>(u);
  r.usrmem = u;
  ++r.calls;
  return r;
}

// Argument storage for one call.
struct Args {
  // ReadMatrix sets the size: it needs five separate real arrays (the arguments l, x, u, rhs and
  // v), and each row has its own address, so two swapped arrays show up. The last two rows are
  // zero-filled.
  double rv[5][3] = {{1.5, 2.5, 3.5}, {4, 5, 6}, {7, 8, 9}, {}, {}};
  // Six rows because ReadMatrix takes six integer arrays. The rows without initialisers are zero;
  // the tests compare row addresses and not these contents.
  int iv[6][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // All six differ, so two exchanged scalars cannot go unnoticed. The integer lists in cases()
  // repeat these values as literals, so changing one here means changing the lists too.
  int a = 11, b = 12, c = 13, d = 14, e = 15, f = 16;
  // These stand for scalars the host may write to. Both conventions must hand over the address of
  // the caller's own variable, so the cases check where they are and not what they hold.
  int o1 = 21, o2 = 22;
  // Both values are exact in binary, which allows the recorded reals to be compared with == and no
  // tolerance.
  double r1 = 0.25, r2 = -4.5;
  double ro1 = 0.5, ro2 = -0.5;
  // Blank-padded without a terminator, as a Fortran character variable is. Only the first five
  // characters are text, so a C host can see "Hello" only if the trampoline ends it there.
  char text[80];
  char name[20];
  char lines[3][talvex::kLineWidth];
  // The second line is left blank but has length 1, so the host must read it as a single blank and
  // not as an empty string: the expected texts are "first", " " and "the third".
  int lengths[3] = {5, 1, 9};
  // The fields are filled before the texts are copied in; the other way round the fill would wipe
  // the texts.
  Args() {
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, "Hello", 5);
    std::memset(name, '?', sizeof name);
    std::memset(lines, ' ', sizeof lines);
    std::memcpy(lines[0], "first", 5);
    std::memcpy(lines[2], "the third", 9);
  }
};

// ---- host routines, C convention

int readmatrix_c(double* l, double* x, double* u, int* vs, int* rt, double* rhs,
                 int* rs, int* cs, int* ri, double* v, int* nl, int nv, int nc,
                 int nnz, void* m) {
  // The pattern of all the C recorders: pointers go to addrs and by-value scalars to ints, each in
  // argument order. The result, here 101, differs from callback to callback but is the same in
  // both forms, so a result that comes back identifies the callback that ran.
  Rec& r = rec(m);
  r.addrs = {l, x, u, vs, rt, rhs, rs, cs, ri, v, nl};
  r.ints = {nv, nc, nnz};
  return 101;
}
int fdevalini_c(const double* x, const int* rows, int mode, int nrows, int nth,
                int ign, int* err, int nv, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, rows, err};
  r.ints = {mode, nrows, nth, ign, nv};
  return 102;
}
int fdeval_c(const double* x, double* g, double* jac, int row, const int* cols,
             int mode, int ign, int* err, int nv, int nj, int th, void* m) {
  // The value th is the last integer the host gets, although call_fdeval_ takes it after the
  // result argument. With Args it is 16, at the end of 11, 12, 13, 14, 15, 16.
  Rec& r = rec(m);
  r.addrs = {x, g, jac, cols, err};
  r.ints = {row, mode, ign, nv, nj, th};
  return 103;
}
int fdevalend_c(int ign, int* err, void* m) {
  Rec& r = rec(m);
  r.addrs = {err};
  r.ints = {ign};
  return 104;
}
int status_c(int ms, int ss, int it, double obj, void* m) {
  Rec& r = rec(m);
  r.ints = {ms, ss, it};
  r.reals = {obj};
  return 105;
}
int solution_c(const double* xv, const double* xm, const int* xb, const int* xs,
               const double* rv, const double* rm, const int* rb, const int* rs,
               int nv, int nc, void* m) {
  Rec& r = rec(m);
  r.addrs = {xv, xm, xb, xs, rv, rm, rb, rs};
  r.ints = {nv, nc};
  return 106;
}
int message_c(int s, int d, int n, char** lines, void* m) {
  Rec& r = rec(m);
  r.ints = {s, d, n};
  const int count = std::max({s, d, n});
  for (int k = 0; k < count; ++k) r.texts.emplace_back(lines[k]);
  return 107;
}
int progress_c(int ni, const int* ii, int nr, const double* ri, const double* x,
               void* m) {
  Rec& r = rec(m);
  r.addrs = {ii, ri, x};
  r.ints = {ni, nr};
  return 108;
}
int option_c(int call, double* rv, int* iv, int* lv, char* name, void* m) {
  Rec& r = rec(m);
  r.addrs = {rv, iv, lv};
  r.ints = {call};
  // Takes exactly 32 bytes with any zeros among them, so the buffer must be at least that long. A
  // plain C string would stop at the first zero and could not show that the whole buffer was
  // cleared.
  r.option_seen = std::string(name, 32);
  if (!r.option_bytes.empty()) {
    // Nothing is added after the copied bytes. A test that wants a terminator puts it into
    // option_bytes itself, which also makes it possible to write all 32 bytes with no terminator.
    std::memcpy(name, r.option_bytes.data(),
                std::min<size_t>(r.option_bytes.size(), 32));
  }
  return 109;
}
int errmsg_c(int row, int col, int pos, const char* text, void* m) {
  Rec& r = rec(m);
  r.ints = {row, col, pos};
  r.texts = {text};
  return 110;
}
int triord_c(int a, int b, int c, int d, int e, int f, double v1, double v2,
             void* m) {
  Rec& r = rec(m);
  r.ints = {a, b, c, d, e, f};
  r.reals = {v1, v2};
  return 111;
}
int fdinterval_c(const double* xl, const double* xh, double* gl, double* gh,
                 double* jl, double* jh, int row, const int* cols, int mode,
                 double inf, int nv, int nj, void* m) {
  Rec& r = rec(m);
  r.addrs = {xl, xh, gl, gh, jl, jh, cols};
  r.ints = {row, mode, nv, nj};
  r.reals = {inf};
  return 112;
}
int ddirini_c(const double* x, const double* dx, const int* w, int wi, int nth,
              int sw, int* out, int nv, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, dx, w, out};
  r.ints = {wi, nth, sw, nv};
  return 113;
}
int ddir_c(const double* x, const double* dx, double* d2g, int row,
           const int* cols, int* nodrv, int nv, int ls, int th, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, dx, d2g, cols, nodrv};
  r.ints = {row, nv, ls, th};
  return 114;
}
// One routine serves both conventions: its arguments are pointers already, and there is no scalar
// to pass by value in one form and by address in the other.
int ddirend(int* nodrv, void* m) {
  Rec& r = rec(m);
  r.addrs = {nodrv};
  return 115;
}
int ddirlagr_c(const double* x, const double* dx, const double* u, double* d2l,
               int np, int* sw, int nv, int nc, void* m) {
  // Here sw comes as a pointer even in the C form and therefore goes to addrs. In ddirini_c the
  // argument of that name is a value and goes to ints.
  Rec& r = rec(m);
  r.addrs = {x, dx, u, d2l, sw};
  r.ints = {np, nv, nc};
  return 116;
}
int lagrsize_c(int* nodrv, int nv, int nc, int* nh, int mm, void* m) {
  Rec& r = rec(m);
  r.addrs = {nodrv, nh};
  r.ints = {nv, nc, mm};
  return 117;
}
int lagrstr_c(int* hr, int* hc, int* nodrv, int nv, int nc, int nh, void* m) {
  Rec& r = rec(m);
  r.addrs = {hr, hc, nodrv};
  r.ints = {nv, nc, nh};
  return 118;
}
int lagrval_c(const double* x, const double* u, const int* hr, const int* hc,
              double* hv, int* nodrv, int nv, int nc, int nh, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, u, hr, hc, hv, nodrv};
  r.ints = {nv, nc, nh};
  return 119;
}

// ---- host routines, Fortran convention

int readmatrix_f(double* l, double* x, double* u, int* vs, int* rt, double* rhs,
                 int* rs, int* cs, int* ri, double* v, int* nl, const int* nv,
                 const int* nc, const int* nnz, void* m) {
  // The pattern of the Fortran recorders: a scalar leaves two traces, its address in addrs at its
  // place in the argument list and its value in ints. The integers therefore match the C form,
  // while the address list grows from 11 to 14 entries.
  Rec& r = rec(m);
  r.addrs = {l, x, u, vs, rt, rhs, rs, cs, ri, v, nl, nv, nc, nnz};
  r.ints = {*nv, *nc, *nnz};
  return 101;
}
int fdevalini_f(const double* x, const int* rows, const int* mode,
                const int* nrows, const int* nth, const int* ign, int* err,
                const int* nv, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, rows, mode, nrows, nth, ign, err, nv};
  r.ints = {*mode, *nrows, *nth, *ign, *nv};
  return 102;
}
int fdeval_f(const double* x, double* g, double* jac, const int* row,
             const int* cols, const int* mode, const int* ign, int* err,
             const int* nv, const int* nj, const int* th, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, g, jac, row, cols, mode, ign, err, nv, nj, th};
  r.ints = {*row, *mode, *ign, *nv, *nj, *th};
  return 103;
}
int fdevalend_f(const int* ign, int* err, void* m) {
  Rec& r = rec(m);
  r.addrs = {ign, err};
  r.ints = {*ign};
  return 104;
}
int status_f(const int* ms, const int* ss, const int* it, const double* obj,
             void* m) {
  Rec& r = rec(m);
  r.addrs = {ms, ss, it, obj};
  r.ints = {*ms, *ss, *it};
  r.reals = {*obj};
  return 105;
}
int solution_f(const double* xv, const double* xm, const int* xb, const int* xs,
               const double* rv, const double* rm, const int* rb, const int* rs,
               const int* nv, const int* nc, void* m) {
  Rec& r = rec(m);
  r.addrs = {xv, xm, xb, xs, rv, rm, rb, rs, nv, nc};
  r.ints = {*nv, *nc};
  return 106;
}
int message_f(const int* s, const int* d, const int* n, const int* lens,
              void* m, const char* lines, int64_t width) {
  // The text comes after the user pointer and its width follows last, by value. The width is
  // recorded behind the three counts, where the table test appends the hidden lengths.
  Rec& r = rec(m);
  r.addrs = {s, d, n, lens, lines};
  r.ints = {*s, *d, *n, width};
  const int count = std::max({*s, *d, *n});
  // Lines lie width characters apart in one block without terminators, so line k starts at k *
  // width and its own entry in lens says how much of it is text.
  for (int k = 0; k < count; ++k)
    r.texts.emplace_back(lines + k * width, static_cast<size_t>(lens[k]));
  return 107;
}
int progress_f(const int* ni, const int* ii, const int* nr, const double* ri,
               const double* x, void* m) {
  Rec& r = rec(m);
  r.addrs = {ni, ii, nr, ri, x};
  r.ints = {*ni, *nr};
  return 108;
}
int option_f(const int* call, double* rv, int* iv, int* lv, void* m, char* name,
             int64_t len) {
  Rec& r = rec(m);
  r.addrs = {call, rv, iv, lv, name};
  r.ints = {*call, len};
  // The field is saved first, then blanked, then written. Blanking after the copy would erase the
  // name, and blanking before the save would hide what the caller passed in. The host does the
  // padding here because it writes straight into the field it was given.
  r.option_seen = std::string(name, static_cast<size_t>(len));
  std::memset(name, ' ', static_cast<size_t>(len));
  if (!r.option_bytes.empty()) {
    std::memcpy(name, r.option_bytes.data(),
                std::min<size_t>(r.option_bytes.size(), len));
  }
  return 109;
}
int errmsg_f(const int* row, const int* col, const int* pos, const int* len,
             void* m, const char* text, int64_t size) {
  Rec& r = rec(m);
  r.addrs = {row, col, pos, len, text};
  // Two lengths are recorded: *len, the part of the text that counts, and size, the length of the
  // whole character argument. In the table these are the hidden values 5 and 80.
  r.ints = {*row, *col, *pos, *len, size};
  r.texts = {std::string(text, static_cast<size_t>(*len))};
  return 110;
}
int triord_f(const int* a, const int* b, const int* c, const int* d,
             const int* e, const int* f, const double* v1, const double* v2,
             void* m) {
  Rec& r = rec(m);
  r.addrs = {a, b, c, d, e, f, v1, v2};
  r.ints = {*a, *b, *c, *d, *e, *f};
  r.reals = {*v1, *v2};
  return 111;
}
int fdinterval_f(const double* xl, const double* xh, double* gl, double* gh,
                 double* jl, double* jh, const int* row, const int* cols,
                 const int* mode, const double* inf, const int* nv,
                 const int* nj, void* m) {
  Rec& r = rec(m);
  r.addrs = {xl, xh, gl, gh, jl, jh, row, cols, mode, inf, nv, nj};
  r.ints = {*row, *mode, *nv, *nj};
  r.reals = {*inf};
  return 112;
}
int ddirini_f(const double* x, const double* dx, const int* w, const int* wi,
              const int* nth, const int* sw, int* out, const int* nv, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, dx, w, wi, nth, sw, out, nv};
  r.ints = {*wi, *nth, *sw, *nv};
  return 113;
}
int ddir_f(const double* x, const double* dx, double* d2g, const int* row,
           const int* cols, int* nodrv, const int* nv, const int* ls,
           const int* th, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, dx, d2g, row, cols, nodrv, nv, ls, th};
  r.ints = {*row, *nv, *ls, *th};
  return 114;
}
int ddirlagr_f(const double* x, const double* dx, const double* u, double* d2l,
               const int* np, int* sw, const int* nv, const int* nc, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, dx, u, d2l, np, sw, nv, nc};
  r.ints = {*np, *nv, *nc};
  return 116;
}
int lagrsize_f(int* nodrv, const int* nv, const int* nc, int* nh, const int* mm,
               void* m) {
  Rec& r = rec(m);
  r.addrs = {nodrv, nv, nc, nh, mm};
  r.ints = {*nv, *nc, *mm};
  return 117;
}
int lagrstr_f(int* hr, int* hc, int* nodrv, const int* nv, const int* nc,
              const int* nh, void* m) {
  Rec& r = rec(m);
  r.addrs = {hr, hc, nodrv, nv, nc, nh};
  r.ints = {*nv, *nc, *nh};
  return 118;
}
int lagrval_f(const double* x, const double* u, const int* hr, const int* hc,
              double* hv, int* nodrv, const int* nv, const int* nc,
              const int* nh, void* m) {
  Rec& r = rec(m);
  r.addrs = {x, u, hr, hc, hv, nodrv, nv, nc, nh};
  r.ints = {*nv, *nc, *nh};
  return 119;
}

// Gives routines of different signatures one common type for the table. A function pointer may be
// cast and cast back, but must be called through its real type, so each recorder's signature has
// to agree exactly with the type its trampoline casts to.
template <class F>
HostRoutine routine(F* f) {
  return reinterpret_cast<HostRoutine>(f);
}

// One callback: its two host routines, how the library calls it, and what
// each form of the host must receive.
struct Case {
  const char* name;
  HostRoutine c_host, f_host;
  // Hides the differing argument lists of the trampolines behind one signature, so a single loop
  // can run them all. The host result is expected twice: as the return value and in `result`.
  std::function<int(Args&, HostRoutine, int conv, int& result, void* u)> call;
  Ints ints;    // scalar integers (both forms)
  // Only Message, Option and ErrMsg fill this list, since they are the callbacks with a text
  // argument.
  Ints hidden;  // appended in the Fortran form: text lengths
  Reals reals;  // scalar reals (both forms)
  // Functions and not ready lists, because the addresses exist only once the test has made its
  // Args. An empty f_addrs skips the address check; Message and ErrMsg need that, as their calls
  // pass local variables whose addresses cannot be named from outside.
  std::function<Ptrs(Args&)> c_addrs, f_addrs;
  Texts texts;  // texts as read by the host (both forms)
  // Must equal the constant returned by both host routines of the entry.
  int host_result;
};

// Each entry follows the field order of Case, with the scalars given to the trampoline from
// Args::a onwards in the order the host reports them. A new callback needs two recorders, an entry
// here and a new count in the size check of the table test.
std::vector<Case> cases() {
  return {
      {"ReadMatrix",
       routine(readmatrix_c),
       routine(readmatrix_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_readmatrix_(h, cv, a.rv[0], a.rv[1], a.rv[2],
                                         a.iv[0], a.iv[1], a.rv[3], a.iv[2],
                                         a.iv[3], a.iv[4], a.rv[4], a.iv[5],
                                         a.a, a.b, a.c, res, u);
       },
       {11, 12, 13},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.rv[2], a.iv[0], a.iv[1], a.rv[3],
                 a.iv[2], a.iv[3], a.iv[4], a.rv[4], a.iv[5]};
       },
       [](Args& a) -> Ptrs {
         // The eleven arrays keep the places they have in the C form; the three sizes are added as
         // addresses of the caller's own variables, so a trampoline that passed the address of a
         // local copy would fail.
         return {a.rv[0], a.rv[1], a.rv[2], a.iv[0], a.iv[1], a.rv[3], a.iv[2],
                 a.iv[3], a.iv[4], a.rv[4], a.iv[5], &a.a,    &a.b,    &a.c};
       },
       {},
       101},
      {"FDEvalIni",
       routine(fdevalini_c),
       routine(fdevalini_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_fdevalini_(h, cv, a.rv[0], a.iv[0], a.a, a.b, a.c,
                                        a.d, a.o1, a.e, res, u);
       },
       {11, 12, 13, 14, 15},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.iv[0], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.iv[0], &a.a, &a.b, &a.c, &a.d, &a.o1, &a.e};
       },
       {},
       102},
      {"FDEval",
       routine(fdeval_c),
       routine(fdeval_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         // a.f is handed over behind the result argument, yet the host must find it as its last
         // integer. Expecting 16 at the end of the list checks that reordering.
         return talvex::call_fdeval_(h, cv, a.rv[0], a.ro1, a.rv[1], a.a,
                                     a.iv[0], a.b, a.c, a.o1, a.d, a.e, res,
                                     a.f, u);
       },
       {11, 12, 13, 14, 15, 16},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], &a.ro1, a.rv[1], a.iv[0], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], &a.ro1, a.rv[1], &a.a, a.iv[0], &a.b,
                 &a.c,    &a.o1,  &a.d,    &a.e, &a.f};
       },
       {},
       103},
      {"FDEvalEnd",
       routine(fdevalend_c),
       routine(fdevalend_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_fdevalend_(h, cv, a.a, a.o1, res, u);
       },
       {11},
       {},
       {},
       [](Args& a) -> Ptrs { return {&a.o1}; },
       [](Args& a) -> Ptrs {
         return {&a.a, &a.o1};
       },
       {},
       104},
      {"Status",
       routine(status_c),
       routine(status_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_status_(h, cv, a.a, a.b, a.c, a.r1, res, u);
       },
       {11, 12, 13},
       {},
       {0.25},
       [](Args&) -> Ptrs { return {}; },
       [](Args& a) -> Ptrs {
         return {&a.a, &a.b, &a.c, &a.r1};
       },
       {},
       105},
      {"Solution",
       routine(solution_c),
       routine(solution_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_solution_(h, cv, a.rv[0], a.rv[1], a.iv[0],
                                       a.iv[1], a.rv[2], a.rv[3], a.iv[2],
                                       a.iv[3], a.a, a.b, res, u);
       },
       {11, 12},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.iv[0], a.iv[1],
                 a.rv[2], a.rv[3], a.iv[2], a.iv[3]};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.iv[0], a.iv[1], a.rv[2],
                 a.rv[3], a.iv[2], a.iv[3], &a.a,    &a.b};
       },
       {},
       106},
      {"Message",
       routine(message_c),
       routine(message_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         // The counts are unequal on purpose, and the largest is not the first: taking s or n as
         // the number of lines would lose "the third".
         const int s = 1, d = 3, n = 2;
         return talvex::call_message_(h, cv, s, d, n, a.lengths, res, u,
                                      &a.lines[0][0], talvex::kLineWidth);
       },
       {1, 3, 2},
       {talvex::kLineWidth},
       {},
       [](Args&) -> Ptrs { return {}; },
       nullptr,
       {"first", " ", "the third"},
       107},
      {"Progress",
       routine(progress_c),
       routine(progress_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_progress_(h, cv, a.a, a.iv[0], a.b, a.rv[0],
                                       a.rv[1], res, u);
       },
       {11, 12},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.iv[0], a.rv[0], a.rv[1]};
       },
       [](Args& a) -> Ptrs {
         return {&a.a, a.iv[0], &a.b, a.rv[0], a.rv[1]};
       },
       {},
       108},
      {"Option",
       routine(option_c),
       routine(option_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_option_(h, cv, a.a, a.ro1, a.o1, a.o2, res, u,
                                     a.name, 20);
       },
       {11},
       {20},
       {},
       [](Args& a) -> Ptrs {
         // The name buffer is missing from the C list because the host does not get a.name itself
         // but a 32-byte buffer; the Fortran list ends with a.name, which is passed on directly.
         return {&a.ro1, &a.o1, &a.o2};
       },
       [](Args& a) -> Ptrs {
         return {&a.a, &a.ro1, &a.o1, &a.o2, a.name};
       },
       {},
       109},
      {"ErrMsg",
       routine(errmsg_c),
       routine(errmsg_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         // Five characters of an 80-character field: a C host must see "Hello" without the blanks
         // behind it.
         const int len = 5;
         return talvex::call_errmsg_(h, cv, a.a, a.b, a.c, len, res, u, a.text,
                                     80);
       },
       {11, 12, 13},
       {5, 80},
       {},
       [](Args&) -> Ptrs { return {}; },
       nullptr,
       {"Hello"},
       110},
      {"TriOrd",
       routine(triord_c),
       routine(triord_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_triord_(h, cv, a.a, a.b, a.c, a.d, a.e, a.f, a.r1,
                                     a.r2, res, u);
       },
       {11, 12, 13, 14, 15, 16},
       {},
       {0.25, -4.5},
       [](Args&) -> Ptrs { return {}; },
       [](Args& a) -> Ptrs {
         return {&a.a, &a.b, &a.c, &a.d, &a.e, &a.f, &a.r1, &a.r2};
       },
       {},
       111},
      {"FDInterval",
       routine(fdinterval_c),
       routine(fdinterval_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         // The real a.r1 sits between integers in the argument list. The recorders sort by type,
         // so it appears alone in reals, and the integers close up to 11, 12, 13, 14.
         return talvex::call_fdinterval_(h, cv, a.rv[0], a.rv[1], a.ro1, a.ro2,
                                         a.rv[2], a.rv[3], a.a, a.iv[0], a.b,
                                         a.r1, a.c, a.d, res, u);
       },
       {11, 12, 13, 14},
       {},
       {0.25},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], &a.ro1, &a.ro2, a.rv[2], a.rv[3], a.iv[0]};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], &a.ro1, &a.ro2, a.rv[2], a.rv[3],
                 &a.a,    a.iv[0], &a.b,   &a.r1,  &a.c,    &a.d};
       },
       {},
       112},
      {"2DDirIni",
       routine(ddirini_c),
       routine(ddirini_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_2ddirini_(h, cv, a.rv[0], a.rv[1], a.iv[0], a.a,
                                       a.b, a.c, a.o1, a.d, res, u);
       },
       {11, 12, 13, 14},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.iv[0], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.iv[0], &a.a, &a.b, &a.c, &a.o1, &a.d};
       },
       {},
       113},
      {"2DDir",
       routine(ddir_c),
       routine(ddir_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         // As with FDEval, the last integer, a.d, comes behind the result argument and reaches the
         // host after a.b and a.c.
         return talvex::call_2ddir_(h, cv, a.rv[0], a.rv[1], a.rv[2], a.a,
                                    a.iv[0], a.o1, a.b, a.c, res, a.d, u);
       },
       {11, 12, 13, 14},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.rv[2], a.iv[0], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.rv[2], &a.a, a.iv[0],
                 &a.o1,   &a.b,    &a.c,    &a.d};
       },
       {},
       114},
      {"2DDirEnd",
       routine(ddirend),
       routine(ddirend),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_2ddirend_(h, cv, a.o1, res, u);
       },
       {},
       {},
       {},
       [](Args& a) -> Ptrs { return {&a.o1}; },
       [](Args& a) -> Ptrs { return {&a.o1}; },
       {},
       115},
      {"2DDirLagr",
       routine(ddirlagr_c),
       routine(ddirlagr_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_2ddirlagr_(h, cv, a.rv[0], a.rv[1], a.rv[2],
                                        a.rv[3], a.a, a.o1, a.b, a.c, res, u);
       },
       {11, 12, 13},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.rv[2], a.rv[3], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.rv[2], a.rv[3], &a.a, &a.o1, &a.b, &a.c};
       },
       {},
       116},
      {"2DLagrSize",
       routine(lagrsize_c),
       routine(lagrsize_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         // The two output scalars stand among the inputs, so a mix-up of a.o1 and a.o2 would show
         // in the address lists, which hold them in host order.
         return talvex::call_2dlagrsize_(h, cv, a.o1, a.a, a.b, a.o2, a.c, res,
                                         u);
       },
       {11, 12, 13},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {&a.o1, &a.o2};
       },
       [](Args& a) -> Ptrs {
         return {&a.o1, &a.a, &a.b, &a.o2, &a.c};
       },
       {},
       117},
      {"2DLagrStr",
       routine(lagrstr_c),
       routine(lagrstr_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_2dlagrstr_(h, cv, a.iv[0], a.iv[1], a.o1, a.a, a.b,
                                        a.c, res, u);
       },
       {11, 12, 13},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.iv[0], a.iv[1], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.iv[0], a.iv[1], &a.o1, &a.a, &a.b, &a.c};
       },
       {},
       118},
      {"2DLagrVal",
       routine(lagrval_c),
       routine(lagrval_f),
       [](Args& a, HostRoutine h, int cv, int& res, void* u) {
         return talvex::call_2dlagrval_(h, cv, a.rv[0], a.rv[1], a.iv[0],
                                        a.iv[1], a.rv[2], a.o1, a.a, a.b, a.c,
                                        res, u);
       },
       {11, 12, 13},
       {},
       {},
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.iv[0], a.iv[1], a.rv[2], &a.o1};
       },
       [](Args& a) -> Ptrs {
         return {a.rv[0], a.rv[1], a.iv[0], a.iv[1], a.rv[2],
                 &a.o1,   &a.a,    &a.b,    &a.c};
       },
       {},
       119},
  };
}

// Runs each table entry through its trampoline and compares what the recorder noted with the
// entry. Storage and record are made anew for each convention, so no call can pass on what an
// earlier one left behind.
TEST(Trampolines, EachCallbackReceivesItsArgumentsInBothConventions) {
  // Guards against an entry dropped from the table, which the loop below would not notice.
  ASSERT_EQ(cases().size(), 19u);
  for (const Case& c : cases()) {
    // Zero selects the C form and any other value used here the Fortran form; -1 is included so
    // that a test for exactly 1 in a trampoline would fail.
    for (int conv : {0, 1, -1}) {
      SCOPED_TRACE(std::string(c.name) + " convention " + std::to_string(conv));
      const bool fortran = conv != 0;
      Args a;
      Rec r;
      // No recorder returns -99, so a trampoline that leaves the result unset is caught.
      int result = -99;
      const int returned =
          c.call(a, fortran ? c.f_host : c.c_host, conv, result, &r);
      EXPECT_EQ(r.calls, 1);
      EXPECT_EQ(returned, c.host_result);
      EXPECT_EQ(result, c.host_result);
      EXPECT_EQ(r.usrmem, &r);
      // A copy, because the entry is shared by the three conventions and the hidden lengths belong
      // to the Fortran form only.
      Ints ints = c.ints;
      if (fortran) ints.insert(ints.end(), c.hidden.begin(), c.hidden.end());
      EXPECT_EQ(r.ints, ints);
      EXPECT_EQ(r.reals, c.reals);
      EXPECT_EQ(r.texts, c.texts);
      if (!fortran) {
        EXPECT_EQ(r.addrs, c.c_addrs(a));
      } else if (c.f_addrs) {
        // Reached only with a list to compare; the two callbacks without one have their Fortran
        // addresses checked in the next test.
        EXPECT_EQ(r.addrs, c.f_addrs(a));
      }
    }
  }
}

// Covers the two Fortran address lists the table leaves out. The counts and the length are
// variables of the test itself here, so their addresses can be compared directly, and the text
// must arrive as the caller's own buffer and not as a copy.
TEST(Trampolines, TextCallbacksPassTheirTextBehindUsrMemInFortranForm) {
  Args a;
  Rec r;
  int result = 0;
  const int s = 1, d = 3, n = 2;
  talvex::call_message_(routine(message_f), 1, s, d, n, a.lengths, result, &r,
                        &a.lines[0][0], talvex::kLineWidth);
  EXPECT_EQ(r.addrs, (Ptrs{&s, &d, &n, a.lengths, &a.lines[0][0]}));
  Rec e;
  const int len = 5;
  talvex::call_errmsg_(routine(errmsg_f), 1, a.a, a.b, a.c, len, result, &e,
                       a.text, 80);
  EXPECT_EQ(e.addrs, (Ptrs{&a.a, &a.b, &a.c, &len, a.text}));
}

// ---- Message in the C convention: terminated copies of the lines

int message_c_raw(int s, int d, int n, char** lines, void* m) {
  // Unlike message_c, this reads at least one line even when no count is positive, because the 1
  // takes part in the maximum. It therefore needs a valid, terminated first line in every call.
  Rec& r = rec(m);
  r.ints = {s, d, n};
  const int count = std::max({s, d, n, 1});
  for (int k = 0; k < count; ++k) r.texts.emplace_back(lines[k]);
  return 0;
}

TEST(MessageTrampoline, FullWidthLinesReachTheHostWholeAndBufferStaysIntact) {
  // Thirty full lines: ending each after 133 characters must not touch the
  // next line or the bytes behind the buffer.
  struct Block {
    // Both members are char arrays, so `behind` follows the buffer with no gap, and a terminator
    // written after the last full line would land in it.
    char buffer[talvex::kBufferLines][talvex::kLineWidth];
    char behind[8];
  } block;
  int lengths[talvex::kBufferLines];
  for (int k = 0; k < talvex::kBufferLines; ++k) {
    std::memset(block.buffer[k], 'a' + k % 26, talvex::kLineWidth);
    lengths[k] = talvex::kLineWidth;
  }
  std::memset(block.behind, '#', sizeof block.behind);
  // Taken after both the lines and the bytes behind them are filled. The struct has no padding, so
  // the later memcmp compares only bytes set here.
  const Block before = block;
  Rec r;
  int result = -1;
  const int s = 30, d = 30, n = 30;
  talvex::call_message_(routine(message_c_raw), 0, s, d, n, lengths, result, &r,
                        &block.buffer[0][0], talvex::kLineWidth);
  // An assertion that stops the test, since the loop below indexes r.texts and must not run past a
  // shorter list.
  ASSERT_EQ(r.texts.size(), 30u);
  for (int k = 0; k < talvex::kBufferLines; ++k) {
    EXPECT_EQ(r.texts[k],
              std::string(talvex::kLineWidth, static_cast<char>('a' + k % 26)));
  }
  EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
  EXPECT_EQ(result, 0);
}

TEST(MessageTrampoline, LineLengthsAreHeldToTheLineWidth) {
  char lines[2][talvex::kLineWidth];
  std::memset(lines, 'x', sizeof lines);
  // One length beyond the width and one below zero: the first must be cut to kLineWidth and the
  // second taken as 0. The block is filled with x throughout, so a cut in the wrong place gives a
  // string of the wrong length.
  const int lengths[2] = {500, -3};
  Rec r;
  int result = 0;
  const int s = 2, d = 0, n = 0;
  talvex::call_message_(routine(message_c_raw), 0, s, d, n, lengths, result, &r,
                        &lines[0][0], talvex::kLineWidth);
  EXPECT_EQ(r.texts, (Texts{std::string(talvex::kLineWidth, 'x'), ""}));
}

// With all three counts at -1 a maximum of the counts gives no line at all, yet a host may still
// look at lines[0]. The trampoline must hand over the counts unchanged and still prepare that
// line, ended after its 4 characters.
TEST(MessageTrampoline, FlushRequestStillOffersTheFirstLine) {
  char lines[1][talvex::kLineWidth];
  std::memset(lines, ' ', sizeof lines);
  std::memcpy(lines[0], "kept", 4);
  const int lengths[1] = {4};
  Rec r;
  int result = 0;
  const int flush = -1;
  talvex::call_message_(routine(message_c_raw), 0, flush, flush, flush, lengths,
                        result, &r, &lines[0][0], talvex::kLineWidth);
  EXPECT_EQ(r.ints, (Ints{-1, -1, -1}));
  EXPECT_EQ(r.texts, (Texts{"kept"}));
}

// ---- Option in the C convention: a cleared 32-byte buffer

TEST(OptionTrampoline, HostNameIsCopiedIntoTheBlankPaddedField) {
  struct Case {
    // Built with explicit lengths in the table, because a string made from a plain literal would
    // end at the zero byte that is part of the test.
    std::string written;  // bytes the host puts into its buffer
    int64_t field;        // characters of the caller's name field
    std::string expected;
  };
  // The name ends at the first zero byte or after 32 bytes, then is cut or blank-padded to the
  // field. "LFITER" takes 6 of 20 characters and gets 14 blanks, the 25-character name keeps its
  // first 20, and 32 B's in a field of 40 get 8 blanks.
  const Case cases[] = {
      {std::string("LFITER\0", 7), 20, "LFITER" + std::string(14, ' ')},
      {std::string("\0", 1), 20, std::string(20, ' ')},
      {std::string("A_VERY_LONG_OPTION_NAME_X\0", 26), 20,
       "A_VERY_LONG_OPTION_N"},
      // No terminator anywhere in the 32 bytes.
      {std::string(32, 'Z'), 20, std::string(20, 'Z')},
      {std::string(32, 'B'), 40, std::string(32, 'B') + std::string(8, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Rec r;
    r.option_bytes.assign(c.written.begin(), c.written.end());
    double real_value = 1.234e34;
    int int_value = 0, logical_value = 0, result = -1;
    // Filled with question marks so that a character the trampoline failed to overwrite or pad
    // stays visible.
    std::string name(static_cast<size_t>(c.field), '?');
    talvex::call_option_(routine(option_c), 0, 7, real_value, int_value,
                         logical_value, result, &r, name.data(), c.field);
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(result, 109);
    // The host found its buffer cleared.
    EXPECT_EQ(r.option_seen, std::string(32, '\0'));
  }
}

// In this form the trampoline passes the field and its length straight through: the blanks behind
// the name come from option_f, and the recorded integers are the call number 3 and the length 20.
TEST(OptionTrampoline, FortranHostWritesTheFieldItself) {
  Rec r;
  const std::string written = "LFITER";
  r.option_bytes.assign(written.begin(), written.end());
  double real_value = 0.0;
  int int_value = 0, logical_value = 0, result = 0;
  char name[20];
  std::memset(name, '?', sizeof name);
  talvex::call_option_(routine(option_f), 1, 3, real_value, int_value,
                       logical_value, result, &r, name, 20);
  EXPECT_EQ(std::string(name, 20), "LFITER" + std::string(14, ' '));
  EXPECT_EQ(r.ints, (Ints{3, 20}));
}

// ---- ErrMsg in the C convention: the text ends after its length

TEST(ErrMsgTrampoline, TextEndsAfterItsLengthAndNeverPastEighty) {
  // `length` is the count the caller claims for the text, `size` the length of the field that
  // holds it; the smaller one has to win.
  struct Case {
    int length;
    int64_t size;
    std::string expected;
  };
  // Filled to the end without a terminator, so the C host gets the right text only if the
  // trampoline ends it.
  char text[80];
  std::memset(text, 'e', sizeof text);
  // The expected length is the smaller of length and size, and not below 0: 200 of 80 gives 80, 50
  // of 10 gives 10, and -4 gives the empty text, as 0 does.
  const Case cases[] = {
      {80, 80, std::string(80, 'e')},
      {3, 80, "eee"},
      {0, 80, ""},
      {200, 80, std::string(80, 'e')},
      {50, 10, std::string(10, 'e')},
      {-4, 80, ""},
  };
  for (const Case& c : cases) {
    Rec r;
    int result = 0;
    talvex::call_errmsg_(routine(errmsg_c), 0, 1, 2, 3, c.length, result, &r,
                         text, c.size);
    EXPECT_EQ(r.texts, Texts{c.expected}) << "length " << c.length;
  }
}

}  // namespace
