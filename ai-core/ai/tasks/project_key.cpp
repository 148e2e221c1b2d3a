#include "ai/tasks/project_key.hpp"

#include <system_error>

#include "base/hash.hpp"

namespace zelt::tasks {

std::string project_key(const std::optional<std::filesystem::path>& project_root) {
  if (!project_root) return "no-project";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(*project_root, ec);
  if (ec) absolute = *project_root;
  absolute = absolute.lexically_normal();
  // "/p/" and "/p" name the same folder.
  if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
  return "p-" + base::sha256_hex(absolute.string());
}

}  // namespace zelt::tasks
