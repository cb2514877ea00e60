// Helpers shared by the option-file reader and the Option callback protocol.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Report an option entry of unknown type: the documentation line
// "** Systems Error ** Unrecognized CellType = <type><where>" and the fatal
// internal error `number` (where: " in DecodeCell", " in SetCell", ...).
void report_bad_cell_type(Talvex_Model_Info& tmi, int32_t type,
                          std::string_view where, int number);

}  // namespace talvex
