#include "task-governor/governor.hpp"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

namespace zelt::governor {

namespace {

thread_local std::uint32_t t_background_depth = 0;

constexpr auto kProviderClaimLimit = std::chrono::seconds(300);

void write_beat_if_shared(std::uint64_t count) {
  if (cross_process_enabled()) write_interactive_beat(governor_dir(), count);
}

// n − reserved while an interactive turn runs, never below 1; n itself otherwise.
std::uint32_t allowed_now(std::uint32_t requested, std::uint32_t reserved, std::uint64_t interactive_turns) {
  const std::uint32_t n = std::max<std::uint32_t>(requested, 1);
  if (interactive_turns == 0) return n;
  return reserved >= n ? 1 : std::max<std::uint32_t>(n - reserved, 1);
}

}  // namespace

void enter_background_task() { ++t_background_depth; }

void leave_background_task() {
  if (t_background_depth > 0) --t_background_depth;
}

bool inherit_background_task(bool flag) {
  if (flag) enter_background_task();
  return flag;
}

bool in_background_task() { return t_background_depth > 0; }

Parallelism effective_parallelism_for(bool local_provider, const ParallelismSettings& settings,
                                      unsigned logical_processors) {
  const std::uint32_t n = std::max<std::uint32_t>(settings.provider_max_concurrent, 1);
  const std::uint32_t reserved = settings.scheduled_interactive_reserved_slots;
  if (!local_provider) return {n, reserved};
  std::uint32_t cap = settings.local_provider_max_concurrent;
  if (cap == 0) cap = (logical_processors != 0 && logical_processors < 4) ? 1 : 2;
  return {std::min(n, cap), reserved};
}

Parallelism effective_parallelism(bool local_provider, const ParallelismSettings& settings) {
  // Counted once: each count reads a file of the system, and every provider request asks.
  static const unsigned logical_processors = std::thread::hardware_concurrency();
  return effective_parallelism_for(local_provider, settings, logical_processors);
}

// ---- InteractiveTurnGuard ----

InteractiveTurnGuard::InteractiveTurnGuard(InteractiveTurnGuard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), started_at_(other.started_at_), first_(other.first_) {}

InteractiveTurnGuard& InteractiveTurnGuard::operator=(InteractiveTurnGuard&& other) noexcept {
  if (this != &other) {
    count_out();
    owner_ = std::exchange(other.owner_, nullptr);
    started_at_ = other.started_at_;
    first_ = other.first_;
  }
  return *this;
}

InteractiveTurnGuard::~InteractiveTurnGuard() { count_out(); }

bool InteractiveTurnGuard::count_out() {
  Governor* owner = std::exchange(owner_, nullptr);
  return owner != nullptr && owner->count_turn_out(started_at_);
}

// ---- ProviderSlotGuard ----

ProviderSlotGuard::ProviderSlotGuard(ProviderSlotGuard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), claim_(std::move(other.claim_)) {
  other.claim_.reset();
}

ProviderSlotGuard& ProviderSlotGuard::operator=(ProviderSlotGuard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    claim_ = std::move(other.claim_);
    other.claim_.reset();
  }
  return *this;
}

void ProviderSlotGuard::release() {
  // The in-process slot goes back first, then the claim file: a waiter of this process that
  // takes the slot then finds the claim gone when it asks the broker.
  if (Governor* owner = std::exchange(owner_, nullptr)) owner->release_slot();
  claim_.reset();
}

// ---- Governor ----

Governor::Governor(Clock now, ClaimSource claim) : now_(std::move(now)), claim_(std::move(claim)) {
  if (!claim_)
    claim_ = [](std::uint32_t requested, std::uint32_t reserved) {
      return claim_provider_slot(requested, reserved, kProviderClaimLimit);
    };
}

InteractiveTurnGuard Governor::begin_interactive_turn() {
  const std::uint64_t old = interactive_turns_.fetch_add(1);
  write_beat_if_shared(old + 1);
  return InteractiveTurnGuard(*this, now_(), old == 0);
}

bool Governor::finish_interactive_turn(InteractiveTurnGuard guard) { return guard.count_out(); }

bool Governor::count_turn_out(std::chrono::steady_clock::time_point started_at) {
  std::uint64_t old = interactive_turns_.load();
  while (old > 0 && !interactive_turns_.compare_exchange_weak(old, old - 1)) {
  }
  write_beat_if_shared(old == 0 ? 0 : old - 1);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - started_at).count();
  record_latency(elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed));
  return old == 1;
}

void Governor::record_latency(std::uint64_t ms) {
  std::lock_guard lock(ring_mu_);
  if (latency_ring_.size() >= kLatencyRingSize) latency_ring_.pop_front();
  latency_ring_.push_back(ms);
}

std::uint32_t Governor::allowed_background_parallelism(std::uint32_t requested, std::uint32_t reserved) const {
  return allowed_now(requested, reserved, active_interactive_turns());
}

std::optional<ProviderSlotGuard> Governor::acquire_background_provider_slot(Parallelism parallelism) {
  if (!in_background_task()) return std::nullopt;
  const std::uint64_t turns = active_interactive_turns();
  // Keeps this process's beat fresh while background work waits beside a running turn.
  if (turns > 0) write_beat_if_shared(turns);
  const std::uint32_t n = std::max<std::uint32_t>(parallelism.parallelism, 1);
  const std::uint32_t allowed = allowed_now(n, parallelism.reserved, turns);
  {
    std::unique_lock lock(slot_mu_);
    ++waiters_;
    slot_free_.wait(lock, [&] { return in_flight_ < allowed; });
    --waiters_;
    ++in_flight_;
  }
  // The broker is asked only once the slot mutex is released.
  return ProviderSlotGuard(*this, claim_(n, parallelism.reserved));
}

void Governor::release_slot() {
  {
    std::lock_guard lock(slot_mu_);
    if (in_flight_ > 0) --in_flight_;
  }
  // Waiters computed their allowance apart; waking one could wake one whose allowance is still
  // used up while another that fits sleeps on. Each woken waiter re-checks its own.
  slot_free_.notify_all();
}

std::uint64_t Governor::provider_slots_in_flight() const {
  std::lock_guard lock(slot_mu_);
  return in_flight_;
}

std::size_t Governor::provider_slot_waiters() const {
  std::lock_guard lock(slot_mu_);
  return waiters_;
}

void Governor::Counter::record(std::uint64_t value) {
  sum.fetch_add(value);
  samples.fetch_add(1);
  std::uint64_t seen = max.load();
  while (seen < value && !max.compare_exchange_weak(seen, value)) {
  }
}

void Governor::record_queue_wait(std::uint64_t ms) { queue_wait_.record(ms); }
void Governor::record_run_duration(std::uint64_t ms) { run_duration_.record(ms); }
void Governor::count_provider_429() { provider_429_.fetch_add(1); }

nlohmann::json Governor::metrics() const {
  std::vector<std::uint64_t> ring;
  {
    std::lock_guard lock(ring_mu_);
    ring.assign(latency_ring_.begin(), latency_ring_.end());
  }
  std::sort(ring.begin(), ring.end());
  const auto percentile = [&ring](std::size_t p) -> std::uint64_t {
    if (ring.empty()) return 0;
    return ring[(ring.size() * p - p) / 100];
  };
  const auto average = [](const Counter& c) -> std::uint64_t {
    const std::uint64_t samples = c.samples.load();
    return samples == 0 ? 0 : c.sum.load() / samples;
  };
  nlohmann::json out;
  out["queue_wait_ms_avg"] = average(queue_wait_);
  out["queue_wait_ms_max"] = queue_wait_.max.load();
  out["queue_wait_samples"] = queue_wait_.samples.load();
  out["run_duration_ms_avg"] = average(run_duration_);
  out["run_duration_ms_max"] = run_duration_.max.load();
  out["run_duration_samples"] = run_duration_.samples.load();
  out["provider_429"] = provider_429_.load();
  out["interactive_latency_ms_p50"] = percentile(50);
  out["interactive_latency_ms_p95"] = percentile(95);
  out["interactive_latency_samples"] = ring.size();
  return out;
}

nlohmann::json Governor::snapshot() const {
  nlohmann::json out;
  out["interactive_turns"] = active_interactive_turns();
  out["metrics"] = metrics();
  out["cross_process"] = cross_process_snapshot();
  return out;
}

Governor& process_governor() {
  static auto* instance = new Governor;
  return *instance;
}

InteractiveTurnGuard begin_interactive_turn() { return process_governor().begin_interactive_turn(); }
bool finish_interactive_turn(InteractiveTurnGuard guard) {
  return process_governor().finish_interactive_turn(std::move(guard));
}
std::uint64_t active_interactive_turns() { return process_governor().active_interactive_turns(); }
std::uint32_t allowed_background_parallelism(std::uint32_t requested, std::uint32_t reserved) {
  return process_governor().allowed_background_parallelism(requested, reserved);
}
std::optional<ProviderSlotGuard> acquire_background_provider_slot(Parallelism parallelism) {
  return process_governor().acquire_background_provider_slot(parallelism);
}
void record_queue_wait(std::uint64_t ms) { process_governor().record_queue_wait(ms); }
void record_run_duration(std::uint64_t ms) { process_governor().record_run_duration(ms); }
void count_provider_429() { process_governor().count_provider_429(); }
nlohmann::json governor_snapshot() { return process_governor().snapshot(); }

}  // namespace zelt::governor
