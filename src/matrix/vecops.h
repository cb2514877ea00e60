// Vector kernels over raw pointers and the equal split of a loop range.
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Sum and largest of |v_i|, i = 1..n (v points at element 1); both 0 for
// n < 1. Summed in increasing index order.
void oneinfnorm(const double* v, int32_t n, double& sum, double& max);
// Largest |v_i|, 0 for n < 1.
double absmax(const double* v, int32_t n);
// Largest |v_i| (0 for n < 1); infnorm is absmax under its other name.
double infnorm(const double* v, int32_t n);
// Largest |v_i| and pos, the first index reaching it (1 when n < 1 or all
// entries are zero).
double findabsmax(const double* v, int32_t n, int32_t& pos);
double scalarprod(const double* a, const double* b, int32_t n);
// amax = max |a_i| and ab = sum a_i b_i in one pass.
void twovecprod(const double* a, const double* b, double& amax, double& ab,
                int32_t n);
// aa = sum a_i^2, ac = sum a_i c_i, cb = sum c_i b_i in one pass.
void threevecprod(const double* a, const double* b, const double* c,
                  double& aa, double& ac, double& cb, int32_t n);
double twonorm2(const double* v, int32_t n);                  // sum v_i^2
double twonorm2scale(const double* v, const double* s, int32_t n);  // v_i^2/s_i
void twoinfnorm(const double* v, int32_t n, double& sq, double& mx);
int32_t countzero(const double* v, int32_t n);
int32_t countnan(const double* v, int32_t n);  // entries with tvisnan
int64_t sum_int(const int32_t* v, int32_t n);
// v := c v; nothing for c = 1, an exact sign change for c = -1.
void scalemc(double* v, double c, int32_t n);
void add_scalemc(double* y, const double* x, double a, int32_t n);  // y += a x
void cp_rvecminus(const double* x, double* y, int32_t n);          // y := -x
void cp_rvecminusunscale(const double* a, double* y, const double* s,
                         int32_t n);  // y_i := -(a_i / s_i)
// Gather and scatter through a 1-based index list.
void expand(const double* packed, double* full, const int32_t* idx, int32_t n);
void expand_scale(const double* packed, double* full, const int32_t* idx,
                  double f, int32_t n);
void compress(double* packed, const double* full, const int32_t* idx,
              int32_t n);
// Move v(from) to position to (from <= to), v(from+1..to) one place down.
void slide_rvec(double* v, int32_t from, int32_t to);
void slide_int(int32_t* v, int32_t from, int32_t to);
void swap_inrvec(double* v, int32_t p, int32_t q);
void swap_intv(int32_t* v, int32_t p, int32_t q);
// Exchange positions p and q of a column list and its values together;
// inline: the pricing loops call it once per position.
inline void swap_irpair(int32_t* iv, double* rv, int32_t p, int32_t q) {
  const int32_t ti = iv[p - 1];
  iv[p - 1] = iv[q - 1];
  iv[q - 1] = ti;
  const double tr = rv[p - 1];
  rv[p - 1] = rv[q - 1];
  rv[q - 1] = tr;
}
void swap_reals(double& a, double& b);
void swap3_reals(double& a, double& b, double& c);  // (a,b,c) := (b,c,a)
// Exchange the storage of two named real vectors and of their views; the
// names stay, no element is copied.
void swap_rvec(Rvec& a, Rvec& b, RView& view_a, RView& view_b);

// Split 1..len into `parts` contiguous ranges in Th_Start/Th_End: range t
// ends at floor(t len / parts) (one range 1..len for parts <= 1). NumThread
// is not changed. Writes the "EqualThread from" line when WRTPAR is on.
void equalthread(Talvex_Model_Info& tmi, int32_t len, int32_t parts,
                 std::string_view name);
}  // namespace talvex
