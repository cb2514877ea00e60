// Output-channel block of the root record: the 30-line message buffer.
#pragma once

#include <cstdint>

namespace talvex {

inline constexpr int kLineWidth = 133;   // characters of one buffer line
inline constexpr int kBufferLines = 30;  // lines of the message buffer

struct TmiOutputState {
  int32_t ScreenCount = 0;  // S: lines 1..S go to the screen
  int32_t DocCount = 0;     // D: lines 1..D go to the documentation file
  int32_t StatusCount = 0;  // N: lines 1..N go to the status file
  char Buffer[kBufferLines][kLineWidth];  // blank-padded, no terminator
  char WorkLine[kLineWidth];              // target of every formatted line
  int32_t StoryCounter = 0;               // position in the story table
  TmiOutputState();
};

}  // namespace talvex
