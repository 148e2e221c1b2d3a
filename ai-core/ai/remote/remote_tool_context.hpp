// The workspace under which a tool call that a chat user confirmed runs: the configured project
// root (as a path and as the text the user sees) and the folders the configuration authorises.
// Pure; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/config/ai_config.hpp"

namespace zelt::remote {

struct RemoteToolContext {
  std::filesystem::path project_root;
  std::string project_root_display;
  // The authorised roots, the default workspace and the project root that exist, as canonical
  // paths without repeats (config::authorized_roots_list).
  std::vector<std::filesystem::path> authorized_roots;
  bool operator==(const RemoteToolContext&) const = default;
};

// Nothing when the configuration has no (or a blank) `project_root`.
std::optional<RemoteToolContext> remote_tool_context(const config::AiConfig& config);

}  // namespace zelt::remote
