// The call slots of one MCP server: how many calls may run on it at once, with interactive
// callers served before background ones. A small counter with its own mutex and wake-up; a slot
// is a guard that gives the slot back when it ends. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace zelt::mcp {

enum class McpSlotPriority { Background, Interactive };

class McpCallSlots : public std::enable_shared_from_this<McpCallSlots> {
 public:
  class Slot {
   public:
    explicit Slot(std::shared_ptr<McpCallSlots> owner) : owner_(std::move(owner)) {}
    Slot(Slot&&) noexcept = default;
    Slot& operator=(Slot&&) noexcept = default;
    ~Slot();

   private:
    std::shared_ptr<McpCallSlots> owner_;
  };

  // Waits at most `wait` for one of `cap` slots (0 counts as 1). A free slot goes to an
  // interactive caller at once, to a background caller only while no interactive caller waits.
  // Nothing when the wait ends first.
  std::optional<Slot> acquire(std::chrono::milliseconds wait, McpSlotPriority priority, std::uint64_t cap);

  // Calls holding a slot now.
  std::uint64_t in_use() const;

 private:
  void release();

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::uint64_t in_use_ = 0;            // guarded by mu_
  std::uint64_t waiting_priority_ = 0;  // guarded by mu_
  std::uint64_t waiting_normal_ = 0;    // guarded by mu_
};

}  // namespace zelt::mcp
