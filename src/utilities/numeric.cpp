// Numeric helpers: random numbers, row magnitudes, bound tests, the NaN
// reaction and the rescaling request.
#include "utilities/numeric.h"

#include <algorithm>
#include <cmath>

#include "messages/messages.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

float tvrndx(Talvex_Model_Info& tmi) {
  constexpr int64_t kModulus = int64_t{1} << 20;
  int64_t x = (1027 * static_cast<int64_t>(tmi.RandomSeed) + 25) % kModulus;
  if (x < 0) x += kModulus;
  tmi.RandomSeed = static_cast<int32_t>(x);
  return static_cast<float>(static_cast<double>(x) /
                            static_cast<double>(kModulus));
}

double rowsize(Talvex_Model_Info& tmi, int32_t i) {
  return rowsize_at(tmi, i, tmi.TUM_F->Xusr(tmi.TUM->NumVar + i));
}

namespace {

// The largest of RTMINS, |right-hand side|, |slack| and |x_j a_ij| over the
// first `count` elements of user row i; the sum of those x_j a_ij into sum.
double size_of_terms(Talvex_Model_Info& tmi, int32_t i, double slack,
                     int32_t count, double& sum) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  double size = tmi.RTMINS;
  auto take = [&size](double v) {
    const double a = std::fabs(v);
    if (a > size) size = a;
  };
  take(f.Rhsv(i));
  take(slack);
  sum = 0.0;
  for (int32_t p = f.Stlr(i); p <= f.Stlr(i) + count - 1; ++p) {
    const double term = f.Xusr(f.Rcnu(p)) * f.RJac(p);
    sum += term;
    take(term);
  }
  return size;
}

}  // namespace

double rowsize_at(Talvex_Model_Info& tmi, int32_t i, double slack) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  double sum = 0.0;
  return size_of_terms(tmi, i, slack, f.Stlr(i + 1) - f.Stlr(i), sum);
}

bool far_move(double from, double to) {
  return std::fabs(to - from) > std::max(1.0, std::fabs(from));
}

double rowsize_by_value(Talvex_Model_Info& tmi, int32_t i, double residual) {
  const Talvex_User_Model_F& f = *tmi.TUM_F;
  const double slack = f.Xusr(tmi.TUM->NumVar + i);
  // The linear elements come first in the row.
  double linear = 0.0;
  const double size = size_of_terms(tmi, i, slack, f.Lnlr(i), linear);
  // The residual is the row's value less the right-hand side plus the
  // slack: what the linear terms leave of the value is the nonlinear part.
  return std::max(size, std::fabs(residual + f.Rhsv(i) - slack - linear));
}

bool atupper(const Talvex_Internal_Model_F& tim, int32_t j, double x) {
  return x >= tim.Xmax(j) - tim.ColAcc(j);
}

bool atlower(const Talvex_Internal_Model_F& tim, int32_t j, double x) {
  return x <= tim.Xmin(j) + tim.ColAcc(j);
}

void request_scaling(Talvex_Model_Info& tmi) { tmi.RescaleCount = tmi.LFSCAL; }

int32_t special_linesearch_end(const Talvex_Model_Info& tmi) {
  return sum32_sat({tmi.IterCount, tmi.LFNOUI, -1});
}

int32_t int_lookup(const IView& a, int32_t from, int32_t to, int32_t value) {
  for (int32_t k = from; k <= to; ++k)
    if (a(k) == value) return k;
  return 0;
}

void defnan(Talvex_Model_Info& tmi) {
  ++tmi.NaN_Count;
  if (tmi.NaN_Count == 1) {
    tvnmsg(tmi, 2160, 0.0, 0.0, 0, 0, false, true);
  } else if (tmi.NaN_Count > 5 && tmi.NaN_Reported == 0) {
    tmi.NaN_Reported = 1;
    tvnmsg(tmi, 2161, 0.0, 0.0, 0, 0, false, true);
  }
  tmi.NaN_Flag = 1;

  // Each rule moves its value toward a fixed point, by a bounded factor.
  tmi.RTPIVA = std::fmin(std::sqrt(1e-7 * tmi.RTPIVA), 10.0 * tmi.RTPIVA);
  tmi.RTPIVR = std::fmin(std::sqrt(0.9 * tmi.RTPIVR), 2.0 * tmi.RTPIVR);
  Talvex_Internal_Model* tim = tmi.TIM;
  if (tim != nullptr) {
    tim->Tol_Piv_Rel =
        std::fmin(2.0 * tim->Tol_Piv_Rel, std::sqrt(0.9 * tim->Tol_Piv_Rel));
  }
  tmi.RTMINS = std::fmax(0.01 * tmi.RTMINS, std::sqrt(1e-10 * tmi.RTMINS));

  if (tmi.LOINVL >= 1) {
    const double tol_piv_rel = tim != nullptr ? tim->Tol_Piv_Rel : 0.0;
    fmt_work(
        tmi,
        "('Encountered NaN. Absolute pivot tolerance increased to',1p,e12.4)",
        {tmi.RTPIVA});
    tv2doc(tmi, 1);
    fmt_work(
        tmi,
        "('         Minimum Relative pivot tolerance increased to',1p,e12.4)",
        {tmi.RTPIVR});
    tv2doc(tmi, 1);
    fmt_work(
        tmi,
        "('         Current Relative pivot tolerance increased to',1p,e12.4)",
        {tol_piv_rel});
    tv2doc(tmi, 1);
    fmt_work(
        tmi,
        "('                     Minimum scale factor decreased to',1p,e12.4)",
        {tmi.RTMINS});
    tv2doc(tmi, 1);
    fmt_work(
        tmi,
        "('Will attempt to scale and invert again with the new tolerance.')",
        {});
    tv2doc(tmi, 1);
  }

  // The next basis change re-factorizes from a fresh start.
  if (tim != nullptr) {
    tim->Piv_Countdown = 250;
    tim->InvertMode = 1;  // Inv_Reinvert
    tim->NoBasis = 1;     // the factors are not trusted any more
    tim->Critical_Column = 0;
    tim->Incoming_Column = 0;
    tim->NumSup = 0;
    tim->ESize_Rhes = 0;
    tim->Rhes_Age = 0;
    tim->OneDim_Max = 1;  // shown as MX in the iteration log
  }
  request_scaling(tmi);
}

}  // namespace talvex
