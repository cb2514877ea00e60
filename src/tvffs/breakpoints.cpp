// Breakpoint kernels of the piecewise-linear Newton steps: the sorted
// column breakpoints, the row-breakpoint heap and the bending of row models.
#include "tvffs/breakpoints.h"

#include <algorithm>
#include <utility>

#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Move (key, row) from the hole at pos towards the root while a parent's
// key is larger.
void sift_up(Talvex_Bending_Info_F& b, Talvex_Internal_Model_F& f,
             int32_t pos, double key, int32_t row) {
  while (pos > 1 && b.Ther(pos / 2) > key) {
    b.Ther(pos) = b.Ther(pos / 2);
    b.Crir(pos) = b.Crir(pos / 2);
    f.HelpI(b.Crir(pos)) = pos;
    pos /= 2;
  }
  b.Ther(pos) = key;
  b.Crir(pos) = row;
  f.HelpI(row) = pos;
}

// Move the hole at pos down: the smaller child (the right one only when
// strictly smaller) moves up while its key is below `key`.
void sift_down(Talvex_Bending_Info_F& b, Talvex_Internal_Model_F& f,
               int32_t size, int32_t pos, double key, int32_t row) {
  for (int32_t child = 2 * pos; child <= size; child = 2 * pos) {
    if (child < size && b.Ther(child + 1) < b.Ther(child)) ++child;
    if (!(b.Ther(child) < key)) break;
    b.Ther(pos) = b.Ther(child);
    b.Crir(pos) = b.Crir(child);
    f.HelpI(b.Crir(pos)) = pos;
    pos = child;
  }
  b.Ther(pos) = key;
  b.Crir(pos) = row;
  f.HelpI(row) = pos;
}

}  // namespace

void column_breakpoints(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_Bending_Info_F& b = *tmi.BND_F;
  const int32_t nup = tmi.TIM->NumNzUpCol;
  int32_t nc = 0;
  for (int32_t k = 1; k <= nup; ++k) {
    const int32_t r = f.HelpI(k), nb = f.Rwcl(r);
    const double x = f.XSol(nb), d = f.Tangent(nb);
    double ratio = 0.0;
    if (x + d < f.Xmin(nb))
      ratio = (f.Xmin(nb) - x) / d;
    else if (x + d > f.Xmax(nb))
      ratio = (f.Xmax(nb) - x) / d;
    else
      continue;
    ++nc;
    b.Thec(nc) = ratio;
    b.Cric(nc) = f.Rotn(r);
  }
  tmi.BND->LKTHEC = nc;
  RView th = b.Thec;
  IView cr = b.Cric;
  // Sift th(i) down within 1..size; `ge`: a child moves up also when equal.
  auto sift = [&](int32_t i, int32_t size, bool ge) {
    const double key = th(i);
    const int32_t pos = cr(i);
    for (int32_t child = 2 * i; child <= size; child = 2 * i) {
      if (child < size && th(child + 1) > th(child)) ++child;
      if (ge ? th(child) < key : th(child) <= key) break;
      th(i) = th(child);
      cr(i) = cr(child);
      i = child;
    }
    th(i) = key;
    cr(i) = pos;
  };
  for (int32_t i = nc / 2; i >= 1; --i) sift(i, nc, true);
  for (int32_t last = nc; last >= 2; --last) {
    std::swap(th(1), th(last));
    std::swap(cr(1), cr(last));
    sift(1, last - 1, false);
  }
}

void build_row_heap(Talvex_Model_Info& tmi, double nan_sign) {
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  Talvex_Bending_Info_F& b = *tmi.BND_F;
  const int32_t size = tmi.BND->LKTHER;
  int32_t front = 0, back = size + 1;
  for (int32_t k = 1; k <= size; ++k) {
    const int32_t r = f.Rnto(k);
    const double g = b.Gbas(r), d = b.Dgrs(r);
    b.Gsgn(r) = breakpoint_sign(g, nan_sign);
    if ((g > 0.0 && g + d < 0.0) || (g < 0.0 && g + d > 0.0)) {
      ++front;
      b.Ther(front) = -g / d;
      b.Crir(front) = r;
    } else {
      --back;
      b.Ther(back) = kNoCrossing;
      b.Crir(back) = r;
    }
  }
  for (int32_t i = front / 2; i >= 1; --i) {
    const double key = b.Ther(i);
    const int32_t row = b.Crir(i);
    int32_t pos = i;
    for (int32_t child = 2 * pos; child <= size; child = 2 * pos) {
      if (child < size && b.Ther(child + 1) < b.Ther(child)) ++child;
      if (b.Ther(child) > key) break;
      b.Ther(pos) = b.Ther(child);
      b.Crir(pos) = b.Crir(child);
      pos = child;
    }
    b.Ther(pos) = key;
    b.Crir(pos) = row;
  }
  for (int32_t j = 1; j <= size; ++j) f.HelpI(b.Crir(j)) = j;
}

void check_row_heap(Talvex_Model_Info& tmi) {
  const Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const Talvex_Bending_Info_F& b = *tmi.BND_F;
  const int32_t size = tmi.BND->LKTHER, m = tmi.TIM->NumRow;
  for (int32_t i = 1; i <= size; ++i) {
    for (int32_t c = 2 * i; c <= std::min(2 * i + 1, size); ++c)
      if (b.Ther(c) < b.Ther(i)) doc_free(tmi, {"Ther: Error with", i, " and", c});
    const int32_t r = b.Crir(i);
    if (r < 1 || r > m) {
      doc_free(tmi, {"Crir error. I=", i, " Crir=", r});
      continue;
    }
    if (f.HelpI(r) != i)
      doc_free(tmi, {"HelpI error. I=", i, " crir=", r, " HelpI=", f.HelpI(r)});
  }
  for (int32_t k = 1; k <= size; ++k) {
    const int32_t r = f.Rnto(k), h = f.HelpI(r);
    if (h < 1 || h > size)
      doc_free(tmi, {"HelpI(2) error. Indx=", k, " Irow=", r, " HelpI=", h});
    else if (b.Crir(h) != r)
      doc_free(tmi, {"HelpI(3) error. Indx=", k, " Irow=", r, " HelpI=", h,
                " Crir=", b.Crir(h)});
  }
}

int32_t pass_top_row(Talvex_Model_Info& tmi) {
  Talvex_Bending_Info_F& b = *tmi.BND_F;
  const int32_t r = b.Crir(1);
  b.Gsgn(r) = -b.Gsgn(r);
  sift_down(b, *tmi.TIM_F, tmi.BND->LKTHER, 1, kNoCrossing, r);
  return r;
}

double bend_row(Talvex_Model_Info& tmi, int32_t q, double a, double d,
                double step) {
  Talvex_Bending_Info_F& b = *tmi.BND_F;
  const double dd = -a * d, nd = b.Dgrs(q) - a * d, s = b.Gsgn(q);
  const double change =
      s == 0.0 ? std::abs(nd) - std::abs(b.Dgrs(q)) : s * dd;
  b.Dgrs(q) = nd;
  b.Gbas(q) -= step * dd;
  // The model keeps its sign at the current step whatever the rounding.
  if (s > 0.0) b.Gbas(q) = std::max(b.Gbas(q), -step * nd);
  if (s < 0.0) b.Gbas(q) = std::min(b.Gbas(q), -step * nd);
  return change;
}

void rekey_row(Talvex_Model_Info& tmi, int32_t q) {
  Talvex_Bending_Info_F& b = *tmi.BND_F;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  double key = kNoCrossing;
  const double g = b.Gbas(q), d = b.Dgrs(q), s = b.Gsgn(q);
  if (s == 0.0) {
    b.Gsgn(q) = breakpoint_sign(d, 0.0);
  } else if ((s > 0.0 && g + d < 0.0) || (s < 0.0 && g + d > 0.0)) {
    key = -g / d;
  }
  const int32_t pos = f.HelpI(q);
  if (key <= b.Ther(pos))
    sift_up(b, f, pos, key, q);
  else
    sift_down(b, f, tmi.BND->LKTHER, pos, key, q);
}

}  // namespace talvex
