// The MCP client pool: the one place through which the agent connects to its MCP servers and
// calls their tools. It works out the effective server list of the thread's tenant and project,
// keeps one long-lived connection per server and tenant (connected on first use, at start-up or
// on reload, replaced when found dead and free), limits the calls that run at once per server,
// opens extra connections for parallel calls and one-off ones when a caller cannot wait, and
// bounds each call from the caller's side. Process-wide state, one mutex per table; the
// connection table stays locked while connecting and while the status text is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/mcp_settings.hpp"
#include "ai/mcp/stdio/mcp_stdio_client.hpp"
#include "ai/mcp/tenant_mcp_server.hpp"

namespace zelt::mcp {

// The waits of the pool, each named in the text or log line it leads to.
struct McpPoolLimits {
  std::chrono::seconds interactive_slot_wait{2};  // then a one-off connection
  std::chrono::seconds connection_wait{5};        // single-slot server: then a one-off connection
  std::chrono::seconds background_slot_wait{100};  // then "繁忙（等待超时）"; also the governor claim
  std::chrono::seconds call_timeout{120};          // run_mcp_call_with_timeout
  McpStdioLimits transport;
};

using McpProjectFolder = std::optional<std::filesystem::path>;

// The enabled MCP servers of the calling thread's tenant, in the tenant record's order, each as
// the pool connects it (tenant_server_entry). Installed at start-up over the tenant registry;
// until then (and emptied again) no tenant brings servers. Any thread.
using TenantMcpEntries = std::function<std::vector<config::McpServerConfig>()>;
void install_tenant_mcp_entries(TenantMcpEntries entries);

// The folder itself when given and existing, else the user's home folder, else the current
// folder, else ".".
std::filesystem::path resolve_dir_or_cwd(const McpProjectFolder& folder);

// The pool's form of a tenant's server: its entry, with `bearer_token` set to the vault reference
// of a named credential ("{{secret:NAME}}", a name already written so kept as it is).
config::McpServerConfig tenant_server_entry(const TenantMcpServer& server);

// The effective server list: empty when MCP is off; else the valid configured entries (the
// built-in filesystem entry started at its pinned version), each with the workspace placeholder
// replaced, then the tenant's entries replacing an entry of the same name in place or appended;
// when that is empty and `auto_start` is on, the built-in entry alone.
std::vector<config::McpServerConfig> collect_mcp_servers_with_secret_refs(const config::McpSettings& settings,
                                                                          const McpProjectFolder& folder);

// The pool key of `server`: "tenant" U+001F id U+001F name under a current tenant other than
// "default"; else the name.
std::string tenant_prefixed_name(std::string_view server);

// Calls `tool` of `server` through the pool, blocking the calling thread: the auto-start, the
// connection (made when missing or dead and free), the execution audit record, a call slot
// (background calls wait, interactive ones fall back to a one-off connection) and the call.
// Gives the transport's text or error text unchanged, or "未找到 MCP 服务器「{}」",
// "MCP 服务器「{}」繁忙（等待超时）". Never retries.
std::expected<std::string, std::string> call_mcp_pool_tool(const config::McpSettings& settings,
                                                           const McpProjectFolder& folder, std::string_view server,
                                                           std::string_view tool, const nlohmann::json& arguments,
                                                           const McpPoolLimits& limits = {});

// call_mcp_pool_tool as a job carrying the caller's tenant and background mark (on a blocking
// thread of the MCP runtime; on a thread "zelt-mcp-call" when called from the runtime), waiting
// at most `call_timeout`: "MCP 调用超时（{} 秒）" then (the job goes on, its result dropped),
// "MCP 任务失败" for a job that ends without a result, "无法启动 MCP 任务: {}", or the runtime's
// build error.
std::expected<std::string, std::string> run_mcp_call_with_timeout(const config::McpSettings& settings,
                                                                  const McpProjectFolder& folder,
                                                                  std::string_view server, std::string_view tool,
                                                                  const nlohmann::json& arguments,
                                                                  const McpPoolLimits& limits = {});

// Closes the connections of the thread's tenant (all without a tenant), empties the whole tool
// index and connects the effective list again; the report names each server with its tool count
// or its error. "MCP 已关闭，连接池已清空。" when MCP is off. Never fails.
std::string reload_mcp_pool(const config::McpSettings& settings, const McpProjectFolder& folder,
                            const McpPoolLimits& limits = {});

// The reload at start-up when MCP is on and `warm_on_start` or `auto_start` is; logs
// "MCP 连接池已预热".
void warm_mcp_pool(const config::McpSettings& settings, const McpProjectFolder& folder);

// The reload when MCP and `auto_start` are on, the effective list is not empty and no
// connection of any tenant exists.
void auto_start_mcp_pool(const config::McpSettings& settings, const McpProjectFolder& folder,
                         const McpPoolLimits& limits = {});

// Which servers the thread's tenant and project would use, which are connected and alive, and
// their first 12 tools. Never fails; waits for a call running on a connection.
std::string mcp_pool_status_text(const config::McpSettings& settings, const McpProjectFolder& folder);

// The note a sub-agent's instructions carry about the MCP connections it shares with its parent:
// the header "【MCP 工具集（与父会话共享连接池）】用 mcp_call(server, tool, arguments) 调用。" and one
// line per effective server of the thread's tenant and `folder`: "- `name` ✅ tool, tool" for a
// usable connection, "- `name` ⚠️ 连接已失效 …" for a failed one, "- `name` ⏸ 未连接（可先
// mcp_status）" for a server without one. Empty, with the pool untouched, when `settings` lists no
// servers or the effective list is empty. Holds the connection table's lock while it writes, and
// each connection's own lock while its tool names are copied; connects nothing.
std::string shared_mcp_toolset_note(const config::McpSettings& settings, const McpProjectFolder& folder);

// The idle extra connections kept for `server`'s pool key.
std::size_t idle_mcp_connection_count(std::string_view server);

// The process id of the child behind `server`'s shared connection (stdio), when connected.
std::optional<int> shared_mcp_connection_pid(std::string_view server);

}  // namespace zelt::mcp
