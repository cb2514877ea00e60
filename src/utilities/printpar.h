// The "Parallel loop:" trace line and the thread count of a plain parallel
// loop.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Threads for a loop over n items: max(1, min(ThreadS, n div 32768)).
int32_t loop_threads(const Talvex_Model_Info& tmi, int64_t n);

// Documentation line announcing loop `name` on `threads` threads, with its
// length and work when given (>= 0); nothing for one thread. Callers call
// it only when WRTPAR is on.
void printpar(Talvex_Model_Info& tmi, std::string_view name, int32_t threads,
              int64_t length = -1, int64_t work = -1);
// The "Parallel loop:" line of loop `name` about to run on `threads`
// threads, when WRTPAR is on (nothing for one thread).
void parallel_loop_line(Talvex_Model_Info& tmi, std::string_view name,
                        int32_t threads);

}  // namespace talvex
