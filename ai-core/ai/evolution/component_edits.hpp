// The atomic edits of a self-evolution candidate: a configuration value at a dotted path
// (`config`), one agent's persona (`soul`, target the agent id), one custom agent's system prompt
// (`prompt`, target the custom agent's id, its key in `custom_agents`), or a custom skill's or
// tool's description (`skill_desc`, `tool_desc`, routed to description_artifacts.hpp, never into
// the configuration). Every operation normalises the component first; errors are message texts
// the callers pass on unchanged. Only apply_edit_to_config changes anything, and only the
// configuration it is handed, in its last step. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// The canonical component: blank → "config"; "soul", "prompt", "config", "skill_desc" and
// "tool_desc" after trimming and lower-casing ASCII; "未知编辑组件 `{}`（可选 config / soul / prompt /
// skill_desc / tool_desc）" with the trimmed, lower-cased text otherwise.
Result<std::string> normalize_component(std::string_view component);

// The old and the new JSON value of an edit request, checked and changing nothing: whole persona
// objects for `soul` (the effective persona, then a copy with the field set), whole profiles for
// `prompt`, the values at the path for `config` (as the setter would normalise the new one), the
// description strings for the description components. A target is trimmed; blank counts as none
// for the components that need one, while `config` refuses any target given at all.
Result<std::pair<nlohmann::json, nlohmann::json>> build_candidate_edit(const config::AiConfig& config,
                                                                      std::string_view component,
                                                                      const std::optional<std::string>& target,
                                                                      std::string_view field,
                                                                      const nlohmann::json& value);

// Puts a value build_candidate_edit produced (the new one to apply, the old one to roll back) into
// `config`: the persona under the agent id, the profile in place of the custom agent of that id
// (appended when it is gone), the value at the path with the allowlist on. A refused edit leaves
// `config` as it was; description edits are always refused here.
Result<void> apply_edit_to_config(config::AiConfig& config, std::string_view component,
                                  const std::optional<std::string>& target, std::string_view field,
                                  const nlohmann::json& value);

// The state of an edit's target after all edits were applied, within the text limits: the agent's
// effective persona, the custom agent's prompt, the current description; a config edit passes.
Result<void> check_edit_target(const config::AiConfig& config, std::string_view component,
                               const std::optional<std::string>& target);

// What the target holds now, for the checks that nothing else changed it: the effective persona,
// the custom agent's profile, the value at the path, the current description; null when there is
// nothing to report (no target, no such agent, a component that does not normalise). Never fails.
nlohmann::json current_component_value(const config::AiConfig& config, std::string_view component,
                                       const std::optional<std::string>& target, std::string_view field);

}  // namespace zelt::evolution
