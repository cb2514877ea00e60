// Kinds of the presolve's pre- and post-actions: names and data counts.
#pragma once

#include <cstdint>

namespace talvex {

// Names of the pre-action kinds 1..18, 15 characters, blank-padded.
inline constexpr const char* preaction_text[19] = {"",
                                                   "Pretriangular  ",
                                                   "FixedColumn    ",
                                                   "DependentRow   ",
                                                   "RedundantRow   ",
                                                   "ImpliedLower   ",
                                                   "ImpliedUpper   ",
                                                   "ImpliedRange   ",
                                                   "ForcedLower    ",
                                                   "ForcedUpper    ",
                                                   "ForcedValue    ",
                                                   "ForcingLower   ",
                                                   "ForcingUpper   ",
                                                   "PreTriaInfeasB ",
                                                   "PreTriaInfeasL ",
                                                   "ForcingInfeas  ",
                                                   "InconsistentRow",
                                                   "WForcingInfeas ",
                                                   "FixedDual      "};
inline constexpr int32_t kNumPreActionKinds = 18;
// By pre-action kind 1..18: the action takes a row out of the model.
inline constexpr int8_t removesrow[19] = {0, 1, 0, 1, 1, 1, 1, 1, 0, 0,
                                          0, 1, 1, 1, 1, 1, 1, 1, 0};
// By pre-action kind 1..18: the action takes a column out of the model.
inline constexpr int8_t removescol[19] = {0, 1, 1, 0, 0, 0, 0, 0, 1, 1,
                                          1, 0, 0, 1, 1, 0, 0, 0, 1};

// Names of the post-action kinds 1..10, 11 characters, blank-padded.
inline constexpr const char* postaction_text[11] = {"",
                                                    "PostTria   ",
                                                    "NonBinding ",
                                                    "PostObj    ",
                                                    "PostEQ2    ",
                                                    "PenaltyRow ",
                                                    "PenaltySRow",
                                                    "MiniMaxUp  ",
                                                    "MiniMaxUp2 ",
                                                    "MiniMaxDown",
                                                    "MiniMaxDo2 "};
inline constexpr int32_t kNumPostActionKinds = 10;
// Integer and real data words stored with a post-action of each kind.
inline constexpr int32_t numpostidata[11] = {0, 0, 0, 0, 2, 0, 0, 1, 0, 1, 0};
inline constexpr int32_t numpostddata[11] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
// Columns a post-action of each kind takes out of the model.
inline constexpr int32_t numpostcolrm[11] = {0, 1, 0, 0, 1, 2, 1, 1, 0, 1, 0};

// Pre-action kinds that carry bounds, and the post-action kind that does.
inline constexpr int32_t kImpliedLower = 5, kImpliedUpper = 6,
                         kImpliedRange = 7, kPostEQ2 = 4;

}  // namespace talvex
