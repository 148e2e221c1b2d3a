// The agent's edits of its custom agents and of its API profiles: create or update a custom agent,
// delete one, set one field of an API profile. These edits stand outside the tuning allowlist and
// write no audit entry. Each changes only the record it is given and never saves: the tool body
// saves under the configuration lock and then logs the answer's line, which names what changed and
// never a value. A refusal leaves the record as it was. Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/execute/admin_tool_services.hpp"

namespace zelt::tools {

// Creates the custom agent with the trimmed id or updates the one already there. The id is 1 to
// 64 ASCII letters, digits, "-", "_" or "."; an id of a built-in agent is refused unless a custom
// agent already has it. On update every argument not blank replaces its field (`name`,
// `description` and `api_id` trimmed, `system_prompt` as given); on create a blank `name` becomes
// the id and a blank `system_prompt` a short default. Absent arguments are empty texts.
ConfigOutcome save_custom_agent(config::AiConfig& config, std::string_view agent_id, std::string_view name,
                                std::string_view description, std::string_view system_prompt,
                                std::string_view api_id);

// Removes every custom agent with the trimmed id; refused when there is none (built-in agents
// cannot be deleted).
ConfigOutcome delete_custom_agent(config::AiConfig& config, std::string_view agent_id);

// Sets `field` of the API profile whose id is `profile_id` (exact) from the text `value`: texts as
// given, flags by parse_strict_bool, counts as unsigned decimals, the cost limit as a number (0 when
// not above 0), the reasoning effort by its word.
ConfigOutcome update_api_profile_field(config::AiConfig& config, std::string_view profile_id, std::string_view field,
                                       std::string_view value);

// True for exactly "true", false for exactly "false", none for anything else.
std::optional<bool> parse_strict_bool(std::string_view text);

}  // namespace zelt::tools
