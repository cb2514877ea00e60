// The step rules of the search for the feasible interval of a variable:
// steps are taken on the centre scale, linear in [-1, 1] and logarithmic
// outside, so that bounds of very different magnitude take few probes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "preproc/presolve_state.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Half of the last step beyond the last infeasible point, and the split
// of the bracket on the centre scale.
constexpr double kNear = 0.8, kFar = 0.2;
// The least step of interpolate, relative to max(1, |Hold|).
constexpr double kMinStep = 0.0099;

}  // namespace

double PresolveState::centrescale(double x) {
  if (x > 1.0) return 1.0 + std::log10(x);
  if (x < -1.0) return -1.0 - std::log10(-x);
  return x;
}

double PresolveState::fromcentrescale(double y) {
  if (y > 1.0) return std::pow(10.0, y - 1.0);
  if (y < -1.0) return -std::pow(10.0, -y - 1.0);
  return y;
}

void PresolveState::interpolate(double& Hold, double& TestBnd, double& InfHold,
                                double& InfTest, double& NewBnd,
                                int32_t& CenterCnt) {
  const double cH = centrescale(Hold), cT = centrescale(TestBnd);
  if (tmi.LOBNDT >= 8)
    doc_free(tmi, {"Interpolate: Hold=", Hold, "TestBnd=", TestBnd,
                   "InfHold=", InfHold, "InfTest=", InfTest});
  if (std::fabs(cH - cT) >= 2.0) {
    NewBnd = fromcentrescale((cH + cT) / 2.0);
    return;
  }
  if (InfHold > 0.0 && InfTest > 0.0) {
    NewBnd = fromcentrescale((cH + cT) / 2.0);
    ++CenterCnt;
    return;
  }
  const double a = kNear * cH + kFar * cT, b = kFar * cH + kNear * cT;
  const double StepMin = fromcentrescale(std::min(a, b));
  const double StepMax = fromcentrescale(std::max(a, b));
  const double Slope = (InfTest - InfHold) / (TestBnd - Hold);
  const double d = std::fabs(InfHold / Slope);
  const double least = kMinStep * std::max(1.0, std::fabs(Hold));
  if (TestBnd > Hold) {
    NewBnd = std::max(std::min(Hold + d, StepMax), StepMin);
    if (least > std::fabs(NewBnd - Hold)) NewBnd = Hold + least;
  } else {
    NewBnd = std::max(std::min(Hold - d, StepMax), StepMin);
    if (least > std::fabs(NewBnd - Hold)) NewBnd = Hold - least;
  }
  if (tmi.LOBNDT >= 9)
    doc_free(tmi, {"Interpolate: Slope=", Slope, "StepMin=", StepMin,
                   "StepMax=", StepMax, "NewBnd=", NewBnd});
}

void PresolveState::extrapolate(bool up, double H, double T, double F,
                                double InfHold, double InfTest,
                                double& NewBnd) {
  const double cH = centrescale(H), cT = centrescale(T), cF = centrescale(F);
  const double Slope = (InfTest - InfHold) / (T - H);
  auto pred = [&](double x) { return InfTest + (x - T) * Slope; };
  const double a = kNear * cT + kFar * cF, b = cT + 0.5 * (cT - cH);
  const double near = fromcentrescale(up ? std::min(a, b) : std::max(a, b));
  const double far = fromcentrescale(kFar * cT + kNear * cF);
  const char* choice;
  if (up ? pred(far) >= 0.0 : false) {
    NewBnd = far;
    choice = "to StepMax";
  } else if (pred(near) <= 0.0) {
    NewBnd = near;
    choice = up ? "to StepMin" : "to StepMax";
  } else if (up || pred(far) < 0.0) {
    NewBnd = T - InfTest / Slope;
    choice = "to intermediate Step=";
  } else {
    NewBnd = far;
    choice = "to StepMin";
  }
  if (tmi.LOBNDT >= 8)
    doc_free(tmi, {up ? "ExtrapolateUp" : "ExtrapolateDown", choice, NewBnd});
}

void PresolveState::ExtrapolateUp(double& HoldMin, double& TestBnd,
                                  double& FeasMax, double& InfHold,
                                  double& InfTest, double& NewBnd) {
  extrapolate(true, HoldMin, TestBnd, FeasMax, InfHold, InfTest, NewBnd);
}

void PresolveState::ExtrapolateDown(double& HoldMax, double& TestBnd,
                                    double& FeasMin, double& InfHold,
                                    double& InfTest, double& NewBnd) {
  extrapolate(false, HoldMax, TestBnd, FeasMin, InfHold, InfTest, NewBnd);
}

}  // namespace talvex
