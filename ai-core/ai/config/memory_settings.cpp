#include "ai/config/memory_settings.hpp"

namespace zelt::config {

MemorySettings default_memory_settings() { return MemorySettings{}; }

}  // namespace zelt::config
