// Memory block of the root record: statistics, limit, area and mode.
#pragma once

#include <cstdint>

namespace talvex {

struct TmiMemoryState {
  int64_t CurBytes = 0;    // bytes in use
  int64_t PeakBytes = 0;   // largest CurBytes so far, both blocks of a growth
  int64_t TotalBytes = 0;  // bytes allocated over the solve
  int32_t NumVec_Int = 0, NumVec_LInt = 0, NumVec_Real = 0, NumVec_Log = 0;
  int64_t NumEle_Int = 0, NumEle_LInt = 0, NumEle_Real = 0, NumEle_Log = 0;
  double MaxHeap = 0.0;           // limit in megabytes, 0: none
  int64_t HeapLimit = INT64_MAX;  // limit in bytes
  int32_t MemoryArea = 1;         // 1 Input, 2 PreProc, 3 Setup, 4 Optimize
  int32_t MemoryMode = 1;         // 1 Needed, 2 Explore
  int32_t AllocOK = 1;            // allocation switch; 0 after a failure
  // Test hook: the FailAllocAt-th storage request (records and blocks,
  // counted in AllocRequests) fails as if the system had no memory; 0: off.
  int64_t FailAllocAt = 0;
  int64_t AllocRequests = 0;
};

}  // namespace talvex
