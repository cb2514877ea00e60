// Trace of the size distribution of the Jacobian elements in decades.
#include <cmath>

#include "scalemodel/scalemodel.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Class c covers magnitudes from tol * 10^(c - 2.501) up to tol * 10^(c - 1.501); the last class
// also takes everything larger.
constexpr int kClasses = 20;

// Class of a magnitude above tol: floor(log10(a / tol) + 2.501), at most 20.
int size_class(double a, double tol) {
  // For a = 50 tol this is floor(1.699 + 2.501) = 4, the class from about 31.6 tol to 315 tol.
  const double c = std::floor(std::log10(a / tol) + 2.501);
  // The cap is tested on the double, so an infinite magnitude never reaches the cast to int.
  return c > kClasses ? kClasses : static_cast<int>(c);
}

struct Histogram {
  int64_t count[kClasses + 1] = {};  // count[0]: zeros and tiny values
  int64_t total = 0;

  void add(double a, double tol) {
    ++total;
    // A NaN fails this test and is counted with the tiny values.
    if (a > tol) {
      ++count[size_class(a, tol)];
    } else {
      ++count[0];
    }
  }
};

void print(Talvex_Model_Info& tmi, std::string_view title, const Histogram& h,
           double tol) {
  free_work(tmi, {title});
  tv2doc(tmi, 2);
  fmt_work(tmi, "('      Lower      Upper      Count    Percent')", {});
  tv2doc(tmi, 1);
  const double total = h.total > 0 ? static_cast<double>(h.total) : 1.0;
  if (h.count[0] > 0) {
    // The 11 blanks leave the Lower column empty, as this class has only tol as its upper bound.
    fmt_work(
        tmi, "(11x,1p,e11.2,i11,0p,f11.2)",
        {tol, h.count[0], 100.0 * static_cast<double>(h.count[0]) / total});
    tv2doc(tmi, 1);
  }
  for (int c = 1; c <= kClasses; ++c) {
    if (h.count[c] == 0) continue;
    const double lower = tol * std::pow(10.0, c - 2.501);
    const double upper = tol * std::pow(10.0, c - 1.501);
    fmt_work(tmi, "(1p,2e11.2,i11,0p,f11.2)",
             {lower, upper, h.count[c],
              100.0 * static_cast<double>(h.count[c]) / total});
    tv2doc(tmi, 1);
  }
  fmt_work(tmi, "(' Total count',i21)", {h.total});
  tv2doc(tmi, 1);
}

}  // namespace

void tvprsc(Talvex_Model_Info& tmi, int32_t n, const RView& values) {
  const Talvex_Internal_Model& m = *tmi.TIM;
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const double tol = tmi.RTMINJ;
  Histogram all, cols, rows;
  for (int32_t k = 1; k <= n; ++k) all.add(std::fabs(values(k)), tol);
  // Largest element of each column directly, of each row through WorkZ.
  RView work = f.WorkZ;
  // WorkZ must be zero in 1..NumRow on entry, because the row maxima build up in it across the
  // columns. A column without elements up to n enters the histogram as 0.
  for (int32_t j = 1; j <= m.NumCol; ++j) {
    double largest = 0.0;
    for (int32_t k = f.Stcl(j); k < f.Stcl(j + 1) && k <= n; ++k) {
      const double a = std::fabs(values(k));
      if (a > largest) largest = a;
      const int32_t i = f.Rnum(k);
      if (a > work(i)) work(i) = a;
    }
    cols.add(largest, tol);
  }
  for (int32_t i = 1; i <= m.NumRow; ++i) {
    rows.add(work(i), tol);
    // Clearing each entry once it is counted leaves WorkZ zero again for the next use.
    work(i) = 0.0;
  }
  print(tmi, "Distribution of all elements:", all, tol);
  print(tmi, "Distribution of the largest element in each column:", cols, tol);
  print(tmi, "Distribution of the largest element in each row:", rows, tol);
}

}  // namespace talvex
