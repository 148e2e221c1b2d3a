#include "agent/core/running_executable.hpp"

#include <system_error>

namespace zelt::core {

std::optional<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace zelt::core
