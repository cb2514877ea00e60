// Trace helpers of the factorization and the basis bookkeeping: one
// documentation line in free format or by a format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;


}  // namespace talvex
