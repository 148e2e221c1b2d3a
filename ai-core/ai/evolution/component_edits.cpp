#include "ai/evolution/component_edits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/edit_text_limits.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/persona_fields.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using nlohmann::json;

// The trimmed target; none when it is missing or blank.
std::optional<std::string> present_target(const std::optional<std::string>& target) {
  if (!target) return std::nullopt;
  std::string trimmed = base::trimmed_unicode_space(*target);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<std::string> required_target(std::string_view component, const std::optional<std::string>& target) {
  auto present = present_target(target);
  if (present) return std::move(*present);
  const std::string_view label = component == "soul" || component == "prompt" ? component : std::string_view("skill/tool");
  return fail(fmt::format("{} 编辑必须提供 target（Agent id）", label));
}

config::AgentSoulConfig effective_persona(const config::AiConfig& config, std::string_view agent_id) {
  return session::agent_prompt_profile(config.agent_init, agent_id, config.prompt_language);
}

// A custom agent is addressed by its `id`, its key; `name` is a display name and need not be unique.
const config::AgentProfile* custom_agent(const config::AiConfig& config, std::string_view id) {
  const auto it = std::ranges::find(config.custom_agents, id, &config::AgentProfile::id);
  return it == config.custom_agents.end() ? nullptr : &*it;
}

Result<void> missing_custom_agent(std::string_view id) {
  return fail(fmt::format("自定义 Agent `{}` 不存在；prompt 编辑只支持已存在的自定义 Agent", id));
}

bool is_description(std::string_view component) { return component == "skill_desc" || component == "tool_desc"; }

}  // namespace

Result<std::string> normalize_component(std::string_view component) {
  const std::string word = base::ascii_lower(base::trim_unicode_space(component));
  if (word.empty()) return std::string("config");
  if (word == "soul" || word == "prompt" || word == "config" || word == "skill_desc" || word == "tool_desc") return word;
  return fail(fmt::format("未知编辑组件 `{}`（可选 config / soul / prompt / skill_desc / tool_desc）", word));
}

Result<std::pair<json, json>> build_candidate_edit(const config::AiConfig& config, std::string_view component,
                                                   const std::optional<std::string>& target, std::string_view field,
                                                   const json& value) {
  const std::string kind = ZELT_TRY(normalize_component(component));
  if (kind == "soul") {
    const std::string agent = ZELT_TRY(required_target(kind, target));
    if (!value.is_string()) return fail("soul 编辑的 value 必须是字符串");
    auto personas = session::set_soul_field(config, agent, field, value.get_ref<const std::string&>());
    if (!personas) return fail(std::move(personas.error()));
    ZELT_TRY(check_persona_text(personas->second));
    return std::pair<json, json>{record::to_json(personas->first), record::to_json(personas->second)};
  }
  if (kind == "prompt") {
    const std::string agent = ZELT_TRY(required_target(kind, target));
    if (field != "system_prompt") return fail("prompt 编辑只支持 field=system_prompt");
    if (!value.is_string()) return fail("prompt 编辑的 value 必须是字符串");
    const config::AgentProfile* profile = custom_agent(config, agent);
    if (profile == nullptr) return std::unexpected(missing_custom_agent(agent).error());
    config::AgentProfile changed = *profile;
    changed.system_prompt = value.get<std::string>();
    ZELT_TRY(check_prompt_text(changed.system_prompt));
    return std::pair<json, json>{record::to_json(*profile), record::to_json(changed)};
  }
  if (kind == "config") {
    if (target) return fail("config 编辑不接受 target");
    auto change = tools::preview_config_set(config, field, value);
    if (!change) return fail(std::move(change.error()));
    return std::pair<json, json>{std::move(change->old_value), std::move(change->new_value)};
  }
  const std::string named = ZELT_TRY(required_target(kind, target));
  return build_description_edit(kind, named, field, value);
}

Result<void> apply_edit_to_config(config::AiConfig& config, std::string_view component,
                                  const std::optional<std::string>& target, std::string_view field, const json& value) {
  const std::string kind = ZELT_TRY(normalize_component(component));
  if (kind == "soul") {
    const std::string agent = ZELT_TRY(required_target(kind, target));
    auto persona = record::from_json<config::AgentSoulConfig>(value);
    if (!persona) return fail(fmt::format("解析人格快照失败: {}", persona.error().message));
    ZELT_TRY(check_persona_text(*persona));
    config.agent_init.agents[agent] = std::move(*persona);
    return {};
  }
  if (kind == "prompt") {
    const std::string agent = ZELT_TRY(required_target(kind, target));
    auto profile = record::from_json<config::AgentProfile>(value);
    if (!profile) return fail(fmt::format("解析 Agent 快照失败: {}", profile.error().message));
    if (profile->id != agent) return fail("prompt 快照的 Agent id 与 target 不一致");
    ZELT_TRY(check_prompt_text(profile->system_prompt));
    const auto it = std::ranges::find(config.custom_agents, agent, &config::AgentProfile::id);
    if (it == config.custom_agents.end()) config.custom_agents.push_back(std::move(*profile));
    else *it = std::move(*profile);
    return {};
  }
  if (kind == "config") {
    if (target) return fail("config 编辑不接受 target");
    auto change = tools::self_config_set_value(config, field, value, tools::AllowlistCheck::On);
    if (!change) return fail(std::move(change.error()));
    return {};
  }
  return fail("skill/tool 描述由制品存储落盘，不能在配置副本上应用");
}

Result<void> check_edit_target(const config::AiConfig& config, std::string_view component,
                               const std::optional<std::string>& target) {
  const std::string kind = ZELT_TRY(normalize_component(component));
  if (kind == "config") return {};
  const std::string named = ZELT_TRY(required_target(kind, target));
  if (kind == "soul") return check_persona_text(effective_persona(config, named));
  if (kind == "prompt") {
    const config::AgentProfile* profile = custom_agent(config, named);
    if (profile == nullptr) return missing_custom_agent(named);
    return check_prompt_text(profile->system_prompt);
  }
  return check_current_description(kind, named);
}

json current_component_value(const config::AiConfig& config, std::string_view component,
                             const std::optional<std::string>& target, std::string_view field) {
  const auto kind = normalize_component(component);
  if (!kind) return nullptr;
  if (*kind == "config") return tools::self_config_get_value(config, field);
  const auto named = present_target(target);
  if (!named) return nullptr;
  if (*kind == "soul") return record::to_json(effective_persona(config, *named));
  if (*kind == "prompt") {
    const config::AgentProfile* profile = custom_agent(config, *named);
    return profile == nullptr ? json(nullptr) : record::to_json(*profile);
  }
  if (is_description(*kind)) return current_description_value(*kind, *named);
  return nullptr;
}

}  // namespace zelt::evolution
