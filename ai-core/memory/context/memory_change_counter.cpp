#include "memory/context/memory_change_counter.hpp"

namespace zelt::context {

std::atomic<std::uint64_t>& memory_change_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

}  // namespace zelt::context
