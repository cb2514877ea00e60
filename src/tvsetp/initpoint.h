// The initial-point adjustment: single structural variables moved before the
// crash basis so that the sum of absolute residuals falls.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Move single variables to lower Res_AbsSum; rows whose slack-acting column
// ends strictly inside its bounds get that column as basic column (Basc,
// Rwcl, settled in IIN%Clok) and add to selected (in/out). moved (out):
// moves were made. IIN%MarkCol holds the crash's entry statuses meanwhile.
void adjustinitialpoint(Talvex_Model_Info& tmi, int32_t& selected,
                        bool& moved);

}  // namespace talvex
