// Slack statuses, residual measures, the start of phase 1, the reset of the
// iteration state before each model type, and the bound consistency check of
// the internal model.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Slack status codes of SlackStatus (one per internal row).
inline constexpr int32_t kSlackKeptNeg = -4;
inline constexpr int32_t kSlackResetNeg = -3;
inline constexpr int32_t kSlackNegBasic = -2;
inline constexpr int32_t kSlackNegative = -1;
inline constexpr int32_t kSlackOriginal = 0;
inline constexpr int32_t kSlackPositive = 1;
inline constexpr int32_t kSlackPosBasic = 2;
inline constexpr int32_t kSlackResetPos = 3;
inline constexpr int32_t kSlackKeptPos = 4;
inline constexpr int32_t kSlackLarge = 5;

// Slack status codes -4..5 by name, 8 characters each, as a dump name table.
extern const char* const kSlackStatusNames[10];
// Name of slack status code (-4..5), 8 characters; "Unknown " outside.
std::string_view ss_text(int32_t code);

// The internal bound of column j stands for no bound: at or beyond
// -RTMAXV/Cscl(j) (lower) or RTMAXV/Cscl(j) (upper), the values the build
// and the slack resets give an absent bound.
bool lower_unbounded(const Talvex_Model_Info& tmi, int32_t j);
bool upper_unbounded(const Talvex_Model_Info& tmi, int32_t j);

// ---- slack operations on internal row i (1..NumRow)

// Status Original and the nominal bounds Omin/Omax back; the count drops by
// one when the row's status was counted (nonzero).
void reset_slackstatus(Talvex_Model_Info& tmi, int32_t i);
// Make the slack a large slack: bounds -+RTMAXV/Cscl, the row's residual
// moved into the slack, Gres and Grsl 0, count + 1.
void def_large_slack(Talvex_Model_Info& tmi, int32_t i);
// Phase 0 only (and NEWPHASE0 off): a slack slightly outside its bounds is
// put on the bound with the excess in the residual; farther out it becomes a
// large slack.
void test_large_slack(Talvex_Model_Info& tmi, int32_t i);

// ---- residual measures

// Res_AbsSum and Res_AbsMax over Gres(1..NumRow).
void sumresid_int(Talvex_Model_Info& tmi);
// Violation of Omin/Omax by the slack of row i when its status is -2, -1, 1
// or 2 (what the phase-1 objective measures), else 0.
double relaxed_violation(const Talvex_Model_Info& tmi, int32_t i);
// Infeasibility of the slacks with status -2, -1, 1 or 2 against Omin/Omax;
// 0 for a square system. A count other than SlackStatusCount is internal
// error 12.
double sumlargeres(Talvex_Model_Info& tmi);
// Infeasibility of every slack with a nonzero status against Omin/Omax.
double tvsin0(Talvex_Model_Info& tmi);
// -sum Gres(i) USol(i); 1e10 after defnan when not a usable number.
double obj_error(Talvex_Model_Info& tmi);

// ---- phases and resets

// Reclassify the changed slacks, start phase 1 and set its objective and
// tolerances.
void init_phase1(Talvex_Model_Info& tmi);
// Reset the iteration state of the internal model before a model type is
// set up.
void initsubmodeltolerances(Talvex_Model_Info& tmi);
// Rgfr := every nonbasic column (all at Lower), no superbasics.
void initializergfr(Talvex_Model_Info& tmi);
// IntStat 9 and the unbounded user variable when the critical column's
// value reaches the variable limit.
void test_unbd_int(Talvex_Model_Info& tmi);

// ---- the user Jacobian

// Row-wise position of element (user row r, user column c); -1 when none.
int32_t findjac(Talvex_Model_Info& tmi, int32_t r, int32_t c);
// Swap two column-wise elements of the user Jacobian (Rnum, Jact, JpC2R)
// and keep the row-wise cross reference JpR2C exact.
void permutejacele(Talvex_Model_Info& tmi, int32_t k1, int32_t k2);

// ---- consistency check

// Every internal column and slack within its bounds (compared exactly);
// every violation is listed, then internal error 88776. `caller` names the
// place in the lines.
void testbounds(Talvex_Model_Info& tmi, std::string_view caller);

}  // namespace talvex
