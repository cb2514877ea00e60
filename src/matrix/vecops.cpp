// Vector kernels and the equal split of a loop range.
#include "matrix/vecops.h"

#include "utilities/fmt.h"
#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

void oneinfnorm(const double* v, int32_t n, double& sum, double& max) {
  double s = 0.0, m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = v[i] < 0.0 ? -v[i] : v[i];
    s += a;
    if (a > m) m = a;
  }
  sum = s;
  max = m;
}

double absmax(const double* v, int32_t n) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = v[i] < 0.0 ? -v[i] : v[i];
    if (a > m) m = a;
  }
  return m;
}

void equalthread(Talvex_Model_Info& tmi, int32_t len, int32_t parts,
                 std::string_view name) {
  IView start = thread_array_view(tmi, tmi.Th_Start);
  IView end = thread_array_view(tmi, tmi.Th_End);
  const int32_t t_count = parts < 1 ? 1 : parts;
  start(1) = 1;
  for (int32_t t = 1; t < t_count; ++t) {
    end(t) = static_cast<int32_t>(static_cast<int64_t>(t) * len / t_count);
    start(t + 1) = end(t) + 1;
  }
  end(t_count) = len;
  if (tmi.WRTPAR) {
    free_work(tmi, {"EqualThread from ", name, ": Len=", len,
                    " and ThreadC=", parts});
    tv2doc(tmi, 1);
  }
}

}  // namespace talvex
