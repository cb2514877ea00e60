// Moves of the internal point XSol along a search direction: extrapolation,
// interpolation between trial points, adjustment along the tangent,
// projection on the bounds, and copies and swaps of the basic entries.
// Vectors by column (TotCol entries) and by superbasic position are pointers
// to element 1.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Superbasic j = Rgfr(k): XSol(j) := clamp(x0(j) + t d(k)); with snap and
// t = 1 a value within ColAcc(j)/8 of the bound it moves to is put on it.
void extrapolate_super(Talvex_Model_Info& tmi, const double* x0,
                       const double* d, double t, bool snap);
// Basic j: XSol(j) := clamp(x0(j) + t tan(j)).
void extrapolate_basic(Talvex_Model_Info& tmi, const double* x0,
                       const double* tan, double t);
// Basic j: the line through (t1, x1) and (t2, x2) at StepLen, clamped unless
// StepLen lies strictly between t1 and t2. Weights that do not sum to 1 are
// fatal internal error 10002.
void interpolate_basic(Talvex_Model_Info& tmi, const double* x1,
                       const double* x2, double t1, double t2);
// Basic j: f1 x1(j) + f2 x2(j) + f3 XSol(j), clamped unless all weights are
// positive; weights that do not sum to 1 are fatal internal error 10003.
void interpolate3_basic(Talvex_Model_Info& tmi, const double* x1,
                        const double* x2, double f1, double f2, double f3);
// Basic j: the quadratic with value x0, slope tan at 0 and XSol at t2,
// taken at StepLen and clamped.
void interpolate2t_basic(Talvex_Model_Info& tmi, const double* x0,
                         const double* tan, double t2);
// Basic j: XSol(j) := clamp(XSol(j) + s d(j)); then the critical column.
void adjust_basic(Talvex_Model_Info& tmi, const double* d, double s);
// Basic and superbasic j: XSol(j) += s Tangent(j); then the critical column.
void adjust_allvar(Talvex_Model_Info& tmi, double s);
// Every column: XSol(j) := clamp(XSol(j)).
void projectxsolonbounds(Talvex_Model_Info& tmi);
// Tangent := XSol - Xbase, then XSol := Xbase, over all columns.
void tangentfrompoints(Talvex_Model_Info& tmi);
// Over the basic columns: to(j) := from(j); exchange x(j), y(j); and
// (x, y, z)(j) := (y, z, x)(j).
void copy_basic(Talvex_Model_Info& tmi, const double* from, double* to);
void swap_basic(Talvex_Model_Info& tmi, double* x, double* y);
void swap3_basic(Talvex_Model_Info& tmi, double* x, double* y, double* z);

}  // namespace talvex
