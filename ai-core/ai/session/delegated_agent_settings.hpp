// What the session's delegation tables say about the settings one delegated agent runs with: the
// container image its shell commands run in, the tool list its role allows, the paths of the
// plan step it works on and its isolated worktree. Kept by the delegation code; read by the
// settings and the context a delegated agent's tool call runs with (session_reset.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelt::session {

struct DelegatedAgentSettings {
  // The container image the agent's shell commands run in, and whether the container is locked
  // down; none: the session's own shell backend.
  std::optional<std::string> container_image;
  bool container_sandbox = true;
  // The tools the agent's role allows; none: no list of its own.
  std::optional<std::vector<std::string>> tools;
  // The paths of the plan step the agent works on: its writes must stay under them (the planner
  // write scope); empty: no scope.
  std::vector<std::string> plan_paths;
  // The isolated worktree the agent works in, as its project root; none: the session's root.
  std::optional<std::filesystem::path> worktree;
  bool operator==(const DelegatedAgentSettings&) const = default;
};

}  // namespace zelt::session
