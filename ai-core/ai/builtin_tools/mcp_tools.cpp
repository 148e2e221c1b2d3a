#include "ai/builtin_tools/mcp_tools.hpp"

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/mcp/pool/mcp_tool_index.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "ai/permissions/tool_isolation.hpp"
#include "ai/tenant/tenant_scope.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tools::builtin {

namespace {

std::string trimmed_text(const nlohmann::json& arguments, std::string_view key) {
  auto value = optional_str_arg(arguments, key);
  return value ? std::string(base::trim_unicode_space(*value)) : std::string();
}

}  // namespace

std::expected<std::string, std::string> run_mcp_call_tool(const nlohmann::json& arguments, const ToolContext& context) {
  const std::string server = trimmed_text(arguments, "server");
  if (server.empty()) return std::unexpected(std::string("缺少 server"));
  const std::string tool = trimmed_text(arguments, "tool");
  if (tool.empty()) return std::unexpected(std::string("缺少 tool"));
  nlohmann::json tool_arguments = nlohmann::json::object();
  if (arguments.is_object())
    if (const auto given = arguments.find("arguments"); given != arguments.end()) tool_arguments = *given;

  if (!tenant::tenant_mcp_tool_allowed(server, tool))
    return std::unexpected(fmt::format("⛔ 租户策略不允许调用 MCP 工具 `{}/{}`", server, tool));
  if (current_turn_cancelled()) return std::unexpected(std::string("⏹ mcp_call 已被用户中止（未发起调用）"));
  const config::AiConfig& config = context_config(context);
  if (auto refused = permissions::check_non_shell_container_policy(config, "mcp_call"))
    return std::unexpected(std::move(*refused));

  if (const auto entry = mcp::lookup_mcp_tool_entry(server, tool))
    log::info("ai.mcp", fmt::format("mcp_call {}/{} · category={} risk={} confirm={}", server, tool,
                                    permissions::tool_category_name(entry->category()),
                                    mcp::mcp_tool_risk_name(entry->risk), entry->mutating));
  return mcp::run_mcp_call_with_timeout(config.task.mcp, config::resolve_workspace_root(config), server, tool,
                                        tool_arguments);
}

std::string mcp_status_tool(const ToolContext& context) {
  const config::AiConfig& config = context_config(context);
  if (!config.task.mcp.enabled) return "MCP 未启用（task.mcp.enabled=false）";
  const auto root = config::resolve_workspace_root(config);
  // Listing the pool's tool catalogue is its auto-start.
  mcp::auto_start_mcp_pool(config.task.mcp, root);
  return mcp::mcp_pool_status_text(config.task.mcp, root);
}

}  // namespace zelt::tools::builtin
