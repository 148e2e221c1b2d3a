#include "memory/spill/file_spill_lookup.hpp"

#include <utility>

#include "ai/tool_catalog/execute/dispatch_services.hpp"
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

std::size_t invalidate_spilled_file_copies(const std::filesystem::path& path) {
  auto backend = memory_backend_from_config();
  if (!backend) return 0;
  const std::int64_t dropped = memory_invalidate_file_spills(*backend, path);
  return dropped > 0 ? static_cast<std::size_t>(dropped) : 0;
}

void install_memory_file_spill_lookup() {
  tools::install_file_spill_lookup(find_spilled_file_copy);
  tools::DispatchServices services = *tools::dispatch_services();
  services.invalidate_file_spills = invalidate_spilled_file_copies;
  tools::install_dispatch_services(std::move(services));
}

}  // namespace zelt::memory
