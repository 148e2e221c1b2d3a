#include "ai/config/custom_agent_lookup.hpp"

#include <fmt/format.h>

namespace zelt::config {

Result<const AgentProfile*> find_custom_agent(std::span<const AgentProfile> custom_agents, std::string_view agent_id) {
  for (const AgentProfile& agent : custom_agents)
    if (agent.id == agent_id) return &agent;
  return std::unexpected(Error(fmt::format("自定义 Agent `{}` 不存在；prompt 编辑只支持已存在的自定义 Agent", agent_id)));
}

}  // namespace zelt::config
