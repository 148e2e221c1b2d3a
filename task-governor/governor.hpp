// The task governor: keeps background (scheduled) task work from crowding out a person's
// interactive turns. A thread-local mark says whether the current thread does background work; a
// process-wide count says how many interactive turns run (with the durations of the last 512);
// provider slots limit how many model calls background work makes at once, with slots held back
// while any interactive turn runs; counters feed the status snapshot. Across processes the same
// limits hold through the quota broker (quota_broker.hpp), called where stated.
//
// The process-wide governor is `process_governor()`; the free functions below act on it. Tests
// build a `Governor` of their own with a clock of their choosing. Any thread may call anything
// here; a slot may be waited for, so never take one on a network thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "task-governor/quota_broker.hpp"

namespace zelt::governor {

// The background mark of the current thread: marks nest; the thread does background work while
// it holds at least one. Thread-local: a new thread starts without one, so code that spawns a
// thread hands the mark on with inherit_background_task(in_background_task()).
void enter_background_task();
void leave_background_task();  // never below none
// Enters a mark when `flag` is true; gives `flag` back (the new thread calls
// leave_background_task last when it was true).
bool inherit_background_task(bool flag);
bool in_background_task();

// inherit_background_task for one scope: a mark entered when `flag` is true is left at its end.
// What a spawned thread's body opens with: BackgroundMarkScope mark(flag_of_the_spawner).
class BackgroundMarkScope {
 public:
  explicit BackgroundMarkScope(bool flag) : held_(inherit_background_task(flag)) {}
  ~BackgroundMarkScope() {
    if (held_) leave_background_task();
  }
  BackgroundMarkScope(const BackgroundMarkScope&) = delete;
  BackgroundMarkScope& operator=(const BackgroundMarkScope&) = delete;

 private:
  bool held_;
};

// The three task settings that limit background provider calls.
struct ParallelismSettings {
  std::uint32_t provider_max_concurrent = 2;
  std::uint32_t local_provider_max_concurrent = 0;  // 0: automatic
  std::uint32_t scheduled_interactive_reserved_slots = 0;
};

// How many background provider calls may run at once, and how many of them are held back while
// an interactive turn runs.
struct Parallelism {
  std::uint32_t parallelism = 1;
  std::uint32_t reserved = 0;
  bool operator==(const Parallelism&) const = default;
};

// The parallelism of an endpoint: provider_max_concurrent (0 counts as 1), capped for a provider
// on the local machine by local_provider_max_concurrent, or when that is 0 automatically from
// `logical_processors` (fewer than 4: 1, else 2; 0, a failed query: 2).
Parallelism effective_parallelism_for(bool local_provider, const ParallelismSettings& settings,
                                      unsigned logical_processors);
// The same with the machine's own count (std::thread::hardware_concurrency, read once).
Parallelism effective_parallelism(bool local_provider, const ParallelismSettings& settings);

class Governor;

// One interactive turn while it runs: counted out exactly once, by finish_interactive_turn or
// when the guard is dropped unfinished. Move-only.
class InteractiveTurnGuard {
 public:
  InteractiveTurnGuard(InteractiveTurnGuard&& other) noexcept;
  InteractiveTurnGuard& operator=(InteractiveTurnGuard&& other) noexcept;
  InteractiveTurnGuard(const InteractiveTurnGuard&) = delete;
  InteractiveTurnGuard& operator=(const InteractiveTurnGuard&) = delete;
  ~InteractiveTurnGuard();

  // True when no other interactive turn ran in this process when this one began.
  bool first() const { return first_; }
  bool finished() const { return owner_ == nullptr; }

 private:
  friend class Governor;
  InteractiveTurnGuard(Governor& owner, std::chrono::steady_clock::time_point started_at, bool first)
      : owner_(&owner), started_at_(started_at), first_(first) {}
  // Counts the turn out when it has not been; true when it was the last running turn.
  bool count_out();

  Governor* owner_;  // null once counted out
  std::chrono::steady_clock::time_point started_at_;
  bool first_;
};

// One provider slot of background work and, when the broker granted one, its cross-process
// claim. Releasing it (or dropping it) gives the slot back first, then deletes the claim.
class ProviderSlotGuard {
 public:
  ProviderSlotGuard(ProviderSlotGuard&& other) noexcept;
  ProviderSlotGuard& operator=(ProviderSlotGuard&& other) noexcept;
  ProviderSlotGuard(const ProviderSlotGuard&) = delete;
  ProviderSlotGuard& operator=(const ProviderSlotGuard&) = delete;
  ~ProviderSlotGuard() { release(); }

  void release();
  bool has_claim() const { return claim_.has_value(); }

 private:
  friend class Governor;
  ProviderSlotGuard(Governor& owner, std::optional<ClaimGuard> claim) : owner_(&owner), claim_(std::move(claim)) {}

  Governor* owner_;  // null once released
  std::optional<ClaimGuard> claim_;
};

// The governor's process-wide state. Nothing is persisted.
class Governor {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How the slot wait asks the broker for a claim; the broker's claim_provider_slot with 300 s
  // by default.
  using ClaimSource = std::function<std::optional<ClaimGuard>(std::uint32_t requested, std::uint32_t reserved)>;

  static constexpr std::size_t kLatencyRingSize = 512;

  explicit Governor(Clock now = std::chrono::steady_clock::now, ClaimSource claim = {});
  Governor(const Governor&) = delete;
  Governor& operator=(const Governor&) = delete;

  // Counts an interactive turn in; with cross-process coordination on, writes this process's beat.
  InteractiveTurnGuard begin_interactive_turn();
  // Counts the guard's turn out (when it has not been) and records its duration in the latency
  // ring; true when it was the last running interactive turn.
  bool finish_interactive_turn(InteractiveTurnGuard guard);
  std::uint64_t active_interactive_turns() const { return interactive_turns_.load(); }

  // How many scheduled runs may run in parallel now: `requested` (0 counts as 1), less `reserved`
  // while an interactive turn runs, but at least 1.
  std::uint32_t allowed_background_parallelism(std::uint32_t requested, std::uint32_t reserved) const;

  // Nothing at once when the current thread holds no background mark. Otherwise waits (without a
  // limit) for one of the allowed in-process slots, computed once before waiting, then asks the
  // broker for the cross-process claim (which may delay the call up to 300 s, never refuse it).
  std::optional<ProviderSlotGuard> acquire_background_provider_slot(Parallelism parallelism);

  // Lock-free metric recorders.
  void record_queue_wait(std::uint64_t ms);
  void record_run_duration(std::uint64_t ms);
  void count_provider_429();

  // {"interactive_turns", "metrics": {...}, "cross_process": cross_process_snapshot()}.
  nlohmann::json snapshot() const;
  // The "metrics" object of the snapshot alone.
  nlohmann::json metrics() const;

  // Slots held and threads waiting for one, for status and tests.
  std::uint64_t provider_slots_in_flight() const;
  std::size_t provider_slot_waiters() const;

 private:
  friend class InteractiveTurnGuard;
  friend class ProviderSlotGuard;
  bool count_turn_out(std::chrono::steady_clock::time_point started_at);
  void release_slot();
  void record_latency(std::uint64_t ms);

  struct Counter {
    std::atomic<std::uint64_t> sum{0}, max{0}, samples{0};
    void record(std::uint64_t value);
  };

  Clock now_;
  ClaimSource claim_;
  std::atomic<std::uint64_t> interactive_turns_{0};
  mutable std::mutex ring_mu_;
  std::deque<std::uint64_t> latency_ring_;  // guarded by ring_mu_; oldest first
  mutable std::mutex slot_mu_;
  std::condition_variable slot_free_;
  std::uint64_t in_flight_ = 0;   // guarded by slot_mu_
  std::size_t waiters_ = 0;       // guarded by slot_mu_
  Counter queue_wait_, run_duration_;
  std::atomic<std::uint64_t> provider_429_{0};
};

// The governor of this process (never destroyed: detached workers may still use it at exit).
Governor& process_governor();

// The process governor's operations.
InteractiveTurnGuard begin_interactive_turn();
bool finish_interactive_turn(InteractiveTurnGuard guard);
std::uint64_t active_interactive_turns();
std::uint32_t allowed_background_parallelism(std::uint32_t requested, std::uint32_t reserved);
std::optional<ProviderSlotGuard> acquire_background_provider_slot(Parallelism parallelism);
void record_queue_wait(std::uint64_t ms);
void record_run_duration(std::uint64_t ms);
void count_provider_429();
nlohmann::json governor_snapshot();

}  // namespace zelt::governor
