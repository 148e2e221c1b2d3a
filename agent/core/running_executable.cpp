#include "agent/core/running_executable.hpp"

#include <system_error>

#include "base/file_bytes.hpp"

namespace zelt::core {

std::optional<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::vector<std::string> running_process_arguments() {
  std::vector<std::string> args;
  const auto bytes = base::read_file_bytes("/proc/self/cmdline");
  if (!bytes || !*bytes) return args;
  std::string_view rest(**bytes);
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return args;
}

}  // namespace zelt::core
