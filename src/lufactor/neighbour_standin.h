// Stand-ins of neighbouring services that the factorization calls and that
// other modules provide (thread split, index maps, error reports on internal
// rows and columns, the large-slack test). Same names and meaning as there;
// this file and its source go away when those modules are merged.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Split 1..len into `parts` contiguous ranges in Th_Start/Th_End: range t
// ends at floor(t len / parts) (one range 1..len for parts <= 1).
void equalthread(Talvex_Model_Info& tmi, int32_t len, int32_t parts,
                 std::string_view name);
// User row of internal row i and user column of internal column j (the
// slack NumCol + i gives NumVar + i2urow(i)); the presolve keeps every row
// and column in order, so the maps are the identity.
int32_t i2urow(const Talvex_Model_Info& tmi, int32_t i);
int32_t i2ucol(const Talvex_Model_Info& tmi, int32_t j);
// Report `text` on internal row i / internal column j through ErrMsg.
void reportrowerror_int(Talvex_Model_Info& tmi, int32_t i,
                        std::string_view text);
void reportcolumnerror_int(Talvex_Model_Info& tmi, int32_t j,
                           std::string_view text);
// The slack of row i has just entered the basis: in phase 0 a slack outside
// its bounds by at most max(|bound|, 1) Tol_Feas_Slack is put on the bound
// with the excess moved into Gres(i); a larger excess needs the large-slack
// handling, which is not available here (internal error 4190).
void test_large_slack(Talvex_Model_Info& tmi, int32_t i);

}  // namespace talvex
