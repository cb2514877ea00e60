// Code run under a thread limit, as OMP_THREAD_LIMIT or a busy runtime
// gives a solve: every parallel region opened inside gets a team of at most
// `limit` threads, whatever number it asks for.
#pragma once

#include <omp.h>

namespace tvtest {

// f() on the initial thread of a league of one team limited to `limit`
// threads. omp_in_parallel() stays false inside, so the code under test
// opens its regions as it does unlimited.
template <class F>
void with_thread_limit(int limit, F f) {
#pragma omp teams num_teams(1) thread_limit(limit)
  f();
}

// The calling thread's thread count set to `n` for the life of the object,
// so that a solve may ask for `n` threads on a runner with fewer cores.
class MaxThreads {
 public:
  explicit MaxThreads(int n) : saved_(omp_get_max_threads()) {
    omp_set_num_threads(n);
  }
  ~MaxThreads() { omp_set_num_threads(saved_); }
  MaxThreads(const MaxThreads&) = delete;
  MaxThreads& operator=(const MaxThreads&) = delete;

 private:
  int saved_;
};

}  // namespace tvtest
