#include "ai/remote/remote_tool_context.hpp"

#include "ai/config/folder_authorisation.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

std::optional<RemoteToolContext> remote_tool_context(const config::AiConfig& config) {
  if (!config.project_root || !base::is_valid_utf8(*config.project_root) ||
      base::trim_unicode_space(*config.project_root).empty())
    return std::nullopt;
  return RemoteToolContext{.project_root = std::filesystem::path(*config.project_root),
                           .project_root_display = *config.project_root,
                           .authorized_roots = config::authorized_roots_list(config)};
}

}  // namespace zelt::remote
