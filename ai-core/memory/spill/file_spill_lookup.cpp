#include "memory/spill/file_spill_lookup.hpp"

#include <filesystem>

#include "ai/tool_catalog/read_window.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {

std::optional<std::string> find_spilled_file_copy(std::string_view path, std::int64_t mtime_ns, std::uint64_t len) {
  auto backend = memory_backend_from_config();
  if (!backend) return std::nullopt;
  auto spill = memory_find_file_spill(*backend, std::filesystem::path(path), mtime_ns, len);
  if (!spill) return std::nullopt;
  return std::move(spill->content);
}

void install_memory_file_spill_lookup() { tools::install_file_spill_lookup(find_spilled_file_copy); }

}  // namespace zelt::memory
