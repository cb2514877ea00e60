// A one-row model for the one-dimensional search: the objective is row 1,
// f(x) = w x^2 + a x, with a free slack that is basic (so every restored
// point is feasible at once) and the single column x superbasic, moving by
// 1 per unit step from x0. Phase 2, quasi-Newton mode, the basis factorized
// at the start point; the ratio test's proposal is set by each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../constr/internal_fixture.h"
#include "tvnedm/onedim.h"
#include "tvnedm/tvnedm.h"
#include "utilities/memory.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace nedmtest {

class ParabolaModel {
 public:
  // f(x) = w x^2 + a x, start x0; `believed` is the objective the caller
  // hands over (f(x0) unless a test wants the search to see worse points).
  ParabolaModel(double w, double a, double x0)
      : fx(1, {evaltest::free_row({{1, a}}, {{1, w}})}, {x0}),
        im(fx, layout()) {
    using namespace talvex;
    Talvex_Model_Info& t = im.tmi();
    Talvex_Internal_Model& m = im.tim();
    Talvex_Internal_Model_F& f = im.t();
    for (RvecMember h : {tim::X2Pt, tim::ColAcc, tim::Omin, tim::Omax})
      allocate_rvec(t, h, 2);
    for (RvecMember h : {tim::Dir, tim::Rgra, tim::Grsl, tim::Rgld})
      allocate_rvec(t, h, 1);
    f.Xmin(1) = f.Omin(1) = -100.0;
    f.Xmax(1) = f.Omax(1) = 100.0;
    f.Omin(2) = f.Xmin(2);
    f.Omax(2) = f.Xmax(2);
    f.ColAcc(1) = f.ColAcc(2) = 1e-9;
    f.Basc(1) = 3;
    f.Basc(2) = 2;
    f.Cbto(1) = 2;
    f.Rnto(1) = 1;
    f.Rgfr(1) = 1;
    f.Dir(1) = 1.0;
    f.Tangent(1) = 1.0;
    f.Tangent(2) = -(2.0 * w * x0 + a);
    f.X2Pt(1) = f.X2Pt(2) = 0.0;
    f.Grsl(1) = f.Rgra(1) = f.Rgld(1) = 0.0;
    m.NumSup = 1;
    m.MaxDir = 1.0;
    m.Src_Mode = 4;
    m.Slope = 2.0 * w * x0 + a;
    m.Object_Comp = w * x0 * x0 + a * x0;
    m.Object_Base = m.Object_Comp;
    m.Object_Tol = 1e-9;
    m.DObject_Slow = 0.0;
    m.Tol_Feas = 1e-7;
    m.Tol_Feas_Max_Cur = 1e-5;
    m.StepMax_Super = 1e10;
    m.CritCol_Super = 0;
    m.Critical_Column = 0;
    m.Lim_SpcLin = 0;
    m.LinCon = 0;
    t.IterCount = 10;
    t.Opt_Phase = 2;
    t.LSINVN = 1;
    t.IntStat = 26;
  }

  // The ratio test's proposal: first trial step and the largest step.
  void propose(double step_test, double step_max) {
    im.tim().StepTest = step_test;
    im.tim().StepMax_Column = step_max;
  }
  void search() { talvex::tvnedm(im.tmi()); }
  double x() { return im.t().XSol(1); }

  evaltest::Fixture fx;
  evaltest::InternalModel im;

 private:
  static evaltest::Layout layout() {
    evaltest::Layout l;
    l.rows = {1};
    l.cols = {1};
    l.obj_row = 1;
    return l;
  }
};

}  // namespace nedmtest

namespace nedmtest {

// Two rows, the constraint y = x^2 (row 1, fixed slack) and the objective
// row f = y - 2x (row 2, free basic slack): along x = t the objective is
// t^2 - 2t, and the basic y must be restored by Newton steps. The basis is
// y in row 1 and the slack of row 2; its factors are the identity.
class CurvedModel {
 public:
  CurvedModel()
      : fx(2,
           {row1(), evaltest::free_row({{2, 1.0}, {1, -2.0}}, {})},
           {0.0, 0.0}),
        im(fx, layout()) {
    using namespace talvex;
    Talvex_Model_Info& t = im.tmi();
    Talvex_Internal_Model& m = im.tim();
    Talvex_Internal_Model_F& f = im.t();
    for (RvecMember h : {tim::X2Pt, tim::ColAcc, tim::Omin, tim::Omax})
      allocate_rvec(t, h, 4);
    for (RvecMember h : {tim::Dir, tim::Rgra, tim::Grsl, tim::Rgld})
      allocate_rvec(t, h, 2);
    allocate_int(t, tim::HelpI, 2);
    allocate_int(t, tim::Cnto, 2);
    // Identity factors: one U column per position, no L etas.
    for (IntMember h : {luf::Cstr, luf::Clen, luf::Ir}) allocate_int(t, h, 2);
    allocate_rvec(t, luf::Ucmat, 2);
    Talvex_LUFactor_F& lf = *t.LUF_F;
    t.LUF->L_Cols = t.LUF->L_Rows = 0;
    for (int k = 1; k <= 2; ++k) {
      lf.Cstr(k) = k;
      lf.Clen(k) = 1;
      lf.Ir(k) = k;
      lf.Ucmat(k) = 1.0;
      f.Rnto(k) = k;
      f.Cnto(k) = k;
    }
    for (int j = 1; j <= 4; ++j) {
      f.ColAcc(j) = 1e-9;
      f.X2Pt(j) = 0.0;
      f.Omin(j) = f.Xmin(j);
      f.Omax(j) = f.Xmax(j);
    }
    f.Xmin(1) = f.Omin(1) = -100.0;
    f.Xmax(1) = f.Omax(1) = 100.0;
    f.Xmin(2) = f.Omin(2) = -100.0;
    f.Xmax(2) = f.Omax(2) = 100.0;
    f.Basc(1) = 3;  // x superbasic
    f.Basc(2) = 2;  // y basic in row 1
    f.Basc(3) = 0;  // slack of the constraint
    f.Basc(4) = 2;  // slack of the objective row
    f.Cbto(1) = 2;
    f.Cbto(2) = 4;
    f.Rgfr(1) = 1;
    f.Dir(1) = 1.0;
    f.Tangent(1) = 1.0;  // y' = 2x = 0 at the start
    f.Tangent(2) = 0.0;
    f.Tangent(4) = 2.0;
    m.NumSup = 1;
    m.MaxDir = 1.0;
    m.Src_Mode = 4;
    m.Slope = -2.0;
    m.Object_Comp = m.Object_Base = 0.0;
    m.Object_Tol = 1e-9;
    m.DObject_Slow = 0.0;
    m.Tol_Feas = 1e-10;
    m.Tol_Feas_Max_Cur = 1e-5;
    m.StepMax_Super = 1e10;
    t.IterCount = 10;
    t.Opt_Phase = 2;
    t.LSINVN = 1;
    t.IntStat = 26;
    t.LFEERR = 10;
  }
  double x() { return im.t().XSol(1); }
  double y() { return im.t().XSol(2); }

  evaltest::Fixture fx;
  evaltest::InternalModel im;

 private:
  static evaltest::RowDef row1() {
    evaltest::RowDef r;
    r.linear = {{2, 1.0}};
    r.nonlinear = {{1, -1.0}};
    return r;
  }
  static evaltest::Layout layout() {
    evaltest::Layout l;
    l.rows = {1, 2};
    l.cols = {1, 2};
    l.obj_row = 2;
    return l;
  }
};

}  // namespace nedmtest
