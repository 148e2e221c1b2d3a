#include "ai/mcp/pool/mcp_pool.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/log.hpp"
#include "ai/mcp/mcp_client.hpp"
#include "ai/mcp/pack/mcp_packs.hpp"
#include "ai/mcp/pool/mcp_call_slots.hpp"
#include "ai/mcp/pool/mcp_tool_index.hpp"
#include "ai/mcp/runtime/mcp_runtime.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "base/channel.hpp"
#include "base/platform/known_folders.hpp"
#include "base/text_truncate.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "task-governor/governor.hpp"

namespace zelt::mcp {

namespace {

constexpr std::string_view kLogTarget = "ai.mcp";
constexpr char kUnitSeparator = '\x1f';
// The package the built-in entry names, at the version it is started with: `npx -y` runs what it
// fetches without asking, so the built-in entry never runs whatever the registry serves today.
constexpr std::string_view kFilesystemPackage = "@modelcontextprotocol/server-filesystem";
constexpr std::string_view kPinnedFilesystemPackage = "@modelcontextprotocol/server-filesystem@2026.8.31";

// A shared connection: its client behind its own lock, held by shared ownership so that a call
// running on it keeps it after a reload took it out of the table.
struct SharedConnection {
  explicit SharedConnection(std::unique_ptr<McpClient> c) : client(std::move(c)) {}
  std::timed_mutex mu;
  std::unique_ptr<McpClient> client;
};
using ConnectionPtr = std::shared_ptr<SharedConnection>;

// Lock order: the connection table first; under it the idle table, the tool index or one
// connection's lock. The slot table and a counter are locked with nothing else held.
std::mutex g_connections_mu;
std::map<std::string, ConnectionPtr, std::less<>> g_connections;  // guarded by g_connections_mu
std::mutex g_idle_mu;
std::map<std::string, std::vector<std::unique_ptr<McpClient>>, std::less<>> g_idle;  // guarded by g_idle_mu
std::mutex g_slots_mu;
std::map<std::string, std::shared_ptr<McpCallSlots>, std::less<>> g_slots;  // guarded by g_slots_mu

std::mutex g_tenant_entries_mu;
TenantMcpEntries g_tenant_entries;  // guarded by g_tenant_entries_mu

std::vector<config::McpServerConfig> current_tenant_entries() {
  TenantMcpEntries source;
  {
    std::lock_guard lock(g_tenant_entries_mu);
    source = g_tenant_entries;
  }
  return source ? source() : std::vector<config::McpServerConfig>{};
}

std::optional<std::string> tenant_prefix() {
  const auto tenant = tools::current_tenant();
  if (!tenant || tenant->tenant_id.empty() || tenant->tenant_id == "default") return std::nullopt;
  return fmt::format("tenant{}{}{}", kUnitSeparator, tenant->tenant_id, kUnitSeparator);
}

config::McpServerConfig pinned_builtin(config::McpServerConfig entry) {
  if (entry != config::default_mcp_filesystem_server()) return entry;
  for (auto& arg : entry.args)
    if (arg == kFilesystemPackage) arg = std::string(kPinnedFilesystemPackage);
  return entry;
}

const config::McpServerConfig* find_entry(const std::vector<config::McpServerConfig>& servers,
                                          std::string_view server) {
  for (const auto& entry : servers)
    if (entry.name == server) return &entry;
  return nullptr;
}

std::string not_found(std::string_view server) { return fmt::format("未找到 MCP 服务器「{}」", server); }

template <typename Map>
void remove_with_prefix(Map& map, const std::optional<std::string>& prefix, auto&& on_removed) {
  for (auto it = map.begin(); it != map.end();) {
    if (!prefix || it->first.starts_with(*prefix)) {
      on_removed(std::move(it->second));
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

// Connects `entry` anew for one call or as an idle extra; never enters the connection table.
std::expected<std::unique_ptr<McpClient>, std::string> open_extra_mcp_connection(const config::McpServerConfig& entry,
                                                                                 const McpPoolLimits& limits) {
  auto client = connect_mcp_server(entry, limits.transport);
  if (!client) return client;
  register_mcp_tool_classes(entry.name, (*client)->tools());
  return client;
}

void return_idle_mcp_connection(const std::string& key, std::unique_ptr<McpClient> client, std::uint64_t keep) {
  if (keep == 0 || !client->alive()) return;  // closed here
  std::lock_guard lock(g_idle_mu);
  auto& idle = g_idle[key];
  if (idle.size() < keep) idle.push_back(std::move(client));
}

std::unique_ptr<McpClient> take_idle_connection(const std::string& key) {
  std::vector<std::unique_ptr<McpClient>> dead;
  std::unique_ptr<McpClient> found;
  {
    std::lock_guard lock(g_idle_mu);
    auto it = g_idle.find(key);
    if (it == g_idle.end()) return nullptr;
    while (!it->second.empty() && !found) {
      auto client = std::move(it->second.back());
      it->second.pop_back();
      if (client->alive()) found = std::move(client);
      else dead.push_back(std::move(client));
    }
  }
  return found;  // the dead ones close as `dead` goes
}

std::shared_ptr<McpCallSlots> slots_of(const std::string& key) {
  std::lock_guard lock(g_slots_mu);
  auto& slots = g_slots[key];
  if (!slots) slots = std::make_shared<McpCallSlots>();
  return slots;
}

std::expected<std::string, std::string> call_one_off(const std::vector<config::McpServerConfig>& servers,
                                                     std::string_view server, std::string_view tool,
                                                     const nlohmann::json& arguments, const McpPoolLimits& limits) {
  const auto* entry = find_entry(servers, server);
  if (entry == nullptr) return std::unexpected(not_found(server));
  auto client = open_extra_mcp_connection(*entry, limits);
  if (!client) return std::unexpected(std::move(client.error()));
  return call_mcp_tool(**client, tool, arguments);
}

std::string endpoint_text(const config::McpServerConfig& entry) {
  if (mcp_entry_is_remote(entry)) return fmt::format("HTTP `{}`", displayed_mcp_url(entry.url));
  return fmt::format("stdio `{} {}`", entry.command, quoted_argument_list(entry.args));
}

}  // namespace

void install_tenant_mcp_entries(TenantMcpEntries entries) {
  std::lock_guard lock(g_tenant_entries_mu);
  g_tenant_entries = std::move(entries);
}

std::filesystem::path resolve_dir_or_cwd(const McpProjectFolder& folder) {
  std::error_code ec;
  if (folder && std::filesystem::is_directory(*folder, ec)) return *folder;
  if (auto home = platform::user_home_dir()) return *home;
  auto current = std::filesystem::current_path(ec);
  if (!ec) return current;
  return ".";
}

config::McpServerConfig tenant_server_entry(const TenantMcpServer& server) {
  config::McpServerConfig entry = server.server;
  const std::string_view credential = base::trim_unicode_space(server.credential_ref);
  if (!credential.empty())
    entry.bearer_token = server.credential_ref.starts_with("{{secret:")
                             ? server.credential_ref
                             : fmt::format("{{{{secret:{}}}}}", server.credential_ref);
  return entry;
}

std::vector<config::McpServerConfig> collect_mcp_servers_with_secret_refs(const config::McpSettings& settings,
                                                                          const McpProjectFolder& folder) {
  if (!settings.enabled) return {};
  const std::filesystem::path dir = resolve_dir_or_cwd(folder);
  // The pack folder is read anew each time: an installed pack counts from the next list on.
  std::vector<config::McpServerConfig> out;
  for (const auto& entry : merge_pack_servers(settings.servers))
    if (mcp_entry_is_valid(entry)) out.push_back(with_workspace_args(pinned_builtin(entry), dir));
  for (auto& tenant_entry : current_tenant_entries()) {
    auto entry = with_workspace_args(std::move(tenant_entry), dir);
    if (!mcp_entry_is_valid(entry)) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.name == entry.name; });
    if (same != out.end()) *same = std::move(entry);
    else out.push_back(std::move(entry));
  }
  if (out.empty() && settings.auto_start)
    out.push_back(with_workspace_args(pinned_builtin(config::default_mcp_filesystem_server()), dir));
  return out;
}

std::string tenant_prefixed_name(std::string_view server) {
  if (auto prefix = tenant_prefix()) return *prefix + std::string(server);
  return std::string(server);
}

std::string reload_mcp_pool(const config::McpSettings& settings, const McpProjectFolder& folder,
                            const McpPoolLimits& limits) {
  const auto prefix = tenant_prefix();
  std::vector<ConnectionPtr> released;
  std::vector<std::unique_ptr<McpClient>> closed;
  std::lock_guard table(g_connections_mu);
  remove_with_prefix(g_connections, prefix, [&](ConnectionPtr c) { released.push_back(std::move(c)); });
  {
    std::lock_guard idle(g_idle_mu);
    remove_with_prefix(g_idle, prefix, [&](std::vector<std::unique_ptr<McpClient>> list) {
      for (auto& c : list) closed.push_back(std::move(c));
    });
  }
  clear_mcp_tool_index();
  // A connection a call still runs on stays with that call until it ends.
  released.clear();
  closed.clear();
  if (!settings.enabled) return "MCP 已关闭，连接池已清空。";

  std::vector<std::string> lines{"MCP 连接池已重载："};
  const auto servers = collect_mcp_servers_with_secret_refs(settings, folder);
  for (const auto& entry : servers) {
    auto client = connect_mcp_server(entry, limits.transport);
    if (!client) {
      lines.push_back(fmt::format("  ❌ {} — {}", entry.name, client.error()));
      continue;
    }
    lines.push_back(fmt::format("  ✅ {} — {} 个工具", entry.name, (*client)->tools().size()));
    register_mcp_tool_classes(entry.name, (*client)->tools());
    g_connections[tenant_prefixed_name(entry.name)] = std::make_shared<SharedConnection>(std::move(*client));
  }
  if (servers.empty()) lines.emplace_back("  （无有效服务器配置；启用 auto_start 可回退内置 filesystem）");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

void warm_mcp_pool(const config::McpSettings& settings, const McpProjectFolder& folder) {
  if (!settings.enabled || !(settings.warm_on_start || settings.auto_start)) return;
  (void)reload_mcp_pool(settings, folder);
  log::info(kLogTarget, "MCP 连接池已预热");
}

void auto_start_mcp_pool(const config::McpSettings& settings, const McpProjectFolder& folder,
                         const McpPoolLimits& limits) {
  if (!settings.enabled || !settings.auto_start) return;
  if (collect_mcp_servers_with_secret_refs(settings, folder).empty()) return;
  {
    std::lock_guard table(g_connections_mu);
    if (!g_connections.empty()) return;
  }
  (void)reload_mcp_pool(settings, folder, limits);
}

std::expected<std::string, std::string> call_mcp_pool_tool(const config::McpSettings& settings,
                                                           const McpProjectFolder& folder, std::string_view server,
                                                           std::string_view tool, const nlohmann::json& arguments,
                                                           const McpPoolLimits& limits) {
  auto_start_mcp_pool(settings, folder, limits);
  const auto servers = collect_mcp_servers_with_secret_refs(settings, folder);
  const std::string key = tenant_prefixed_name(server);

  ConnectionPtr connection;
  {
    std::lock_guard table(g_connections_mu);
    auto found = g_connections.find(key);
    bool usable = false;
    if (found != g_connections.end()) {
      // A connection another call holds counts as alive; a free one by its flag.
      std::unique_lock busy(found->second->mu, std::try_to_lock);
      usable = !busy.owns_lock() || found->second->client->alive();
    }
    if (!usable) {
      const auto* entry = find_entry(servers, server);
      if (entry == nullptr) return std::unexpected(not_found(server));
      auto client = connect_mcp_server(*entry, limits.transport);
      if (!client) return std::unexpected(std::move(client.error()));
      register_mcp_tool_classes(entry->name, (*client)->tools());
      g_connections[key] = std::make_shared<SharedConnection>(std::move(*client));
    }
    connection = g_connections[key];
  }

  sandbox::append_exec_audit("mcp", fmt::format("{}/{}", server, tool), compact_json_text(arguments));

  const bool background = governor::in_background_task();
  const auto* capped = find_entry(servers, server);
  const std::uint64_t cap = capped == nullptr || capped->max_parallel == 0 ? 1 : capped->max_parallel;
  const auto slots = slots_of(key);

  std::optional<McpCallSlots::Slot> slot;
  std::optional<governor::ClaimGuard> claim;
  if (background) {
    slot = slots->acquire(limits.background_slot_wait, McpSlotPriority::Background, cap);
    if (!slot) return std::unexpected(fmt::format("MCP 服务器「{}」繁忙（等待超时）", server));
    claim = governor::claim_mcp_slot(server, static_cast<std::uint32_t>(cap), limits.background_slot_wait);
  } else {
    slot = slots->acquire(limits.interactive_slot_wait, McpSlotPriority::Interactive, cap);
    if (!slot) {
      log::warn(kLogTarget, fmt::format("MCP `{}` 交互调用等待 {}s 仍未空闲，改用新连接", server,
                                        limits.interactive_slot_wait.count()));
      return call_one_off(servers, server, tool, arguments, limits);
    }
  }

  if (cap == 1) {
    std::unique_lock held(connection->mu, std::defer_lock);
    if (held.try_lock_for(limits.connection_wait)) return call_mcp_tool(*connection->client, tool, arguments);
    log::warn(kLogTarget, fmt::format("MCP `{}` 的上一轮调用仍占着连接（可能已超时），本次改用新连接", server));
    return call_one_off(servers, server, tool, arguments, limits);
  }

  {
    std::unique_lock held(connection->mu, std::try_to_lock);
    if (held.owns_lock()) return call_mcp_tool(*connection->client, tool, arguments);
  }
  std::unique_ptr<McpClient> extra = take_idle_connection(key);
  if (!extra) {
    log::info(kLogTarget, fmt::format("MCP `{}` 新建并行连接（max_parallel={}）", server, cap));
    const auto* entry = find_entry(servers, server);
    if (entry == nullptr) return std::unexpected(not_found(server));
    auto opened = open_extra_mcp_connection(*entry, limits);
    if (!opened) return std::unexpected(std::move(opened.error()));
    extra = std::move(*opened);
  }
  auto result = call_mcp_tool(*extra, tool, arguments);
  return_idle_mcp_connection(key, std::move(extra), cap - 1);
  return result;
}

std::expected<std::string, std::string> run_mcp_call_with_timeout(const config::McpSettings& settings,
                                                                  const McpProjectFolder& folder,
                                                                  std::string_view server, std::string_view tool,
                                                                  const nlohmann::json& arguments,
                                                                  const McpPoolLimits& limits) {
  using Output = std::expected<std::string, std::string>;
  auto results = std::make_shared<base::Channel<Output>>();
  auto job = [settings, folder, server = std::string(server), tool = std::string(tool), arguments, limits,
              tenant = tools::current_tenant(), background = governor::in_background_task(), results] {
    // The channel closes however the job ends; a job that sent nothing reads as a failed one.
    struct CloseOnExit {
      base::Channel<Output>& channel;
      ~CloseOnExit() { channel.close(); }
    } close_on_exit{*results};
    tools::ScopedTenantContext scope(tenant);
    governor::BackgroundMarkScope mark(background);
    try {
      results->send(call_mcp_pool_tool(settings, folder, server, tool, arguments, limits));
    } catch (const std::exception& e) {
      log::warn(kLogTarget, fmt::format("MCP 任务异常结束: {}", e.what()));
    }
  };
  if (on_mcp_runtime_thread()) {
    try {
      std::thread([job = std::move(job)] {
        base::name_this_thread("zelt-mcp-call");
        job();
      }).detach();
    } catch (const std::system_error& e) {
      return std::unexpected(fmt::format("无法启动 MCP 任务: {}", e.what()));
    }
  } else if (auto queued = run_mcp_blocking_job(std::move(job)); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  auto result = results->receive_for(limits.call_timeout);
  if (result) return std::move(*result);
  if (result.error() == base::ReceiveError::Timeout)
    return std::unexpected(fmt::format("MCP 调用超时（{} 秒）", limits.call_timeout.count()));
  return std::unexpected(std::string("MCP 任务失败"));
}

std::string mcp_pool_status_text(const config::McpSettings& settings, const McpProjectFolder& folder) {
  if (!settings.enabled) return "MCP 未启用（task.mcp.enabled=false）";
  const auto servers = collect_mcp_servers_with_secret_refs(settings, folder);
  if (servers.empty()) return "MCP 已启用但未配置有效服务器（可添加或使用内置 filesystem 模板）。";
  const std::filesystem::path dir = resolve_dir_or_cwd(folder);

  std::lock_guard table(g_connections_mu);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("# MCP 服务器（工作区: {})", dir.string()));
  lines.push_back(fmt::format("auto_start={} warm_on_start={}", settings.auto_start, settings.warm_on_start));
  constexpr std::size_t kShownTools = 12;
  constexpr std::size_t kDescriptionChars = 80;
  for (const auto& entry : servers) {
    const std::string endpoint = endpoint_text(entry);
    const auto found = g_connections.find(tenant_prefixed_name(entry.name));
    if (found == g_connections.end()) {
      lines.push_back(fmt::format("## {} ⏸ 未连接 · {}", entry.name, endpoint));
      continue;
    }
    // Waits for a call that runs on the connection.
    std::lock_guard held(found->second->mu);
    const McpClient& client = *found->second->client;
    lines.push_back(fmt::format("## {} {} · {} 工具 · {} · {}", entry.name,
                                client.alive() ? "✅ 已连接" : "⚠️ 连接已失效（下次调用会自动重连）",
                                client.tools().size(), endpoint, mcp_client_kind_label(client.kind())));
    const auto& tools = client.tools();
    for (std::size_t i = 0; i < tools.size() && i < kShownTools; ++i)
      lines.push_back(
          fmt::format("  - {} {}", tools[i].name, base::prefix_chars(tools[i].description, kDescriptionChars)));
    if (tools.size() > kShownTools) lines.push_back(fmt::format("  … 另有 {} 个工具", tools.size() - kShownTools));
  }
  lines.emplace_back("调用：mcp_call(server, tool, arguments) 或 /mcp reload");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string shared_mcp_toolset_note(const config::McpSettings& settings, const McpProjectFolder& folder) {
  if (settings.servers.empty()) return {};
  const auto servers = collect_mcp_servers_with_secret_refs(settings, folder);
  if (servers.empty()) return {};
  std::lock_guard table(g_connections_mu);
  std::vector<std::string> lines;
  lines.emplace_back("【MCP 工具集（与父会话共享连接池）】用 mcp_call(server, tool, arguments) 调用。");
  for (const auto& entry : servers) {
    const auto found = g_connections.find(tenant_prefixed_name(entry.name));
    if (found == g_connections.end()) {
      lines.push_back(fmt::format("- `{}` ⏸ 未连接（可先 mcp_status）", entry.name));
      continue;
    }
    std::lock_guard held(found->second->mu);
    const McpClient& client = *found->second->client;
    std::vector<std::string_view> names;
    for (const auto& tool : client.tools()) names.push_back(tool.name);
    lines.push_back(fmt::format("- `{}` {} {}", entry.name, client.alive() ? "✅" : "⚠️ 连接已失效", fmt::join(names, ", ")));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::size_t idle_mcp_connection_count(std::string_view server) {
  const std::string key = tenant_prefixed_name(server);
  std::lock_guard lock(g_idle_mu);
  const auto found = g_idle.find(key);
  return found == g_idle.end() ? 0 : found->second.size();
}

std::optional<int> shared_mcp_connection_pid(std::string_view server) {
  const std::string key = tenant_prefixed_name(server);
  std::lock_guard table(g_connections_mu);
  const auto found = g_connections.find(key);
  if (found == g_connections.end()) return std::nullopt;
  // The child is fixed once connected: read without waiting for a call on the connection.
  return found->second->client->stdio().child_pid();
}

}  // namespace zelt::mcp
