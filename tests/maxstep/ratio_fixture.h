// A small internal model for the ratio test: three rows, four structural
// columns. Columns 1 and 2 are basic in rows 1 and 2, the slack of row 3
// (column 7) is basic in row 3, columns 3 and 4 are the superbasics. All
// bounds are wide, the point is 0, the direction and tangent are zero and the
// run is in phase 2 with the quasi-Newton mode; each test sets what it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../intusr/intmodel_fixture.h"
#include "maxstep/maxstep.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace maxsteptest {

class RatioModel : public inttest::IntModel {
 public:
  RatioModel() : IntModel(3, {{}, {}, {}, {}}) {
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int tot = 7;
    allocate_rvec(t, tim::Tangent, tot);
    allocate_rvec(t, tim::DegBnd, 16);
    allocate_int(t, tim::DegCol, 16);
    allocate_int(t, tim::DegStack, 10);
    for (IntMember h : {tim::Rwcl, tim::Rotn, tim::Cbto, tim::HelpI})
      allocate_int(t, h, 3);
    allocate_int(t, tim::Vari, 4);
    allocate_int(t, tim::NumImpFr, 4);
    auto& f = this->f();
    auto& m = this->m();
    for (int j = 1; j <= tot; ++j) {
      f.XSol(j) = 0.0;
      f.Tangent(j) = 0.0;
      f.ColAcc(j) = 1e-6;
    }
    for (int j = 1; j <= 4; ++j) f.Vari(j) = f.NumImpFr(j) = 0;
    // Basis: row k holds pivot position k.
    const int basic[3] = {1, 2, 7};
    for (int k = 1; k <= 3; ++k) {
      f.Rwcl(k) = basic[k - 1];
      f.Rotn(k) = k;
      f.Cbto(k) = basic[k - 1];
      f.HelpI(k) = k;
    }
    f.Basc(1) = f.Basc(2) = f.Basc(7) = 2;
    f.Basc(3) = f.Basc(4) = 3;
    f.Basc(5) = f.Basc(6) = 0;
    f.Rgfr(1) = 3;
    f.Rgfr(2) = 4;
    f.Rgfr(3) = 1;
    f.Rgfr(4) = 2;
    f.Dir(1) = f.Dir(2) = 0.0;
    m.NumSup = 2;
    m.NumNzUpCol = 3;
    m.MaxDir = 1.0;
    m.Max_UpCol = 1.0;
    m.Src_Mode = 4;
    m.Rhes_Age = 10;
    m.Slope = -1.0;
    m.Object_Tol = 1e-9;
    m.DObject_Avrg = 0.0;
    m.Object_Val = 1.0;
    m.DegLevel = 1;
    t.Opt_Phase = 2;
  }

  // Direction d on superbasic column j (3 or 4); the tangent follows it.
  void dir(int j, double d) {
    f().Dir(j - 2) = d;
    f().Tangent(j) = d;
  }
  void bounds(int j, double lo, double up) {
    f().Xmin(j) = f().Omin(j) = lo;
    f().Xmax(j) = f().Omax(j) = up;
  }
  void run(int super = 1, int basic = 1, int unit = 0) {
    talvex::maxstep(tmi(), f().XSol, super, basic, unit);
  }
  bool has_error(int number) {
    const std::string n = std::to_string(number);
    for (const std::string& l : lines())
      if (l.find("Error Number") != std::string::npos &&
          l.size() >= n.size() && l.compare(l.size() - n.size(), n.size(), n) == 0)
        return true;
    return false;
  }
};

// The shared generator, written out: x := (1027 x + 25) mod 2^20, value
// x / 2^20 in single precision. Distances of the first listing add 1 in
// double precision, those of a new level in single precision.
class Draws {
 public:
  explicit Draws(int32_t seed) : x_(seed) {}
  double first_listing() { return 1.0 + static_cast<double>(draw()); }
  double new_level() { return static_cast<double>(1.0f + draw()); }

 private:
  float draw() {
    x_ = static_cast<int32_t>((1027LL * x_ + 25) % (1LL << 20));
    return static_cast<float>(static_cast<double>(x_) / 1048576.0);
  }
  int32_t x_;
};

}  // namespace maxsteptest
