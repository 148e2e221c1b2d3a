#include "ai/workspace_lease/workspace_lease.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::workspace_lease {

namespace fs = std::filesystem;

struct LeaseSlot {
  std::mutex mu;
  bool held = false;                       // guarded by mu
  std::uint64_t interactive_waiting = 0;   // guarded by mu
  std::uint64_t background_waiting = 0;    // guarded by mu
  std::condition_variable released;
};

namespace {

constexpr std::string_view kWorkspaceLeaseLog = "ai.workspace";
constexpr std::string_view kClaimKind = "workspace";

// Slots are made on first use and kept for the life of the process, so two guards of one key
// always share one slot.
std::shared_ptr<LeaseSlot> slot_of(const std::string& key) {
  static std::mutex table_mu;
  static std::map<std::string, std::shared_ptr<LeaseSlot>, std::less<>> table;  // guarded by table_mu
  std::lock_guard lock(table_mu);
  auto& slot = table[key];
  if (!slot) slot = std::make_shared<LeaseSlot>();
  return slot;
}

void free_slot(LeaseSlot& slot) {
  {
    std::lock_guard lock(slot.mu);
    slot.held = false;
  }
  slot.released.notify_all();
}

}  // namespace

std::string workspace_lease_key(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = folder;
  if (folder.is_relative()) {
    const fs::path current = fs::current_path(ec);
    if (!ec) absolute = current / folder;
  }
  absolute = absolute.lexically_normal();
  // A trailing separator leaves an empty last component; the folder is the same.
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
    absolute = absolute.parent_path();
  if (const fs::path canonical = fs::canonical(absolute, ec); !ec) return canonical.string();
  if (const fs::path parent = fs::canonical(absolute.parent_path(), ec); !ec)
    return (parent / absolute.filename()).string();
  return absolute.string();
}

WorkspaceLease::WorkspaceLease(std::shared_ptr<LeaseSlot> slot, std::unique_ptr<governor::ClaimGuard> claim)
    : slot_(std::move(slot)), claim_(std::move(claim)) {}

WorkspaceLease::WorkspaceLease(WorkspaceLease&& other) noexcept
    : slot_(std::move(other.slot_)), claim_(std::move(other.claim_)) {}

WorkspaceLease& WorkspaceLease::operator=(WorkspaceLease&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::move(other.slot_);
    claim_ = std::move(other.claim_);
  }
  return *this;
}

WorkspaceLease::~WorkspaceLease() { release(); }

void WorkspaceLease::release() {
  if (slot_) {
    free_slot(*slot_);
    slot_.reset();
  }
  claim_.reset();  // deletes the claim file, errors ignored
}

std::optional<WorkspaceLease> acquire_workspace_lease(const fs::path& folder, std::chrono::nanoseconds wait,
                                                      LeaseCaller caller) {
  const std::string key = workspace_lease_key(folder);
  std::shared_ptr<LeaseSlot> slot = slot_of(key);
  const bool interactive = caller == LeaseCaller::Interactive;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool taken = false;
  {
    std::unique_lock lock(slot->mu);
    auto& waiting = interactive ? slot->interactive_waiting : slot->background_waiting;
    ++waiting;
    for (;;) {
      if (!slot->held && (interactive || slot->interactive_waiting == 0)) {
        slot->held = true;
        taken = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      slot->released.wait_until(lock, deadline);
    }
    if (waiting > 0) --waiting;
  }
  // An interactive waiter that leaves (served or timed out) may leave a free lease that background
  // waiters deferred to: they look again.
  if (interactive) slot->released.notify_all();
  if (!taken) return std::nullopt;
  if (interactive || !governor::cross_process_enabled()) return WorkspaceLease(std::move(slot), nullptr);

  auto claim = governor::wait_for_claim(governor::governor_dir(), kClaimKind, key, 1,
                                        std::chrono::duration_cast<std::chrono::milliseconds>(wait));
  if (!claim) {
    log::warn(kWorkspaceLeaseLog, fmt::format("跨进程 workspace 配额不可用（降级为进程内）: {}", claim.error().message));
    return WorkspaceLease(std::move(slot), nullptr);
  }
  if (!*claim) {
    free_slot(*slot);
    return std::nullopt;
  }
  return WorkspaceLease(std::move(slot), std::make_unique<governor::ClaimGuard>(std::move(**claim)));
}

std::uint64_t workspace_lease_waiters(const fs::path& folder) {
  const std::shared_ptr<LeaseSlot> slot = slot_of(workspace_lease_key(folder));
  std::lock_guard lock(slot->mu);
  return slot->interactive_waiting + slot->background_waiting;
}

}  // namespace zelt::workspace_lease
