// Names of the basis status codes, for trace output.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

// Basis status codes 0..4 by name, 6 characters each, as a dump name table.
extern const char* const kBasisStatusNames[5];

// Name of basis status code 0..4 ("Lower", "Upper", "Basic", "Super",
// "Unknwn"), 6 characters; "??????" outside.
std::string_view basname(int32_t code);

}  // namespace talvex
