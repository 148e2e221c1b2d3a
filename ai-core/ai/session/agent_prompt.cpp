#include "ai/session/agent_prompt.hpp"

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/session/prompt_texts.hpp"
#include "ai/tool_catalog/registry/tool_routing_guidance.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

using config::PromptLanguage;

std::string_view trimmed(std::string_view text) { return base::trim_unicode_space(text); }

std::string headed(std::string_view heading, std::string_view body) {
  std::string part(heading);
  part += '\n';
  part += body;
  return part;
}

struct GuideSlot {
  std::mutex mu;
  AutomationHookGuideSource source;  // guarded by mu
};

GuideSlot& guide_slot() {
  static GuideSlot* slot = new GuideSlot();
  return *slot;
}

bool hook_guide_wanted(const config::AiConfig& config) {
  const config::HookSettings& hooks = config.task.hooks;
  return hooks.enabled && (!trimmed(hooks.pre_tool).empty() || !trimmed(hooks.post_tool).empty());
}

}  // namespace

config::AgentSoulConfig builtin_role_prompts(std::string_view role_id, PromptLanguage language) {
  const RolePresetTexts texts = role_preset_texts(role_id, language);
  config::AgentSoulConfig preset;
  preset.soul = std::string(texts.soul);
  preset.operating_rules = std::string(texts.operating_rules);
  preset.user_context = std::string(texts.user_context);
  preset.tone = texts.tone;
  return preset;
}

config::AgentSoulConfig agent_prompt_profile(const config::AgentInitConfig& soul_settings, std::string_view agent_id,
                                             PromptLanguage language) {
  if (const auto it = soul_settings.agents.find(std::string(agent_id));
      it != soul_settings.agents.end() && it->second.customized)
    return it->second;
  return builtin_role_prompts(agent_id, language);
}

void ensure_builtin_personas(config::AgentInitConfig& agent_init, PromptLanguage language) {
  for (const std::string_view id : agents::kBuiltinAgentIds)
    if (!agent_init.agents.contains(std::string(id)))
      agent_init.agents.emplace(std::string(id), builtin_role_prompts(id, language));
}

void install_builtin_personas_pass() {
  config_store::install_config_store_passes(config_store::ConfigStorePasses{
      .ensure_builtin_personas =
          [](config::AiConfig& config) { ensure_builtin_personas(config.agent_init, config.prompt_language); },
      .ensure_team_role_presets = {}});
}

std::string build_persona_prompt(const config::AgentProfile& profile, const config::AgentSoulConfig& soul,
                                 std::string_view global_user_context,
                                 std::optional<std::string_view> project_instructions, PromptLanguage language,
                                 bool light_mode, bool include_hook_guide) {
  if (!trimmed(soul.full_prompt_override).empty()) return soul.full_prompt_override;
  const PersonaTexts& t = persona_texts(language);
  std::vector<std::string> parts;

  parts.push_back(fmt::format(fmt::runtime(t.identity_format), t.identity_heading, profile.name, profile.description) +
                  fmt::format(fmt::runtime(t.maker_sentence_format), maker_website()));
  parts.push_back(headed(t.soul_heading, trimmed(soul.soul)));
  parts.push_back(headed(t.rules_heading, trimmed(soul.operating_rules)));
  parts.emplace_back(t.task_intake);
  parts.push_back(headed(t.tone_heading, fmt::format(fmt::runtime(t.tone_format), tone_name(soul.tone, language),
                                                     tone_description(soul.tone, language))));

  const std::string_view global_context = trimmed(global_user_context);
  const std::string_view own_context = trimmed(soul.user_context);
  if (!global_context.empty() || !own_context.empty()) {
    std::string body(global_context);
    if (!global_context.empty() && !own_context.empty()) body += '\n';
    body += own_context;
    parts.push_back(headed(t.user_heading, body));
  }
  if (const std::string_view duties = trimmed(profile.system_prompt); !duties.empty())
    parts.push_back(headed(t.responsibilities_heading, duties));
  if (const std::string_view extra = trimmed(soul.custom_instructions); !extra.empty())
    parts.push_back(headed(t.additional_heading, extra));

  const std::string_view instructions = project_instructions ? trimmed(*project_instructions) : std::string_view();
  if (!instructions.empty()) {
    parts.push_back(fmt::format("{}\n{}\n\n{}{}", t.project_heading, instructions, t.maintenance_note,
                                t.large_read_discipline));
  } else {
    parts.push_back(fmt::format("{}\n{}{}", t.project_heading, t.missing_file_note, t.large_read_discipline));
  }

  if (light_mode) {
    parts.emplace_back(t.short_workflow);
  } else {
    parts.push_back(fmt::format("{}{}{}", t.long_workflow_head, t.language_rule, t.long_workflow_tail));
  }
  parts.push_back(tools::tool_routing_guidance(language));
  parts.emplace_back(t.secret_references);
  if (!light_mode && include_hook_guide) {
    if (std::optional<std::string> guide = automation_hook_guide(language)) parts.push_back(std::move(*guide));
  }

  std::string prompt;
  for (const std::string& part : parts) {
    if (!prompt.empty()) prompt += "\n\n";
    prompt += part;
  }
  return prompt;
}

std::optional<std::string> build_agent_identity_prompt(const config::AiConfig& config, std::string_view agent_id,
                                                       std::optional<std::string_view> project_instructions) {
  const std::optional<config::AgentProfile> profile =
      agents::resolve_agent_profile(agent_id, config.custom_agents, config.prompt_language);
  if (!profile) return std::nullopt;
  return build_agent_identity_prompt(config, *profile, agent_id, project_instructions);
}

std::string build_agent_identity_prompt(const config::AiConfig& config, const config::AgentProfile& profile,
                                        std::string_view agent_id, std::optional<std::string_view> project_instructions) {
  const config::AgentSoulConfig soul = agent_prompt_profile(config.agent_init, agent_id, config.prompt_language);
  return build_persona_prompt(profile, soul, config.agent_init.global_user_context, project_instructions,
                              config.prompt_language, config.local_light_mode, hook_guide_wanted(config));
}

void install_automation_hook_guide_source(AutomationHookGuideSource source) {
  if (!source) return;
  std::lock_guard lock(guide_slot().mu);
  if (!guide_slot().source) guide_slot().source = std::move(source);
}

std::optional<std::string> automation_hook_guide(PromptLanguage language) {
  AutomationHookGuideSource source;
  {
    std::lock_guard lock(guide_slot().mu);
    source = guide_slot().source;
  }
  return source ? source(language) : std::nullopt;
}

}  // namespace zelt::session
