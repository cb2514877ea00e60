// Option variables of the root record, generated from the option table.
#pragma once

#include <cstdint>

namespace talvex {

// Every option variable as a member named after its short code name.
// Reals are 8-byte, integers 4-byte, logicals 4-byte (1 = true).
struct TmiOptions {
#define TV_OPT_REAL(name, alias, dflt, ...) double name = dflt;
#define TV_OPT_INT(name, alias, dflt, ...) int32_t name = dflt;
#define TV_OPT_LOG(name, alias, dflt, ...) int32_t name = dflt;
#include "options/option_list.def"
#undef TV_OPT_REAL
#undef TV_OPT_INT
#undef TV_OPT_LOG
};

}  // namespace talvex
