#include "ai/session/persona_fields.hpp"

#include <fmt/format.h>

#include "ai/session/agent_prompt.hpp"
#include "base/text_case.hpp"

namespace zelt::session {

namespace {

using config::AgentTone;

struct ToneWord {
  AgentTone tone;
  std::string_view english;
  std::string_view chinese;
};

constexpr ToneWord kToneWords[] = {{AgentTone::Balanced, "balanced", "均衡"},
                                   {AgentTone::Formal, "formal", "正式"},
                                   {AgentTone::Casual, "casual", "轻松"},
                                   {AgentTone::Technical, "technical", "技术向"},
                                   {AgentTone::Friendly, "friendly", "友好"}};

}  // namespace

std::expected<void, std::string> apply_soul_field(config::AgentSoulConfig& persona, std::string_view field,
                                                  std::string_view value) {
  std::string* text = field == "soul"                  ? &persona.soul
                      : field == "display_name"        ? &persona.display_name
                      : field == "role_description"    ? &persona.role_description
                      : field == "operating_rules"     ? &persona.operating_rules
                      : field == "user_context"        ? &persona.user_context
                      : field == "custom_instructions" ? &persona.custom_instructions
                                                       : nullptr;
  if (text) {
    *text = std::string(value);
    return {};
  }
  if (field == "tone") {
    const std::string word = base::unicode_lower(value);
    for (const ToneWord& tone : kToneWords)
      if (word == tone.english || word == tone.chinese) {
        persona.tone = tone.tone;
        return {};
      }
    return std::unexpected(fmt::format("无效的语调预设: {}。可选: balanced/formal/casual/technical/friendly", value));
  }
  if (field == "customized") {
    if (value != "true" && value != "false") return std::unexpected(std::string("provided string was not `true` or `false`"));
    persona.customized = value == "true";
    return {};
  }
  return std::unexpected(fmt::format(
      "未知 Agent 字段: {}。可选: soul/operating_rules/user_context/custom_instructions/display_name/role_description/"
      "tone/customized",
      field));
}

std::expected<void, std::string> change_soul_field(config::AgentSoulConfig& persona, std::string_view field,
                                                   std::string_view value) {
  if (auto applied = apply_soul_field(persona, field, value); !applied) return applied;
  if (field != "customized") persona.customized = true;
  return {};
}

std::expected<std::pair<config::AgentSoulConfig, config::AgentSoulConfig>, std::string> set_soul_field(
    const config::AiConfig& config, std::string_view agent_id, std::string_view field, std::string_view value) {
  config::AgentSoulConfig effective = agent_prompt_profile(config.agent_init, agent_id, config.prompt_language);
  config::AgentSoulConfig changed = effective;
  if (auto applied = change_soul_field(changed, field, value); !applied) return std::unexpected(std::move(applied.error()));
  return std::pair{std::move(effective), std::move(changed)};
}

std::expected<void, std::string> store_soul_field(config::AiConfig& config, std::string_view agent_id,
                                                  std::string_view field, std::string_view value) {
  auto set = set_soul_field(config, agent_id, field, value);
  if (!set) return std::unexpected(std::move(set.error()));
  config.agent_init.agents.insert_or_assign(std::string(agent_id), std::move(set->second));
  return {};
}

void store_builtin_persona(config::AgentInitConfig& agent_init, std::string_view agent_id,
                           config::PromptLanguage language) {
  agent_init.agents.insert_or_assign(std::string(agent_id), builtin_role_prompts(agent_id, language));
}

tools::ConfigOutcome update_agent_soul_field(config::AiConfig& config, std::string_view agent_id,
                                             std::string_view field, std::string_view value) {
  if (auto stored = store_soul_field(config, agent_id, field, value); !stored)
    return std::unexpected(std::move(stored.error()));
  std::string line = fmt::format("已修改 Agent '{}' 的 {}", agent_id, field);
  return tools::ConfigAnswer{fmt::format("✅ {}", line), std::move(line)};
}

}  // namespace zelt::session
