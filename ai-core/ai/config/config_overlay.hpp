// Laying a partial JSON object over the configuration: a project's overlay file or an update sent
// by a client of the configuration interface. Both go through the record's JSON form: the record
// is written to a JSON value, the overlay is merged in, and the record is read back. A result that
// does not read back leaves the record exactly as it was. The functions work on records the caller
// owns, touch no file and may run on any thread; only the WARN lines under "ai.config" are logged.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config {

struct AiConfig;

// Where an overlay comes from, which decides what it may change.
enum class OverlaySource {
  // An update through the configuration interface, made by the user: every key may change, and a
  // masked profile key comes back by profile id.
  ConfigUpdate,
  // A project's `.zelt-agent/config.json`, which arrives with any cloned repository: the keys of
  // kProjectOverlayRefusedKeys are dropped with a WARN, and a stored profile key comes back only to
  // an unchanged address.
  ProjectFile,
};

// Keys (dotted paths of the JSON form) that a project file may not set: the tool permissions and
// guards, the folders the agent may use, what may run commands on the machine (hooks, MCP servers,
// the browser helper, the terminal backend, sandboxes), self-configuration and self-evolution, the
// secret guard, the addresses that stored credentials are sent to (the agent connection with
// its tokens, the mail servers with their passwords, the remote memory server with its token,
// the chat servers of stored chat credentials, problem reports with logs and configuration), the
// server's own credentials and what it exposes to the network (passwords and tokens, listening,
// address lists, TLS files, remote administration, the gateway's tool execution, the highest tool
// tiers, chat pairing) and taking configuration over from the agent connection.
inline constexpr std::array<std::string_view, 56> kProjectOverlayRefusedKeys = {
    "permissions",
    "external_write_guard",
    "authorized_roots",
    "default_workspace",
    "self_config_authorized",
    "self_config_audit_log",
    "self_config_rollbacks",
    "self_evolution",
    "secret_guard",
    "task.hooks",
    "task.mcp",
    "task.terminal",
    "task.file_sandbox",
    "task.non_shell_container",
    "task.auto_trust_developer_write",
    "task.delegation",
    "browser.helper_script",
    "browser.container_image",
    "web_search.fetch_ssrf_allowlist",
    "report",
    "memory.remote_base_url",
    "use_agent",
    "agent_url",
    "agent_host",
    "agent_port",
    "agent_use_tls",
    "agent_zelt_mode",
    "smtp_host",
    "smtp_port",
    "smtp_tls",
    "smtp_verify_cert",
    "imap_host",
    "imap_port",
    "imap_tls",
    "imap_verify_cert",
    "matrix_homeserver",
    "irc_server",
    "admin_password",
    "api_token",
    "admin_token",
    "automation_hook",
    "remote_enabled",
    "http_enabled",
    "listen_network",
    "allowed_ips",
    "blocked_ips",
    "https_enabled",
    "tls_cert_path",
    "tls_key_path",
    "team.remote_admin_enabled",
    "team.remote_admin_sources",
    "openai_gateway.default_tool_execution",
    "max_tier",
    "task.remote_max_tier",
    "telegram_dm_pairing",
    "sync_config_from_agent",
};

// Merges `overlay` into `base`. Two objects merge member by member: an overlay member that is
// null removes the base's member of that name, one the base holds is merged into it, any other
// is added. Otherwise (either side not an object) `base` becomes a copy of `overlay`, null
// included; lists are replaced whole.
void json_deep_merge(nlohmann::json& base, const nlohmann::json& overlay);

// Removes from `overlay` every member that kProjectOverlayRefusedKeys names (at its place in the
// nested objects) and gives the removed paths in table order.
std::vector<std::string> drop_refused_overlay_keys(nlohmann::json& overlay);

// Merges `overlay` into the record's JSON form and reads the record back. A ProjectFile overlay
// first loses its refused keys (one WARN "项目配置包含不允许的字段，已忽略: a, b"). When the new
// record has no profile the old list comes back; masked or empty profile keys and the top-level
// key come back as restore_masked_api_keys() allows for the source, and a ProjectFile overlay that
// moves a profile holding its stored key to another address loses that key
// (withhold_redirected_api_keys; WARN "项目配置改变了 API 档案的地址，已保存的密钥不再用于: IDS").
// A result that is not an
// object or does not read back logs WARN "项目配置合并后无法反序列化为 AiConfig" and leaves the
// record unchanged. Gives whether the record was replaced.
bool merge_config_value(AiConfig& config, const nlohmann::json& overlay, OverlaySource source);

// Applies an update of the configuration interface: members whose value is "***" are dropped at
// every depth (they keep the stored value) except a profile's `api_key`, which the list element
// needs and which is emptied instead (the stored key then comes back by profile id); the rest is
// merged as a ConfigUpdate, and `smtp_pass`, `imap_pass` and `permissions.system.sudo_password`
// keep their stored value when the update leaves them empty or "***".
void apply_config_update(AiConfig& config, const nlohmann::json& update);

}  // namespace zelt::config
