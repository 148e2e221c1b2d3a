// The tools with which the agent reads or changes its own configuration, API profiles and agent
// profiles, and the administrative operations of approved calls. On the dispatcher's road they
// only read and preview; once the user approved a call, the approved road makes the change:
// loads the configuration afresh, runs the self-configuration operation, saves through the
// process-wide saver and notes the change in the project's memory (secret values masked). Every
// changing tool first checks the self-configuration authorisation, before it reads an argument.
// Requests for skills, directories, permission categories and batch delegation become marker
// texts that the session carries out.
//
// Thread-safety: any thread; registration at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

inline constexpr std::string_view kSelfConfigUnauthorized =
    "自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。";

// The refusal when the configuration does not allow the AI to change itself; none when it does.
std::optional<std::string> check_self_config_authorized(const config::AiConfig& config);

// The configuration as indented JSON (two spaces) with every secret value masked.
std::string render_config_json(const config::AiConfig& config);

// One line "timestamp | path | old -> new" per audit entry; "暂无审计记录。" for none.
std::string render_audit_log(const config::AiConfig& config);

// The preview of a configuration plan: "将应用配置计划：{summary}", one "- path: old → new" line
// per change (each evaluated on a fresh copy of `config`), and the closing line
// "确认后才会写入；写入后可 rollback_config 回滚。". Needs the plan reader and the value getter and
// setter; the first failing change's text is the error.
std::expected<std::string, std::string> preview_config_plan(const config::AiConfig& config,
                                                            const nlohmann::json& arguments);

// The change of one approved administrative call (create_agent, update_agent, delete_agent,
// update_agent_soul, reset_agent_soul, update_api_profile, update_self_config,
// apply_config_plan, rollback_config, install_skill, request_directory_access,
// request_security_permission, delegate_to_agent).
ToolBodyOutcome run_administrative_operation(std::string_view dispatch_name, const nlohmann::json& arguments,
                                             const ToolContext& context);

// Registers the reading and preview bodies on the dispatcher's road and the operations above on
// the approved road, each counted as registered only while the services it needs are installed.
// Idempotent; call at start-up.
void register_self_config_tool_bodies();

}  // namespace zelt::tools
