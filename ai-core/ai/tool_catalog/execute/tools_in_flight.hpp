// The process-wide count of tool calls inside the guarded entry or the dispatcher. Its reader
// (the custom tool reload) waits for it to fall to zero. Sequentially consistent increments and
// decrements only.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelt::tools {

std::atomic<std::uint64_t>& tools_in_flight();

// Counts one call for the guard's lifetime; release() ends the count early (the guarded entry
// hands the call to the dispatcher, which counts it itself).
class ToolInFlight {
 public:
  ToolInFlight() { tools_in_flight().fetch_add(1, std::memory_order_seq_cst); }
  ~ToolInFlight() { release(); }
  void release() {
    if (counted_) tools_in_flight().fetch_sub(1, std::memory_order_seq_cst);
    counted_ = false;
  }
  ToolInFlight(const ToolInFlight&) = delete;
  ToolInFlight& operator=(const ToolInFlight&) = delete;

 private:
  bool counted_ = true;
};

}  // namespace zelt::tools
