// Options from the option file and the Option callback, and their range test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;
struct TmiOptions;

// Read and apply an option file that the caller has opened (and will close).
void readoptions(Talvex_Model_Info& tmi, std::FILE* file);
// Take options from the host's Option callback.
void calloptions(Talvex_Model_Info& tmi);
// Refuse a NaN or infinite value for the real option `name`: warn that it
// keeps `kept`, and return true; a finite value is not refused (false).
bool refuse_real_option(Talvex_Model_Info& tmi, std::string_view name,
                        double value, double kept);
// Clamp every numeric option to its range and make related options
// consistent; run once the model has been read (reads TUM%NumCon).
void test_crcells(Talvex_Model_Info& tmi);
// The value the range test gives the real option `option` (its own value
// when it has no check), without changing it or warning; for the stages
// that run before the range test.
double range_allowed(const Talvex_Model_Info& tmi, double TmiOptions::*option);
// Echo one accepted assignment to the documentation lines: line number,
// label (8 columns), name, and the value of `type` (1 real, 2 integer,
// 3 logical). Any other type is a fatal internal error.
void printcell(Talvex_Model_Info& tmi, int32_t line, std::string_view label,
               std::string_view name, int32_t int_value, double real_value,
               int32_t log_value, int32_t type);

}  // namespace talvex
