// A process-wide count of changes to memory notes and knowledge entries: the memory-note tool
// and knowledge deletion raise it, and the runtime context's cache key reads it, so a block
// built before a memory change is never reused after it. Any thread; plain atomic operations.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelt::context {

std::atomic<std::uint64_t>& memory_change_counter();

// Raises the counter by one.
inline void note_memory_change() { memory_change_counter().fetch_add(1, std::memory_order_relaxed); }

}  // namespace zelt::context
