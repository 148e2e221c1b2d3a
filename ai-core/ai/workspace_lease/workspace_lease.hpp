// The workspace lease: exclusive use of one folder by one writer of this process at a time (a
// project being merged into, a repository's `.git` folder, a workspace a file tool writes into).
// Interactive callers are served before background task work waiting for the same folder; with
// the governor's cross-process sharing on, a background caller also holds a claim of kind
// "workspace" that background work of another agent process cannot hold at the same time.
//
// A lease is not re-entrant: a thread that asks again for a lease it holds waits out its
// deadline and gets nothing. Any thread; waiting blocks the caller, so never on a network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zelt::governor {
class ClaimGuard;
}

namespace zelt::workspace_lease {

struct LeaseSlot;  // workspace_lease.cpp

// Who asks: a person's work, or background (scheduled) task work that defers to it.
enum class LeaseCaller { Interactive, Background };

// The key of a folder's lease: the path made absolute (against the current folder, unchanged
// when that cannot be read), then canonical; a folder that does not exist yet takes its parent's
// canonical form with its last component appended, else the absolute path as it is. Two ways of
// writing one existing folder (a trailing separator, a link) give one key.
std::string workspace_lease_key(const std::filesystem::path& folder);

// A held lease. Releasing it (or destroying the guard) frees the folder, wakes every waiter and
// gives back the cross-process claim it holds. Move-only.
class WorkspaceLease {
 public:
  WorkspaceLease(std::shared_ptr<LeaseSlot> slot, std::unique_ptr<governor::ClaimGuard> claim);
  WorkspaceLease(WorkspaceLease&&) noexcept;
  WorkspaceLease& operator=(WorkspaceLease&&) noexcept;
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  ~WorkspaceLease();

  void release();
  bool holds_claim() const { return claim_ != nullptr; }

 private:
  std::shared_ptr<LeaseSlot> slot_;
  std::unique_ptr<governor::ClaimGuard> claim_;
};

// Takes the lease of `folder`, waiting at most `wait`; nothing (busy) when it stays held. A free
// lease goes to an interactive caller at once, to a background caller only while no interactive
// caller waits. A background caller with cross-process sharing on (governor::cross_process_enabled)
// then waits up to `wait` again for the claim; without it the lease is given back and the answer
// is busy; a broken claim store is logged WARN on "ai.workspace" and the lease stays in-process.
std::optional<WorkspaceLease> acquire_workspace_lease(const std::filesystem::path& folder,
                                                      std::chrono::nanoseconds wait, LeaseCaller caller);

// How many callers of either kind now wait for the lease of `folder` (for status views and for
// tests that must know a caller is queued).
std::uint64_t workspace_lease_waiters(const std::filesystem::path& folder);

}  // namespace zelt::workspace_lease
