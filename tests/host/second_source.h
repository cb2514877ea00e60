// Where an end-to-end solve gets its second derivatives from: the host's
// Hessian of the Lagrangian (its whole lower triangle), directional
// products of the Lagrangian, directional products row by row, or nothing.
#pragma once

#include "host/test_host.h"

namespace tvtest {

enum class Source { Values, Directional, Rows, None };

inline const char* source_name(Source s) {
  switch (s) {
    case Source::Values:
      return "Values";
    case Source::Directional:
      return "Directional";
    case Source::Rows:
      return "Rows";
    case Source::None:
      break;
  }
  return "None";
}

// Register the callbacks of `s` for a model of num_var variables; call
// after set_model.
inline void use_source(TestHost& h, Source s, int num_var) {
  const int b = h.base();
  switch (s) {
    case Source::Values:
      h.hessian.rows.clear();
      h.hessian.cols.clear();
      for (int c = 0; c < num_var; ++c)
        for (int r = c; r < num_var; ++r) {
          h.hessian.rows.push_back(r + b);
          h.hessian.cols.push_back(c + b);
        }
      h.hessian.size = static_cast<int>(h.hessian.rows.size());
      enable_hessian(h, true);
      enable_second(h, false, false, true);
      break;
    case Source::Directional:
      enable_second(h, true, false, false);
      break;
    case Source::Rows:
      enable_second(h, false, true, false);
      break;
    case Source::None:
      break;
  }
}

}  // namespace tvtest
