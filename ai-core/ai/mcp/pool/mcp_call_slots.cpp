#include "ai/mcp/pool/mcp_call_slots.hpp"

namespace zelt::mcp {

McpCallSlots::Slot::~Slot() {
  if (owner_) owner_->release();
}

std::optional<McpCallSlots::Slot> McpCallSlots::acquire(std::chrono::milliseconds wait, McpSlotPriority priority,
                                                        std::uint64_t cap) {
  const std::uint64_t limit = cap == 0 ? 1 : cap;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const bool interactive = priority == McpSlotPriority::Interactive;
  std::unique_lock lock(mu_);
  std::uint64_t& waiting = interactive ? waiting_priority_ : waiting_normal_;
  ++waiting;
  bool granted = false;
  for (;;) {
    if (in_use_ < limit && (interactive || waiting_priority_ == 0)) {
      ++in_use_;
      granted = true;
      break;
    }
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
      // One last look: a slot freed at the deadline still counts.
      if (in_use_ < limit && (interactive || waiting_priority_ == 0)) {
        ++in_use_;
        granted = true;
      }
      break;
    }
  }
  if (waiting > 0) --waiting;
  // A background caller that waited behind this one may now go.
  lock.unlock();
  wake_.notify_all();
  if (!granted) return std::nullopt;
  return Slot(shared_from_this());
}

std::uint64_t McpCallSlots::in_use() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

void McpCallSlots::release() {
  {
    std::lock_guard lock(mu_);
    if (in_use_ > 0) --in_use_;
  }
  wake_.notify_all();
}

}  // namespace zelt::mcp
