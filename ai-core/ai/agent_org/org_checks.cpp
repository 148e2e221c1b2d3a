#include "ai/agent_org/org_checks.hpp"

#include <algorithm>
#include <system_error>

namespace zelt::agent_org {

bool has_approve_right(std::span<const std::string> rights) {
  return std::find(rights.begin(), rights.end(), "approve") != rights.end();
}

bool is_org_folder(const std::filesystem::path& entry) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(entry / "org.json", error));
}

}  // namespace zelt::agent_org
