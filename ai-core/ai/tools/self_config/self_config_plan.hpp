// The agent's writes to its own configuration: one value at a time, a plan of values applied all
// or nothing, and the rollback of a plan; each write leaves an audit entry and each plan a
// rollback snapshot inside the configuration record itself. Each operation changes only the record
// it is given (a failed plan or rollback puts the whole record back) and never saves: the tool
// body saves under the configuration lock and then logs the answer's line. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/execute/admin_tool_services.hpp"

namespace zelt::tools {

// Appends an audit entry (local time, path, compact JSON texts of both values); keeps the newest 50.
void record_self_config_audit(config::AiConfig& config, std::string_view path, const nlohmann::json& old_value,
                              const nlohmann::json& new_value);

// A fresh snapshot id: 4 random bytes as 8 lower-case hex digits; the random source's error else.
std::expected<std::string, std::string> new_rollback_id();

// One value written with the allowlist on and audited; the reply shows both values in full.
ConfigOutcome update_self_config_value(config::AiConfig& config, std::string_view path, const nlohmann::json& value);

// The plan of a call's arguments: summary (200 characters at most) and 1 to 20 unique, allowlisted
// changes, each with a value (null counts).
std::expected<ConfigPlan, std::string> parse_config_plan(const nlohmann::json& arguments);

// Applies the plan of the arguments, all or nothing, and keeps its snapshot (the newest 20).
// Refused while self-evolution is on.
ConfigOutcome apply_self_config_change(config::AiConfig& config, const nlohmann::json& arguments);

// The index of the snapshot with the trimmed id (the first match), or of the newest when the id is
// blank.
std::expected<std::size_t, std::string> find_config_rollback(const std::vector<config::SelfConfigRollback>& snapshots,
                                                             std::string_view snapshot_id);

// What the rollback of the arguments would write; changes nothing.
std::expected<std::string, std::string> preview_config_rollback(const config::AiConfig& config,
                                                                const nlohmann::json& arguments);

// Rolls back the snapshot the arguments name, all or nothing, and drops it. Refused while
// self-evolution is on; refused when a value changed since, unless `force` is true.
ConfigOutcome rollback_self_config_plan(config::AiConfig& config, const nlohmann::json& arguments);

}  // namespace zelt::tools
