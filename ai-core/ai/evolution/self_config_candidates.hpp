// The agent's own configuration and persona changes as self-evolution candidates, taken while
// `self_evolution.enabled`: a value at a configuration path, one soul field of an agent, and the
// reset of an agent's soul. Each holds the self-evolution lock for its whole run, creates and
// gates the candidate, then promotes it at once where the settings allow (configuration changes
// with `auto_promote_config`; persona changes with `auto_promote_soul` unless
// `require_l2_for_soul`), or answers with the waiting candidate's id. The program installs them as
// the administrative tools' candidate slots at start-up. Any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

// "📝 候选 {id} 已通过 L0，待确认转正（路径 {path}）；用 self_evolution(action=promote, id=…)", the
// promotion's answer, or the refusal of the preview, the creation or the promotion.
Result<std::string> config_path_candidate(const config::AiConfig& config, std::string_view path,
                                          const nlohmann::json& value);

// "📝 候选 {id} 已通过 L0{suffix}，待确认转正（Agent '{agent}' 的 {field}）；…", the suffix
// "；按配置需先运行 L2（action=l2）" when L2 is required for persona candidates.
Result<std::string> soul_field_candidate(const config::AiConfig& config, std::string_view agent_id,
                                         std::string_view field, std::string_view value);

// "📝 候选 {id} 已通过 L0{suffix}，待确认转正（重置 Agent '{agent}' 人格）；…"; the candidate's new value
// is null.
Result<std::string> reset_soul_candidate(const config::AiConfig& config, std::string_view agent_id);

}  // namespace zelt::evolution
