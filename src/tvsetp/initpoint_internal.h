// Helpers shared by the files of the initial-point adjustment.
#pragma once

#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"
#include "utilities/output.h"

namespace talvex::initpoint {


}  // namespace talvex::initpoint
