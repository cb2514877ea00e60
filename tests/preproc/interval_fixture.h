// The presolve fixture with the shared test host's callbacks attached to
// the root record: FDInterval answers per column from a table, and the
// host records every Message, ErrMsg and FDInterval call.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/test_host.h"
#include "presolve_fixture.h"
#include "utilities/tmi.h"

namespace presolvetest {

// The two ways a host calls: C from 0, Fortran from 1.
struct HostKind {
  tvtest::Conv conv;
  int base;
};
inline const HostKind kHostKinds[] = {{tvtest::Conv::C, 0},
                                      {tvtest::Conv::Fortran, 1}};

inline std::string kind_name(HostKind k) {
  return k.conv == tvtest::Conv::C ? "C/base0" : "Fortran/base1";
}

class IntervalFixture : public PresolveFixture {
 protected:
  // Build the presolve state of `u` and hand the root record the host's
  // Message, ErrMsg and (unless `registered` is false) FDInterval in the
  // host's convention and numbering.
  void start_with_host(const UserModel& u, HostKind kind,
                       bool registered = true,
                       std::vector<int32_t> rowt = {}) {
    start(u, false, 0, std::move(rowt));
    using namespace talvex;
    Talvex_Model_Info& t = tmi();
    const int32_t n = u.n, m = u.m;
    allocate_rvec(t, tpi::Jmin, n);
    allocate_rvec(t, tpi::Jmax, n);
    allocate_rvec(t, tpi::GradMin, n);
    allocate_rvec(t, tpi::GradMax, n);
    allocate_int(t, tpi::EstWork, m);
    allocate_int(t, tpi::MinInf, m);
    allocate_int(t, tpi::MaxInf, m);
    allocate_ivec(t, tum::Jcnm, std::max(t.TUM->MaxRowLen, 1), 1);
    allocate_log(t, tum::IsInitialized, n);
    allocate_int(t, tum::Vari, n);
    ASSERT_EQ(t.StopLevel, 0);
    for (int32_t c = 1; c <= n; ++c) {
      tpi_f().Jmin(c) = tpi_f().Jmax(c) = 0.0;
      tpi_f().GradMin(c) = -t.RTMAXV;
      tpi_f().GradMax(c) = t.RTMAXV;
      tum_f().IsInitialized(c) = 0;
      tum_f().Vari(c) = 0;
    }
    for (int32_t r = 1; r <= m; ++r)
      tpi_f().EstWork(r) = tpi_f().MinInf(r) = tpi_f().MaxInf(r) = 0;

    host = std::make_unique<tvtest::TestHost>(kind.conv, kind.base);
    base = kind.base;
    t.IndexShift = 1 - kind.base;
    t.IndexBase0 = kind.base == 0 ? 1 : 0;
    t.CallConv = kind.conv == tvtest::Conv::C ? 0 : 1;
    t.UsrMem = host.get();
    t.Callbacks[kMessage] = reinterpret_cast<HostRoutine>(
        tvtest::host_routine(kind.conv, tvtest::Cb::Message));
    t.Callbacks[kErrMsg] = reinterpret_cast<HostRoutine>(
        tvtest::host_routine(kind.conv, tvtest::Cb::ErrMsg));
    t.Callbacks[kFDInterval] =
        registered ? reinterpret_cast<HostRoutine>(tvtest::host_routine(
                         kind.conv, tvtest::Cb::FDInterval))
                   : nullptr;
    host->model.interval = [this](int, int mode, const double*, const double*,
                                  const int* cols, int ncols, double* g_lo,
                                  double* g_hi, double* jac_lo,
                                  double* jac_hi) {
      if (mode == 1) {
        *g_lo = function.first;
        *g_hi = function.second;
        return;
      }
      for (int k = 0; k < ncols; ++k) {
        const int c = cols[k] - base + 1;  // 1-based column
        auto it = derivative.find(c);
        if (it == derivative.end()) continue;
        jac_lo[c - 1] = it->second.first;
        jac_hi[c - 1] = it->second.second;
      }
    };
  }

  // Run `body` once per host kind on a fresh root record.
  template <class F>
  void each_host(F body) {
    bool first = true;
    for (HostKind kind : kHostKinds) {
      SCOPED_TRACE(kind_name(kind));
      if (!first) {
        TearDown();
        SetUp();
      }
      first = false;
      body(kind);
    }
  }

  // Lines handed to the host's Message callback so far, screen lines
  // first, then the documentation lines.
  std::vector<std::string> host_lines() {
    talvex::tvnout(tmi());
    std::vector<std::string> all = host->screen;
    all.insert(all.end(), host->doc.begin(), host->doc.end());
    return all;
  }

  std::unique_ptr<tvtest::TestHost> host;
  int base = 1;
  // What the host answers: the function interval, and the derivative
  // interval of each 1-based column (columns not listed keep the preset).
  std::pair<double, double> function{0.0, 0.0};
  std::map<int, std::pair<double, double>> derivative;
};

}  // namespace presolvetest
