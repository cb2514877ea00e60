#include "utilities/thread_team.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace talvex {

namespace {

// How long an idle thread keeps polling before it sleeps: long enough to
// catch the next region of a factorization step, short enough that idle
// threads do not compete for the cores of a busy machine.
constexpr std::chrono::microseconds kSpin{200};

constexpr uint64_t kLeftMask = 0xffffffffu;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls ready() for up to kSpin; true when it became true.
template <class Ready>
bool spin_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int32_t n = 1;; ++n) {
    if (ready()) return true;
    cpu_relax();
    if ((n & 63) == 0 && std::chrono::steady_clock::now() > until) {
      return ready();
    }
  }
}

thread_local bool t_in_team = false;
thread_local bool t_in_region = false;  // the caller, inside a team region

// One region at a time. The ticket holds the region's generation (high 32
// bits) and the number of parts not yet claimed (low 32 bits): a part is
// claimed by decrementing it, so a thread that wakes late for an earlier
// region cannot claim a part of a later one.
class Team {
 public:
  static Team& instance() {
    static Team team;
    return team;
  }

  bool run(int32_t parts, int32_t threads, TeamPart part, void* ctx,
           int64_t part_work) {
    if (t_in_team || busy_.exchange(true, std::memory_order_acquire)) {
      return false;
    }
    const int32_t helpers = std::min(threads, parts) - 1;
    // Small parts go only to threads that are still polling; no sleeper
    // is woken for them.
    const bool small = part_work >= 0 && part_work < kWakePartWork;
    if (small && sleepers_.load() >= nworkers_) {
      busy_.store(false, std::memory_order_release);
      return false;
    }
    grow(helpers);
    part_ = part;
    ctx_ = ctx;
    if (parts > ntaken_) {
      taken_ = std::make_unique<std::atomic<bool>[]>(parts);
      ntaken_ = parts;
    }
    for (int32_t p = 0; p < parts; ++p) {
      taken_[p].store(false, std::memory_order_relaxed);
    }
    parts_ = parts;
    left_.store(parts, std::memory_order_relaxed);
    size_ = std::min<int32_t>(helpers, nworkers_) + 1;
    helpers_.store(size_ - 1, std::memory_order_relaxed);
    gen_ = (gen_ + 1) & kLeftMask;
    ticket_.store((gen_ << 32) | static_cast<uint64_t>(parts));
    if (!small && sleepers_.load() > 0) {
      const std::lock_guard<std::mutex> lock(m_);
      wake_.notify_all();
    }
    t_in_region = true;
    claim_parts(gen_, 0, false);
    t_in_region = false;
    if (left_.load(std::memory_order_acquire) != 0 &&
        !spin_until([&] {
          return left_.load(std::memory_order_acquire) == 0;
        })) {
      std::unique_lock<std::mutex> lock(m_);
      caller_waiting_ = true;
      finished_.wait(lock, [&] {
        return left_.load(std::memory_order_acquire) == 0;
      });
      caller_waiting_ = false;
    }
    regions_.fetch_add(1, std::memory_order_relaxed);
    busy_.store(false, std::memory_order_release);
    return true;
  }

  int64_t regions() const { return regions_.load(std::memory_order_relaxed); }

  // Hold the idle threads polling (awake) or let them sleep, and wait until
  // none (awake) or all of them (not awake) sleep.
  void settle(bool awake) {
    std::unique_lock<std::mutex> lock(m_);
    hold_awake_.store(awake);
    wake_.notify_all();
    settled_.wait(lock, [&] {
      return sleepers_.load() == (awake ? 0 : nworkers_);
    });
  }

  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

 private:
  Team() = default;

  ~Team() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_.store(true);
      wake_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
  }

  // Start team threads until `helpers` exist (fewer when the system
  // refuses a thread: the parts are claimed by whoever runs).
  void grow(int32_t helpers) {
    while (nworkers_ < helpers) {
      try {
        workers_.emplace_back(&Team::worker, this, nworkers_, gen_);
      } catch (const std::system_error&) {
        return;
      }
      ++nworkers_;
    }
  }

  // Claim and run parts of region `gen` until none is left to claim. A
  // claim on the ticket entitles the thread to one part; it takes its own
  // parts first (id, id + team size, ...), so that while the team is awake
  // each thread works on the same part of the data region after region.
  void claim_parts(uint64_t gen, int32_t id, bool notify_last) {
    uint64_t t = ticket_.load(std::memory_order_acquire);
    while ((t >> 32) == gen && (t & kLeftMask) != 0) {
      if (!ticket_.compare_exchange_weak(t, t - 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        continue;
      }
      // The region cannot end before this part is done, so its fields
      // stay as the caller set them.
      part_(ctx_, take_part(id));
      if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1 && notify_last) {
        const std::lock_guard<std::mutex> lock(m_);
        if (caller_waiting_) finished_.notify_one();
      }
      t = ticket_.load(std::memory_order_acquire);
    }
  }

  // A part not yet taken: one of the thread's own if any is left, else the
  // first free one (the ticket claim guarantees that one is).
  int32_t take_part(int32_t id) {
    for (int32_t p = id; p < parts_; p += size_) {
      if (!taken_[p].exchange(true, std::memory_order_relaxed)) return p;
    }
    for (int32_t p = 0;; ++p) {
      if (!taken_[p].exchange(true, std::memory_order_relaxed)) return p;
    }
  }

  void worker(int32_t index, uint64_t seen) {
    t_in_team = true;
    const auto fresh = [&] { return (ticket_.load() >> 32) != seen; };
    for (;;) {
      if (!spin_until([&] { return fresh() || stop_.load(); })) {
        std::unique_lock<std::mutex> lock(m_);
        if (hold_awake_.load()) continue;
        sleepers_.fetch_add(1);
        settled_.notify_all();
        wake_.wait(lock, [&] {
          return fresh() || stop_.load() || hold_awake_.load();
        });
        sleepers_.fetch_sub(1);
        settled_.notify_all();
      }
      if (stop_.load()) return;
      if (!fresh()) continue;
      seen = ticket_.load() >> 32;
      if (index < helpers_.load(std::memory_order_relaxed)) {
        claim_parts(seen, index + 1, true);
      }
    }
  }

  std::atomic<bool> busy_{false};  // a region is running
  std::mutex m_;     // sleeping and waking
  std::condition_variable wake_;      // idle team threads
  std::condition_variable finished_;  // the caller, for the last parts
  std::condition_variable settled_;   // sleepers_ changed (team_settle)
  std::vector<std::thread> workers_;
  int32_t nworkers_ = 0;
  uint64_t gen_ = 0;
  std::atomic<uint64_t> ticket_{0};
  std::atomic<int32_t> left_{0};     // parts not yet finished
  std::atomic<int32_t> helpers_{0};  // team threads that join the region
  std::atomic<int32_t> sleepers_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_awake_{false};  // idle threads do not sleep
  std::atomic<int64_t> regions_{0};
  bool caller_waiting_ = false;  // under m_
  TeamPart part_ = nullptr;
  int32_t parts_ = 0;
  int32_t size_ = 1;  // threads of the region, the caller included
  std::unique_ptr<std::atomic<bool>[]> taken_;  // parts already taken
  int32_t ntaken_ = 0;
  void* ctx_ = nullptr;
};

}  // namespace

bool team_run(int32_t parts, int32_t threads, TeamPart part, void* ctx,
              int64_t part_work) {
  if (parts < 1) return true;
  if (threads < 2 || parts < 2) return false;
  return Team::instance().run(parts, threads, part, ctx, part_work);
}

bool in_team_thread() { return t_in_team; }

bool in_team_region() { return t_in_team || t_in_region; }

int64_t team_regions() { return Team::instance().regions(); }

void team_settle(bool awake) { Team::instance().settle(awake); }

}  // namespace talvex
