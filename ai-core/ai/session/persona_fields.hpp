// Changing an agent's persona one field at a time, and putting its built-in persona back. The
// persona tool action, the self-evolution candidates and their promotion all go through these, so a
// field means the same everywhere. Pure functions of their arguments; nothing here saves (the tool
// body saves under the configuration lock and then logs the answer's line). Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/prompt_language.hpp"
#include "ai/tool_catalog/execute/admin_tool_services.hpp"

namespace zelt::session {

// Sets one field of `persona` by name from a text: the six texts as given (not trimmed); `tone` by
// its English or Chinese word after lower-casing (no trimming); `customized` from exactly "true" or
// "false". `full_prompt_override` and every other name are refused. A refusal changes nothing.
std::expected<void, std::string> apply_soul_field(config::AgentSoulConfig& persona, std::string_view field,
                                                  std::string_view value);

// apply_soul_field, and the persona marked customised unless the field is `customized` itself, so
// that the change is in force once stored. A refusal changes nothing.
std::expected<void, std::string> change_soul_field(config::AgentSoulConfig& persona, std::string_view field,
                                                   std::string_view value);

// The agent's effective persona and a copy with the field set (and marked customised unless the
// field is `customized` itself). Changes nothing.
std::expected<std::pair<config::AgentSoulConfig, config::AgentSoulConfig>, std::string> set_soul_field(
    const config::AiConfig& config, std::string_view agent_id, std::string_view field, std::string_view value);

// set_soul_field's changed copy put under the agent id in `agent_init`, replacing any entry. Since
// it starts from the effective persona, a persona switched off (`customized` false) starts again
// from the built-in one.
std::expected<void, std::string> store_soul_field(config::AiConfig& config, std::string_view agent_id,
                                                  std::string_view field, std::string_view value);

// Puts the built-in persona of the agent in `language` (not customised) under the id.
void store_builtin_persona(config::AgentInitConfig& agent_init, std::string_view agent_id,
                           config::PromptLanguage language);

// The persona tool action's change: store_soul_field, answered "✅ 已修改 Agent '…' 的 …".
tools::ConfigOutcome update_agent_soul_field(config::AiConfig& config, std::string_view agent_id,
                                             std::string_view field, std::string_view value);

}  // namespace zelt::session
