#include "memory/write_count.hpp"

#include <atomic>

namespace zelt::memory {

namespace {
std::atomic<std::uint64_t> count{0};
}

std::uint64_t memory_write_count() { return count.load(std::memory_order_relaxed); }
void bump_memory_write_count() { count.fetch_add(1, std::memory_order_relaxed); }

}  // namespace zelt::memory
