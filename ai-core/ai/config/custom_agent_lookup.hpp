// The lookup of an existing custom agent by id, for the prompt edits of self-evolution.
#pragma once

#include <span>
#include <string_view>

#include "ai/config/agent_profile.hpp"
#include "base/error.hpp"

namespace zelt::config {

// The first of `custom_agents` (in stored order) whose id is `agent_id` byte for byte; otherwise
// the error "自定义 Agent `{id}` 不存在；prompt 编辑只支持已存在的自定义 Agent". The pointer is into
// `custom_agents`. Pure.
Result<const AgentProfile*> find_custom_agent(std::span<const AgentProfile> custom_agents, std::string_view agent_id);

}  // namespace zelt::config
