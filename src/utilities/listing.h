// Plain listings of a real vector and of coded integers in the documentation
// file, for trace output.
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Heading `name` and entries 1..n of v, five to a line with the index of
// the first; " : Empty." for n < 1.
void list_reals(Talvex_Model_Info& tmi, std::string_view name, const RView& v,
                int32_t n);
// Heading `name` and entries 1..n of v by the names code_name gives, six to
// a line with the index of the first.
void list_coded(Talvex_Model_Info& tmi, std::string_view name, const IView& v,
                int32_t n, std::string_view (*code_name)(int32_t));

}  // namespace talvex

namespace talvex {

// Name of basis status code 0..4 ("Lower", "Upper", "Basic", "Super",
// "Unknwn"), 6 characters; "??????" outside.
std::string_view basname(int32_t code);

}  // namespace talvex
