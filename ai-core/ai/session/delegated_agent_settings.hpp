// What the session's delegation tables say about the settings one delegated agent runs with: the
// container image its shell commands run in, and the tool list its role allows. Kept by the
// delegation code; read by the settings a delegated agent's tool call runs with
// (session_reset.hpp's agent_effective_settings).
#pragma once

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
  bool operator==(const DelegatedAgentSettings&) const = default;
};

}  // namespace zelt::session
